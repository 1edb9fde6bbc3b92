#include "grid/memtablegridmodel.h"

#include <algorithm>
#include <climits>
#include <exception>

#include "dal/fieldtypes.h"

namespace qrv {

namespace {

TUpdateStatus toGridStatus(dal::UpdateStatus AStatus) {
  switch (AStatus) {
    case dal::UpdateStatus::Modified: return usModified;
    case dal::UpdateStatus::Inserted: return usInserted;
    case dal::UpdateStatus::Deleted: return usDeleted;
    default: return usUnmodified;
  }
}

}  // namespace

TMemTableGridModel::TMemTableGridModel(QObject *AParent) : QAbstractTableModel(AParent) {}

dal::MemTable *TMemTableGridModel::Table() const {
  const std::shared_ptr<dal::MemTable *> t = FTable.lock();
  return t ? *t : nullptr;
}

void TMemTableGridModel::SetTable(dal::MemTable *ATable) {
  beginResetModel();
  FTable = ATable ? ATable->handle() : std::weak_ptr<dal::MemTable *>();
  endResetModel();
}

void TMemTableGridModel::Reset() {
  beginResetModel();
  endResetModel();
}

void TMemTableGridModel::RowsChanged(int AFirst, int ALast) {
  const int rows = rowCount(), cols = columnCount();
  const int first = std::max(0, AFirst), last = std::min(ALast, rows - 1);
  if (first > last || cols == 0) return;
  emit dataChanged(index(first, 0), index(last, cols - 1));
}

QString TMemTableGridModel::ShownText(const QString &AText) {
  qsizetype from = 0;
  while (from < AText.size() && AText[from].unicode() <= ' ') ++from;
  QString s = AText.mid(from, MaxTextLength);
  for (QChar &c : s)
    if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) c = QLatin1Char(' ');
  return s;
}

qsizetype TMemTableGridModel::physicalRow(const dal::MemTable &ATable, int ARow, bool &AValid) const {
  AValid = ARow >= 0 && ARow < ATable.recordCount();
  if (!AValid) return -1;
  // The record being edited or appended lives in the edit buffer.
  if (ATable.state() != dal::DataSetState::Browse && ATable.recNo() == ARow + 1) return -1;
  const qsizetype row = ATable.rowOfRecNo(ARow + 1);
  AValid = row >= 0;
  return row;
}

TCellVal TMemTableGridModel::CellVal(int ARow, int AField) const {
  TCellVal v;
  const dal::MemTable *t = Table();
  if (!t || !t->active() || AField < 0 || AField >= t->fieldCount()) return v;
  bool valid = false;
  const qsizetype row = physicalRow(*t, ARow, valid);
  if (!valid) return v;
  try {
    const bool buffered = row < 0;
    v.UpdateStatus = toGridStatus(buffered ? t->updateStatus() : t->rowStatus(row));
    if (buffered ? t->isNull(AField) : t->rowIsNull(row, AField)) {
      v.IsNull = true;
    } else if (dal::IsBinaryType(t->fields()[AField].type)) {
      v.IsBinary = true;
      v.Value = QStringLiteral("BINARY DATA");
    } else {
      v.Value = ShownText(buffered ? t->text(AField) : t->rowText(row, AField));
    }
  } catch (const std::exception &) {
    v = TCellVal();
    v.IsError = true;
    v.Value = QStringLiteral("ERROR");
  }
  return v;
}

int TMemTableGridModel::rowCount(const QModelIndex &parent) const {
  const dal::MemTable *t = Table();
  return parent.isValid() || !t || !t->active() ? 0 : int(std::min<qsizetype>(t->recordCount(), INT_MAX));
}

int TMemTableGridModel::columnCount(const QModelIndex &parent) const {
  const dal::MemTable *t = Table();
  return parent.isValid() || !t ? 0 : t->fieldCount();
}

QVariant TMemTableGridModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid()) return {};
  if (role == Qt::EditRole) {
    const dal::MemTable *t = Table();
    bool valid = false;
    const qsizetype row = t && t->active() ? physicalRow(*t, index.row(), valid) : -1;
    if (!valid || dal::IsBinaryType(t->fields()[index.column()].type)) return {};
    if (row < 0) return t->isNull(index.column()) ? QVariant() : QVariant(t->text(index.column()));
    return t->rowIsNull(row, index.column()) ? QVariant() : QVariant(t->rowText(row, index.column()));
  }
  QModelRoleData one(role);
  multiData(index, QModelRoleDataSpan(one));
  return one.data();
}

void TMemTableGridModel::multiData(const QModelIndex &index, QModelRoleDataSpan roleDataSpan) const {
  for (QModelRoleData &r : roleDataSpan) r.clearData();
  if (!index.isValid()) return;
  const TCellVal v = CellVal(index.row(), index.column());
  for (QModelRoleData &r : roleDataSpan) {
    switch (r.role()) {
      case crValue:
        if (!v.IsNull) r.setData(v.Value);
        break;
      case crNull: r.setData(v.IsNull); break;
      case crBinary: r.setData(v.IsBinary); break;
      case crError: r.setData(v.IsError); break;
      case crUpdateStatus: r.setData(int(v.UpdateStatus)); break;
      case Qt::EditRole: r.setData(data(index, Qt::EditRole)); break;
      default: break;
    }
  }
}

QVariant TMemTableGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) return section + 1;
  const dal::MemTable *t = Table();
  if (!t || section < 0 || section >= t->fieldCount()) return {};
  return t->fields()[section].name;
}

}  // namespace qrv
