#pragma once
// "Query This Dataset...": a copy of a result frame's data set as the table MemTable of a private
// in-memory SQLite database, which a query tab opens as its connection and queries with any SQL,
// independently of the frame it came from (later edits in the frame do not reach it).
//
// The copy holds the frame's current data in the result's order (posted edits in, records marked
// deleted out), the columns under the grid's unique names with declared types that read back as the fields'
// types. Exact numbers (NUMERIC, DECIMAL) and money are held as their text, every digit kept, under a
// collation that compares and sorts them by value; CAST(x AS REAL) turns one into a (rounded) number
// where the SQL wants one. The database lives as long as the TLocalDataset (and any connection open on it).
#include <QString>
#include <QStringList>
#include <memory>

#include "dal/connection.h"
#include "dal/memtable.h"

struct sqlite3;

namespace qrv {

class TfraGridFrame;

class TLocalDataset {
 public:
  ~TLocalDataset();
  TLocalDataset(const TLocalDataset &) = delete;
  TLocalDataset &operator=(const TLocalDataset &) = delete;

  // Copies ATable (its fields named ANames, one per field; the fields' own names where empty) into a new
  // database. nullptr with AErr on failure.
  static std::shared_ptr<TLocalDataset> Create(const dal::MemTable &ATable, const QStringList &ANames,
                                               QString *AErr = nullptr);
  static std::shared_ptr<TLocalDataset> FromFrame(const TfraGridFrame &AFrame, QString *AErr = nullptr);

  // The database's name as the SQLite driver opens it ("Database" parameter).
  QString Uri() const { return FUri; }
  qsizetype RowCount() const { return FRows; }
  // A new open connection of the program's SQLite driver on the copy; nullptr with AErr on failure.
  dal::ConnectionPtr Connect(QString *AErr = nullptr) const;

 private:
  TLocalDataset() = default;
  sqlite3 *FKeeper = nullptr;  // holds the shared in-memory database open
  QString FUri;
  qsizetype FRows = 0;
};

// The caption of a local query tab: "Local " and the caption of the tab the frame came from, or
// "Local Query" without one.
QString LocalQueryCaption(const QString &ATabCaption);
// The database name such a tab shows.
inline QString LocalDatasetName() { return QStringLiteral("Local Dataset"); }
// The statement such a tab runs first.
inline QString LocalQueryText() { return QStringLiteral("SELECT * FROM MemTable"); }

}  // namespace qrv
