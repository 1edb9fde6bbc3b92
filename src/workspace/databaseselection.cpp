#include "workspace/databaseselection.h"

#include <sqlite3.h>

#include "tree/treekinds.h"
#include "tree/treestore.h"

namespace qrv {

namespace {

// One statement with bound texts; the first column of each row it gives, at most maxRows of them.
QStringList Column(sqlite3 *db, const char *sql, const QStringList &params, int maxRows, QString *error) {
  QStringList out;
  if (!db) {
    if (error) *error = QStringLiteral("The local database is not open");
    return out;
  }
  sqlite3_stmt *st = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
    if (error) *error = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(st);
    return out;
  }
  for (int i = 0; i < params.size(); ++i) {
    const QByteArray v = params.at(i).toUtf8();
    sqlite3_bind_text(st, i + 1, v.constData(), int(v.size()), SQLITE_TRANSIENT);
  }
  int rc;
  while ((maxRows < 0 || out.size() < maxRows) && (rc = sqlite3_step(st)) == SQLITE_ROW) {
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
    out << QString::fromUtf8(p, sqlite3_column_bytes(st, 0));
  }
  if (maxRows < 0 || out.size() < maxRows) {
    if (rc != SQLITE_DONE && error) *error = QString::fromUtf8(sqlite3_errmsg(db));
  }
  sqlite3_finalize(st);
  return out;
}

}  // namespace

QStringList BuildDatabaseList(TreeStore &AStore, QString *AError) {
  QString error;
  const QStringList list = Column(AStore.db(), "SELECT DISTINCT FullName FROM Tree WHERE Type = 2 ORDER BY FullName",
                                  {}, -1, &error);
  if (AError) *AError = error;
  return error.isEmpty() ? list : QStringList();
}

QString ValidateDefaultDB(TreeStore &AStore, const QString &ADefault) {
  sqlite3 *db = AStore.db();
  if (!ADefault.trimmed().isEmpty()) {
    QStringList found = Column(db, "SELECT FullName FROM Tree WHERE FullName = ?1 COLLATE NOCASE AND Level = 2 LIMIT 1",
                               {ADefault}, 1, nullptr);
    if (!found.isEmpty()) return found.first();
    // A database known to the tree only by the items below it: the rows that begin with the path and
    // the separator (so that "db" never takes "db2" for its own).
    const QString prefix = ADefault + kTreeSeparator;
    found = Column(db,
                   "SELECT FullName FROM Tree WHERE FullName >= ?1 COLLATE NOCASE AND FullName < ?2 COLLATE NOCASE "
                   "AND substr(FullName, 1, length(?1)) = ?1 COLLATE NOCASE LIMIT 1",
                   {prefix, ADefault + QStringLiteral(" >!")}, 1, nullptr);
    if (!found.isEmpty()) return CutIdToLevel(found.first(), TreeLevel::Database);
  }
  const QStringList first = Column(db, "SELECT FullName FROM Tree WHERE Level = 2 ORDER BY FullName LIMIT 1", {}, 1, nullptr);
  return first.isEmpty() ? QString() : first.first();
}

int DatabaseListIndex(const QStringList &AList, const QString &APath) {
  if (APath.isEmpty()) return -1;
  const qsizetype exact = AList.indexOf(APath);
  if (exact >= 0) return int(exact);
  for (qsizetype i = 0; i < AList.size(); ++i)
    if (AList.at(i).compare(APath, Qt::CaseInsensitive) == 0) return int(i);
  return -1;
}

bool DatabaseChoiceNeedsConnect(const QString &AChosen, const QString &ACurrent, bool ADisconnected) {
  if (AChosen.isEmpty()) return false;
  return ADisconnected || AChosen.compare(ACurrent, Qt::CaseInsensitive) != 0;
}

}  // namespace qrv
