/*
 * The header lets QHeaderView do moving and resizing, but turns off its own click handling so a
 * press never selects view columns. Painting goes to the owner's hook if set; otherwise the
 * default section is drawn and, for a sorted column, a chevron is added. A press that is not on a
 * resize grip first applies the grid's column-selection rule (left button, rules on, row-selection
 * mode), then reaches the owner's hook with any button.
 */
#include "library/kxgridheader.h"

#include <QMouseEvent>
#include <QPainter>

#include "library/kxgrid.h"

namespace qrv {

TKxGridHeader::TKxGridHeader(TKxGrid *AGrid) : QHeaderView(Qt::Horizontal, AGrid), FGrid(AGrid) {
  setSectionsMovable(true);
  setFirstSectionMovable(true);
  // Clicks are the owner's (sort or column selection), not the view's column selection.
  setSectionsClickable(false);
  setHighlightSections(false);
  setStretchLastSection(false);
  setMinimumSectionSize(8);
  setDefaultSectionSize(80);
  setSectionResizeMode(QHeaderView::Interactive);
}

void TKxGridHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const {
  TKxColumn *c = FGrid->ColumnByLogical(logicalIndex);
  if (c && FGrid->OnDrawColumnHeader) {
    painter->save();
    painter->setClipRect(rect, Qt::IntersectClip);
    painter->setFont(FGrid->font());
    FGrid->OnDrawColumnHeader(FGrid, painter, c, rect);
    painter->restore();
    return;
  }
  QHeaderView::paintSection(painter, rect, logicalIndex);
  if (!c || c->SortDirection() == sdNone) return;
  // A small arrow at the right end: up for ascending, down for descending.
  const qreal h = rect.height(), a = h / 3, b = a / 2, x0 = rect.right() - h - h / 5, top = rect.top();
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setPen(QPen(FGrid->TextColor(), 1));
  if (c->SortDirection() == sdAsc) {
    // Ends low, middle high: an upward chevron; the else branch mirrors it.
    const QPointF pts[] = {{x0 + b, top + 2 * h / 3}, {x0 + h / 2, top + a}, {x0 + h - b, top + 2 * h / 3}};
    painter->drawPolyline(pts, 3);
  } else {
    const QPointF pts[] = {{x0 + b, top + a}, {x0 + h / 2, top + 2 * h / 3}, {x0 + h - b, top + a}};
    painter->drawPolyline(pts, 3);
  }
  painter->restore();
}

void TKxGridHeader::mousePressEvent(QMouseEvent *e) {
  // The base must see the press first so a drag or resize can start.
  QHeaderView::mousePressEvent(e);  // moving and resizing
  const QPoint pos = e->position().toPoint();
  const int logical = logicalIndexAt(pos);
  // A press to the right of the last section hits no section.
  if (logical < 0) return;
  // A press on a section edge starts a resize; it is no click on the column.
  const int grip = style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, this);
  const int left = sectionViewportPosition(logical), right = left + sectionSize(logical);
  // With grip 4 and a section from 100 to 180, presses beyond 176 or, unless it is the first
  // section on screen, below 104 are ignored.
  if (pos.x() > right - grip || (pos.x() < left + grip && visualIndex(logical) > 0)) return;
  TKxColumn *c = FGrid->ColumnByLogical(logical);
  if (e->button() == Qt::LeftButton && FGrid->SelectionRules() && FGrid->RowSelectionMode())
    FGrid->SelectColumnByHeader(visualIndex(logical), e->modifiers() & Qt::ControlModifier);
  if (FGrid->OnHeaderMouseDown && c)
    FGrid->OnHeaderMouseDown(FGrid, c, e->button(), e->modifiers(), e->globalPosition().toPoint());
}

}  // namespace qrv
