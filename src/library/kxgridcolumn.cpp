/*
 * TKxColumn keeps each setting in its own fields and, when it belongs to a grid, pushes the change
 * on: looks through Invalidate, header text through the view model's headerDataChanged, width,
 * visibility and position through the grid's header sections, field names through fieldsChanged.
 * Inside a grid, the header's section size is the width while the section is shown, and FWidth
 * keeps it while hidden or for a column standing alone. Selection lives in the grid's selection,
 * keyed by field name, and only in FIsSelected when there is no grid.
 */
#include "library/kxgridcolumn.h"

#include <QApplication>
#include <algorithm>

#include "library/kxgrid.h"
#include "library/kxgridheader.h"
#include "library/kxgridmodel.h"
#include "library/kxgridrenderer.h"

namespace qrv {

TKxColumn::TKxColumn(TKxGrid *AGrid) : QObject(AGrid) {
  if (AGrid) {
    // Read before attachColumn appends this column, so a grid with 3 columns gives CreationIndex
    // 3.
    FCreationIndex = AGrid->ColumnCount();
    FFontColor = AGrid->TextColor();
    AGrid->attachColumn(this);
  } else {
    // A column without a grid takes the application palette's text colour.
    FFontColor = QApplication::palette().color(QPalette::Text);
  }
}

TKxColumn::~TKxColumn() {
  // Deleted on its own: leave the grid consistent.
  if (FGrid && FLogical >= 0) FGrid->detachColumn(this);
}

void TKxColumn::SetHeader(const QString &AHeader) {
  FHeader = AHeader;
  // FLogical is the view model's column, so only this section's header text is repainted.
  if (FGrid) emit FGrid->FModel->headerDataChanged(Qt::Horizontal, FLogical, FLogical);
}

int TKxColumn::Width() const {
  // The header reports a hidden section as size 0, so FWidth is returned instead.
  if (FGrid && !FGrid->FHeader->isSectionHidden(FLogical)) return FGrid->FHeader->sectionSize(FLogical);
  return FWidth;
}

void TKxColumn::SetWidth(int AWidth) {
  FWidth = std::max(0, AWidth);
  // A hidden section is not resized; FWidth is applied when the column is shown again.
  if (FGrid && !FGrid->FHeader->isSectionHidden(FLogical)) FGrid->FHeader->resizeSection(FLogical, FWidth);
}

void TKxColumn::SetHorzAlign(TTextAlign AAlign) {
  FHorzAlign = AAlign;
  if (FGrid) FGrid->Invalidate();
}

void TKxColumn::SetVisible(bool AValue) {
  FVisible = AValue;
  if (!FGrid) return;
  FGrid->setColumnHidden(FLogical, !AValue);
  // Puts the remembered width back after unhiding.
  if (AValue) FGrid->FHeader->resizeSection(FLogical, FWidth);
}

void TKxColumn::SetEnabled(bool AValue) {
  FEnabled = AValue;
  if (FGrid) FGrid->Invalidate();
}

int TKxColumn::Index() const { return FGrid ? FGrid->DisplayColumn(FLogical) : -1; }

void TKxColumn::SetIndex(int AIndex) {
  if (!FGrid) return;
  // moveSection takes visual positions; with 5 columns SetIndex(9) becomes 4.
  const int to = std::clamp(AIndex, 0, FGrid->ColumnCount() - 1);
  const int from = Index();
  if (from != to) FGrid->FHeader->moveSection(from, to);
}

void TKxColumn::SetFontStyles(TFontStyles AStyles) {
  FFontStyles = AStyles;
  if (FGrid) FGrid->Invalidate();
}

void TKxColumn::SetFontColor(const QColor &AColor) {
  FFontColor = AColor;
  if (FGrid) FGrid->Invalidate();
}

void TKxColumn::SetFieldname(const QString &AName) {
  FFieldname = AName;
  if (FGrid) FGrid->fieldsChanged();
}

void TKxColumn::SetSortDirection(TSortDirection ADirection) {
  FSortDirection = ADirection;
  if (FGrid) FGrid->FHeader->viewport()->update();
}

// Columns sharing one field name also share their selected state.
bool TKxColumn::IsSelected() const { return FGrid ? FGrid->Selection()->IsColSelected(FFieldname) : FIsSelected; }

void TKxColumn::SetIsSelected(bool AValue) {
  if (FGrid) FGrid->Selection()->SetColSelected(FFieldname, AValue);
  else FIsSelected = AValue;
}

QFont TKxColumn::CellFont() const {
  // An empty value record is passed, so the font depends only on the grid font and FontStyles.
  return TKxGridRenderer::TextFont(FGrid ? FGrid->font() : QApplication::font(), this, TCellVal());
}

void TKxColumn::DefaultDrawCell(QPainter *ACanvas, const QRect &ABounds, int ARow, const QString &AValue,
                                const QStyleOptionViewItem &AState) const {
  Q_UNUSED(ARow);
  Q_UNUSED(AState);
  TKxGridRenderer::DrawText(ACanvas, ABounds, AValue, CellFont(), FFontColor, FHorzAlign);
}

}  // namespace qrv
