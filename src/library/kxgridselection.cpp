/*
 * Keeps each selection kind as an ordered list plus a set, so callers get the order while
 * membership tests stay fast; every change updates both together. Column names are stored as given
 * but looked up case-folded, and cells are keyed by packing column and row into one 64-bit number.
 * The block is two corners plus the Selecting and Selected flags. Methods that empty a part return
 * early, without signalling, when it is already empty.
 */
#include "library/kxgridselection.h"

#include <algorithm>

namespace qrv {

namespace {

// Column in the high 32 bits, row in the low: (2, 5) gives 0x0000000200000005.
quint64 cellKey(int ACol, int ARow) { return (quint64(quint32(ACol)) << 32) | quint32(ARow); }

}  // namespace

TKxGridSelection::TKxGridSelection(QObject *AParent) : QObject(AParent) {}

// --- columns ---------------------------------------------------------------------------------------------

bool TKxGridSelection::IsColSelected(const QString &AFieldname) const {
  // The empty test skips case folding when no column is selected.
  return !FSelectedColSet.isEmpty() && FSelectedColSet.contains(foldedName(AFieldname));
}

void TKxGridSelection::SetColSelected(const QString &AFieldname, bool ASelected) {
  const QString key = foldedName(AFieldname);
  if (ASelected) {
    if (FSelectedColSet.contains(key)) return;
    FSelectedColSet.insert(key);
    // The list keeps the caller's spelling; only the set holds the folded key.
    FSelectedCols.append(AFieldname);
  } else {
    if (!FSelectedColSet.remove(key)) return;
    // Removal compares folded names, so "ID" removes an entry added as "id".
    FSelectedCols.removeIf([&key](const QString &s) { return s.toCaseFolded() == key; });
  }
  emit changed();
}

void TKxGridSelection::SelectColumns(const QStringList &AFieldnames) {
  FSelectedCols.clear();
  FSelectedColSet.clear();
  for (const QString &name : AFieldnames) {
    const QString key = foldedName(name);
    if (FSelectedColSet.contains(key)) continue;
    FSelectedColSet.insert(key);
    FSelectedCols.append(name);
  }
  // Signals even when the list ends up unchanged.
  emit changed();
}

void TKxGridSelection::ResetColumnSelection() {
  if (FSelectedCols.isEmpty()) return;
  FSelectedCols.clear();
  FSelectedColSet.clear();
  emit changed();
}

void TKxGridSelection::ClickColumn(const QString &AFieldname, bool ACtrl) {
  const bool selected = IsColSelected(AFieldname);
  if (ACtrl) {
    SetColSelected(AFieldname, !selected);
    return;
  }
  // Without Ctrl the click always clears first, so a click on the only selected column leaves
  // none.
  FSelectedCols.clear();
  FSelectedColSet.clear();
  if (!selected) {
    FSelectedCols.append(AFieldname);
    FSelectedColSet.insert(foldedName(AFieldname));
  }
  emit changed();
}

// --- rows ------------------------------------------------------------------------------------------------

void TKxGridSelection::AddOrRemoveSelectedRowNum(int ARow) {
  if (FSelectedRowSet.remove(ARow)) {
    FSelectedRows.removeOne(ARow);
  } else {
    FSelectedRowSet.insert(ARow);
    FSelectedRows.append(ARow);
  }
  emit changed();
}

void TKxGridSelection::ToggleRows(int AFrom, int ATo, int ARowCount) {
  if (ARowCount <= 0) return;
  // Only rows inside the grid are toggled: walk the part of the range that lies inside it.
  const int step = ATo >= AFrom ? 1 : -1;
  // Example: AFrom 8, ATo 2, ARowCount 5 walks downward from row 4 to row 2, toggling rows 4, 3
  // and 2.
  const int first = std::clamp(AFrom, 0, ARowCount - 1), last = std::clamp(ATo, 0, ARowCount - 1);
  // A range lying wholly outside the grid toggles nothing and sends no signal; otherwise the
  // clamped ends would toggle an edge row.
  if ((step > 0 && (AFrom > ARowCount - 1 || ATo < 0)) || (step < 0 && (ATo > ARowCount - 1 || AFrom < 0))) return;
  for (int r = first;; r += step) {
    if (FSelectedRowSet.remove(r)) {
      FSelectedRows.removeOne(r);
    } else {
      FSelectedRowSet.insert(r);
      FSelectedRows.append(r);
    }
    // The end test comes after the toggle so that last is included, and a range of one row (first
    // equal to last) still runs once.
    if (r == last) break;
  }
  emit changed();
}

void TKxGridSelection::ClearSelectedRows() {
  if (FSelectedRows.isEmpty()) return;
  FSelectedRows.clear();
  FSelectedRowSet.clear();
  emit changed();
}

// --- cells and block -------------------------------------------------------------------------------------

bool TKxGridSelection::IsInSelectedCells(int ACol, int ARow) const {
  return !FSelectedCellSet.isEmpty() && FSelectedCellSet.contains(cellKey(ACol, ARow));
}

void TKxGridSelection::AddSelectedCell(const TCellCoord &ACell) {
  // The set holds each cell once, while the list may repeat it.
  FSelectedCells.append(ACell);
  FSelectedCellSet.insert(cellKey(ACell.X, ACell.Y));
  emit changed();
}

bool TKxGridSelection::BlockContains(int ACol, int ARow) const {
  if (!BlockPresent()) return false;
  const TCellCoord &s = FBlockSelectionStart, &e = FBlockSelectionEnd;
  // Corners are normalised, so a block drawn up and to the left covers the same cells as one drawn
  // down and to the right.
  return ACol >= std::min(s.X, e.X) && ACol <= std::max(s.X, e.X) && ARow >= std::min(s.Y, e.Y) &&
         ARow <= std::max(s.Y, e.Y);
}

void TKxGridSelection::SetBlockSelection(const TCellCoord &AStart, const TCellCoord &AEnd, bool ASelecting,
                                         bool ASelected) {
  FBlockSelectionStart = AStart;
  FBlockSelectionEnd = AEnd;
  FBlockSelecting = ASelecting;
  FBlockSelected = ASelected;
  emit changed();
}

void TKxGridSelection::ExtendBlock(const TCellCoord &ATo, const TCellCoord &AFrom) {
  if (FBlockSelecting) {
    FBlockSelectionEnd = ATo;
  } else {
    // A fresh block starts as Selecting, not Selected, until FinishBlock.
    FBlockSelectionStart = AFrom.IsValid() ? AFrom : ATo;
    FBlockSelectionEnd = ATo;
    FBlockSelecting = true;
    FBlockSelected = false;
  }
  emit changed();
}

void TKxGridSelection::FinishBlock() {
  // Only a block still being drawn is completed; otherwise nothing changes and no signal is sent.
  if (!FBlockSelecting || FBlockSelected) return;
  FBlockSelected = true;
  emit changed();
}

// Shared by ResetBlockSelection and Reset; it does not signal, so each caller emits once.
void TKxGridSelection::clearBlockAndCells() {
  FBlockSelecting = false;
  FBlockSelected = false;
  FBlockSelectionStart = TCellCoord();
  FBlockSelectionEnd = TCellCoord();
  FSelectedCells.clear();
  FSelectedCellSet.clear();
}

bool TKxGridSelection::blockAndCellsClear() const {
  return !FBlockSelecting && !FBlockSelected && !FBlockSelectionStart.IsValid() && !FBlockSelectionEnd.IsValid() &&
         FSelectedCells.isEmpty();
}

void TKxGridSelection::ResetBlockSelection() {
  if (blockAndCellsClear()) return;
  clearBlockAndCells();
  emit changed();
}

// --- all kinds -------------------------------------------------------------------------------------------

bool TKxGridSelection::ContainsCell(int ACol, int ARow) const {
  return IsRowSelected(ARow) || IsInSelectedCells(ACol, ARow) || BlockContains(ACol, ARow);
}

bool TKxGridSelection::IsEmpty() const {
  // A block counts only while it is being drawn or is complete; stored corners alone do not make
  // the selection non-empty.
  return FSelectedRows.isEmpty() && FSelectedCols.isEmpty() && FSelectedCells.isEmpty() && !BlockPresent();
}

void TKxGridSelection::Reset() {
  if (FSelectedRows.isEmpty() && FSelectedCols.isEmpty() && blockAndCellsClear()) return;
  FSelectedRows.clear();
  FSelectedRowSet.clear();
  FSelectedCols.clear();
  FSelectedColSet.clear();
  clearBlockAndCells();
  emit changed();
}

}  // namespace qrv
