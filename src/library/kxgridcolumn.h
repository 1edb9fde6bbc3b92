#pragma once
// TKxColumn: one column of a TKxGrid. It names the field it shows (Fieldname), carries its header, width,
// alignment, font style and colour, sort state and creation position; its place on screen is the grid's
// header's business (Index). It holds no values: the grid reads them from its owner's model.
#include <QColor>
#include <QFont>
#include <QObject>
#include <QStyleOptionViewItem>

class QPainter;

namespace qrv {

class TKxGrid;

enum TSortDirection { sdNone, sdAsc, sdDesc };

enum TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = unsigned;  // a set of TFontStyle

enum TTextAlign { taLeading, taCenter, taTrailing };

class TKxColumn : public QObject {
  Q_OBJECT
 public:
  // With a grid the column is appended to its columns and owned by it; CreationIndex is then the number
  // of columns the grid had. Without one the column stands alone (CreationIndex -1).
  explicit TKxColumn(TKxGrid *AGrid = nullptr);
  ~TKxColumn() override;

  TKxGrid *Grid() const { return FGrid; }

  QString Header() const { return FHeader; }
  void SetHeader(const QString &AHeader);
  int Width() const;
  void SetWidth(int AWidth);
  TTextAlign HorzAlign() const { return FHorzAlign; }
  void SetHorzAlign(TTextAlign AAlign);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool AValue) { FReadOnly = AValue; }
  bool Visible() const { return FVisible; }
  void SetVisible(bool AValue);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool AValue);
  // Position on screen; setting it moves the column. -1 for a column outside a grid.
  int Index() const;
  void SetIndex(int AIndex);

  TFontStyles FontStyles() const { return FFontStyles; }
  void SetFontStyles(TFontStyles AStyles);
  QColor FontColor() const { return FFontColor; }
  void SetFontColor(const QColor &AColor);
  const QString &Fieldname() const { return FFieldname; }
  void SetFieldname(const QString &AName);
  TSortDirection SortDirection() const { return FSortDirection; }
  void SetSortDirection(TSortDirection ADirection);
  int SortIndex() const { return FSortIndex; }
  void SetSortIndex(int AIndex) { FSortIndex = AIndex; }
  // Whether the grid's column selection holds this column's field name.
  bool IsSelected() const;
  // True adds the field name to the grid's SelectedCols (unless there already), false removes it.
  void SetIsSelected(bool AValue);
  int CreationIndex() const { return FCreationIndex; }

  // The grid's font with this column's FontStyles.
  QFont CellFont() const;
  // Draws AValue in ABounds with FontStyles and FontColor: one line, vertically centred, aligned as the
  // column, clipped to ABounds.
  void DefaultDrawCell(QPainter *ACanvas, const QRect &ABounds, int ARow, const QString &AValue,
                       const QStyleOptionViewItem &AState) const;

 private:
  friend class TKxGrid;
  TKxGrid *FGrid = nullptr;
  int FLogical = -1;  // column of the grid's view model; creation order among the grid's current columns
  QString FHeader;
  int FWidth = 80;
  TTextAlign FHorzAlign = taLeading;
  bool FReadOnly = false;
  bool FVisible = true;
  bool FEnabled = true;
  TFontStyles FFontStyles = 0;
  QColor FFontColor;
  QString FFieldname;
  TSortDirection FSortDirection = sdNone;
  int FSortIndex = -1;
  bool FIsSelected = false;  // only for a column outside a grid
  int FCreationIndex = -1;
};

}  // namespace qrv
