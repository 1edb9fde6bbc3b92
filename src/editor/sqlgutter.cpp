#include "editor/sqlgutter.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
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
  FPaintedTops.clear();
  if (!FMemo) return;
  const int first = FirstShownLine() - 1;
  QTextBlock b = FMemo->document()->findBlockByNumber(first);
  if (!b.isValid()) return;
  const QFontMetrics fm(FMemo->font());
  const QWidget *vp = FMemo->viewport();
  const int offset = mapFromGlobal(vp->mapToGlobal(QPoint(0, 0))).y();
  // Block tops from the layout, placed by the caret rectangle of the first block shown; the lines on
  // screen are those whose top lies above the viewport's bottom.
  QAbstractTextDocumentLayout *layout = FMemo->document()->documentLayout();
  struct Row {
    int top, height;
  };
  std::vector<Row> rows;
  double top = FMemo->cursorRect(QTextCursor(b)).top();
  for (QTextBlock r = b; r.isValid(); r = r.next()) {
    if (top >= vp->height() && !rows.empty()) break;
    const int h = r.layout() && r.layout()->lineCount() > 0 ? int(r.layout()->lineAt(0).height()) : fm.height();
    rows.push_back({int(top) + offset, h});
    top += layout->blockBoundingRect(r).height();
  }
  const int last = first + int(rows.size()) - 1;
  const int w = GutterWidthFor(fm, last + 1);
  if (width() != w) setFixedWidth(w);

  QPainter p(this);
  p.setFont(FMemo->font());
  p.setPen(FMemo->HighlightOptions()->ColorDigits());
  // Only the changes on screen are looked up.
  std::vector<char> changed(rows.size(), 0);
  for (int l : FMemo->ChangedLines())
    if (l >= first && l <= last) changed[size_t(l - first)] = 1;
  const QColor changeColor(kChangeTrackColor);
  if (FNumbersFont != FMemo->font() || FNumbers.size() > 4 * int(rows.size()) + 200) {
    FNumbers.clear();
    FNumbersFont = FMemo->font();
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    const int line = first + int(i);
    auto it = FNumbers.find(line);
    if (it == FNumbers.end()) {
      it = FNumbers.insert(line, QStaticText(QString::number(line + 1)));
      it->setTextFormat(Qt::PlainText);
      it->prepare(QTransform(), FMemo->font());
    }
    p.drawStaticText(QPointF(2, rows[i].top + (rows[i].height - fm.height()) / 2.0), *it);
    FPainted.append(line + 1);
    FPaintedTops.append(rows[i].top);
    if (changed[i]) {
      p.fillRect(QRect(width() - 2, rows[i].top, 2, rows[i].height + 1), changeColor);
      FPaintedChanges.append(line + 1);
    }
  }
}

}  // namespace qrv
