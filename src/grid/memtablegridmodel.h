#pragma once
// TMemTableGridModel: a memory table as the model a TKxGrid reads. One row per record (record N in row
// N - 1, in the table's current order), one column per field, and the cell roles of kxgridroles.h: the
// shown text, NULL, binary, error and the record's cached-update state.
//
// Fields are named for the grid by a name of their own that no other field shares, ignoring case
// (dal::UniqueFieldNames: "ID", "id_1", ...): a result with two columns of the same name, or of names
// that differ only in case, keeps one grid column per field. The field's own name, as the server gave
// it, is what a header shows (ServerName).
//
// Reading never moves the table's current record and never posts an edit: rows are read by their
// physical row, and the record being edited or appended shows its edit buffer. Text is decoded only as
// far as it is shown; binary values are never converted. The table is not owned and may go away first;
// the model then has no rows. It does not watch the table: whoever changes the table tells the model
// (Reset, RowsChanged).
#include <QAbstractTableModel>
#include <QByteArrayView>
#include <QStringList>
#include <functional>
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

  // The grid's name of a field (unique, see above) and the field's own name; empty out of range.
  QString FieldName(int AField) const;
  QString ServerName(int AField) const;
  // The field of a grid name, ignoring case; -1 when there is none.
  int FieldIndex(const QString &AFieldName) const;
  QStringList FieldNames() const;

  // The text a value shows: leading blanks and control characters removed, cut to AMaxLength UTF-16
  // units (one less where the cut would split a surrogate pair) and, with AOneLine, each carriage
  // return and each line feed replaced by one space.
  static QString ShownText(const QString &AText, int AMaxLength = MaxTextLength, bool AOneLine = true);
  // The same of UTF-8 text, decoding only the bytes needed. AInvalid (when given) tells whether those
  // bytes are not valid UTF-8.
  static QString ShownText(QByteArrayView AUtf8, int AMaxLength, bool AOneLine, bool *AInvalid);
  static constexpr int MaxTextLength = 100000;
  static constexpr int MaxHintLength = 1000;

  // The value record of a cell; the empty record outside the table. A value that cannot be read (text
  // that is not valid UTF-8) gives "ERROR" with IsError, in that cell only.
  TCellVal CellVal(int ARow, int AField) const;
  // The text of a cell's hint: the value with leading blanks and control characters removed, cut to
  // MaxHintLength characters, line breaks kept; "BINARY DATA" for a binary value, empty for a NULL.
  // False when the value cannot be read.
  bool HintText(int ARow, int AField, QString &AText) const;

  int rowCount(const QModelIndex &parent = QModelIndex()) const override;
  int columnCount(const QModelIndex &parent = QModelIndex()) const override;
  // Qt::EditRole is the value's full text (nothing for NULL and binary values).
  QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  void multiData(const QModelIndex &index, QModelRoleDataSpan roleDataSpan) const override;
  // An edited text handed back (Qt::EditRole) goes to OnSetText; an invalid value (a read-only editor)
  // changes nothing.
  bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
  // Who takes an edited text of a cell (model row, field): true when it was stored. Unset: nothing is.
  std::function<bool(int ARow, int AField, const QString &AText)> OnSetText;
  // Horizontal, Qt::DisplayRole: the grid's name of the field; Qt::ToolTipRole: the field's own name.
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  // The table's physical row of a grid row, -1 for the record in the edit buffer (or none: see AValid).
  qsizetype physicalRow(const dal::MemTable &ATable, int ARow, bool &AValid) const;
  // Reads one value as shown: the text rules with AMaxLength and AOneLine. False when it cannot be read.
  bool readValue(const dal::MemTable &ATable, qsizetype ARow, int AField, int AMaxLength, bool AOneLine,
                 TCellVal &AValue) const;
  const QStringList &names() const;

  std::weak_ptr<dal::MemTable *> FTable;
  // Unique names of the fields, worked out again when the table or its generation changes.
  mutable QStringList FNames;
  mutable const dal::MemTable *FNamesTable = nullptr;
  mutable quint64 FNamesGeneration = ~quint64(0);
};

}  // namespace qrv
