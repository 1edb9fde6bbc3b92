#pragma once
// The SQL formatter: lays out the SQL of a query tab. It breaks lines before and after the main clauses,
// after commas and AND/OR, around BEGIN/END blocks and around parenthesised groups that hold clauses or
// lists, indents by TABs, collapses runs of blanks, joins back what fits within the editor's visible
// width, and separates statements by an empty line.
//
// Pure text: no widgets. The one input from the editor is the width measure, handed in, so the formatter
// runs headless. The text is cut into tokens by the program's one SQL lexer, in the dialect of the tab's
// database system; the formatter only ever changes the white space between tokens:
//   - comments, strings, quoted names ("...", [...], `...` in every dialect), dollar bodies and
//     "{$CMD ...}" command lines are copied exactly, line breaks and blanks inside them included;
//   - no line is joined onto a line that ends with a line comment or holds a command line, so nothing
//     ever moves into a comment or into a command;
//   - the indentation of BEGIN ... END and of expanded groups is kept beside the text, never in it.
// Linear in the length of the text: every token is looked at a fixed number of times, and the output is
// written once.
#include <QString>
#include <QStringView>
#include <functional>

#include "util/sqllexer.h"

namespace qrv {

// The editor's side of joining lines: a line may be joined when its width in the editor's font is not
// above the visible width. Without a TextWidth every line fits (an editor of unlimited width).
struct TSqlFormatWidth {
  qreal VisibleWidth = 0;
  std::function<qreal(QStringView)> TextWidth;

  bool Fits(QStringView ALine) const { return !TextWidth || TextWidth(ALine) <= VisibleWidth; }
  bool Measures() const { return bool(TextWidth); }
};

// The formatted text: every line ends with CR LF; lines start with ABaseTabs TABs plus the depth of the
// BEGIN blocks and expanded groups around them. Lines that start with a comment keep their own
// indentation. An empty line goes before a line that starts with a statement word (SELECT, INSERT,
// UPDATE, DELETE, CREATE, ALTER, IF, BEGIN, COMMIT, ROLLBACK, UNION followed by more on its line) at the
// same depth as the line before. A text of nothing but white space gives an empty text; a string or
// comment that the end of the text leaves open gets no line break after it.
QString FormatSQL(const QString &AText, int ABaseTabs = 0, const TSqlFormatWidth &AWidth = TSqlFormatWidth(),
                  const SqlDialect &ADialect = SqlDialect::generic());

// The base indentation for formatting a selection: the number of TABs that start the line.
int LeadingTabs(QStringView ALine);

}  // namespace qrv
