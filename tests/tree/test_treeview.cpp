// The tree view and its controller as widgets on the offscreen platform, over a tree store in memory.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

#include "tree/treecontroller.h"
#include "tree/treeexpand.h"
#include "tree/treeview.h"
#include "tree/treeviewmodel.h"
#include "treeview_fixture.h"

using namespace qrv;
using qrvtest::kDb;
using qrvtest::kOrders;
using qrvtest::kTables;

namespace {

// Fixture for the view tests: fills the sample tree, builds a controller over its store, and
// places the controller's view under an editable search box, with four option check boxes, in a
// shown 320×500 host. It records the last status text and every error the controller emits so
// tests can check them.
class TreeViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t.fill();
    tree = std::make_unique<TTreeController>(&t.store());
    host = std::make_unique<QWidget>();
    auto *v = new QVBoxLayout(host.get());
    box = new QComboBox(host.get());
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    caseSens = new QCheckBox(host.get());
    wholeWords = new QCheckBox(host.get());
    skipInfo = new QCheckBox(host.get());
    regEx = new QCheckBox(host.get());
    v->addWidget(box);
    v->addWidget(tree->View(), 1);
    // The filter and the highlight read the box text and these four options; the highlight test
    // toggles the case and whole-word boxes passed here.
    tree->AttachFilterControls(box, caseSens, wholeWords, skipInfo, regEx);
    // Only the latest status text is kept; the int argument is dropped.
    connect(tree.get(), &TTreeController::statusTextRequested, [this](const QString &s, int) { status = s; });
    // Errors accumulate, so a test can assert there are none or count them.
    connect(tree.get(), &TTreeController::errorOccurred, [this](const QString &s) { errors << s; });
    host->resize(320, 500);
    // The host is shown before the tree is loaded; the pixel tests grab the painted viewport and
    // the mouse tests click on it.
    host->show();
    // An empty string means the tree was read; any other text is the failure message.
    ASSERT_EQ(tree->ReInitTree(), QString());
  }
  void TearDown() override {
    host.reset();  // the view goes with its parent
    tree.reset();
  }
  // The two overloads are chosen by the signal's parameter list, so each capturing lambda converts
  // to the matching std::function.
  static void connect(TTreeController *c, void (TTreeController::*sig)(const QString &, int),
                      std::function<void(const QString &, int)> f) {
    QObject::connect(c, sig, f);
  }
  static void connect(TTreeController *c, void (TTreeController::*sig)(const QString &),
                      std::function<void(const QString &)> f) {
    QObject::connect(c, sig, f);
  }

  TTreeView *view() const { return tree->View(); }
  // Returns -1 when the full name is not among the shown rows; the tests use this to tell that a
  // row was collapsed away.
  int rowOf(const QString &fullName) const { return tree->Model()->RowOf(fullName); }
  QString fullNameAt(int row) const {
    return tree->Model()->index(row, 0).data(TTreeViewModel::FullNameRole).toString();
  }
  // Opens the path down to (and including) an item.
  void expandTo(const QString &fullName) {
    // Marks the path as shown in the store, then re-reads the tree so the view lists the newly
    // revealed rows.
    ASSERT_EQ(TreeRevealItem(t.db(), fullName), QString());
    ASSERT_EQ(tree->ReInitTree(), QString());
  }
  // The text is set in one step and then applied with Return, the key that runs the filter from
  // the box.
  void typeFilter(const QString &text) {
    box->setFocus();
    box->lineEdit()->setText(text);
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
  }
  QPoint center(const QRect &r) const { return r.center(); }

  qrvtest::ViewTreeDb t;
  std::unique_ptr<TTreeController> tree;
  std::unique_ptr<QWidget> host;
  QComboBox *box = nullptr;
  QCheckBox *caseSens = nullptr, *wholeWords = nullptr, *skipInfo = nullptr, *regEx = nullptr;
  QString status;
  QStringList errors;
};

TEST_F(TreeViewTest, StartStateRowsAndTheCurrentItem) {
  QStringList names;
  // In the start state, the shown rows run down to the databases and are sorted by full name, so
  // each child directly follows its parent.
  for (int r = 0; r < view()->RowCount(); ++r) names << fullNameAt(r);
  EXPECT_EQ(names, (QStringList{"MS SQL Server", "MS SQL Server > prod", kDb, "SQLite", "SQLite > Demo",
                                "SQLite > Demo > main", "SQLite > Unread"}));
  EXPECT_TRUE(tree->CurrTreeId().IsEmpty());
  // The upper-cased path still finds db1, so locating ignores case; row 2 is db1's place in the
  // list above.
  ASSERT_TRUE(tree->LocateTreeId(kDb.toUpper()));
  EXPECT_EQ(view()->Row(), 2);
  EXPECT_EQ(tree->CurrTreeId().FullName, kDb);
  EXPECT_EQ(tree->CurrTreeId().Database, QStringLiteral("db1"));
  // The placeholder names the current item's database.
  EXPECT_EQ(box->lineEdit()->placeholderText(), QStringLiteral("Search in db1..."));
  // Esc in the grid: no current row, the prompt as at start.
  view()->setFocus();
  QTest::keyClick(view(), Qt::Key_Escape);
  EXPECT_EQ(view()->Row(), -1);
  EXPECT_TRUE(tree->CurrTreeId().IsEmpty());
  EXPECT_EQ(box->lineEdit()->placeholderText(), TTreeController::kFilterPrompt);
}

TEST_F(TreeViewTest, CollapseThenExpandByKeysShowsOnlyDirectChildren) {
  // Revealing a column opens every ancestor from the database down.
  expandTo(kOrders + " > Columns > id");
  ASSERT_GE(rowOf(kOrders + " > Columns > id"), 0);
  ASSERT_TRUE(tree->LocateTreeId(kDb));
  view()->setFocus();
  QTest::keyClick(view(), Qt::Key_Return);  // collapse
  // Collapsing removes every descendant, not only the direct children.
  EXPECT_EQ(rowOf(kDb + " > dbo"), -1);
  EXPECT_EQ(rowOf(kOrders + " > Columns > id"), -1);
  EXPECT_EQ(tree->CurrTreeId().FullName, kDb);  // the toggled row stays current
  QTest::keyClick(view(), Qt::Key_Return);  // expand
  EXPECT_GE(rowOf(kDb + " > dbo"), 0);
  // Expanding again shows only dbo; the deeper rows opened earlier are not restored.
  EXPECT_EQ(rowOf(kTables), -1);
  EXPECT_EQ(rowOf(kOrders + " > Columns > id"), -1);
  // A column row does not toggle.
  expandTo(kOrders + " > Columns > id");
  const int col = rowOf(kOrders + " > Columns > id");
  const int before = view()->RowCount();
  // A leaf toggled directly changes neither the row count nor the error list.
  tree->ToggleRow(col);
  EXPECT_EQ(view()->RowCount(), before);
  EXPECT_TRUE(errors.isEmpty());
}

TEST_F(TreeViewTest, ExpanderClickZoneIsWhereTheChevronIsPainted) {
  expandTo(kTables);
  const int row = rowOf(kTables);  // level 4, collapsed
  ASSERT_GE(row, 0);
  const QRect zone = view()->ExpanderRect(row);
  ASSERT_TRUE(zone.isValid());
  // Every pixel painted between the row's indentation and its icon lies in the zone, and some do.
  const QImage img = view()->viewport()->grab().toImage();
  const QRect cell = view()->CellRect(0, row);
  const QRgb bg = img.pixel(cell.left() + 1, cell.top() + 1);
  int painted = 0, outside = 0;
  for (int y = cell.top(); y <= cell.bottom(); ++y)
    for (int x = cell.left(); x < zone.right() + 1; ++x) {
      if (img.pixel(x, y) == bg) continue;
      ++painted;
      if (!zone.contains(x, y)) ++outside;
    }
  // More than 10 painted pixels shows that a chevron was drawn at all.
  EXPECT_GT(painted, 10);
  EXPECT_EQ(outside, 0);

  // A click on the chevron toggles; beside it (where the row's indentation would be by another rule,
  // or on the icon) it only selects.
  const int level = 4, h = view()->RowHeight();
  // With a row height of 20, level 4 gives x = 14 × 4 + 2 = 58; the assert checks that this point
  // lies left of the zone.
  const QPoint elsewhere((h - 6) * level + 2, zone.center().y());
  ASSERT_LT(elsewhere.x(), zone.left());
  QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, elsewhere);
  EXPECT_EQ(rowOf(kTables + " > orders"), -1);
  // Four pixels right of the zone is on the icon, so this click only selects.
  QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, QPoint(zone.right() + 4, zone.center().y()));
  EXPECT_EQ(rowOf(kTables + " > orders"), -1);
  QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, zone.center());
  EXPECT_GE(rowOf(kTables + " > orders"), 0);
  // The zone is computed again from the row's current index, and a click there collapses it.
  QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, view()->ExpanderRect(rowOf(kTables)).center());
  EXPECT_EQ(rowOf(kTables + " > orders"), -1);
  // Leaves have no chevron to click.
  expandTo(kOrders + " > Columns > id");
  EXPECT_FALSE(view()->ExpanderRect(rowOf(kOrders + " > Columns > id")).isValid());
}

TEST_F(TreeViewTest, DoubleClickOnTheTextTogglesOnce) {
  const int row = rowOf(kDb);
  // The point is 5 px into the text, centred vertically in the cell.
  const QPoint text(view()->TextLeft(row) + 5, view()->CellRect(0, row).center().y());
  QTest::mouseDClick(view()->viewport(), Qt::LeftButton, {}, text);
  // The child is visible, so the double-click toggled once; a second toggle would have collapsed
  // it again.
  EXPECT_GE(rowOf(kDb + " > dbo"), 0);
}

TEST_F(TreeViewTest, FilterFromTheBoxCountsKeepsHistoryAndClearingReturnsToTheItemBefore) {
  // The current item lies several levels deep.
  expandTo(kOrders + " > Columns > order_date");
  ASSERT_TRUE(tree->LocateTreeId(kOrders + " > Columns > order_date"));

  // The first filter searches the current item only, which has no "orders" in it.
  typeFilter(QStringLiteral("orders"));
  EXPECT_TRUE(tree->TreeFiltered());
  // The item that was current before filtering is kept for the return.
  EXPECT_EQ(tree->TreeIdBeforeFilter(), kOrders + " > Columns > order_date");
  EXPECT_EQ(status, QStringLiteral("Items found: 0"));
  EXPECT_EQ(view()->RowCount(), 0);

  // Unscoped: nothing current after the reload.
  ASSERT_TRUE(tree->CurrTreeId().IsEmpty());
  typeFilter(QStringLiteral("orders"));
  EXPECT_EQ(status, QStringLiteral("Items found: 2"));  // orders and orders_archive (names and infos)
  EXPECT_GE(rowOf(kTables + " > orders_archive"), 0);
  // The history holds each applied text once.
  EXPECT_EQ(box->count(), 1);
  EXPECT_EQ(box->itemText(0), QStringLiteral("orders"));
  typeFilter(QStringLiteral("id"));
  // The newest text goes to index 0.
  EXPECT_EQ(box->itemText(0), QStringLiteral("id"));
  typeFilter(QStringLiteral("orders"));
  EXPECT_EQ(box->count(), 2);  // a known text is not added again
  ASSERT_TRUE(tree->LocateTreeId(kTables + " > orders_archive"));
  // Locating a row in the filtered result leaves the remembered item unchanged.
  EXPECT_EQ(tree->TreeIdBeforeFilter(), kOrders + " > Columns > order_date");

  // Esc empties the box, which clears the filter.
  QTest::keyClick(box->lineEdit(), Qt::Key_Escape);
  EXPECT_TRUE(box->currentText().isEmpty());
  EXPECT_FALSE(tree->TreeFiltered());
  // Clearing the filter restores the earlier current item and its open path, while
  // orders_archive's Columns row stays hidden.
  EXPECT_EQ(tree->CurrTreeId().FullName, kOrders + " > Columns > order_date");
  EXPECT_GE(rowOf(kOrders + " > Columns"), 0);
  EXPECT_EQ(rowOf(kTables + " > orders_archive > Columns"), -1);
  EXPECT_TRUE(errors.isEmpty());
}

TEST_F(TreeViewTest, InvalidRegularExpressionShowsNoItemsAndNoError) {
  regEx->setChecked(true);
  typeFilter(QStringLiteral("(unclosed"));
  // An invalid pattern counts as no match: no rows, no error signal and no highlight.
  EXPECT_EQ(status, QStringLiteral("Items found: 0"));
  EXPECT_EQ(view()->RowCount(), 0);
  EXPECT_TRUE(errors.isEmpty());
  EXPECT_TRUE(view()->HighlightRanges(QStringLiteral("(unclosed")).isEmpty());
}

TEST_F(TreeViewTest, UpAndDownInTheBoxMoveTheTreeRow) {
  box->setFocus();
  // Down with no current row selects row 0; each later Up or Down moves by one, and the current
  // item follows.
  QTest::keyClick(box->lineEdit(), Qt::Key_Down);
  EXPECT_EQ(view()->Row(), 0);
  QTest::keyClick(box->lineEdit(), Qt::Key_Down);
  QTest::keyClick(box->lineEdit(), Qt::Key_Down);
  EXPECT_EQ(view()->Row(), 2);
  QTest::keyClick(box->lineEdit(), Qt::Key_Up);
  EXPECT_EQ(view()->Row(), 1);
  EXPECT_EQ(tree->CurrTreeId().FullName, QStringLiteral("MS SQL Server > prod"));
}

TEST_F(TreeViewTest, BusyRequestsAreIgnoredAndTheFlagIsClearedAfterErrors) {
  QSignalSpy finished(tree.get(), &TTreeController::refreshFinished);
  QSignalSpy progress(tree.get(), &TTreeController::showProgressBarChanged);
  // A connection that was never read: expanding it starts its refresh (which fails: no definitions).
  const int unread = rowOf(QStringLiteral("SQLite > Unread"));
  // The unread connection has no definitions to load, so its refresh starts and later fails.
  tree->ToggleRow(unread);
  ASSERT_TRUE(tree->IsTreeBusy());
  EXPECT_EQ(status, TTreeController::kUpdatingText);
  EXPECT_EQ(progress.count(), 1);
  EXPECT_TRUE(tree->ShowProgressBar());
  const int rows = view()->RowCount();
  // While the tree is busy, filtering, toggling and refreshing are ignored: no filter, the same
  // row count and a false from RefreshItem.
  tree->ApplyFilter(QStringLiteral("id"));
  tree->ToggleRow(rowOf(kDb));
  EXPECT_FALSE(tree->RefreshItem(kDb));
  EXPECT_FALSE(tree->TreeFiltered());
  EXPECT_EQ(view()->RowCount(), rows);
  tree->WaitForRefresh();
  // Events are pumped up to 1000 times until the finished signal arrives.
  for (int i = 0; i < 1000 && finished.isEmpty(); ++i) QCoreApplication::processEvents();
  ASSERT_EQ(finished.count(), 1);
  // The second signal argument holds the failure text of the refresh.
  EXPECT_FALSE(finished.at(0).at(1).toString().isEmpty());
  EXPECT_FALSE(tree->IsTreeBusy());
  EXPECT_FALSE(tree->ShowProgressBar());

  // A failing filter statement reaches the error signal and leaves the tree free.
  t.exec("DROP TABLE FilterRes");
  tree->ApplyFilter(QStringLiteral("id"));
  ASSERT_EQ(errors.size(), 1);
  EXPECT_FALSE(tree->IsTreeBusy());
  // Recreating the table with its four columns lets the next filter succeed without adding an
  // error.
  t.exec("CREATE TABLE FilterRes (FullName TEXT, Type INT, Name TEXT, Info TEXT)");
  tree->ApplyFilter(QStringLiteral("id"));
  EXPECT_TRUE(tree->TreeFiltered());
  EXPECT_EQ(errors.size(), 1);
}

TEST_F(TreeViewTest, HighlightFollowsTheBoxAndItsOptions) {
  // Highlighting reads the box text directly, without Return; ranges are (start, length) pairs.
  box->lineEdit()->setText(QStringLiteral("ord"));
  using R = QList<QPair<int, int>>;
  // "ord" matches at 0 in "orders" and at 14 in "ORDERS", each 3 long.
  EXPECT_EQ(view()->HighlightRanges(QStringLiteral("orders (sales ORDERS)")), (R{{0, 3}, {14, 3}}));
  caseSens->setChecked(true);
  EXPECT_EQ(view()->HighlightRanges(QStringLiteral("orders (sales ORDERS)")), (R{{0, 3}}));
  box->lineEdit()->setText(QStringLiteral("orders"));
  wholeWords->setChecked(true);
  // The "orders" at 0 is followed by "_", so as a whole word only the one at 15 matches.
  EXPECT_EQ(view()->HighlightRanges(QStringLiteral("orders_archive orders")), (R{{15, 6}}));
  box->lineEdit()->setText(QString());
  EXPECT_TRUE(view()->HighlightRanges(QStringLiteral("orders")).isEmpty());
}

TEST_F(TreeViewTest, DefaultDatabaseRowIsDrawnBold) {
  const int row = rowOf(kDb);
  const QRect cell = view()->CellRect(0, row);
  const QImage plain = view()->viewport()->grab(cell).toImage();
  // The default database is shown in bold, so the grabbed cell must differ from the plain one.
  tree->SetDefaultDB(kDb);
  const QImage bold = view()->viewport()->grab(cell).toImage();
  EXPECT_NE(plain, bold);
  tree->SetDefaultDB(kDb.toLower());  // only the exact path is bold
  EXPECT_EQ(view()->viewport()->grab(cell).toImage(), plain);
}

TEST_F(TreeViewTest, KeysForTheNameBoxTheMenuAndTheFilter) {
  ASSERT_TRUE(tree->LocateTreeId(kDb));
  view()->setFocus();
  // F2 opens a read-only name box over the row, with the whole name selected.
  QTest::keyClick(view(), Qt::Key_F2);
  ASSERT_TRUE(view()->IsNameBoxOpen());
  auto *ed = view()->viewport()->findChild<QLineEdit *>(QStringLiteral("edTreeName"));
  ASSERT_NE(ed, nullptr);
  EXPECT_TRUE(ed->isReadOnly());
  EXPECT_EQ(ed->text(), QStringLiteral("db1"));
  EXPECT_EQ(ed->selectedText(), QStringLiteral("db1"));
  // Closing the editor leaves the view read-only.
  view()->CloseCellEditor(false);
  EXPECT_TRUE(view()->ReadOnly());

  QSignalSpy menu(view(), &QWidget::customContextMenuRequested);
  QTest::keyClick(view(), Qt::Key_Menu);
  ASSERT_EQ(menu.count(), 1);
  // The Menu key requests the context menu at the bottom-left of the current row's cell.
  EXPECT_EQ(menu.at(0).at(0).toPoint(), view()->CellRect(0, view()->Row()).bottomLeft());

  QSignalSpy focus(view(), &TTreeView::filterFocusRequested);
  // Slash asks for the filter box to take focus.
  QTest::keyClick(view(), Qt::Key_Slash);
  EXPECT_EQ(focus.count(), 1);
}

TEST_F(TreeViewTest, NameHintShowsOnlyForNamesWiderThanTheirRoom) {
  expandTo(kTables + " > orders_archive");
  // At 130 px the level-6 name "orders_archive" no longer fits its room, while "SQLite" still
  // does.
  host->resize(130, 500);
  // The pending resize and layout are applied before positions are measured.
  QCoreApplication::processEvents();
  const int longRow = rowOf(kTables + " > orders_archive");
  const int shortRow = rowOf(QStringLiteral("SQLite"));
  auto moveTo = [this](const QPoint &at) {
    // Move events are sent directly to the viewport with both the local and the global position.
    QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(view()->viewport()->mapToGlobal(at)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view()->viewport(), &move);
  };
  moveTo(view()->CellRect(0, longRow).center());
  EXPECT_EQ(view()->HintText(), QStringLiteral("orders_archive"));
  moveTo(view()->CellRect(0, shortRow).center());
  EXPECT_TRUE(view()->HintText().isEmpty());
  moveTo(view()->CellRect(0, longRow).center());
  // Leaving the viewport clears the hint, even over a long name.
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(view()->viewport(), &leave);
  EXPECT_TRUE(view()->HintText().isEmpty());
}

}  // namespace
