/*
 * Produces the clipboard texts of a result frame's grids. Copy Rows and Copy Columns hand off to
 * BuildDelimitedText with a tab separator. Copy builds its text cell by cell through CellText,
 * which maps a grid column and a shown row to a table field and record through the grid's model.
 * Copy Column Name reads a column of the frame's table grid; in the record view, the current row
 * gives the index of that column.
 */
#include "grid/gridcopy.h"

#include "grid/delimitedtext.h"
#include "grid/gridframe.h"
#include "grid/memtablegridmodel.h"
#include "library/kxgrid.h"

namespace qrv {

namespace {

const QString kTab = QStringLiteral("\t");
const QString kCrLf = QStringLiteral("\r\n");

// The text of a cell of a grid of the frame: its column's field in the row's record, as stored (a NULL
// empty, a binary value in hexadecimal).
QString CellText(const TKxGrid *AGrid, int ACol, int ARow) {
  // A grid whose model is not a TMemTableGridModel yields an empty text for every cell.
  const auto *m = qobject_cast<const TMemTableGridModel *>(AGrid->DataModel());
  const TKxColumn *c = AGrid->GetColumn(ACol);
  if (!m || !c || !m->Table() || ARow < 0) return QString();
  const dal::MemTable &t = *m->Table();
  const int field = m->FieldIndex(c->Fieldname());
  // ARow is the 0-based shown row, and record numbers start at 1.
  const qsizetype row = t.rowOfRecNo(ARow + 1);
  return field < 0 || row < 0 ? QString() : t.rowText(row, field);
}

}  // namespace

QString GridCopyColumnsText(const TfraGridFrame &AFrame, bool AWithHeaders, bool AWithRowNum) {
  TDelimitedColumns cols;
  const QStringList names = AFrame.Grid()->SelectedCols();
  const QStringList fields = AFrame.FieldNames();
  // The selection order of the columns is kept. Each name takes the first frame field that matches
  // it, ignoring case; a name with no match gets -1 and is copied as empty cells.
  for (const QString &n : names) {
    cols.Names << n;
    int f = -1;
    for (int i = 0; i < fields.size() && f < 0; ++i)
      if (fields[i].compare(n, Qt::CaseInsensitive) == 0) f = i;
    cols.Fields << f;
  }
  return BuildDelimitedText(AFrame.Query(), cols, kTab, AWithHeaders, AWithRowNum);
}

QString GridCopyRowsText(const TfraGridFrame &AFrame, bool AWithHeaders, bool AWithRowNum) {
  // "\\t" goes through DelimitedSeparator and comes out as a tab; true limits the text to the
  // grid's selected rows.
  return BuildDelimitedText(AFrame, QStringLiteral("\\t"), AWithHeaders, AWithRowNum, true);
}

QString GridCopyText(const TfraGridFrame &AFrame, const TKxGrid *AGrid, bool AWithHeaders, bool AWithRowNum) {
  if (AGrid->SelectedAll()) return GridCopyColumnsText(AFrame, AWithHeaders, AWithRowNum);
  QString text;
  const TKxGridSelection *sel = AGrid->Selection();
  if (sel->BlockSelected()) {
    const TCellCoord a = sel->BlockSelectionStart(), b = sel->BlockSelectionEnd();
    // The block is normalized to its corners and its far edge clamped to the grid; a block from
    // column 5 back to column 2 in a 4-column grid gives c1 = 2 and c2 = min(5, 3) = 3.
    const int c1 = std::min(a.X, b.X), c2 = std::min(std::max(a.X, b.X), AGrid->ColumnCount() - 1);
    const int r1 = std::min(a.Y, b.Y), r2 = std::min(std::max(a.Y, b.Y), AGrid->RowCount() - 1);
    if (AWithHeaders) {
      QStringList names;
      if (AWithRowNum) names << QStringLiteral("#");
      for (int c = c1; c <= c2; ++c) names << AGrid->GetColumn(c)->Fieldname();
      text += names.join(kTab) + kCrLf;
    }
    for (int r = r1; r <= r2; ++r) {
      if (AWithRowNum) text += QString::number(r + 1) + kTab;
      for (int c = c1; c <= c2; ++c) {
        if (c > c1) text += kTab;
        text += CellText(AGrid, c, r);
      }
      text += kCrLf;
    }
    // Each line was ended with CR LF, so this drops the CR LF after the last block line.
    text.chop(kCrLf.size());
  }
  if (!sel->SelectedCells().isEmpty()) {
    // CR LF separates the block's lines from the picked cells that follow.
    if (!text.isEmpty()) text += kCrLf;
    for (const TCellCoord &cell : sel->SelectedCells()) text += CellText(AGrid, cell.X, cell.Y) + kCrLf;
    text.chop(kCrLf.size());
  }
  // This fallback applies only when there is neither a block nor a picked cell; the current cell
  // is then copied with no header and no row number.
  if (text.isEmpty() && !sel->BlockSelected() && sel->SelectedCells().isEmpty())
    text = CellText(AGrid, AGrid->Col(), AGrid->Row());
  return text;
}

QString GridCopyColumnName(const TfraGridFrame &AFrame, const TKxGrid *AGrid) {
  // The record view shows one table column per row, so its current row indexes a column of the
  // frame's table grid.
  if (AGrid == AFrame.RecordGrid()) {
    const TKxColumn *c = AFrame.Grid()->GetColumn(AGrid->Row());
    return c ? c->Fieldname() : QString();
  }
  const TKxColumn *c = AGrid->GetColumn(AGrid->Col());
  return c ? c->Fieldname() : QString();
}

}  // namespace qrv
