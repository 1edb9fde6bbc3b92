// A user's tabs through the whole main window on a fresh settings directory: three new queries from the
// tab row's button, the last header dragged to the front, one tab closed by its header, the program
// closed and started again: the tabs come back in the order the user left them, each with its text; and
// Open Table from the tree's menu on a table of the demo database.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QFile>
#include <QMouseEvent>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <memory>

#include "core/actions.h"
#include "core/apppaths.h"
#include "core/datamodule.h"
#include "core/mainwindow.h"
#include "core/treewiring.h"
#include "library/kxmemo.h"
#include "library/kxmessagedlg.h"
#include "support/journey.h"
#include "support/testsupport.h"
#include "grid/gridframe.h"
#include "tree/treecontroller.h"
#include "tree/treeview.h"
#include "tree/treeviewmodel.h"
#include "workspace/querytabs.h"
#include "workspace/sqlframe.h"
#include "workspace/sqltab.h"
#include "workspace/tabrow.h"

using namespace qrv;

namespace {

// Program lets one test start the window, close it and start it again on the same settings
// directory; answers queues the replies to the close questions, taken first to last.
struct Program : qrvtest::JourneyWindow {
  QList<int> answers;

  // start() returns false only when Create() left no window or no tabs; otherwise it waits up to
  // 600 rounds of 100 ms for the default database and then for the tree's refresh, so every caller
  // can use both at once.
  bool start() {
    Create();
    if (!window || !tabs) return false;
    AttachOpenTable(*window, *tree, *tabs);
    // An empty queue answers Cancel, so a question the test did not plan for keeps its tab open
    // and loses no file.
    tabs->AskSaveChanges = [this](const QString &) { return answers.isEmpty() ? int(mrCancel) : answers.takeFirst(); };
    window->resize(1000, 700);
    window->show();
    for (int i = 0; i < 600 && window->DefaultDB().isEmpty(); ++i) QTest::qWait(100);
    if (tree->IsTreeBusy()) tree->WaitForRefresh();
    QApplication::processEvents();
    return true;
  }
  // When the window refuses to close, for example on a Cancel answer, this returns false and
  // leaves window and dm as they are; otherwise the window goes before the data module.
  bool close() {
    if (!window->close()) return false;
    window.reset();
    dm.reset();
    return true;
  }
  // Captions in the tab row's order, which a drag changes; FramesInRowOrder below gives the frames
  // in that same order.
  QStringList headers() const {
    QStringList r;
    for (TfraSQLTab *h : tabs->TabRow()->Tabs()) r.append(h->Caption());
    return r;
  }
};

TEST(TabsJourney, DraggedHeadersComeBackInTheirOrderAfterARestart) {
  qrvtest::TempConfigHome home;
  QTemporaryDir prog;
  ASSERT_NO_FATAL_FAILURE(qrvtest::UseDeliveredProgramFolder(prog));

  Program p;
  ASSERT_TRUE(p.start());
  ASSERT_FALSE(p.window->DefaultDB().isEmpty());
  auto *newQuery = p.window->findChild<QToolButton *>(QStringLiteral("sbNewQuery"));
  ASSERT_NE(newQuery, nullptr);
  for (int i = 1; i <= 3; ++i) {
    // The actions' enabled state is brought up to date before each click on the button.
    p.window->AL()->UpdateAll();
    QTest::mouseClick(newQuery, Qt::LeftButton);
    ASSERT_EQ(p.tabs->Frames().size(), i);
    TKxMemo *memo = p.tabs->CurrentFrame()->MemoCode();
    memo->setFocus();
    QTest::keyClicks(memo, QStringLiteral("select %1").arg(i));
  }
  QApplication::processEvents();
  ASSERT_EQ(p.headers(), (QStringList{"Query1", "Query2", "Query3"}));
  // Each new tab holding typed text shows the asterisk of unsaved changes; after the restart the
  // same headers show the plain cross.
  for (TfraSQLTab *h : p.tabs->TabRow()->Tabs()) EXPECT_EQ(h->CloseGlyph(), TfraSQLTab::TCloseGlyph::Asterisk);

  // The third header dragged onto the first.
  TfraSQLTab *third = p.tabs->TabRow()->Tabs()[2], *first = p.tabs->TabRow()->Tabs()[0];
  // Pressing the third header makes its tab current; the move is built by hand so that it carries
  // the held left button among its buttons.
  QTest::mousePress(third, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_EQ(p.tabs->CurrentFrame(), p.tabs->Frames()[2]);
  // The drop point is the centre of the first header, taken to global coordinates and then into
  // the third header's, because the move and release go to the pressed header.
  const QPoint global = first->mapToGlobal(first->rect().center());
  QMouseEvent move(QEvent::MouseMove, QPointF(third->mapFromGlobal(global)), QPointF(global), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(third, &move);
  QTest::mouseRelease(third, Qt::LeftButton, Qt::NoModifier, third->mapFromGlobal(global));
  EXPECT_EQ(p.headers(), (QStringList{"Query3", "Query2", "Query1"}));

  // The first tab closed by its header's close area; No drops its file.
  p.answers = {mrNo};
  // first still points to the Query1 header, which now sits last; with No answered, the tab closes
  // and its automatic file is deleted.
  QWidget *area = first->CloseArea();
  QTest::mouseClick(area, Qt::LeftButton, Qt::NoModifier, area->rect().center());
  EXPECT_EQ(p.headers(), (QStringList{"Query3", "Query2"}));
  EXPECT_FALSE(QFile::exists(home.settingsDir() + "Query1.sql"));

  // After the restart the two remaining tabs come back in the dragged order with their texts,
  // "select 3" then "select 2".
  ASSERT_TRUE(p.close());
  ASSERT_TRUE(p.start());
  EXPECT_EQ(p.headers(), (QStringList{"Query3", "Query2"}));
  QStringList texts;
  for (TfraSQLFrame *f : p.tabs->FramesInRowOrder()) texts.append(f->MemoCode()->toPlainText());
  EXPECT_EQ(texts, (QStringList{"select 3", "select 2"}));
  // Restored tabs carry no unsaved changes; the next new tab numbers past them.
  for (TfraSQLTab *h : p.tabs->TabRow()->Tabs()) EXPECT_EQ(h->CloseGlyph(), TfraSQLTab::TCloseGlyph::Cross);
  p.window->AL()->UpdateAll();
  // The new tab becomes Query4, one past the highest restored number 3, although Query1 is free
  // again.
  QTest::mouseClick(p.window->findChild<QToolButton *>(QStringLiteral("sbNewQuery")), Qt::LeftButton);
  EXPECT_EQ(p.headers(), (QStringList{"Query3", "Query2", "Query4"}));
  ASSERT_TRUE(p.close());
  SetProgramFolderForTesting(QString());
}

TEST(TabsJourney, OpenTableFromTheTreeMenuShowsTheTablesFirstRows) {
  qrvtest::TempConfigHome home;
  QTemporaryDir prog;
  ASSERT_NO_FATAL_FAILURE(qrvtest::UseDeliveredProgramFolder(prog));
  Program p;
  ASSERT_TRUE(p.start());
  auto *grid = p.window->findChild<TTreeView *>(QStringLiteral("grTree"));
  ASSERT_NE(grid, nullptr);
  // rowPath gives a shown row's full path, for example "SQLite > Demo > main".
  const auto rowPath = [&](int r) { return grid->TreeModel()->index(r, 0).data(TTreeViewModel::FullNameRole).toString(); };
  const auto rowOf = [&](const QString &path) {
    for (int r = 0; r < grid->RowCount(); ++r)
      if (rowPath(r) == path) return r;
    return -1;
  };
  // Opens a row, then makes its first child (or the one named so) current.
  const auto openChild = [&](const QString &parent, const QString &name) {
    int r = rowOf(parent);
    if (r < 0) return QString();
    // A parent counts as open when the next row's path starts with its path plus " > "; otherwise
    // the row is toggled and the tree's read of the children is awaited.
    if (!(r + 1 < grid->RowCount() && rowPath(r + 1).startsWith(parent + " > "))) {
      p.tree->ToggleRow(r);
      if (p.tree->IsTreeBusy()) p.tree->WaitForRefresh();
      QCoreApplication::processEvents();
    }
    // Only the rows right after the parent are searched; an empty name takes the first child,
    // which on the database row is its schema.
    for (r = rowOf(parent) + 1; r < grid->RowCount() && rowPath(r).startsWith(parent + " > "); ++r)
      if (name.isEmpty() || rowPath(r).endsWith(QStringLiteral(" > ") + name)) {
        p.tree->LocateTreeId(rowPath(r));
        return rowPath(r);
      }
    return QString();
  };
  QAction *openTable = p.window->AL()->acEditTable;
  const QString db = p.window->DefaultDB();
  ASSERT_TRUE(db.startsWith(QStringLiteral("SQLite > Demo > "))) << db.toStdString();
  ASSERT_TRUE(p.tree->LocateTreeId(db));
  p.window->AL()->UpdateAll();
  // Open Table stays disabled on the database row and becomes enabled once a table row is current.
  EXPECT_FALSE(openTable->isEnabled());  // a database is no table

  const QString schema = openChild(db, QString());
  ASSERT_FALSE(schema.isEmpty());
  const QString tables = openChild(schema, QStringLiteral("Tables"));
  ASSERT_FALSE(tables.isEmpty());
  const QString customers = openChild(tables, QStringLiteral("customers"));
  ASSERT_FALSE(customers.isEmpty());
  p.window->AL()->UpdateAll();
  ASSERT_TRUE(openTable->isEnabled());
  // The schema is read while the table row is current, before the trigger opens a tab.
  const QString schemaName = p.tree->CurrTreeId().Schema;

  openTable->trigger();
  ASSERT_EQ(p.tabs->Frames().size(), 1);
  TfraSQLFrame *f = p.tabs->CurrentFrame();
  QSignalSpy done(f, &TfraSQLFrame::runFinished);
  EXPECT_EQ(p.tabs->Header(f)->Caption(), QStringLiteral("customers"));
  EXPECT_EQ(f->Database(), db);
  // A schema of NO_SCHEMA gives the quoted table name alone; a schema main would give
  // "main"."customers".
  const QString table = schemaName == QStringLiteral("NO_SCHEMA") ? QStringLiteral("\"customers\"")
                                                                  : QStringLiteral("\"%1\".\"customers\"").arg(schemaName);
  EXPECT_EQ(f->MemoCode()->toPlainText(),
            QStringLiteral("-- Change or remove the limitation clause according to your preference:\n"
                           "SELECT * FROM %1 LIMIT 1000").arg(table));
  // The spy exists only after the trigger, so the wait ends on QueryInProgress rather than on the
  // spy's count; it gives up after 120 rounds.
  for (int i = 0; i < 120 && f->QueryInProgress(); ++i) done.wait(1000);
  ASSERT_FALSE(f->QueryInProgress());
  ASSERT_EQ(f->ResultPanel()->Frames().size(), 1) << f->ResultPanel()->Messages()->toPlainText().toStdString();
  EXPECT_GT(f->ResultPanel()->Frames().first()->Query().rows()->rowCount(), 0);
  // Should the close ask about the Open Table tab, No lets the window close, where the empty queue
  // would answer Cancel.
  p.answers = {mrNo};
  ASSERT_TRUE(p.close());
  SetProgramFolderForTesting(QString());
}

}  // namespace
