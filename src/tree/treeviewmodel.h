#pragma once
// TTreeViewModel: the shown rows of the Tree table (Visible = 1, exact duplicates once) in FullName
// order, as a one-column model for the tree grid. Rows are read on demand: the model keeps the row
// count, a sparse list of anchors (every few hundred rows, the full name a row's group starts with) and
// one window of rows around the last one asked for. Reading row r seeks the nearest anchor at or before
// it through the index of the shown rows and steps forward, so a million shown rows cost no more per
// painted row than a thousand, and nothing per row is held.
//
// Reload() counts the shown rows in one pass over that index (time in proportion to the shown rows, not
// to the table). The model reads through the handle it is given and does not own it.
#include <QAbstractTableModel>
#include <QByteArray>
#include <vector>

#include "tree/treeline.h"

struct sqlite3;
struct sqlite3_stmt;

namespace qrv {

class TTreeViewModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Role : int {
    FullNameRole = Qt::UserRole + 1,  // QString
    NameRole,                         // QString: the bare name
    InfoRole,                         // QString
    LevelRole,                        // int
    TypeRole,                         // int
    ExpandedRole,                     // bool
  };

  explicit TTreeViewModel(QObject *parent = nullptr);
  ~TTreeViewModel() override;

  // The local database to read; null detaches (no rows).
  void SetDatabase(sqlite3 *db);
  sqlite3 *Database() const { return FDb; }

  // Reads the shown rows anew (count and anchors) and resets the model. Returns the error text, empty
  // on success; on an error the model is empty.
  QString Reload();

  int rowCount(const QModelIndex &parent = QModelIndex()) const override;
  int columnCount(const QModelIndex &parent = QModelIndex()) const override;
  // DisplayRole and EditRole: the line's text (name and info); the roles above.
  QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  void multiData(const QModelIndex &index, QModelRoleDataSpan roleDataSpan) const override;
  // Column 0 is the field "Name".
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex &index) const override;

  // The painted value of a row; false outside the rows.
  bool Line(int row, TTreeLine *line) const;
  // The current-item record of a row; empty (SetZero) outside the rows.
  TTreeItem Item(int row) const;
  // The row of a full name, ignoring case (an exact match wins); -1 when it is not shown.
  int RowOf(const QString &fullName) const;
  // The full name of the first shown row of a level, empty when there is none.
  QString FirstFullNameOfLevel(int level) const;

  // Rows read per window, and the distance between anchors (tuning and tests).
  static constexpr int kWindowRows = 128;
  static constexpr int kAnchorEvery = 256;
  // How many windows were read since the last Reload (tests and benchmarks).
  qint64 WindowReads() const { return FWindowReads; }

 private:
  struct Row {
    QString fullName, name, info;
    int level = 0;
    int type = 0;
    bool expanded = false;
  };
  struct Anchor {
    int row;
    QByteArray fullName;  // UTF-8, compared as SQLite's BINARY does
  };
  // The raw values of the last row stepped over, to drop exact duplicates.
  struct RawRow {
    QByteArray cols[6];
    int types[6] = {};
    bool valid = false;
    bool nameChanged = false;  // the last row's full name differs from the one before
  };

  sqlite3_stmt *prepare(sqlite3_stmt *&slot, const char *sql) const;
  void finalizeAll();
  // Steps the ordered statement once; false at the end. duplicate: the row equals the previous one.
  bool step(RawRow &prev, bool *duplicate, QString *error) const;
  const Row *rowAt(int row) const;
  bool fetchWindow(int row) const;

  sqlite3 *FDb = nullptr;
  int FCount = 0;
  std::vector<Anchor> FAnchors;
  mutable sqlite3_stmt *FScan = nullptr;    // the shown rows from a full name on, in view order
  mutable sqlite3_stmt *FExact = nullptr;   // the shown full name equal to one ignoring case
  mutable sqlite3_stmt *FLevel = nullptr;   // the first shown full name of a level
  mutable int FWindowStart = 0;
  mutable std::vector<Row> FWindow;
  mutable qint64 FWindowReads = 0;
};

}  // namespace qrv
