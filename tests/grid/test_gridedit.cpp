// Editing in the result frame: the cell editor (what it opens with, what handing its text back
// changes), append, delete, undo, save and refresh, on an SQLite database through the program's driver.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "dal/memtable.h"
#include "grid/gridedit.h"
#include "grid/gridframe.h"
#include "grid/gridimport.h"
#include "gridframe_fixtures.h"
#include "library/kxgrid.h"
#include "library/kxgridstatusbar.h"
#include "support/testsupport.h"

using namespace qrv;

namespace {

const QString kSelect = QStringLiteral("SELECT id, name, note FROM t");

struct EditFrame {
  dal::ConnectionPtr conn = gridtest::Open(gridtest::Server::SQLite);
  TfraGridFrame frame;
  QStringList messages;        // every message shown, in order
  int answer = mrYes;          // the answer to every question

  explicit EditFrame(const QString &ASelect = kSelect) {
    EXPECT_TRUE(conn);
    if (!conn) return;
    gridtest::Rows(*conn, {QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, note TEXT)"),
                           QStringLiteral("CREATE TABLE u (id INTEGER, label TEXT)"),
                           QStringLiteral("INSERT INTO t VALUES (1, 'one', NULL), (2, 'two', 'x'), (3, 'three', "
                                          "'y'), (4, 'four', 'z'), (5, 'five', NULL)"),
                           QStringLiteral("INSERT INTO u VALUES (1, 'L1'), (2, 'L2'), (3, 'L3'), (4, 'L4'), (5, 'L5')"),
                           // as a cross-connection reference is copied in before its statement runs
                           QStringLiteral("CREATE TABLE \"_QRV_261212093015123\" AS SELECT * FROM t"),
                           QStringLiteral("SELECT 1")});
    frame.resize(800, 300);
    QString err;
    EXPECT_TRUE(frame.ShowDataSet(gridtest::Rows(*conn, {ASelect}), ASelect, QString(), &err)) << err.toStdString();
    TGridEdit *e = frame.Edit();
    e->SetSelectSql(ASelect);
    e->SetDriverId(QStringLiteral("SQLite"));
    // The work runs later, as on the tab's worker: the caller has returned before it starts.
    e->SetRunOnConnection([this](const TGridEdit::TConnectionWork &AWork, const TGridEdit::TThen &AThen, QString *) {
      QTimer::singleShot(0, &frame, [this, AWork, AThen] {
        AWork(*conn, {});
        AThen(QString());
      });
      return true;
    });
    e->SetMessageHandler([this](const QString &AMessage, TKxMsgDlgType, TKxMsgDlgButtonSet ASet) {
      messages << AMessage;
      if (ASet == TKxMsgDlgButtonSet::btsOkCancel) return answer == mrYes ? int(mrOk) : answer;
      return answer;
    });
    frame.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&frame));
  }
  TKxGrid *g() const { return frame.Grid(); }
  // Save or Refresh to its end: false when refused at once, else what the finishing signal told.
  bool save(bool AAsk) {
    QSignalSpy done(frame.Edit(), &TGridEdit::saveFinished);
    if (!frame.Edit()->SaveTable(AAsk)) return false;
    if (done.isEmpty()) done.wait(60000);
    return done.count() == 1 && done[0][0].toBool() && !frame.Edit()->Busy();
  }
  bool refresh() {
    QSignalSpy done(frame.Edit(), &TGridEdit::refreshFinished);
    if (!frame.Edit()->RefreshTable()) return false;
    if (done.isEmpty()) done.wait(60000);
    return done.count() == 1 && done[0][0].toBool() && !frame.Edit()->Busy();
  }
  dal::MemTable &t() { return frame.Query(); }
  // Opens the cell editor on a cell with F2, as the user does.
  QLineEdit *openEditor(int ACol, int ARow) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // an editor closed before
    g()->SelectCell(ACol, ARow);
    g()->setFocus();
    QTest::keyClick(g(), Qt::Key_F2);
    auto *ed = g()->findChild<QLineEdit *>(QStringLiteral("edGridCell"));
    EXPECT_NE(ed, nullptr) << "no cell editor at " << ACol << "," << ARow;
    EXPECT_TRUE(g()->IsEditing());
    return ed;
  }
  // Enter in the editor; the view closes it through a queued call.
  void commit(QLineEdit *AEditor) {
    QTest::keyClick(AEditor, Qt::Key_Return);
    QCoreApplication::processEvents();
  }
  // Opens the cell editor, types AText over the value and takes it with Return.
  void typeIn(int ACol, int ARow, const QString &AText) {
    QLineEdit *ed = openEditor(ACol, ARow);
    ASSERT_NE(ed, nullptr);
    ed->setText(AText);
    commit(ed);
  }
  QString cell(int ARecNo, int AField) {
    const qsizetype row = t().rowOfRecNo(ARecNo);
    return t().rowIsNull(row, AField) ? QStringLiteral("<null>") : t().rowText(row, AField);
  }
  dal::UpdateStatus status(int ARecNo) { return t().rowStatus(t().rowOfRecNo(ARecNo)); }
  QStringList server(const QString &ASql) {
    dal::RowSetPtr r = gridtest::Rows(*conn, {ASql});
    QStringList out;
    for (qsizetype i = 0; r && i < r->rowCount(); ++i) {
      QStringList cells;
      for (int c = 0; c < r->fieldCount(); ++c) cells << (r->isNull(i, c) ? QStringLiteral("<null>") : r->text(i, c));
      out << cells.join(u'|');
    }
    return out;
  }
};

// --- leaving a cell -----------------------------------------------------------------------------------------

struct VisitCase {
  const char *name;
  int col, row;
  const char *typed;  // null: hand the text back as it opened
  bool changes;
  const char *after;
};

class CellVisits : public ::testing::TestWithParam<VisitCase> {};

const VisitCase kVisits[] = {
    {"SameTextWritesNothing", 1, 0, nullptr, false, "one"},
    {"NullLeftEmptyStaysNull", 2, 0, nullptr, false, "<null>"},
    {"NullGivenEmptyStaysNull", 2, 0, "", false, "<null>"},
    {"SameNumberInOtherFormWritesNothing", 0, 1, "02", false, "2"},
    {"NewTextIsWritten", 1, 1, "deux", true, "deux"},
    {"EmptiedTextBecomesNull", 2, 1, "", true, "<null>"},
};

TEST_P(CellVisits, HandingBackTheText) {
  const VisitCase &c = GetParam();
  EditFrame f;
  QLineEdit *ed = f.openEditor(c.col, c.row);
  ASSERT_NE(ed, nullptr);
  EXPECT_EQ(ed->selectedText(), ed->text()) << "the whole text is selected";
  EXPECT_EQ(ed->cursorPosition(), ed->text().size());
  EXPECT_FALSE(ed->isReadOnly());
  if (c.typed) {
    ed->selectAll();
    QTest::keyClick(ed, Qt::Key_Delete);
    QTest::keyClicks(ed, QString::fromLatin1(c.typed));
  }
  f.commit(ed);
  EXPECT_FALSE(f.g()->IsEditing());
  ASSERT_TRUE(f.frame.Edit()->PostRecord());
  EXPECT_EQ(f.t().updatesPending(), c.changes);
  EXPECT_EQ(f.status(c.row + 1), c.changes ? dal::UpdateStatus::Modified : dal::UpdateStatus::Unmodified);
  EXPECT_EQ(f.cell(c.row + 1, c.col), QString::fromLatin1(c.after));
  EXPECT_TRUE(f.messages.isEmpty()) << f.messages.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Edit, CellVisits, ::testing::ValuesIn(kVisits),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(GridEdit, ValuesTheEditorCannotHoldWholeOpenReadOnly) {
  const QString big(100001, u'a');
  EditFrame f(QStringLiteral("SELECT X'00FF' AS b, 'a' || char(10) || 'b' AS m, printf('%.100001c', 'a') AS big, "
                             "'plain' AS p"));
  bool ro = false;
  const struct {
    int field;
    bool readOnly;
    int length;
  } cases[] = {{0, true, 4}, {1, true, 3}, {2, true, 100000}, {3, false, 5}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.field);
    const QString text = f.frame.Edit()->EditText(0, c.field, &ro);
    EXPECT_EQ(ro, c.readOnly);
    EXPECT_EQ(text.size(), c.length);
  }
  // A read-only editor hands nothing back, whatever happens in it.
  QLineEdit *ed = f.openEditor(1, 0);
  ASSERT_NE(ed, nullptr);
  EXPECT_TRUE(ed->isReadOnly());
  f.commit(ed);
  EXPECT_FALSE(f.t().updatesPending());
  EXPECT_EQ(f.cell(1, 1), QStringLiteral("a\nb"));
}

TEST(GridEdit, UpDownMoveTheRowAndCtrlZUndoesTypingOnly) {
  EditFrame f;
  QLineEdit *ed = f.openEditor(1, 0);
  ASSERT_NE(ed, nullptr);
  QTest::keyClicks(ed, QStringLiteral("x"));
  QTest::keyClick(ed, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(ed->text(), QStringLiteral("one")) << "Ctrl+Z in the editor undoes the typing";
  EXPECT_TRUE(f.g()->IsEditing());
  ed->selectAll();
  QTest::keyClicks(ed, QStringLiteral("uno"));
  QTest::keyClick(ed, Qt::Key_Down);
  EXPECT_EQ(f.g()->Row(), 1);
  EXPECT_EQ(f.g()->Col(), 1);
  EXPECT_EQ(f.cell(1, 1), QStringLiteral("uno"));
  EXPECT_EQ(f.status(1), dal::UpdateStatus::Modified) << "leaving the row posted it";
  // Up at the first row stays there.
  ed = f.openEditor(1, 0);
  ASSERT_NE(ed, nullptr);
  QTest::keyClick(ed, Qt::Key_Up);
  EXPECT_EQ(f.g()->Row(), 0);
  EXPECT_EQ(f.t().changeCount(), 1);
}

TEST(GridEdit, ReadOnlyFieldRefusesWithItsNameAndKeepsTheValue) {
  EditFrame f(QStringLiteral("SELECT t.id, t.name, u.label FROM t JOIN u ON u.id = t.id ORDER BY t.id"));
  EXPECT_FALSE(f.frame.Edit()->SetCellText(0, 2, QStringLiteral("changed")));
  ASSERT_EQ(f.messages.size(), 1);
  EXPECT_EQ(f.messages[0], QStringLiteral("Cannot modify \"label\" field. Perhaps, it belongs to joined table"));
  EXPECT_EQ(f.cell(1, 2), QStringLiteral("L1"));
  // The table's own columns stay writable.
  EXPECT_TRUE(f.frame.Edit()->SetCellText(0, 1, QStringLiteral("uno")));
  EXPECT_EQ(f.messages.size(), 1);
}

TEST(GridEdit, ValueTheFieldRefusesShowsTheErrorAndChangesNothing) {
  EditFrame f;
  EXPECT_FALSE(f.frame.Edit()->SetCellText(0, 0, QStringLiteral("not a number")));
  ASSERT_EQ(f.messages.size(), 1);
  EXPECT_FALSE(f.messages[0].isEmpty());
  ASSERT_TRUE(f.frame.Edit()->PostRecord());
  EXPECT_FALSE(f.t().updatesPending());
  EXPECT_EQ(f.cell(1, 0), QStringLiteral("1"));
}

// --- delete, append, undo ---------------------------------------------------------------------------------

TEST(GridEdit, DeleteInASortedViewTakesEachChosenRowOnce) {
  EditFrame f;
  ASSERT_TRUE(f.frame.SortByColumn(f.g()->GetColumn(0), false));
  ASSERT_TRUE(f.frame.SortByColumn(f.g()->GetColumn(0), false));  // descending: 5 4 3 2 1
  f.g()->AddOrRemoveSelectedRowNum(3);                             // id 2
  f.g()->Selection()->SetBlockSelection({0, 0}, {1, 1}, false, true);  // ids 5, 4
  f.g()->Selection()->AddSelectedCell({2, 3});                      // id 2 again
  f.g()->Selection()->AddSelectedCell({1, 0});                      // id 5 again
  EXPECT_EQ(f.frame.Edit()->RowsToDelete(), (QList<int>{0, 1, 3}));
  ASSERT_TRUE(f.frame.Edit()->DeleteRecords());
  EXPECT_EQ(f.messages, QStringList{QStringLiteral("Are you sure you want to delete 3 selected rows?")});
  EXPECT_EQ(f.g()->RowCount(), 5) << "deleted records stay visible until saved";
  EXPECT_EQ(f.t().changeCount(), 3);
  for (int recNo = 1; recNo <= 5; ++recNo) {
    SCOPED_TRACE(recNo);
    const bool deleted = recNo == 1 || recNo == 2 || recNo == 4;
    EXPECT_EQ(f.status(recNo), deleted ? dal::UpdateStatus::Deleted : dal::UpdateStatus::Unmodified);
  }
  ASSERT_TRUE(f.save(true));
  EXPECT_EQ(f.server(QStringLiteral("SELECT id FROM t ORDER BY id")), (QStringList{"1", "3"}));
  EXPECT_EQ(f.g()->RowCount(), 2);
  EXPECT_EQ(f.frame.StatusBar()->RowCount(), 2);
}

TEST(GridEdit, DeleteCurrentRowAsksAndNoKeepsIt) {
  EditFrame f;
  f.g()->SelectCell(0, 2);
  f.answer = mrNo;
  EXPECT_FALSE(f.frame.Edit()->DeleteRecords());
  EXPECT_EQ(f.messages, QStringList{QStringLiteral("Are you sure you want to delete current row?")});
  EXPECT_FALSE(f.t().updatesPending());
  f.answer = mrYes;
  ASSERT_TRUE(f.frame.Edit()->DeleteRecords());
  EXPECT_EQ(f.status(3), dal::UpdateStatus::Deleted);
  // Undo brings it back and makes it current.
  f.frame.Edit()->UndoLastChange();
  EXPECT_EQ(f.status(3), dal::UpdateStatus::Unmodified);
  EXPECT_EQ(f.g()->Row(), 2);
  EXPECT_FALSE(f.t().updatesPending());
}

TEST(GridEdit, AppendedRowsAreSavedAndAppendedThenDeletedOnesVanish) {
  EditFrame f;
  f.g()->SelectCell(1, 0);
  f.frame.Edit()->NewRecord();
  EXPECT_EQ(f.g()->RowCount(), 6);
  EXPECT_EQ(f.g()->Row(), 5);
  EXPECT_EQ(f.frame.StatusBar()->RowCount(), 6);
  ASSERT_TRUE(f.frame.Edit()->SetCellText(5, 0, QStringLiteral("6")));
  ASSERT_TRUE(f.frame.Edit()->SetCellText(5, 1, QStringLiteral("six")));
  f.frame.Edit()->NewRecord();  // posts the first, appends a second
  ASSERT_TRUE(f.frame.Edit()->SetCellText(6, 0, QStringLiteral("7")));
  ASSERT_TRUE(f.frame.Edit()->PostRecord());
  // Deleting the two appended rows and row 1 together: each is the one chosen, although removing an
  // appended record renumbers the ones after it.
  f.g()->AddOrRemoveSelectedRowNum(5);
  f.g()->AddOrRemoveSelectedRowNum(0);
  ASSERT_TRUE(f.frame.Edit()->DeleteRecords());
  EXPECT_EQ(f.g()->RowCount(), 6);
  EXPECT_EQ(f.cell(6, 0), QStringLiteral("7"));
  EXPECT_EQ(f.status(1), dal::UpdateStatus::Deleted);
  ASSERT_TRUE(f.save(false));
  EXPECT_EQ(f.server(QStringLiteral("SELECT id, name FROM t ORDER BY id")),
            (QStringList{"2|two", "3|three", "4|four", "5|five", "7|<null>"}));
}

// --- editing in a sorted view ------------------------------------------------------------------------------

namespace {
// The names in the order the grid shows them.
QStringList ShownNames(EditFrame &f) {
  QStringList out;
  QAbstractItemModel *m = f.g()->DataModel();
  for (int r = 0; r < f.g()->RowCount(); ++r) out << m->index(r, 1).data().toString();
  return out;
}
}  // namespace

// A posted edit of the sort field shows the record at its new row, and that row is the current one.
TEST(GridEdit, PostedEditOfTheSortFieldMovesTheRecordAndItStaysCurrent) {
  const struct {
    const char *name;
    bool descending;
    int row;
    const char *typed;
    int newRow;
    QStringList shown;
  } cases[] = {
      {"ToTheTop", false, 3, "a", 0, {"a", "five", "four", "one", "two"}},
      {"ToTheBottom", false, 0, "zz", 4, {"four", "one", "three", "two", "zz"}},
      {"DescendingToTheTop", true, 4, "u", 0, {"u", "two", "three", "one", "four"}},
      {"StaysInPlace", false, 2, "p", 2, {"five", "four", "p", "three", "two"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EditFrame f;
    ASSERT_TRUE(f.frame.SortByColumn(f.g()->GetColumn(1), false));
    if (c.descending) {
      ASSERT_TRUE(f.frame.SortByColumn(f.g()->GetColumn(1), false));
    }
    ASSERT_NO_FATAL_FAILURE(f.typeIn(1, c.row, QString::fromLatin1(c.typed)));
    ASSERT_TRUE(f.frame.Edit()->PostRecord());
    EXPECT_EQ(ShownNames(f), c.shown);
    EXPECT_EQ(f.g()->Row(), c.newRow) << "the grid stays on the edited record";
    EXPECT_EQ(f.t().recNo(), c.newRow + 1);
    EXPECT_EQ(f.cell(c.newRow + 1, 1), QString::fromLatin1(c.typed));
    EXPECT_EQ(f.t().changeCount(), 1);
  }
}

// Editing a second record posts the first, which moves and shifts the rows between: the text typed
// goes to the record the user was on, and the grid follows that record.
TEST(GridEdit, EditOfAnotherRecordAfterAMoveReachesTheRecordTheUserChose) {
  EditFrame f;
  ASSERT_TRUE(f.frame.SortByColumn(f.g()->GetColumn(1), false));  // five four one three two
  ASSERT_NO_FATAL_FAILURE(f.typeIn(1, 0, QStringLiteral("zz")));
  ASSERT_NO_FATAL_FAILURE(f.typeIn(2, 4, QStringLiteral("note of two")));  // the note of "two"
  ASSERT_TRUE(f.frame.Edit()->PostRecord());
  EXPECT_EQ(ShownNames(f), (QStringList{"four", "one", "three", "two", "zz"}));
  EXPECT_EQ(f.g()->Row(), 3) << "the grid follows the record being edited";
  EXPECT_EQ(f.t().recNo(), 4);
  EXPECT_EQ(f.cell(4, 2), QStringLiteral("note of two"));
  EXPECT_EQ(f.cell(5, 2), QStringLiteral("<null>")) << "the moved record keeps its note";
  ASSERT_TRUE(f.save(false));
  EXPECT_EQ(f.server(QStringLiteral("SELECT id, name, note FROM t WHERE id IN (2, 5) ORDER BY id")),
            (QStringList{"2|two|note of two", "5|zz|<null>"}));
}

// A find that leaves a record being edited posts it first: the record moves and the find lands on the
// record it found, at that record's new row. Leaving the record by choosing another cell drops a
// match table built before the move.
TEST(GridEdit, LeavingAMovedRecordKeepsFindsOnTheRecordsTheyFound) {
  EditFrame f;
  ASSERT_TRUE(f.frame.SortByColumn(f.g()->GetColumn(1), false));  // five four one three two
  ASSERT_NO_FATAL_FAILURE(f.typeIn(1, 0, QStringLiteral("zz")));
  ASSERT_EQ(f.t().state(), dal::DataSetState::Edit);
  EXPECT_TRUE(f.frame.FindNext(QStringLiteral("three"), TfraGridFrame::TFindOptions{}));
  EXPECT_EQ(f.t().state(), dal::DataSetState::Browse);
  EXPECT_EQ(ShownNames(f), (QStringList{"four", "one", "three", "two", "zz"}));
  EXPECT_EQ(f.g()->Row(), 2);
  EXPECT_EQ(f.cell(f.g()->Row() + 1, 1), QStringLiteral("three"));
  EXPECT_TRUE(f.frame.FindNext(QStringLiteral("zz"), TfraGridFrame::TFindOptions{}));
  EXPECT_EQ(f.g()->Row(), 4);

  // The match table is open; the record "four" is edited in the table and left for "two".
  ASSERT_TRUE(f.frame.MatchTableOpen());
  f.g()->SelectCell(1, 0);
  ASSERT_TRUE(f.t().setText(1, QStringLiteral("zzz")));
  f.g()->SelectCell(2, 2);  // the note of "three"
  EXPECT_EQ(ShownNames(f), (QStringList{"one", "three", "two", "zz", "zzz"}));
  EXPECT_EQ(f.g()->Row(), 1);
  EXPECT_EQ(f.t().recNo(), 2);
  EXPECT_FALSE(f.frame.MatchTableOpen());
  EXPECT_TRUE(f.frame.FindNext(QStringLiteral("zzz"), TfraGridFrame::TFindOptions{}));
  EXPECT_EQ(f.g()->Row(), 4);
}

// Undo takes an edited record back to its place; the grid is on it.
TEST(GridEdit, UndoPutsAMovedRecordBackAndSelectsIt) {
  EditFrame f;
  ASSERT_TRUE(f.frame.SortByColumn(f.g()->GetColumn(1), false));
  ASSERT_TRUE(f.frame.Edit()->SetCellText(1, 1, QStringLiteral("zz")));  // "four"
  ASSERT_TRUE(f.frame.Edit()->PostRecord());
  EXPECT_EQ(ShownNames(f), (QStringList{"five", "one", "three", "two", "zz"}));
  f.g()->SelectCell(1, 0);
  f.frame.Edit()->UndoLastChange();
  EXPECT_EQ(ShownNames(f), (QStringList{"five", "four", "one", "three", "two"}));
  EXPECT_EQ(f.g()->Row(), 1);
  EXPECT_FALSE(f.t().updatesPending());
}

// --- save and refresh -------------------------------------------------------------------------------------

TEST(GridEdit, FailedChangeStaysPendingAndRefreshDoesNotFetchOverIt) {
  EditFrame f;
  ASSERT_TRUE(f.frame.Edit()->SetCellText(0, 1, QStringLiteral("uno")));
  ASSERT_TRUE(f.frame.Edit()->SetCellText(1, 0, QStringLiteral("3")));  // a key another row holds
  ASSERT_TRUE(f.frame.Edit()->SetCellText(2, 1, QStringLiteral("tres")));
  EXPECT_FALSE(f.save(true));
  ASSERT_EQ(f.messages.size(), 2);
  EXPECT_EQ(f.messages[0], QStringLiteral("Do you want to save your changes to current table?"));
  EXPECT_TRUE(f.messages[1].startsWith(QStringLiteral("1 of 3 changes failed"))) << f.messages[1].toStdString();
  EXPECT_TRUE(f.messages[1].contains(QStringLiteral("UNIQUE"))) << "the server's message";
  EXPECT_EQ(f.server(QStringLiteral("SELECT id, name FROM t WHERE id <= 3 ORDER BY id")),
            (QStringList{"1|uno", "2|two", "3|tres"}));
  EXPECT_TRUE(f.t().updatesPending());
  EXPECT_EQ(f.t().changeCount(), 1);
  EXPECT_EQ(f.status(2), dal::UpdateStatus::Modified);
  EXPECT_EQ(f.cell(2, 0), QStringLiteral("3"));
  EXPECT_EQ(f.status(1), dal::UpdateStatus::Unmodified);

  // Refresh: Yes saves again, which fails again: nothing is fetched over the change.
  f.messages.clear();
  EXPECT_FALSE(f.refresh());
  EXPECT_EQ(f.t().changeCount(), 1);
  EXPECT_EQ(f.cell(2, 0), QStringLiteral("3"));
  // No discards it and fetches the stored rows.
  f.answer = mrNo;
  ASSERT_TRUE(f.refresh());
  EXPECT_FALSE(f.t().updatesPending());
  EXPECT_EQ(f.cell(2, 0), QStringLiteral("2"));
  EXPECT_EQ(f.cell(1, 1), QStringLiteral("uno"));
  EXPECT_EQ(f.g()->RowCount(), 5);
}

TEST(GridEdit, SaveAndRefreshPostTheRecordBeingEdited) {
  EditFrame f;
  QLineEdit *ed = f.openEditor(1, 3);
  ASSERT_NE(ed, nullptr);
  QTest::keyClicks(ed, QStringLiteral("vier"));
  ASSERT_TRUE(f.save(false));
  EXPECT_EQ(f.server(QStringLiteral("SELECT name FROM t WHERE id = 4")), QStringList{"vier"});
  // An edit in progress at a refresh is asked about like any other change.
  ed = f.openEditor(1, 4);
  ASSERT_NE(ed, nullptr);
  QTest::keyClicks(ed, QStringLiteral("fuenf"));
  f.messages.clear();
  ASSERT_TRUE(f.refresh());
  EXPECT_EQ(f.messages.value(0), QStringLiteral("Do you want to save your changes to current table?"));
  EXPECT_EQ(f.server(QStringLiteral("SELECT name FROM t WHERE id = 5")), QStringList{"fuenf"});
  EXPECT_EQ(f.cell(5, 1), QStringLiteral("fuenf"));
}

TEST(GridEdit, CrossConnectionTemporaryTablesAreNotSaved) {
  EditFrame f(QStringLiteral("SELECT * FROM \"_QRV_261212093015123\""));
  ASSERT_TRUE(f.frame.Edit()->SetCellText(0, 1, QStringLiteral("uno")));
  EXPECT_FALSE(f.save(false));
  EXPECT_EQ(f.messages.value(0), QStringLiteral("Cannot save changes to cross-DBMS referenced table"));
  EXPECT_EQ(f.server(QStringLiteral("SELECT name FROM \"_QRV_261212093015123\" WHERE id = 1")), QStringList{"one"});
  EXPECT_TRUE(f.t().updatesPending()) << "the edit is kept";
  EXPECT_TRUE(dal::IsTempTableName(QStringLiteral("##_qrv_261212093015123")));
  EXPECT_FALSE(dal::IsTempTableName(QStringLiteral("qrvtable")));
}

TEST(GridEdit, CommandsFollowTheState) {
  EditFrame f;
  f.frame.UpdateActions();
  EXPECT_FALSE(f.frame.Action(QStringLiteral("acSaveTable"))->isEnabled());
  EXPECT_FALSE(f.frame.Action(QStringLiteral("acUndoLastChange"))->isEnabled());
  EXPECT_TRUE(f.frame.Action(QStringLiteral("acNewRecord"))->isEnabled());
  EXPECT_TRUE(f.frame.Action(QStringLiteral("acDeleteRecord"))->isEnabled());
  ASSERT_TRUE(f.frame.Edit()->SetCellText(0, 1, QStringLiteral("uno")));
  EXPECT_TRUE(f.frame.Action(QStringLiteral("acPostRecord"))->isEnabled());
  ASSERT_TRUE(f.frame.Edit()->PostRecord());
  EXPECT_TRUE(f.frame.Action(QStringLiteral("acSaveTable"))->isEnabled());
  EXPECT_TRUE(f.frame.Action(QStringLiteral("acUndoLastChange"))->isEnabled());
  EXPECT_FALSE(f.frame.Action(QStringLiteral("acPostRecord"))->isEnabled());
  f.frame.Action(QStringLiteral("acUndoLastChange"))->trigger();
  EXPECT_FALSE(f.t().updatesPending());
  EXPECT_EQ(f.cell(1, 1), QStringLiteral("one"));
}

// --- while a save or refresh runs ---------------------------------------------------------------------------

// The lent connection keeps the work until the test lets it run: the save is "on the server" meanwhile.
struct HeldWork {
  std::vector<std::pair<TGridEdit::TConnectionWork, TGridEdit::TThen>> held;
  void lend(TGridEdit *AEdit) {
    AEdit->SetRunOnConnection([this](const TGridEdit::TConnectionWork &AWork, const TGridEdit::TThen &AThen, QString *) {
      held.emplace_back(AWork, AThen);
      return true;
    });
  }
  // Runs the oldest work and hands its answer back.
  void release(dal::Connection &AConn) {
    ASSERT_FALSE(held.empty());
    auto [work, then] = held.front();
    held.erase(held.begin());
    work(AConn, {});
    then(QString());
  }
};

TEST(GridEdit, WhileASaveRunsTheResultCannotChange) {
  EditFrame f;
  HeldWork w;
  w.lend(f.frame.Edit());
  ASSERT_TRUE(f.frame.Edit()->SetCellText(0, 1, QStringLiteral("uno")));
  ASSERT_TRUE(f.frame.Edit()->PostRecord());
  QSignalSpy saved(f.frame.Edit(), &TGridEdit::saveFinished);
  QSignalSpy busy(f.frame.Edit(), &TGridEdit::busyChanged);
  ASSERT_TRUE(f.frame.Edit()->SaveTable(false));
  ASSERT_EQ(w.held.size(), 1u);
  ASSERT_TRUE(f.frame.Edit()->Busy());
  EXPECT_TRUE(saved.isEmpty()) << "the save ends only when the work has run";
  ASSERT_EQ(busy.count(), 1);
  EXPECT_TRUE(busy[0][0].toBool());
  EXPECT_FALSE(f.g()->viewport()->updatesEnabled()) << "the grid does not read the table meanwhile";

  // Every editing command is off and refused when called all the same.
  f.frame.UpdateActions();
  for (const char *name : {"acNewRecord", "acDeleteRecord", "acRefreshTable", "acUndoLastChange", "acSaveTable",
                           "acPostRecord"})
    EXPECT_FALSE(f.frame.Action(QString::fromLatin1(name))->isEnabled()) << name;
  EXPECT_FALSE(f.frame.Edit()->SetCellText(1, 1, QStringLiteral("deux")));
  EXPECT_FALSE(f.frame.Edit()->SaveTable(false)) << "a second save";
  EXPECT_FALSE(f.frame.Edit()->RefreshTable());
  EXPECT_FALSE(f.frame.Edit()->DeleteRecords());
  f.frame.Edit()->NewRecord();
  f.frame.Edit()->UndoLastChange();
  EXPECT_FALSE(f.frame.SortByColumn(f.g()->GetColumn(1), false));
  EXPECT_EQ(f.g()->RowCount(), 5);
  EXPECT_EQ(f.t().changeCount(), 1);
  EXPECT_EQ(f.cell(1, 1), QStringLiteral("uno"));
  EXPECT_EQ(f.cell(2, 1), QStringLiteral("two"));
  // The cell editor opens read-only.
  QLineEdit *ed = f.openEditor(1, 1);
  ASSERT_NE(ed, nullptr);
  EXPECT_TRUE(ed->isReadOnly());
  f.g()->CloseCellEditor(false);
  EXPECT_EQ(w.held.size(), 1u) << "nothing else went to the connection";
  EXPECT_TRUE(f.messages.isEmpty()) << f.messages.join(u'\n').toStdString();

  w.release(*f.conn);
  ASSERT_EQ(saved.count(), 1);
  EXPECT_TRUE(saved[0][0].toBool());
  EXPECT_FALSE(f.frame.Edit()->Busy());
  EXPECT_FALSE(f.t().updatesPending());
  EXPECT_EQ(f.server(QStringLiteral("SELECT name FROM t WHERE id = 1")), QStringList{"uno"});
  EXPECT_TRUE(f.g()->viewport()->updatesEnabled());
  f.frame.UpdateActions();
  EXPECT_TRUE(f.frame.Action(QStringLiteral("acRefreshTable"))->isEnabled());
  EXPECT_TRUE(f.frame.Edit()->SetCellText(1, 1, QStringLiteral("deux")));
}

// The work on the worker only reads the table: its change log is marked when the answer is back on the
// window thread, and nothing is appended by an import meanwhile.
TEST(GridEdit, ASaveMarksTheTableOnlyWhenItsAnswerArrives) {
  EditFrame f;
  HeldWork w;
  w.lend(f.frame.Edit());
  ASSERT_TRUE(f.frame.Edit()->SetCellText(0, 1, QStringLiteral("uno")));
  ASSERT_TRUE(f.frame.Edit()->PostRecord());
  ASSERT_TRUE(f.frame.Edit()->SaveTable(false));
  ASSERT_EQ(w.held.size(), 1u);

  f.frame.UpdateActions();
  EXPECT_FALSE(f.frame.Action(QStringLiteral("acImport"))->isEnabled());
  QStringList shown;
  TImportUi ui;
  ui.ShowError = [&](const QString &AText) { shown << AText; };
  const TImportResult imported = ImportFileIntoGridFrame(f.frame, QStringLiteral("/nonexistent/rows.json"), ui);
  EXPECT_EQ(imported.Error, QStringLiteral("The result is being saved or refreshed; import when it is done"));
  EXPECT_EQ(shown.size(), 1);

  auto [work, then] = w.held.front();
  w.held.clear();
  work(*f.conn, {});
  EXPECT_EQ(f.server(QStringLiteral("SELECT name FROM t WHERE id = 1")), QStringList{"uno"});
  EXPECT_TRUE(f.t().updatesPending()) << "the worker left the log alone";
  EXPECT_EQ(f.t().changeCount(), 1);
  then(QString());
  EXPECT_FALSE(f.t().updatesPending());
  EXPECT_FALSE(f.frame.Edit()->Busy());
  f.frame.UpdateActions();
  EXPECT_TRUE(f.frame.Action(QStringLiteral("acImport"))->isEnabled());
}

// The frame goes while its save or refresh runs: the work still finds its table, the answer is dropped.
TEST(GridEdit, AnswerAfterTheFrameIsGoneIsDropped) {
  for (const bool refresh : {false, true}) {
    SCOPED_TRACE(refresh ? "refresh" : "save");
    dal::ConnectionPtr conn = gridtest::Open(gridtest::Server::SQLite);
    ASSERT_TRUE(conn);
    gridtest::Rows(*conn, {QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)"),
                           QStringLiteral("INSERT INTO t VALUES (1, 'one'), (2, 'two')"), QStringLiteral("SELECT 1")});
    const QString select = QStringLiteral("SELECT id, name FROM t");
    auto frame = std::make_unique<TfraGridFrame>();
    ASSERT_TRUE(frame->ShowDataSet(gridtest::Rows(*conn, {select}), select, QString()));
    frame->Edit()->SetSelectSql(select);
    frame->Edit()->SetDriverId(QStringLiteral("SQLite"));
    frame->Edit()->SetMessageHandler([](const QString &, TKxMsgDlgType, TKxMsgDlgButtonSet) { return int(mrOk); });
    HeldWork w;
    w.lend(frame->Edit());
    ASSERT_TRUE(frame->Edit()->SetCellText(0, 1, QStringLiteral("uno")));
    ASSERT_TRUE(frame->Edit()->PostRecord());
    if (refresh) {
      frame->Edit()->SetMessageHandler([](const QString &, TKxMsgDlgType, TKxMsgDlgButtonSet) { return int(mrNo); });
      ASSERT_TRUE(frame->Edit()->RefreshTable());
    } else {
      ASSERT_TRUE(frame->Edit()->SaveTable(false));
    }
    ASSERT_EQ(w.held.size(), 1u);
    std::weak_ptr<dal::MemTable> table = frame->QueryShared();
    frame.reset();
    // A save reads the table on the worker and keeps it; a re-fetch does not need it.
    EXPECT_EQ(table.expired(), refresh);
    w.release(*conn);  // runs on the table and hands an answer to nobody
    const QStringList stored = [&] {
      dal::RowSetPtr r = gridtest::Rows(*conn, {QStringLiteral("SELECT name FROM t WHERE id = 1")});
      return r ? QStringList{r->text(0, 0)} : QStringList();
    }();
    EXPECT_EQ(stored, QStringList{refresh ? QStringLiteral("one") : QStringLiteral("uno")});
    EXPECT_TRUE(table.expired());
  }
}

}  // namespace
