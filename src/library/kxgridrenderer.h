#pragma once
// TKxGridRenderer: how a cell of a TKxGrid looks. It turns a cell's value record and its column into the
// text shown, its font and colour, and paints the cell; the grid's delegate paints with it and width
// fitting measures the same text with it. It reads nothing but what it is handed: no model, no data set.
//
// A NULL shows as "NULL" in NullColor, binary placeholders in NullColor, values that could not be read in
// ErrorColor, all three in italics; other values in the column's FontColor (or the cell's own colour from
// the model) with the column's FontStyles. A record with pending changes is tinted with its state's colour.
#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QStyleOptionViewItem>

#include "library/kxgridcolumn.h"
#include "library/kxgridroles.h"

namespace qrv {

class TKxGridRenderer {
 public:
  static constexpr QRgb ModifiedColor = 0xFFFFFF00;
  static constexpr QRgb InsertedColor = 0xFF00FF7F;
  static constexpr QRgb DeletedColor = 0xFFFF0000;
  // Opacity of the change-tracking tint and of the selection, and of the current cell's highlight.
  static constexpr float TintOpacity = 0.2f;
  static constexpr float CurrentOpacity = 0.45f;

  QColor NullColor() const { return FNullColor; }
  void SetNullColor(const QColor &AColor) { FNullColor = AColor; }
  QColor ErrorColor() const { return FErrorColor; }
  void SetErrorColor(const QColor &AColor) { FErrorColor = AColor; }

  // The text a cell shows: "NULL" for a NULL, the value otherwise.
  static QString DisplayText(const TCellVal &AValue);
  // AFont with the column's styles; italic for NULL, binary and error values.
  static QFont TextFont(const QFont &AFont, const TKxColumn *AColumn, const TCellVal &AValue);
  QColor TextColor(const TKxColumn *AColumn, const TCellVal &AValue) const;
  // The tint of a record's pending change; invalid for an unmodified one.
  static QColor UpdateStatusColor(TUpdateStatus AStatus);

  // The width of a shown text in a font. A text longer than needed to exceed ACap is measured only up to
  // that length, so one huge value costs no more than a short one.
  static int TextWidth(const QFontMetrics &AMetrics, const QString &AText, int ACap);

  // One line of text in ABounds, vertically centred, aligned, clipped to ABounds.
  static void DrawText(QPainter *ACanvas, const QRect &ABounds, const QString &AText, const QFont &AFont,
                       const QColor &AColor, TTextAlign AAlign);

  // Paints a whole cell in AOption.rect: the background (alternate rows when AOption says so), the
  // current cell's highlight or the selection tint (State_Selected), the change-tracking tint and, when
  // AValue is given, its text inside TextBounds. AOption.font is the grid's font.
  void DrawCell(QPainter *ACanvas, const QStyleOptionViewItem &AOption, const TKxColumn *AColumn, int ARow,
                const TCellVal *AValue, bool ACurrent) const;

  // The text area inside a cell rectangle.
  static QRect TextBounds(const QRect &ACellRect) { return ACellRect.adjusted(3, 0, -3, 0); }
  static Qt::Alignment Alignment(TTextAlign AAlign);

 private:
  QColor FNullColor = QColor(0xFF808080);
  QColor FErrorColor = QColor(0xFFFF0000);
};

}  // namespace qrv
