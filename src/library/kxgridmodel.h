#pragma once
// TKxGridModel: the model a TKxGrid's view shows. Its rows are the grid's rows, its columns the grid's
// columns in creation order; a cell's roles come from the owner's model (the field the column names),
// so nothing is kept here but the counts. Not for owners: they hand the grid their own model.
#include <QAbstractTableModel>

namespace qrv {

class TKxGrid;

class TKxGridModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TKxGridModel(TKxGrid *AGrid);
  int rowCount(const QModelIndex &parent = QModelIndex()) const override;
  int columnCount(const QModelIndex &parent = QModelIndex()) const override;
  // Display and edit text: none for a NULL or a cell without a value. Alignment: the column's. Other
  // roles come from the owner's model.
  QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  // Hands an edited value to the owner's model.
  bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex &index) const override;

 private:
  friend class TKxGrid;
  friend class TKxColumn;
  TKxGrid *FGrid;
};

}  // namespace qrv
