/*
 * Paints every grid cell from the value read through the grid, with selection taken from the
 * grid's own selection rules instead of the view's selection model. The painted model column is
 * logical; it is turned into a display column because the grid's value and selection calls take
 * display indices. The in-place editor comes from the owner's hook or is a frameless QLineEdit,
 * and its value moves through the widget's user property in both directions. FEditor follows the
 * live editor until destroyEditor clears it.
 */
#include "library/kxgriddelegate.h"

#include <QLineEdit>
#include <QMetaProperty>
#include <QPainter>

#include "library/kxgrid.h"
#include "library/kxgridrenderer.h"

namespace qrv {

TKxGridDelegate::TKxGridDelegate(TKxGrid *AGrid) : QStyledItemDelegate(AGrid), FGrid(AGrid) {}

void TKxGridDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
  TKxColumn *c = FGrid->ColumnByLogical(index.column());
  if (!c) return;
  const int col = FGrid->DisplayColumn(index.column()), row = index.row();
  TCellVal v;
  const bool has = FGrid->GetCellValue(col, row, v);
  QStyleOptionViewItem opt(option);
  // The grid's rows, columns, blocks and cells decide the highlight, overriding what the view
  // computed.
  if (FGrid->IsCellSelected(col, row)) opt.state |= QStyle::State_Selected;
  else opt.state &= ~QStyle::State_Selected;
  painter->save();
  // Keeps drawing, including the owner's, from spilling into neighbouring cells.
  painter->setClipRect(option.rect, Qt::IntersectClip);
  painter->setFont(FGrid->font());
  if (FGrid->OnDrawColumnCell) {
    // The hook is called only for cells with a value; for the others nothing is drawn here.
    if (has) FGrid->OnDrawColumnCell(FGrid, painter, c, TKxGridRenderer::TextBounds(option.rect), row, v, opt);
  } else {
    const QModelIndex cur = FGrid->currentIndex();
    // Both sides are model (logical) columns, so no display conversion is needed.
    const bool current = cur.isValid() && cur.row() == row && cur.column() == index.column();
    FGrid->Renderer().DrawCell(painter, opt, c, row, has ? &v : nullptr, current);
  }
  painter->restore();
}

QWidget *TKxGridDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const {
  Q_UNUSED(option);
  QWidget *w = nullptr;
  if (FGrid->OnCreateCellEditor) w = FGrid->OnCreateCellEditor(FGrid, FGrid->ColumnByLogical(index.column()), index.row(), parent);
  if (!w) {
    auto *ed = new QLineEdit(parent);
    ed->setFrame(false);
    w = ed;
  }
  // QPointer nulls itself if the editor is deleted elsewhere.
  FEditor = w;
  return w;
}

void TKxGridDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const {
  const QMetaProperty p = editor->metaObject()->userProperty();
  // An invalid EditRole, as the grid model gives for a NULL, becomes empty text.
  if (p.isValid()) p.write(editor, index.data(Qt::EditRole).toString());
}

void TKxGridDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const {
  const QMetaProperty p = editor->metaObject()->userProperty();
  // An editor without a user property leaves the model untouched.
  if (p.isValid()) model->setData(index, p.read(editor), Qt::EditRole);
}

void TKxGridDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const {
  Q_UNUSED(index);
  // The editor covers the whole cell, not just the text area.
  editor->setGeometry(option.rect);
}

void TKxGridDelegate::destroyEditor(QWidget *editor, const QModelIndex &index) const {
  if (FEditor == editor) FEditor = nullptr;
  QStyledItemDelegate::destroyEditor(editor, index);
}

}  // namespace qrv
