/*
 * Draws the standard tool button first, so its frame and checked state stay visible, then fills
 * three bars over it in the current theme's tree text colour.
 */
#include "core/barsbutton.h"

#include <QPainter>

#include "core/theme.h"

namespace qrv {

TBarsButton::TBarsButton(QWidget *parent) : QToolButton(parent) {}

void TBarsButton::paintEvent(QPaintEvent *e) {
  QToolButton::paintEvent(e);
  QPainter p(this);
  const QRectF r = rect();
  const qreal d = r.height() / 7.0;
  const QColor bar = AppThemeColors().treeText;
  for (int i = 0; i < 3; ++i) {
    const qreal top = r.top() + (1 + 2 * i) * d;
    p.fillRect(QRectF(QPointF(r.left() + d, top), QPointF(r.right() - d, top + d)), bar);
  }
}

}  // namespace qrv
