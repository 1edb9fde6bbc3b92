/*
 * Paints a 4-pixel strip: the window colour first, then a bar in the link colour covering the
 * progress share of the width.
 */
#include "core/progressstrip.h"

#include <QPainter>
#include <algorithm>

#include "core/theme.h"

namespace qrv {

TProgressStrip::TProgressStrip(QWidget *parent) : QWidget(parent) { setFixedHeight(4); }

void TProgressStrip::SetProgress(int progress) {
  FProgress = progress;
  update();
}

void TProgressStrip::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.fillRect(rect(), AppThemeColors().window);
  // Example: a progress of 50 on 200 pixels fills 100; 150 fills everything; -5 fills nothing.
  const int w = int(std::clamp(FProgress, 0, 100) / 100.0 * width());
  p.fillRect(QRect(0, 0, w, height()), QColor::fromRgba(kLinkColor));
}

}  // namespace qrv
