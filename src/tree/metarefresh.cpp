/*
 * Fills the tree store from database metadata, one level at a time: RDBMS, connection, database,
 * schema, category, object and detail rows. FillTree_BaseDriver walks the connection definitions
 * and calls FillTree_Conn. That reconnects the catalog connection, lists the databases and hands
 * each to FillTree_DB or the native walk; FillTree_DB lists schemas for FillTree_Schema, which
 * calls FillTree_Table and FillTree_Proc per object. Each level collects its errors into one
 * deduplicated text and goes on, so one failing object does not stop the walk. Writes are grouped
 * into transactions of the store's SQLite database, and every metadata request goes through the
 * MetaDataOpen pointer.
 */
#include "tree/metarefresh.h"

#include <sqlite3.h>

#include "dal/conn_manager.h"
#include "dal/dalutil.h"
#include "dal/drivertable.h"
#include "dal/localsql.h"
#include "dal/memtable.h"
#include "tree/catalogrefresh.h"
#include "tree/treestore.h"

namespace qrv {

namespace {

// The initial value of MetaDataOpen: a plain forward to the dal request with the same signature.
QString connectToMetaData(dal::Connection &conn, dal::MetaKind kind, const QString &object, const QString &schema,
                          dal::RowSetPtr *out) {
  return dal::ConnectToMetaData(conn, kind, object, schema, out);
}

// A function-local static, built on the first call, so each path join reuses one QString instead
// of converting kTreeSeparator every time.
const QString &sep() {
  static const QString s(kTreeSeparator);
  return s;
}

// Compares against a Latin-1 literal ignoring case; used for driver IDs, LoadToTree words and the
// NO_SCHEMA name.
bool sameText(const QString &a, const char *b) { return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0; }

// Level n of a path; empty when the path has fewer levels.
QString levelOf(const QString &path, int n) {
  // A parents path ends with the separator, so splitting it gives an empty last part; that part
  // counts as a level here.
  const QStringList parts = path.split(sep());
  return n < parts.size() ? parts[n] : QString();
}

// Error texts of a walk, one per line, each only once (a permission error of a schema is not repeated
// for every one of its tables).
class Errors {
 public:
  // Empty texts are dropped, so callers can pass every result unchecked; a duplicate is found by
  // linear search, and the first-seen order is kept.
  void add(const QString &text) {
    if (!text.isEmpty() && !texts_.contains(text)) texts_ << text;
  }
  // Lines are joined with CR LF; no errors gives an empty text, which callers read as success.
  QString text() const { return texts_.join(QStringLiteral("\r\n")); }

 private:
  QStringList texts_;
};

// Groups the writes of one level into a transaction of the local database, unless one is already open
// (then the outer level commits). Readers on other connections keep seeing the last committed tree.
class WriteBatch {
 public:
  // With no store, db_ is null, begin does nothing and began_ stays false, so restart and commit
  // do nothing as well.
  explicit WriteBatch(TreeRefreshContext &ctx) : db_(ctx.store ? ctx.store->db() : nullptr) { begin(); }
  void begin() {
    // sqlite3_get_autocommit is nonzero only outside a transaction, so only the outermost batch
    // opens one. If BEGIN fails, began_ stays false and the writes run one by one in autocommit
    // mode.
    if (db_ && sqlite3_get_autocommit(db_)) began_ = sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  // Commits what was written so far when this batch opened the transaction, and goes on in a new one:
  // keeps a long schema from holding the write lock for its whole read.
  void restart() {
    // A batch that joined an outer transaction does not restart it, since a COMMIT here would end
    // the outer level's transaction.
    if (!began_) return;
    commit();
    begin();
  }
  ~WriteBatch() { commit(); }
  void commit() {
    if (!began_) return;
    // Cleared before the COMMIT, so the destructor after an explicit commit or restart does not
    // commit a second time.
    began_ = false;
    // When the COMMIT fails, the transaction is rolled back and this batch's rows are lost,
    // instead of staying open under later writes.
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  // A copy would share began_ and commit the same transaction twice.
  WriteBatch(const WriteBatch &) = delete;
  WriteBatch &operator=(const WriteBatch &) = delete;

 private:
  sqlite3 *db_;
  bool began_ = false;
};

// With deleteOld, the row whose id is fullName is deleted before the append, and the delete's
// error text is returned. The append happens whether or not the delete failed, and its own result
// is not checked.
QString deleteOldAndAdd(TreeRefreshContext &ctx, bool deleteOld, const QString &name, const QString &fullName,
                        bool visible, int type, int level, bool expanded, const QString &info = QString()) {
  QString err;
  if (deleteOld) err = ctx.store->DeleteFromTreeById(fullName);
  ctx.store->AppendRecordToTree(name, fullName, visible, type, level, expanded, info);
  return err;
}

// Category and detail rows are added neither visible nor expanded.
void addHidden(TreeRefreshContext &ctx, const QString &name, const QString &fullName, int type, int level,
               const QString &info) {
  ctx.store->AppendRecordToTree(name, fullName, false, type, level, false, info);
}

// A cell of a metadata row as a number; false when it holds none.
bool cellInt(const dal::RowSet &rs, qsizetype row, int col, int *out) {
  // A negative column means fieldIndex did not find the field; it is treated like a null cell.
  if (col < 0 || rs.isNull(row, col)) return false;
  switch (rs.storage(col)) {
    // 64-bit values are cut to int; doubles are truncated toward zero, so 3.9 gives 3.
    case dal::StorageKind::Int64: *out = int(rs.intValue(row, col)); return true;
    case dal::StorageKind::Double: *out = int(rs.doubleValue(row, col)); return true;
    default: {
      bool ok = false;
      *out = rs.text(row, col).trimmed().toInt(&ok);
      return ok;
    }
  }
}

QString cellText(const dal::RowSet &rs, qsizetype row, int col) {
  return col < 0 || rs.isNull(row, col) ? QString() : rs.text(row, col);
}

// Normalizes a number cell to decimal text: a double 10.0 becomes "10". It is empty when the cell
// holds no number, which MetaSizeText treats as blank.
QString cellNumberText(const dal::RowSet &rs, qsizetype row, int col) {
  int v = 0;
  return cellInt(rs, row, col, &v) ? QString::number(v) : QString();
}

// The metadata request on the catalog connection.
QString openMeta(TreeRefreshContext &ctx, dal::MetaKind kind, const QString &object, const QString &schema,
                 dal::RowSetPtr *out) {
  // Reset first, so on any early return the caller sees a null result and not one left over from
  // an earlier request.
  out->reset();
  if (!ctx.catalog || !ctx.catalog->isOpen()) return QStringLiteral("The catalog connection is not open");
  QString err = MetaDataOpen(*ctx.catalog, kind, object, schema, out);
  // A request that reports no error but gives no row set still counts as a failure, so callers may
  // dereference the result whenever the text is empty.
  if (err.isEmpty() && !*out) err = QStringLiteral("The metadata request returned no result");
  // Every outcome, including success with its empty text, passes through NormalizeErrorText.
  return NormalizeErrorText(err);
}

// Builds the items of every row of a metadata request with a row reader; rows the reader refuses (a
// missing name, values that do not read) are skipped.
template <typename ReadRow>
MetaList readList(TreeRefreshContext &ctx, dal::MetaKind kind, const QString &object, const QString &schema, ReadRow read) {
  // On a failed request the list carries the error and no items; otherwise rows are read in result
  // order.
  MetaList list;
  dal::RowSetPtr rs;
  list.error = openMeta(ctx, kind, object, schema, &rs);
  if (!list.ok()) return list;
  for (qsizetype r = 0; r < rs->rowCount(); ++r) {
    MetaItem item;
    if (read(*rs, r, &item)) list.items.append(std::move(item));
  }
  return list;
}

// The table item text without the kind suffix that the table list gives kinds other than table and
// view ("s (Synonym)" is asked for as "s").
QString tableObjectName(const QString &item) {
  // Tries the names of kinds 0 to 4 and strips the first matching suffix. A text that is nothing
  // but the suffix is kept whole, so the name never becomes empty.
  for (int k = 0; k <= 4; ++k) {
    const QString suffix = QStringLiteral(" (") + dal::TableKindName(k) + u')';
    if (item.endsWith(suffix) && item.size() > suffix.size()) return item.left(item.size() - suffix.size());
  }
  return item;
}

// Whether the connection is to be read into the tree: LoadToTree, a boolean, true when missing.
bool loadToTree(const dal::ConnectionManager &m, const QString &connection) {
  // The value is trimmed and the words below are compared ignoring case, so "False" or "OFF"
  // exclude the connection, while any other text, such as "2", keeps it in the tree.
  const QString v = m.definitionParams(connection).value(QStringLiteral("LoadToTree")).trimmed();
  if (v.isEmpty()) return true;
  for (const char *no : {"0", "false", "no", "off", "f", "n"})
    if (sameText(v, no)) return false;
  return true;
}

// parents already ends with the separator, so the result is parents, item, separator, category.
QString categoryPath(const QString &parents, const QString &item, const QLatin1String &category) {
  return parents + item + sep() + category;
}

// Catalog and schema names are joined by the unit separator, which no name holds, so that a name with a
// comma (a SQLite file "a, b.db") stays one entry.
constexpr QChar kListSeparator = u'\x1f';

// Empty parts are dropped, so an empty concatenation gives an empty list. Example: "a, b.db" US
// "c" gives the two entries "a, b.db" and "c".
QStringList splitList(const QString &text) {
  QStringList out;
  for (const QString &s : text.split(kListSeparator))
    if (!s.isEmpty()) out << s;
  return out;
}

// Adapts FillTree_DB to the GenericDbRefresh pointer's signature.
QString genericDbRefresh(TreeRefreshContext &ctx, const QString &parents, const QString &database, bool deleteOld,
                         bool visible, bool expanded) {
  return FillTree_DB(ctx, parents, database, deleteOld, visible, expanded);
}

// The catalog refresh falls back on this walk when its query text is empty.
[[maybe_unused]] const bool kGenericInstalled = (GenericDbRefresh = &genericDbRefresh, true);

}  // namespace

// Every metadata request of this file goes through this pointer via openMeta, so assigning another
// function changes where all levels read their metadata.
MetaDataOpenFn MetaDataOpen = connectToMetaData;

// ---- Texts ----

QString MetaSizeText(const QString &precision, const QString &scale, const QString &length) {
  const QStringView parts[3] = {QStringView(precision).trimmed(), QStringView(scale).trimmed(),
                                QStringView(length).trimmed()};
  // "0" counts as absent, like an empty value.
  auto blank = [](QStringView s) { return s.isEmpty() || s == u"0"; };
  // Leading and trailing blanks are dropped, but blanks inside the range are kept. Example:
  // precision "18", scale "2", length "" gives "(18,2)"; precision "", scale "0", length "255"
  // gives "(255)"; "10", "0", "20" gives "(10,0,20)".
  int first = 0, last = 2;
  while (first <= last && blank(parts[first])) ++first;
  while (last >= first && blank(parts[last])) --last;
  // When all three are blank the result is empty, with no parentheses, so "int" stays "int".
  if (first > last) return QString();
  QString text;
  text.reserve(32);
  text += u'(';
  for (int i = first; i <= last; ++i) {
    if (i > first) text += u',';
    text += parts[i];
  }
  text += u')';
  // Example: a length of 2147483647 alone gives "(MAX)" instead of "(2147483647)".
  if (text.contains(QLatin1String("2147483647"))) text.replace(QStringLiteral("2147483647"), QStringLiteral("MAX"));
  return text;
}

// Splits at the first " (": "id (int, not null)" gives name "id" and info " (int, not null)". The
// info keeps its leading space, so name followed by info gives back the text; a name that itself
// holds " (" is split there.
MetaItem SplitMetaItem(const QString &text) {
  const qsizetype at = text.indexOf(QStringLiteral(" ("));
  if (at < 0) return MetaItem{text, QString()};
  return MetaItem{text.left(at), text.mid(at)};
}

// Takes either a full path, read at its schema level, or a bare name; the NO_SCHEMA placeholder,
// in any case, becomes empty, so the request is made with no schema.
QString MetaSchemaName(const QString &pathOrName) {
  const QString name = pathOrName.contains(sep()) ? levelOf(pathOrName, TreeLevel::Schema) : pathOrName;
  return sameText(name, "NO_SCHEMA") ? QString() : name;
}

// ---- Readers ----

QString GetMetaData(TreeRefreshContext &ctx, dal::MetaKind kind, const QString &localSql, const QString &schema,
                    const QString &object, bool *ok) {
  // ok turns true only on the last success path, after the local query has run.
  if (ok) *ok = false;
  dal::RowSetPtr rs;
  const QString err = openMeta(ctx, kind, object, schema, &rs);
  if (!err.isEmpty()) return err;
  // The row set is wrapped as a table, registered as fdMIQ in a local SQL database, and localSql
  // runs against it as a scalar query.
  dal::MemTable table(rs);
  dal::LocalSql local;
  QString sqlErr;
  if (!local.open(&sqlErr) || !local.registerTable(QStringLiteral("fdMIQ"), table, &sqlErr)) return sqlErr;
  const QVariant v = local.scalar(localSql, &sqlErr);
  local.close();
  // A null scalar, such as GROUP_CONCAT over no rows, gives empty text with ok true; callers tell
  // an empty result from an error by ok, not by the text.
  if (!sqlErr.isEmpty()) return sqlErr;
  if (ok) *ok = true;
  return v.isNull() ? QString() : v.toString();
}

MetaList GetMetaDataBigResult(TreeRefreshContext &ctx, dal::MetaKind kind, const QString &object, const QString &field,
                              const QString &schema) {
  // -2 means "not looked up yet": the field index is resolved on the first row only. A -1 from
  // fieldIndex gives empty names, so every row is refused.
  int col = -2;
  return readList(ctx, kind, object, schema, [&](const dal::RowSet &rs, qsizetype r, MetaItem *item) {
    if (col == -2) col = rs.fieldIndex(field);
    item->name = cellText(rs, r, col);
    return !item->name.isEmpty();
  });
}

MetaList GetMetaDataFields(TreeRefreshContext &ctx, dal::MetaKind kind, const QString &object, const QString &schema) {
  // The other indexes are left unset until the first row sets all of them together with cName.
  int cName = -2, cType, cPrec, cScale, cLen, cAttr;
  return readList(ctx, kind, object, schema, [&](const dal::RowSet &rs, qsizetype r, MetaItem *item) {
    if (cName == -2) {
      cName = rs.fieldIndex(QStringLiteral("column_name"));
      cType = rs.fieldIndex(QStringLiteral("column_typename"));
      cPrec = rs.fieldIndex(QStringLiteral("column_precision"));
      cScale = rs.fieldIndex(QStringLiteral("column_scale"));
      cLen = rs.fieldIndex(QStringLiteral("column_length"));
      cAttr = rs.fieldIndex(QStringLiteral("COLUMN_ATTRIBUTES"));
    }
    item->name = cellText(rs, r, cName);
    if (item->name.isEmpty()) return false;
    // Attributes that are missing or unreadable stay 0, so such a column is shown as "not null".
    int attrs = 0;
    cellInt(rs, r, cAttr, &attrs);
    // Example: type "varchar", precision "", scale "", length 50 and the nullable bit set give "
    // (varchar(50), null)".
    item->info = QStringLiteral(" (%1%2, %3)")
                     .arg(cellText(rs, r, cType),
                          MetaSizeText(cellNumberText(rs, r, cPrec), cellNumberText(rs, r, cScale),
                                       cellNumberText(rs, r, cLen)),
                          (attrs & dal::ColumnAttrNullable) ? QStringLiteral("null") : QStringLiteral("not null"));
    return true;
  });
}

MetaList GetMetaDataIndexes(TreeRefreshContext &ctx, dal::MetaKind kind, const QString &object, const QString &schema) {
  int cName = -2, cType;
  return readList(ctx, kind, object, schema, [&](const dal::RowSet &rs, qsizetype r, MetaItem *item) {
    if (cName == -2) {
      cName = rs.fieldIndex(QStringLiteral("INDEX_NAME"));
      cType = rs.fieldIndex(QStringLiteral("INDEX_TYPE"));
    }
    item->name = cellText(rs, r, cName);
    int type = 0;
    // An index row needs both a name and a readable INDEX_TYPE, which IndexKindName turns into the
    // text in parentheses.
    if (item->name.isEmpty() || !cellInt(rs, r, cType, &type)) return false;
    item->info = QStringLiteral(" (%1)").arg(dal::IndexKindName(type));
    return true;
  });
}

MetaList GetMetaDataForeignKeys(TreeRefreshContext &ctx, dal::MetaKind kind, const QString &object, const QString &schema) {
  int cName = -2, cTable, cDel, cUpd;
  return readList(ctx, kind, object, schema, [&](const dal::RowSet &rs, qsizetype r, MetaItem *item) {
    if (cName == -2) {
      cName = rs.fieldIndex(QStringLiteral("FKEY_NAME"));
      cTable = rs.fieldIndex(QStringLiteral("PKEY_TABLE_NAME"));
      cDel = rs.fieldIndex(QStringLiteral("DELETE_RULE"));
      cUpd = rs.fieldIndex(QStringLiteral("UPDATE_RULE"));
    }
    item->name = cellText(rs, r, cName);
    int del = 0, upd = 0;
    // Both rules must read as numbers, or the row is skipped. Example: table "orders" gives "
    // (orders, DEL: <rule>, UPD: <rule>)" with each rule named by CascadeRuleName.
    if (item->name.isEmpty() || !cellInt(rs, r, cDel, &del) || !cellInt(rs, r, cUpd, &upd)) return false;
    item->info = QStringLiteral(" (%1, DEL: %2, UPD: %3)")
                     .arg(cellText(rs, r, cTable), dal::CascadeRuleName(del), dal::CascadeRuleName(upd));
    return true;
  });
}

MetaList GetMetaDataProcParams(TreeRefreshContext &ctx, dal::MetaKind kind, const QString &object, const QString &schema) {
  int cName = -2, cType, cPrec, cScale, cLen, cDir, cAttr;
  return readList(ctx, kind, object, schema, [&](const dal::RowSet &rs, qsizetype r, MetaItem *item) {
    if (cName == -2) {
      cName = rs.fieldIndex(QStringLiteral("PARAM_NAME"));
      cType = rs.fieldIndex(QStringLiteral("PARAM_TYPENAME"));
      cPrec = rs.fieldIndex(QStringLiteral("PARAM_PRECISION"));
      cScale = rs.fieldIndex(QStringLiteral("PARAM_SCALE"));
      cLen = rs.fieldIndex(QStringLiteral("PARAM_LENGTH"));
      cDir = rs.fieldIndex(QStringLiteral("PARAM_TYPE"));
      cAttr = rs.fieldIndex(QStringLiteral("PARAM_ATTRIBUTES"));
    }
    item->name = cellText(rs, r, cName);
    int dir = 0, attrs = 0;
    // Direction and attributes default to 0 when unreadable; only a missing name refuses the row.
    cellInt(rs, r, cDir, &dir);
    cellInt(rs, r, cAttr, &attrs);
    if (item->name.isEmpty()) return false;
    item->info = QStringLiteral(" (%1%2, %3, %4)")
                     .arg(cellText(rs, r, cType),
                          MetaSizeText(cellNumberText(rs, r, cPrec), cellNumberText(rs, r, cScale),
                                       cellNumberText(rs, r, cLen)),
                          dal::ParamDirectionName(dir), (attrs & dal::ColumnAttrNullable) ? QStringLiteral("null") : QStringLiteral("not null"));
    return true;
  });
}

// ---- The walk ----

QString FillTree_BaseDriver(TreeRefreshContext &ctx, const QString &rdbmsName, bool deleteOld) {
  // Both the definitions and the store are needed: the walk reads driver IDs and writes rows.
  if (!ctx.manager || !ctx.store) return QStringLiteral("The tree refresh has no connection definitions");
  Errors errors;
  // The RDBMS row is deleted only when one RDBMS is named; with an empty name nothing is deleted,
  // and every RDBMS is filled.
  if (deleteOld && !rdbmsName.isEmpty()) errors.add(ctx.store->DeleteFromTreeById(rdbmsName));
  for (const QString &conn : ctx.manager->definitionNames()) {
    if (ctx.aborted()) break;
    // The tree level is the display name of the definition's base driver, so a virtual driver goes
    // under its base RDBMS.
    const QString display = DriverIDToRDBMSName(ctx.manager->baseDriverId(conn));
    if (display.isEmpty()) continue;  // an unknown driver has no place in the tree
    // When an RDBMS is named, only the definitions whose display name matches it, ignoring case,
    // are walked.
    if (!rdbmsName.isEmpty() && display.compare(rdbmsName, Qt::CaseInsensitive) != 0) continue;
    QString findErr;
    // A missing RDBMS row is added visible and expanded. After the first connection of an RDBMS it
    // is found, so the row is added once; an empty findErr is dropped by Errors.
    if (!ctx.store->FindTreeId(display, &findErr)) {
      errors.add(findErr);
      ctx.store->AppendRecordToTree(display, display, true, TreeKind::Rdbms, TreeLevel::Rdbms, true, QString());
    }
    errors.add(FillTree_Conn(ctx, display + sep(), conn, false, true, true));
  }
  return errors.text();
}

QString FillTree_Conn(TreeRefreshContext &ctx, const QString &parents, const QString &connection, bool deleteOld,
                      bool visible, bool expanded) {
  if (!ctx.manager || !ctx.store) return QStringLiteral("The tree refresh has no connection definitions");
  // A connection excluded by LoadToTree gets no row and no error.
  if (!loadToTree(*ctx.manager, connection)) return QString();
  Errors errors;
  {
    // The batch covers only the connection row, so the row is committed before the reconnect and
    // the long database walk.
    WriteBatch batch(ctx);
    errors.add(deleteOldAndAdd(ctx, deleteOld, connection, parents + connection, visible, TreeKind::Connection,
                               TreeLevel::Connection, expanded));
  }
  // The driver ID is read back from the RDBMS level of parents, not from the definition.
  const QString driverId = RDBMSNameToDriverID(levelOf(parents, TreeLevel::Rdbms));
  // Reconnects the catalog connection to the server with no database; on failure the connection
  // row stays without databases.
  const QString err = ctx.ReConnect(driverId, connection, QString());
  if (!err.isEmpty()) {
    errors.add(err);
    return errors.text();
  }
  const QString dbParents = parents + connection + sep();

  // Reads the first column of each row, skipping nulls. On failure it records the error and
  // returns false.
  auto serverList = [&](const char *sql, QStringList *out) {
    dal::DbError dbErr;
    dal::RowSetPtr rs = dal::QueryRows(*ctx.catalog, QLatin1String(sql), &dbErr);
    if (!rs) {
      errors.add(NormalizeErrorText(dbErr.message));
      return false;
    }
    for (qsizetype r = 0; r < rs->rowCount(); ++r)
      if (!rs->isNull(r, 0)) *out << rs->text(r, 0);
    return true;
  };

  QStringList databases;
  // These drivers list their databases with a query of their own and go through the native walk.
  // The PG query leaves out templates, databases refusing connections and the one named postgres.
  if (sameText(driverId, "MSSQL") || sameText(driverId, "PG") || sameText(driverId, "MySQL")) {
    const char *sql = sameText(driverId, "MSSQL") ? "SELECT name FROM sys.databases WHERE database_id > 4;"
                      : sameText(driverId, "PG")
                          ? "SELECT datname FROM pg_database WHERE NOT datistemplate AND datallowconn AND "
                            "datname <> 'postgres';"
                          : "SHOW DATABASES;";
    if (!serverList(sql, &databases)) return errors.text();
    for (const QString &db : databases) {
      if (ctx.aborted()) break;
      errors.add(FillTree_DB_Native(ctx, dbParents, db, false, true, false));
    }
    return errors.text();
  }
  // Ora has no database level of its own: a single native walk with an empty database name.
  if (sameText(driverId, "Ora")) {
    errors.add(FillTree_DB_Native(ctx, dbParents, QString(), false, true, false));
    return errors.text();
  }

  // Other drivers list catalogs through the metadata: one GROUP_CONCAT over fdMIQ, joined by
  // char(31), which splitList then splits.
  bool ok = false;
  const QString catalogs =
      GetMetaData(ctx, dal::MetaKind::Catalogs, QStringLiteral("SELECT GROUP_CONCAT(catalog_name, char(31)) FROM fdMIQ"), QString(),
                  QString(), &ok);
  if (!ok) {
    errors.add(catalogs);
    return errors.text();
  }
  databases = splitList(catalogs);
  // Without catalogs, the definition's Database is taken as it stands, untrimmed, or kNoDbName
  // when it is blank, so the connection always gets one database row.
  if (databases.isEmpty()) {
    // The definition's Database is one database (a file path may hold commas).
    const QString database = ctx.manager->definitionParams(connection).value(QStringLiteral("Database"));
    databases << (database.trimmed().isEmpty() ? QString(kNoDbName) : database);
  }
  // An abort stops between databases, and the errors so far are returned.
  for (const QString &db : databases) {
    if (ctx.aborted()) break;
    errors.add(FillTree_DB(ctx, dbParents, db, false, true, false));
  }
  return errors.text();
}

QString FillTree_DB(TreeRefreshContext &ctx, const QString &parents, const QString &database, bool deleteOld,
                    bool visible, bool expanded) {
  if (!ctx.store) return QStringLiteral("The local database is not open");
  Errors errors;
  {
    // Scoped like the connection row's batch: the database row is committed before the reconnect.
    WriteBatch batch(ctx);
    errors.add(deleteOldAndAdd(ctx, deleteOld, database, parents + database, visible, TreeKind::Database,
                               TreeLevel::Database, expanded));
  }
  // Reconnects to this database, with the driver and connection taken from the parents path.
  const QString err = ctx.ReConnect(RDBMSNameToDriverID(levelOf(parents, TreeLevel::Rdbms)),
                                    levelOf(parents, TreeLevel::Connection), database);
  if (!err.isEmpty()) {
    errors.add(err);
    return errors.text();
  }
  bool ok = false;
  const QString schemas =
      GetMetaData(ctx, dal::MetaKind::Schemas, QStringLiteral("SELECT GROUP_CONCAT(schema_name, char(31)) FROM fdMIQ"), QString(),
                  QString(), &ok);
  if (!ok) {
    errors.add(schemas);
    return errors.text();
  }
  QStringList list = splitList(schemas);
  // A database without schemas still gets one schema level under kNoSchema, which MetaSchemaName
  // turns into an empty schema for the requests.
  if (list.isEmpty()) list << QString(kNoSchema);
  for (const QString &schema : list) {
    if (ctx.aborted()) break;
    // Schema rows are added not visible and not expanded.
    errors.add(FillTree_Schema(ctx, parents + database + sep(), schema, false, false, false));
  }
  return errors.text();
}

QString FillTree_Schema(TreeRefreshContext &ctx, const QString &parents, const QString &schema, bool deleteOld,
                        bool visible, bool expanded) {
  if (!ctx.store) return QStringLiteral("The local database is not open");
  Errors errors;
  // This batch spans the whole schema. The batches of FillTree_Table and FillTree_Proc join its
  // transaction, so only its restarts commit inside the walk.
  WriteBatch batch(ctx);
  const QString schemaPath = parents + schema;
  errors.add(deleteOldAndAdd(ctx, deleteOld, schema, schemaPath, visible, TreeKind::Schema, TreeLevel::Schema, expanded));
  const QString metaSchema = MetaSchemaName(schema);

  // Tables and views come from one table list: views (kind 2) under "Views", every other kind under
  // "Tables"; kinds other than table and view carry their name in parentheses.
  MetaList tables, views;
  {
    dal::RowSetPtr rs;
    const QString err = openMeta(ctx, dal::MetaKind::Tables, QString(), metaSchema, &rs);
    if (err.isEmpty()) {
      const int cName = rs->fieldIndex(QStringLiteral("TABLE_NAME"));
      const int cType = rs->fieldIndex(QStringLiteral("TABLE_TYPE"));
      for (qsizetype r = 0; r < rs->rowCount(); ++r) {
        const QString name = cellText(*rs, r, cName);
        // A row whose TABLE_TYPE does not read is skipped, so the tkTable default never labels a
        // row.
        int type = dal::tkTable;
        if (name.isEmpty() || !cellInt(*rs, r, cType, &type)) continue;
        if (type == dal::tkView) {
          views.items.append(MetaItem{name, QString()});
        } else {
          const QString kindName = type == dal::tkTable ? QString() : QStringLiteral(" (%1)").arg(dal::TableKindName(type));
          tables.items.append(MetaItem{name + kindName, QString()});
        }
      }
    } else {
      errors.add(err);
      // Both lists carry the error, so objects() adds neither category; the text is recorded once.
      tables.error = views.error = err;
    }
  }

  // A failed list adds no category row; the category's info is its item count, passed to
  // CategoryInfo.
  auto objects = [&](const MetaList &list, const QLatin1String &category, int kind) {
    if (!list.ok()) return;
    const QString catPath = schemaPath + sep() + category;
    addHidden(ctx, category, catPath, TreeKind::Category, TreeLevel::SchemaCategory, CategoryInfo(list.items.size()));
    int written = 0;
    for (const MetaItem &item : list.items) {
      if (ctx.aborted()) return;
      // written counts from 1, so before the 100th, 200th, and later objects, the rows so far are
      // committed and a new transaction begins.
      if (++written % 100 == 0) batch.restart();
      // Routines walk their parameters; tables and views walk columns, indexes and keys. Both get
      // the item text, kind suffix included.
      if (kind == TreeKind::Routine)
        errors.add(FillTree_Proc(ctx, catPath + sep(), item.text(), kind, false, false, false));
      else
        errors.add(FillTree_Table(ctx, catPath + sep(), item.text(), kind, false, false, false));
    }
  };
  objects(tables, TreeCategory::Tables, TreeKind::Table);
  // Views get the table kind too; only their category differs.
  objects(views, TreeCategory::Views, TreeKind::Table);

  const MetaList procs = GetMetaDataBigResult(ctx, dal::MetaKind::Procs, QString(), QStringLiteral("PROC_NAME"), metaSchema);
  // Recorded here because objects() skips a failed list without recording its error.
  errors.add(procs.error);
  objects(procs, TreeCategory::ProceduresFunctions, TreeKind::Routine);

  const MetaList gens =
      GetMetaDataBigResult(ctx, dal::MetaKind::Generators, QString(), QStringLiteral("GENERATOR_NAME"), metaSchema);
  errors.add(gens.error);
  // Generators get rows directly, with no walk per item and no batch restart.
  if (gens.ok()) {
    const QString catPath = schemaPath + sep() + TreeCategory::GeneratorsSequences;
    addHidden(ctx, TreeCategory::GeneratorsSequences, catPath, TreeKind::Category, TreeLevel::SchemaCategory,
              CategoryInfo(gens.items.size()));
    for (const MetaItem &g : gens.items)
      addHidden(ctx, g.name, catPath + sep() + g.name, TreeKind::Sequence, TreeLevel::Object, QString());
  }
  return errors.text();
}

QString FillTree_Table(TreeRefreshContext &ctx, const QString &parents, const QString &table, int kind,
                       bool deleteOld, bool visible, bool expanded) {
  if (!ctx.store) return QStringLiteral("The local database is not open");
  Errors errors;
  WriteBatch batch(ctx);
  errors.add(deleteOldAndAdd(ctx, deleteOld, table, parents + table, visible, kind, TreeLevel::Object, expanded));
  // The row keeps the full item text, but metadata is asked for by the name without the kind
  // suffix.
  const QString object = tableObjectName(table);
  // The schema comes from the schema level of the parents path.
  const QString schema = MetaSchemaName(parents);

  // Records the list's error, then adds the category row with its count and one detail row per
  // item, each with the item's info.
  auto details = [&](const MetaList &list, const QLatin1String &category) {
    errors.add(list.error);
    if (!list.ok()) return;
    const QString catPath = categoryPath(parents, table, category);
    addHidden(ctx, category, catPath, TreeKind::Category, TreeLevel::ObjectCategory, CategoryInfo(list.items.size()));
    for (const MetaItem &item : list.items)
      addHidden(ctx, item.name, catPath + sep() + item.name, TreeKind::Column, TreeLevel::Detail, item.info);
  };
  details(GetMetaDataFields(ctx, dal::MetaKind::TableFields, object, schema), TreeCategory::Columns);
  details(GetMetaDataIndexes(ctx, dal::MetaKind::Indexes, object, schema), TreeCategory::Indexes);

  // Keys: the primary key and the foreign keys under one category without a count; the whole item
  // text is the row's name.
  const MetaList pk = GetMetaDataIndexes(ctx, dal::MetaKind::PrimaryKey, object, schema);
  const MetaList fks = GetMetaDataForeignKeys(ctx, dal::MetaKind::ForeignKeys, object, schema);
  errors.add(pk.error);
  errors.add(fks.error);
  if (pk.ok() || fks.ok()) {
    const QString catPath = categoryPath(parents, table, TreeCategory::Keys);
    addHidden(ctx, TreeCategory::Keys, catPath, TreeKind::Category, TreeLevel::ObjectCategory, QString());
    for (const MetaList *list : {&pk, &fks})
      for (const MetaItem &item : list->items)
        addHidden(ctx, item.text(), catPath + sep() + item.text(), TreeKind::Column, TreeLevel::Detail, QString());
  }
  return errors.text();
}

QString FillTree_Proc(TreeRefreshContext &ctx, const QString &parents, const QString &procedure, int kind,
                      bool deleteOld, bool visible, bool expanded) {
  if (!ctx.store) return QStringLiteral("The local database is not open");
  Errors errors;
  WriteBatch batch(ctx);
  errors.add(deleteOldAndAdd(ctx, deleteOld, procedure, parents + procedure, visible, kind, TreeLevel::Object, expanded));
  // The procedure name is passed as it stands, with no suffix stripped.
  const MetaList params = GetMetaDataProcParams(ctx, dal::MetaKind::ProcArgs, procedure, MetaSchemaName(parents));
  errors.add(params.error);
  if (params.ok()) {
    const QString catPath = categoryPath(parents, procedure, TreeCategory::Parameters);
    addHidden(ctx, TreeCategory::Parameters, catPath, TreeKind::Category, TreeLevel::ObjectCategory,
              CategoryInfo(params.items.size()));
    for (const MetaItem &item : params.items)
      addHidden(ctx, item.name, catPath + sep() + item.name, TreeKind::Column, TreeLevel::Detail, item.info);
  }
  return errors.text();
}

}  // namespace qrv
