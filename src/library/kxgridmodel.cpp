/*
 * Acts as the view's own table model: its rows are only those the grid has made known (FViewRows),
 * its columns the grid's columns, and it stores no values. Display values come through
 * GetCellValue with the display column; alignment comes from the column; every other role goes, by
 * logical column, to the owner's model cell from dataIndex. Edits are forwarded to the owner's
 * model, and flags combine the column's enabled and read-only state with the grid's.
 */
#include "library/kxgridmodel.h"

#include "library/kxgrid.h"
#include "library/kxgridrenderer.h"

namespace qrv {

TKxGridModel::TKxGridModel(TKxGrid *AGrid) : QAbstractTableModel(AGrid), FGrid(AGrid) {}

// FViewRows, not the row count, so the view sees rows only as they become known.
int TKxGridModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : FGrid->FViewRows; }

int TKxGridModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : FGrid->ColumnCount(); }

QVariant TKxGridModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid()) return {};
  if (role == Qt::DisplayRole) {
    TCellVal v;
    // A NULL value shows as nothing.
    if (!FGrid->GetCellValue(FGrid->DisplayColumn(index.column()), index.row(), v) || v.IsNull) return {};
    return v.Value;
  }
  if (role == Qt::TextAlignmentRole) {
    if (TKxColumn *c = FGrid->ColumnByLogical(index.column()))
      return int(TKxGridRenderer::Alignment(c->HorzAlign()) | Qt::AlignVCenter);
    return {};
  }
  // dataIndex takes the logical column, unlike GetCellValue.
  const QModelIndex source = FGrid->dataIndex(index.column(), index.row());
  if (!source.isValid()) return {};
  if (role == Qt::EditRole) {
    // The text to edit: the model's own edit text, or the shown one when it has none; nothing for a NULL.
    if (source.data(crNull).toBool()) return {};
    const QVariant edit = source.data(Qt::EditRole);
    return edit.isValid() ? edit : source.data(Qt::DisplayRole);
  }
  return source.data(role);
}

bool TKxGridModel::setData(const QModelIndex &index, const QVariant &value, int role) {
  if (!index.isValid() || role != Qt::EditRole) return false;
  const QModelIndex source = FGrid->dataIndex(index.column(), index.row());
  if (!source.isValid()) return false;
  // The owner's model owns the value; a refused edit leaves the cell as it was.
  if (!const_cast<QAbstractItemModel *>(source.model())->setData(source, value, Qt::EditRole)) return false;
  // Tells views of this grid model that the cell changed.
  emit dataChanged(index, index);
  return true;
}

QVariant TKxGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Row headers count from 1: section 0 shows 1.
  if (orientation == Qt::Vertical) return role == Qt::DisplayRole ? QVariant(section + 1) : QVariant();
  TKxColumn *c = FGrid->ColumnByLogical(section);
  if (!c) return {};
  if (role == Qt::DisplayRole) return c->Header();
  // Header text is always left-aligned, whatever the column's alignment.
  if (role == Qt::TextAlignmentRole) return int(Qt::AlignLeft | Qt::AlignVCenter);
  return {};
}

Qt::ItemFlags TKxGridModel::flags(const QModelIndex &index) const {
  TKxColumn *c = FGrid->ColumnByLogical(index.column());
  // A disabled column's cells can be neither selected nor edited.
  if (!index.isValid() || !c || !c->Enabled()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // Editable only when both the grid and the column allow it.
  if (!FGrid->ReadOnly() && !c->ReadOnly()) f |= Qt::ItemIsEditable;
  return f;
}

}  // namespace qrv
