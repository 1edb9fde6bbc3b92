#include "editor/sqlgutter.h"

#include <QPainter>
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
  UpdateWidth();
  QPainter p(this);
  p.setFont(FMemo->font());
  p.setPen(FMemo->HighlightOptions()->ColorDigits());
  const QFontMetrics fm(FMemo->font());
  const QWidget *vp = FMemo->viewport();
  const int offset = mapFromGlobal(vp->mapToGlobal(QPoint(0, 0))).y();
  const int first = FirstShownLine() - 1, last = LastShownLine() - 1;
  // Only the changes on screen are looked up.
  std::unordered_set<int> changed;
  for (int l : FMemo->ChangedLines())
    if (l >= first && l <= last) changed.insert(l);
  const QBrush changeBrush{QColor(kChangeTrackColor)};
  QTextBlock b = FMemo->document()->findBlockByNumber(first);
  for (int line = first; line <= last && b.isValid(); ++line, b = b.next()) {
    const QRect caret = FMemo->cursorRect(QTextCursor(b));
    const int lineHeight = std::max(fm.height(), caret.height());
    const QRect r(2, caret.top() + offset, width() - 2, lineHeight);
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, QString::number(line + 1));
    FPainted.append(line + 1);
    if (changed.count(line)) {
      p.fillRect(QRect(width() - 2, r.top(), 2, r.height() + 1), changeBrush);
      FPaintedChanges.append(line + 1);
    }
  }
}

}  // namespace qrv
