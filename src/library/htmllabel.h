#pragma once
// THtmlLabel: a text label that understands a small mark-up: <b>/<strong>, <i>/<em>,
// <font color="...">, clickable <a href="..."> links and the entities &lt; &gt; &amp; &quot; (see
// htmltagutils.h for how the mark-up is read). Mark-up it cannot read is shown as it stands, tags included.
//
// The label paints its own text layout, so it knows the character under the pointer: over a link the
// pointer becomes a hand, and a left click on a link emits OnLinkClick with the link's address. The label
// takes mouse input only while something is connected to OnLinkClick; otherwise clicks go to its parent.
// It opens nothing itself: the receiver decides what an address means (see kxlinkopener.h).
//
// Positions are UTF-16 code units in DisplayText().
#include <QFrame>
#include <QList>
#include <QRgb>
#include <QString>
#include <memory>

#include "library/htmltagutils.h"

class QTextLayout;

namespace qrv {

class THtmlLabel : public QFrame {
  Q_OBJECT
 public:
  explicit THtmlLabel(QWidget *AOwner = nullptr);
  ~THtmlLabel() override;

  // The text with its mark-up, as set.
  QString Text() const { return FText; }
  void SetText(const QString &AText);
  QRgb LinkColor() const { return FLinkColor; }
  void SetLinkColor(QRgb AColor);
  THtmlFontStyles LinkStyle() const { return FLinkStyle; }
  void SetLinkStyle(THtmlFontStyles AStyle);
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool AOn);
  Qt::Alignment Alignment() const { return FAlignment; }
  void SetAlignment(Qt::Alignment AAlignment);

  // The text as shown, its looks and links, and how the mark-up was read.
  QString DisplayText() const { return FParsed.Text; }
  const QList<TLink> &Links() const { return FParsed.Links; }
  const QList<TTextRange> &Ranges() const { return FParsed.Ranges; }
  THtmlParseOutcome ParseOutcome() const { return FParsed.Outcome; }

  // The character position of DisplayText() under a point of the widget; -1 off the text.
  int PositionAt(const QPoint &APoint) const;
  // The first link with StartPos <= APos < EndPos; -1 if none.
  int LinkIndexAtPosition(int APos) const;
  // The box of the character at APos in widget coordinates (empty for a position outside the text).
  QRect CharacterRect(int APos) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return FWordWrap; }
  int heightForWidth(int AWidth) const override;

 signals:
  // A left click on a link: its address, as written in the mark-up (entities decoded).
  void OnLinkClick(const QString &AHRef);

 protected:
  void paintEvent(QPaintEvent *AEvent) override;
  void resizeEvent(QResizeEvent *AEvent) override;
  void changeEvent(QEvent *AEvent) override;
  void mouseMoveEvent(QMouseEvent *AEvent) override;
  void mousePressEvent(QMouseEvent *AEvent) override;
  void mouseReleaseEvent(QMouseEvent *AEvent) override;
  void leaveEvent(QEvent *AEvent) override;

 private:
  void Reparse();
  void RebuildLayout();
  // Breaks the layout into lines for a text width (word wrap) and returns the text height.
  qreal LayoutLines(int AWidth) const;
  QPointF TextOrigin() const;
  bool HasClickHandler() const;
  int LinkAt(const QPoint &APoint) const;

  QString FText;
  THtmlFontStyles FLinkStyle = THtmlFontStyle::Underline;
  QRgb FLinkColor = 0xFF1E90FF;
  bool FWordWrap = false;
  Qt::Alignment FAlignment = Qt::AlignLeft | Qt::AlignVCenter;
  THtmlParseResult FParsed;
  std::unique_ptr<QTextLayout> FLayout;
  mutable int FLaidOutWidth = -1;
  mutable qreal FTextHeight = 0;
  mutable qreal FTextWidth = 0;
  int FPressedLink = -1;
};

}  // namespace qrv
