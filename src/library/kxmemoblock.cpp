/*
 * Handles a rectangular selection as a drag state plus two corners. BeginDrag, DragTo and EndDrag
 * follow the mouse, and Select sets the corners directly, ordering them by line. Spans turns the
 * corners into one column range per document line, clipped to the document and never cutting a
 * surrogate pair. Text, Delete, Paste and Indent all work through those spans, and each edit runs
 * as a single undo step.
 */
#include "library/kxmemoblock.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

namespace qrv {

namespace {

// True when col falls between a high and a low surrogate; for "a" followed by a pair, col 2 splits
// it.
bool SplitsPair(const QString &t, int col) {
  return col > 0 && col < t.size() && t.at(col).isLowSurrogate() && t.at(col - 1).isHighSurrogate();
}

// Clamped to the line first, so a column past the line's end stops at its end; a split pair moves
// the column back one.
int SnapLeft(const QString &t, int col) {
  col = std::clamp(col, 0, int(t.size()));
  return SplitsPair(t, col) ? col - 1 : col;
}

// A split pair moves the column forward one, so the span covers the whole character.
int SnapRight(const QString &t, int col) {
  col = std::clamp(col, 0, int(t.size()));
  return SplitsPair(t, col) ? col + 1 : col;
}

// Runs AEdit(cursor, span) for every span inside one undo step; true when the text changed.
template <typename F>
bool EditSpans(QTextDocument *ADoc, const QList<TKxBlockSelection::Span> &ASpans, F AEdit) {
  if (ASpans.isEmpty()) return false;
  // Comparing revisions reports whether any span really changed the text; the edit block makes all
  // spans one undo step.
  const int before = ADoc->revision();
  QTextCursor c(ADoc);
  c.beginEditBlock();
  for (int k = 0; k < ASpans.size(); ++k) {
    const TKxBlockSelection::Span &s = ASpans[k];
    const QTextBlock b = ADoc->findBlockByNumber(s.Line);
    // Lines past the document's end are skipped.
    if (!b.isValid()) continue;
    c.setPosition(b.position() + s.Left);
    c.setPosition(b.position() + s.Right, QTextCursor::KeepAnchor);
    AEdit(c, k);
  }
  c.endEditBlock();
  return ADoc->revision() != before;
}

}  // namespace

void TKxBlockSelection::Reset() {
  FStart = FEnd = NoCaretPosition();
  FSelecting = FSelected = false;
}

void TKxBlockSelection::BeginDrag(const TCaretPosition &ACorner) {
  Reset();
  FStart = ACorner;
  FSelecting = true;
}

void TKxBlockSelection::DragTo(const TCaretPosition &ACorner) {
  if (FSelecting) FEnd = ACorner;
}

bool TKxBlockSelection::EndDrag() {
  // Without a drag in progress, the earlier selection result stands.
  if (!FSelecting) return FSelected;
  FSelecting = false;
  // A drag that never moved (no DragTo) or ended on its start corner selects nothing.
  if (FEnd.Line < 0 || FEnd == FStart) {
    Reset();
    return false;
  }
  Select(FStart, FEnd);
  return true;
}

void TKxBlockSelection::Select(const TCaretPosition &AStart, const TCaretPosition &AEnd) {
  FStart = AStart;
  FEnd = AEnd;
  // Corners are ordered by line only.
  if (FEnd.Line < FStart.Line) std::swap(FStart, FEnd);
  FSelecting = false;
  // Selected only when both corners are real positions.
  FSelected = FStart.Line >= 0 && FEnd.Line >= 0;
}

QList<TKxBlockSelection::Span> TKxBlockSelection::Spans(const QTextDocument *ADocument) const {
  QList<Span> out;
  if (!ADocument || !Present()) return out;
  // Clipped to the document's last line.
  const int last = std::min(LastLine(), ADocument->blockCount() - 1);
  QTextBlock b = ADocument->findBlockByNumber(FirstLine());
  for (int line = FirstLine(); line <= last && b.isValid(); ++line, b = b.next()) {
    const QString t = b.text();
    // A block of no width stays so: both edges snap the same way.
    const int a = SnapLeft(t, LeftColumn());
    // The right edge never falls left of the left edge.
    const int b = LeftColumn() == RightColumn() ? a : std::max(a, SnapRight(t, RightColumn()));
    out.append(Span{line, a, b});
  }
  return out;
}

QString TKxBlockSelection::Text(const QTextDocument *ADocument) const {
  QStringList parts;
  for (const Span &s : Spans(ADocument))
    parts.append(ADocument->findBlockByNumber(s.Line).text().mid(s.Left, s.Right - s.Left));
  return parts.join(QStringLiteral("\r\n"));
}

bool TKxBlockSelection::Delete(QTextDocument *ADocument) const {
  return EditSpans(ADocument, Spans(ADocument), [](QTextCursor &c, int) {
    if (c.hasSelection()) c.removeSelectedText();
  });
}

bool TKxBlockSelection::Paste(QTextDocument *ADocument, const QString &AText) const {
  const QStringList lines = ClipboardLines(AText);
  if (lines.isEmpty()) return false;
  return EditSpans(ADocument, Spans(ADocument), [&](QTextCursor &c, int k) {
    // A single clipboard line goes into every block line; several lines go one per block line, so
    // "x","y" into a three-line block gives x, y, and an emptied third span.
    const QString piece = lines.size() == 1 ? lines.first() : (k < lines.size() ? lines.at(k) : QString());
    if (c.hasSelection()) c.removeSelectedText();
    if (!piece.isEmpty()) c.insertText(piece);
  });
}

bool TKxBlockSelection::Indent(QTextDocument *ADocument) const {
  QList<Span> spans = Spans(ADocument);
  // Zero-width spans insert the Tab at the left column without removing anything.
  for (Span &s : spans) s.Right = s.Left;
  return EditSpans(ADocument, spans, [](QTextCursor &c, int) { c.insertText(QStringLiteral("\t")); });
}

QStringList TKxBlockSelection::ClipboardLines(const QString &AText) {
  QStringList out;
  if (AText.isEmpty()) return out;
  qsizetype a = 0;
  const qsizetype n = AText.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = AText.at(i);
    if (c != u'\r' && c != u'\n') continue;
    out.append(AText.mid(a, i - a));
    // CR LF counts as one break, so "a\r\nb\n" gives "a","b": a trailing break adds no empty line,
    // and empty text gives no lines, so Paste does nothing.
    if (c == u'\r' && i + 1 < n && AText.at(i + 1) == u'\n') ++i;
    a = i + 1;
  }
  if (a < n) out.append(AText.mid(a));
  return out;
}

}  // namespace qrv
