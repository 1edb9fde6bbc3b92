/*
 * Reads database-level entries from the local Tree table: the sorted list of database rows, and
 * the stored form of a default database name, with fallbacks. Both go through one helper that
 * prepares, binds, steps and finalizes a statement and returns its first column.
 */
#include "tree/treedatabases.h"

#include <sqlite3.h>

#include "tree/treekinds.h"
#include "tree/treestore.h"

namespace qrv {

namespace {

// One statement with bound texts: the first column of each row it gives, at most maxRows of them.
QStringList Column(sqlite3 *db, const char *sql, const QStringList &params, int maxRows, QString *error) {
  QStringList out;
  if (!db) {
    if (error) *error = QStringLiteral("The local database is not open");
    return out;
  }
  sqlite3_stmt *st = nullptr;
  // After a failed prepare, st is null, and finalizing a null statement does nothing.
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
    if (error) *error = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(st);
    return out;
  }
  for (int i = 0; i < params.size(); ++i) {
    const QByteArray v = params.at(i).toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, because v is destroyed at the end of each
    // iteration.
    sqlite3_bind_text(st, i + 1, v.constData(), int(v.size()), SQLITE_TRANSIENT);
  }
  int rc = SQLITE_DONE;
  // When maxRows is reached, the loop stops without another step. rc then stays SQLITE_ROW, which
  // is not counted as an error.
  while ((maxRows < 0 || out.size() < maxRows) && (rc = sqlite3_step(st)) == SQLITE_ROW) {
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
    // A NULL value gives a null pointer and 0 bytes, which becomes an empty string.
    out << QString::fromUtf8(p, sqlite3_column_bytes(st, 0));
  }
  if (rc != SQLITE_DONE && rc != SQLITE_ROW && error) *error = QString::fromUtf8(sqlite3_errmsg(db));
  sqlite3_finalize(st);
  return out;
}

}  // namespace

QStringList BuildDatabaseList(sqlite3 *ATreeDb, QString *AError) {
  QString error;
  const QStringList list =
      Column(ATreeDb, "SELECT DISTINCT FullName FROM Tree WHERE Type = 2 ORDER BY FullName", {}, -1, &error);
  if (AError) *AError = error;
  // On error the caller gets an empty list, never a partial one.
  return error.isEmpty() ? list : QStringList();
}

QString ValidateDefaultDB(sqlite3 *ATreeDb, const QString &ADefault) {
  if (!ADefault.trimmed().isEmpty()) {
    // An exact match that ignores case returns the name as stored, for example "C > Db" for "c >
    // db".
    QStringList found = Column(ATreeDb, "SELECT FullName FROM Tree WHERE FullName = ?1 COLLATE NOCASE AND Level = 2 LIMIT 1",
                               {ADefault}, 1, nullptr);
    if (!found.isEmpty()) return found.first();
    const QString prefix = ADefault + kTreeSeparator;
    // Otherwise the first row under the name is taken. For "c", the range runs from "c > " up to
    // "c >!"; since '!' sorts just after the space, it covers every name beginning "c > ". The
    // result is then cut to its database level.
    found = Column(ATreeDb,
                   "SELECT FullName FROM Tree WHERE FullName >= ?1 COLLATE NOCASE AND FullName < ?2 COLLATE NOCASE "
                   "AND substr(FullName, 1, length(?1)) = ?1 COLLATE NOCASE LIMIT 1",
                   {prefix, ADefault + QStringLiteral(" >!")}, 1, nullptr);
    if (!found.isEmpty()) return CutIdToLevel(found.first(), TreeLevel::Database);
  }
  // The fallback is the first database row by name, or empty when there is none. Errors are
  // ignored here.
  const QStringList first =
      Column(ATreeDb, "SELECT FullName FROM Tree WHERE Level = 2 ORDER BY FullName LIMIT 1", {}, 1, nullptr);
  return first.isEmpty() ? QString() : first.first();
}

}  // namespace qrv
