/*
 * Draws find and change marks over an editor's vertical scroll bar. An event filter keeps the
 * widget the size of the bar, and the editor's OnChangeTracking signal repaints it. paintEvent
 * maps each line to a pixel row of the track as line × track height ÷ line count. It flags those
 * rows, joins flagged rows into runs and fills one rectangle per run into a cached pixmap, which
 * is redrawn only when the hash key changes. Match lines are worked out again only when the match
 * list's data, its count or the document revision changes.
 */
#include "editor/sqlscrollmarks.h"

#include <QEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextDocument>
#include <algorithm>
#include <vector>

#include "core/theme.h"
#include "library/kxmemo.h"

namespace qrv {

// As a child of the scroll bar, it moves with the bar.
TSqlScrollMarks::TSqlScrollMarks(TKxMemo *AMemo) : QWidget(AMemo->verticalScrollBar()), FMemo(AMemo) {
  setObjectName(QStringLiteral("scrollMarks"));
  // Mouse events pass through, so the bar still scrolls normally.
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
  // Returning false lets the scroll bar handle every event itself.
  return false;
}

QRect TSqlScrollMarks::Track() const {
  QRect r = rect();
  // Square arrow buttons are cut off at both ends: a bar 16 wide and 300 high leaves a track from
  // 16 to 283.
  r.setTop(r.top() + r.width());
  r.setBottom(r.bottom() - r.width());
  return r;
}

void TSqlScrollMarks::paintEvent(QPaintEvent *) {
  if (!FMemo) return;
  const QRect r = Track();
  const int lines = std::max(1, FMemo->LineCount());
  // A bar too short to have a track shows no marks.
  if (r.height() <= 0) {
    FMatchRows.clear();
    FChangeRows.clear();
    return;
  }
  // What the marks show depends on these alone: a paint that finds them unchanged (the scroll bar
  // repaints as the view scrolls) copies the picture of the last one.
  const QList<RegexMatch> &matches = FMemo->MatchColl();
  const QList<int> &changed = FMemo->ChangedLines();
  const qreal dpr = devicePixelRatioF();
  size_t key = qHashMulti(size_t(0x51ed27), r.top(), r.height(), r.width(), lines, int(dpr * 100),
                          FMemo->FoundTextColor().rgba(), matches.size(), changed.size(), FMemo->document()->revision());
  // The key includes the changed lines themselves, not only their count.
  key = qHashRange(changed.cbegin(), changed.cend(), key);
  key = qHashMulti(key, FMemo->MatchCollRevision());
  if (key == 0) key = 1;
  QPainter screen(this);
  if (key == FCacheKey && FCache.size() == size() * dpr) {
    screen.drawPixmap(0, 0, FCache);
    return;
  }
  FCacheKey = key;
  FCache = QPixmap(size() * dpr);
  FCache.setDevicePixelRatio(dpr);
  FCache.fill(Qt::transparent);
  FMatchRows.clear();
  FChangeRows.clear();
  const double k = double(r.height()) / lines;
  const int h = int(std::max(k, 1.0)) + 1;
  // One flag per pixel row: many marks on one row are painted once.
  std::vector<char> rows(size_t(r.height()) + 1, 0);
  const auto rowOf = [&](int line) { return std::clamp(int(line * k), 0, r.height()); };
  QPainter p(&FCache);
  const auto paintRows = [&](int width, const QColor &color, QList<int> *out) {
    // Marks h rows high on consecutive rows make one rectangle.
    int runStart = -1, runEnd = -1;
    // Runs one row past the last flag, so a run still open at the end is filled.
    for (int y = 0; y <= r.height() + 1; ++y) {
      const bool on = y <= r.height() && rows[size_t(y)];
      if (on) out->append(r.top() + y);
      // A flag inside the current run extends it: with h = 2, flags at 10 and 11 make one
      // rectangle from row 10, 3 rows high.
      if (on && runStart >= 0 && y <= runEnd) {
        runEnd = y + h;
      } else {
        // A run is filled once a row past its end is reached, or when a new flag starts beyond it.
        if (runStart >= 0 && (on || y > runEnd)) {
          p.fillRect(QRect(r.left(), r.top() + runStart, width, runEnd - runStart), color);
          runStart = -1;
        }
        if (on) {
          runStart = y;
          runEnd = y + h;
        }
      }
    }
  };
  if (!matches.isEmpty()) {
    const int revision = FMemo->document()->revision();
    if (matches.constData() != FMatchesSeen || matches.size() != FMatchCountSeen || revision != FRevisionSeen) {
      FMatchLines.clear();
      FMatchLines.reserve(size_t(matches.size()));
      // Converts each match's text offset to its line.
      for (const RegexMatch &m : matches) FMatchLines.push_back(FMemo->TextPosToPos(m.start).Line);
      FMatchesSeen = matches.constData();
      FMatchCountSeen = matches.size();
      FRevisionSeen = revision;
    }
    for (int line : FMatchLines) rows[size_t(rowOf(line))] = 1;
    paintRows(r.width(), FMemo->FoundTextColor(), &FMatchRows);
    // The flags are cleared so the change marks start on empty rows.
    std::fill(rows.begin(), rows.end(), 0);
  }
  for (int l : changed) rows[size_t(rowOf(l))] = 1;
  paintRows(2, QColor(kChangeTrackColor), &FChangeRows);
  p.end();
  screen.drawPixmap(0, 0, FCache);
}

}  // namespace qrv
