#pragma once
// TKxGridSelection: the four kinds of selection of a grid, apart from any widget. Whole columns (by field
// name), single rows, single cells and one rectangular block, plus the owner's select-all flag. It knows
// no grid: callers clamp coordinates to the grid and name the columns; it keeps the lists, answers
// whether a cell is covered and signals every change.
//
// Columns are named by the field they show; membership tests ignore case. Cells and the block use display
// column indices (TCellCoord::X).
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>

namespace qrv {

// A cell of a grid: X the column's display index, Y the zero-based row. (-1, -1) is no cell.
struct TCellCoord {
  int X = -1;
  int Y = -1;
  bool IsValid() const { return X >= 0 && Y >= 0; }
  friend bool operator==(const TCellCoord &a, const TCellCoord &b) { return a.X == b.X && a.Y == b.Y; }
};

class TKxGridSelection : public QObject {
  Q_OBJECT
 public:
  explicit TKxGridSelection(QObject *AParent = nullptr);

  // Columns: field names in the order they were added, each once (ignoring case).
  const QStringList &SelectedCols() const { return FSelectedCols; }
  bool IsColSelected(const QString &AFieldname) const;
  // True appends the name unless it is there; false removes it.
  void SetColSelected(const QString &AFieldname, bool ASelected);
  // The column selection becomes exactly these names, in this order (repeats dropped).
  void SelectColumns(const QStringList &AFieldnames);
  void ResetColumnSelection();
  // A header click in row-selection mode: Ctrl toggles the column; a click on a selected column clears
  // the column selection; one on an unselected column selects only it.
  void ClickColumn(const QString &AFieldname, bool ACtrl);

  // Rows: in the order they were selected, no duplicates.
  const QList<int> &SelectedRows() const { return FSelectedRows; }
  bool IsRowSelected(int ARow) const { return FSelectedRowSet.contains(ARow); }
  // Removes the row if present, else appends it.
  void AddOrRemoveSelectedRowNum(int ARow);
  // Toggles every row from AFrom to ATo, both included, walking in either direction; rows outside
  // 0 .. ARowCount - 1 are skipped.
  void ToggleRows(int AFrom, int ATo, int ARowCount);
  void ClearSelectedRows();

  // Cells: in the order they were added; a cell added twice is listed twice.
  const QList<TCellCoord> &SelectedCells() const { return FSelectedCells; }
  bool IsInSelectedCells(int ACol, int ARow) const;
  void AddSelectedCell(const TCellCoord &ACell);

  // The block: the rectangle between start and end, both included, in either order. Present while it is
  // being drawn (Selecting) or once it is complete (Selected).
  bool BlockSelecting() const { return FBlockSelecting; }
  bool BlockSelected() const { return FBlockSelected; }
  TCellCoord BlockSelectionStart() const { return FBlockSelectionStart; }
  TCellCoord BlockSelectionEnd() const { return FBlockSelectionEnd; }
  bool BlockPresent() const { return FBlockSelecting || FBlockSelected; }
  bool BlockContains(int ACol, int ARow) const;
  void SetBlockSelection(const TCellCoord &AStart, const TCellCoord &AEnd, bool ASelecting, bool ASelected);
  // A block being drawn moves its end to ATo. Otherwise a new one is drawn from AFrom (or from ATo when
  // AFrom is no cell) to ATo.
  void ExtendBlock(const TCellCoord &ATo, const TCellCoord &AFrom);
  // The drawing gesture ended: a block being drawn is complete.
  void FinishBlock();
  // No block, and no single cells either.
  void ResetBlockSelection();

  // Whether a cell is covered by any kind: its column (named AFieldname), its row, the cell itself or the
  // block. ContainsCell leaves the column out.
  bool Contains(int ACol, int ARow, const QString &AFieldname) const {
    return IsColSelected(AFieldname) || ContainsCell(ACol, ARow);
  }
  bool ContainsCell(int ACol, int ARow) const;
  bool IsEmpty() const;
  // Rows, then columns, then block and cells are emptied; the select-all flag stays.
  // Like every other change, signalled only when something was there to empty.
  void Reset();

  // The owner's "Select All" flag: set by SelectAll, cleared by the next click or navigation key.
  bool SelectedAll() const { return FSelectedAll; }
  void SetSelectedAll(bool AValue) { FSelectedAll = AValue; }

 signals:
  // After every change of the lists or the block (once per call).
  void changed();

 private:
  static QString foldedName(const QString &AFieldname) { return AFieldname.toCaseFolded(); }
  void clearBlockAndCells();
  bool blockAndCellsClear() const;

  QStringList FSelectedCols;
  QSet<QString> FSelectedColSet;  // case-folded
  QList<int> FSelectedRows;
  QSet<int> FSelectedRowSet;
  QList<TCellCoord> FSelectedCells;
  QSet<quint64> FSelectedCellSet;
  bool FBlockSelecting = false;
  bool FBlockSelected = false;
  TCellCoord FBlockSelectionStart;
  TCellCoord FBlockSelectionEnd;
  bool FSelectedAll = false;
};

}  // namespace qrv
