// The grid component without the selection rules: columns, values read through the owner's model, width
// fitting, the owner's hooks, the cell renderer, text-range rectangles and the status bar.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <memory>

#include "gridtestmodel.h"
#include "library/kxgrid.h"
#include "library/kxgridrenderer.h"
#include "library/kxgridstatusbar.h"

using namespace qrv;

namespace qrv {
// Lets gtest print a cell coordinate as (X,Y) in failure messages. It sits in namespace qrv so
// argument-dependent lookup finds it.
void PrintTo(const TCellCoord &c, std::ostream *os) { *os << "(" << c.X << "," << c.Y << ")"; }
}  // namespace qrv

namespace {

// A grid showing a table of texts, one column per field, values read through the owner's model.
struct BoundGrid {
  // The model is declared before the grid, so it is built first and destroyed after the grid that
  // reads from it.
  GridTestModel model;
  TKxGrid grid;
  // Each field gets a column whose header and field name are both the field's text. The row count
  // is set last, after the model and columns exist.
  BoundGrid(const QStringList &fields, const QList<QStringList> &rows, QSize size = QSize(900, 300))
      : model(fields, rows) {
    grid.resize(size);
    grid.SetDataModel(&model);
    for (const QString &f : fields) grid.AddColumn(f, f);
    grid.SetRowCount(int(rows.size()));
  }
};

// Inclusive list from AFirst to ALast, empty when ALast < AFirst. It is compared with the rows a
// model was asked for.
QList<int> Range(int AFirst, int ALast) {
  QList<int> r;
  for (int i = AFirst; i <= ALast; ++i) r.append(i);
  return r;
}

// Measures with the grid's own font. Expected fitted widths are built from it as a header or value
// width plus the fitting's 10 pixels.
int TextWidth(const TKxGrid &g, const QString &s) { return QFontMetrics(g.font()).horizontalAdvance(s); }

// A text at least APixels wide in the grid's font.
QString TextOfWidth(const TKxGrid &g, int APixels) {
  QString s;
  while (TextWidth(g, s) < APixels) s += QLatin1Char('W');
  return s;
}

}  // namespace

// --- columns ---------------------------------------------------------------------------------------------

TEST(KxGridColumns, GetColumnOutsideTheColumnsGivesNone) {
  // Out-of-range indices, including -1 and any index on an empty grid, give nullptr.
  TKxGrid g;
  EXPECT_EQ(g.GetColumn(0), nullptr);
  g.AddColumn("a", "a");
  g.AddColumn("b", "b");
  EXPECT_EQ(g.GetColumn(-1), nullptr);
  EXPECT_EQ(g.GetColumn(2), nullptr);
  ASSERT_NE(g.GetColumn(1), nullptr);
  EXPECT_EQ(g.GetColumn(1)->Fieldname(), "b");
}

TEST(KxGridColumns, NewColumnsStartWithTheirDefaults) {
  TKxGrid g;
  // A column takes the grid's text colour when it is added, so SetTextColor must come first for
  // the new column to show it.
  g.SetTextColor(QColor(0xFF123456));
  g.AddColumn("a", "a");
  TKxColumn *c = g.AddColumn("b", "b");
  // CreationIndex counts columns in the order they were added, so "b", the second, has 1. A column
  // built outside any grid has -1 for both CreationIndex and Index.
  EXPECT_EQ(c->CreationIndex(), 1);
  EXPECT_EQ(c->SortDirection(), sdNone);
  EXPECT_EQ(c->SortIndex(), -1);
  EXPECT_EQ(c->FontStyles(), 0u);
  EXPECT_EQ(c->FontColor(), QColor(0xFF123456));
  EXPECT_FALSE(c->IsSelected());
  TKxColumn loose;
  EXPECT_EQ(loose.CreationIndex(), -1);
  EXPECT_EQ(loose.Index(), -1);
}

// SetIndex changes only the display position. Index follows the new order while Fieldname and
// CreationIndex stay with the column, and LogicalColumn maps a display index back to the model
// column.
TEST(KxGridColumns, MovingAColumnKeepsFieldnameAndCreationIndexAndItsValues) {
  BoundGrid bg({"a", "b", "c", "d"}, {{"a0", "b0", "c0", "d0"}});
  TKxGrid &g = bg.grid;
  g.GetColumn(0)->SetIndex(2);  // a moves behind c
  const QStringList order = {"b", "c", "a", "d"};
  for (int i = 0; i < 4; ++i) {
    TKxColumn *c = g.GetColumn(i);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Fieldname(), order[i]) << i;
    EXPECT_EQ(c->Index(), i);
  }
  EXPECT_EQ(g.GetColumn(2)->CreationIndex(), 0);
  EXPECT_EQ(g.GetColumn(0)->CreationIndex(), 1);
  // The owner is asked by display index, so the value shown at each position is its own column's.
  for (int i = 0; i < 4; ++i) {
    const QModelIndex idx = g.GridModel()->index(0, g.LogicalColumn(i));
    EXPECT_EQ(g.GridModel()->data(idx).toString(), order[i] + "0");
  }
  // The current cell is reported by display index too.
  g.SelectCell(2, 0);
  // Col reports display index 2, while the item view's current index points at model column 0, the
  // column "a" shown there.
  EXPECT_EQ(g.Col(), 2);
  EXPECT_EQ(g.currentIndex().column(), 0);
}

// The press, the 10-pixel steps and the release past the third section make the header see a real
// drag. Afterwards column "a" is found by CreationIndex 0 rather than by position.
TEST(KxGridColumns, DraggingAHeaderMovesTheColumnWithItsFieldAndValues) {
  BoundGrid bg({"a", "b", "c"}, {{"a0", "b0", "c0"}}, QSize(400, 200));
  TKxGrid &g = bg.grid;
  g.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&g));
  QHeaderView *h = g.horizontalHeader();
  const int y = h->height() / 2;
  auto centre = [&](int visual) { return h->sectionViewportPosition(h->logicalIndex(visual)) + h->sectionSize(h->logicalIndex(visual)) / 2; };
  const int x0 = centre(0), x2 = centre(2);
  QTest::mousePress(h->viewport(), Qt::LeftButton, {}, QPoint(x0, y));
  for (int x = x0; x <= x2 + 30; x += 10) QTest::mouseMove(h->viewport(), QPoint(x, y));
  QTest::mouseRelease(h->viewport(), Qt::LeftButton, {}, QPoint(x2 + 30, y));
  TKxColumn *a = nullptr;
  for (int i = 0; i < 3; ++i)
    if (g.GetColumn(i)->CreationIndex() == 0) a = g.GetColumn(i);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Fieldname(), "a");
  EXPECT_GT(a->Index(), 0) << "the column moved";
  for (int i = 0; i < 3; ++i) {
    TKxColumn *c = g.GetColumn(i);
    // Fields "a", "b" and "c" were created in that order, so a field's first letter minus 'a' is
    // its CreationIndex wherever it now sits.
    EXPECT_EQ(c->CreationIndex(), c->Fieldname()[0].unicode() - 'a');
    EXPECT_EQ(g.GridModel()->data(g.GridModel()->index(0, g.LogicalColumn(i))).toString(), c->Fieldname() + "0");
  }
}

// Deleting a column object removes it from the grid and drops its field from the selected columns.
// The next column moves into its place.
TEST(KxGridColumns, DeletingOneColumnLeavesTheOthersInPlace) {
  TKxGrid g;
  g.AddColumn("a", "a");
  TKxColumn *b = g.AddColumn("b", "b");
  g.AddColumn("c", "c");
  b->SetIsSelected(true);
  delete b;
  ASSERT_EQ(g.ColumnCount(), 2);
  EXPECT_EQ(g.GetColumn(1)->Fieldname(), "c");
  EXPECT_TRUE(g.SelectedCols().isEmpty());
}

// Clear empties the rows only; ClearColumns removes the columns and, with them, the
// selected-column list.
TEST(KxGridColumns, ClearKeepsColumnsAndClearColumnsDropsTheirSelection) {
  TKxGrid g;
  g.AddColumn("a", "a")->SetIsSelected(true);
  g.SetRowCount(5);
  g.Clear();
  EXPECT_EQ(g.RowCount(), 0);
  EXPECT_EQ(g.ColumnCount(), 1);
  g.ClearColumns();
  EXPECT_EQ(g.ColumnCount(), 0);
  EXPECT_TRUE(g.SelectedCols().isEmpty());
}

// --- selection lists -------------------------------------------------------------------------------------

TEST(KxGridSelectionLists, RowToggleKeepsOrderAndUndoesItself) {
  // Each call toggles a row: a new row is appended and a listed one removed. The list therefore
  // keeps the order rows were first added, and a double toggle leaves it unchanged.
  TKxGrid g;
  g.SetRowCount(20);
  for (int r : {5, 2, 9}) g.AddOrRemoveSelectedRowNum(r);
  EXPECT_EQ(g.SelectedRows(), QList<int>({5, 2, 9}));
  g.AddOrRemoveSelectedRowNum(7);
  g.AddOrRemoveSelectedRowNum(7);
  EXPECT_EQ(g.SelectedRows(), QList<int>({5, 2, 9}));
  g.AddOrRemoveSelectedRowNum(2);
  EXPECT_EQ(g.SelectedRows(), QList<int>({5, 9}));
  EXPECT_FALSE(g.Selection()->IsRowSelected(2));
  EXPECT_TRUE(g.Selection()->IsRowSelected(9));
}

// AddColumn takes the header first and the field name second. SelectedCols lists field names in
// selection order, a repeated SetIsSelected(true) adds no duplicate, and IsColSelected ignores
// case.
TEST(KxGridSelectionLists, ColumnSelectionFollowsIsSelectedIgnoringCase) {
  TKxGrid g;
  TKxColumn *a = g.AddColumn("A", "Alpha");
  TKxColumn *b = g.AddColumn("B", "Beta");
  TKxColumn *c = g.AddColumn("C", "Gamma");
  b->SetIsSelected(true);
  b->SetIsSelected(true);
  a->SetIsSelected(true);
  EXPECT_EQ(g.SelectedCols(), QStringList({"Beta", "Alpha"}));
  EXPECT_TRUE(g.Selection()->IsColSelected("ALPHA"));
  a->SetIsSelected(false);
  EXPECT_EQ(g.SelectedCols(), QStringList({"Beta"}));

  c->SetIndex(0);  // Gamma, Alpha, Beta
  // SelectAllColumns lists every field in display order, so Gamma comes first after the move.
  g.SelectAllColumns();
  EXPECT_EQ(g.SelectedCols(), QStringList({"Gamma", "Alpha", "Beta"}));
  for (TKxColumn *col : {a, b, c}) EXPECT_TRUE(col->IsSelected());
  g.ResetColumnSelection();
  EXPECT_TRUE(g.SelectedCols().isEmpty());
  for (TKxColumn *col : {a, b, c}) EXPECT_FALSE(col->IsSelected());
}

TEST(KxGridSelectionLists, BlockCoversItsRectangleInEitherOrder) {
  TKxGrid g;
  for (int i = 0; i < 5; ++i) g.AddColumn(QString::number(i), QString::number(i));
  g.SetRowCount(20);
  TKxGridSelection &s = *g.Selection();
  // Start {3,10} and end {1,4} are given in reverse order, yet the block still covers columns 1 to
  // 3 and rows 4 to 10, 3 × 7 = 21 cells.
  s.SetBlockSelection({3, 10}, {1, 4}, false, true);
  int covered = 0;
  for (int c = 0; c < 5; ++c)
    for (int r = 0; r < 20; ++r)
      if (s.BlockContains(c, r)) {
        ++covered;
        EXPECT_TRUE(c >= 1 && c <= 3 && r >= 4 && r <= 10) << c << "," << r;
      }
  EXPECT_EQ(covered, 3 * 7);
  // ResetBlockSelection empties the block and sets both corners back to a default TCellCoord.
  g.ResetBlockSelection();
  EXPECT_FALSE(s.BlockContains(2, 5));
  EXPECT_EQ(s.BlockSelectionStart(), TCellCoord());
  EXPECT_EQ(s.BlockSelectionEnd(), TCellCoord());
}

TEST(KxGridSelectionLists, ExtendBlockClampsAndStartsAtTheCurrentCell) {
  TKxGrid g;
  for (int i = 0; i < 4; ++i) g.AddColumn(QString::number(i), QString::number(i));
  g.SetRowCount(10);
  // With no block in progress, the current cell (1,2) becomes the block's fixed start.
  g.SelectCell(1, 2);
  const TKxGridSelection &s = *g.Selection();
  // The end is clamped into the grid: column -5 becomes 0, and row 99 becomes 9, the last of 10
  // rows. BlockSelecting reports the block as in progress while BlockSelected stays false.
  g.ExtendBlockSelection(-5, 99);
  EXPECT_TRUE(s.BlockSelecting());
  EXPECT_FALSE(s.BlockSelected());
  EXPECT_EQ(s.BlockSelectionStart(), TCellCoord({1, 2}));
  EXPECT_EQ(s.BlockSelectionEnd(), TCellCoord({0, 9}));
  g.ExtendBlockSelection(7, -1);  // a block in progress only moves its end
  EXPECT_EQ(s.BlockSelectionStart(), TCellCoord({1, 2}));
  // Column 7 clamps to 3, the last of four columns, and row -1 clamps to 0.
  EXPECT_EQ(s.BlockSelectionEnd(), TCellCoord({3, 0}));
}

// A cell counts as selected through any kind: selected column 3, selected row 8, the single cell
// (1,1), or the block over columns 0 to 1 and rows 4 to 5.
TEST(KxGridSelectionLists, EveryKindMarksTheCellSelected) {
  TKxGrid g;
  for (int i = 0; i < 4; ++i) g.AddColumn(QString::number(i), QString::number(i));
  g.SetRowCount(10);
  EXPECT_FALSE(g.IsCellSelected(0, 0));
  g.GetColumn(3)->SetIsSelected(true);
  g.AddOrRemoveSelectedRowNum(8);
  g.Selection()->AddSelectedCell({1, 1});
  g.Selection()->SetBlockSelection({0, 4}, {1, 5}, true, false);
  for (auto [c, r] : {std::pair{3, 0}, {0, 8}, {1, 1}, {1, 4}, {0, 5}}) EXPECT_TRUE(g.IsCellSelected(c, r)) << c << "," << r;
  // (2,4) lies right of the block and (1,6) below it, so each misses all four kinds.
  for (auto [c, r] : {std::pair{0, 0}, {2, 1}, {2, 4}, {1, 6}}) EXPECT_FALSE(g.IsCellSelected(c, r)) << c << "," << r;
  // DoResetSelection clears every kind at once.
  g.DoResetSelection();
  for (auto [c, r] : {std::pair{3, 0}, {0, 8}, {1, 1}, {1, 4}}) EXPECT_FALSE(g.IsCellSelected(c, r)) << c << "," << r;
}

// --- width fitting ---------------------------------------------------------------------------------------

TEST(KxGridFitWidths, HeaderAndVisibleRowsMeasuredUpToTheLastRow) {
  // Each column becomes the widest of its header and its values, plus 10 pixels. The width of 300
  // set first shows that fitting can also narrow a column.
  BoundGrid bg({"id", "name"}, {{"1", "short"}, {"22", "a somewhat longer text"}, {"333", "x"}});
  TKxGrid &g = bg.grid;
  g.GetColumn(0)->SetWidth(300);
  bg.model.clearAsked();
  g.AdjustColWidthsByVisibleRows();
  EXPECT_EQ(g.GetColumn(0)->Width(), std::max(TextWidth(g, "id"), TextWidth(g, "333")) + 10);
  EXPECT_EQ(g.GetColumn(1)->Width(), TextWidth(g, "a somewhat longer text") + 10);
  // Only rows 0 to 2 exist here, so the model is asked for exactly those.
  EXPECT_EQ(bg.model.askedRows(), Range(0, 2)) << "rows 0 to 2 measured, the last row being row 2";
}

TEST(KxGridFitWidths, MeasuresTheTextAsShown) {
  // A NULL shows as "NULL": a column of NULLs is as wide as that word, not as an empty text.
  const QString longHidden(400, QLatin1Char('m'));
  // Field 0 is NULL in every row yet carries a long value, and field 1 has empty values. Because
  // fitting measures the shown text, "NULL" and the header "e" set the widths.
  GridTestModel model({"n", "e"}, 2, [&](int f, int) {
    TCellVal v;
    v.IsNull = f == 0;
    v.Value = f == 0 ? longHidden : QString();  // the value of a NULL is never shown
    return v;
  });
  TKxGrid g;
  g.resize(900, 300);
  g.SetDataModel(&model);
  g.AddColumn("n", "n");
  g.AddColumn("e", "e");
  g.SetRowCount(2);
  g.AdjustColWidthsByVisibleRows();
  EXPECT_EQ(g.GetColumn(0)->Width(), TextWidth(g, "NULL") + 10);
  EXPECT_EQ(g.GetColumn(1)->Width(), TextWidth(g, "e") + 10);
}

struct CapCase {
  const char *name;
  int gridWidth;
  bool withRow;
  int expected;  // -1: the header's own width + 10
};

void PrintTo(const CapCase &c, std::ostream *os) { *os << c.name; }

class KxGridFitCap : public ::testing::TestWithParam<CapCase> {};

// A 900-pixel header keeps its whole width when there are no rows to measure. Once a row is
// measured, the width is capped at 600 or at the grid's width if smaller (400 in the third case).
TEST_P(KxGridFitCap, LongHeaderIsCappedOnlyWhenRowsAreMeasured) {
  const CapCase &p = GetParam();
  BoundGrid bg({"f"}, p.withRow ? QList<QStringList>{{"ab"}} : QList<QStringList>{}, QSize(p.gridWidth, 200));
  const QString header = TextOfWidth(bg.grid, 900);
  bg.grid.GetColumn(0)->SetHeader(header);
  bg.grid.AdjustColWidthsByVisibleRows();
  const int expected = p.expected < 0 ? TextWidth(bg.grid, header) + 10 : p.expected;
  EXPECT_EQ(bg.grid.GetColumn(0)->Width(), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, KxGridFitCap,
                         ::testing::Values(CapCase{"NoRowsKeepsHeader", 800, false, -1},
                                           CapCase{"RowCapsAt600", 800, true, 600},
                                           CapCase{"RowCapsAtNarrowGrid", 400, true, 400}),
                         [](const auto &i) { return std::string(i.param.name); });

TEST(KxGridFitWidths, OnlyRowsOnScreenAndAtLeastRowsZeroToTenAreMeasured) {
  QList<QStringList> rows;
  for (int r = 0; r < 2000; ++r) rows.append({"x"});
  auto wide = [](int n) { return QString(n, QLatin1Char('m')); };
  rows[10] = {wide(5)};     // inside rows 0..10
  rows[11] = {wide(20)};    // beyond them and beyond the small view
  rows[1500] = {wide(30)};  // far down
  BoundGrid bg({"f"}, rows, QSize(700, 0));
  TKxGrid &g = bg.grid;
  g.show();
  // Makes the view three rows high: the header, three row heights and the frame on both sides.
  g.resize(700, g.horizontalHeader()->sizeHint().height() + 3 * g.RowHeight() + 2 * g.frameWidth());
  // Fewer than ten rows are on screen, yet rows 0 to 10 are measured, so row 10 sets the width and
  // row 11 does not.
  ASSERT_LT(g.LastVisibleRow(), 10);
  bg.model.clearAsked();
  g.AdjustColWidthsByVisibleRows();
  EXPECT_EQ(g.GetColumn(0)->Width(), TextWidth(g, wide(5)) + 10);
  EXPECT_EQ(bg.model.askedRows(), Range(0, 10));

  // Far down, only rows on screen are measured, so row 1500 sets the width and rows 10 and 11 no
  // longer count.
  g.SetTopRow(1499);
  ASSERT_EQ(g.TopRow(), 1499);
  ASSERT_GE(g.LastVisibleRow(), 1500);
  bg.model.clearAsked();
  g.AdjustColWidthsByVisibleRows();
  EXPECT_EQ(g.GetColumn(0)->Width(), TextWidth(g, wide(30)) + 10);
  // Away from the top, the floor of ten rows does not reach further down.
  EXPECT_EQ(bg.model.askedRows(), Range(1499, g.LastVisibleRow()));
  // Fewer than 11 rows show from 1499 onward, which proves the range was not widened to ten rows.
  EXPECT_LT(g.LastVisibleRow() + 1, 1510);
}

// A column with no field name has no values, so its width comes from its header alone, even though
// the row holds a long value.
TEST(KxGridFitWidths, ColumnWithoutFieldKeepsHeaderWidthAndNoQueryMeasuresHeaders) {
  BoundGrid bg({"f"}, {{"a long value in the row"}});
  TKxGrid &g = bg.grid;
  g.AddColumn("extra");  // no field name
  g.AdjustColWidthsByVisibleRows();
  EXPECT_EQ(g.GetColumn(1)->Width(), TextWidth(g, "extra") + 10);
  // Without a model, only headers are measured.
  g.SetDataModel(nullptr);
  g.AdjustColWidthsByVisibleRows();
  EXPECT_EQ(g.GetColumn(0)->Width(), TextWidth(g, "f") + 10);
}

// --- the virtual model -----------------------------------------------------------------------------------

TEST(KxGridModel, PaintingAsksOnlyForCellsOnScreen) {
  QStringList fields;
  for (int i = 0; i < 20; ++i) fields.append(QString::number(i));
  // The model records every cell it is asked for and counts the requests, so the test sees what
  // one repaint reads from a million rows.
  GridTestModel model(fields, 1000000, [](int, int row) {
    TCellVal v;
    v.Value = QString::number(row);
    return v;
  });
  const QSet<QPair<int, int>> &asked = model.asked;
  const int &requests = model.requests;
  TKxGrid g;
  g.resize(600, 400);
  g.SetDataModel(&model);
  // 20 columns of 70 pixels are wider than the view, so painting must skip the columns off screen.
  for (int i = 0; i < 20; ++i) g.AddColumn(QString::number(i), QString::number(i))->SetWidth(70);
  g.SetRowCount(1000000);
  g.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&g));
  for (int top : {0, 500000, 999990}) {
    g.SetTopRow(top);
    model.clearAsked();
    // repaint paints at once, so the counted requests belong to this one frame.
    g.viewport()->repaint();
    const int firstRow = g.TopRow(), lastRow = g.LastVisibleRow();
    // Columns start at 0 with no sideways scroll. The viewport width divided by 70, plus one for a
    // partly shown column, bounds how many can be on screen.
    const int visibleCols = g.viewport()->width() / 70 + 1;
    ASSERT_GT(requests, 0);
    // Equal counts mean no cell was asked for twice in the frame.
    EXPECT_EQ(requests, asked.size()) << "each cell asked once per frame";
    EXPECT_LE(requests, (lastRow - firstRow + 1) * visibleCols);
    for (const auto &cr : asked) {
      EXPECT_GE(cr.second, firstRow);
      EXPECT_LE(cr.second, lastRow);
      EXPECT_LT(cr.first, visibleCols);
    }
  }
}

// A million rows: the item view is told of a constant number of rows at first, whatever the count, and
// every way down through the rows still reaches them all with the right values on screen.
TEST(KxGridModel, MillionRowsReachedByEveryWayDown) {
  GridTestModel model(QStringList{"n"}, 1000000, [](int, int row) {
    TCellVal v;
    v.Value = QString::number(row);
    return v;
  });
  enum Way { CtrlEnd, SetTop, SelectDeep, DownPastKnown, PageDownPastKnown, ScrollBarEnd };
  // expectRow -2 is a marker replaced by the row PageDown reaches. expectTop -3 asks for the
  // end-of-scroll-bar checks instead of a fixed top.
  const struct {
    Way way;
    int expectRow;  // the current row afterwards, -1: unchanged
    int expectTop;  // the top row afterwards, -1: not checked
  } cases[] = {
      {CtrlEnd, 999999, -1},   {SetTop, -1, 999000},          {SelectDeep, 765432, -1},
      {DownPastKnown, 3001, -1}, {PageDownPastKnown, -2, -1}, {ScrollBarEnd, -1, -3},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(int(c.way));
    TKxGrid g;
    g.resize(400, 300);
    g.SetDataModel(&model);
    g.AddColumn("n", "n")->SetWidth(120);
    g.SetRowCount(1000000);
    g.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&g));
    // The item view starts with fewer than 2000 rows although SetRowCount gave a million; the ways
    // below must reach past that.
    EXPECT_LT(g.GridModel()->rowCount(), 2000) << "a new grid knows a constant number of rows";
    const int page = g.VisibleRows();
    // The scroll bar counts in rows, and its maximum puts the last page at the bottom.
    EXPECT_EQ(g.verticalScrollBar()->maximum(), 1000000 - page) << "the scroll bar spans every row";
    g.SelectCell(0, 0);
    int expectRow = c.expectRow;
    switch (c.way) {
      case CtrlEnd: QTest::keyClick(&g, Qt::Key_End, Qt::ControlModifier); break;
      case SetTop: g.SetTopRow(999000); break;
      case SelectDeep:
        g.SelectCell(0, 765432);
        g.ScrollToCurrent();
        break;
      case DownPastKnown:
        // Row 3000 lies past the rows the view first knows, and one Down must still reach 3001.
        g.SelectCell(0, 3000);
        g.ScrollToCurrent();
        QTest::keyClick(&g, Qt::Key_Down);
        break;
      case PageDownPastKnown:
        // Each PageDown moves page - 1 rows, so these presses pass row 2000. With a page of 11
        // rows, 2000/10 + 5 = 205 presses reach row 2050.
        for (int i = 0; i < 2000 / std::max(1, page - 1) + 5; ++i) QTest::keyClick(&g, Qt::Key_PageDown);
        expectRow = (2000 / std::max(1, page - 1) + 5) * std::max(1, page - 1);
        break;
      case ScrollBarEnd: g.verticalScrollBar()->setValue(g.verticalScrollBar()->maximum()); break;
    }
    if (expectRow >= 0) { EXPECT_EQ(g.Row(), expectRow); }
    if (c.expectTop >= 0) { EXPECT_EQ(g.TopRow(), c.expectTop); }
    // At the end of the scroll bar, the top is at most one row above the last full page.
    if (c.expectTop == -3) {
      // At the end of the scroll bar the last row lies completely on screen at the bottom.
      EXPECT_TRUE(g.viewport()->rect().contains(g.CellRect(0, 999999)));
      EXPECT_GE(g.TopRow(), 1000000 - page - 1);
    }
    // The current row (or the top one) is on screen and painted with its own value.
    const int shown = expectRow >= 0 ? expectRow : g.TopRow();
    EXPECT_GE(shown, g.TopRow());
    EXPECT_LE(shown, g.LastVisibleRow());
    const QRect r = g.CellRect(0, shown);
    EXPECT_TRUE(g.viewport()->rect().intersects(r));
    EXPECT_EQ(g.CellAt(r.center()), (TCellCoord{0, shown}));
    TCellVal v;
    ASSERT_TRUE(g.GetCellValue(0, shown, v));
    EXPECT_EQ(v.Value, QString::number(shown));
    // A cell below every row the view knows still has its place below the screen.
    if (g.GridModel()->rowCount() < 1000000) { EXPECT_GT(g.CellRect(0, 999999).top(), g.viewport()->height()); }
  }
}

TEST(KxGridModel, ValuesOfTheOwnerReachTheModelAndNullsAreEmpty) {
  // The owner's model has two rows: the grid's third row has no value.
  GridTestModel model({"a"}, 2, [](int, int row) {
    TCellVal v;
    v.IsNull = row == 1;
    v.Value = v.IsNull ? QString() : QStringLiteral("v");
    return v;
  });
  TKxGrid g;
  g.SetDataModel(&model);
  g.AddColumn("a", "a");
  g.SetRowCount(3);
  QAbstractItemModel *m = g.GridModel();
  // A value reaches the item model as text. A NULL and a row past the owner's two rows both give
  // an invalid QVariant.
  EXPECT_EQ(m->data(m->index(0, 0)).toString(), "v");
  EXPECT_FALSE(m->data(m->index(1, 0)).isValid());
  EXPECT_FALSE(m->data(m->index(2, 0)).isValid());
  TCellVal v;
  // Row 3 is past the grid's three rows (0 to 2) and column 1 past its single column, so
  // GetCellValue fails for both.
  EXPECT_FALSE(g.GetCellValue(0, 3, v)) << "beyond the rows";
  EXPECT_FALSE(g.GetCellValue(1, 0, v)) << "beyond the columns";
}

// --- hooks -----------------------------------------------------------------------------------------------

class KxGridHooks : public ::testing::Test {
 protected:
  // Showing the grid makes cell rectangles and clicks real. Selecting (0,0) gives keys a known
  // cell to move from.
  void SetUp() override {
    g.resize(500, 300);
    g.SetDataModel(&model);
    for (int i = 0; i < 3; ++i) g.AddColumn(QString("H%1").arg(i), QString("F%1").arg(i));
    g.SetRowCount(50);
    g.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&g));
    g.SelectCell(0, 0);
  }
  // The model is declared before g, so it is built first and outlives the grid. Each value reads
  // "column:row".
  GridTestModel model{{"F0", "F1", "F2"}, 50, [](int col, int row) {
                         TCellVal v;
                         v.Value = QString("%1:%2").arg(col).arg(row);
                         return v;
                       }};
  TKxGrid g;
};

TEST_F(KxGridHooks, SelectCellMayRefuseAndSelChangedFollowsEveryChange) {
  QList<TCellCoord> before;
  int after = 0;
  bool allow = false;
  // OnSelectCell is asked before every move and refuses by leaving can false. The first Down is
  // refused, so the row stays 0 and OnSelChanged does not run.
  g.OnSelectCell = [&](TKxGrid *, int col, int row, bool &can) {
    before.append({col, row});
    can = allow;
  };
  g.OnSelChanged = [&](TKxGrid *) { ++after; };
  QTest::keyClick(&g, Qt::Key_Down);
  EXPECT_EQ(g.Row(), 0);
  EXPECT_EQ(after, 0);
  allow = true;
  QTest::keyClick(&g, Qt::Key_Down);
  // Once allowed, Down reaches (0,1) and the click reaches (2,4). Every attempt asks the hook,
  // giving three requests but only two changes.
  QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, g.CellRect(2, 4).center());
  EXPECT_EQ(g.Row(), 4);
  EXPECT_EQ(g.Col(), 2);
  EXPECT_EQ(after, 2);
  ASSERT_EQ(before.size(), 3);
  EXPECT_EQ(before[1], TCellCoord({0, 1}));
  EXPECT_EQ(before[2], TCellCoord({2, 4}));
}

TEST_F(KxGridHooks, DrawCellGetsTheValueAndTextBoundsInsideTheCell) {
  struct Drawn {
    QString col;
    int row;
    QString value;
    QRect bounds;
  };
  QList<Drawn> drawn;
  // The hook gets the column, row, value and text bounds of each painted cell. For F1 row 3 the
  // value is "1:3" and the bounds lie inside the cell rectangle.
  g.OnDrawColumnCell = [&](TKxGrid *, QPainter *, TKxColumn *c, const QRect &b, int row, const TCellVal &v,
                           const QStyleOptionViewItem &) { drawn.append({c->Fieldname(), row, v.Value, b}); };
  g.viewport()->repaint();
  ASSERT_FALSE(drawn.isEmpty());
  bool seen = false;
  for (const Drawn &d : drawn) {
    if (d.col == "F1" && d.row == 3) {
      seen = true;
      EXPECT_EQ(d.value, "1:3");
      EXPECT_TRUE(g.CellRect(1, 3).contains(d.bounds));
    }
  }
  EXPECT_TRUE(seen);
}

// Header presses reach OnHeaderMouseDown with the field name and button. They neither select a
// column nor move the current cell until row-selection mode is on, where a left click selects that
// column.
TEST_F(KxGridHooks, HeaderMouseDownNamesTheColumnAndRowModeSelectsIt) {
  QList<QPair<QString, Qt::MouseButton>> downs;
  g.OnHeaderMouseDown = [&](TKxGrid *, TKxColumn *c, Qt::MouseButton b, Qt::KeyboardModifiers, const QPoint &) {
    downs.append({c->Fieldname(), b});
  };
  QHeaderView *h = g.horizontalHeader();
  auto centre = [&](int col) {
    const int l = g.LogicalColumn(col);
    return QPoint(h->sectionViewportPosition(l) + h->sectionSize(l) / 2, h->height() / 2);
  };
  QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, centre(1));
  QTest::mouseClick(h->viewport(), Qt::RightButton, {}, centre(2));
  ASSERT_EQ(downs.size(), 2);
  EXPECT_EQ(downs[0], qMakePair(QString("F1"), Qt::LeftButton));
  EXPECT_EQ(downs[1], qMakePair(QString("F2"), Qt::RightButton));
  EXPECT_TRUE(g.SelectedCols().isEmpty()) << "outside row-selection mode a header click is the owner's (sort)";
  EXPECT_EQ(g.Col(), 0) << "the header does not move the current cell";
  g.SetRowSelectionMode(true);
  QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, centre(1));
  EXPECT_EQ(g.SelectedCols(), QStringList({"F1"}));
}

TEST_F(KxGridHooks, HoverReportsTheCellUnderThePointerUntilItLeaves) {
  QList<TCellCoord> hovered;
  g.OnCellHover = [&](TKxGrid *, int col, int row, const QPoint &) { hovered.append({col, row}); };
  // Sends moves straight to the viewport with the given buttons held, so hover handling runs
  // without a real pointer.
  auto move = [&](const QPoint &pos, Qt::MouseButtons buttons) {
    QMouseEvent e(QEvent::MouseMove, pos, g.viewport()->mapToGlobal(pos), Qt::NoButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(g.viewport(), &e);
  };
  move(g.CellRect(2, 5).center(), Qt::NoButton);
  move(QPoint(g.CellRect(2, 5).right() + 200, 5), Qt::NoButton);  // right of the last column
  move(g.CellRect(1, 1).center(), Qt::LeftButton);                 // a drag is no hover
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(g.viewport(), &leave);
  // The cell gives (2,5) and the point right of the last column gives (-1,-1). The drag adds
  // nothing, and leaving gives (-1,-1) again.
  const QList<TCellCoord> expected = {{2, 5}, {-1, -1}, {-1, -1}};
  EXPECT_EQ(hovered, expected);
}

TEST_F(KxGridHooks, InPlaceEditorHandsItsTextToTheOwner) {
  const QList<std::tuple<int, int, QString>> &stored = model.stored;
  QLineEdit *made = nullptr;
  // F2 opens the editor the owner creates, starting from the cell value "1:2".
  // CloseCellEditor(true) hands its text to the model for field 1, row 2.
  g.OnCreateCellEditor = [&](TKxGrid *, TKxColumn *, int, QWidget *parent) { return made = new QLineEdit(parent); };
  g.SelectCell(1, 2);
  QTest::keyClick(&g, Qt::Key_F2);
  ASSERT_TRUE(g.IsEditing());
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->text(), "1:2");
  made->setText("new");
  g.CloseCellEditor(true);
  EXPECT_FALSE(g.IsEditing());
  ASSERT_EQ(stored.size(), 1);
  EXPECT_EQ(stored[0], std::make_tuple(1, 2, QString("new")));

  // A read-only column ignores F2, so no editor opens.
  g.GetColumn(0)->SetReadOnly(true);
  g.SelectCell(0, 2);
  QTest::keyClick(&g, Qt::Key_F2);
  EXPECT_FALSE(g.IsEditing());
}

TEST_F(KxGridHooks, EditorStartsFromTheEditTextAndWritesToTheColumnsField) {
  // The shown text may be shortened; the editor must get the whole value or saving it would lose the rest.
  model.editText = [](int col, int row) { return QString("  %1:%2 and all the rest").arg(col).arg(row); };
  QLineEdit *made = nullptr;
  g.OnCreateCellEditor = [&](TKxGrid *, TKxColumn *, int, QWidget *parent) { return made = new QLineEdit(parent); };
  g.GetColumn(0)->SetIndex(2);  // F1, F2, F0
  g.SelectCell(2, 3);
  QTest::keyClick(&g, Qt::Key_F2);
  ASSERT_TRUE(g.IsEditing());
  ASSERT_NE(made, nullptr);
  // The editor starts from the model's edit text, leading blanks included, not from the shown
  // value.
  EXPECT_EQ(made->text(), "  0:3 and all the rest");
  made->setText("edited");
  // Display index 2 now holds field F0, so the text is stored for field 0, row 3.
  g.CloseCellEditor(true);
  ASSERT_EQ(model.stored.size(), 1);
  EXPECT_EQ(model.stored[0], std::make_tuple(0, 3, QString("edited"))) << "field F0, shown third";

  // A model that refuses the value keeps it; the grid reports no change.
  model.acceptEdits = false;
  QSignalSpy changed(g.GridModel(), &QAbstractItemModel::dataChanged);
  g.SelectCell(0, 4);
  QTest::keyClick(&g, Qt::Key_F2);
  ASSERT_TRUE(g.IsEditing());
  made->setText("refused");
  g.CloseCellEditor(true);
  EXPECT_FALSE(g.IsEditing());
  EXPECT_EQ(model.stored.size(), 1);
  // The editor still closes, but nothing is stored and no dataChanged is raised.
  EXPECT_EQ(changed.count(), 0);
}

// Columns find fields by name, ignoring case: "name" matches "NAME" (field 1, "1:3") and "ID"
// matches the first of "id" and "Id" (field 0). "missing" and the column without a field name give
// no value.
TEST(KxGridModel, ColumnsFindTheirFieldsByNameIgnoringCase) {
  GridTestModel model({"id", "NAME", "Id"}, 4, [](int f, int row) {
    TCellVal v;
    v.Value = QString("%1:%2").arg(f).arg(row);
    return v;
  });
  TKxGrid g;
  g.SetDataModel(&model);
  g.AddColumn("n", "name");
  g.AddColumn("i", "ID");
  g.AddColumn("x", "missing");
  g.AddColumn("none");
  g.SetRowCount(4);
  struct Expect {
    int col;
    const char *value;  // nullptr: no value
  };
  auto check = [&](std::initializer_list<Expect> cases, const char *when) {
    for (const Expect &e : cases) {
      TCellVal v;
      const bool has = g.GetCellValue(e.col, 3, v);
      EXPECT_EQ(has, e.value != nullptr) << when << " column " << e.col;
      if (has && e.value) {
        EXPECT_EQ(v.Value, e.value) << when << " column " << e.col;
      }
    }
  };
  check({{0, "1:3"}, {1, "0:3"}, {2, nullptr}, {3, nullptr}}, "first result");
  EXPECT_EQ(g.DataIndex(1, 3).column(), 0) << "of two equal names the first one";

  // A new result with the fields in another order: the columns follow the names, not the positions.
  model.setFields({"name", "other", "id", "missing"});
  // After the new order "name" is field 0 and "ID" is field 2, and "missing" now exists as field
  // 3. The column without a field name still has none.
  check({{0, "0:3"}, {1, "2:3"}, {2, "3:3"}, {3, nullptr}}, "second result");
  // Setting a field name matches again at once, so "OTHER" finds field 1.
  g.GetColumn(3)->SetFieldname("OTHER");
  check({{3, "1:3"}}, "renamed column");
}

TEST(KxGridModel, ChangesOfTheModelRepaintAndAModelThatGoesLeavesNoValues) {
  // Held by a unique_ptr so the test can destroy the model while the grid still points at it.
  auto model = std::make_unique<GridTestModel>(QStringList{"a"}, 5, [](int, int row) {
    TCellVal v;
    v.Value = QString::number(row);
    return v;
  });
  TKxGrid g;
  g.resize(300, 200);
  g.SetDataModel(model.get());
  g.AddColumn("a", "a");
  g.SetRowCount(5);
  g.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&g));
  QApplication::processEvents();
  model->clearAsked();
  // touch makes the model report a change. The rows asked for afterwards are those the grid paints
  // again, here all five.
  model->touch();
  QApplication::processEvents();
  EXPECT_EQ(model->askedRows(), Range(0, 4)) << "changed values are painted again";

  // Destroying the model clears the grid's DataModel. Repainting and fitting then run without
  // values, and the width falls back to the header "a".
  model.reset();
  EXPECT_EQ(g.DataModel(), nullptr);
  TCellVal v;
  EXPECT_FALSE(g.GetCellValue(0, 0, v));
  g.viewport()->repaint();
  g.AdjustColWidthsByVisibleRows();
  EXPECT_EQ(g.GetColumn(0)->Width(), TextWidth(g, "a") + 10);
}

// --- the cell renderer -----------------------------------------------------------------------------------

struct LookCase {
  const char *name;
  TCellVal value;
  const char *text;
  bool italic;
  QRgb colour;  // 0: the column's colour
};

void PrintTo(const LookCase &c, std::ostream *os) { *os << c.name; }

class KxGridRendererLooks : public ::testing::TestWithParam<LookCase> {};

// DisplayText, TextFont and TextColor all read the cell value. NULL shows as "NULL" in italics;
// binary and error values are italic with fixed colours; a value with its own colour keeps it; the
// text "NULL" that is not NULL stays plain.
TEST_P(KxGridRendererLooks, TextFontAndColourFollowTheRoles) {
  const LookCase &p = GetParam();
  TKxGrid g;
  TKxColumn *c = g.AddColumn("a", "a");
  c->SetFontColor(QColor(0xFF112233));
  const TKxGridRenderer &r = g.Renderer();
  // DisplayText and TextFont are static; only the colour needs the grid's renderer.
  EXPECT_EQ(TKxGridRenderer::DisplayText(p.value), p.text);
  EXPECT_EQ(TKxGridRenderer::TextFont(g.font(), c, p.value).italic(), p.italic);
  EXPECT_EQ(r.TextColor(c, p.value).rgba(), p.colour ? p.colour : QRgb(0xFF112233));
}

// Builds a cell value with the flags the looks depend on. An invalid QColor means no colour of its
// own, so the column colour applies.
TCellVal Val(const QString &AValue, bool ANull = false, bool ABinary = false, bool AError = false,
             QColor AColor = QColor()) {
  TCellVal v;
  v.Value = AValue;
  v.IsNull = ANull;
  v.IsBinary = ABinary;
  v.IsError = AError;
  v.FontColor = AColor;
  return v;
}

INSTANTIATE_TEST_SUITE_P(
    Roles, KxGridRendererLooks,
    ::testing::Values(LookCase{"Plain", Val("abc"), "abc", false, 0},
                      LookCase{"TextNULLIsAValue", Val("NULL"), "NULL", false, 0},
                      LookCase{"Null", Val("", true), "NULL", true, 0xFF808080},
                      LookCase{"Binary", Val("BINARY DATA", false, true), "BINARY DATA", true, 0xFF808080},
                      LookCase{"Error", Val("ERROR", false, false, true), "ERROR", true, 0xFFFF0000},
                      LookCase{"OwnColour", Val("x", false, false, false, QColor(0xFF00AA00)), "x", false, 0xFF00AA00}),
    [](const auto &i) { return std::string(i.param.name); });

// A pending status paints the cell background as a mix of the palette's white base and the status
// colour. Unmodified leaves pure white.
TEST(KxGridRenderer, PendingChangesTintTheCell) {
  TKxGrid g;
  TKxColumn *c = g.AddColumn("a", "a");
  const struct {
    TUpdateStatus status;
    QRgb tint;  // 0: none
  } cases[] = {{usUnmodified, 0},
               {usModified, TKxGridRenderer::ModifiedColor},
               {usInserted, TKxGridRenderer::InsertedColor},
               {usDeleted, TKxGridRenderer::DeletedColor}};
  for (const auto &k : cases) {
    QImage img(60, 20, QImage::Format_ARGB32);
    // The image starts black, so a white corner shows that the cell painted its own background.
    img.fill(Qt::black);
    QStyleOptionViewItem opt;
    opt.rect = img.rect();
    opt.palette.setColor(QPalette::Base, Qt::white);
    opt.font = g.font();
    TCellVal v;
    v.UpdateStatus = k.status;
    {
      QPainter p(&img);
      g.Renderer().DrawCell(&p, opt, c, 0, &v, false);
    }
    QColor expected(Qt::white);
    if (k.tint) {
      const QColor t = QColor::fromRgba(k.tint);
      // Each channel is 80 percent base plus 20 percent tint: a tint channel of 0 over 255 gives
      // 204, and one of 255 stays 255.
      const auto mix = [](int base, int tint) { return int(std::lround(base * 0.8 + tint * 0.2)); };
      expected = QColor(mix(255, t.red()), mix(255, t.green()), mix(255, t.blue()));
    }
    const QColor px = img.pixelColor(img.width() - 1, img.height() - 1);  // a corner, away from the text
    EXPECT_NEAR(px.red(), expected.red(), 2) << k.status;
    EXPECT_NEAR(px.green(), expected.green(), 2) << k.status;
    EXPECT_NEAR(px.blue(), expected.blue(), 2) << k.status;
  }
}

TEST(KxGridColumns, DefaultDrawCellUsesTheColumnColourAndStaysInItsBounds) {
  TKxGrid g;
  TKxColumn *c = g.AddColumn("a", "a");
  // The column's colour and bold style drive DefaultDrawCell. A text of 80 Ms, far wider than the
  // 60-pixel bounds, is clipped to them: reddish pixels appear inside and none change outside.
  c->SetFontColor(QColor(255, 0, 0));
  c->SetFontStyles(fsBold);
  EXPECT_TRUE(c->CellFont().bold());
  QImage img(200, 40, QImage::Format_ARGB32);
  img.fill(Qt::white);
  const QRect bounds(20, 5, 60, 30);
  {
    QPainter p(&img);
    c->DefaultDrawCell(&p, bounds, 0, QString(80, QLatin1Char('M')), QStyleOptionViewItem());
  }
  int inside = 0, outside = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QColor px = img.pixelColor(x, y);
      if (px == Qt::white) continue;
      if (bounds.contains(x, y)) inside += px.red() > 200 && px.green() < 120 ? 1 : 0;
      else ++outside;
    }
  EXPECT_GT(inside, 20);
  EXPECT_EQ(outside, 0);
}

// --- text-range rectangles -------------------------------------------------------------------------------

TEST(KxGridRegion, RectanglesCoverTheRangeAndShiftForRightAlignedColumns) {
  TKxGrid g;
  TKxColumn *c = g.AddColumn("a", "a");
  const QString text = "hello world";
  const QFontMetricsF fm(c->CellFont());
  const QRectF cell(100, 50, 300, fm.height() + 6);
  // Characters 6 to 10 are "world": the rectangle starts the width of "hello " past the cell's
  // left edge and is centred vertically.
  const QVector<QRectF> left = g.GetRegionForRange(c, cell, text, 6, 5);
  ASSERT_EQ(left.size(), 1);
  EXPECT_NEAR(left[0].left(), 100 + fm.horizontalAdvance("hello "), 1.0);
  EXPECT_NEAR(left[0].width(), fm.horizontalAdvance("world"), 1.0);
  EXPECT_NEAR(left[0].center().y(), cell.center().y(), 1.0);

  // With trailing alignment the same range ends at the cell's right edge and keeps its width.
  c->SetHorzAlign(taTrailing);
  const QVector<QRectF> right = g.GetRegionForRange(c, cell, text, 6, 5);
  ASSERT_EQ(right.size(), 1);
  EXPECT_NEAR(right[0].right(), cell.right(), 1.0);
  EXPECT_NEAR(right[0].width(), left[0].width(), 0.01);

  c->SetHorzAlign(taLeading);
  // With the last argument true, one character inside "world" widens to the whole word.
  const QVector<QRectF> word = g.GetRegionForRange(c, cell, text, 7, 1, true);
  ASSERT_EQ(word.size(), 1);
  EXPECT_NEAR(word[0].left(), left[0].left(), 0.01);
  EXPECT_NEAR(word[0].width(), left[0].width(), 0.01);

  // A start past the text, or a length of zero, gives no rectangles.
  EXPECT_TRUE(g.GetRegionForRange(c, cell, text, 20, 3).isEmpty());
  EXPECT_TRUE(g.GetRegionForRange(c, cell, text, 2, 0).isEmpty());
}

// --- status bar ------------------------------------------------------------------------------------------

struct StatusCase {
  QLocale::Language language;
  QLocale::Territory territory;
  int row, rowCount, field, fieldCount;
  const char *rows;
  const char *cols;
};

void PrintTo(const StatusCase &c, std::ostream *os) { *os << c.rows; }

class KxGridStatusBarTexts : public ::testing::TestWithParam<StatusCase> {
 protected:
  // saved holds the default locale from when the fixture was made. TearDown restores it because
  // setDefault changes it for the whole process.
  void TearDown() override { QLocale::setDefault(saved); }
  QLocale saved;
};

// The labels read "Row r of n" and "Col c of m", with numbers grouped as the default locale groups
// them, as the English and German rows show.
TEST_P(KxGridStatusBarTexts, RowAndColumnLabels) {
  const StatusCase &p = GetParam();
  QLocale::setDefault(QLocale(p.language, p.territory));
  TKxGridStatusBar sb;
  sb.SetRow(p.row);
  sb.SetRowCount(p.rowCount);
  sb.SetField(p.field);
  sb.SetFieldCount(p.fieldCount);
  EXPECT_EQ(sb.lbRows->text(), QString::fromUtf8(p.rows));
  EXPECT_EQ(sb.lbFields->text(), QString::fromUtf8(p.cols));
}

INSTANTIATE_TEST_SUITE_P(
    Locales, KxGridStatusBarTexts,
    ::testing::Values(StatusCase{QLocale::English, QLocale::UnitedStates, 1234, 56789, 2, 7, "Row 1,234 of 56,789", "Col 2 of 7"},
                      StatusCase{QLocale::German, QLocale::Germany, 1234, 1000000, 1, 1, "Row 1.234 of 1.000.000", "Col 1 of 1"},
                      StatusCase{QLocale::C, QLocale::AnyTerritory, 999, 1000, 0, 0, "Row 999 of 1,000", "Col 0 of 0"},
                      StatusCase{QLocale::English, QLocale::UnitedStates, 0, 0, 10, 12, "Row 0 of 0", "Col 10 of 12"}));

TEST(KxGridStatusBar, FieldTypeWaitsForTheNextColumnChangeAndSimpleTextIsImmediate) {
  TKxGridStatusBar sb;
  EXPECT_FALSE(sb.isSizeGripEnabled());
  // SetFieldType only stores the type; the label shows it at the next SetField or SetFieldCount.
  // Simple text shows at once, and the row, column and type labels have fixed widths without
  // wrapping.
  sb.SetFieldType("Integer");
  EXPECT_EQ(sb.lbFieldType->text(), "");
  sb.SetField(3);
  EXPECT_EQ(sb.lbFieldType->text(), "Integer");
  sb.SetFieldType("WideString (20)");
  sb.SetFieldCount(9);
  EXPECT_EQ(sb.lbFieldType->text(), "WideString (20)");
  sb.SetSimpleText("12 rows selected.");
  EXPECT_EQ(sb.lbSimpleText->text(), "12 rows selected.");
  EXPECT_EQ(sb.lbRows->width(), 150);
  EXPECT_EQ(sb.lbFields->width(), 120);
  EXPECT_EQ(sb.lbFieldType->width(), 150);
  EXPECT_FALSE(sb.lbRows->wordWrap());
}

TEST(KxGridStatusBar, WatchFollowsTheCurrentCellAndTheCountsOfOneGrid) {
  const QLocale saved;
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  // Restores the locale on every exit from the test.
  const auto restore = qScopeGuard([&] { QLocale::setDefault(saved); });
  TKxGrid a, b;
  for (TKxGrid *g : {&a, &b}) {
    g->resize(400, 300);
    for (int i = 0; i < 4; ++i) g->AddColumn(QString::number(i), QString::number(i));
  }
  a.SetRowCount(2000);
  b.SetRowCount(7);
  b.SelectCell(1, 5);
  TKxGridStatusBar sb;
  // Watch takes the grid's state at once. Before there is a current cell the row reads 0;
  // afterwards rows and columns count from 1, so row 1233 reads 1,234.
  sb.Watch(&a);
  EXPECT_EQ(sb.lbRows->text(), "Row 0 of 2,000") << "no current cell yet";
  EXPECT_EQ(sb.lbFields->text(), "Col 0 of 4");

  sb.SetFieldType("Integer");
  a.SelectCell(2, 1233);
  EXPECT_EQ(sb.lbRows->text(), "Row 1,234 of 2,000");
  EXPECT_EQ(sb.lbFields->text(), "Col 3 of 4");
  EXPECT_EQ(sb.lbFieldType->text(), "Integer");
  // Moving the current column to display position 0 updates the label to column 1. Adding a column
  // or changing the row count updates the totals.
  a.GetColumn(2)->SetIndex(0);  // the current column moves to the front
  EXPECT_EQ(sb.lbFields->text(), "Col 1 of 4");
  a.AddColumn("4", "4");
  EXPECT_EQ(sb.lbFields->text(), "Col 1 of 5");
  a.SetRowCount(1500);
  EXPECT_EQ(sb.lbRows->text(), "Row 1,234 of 1,500");

  // Watching another grid takes its state at once and lets the first one go.
  sb.Watch(&b);
  EXPECT_EQ(sb.lbRows->text(), "Row 6 of 7");
  EXPECT_EQ(sb.lbFields->text(), "Col 2 of 4");
  // Once b is watched, changes to a no longer reach the labels.
  a.SelectCell(0, 0);
  a.SetRowCount(3);
  EXPECT_EQ(sb.lbRows->text(), "Row 6 of 7");
  {
    // A watched grid that is destroyed is let go: Watched becomes nullptr, and the labels keep the
    // last values, those of the empty grid.
    TKxGrid gone;
    gone.AddColumn("x", "x");
    sb.Watch(&gone);
    EXPECT_EQ(sb.Watched(), &gone);
  }
  EXPECT_EQ(sb.Watched(), nullptr);
  b.SelectCell(0, 0);
  EXPECT_EQ(sb.lbRows->text(), "Row 0 of 0") << "a grid gone leaves the last values";
}
