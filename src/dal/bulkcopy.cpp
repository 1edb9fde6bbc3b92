/*
 * Copies the rows of a query on one connection into a table it creates on another. BulkCopy runs
 * the source statement, makes the result's column names distinct, picks each column's type with
 * BulkColumnType (TypeDialect maps an ODBC destination to the system behind it) and creates the
 * table. It then opens its own transaction where needed and fetches batches into one reused
 * RowSet, handing each to the destination's BulkWriter or, when there is none, to StatementWriter.
 * Once a writer exists, each failure path drops it before rolling back.
 */
#include "dal/bulkcopy.h"

#include "dal/dalutil.h"
#include "dal/driver_odbc.h"

namespace qrv::dal {

namespace {

// Driver ids are compared without case, so "pg" and "PG" both match "PG".
bool Is(const QString &driverId, const char *name) { return driverId.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; }

// Only ASCII letters and "_" may start the name; digits and "$" may follow. "a1$" passes, while
// "1a", "my col" and any non-ASCII name fail and get quoted by the callers.
bool IsPlainName(const QString &name) {
  if (name.isEmpty()) return false;
  for (qsizetype i = 0; i < name.size(); ++i) {
    const char16_t c = name.at(i).unicode();
    const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
    const bool digit = (c >= u'0' && c <= u'9') || c == u'$';
    if (!(letter || (i > 0 && digit))) return false;
  }
  return true;
}

// Inserts by statements, many rows per INSERT, for a server without a fast path of its own.
class StatementWriter final : public BulkWriter {
 public:
  // The table and column texts go in as given; BulkCopy passes names it has already made ready for
  // the destination.
  StatementWriter(Connection &conn, const QString &table, const QStringList &columns) : conn_(conn) {
    head_ = QStringLiteral("INSERT INTO %1 (%2) VALUES ").arg(table, columns.join(QStringLiteral(", ")));
  }

  // Each row becomes a parenthesised tuple of the connection's literals. A statement is sent after
  // 500 rows, once its text passes 1 MiB, or at the last row, so 1200 small rows make statements
  // of 500, 500 and 200. An empty RowSet sends nothing and succeeds.
  bool write(const RowSet &rows, DbError *err) override {
    const int nc = rows.fieldCount();
    QString sql;
    int inStatement = 0;
    for (qsizetype r = 0; r < rows.rowCount(); ++r) {
      if (inStatement == 0)
        sql = head_;
      else
        sql += QStringLiteral(", ");
      sql += u'(';
      for (int c = 0; c < nc; ++c) {
        if (c) sql += QStringLiteral(", ");
        sql += conn_.quoteLiteral(rows.value(r, c));
      }
      sql += u')';
      ++inStatement;
      // The size is checked only after a row has been appended, so a statement can go past 1 MiB
      // by one row.
      const bool full = inStatement >= 500 || sql.size() > (1 << 20);
      if (full || r == rows.rowCount() - 1) {
        if (!ExecAll(conn_, sql, err)) return false;
        inStatement = 0;
      }
    }
    return true;
  }
  // Nothing is left to flush, because write has sent every statement by its last row.
  bool finish(DbError *) override { return true; }

 private:
  Connection &conn_;
  QString head_;
};

// The text that begins a transaction of the destination's own, where one makes the load fast and
// whole; empty where the copy needs none (a single COPY statement, or a driver committing each
// statement by itself).
QString BeginText(const QString &driverId) {
  if (Is(driverId, "SQLite")) return QStringLiteral("BEGIN");
  if (Is(driverId, "MySQL")) return QStringLiteral("START TRANSACTION");
  return QString();
}

}  // namespace

namespace {

// A column of the destination table, named so that the user's statement finds it the way it finds
// any column there: a plain name whose case the server folds (lower case on PostgreSQL, upper case on
// Firebird) goes unquoted and takes the server's case; any other name is quoted as it stands.
QString DestColumnName(const Connection &dst, const QString &name) {
  const QString id = dst.driverId();
  if (IsPlainName(name)) {
    // Mixed case on PostgreSQL: "OrderId" goes unquoted and is stored as orderid, while "orderid"
    // falls through to quoting, which stores the same name.
    if (Is(id, "PG") && name != name.toLower()) return name;
    if ((Is(id, "FB") || Is(id, "IB")) && name != name.toUpper()) return name;
  }
  return dst.quoteIdentifier(name);
}

}  // namespace

QString BulkNameForSql(const Connection &conn, const QString &name) {
  return IsPlainName(name) ? name : conn.quoteIdentifier(name);
}

QString BulkSourceSql(const Connection &conn, const QString &schema, const QString &table) {
  QString from = BulkNameForSql(conn, table);
  // The schema prefix is added only when a schema is given.
  if (!schema.isEmpty()) from = BulkNameForSql(conn, schema) + u'.' + from;
  return QStringLiteral("SELECT * FROM ") + from;
}

QStringList BulkSourcePrimaryKey(Connection &conn, const QString &schema, const QString &table) {
  const QString id = conn.driverId();
  QString sql;
  QStringList params;
  // The name is quoted before to_regclass, so mixed-case names are found exactly. A missing table
  // gives NULL and no rows, and array_position keeps the key's column order.
  if (Is(id, "PG")) {
    sql = QStringLiteral(
        "SELECT a.attname FROM pg_index i JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = ANY(i.indkey) "
        "WHERE i.indrelid = to_regclass($1) AND i.indisprimary ORDER BY array_position(i.indkey::int2[], a.attnum)");
    const QString t = conn.quoteIdentifier(table);
    params << (schema.isEmpty() ? t : conn.quoteIdentifier(schema) + u'.' + t);
  } else if (Is(id, "MySQL")) {
    sql = QStringLiteral(
        "SELECT COLUMN_NAME FROM information_schema.KEY_COLUMN_USAGE WHERE CONSTRAINT_NAME = 'PRIMARY' "
        "AND TABLE_SCHEMA = COALESCE(NULLIF($1, ''), DATABASE()) AND TABLE_NAME = $2 ORDER BY ORDINAL_POSITION");
    // An empty schema becomes NULL through NULLIF, and COALESCE then falls back to the current
    // database.
    params << schema << table;
  } else if (Is(id, "SQLite")) {
    // pk is a column's position in the key and 0 for other columns; the schema is not used here.
    sql = QStringLiteral("SELECT name FROM pragma_table_info($1) WHERE pk > 0 ORDER BY pk");
    params << table;
  } else if (Is(id, "FB") || Is(id, "IB")) {
    sql = QStringLiteral(
        "SELECT TRIM(s.RDB$FIELD_NAME) FROM RDB$RELATION_CONSTRAINTS rc JOIN RDB$INDEX_SEGMENTS s "
        "ON s.RDB$INDEX_NAME = rc.RDB$INDEX_NAME WHERE rc.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' "
        "AND rc.RDB$RELATION_NAME = $1 ORDER BY s.RDB$FIELD_POSITION");
    // The schema is ignored and the table name is compared exactly as passed, with no quoting or
    // case folding.
    params << table;
  } else {
    return {};
  }
  DbError err;
  std::unique_ptr<Cursor> cur = conn.executeParams(sql, params, &err);
  // Any failure or empty answer gives an empty list, which BulkCopy reads as "no key", never as an
  // error.
  if (!cur || err || !cur->hasRows()) return {};
  RowSetPtr rows = FetchAll(*cur, &err);
  if (!rows) return {};
  QStringList out;
  for (qsizetype r = 0; r < rows->rowCount(); ++r) out << rows->text(r, 0);
  return out;
}

// A message-only error, used where the driver reported no error of its own.
static DbError SourceError(const QString &AMessage) {
  DbError e;
  e.message = AMessage;
  return e;
}

// A non-ODBC id is returned unchanged. An ODBC DBMS name is matched by substring, and an unknown
// one stays the ODBC id, which leads BulkColumnType to its generic types.
static QString TypeDialect(Connection &dst) {
  const QString id = dst.driverId();
  if (!Is(id, "ODBC")) return id;
  const QString dbms = OdbcDbmsName(dst);
  auto has = [&dbms](const char *AName) { return dbms.contains(QLatin1String(AName), Qt::CaseInsensitive); };
  if (has("PostgreSQL")) return QStringLiteral("PG");
  if (has("MySQL") || has("MariaDB")) return QStringLiteral("MySQL");
  if (has("SQLite")) return QStringLiteral("SQLite");
  if (has("Firebird") || has("InterBase")) return QStringLiteral("FB");
  return id;
}

QString BulkColumnType(const QString &dst, const FieldDef &f, bool inKey) {
  const bool pg = Is(dst, "PG"), my = Is(dst, "MySQL"), lite = Is(dst, "SQLite");
  const bool fb = Is(dst, "FB") || Is(dst, "IB");
  switch (f.type) {
    case FieldType::Boolean:
      return pg ? QStringLiteral("BOOLEAN") : lite ? QStringLiteral("INTEGER") : QStringLiteral("SMALLINT");
    case FieldType::Smallint:
    case FieldType::Shortint:
    case FieldType::Byte:
      return lite ? QStringLiteral("INTEGER") : QStringLiteral("SMALLINT");
    case FieldType::Integer:
    case FieldType::Word:
    case FieldType::AutoInc:
      return QStringLiteral("INTEGER");
    case FieldType::Largeint:
    case FieldType::LongWord:
      return lite ? QStringLiteral("INTEGER") : QStringLiteral("BIGINT");
    case FieldType::Float:
    case FieldType::Single:
    case FieldType::Extended:
    case FieldType::Currency:
      return lite ? QStringLiteral("REAL") : QStringLiteral("DOUBLE PRECISION");
    case FieldType::BCD:
    case FieldType::FMTBcd: {
      // A precision within the system's limit gives NUMERIC(p, s) with the scale clamped into
      // 0..p, so precision 10 with scale 12 becomes NUMERIC(10, 10).
      const int maxP = fb ? 18 : my ? 65 : 1000;
      if (f.precision > 0 && f.precision <= maxP)
        return QStringLiteral("NUMERIC(%1, %2)").arg(f.precision).arg(qBound(0, f.scale, f.precision));
      if (pg || lite) return QStringLiteral("NUMERIC");
      if (my) return QStringLiteral("DECIMAL(65, 30)");
      return QStringLiteral("VARCHAR(100)");
    }
    case FieldType::Date:
      if (pg || my || lite) return QStringLiteral("DATE");
      // These breaks fall through to the binary and text rules below.
      break;
    case FieldType::Time:
      if (pg || my || lite) return QStringLiteral("TIME");
      break;
    case FieldType::DateTime:
    case FieldType::TimeStamp:
    case FieldType::OraTimeStamp:
      if (pg || lite) return QStringLiteral("TIMESTAMP");
      if (my) return QStringLiteral("DATETIME(6)");
      break;
    case FieldType::TimeStampOffset:
      if (pg) return QStringLiteral("TIMESTAMPTZ");
      break;
    default:
      break;
  }
  if (StorageOf(f.type) == StorageKind::Bytes) {
    if (pg) return QStringLiteral("BYTEA");
    if (my) return QStringLiteral("LONGBLOB");
    return QStringLiteral("BLOB");
  }
  // Text of any other kind (strings, memos, GUIDs, dates a system reads in its own way).
  if (pg || lite) return QStringLiteral("TEXT");
  // A size of zero or below, or of 2^30 or more, counts as unknown (0).
  const int size = f.size > 0 && f.size < (1 << 30) ? f.size : 0;
  if (my) {
    // MySQL key columns are capped at VARCHAR(768): size 0 or 2000 both give VARCHAR(768).
    if (inKey) return QStringLiteral("VARCHAR(%1)").arg(size > 0 && size <= 768 ? size : 768);
    return size > 0 && size <= 16000 ? QStringLiteral("VARCHAR(%1)").arg(size) : QStringLiteral("LONGTEXT");
  }
  if (fb) {
    if (inKey) return QStringLiteral("VARCHAR(%1)").arg(size > 0 && size <= 1000 ? size : 1000);
    return size > 0 && size <= 8000 ? QStringLiteral("VARCHAR(%1)").arg(size)
                                    : QStringLiteral("BLOB SUB_TYPE TEXT");
  }
  // Other systems get VARCHAR, with unknown or larger sizes capped at 4000.
  return QStringLiteral("VARCHAR(%1)").arg(size > 0 && size <= 4000 ? size : 4000);
}

bool BulkCopy(Connection &src, const QString &selectSql, Connection &dst, const QString &destTable,
              const BulkCopyOptions &options, DbError *err, BulkCopyStats *stats) {
  DbError e;
  auto fail = [&](const DbError &x) {
    if (err) *err = x;
    return false;
  };
  // With no callback set, the copy is never stopped.
  auto stopped = [&] { return options.aborted && options.aborted(); };

  std::unique_ptr<Cursor> cur = src.execute(selectSql, &e);
  // The driver's own error is kept when there is one; otherwise a generic message is used.
  if (!cur || e) return fail(e ? e : SourceError(QStringLiteral("The source gave no result")));
  // A statement that yields no result set cannot be copied.
  if (!cur->hasRows()) return fail(SourceError(QStringLiteral("The source statement returns no rows: %1").arg(selectSql)));
  const FieldDefs fields = cur->fields();

  // The destination's columns: the source's names, made distinct.
  const QString dstId = dst.driverId();
  // Column types and temporary tables follow the system behind an ODBC data source where it is known.
  const QString typeId = TypeDialect(dst);
  const QStringList names = UniqueFieldNames(fields);
  QStringList columns, defs, key;
  // Key columns are matched to result names without case. If any one is missing, the whole key is
  // dropped, so a partial primary key is never created.
  for (const QString &k : options.keyColumns) {
    qsizetype found = -1;
    for (qsizetype j = 0; j < names.size() && found < 0; ++j)
      if (names.at(j).compare(k, Qt::CaseInsensitive) == 0) found = j;
    if (found < 0) {
      key.clear();
      break;
    }
    key << DestColumnName(dst, names.at(found));
  }
  for (int i = 0; i < fields.size(); ++i) {
    const QString col = DestColumnName(dst, names.at(i));
    columns << col;
    // Key membership is tested on the destination names, and key columns are also made NOT NULL.
    const bool inKey = key.contains(col);
    defs << col + u' ' + BulkColumnType(typeId, fields.at(i), inKey) + (inKey ? QStringLiteral(" NOT NULL") : QString());
  }
  if (!key.isEmpty()) defs << QStringLiteral("PRIMARY KEY (%1)").arg(key.join(QStringLiteral(", ")));

  QString create = QStringLiteral("CREATE TABLE ");
  if (options.temporary) {
    // Session tables are used only where typeId is PG, MySQL or SQLite; elsewhere the flag is
    // ignored.
    if (Is(typeId, "PG") || Is(typeId, "MySQL")) create = QStringLiteral("CREATE TEMPORARY TABLE ");
    else if (Is(typeId, "SQLite")) create = QStringLiteral("CREATE TEMP TABLE ");
  }
  create += destTable + QStringLiteral(" (") + defs.join(QStringLiteral(", ")) + u')';
  if (!ExecAll(dst, create, &e)) return fail(e);
  // The CREATE runs before the copy's own BEGIN, so rolling back that transaction removes the rows
  // but not the table.
  if (options.created) options.created();

  // A transaction of the user's is joined, never committed by the copy.
  const QString begin = dst.inTransaction() ? QString() : BeginText(dstId);
  if (!begin.isEmpty() && !ExecAll(dst, begin, &e)) return fail(e);
  auto rollback = [&] {
    if (begin.isEmpty()) return;
    DbError ignored;
    ExecAll(dst, QStringLiteral("ROLLBACK"), &ignored);
  };

  // A null writer without an error means the destination has no fast path, so the copy falls back
  // to INSERT statements; a null writer with an error fails the copy.
  std::unique_ptr<BulkWriter> writer = dst.bulkWriter(destTable, columns, fields, &e);
  if (!writer) {
    if (e) {
      rollback();
      return fail(e);
    }
    writer = std::make_unique<StatementWriter>(dst, destTable, columns);
  }

  // Firebird takes the rows one insert at a time: smaller batches let a stop through sooner.
  const int batchRows = (Is(dstId, "FB") || Is(dstId, "IB")) ? qMin(options.batchRows, 1000) : options.batchRows;
  RowSet batch(fields);
  qint64 total = 0;
  // The stop flag is checked before each fetch, and the one batch is cleared and reused, so only
  // one batch is ever held in memory.
  for (;;) {
    if (stopped()) {
      writer.reset();
      rollback();
      return fail(DbError{CancelledText(), 0, QString(), 0, DbErrorKind::Cancelled});
    }
    batch.clear();
    // A negative count is a fetch error and zero means the source is exhausted.
    const qint64 n = cur->fetch(batch, batchRows, &e);
    if (n < 0) {
      writer.reset();
      rollback();
      return fail(e);
    }
    if (n == 0) break;
    if (stats) stats->peakBatchBytes = std::max(stats->peakBatchBytes, batch.memoryUsed());
    if (!writer->write(batch, &e)) {
      writer.reset();
      rollback();
      return fail(e);
    }
    total += n;
  }
  // The source cursor is released before the writer's final flush.
  cur.reset();
  if (!writer->finish(&e)) {
    writer.reset();
    rollback();
    return fail(e);
  }
  // The writer is destroyed before COMMIT, so its work is finished inside the transaction.
  writer.reset();
  if (!begin.isEmpty() && !ExecAll(dst, QStringLiteral("COMMIT"), &e)) {
    rollback();
    return fail(e);
  }
  // The row count is reported only when the copy succeeds.
  if (stats) stats->rows = total;
  return true;
}

}  // namespace qrv::dal
