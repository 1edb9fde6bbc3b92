/*
 * Turns one cell's value record and its column into shown text, font and colour, and paints the
 * cell. DrawCell is the entry point: it lays down the background layers, then hands the text to
 * DrawText with the font, colour and alignment chosen by TextFont, TextColor and the column.
 * TextWidth and DisplayText let width fitting measure the same text that is painted. The only
 * state is FNullColor and FErrorColor.
 */
#include "library/kxgridrenderer.h"

#include <QApplication>
#include <QPainter>
#include <algorithm>

namespace qrv {

QString TKxGridRenderer::DisplayText(const TCellVal &AValue) {
  return AValue.IsNull ? QStringLiteral("NULL") : AValue.Value;
}

QFont TKxGridRenderer::TextFont(const QFont &AFont, const TKxColumn *AColumn, const TCellVal &AValue) {
  QFont f = AFont;
  // Without a column no styles apply, but the cell's own state can still make the text italic.
  const TFontStyles s = AColumn ? AColumn->FontStyles() : 0;
  f.setBold(s & fsBold);
  f.setItalic((s & fsItalic) || AValue.IsNull || AValue.IsBinary || AValue.IsError);
  f.setUnderline(s & fsUnderline);
  f.setStrikeOut(s & fsStrikeOut);
  return f;
}

QColor TKxGridRenderer::TextColor(const TKxColumn *AColumn, const TCellVal &AValue) const {
  // Precedence: error over NULL or binary, then the cell's own colour, then the column's, then the
  // palette's text colour.
  if (AValue.IsError) return FErrorColor;
  if (AValue.IsNull || AValue.IsBinary) return FNullColor;
  if (AValue.FontColor.isValid()) return AValue.FontColor;
  return AColumn ? AColumn->FontColor() : QApplication::palette().color(QPalette::Text);
}

QColor TKxGridRenderer::UpdateStatusColor(TUpdateStatus AStatus) {
  switch (AStatus) {
    case usModified: return QColor::fromRgba(ModifiedColor);
    case usInserted: return QColor::fromRgba(InsertedColor);
    case usDeleted: return QColor::fromRgba(DeletedColor);
    // usUnmodified gives an invalid colour, which DrawCell takes as no tint.
    default: return {};
  }
}

int TKxGridRenderer::TextWidth(const QFontMetrics &AMetrics, const QString &AText, int ACap) {
  // No glyph is narrower than half a pixel, so twice the cap in characters is already wider than the cap.
  const qsizetype maxChars = qsizetype(std::max(ACap, 1)) * 2;
  // Example: an ACap of 100 measures at most the first 200 characters, however long AText is.
  if (AText.size() > maxChars) return AMetrics.horizontalAdvance(AText.left(maxChars));
  return AMetrics.horizontalAdvance(AText);
}

Qt::Alignment TKxGridRenderer::Alignment(TTextAlign AAlign) {
  switch (AAlign) {
    case taTrailing: return Qt::AlignRight;
    case taCenter: return Qt::AlignHCenter;
    default: return Qt::AlignLeft;
  }
}

void TKxGridRenderer::DrawText(QPainter *ACanvas, const QRect &ABounds, const QString &AText, const QFont &AFont,
                               const QColor &AColor, TTextAlign AAlign) {
  // save and restore keep the clip, font and pen from leaking into the next cell painted on the
  // same canvas.
  ACanvas->save();
  ACanvas->setClipRect(ABounds, Qt::IntersectClip);
  ACanvas->setFont(AFont);
  ACanvas->setPen(AColor);
  // Characters far beyond the cell can never show; do not lay them out.
  QString text = AText;
  // Example: a 50-pixel cell keeps 256 characters and a 100-pixel one keeps 400. Centred text is
  // not cut.
  const qsizetype keep = std::max<qsizetype>(256, qsizetype(ABounds.width()) * 4);
  if (text.size() > keep) {
    if (AAlign == taLeading) text.truncate(keep);
    else if (AAlign == taTrailing) text = text.right(keep);
  }
  ACanvas->drawText(ABounds, Alignment(AAlign) | Qt::AlignVCenter | Qt::TextSingleLine, text);
  ACanvas->restore();
}

void TKxGridRenderer::DrawCell(QPainter *ACanvas, const QStyleOptionViewItem &AOption, const TKxColumn *AColumn,
                               int ARow, const TCellVal *AValue, bool ACurrent) const {
  Q_UNUSED(ARow);
  const QPalette &pal = AOption.palette;
  const bool alternate = AOption.features & QStyleOptionViewItem::Alternate;
  // Layers in order: base or alternate colour, change tint, then the current-cell or selection
  // highlight, so each later layer blends over the earlier ones.
  ACanvas->fillRect(AOption.rect, pal.color(alternate ? QPalette::AlternateBase : QPalette::Base));
  if (AValue) {
    QColor tint = UpdateStatusColor(AValue->UpdateStatus);
    if (tint.isValid()) {
      tint.setAlphaF(TintOpacity);
      ACanvas->fillRect(AOption.rect, tint);
    }
  }
  QColor hl = pal.color(QPalette::Highlight);
  // The current cell's stronger highlight replaces the selection tint instead of adding to it.
  if (ACurrent) {
    hl.setAlphaF(CurrentOpacity);
    ACanvas->fillRect(AOption.rect, hl);
  } else if (AOption.state & QStyle::State_Selected) {
    hl.setAlphaF(TintOpacity);
    ACanvas->fillRect(AOption.rect, hl);
  }
  if (!AValue) return;
  DrawText(ACanvas, TextBounds(AOption.rect), DisplayText(*AValue), TextFont(AOption.font, AColumn, *AValue),
           TextColor(AColumn, *AValue), AColumn ? AColumn->HorzAlign() : taLeading);
}

}  // namespace qrv
