#pragma once
// TGridFrameRenderer: how the cells and headers of a result frame's grids look. Cells: the theme's two
// row backgrounds, the current row, the value's text (NULL, binary and error values in their own colours
// and italics), the search matches underlaid, the tint of a pending change and the selection's tint.
// Headers: the header brush, the writable marks while editing is on, the column-search matches, the
// column's name, the sort arrow and, when more than one column sorts, its position.
//
// It paints what it is handed (value record, column, flags); it reads no data set and moves nothing.
// The frame's grids call it from their draw events; the search and column boxes and the editing panel
// set what it underlays and marks.
#include <QBrush>
#include <QFont>
#include <QPair>
#include <QRect>
#include <QStyleOptionViewItem>
#include <QVector>
#include <memory>

#include "core/theme.h"
#include "library/kxgridroles.h"
#include "util/regex.h"

class QPainter;
class QTextLayout;

namespace qrv {

class TKxColumn;
class TKxGrid;

class TGridFrameRenderer {
 public:
  static constexpr QRgb ErrorColor = 0xFFFF0000;
  static constexpr QRgb ReadOnlyMarkColor = 0xFFFF0000;
  static constexpr QRgb WritableMarkColor = 0xFF008000;
  // Opacity of the change and selection tints, of the current cell's and the current row's highlight.
  static constexpr float TintOpacity = 0.2f;
  static constexpr float CurrentCellOpacity = 0.45f;
  static constexpr float CurrentRowOpacity = 0.1f;

  TGridFrameRenderer();

  const TThemeBrushes &Brushes() const { return FBrushes; }
  void SetBrushes(const TThemeBrushes &ABrushes) { FBrushes = ABrushes; }

  // The text whose matches are underlaid in the cells, with the search's toggles; an empty text
  // underlays nothing. An invalid regular expression matches nowhere.
  void SetCellSearch(const QString &AText, bool ACaseSensitive, bool AWholeWord, bool ARegularExpression);
  bool HasCellSearch() const { return !FCellSearchText.isEmpty(); }
  QString CellSearchText() const { return FCellSearchText; }
  // Matches (position, length) of the cell search in a text; empty matches are left out.
  QVector<QPair<int, int>> CellMatches(const QString &AText) const;

  // The text whose matches are underlaid in the headers' names (ignoring case, plain text).
  void SetColumnSearch(const QString &AText) { FColumnSearchText = AText; }
  QString ColumnSearchText() const { return FColumnSearchText; }
  QVector<QPair<int, int>> ColumnMatches(const QString &AName) const;

  // Draws one cell. ACellRect: the whole cell; ATextBounds: its text area; ACurrentRow / ACurrentCell:
  // the cell lies in the grid's current row / is its current cell; ASelected: a selection covers it;
  // AUnderlay: search matches are underlaid (the frame's tool bar is visible).
  void DrawCell(const TKxGrid *AGrid, QPainter *ACanvas, const TKxColumn *AColumn, const QRect &ACellRect,
                const QRect &ATextBounds, int ARow, const TCellVal &AValue, bool ACurrentRow, bool ACurrentCell,
                bool ASelected, bool AUnderlay) const;

  // How a header is marked besides its name: AWritableMark draws the triangle (red when AReadOnly,
  // green otherwise); AShowSortIndex writes the column's position in a sort of several columns.
  struct THeaderMarks {
    bool WritableMark = false;
    bool ReadOnly = false;
    bool ShowSortIndex = false;
  };
  void DrawHeader(const TKxGrid *AGrid, QPainter *ACanvas, const TKxColumn *AColumn, const QRect &ABounds,
                  const THeaderMarks &AMarks) const;
  // Where a header's name is written inside its bounds.
  static QRect HeaderTextRect(const QRect &ABounds) { return ABounds.adjusted(5, 0, -2, 0); }

  // A laid-out single line of AText in AFont: leading alignment, no wrapping, unbounded width.
  static std::unique_ptr<QTextLayout> CreateLayout(const QString &AText, const QFont &AFont);
  // AOver laid over ABase with AOpacity (and AOver's own alpha); ABase keeps its alpha.
  static QColor Blend(const QColor &ABase, const QColor &AOver, float AOpacity);
  // Fills every rectangle, its bottom raised by 2, with ABrush at full opacity.
  static void DrawSelection(QPainter *ACanvas, const QVector<QRectF> &ARects, const QBrush &ABrush);
  // The part of a long value that a cell can show: the characters beyond what ATextWidth pixels hold are
  // left out (from the end for a left-aligned column, from the start for a right-aligned one).
  static QString VisiblePart(const QString &AText, int ATextWidth, bool ARightAligned);

 private:
  TThemeBrushes FBrushes;
  QString FCellSearchText;
  Regex FCellSearch;
  QString FColumnSearchText;
};

}  // namespace qrv
