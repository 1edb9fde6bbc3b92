/*
 * Presents a memory table to the grid as a flat table model. Each cell passes from grid row to
 * record number (row + 1) to physical row through physicalRow. readValue then reads it from the
 * fetched rows, an overlay of edited values, or the edit buffer (row -1). CellVal and HintText
 * wrap that read, turning a failed decode or an exception into an ERROR cell. The table is held
 * through a weak handle, so once the table is gone the model reports no rows. The unique column
 * names are cached against the table and its generation.
 */
#include "grid/memtablegridmodel.h"

#include <QStringDecoder>
#include <algorithm>
#include <charconv>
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

// A floating-point value in the fewest digits that read back as the same value (of a float for
// Single fields): 0.1 stays 0.1, 0.30000000000000004 keeps every digit the server sent.
QString floatText(double AValue, dal::FieldType AType) { return dal::FloatText(AValue, AType); }

// A negative AMaxLength counts as 0. For example, with AMaxLength 3 and the text "ab" followed by
// a surrogate pair, n starts at 3. AText[2] is high and AText[3] is low, so n drops to 2 and the
// result is "ab".
QString cutAt(QString AText, int AMaxLength, bool AOneLine) {
  if (AText.size() > AMaxLength) {
    qsizetype n = std::max(0, AMaxLength);
    // Never half of a surrogate pair at the end.
    if (n > 0 && AText[n - 1].isHighSurrogate() && AText[n].isLowSurrogate()) --n;
    AText.truncate(n);
  }
  if (AOneLine)
    for (QChar &c : AText)
      if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) c = QLatin1Char(' ');
  return AText;
}

}  // namespace

TMemTableGridModel::TMemTableGridModel(QObject *AParent) : QAbstractTableModel(AParent) {}

// The lock yields null once the table behind the handle is destroyed, and every caller treats that
// as an empty model.
dal::MemTable *TMemTableGridModel::Table() const {
  const std::shared_ptr<dal::MemTable *> t = FTable.lock();
  return t ? *t : nullptr;
}

void TMemTableGridModel::SetTable(dal::MemTable *ATable) {
  beginResetModel();
  // Clearing FNamesTable makes the next names() call rebuild the column names, even when the same
  // table comes back.
  FTable = ATable ? ATable->handle() : std::weak_ptr<dal::MemTable *>();
  FNamesTable = nullptr;
  endResetModel();
}

void TMemTableGridModel::Reset() {
  beginResetModel();
  FNamesTable = nullptr;
  endResetModel();
}

// The range is clamped to the rows that exist: with 10 rows, (-2, 50) emits a change for rows 0 to
// 9. An empty range or a table without columns emits nothing.
void TMemTableGridModel::RowsChanged(int AFirst, int ALast) {
  const int rows = rowCount(), cols = columnCount();
  const int first = std::max(0, AFirst), last = std::min(ALast, rows - 1);
  if (first > last || cols == 0) return;
  emit dataChanged(index(first, 0), index(last, cols - 1));
}

// Every leading character up to the blank (blanks and control characters) is skipped before the
// text is cut.
QString TMemTableGridModel::ShownText(const QString &AText, int AMaxLength, bool AOneLine) {
  qsizetype from = 0;
  while (from < AText.size() && AText[from].unicode() <= ' ') ++from;
  // One unit more than needed, so that a cut through a surrogate pair is seen.
  return cutAt(AText.mid(from, qsizetype(std::max(0, AMaxLength)) + 1), AMaxLength, AOneLine);
}

QString TMemTableGridModel::ShownText(QByteArrayView AUtf8, int AMaxLength, bool AOneLine, bool *AInvalid) {
  const qsizetype n = AUtf8.size();
  const char *p = AUtf8.data();
  // Blanks and control characters are single bytes in UTF-8.
  qsizetype from = 0;
  while (from < n && uchar(p[from]) <= ' ') ++from;
  // No character takes more than 3 bytes per UTF-16 unit: decode what can be shown, and one character
  // more, ending on a character boundary.
  qsizetype to = std::min(n, from + qsizetype(std::max(0, AMaxLength)) * 3 + 4);
  // UTF-8 continuation bytes have the form 10xxxxxx, so stepping back past them lands on the first
  // byte of a character. For example, AMaxLength 100 allows up to 304 bytes after the skipped
  // blanks.
  if (to < n)
    while (to > from && (uchar(p[to]) & 0xC0) == 0x80) --to;
  QStringDecoder dec(QStringConverter::Utf8, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
  QString s = dec.decode(QByteArrayView(p + from, to - from));
  // Invalid UTF-8 is reported to readValue, which then fails the cell, so CellVal shows ERROR
  // instead of replacement characters.
  if (AInvalid) *AInvalid = dec.hasError();
  return cutAt(std::move(s), AMaxLength, AOneLine);
}

const QStringList &TMemTableGridModel::names() const {
  const dal::MemTable *t = Table();
  if (!t) {
    FNames.clear();
    FNamesTable = nullptr;
    return FNames;
  }
  // The cache is rebuilt when the table, its generation or its field count no longer match what it
  // was built from.
  if (t != FNamesTable || t->generation() != FNamesGeneration || FNames.size() != t->fieldCount()) {
    FNames = dal::UniqueFieldNames(t->fields());
    FNamesTable = t;
    FNamesGeneration = t->generation();
  }
  return FNames;
}

QString TMemTableGridModel::FieldName(int AField) const { return names().value(AField); }

QString TMemTableGridModel::ServerName(int AField) const {
  const dal::MemTable *t = Table();
  return t && AField >= 0 && AField < t->fieldCount() ? t->fields()[AField].name : QString();
}

int TMemTableGridModel::FieldIndex(const QString &AFieldName) const {
  const QStringList &n = names();
  for (int i = 0; i < n.size(); ++i)
    if (n[i].compare(AFieldName, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

QStringList TMemTableGridModel::FieldNames() const { return names(); }

// ARow is zero-based and record numbers start at 1. The result is -1 with AValid true for the
// record in the edit buffer, and -1 with AValid false for a row out of range or a record number
// without a row.
qsizetype TMemTableGridModel::physicalRow(const dal::MemTable &ATable, int ARow, bool &AValid) const {
  AValid = ARow >= 0 && ARow < ATable.recordCount();
  if (!AValid) return -1;
  // The record being edited or appended lives in the edit buffer.
  if (ATable.state() != dal::DataSetState::Browse && ATable.recNo() == ARow + 1) return -1;
  const qsizetype row = ATable.rowOfRecNo(ARow + 1);
  AValid = row >= 0;
  return row;
}

bool TMemTableGridModel::readValue(const dal::MemTable &ATable, qsizetype ARow, int AField, int AMaxLength,
                                   bool AOneLine, TCellVal &AValue) const {
  // A negative row means the edit buffer, read through the table's current-record accessors.
  const bool buffered = ARow < 0;
  if (buffered ? ATable.isNull(AField) : ATable.rowIsNull(ARow, AField)) {
    AValue.IsNull = true;
    return true;
  }
  const dal::FieldDef &f = ATable.fields()[AField];
  if (dal::IsBinaryType(f.type)) {
    AValue.IsBinary = true;
    AValue.Value = QStringLiteral("BINARY DATA");
    return true;
  }
  const dal::StorageKind kind = dal::StorageOf(f.type);
  const QVector<QVariant> *overlay = buffered ? nullptr : ATable.rowOverlay(ARow);
  if (!buffered && !overlay) {
    // Straight from the fetched rows: text is decoded only as far as it shows.
    const dal::RowSet &rs = *ATable.rows();
    // A row past the fetched ones that has no overlay yields an empty, non-null cell, not an
    // error.
    if (ARow >= rs.rowCount()) return true;
    switch (rs.storage(AField)) {
      case dal::StorageKind::Text: {
        bool invalid = false;
        AValue.Value = ShownText(rs.utf8(ARow, AField), AMaxLength, AOneLine, &invalid);
        return !invalid;
      }
      // The shortest exact text, or the server's own for a money value.
      case dal::StorageKind::Double: AValue.Value = rs.text(ARow, AField); return true;
      default: AValue.Value = ShownText(rs.text(ARow, AField), AMaxLength, AOneLine); return true;
    }
  }
  const QVariant v = buffered ? ATable.value(AField) : overlay->value(AField);
  // Buffered and overlaid values are formatted from the QVariant: doubles as the shortest text
  // that reads back the same, everything else through ValueText and then cut like fetched text.
  if (kind == dal::StorageKind::Double) AValue.Value = floatText(v.toDouble(), f.type);
  else AValue.Value = ShownText(dal::MemTable::ValueText(f, v), AMaxLength, AOneLine);
  return true;
}

TCellVal TMemTableGridModel::CellVal(int ARow, int AField) const {
  TCellVal v;
  const dal::MemTable *t = Table();
  if (!t || !t->active() || AField < 0 || AField >= t->fieldCount()) return v;
  bool valid = false;
  const qsizetype row = physicalRow(*t, ARow, valid);
  if (!valid) return v;
  bool ok = false;
  try {
    // The status is read before the value, so an ERROR cell still shows whether the record is
    // inserted, modified or deleted.
    v.UpdateStatus = toGridStatus(row < 0 ? t->updateStatus() : t->rowStatus(row));
    ok = readValue(*t, row, AField, MaxTextLength, true, v);
  } catch (const std::exception &) {
    ok = false;
  }
  if (!ok) {
    const TUpdateStatus status = v.UpdateStatus;
    v = TCellVal();
    v.UpdateStatus = status;
    v.IsError = true;
    v.Value = QStringLiteral("ERROR");
  }
  return v;
}

bool TMemTableGridModel::HintText(int ARow, int AField, QString &AText) const {
  AText.clear();
  const dal::MemTable *t = Table();
  if (!t || !t->active() || AField < 0 || AField >= t->fieldCount()) return false;
  bool valid = false;
  const qsizetype row = physicalRow(*t, ARow, valid);
  if (!valid) return false;
  TCellVal v;
  try {
    // A hint keeps its line breaks and uses the longer MaxHintLength. A failed read gives no hint
    // at all, never "ERROR".
    if (!readValue(*t, row, AField, MaxHintLength, false, v)) return false;
  } catch (const std::exception &) {
    return false;
  }
  AText = v.Value;
  return true;
}

int TMemTableGridModel::rowCount(const QModelIndex &parent) const {
  const dal::MemTable *t = Table();
  // More records than an int can count are shown as INT_MAX rows.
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
    // The edit role gives the full, uncut text. A binary field, or a row that is not valid, gives
    // an empty variant.
    if (!valid || dal::IsBinaryType(t->fields()[index.column()].type)) return {};
    if (row < 0) return t->isNull(index.column()) ? QVariant() : QVariant(t->text(index.column()));
    return t->rowIsNull(row, index.column()) ? QVariant() : QVariant(t->rowText(row, index.column()));
  }
  // Every other role is answered through multiData with a span of one.
  QModelRoleData one(role);
  multiData(index, QModelRoleDataSpan(one));
  return one.data();
}

void TMemTableGridModel::multiData(const QModelIndex &index, QModelRoleDataSpan roleDataSpan) const {
  // All roles are cleared first, so a role not listed below and the value of a NULL cell both stay
  // empty.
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
  // The vertical header shows the one-based row number.
  if (orientation == Qt::Vertical) return role == Qt::DisplayRole ? QVariant(section + 1) : QVariant();
  const dal::MemTable *t = Table();
  if (!t || section < 0 || section >= t->fieldCount()) return {};
  // The column shows its unique name, and the tooltip shows the field's own name, which may repeat
  // across columns.
  if (role == Qt::DisplayRole) return FieldName(section);
  if (role == Qt::ToolTipRole) return t->fields()[section].name;
  return {};
}

bool TMemTableGridModel::setData(const QModelIndex &index, const QVariant &value, int role) {
  // Edits are only passed on to OnSetText as text. Without that callback every edit is refused.
  if (role != Qt::EditRole || !index.isValid() || !value.isValid() || !OnSetText) return false;
  return OnSetText(index.row(), index.column(), value.toString());
}

}  // namespace qrv
