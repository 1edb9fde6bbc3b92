/*
 * Turns a memory table's records into delimited text. DelimitedSeparator maps a separator text to
 * the separator. GridDelimitedColumns pairs each grid column's field name with the table field it
 * reads. The table-level BuildDelimitedText writes an optional header line and then one line per
 * record. The frame-level overload ties these together and passes the grid's selected rows when
 * only those are wanted.
 */
#include "grid/delimitedtext.h"

#include <algorithm>
#include <vector>

#include "grid/gridframe.h"
#include "library/kxgrid.h"

namespace qrv {

QString DelimitedSeparator(const QString &ASeparatorText) {
  // The comparison ignores case, so "\T" also becomes a tab; any other text, including an empty
  // one, is used verbatim.
  if (ASeparatorText.compare(QLatin1String("\\t"), Qt::CaseInsensitive) == 0) return QStringLiteral("\t");
  return ASeparatorText;
}

TDelimitedColumns GridDelimitedColumns(const TfraGridFrame &AFrame) {
  TDelimitedColumns cols;
  const TKxGrid *g = AFrame.Grid();
  // Grid column i gives header name i and field i; the two lists stay the same length, and
  // BuildDelimitedText reads cells through Fields.
  for (int i = 0; i < g->ColumnCount(); ++i) {
    const TKxColumn *c = g->GetColumn(i);
    cols.Names << c->Fieldname();
    cols.Fields << AFrame.FieldOfColumn(c);
  }
  return cols;
}

QString BuildDelimitedText(const dal::MemTable &ATable, const TDelimitedColumns &AColumns, const QString &ASeparator,
                           bool AWithHeaders, bool AWithRowNum, const QList<int> *ARows) {
  static const QString kCrLf = QStringLiteral("\r\n");
  QString out;
  if (AWithHeaders) {
    if (AWithRowNum) out += u'#' + ASeparator;
    out += AColumns.Names.join(ASeparator);
    out += kCrLf;
  }
  // An inactive table yields only the header line, or an empty string when there are no headers.
  if (!ATable.active()) return out;
  const qsizetype count = ATable.recordCount();
  // The shown positions to write, ascending and each once.
  std::vector<qsizetype> positions;
  if (ARows) {
    positions.reserve(size_t(ARows->size()));
    for (int r : *ARows)
      if (r >= 0 && r < count) positions.push_back(r);
    std::sort(positions.begin(), positions.end());
    // Out-of-range positions are dropped, then the rest are sorted and deduplicated; with 10
    // records, {5, 2, 5, -1, 12} becomes {2, 5}.
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  }
  const qsizetype n = ARows ? qsizetype(positions.size()) : count;
  const int nCols = int(AColumns.Fields.size());
  const dal::RowSet *rs = ATable.rows().get();
  const qsizetype stored = rs ? rs->rowCount() : 0;
  // Only a capacity hint: about 8 characters per cell plus 2 for CR LF on each line.
  out.reserve(out.size() + n * (nCols * 8 + 2));
  for (qsizetype i = 0; i < n; ++i) {
    const qsizetype pos = ARows ? positions[size_t(i)] : i;
    // Positions are 0-based and record numbers 1-based; rowOfRecNo maps the shown record to its
    // physical row, and a negative result gives a line of empty cells.
    const qsizetype row = ATable.rowOfRecNo(pos + 1);
    if (AWithRowNum) {
      out += QString::number(pos + 1);
      out += ASeparator;
    }
    // Rows at or past the stored row set's count, or rows with an overlay, must go through the
    // table's rowText; only the others are read straight from the row set.
    const bool plain = row < stored && !ATable.rowOverlay(row);
    for (int c = 0; c < nCols; ++c) {
      if (c > 0) out += ASeparator;
      const int f = AColumns.Fields[c];
      // The separator is already written, so a column without a field or a missing row still keeps
      // every later cell in its place.
      if (f < 0 || row < 0) continue;
      if (plain) out += rs->text(row, f);
      else out += ATable.rowText(row, f);
    }
    out += kCrLf;
  }
  return out;
}

QString BuildDelimitedText(const TfraGridFrame &AFrame, const QString &ASeparatorText, bool AWithHeaders,
                           bool AWithRowNum, bool ASelectedRowsOnly) {
  const TDelimitedColumns cols = GridDelimitedColumns(AFrame);
  const QString sep = DelimitedSeparator(ASeparatorText);
  if (!ASelectedRowsOnly) return BuildDelimitedText(AFrame.Query(), cols, sep, AWithHeaders, AWithRowNum);
  const QList<int> rows = AFrame.Grid()->SelectedRows();
  return BuildDelimitedText(AFrame.Query(), cols, sep, AWithHeaders, AWithRowNum, &rows);
}

}  // namespace qrv
