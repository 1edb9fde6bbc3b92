// The selection of a grid on its own, without any widget: row ranges, the header-click rule, the block,
// which cells each kind covers, and that every change is signalled (a view repaints on it).
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <functional>
#include <vector>

#include "library/kxgridselection.h"

using namespace qrv;

namespace qrv {
// Lets gtest print a failing cell as (X,Y) rather than as raw bytes.
void PrintTo(const TCellCoord &c, std::ostream *os) { *os << "(" << c.X << "," << c.Y << ")"; }
}  // namespace qrv

// --- rows ------------------------------------------------------------------------------------------------

struct RangeCase {
  // Shown as the test's name in its output and in failure messages, through PrintTo and the
  // instantiation's name generator.
  const char *name;
  // Rows toggled one by one before the range. AddOrRemoveSelectedRowNum toggles, so each row
  // listed once ends up selected.
  QList<int> before;
  // The range may run in either direction. Only rows 0 to rowCount - 1 count as inside the grid.
  int from, to, rowCount;
  // The expected selection, in the order the rows were added.
  QList<int> after;
};

// Prints only the case name, so a failure names its case.
void PrintTo(const RangeCase &c, std::ostream *os) { *os << c.name; }

class KxGridSelectionRows : public ::testing::TestWithParam<RangeCase> {};

// Checks both the order of SelectedRows and IsRowSelected for every row from -2 to rowCount + 1. A
// row outside the grid must never report as selected.
TEST_P(KxGridSelectionRows, ToggleRowsWalksTheRangeInsideTheGrid) {
  const RangeCase &p = GetParam();
  TKxGridSelection s;
  for (int r : p.before) s.AddOrRemoveSelectedRowNum(r);
  s.ToggleRows(p.from, p.to, p.rowCount);
  EXPECT_EQ(s.SelectedRows(), p.after);
  for (int r = -2; r < p.rowCount + 2; ++r) EXPECT_EQ(s.IsRowSelected(r), p.after.contains(r)) << r;
}

// Toggling walks from `from` towards `to` and appends each newly selected row. In
// SelectedRowsToggleOff, {4, 9} toggled over 3..5 adds 3, removes 4 and adds 5, giving {9, 3, 5}.
// In UpwardFromBelowTheEnd, 12..8 on 10 rows skips 12, 11 and 10, then adds 9 and 8. EmptyGrid has
// no valid rows at all.
INSTANTIATE_TEST_SUITE_P(
    Ranges, KxGridSelectionRows,
    ::testing::Values(RangeCase{"Downward", {}, 3, 6, 10, {3, 4, 5, 6}},
                      RangeCase{"Upward", {}, 6, 3, 10, {6, 5, 4, 3}},
                      RangeCase{"OneRow", {}, 4, 4, 10, {4}},
                      RangeCase{"SelectedRowsToggleOff", {4, 9}, 3, 5, 10, {9, 3, 5}},
                      RangeCase{"AboveTheTopIsSkipped", {}, -3, 1, 10, {0, 1}},
                      RangeCase{"BelowTheEndIsSkipped", {}, 8, 14, 10, {8, 9}},
                      RangeCase{"UpwardFromBelowTheEnd", {}, 12, 8, 10, {9, 8}},
                      RangeCase{"WhollyBelowTheEnd", {2}, 10, 12, 10, {2}},
                      RangeCase{"WhollyAboveTheTop", {2}, -5, -1, 10, {2}},
                      RangeCase{"EmptyGrid", {}, 0, 3, 0, {}}),
    [](const auto &i) { return std::string(i.param.name); });

// --- columns ---------------------------------------------------------------------------------------------

TEST(KxGridSelectionColumns, NamesAreKeptOnceIgnoringCaseInTheOrderAdded) {
  // A second spelling of an already selected name is ignored, so the first spelling added is the
  // one kept.
  TKxGridSelection s;
  s.SetColSelected("Beta", true);
  s.SetColSelected("BETA", true);
  s.SetColSelected("alpha", true);
  EXPECT_EQ(s.SelectedCols(), QStringList({"Beta", "alpha"}));
  EXPECT_TRUE(s.IsColSelected("ALPHA"));
  EXPECT_FALSE(s.IsColSelected("gamma"));
  s.SetColSelected("bEtA", false);
  EXPECT_EQ(s.SelectedCols(), QStringList({"alpha"}));
  // SelectColumns replaces the earlier selection, which drops "alpha". "C" is dropped as a repeat
  // of "c", and the spelling "c" stays where it first appeared.
  s.SelectColumns({"c", "a", "C", "b"});
  EXPECT_EQ(s.SelectedCols(), QStringList({"c", "a", "b"}));
  s.ResetColumnSelection();
  EXPECT_TRUE(s.SelectedCols().isEmpty());
  EXPECT_FALSE(s.IsColSelected("a"));
}

// The steps act on one selection in order, so each expected list depends on the state the step
// before left.
TEST(KxGridSelectionColumns, HeaderClickRule) {
  TKxGridSelection s;
  const struct {
    const char *column;
    bool ctrl;
    QStringList after;
  } steps[] = {
      {"F1", false, {"F1"}},            // an unselected column becomes the only one
      {"F3", true, {"F1", "F3"}},       // Ctrl adds
      {"f1", true, {"F3"}},             // Ctrl on a selected one removes it, whatever the case
      {"F4", true, {"F3", "F4"}},
      {"F2", false, {"F2"}},            // a plain click on an unselected column replaces the selection
      {"f2", false, {}},                // a plain click on a selected column clears the column selection
      {"F5", true, {"F5"}},
  };
  // The failure message names the step by its column and whether Ctrl was held.
  for (const auto &st : steps) {
    s.ClickColumn(st.column, st.ctrl);
    EXPECT_EQ(s.SelectedCols(), st.after) << "after " << st.column << (st.ctrl ? " with Ctrl" : "");
  }
}

// --- block and cells -------------------------------------------------------------------------------------

TEST(KxGridSelectionBlock, ExtendStartsAtTheAnchorAndThenOnlyMovesTheEnd) {
  // With an empty anchor the block starts and ends at the clicked cell. With an anchor, the first
  // extend starts there, and later extends move only the end until the block is reset.
  TKxGridSelection s;
  s.ExtendBlock({4, 6}, {});  // no anchor: the block starts where it ends
  EXPECT_EQ(s.BlockSelectionStart(), TCellCoord({4, 6}));
  // Clears the first block, so the next extend takes its start from the anchor again.
  s.ResetBlockSelection();
  s.ExtendBlock({3, 9}, {1, 2});
  EXPECT_EQ(s.BlockSelectionStart(), TCellCoord({1, 2}));
  EXPECT_EQ(s.BlockSelectionEnd(), TCellCoord({3, 9}));
  EXPECT_TRUE(s.BlockSelecting());
  EXPECT_FALSE(s.BlockSelected());
  // The differing anchor is ignored while a block is being drawn, and the end may lie above and
  // left of the start.
  s.ExtendBlock({0, 0}, {5, 5});  // a block being drawn keeps its start
  EXPECT_EQ(s.BlockSelectionStart(), TCellCoord({1, 2}));
  EXPECT_EQ(s.BlockSelectionEnd(), TCellCoord({0, 0}));
  // Completing the drawing turns BlockSelecting into BlockSelected. BlockPresent is true for the
  // completed block.
  s.FinishBlock();
  EXPECT_TRUE(s.BlockSelected());
  EXPECT_TRUE(s.BlockPresent());

  // A fresh selection, with nothing drawn.
  TKxGridSelection none;
  none.FinishBlock();  // no block being drawn: nothing is completed
  EXPECT_FALSE(none.BlockSelected());
  EXPECT_FALSE(none.BlockPresent());
}

// One selection holds every kind at once. Each probe asks both Contains, which also weighs the
// column selection by field name, and ContainsCell, which ignores columns.
TEST(KxGridSelectionBlock, EachKindCoversItsCellsAndResetEmptiesAllButTheSelectAllFlag) {
  TKxGridSelection s;
  EXPECT_TRUE(s.IsEmpty());
  s.SetColSelected("F3", true);
  s.AddOrRemoveSelectedRowNum(8);
  s.AddSelectedCell({1, 1});
  // The same cell is added a second time. The check below shows that both additions are kept.
  s.AddSelectedCell({1, 1});
  // The corners are given as (2,6) then (0,4). The probes below find both corners covered and
  // (2,7) and (1,2) outside.
  s.SetBlockSelection({2, 6}, {0, 4}, false, true);
  // Set before Reset, to show that Reset leaves this flag alone.
  s.SetSelectedAll(true);
  EXPECT_EQ(s.SelectedCells().size(), 2) << "a cell added twice is listed twice";
  const struct {
    int col, row;
    const char *field;
    bool covered, coveredWithoutColumn;
  } cells[] = {
      {3, 0, "F3", true, false},  // its column
      {3, 0, "f3", true, false},  // the column's name in another case
      {5, 8, "F5", true, true},   // its row
      {1, 1, "F1", true, true},   // a single cell
      {0, 4, "F0", true, true},   // corners of the block
      {2, 6, "F2", true, true},
      {3, 5, "F3x", false, false},
      {2, 7, "F2", false, false},
      {1, 2, "F1", false, false},
  };
  // A column covers a cell only through the field name. (3,5) with field "F3x" is outside, even
  // though column index 3 has F3 selected.
  for (const auto &c : cells) {
    EXPECT_EQ(s.Contains(c.col, c.row, c.field), c.covered) << c.col << "," << c.row << " " << c.field;
    EXPECT_EQ(s.ContainsCell(c.col, c.row), c.coveredWithoutColumn) << c.col << "," << c.row;
  }
  // Empties rows, columns, cells and the block together.
  s.Reset();
  EXPECT_TRUE(s.IsEmpty());
  for (const auto &c : cells) EXPECT_FALSE(s.Contains(c.col, c.row, c.field)) << c.col << "," << c.row;
  // The block's start goes back to a default-constructed coordinate.
  EXPECT_EQ(s.BlockSelectionStart(), TCellCoord());
  EXPECT_TRUE(s.SelectedAll()) << "the owner clears its flag itself";
}

// --- change signal ---------------------------------------------------------------------------------------

TEST(KxGridSelectionSignal, EveryChangeIsSignalledOnceAndNoChangeIsSilent) {
  // The operations run in order on one selection, so each expected count depends on the state left
  // by the ones before. For example, "finish it again" is silent because no block is being drawn
  // after the first finish.
  TKxGridSelection s;
  // Records every emission of changed.
  QSignalSpy spy(&s, &TKxGridSelection::changed);
  const struct {
    const char *name;
    std::function<void()> op;
    int emissions;
  } ops[] = {
      {"select column", [&] { s.SetColSelected("a", true); }, 1},
      {"select it again", [&] { s.SetColSelected("A", true); }, 0},
      {"deselect an unselected column", [&] { s.SetColSelected("b", false); }, 0},
      {"select columns", [&] { s.SelectColumns({"a", "b"}); }, 1},
      {"header click", [&] { s.ClickColumn("c", false); }, 1},
      {"toggle row", [&] { s.AddOrRemoveSelectedRowNum(3); }, 1},
      {"toggle a range", [&] { s.ToggleRows(0, 40, 10); }, 1},
      {"toggle a range outside", [&] { s.ToggleRows(20, 40, 10); }, 0},
      {"add cell", [&] { s.AddSelectedCell({1, 1}); }, 1},
      {"extend block", [&] { s.ExtendBlock({2, 2}, {0, 0}); }, 1},
      {"finish block", [&] { s.FinishBlock(); }, 1},
      {"finish it again", [&] { s.FinishBlock(); }, 0},
      {"set block", [&] { s.SetBlockSelection({0, 0}, {1, 1}, false, true); }, 1},
      {"reset block", [&] { s.ResetBlockSelection(); }, 1},
      {"clear rows", [&] { s.ClearSelectedRows(); }, 1},
      {"reset columns", [&] { s.ResetColumnSelection(); }, 1},
      {"add another cell", [&] { s.AddSelectedCell({2, 2}); }, 1},
      {"reset all", [&] { s.Reset(); }, 1},
      {"reset all again", [&] { s.Reset(); }, 0},
      {"reset the empty block", [&] { s.ResetBlockSelection(); }, 0},
      {"clear no rows", [&] { s.ClearSelectedRows(); }, 0},
      {"reset no columns", [&] { s.ResetColumnSelection(); }, 0},
  };
  for (const auto &o : ops) {
    // Cleared before each operation, so the count belongs to that operation alone.
    spy.clear();
    o.op();
    EXPECT_EQ(spy.count(), o.emissions) << o.name;
  }
}
