/*
 * Splits a text into lines that keep their own breaks, so each helper works on a line's body and
 * writes the break back exactly as it was. ToggleComment decides add or remove once for the whole
 * text, then strips and optionally prefixes each line; the other functions scan one line, or the
 * list of recorded change lines, and keep no state.
 */
#include "editor/edittext.h"

namespace qrv {

namespace {

bool IsBlank(QChar c) { return c == u' ' || c == u'\t'; }

// The lines of a text, each with its own line break (the last may have none).
QList<QStringView> LinesWithBreaks(QStringView text) {
  QList<QStringView> lines;
  qsizetype start = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'\n') {
      lines.append(text.mid(start, i + 1 - start));
      start = i + 1;
    }
  }
  // A last line without LF is kept, but a text ending in LF gives no empty entry: "a\nb\n" gives
  // "a\n" and "b\n"; an empty text gives no lines.
  if (start < text.size()) lines.append(text.mid(start));
  return lines;
}

// The line without its line break, and the break.
void SplitBreak(QStringView line, QStringView *body, QStringView *brk) {
  qsizetype n = line.size();
  // LF is taken off before CR, so "x\r\n" splits into "x" and "\r\n", and a trailing lone CR is
  // split off as well.
  if (n > 0 && line[n - 1] == u'\n') --n;
  if (n > 0 && line[n - 1] == u'\r') --n;
  *body = line.left(n);
  *brk = line.mid(n);
}

bool IsWordChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

}  // namespace

QString ToggleComment(const QString &AText) {
  const QList<QStringView> lines = LinesWithBreaks(AText);
  bool add = false;
  for (QStringView line : lines) {
    QStringView body, brk;
    SplitBreak(line, &body, &brk);
    const QStringView t = body.trimmed();
    // Blank lines never decide. The check asks for a space after "--", so "--x" or "--" followed
    // by a TAB counts as uncommented and makes the whole text get markers.
    if (!t.isEmpty() && !t.startsWith(u"-- ")) {
      add = true;
      break;
    }
  }
  QString out;
  out.reserve(AText.size() + (add ? 3 * (lines.size() + 1) : 0));
  for (QStringView line : lines) {
    QStringView body, brk;
    SplitBreak(line, &body, &brk);
    // Every marker that starts the line: blanks, "--", one blank or TAB; the blanks before it stay.
    QString kept = body.toString();
    for (;;) {
      qsizetype i = 0;
      while (i < kept.size() && IsBlank(kept.at(i))) ++i;
      // The marker needs a third character, so a line of just "--" stays. With adding, "  -- -- x"
      // loses both markers to "  x" and becomes "--   x".
      if (i + 2 < kept.size() && kept.at(i) == u'-' && kept.at(i + 1) == u'-' && IsBlank(kept.at(i + 2)))
        kept.remove(i, 3);
      else
        break;
    }
    // The new marker goes at column 0, before the kept leading blanks.
    if (add) out += u"-- ";
    out += kept;
    out += brk;
  }
  return out;
}

QString QuoteText(const QString &AText) {
  QString s = AText;
  s.replace(u'\'', QStringLiteral("''"));
  // For example, it's becomes 'it''s'.
  return u'\'' + s + u'\'';
}

QString DeQuoteText(const QString &AText) {
  // A single "'" is shorter than two and comes back unchanged.
  if (AText.size() < 2 || !AText.startsWith(u'\'') || !AText.endsWith(u'\'')) return AText;
  const QStringView inner = QStringView(AText).mid(1, AText.size() - 2);
  QString out;
  out.reserve(inner.size());
  for (qsizetype i = 0; i < inner.size(); ++i) {
    if (inner[i] != u'\'') {
      out += inner[i];
    } else if (i + 1 < inner.size() && inner[i + 1] == u'\'') {
      out += u'\'';
      ++i;
    }
  }
  return out;
}

QString SqlToProgramString(const QString &AText) {
  QString out;
  for (QStringView line : LinesWithBreaks(AText)) {
    QStringView body, brk;
    SplitBreak(line, &body, &brk);
    qsizetype n = body.size();
    while (n > 0 && body[n - 1].unicode() <= 32) --n;
    // For example, "select 'x'  " becomes "'select ''x'' '#13#10 +" followed by CR LF.
    QString s = body.left(n).toString() + u' ';
    s.replace(u'\'', QStringLiteral("''"));
    out += u'\'' + s + QStringLiteral("'#13#10 +\r\n");
  }
  return out;
}

QString EnterIndentation(QStringView ALine, int AColumn) {
  // The column is clamped, so a negative column gives no indentation and one past the end scans
  // the whole line.
  const qsizetype limit = qBound(qsizetype(0), qsizetype(AColumn), ALine.size());
  qsizetype n = 0;
  while (n < limit && IsBlank(ALine[n])) ++n;
  return ALine.left(n).toString();
}

bool WordAt(QStringView ALine, int AIndex, int *AStart, int *ALength) {
  qsizetype i = AIndex;
  if (i < 0 || i > ALine.size()) return false;
  // Falling back one character: in "ab cd" at index 2, the blank, the word found is "ab", start 0,
  // length 2.
  if (i == ALine.size() || !IsWordChar(ALine[i])) {
    if (i == 0 || !IsWordChar(ALine[i - 1])) return false;
    --i;
  }
  qsizetype start = i, end = i + 1;
  while (start > 0 && IsWordChar(ALine[start - 1])) --start;
  while (end < ALine.size() && IsWordChar(ALine[end])) ++end;
  *AStart = int(start);
  *ALength = int(end - start);
  return true;
}

int NextChangeLine(const QList<int> &AChangedLines, int ACaretLine) {
  for (int line : AChangedLines)
    if (line > ACaretLine) return line;
  return -1;
}

int PrevChangeLine(const QList<int> &AChangedLines, int ACaretLine) {
  for (qsizetype i = AChangedLines.size() - 1; i >= 0; --i)
    if (AChangedLines[i] < ACaretLine) return AChangedLines[i];
  return -1;
}

}  // namespace qrv
