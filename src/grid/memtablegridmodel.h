#pragma once
// TMemTableGridModel: a memory table as the model a TKxGrid reads. One row per record (record N in row
// N - 1, in the table's current order), one column per field, named by the field's name, and the cell
// roles of kxgridroles.h: the shown text, NULL, binary, error and the record's cached-update state.
//
// Reading never moves the table's current record and never posts an edit: rows are read by their
// physical row, and the record being edited or appended shows its edit buffer. The table is not owned
// and may go away first; the model then has no rows. It does not watch the table: whoever changes the
// table tells the model (Reset, RowsChanged).
#include <QAbstractTableModel>
#include <memory>

#include "dal/memtable.h"
#include "library/kxgridroles.h"

namespace qrv {

class TMemTableGridModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TMemTableGridModel(QObject *AParent = nullptr);

  dal::MemTable *Table() const;
  void SetTable(dal::MemTable *ATable);
  // The table's records or fields changed (filled, sorted, closed, a record appended or removed).
  void Reset();
  // The values or states of records AFirst .. ALast (0-based rows) changed.
  void RowsChanged(int AFirst, int ALast);

  // The text a value shows: leading blanks and control characters removed, cut to MaxTextLength
  // characters, each carriage return and each line feed replaced by one space.
  static QString ShownText(const QString &AText);
  static constexpr int MaxTextLength = 100000;

  // The value record of a cell; the empty record outside the table.
  TCellVal CellVal(int ARow, int AField) const;

  int rowCount(const QModelIndex &parent = QModelIndex()) const override;
  int columnCount(const QModelIndex &parent = QModelIndex()) const override;
  // Qt::EditRole is the value's full text (nothing for NULL and binary values).
  QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  void multiData(const QModelIndex &index, QModelRoleDataSpan roleDataSpan) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  // The table's physical row of a grid row, -1 for the record in the edit buffer (or none: see AValid).
  qsizetype physicalRow(const dal::MemTable &ATable, int ARow, bool &AValid) const;

  std::weak_ptr<dal::MemTable *> FTable;
};

}  // namespace qrv
