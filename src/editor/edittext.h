#pragma once
// The text work of the editor's commands: comment toggling, quoting, the program-string form of SQL, the
// indentation Enter carries on, the word under the pointer and the jumps between changed lines. Pure
// text: no widgets; the editor commands apply these to the editor as single undo steps.
#include <QList>
#include <QString>
#include <QStringView>

namespace qrv {

// Comments or uncomments the lines of a text with "-- ". Adding is chosen when a line that is not blank
// does not start (after its blanks) with "-- "; otherwise removing. Both first remove the markers that
// start the lines ("--" and one blank or TAB, after leading blanks and TABs, as often as they repeat);
// adding then puts "-- " at the start of every line. Line breaks are never touched: a line holding only
// "--" keeps its line, and lines keep their CR LF or LF.
QString ToggleComment(const QString &AText);

// "'" + the text with every "'" doubled + "'".
QString QuoteText(const QString &AText);
// A text of at least two characters that starts and ends with "'" loses those two, and of each pair of
// apostrophes inside one is kept (an apostrophe that is not doubled goes); any other text is unchanged.
QString DeQuoteText(const QString &AText);

// Each line as a program string: the line without its trailing blanks, one blank added, apostrophes
// doubled, in apostrophes, followed by "#13#10 +"; every line ends with CR LF. A text that ends with a
// line break has no extra empty line at its end.
QString SqlToProgramString(const QString &AText);

// What Enter carries to the new line: the blanks and TABs that start the line, up to the caret column.
QString EnterIndentation(QStringView ALine, int AColumn);

// The word (letters, digits and "_") that holds the character at AIndex of the line; when that character
// is no word character, the word that ends just before it. False when there is neither.
bool WordAt(QStringView ALine, int AIndex, int *AStart, int *ALength);

// The change record's next line after the caret's line: the first recorded line, in the order recorded,
// that is below it; -1 when there is none.
int NextChangeLine(const QList<int> &AChangedLines, int ACaretLine);
// Scanning the record from its last entry back, the first line above the caret's line; -1 when none.
int PrevChangeLine(const QList<int> &AChangedLines, int ACaretLine);

}  // namespace qrv
