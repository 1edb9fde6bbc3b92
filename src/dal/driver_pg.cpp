/*
 * Implements a PostgreSQL driver over libpq: PgConnection opens the session and sends plain or
 * prepared statements, then hands out a PgCursor that reads the results in single-row mode, one
 * PGresult per row. Only one cursor is active per connection at a time. Starting a new command
 * drains and detaches the previous cursor, and the connection's CommandState is begun per command
 * and ended when the cursor reaches the end, fails or is destroyed. FieldOf turns each result
 * column's type OID and modifier into a FieldDef, and resolveOrigins fills in table and column
 * names from the catalog through a per-session cache. PgBulkWriter loads rows with COPY FROM STDIN
 * in text format, one escaped buffer per batch.
 */
#include "dal/driver_pg.h"

#include <libpq-fe.h>

#include <QByteArray>
#include <QHash>
#include <charconv>
#include <cmath>
#include <limits>
#include <mutex>
#include <vector>

#include "dal/dalutil.h"
#include "dal/metadata_reader.h"

namespace qrv::dal {

namespace {

// Type OIDs of the built-in types (pg_type.dat).
enum : Oid {
  kBool = 16, kBytea = 17, kChar = 18, kName = 19, kInt8 = 20, kInt2 = 21, kInt4 = 23, kRegproc = 24,
  kText = 25, kOid = 26, kXid = 28, kCid = 29, kJson = 114, kXml = 142, kFloat4 = 700, kFloat8 = 701,
  kMoney = 790, kBpchar = 1042, kVarchar = 1043, kDate = 1082, kTime = 1083, kTimestamp = 1114,
  kTimestamptz = 1184, kInterval = 1186, kTimetz = 1266, kBit = 1560, kVarbit = 1562, kNumeric = 1700,
  kUuid = 2950, kJsonb = 3802
};

// Builds the FieldDef of result column i from its type OID and type modifier; the modifier is -1
// when the server has none, so each "mod >= 4" test then falls to the default size.
FieldDef FieldOf(const PGresult *res, int i) {
  FieldDef f;
  f.name = QString::fromUtf8(PQfname(res, i));
  const Oid t = PQftype(res, i);
  const int mod = PQfmod(res, i);
  switch (t) {
    case kBool: f.type = FieldType::Boolean; break;
    case kInt2: f.type = FieldType::Smallint; break;
    case kInt4: f.type = FieldType::Integer; break;
    case kInt8: f.type = FieldType::Largeint; break;
    case kOid:
    case kXid:
    case kCid:
    case kRegproc: f.type = FieldType::LongWord; break;
    case kFloat4: f.type = FieldType::Single; break;
    case kFloat8: f.type = FieldType::Float; break;
    case kMoney: f.type = FieldType::Currency; break;
    case kNumeric:
      f.type = FieldType::FMTBcd;
      // The numeric modifier holds (precision << 16 | scale) plus 4: numeric(10,2) gives mod
      // 655366, minus 4 is 655362, so precision 10 and scale 2.
      if (mod >= 4) {
        f.precision = ((mod - 4) >> 16) & 0xffff;
        f.scale = (mod - 4) & 0xffff;
      }
      break;
    case kBytea: f.type = FieldType::Blob; break;
    case kChar:
      f.type = FieldType::FixedWideChar;
      f.size = 1;
      break;
    case kName:
      f.type = FieldType::WideString;
      f.size = 63;
      break;
    case kBpchar:
      f.type = FieldType::FixedWideChar;
      // The bpchar modifier is the length plus 4, so char(10) has mod 14 and size 10; without a
      // modifier the size is 1.
      f.size = mod >= 4 ? mod - 4 : 1;
      break;
    case kVarchar:
      // Varchar with a length limit becomes a sized string, while unbounded varchar (mod -1) is
      // handled like text.
      if (mod >= 4) {
        f.type = FieldType::WideString;
        f.size = mod - 4;
      } else {
        f.type = FieldType::WideMemo;
      }
      break;
    case kText:
    case kJson:
    case kJsonb:
    case kXml: f.type = FieldType::WideMemo; break;
    case kDate: f.type = FieldType::Date; break;
    case kTime:
    case kTimetz: f.type = FieldType::Time; break;
    case kTimestamp: f.type = FieldType::TimeStamp; break;
    case kTimestamptz: f.type = FieldType::TimeStampOffset; break;
    case kInterval:
      f.type = FieldType::WideString;
      f.size = 64;
      break;
    case kUuid:
      f.type = FieldType::Guid;
      f.size = 38;
      break;
    case kBit:
    case kVarbit:
      f.type = FieldType::WideString;
      // For bit types the modifier is used as the size directly, with no offset of 4; without one,
      // 64 is assumed.
      f.size = mod > 0 ? mod : 64;
      break;
    default: f.type = FieldType::WideMemo; break;  // arrays, ranges, enums, network types, ...
  }
  // PQftable gives InvalidOid when the column is not a plain table column, so such fields are
  // read-only; the others keep the table OID and attribute number for resolveOrigins.
  if (PQftable(res, i) == InvalidOid) {
    f.readOnly = true;  // an expression
  } else {
    f.originTableId = PQftable(res, i);
    f.originColumnId = PQftablecol(res, i);
  }
  return f;
}

// Returns 0..15 for a hex digit in either case and -1 for any other character.
int HexVal(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// bytea in hex ("\x0a0b") or escape form.
QByteArray DecodeBytea(const char *v, int len) {
  QByteArray out;
  // Hex form has two digits per byte after "\x": "\x0aff" (len 6) yields 0x0a, 0xff. Decoding
  // stops at the first pair that is not hex, and an odd trailing digit is ignored.
  if (len >= 2 && v[0] == '\\' && v[1] == 'x') {
    out.reserve((len - 2) / 2);
    for (int i = 2; i + 1 < len; i += 2) {
      const int hi = HexVal(v[i]), lo = HexVal(v[i + 1]);
      if (hi < 0 || lo < 0) break;
      out.append(char(hi * 16 + lo));
    }
    return out;
  }
  // The escape form is decoded by libpq; if that returns null, an empty array is returned.
  size_t n = 0;
  unsigned char *b = PQunescapeBytea(reinterpret_cast<const unsigned char *>(v), &n);
  if (b) {
    out = QByteArray(reinterpret_cast<const char *>(b), qsizetype(n));
    PQfreemem(b);
  }
  return out;
}

class PgConnection;

// Reads the results of one command. pending_ holds the next unread row, inSet_ says that rows of
// the current set may still follow, done_ says that all results are consumed, and conn_ is null
// once detached.
class PgCursor final : public Cursor {
 public:
  explicit PgCursor(PgConnection *conn) : conn_(conn) {}
  ~PgCursor() override;

  // Reads the next result of the command; false at the end (err set on failure).
  bool advance(DbError *err);

  bool hasRows() const override { return hasRows_; }
  const FieldDefs &fields() const override { return fields_; }
  qint64 rowsAffected() const override { return affected_; }
  qint64 fetch(RowSet &out, qint64 maxRows, DbError *err) override;
  bool nextResult(DbError *err) override;

  // Reads and drops everything the server still sends for the command.
  void drain();
  // Cuts the cursor off without reading further, so later calls see no connection and return false
  // or 0.
  void detach() {
    clearPending();
    conn_ = nullptr;
    done_ = true;
  }

 private:
  void clearPending() {
    if (pending_) PQclear(pending_);
    pending_ = nullptr;
  }
  void appendRow(RowSet &out, const PGresult *res, int row);
  bool fail(const PGresult *res, DbError *err);

  PgConnection *conn_;
  PGresult *pending_ = nullptr;  // a row (single-row result) not yet fetched
  bool inSet_ = false;           // the current result set has rows still to come
  bool hasRows_ = false;
  bool done_ = false;
  qint64 affected_ = -1;
  FieldDefs fields_;
  // Bytea values arrive in text escape form and are decoded; other byte storage is taken as sent.
  std::vector<bool> bytea_;  // per column: values in bytea text form
};

// Owns the PGconn and its cancel handle, the single active cursor and the state of the running
// command.
class PgConnection final : public Connection {
 public:
  ~PgConnection() override { close(); }

  QString driverId() const override { return QStringLiteral("PG"); }

  bool open(const ConnParams &params, DbError *err) override {
    // Any previous session is closed first, which also detaches its cursor.
    close();
    std::vector<QByteArray> keys, vals;
    // Empty parameters are left out, so libpq falls back to its own defaults or environment.
    auto add = [&](const char *k, const QString &v) {
      if (v.isEmpty()) return;
      keys.emplace_back(k);
      vals.emplace_back(v.toUtf8());
    };
    add("host", params.value(QStringLiteral("Server")));
    add("port", params.value(QStringLiteral("Port")));
    add("dbname", params.value(QStringLiteral("Database")));
    add("user", params.value(QStringLiteral("User_Name")));
    add("password", params.value(QStringLiteral("Password")));
    QString timeout = params.value(QStringLiteral("LoginTimeout"));
    // LoginTimeout wins over ConnectTimeout; with neither, 15 seconds is used.
    if (timeout.isEmpty()) timeout = params.value(QStringLiteral("ConnectTimeout"));
    add("connect_timeout", timeout.isEmpty() ? QStringLiteral("15") : timeout);
    add("application_name", params.value(QStringLiteral("ApplicationName"), QStringLiteral("Quorvane")));
    // Dates in ISO form, whatever the server's default.
    QString options = QStringLiteral("-c DateStyle=ISO,YMD -c IntervalStyle=postgres");
    const QString userOptions = params.value(QStringLiteral("options"));
    if (!userOptions.isEmpty()) options += u' ' + userOptions;
    add("options", options);
    add("client_encoding", QStringLiteral("UTF8"));
    // Further parameters that are libpq keywords go through as they are.
    if (PQconninfoOption *defs = PQconndefaults()) {
      for (const auto &kv : params.items()) {
        const QByteArray k = kv.first.trimmed().toLower().toUtf8();
        if (k == "host" || k == "port" || k == "dbname" || k == "user" || k == "password" ||
            k == "connect_timeout" || k == "options" || k == "client_encoding" || k == "application_name")
          continue;
        for (PQconninfoOption *o = defs; o->keyword; ++o)
          if (k == o->keyword) {
            keys.push_back(k);
            vals.push_back(kv.second.toUtf8());
            break;
          }
      }
      PQconninfoFree(defs);
    }
    // The byte arrays in keys and vals outlive the call, so the raw pointers stay valid; both
    // lists end with nullptr as PQconnectdbParams requires.
    std::vector<const char *> kp, vp;
    for (size_t i = 0; i < keys.size(); ++i) {
      kp.push_back(keys[i].constData());
      vp.push_back(vals[i].constData());
    }
    kp.push_back(nullptr);
    vp.push_back(nullptr);
    // With expand_dbname 0, dbname is taken literally and not parsed as a connection string.
    PGconn *c = PQconnectdbParams(kp.data(), vp.data(), 0);
    if (!c || PQstatus(c) != CONNECTION_OK) {
      // A null PGconn means libpq could not allocate one.
      const QString msg = c ? QString::fromUtf8(PQerrorMessage(c)).trimmed() : QStringLiteral("out of memory");
      SetError(err, msg, 0, QString(), DbErrorKind::ConnectFailed);
      if (c) PQfinish(c);
      return false;
    }
    // Server notices are collected in messages_, which beginCommand clears before each command.
    PQsetNoticeReceiver(c, &PgConnection::onNotice, this);
    // The handles are set under the mutex so that sendCancel on another thread sees them together.
    std::lock_guard<std::mutex> lk(handleMx_);
    conn_ = c;
    cancel_ = PQgetCancel(c);
    lost_ = false;
    // These caches belong to the old session; preparedCount_ is not reset, so statement names are
    // never reused.
    origins_.clear();
    prepared_.clear();
    return true;
  }

  // The cursor is detached before PQfinish so it never reads from a freed PGconn; the cancel
  // handle is freed under the mutex that sendCancel takes.
  void close() override {
    if (active_) active_->detach();
    active_ = nullptr;
    cmd_.end();
    std::lock_guard<std::mutex> lk(handleMx_);
    if (cancel_) PQfreeCancel(cancel_);
    cancel_ = nullptr;
    if (conn_) PQfinish(conn_);
    conn_ = nullptr;
  }

  // lost_ is set by resultError after a connection-class error, making the connection count as
  // closed even while libpq still reports OK.
  bool isOpen() const override { return conn_ != nullptr && !lost_ && PQstatus(conn_) == CONNECTION_OK; }

  std::unique_ptr<Cursor> execute(const QString &sql, DbError *err) override {
    if (!beginCommand(err)) return nullptr;
    // The text may hold several statements; each yields its own result, reached through
    // nextResult.
    if (!PQsendQuery(conn_, sql.toUtf8().constData())) {
      connectionError(err);
      cmd_.end();
      return nullptr;
    }
    return startCursor(err);
  }

  // Each text is prepared once per session under a name of its own; the plan stays with the server.
  std::unique_ptr<Cursor> executeParams(const QString &sql, const QStringList &params, DbError *err) override {
    return runPrepared(sql, params, err, true);
  }

  // prepared_ maps the statement text to its server-side name. PQprepare runs synchronously before
  // the asynchronous PQsendQueryPrepared, and parameter types are left for the server to infer.
  std::unique_ptr<Cursor> runPrepared(const QString &sql, const QStringList &params, DbError *err, bool mayRetry) {
    if (!beginCommand(err)) return nullptr;
    QByteArray name = prepared_.value(sql);
    if (name.isEmpty()) {
      // The counter only grows: the third new text of a process's connection gets "qrv_p3".
      name = "qrv_p" + QByteArray::number(++preparedCount_);  // never a name given out before
      // The number of parameters is fixed by the list given on the first call for this text.
      PGresult *res = PQprepare(conn_, name.constData(), sql.toUtf8().constData(), int(params.size()), nullptr);
      const bool ok = res && PQresultStatus(res) == PGRES_COMMAND_OK;
      if (!ok) {
        resultError(res, err);
        if (res) PQclear(res);
        cmd_.end();
        return nullptr;
      }
      PQclear(res);
      prepared_.insert(sql, name);
    }
    std::vector<QByteArray> values;
    std::vector<const char *> ptrs;
    // The reserve keeps push_back from reallocating, which would invalidate the constData pointers
    // already stored in ptrs.
    values.reserve(size_t(params.size()));
    for (const QString &p : params) {
      values.push_back(p.toUtf8());
      // A null QString goes as SQL NULL, an empty non-null one as an empty string.
      ptrs.push_back(p.isNull() ? nullptr : values.back().constData());
    }
    // Parameters and results both use text format.
    if (!PQsendQueryPrepared(conn_, name.constData(), int(ptrs.size()), ptrs.data(), nullptr, nullptr, 0)) {
      connectionError(err);
      cmd_.end();
      return nullptr;
    }
    DbError e;
    auto cursor = startCursor(&e);
    if (!cursor) {
      // The statement is gone when the session dropped it (DEALLOCATE ALL): prepare it again, at once
      // unless the failure has aborted a transaction of the session.
      if (e.sqlState == QLatin1String("26000")) {
        prepared_.remove(sql);
        if (mayRetry && PQtransactionStatus(conn_) == PQTRANS_IDLE) return runPrepared(sql, params, err, false);
      }
      // The first failure reaches the caller only when no retry was made.
      if (err) *err = e;
    }
    return cursor;
  }

  // Ends the previous command and starts the clock of a new one; false when not connected.
  bool beginCommand(DbError *err) {
    if (!isOpen()) {
      SetError(err, QStringLiteral("The connection is not open"), 0, QString(), DbErrorKind::ConnectionLost);
      return false;
    }
    if (active_) {
      active_->drain();
      active_->detach();
      active_ = nullptr;
      cmd_.end();
    }
    messages_.clear();
    // The command state is given the command timeout and a callback that sends a cancel request to
    // the server.
    cmd_.begin(commandTimeoutMs_, [this] { sendCancel(); });
    return true;
  }

  // The cursor of the command just sent, positioned on its first result.
  std::unique_ptr<Cursor> startCursor(DbError *err) {
    // Single-row mode must be set after sending and before the first PQgetResult; each row then
    // arrives as its own result, so a large set is never held whole.
    PQsetSingleRowMode(conn_);
    auto c = std::make_unique<PgCursor>(this);
    active_ = c.get();
    DbError e;
    // advance returns false without an error when the command yields no result; the cursor is
    // still returned, already at its end.
    if (!c->advance(&e) && e.isError()) {
      if (err) *err = e;
      return nullptr;
    }
    return c;
  }

  void cancel() override {
    // A cancel request is sent only when the command state accepts the request.
    if (cmd_.requestCancel()) sendCancel();
  }

  QString clientVersion() const override {
    const int v = PQlibVersion();
    // PQlibVersion packs major*10000 + minor: 160002 becomes "16.2".
    return QStringLiteral("%1.%2").arg(v / 10000).arg(v % 10000);
  }
  QString serverVersion() const override {
    if (!conn_) return QString();
    return QString::fromUtf8(PQparameterStatus(conn_, "server_version"));
  }
  MetadataReader *metadata() override {
    // Created on first use and kept for the life of the connection.
    if (!meta_) meta_ = CreatePgMetadataReader(*this);
    return meta_.get();
  }

  // Single quotes are doubled, so O'Brien becomes 'O''Brien'. Text with a backslash also gets it
  // doubled inside E'', so C:\tmp becomes E'C:\\tmp'. Other types go to the base implementation.
  QString quoteLiteral(const QVariant &value) const override {
    if (value.isNull() || !value.isValid()) return QStringLiteral("NULL");
    if (value.typeId() == QMetaType::Bool) return value.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    if (value.typeId() == QMetaType::QByteArray)
      return QStringLiteral("decode('%1', 'hex')").arg(QString::fromLatin1(value.toByteArray().toHex()));
    if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QDate ||
        value.typeId() == QMetaType::QTime || value.typeId() == QMetaType::QDateTime) {
      QString t = value.toString();
      t.replace(u'\'', QLatin1String("''"));
      // E'' reads backslashes as escapes whatever standard_conforming_strings says.
      if (t.contains(u'\\')) return QStringLiteral("E'%1'").arg(t.replace(u'\\', QLatin1String("\\\\")));
      return u'\'' + t + u'\'';
    }
    return Connection::quoteLiteral(value);
  }

  // Only tables with a field that is not yet filled and not yet cached are queried, all in one
  // catalog query. Every column of those tables is cached, so later fields of the same table need
  // no query; fields still unknown after the query are left as they are.
  bool resolveOrigins(FieldDefs &fields, DbError *err) override {
    QStringList ask;
    for (const FieldDef &f : fields)
      if (f.originTableId && f.originTable.isEmpty() && !origins_.contains(key(f.originTableId, f.originColumnId)))
        ask << QString::number(f.originTableId);
    if (!ask.isEmpty()) {
      ask.removeDuplicates();
      // The last column is true for identity columns and for columns whose default calls nextval.
      const QString sql = QStringLiteral(
          "SELECT c.oid, a.attnum, current_database(), n.nspname, c.relname, a.attname, a.attnotnull, "
          "a.attidentity <> '' OR coalesce(pg_get_expr(d.adbin, d.adrelid), '') LIKE 'nextval(%' "
          "FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
          "JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped "
          "LEFT JOIN pg_attrdef d ON d.adrelid = c.oid AND d.adnum = a.attnum "
          "WHERE c.oid IN (%1)").arg(ask.join(u','));
      DbError e;
      RowSetPtr rs = QueryRows(*this, sql, &e);
      if (!rs) {
        if (err) *err = e;
        return false;
      }
      for (qsizetype r = 0; r < rs->rowCount(); ++r) {
        Origin o{rs->text(r, 2), rs->text(r, 3), rs->text(r, 4), rs->text(r, 5), rs->intValue(r, 6) != 0,
                 rs->intValue(r, 7) != 0};
        // The cache key puts the table OID in the high 32 bits and the attribute number in the low
        // ones.
        origins_.insert(key(quint32(rs->intValue(r, 0)), int(rs->intValue(r, 1))), o);
      }
    }
    for (FieldDef &f : fields) {
      if (!f.originTableId || !f.originTable.isEmpty()) continue;
      const auto it = origins_.constFind(key(f.originTableId, f.originColumnId));
      if (it == origins_.constEnd()) continue;
      f.originCatalog = it->catalog;
      f.originSchema = it->schema;
      f.originTable = it->table;
      f.originColumn = it->column;
      // Nullability follows attnotnull, and autoInc follows the identity or nextval test.
      f.nullable = !it->notNull;
      f.autoInc = it->autoInc;
    }
    return true;
  }

  PGconn *pg() const { return conn_; }
  CommandState &cmd() { return cmd_; }
  // Called from the cursor's destructor; only the active cursor drains and ends the command.
  void cursorGone(PgCursor *c) {
    if (active_ == c) {
      active_->drain();
      active_ = nullptr;
      cmd_.end();
    }
  }
  void commandDone() { cmd_.end(); }

  std::unique_ptr<BulkWriter> bulkWriter(const QString &table, const QStringList &columns, const FieldDefs &fields,
                                         DbError *err) override;
  bool inTransaction() const override {
    if (!conn_) return false;
    const PGTransactionStatusType t = PQtransactionStatus(conn_);
    // A failed transaction counts as open, since it still needs a rollback.
    return t == PQTRANS_INTRANS || t == PQTRANS_INERROR;
  }

  // The error of a failed result (res) or of the connection (res null).
  void resultError(const PGresult *res, DbError *err) {
    QString msg = QString::fromUtf8(res ? PQresultErrorMessage(res) : PQerrorMessage(conn_)).trimmed();
    const QString state = res ? QString::fromLatin1(PQresultErrorField(res, PG_DIAG_SQLSTATE)) : QString();
    if (msg.isEmpty()) msg = QStringLiteral("Unknown error");
    DbErrorKind kind = DbErrorKind::Other;
    int code = 0;
    // SQLSTATEs in this list are reported as ObjectNotFound with code ErrObjectNotFound.
    static const char *notFound[] = {"42P01", "42704", "42883", "3F000", "3D000", "42703", "42P02"};
    for (const char *s : notFound)
      if (state == QLatin1String(s)) {
        kind = DbErrorKind::ObjectNotFound;
        code = ErrObjectNotFound;
      }
    if (!state.isEmpty()) msg += QStringLiteral(" [SQLSTATE %1]").arg(state);
    // Class 08 and the shutdown states 57P01..57P03 end the session.
    if (PQstatus(conn_) == CONNECTION_BAD || state.startsWith(QLatin1String("08")) ||
        state.startsWith(QLatin1String("57P0"))) {
      kind = DbErrorKind::ConnectionLost;
      lost_ = true;
    }
    SetError(err, msg, code, state, kind);
    // A cancel or time-out shows as such, not as the server's "canceling statement" text.
    if (state == QLatin1String("57014")) cmd_.explainStop(err);
  }

  void connectionError(DbError *err) {
    resultError(nullptr, err);
    // With no result, only the connection status can say that the session is gone.
    if (PQstatus(conn_) == CONNECTION_BAD && err) err->kind = DbErrorKind::ConnectionLost;
  }

 private:
  // libpq calls this while it processes results, on whichever thread is reading them.
  static void onNotice(void *arg, const PGresult *res) {
    auto *self = static_cast<PgConnection *>(arg);
    self->messages_.append(QString::fromUtf8(PQresultErrorMessage(res)).trimmed());
  }

  // Runs from cancel() or the timeout callback, possibly on another thread; the mutex keeps close
  // from freeing cancel_ meanwhile. The error text written to buf is not used.
  void sendCancel() {
    std::lock_guard<std::mutex> lk(handleMx_);
    if (!cancel_) return;
    char buf[256];
    PQcancel(cancel_, buf, sizeof buf);
  }

  PGconn *conn_ = nullptr;
  PGcancel *cancel_ = nullptr;
  std::mutex handleMx_;  // keeps the cancel handle alive while another thread uses it
  CommandState cmd_;
  PgCursor *active_ = nullptr;
  bool lost_ = false;
  struct Origin {
    QString catalog, schema, table, column;
    bool notNull = false, autoInc = false;
  };
  // Table 16384 and column 3 give 0x0000400000000003.
  static quint64 key(quint32 table, int column) { return (quint64(table) << 32) | quint32(column); }
  QHash<quint64, Origin> origins_;  // catalog lookups of this session
  QHash<QString, QByteArray> prepared_;  // statement text -> name of its prepared statement in this session
  quint64 preparedCount_ = 0;
  std::unique_ptr<MetadataReader> meta_;
};

// Giving up a cursor still reading from the connection drains the rest of its command.
PgCursor::~PgCursor() {
  clearPending();
  if (conn_) conn_->cursorGone(this);
}

// Reads results until libpq returns null, then marks the cursor done and ends the command. It
// stops early on a broken connection, where no end would come.
void PgCursor::drain() {
  clearPending();
  if (!conn_ || done_) return;
  PGconn *pg = conn_->pg();
  while (PGresult *r = PQgetResult(pg)) {
    const ExecStatusType st = PQresultStatus(r);
    PQclear(r);
    // A non-null message makes the server fail the COPY, which ends it.
    if (st == PGRES_COPY_IN) PQputCopyEnd(pg, "not supported");
    // Copy data is read and thrown away until the copy stream ends.
    if (st == PGRES_COPY_OUT) {
      char *buf = nullptr;
      while (PQgetCopyData(pg, &buf, 0) > 0) PQfreemem(buf);
    }
    if (PQstatus(pg) == CONNECTION_BAD) break;
  }
  inSet_ = false;
  done_ = true;
  conn_->commandDone();
}

// The error is recorded before draining, since draining reads further results; it always returns
// false for the caller to pass on.
bool PgCursor::fail(const PGresult *res, DbError *err) {
  DbError e;
  conn_->resultError(res, &e);
  if (err) *err = e;
  drain();
  return false;
}

// Clears the description of the previous set, then reads results until one starts a row set or
// reports a finished command. Empty queries are skipped, and a null result means that the command
// has ended.
bool PgCursor::advance(DbError *err) {
  hasRows_ = false;
  affected_ = -1;
  fields_.clear();
  bytea_.clear();
  inSet_ = false;
  if (done_ || !conn_) return false;
  PGconn *pg = conn_->pg();
  for (;;) {
    PGresult *r = PQgetResult(pg);
    if (!r) {
      done_ = true;
      if (PQstatus(pg) == CONNECTION_BAD) {
        DbError e;
        conn_->connectionError(&e);
        if (err) *err = e;
        conn_->commandDone();
        return false;
      }
      conn_->commandDone();
      return false;
    }
    const ExecStatusType st = PQresultStatus(r);
    switch (st) {
      case PGRES_SINGLE_TUPLE:
      case PGRES_TUPLES_OK: {
        hasRows_ = true;
        const int n = PQnfields(r);
        fields_.resize(n);
        bytea_.assign(size_t(n), false);
        for (int i = 0; i < n; ++i) {
          fields_[i] = FieldOf(r, i);
          bytea_[size_t(i)] = PQftype(r, i) == kBytea;
        }
        if (st == PGRES_SINGLE_TUPLE) {
          pending_ = r;
          inSet_ = true;
        } else {
          // In single-row mode a set ends with TUPLES_OK, so getting it first means that the set
          // has no rows.
          PQclear(r);  // an empty result set
        }
        return true;
      }
      case PGRES_COMMAND_OK: {
        const char *t = PQcmdTuples(r);
        // PQcmdTuples gives "" for commands with no count, and then -1 is used; "UPDATE 3" gives
        // 3.
        affected_ = t && *t ? QByteArray(t).toLongLong() : -1;
        PQclear(r);
        return true;
      }
      case PGRES_EMPTY_QUERY: PQclear(r); continue;
      case PGRES_COPY_IN:
      case PGRES_COPY_OUT:
      case PGRES_COPY_BOTH: {
        PQclear(r);
        // Draining ends a COPY IN with a failure message and discards COPY OUT data.
        drain();
        SetError(err, QStringLiteral("COPY to or from the client is not supported"));
        return false;
      }
      default: {
        // fail drains and ends the command, but r is still owned here and is cleared after.
        fail(r, err);
        PQclear(r);
        return false;
      }
    }
  }
}

// Each value is converted by the RowSet's storage kind for the column, not by the field type.
void PgCursor::appendRow(RowSet &out, const PGresult *res, int row) {
  const int n = int(fields_.size());
  for (int c = 0; c < n; ++c) {
    // A NULL has length 0: only an empty value needs the second question.
    const int len = PQgetlength(res, row, c);
    if (len == 0 && PQgetisnull(res, row, c)) {
      out.appendNull(c);
      continue;
    }
    const char *v = PQgetvalue(res, row, c);
    switch (out.storage(c)) {
      case StorageKind::Text: out.appendUtf8(c, v, len); break;
      case StorageKind::Double:
        // The server writes special float values as NaN, Infinity and -Infinity; the first letters
        // choose the value.
        if (len > 0 && (v[0] == 'N' || v[0] == 'I' || (v[0] == '-' && len > 1 && v[1] == 'I'))) {
          out.appendDouble(c, v[0] == 'N'   ? std::numeric_limits<double>::quiet_NaN()
                              : v[0] == 'I' ? std::numeric_limits<double>::infinity()
                                            : -std::numeric_limits<double>::infinity());
          break;
        }
        out.appendFromText(c, v, len);
        break;
      case StorageKind::Bytes:
        if (bytea_[size_t(c)]) {
          const QByteArray b = DecodeBytea(v, len);
          out.appendBytes(c, b.constData(), b.size());
          break;
        }
        out.appendBytes(c, v, len);
        break;
      default: out.appendFromText(c, v, len); break;
    }
  }
  out.endRow();
}

// Appends up to maxRows rows (negative means all) and returns their count, or -1 on failure.
// pending_ is kept one row ahead: with maxRows 2 and a set of 3 rows, the third row waits in
// pending_ and inSet_ stays true.
qint64 PgCursor::fetch(RowSet &out, qint64 maxRows, DbError *err) {
  if (!hasRows_ || !conn_) return 0;
  PGconn *pg = conn_->pg();
  qint64 count = 0;
  while (pending_ && (maxRows < 0 || count < maxRows)) {
    appendRow(out, pending_, 0);
    ++count;
    PQclear(pending_);
    pending_ = nullptr;
    PGresult *r = PQgetResult(pg);
    // A null result before TUPLES_OK means that the stream ended early.
    if (!r) {  // the connection broke
      inSet_ = false;
      fail(nullptr, err);
      return -1;
    }
    const ExecStatusType st = PQresultStatus(r);
    if (st == PGRES_SINGLE_TUPLE) {
      pending_ = r;
      continue;
    }
    inSet_ = false;
    if (st == PGRES_TUPLES_OK) {
      PQclear(r);
      break;
    }
    fail(r, err);
    PQclear(r);
    return -1;
  }
  return count;
}

// Rows of the current set that were never fetched are read and dropped before moving on.
bool PgCursor::nextResult(DbError *err) {
  if (done_ || !conn_) return false;
  if (inSet_) {
    // Skip the rows of the current set that were not fetched.
    clearPending();
    PGconn *pg = conn_->pg();
    for (;;) {
      PGresult *r = PQgetResult(pg);
      if (!r) {
        inSet_ = false;
        return fail(nullptr, err);
      }
      const ExecStatusType st = PQresultStatus(r);
      if (st == PGRES_SINGLE_TUPLE) {
        PQclear(r);
        continue;
      }
      inSet_ = false;
      if (st == PGRES_TUPLES_OK) {
        PQclear(r);
        break;
      }
      fail(r, err);
      PQclear(r);
      return false;
    }
  }
  return advance(err);
}

// COPY ... FROM STDIN in the text format: each batch becomes one buffer of lines sent to the server.
class PgBulkWriter final : public BulkWriter {
 public:
  // fields_ tells which integer columns are booleans, to be written as t or f.
  PgBulkWriter(PgConnection *conn, FieldDefs fields) : conn_(conn), fields_(std::move(fields)) {}
  // An unfinished copy is ended with a failure message, so the server rejects the load.
  ~PgBulkWriter() override {
    if (!done_) end("the load was given up");
  }

  // beginCommand drains any previous cursor and checks the connection. The table and column names
  // go into the statement as given, without quoting.
  bool start(const QString &table, const QStringList &columns, DbError *err) {
    if (!conn_->beginCommand(err)) return false;
    // The load is no command the time-out may cut: it runs as long as the rows come.
    conn_->commandDone();
    const QString sql = QStringLiteral("COPY %1 (%2) FROM STDIN").arg(table, columns.join(QStringLiteral(", ")));
    PGresult *r = PQexec(conn_->pg(), sql.toUtf8().constData());
    // PQresultStatus of a null result is PGRES_FATAL_ERROR, so a null result fails here too.
    if (PQresultStatus(r) != PGRES_COPY_IN) {
      conn_->resultError(r, err);
      PQclear(r);
      done_ = true;
      return false;
    }
    PQclear(r);
    return true;
  }

  // Writes one line per row with tab-separated fields and \N for NULL: (1, NULL, "a\tb") becomes
  // 1, tab, \N, tab, a\tb (escaped), newline.
  bool write(const RowSet &rows, DbError *err) override {
    buf_.clear();
    const int nc = rows.fieldCount();
    for (qsizetype r = 0; r < rows.rowCount(); ++r) {
      for (int c = 0; c < nc; ++c) {
        if (c) buf_.append('\t');
        if (rows.isNull(r, c)) {
          buf_.append("\\N", 2);
          continue;
        }
        switch (rows.storage(c)) {
          case StorageKind::Int64:
          {
            if (fields_.at(c).type == FieldType::Boolean) {
              buf_.append(rows.intValue(r, c) ? 't' : 'f');
              break;
            }
            char tmp[24];
            const auto res = std::to_chars(tmp, tmp + sizeof tmp, rows.intValue(r, c));
            buf_.append(tmp, res.ptr - tmp);
            break;
          }
          case StorageKind::Double: {
            const double d = rows.doubleValue(r, c);
            if (std::isnan(d)) buf_.append("NaN");
            else if (std::isinf(d)) buf_.append(d > 0 ? "Infinity" : "-Infinity");
            else {
              char tmp[32];
              // to_chars without a precision writes the shortest text that reads back as the same
              // double.
              const auto res = std::to_chars(tmp, tmp + sizeof tmp, d);
              buf_.append(tmp, res.ptr - tmp);
            }
            break;
          }
          case StorageKind::Text:
            appendEscaped(rows.utf8(r, c));
            break;
          case StorageKind::Bytes: {
            static const char hex[] = "0123456789abcdef";
            const QByteArrayView v = rows.bytes(r, c);
            // COPY text format removes one level of backslashes, so the buffer holds \\x and the
            // server sees \x; bytes 0x01, 0xff are written as \\x01ff.
            buf_.append("\\\\x", 3);
            for (char ch : v) {
              buf_.append(hex[(uchar(ch) >> 4) & 15]);
              buf_.append(hex[uchar(ch) & 15]);
            }
            break;
          }
        }
      }
      buf_.append('\n');
    }
    // An empty batch sends nothing.
    if (buf_.isEmpty()) return true;
    // PQputCopyData returns 1 once the data is queued.
    if (PQputCopyData(conn_->pg(), buf_.constData(), int(buf_.size())) != 1) {
      conn_->connectionError(err);
      return false;
    }
    return true;
  }

  bool finish(DbError *err) override { return end(nullptr, err); }

 private:
  // Copies runs of plain bytes at once and replaces each backslash, newline, carriage return and
  // tab with its two-character escape.
  void appendEscaped(QByteArrayView v) {
    const char *p = v.data(), *e = p + v.size(), *run = p;
    for (; p < e; ++p) {
      const char ch = *p;
      const char *esc = ch == '\\' ? "\\\\" : ch == '\n' ? "\\n" : ch == '\r' ? "\\r" : ch == '\t' ? "\\t" : nullptr;
      if (!esc) continue;
      buf_.append(run, p - run);
      buf_.append(esc, 2);
      run = p + 1;
    }
    buf_.append(run, e - run);
  }

  // Ends the copy (with a failure message: gives it up) and reads the server's answer.
  bool end(const char *failure, DbError *err = nullptr) {
    done_ = true;
    PGconn *pg = conn_->pg();
    // The handle is null once the connection has been closed.
    if (!pg) return false;
    bool ok = PQputCopyEnd(pg, failure) == 1;
    if (!ok) conn_->connectionError(err);
    while (PGresult *r = PQgetResult(pg)) {
      const ExecStatusType st = PQresultStatus(r);
      if (st != PGRES_COMMAND_OK && ok && !failure) {
        conn_->resultError(r, err);
        ok = false;
      }
      PQclear(r);
      if (PQstatus(pg) == CONNECTION_BAD) break;
    }
    return ok && !failure;
  }

  PgConnection *conn_;
  FieldDefs fields_;
  QByteArray buf_;
  bool done_ = false;
};

// Returns nullptr, with err filled, when the COPY cannot start.
std::unique_ptr<BulkWriter> PgConnection::bulkWriter(const QString &table, const QStringList &columns,
                                                     const FieldDefs &fields, DbError *err) {
  auto w = std::make_unique<PgBulkWriter>(this, fields);
  if (!w->start(table, columns, err)) return nullptr;
  return w;
}

}  // namespace

// Returns a new, unopened connection; open must succeed before any command is run.
ConnectionPtr CreatePgConnection() { return std::make_unique<PgConnection>(); }

}  // namespace qrv::dal
