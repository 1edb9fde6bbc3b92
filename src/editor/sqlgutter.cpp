#include "editor/sqlgutter.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <algorithm>
#include <unordered_set>

#include "core/theme.h"
#include "library/kxhighlightoptions.h"
#include "library/kxmemo.h"

namespace qrv {

TSqlGutter::TSqlGutter(TKxMemo *AMemo, QWidget *AParent) : QWidget(AParent), FMemo(AMemo) {
  setObjectName(QStringLiteral("pbGutter"));
  setFixedWidth(40);
  AMemo->SetGutter(this);
  connect(AMemo, &QPlainTextEdit::updateRequest, this, [this] {
    UpdateWidth();
    update();
  });
}

int TSqlGutter::GutterWidthFor(const QFontMetrics &AMetrics, int ALastLineNumber) {
  return std::max(22, AMetrics.horizontalAdvance(QString::number(ALastLineNumber) + u'0'));
}

int TSqlGutter::FirstShownLine() const {
  return FMemo ? FMemo->cursorForPosition(QPoint(0, 0)).blockNumber() + 1 : 1;
}

int TSqlGutter::LastShownLine() const {
  if (!FMemo) return 1;
  const QWidget *vp = FMemo->viewport();
  return FMemo->cursorForPosition(QPoint(0, vp->height() - 1)).blockNumber() + 1;
}

void TSqlGutter::UpdateWidth() {
  if (!FMemo) return;
  const int w = GutterWidthFor(QFontMetrics(FMemo->font()), LastShownLine());
  if (width() != w) setFixedWidth(w);
}

void TSqlGutter::paintEvent(QPaintEvent *) {
  FPainted.clear();
  FPaintedChanges.clear();
  if (!FMemo) return;
  const int first = FirstShownLine() - 1, last = LastShownLine() - 1;
  const QFontMetrics fm(FMemo->font());
  const int w = GutterWidthFor(fm, last + 1);
  if (width() != w) setFixedWidth(w);
  QPainter p(this);
  p.setFont(FMemo->font());
  p.setPen(FMemo->HighlightOptions()->ColorDigits());
  const QWidget *vp = FMemo->viewport();
  const int offset = mapFromGlobal(vp->mapToGlobal(QPoint(0, 0))).y();
  // Only the changes on screen are looked up.
  std::unordered_set<int> changed;
  for (int l : FMemo->ChangedLines())
    if (l >= first && l <= last) changed.insert(l);
  const QColor changeColor(kChangeTrackColor);
  QTextBlock b = FMemo->document()->findBlockByNumber(first);
  if (!b.isValid()) return;
  // Block tops from the layout, placed by the caret rectangle of the first block shown.
  QAbstractTextDocumentLayout *layout = FMemo->document()->documentLayout();
  const double shift = FMemo->cursorRect(QTextCursor(b)).top() - layout->blockBoundingRect(b).top();
  for (int line = first; line <= last && b.isValid(); ++line, b = b.next()) {
    const QRectF br = layout->blockBoundingRect(b);
    const int top = int(br.top() + shift) + offset;
    const int lineHeight = b.layout() && b.layout()->lineCount() > 0 ? int(b.layout()->lineAt(0).height()) : fm.height();
    p.drawText(QPointF(2, top + (lineHeight - fm.height()) / 2.0 + fm.ascent()), QString::number(line + 1));
    FPainted.append(line + 1);
    if (changed.count(line)) {
      p.fillRect(QRect(width() - 2, top, 2, lineHeight + 1), changeColor);
      FPaintedChanges.append(line + 1);
    }
  }
}

}  // namespace qrv
