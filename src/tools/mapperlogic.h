#pragma once
// The script mapper's work without its window: reading a table copied from a spreadsheet into rows, and
// expanding a text template once per row. Pure data: no widgets, no clipboard.
//
// Spreadsheet text: lines end with CR LF, CR or LF; cells are separated by a tab. The first line is the
// header. A cell that starts with a double quote and ends with one (before a tab, a line break or the end
// of the text) is a quoted cell: a tab or a line break inside it belongs to the cell and "" stands for one
// quote. A cell whose quotes do not close that way is read as it stands.
//
// Template: a placeholder is "{$" + a name of word characters (letters and digits of any script, "_") +
// "}". It stands for the column of that name, ignoring case.
#include <QString>
#include <QStringList>
#include <vector>

#include "dal/rowset.h"

namespace qrv {

namespace dal {
class MemTable;
}

// True when the text holds only characters up to and including the space (also for an empty text).
bool IsBlankText(QStringView AText);

// The column name a header cell gives: upper case in the user's locale, every space replaced by "_".
QString MapperColumnName(const QString &AHeaderCell);

// A pasted table.
struct TMapperTable {
  QStringList Columns;  // the column names, in the header's order
  dal::RowSetPtr Rows;  // one WideMemo field per column; one row per non-blank data line
  QString Error;        // why the text gives no table (a nameless or repeated column); Rows is then null
};

// Reads spreadsheet text (see above). The header's cells give the columns (as many as its tabs + 1); a
// data line that is blank (IsBlankText) is skipped; a shorter line gets empty texts for its missing cells
// and cells beyond the last column are dropped. A header cell whose name is empty, or a name that an
// earlier column already has (ignoring case), gives Error and no rows. Blank text gives no columns, no
// rows and no error.
TMapperTable ReadSpreadsheetText(const QString &AText);

// The placeholder pattern: "{$" + word characters + "}", the name the first group.
QString PlaceholderRegEx();

// A template read once: its literal pieces and its placeholders in order.
class TMapperTemplate {
 public:
  explicit TMapperTemplate(const QString &ATemplate);

  // The names of the placeholders, in the order they stand in the template (repeats included).
  QStringList PlaceholderNames() const;

  // The template expanded once per record of ATable, in the table's current order (its sort, when it
  // has one), each copy appended directly after the previous one. Each placeholder gives the text of
  // its column's value in that record; a value is inserted as it is (a placeholder text, "$1" or "\1"
  // in a value stays as written). False with AError ("Field 'X' not found") when a placeholder names
  // no column; AOut is then left empty.
  bool Expand(const dal::MemTable &ATable, QString *AOut, QString *AError = nullptr) const;

 private:
  struct TPiece {
    QString Literal;  // text before the placeholder (or the tail, for the last piece)
    QString Name;     // the placeholder's name; empty for the tail
  };
  std::vector<TPiece> FPieces;
};

}  // namespace qrv
