/*
 * Implements a table widget that shows rows of an owner's item model through an inner model of its
 * own, with columns it owns and a selection kept apart from the view's. The inner model (FModel)
 * exposes only FViewRows of the FRowCount rows. It grows them on demand as scrolling, cursor moves
 * or drags reach further, while the scroll bar is stretched to span every row. Each column is
 * matched to a field of the owner's model by name; the match is cached until fields or columns
 * change, and cell values are read through DataIndex. When FSelectionRules is set, the mouse and
 * key handlers drive TKxGridSelection instead of the view's own handling; BeginUpdate/EndUpdate
 * nest and fold the repaints asked for by Invalidate into one.
 */
#include "library/kxgrid.h"

#include <QFontMetrics>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "library/kxgriddelegate.h"
#include "library/kxgridheader.h"
#include "library/kxgridmodel.h"

namespace qrv {

// Routes every change of the current cell through the grid, which may refuse it.
class TKxGridSelectionModel : public QItemSelectionModel {
 public:
  TKxGridSelectionModel(QAbstractItemModel *AModel, TKxGrid *AGrid) : QItemSelectionModel(AModel, AGrid), FGrid(AGrid) {}
  // Both mouse and keyboard moves of the current cell reach this override. A refused index leaves
  // the current cell where it was, so callers read Col()/Row() afterwards instead of assuming the
  // move happened.
  void setCurrentIndex(const QModelIndex &index, QItemSelectionModel::SelectionFlags command) override {
    if (FGrid->beforeSelectCell(index)) QItemSelectionModel::setCurrentIndex(index, command);
  }

 private:
  // The grid is also the QObject parent given to the base class, so this pointer lives no longer
  // than the grid.
  TKxGrid *FGrid;
};

namespace {

// The characters a search hit is widened over when rounding to whole words: letters, digits and
// underscore.
bool isWordChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

}  // namespace

TKxGrid::TKxGrid(QWidget *AOwner) : QTableView(AOwner) {
  // Captured once from the palette; SetTextColor replaces it later.
  FTextColor = palette().color(QPalette::Text);
  FSelection = new TKxGridSelection(this);
  connect(FSelection, &TKxGridSelection::changed, this, [this] { Invalidate(); });
  FModel = new TKxGridModel(this);
  FHeader = new TKxGridHeader(this);
  setHorizontalHeader(FHeader);
  // setModel installs a default selection model, so the custom one can only replace it after this
  // call. The view does not delete the model it replaces, hence the explicit delete.
  setModel(FModel);
  QItemSelectionModel *old = selectionModel();
  setSelectionModel(new TKxGridSelectionModel(FModel, this));
  delete old;
  FDelegate = new TKxGridDelegate(this);
  setItemDelegate(FDelegate);
  // The view's own selection is switched off; what is shown as selected comes from FSelection
  // through IsCellSelected.
  setSelectionMode(QAbstractItemView::NoSelection);
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setWordWrap(false);
  setCornerButtonEnabled(false);
  setMouseTracking(true);
  viewport()->setMouseTracking(true);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
  // Rows share one height, so nothing is kept or measured per row.
  QHeaderView *vh = verticalHeader();
  vh->setMinimumSectionSize(1);
  vh->setSectionResizeMode(QHeaderView::Fixed);
  // For example, a font height of 15 gives lround(18.0) = 18 pixels. The max(1, ...) keeps the
  // divisions by RowHeight() elsewhere from dividing by zero.
  vh->setDefaultSectionSize(std::max(1, int(std::lround(QFontMetrics(font()).height() * 1.2))));
  vh->hide();
  connect(FHeader, &QHeaderView::sectionResized, this, [this](int logical, int, int newSize) {
    // Keeps the column's stored width in step with user resizing. A size of zero is not stored, so
    // the column keeps its last real width.
    if (TKxColumn *c = ColumnByLogical(logical); c && newSize > 0) c->FWidth = newSize;
  });
  // The current cell's display column changes when columns move.
  connect(FHeader, &QHeaderView::sectionMoved, this, [this] {
    // Col() reports the display index, which a move can change even though the current model index
    // stays the same.
    if (currentIndex().isValid()) emit currentCellChanged(Col(), Row());
  });
}

// Frees every column without letting it unregister itself; the caller resets the model around it.
void TKxGrid::DeleteAllColumns() {
  std::vector<TKxColumn *> cols;
  // Swapping first leaves FColumns empty while each column is deleted, so nothing reached during a
  // destructor sees a half-cleared list.
  cols.swap(FColumns);
  for (TKxColumn *c : cols) {
    c->FGrid = nullptr;
    c->FLogical = -1;
    delete c;
  }
}

TKxGrid::~TKxGrid() {
  // Cut the owner-model signals first, so that fieldsChanged/Invalidate cannot run on a grid that
  // is part way through destruction.
  for (const QMetaObject::Connection &c : FDataModelConnections) disconnect(c);
  // The columns go first, while the grid is still whole; they must not unregister themselves.
  DeleteAllColumns();
}

QAbstractItemModel *TKxGrid::GridModel() const { return FModel; }

// --- the owner's model -----------------------------------------------------------------------------------

void TKxGrid::SetDataModel(QAbstractItemModel *AModel) {
  if (AModel == FDataModel) return;
  // Only the connections made here are cut. Other connections between the grid and the old model
  // stay.
  for (const QMetaObject::Connection &c : FDataModelConnections) disconnect(c);
  FDataModelConnections.clear();
  FDataModel = AModel;
  if (AModel) {
    const auto repaint = [this] { Invalidate(); };
    const auto remap = [this] { fieldsChanged(); };
    // Row changes only repaint: the grid's row count is not taken from the owner's model and must
    // be set with SetRowCount. Changes to fields or structure invalidate the name-to-field mapping
    // instead.
    FDataModelConnections << connect(AModel, &QAbstractItemModel::dataChanged, this, repaint)
                          << connect(AModel, &QAbstractItemModel::rowsInserted, this, repaint)
                          << connect(AModel, &QAbstractItemModel::rowsRemoved, this, repaint)
                          << connect(AModel, &QAbstractItemModel::rowsMoved, this, repaint)
                          << connect(AModel, &QAbstractItemModel::headerDataChanged, this, remap)
                          << connect(AModel, &QAbstractItemModel::columnsInserted, this, remap)
                          << connect(AModel, &QAbstractItemModel::columnsRemoved, this, remap)
                          << connect(AModel, &QAbstractItemModel::columnsMoved, this, remap)
                          << connect(AModel, &QAbstractItemModel::layoutChanged, this, remap)
                          << connect(AModel, &QAbstractItemModel::modelReset, this, remap)
                          << connect(AModel, &QObject::destroyed, this, remap);
  }
  // Also runs for a null model, so the cached mapping never refers to the model that was replaced.
  fieldsChanged();
}

void TKxGrid::fieldsChanged() {
  FDataColumnsValid = false;
  Invalidate();
}

QModelIndex TKxGrid::dataIndex(int ALogical, int ARow) const {
  QAbstractItemModel *m = FDataModel.data();
  // ALogical indexes FColumns, whose order is the logical order; display order goes through
  // LogicalColumn first.
  if (!m || ALogical < 0 || ALogical >= ColumnCount() || ARow < 0 || ARow >= FRowCount) return {};
  if (!FDataColumnsValid) {
    // Fields are matched by name, ignoring case; the first of equal names wins.
    QHash<QString, int> fields;
    const int n = m->columnCount();
    // Walking from the last field to the first lets lower indices overwrite higher ones. With
    // "Name" at 1 and "NAME" at 4, the folded key maps to 1.
    for (int i = n - 1; i >= 0; --i) fields[m->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString().toCaseFolded()] = i;
    FDataColumns.assign(FColumns.size(), -1);
    for (size_t i = 0; i < FColumns.size(); ++i) {
      const QString &name = FColumns[i]->Fieldname();
      // A column with an empty field name, or a name the model lacks, keeps -1 and shows no data.
      if (!name.isEmpty()) FDataColumns[i] = fields.value(name.toCaseFolded(), -1);
    }
    FDataColumnsValid = true;
  }
  const int field = FDataColumns[size_t(ALogical)];
  return field < 0 ? QModelIndex() : m->index(ARow, field);
}

QModelIndex TKxGrid::DataIndex(int ACol, int ARow) const { return dataIndex(LogicalColumn(ACol), ARow); }

bool TKxGrid::GetCellValue(int ACol, int ARow, TCellVal &AValue) const {
  // Cleared first, so a false return still leaves a default value in AValue.
  AValue = TCellVal();
  const QModelIndex i = DataIndex(ACol, ARow);
  if (!i.isValid()) return false;
  AValue = KxGridCellVal(i);
  return true;
}

// --- rows and columns ------------------------------------------------------------------------------------

void TKxGrid::SetRowCount(int ACount) {
  ACount = std::max(0, ACount);
  if (ACount == FRowCount) return;
  // Only the first InitialViewRows rows are made known at once, or all of them if fewer. From 0 to
  // 5000 rows with 1046 initial rows, rows 0..1045 are inserted; going down to 50 removes rows
  // 50..1045.
  const int viewRows = std::min(ACount, std::max(FViewRows, InitialViewRows()));
  if (viewRows > FViewRows) {
    FModel->beginInsertRows(QModelIndex(), FViewRows, viewRows - 1);
    FRowCount = ACount;
    FViewRows = viewRows;
    FModel->endInsertRows();
  } else if (viewRows < FViewRows) {
    FModel->beginRemoveRows(QModelIndex(), viewRows, FViewRows - 1);
    FRowCount = ACount;
    FViewRows = viewRows;
    FModel->endRemoveRows();
  } else {
    FRowCount = ACount;
    updateGeometries();  // the scroll bar spans the new count
  }
  emit rowCountChanged(FRowCount);
}

int TKxGrid::InitialViewRows() const {
  const int h = RowHeight();
  // A fixed margin of 1024 rows plus one screenful and two more. With 20-pixel rows and a
  // 400-pixel viewport this gives 1024 + 20 + 2 = 1046.
  return 1024 + std::max(0, viewport()->height()) / h + 2;
}

void TKxGrid::EnsureViewRows(int ALast) {
  const int need = std::min(FRowCount, ALast + 1);
  if (need <= FViewRows) return;
  // Doubling keeps a walk down through the rows linear in the rows walked.
  const int target = std::min(FRowCount, std::max(need, std::min(FViewRows, FRowCount / 2) * 2));
  FModel->beginInsertRows(QModelIndex(), FViewRows, target - 1);
  FViewRows = target;
  FModel->endInsertRows();
}

void TKxGrid::updateGeometries() {
  // EnsureViewRows inserts rows, and the view reacts to that by calling updateGeometries again;
  // the flag stops that recursion.
  if (FInGeometries) return;
  FInGeometries = true;
  // The rows on screen (and one more) are known before the view measures them.
  EnsureViewRows(verticalScrollBar()->value() + viewport()->height() / RowHeight() + 1);
  QTableView::updateGeometries();
  if (FViewRows < FRowCount) {
    // The view sets the range for the rows it knows, less the rows that fit at the end; the range
    // spans every row with the same rows at the end, as the view would set it for all of them.
    QScrollBar *sb = verticalScrollBar();
    // With 2092 known rows and a maximum of 2072, fit is 20; for 100000 rows the range becomes
    // 0..99980.
    const int fit = FViewRows - sb->maximum();
    sb->setRange(0, std::max(0, FRowCount - fit));
  }
  FInGeometries = false;
}

void TKxGrid::scrollContentsBy(int dx, int dy) {
  // Rows are made known before the base scrolls, so the rows it paints exist in the inner model.
  if (dy != 0) EnsureViewRows(verticalScrollBar()->value() + viewport()->height() / RowHeight() + 1);
  QTableView::scrollContentsBy(dx, dy);
}

void TKxGrid::Clear() { SetRowCount(0); }

TKxColumn *TKxGrid::GetColumn(int AIndex) const {
  if (AIndex < 0 || AIndex >= ColumnCount()) return nullptr;
  return ColumnByLogical(LogicalColumn(AIndex));
}

TKxColumn *TKxGrid::ColumnByLogical(int ALogical) const {
  return ALogical >= 0 && ALogical < ColumnCount() ? FColumns[size_t(ALogical)] : nullptr;
}

TKxColumn *TKxGrid::AddColumn(const QString &AHeader, const QString &AFieldname) {
  // The column is made with the grid as its owner; header and field name are set through the
  // column's own setters.
  auto *c = new TKxColumn(this);
  c->SetHeader(AHeader);
  c->SetFieldname(AFieldname);
  return c;
}

void TKxGrid::attachColumn(TKxColumn *AColumn) {
  const int l = ColumnCount();
  // The new column always takes the next logical index. Its display position is left to the
  // header.
  FModel->beginInsertColumns(QModelIndex(), l, l);
  AColumn->FGrid = this;
  AColumn->FLogical = l;
  FColumns.push_back(AColumn);
  FModel->endInsertColumns();
  // Only after endInsertColumns does the header have a section at index l to resize.
  FHeader->resizeSection(l, AColumn->FWidth);
  fieldsChanged();
  emit columnCountChanged(ColumnCount());
}

void TKxGrid::detachColumn(TKxColumn *AColumn) {
  BeginUpdate();
  // Selection of a column is kept by field name, so it is cleared before the column leaves.
  if (AColumn->IsSelected()) FSelection->SetColSelected(AColumn->Fieldname(), false);
  const int l = AColumn->FLogical;
  FModel->beginRemoveColumns(QModelIndex(), l, l);
  FColumns.erase(FColumns.begin() + l);
  // Logical indices must stay equal to positions in FColumns, as ColumnByLogical and dataIndex
  // rely on that.
  for (size_t i = size_t(l); i < FColumns.size(); ++i) FColumns[i]->FLogical = int(i);
  AColumn->FGrid = nullptr;
  AColumn->FLogical = -1;
  FModel->endRemoveColumns();
  fieldsChanged();
  EndUpdate();
  emit columnCountChanged(ColumnCount());
}

void TKxGrid::ClearColumns() {
  if (FColumns.empty()) return;
  BeginUpdate();
  // A reset, not column removals, because DeleteAllColumns drops every column at once.
  FModel->beginResetModel();
  DeleteAllColumns();
  FSelection->ResetColumnSelection();
  FModel->endResetModel();
  fieldsChanged();
  EndUpdate();
  emit columnCountChanged(0);
}

void TKxGrid::ResetGrid(int ARowCount) {
  BeginUpdate();
  FModel->beginResetModel();
  DeleteAllColumns();
  FSelection->Reset();
  FSelection->SetSelectedAll(false);
  FRowCount = std::max(0, ARowCount);
  // The same initial window as SetRowCount, set inside the reset so the view sees the new counts
  // only once it ends.
  FViewRows = std::min(FRowCount, InitialViewRows());
  FModel->endResetModel();
  fieldsChanged();
  EndUpdate();
  emit columnCountChanged(0);
  emit rowCountChanged(FRowCount);
}

int TKxGrid::LogicalColumn(int ADisplayIndex) const {
  if (ADisplayIndex < 0 || ADisplayIndex >= ColumnCount()) return -1;
  return FHeader->logicalIndex(ADisplayIndex);
}

int TKxGrid::DisplayColumn(int ALogical) const {
  if (ALogical < 0 || ALogical >= ColumnCount()) return -1;
  return FHeader->visualIndex(ALogical);
}

void TKxGrid::SetTextColor(const QColor &AColor) {
  FTextColor = AColor;
  Invalidate();
}

int TKxGrid::Col() const {
  const QModelIndex i = currentIndex();
  // A display index, so the value follows column moves.
  return i.isValid() ? DisplayColumn(i.column()) : -1;
}

int TKxGrid::Row() const {
  const QModelIndex i = currentIndex();
  return i.isValid() ? i.row() : -1;
}

// With no current cell the row falls back to 0 and the column to 0 in SetRow; SelectCell ignores
// cells out of range.
void TKxGrid::SetCol(int ACol) { SelectCell(ACol, std::max(0, Row())); }

void TKxGrid::SetRow(int ARow) { SelectCell(std::max(0, Col()), ARow); }

void TKxGrid::SelectCell(int ACol, int ARow) {
  const int l = LogicalColumn(ACol);
  if (l < 0 || ARow < 0 || ARow >= FRowCount) return;
  // An index past the known rows would be invalid, so they are extended first.
  EnsureViewRows(ARow);
  setCurrentIndex(FModel->index(ARow, l));
}

void TKxGrid::ScrollToCurrent() {
  const QModelIndex i = currentIndex();
  if (i.isValid()) scrollTo(i);
}

int TKxGrid::RowHeight() const { return verticalHeader()->defaultSectionSize(); }

void TKxGrid::SetRowHeight(int AHeight) { verticalHeader()->setDefaultSectionSize(std::max(1, AHeight)); }

int TKxGrid::TopRow() const {
  if (FRowCount == 0) return 0;
  // rowAt is -1 when no row lies at the top, as in an empty view.
  const int r = rowAt(0);
  return r < 0 ? 0 : r;
}

void TKxGrid::SetTopRow(int ARow) {
  if (FRowCount == 0) return;
  const int r = std::clamp(ARow, 0, FRowCount - 1);
  const int l = LogicalColumn(std::max(0, Col()));
  // The rows of the whole new page must be known, or scrollTo could not place row r at the top.
  EnsureViewRows(r + viewport()->height() / RowHeight() + 1);
  // With no columns there is no index to scroll to; since rows scroll one per step, the scroll bar
  // value is the row itself.
  if (l >= 0) scrollTo(FModel->index(r, l), QAbstractItemView::PositionAtTop);
  else verticalScrollBar()->setValue(r);
}

int TKxGrid::VisibleRows() const { return viewport()->height() / RowHeight(); }

int TKxGrid::LastVisibleRow() const {
  const int h = RowHeight();
  // Rounds up, so a partly shown last row counts: top 5, a 410-pixel viewport and 20-pixel rows
  // give 5 + 21 - 1 = 25.
  return TopRow() + std::max(1, (viewport()->height() + h - 1) / h) - 1;
}

QRect TKxGrid::CellRect(int ACol, int ARow) const {
  const int l = LogicalColumn(ACol);
  if (l < 0 || ARow < 0 || ARow >= FRowCount) return {};
  if (ARow >= FViewRows) {
    // Below every row the view knows, so below the screen: where it would lie.
    const QRect known = visualRect(FModel->index(FViewRows - 1, l));
    // Extrapolated from the last known row: with 1046 known rows, row 1050 lies 5 row heights
    // below row 1045.
    return known.translated(0, (ARow - FViewRows + 1) * RowHeight());
  }
  return visualRect(FModel->index(ARow, l));
}

TCellCoord TKxGrid::CellAt(const QPoint &APos) const {
  const QModelIndex i = indexAt(APos);
  if (!i.isValid()) return {};
  return {DisplayColumn(i.column()), i.row()};
}

TCellCoord TKxGrid::clampedCellAt(const QPoint &APos) const {
  int r = rowAt(APos.y());
  // Points above or below the rows map to the first or last row, so a drag past the edges keeps
  // extending the selection.
  if (r < 0) r = APos.y() < 0 ? 0 : FRowCount - 1;
  const int l = columnAt(APos.x());
  const int c = l < 0 ? (APos.x() < 0 ? 0 : ColumnCount() - 1) : DisplayColumn(l);
  return {c, r};
}

void TKxGrid::BeginUpdate() { ++FUpdateCount; }

void TKxGrid::EndUpdate() {
  // An unmatched EndUpdate is ignored instead of driving the counter below zero.
  if (FUpdateCount == 0) return;
  // Only the outermost EndUpdate repaints, and only if Invalidate was called meanwhile.
  if (--FUpdateCount == 0 && FUpdatePending) {
    FUpdatePending = false;
    viewport()->update();
    FHeader->viewport()->update();
  }
}

void TKxGrid::Invalidate() {
  if (FUpdateCount > 0) {
    FUpdatePending = true;
    return;
  }
  viewport()->update();
  // The header is repainted too, since what it paints can depend on the selection.
  FHeader->viewport()->update();
}

// --- selection -------------------------------------------------------------------------------------------

void TKxGrid::ResetColumnSelection() { FSelection->ResetColumnSelection(); }

void TKxGrid::SelectAllColumns() {
  QStringList names;
  // Walks display order and selects by field name, the key the selection uses for columns.
  for (int i = 0; i < ColumnCount(); ++i) names.append(GetColumn(i)->Fieldname());
  FSelection->SelectColumns(names);
}

void TKxGrid::AddOrRemoveSelectedRowNum(int ARow) { FSelection->AddOrRemoveSelectedRowNum(ARow); }

void TKxGrid::ResetBlockSelection() { FSelection->ResetBlockSelection(); }

bool TKxGrid::IsCellSelected(int ACol, int ARow) const {
  const TKxColumn *c = GetColumn(ACol);
  // A cell counts as selected through its column's field name or through the cell and block
  // selection.
  return (c && FSelection->IsColSelected(c->Fieldname())) || FSelection->ContainsCell(ACol, ARow);
}

void TKxGrid::DoResetSelection() { FSelection->Reset(); }

void TKxGrid::ExtendBlockSelection(int ACol, int ARow) {
  if (ColumnCount() == 0 || FRowCount == 0) return;
  // Targets outside the grid are pulled to its edges, so key moves past the last row or column
  // still extend the block.
  const TCellCoord target{std::clamp(ACol, 0, ColumnCount() - 1), std::clamp(ARow, 0, FRowCount - 1)};
  FSelection->ExtendBlock(target, {Col(), Row()});
}

void TKxGrid::SelectAll() {
  BeginUpdate();
  SelectAllColumns();
  FSelection->SetSelectedAll(true);
  EndUpdate();
}

void TKxGrid::SelectColumnByHeader(int ACol, bool ACtrl) {
  if (TKxColumn *c = GetColumn(ACol)) FSelection->ClickColumn(c->Fieldname(), ACtrl);
}

// --- width fitting ---------------------------------------------------------------------------------------

void TKxGrid::AdjustColWidthsByVisibleRows() {
  BeginUpdate();
  const QFontMetrics fm(font());
  const int n = ColumnCount();
  std::vector<int> widths(static_cast<size_t>(n));
  // Every column starts at least as wide as its header text plus the margin.
  for (int i = 0; i < n; ++i) widths[size_t(i)] = fm.horizontalAdvance(FColumns[size_t(i)]->Header()) + FitMargin;
  if (FRowCount > 0 && FDataModel) {
    const int top = TopRow();
    // At least rows up to 10 are measured, and never past the last row.
    const int last = std::min(std::max(LastVisibleRow(), 10), FRowCount - 1);
    // A single long value cannot widen a column past MaxFitWidth or past the grid's own width.
    const int cap = std::min(MaxFitWidth, width());
    for (int r = top; r <= last; ++r) {
      for (int i = 0; i < n; ++i) {
        // The loop counts logical indices, matching FColumns[i] above.
        const QModelIndex idx = dataIndex(i, r);
        if (!idx.isValid()) continue;
        const QString shown = TKxGridRenderer::DisplayText(KxGridCellVal(idx));
        const int w = TKxGridRenderer::TextWidth(fm, shown, cap) + FitMargin;
        widths[size_t(i)] = std::min(std::max(widths[size_t(i)], w), cap);
      }
    }
  }
  for (int i = 0; i < n; ++i) FColumns[size_t(i)]->SetWidth(widths[size_t(i)]);
  Invalidate();
  EndUpdate();
}

// --- search highlighting ---------------------------------------------------------------------------------

QVector<QRectF> TKxGrid::GetRegionForRange(const TKxColumn *AColumn, const QRectF &ARect, const QString &AText,
                                           int APos, int ALength, bool ARoundToWord) const {
  QVector<QRectF> res;
  const int n = int(AText.size());
  int from = std::clamp(APos, 0, n);
  // Summed in 64 bits so that a large APos plus ALength cannot overflow. The end is held between
  // from and the text length, and a negative length counts as zero.
  int to = int(std::clamp<qint64>(qint64(APos) + std::max(0, ALength), from, n));
  if (ARoundToWord) {
    while (from > 0 && isWordChar(AText[from - 1])) --from;
    while (to < n && isWordChar(AText[to])) ++to;
  }
  if (to <= from) return res;
  QTextLayout layout(AText, AColumn ? AColumn->CellFont() : font());
  QTextOption o;
  o.setWrapMode(QTextOption::NoWrap);
  layout.setTextOption(o);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  if (!line.isValid()) {
    layout.endLayout();
    return res;
  }
  // The line is given a width far beyond any cell, so the whole text lies on one line and the x
  // positions below are complete.
  line.setLineWidth(1e7);
  layout.endLayout();
  const qreal total = line.naturalTextWidth();
  qreal shift = 0;
  const TTextAlign align = AColumn ? AColumn->HorzAlign() : taLeading;
  // The text's offset in the cell follows the column's alignment: flush right leaves cell width
  // minus text width on the left, centred leaves half of it.
  if (align == taTrailing) shift = ARect.width() - total;
  else if (align == taCenter) shift = (ARect.width() - total) / 2;
  const qreal x1 = line.cursorToX(from), x2 = line.cursorToX(to);
  // The text line is centred vertically in the cell, and the offset never goes above the cell's
  // top.
  const qreal top = ARect.top() + std::max<qreal>(0, (ARect.height() - line.height()) / 2);
  res.append(QRectF(ARect.left() + shift + std::min(x1, x2), top, std::abs(x2 - x1), line.height()));
  return res;
}

// --- current cell ----------------------------------------------------------------------------------------

bool TKxGrid::beforeSelectCell(const QModelIndex &AIndex) {
  // Invalid targets, the current cell itself, no handler, or a move made by the handler while it
  // runs pass without being asked about.
  if (!AIndex.isValid() || AIndex == currentIndex() || !OnSelectCell || FInSelectCell) return true;
  bool can = true;
  FInSelectCell = true;
  // The handler gets display column and row and may clear can to refuse the move.
  OnSelectCell(this, DisplayColumn(AIndex.column()), AIndex.row(), can);
  FInSelectCell = false;
  return can;
}

void TKxGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous) {
  QTableView::currentChanged(current, previous);
  // The base runs even if nothing changed; only a real change notifies.
  if (current == previous) return;
  emit currentCellChanged(Col(), Row());
  if (OnSelChanged) OnSelChanged(this);
}

bool TKxGrid::viewportEvent(QEvent *event) {
  // Leaving the viewport reports -1, -1 so the hover handler can drop whatever it shows.
  if (event->type() == QEvent::Leave && OnCellHover) OnCellHover(this, -1, -1, QPoint());
  return QTableView::viewportEvent(event);
}

// Depends on the delegate setting and clearing FEditor around its editor's lifetime.
bool TKxGrid::IsEditing() const { return FDelegate->FEditor != nullptr; }

void TKxGrid::CloseCellEditor(bool ACommit) {
  QWidget *ed = FDelegate->FEditor;
  if (!ed) return;
  // Data must be committed before closeEditor, which ends the edit.
  if (ACommit) commitData(ed);
  closeEditor(ed, QAbstractItemDelegate::NoHint);
}

// --- mouse and keys --------------------------------------------------------------------------------------

bool TKxGrid::isNavKey(int AKey) {
  switch (AKey) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: return true;
    default: return false;
  }
}

void TKxGrid::mousePressEvent(QMouseEvent *e) {
  if (!FSelectionRules) {
    QTableView::mousePressEvent(e);
    return;
  }
  // From here on the view's own press handling is skipped, so the current cell and selection come
  // only from the code below.
  e->accept();
  const QModelIndex idx = indexAt(e->position().toPoint());
  if (!idx.isValid() || FRowCount == 0) return;
  const int col = DisplayColumn(idx.column()), row = idx.row();
  if (e->button() == Qt::RightButton) {
    // Right click moves the current cell only and leaves the selection alone, e.g. for a context
    // menu.
    SelectCell(col, row);
    return;
  }
  if (e->button() != Qt::LeftButton) return;
  // Recorded before SelectCell, since Shift ranges start from the previous cell; if the move is
  // refused, Col()/Row() stay at prev.
  const TCellCoord prev{Col(), Row()};
  SelectCell(col, row);
  scrollTo(idx);
  BeginUpdate();
  // Any click after Select All drops it before the modifiers are applied.
  if (FSelection->SelectedAll()) {
    DoResetSelection();
    FSelection->SetSelectedAll(false);
  }
  const Qt::KeyboardModifiers mods = e->modifiers();
  if (FRowSelectionMode) {
    // Ctrl toggles one row; Shift toggles rows from the previous row to the clicked one, or only
    // the clicked row if there was none.
    if (mods & Qt::ControlModifier) AddOrRemoveSelectedRowNum(row);
    else if (mods & Qt::ShiftModifier) FSelection->ToggleRows(prev.Y >= 0 ? prev.Y : row, row, FRowCount);
  } else {
    if (mods & Qt::ShiftModifier) {
      // A new block spans from the cell that was current before the click, not from the clicked cell.
      if (!FSelection->BlockSelecting() && prev.IsValid()) FSelection->SetBlockSelection(prev, {col, row}, true, false);
      else ExtendBlockSelection(col, row);
    } else if (mods & Qt::ControlModifier) {
      // Ctrl adds the clicked cell to the selection without touching other cells.
      FSelection->AddSelectedCell({col, row});
    } else {
      // A plain click clears the block; the current cell moved above.
      ResetBlockSelection();
    }
  }
  EndUpdate();
  // Drags in mouseMoveEvent only extend the block after a press that went through this path.
  FMBLeftIsPressed = true;
}

void TKxGrid::mouseMoveEvent(QMouseEvent *e) {
  // Hover is reported only while the left button is up, so drags do not flood the hover handler.
  if (!(e->buttons() & Qt::LeftButton) && OnCellHover) {
    const TCellCoord c = CellAt(e->position().toPoint());
    OnCellHover(this, c.X, c.Y, e->globalPosition().toPoint());
  }
  if (!FSelectionRules || !FMBLeftIsPressed || !(e->buttons() & Qt::LeftButton)) {
    QTableView::mouseMoveEvent(e);
    return;
  }
  e->accept();
  if (FRowCount == 0 || ColumnCount() == 0) return;
  const TCellCoord c = clampedCellAt(e->position().toPoint());
  ExtendBlockSelection(c.X, c.Y);
  // The view follows the block's moving corner; the rows up to it must be known before making the
  // index.
  const TCellCoord end = FSelection->BlockSelectionEnd();
  if (end.IsValid()) {
    EnsureViewRows(end.Y);
    scrollTo(FModel->index(end.Y, LogicalColumn(end.X)));
  }
}

void TKxGrid::mouseReleaseEvent(QMouseEvent *e) {
  if (!FSelectionRules) {
    QTableView::mouseReleaseEvent(e);
    return;
  }
  e->accept();
  if (e->button() != Qt::LeftButton) return;
  FMBLeftIsPressed = false;
  // Ends the block drag; later Shift moves start from what was selected.
  FSelection->FinishBlock();
}

void TKxGrid::mouseDoubleClickEvent(QMouseEvent *e) {
  if (!FSelectionRules) {
    QTableView::mouseDoubleClickEvent(e);
    return;
  }
  e->accept();
  const QModelIndex idx = indexAt(e->position().toPoint());
  if (!idx.isValid() || e->button() != Qt::LeftButton) return;
  // The base press and double-click handling are bypassed, so the signal and the edit start are
  // produced here.
  emit doubleClicked(idx);
  if (editTriggers() & QAbstractItemView::DoubleClicked) edit(idx, QAbstractItemView::DoubleClicked, e);
}

void TKxGrid::keyPressEvent(QKeyEvent *e) {
  if (!FSelectionRules) {
    QTableView::keyPressEvent(e);
    return;
  }
  // Select All and Escape are handled whole here and do not reach the view.
  if (e->matches(QKeySequence::SelectAll)) {
    SelectAll();
    e->accept();
    return;
  }
  if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
    DoResetSelection();
    FSelection->SetSelectedAll(false);
    e->accept();
    return;
  }
  // Other keys, such as editing keys, go straight to the view.
  if (!isNavKey(e->key())) {
    QTableView::keyPressEvent(e);
    return;
  }
  BeginUpdate();
  if (FSelection->SelectedAll()) {
    DoResetSelection();
    FSelection->SetSelectedAll(false);
  }
  const int row = Row(), col = Col();
  const int vis = std::max(1, VisibleRows());
  // A move without Shift drops the block; the view's own move below still moves the current cell.
  if (!(e->modifiers() & Qt::ShiftModifier)) {
    ResetBlockSelection();
  } else if (row >= 0) {
    if (FRowSelectionMode) {
      switch (e->key()) {
        case Qt::Key_Up:
        // In row mode, Shift with Up or Down toggles the current row before the view moves off it.
        case Qt::Key_Down: AddOrRemoveSelectedRowNum(row); break;
        case Qt::Key_PageUp:
          // The page of rows ending at the current row is toggled and the current row stepped by
          // one; the view's own page move below then runs as well.
          FSelection->ToggleRows(row - vis + 1, row, FRowCount);
          SetRow(std::max(0, row - 1));
          ScrollToCurrent();
          break;
        case Qt::Key_PageDown:
          FSelection->ToggleRows(row, row + vis - 1, FRowCount);
          SetRow(std::min(FRowCount - 1, row + 1));
          ScrollToCurrent();
          break;
        default: break;
      }
    } else {
      int dc = 0, dr = 0;
      switch (e->key()) {
        case Qt::Key_Left: dc = -1; break;
        case Qt::Key_Right: dc = 1; break;
        case Qt::Key_Up: dr = -1; break;
        case Qt::Key_Down: dr = 1; break;
        case Qt::Key_PageUp: dr = -vis + 1; break;
        case Qt::Key_PageDown: dr = vis - 1; break;
        default: break;
      }
      // The block is extended to where the cursor is heading, before the view below moves the
      // current cell there.
      ExtendBlockSelection(col + dc, row + dr);
    }
  }
  // The repaint is flushed before the view handles the key, so the new selection and the new
  // current cell show together.
  EndUpdate();
  QTableView::keyPressEvent(e);
}

void TKxGrid::keyReleaseEvent(QKeyEvent *e) {
  // A block built by Shift and the arrow keys ends when the key is released.
  if (FSelectionRules && isNavKey(e->key())) FSelection->FinishBlock();
  QTableView::keyReleaseEvent(e);
}

QModelIndex TKxGrid::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) {
  const QModelIndex cur = currentIndex();
  if ((cursorAction == MovePageUp || cursorAction == MovePageDown) && cur.isValid() && FRowCount > 0) {
    // A page is the rows on screen less one, so that one row of the old page stays in sight.
    const int step = std::max(1, VisibleRows() - 1);
    const int r = std::clamp(cur.row() + (cursorAction == MovePageUp ? -step : step), 0, FRowCount - 1);
    // The target may lie past the known rows and must exist before the index is made.
    EnsureViewRows(r);
    return FModel->index(r, cur.column());
  }
  // The view moves within the rows it knows: the next row down, or every row for the last one.
  if ((cursorAction == MoveDown || cursorAction == MoveNext) && cur.isValid()) EnsureViewRows(cur.row() + 1);
  else if (cursorAction == MoveEnd && (modifiers & Qt::ControlModifier)) EnsureViewRows(FRowCount - 1);
  return QTableView::moveCursor(cursorAction, modifiers);
}

}  // namespace qrv
