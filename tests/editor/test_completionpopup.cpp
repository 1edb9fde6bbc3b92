// The completion pop-up driven by keys typed into a real editor offscreen, over a real tree store.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QListView>
#include <QSignalSpy>
#include <QTest>

#include "editor/completionmodel.h"
#include "editor/completionpopup.h"
#include "editor/sqleditorsetup.h"
#include "library/kxmemo.h"
#include "testsupport.h"
#include "tree/treestore.h"

using namespace qrv;

namespace {

// Each test gets a fresh in-memory database and tree store holding three tables, with two columns
// under Orders. On top sit a completion model rooted at "SQLite > local > main", an editor filling
// a 600x400 host, and a popup attached to that editor.
struct PopupFixture : ::testing::Test {
  sqlite3 *db = nullptr;
  std::unique_ptr<TreeStore> store;
  std::unique_ptr<TCompletionModel> model;
  std::unique_ptr<QWidget> host;
  TKxMemo *memo = nullptr;
  TCompletionPopup *popup = nullptr;

  void SetUp() override {
    // The ":memory:" name opens a new empty database for every test, so rows added by one test
    // never reach another.
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    store = std::make_unique<TreeStore>(db);
    // An empty result from ensureTables is taken as success; any text stops the test before rows
    // are added.
    ASSERT_TRUE(store->ensureTables().isEmpty());
    const QString t = "SQLite > local > main > NO_SCHEMA > Tables > ";
    for (const QString &n : {QStringLiteral("Orders"), QStringLiteral("Lines"), QStringLiteral("BigOrders")})
      store->AppendRecordToTree(n, t + n, false, 4, 5, false, QString());
    // The last argument is the text shown after the name, which later appears in the list as "id
    // (INTEGER)".
    store->AppendRecordToTree("id", t + "Orders > Columns > id", false, 9, 7, false, " (INTEGER)");
    store->AppendRecordToTree("total", t + "Orders > Columns > total", false, 9, 7, false, QString());
    model = std::make_unique<TCompletionModel>(db);
    // This path is the prefix of every tree path above, so the model finds the three tables and
    // their columns under it.
    model->SetDatabasePath("SQLite > local > main");
    host = std::make_unique<QWidget>();
    host->resize(600, 400);
    memo = new TKxMemo(host.get());
    memo->setGeometry(0, 0, 600, 400);
    InitSQLMemoHighlights(memo, QString());
    // These keywords drive the tests: a keyword followed by a space opens the list of tables, and
    // ON opens aliases and tables.
    memo->HighlightOptions()->KeyWords()->SetItems({"SELECT", "FROM", "WHERE", "JOIN", "ON"});
    // The list size is shared by every popup created afterwards, and one test changes it to
    // 420x260. Setting it here keeps each test starting from 360x200.
    TCompletionPopup::SetListSize(QSize(360, 200));
    popup = new TCompletionPopup(memo, model.get());
    // The host is shown and events are processed so the editor is laid out and visible before keys
    // arrive, since isVisible checks depend on it.
    host->show();
    QApplication::processEvents();
  }
  // The host is released first, taking the editor with it, then the model and the store, which
  // were both given the database handle. The handle is closed last.
  void TearDown() override {
    host.reset();
    model.reset();
    store.reset();
    sqlite3_close(db);
  }
  // Reads the display text of each row in the list view named grCompletion, so tests compare
  // exactly what the user sees.
  QStringList shown() const {
    auto *list = popup->findChild<QListView *>("grCompletion");
    QStringList out;
    for (int i = 0; i < list->model()->rowCount(); ++i) out << list->model()->index(i, 0).data().toString();
    return out;
  }
  // Keys go to the editor, not the popup; the popup and its list take no focus, as the placement
  // test checks.
  void type(const QString &s) { QTest::keyClicks(memo, s); }
  void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(memo, k, m); }
};

}  // namespace

// Three rows with none chosen gives -1. After "or", matching from the start leaves only Orders,
// which becomes row 0, and Return inserts it.
TEST_F(PopupFixture, KeyWordAndSpaceOfferTheTablesAndEnterInsertsTheOnlyMatch) {
  type("SELECT * FROM ");
  ASSERT_TRUE(popup->isVisible());
  EXPECT_EQ(shown(), (QStringList{"BigOrders", "Lines", "Orders"}));
  EXPECT_EQ(popup->findChild<QLabel *>("lbCompletionItems")->text(), "Items: 3");
  EXPECT_EQ(popup->ChosenRow(), -1);
  type("or");
  EXPECT_EQ(shown(), QStringList{"Orders"});
  EXPECT_EQ(popup->ChosenRow(), 0);
  key(Qt::Key_Return);
  EXPECT_FALSE(popup->isVisible());
  EXPECT_EQ(memo->toPlainText(), "SELECT * FROM Orders");
}

TEST_F(PopupFixture, InsertReplacesOnlyTheWordBeforeTheCaret) {
  type("SELECT ");
  ASSERT_TRUE(popup->isVisible());
  // The comma ends a word, so only "b" is the typed prefix: it matches BigOrders and is the only
  // text replaced.
  type("a,b");
  EXPECT_EQ(shown(), QStringList{"BigOrders"});
  key(Qt::Key_Return);
  EXPECT_EQ(memo->toPlainText(), "SELECT a,BigOrders");

  // Opened on demand in the middle of a word: nothing after the caret goes.
  memo->setPlainText("SELECT * FROM Orxyz");
  // Column 16 falls just after "Or" in "Orxyz". The list opened on demand starts unfiltered, Tab
  // replaces "Or", and "xyz" stays.
  memo->SetCaretPosition({0, 16});
  ASSERT_TRUE(popup->ShowTables());
  EXPECT_EQ(model->Typed(), "");
  popup->ChooseRow(shown().indexOf("Orders"));
  key(Qt::Key_Tab);
  EXPECT_EQ(memo->toPlainText(), "SELECT * FROM Ordersxyz");
}

TEST_F(PopupFixture, SeveralRowsAndNoneChosenLeaveEnterToTheEditor) {
  type("SELECT * FROM ");
  ASSERT_TRUE(popup->isVisible());
  // With three rows and none chosen, Return reaches the editor and adds a line.
  key(Qt::Key_Return);
  EXPECT_EQ(memo->LineCount(), 2);
  memo->setPlainText("SELECT * FROM ");
  memo->moveCursor(QTextCursor::End);
  ASSERT_TRUE(popup->ShowTables());
  // Moving down goes from -1 to 0 to 1; moving up stops at 0, so Tab inserts BigOrders.
  key(Qt::Key_Down);
  key(Qt::Key_Down);
  EXPECT_EQ(popup->ChosenRow(), 1);
  key(Qt::Key_Up);
  key(Qt::Key_Up);
  EXPECT_EQ(popup->ChosenRow(), 0);
  key(Qt::Key_Tab);
  EXPECT_EQ(memo->toPlainText(), "SELECT * FROM BigOrders");
}

TEST_F(PopupFixture, NothingInsideStringsOrCommentsButAfterADashString) {
  struct Case {
    QString text;
    bool shows;
  };
  const QList<Case> cases{{"SELECT 'abc FROM ", false},
                          {"SELECT 1 -- FROM ", false},
                          {"/* SELECT * FROM ", false},
                          {"SELECT '--' FROM ", true},
                          {"SELECT '/*' FROM ", true}};
  for (const Case &c : cases) {
    popup->HideList();
    memo->clear();
    type(c.text);
    EXPECT_EQ(popup->isVisible(), c.shows) << c.text.toStdString();
  }
}

TEST_F(PopupFixture, AliasesFirstAndColumnsAfterAliasOrTable) {
  type("SELECT * FROM Orders o JOIN Lines l ON ");
  ASSERT_TRUE(popup->isVisible());
  // Aliases come first in sorted order, followed by the tables.
  EXPECT_EQ(shown().mid(0, 3), (QStringList{"l", "o", "BigOrders"}));
  key(Qt::Key_Escape);
  EXPECT_FALSE(popup->isVisible());
  // Both an alias and a table name followed by a dot list that table's columns.
  type("o.");
  ASSERT_TRUE(popup->isVisible());
  EXPECT_EQ(shown(), (QStringList{"id (INTEGER)", "total"}));
  popup->HideList();
  memo->clear();
  type("SELECT Orders.");
  ASSERT_TRUE(popup->isVisible());
  EXPECT_EQ(shown(), (QStringList{"id (INTEGER)", "total"}));
  type("t");
  EXPECT_EQ(shown(), QStringList{"total"});
  key(Qt::Key_Return);
  EXPECT_EQ(memo->toPlainText(), "SELECT Orders.total");
}

TEST_F(PopupFixture, BackspaceBeforeTheStartHidesAndReopeningIsUnfiltered) {
  type("SELECT * FROM ");
  type("Big");
  EXPECT_EQ(shown(), QStringList{"BigOrders"});
  // Three backspaces return to where the list opened, so it stays visible and unfiltered; the
  // fourth deletes the space before that point and hides it.
  for (int i = 0; i < 3; ++i) key(Qt::Key_Backspace);
  EXPECT_TRUE(popup->isVisible());
  EXPECT_EQ(shown().size(), 3);
  key(Qt::Key_Backspace);
  EXPECT_FALSE(popup->isVisible());
  type(" ");
  ASSERT_TRUE(popup->isVisible());
  EXPECT_EQ(shown().size(), 3);
}

TEST_F(PopupFixture, FromStartCheckBoxFiltersAgain) {
  type("SELECT * FROM ord");
  ASSERT_TRUE(popup->isVisible());
  EXPECT_EQ(shown(), QStringList{"Orders"});
  // The checkbox takes no focus, so clicking it leaves keys going to the editor. Unchecked, "ord"
  // matches anywhere and also finds BigOrders.
  auto *fromStart = popup->findChild<QCheckBox *>("cbComplFromStart");
  ASSERT_TRUE(fromStart);
  EXPECT_EQ(fromStart->focusPolicy(), Qt::NoFocus);
  fromStart->setChecked(false);
  EXPECT_EQ(shown(), (QStringList{"BigOrders", "Orders"}));
  fromStart->setChecked(true);
  EXPECT_EQ(shown(), QStringList{"Orders"});
}

TEST_F(PopupFixture, PlacedAtTheCaretFlippedNearTheBottomAndItsSizeKept) {
  EXPECT_EQ(popup->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(popup->findChild<QListView *>("grCompletion")->focusPolicy(), Qt::NoFocus);
  type("SELECT * FROM ");
  ASSERT_TRUE(popup->isVisible());
  const QRect caret = memo->cursorRect();
  const QPoint caretInMemo = memo->viewport()->mapTo(memo, caret.bottomLeft());
  // The popup opens below the caret's bottom edge.
  EXPECT_GT(popup->y(), caretInMemo.y());
  EXPECT_EQ(popup->size(), QSize(360, 200));

  popup->HideList();
  memo->clear();
  type(QString(12, u'\r'));
  memo->clear();
  // Thirty lines put the caret near the bottom, so the popup must end above the caret's top edge.
  for (int i = 0; i < 30; ++i) memo->appendPlainText("x");
  memo->moveCursor(QTextCursor::End);
  type(" FROM ");
  ASSERT_TRUE(popup->isVisible());
  const QRect low = memo->cursorRect();
  EXPECT_LT(popup->y() + popup->height(), memo->viewport()->mapTo(memo, low.topLeft()).y());

  QSignalSpy spy(popup, &TCompletionPopup::ListSizeChanged);
  // A resize emits ListSizeChanged once and stores the new size for every later popup, which the
  // second popup then picks up.
  popup->resize(420, 260);
  EXPECT_EQ(spy.count(), 1);
  EXPECT_EQ(TCompletionPopup::ListSize(), QSize(420, 260));
  TCompletionPopup other(memo, model.get());
  EXPECT_EQ(other.size(), QSize(420, 260));
}
