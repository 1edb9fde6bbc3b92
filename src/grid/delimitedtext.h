#pragma once
// Delimited text of a result frame's rows: the text the clipboard commands and the text export build.
//
// Cells are separated by the separator, lines end with CR LF (the last line too), an optional header
// line holds the columns' field names and optional row numbers lead every line (header "#"). Rows come
// in the grid's shown order and are numbered by their shown position (1-based), so a sorted result is
// copied as it is seen. A NULL is an empty text, a binary value its hexadecimal text; values keep their
// own line breaks and every other character, NUL included.
//
// The text is built straight from the memory table (no SQL is involved), so no field name, however
// quoted, can break it.
#include <QList>
#include <QString>
#include <QStringList>

#include "dal/memtable.h"

namespace qrv {

class TKxGrid;
class TfraGridFrame;

// The separator a separator text stands for: a tab for the two characters backslash and t (either
// case), otherwise the text as given.
QString DelimitedSeparator(const QString &ASeparatorText);

// The columns written: their field names (the header line) and the fields of the table they read.
struct TDelimitedColumns {
  QStringList Names;
  QList<int> Fields;  // -1: a column that shows no field (an empty cell)
};

// The columns of a grid in display order, fields looked up by the frame.
TDelimitedColumns GridDelimitedColumns(const TfraGridFrame &AFrame);

// The text of the records of ATable in its current order. ARows: shown positions (0-based) to write,
// in any order and with repeats (each written once, in shown order); null writes every record.
QString BuildDelimitedText(const dal::MemTable &ATable, const TDelimitedColumns &AColumns, const QString &ASeparator,
                           bool AWithHeaders, bool AWithRowNum, const QList<int> *ARows = nullptr);

// The frame's tabular grid: every column in display order; all rows, or with ASelectedRowsOnly the
// grid's selected rows. ASeparatorText as DelimitedSeparator takes it. A record being edited is
// written as it stands in the editor's buffer only once posted: the caller posts it first.
QString BuildDelimitedText(const TfraGridFrame &AFrame, const QString &ASeparatorText, bool AWithHeaders,
                           bool AWithRowNum, bool ASelectedRowsOnly);

}  // namespace qrv
