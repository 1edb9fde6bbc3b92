/*
 * Paints the line numbers of a TKxMemo editor and sizes itself to the widest number on screen. The
 * constructor registers the gutter with the editor, repaints it on every updateRequest and calls
 * PrepareFor on documentComing, so a width is set before a new text is shown. paintEvent walks the
 * blocks from the first one shown and collects each row's top and height. It marks the changed
 * lines, folds all of this into a hash key, and redraws its cached pixmap only when the key
 * differs. Block numbers are 0-based inside and 1-based in the painted lists and numbers.
 */
#include "editor/sqlgutter.h"

#include <QAbstractTextDocumentLayout>
#include <QLayout>
#include <QPainter>
#include <QTextDocument>
#include <QTextLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <algorithm>
#include <vector>

#include "core/theme.h"
#include "library/kxhighlightoptions.h"
#include "library/kxmemo.h"

namespace qrv {

TSqlGutter::TSqlGutter(TKxMemo *AMemo, QWidget *AParent) : QWidget(AParent), FMemo(AMemo) {
  setObjectName(QStringLiteral("pbGutter"));
  setFixedWidth(40);
  AMemo->SetGutter(this);
  // Every scroll, edit and caret blink of the editor: the paint works out the lines on screen and sets
  // the width they need.
  connect(AMemo, &QPlainTextEdit::updateRequest, this, qOverload<>(&QWidget::update));
  connect(AMemo, &TKxMemo::documentComing, this, &TSqlGutter::PrepareFor);
}

int TSqlGutter::GutterWidthFor(const QFontMetrics &AMetrics, int ALastLineNumber) {
  return std::max(22, AMetrics.horizontalAdvance(QString::number(ALastLineNumber) + u'0'));
}

int TSqlGutter::FirstShownLine() const {
  return FMemo && FMemo->FirstShownBlock().isValid() ? FMemo->FirstShownBlock().blockNumber() + 1 : 1;
}

int TSqlGutter::LastShownLine() const {
  if (!FMemo) return 1;
  const QWidget *vp = FMemo->viewport();
  // The block under the viewport's bottom pixel row, so a line only partly on screen counts as
  // shown.
  return FMemo->cursorForPosition(QPoint(0, vp->height() - 1)).blockNumber() + 1;
}

void TSqlGutter::UpdateWidth() {
  if (!FMemo) return;
  const int w = GutterWidthFor(QFontMetrics(FMemo->font()), LastShownLine());
  // The width is set only on a change, so an unchanged width causes no new layout.
  if (width() != w) setFixedWidth(w);
}

void TSqlGutter::PrepareFor(const QTextDocument *ADocument) {
  if (!FMemo || !ADocument) return;
  // An estimate of the rows on screen, before any layout exists; the spacing is floored at 1 so a
  // zero spacing cannot divide by zero (a 400-pixel viewport with 16-pixel lines gives 26 rows).
  const int rows = FMemo->viewport()->height() / std::max(1, FMemo->fontMetrics().lineSpacing()) + 1;
  // The last number shown first is the smaller of the block count and the rows: a 10-line text
  // needs the width of "10", a 1000-line text in 26 rows that of "26".
  const int w = GutterWidthFor(QFontMetrics(FMemo->font()), std::min(ADocument->blockCount(), std::max(rows, 1)));
  if (width() == w) return;
  setFixedWidth(w);
  // Activating the parent's layout passes the new width on to the editor now, before the new text
  // is laid out at the old width.
  if (parentWidget() && parentWidget()->layout()) parentWidget()->layout()->activate();
}

void TSqlGutter::paintEvent(QPaintEvent *) {
  FPainted.clear();
  FPaintedChanges.clear();
  FPaintedTops.clear();
  if (!FMemo) return;
  QTextBlock b = FMemo->FirstShownBlock();
  if (!b.isValid()) return;
  const int first = b.blockNumber();
  // The laid-out numbers are dropped when the font changes or when they grow past 4 × rows + 200
  // entries (30 rows allow 320); resetting FCacheKey to 0 forces a redraw, since a real key is
  // never 0.
  if (FNumbersFont != FMemo->font() || FNumbers.size() > 4 * std::max(1, FPaintedRows) + 200) {
    FNumbers.clear();
    FNumbersFont = FMemo->font();
    FLineHeight = QFontMetrics(FNumbersFont).height();
    FCacheKey = 0;
  }
  const QWidget *vp = FMemo->viewport();
  // Maps the viewport's top into gutter coordinates, so each number lines up with its text.
  const int offset = mapFromGlobal(vp->mapToGlobal(QPoint(0, 0))).y();
  // Block tops from the layout, placed by the caret rectangle of the first block shown; the lines on
  // screen are those whose top lies above the viewport's bottom.
  QAbstractTextDocumentLayout *layout = FMemo->document()->documentLayout();
  FRows.clear();
  double top = FMemo->cursorRect(QTextCursor(b)).top();
  for (QTextBlock r = b; r.isValid(); r = r.next()) {
    // Stops at the first block whose top is at or below the viewport's bottom, but always keeps at
    // least one row.
    if (top >= vp->height() && !FRows.empty()) break;
    // The height of the block's first line, so a wrapped line's number sits on that first line;
    // FLineHeight serves when the block has no layout yet.
    const int h = r.layout() && r.layout()->lineCount() > 0 ? int(r.layout()->lineAt(0).height()) : FLineHeight;
    FRows.push_back({int(top) + offset, h, false});
    // Advances by the whole block, skipping the extra lines of a wrapped line.
    top += layout->blockBoundingRect(r).height();
  }
  FPaintedRows = int(FRows.size());
  const int last = first + int(FRows.size()) - 1;
  const int w = GutterWidthFor(QFontMetrics(FNumbersFont), last + 1);
  if (width() != w) setFixedWidth(w);
  // Only the changes on screen are looked up.
  for (int l : FMemo->ChangedLines())
    if (l >= first && l <= last) FRows[size_t(l - first)].Changed = true;

  // What is painted depends on these alone: a paint that finds them unchanged (a caret blink, an edit
  // within a line) copies the picture of the last one.
  const QColor digits = FMemo->HighlightOptions()->ColorDigits();
  const qreal dpr = devicePixelRatioF();
  size_t key = qHashMulti(size_t(0x9e3779b9), first, width(), height(), digits.rgba(), int(dpr * 100));
  for (size_t i = 0; i < FRows.size(); ++i) {
    key = qHashMulti(key, FRows[i].Top, FRows[i].Height, FRows[i].Changed);
    FPainted.append(first + int(i) + 1);
    FPaintedTops.append(FRows[i].Top);
    if (FRows[i].Changed) FPaintedChanges.append(first + int(i) + 1);
  }
  // 0 is kept for "no picture".
  if (key == 0) key = 1;
  // A change of size or pixel ratio also forces a redraw.
  if (key != FCacheKey || FCache.size() != size() * dpr) {
    FCache = QPixmap(size() * dpr);
    FCache.setDevicePixelRatio(dpr);
    FCache.fill(Qt::transparent);
    QPainter p(&FCache);
    p.setFont(FNumbersFont);
    p.setPen(digits);
    const QColor changeColor(kChangeTrackColor);
    for (size_t i = 0; i < FRows.size(); ++i) {
      const int line = first + int(i);
      auto it = FNumbers.find(line);
      if (it == FNumbers.end()) {
        // Each number is laid out once per font and reused by later paints while it stays in
        // FNumbers.
        it = FNumbers.insert(line, QStaticText(QString::number(line + 1)));
        it->setTextFormat(Qt::PlainText);
        it->prepare(QTransform(), FNumbersFont);
      }
      // Centres the digits in the row: with a row height of 18 and a font height of 16 the number
      // sits 1 pixel below the row's top.
      p.drawStaticText(QPointF(2, FRows[i].Top + (FRows[i].Height - FLineHeight) / 2.0), *it);
      // A 2-pixel bar at the right edge, one pixel taller than the row, so the bars of consecutive
      // changed lines touch.
      if (FRows[i].Changed) p.fillRect(QRect(width() - 2, FRows[i].Top, 2, FRows[i].Height + 1), changeColor);
    }
    FCacheKey = key;
  }
  QPainter p(this);
  p.drawPixmap(0, 0, FCache);
}

}  // namespace qrv
