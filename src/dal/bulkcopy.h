#pragma once
// Streaming copy of a table from one connection into a new table of another: the rows are read with
// the source driver's streaming fetch, a batch at a time, and written with the destination's fast path
// (Connection::bulkWriter: COPY for PostgreSQL, a prepared insert for SQLite and for Firebird, whose
// rows all go in one transaction), or else by multi-row INSERT statements. Only one batch is held at
// any time, so memory stays flat however large the table.
//
// Not a widget and no thread of its own: the caller runs it on the thread that owns both connections.
#include <QString>
#include <QStringList>
#include <functional>

#include "dal/connection.h"

namespace qrv::dal {

// A table or schema name as the server reads it: left as written when it is a plain identifier
// (a letter or "_", then letters, digits, "_" or "$"), else quoted by the connection's own rules, so
// that "t; DROP TABLE x" is one name and never a statement.
QString BulkNameForSql(const Connection &conn, const QString &name);

// The one statement that reads a table: "SELECT * FROM " + schema "." table, or the table alone when
// schema is empty; each name through BulkNameForSql.
QString BulkSourceSql(const Connection &conn, const QString &schema, const QString &table);

// The primary key columns of a source table in key order; empty when it has none or the system does
// not tell (a failed look-up is no error: the copy then has no key).
QStringList BulkSourcePrimaryKey(Connection &conn, const QString &schema, const QString &table);

// The column type a field gets in a table created on a destination of this base driver.
QString BulkColumnType(const QString &dstDriverId, const FieldDef &field, bool inKey);

struct BulkCopyOptions {
  int batchRows = 20000;
  // Polled between batches; true ends the copy with a Cancelled error.
  std::function<bool()> aborted;
  // Called once the destination table exists (before any row is written).
  std::function<void()> created;
  // Primary key columns of the source (BulkSourcePrimaryKey); kept when every one is in the result.
  QStringList keyColumns;
  // A session table where the destination has them (PostgreSQL, MySQL, SQLite), so that the table is
  // private to the session and goes with it.
  bool temporary = true;
};

struct BulkCopyStats {
  qint64 rows = 0;
  size_t peakBatchBytes = 0;  // the largest batch held in memory
};

// Runs selectSql on src and copies its rows into a new table destTable (a plain name, used as it
// stands) on dst. Rows go inside a transaction the session of dst has open; otherwise the copy holds
// its own transaction where the destination needs one for speed, committed at the end and rolled
// back on failure. False with err set on failure or stop.
bool BulkCopy(Connection &src, const QString &selectSql, Connection &dst, const QString &destTable,
              const BulkCopyOptions &options, DbError *err, BulkCopyStats *stats = nullptr);

}  // namespace qrv::dal
