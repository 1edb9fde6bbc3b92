/*
 * Fills one database's subtree in the local tree store from a catalog query run on the server. The
 * query text comes from a "db<driver>.sql" file in the settings folder, or else from the built-in
 * resource. Its placeholders are filled per driver, and its rows are read in chunks. The rows are
 * then staged into tree_tmp in batched INSERTs, and SQL derives the group rows and levels. The old
 * subtree is swapped for the new one in a single transaction. Drivers without a catalog query do
 * nothing here, and an empty query text hands the work to GenericDbRefresh.
 */
#include "tree/catalogrefresh.h"

#include <QFile>
#include <QFileInfo>

#include "dal/conn_manager.h"
#include "dal/dalutil.h"
#include "dal/drivertable.h"
#include "tree/metarefresh.h"
#include "tree/treestore.h"
#include "util/textfile.h"


namespace qrv {

namespace {

// Only these drivers have a catalog query; both IsCatalogDriver and the placeholder branches of
// FillTree_DB_Native depend on this list.
const char *const kCatalogDrivers[] = {"MSSQL", "PG", "MySQL", "Ora"};


bool is(const QString &a, const char *b) { return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0; }

// Level n of a path ("A > B > C", 1 gives "B"); empty when there is none.
QString levelOf(const QString &path, int n) {
  // Splitting on the full separator, "A > B > C" gives three parts. Levels past the end return an
  // empty string, not an error.
  const QStringList parts = path.split(QString(kTreeSeparator));
  return n < parts.size() ? parts[n] : QString();
}

}  // namespace

// A replaceable function pointer that the native path falls back to when the query text is empty.
GenericDbRefreshFn GenericDbRefresh = &FillTree_DB;

bool IsCatalogDriver(const QString &driverId) {
  for (const char *d : kCatalogDrivers)
    if (is(driverId, d)) return true;
  return false;
}

QString BuiltInCatalogQuery(const QString &driverId) {
  if (!IsCatalogDriver(driverId)) return QString();
  // Lower-cased driver id, so "PG" reads ":/catalog/dbpg.sql". A resource that is missing or
  // unreadable gives an empty text.
  QFile f(QStringLiteral(":/catalog/db%1.sql").arg(driverId.toLower()));
  if (!f.open(QIODevice::ReadOnly)) return QString();
  return QString::fromUtf8(f.readAll());
}

QString CatalogQueryText(const QString &driverId, const QString &settingsDir, bool *fromFile) {
  // The name is appended directly, so settingsDir must end with a path separator. For "MSSQL" the
  // path is settingsDir + "dbmssql.sql". A file there takes precedence over the built-in text.
  const QString path = settingsDir + QStringLiteral("db") + driverId.toLower() + QStringLiteral(".sql");
  if (fromFile) *fromFile = false;
  if (QFileInfo::exists(path)) {
    if (fromFile) *fromFile = true;
    return ReadTextFile(path);
  }
  return BuiltInCatalogQuery(driverId);
}

// Replaces each "%s" in order with the next value; inserted values are never rescanned. With "a %s
// b %s" and {"X"}, the result is "a X b %s". Values beyond the last "%s" are ignored.
QString FillPlaceholders(const QString &text, const QStringList &values) {
  QString out;
  out.reserve(text.size() + 256);
  qsizetype pos = 0;
  for (const QString &v : values) {
    const qsizetype at = text.indexOf(QStringLiteral("%s"), pos);
    if (at < 0) break;
    out += QStringView(text).mid(pos, at - pos);
    out += v;
    pos = at + 2;
  }
  out += QStringView(text).mid(pos);
  return out;
}

// Groups the rows into INSERT statements of 500 rows each, so 1200 rows give statements of 500,
// 500 and 200 rows. No rows give an empty list. New rows start hidden and collapsed.
QStringList BuildStagingInserts(const QList<StagedRow> &rows) {
  static const QString head =
      QStringLiteral("INSERT INTO tree_tmp (Name, FullName, Visible, Type, Expanded, Info) VALUES ");
  QStringList out;
  QString buf;
  int n = 0;
  auto flush = [&] {
    if (buf.isEmpty()) return;
    // Each row ends with ",\r\n", and those three characters are removed from the last row so the
    // VALUES list closes cleanly.
    buf.chop(3);  // the comma and the line break
    out.append(head + buf);
    buf.clear();
  };
  for (const StagedRow &r : rows) {
    buf += QStringLiteral("(%1, %2, 0, %3, 0, %4),\r\n")
               .arg(dal::SqlQuoted(r.name), dal::SqlQuoted(r.fullName), QString::number(r.type), dal::SqlQuoted(r.info));
    // Counts every row, so a flush happens exactly after each 500th row, and the call after the
    // loop sends the remainder.
    if (++n % 500 == 0) flush();
  }
  flush();
  return out;
}

// Fills in the rows the catalog query does not return. For each row, repl_id is its parent path:
// for FullName "A > B > C" with Name "C", 9 − 1 − 3 = 5 characters give "A > B". Each distinct
// parent of an object row (Type above 3, except 28 and 29) gets a group row of Type −1. Its Info
// shows the child count, for example " (12)". Level is the number of separators, so "A > B > C"
// gets (9 − 3) / 3 = 2. Rows with no FullName are dropped.
QString TreeTmpDerivationSql() {
  // The last level of a path: with the separator as one control character, rtrim strips every
  // character but that one from the right, which leaves the path up to its last separator.
  return QStringLiteral(
      "-- cut off last item name and separator\n"
      "UPDATE tree_tmp SET repl_id = SUBSTR(FullName, 1, LENGTH(FullName) - LENGTH(Name) - LENGTH(' > '));\n"
      "INSERT INTO tree_tmp (Name, FullName, Visible, Type, Expanded, Info)\n"
      "  SELECT REPLACE(p, RTRIM(p, REPLACE(p, CHAR(1), '')), ''), repl_id, 0, -1, 0, ' (' || cnt || ')'\n"
      "  FROM (SELECT repl_id, REPLACE(repl_id, ' > ', CHAR(1)) AS p,\n"
      "               (SELECT COUNT(*) FROM tree_tmp c WHERE c.repl_id = t.repl_id) AS cnt\n"
      "        FROM tree_tmp t\n"
      "        WHERE t.Type > 3 AND t.Type NOT IN (28, 29) AND COALESCE(t.repl_id, '') <> ''\n"
      "        GROUP BY t.repl_id);\n"
      "UPDATE tree_tmp SET Level = (LENGTH(FullName) - LENGTH(REPLACE(FullName, ' > ', ''))) / LENGTH(' > '); \n"
      "DELETE FROM tree_tmp WHERE COALESCE(tree_tmp.FullName, '') = ''; \n");
}

// Returns an error text, or an empty string both on success and when there is nothing to do.
// parents is the path down to the connection and ends with the separator: level 0 names the RDBMS
// and level 1 the connection. deleteOld removes the existing database subtree before the new rows
// go in.
QString FillTree_DB_Native(TreeRefreshContext &ctx, const QString &parents, const QString &database, bool deleteOld,
                           bool visible, bool expanded) {
  // 1. The connection.
  const QString driverId = RDBMSNameToDriverID(levelOf(parents, 0));
  const QString connName = levelOf(parents, 1);
  // The catalog connection is (re)opened on this database before anything is read.
  QString err = ctx.ReConnect(driverId, connName, database);
  if (!err.isEmpty()) return err;

  // 2. The query text.
  if (!IsCatalogDriver(driverId)) return QString();
  QString sql = CatalogQueryText(driverId, ctx.settingsDir);
  // Each catalog row's FullName is expected to start with this prefix, which is why the prefix is
  // passed into the query.
  const QString prefix = parents + database + QString(kTreeSeparator);
  QString treeDatabase = database;  // the name of the database row

  // 3. Placeholders.
  if (is(driverId, "MSSQL")) {
    // MSSQL and PG take two values: the quoted path prefix, and a filter that hides system schemas
    // unless those are to be shown.
    sql = FillPlaceholders(sql, {dal::SqlQuoteDoubled(prefix), ctx.showSystemObjects
                                                           ? QString()
                                                           : QStringLiteral(" AND SCH.name NOT IN ('INFORMATION_SCHEMA', 'sys') ")});
  } else if (is(driverId, "PG")) {
    sql = FillPlaceholders(sql, {dal::SqlQuoteDoubled(prefix), ctx.showSystemObjects
                                                           ? QString()
                                                           : QStringLiteral(" WHERE sch_name NOT IN ('information_schema', 'pg_catalog') ")});
  } else if (is(driverId, "MySQL")) {
    // MySQL system databases are skipped entirely unless system objects are shown.
    static const char *const systemDbs[] = {"information_schema", "mysql", "performance_schema", "sys"};
    bool systemDb = false;
    for (const char *s : systemDbs) systemDb = systemDb || is(database, s);
    if (systemDb && !ctx.showSystemObjects) return QString();
    // information_schema is read over a connection opened on "sys" instead.
    if (is(database, "information_schema")) {
      err = ctx.ReConnect(driverId, connName, QStringLiteral("sys"));
      if (!err.isEmpty()) return err;
    }
    sql = FillPlaceholders(sql, {dal::SqlQuoteDoubled(prefix)});
  } else {  // Ora
    // Oracle gets its tree database name from the connection's "Database" parameter. A blank value
    // falls back to "NO_DB_NAME", so the paths and the database row always have a name.
    QString dbName = ctx.manager ? ctx.manager->connectParams(connName, database).value(QStringLiteral("Database"))
                                 : QString();
    if (dbName.isEmpty()) dbName = QStringLiteral("NO_DB_NAME");
    sql.replace(QStringLiteral("@dbname"), dal::SqlQuoteDoubled(parents + dbName + QString(kTreeSeparator)), Qt::CaseInsensitive);
    // The database row is the one the rows below hang from (a whole connection is read with no name).
    treeDatabase = dbName;
  }

  // 4. An empty text switches to the generic walk.
  if (sql.trimmed().isEmpty()) return GenericDbRefresh(ctx, parents, database, deleteOld, visible, expanded);

  // Every failure after this point is logged together with the SQL that was run, so the failing
  // text can be inspected.
  auto fail = [&](const QString &message) {
    const QString text = NormalizeErrorText(message);
    if (ctx.errorLog) ctx.errorLog(text + QStringLiteral("\r\n") + sql);
    return text;
  };

  // 5. The catalog query: its result is the first one with the four item columns.
  if (!ctx.catalog) return fail(QStringLiteral("The catalog connection is not open"));
  dal::DbError dbErr;
  std::unique_ptr<dal::Cursor> cur = ctx.catalog->execute(sql, &dbErr);
  if (!cur) return fail(dbErr.message);
  // The query may return several result sets; the first one having all four columns (Name, Type,
  // Info, FullName) is used. If none has them, the refresh ends with no error and the tree
  // unchanged.
  int cName = -1, cType = -1, cInfo = -1, cFull = -1;
  for (;;) {
    if (cur->hasRows()) {
      const dal::RowSet probe(cur->fields());
      cName = probe.fieldIndex(QStringLiteral("Name"));
      cType = probe.fieldIndex(QStringLiteral("Type"));
      cInfo = probe.fieldIndex(QStringLiteral("Info"));
      cFull = probe.fieldIndex(QStringLiteral("FullName"));
      if (cName >= 0 && cType >= 0 && cInfo >= 0 && cFull >= 0) break;
    }
    if (!cur->nextResult(&dbErr)) {
      if (dbErr) return fail(dbErr.message);
      return QString();  // no item rows: nothing changes
    }
  }
  QList<StagedRow> rows;
  // Rows are fetched 2000 at a time. A negative count is an error, and zero ends the loop after
  // the last (empty) chunk.
  dal::RowSet chunk(cur->fields());
  for (;;) {
    chunk.clear();
    const qint64 n = cur->fetch(chunk, 2000, &dbErr);
    if (n < 0) return fail(dbErr.message);
    for (qsizetype r = 0; r < chunk.rowCount(); ++r) {
      StagedRow row;
      row.name = chunk.text(r, cName);
      row.fullName = chunk.text(r, cFull);
      row.type = int(chunk.intValue(r, cType));
      row.info = chunk.text(r, cInfo);
      rows.append(std::move(row));
    }
    if (n == 0) break;
  }
  // The cursor is released before the local store is written, so the server result is not held
  // during staging.
  cur.reset();
  // No rows and an abort both leave the old tree untouched: nothing has been deleted yet.
  if (rows.isEmpty()) return QString();
  if (ctx.aborted()) return QString();

  // 6-11. Stage, derive, swap; tree_tmp is dropped in every case once it was created.
  struct DropTmp {
    TreeRefreshContext &ctx;
    ~DropTmp() { ctx.ExecIntQuery(QStringLiteral("DROP TABLE IF EXISTS tree_tmp;")); }
  };
  // The drop first clears any table left by an earlier run. The index on repl_id supports the
  // grouping and counting done in TreeTmpDerivationSql.
  err = ctx.ExecIntQuery(
      QStringLiteral("DROP TABLE IF EXISTS tree_tmp; "
                     "CREATE TABLE tree_tmp(Name TEXT, FullName TEXT, Visible INT, Type INT, Level INT, Expanded INT, "
                     "Info TEXT, repl_id TEXT); CREATE INDEX idx_repl_id ON tree_tmp(repl_id); "));
  if (!err.isEmpty()) return fail(err);
  DropTmp dropTmp{ctx};

  // Staging and derivation run in one transaction. The first failing INSERT stops the loop, and
  // ROLLBACK discards what was staged.
  err = ctx.ExecIntQuery(QStringLiteral("BEGIN;"));
  if (err.isEmpty()) {
    for (const QString &ins : BuildStagingInserts(rows)) {
      err = ctx.ExecIntQuery(ins);
      if (!err.isEmpty()) break;
    }
    if (err.isEmpty()) err = ctx.ExecIntQuery(TreeTmpDerivationSql());
    // The end statement runs in every case. A failed COMMIT becomes the error, but a ROLLBACK
    // error does not mask the first error.
    const QString end = ctx.ExecIntQuery(err.isEmpty() ? QStringLiteral("COMMIT;") : QStringLiteral("ROLLBACK;"));
    if (err.isEmpty()) err = end;
  }
  if (!err.isEmpty()) return fail(err);

  // The old subtree goes and the new one comes in one transaction, so a failure keeps the old tree.
  err = ctx.ExecIntQuery(QStringLiteral("BEGIN IMMEDIATE;"));
  // For Oracle, treeDatabase is the name taken from the connection parameters, so that is the
  // subtree removed and rebuilt.
  if (err.isEmpty() && deleteOld) err = ctx.store->DeleteFromTreeById(parents + treeDatabase);
  if (err.isEmpty()) {
    // The database row goes in before its children; tree_tmp holds only the rows below it.
    ctx.store->AppendRecordToTree(treeDatabase, parents + treeDatabase, visible, TreeKind::Database, TreeLevel::Database,
                                  expanded, QString());
    err = ctx.ExecIntQuery(
        QStringLiteral("INSERT INTO Tree SELECT Name, FullName, Visible, Type, Level, Expanded, Info FROM tree_tmp"));
  }
  if (err.isEmpty()) {
    err = ctx.ExecIntQuery(QStringLiteral("COMMIT;"));
  } else {
    // The old subtree comes back with the rollback, so a failed swap changes nothing that is
    // visible.
    ctx.ExecIntQuery(QStringLiteral("ROLLBACK;"));
  }
  return err.isEmpty() ? QString() : fail(err);
}

}  // namespace qrv
