/*
 * Provides the 4-pixel strip beside the database tree. Pressing and moving on it reports drag
 * offsets, and a 48-pixel handle centred on it reports clicks as handleClicked. The splitter only
 * emits signals and moves no widget itself.
 */
#include "core/treesplitter.h"

#include <QMouseEvent>
#include <QPainter>

#include "core/theme.h"

namespace qrv {

namespace {

constexpr int kSplitterWidth = 4;
constexpr int kHandleHeight = 48;

// The handle: a line in the tree text colour; a click (press and release on it) is reported.
class THideHandle : public QWidget {
 public:
  THideHandle(TTreeSplitter *splitter) : QWidget(splitter), FSplitter(splitter) {
    setObjectName(QStringLiteral("loHide"));
    setToolTip(QStringLiteral("Click to hide or show DB tree"));
    setCursor(Qt::PointingHandCursor);
    resize(kSplitterWidth, kHandleHeight);
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.setPen(QPen(AppThemeColors().treeText, 1));
    p.drawLine(QPointF(2, 0), QPointF(2, height()));
  }
  void mousePressEvent(QMouseEvent *e) override { e->accept(); }
  void mouseReleaseEvent(QMouseEvent *e) override {
    // The handle accepted the press, so the press does not reach the splitter and start a drag.
    // Only a left release inside the handle counts as a click.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) emit FSplitter->handleClicked();
  }

 private:
  TTreeSplitter *FSplitter;
};

}  // namespace

TTreeSplitter::TTreeSplitter(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("splLeft"));
  setFixedWidth(kSplitterWidth);
  setCursor(Qt::SplitHCursor);
  FHandle = new THideHandle(this);
}

void TTreeSplitter::mousePressEvent(QMouseEvent *e) {
  if (e->button() != Qt::LeftButton) return;
  FDragStartX = e->globalPosition().x();
  FDragging = true;
  emit dragStarted();
}

void TTreeSplitter::mouseMoveEvent(QMouseEvent *e) {
  // The offset is measured from the press point, not from the last move: pressing at x 300 and
  // moving to 340 emits 40.
  if (FDragging) emit dragged(e->globalPosition().x() - FDragStartX);
}

void TTreeSplitter::mouseReleaseEvent(QMouseEvent *) { FDragging = false; }

void TTreeSplitter::resizeEvent(QResizeEvent *) {
  // The handle is kept vertically centred: for a height of 600 its top is at (600 - 48) / 2 = 276.
  FHandle->setGeometry(0, (height() - FHandle->height()) / 2, width(), FHandle->height());
}

}  // namespace qrv
