#pragma once
// TKxGrid: a virtual data grid. It holds the row count, the columns, the current cell and a selection
// (TKxGridSelection), paints the cells it shows and forwards input to the selection rules. The values
// come from a model its owner hands it (see kxgridroles.h): the grid asks only for the cells it paints or
// measures and keeps nothing per cell or per row, so a grid over a million rows costs no more than one
// over ten: rows have one fixed height and only the rows on screen are painted, asked for or measured.
// The item view under it learns of the rows lazily: it knows a constant number of rows ahead and, when
// the user scrolls, moves or jumps further down, the rows down to the one reached (growing by doubling);
// the vertical scroll bar spans every row all the same. Showing a million rows thus costs what showing
// a thousand does; GridModel() has only the rows known so far.
//
// The grid does not know where the owner's data comes from, nor the tool bar or status bar placed beside
// it: a status bar observes it through its signals (TKxGridStatusBar::Watch).
//
// Column indices handed to and taken from the grid (GetColumn, Col, TCellCoord::X, the events) are display
// indices: a column's position on screen at the time, which changes when columns are moved.
#include <QHeaderView>
#include <QPointer>
#include <QTableView>
#include <functional>
#include <vector>

#include "library/kxgridcolumn.h"
#include "library/kxgridrenderer.h"
#include "library/kxgridroles.h"
#include "library/kxgridselection.h"

namespace qrv {

class TKxGrid;
class TKxGridDelegate;
class TKxGridHeader;
class TKxGridModel;

// Owner callbacks. ACol is a display index.
// Replaces the grid's own cell painting; ABounds is the text area, the painter is clipped to the cell.
using TDrawColumnCellEvent =
    std::function<void(TKxGrid *ASender, QPainter *ACanvas, TKxColumn *AColumn, const QRect &ABounds, int ARow,
                       const TCellVal &AValue, const QStyleOptionViewItem &AState)>;
using TDrawColumnHeaderEvent =
    std::function<void(TKxGrid *ASender, QPainter *ACanvas, TKxColumn *AColumn, const QRect &ABounds)>;
using THeaderMouseDownEvent = std::function<void(TKxGrid *ASender, TKxColumn *AColumn, Qt::MouseButton AButton,
                                                 Qt::KeyboardModifiers AModifiers, const QPoint &AGlobalPos)>;
// Returns the in-place editor for a cell, or null for the grid's line edit. The editor's user property
// (QLineEdit: text) receives the cell's edit text and is handed to the owner's model when editing ends.
using TCreateCellEditorEvent = std::function<QWidget *(TKxGrid *ASender, TKxColumn *AColumn, int ARow, QWidget *AParent)>;
// The pointer moved over the cells without the left button held: the cell under it, (-1, -1) when it
// is outside the cells or has left the grid.
using TCellHoverEvent = std::function<void(TKxGrid *ASender, int ACol, int ARow, const QPoint &AGlobalPos)>;
using TSelectCellEvent = std::function<void(TKxGrid *ASender, int ACol, int ARow, bool &ACanSelect)>;
using TKxGridNotifyEvent = std::function<void(TKxGrid *ASender)>;

class TKxGrid : public QTableView {
  Q_OBJECT
 public:
  explicit TKxGrid(QWidget *AOwner = nullptr);
  ~TKxGrid() override;

  // The owner's model the values are read from; not owned, null for none (no cell has a value then).
  // Its changes repaint the grid; the row count stays the owner's to set.
  QAbstractItemModel *DataModel() const { return FDataModel; }
  void SetDataModel(QAbstractItemModel *AModel);
  // The model cell a grid cell shows: the column's field in the owner's model, at the same row. Invalid
  // when the column names no field of the model, or the cell lies outside the grid or the model.
  QModelIndex DataIndex(int ACol, int ARow) const;

  // Rows and columns.
  int RowCount() const { return FRowCount; }
  void SetRowCount(int ACount);
  void Clear();  // row count := 0; the columns stay
  int ColumnCount() const { return int(FColumns.size()); }
  TKxColumn *GetColumn(int AIndex) const;  // by display index; null when out of range
  TKxColumn *Columns(int AIndex) const { return GetColumn(AIndex); }
  TKxColumn *ColumnByLogical(int ALogical) const;
  TKxColumn *AddColumn(const QString &AHeader = QString(), const QString &AFieldname = QString());
  void ClearColumns();  // also drops the column selection
  // Starts over for a new data set: every column dropped, the selection emptied, ARowCount rows and no
  // current cell, in one reset of the view. The rows are laid out once rather than inserted, which for
  // a million rows is several times cheaper than Clear and SetRowCount.
  void ResetGrid(int ARowCount);
  int LogicalColumn(int ADisplayIndex) const;
  int DisplayColumn(int ALogical) const;
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool AValue) { FReadOnly = AValue; }
  QColor TextColor() const { return FTextColor; }
  void SetTextColor(const QColor &AColor);

  // Current cell and scrolling. Col is a display index; -1 when there is no current cell.
  int Col() const;
  int Row() const;
  void SetCol(int ACol);
  void SetRow(int ARow);
  void SelectCell(int ACol, int ARow);
  void ScrollToCurrent();
  int RowHeight() const;
  void SetRowHeight(int AHeight);
  int TopRow() const;
  void SetTopRow(int ARow);
  int VisibleRows() const;    // rows that fit completely
  int LastVisibleRow() const; // including a row partly shown; may lie beyond the last row
  QRect CellRect(int ACol, int ARow) const;  // viewport coordinates
  // The cell under a viewport point; (-1, -1) outside the cells.
  TCellCoord CellAt(const QPoint &APos) const;

  // Changes between BeginUpdate and the matching EndUpdate repaint once, at the end.
  void BeginUpdate();
  void EndUpdate();
  bool IsUpdating() const { return FUpdateCount > 0; }
  void Invalidate();

  // Reads a cell's value through the owner's model; false when the cell has none (see DataIndex).
  bool GetCellValue(int ACol, int ARow, TCellVal &AValue) const;

  // How cells look; the owner may change its colours.
  TKxGridRenderer &Renderer() { return FRenderer; }
  const TKxGridRenderer &Renderer() const { return FRenderer; }

  // The selection, and its lists under their usual names.
  TKxGridSelection *Selection() const { return FSelection; }
  const QStringList &SelectedCols() const { return FSelection->SelectedCols(); }
  const QList<int> &SelectedRows() const { return FSelection->SelectedRows(); }
  const QList<TCellCoord> &SelectedCells() const { return FSelection->SelectedCells(); }
  // Every column's IsSelected := false; SelectedCols emptied.
  void ResetColumnSelection();
  // SelectedCols := every column's field name in display order; each column selected.
  void SelectAllColumns();
  void AddOrRemoveSelectedRowNum(int ARow);
  // No block and no single cells.
  void ResetBlockSelection();
  // Whether a cell is covered by any kind of selection.
  bool IsCellSelected(int ACol, int ARow) const;

  // The selection rules shared by the grid's owners: mouse, keyboard, Ctrl+A and Esc. On by default;
  // when off the grid behaves as a plain table view (current cell only).
  bool SelectionRules() const { return FSelectionRules; }
  void SetSelectionRules(bool AValue) { FSelectionRules = AValue; }
  // Row-selection mode: clicks select rows and header clicks select columns; otherwise clicks select
  // cells and blocks.
  bool RowSelectionMode() const { return FRowSelectionMode; }
  void SetRowSelectionMode(bool AValue) { FRowSelectionMode = AValue; }
  bool SelectedAll() const { return FSelection->SelectedAll(); }
  bool LeftButtonHeld() const { return FMBLeftIsPressed; }
  // Empties SelectedRows, the column selection and the block and cells.
  void DoResetSelection();
  // Extends the block to a cell (kept within the grid), or starts it at the current cell.
  void ExtendBlockSelection(int ACol, int ARow);
  // "Select All": every column selected, and the select-all flag set.
  void SelectAll();
  // A header click in row-selection mode: Ctrl toggles the column; a click on a selected column clears
  // the column selection; one on an unselected column selects only it.
  void SelectColumnByHeader(int ACol, bool ACtrl);

  // Fits the column widths to the header texts and the rows on screen (at least rows 0 to 10), each
  // measured width capped at 600 and the grid's width. Values are read through the owner's model as they
  // are shown; nothing of the owner's data moves.
  void AdjustColWidthsByVisibleRows();
  static constexpr int MaxFitWidth = 600;
  static constexpr int FitMargin = 10;

  // Rectangles covering characters [APos, APos + ALength) of AText laid out on one line with the column's
  // font at ARect's left, vertically centred in ARect (as DefaultDrawCell draws it). For a right-aligned
  // column they are shifted right by (ARect width - text width). ARoundToWord widens the range to whole
  // words.
  QVector<QRectF> GetRegionForRange(const TKxColumn *AColumn, const QRectF &ARect, const QString &AText, int APos,
                                    int ALength, bool ARoundToWord = false) const;
  // The text area inside a cell rectangle.
  static QRect TextBounds(const QRect &ACellRect) { return TKxGridRenderer::TextBounds(ACellRect); }

  // In-place editing.
  bool IsEditing() const;
  void CloseCellEditor(bool ACommit);

  // Events.
  TDrawColumnCellEvent OnDrawColumnCell;
  TDrawColumnHeaderEvent OnDrawColumnHeader;
  // A left press in row-selection mode (with the rules on) has already applied the column selection.
  THeaderMouseDownEvent OnHeaderMouseDown;
  TCellHoverEvent OnCellHover;
  TCreateCellEditorEvent OnCreateCellEditor;
  TSelectCellEvent OnSelectCell;       // before the current cell changes; may refuse
  TKxGridNotifyEvent OnSelChanged;     // after it changed

  // The view's own model (rows and columns of the grid); values come from DataModel.
  QAbstractItemModel *GridModel() const;
  TKxGridHeader *Header() const { return FHeader; }

 signals:
  // The current cell moved (or its column moved on screen): display column and row, -1 for none.
  void currentCellChanged(int ACol, int ARow);
  void rowCountChanged(int ACount);
  void columnCountChanged(int ACount);

 protected:
  void mousePressEvent(QMouseEvent *e) override;
  void mouseMoveEvent(QMouseEvent *e) override;
  void mouseReleaseEvent(QMouseEvent *e) override;
  void mouseDoubleClickEvent(QMouseEvent *e) override;
  void keyPressEvent(QKeyEvent *e) override;
  void keyReleaseEvent(QKeyEvent *e) override;
  QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
  void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
  bool viewportEvent(QEvent *event) override;
  void updateGeometries() override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  void DeleteAllColumns();
  // Makes the rows down to ALast (within the rows) known to the item view.
  void EnsureViewRows(int ALast);
  // The rows the item view is told of at first: a constant count, so that a new data set costs the
  // same whatever its size.
  int InitialViewRows() const;
  friend class TKxColumn;
  friend class TKxGridModel;
  friend class TKxGridHeader;
  friend class TKxGridDelegate;
  friend class TKxGridSelectionModel;
  void attachColumn(TKxColumn *AColumn);
  void detachColumn(TKxColumn *AColumn);
  // A column's field name or the owner's model's fields changed: columns are matched to fields anew.
  void fieldsChanged();
  QModelIndex dataIndex(int ALogical, int ARow) const;
  bool beforeSelectCell(const QModelIndex &AIndex);
  TCellCoord clampedCellAt(const QPoint &APos) const;
  static bool isNavKey(int AKey);

  TKxGridModel *FModel = nullptr;
  TKxGridHeader *FHeader = nullptr;
  TKxGridDelegate *FDelegate = nullptr;
  TKxGridSelection *FSelection = nullptr;
  TKxGridRenderer FRenderer;
  QPointer<QAbstractItemModel> FDataModel;
  QList<QMetaObject::Connection> FDataModelConnections;
  // Model column of each grid column (by logical index), worked out when first needed after a change.
  mutable std::vector<int> FDataColumns;
  mutable bool FDataColumnsValid = false;
  std::vector<TKxColumn *> FColumns;  // by logical index
  int FRowCount = 0;
  int FViewRows = 0;  // rows 0 .. FViewRows - 1 are known to the item view (FViewRows <= FRowCount)
  bool FInGeometries = false;
  bool FReadOnly = false;
  QColor FTextColor;

  bool FSelectionRules = true;
  bool FRowSelectionMode = false;
  bool FMBLeftIsPressed = false;

  int FUpdateCount = 0;
  bool FUpdatePending = false;
  bool FInSelectCell = false;
};

}  // namespace qrv
