// The grid's selection rules, driven by real mouse and key events on a shown grid, in both modes.
#include <gtest/gtest.h>

#include <QTest>
#include <vector>

#include "gridtestmodel.h"
#include "library/kxgrid.h"

using namespace qrv;

namespace qrv {
// gtest finds this printer by argument-dependent lookup, so it must sit in the coordinate's own
// namespace; failing comparisons then show cells as (X,Y).
void PrintTo(const TCellCoord &c, std::ostream *os) { *os << "(" << c.X << "," << c.Y << ")"; }
}  // namespace qrv

namespace {

constexpr int kCols = 6;
constexpr int kRows = 30;
// Index of the bottom row, 29, used by the cases that press Shift+Down on the last row.
constexpr int kLast = kRows - 1;
const Qt::KeyboardModifiers kNone = Qt::NoModifier;
const Qt::KeyboardModifiers kShift = Qt::ShiftModifier;
const Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;

// Mode switches row-selection mode in the middle of a script instead of sending input.
enum Op { Click, Key, Drag, Mode };

// One scripted input. Click uses col, row and mods; Key uses key and mods; Drag goes from col,row
// to col2,row2 with no modifiers; Mode reads col as an on/off flag.
struct Step {
  Op op;
  int col = 0, row = 0;
  Qt::KeyboardModifiers mods = Qt::NoModifier;
  Qt::Key key = Qt::Key_unknown;
  int col2 = 0, row2 = 0;
};

// The builders rely on aggregate initialisation in field order, so the field order of Step must
// not change.
Step click(int c, int r, Qt::KeyboardModifiers m = Qt::NoModifier) { return {Click, c, r, m}; }
Step key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { return {Key, 0, 0, m, k}; }
Step drag(int c1, int r1, int c2, int r2) { return {Drag, c1, r1, {}, Qt::Key_unknown, c2, r2}; }
// The flag is stored in col because Step has no separate field for it.
Step rowMode(bool on) { return {Mode, on ? 1 : 0}; }

// Default-constructed coordinate that the cases expect from both block ends when no block exists.
const TCellCoord kNoCell;

// Expected grid state after the steps. rows is compared as an ordered list, so it records toggle
// order, for example {6, 5, 4, 3} for an upward Shift-click. cells may repeat a cell, because
// Ctrl-clicks append without checking.
struct SelCase {
  const char *name;
  bool rowMode;
  std::vector<Step> steps;
  QList<int> rows;
  QList<TCellCoord> cells;
  TCellCoord blockStart, blockEnd;
  bool selecting, selected;
  TCellCoord current;
};

// Prints only the case name, so gtest output stays readable instead of dumping the step vectors.
void PrintTo(const SelCase &c, std::ostream *os) { *os << c.name; }

// Builds a real, shown grid with six 80-pixel columns over a test model whose cell (c, r) holds
// the text "c/r". It then replays Steps as Qt mouse and key events.
class GridFixture {
 public:
  GridFixture(int rows = kRows) : model(FieldNames(), rows, [](int c, int r) {
    TCellVal v;
    v.Value = QString("%1/%2").arg(c).arg(r);
    return v;
  }) {
    g.resize(520, 420);
    g.SetDataModel(&model);
    for (int i = 0; i < kCols; ++i) g.AddColumn(QString("C%1").arg(i), QString("F%1").arg(i))->SetWidth(80);
    g.SetRowCount(rows);
    g.show();
    (void)QTest::qWaitForWindowExposed(&g);  // offscreen: the grid paints without it
    // Every test starts with the current cell at (0,0) and no prior selection input.
    g.SelectCell(0, 0);
  }
  // Scrolls the cell into view before asking for its rectangle, so the returned point lies inside
  // the viewport even for rows below the first screen. The model index goes through LogicalColumn,
  // while CellRect takes c as given.
  QPoint at(int c, int r) {
    g.scrollTo(g.GridModel()->index(r, g.LogicalColumn(c)));
    return g.CellRect(c, r).center();
  }
  // Mouse events go to the viewport, where the grid receives clicks. Key events go to the grid
  // widget itself.
  void run(const Step &s) {
    switch (s.op) {
      case Click: QTest::mouseClick(g.viewport(), Qt::LeftButton, s.mods, at(s.col, s.row)); break;
      case Key: QTest::keyClick(&g, s.key, s.mods); break;
      case Drag: {
        QTest::mousePress(g.viewport(), Qt::LeftButton, kNone, at(s.col, s.row));
        // The target point is computed only after the press, because at() may scroll the view. A
        // point computed before the press would be stale once the start cell is scrolled back into
        // view.
        const QPoint to = at(s.col2, s.row2);
        QTest::mouseMove(g.viewport(), to);
        QTest::mouseRelease(g.viewport(), Qt::LeftButton, kNone, to);
        break;
      }
      case Mode: g.SetRowSelectionMode(s.col != 0); break;
    }
  }
  static QStringList FieldNames() {
    QStringList names;
    for (int i = 0; i < kCols; ++i) names.append(QString("F%1").arg(i));
    return names;
  }
  // The model is declared before the grid, so it is built first and destroyed after the grid that
  // holds a pointer to it.
  GridTestModel model;
  TKxGrid g;
};

}  // namespace

class KxGridSelectionRules : public ::testing::TestWithParam<SelCase> {};

// Each case gets a fresh fixture, sets the mode, replays its steps and compares the whole
// selection state. The last check ensures no script leaves the left button recorded as held.
TEST_P(KxGridSelectionRules, Outcome) {
  const SelCase &p = GetParam();
  GridFixture f;
  TKxGrid &g = f.g;
  g.SetRowSelectionMode(p.rowMode);
  for (const Step &s : p.steps) f.run(s);
  EXPECT_EQ(g.SelectedRows(), p.rows);
  EXPECT_EQ(g.SelectedCells(), p.cells);
  EXPECT_EQ(g.Selection()->BlockSelectionStart(), p.blockStart);
  EXPECT_EQ(g.Selection()->BlockSelectionEnd(), p.blockEnd);
  EXPECT_EQ(g.Selection()->BlockSelecting(), p.selecting);
  EXPECT_EQ(g.Selection()->BlockSelected(), p.selected);
  EXPECT_EQ((TCellCoord{g.Col(), g.Row()}), p.current);
  EXPECT_FALSE(g.LeftButtonHeld());
}

// In row mode a Shift+arrow toggles the current row and then moves. After clicking row 2, two
// Shift+Down presses toggle rows 2 and 3 and leave the current row at 4. From row 5, Shift+Up
// toggles row 5 and moves to 4. Shift+Right toggles nothing. In cell mode a Shift+arrow at an edge
// keeps the block end on that edge. A Ctrl-click on (1,1) made in cell mode is listed twice.
INSTANTIATE_TEST_SUITE_P(
    Rules, KxGridSelectionRules,
    ::testing::Values(
        // Row-selection mode.
        SelCase{"RowCtrlClicksToggleInOrder", true, {click(1, 5, kCtrl), click(1, 2, kCtrl), click(1, 9, kCtrl)},
                {5, 2, 9}, {}, kNoCell, kNoCell, false, false, {1, 9}},
        SelCase{"RowCtrlClickTwiceUndoes", true, {click(1, 5, kCtrl), click(1, 5, kCtrl)}, {}, {}, kNoCell, kNoCell,
                false, false, {1, 5}},
        SelCase{"RowShiftClickDownward", true, {click(0, 3), click(2, 6, kShift)}, {3, 4, 5, 6}, {}, kNoCell, kNoCell,
                false, false, {2, 6}},
        SelCase{"RowShiftClickUpward", true, {click(0, 6), click(0, 3, kShift)}, {6, 5, 4, 3}, {}, kNoCell, kNoCell,
                false, false, {0, 3}},
        SelCase{"RowPlainClickChangesNothing", true, {click(0, 5, kCtrl), click(3, 8)}, {5}, {}, kNoCell, kNoCell,
                false, false, {3, 8}},
        SelCase{"RowShiftDownTogglesThenMoves", true, {click(0, 2), key(Qt::Key_Down, kShift), key(Qt::Key_Down, kShift)},
                {2, 3}, {}, kNoCell, kNoCell, false, false, {0, 4}},
        SelCase{"RowShiftUpTogglesTheCurrentRow", true, {click(0, 5), key(Qt::Key_Up, kShift)}, {5}, {}, kNoCell,
                kNoCell, false, false, {0, 4}},
        SelCase{"RowShiftRightSelectsNothing", true, {click(2, 2), key(Qt::Key_Right, kShift)}, {}, {}, kNoCell,
                kNoCell, false, false, {3, 2}},
        SelCase{"RowModeDragDrawsABlock", true, {drag(1, 1, 2, 3)}, {}, {}, {1, 1}, {2, 3}, true, true, {1, 1}},
        // Cell and block mode.
        SelCase{"ShiftClickSpansFromThePreviousCell", false, {click(1, 1), click(3, 4, kShift)}, {}, {}, {1, 1},
                {3, 4}, true, true, {3, 4}},
        SelCase{"ShiftClickMovesTheEndOfTheBlock", false, {click(1, 1), click(3, 4, kShift), click(0, 8, kShift)}, {},
                {}, {1, 1}, {0, 8}, true, true, {0, 8}},
        SelCase{"CtrlClickAppendsCellsEvenTwice", false,
                {click(1, 1, kCtrl), click(2, 3, kCtrl), click(1, 1, kCtrl)}, {}, {{1, 1}, {2, 3}, {1, 1}}, kNoCell,
                kNoCell, false, false, {1, 1}},
        SelCase{"PlainClickClearsCellsAndBlock", false,
                {click(1, 1, kCtrl), click(0, 0), click(2, 2, kShift), click(4, 4)}, {}, {}, kNoCell, kNoCell, false,
                false, {4, 4}},
        SelCase{"DragDrawsABlockBackwards", false, {drag(3, 10, 1, 4)}, {}, {}, {3, 10}, {1, 4}, true, true, {3, 10}},
        SelCase{"ShiftArrowsExtendTheBlock", false,
                {click(1, 1), key(Qt::Key_Right, kShift), key(Qt::Key_Down, kShift), key(Qt::Key_Down, kShift)}, {}, {},
                {1, 1}, {2, 3}, true, true, {2, 3}},
        SelCase{"ShiftDownOnTheLastRowStaysThere", false, {click(0, kLast), key(Qt::Key_Down, kShift)}, {}, {},
                {0, kLast}, {0, kLast}, true, true, {0, kLast}},
        SelCase{"ShiftUpAtTheTopStaysThere", false, {click(2, 0), key(Qt::Key_Up, kShift), key(Qt::Key_Left, kShift)},
                {}, {}, {2, 0}, {1, 0}, true, true, {1, 0}},
        SelCase{"ShiftRightAtTheLastColumnStaysThere", false, {click(kCols - 1, 3), key(Qt::Key_Right, kShift)}, {},
                {}, {kCols - 1, 3}, {kCols - 1, 3}, true, true, {kCols - 1, 3}},
        SelCase{"KeyWithoutShiftClearsTheBlock", false,
                {click(1, 1), key(Qt::Key_Down, kShift), click(2, 2, kCtrl), key(Qt::Key_Down)}, {}, {}, kNoCell,
                kNoCell, false, false, {2, 3}},
        SelCase{"RowsSurviveClicksInCellMode", false, {rowMode(true), click(0, 5, kCtrl), rowMode(false), click(1, 1)},
                {5}, {}, kNoCell, kNoCell, false, false, {1, 1}}),
    [](const auto &i) { return std::string(i.param.name); });

// While the button is down, the block is still being drawn (selecting but not selected). Release
// completes it. After release, a move without the button leaves the block end where it was.
TEST(KxGridSelection, DragHoldsTheBlockOpenUntilRelease) {
  GridFixture f;
  TKxGrid &g = f.g;
  QTest::mousePress(g.viewport(), Qt::LeftButton, kNone, f.at(2, 3));
  EXPECT_TRUE(g.LeftButtonHeld());
  QTest::mouseMove(g.viewport(), f.at(4, 6));
  EXPECT_TRUE(g.Selection()->BlockSelecting());
  EXPECT_FALSE(g.Selection()->BlockSelected());
  EXPECT_EQ(g.Selection()->BlockSelectionEnd(), TCellCoord({4, 6}));
  QTest::mouseRelease(g.viewport(), Qt::LeftButton, kNone, f.at(4, 6));
  EXPECT_TRUE(g.Selection()->BlockSelected());
  EXPECT_FALSE(g.LeftButtonHeld());
  // Without the button a move changes nothing.
  QTest::mouseMove(g.viewport(), f.at(0, 0));
  EXPECT_EQ(g.Selection()->BlockSelectionEnd(), TCellCoord({4, 6}));
}

TEST(KxGridSelection, DraggingPastTheCellsEndsOnTheEdges) {
  // With only eight rows the whole grid fits, so no scrolling shifts the cell rectangles during
  // the drag.
  GridFixture f(8);  // every row fits on screen
  TKxGrid &g = f.g;
  // Guards the premise that at least 20 pixels of empty viewport lie below the last row. Without
  // them, the point below and to the right would land on a cell or outside the viewport.
  ASSERT_LT(g.CellRect(kCols - 1, 7).bottom() + 20, g.viewport()->height());
  QTest::mousePress(g.viewport(), Qt::LeftButton, kNone, f.at(2, 3));
  const QPoint belowRight(g.CellRect(kCols - 1, 7).right() + 10, g.CellRect(kCols - 1, 7).bottom() + 15);
  QTest::mouseMove(g.viewport(), belowRight);
  // Points beyond the cells are clamped: past the bottom-right they give the last column and row,
  // and negative coordinates give (0,0). The block start stays at the press cell.
  EXPECT_EQ(g.Selection()->BlockSelectionEnd(), TCellCoord({kCols - 1, 7}));
  QTest::mouseMove(g.viewport(), QPoint(-10, -10));
  EXPECT_EQ(g.Selection()->BlockSelectionEnd(), TCellCoord({0, 0}));
  QTest::mouseRelease(g.viewport(), Qt::LeftButton, kNone, QPoint(-10, -10));
  EXPECT_EQ(g.Selection()->BlockSelectionStart(), TCellCoord({2, 3}));
}

TEST(KxGridSelection, ShiftPageKeysCoverAPage) {
  GridFixture f(200);
  TKxGrid &g = f.g;
  // Page size is read from the shown grid. The expectations are built from it rather than from a
  // fixed number.
  const int vis = g.VisibleRows();
  ASSERT_GT(vis, 3);

  // Row mode: a page of rows is toggled and the next page starts right after it.
  g.SetRowSelectionMode(true);
  f.run(click(1, 0));
  // Starting at row 0, one page toggles rows 0 to vis-1 and the current row lands on vis. With vis
  // = 10, the second page adds 10 to 19 and the current row is 20.
  QTest::keyClick(&g, Qt::Key_PageDown, kShift);
  QList<int> page;
  for (int r = 0; r < vis; ++r) page.append(r);
  EXPECT_EQ(g.SelectedRows(), page);
  EXPECT_EQ(g.Row(), vis);
  QTest::keyClick(&g, Qt::Key_PageDown, kShift);
  for (int r = vis; r < 2 * vis; ++r) page.append(r);
  EXPECT_EQ(g.SelectedRows(), page);
  EXPECT_EQ(g.Row(), 2 * vis);
  // With vis = 10, this leaves rows 0 to 10 plus 20. Row 20 is newly toggled on and rows 11 to 19
  // are toggled off.
  QTest::keyClick(&g, Qt::Key_PageUp, kShift);  // toggles rows vis+1 .. 2*vis back and forth
  QList<int> expected;
  for (int r = 0; r <= vis; ++r) expected.append(r);
  expected.append(2 * vis);
  EXPECT_EQ(g.SelectedRows(), expected);

  // Cell mode: the block ends where the page movement puts the current cell.
  g.SetRowSelectionMode(false);
  f.run(click(2, 0));
  // Unlike row mode, Shift+PageDown in cell mode stops at vis-1, and the block end follows the
  // current cell.
  QTest::keyClick(&g, Qt::Key_PageDown, kShift);
  EXPECT_EQ(g.Selection()->BlockSelectionStart(), TCellCoord({2, 0}));
  EXPECT_EQ(g.Selection()->BlockSelectionEnd(), TCellCoord({2, vis - 1}));
  EXPECT_EQ(g.Row(), vis - 1);
  // Two upward pages from vis-1 would pass the top, so the block end is clamped to row 0.
  QTest::keyClick(&g, Qt::Key_PageUp, kShift);
  QTest::keyClick(&g, Qt::Key_PageUp, kShift);
  EXPECT_EQ(g.Selection()->BlockSelectionEnd(), TCellCoord({2, 0}));
}

TEST(KxGridSelection, SelectAllThenAClickOrKeyResetsEverything) {
  // Runs twice on a fresh fixture, once resetting with a plain click and once with an unshifted
  // arrow key.
  for (bool byKey : {false, true}) {
    GridFixture f;
    TKxGrid &g = f.g;
    g.SetRowSelectionMode(true);
    f.run(click(0, 4, kCtrl));
    QTest::keyClick(&g, Qt::Key_A, kCtrl);
    EXPECT_TRUE(g.SelectedAll());
    EXPECT_EQ(g.SelectedCols(), QStringList({"F0", "F1", "F2", "F3", "F4", "F5"}));
    // After Ctrl+A any cell counts as selected, here one far from the Ctrl-clicked row 4.
    EXPECT_TRUE(g.IsCellSelected(5, 20));
    if (byKey) QTest::keyClick(&g, Qt::Key_Down);
    else f.run(click(2, 2));
    EXPECT_FALSE(g.SelectedAll()) << byKey;
    EXPECT_TRUE(g.SelectedCols().isEmpty()) << byKey;
    EXPECT_TRUE(g.SelectedRows().isEmpty()) << byKey;
    // The reset must also clear each column's own flag, not only the list that SelectedCols
    // returns.
    EXPECT_FALSE(g.GetColumn(0)->IsSelected()) << byKey;
  }
}

// Builds one of each kind of selection: a row in row mode, a column flag set directly, then a cell
// and a block in cell mode. A single Escape must clear them all.
TEST(KxGridSelection, EscapeResetsEveryKind) {
  GridFixture f;
  TKxGrid &g = f.g;
  g.SetRowSelectionMode(true);
  f.run(click(0, 4, kCtrl));
  g.GetColumn(2)->SetIsSelected(true);
  g.SetRowSelectionMode(false);
  f.run(click(1, 1, kCtrl));
  f.run(click(3, 3, kShift));
  QTest::keyClick(&g, Qt::Key_Escape);
  EXPECT_TRUE(g.SelectedRows().isEmpty());
  EXPECT_TRUE(g.SelectedCols().isEmpty());
  EXPECT_TRUE(g.SelectedCells().isEmpty());
  EXPECT_FALSE(g.Selection()->BlockPresent());
  for (int c = 0; c < kCols; ++c) EXPECT_FALSE(g.IsCellSelected(c, 4));
}

TEST(KxGridSelection, HeaderClicksSelectColumnsInRowModeOnly) {
  GridFixture f;
  TKxGrid &g = f.g;
  QHeaderView *h = g.horizontalHeader();
  // Clicks the middle of the header section for visual column col, mapped through LogicalColumn to
  // the header's section index.
  auto clickHeader = [&](int col, Qt::KeyboardModifiers m) {
    const int l = g.LogicalColumn(col);
    QTest::mouseClick(h->viewport(), Qt::LeftButton, m, QPoint(h->sectionViewportPosition(l) + h->sectionSize(l) / 2, h->height() / 2));
  };
  clickHeader(1, kNone);
  // In cell mode a header click selects no column.
  EXPECT_TRUE(g.SelectedCols().isEmpty());

  g.SetRowSelectionMode(true);
  struct HeaderStep {
    int col;
    Qt::KeyboardModifiers mods;
    QStringList after;
  };
  const HeaderStep steps[] = {
      {1, kNone, {"F1"}},        // an unselected column becomes the only one
      {3, kCtrl, {"F1", "F3"}},  // Ctrl adds
      {4, kCtrl, {"F1", "F3", "F4"}},
      {1, kCtrl, {"F3", "F4"}},  // Ctrl on a selected one removes it
      {3, kNone, {}},            // a plain click on a selected column clears the column selection
      {2, kNone, {"F2"}},
  };
  for (const HeaderStep &s : steps) {
    clickHeader(s.col, s.mods);
    EXPECT_EQ(g.SelectedCols(), s.after) << "after column " << s.col;
    // Each column's flag must agree with the name list after every step.
    for (int c = 0; c < kCols; ++c) EXPECT_EQ(g.GetColumn(c)->IsSelected(), s.after.contains(QString("F%1").arg(c)));
  }
}

// With the rules off, a Shift-click only moves the current cell to (3,4) and Shift+Down moves it
// to (3,5). No block forms, and Ctrl+A selects no columns.
TEST(KxGridSelection, WithoutTheRulesTheGridOnlyMovesTheCurrentCell) {
  GridFixture f;
  TKxGrid &g = f.g;
  g.SetSelectionRules(false);
  f.run(click(1, 1));
  f.run(click(3, 4, kShift));
  QTest::keyClick(&g, Qt::Key_Down, kShift);
  QTest::keyClick(&g, Qt::Key_A, kCtrl);
  EXPECT_EQ((TCellCoord{g.Col(), g.Row()}), TCellCoord({3, 5}));
  EXPECT_FALSE(g.Selection()->BlockPresent());
  EXPECT_TRUE(g.SelectedCols().isEmpty());
}
