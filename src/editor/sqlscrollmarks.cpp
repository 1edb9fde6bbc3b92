#include "editor/sqlscrollmarks.h"

#include <QEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <vector>

#include "core/theme.h"
#include "library/kxmemo.h"

namespace qrv {

TSqlScrollMarks::TSqlScrollMarks(TKxMemo *AMemo) : QWidget(AMemo->verticalScrollBar()), FMemo(AMemo) {
  setObjectName(QStringLiteral("scrollMarks"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  QScrollBar *bar = AMemo->verticalScrollBar();
  setGeometry(bar->rect());
  bar->installEventFilter(this);
  connect(AMemo, &TKxMemo::OnChangeTracking, this, qOverload<>(&QWidget::update));
  raise();
  show();
}

bool TSqlScrollMarks::eventFilter(QObject *AWatched, QEvent *AEvent) {
  if (AEvent->type() == QEvent::Resize) setGeometry(static_cast<QWidget *>(AWatched)->rect());
  return false;
}

QRect TSqlScrollMarks::Track() const {
  QRect r = rect();
  r.setTop(r.top() + r.width());
  r.setBottom(r.bottom() - r.width());
  return r;
}

void TSqlScrollMarks::paintEvent(QPaintEvent *) {
  FMatchRows.clear();
  FChangeRows.clear();
  if (!FMemo) return;
  const QRect r = Track();
  const int lines = std::max(1, FMemo->LineCount());
  if (r.height() <= 0) return;
  const double k = double(r.height()) / lines;
  const int h = int(std::max(k, 1.0)) + 1;
  // One flag per pixel row: many marks on one row are painted once.
  std::vector<char> rows(size_t(r.height()) + 1, 0);
  const auto rowOf = [&](int line) { return std::clamp(int(line * k), 0, r.height()); };
  QPainter p(this);
  const auto paintRows = [&](int width, const QColor &color, QList<int> *out) {
    for (int y = 0; y <= r.height(); ++y)
      if (rows[size_t(y)]) {
        p.fillRect(QRect(r.left(), r.top() + y, width, h), color);
        out->append(r.top() + y);
      }
  };
  if (!FMemo->MatchColl().isEmpty()) {
    for (const RegexMatch &m : FMemo->MatchColl()) rows[size_t(rowOf(FMemo->TextPosToPos(m.start).Line))] = 1;
    paintRows(r.width(), FMemo->FoundTextColor(), &FMatchRows);
    std::fill(rows.begin(), rows.end(), 0);
  }
  for (int l : FMemo->ChangedLines()) rows[size_t(rowOf(l))] = 1;
  paintRows(2, QColor(kChangeTrackColor), &FChangeRows);
}

}  // namespace qrv
