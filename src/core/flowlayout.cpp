/*
 * Lays out items left to right in rows of one fixed height and starts a new row when the next item
 * would pass the right edge. The layout owns the QLayoutItems in FItems. doLayout both measures
 * for heightForWidth and places items for setGeometry, so the height reported for a width always
 * matches the rows that are actually laid out.
 */
#include "core/flowlayout.h"

#include <QWidget>
#include <algorithm>

namespace qrv {

TFlowLayout::TFlowLayout(QWidget *parent, int rowHeight, int spacing) : QLayout(parent), FRowHeight(rowHeight) {
  setSpacing(spacing);
  setContentsMargins(0, 0, 0, 0);
}

// takeAt(0) returns null once the list is empty, which ends the loop. Deleting a QWidgetItem does
// not delete the widget it wraps.
TFlowLayout::~TFlowLayout() {
  while (QLayoutItem *item = takeAt(0)) delete item;
}

void TFlowLayout::addItem(QLayoutItem *item) { FItems.append(item); }

void TFlowLayout::insertWidget(int index, QWidget *w) {
  addChildWidget(w);
  auto *item = new QWidgetItem(w);
  // Clamping accepts any index: -1 puts the widget first, and an index past the end appends it.
  FItems.insert(std::clamp(index, 0, int(FItems.size())), item);
  invalidate();
}

int TFlowLayout::count() const { return int(FItems.size()); }
QLayoutItem *TFlowLayout::itemAt(int index) const { return index >= 0 && index < FItems.size() ? FItems[index] : nullptr; }
QLayoutItem *TFlowLayout::takeAt(int index) {
  return index >= 0 && index < FItems.size() ? FItems.takeAt(index) : nullptr;
}

int TFlowLayout::heightForWidth(int width) const {
  const QMargins m = contentsMargins();
  return doLayout(QRect(0, 0, width - m.left() - m.right(), 0), false) + m.top() + m.bottom();
}

QSize TFlowLayout::minimumSize() const {
  QSize s(0, FRowHeight);
  for (QLayoutItem *i : FItems) s.setWidth(std::max(s.width(), i->minimumSize().width()));
  const QMargins m = contentsMargins();
  return s + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize TFlowLayout::sizeHint() const {
  int w = 0;
  for (QLayoutItem *i : FItems) w += i->sizeHint().width() + spacing();
  const QMargins m = contentsMargins();
  return QSize(w + m.left() + m.right(), FRowHeight + m.top() + m.bottom());
}

void TFlowLayout::setGeometry(const QRect &rect) {
  QLayout::setGeometry(rect);
  doLayout(contentsRect(), true);
}

int TFlowLayout::doLayout(const QRect &rect, bool apply) const {
  int x = rect.x();
  int y = rect.y();
  for (QLayoutItem *item : FItems) {
    if (item->isEmpty()) continue;
    const QSize hint = item->sizeHint();
    const int w = hint.width();
    // An item taller than a row is cut down to the row height. Every item is centred vertically,
    // so a 20-pixel hint in a 32-pixel row is placed at y + 6.
    const int h = std::min(hint.height(), FRowHeight);
    // The x > rect.x() test keeps the first item of a row on that row even when it is wider than
    // the row. This means no row is ever left empty.
    if (x > rect.x() && x + w > rect.x() + rect.width()) {
      x = rect.x();
      y += FRowHeight;
    }
    if (apply) item->setGeometry(QRect(x, y + (FRowHeight - h) / 2, w, h));
    x += w + spacing();
  }
  // The height is counted from the top of the rect. Items on three rows move y down twice, so the
  // result is 3 * FRowHeight. With no items the result is still one row's height.
  return y + FRowHeight - rect.y();
}

}  // namespace qrv
