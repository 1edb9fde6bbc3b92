#pragma once
// TSqlScrollMarks: marks over an SQL editor's vertical scroll bar, one for every line holding a find
// match (full width, the found-text colour) and one for every changed line (a strip of width 2 at the left,
// the change colour). The track between the arrow buttons stands for the whole text. A child of the
// scroll bar that lets every mouse event through; marks that fall on the same pixel row are painted once,
// so a paint costs the marks' count in arithmetic and the track's height in drawing; a paint that shows
// what the last one showed copies its picture.
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <vector>

namespace qrv {

class TKxMemo;

class TSqlScrollMarks : public QWidget {
  Q_OBJECT
 public:
  explicit TSqlScrollMarks(TKxMemo *AMemo);

  // The pixel rows (in scroll-bar coordinates) of the marks of the last paint.
  const QList<int> &MatchRows() const { return FMatchRows; }
  const QList<int> &ChangeRows() const { return FChangeRows; }
  // The track: the scroll bar's rectangle without the arrow buttons.
  QRect Track() const;

 protected:
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override;
  void paintEvent(QPaintEvent *e) override;

 private:
  QPointer<TKxMemo> FMemo;
  QList<int> FMatchRows;
  QList<int> FChangeRows;
  // The lines of the matches, worked out once per search and text.
  std::vector<int> FMatchLines;
  const void *FMatchesSeen = nullptr;
  qsizetype FMatchCountSeen = -1;
  int FRevisionSeen = -1;
  // The picture of the last paint and what it showed.
  QPixmap FCache;
  size_t FCacheKey = 0;
};

}  // namespace qrv
