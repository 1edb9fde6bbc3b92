#pragma once
// The clipboard texts of a result frame: Copy (the current cell, a block and picked cells), Copy Rows,
// Copy Columns and Copy Column Name. Cells are separated by tabs and lines by CR LF; with headers a line
// of field names comes first, with row numbers every line starts with the row's shown position (header
// "#"). Rows are taken in the shown order; a column copies the field it shows, wherever it was moved.
#include <QString>

namespace qrv {

class TfraGridFrame;
class TKxGrid;

// Copy in AGrid (the frame's table or its record view): after "Select All" the text of Copy Columns;
// else a completed block's lines, then every picked cell on a line of its own; with neither, the
// current cell's text alone (no header, no row number). No CR LF after the last line.
QString GridCopyText(const TfraGridFrame &AFrame, const TKxGrid *AGrid, bool AWithHeaders, bool AWithRowNum);
// Copy Rows: the selected rows of the table in shown order, every column in display order, each line
// ended by CR LF.
QString GridCopyRowsText(const TfraGridFrame &AFrame, bool AWithHeaders, bool AWithRowNum);
// Copy Columns: every row, the selected columns in the order they were selected, each line ended by
// CR LF.
QString GridCopyColumnsText(const TfraGridFrame &AFrame, bool AWithHeaders, bool AWithRowNum);
// Copy Column Name: the current column's field name of AGrid (in the record view, the field of the
// current row); empty when there is none.
QString GridCopyColumnName(const TfraGridFrame &AFrame, const TKxGrid *AGrid);

}  // namespace qrv
