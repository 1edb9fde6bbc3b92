#pragma once
// The SQL set-up of an editor (TKxMemo): the colouring rules and word lists every SQL tab's editor gets,
// the colours of the dark and light themes with the two extra rules (outlined cross-database references,
// command lines), and the texts of the position line below the editor. No window of its own: it sets
// properties of the editor it is given.
#include <QColor>
#include <QString>
#include <QStringList>

namespace qrv {

class TKxMemo;

// Reads a word list (Keywords.ini, Functions.ini): its encoding told by its byte-order mark (UTF-8,
// UTF-16 LE or BE); without one UTF-8, and bytes that are not UTF-8 are read as Latin-1 (one character
// per byte, nothing lost). One entry per line, kept as written; blank lines and lines whose first
// non-blank character is ";" or "[" are dropped. A file that cannot be read gives an empty list and the
// error text in error (optional); a readable file leaves error empty.
QStringList LoadSqlWordList(const QString &path, QString *error = nullptr);

// Sets up an editor for SQL: word delimiters, string and comment markers, block selection, and the key
// words and functions of "Keywords.ini" and "Functions.ini" in settingsDir. Returns the error texts of
// the lists that could not be read, joined by a line break; empty when both were read. A list that could
// not be read leaves its words empty (no colouring of them), never the editor half set up.
QString InitSQLMemoHighlights(TKxMemo *memo, const QString &settingsDir);

// The colours of an SQL editor in one theme.
struct TSqlMemoColors {
  QColor ColorKeyWord, ColorFunction, ColorComment, ColorStrConst, ColorDigits, FoundTextColor, CurrLineColor,
      TextColor;
};
TSqlMemoColors SqlMemoColorsFor(bool dark);

// The two extra rules of an SQL editor.
QString CrossDbReferenceRegEx();   // "@@@[a].[b].[c].[d].[e]", outlined in the function colour
QString CommandLineRegEx();        // "{$CMD ...}", in the digit colour

// Gives the editor the colours of the theme and its two extra rules. Run again on every change of the
// theme: the rules of the last run are replaced (rules of the editor other than these two stay), so
// the editor never holds a second set. Returns the found-text colour for the window's find-mark brush.
QColor ApplySQLMemoTheme(TKxMemo *memo, bool dark);

// The position line: "Ln: %d    Col: %d    Pos: %d", with "    Sel: %d | %d" (selection length, its
// line count) when text is selected.
QString MemoPositionText(const TKxMemo *memo);
// "Length: %d    Lines: %d": the text's length with CR LF between lines, and the line count.
QString MemoTotalText(const TKxMemo *memo);

}  // namespace qrv
