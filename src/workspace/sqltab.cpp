/*
 * Draws one query tab's header and turns mouse gestures on it into signals. The constructor lays
 * out a caption label that ignores the mouse, a square close area and a short animation that
 * widens the underline while the mouse is over a header that is not current. The close area asks
 * the header for CloseGlyph, which SetCanSave and SetIsReadOnly change, and emits the header's
 * closeRequested itself. A left press asks for activation and starts a drag, moves outside the
 * header with the button held report the global position, and a release ends the drag and opens
 * the menu on the right button.
 */
#include "workspace/sqltab.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <cmath>

#include "core/theme.h"

namespace qrv {

namespace {
constexpr int kHeaderHeight = 32;
constexpr int kCloseSize = 28;
// Height of the underline strip; the layout's bottom margin reserves it so the caption and close
// area stay above the bar.
constexpr int kStripHeight = 4;
}  // namespace

// The close area: a cross under the mouse, else a padlock, an asterisk or a cross by the header's state.
class TTabCloseArea : public QWidget {
 public:
  // The header is the parent, so the area is deleted with it; WA_Hover makes Qt deliver the enter
  // and leave events that switch the glyph.
  explicit TTabCloseArea(TfraSQLTab *AHeader) : QWidget(AHeader), FHeader(AHeader) {
    setObjectName(QStringLiteral("rectClose"));
    setFixedSize(kCloseSize, kCloseSize);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
  }
  bool MouseEntered() const { return FMouseEntered; }

 protected:
  void enterEvent(QEnterEvent *) override {
    FMouseEntered = true;
    update();
  }
  void leaveEvent(QEvent *) override {
    FMouseEntered = false;
    update();
  }
  // Accepting the press keeps it from reaching the header, so pressing the close area neither
  // activates the tab nor starts a drag.
  void mousePressEvent(QMouseEvent *e) override { e->accept(); }
  void mouseReleaseEvent(QMouseEvent *e) override {
    // Closes only when the left button is released still inside the area, so dragging off it
    // before releasing cancels the close.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) emit FHeader->closeRequested(FHeader);
  }
  void paintEvent(QPaintEvent *) override {
    const TThemeBrushes brushes = ThemeBrushesFor(AppThemeIsDark());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The glyph fills the middle third: on the 28-pixel area the margin is about 9.33, leaving a
    // box about 9.33 pixels square.
    const qreal m = width() / 3.0;
    const QRectF r = QRectF(rect()).adjusted(m, m, -m, -m);
    const TfraSQLTab::TCloseGlyph glyph = FMouseEntered ? TfraSQLTab::TCloseGlyph::Cross : FHeader->CloseGlyph();
    const QColor colour = FMouseEntered ? brushes.FTreeSelBrush.color() : brushes.FTreeBrushText.color();
    p.setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap));
    switch (glyph) {
      case TfraSQLTab::TCloseGlyph::Cross:
        p.drawLine(r.topLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomLeft());
        break;
      case TfraSQLTab::TCloseGlyph::Asterisk: {
        const QPointF c = r.center();
        const qreal h = r.height() / 2;
        // Three strokes of half-length h, 60 degrees apart: one vertical and two at 30 degrees
        // either side of horizontal.
        const qreal dx = h * std::cos(M_PI / 6), dy = h * std::sin(M_PI / 6);
        p.drawLine(QPointF(c.x(), c.y() - h), QPointF(c.x(), c.y() + h));
        p.drawLine(QPointF(c.x() - dx, c.y() - dy), QPointF(c.x() + dx, c.y() + dy));
        p.drawLine(QPointF(c.x() - dx, c.y() + dy), QPointF(c.x() + dx, c.y() - dy));
        break;
      }
      case TfraSQLTab::TCloseGlyph::Padlock: {
        // The body is the box's lower half; it is filled after the shackle ellipse, which spans
        // 80% of the height, so the ellipse's lower part is hidden.
        const QRectF body(r.left(), r.center().y(), r.width(), r.height() / 2);
        p.setPen(QPen(colour, 1.5));
        p.drawEllipse(QRectF(r.left() + r.width() / 5, r.top(), r.width() * 3 / 5, r.height() * 0.8));
        p.fillRect(body, colour);
        p.setPen(QPen(brushes.FGridHeaderBrush.color(), 1.5));
        p.drawLine(QPointF(body.center().x(), body.top() + 1), QPointF(body.center().x(), body.bottom() - 1));
        break;
      }
    }
  }

 private:
  TfraSQLTab *FHeader;
  bool FMouseEntered = false;
};

TfraSQLTab::TfraSQLTab(QWidget *ATabItem, int ATag, QWidget *AParent)
    : QWidget(AParent), FTabItem(ATabItem), FTag(ATag) {
  setObjectName(QStringLiteral("fraSQLTab%1").arg(ATag));
  setAttribute(Qt::WA_Hover);
  auto *h = new QHBoxLayout(this);
  h->setContentsMargins(6, 0, 0, kStripHeight);
  h->setSpacing(0);
  lbCaption = new QLabel(this);
  lbCaption->setObjectName(QStringLiteral("lbCaption"));
  // Presses on the caption pass through to the header's own mouse handlers.
  lbCaption->setAttribute(Qt::WA_TransparentForMouseEvents);
  h->addWidget(lbCaption, 1);
  rectClose = new TTabCloseArea(this);
  h->addWidget(rectClose, 0, Qt::AlignRight | Qt::AlignVCenter);
  aniUnderline = new QVariantAnimation(this);
  aniUnderline->setObjectName(QStringLiteral("aniUnderline"));
  aniUnderline->setDuration(100);
  // Each animated value becomes the underline width and triggers a repaint; start and end values
  // are set in enterEvent.
  connect(aniUnderline, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
    FUnderline = v.toInt();
    update();
  });
  PM = new QMenu(this);
  PM->setObjectName(QStringLiteral("PM"));
  setFixedHeight(kHeaderHeight);
}

TfraSQLTab::~TfraSQLTab() = default;

QSize TfraSQLTab::sizeHint() const {
  // For example, a caption 80 pixels wide gives 80 + 28 + 10 = 118.
  const int text = lbCaption->fontMetrics().horizontalAdvance(FCaption);
  return QSize(text + kCloseSize + 10, kHeaderHeight);
}

void TfraSQLTab::SetCaption(const QString &AValue) {
  FCaption = AValue;
  lbCaption->setText(AValue);
  // The width is fixed to the hint, so every caption change resizes the header, and the
  // animation's end value follows the new width.
  setFixedWidth(sizeHint().width());
  aniUnderline->setEndValue(width() - kStripHeight);
  updateGeometry();
}

void TfraSQLTab::SetHint(const QString &AHint) {
  lbCaption->setToolTip(AHint);
  setToolTip(AHint);
}

void TfraSQLTab::SetIsCurrent(bool AValue) {
  FIsCurrent = AValue;
  RestoreUnderline();
}

void TfraSQLTab::SetCanSave(bool AValue) {
  // An unchanged flag skips the repaint; only the close area repaints, as only its glyph depends
  // on the flag.
  if (FCanSave == AValue) return;
  FCanSave = AValue;
  rectClose->update();
}

void TfraSQLTab::SetIsReadOnly(bool AValue) {
  if (FIsReadOnly == AValue) return;
  FIsReadOnly = AValue;
  rectClose->update();
}

TfraSQLTab::TCloseGlyph TfraSQLTab::CloseGlyph() const {
  // Read-only wins over unsaved changes: the padlock shows even when the header can save.
  if (FIsReadOnly) return TCloseGlyph::Padlock;
  return FCanSave ? TCloseGlyph::Asterisk : TCloseGlyph::Cross;
}

QWidget *TfraSQLTab::CloseArea() const { return rectClose; }

int TfraSQLTab::UnderlineWidth() const { return FUnderline; }

// Stops any hover animation and puts the underline at rest: full width for the current header,
// none for others.
void TfraSQLTab::RestoreUnderline() {
  aniUnderline->stop();
  FUnderline = FIsCurrent ? width() : 0;
  update();
}

void TfraSQLTab::paintEvent(QPaintEvent *) {
  const TThemeBrushes brushes = ThemeBrushesFor(AppThemeIsDark());
  QPainter p(this);
  // The underline: a bar across the strip for the current header, growing while the mouse is over another.
  if (FUnderline > 0) {
    // The current header's bar is the full strip height; the one growing under the mouse on
    // another header is 1 pixel.
    const int h = FIsCurrent ? kStripHeight : 1;
    p.fillRect(QRect(0, height() - h, FUnderline, h), brushes.FTreeSelBrush);
  }
  // The separator at the right.
  p.fillRect(QRect(width() - 1, 6, 1, height() - 12), brushes.FGrayBrush);
}

void TfraSQLTab::enterEvent(QEnterEvent *AEvent) {
  QWidget::enterEvent(AEvent);
  // A current header already shows its full bar, so it never animates.
  if (FIsCurrent) return;
  aniUnderline->stop();
  aniUnderline->setStartValue(0);
  aniUnderline->setEndValue(width() - kStripHeight);
  aniUnderline->start();
}

void TfraSQLTab::leaveEvent(QEvent *AEvent) {
  QWidget::leaveEvent(AEvent);
  RestoreUnderline();
}

void TfraSQLTab::mousePressEvent(QMouseEvent *AEvent) {
  if (AEvent->button() == Qt::LeftButton) {
    // Activation is asked only for a header that is not current, but every left press starts a
    // drag so the row can record the header's index.
    if (!FIsCurrent) emit activateRequested(this);
    FDragging = true;
    emit dragStarted(this);
  }
  AEvent->accept();
}

void TfraSQLTab::mouseMoveEvent(QMouseEvent *AEvent) {
  // Moves inside the header's own rectangle are not reported.
  if (FDragging && (AEvent->buttons() & Qt::LeftButton) && !rect().contains(AEvent->position().toPoint()))
    emit dragMoved(this, AEvent->globalPosition().toPoint());
  AEvent->accept();
}

void TfraSQLTab::mouseReleaseEvent(QMouseEvent *AEvent) {
  FDragging = false;
  // Any button's release ends the drag and clears the index the row set.
  FDragObjectIndex = -1;
  if (AEvent->button() == Qt::RightButton) PM->popup(AEvent->globalPosition().toPoint());
  AEvent->accept();
}

}  // namespace qrv
