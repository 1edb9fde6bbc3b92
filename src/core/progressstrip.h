#pragma once
// A thin strip that shows a progress in the link colour (the tree's progress strip).
#include <QWidget>

namespace qrv {

class TProgressStrip : public QWidget {
  Q_OBJECT
 public:
  explicit TProgressStrip(QWidget *parent = nullptr);
  void SetProgress(int progress);  // 0..100; more fills the strip, less leaves it empty
  int progress() const { return FProgress; }

 protected:
  void paintEvent(QPaintEvent *) override;

 private:
  int FProgress = 0;
};

}  // namespace qrv
