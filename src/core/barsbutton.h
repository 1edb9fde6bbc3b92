#pragma once
// A check button that paints itself as three horizontal bars in the tree text colour (the tree's
// filter-settings toggle): with d = its height / 7, each bar runs from left + d to right - d, the bars
// from top + d, top + 3d and top + 5d, each d high.
#include <QToolButton>

namespace qrv {

class TBarsButton : public QToolButton {
  Q_OBJECT
 public:
  explicit TBarsButton(QWidget *parent);

 protected:
  void paintEvent(QPaintEvent *e) override;
};

}  // namespace qrv
