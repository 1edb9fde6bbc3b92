/*
 * Paints mark-up text through a QTextLayout that it builds itself. Setting the text, link color or
 * link style parses the mark-up again with ParseHtmlTags and rebuilds the layout. Word wrap,
 * alignment and font changes only rebuild the layout. LayoutLines breaks the layout into lines
 * lazily and keeps the last width in FLaidOutWidth, so painting, hit tests and size hints at one
 * width share one line break. A mouse point is mapped through TextOrigin and the laid-out lines to
 * a position in the displayed text, then to a link; a click emits only when press and release fall
 * on the same link.
 */
#include "library/htmllabel.h"

#include <QEvent>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <QtMath>

namespace qrv {

namespace {

// The displayed text as the layout takes it: a line break is one line separator, CR LF keeps its two
// positions (CR as a zero-width space), so positions stay those of the displayed text.
QString LayoutText(const QString &ADisplay) {
  QString t = ADisplay;
  const qsizetype n = t.size();
  for (qsizetype i = 0; i < n; ++i) {
    // A lone CR becomes a line separator, while the CR of a CR LF pair becomes a zero-width space
    // so that only the LF breaks the line. The string keeps its length, so "a\r\nb" (4 units) lays
    // out as a, zero-width space, separator, b, and the parser's range and link positions still
    // index the same characters.
    if (t[i] == u'\r')
      t[i] = (i + 1 < n && t[i + 1] == u'\n') ? QChar(0x200B) : QChar(QChar::LineSeparator);
    else if (t[i] == u'\n')
      t[i] = QChar(QChar::LineSeparator);
  }
  return t;
}

// Only the looks that a range sets go into the format; everything else falls back to the layout's
// font and the painter's pen.
QTextCharFormat FormatOf(const TTextAttribute &A) {
  QTextCharFormat f;
  if (A.Styles & THtmlFontStyle::Bold) f.setFontWeight(QFont::Bold);
  if (A.Styles & THtmlFontStyle::Italic) f.setFontItalic(true);
  if (A.Styles & THtmlFontStyle::Underline) f.setFontUnderline(true);
  if (A.Styles & THtmlFontStyle::StrikeOut) f.setFontStrikeOut(true);
  if (A.HasColor) f.setForeground(QColor::fromRgba(A.Color));
  return f;
}

}  // namespace

THtmlLabel::THtmlLabel(QWidget *AOwner) : QFrame(AOwner) {
  setMouseTracking(true);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Runs once here so that FLayout exists before any paint, size or hit query, none of which check
  // it for null.
  Reparse();
}

THtmlLabel::~THtmlLabel() = default;

void THtmlLabel::SetText(const QString &AText) {
  if (AText == FText) return;
  FText = AText;
  Reparse();
}

void THtmlLabel::SetLinkColor(QRgb AColor) {
  if (AColor == FLinkColor) return;
  FLinkColor = AColor;
  Reparse();
}

void THtmlLabel::SetLinkStyle(THtmlFontStyles AStyle) {
  if (AStyle == FLinkStyle) return;
  FLinkStyle = AStyle;
  Reparse();
}

void THtmlLabel::SetWordWrap(bool AOn) {
  if (AOn == FWordWrap) return;
  FWordWrap = AOn;
  RebuildLayout();
}

void THtmlLabel::SetAlignment(Qt::Alignment AAlignment) {
  if (AAlignment == FAlignment) return;
  FAlignment = AAlignment;
  RebuildLayout();
}

void THtmlLabel::Reparse() {
  THtmlParseOptions o;
  o.LinkColor = FLinkColor;
  o.LinkStyle = FLinkStyle;
  FParsed = ParseHtmlTags(FText, o);
  // The pressed index refers to the old link list; clearing it keeps a release from emitting a
  // link of the new text.
  FPressedLink = -1;
  RebuildLayout();
}

void THtmlLabel::RebuildLayout() {
  FLayout = std::make_unique<QTextLayout>(LayoutText(FParsed.Text), font());
  // Only the horizontal part of the alignment goes to the layout; TextOrigin applies the vertical
  // part.
  QTextOption opt(FAlignment & Qt::AlignHorizontal_Mask);
  opt.setWrapMode(FWordWrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
  FLayout->setTextOption(opt);
  QList<QTextLayout::FormatRange> formats;
  formats.reserve(FParsed.Ranges.size());
  // Ranges hold start and end positions, and the layout wants start and length; LayoutText keeps
  // positions unchanged, so they index the same characters.
  for (const TTextRange &r : FParsed.Ranges) formats.append({r.StartPos, r.EndPos - r.StartPos, FormatOf(r.Attribute)});
  FLayout->setFormats(formats);
  // LayoutLines never asks for a width below 1, so -1 forces the next call to lay out again.
  FLaidOutWidth = -1;
  // Without a handler or without links, a hand cursor left over from the previous text would
  // otherwise stay.
  if (!HasClickHandler() || FParsed.Links.isEmpty()) unsetCursor();
  updateGeometry();
  update();
}

qreal THtmlLabel::LayoutLines(int AWidth) const {
  // Clamped to 1 so that a zero or negative content width (margins wider than the widget) still
  // produces lines.
  const int width = qMax(1, AWidth);
  if (width == FLaidOutWidth) return FTextHeight;
  FLaidOutWidth = width;
  QTextLayout &l = *FLayout;
  l.beginLayout();
  qreal y = 0, natural = 0;
  for (;;) {
    QTextLine line = l.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    line.setPosition(QPointF(0, y));
    // The text height is the sum of the line heights, and the natural width is that of the widest
    // line, which sizeHint reads.
    y += line.height();
    natural = qMax(natural, line.naturalTextWidth());
  }
  l.endLayout();
  FTextHeight = y;
  FTextWidth = natural;
  return y;
}

QPointF THtmlLabel::TextOrigin() const {
  const QRect cr = contentsRect();
  const qreal h = LayoutLines(cr.width());
  qreal y = cr.top();
  // For example, a content height of 40 and a text height of 16 with AlignVCenter put the text 12
  // below the top; text taller than the box starts above it.
  if (FAlignment & Qt::AlignVCenter)
    y += (cr.height() - h) / 2;
  else if (FAlignment & Qt::AlignBottom)
    y += cr.height() - h;
  return QPointF(cr.left(), y);
}

int THtmlLabel::PositionAt(const QPoint &APoint) const {
  const QPointF p = QPointF(APoint) - TextOrigin();
  const QTextLayout &l = *FLayout;
  for (int i = 0; i < l.lineCount(); ++i) {
    const QTextLine line = l.lineAt(i);
    // Lines are matched by their vertical band, so a point below the last line gives -1.
    if (p.y() < line.y() || p.y() >= line.y() + line.height()) continue;
    const int start = line.textStart(), end = line.textStart() + line.textLength();
    if (end <= start) return -1;
    const qreal x1 = line.cursorToX(start), x2 = line.cursorToX(end);
    // Both ends are taken with min and max so that right-to-left lines work; a point past the end
    // of the line's text is off the text.
    if (p.x() < qMin(x1, x2) || p.x() >= qMax(x1, x2)) return -1;
    const int pos = line.xToCursor(p.x(), QTextLine::CursorOnCharacter);
    return qBound(start, pos, end - 1);
  }
  return -1;
}

QRect THtmlLabel::CharacterRect(int APos) const {
  if (APos < 0 || APos >= FParsed.Text.size()) return {};
  const QPointF o = TextOrigin();
  const QTextLine line = FLayout->lineForTextPosition(APos);
  if (!line.isValid()) return {};
  int next = APos + 1;
  // A surrogate pair is measured as one box that covers both units.
  if (QChar(FParsed.Text[APos]).isHighSurrogate() && next < FParsed.Text.size()) ++next;
  const qreal x1 = line.cursorToX(APos), x2 = line.cursorToX(next);
  // At least 1 pixel wide, so a zero-width character such as the CR of a CR LF still gets a box.
  return QRect(qFloor(o.x() + qMin(x1, x2)), qFloor(o.y() + line.y()), qMax(1, qCeil(qAbs(x2 - x1))),
               qCeil(line.height()));
}

int THtmlLabel::LinkIndexAtPosition(int APos) const {
  const QList<TLink> &links = FParsed.Links;
  // Links are stored in the order they close, so an inner link comes before the link around it and
  // wins here.
  for (int i = 0; i < links.size(); ++i)
    if (links[i].StartPos <= APos && APos < links[i].EndPos) return i;
  return -1;
}

int THtmlLabel::LinkAt(const QPoint &APoint) const {
  if (FParsed.Links.isEmpty()) return -1;
  const int pos = PositionAt(APoint);
  return pos < 0 ? -1 : LinkIndexAtPosition(pos);
}

bool THtmlLabel::HasClickHandler() const {
  // The signal is looked up once; isSignalConnected is asked at each event, so connecting or
  // disconnecting takes effect at the next mouse event.
  static const QMetaMethod sig = QMetaMethod::fromSignal(&THtmlLabel::OnLinkClick);
  return isSignalConnected(sig);
}

QSize THtmlLabel::sizeHint() const {
  const QMargins m = contentsMargins();
  const QFontMetrics fm(font());
  int width;
  if (FWordWrap) {
    // A layout 1 << 20 wide leaves each line unbroken and gives its natural width. With wrap, the
    // width is then capped at 80 average characters.
    LayoutLines(1 << 20);
    width = qMin(qCeil(FTextWidth), fm.averageCharWidth() * 80);
  } else {
    LayoutLines(1 << 20);
    width = qCeil(FTextWidth);
  }
  // The height is measured at the chosen width, which leaves the layout broken at that width until
  // the next paint lays it out for the real width.
  const int height = qCeil(LayoutLines(qMax(1, width)));
  // The height is at least one font line, so an empty text keeps the height of one line.
  return QSize(width + m.left() + m.right() + 1, qMax(height, fm.height()) + m.top() + m.bottom());
}

QSize THtmlLabel::minimumSizeHint() const {
  // Without wrap the text cannot get narrower, so the minimum size equals the preferred size.
  if (!FWordWrap) return sizeHint();
  const QMargins m = contentsMargins();
  return QSize(QFontMetrics(font()).averageCharWidth() * 10 + m.left() + m.right(),
               QFontMetrics(font()).height() + m.top() + m.bottom());
}

int THtmlLabel::heightForWidth(int AWidth) const {
  const QMargins m = contentsMargins();
  // The margins are taken off first, because LayoutLines works in content width.
  const int h = qCeil(LayoutLines(AWidth - m.left() - m.right()));
  return qMax(h, QFontMetrics(font()).height()) + m.top() + m.bottom();
}

void THtmlLabel::paintEvent(QPaintEvent *AEvent) {
  QFrame::paintEvent(AEvent);
  QPainter p(this);
  // A disabled label uses the disabled palette group; a range with its own color overrides this
  // pen.
  p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
  FLayout->draw(&p, TextOrigin());
}

void THtmlLabel::resizeEvent(QResizeEvent *AEvent) {
  QFrame::resizeEvent(AEvent);
  // Only a repaint is needed: the next TextOrigin lays out again, because the cache is keyed on
  // width.
  update();
}

void THtmlLabel::changeEvent(QEvent *AEvent) {
  QFrame::changeEvent(AEvent);
  // The font goes into the layout when the layout is built, so a font change needs a new layout; a
  // palette change only needs a repaint.
  if (AEvent->type() == QEvent::FontChange) RebuildLayout();
  if (AEvent->type() == QEvent::PaletteChange) update();
}

void THtmlLabel::mouseMoveEvent(QMouseEvent *AEvent) {
  if (!HasClickHandler()) {
    // Ignoring the event passes it on to the parent.
    AEvent->ignore();
    return;
  }
  if (LinkAt(AEvent->position().toPoint()) >= 0)
    setCursor(Qt::PointingHandCursor);
  else
    unsetCursor();
}

void THtmlLabel::mousePressEvent(QMouseEvent *AEvent) {
  FPressedLink = -1;
  if (!HasClickHandler() || AEvent->button() != Qt::LeftButton) {
    AEvent->ignore();
    return;
  }
  FPressedLink = LinkAt(AEvent->position().toPoint());
  // A press off a link is ignored so the parent receives it; an accepted press on a link makes
  // this widget receive the matching release.
  if (FPressedLink < 0) AEvent->ignore();
}

void THtmlLabel::mouseReleaseEvent(QMouseEvent *AEvent) {
  const int pressed = FPressedLink;
  FPressedLink = -1;
  if (!HasClickHandler() || AEvent->button() != Qt::LeftButton || pressed < 0) {
    AEvent->ignore();
    return;
  }
  // The link pressed and the link released over must be the same one.
  if (LinkAt(AEvent->position().toPoint()) != pressed) return;
  emit OnLinkClick(FParsed.Links.at(pressed).HRef);
}

void THtmlLabel::leaveEvent(QEvent *AEvent) {
  QFrame::leaveEvent(AEvent);
  // No move event comes after the pointer leaves, so the hand cursor is cleared here.
  unsetCursor();
}

}  // namespace qrv
