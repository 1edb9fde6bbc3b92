/*
 * Draws one menu row itself: a hover or pressed background, a check box or icon at the left, the
 * text, and the shortcut text aligned right. With an action, the constructor copies the action's
 * text, icon, hint and enabled state, keeps the enabled state current through the changed signal,
 * and triggers the action on click. paintEvent reads the checked state from the action each time
 * it paints. The plain constructor leaves the action null, so that row shows no check box and no
 * shortcut.
 */
#include "core/panelmenuitem.h"

#include <QAction>
#include <QPainter>

#include "core/actions.h"
#include "core/theme.h"

namespace qrv {

namespace {
constexpr int kMenuItemHeight = 25;
}

TPanelMenuItem::TPanelMenuItem(QAction *action, const QString &shortCutText, QWidget *parent)
    : QAbstractButton(parent), FAction(action), FShortCut(shortCutText) {
  init();
  // Only the enabled state is followed afterwards; text, icon and tool tip keep the values they
  // had at construction.
  setText(action->text());
  setIcon(action->icon());
  setToolTip(TActionList::hint(action));
  setEnabled(action->isEnabled());
  connect(action, &QAction::changed, this, [this] {
    setEnabled(FAction->isEnabled());
    update();
  });
  // The action is the context object, so this connection ends when the action is destroyed.
  connect(this, &QAbstractButton::clicked, action, [this] { FAction->trigger(); });
}

TPanelMenuItem::TPanelMenuItem(const QString &text, const QIcon &icon, QWidget *parent) : QAbstractButton(parent) {
  init();
  setText(text);
  setIcon(icon);
}

void TPanelMenuItem::init() {
  setProperty("qrvMenuItem", true);
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
  setFixedHeight(kMenuItemHeight);
  // WA_Hover and the enter and leave handlers below repaint the row as the mouse crosses it, so
  // the hover background follows the mouse.
  setAttribute(Qt::WA_Hover);
}

QSize TPanelMenuItem::sizeHint() const {
  // The 64 pixels cover the 32-pixel left column and the 10-pixel right margin used by paintEvent,
  // and leave 22 pixels between the text and the shortcut.
  return {fontMetrics().horizontalAdvance(text() + FShortCut) + 64, kMenuItemHeight};
}

void TPanelMenuItem::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const ThemeColors &c = AppThemeColors();
  // The half-pixel inset puts the antialiased rounded edge on pixel centres.
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  if (isEnabled() && (underMouse() || isDown())) {
    p.setPen(Qt::NoPen);
    p.setBrush(isDown() ? c.pressed : c.hover);
    p.drawRoundedRect(r, 4, 4);
  }
  const QColor fg = isEnabled() ? c.text : c.textMuted;
  // With the fixed height of 25, the 16-pixel icon square starts at y (25 - 16) / 2 = 4.
  const QRect iconRect(8, (height() - 16) / 2, 16, 16);
  const bool checkable = FAction && FAction->isCheckable();
  // A checkable action shows a check box in place of its icon.
  if (checkable) {
    const QRectF box = QRectF(iconRect).adjusted(1.5, 1.5, -1.5, -1.5);
    if (FAction->isChecked()) {
      p.setPen(Qt::NoPen);
      p.setBrush(c.accent);
      p.drawRoundedRect(box, 3, 3);
      p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      // The tick points are fractions of the box, so the mark scales with it.
      const QPointF pts[3] = {box.topLeft() + QPointF(box.width() * .22, box.height() * .52),
                              box.topLeft() + QPointF(box.width() * .43, box.height() * .72),
                              box.topLeft() + QPointF(box.width() * .78, box.height() * .30)};
      p.drawPolyline(pts, 3);
    } else {
      p.setPen(QPen(c.textMuted, 1.2));
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(box, 3, 3);
    }
  } else if (!icon().isNull()) {
    icon().paint(&p, iconRect, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
  }
  p.setPen(fg);
  // Text and shortcut share one rectangle, from x 32 to 10 pixels before the right edge; the text
  // is aligned left and the shortcut right.
  const QRect textRect = rect().adjusted(32, 0, -10, 0);
  p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, text());
  if (!FShortCut.isEmpty()) {
    p.setPen(c.textMuted);
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignRight, FShortCut);
  }
}

void TPanelMenuItem::enterEvent(QEnterEvent *e) {
  update();
  QAbstractButton::enterEvent(e);
}

void TPanelMenuItem::leaveEvent(QEvent *e) {
  update();
  QAbstractButton::leaveEvent(e);
}

}  // namespace qrv
