/*
 * Paints cell and header backgrounds, text and search underlays from state the frame sets: the
 * theme brushes, the cell search text compiled once into a Regex, and a plain column search text.
 * Each DrawCell composes its colours with Blend. It trims long values with VisiblePart before
 * matching, so match positions index the text actually drawn. DrawHeader measures column-search
 * matches with a single-line CreateLayout. Both methods fill matches through DrawSelection before
 * drawing the text over them. Each draw method saves and restores the painter.
 */
#include "grid/gridframerenderer.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>

#include "dal/sqlite_functions.h"
#include "library/kxgrid.h"
#include "library/kxgridrenderer.h"

namespace qrv {

namespace {


}  // namespace

QColor TGridFrameRenderer::Blend(const QColor &ABase, const QColor &AOver, float AOpacity) {
  const float a = AOpacity * AOver.alphaF();
  // Each channel moves from base toward over by a = opacity times over's alpha. Example: white
  // under opaque red at 0.2 gives (1, 0.8, 0.8) with white's alpha.
  auto mix = [a](float b, float o) { return b + (o - b) * a; };
  return QColor::fromRgbF(mix(ABase.redF(), AOver.redF()), mix(ABase.greenF(), AOver.greenF()),
                          mix(ABase.blueF(), AOver.blueF()), ABase.alphaF());
}

// The brushes are chosen for the theme at construction; a later theme change needs SetBrushes.
TGridFrameRenderer::TGridFrameRenderer() : FBrushes(ThemeBrushesFor(AppThemeIsDark())) {}

void TGridFrameRenderer::SetCellSearch(const QString &AText, bool ACaseSensitive, bool AWholeWord,
                                       bool ARegularExpression) {
  FCellSearchText = AText;
  // An empty text leaves a default-constructed Regex, and CellMatches returns nothing before it is
  // used.
  FCellSearch = AText.isEmpty() ? Regex()
                                : Regex(dal::DoFindRegExPattern(AText, ARegularExpression, AWholeWord),
                                        dal::DoFindRegExOptions(ACaseSensitive));
}

QVector<QPair<int, int>> TGridFrameRenderer::CellMatches(const QString &AText) const {
  QVector<QPair<int, int>> res;
  // An empty search, an invalid pattern or an empty cell text gives no matches.
  if (FCellSearchText.isEmpty() || !FCellSearch.isValid() || AText.isEmpty()) return res;
  for (const RegexMatch &m : FCellSearch.matchAll(AText, true)) res.append({int(m.start), int(m.length)});
  return res;
}

QVector<QPair<int, int>> TGridFrameRenderer::ColumnMatches(const QString &AName) const {
  QVector<QPair<int, int>> res;
  // Returning early on an empty search also keeps the loop below from spinning, because with n = 0
  // the start position would never advance.
  if (FColumnSearchText.isEmpty()) return res;
  const qsizetype n = FColumnSearchText.size();
  for (qsizetype from = 0;;) {
    const qsizetype i = AName.indexOf(FColumnSearchText, from, Qt::CaseInsensitive);
    if (i < 0) break;
    res.append({int(i), int(n)});
    // Matches do not overlap. Example: "aa" in "AAAA" gives (0, 2) and (2, 2).
    from = i + n;
  }
  return res;
}

QString TGridFrameRenderer::VisiblePart(const QString &AText, int ATextWidth, bool ARightAligned) {
  // As many characters as TKxGridRenderer::DrawText lays out: no glyph is narrower than a quarter pixel.
  const qsizetype keep = std::max<qsizetype>(256, qsizetype(ATextWidth) * 4);
  if (AText.size() <= keep) return AText;
  return ARightAligned ? AText.right(keep) : AText.left(keep);
}

std::unique_ptr<QTextLayout> TGridFrameRenderer::CreateLayout(const QString &AText, const QFont &AFont) {
  auto layout = std::make_unique<QTextLayout>(AText, AFont);
  QTextOption o(Qt::AlignLeft);
  o.setWrapMode(QTextOption::NoWrap);
  layout->setTextOption(o);
  layout->beginLayout();
  QTextLine line = layout->createLine();
  // A line width of 1e7 lets the unwrapped text stay on one line, which callers read as lineAt(0).
  if (line.isValid()) line.setLineWidth(1e7);
  layout->endLayout();
  return layout;
}

void TGridFrameRenderer::DrawSelection(QPainter *ACanvas, const QVector<QRectF> &ARects, const QBrush &ABrush) {
  QBrush b = ABrush;
  QColor c = b.color();
  // The alpha is forced to 255, so a translucent theme brush paints opaque. The bottom 2 pixels of
  // each rectangle stay unfilled.
  c.setAlpha(255);
  b.setColor(c);
  for (const QRectF &r : ARects) ACanvas->fillRect(r.adjusted(0, 0, 0, -2), b);
}

void TGridFrameRenderer::DrawCell(const TKxGrid *AGrid, QPainter *ACanvas, const TKxColumn *AColumn,
                                  const QRect &ACellRect, const QRect &ATextBounds, int ARow, const TCellVal &AValue,
                                  bool ACurrentRow, bool ACurrentCell, bool ASelected, bool AUnderlay) const {
  // The tints of a pending change and of a selection lie over the whole cell, text included. Laid over
  // each colour before it is painted they give the same pixels without painting the cell twice more.
  const QColor sel = FBrushes.FTreeSelBrush.color();
  const QColor change = TKxGridRenderer::UpdateStatusColor(AValue.UpdateStatus);
  auto tinted = [&](QColor c) {
    if (change.isValid()) c = Blend(c, change, TintOpacity);
    if (ASelected) c = Blend(c, sel, TintOpacity);
    return c;
  };
  ACanvas->save();
  // The row's background; the current row and its current cell stand out.
  QColor bg = (ARow % 2 == 0 ? FBrushes.FTreeBrushBG : FBrushes.FTreeBrushBGAlt).color();
  // Even rows use the main background and odd rows the alternate one. The current cell's blend
  // (0.45) takes precedence over the current row's (0.1).
  if (ACurrentCell) bg = Blend(bg, sel, CurrentCellOpacity);
  else if (ACurrentRow) bg = Blend(bg, sel, CurrentRowOpacity);
  ACanvas->fillRect(ACellRect, tinted(bg));

  // The text, with the search matches underlaid.
  const bool right = AColumn && AColumn->HorzAlign() == taTrailing;
  const QFont font = TKxGridRenderer::TextFont(AGrid->font(), AColumn, AValue);
  QColor color;
  QString text;
  // Error, NULL and binary values are drawn as they are, without trimming or search underlay. Only
  // ordinary values get both.
  if (AValue.IsError) {
    color = QColor::fromRgba(ErrorColor);
    text = AValue.Value;
  } else if (AValue.IsNull) {
    color = FBrushes.FGrayBrush.color();
    text = QStringLiteral("NULL");
  } else if (AValue.IsBinary) {
    color = FBrushes.FGrayBrush.color();
    text = AValue.Value;
  } else {
    // The colour comes from the value's own font colour if set, then from the column, then from
    // the theme text colour.
    color = AValue.FontColor.isValid() ? AValue.FontColor
            : AColumn                  ? AColumn->FontColor()
                                       : FBrushes.FTreeBrushText.color();
    // Matches are taken on the trimmed text, so their positions line up with the text that
    // DrawText lays out.
    text = VisiblePart(AValue.Value, ATextBounds.width(), right);
    if (AUnderlay && HasCellSearch()) {
      // The match brush gets the same change and selection tints as the background and text.
      const QBrush found(tinted(FBrushes.FSearchResBrush.color()));
      for (const auto &[pos, len] : CellMatches(text))
        DrawSelection(ACanvas, AGrid->GetRegionForRange(AColumn, ATextBounds, text, pos, len), found);
    }
  }
  TKxGridRenderer::DrawText(ACanvas, ATextBounds, text, font, tinted(color), AColumn ? AColumn->HorzAlign() : taLeading);
  ACanvas->restore();
}

void TGridFrameRenderer::DrawHeader(const TKxGrid *AGrid, QPainter *ACanvas, const TKxColumn *AColumn,
                                    const QRect &ABounds, const THeaderMarks &AMarks) const {
  ACanvas->save();
  const QFont font = AGrid->font();
  ACanvas->setFont(font);
  // The header fill leaves a 1-pixel border on every side.
  const QRect filled = ABounds.adjusted(1, 1, -1, -1);
  ACanvas->fillRect(filled, FBrushes.FGridHeaderBrush);
  const QColor text = FBrushes.FTreeBrushText.color();

  // Writable marks while the table is being edited.
  if (AMarks.WritableMark) {
    // The triangle sits in the top-left corner with legs a third of the fill height; a 24-pixel
    // header gives a fill of 22 and legs of about 7.3.
    const qreal a = filled.height() / 3.0;
    const QPointF tri[] = {{qreal(filled.left()), qreal(filled.top())},
                           {qreal(filled.left()), filled.top() + a},
                           {filled.left() + a, qreal(filled.top())}};
    ACanvas->setPen(Qt::NoPen);
    ACanvas->setBrush(QColor::fromRgba(AMarks.ReadOnly ? ReadOnlyMarkColor : WritableMarkColor));
    ACanvas->drawPolygon(tri, 3);
  }

  // The name, with the column search's matches underlaid.
  const QString name = AColumn->Header();
  const QRect textRect = HeaderTextRect(ABounds);
  const QVector<QPair<int, int>> matches = ColumnMatches(name);
  if (!matches.isEmpty()) {
    const std::unique_ptr<QTextLayout> layout = CreateLayout(name, font);
    const QTextLine line = layout->lineAt(0);
    if (line.isValid()) {
      // The line is centred vertically in the text area. min and abs keep each rectangle correct
      // when cursorToX decreases, as it does in right-to-left text.
      const qreal top = textRect.top() + std::max<qreal>(0, (textRect.height() - line.height()) / 2);
      QVector<QRectF> rects;
      for (const auto &[pos, len] : matches) {
        const qreal x1 = line.cursorToX(pos), x2 = line.cursorToX(pos + len);
        rects.append(QRectF(textRect.left() + std::min(x1, x2), top, std::abs(x2 - x1), line.height()));
      }
      DrawSelection(ACanvas, rects, FBrushes.FSearchResBrush);
    }
  }
  TKxGridRenderer::DrawText(ACanvas, textRect, name, font, text, taLeading);

  // The sort arrow and, in a sort of several columns, the column's position in it.
  if (AColumn->SortDirection() != sdNone) {
    // The arrow fills a square of side h ending h/5 before the right edge. Example: for h = 24, a
    // rising arrow runs (x0+4, top+16), (x0+12, top+8), (x0+20, top+16).
    const qreal h = ABounds.height(), a = h / 3, b = a / 2, top = ABounds.top();
    const qreal x0 = ABounds.right() - h - h / 5;
    ACanvas->setRenderHint(QPainter::Antialiasing);
    ACanvas->setPen(QPen(text, 1));
    ACanvas->setBrush(Qt::NoBrush);
    if (AColumn->SortDirection() == sdAsc) {
      const QPointF pts[] = {{x0 + b, top + 2 * h / 3}, {x0 + h / 2, top + a}, {x0 + h - b, top + 2 * h / 3}};
      ACanvas->drawPolyline(pts, 3);
    } else {
      const QPointF pts[] = {{x0 + b, top + a}, {x0 + h / 2, top + 2 * h / 3}, {x0 + h - b, top + a}};
      ACanvas->drawPolyline(pts, 3);
    }
    if (AMarks.ShowSortIndex && AColumn->SortIndex() >= 0) {
      // The position is drawn right-aligned in a box as wide as "00", just left of the arrow, and
      // is shown from 1 (SortIndex 0 shows "1").
      const int w = QFontMetrics(font).horizontalAdvance(QStringLiteral("00"));
      const QRect box(int(x0) - w, ABounds.top(), w, ABounds.height());
      ACanvas->setPen(text);
      ACanvas->drawText(box, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                        QString::number(AColumn->SortIndex() + 1));
    }
  }
  ACanvas->restore();
}

}  // namespace qrv
