// The editor of a query tab as the user meets it: the change strip of the gutter and the position line,
// the completion list over the tree store of the tab's database, the find panel's keys beside those of a
// result grid, Format SQL as one undo step, and the theme and font of the options. Real widgets on the
// offscreen platform, a real SQLite connection and a real tree store.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>
#include <memory>

#include "core/actioncontext.h"
#include "core/apppaths.h"
#include "dal/conn_manager.h"
#include "editor/completionmodel.h"
#include "editor/completionpopup.h"
#include "editor/editorcommands.h"
#include "editor/findpanel.h"
#include "editor/sqleditorsetup.h"
#include "editor/sqlgutter.h"
#include "library/kxhighlightoptions.h"
#include "library/kxmemo.h"
#include "support/testsupport.h"
#include "tree/treekinds.h"
#include "tree/treestore.h"
#include "workspace/sqlframe.h"

using namespace qrv;

namespace {

QString Q(const char *s) { return QString::fromUtf8(s); }

// Five tables of the tab's database. Three of them begin with "ord", so typing "ord" narrows the
// list to exactly order_lines, order_totals and orders. The test of a table added later compares
// against this count.
const QStringList kTables = {"orders", "customers", "products", "order_lines", "order_totals"};

// Each test gets its own set of files: word lists in a fresh settings folder, a connection "local"
// on work.db in a temporary folder, a tree store in a separate qrv.db, and a shown, active frame
// bound to both, with the caret in its editor.
class SqlFrameEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // Word lists of the settings directory: key words keep "FROM o JOIN" from taking JOIN as an alias.
    InitAppPaths();
    // The settings folder must exist before these writes, and InitAppPaths has to run before
    // settingsDir is asked for.
    const QString settings = home.settingsDir();
    writeFile(settings + "Keywords.ini", "; key words\nSELECT\nFROM\nWHERE\nJOIN\nON\nAND\nORDER\nBY\n");
    writeFile(settings + "Functions.ini", "COUNT\nMAX\n");
    // %1 becomes the temporary folder, so the connection's database lives and dies with the test.
    // The frame later names it as "SQLite > local > main".
    writeFile(dir.filePath("Connections.ini"), Q("[local]\nDriverID=SQLite\nDatabase=%1/work.db\n").arg(dir.path()));
    // The definitions must be loaded before SetDatabase below names the connection.
    manager.loadConnectionDefs(dir.filePath("Connections.ini"));

    // The tree of the tab's database and of another one whose names must not appear.
    ASSERT_EQ(sqlite3_open(dir.filePath("qrv.db").toUtf8().constData(), &treeDb), SQLITE_OK);
    // The store works on its own SQLite handle. ensureTables reports trouble as a non-empty list,
    // so an empty list is taken as success.
    store = std::make_unique<TreeStore>(treeDb);
    ASSERT_TRUE(store->ensureTables().isEmpty());
    // Tables go under the path "<db> > main > Tables > <name>". "elsewhere" sits under main2, a
    // different database of the same connection, so the completion tests prove it is filtered out.
    for (const QString &t : kTables) addTable("SQLite > local > main", t);
    addTable("SQLite > local > main2", "elsewhere");
    // Columns of orders. The last argument is a suffix: "order_id" with " (INTEGER)" is listed as
    // "order_id (INTEGER)", while customer_id, with an empty suffix, is listed bare.
    const QString cols = "SQLite > local > main > main > Tables > orders > Columns > ";
    ASSERT_TRUE(store->AppendRecordToTree("order_id", cols + "order_id", false, TreeKind::Column, 7, false, " (INTEGER)"));
    ASSERT_TRUE(store->AppendRecordToTree("customer_id", cols + "customer_id", false, TreeKind::Column, 7, false, ""));

    // Set before the frame is built, because the constructor receives settings_.
    settings_.tcrsHeight = 250;
    frame = std::make_unique<TfraSQLFrame>(&manager, settings_);
    // The tree database is given before SetDatabase, so the database chosen next can be looked up
    // in the tree.
    frame->SetTreeDatabase(treeDb);
    frame->resize(900, 700);
    frame->show();
    // Key clicks only reach the focused editor once the window is really active, hence the wait.
    QApplication::setActiveWindow(frame.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    frame->SetDatabase(Q("SQLite > local > main"));
    memo = frame->MemoCode();
    memo->setFocus();
  }
  // Reverse order of building: the frame holds the tree handle, and the store works on treeDb, so
  // both go before the handle is closed.
  void TearDown() override {
    frame.reset();
    store.reset();
    sqlite3_close(treeDb);
  }

  // A failed ASSERT here leaves only this helper, not the calling test. The streamed path names
  // the file that could not be opened.
  static void writeFile(const QString &path, const QString &text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(text.toUtf8());
  }
  void addTable(const QString &db, const QString &name) {
    ASSERT_TRUE(store->AppendRecordToTree(name, db + " > main > Tables > " + name, false, TreeKind::Table, 5, false, ""));
  }
  // Completion reads the text before the caret, so each case puts the caret after the whole text.
  void caretToEnd() {
    QTextCursor c = memo->textCursor();
    c.movePosition(QTextCursor::End);
    memo->setTextCursor(c);
  }
  // Reads the popup's list "grCompletion" row by row through its model, in the order shown to the
  // user.
  QStringList listed() const {
    QStringList r;
    auto *list = frame->CompletionPopup()->findChild<QListView *>(Q("grCompletion"));
    for (int i = 0; i < list->model()->rowCount(); ++i) r << list->model()->index(i, 0).data().toString();
    return r;
  }
  QString label(const char *name) const { return frame->findChild<QLabel *>(QLatin1StringView(name))->text(); }

  qrvtest::TempConfigHome home;
  QTemporaryDir dir;
  dal::ConnectionManager manager;
  AppSettings settings_;
  sqlite3 *treeDb = nullptr;
  std::unique_ptr<TreeStore> store;
  std::unique_ptr<TfraSQLFrame> frame;
  TKxMemo *memo = nullptr;
};

}  // namespace

// The text has four lines plus a trailing break. Loading it is not counted as a change; typing is.
TEST_F(SqlFrameEditorTest, LoadedTextIsNoChangeTypingMarksTheStripAndThePositionLine) {
  memo->setPlainText(Q("select 1\nfrom a\nwhere b\nand c\n"));
  QApplication::processEvents();
  EXPECT_TRUE(memo->ChangedLines().isEmpty()) << "setting the whole text is no change of the user's";

  memo->SetCaretPosition({2, 5});
  QTest::keyClick(memo, Qt::Key_X);
  QTest::keyClick(memo, Qt::Key_Return);
  QApplication::processEvents();
  auto *gutter = frame->findChild<TSqlGutter *>(Q("pbGutter"));
  ASSERT_NE(gutter, nullptr);
  // grab forces a paint, so PaintedChanges reflects what the gutter actually drew.
  gutter->grab();
  EXPECT_EQ(gutter->PaintedChanges(), (QList<int>{3, 4})) << "the typed line and the one Enter made";
  // Offsets count a line break as CR LF.
  EXPECT_EQ(label("lbMemoCurrPos"), Q("Ln: 4    Col: 1    Pos: 27"));
  EXPECT_EQ(label("lbMemoTotal"), Q("Length: 37    Lines: 6"));

  // A selection adds its length and line count.
  QTextCursor c = memo->textCursor();
  // Selects "select 1", characters 0 to 8. The caret ends at offset 8, shown as Col 9 and Pos 9,
  // with 8 characters on 1 line.
  c.setPosition(0);
  c.setPosition(8, QTextCursor::KeepAnchor);
  memo->setTextCursor(c);
  EXPECT_EQ(label("lbMemoCurrPos"), Q("Ln: 1    Col: 9    Pos: 9    Sel: 8 | 1"));
}

TEST_F(SqlFrameEditorTest, CtrlSpaceListsTheDatabasesTablesAndChoosingInserts) {
  struct Case {
    const char *before;  // the text before the caret
    const char *typed;   // typed after the list opened
    QStringList shown;   // the list after typing
    const char *after;   // the text after Down and Enter
  };
  // The lists are sorted, and "_" comes before "s", so order_lines and order_totals precede
  // orders. In each case Down then Return inserts the first entry listed.
  const QList<Case> cases = {
      {"SELECT * FROM ", "", {"customers", "order_lines", "order_totals", "orders", "products"},
       "SELECT * FROM customers"},
      {"SELECT * FROM ", "ord", {"order_lines", "order_totals", "orders"}, "SELECT * FROM order_lines"},
      // The statement's alias comes first.
      {"SELECT * FROM orders o WHERE ", "", {"o", "customers", "order_lines", "order_totals", "orders", "products"},
       "SELECT * FROM orders o WHERE o"},
  };
  for (const Case &k : cases) {
    memo->setPlainText(Q(k.before));
    caretToEnd();
    memo->setFocus();
    QTest::keyClick(memo, Qt::Key_Space, Qt::ControlModifier);
    ASSERT_TRUE(frame->CompletionPopup()->isVisible()) << k.before;
    // Typed characters go to the editor while the list stays open, and the list narrows to the
    // names starting with them.
    QTest::keyClicks(memo, Q(k.typed));
    EXPECT_EQ(listed(), k.shown) << k.before << " + " << k.typed;
    // The count label must agree with the number of rows listed.
    EXPECT_EQ(frame->CompletionPopup()->findChild<QLabel *>(Q("lbCompletionItems"))->text(),
              Q("Items: %1").arg(k.shown.size()));
    QTest::keyClick(memo, Qt::Key_Down);
    QTest::keyClick(memo, Qt::Key_Return);
    EXPECT_EQ(memo->toPlainText(), Q(k.after));
    EXPECT_FALSE(frame->CompletionPopup()->isVisible());
  }

  // After "orders." the columns of that table; a run hides an open list.
  memo->setPlainText(Q("SELECT orders"));
  caretToEnd();
  // Typing the period after a table name opens the list by itself, without Ctrl+Space.
  QTest::keyClick(memo, Qt::Key_Period);
  ASSERT_TRUE(frame->CompletionPopup()->isVisible());
  EXPECT_EQ(listed(), (QStringList{"customer_id", "order_id (INTEGER)"}));
  frame->ExecuteSQL();
  EXPECT_FALSE(frame->CompletionPopup()->isVisible());
  QSignalSpy done(frame.get(), &TfraSQLFrame::runFinished);
  // If the run started, wait for it to end, so TearDown does not destroy the frame while its
  // statement still runs.
  if (frame->QueryInProgress()) { ASSERT_TRUE(done.wait(30000)); }
}

TEST_F(SqlFrameEditorTest, ATableAddedToTheTreeIsListedNextTime) {
  memo->setPlainText(Q("SELECT * FROM "));
  caretToEnd();
  QTest::keyClick(memo, Qt::Key_Space, Qt::ControlModifier);
  ASSERT_EQ(listed().size(), kTables.size());
  // Escape closes the list; the second Ctrl+Space must read the tree again rather than reuse the
  // earlier list.
  QTest::keyClick(memo, Qt::Key_Escape);
  addTable("SQLite > local > main", "invoices");
  QTest::keyClick(memo, Qt::Key_Space, Qt::ControlModifier);
  EXPECT_TRUE(listed().contains(Q("invoices"))) << listed().join(", ").toStdString();
}

TEST_F(SqlFrameEditorTest, FindKeysWorkInTheEditorAndLeaveAResultGridsKeysToIt) {
  // "id" stands at offsets 7, 23 and 34. The selection 7 to 9 covers the first one and becomes the
  // text to find.
  memo->setPlainText(Q("select id from t where id > 1 and id < 9"));
  QTextCursor c = memo->textCursor();
  c.setPosition(7);
  c.setPosition(9, QTextCursor::KeepAnchor);
  memo->setTextCursor(c);
  QTest::keyClick(memo, Qt::Key_F, Qt::ControlModifier);
  TFindPanel *panel = frame->EditorCommands()->FindPanel();
  ASSERT_TRUE(panel->isVisible());
  EXPECT_EQ(panel->FindText(), Q("id"));
  EXPECT_EQ(panel->StatusText(), Q("Items found: 3"));
  EXPECT_EQ(memo->MatchColl().size(), 3);

  // F3 in the editor walks through the matches and wraps around.
  memo->setFocus();
  struct Step {
    int selStart;
  };
  // Starting from the selection at 7, F3 visits 23, then 34, then wraps to 7.
  for (const Step &s : QList<Step>{{23}, {34}, {7}}) {
    QTest::keyClick(memo, Qt::Key_F3);
    EXPECT_EQ(memo->textCursor().selectionStart(), s.selStart);
    EXPECT_EQ(memo->textCursor().selectedText(), Q("id"));
  }
  // From 7, Shift+F3 wraps backwards to the last match at 34.
  QTest::keyClick(memo, Qt::Key_F3, Qt::ShiftModifier);
  EXPECT_EQ(memo->textCursor().selectionStart(), 34);

  // The button closes the panel and removes the marks.
  frame->findChild<QToolButton *>(Q("sbFRDialog"))->click();
  EXPECT_FALSE(panel->isVisible());
  EXPECT_TRUE(memo->MatchColl().isEmpty());

  // A result grid has its own Ctrl+F: with the focus there, the grid's search opens, not the editor's.
  memo->setPlainText(Q("select 1 as id union all select 2"));
  QSignalSpy done(frame.get(), &TfraSQLFrame::runFinished);
  frame->ExecuteSQL();
  ASSERT_TRUE(done.wait(30000));
  ASSERT_EQ(frame->ResultPanel()->Frames().size(), 1);
  TfraGridFrame *grid = frame->ResultPanel()->Frames().first();
  grid->Grid()->setFocus();
  QApplication::processEvents();
  // The focus may land on a child of the grid, so either case is accepted before the keys are
  // sent.
  ASSERT_TRUE(grid->Grid()->hasFocus() || grid->isAncestorOf(QApplication::focusWidget()));
  // The keys go to whatever widget holds the focus, as a user's keys would.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(grid->PanelExpanded(Q("sbSearchPanel")));
  EXPECT_FALSE(panel->isVisible());
}

TEST_F(SqlFrameEditorTest, FormatSqlIsOneUndoStep) {
  const QString text = Q("select a,b from t where x=1 and y=2");
  memo->setPlainText(text);
  memo->setFocus();
  // The action is looked up by its object name. It must be enabled with text present and the
  // editor focused.
  QAction *format = frame->EditorCommands()->Action(Q("acFormatSQLText"));
  ASSERT_NE(format, nullptr);
  ASSERT_TRUE(format->isEnabled());
  format->trigger();
  const QString formatted = memo->toPlainText();
  EXPECT_NE(formatted, text);
  EXPECT_GT(memo->document()->blockCount(), 1);
  // Unlike setPlainText, formatting counts as a change of the user's, so the strip marks lines.
  EXPECT_FALSE(memo->ChangedLines().isEmpty());
  // A single undo must bring back the exact original text, and a single redo the formatted one.
  memo->undo();
  EXPECT_EQ(memo->toPlainText(), text);
  memo->redo();
  EXPECT_EQ(memo->toPlainText(), formatted);
}

TEST_F(SqlFrameEditorTest, ThemeAndFontSwitchesKeepOneSetOfRules) {
  // Two special highlight rules before any switch. Every switch below must leave exactly two, not
  // add more.
  const int before = memo->SpecialHL().size();
  ASSERT_EQ(before, 2);
  struct Case {
    bool dark;
    const char *family;
    int size;
  };
  // The third case passes an empty family, so only the size is checked there.
  for (const Case &k : QList<Case>{{false, "DejaVu Sans Mono", 18}, {true, "DejaVu Sans Mono", 11}, {false, "", 14}}) {
    frame->ApplyEditorLook(k.dark, Q(k.family), k.size);
    // The expected colours come from the same table the frame uses for that theme.
    const TSqlMemoColors colors = SqlMemoColorsFor(k.dark);
    EXPECT_EQ(memo->SpecialHL().size(), 2) << k.dark;
    EXPECT_EQ(memo->HighlightOptions()->ColorKeyWord(), colors.ColorKeyWord) << k.dark;
    EXPECT_EQ(memo->FoundTextColor(), colors.FoundTextColor) << k.dark;
    EXPECT_EQ(memo->font().pointSize(), k.size);
    if (*k.family) { EXPECT_EQ(memo->font().family(), Q(k.family)); }
  }
}
