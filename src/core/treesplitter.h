#pragma once
// The splitter right of the tree panel (splLeft) with its handle loHide in the centre. It only reports
// what the user does: a drag with its distance from the press, and a click on the handle. The window
// decides what the tree panel's width becomes.
#include <QWidget>

namespace qrv {

class TTreeSplitter : public QWidget {
  Q_OBJECT
 public:
  explicit TTreeSplitter(QWidget *parent);
  QWidget *handle() const { return FHandle; }

 signals:
  void dragStarted();
  void dragged(qreal dx);  // horizontal distance of the pointer from where the drag started
  void handleClicked();

 protected:
  void mousePressEvent(QMouseEvent *e) override;
  void mouseMoveEvent(QMouseEvent *e) override;
  void mouseReleaseEvent(QMouseEvent *e) override;
  void resizeEvent(QResizeEvent *e) override;

 private:
  QWidget *FHandle;
  qreal FDragStartX = 0;
  bool FDragging = false;
};

}  // namespace qrv
