/*
 * Implements the SQLite driver: a connection that opens one database handle, cursors that run
 * statement text, and a bulk writer that inserts rows through one prepared INSERT. The connection
 * has at most one active cursor at a time. Each new statement detaches the previous cursor, and a
 * cursor that is destroyed tells the connection through cursorGone. A cursor prepares the
 * statements of its text one at a time, and nextResult moves on to the next one. fetch converts
 * each row's values into a RowSet using field types derived from declared column types.
 * Parameterized single statements are prepared once and kept, up to 64 of them, keyed by their
 * text. open must succeed before any statement runs.
 */
#include "dal/driver_sqlite.h"

#include <sqlite3.h>

#include <QByteArray>
#include <QHash>
#include <limits>
#include <vector>
#include <cmath>
#include <mutex>

#include "dal/dalutil.h"
#include "dal/metadata_reader.h"
#include "dal/sqlite_functions.h"
#include "util/regex.h"

namespace qrv::dal {

namespace {

// The field of a declared column type. Names with a length or precision carry it: VARCHAR(40),
// NUMERIC(12,2). Unknown names follow SQLite's affinity rules.
FieldDef FieldFromDecl(const QString &decl) {
  FieldDef f;
  // The pattern captures a type name made of letters, underscores and spaces, plus an optional
  // "(n)" or "(n,m)". For example, "NUMERIC(12,2)" gives base NUMERIC, n1 12 and n2 2. A
  // declaration that does not fit, such as "FLOAT4" or "VARCHAR(40) COLLATE NOCASE", keeps the
  // whole upper-cased text as its base and has no length.
  static const Regex re(QStringLiteral("^\\s*([A-Za-z_ ]*?)\\s*(?:\\(\\s*(\\d+)\\s*(?:,\\s*(\\d+)\\s*)?\\))?\\s*$"));
  RegexMatch m;
  QString base = decl.trimmed().toUpper();
  int n1 = 0, n2 = 0;
  bool hasLen = false;
  if (re.match(decl, &m)) {
    // simplified collapses inner runs of whitespace, so "DOUBLE   PRECISION" matches the list
    // entry.
    base = m.captured(1).simplified().toUpper();
    hasLen = !m.captured(2).isEmpty();
    n1 = m.captured(2).toInt();
    n2 = m.captured(3).toInt();
  }
  // Matches the whole base name exactly; the substring tests further down catch the names this
  // lambda does not.
  auto is = [&](std::initializer_list<const char *> names) {
    for (const char *n : names)
      if (base == QLatin1String(n)) return true;
    return false;
  };
  if (is({"BOOL", "BOOLEAN", "BIT", "LOGICAL"})) {
    f.type = FieldType::Boolean;
  } else if (is({"TINYINT", "INT1"})) {
    f.type = FieldType::Shortint;
  } else if (is({"SMALLINT", "INT2", "SHORTINT"})) {
    f.type = FieldType::Smallint;
  } else if (is({"INT", "MEDIUMINT", "INT4"})) {
    f.type = FieldType::Integer;
  } else if (is({"INTEGER", "BIGINT", "INT8", "INT64", "LARGEINT", "UNSIGNED BIG INT", "COUNTER",
                 "AUTOINCREMENT"})) {
    f.type = FieldType::Largeint;
  } else if (is({"REAL", "FLOAT", "DOUBLE", "DOUBLE PRECISION"})) {
    f.type = FieldType::Float;
  } else if (is({"SINGLE"})) {
    f.type = FieldType::Single;
  } else if (is({"MONEY", "CURRENCY", "SMALLMONEY"})) {
    f.type = FieldType::Currency;
  } else if (is({"NUMERIC", "DECIMAL", "NUMBER", "DEC"})) {
    f.type = FieldType::FMTBcd;
    f.precision = n1;
    f.scale = n2;
  } else if (is({"DATE"})) {
    f.type = FieldType::Date;
  } else if (is({"TIME"})) {
    f.type = FieldType::Time;
  } else if (is({"DATETIME", "SMALLDATETIME"})) {
    f.type = FieldType::DateTime;
  } else if (is({"TIMESTAMP"})) {
    f.type = FieldType::TimeStamp;
  } else if (is({"GUID", "UUID", "UNIQUEIDENTIFIER"})) {
    f.type = FieldType::Guid;
    f.size = 38;
  } else if (is({"VARCHAR", "NVARCHAR", "VARCHAR2", "NVARCHAR2", "CHARACTER VARYING", "VARYING CHARACTER",
                 "NATIONAL VARYING CHARACTER", "STRING", "CHAR", "NCHAR", "CHARACTER", "NATIVE CHARACTER"})) {
    // A length is needed for a sized string. "VARCHAR(40)" gives WideString of size 40, while
    // "VARCHAR", "CHAR" or "VARCHAR(0)" become WideMemo.
    if (hasLen && n1 > 0) {
      f.type = FieldType::WideString;
      f.size = n1;
    } else {
      f.type = FieldType::WideMemo;
    }
  } else if (is({"TEXT", "CLOB", "NTEXT", "MEMO", "LONGTEXT", "MEDIUMTEXT", "JSON", "XML"})) {
    f.type = FieldType::WideMemo;
  } else if (is({"VARBINARY", "BINARY"}) && hasLen && n1 > 0) {
    f.type = FieldType::VarBytes;
    f.size = n1;
  } else if (is({"BLOB", "IMAGE", "BYTEA", "VARBINARY", "BINARY", "LONGBLOB", "GRAPHIC"})) {
    f.type = FieldType::Blob;
  } else if (base.contains(QLatin1String("INT"))) {
    f.type = FieldType::Largeint;
  } else if (base.contains(QLatin1String("CHAR")) || base.contains(QLatin1String("CLOB")) ||
             base.contains(QLatin1String("TEXT"))) {
    f.type = FieldType::WideMemo;
  } else if (base.contains(QLatin1String("BLOB"))) {
    f.type = FieldType::Blob;
  } else if (base.contains(QLatin1String("REAL")) || base.contains(QLatin1String("FLOA")) ||
             base.contains(QLatin1String("DOUB"))) {
    f.type = FieldType::Float;
  } else {
    // Numeric affinity holds anything; text keeps every value as it is.
    f.type = FieldType::WideMemo;
  }
  return f;
}

// Used when a result column has no declared type. It maps the storage class of the first row's
// value. SQLITE_TEXT, SQLITE_NULL and any other code become WideMemo.
FieldType FieldOfValueType(int sqliteType) {
  switch (sqliteType) {
    case SQLITE_INTEGER: return FieldType::Largeint;
    case SQLITE_FLOAT: return FieldType::Float;
    case SQLITE_BLOB: return FieldType::Blob;
    default: return FieldType::WideMemo;
  }
}

class SqliteConnection;

// Works in one of two modes. It either owns a copy of a statement text and walks through it with
// tail_, or it runs a single statement kept by the connection. In both modes conn_ becomes null
// once the connection detaches the cursor.
class SqliteCursor final : public Cursor {
 public:
  SqliteCursor(SqliteConnection *conn, QByteArray sql) : conn_(conn), sql_(std::move(sql)) {
    // tail_ points into sql_'s buffer, so sql_ must not be modified while statements remain to be
    // prepared.
    tail_ = sql_.constData();
  }
  // A cursor over one statement the connection keeps prepared, its values bound: the cursor resets it
  // when it is done with it instead of finalizing it.
  SqliteCursor(SqliteConnection *conn, sqlite3_stmt *kept) : conn_(conn), kept_(kept) {}
  ~SqliteCursor() override;

  // Prepares and starts the next statement of the text; false at the end (err set on failure).
  bool advance(DbError *err);
  // Runs the kept statement; false with err set on failure.
  bool runKept(DbError *err);

  bool hasRows() const override { return hasRows_; }
  const FieldDefs &fields() const override { return fields_; }
  qint64 rowsAffected() const override { return affected_; }
  qint64 fetch(RowSet &out, qint64 maxRows, DbError *err) override;
  bool nextResult(DbError *err) override;

  void detach();  // the connection closes

 private:
  void finalize();
  // Steps st (now the cursor's statement) to its first row or its end; false with err set on failure.
  bool start(sqlite3_stmt *st, DbError *err);
  void buildFields();
  void appendValue(RowSet &out, int col);
  bool stepError(int rc, DbError *err);

  SqliteConnection *conn_;
  QByteArray sql_;
  // The next unprepared byte of sql_. It is null for a cursor over a kept statement, so advance
  // finds nothing more to prepare.
  const char *tail_ = nullptr;
  sqlite3_stmt *stmt_ = nullptr;
  sqlite3_stmt *kept_ = nullptr;  // the connection's prepared statement, reset instead of finalized
  bool hasRows_ = false;
  bool rowPending_ = false;  // the statement stands on a row not yet fetched
  bool done_ = false;        // no more statements
  // -1 means the current statement reports no count of changed rows.
  qint64 affected_ = -1;
  FieldDefs fields_;
};

class SqliteConnection final : public Connection {
 public:
  ~SqliteConnection() override { close(); }

  QString driverId() const override { return QStringLiteral("SQLite"); }

  bool open(const ConnParams &params, DbError *err) override {
    // Closing first means that reopening drops the old handle, its cursor, its kept statements and
    // its metadata reader.
    close();
    QString path = params.value(QStringLiteral("Database")).trimmed();
    // An empty Database value opens a private in-memory database.
    if (path.isEmpty()) path = QStringLiteral(":memory:");
    const QString mode = params.value(QStringLiteral("OpenMode"), QStringLiteral("CreateUTF8"));
    // FULLMUTEX lets interrupt be called on the handle from another thread while a statement runs.
    // URI lets Database be a "file:" URI. An OpenMode other than ReadOnly or ReadWrite, including
    // the default, creates the file when it is missing.
    int flags = SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_URI;
    if (mode.compare(QLatin1String("ReadOnly"), Qt::CaseInsensitive) == 0)
      flags |= SQLITE_OPEN_READONLY;
    else if (mode.compare(QLatin1String("ReadWrite"), Qt::CaseInsensitive) == 0)
      flags |= SQLITE_OPEN_READWRITE;
    else
      flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
      // sqlite3_open_v2 can fail and still return a handle that carries the message. That handle
      // is read for the message and then closed.
      const QString msg = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
      SetError(err, QStringLiteral("Cannot open database \"%1\": %2 [SQLite error %3]").arg(path, msg).arg(rc),
               rc, QString(), DbErrorKind::ConnectFailed, rc);
      if (db) sqlite3_close_v2(db);
      return false;
    }
    // Extended codes are off, so the codes reported are primary codes such as SQLITE_CONSTRAINT.
    sqlite3_extended_result_codes(db, 0);
    bool ok = false;
    const int busy = params.value(QStringLiteral("BusyTimeout")).toInt(&ok);
    // A missing or non-numeric BusyTimeout gives 10000 ms. A value of "0" is taken as given.
    sqlite3_busy_timeout(db, ok ? busy : 10000);
    {
      // The handle is stored under the same mutex that interrupt and close take.
      std::lock_guard<std::mutex> lk(handleMx_);
      db_ = db;
    }
    RegisterProgramFunctions(db_);
    // Settings that the program's definitions may carry.
    QStringList pragmas;
    const QString locking = params.value(QStringLiteral("LockingMode"));
    if (locking.compare(QLatin1String("Exclusive"), Qt::CaseInsensitive) == 0)
      pragmas << QStringLiteral("PRAGMA locking_mode=EXCLUSIVE");
    else if (locking.compare(QLatin1String("Normal"), Qt::CaseInsensitive) == 0)
      pragmas << QStringLiteral("PRAGMA locking_mode=NORMAL");
    const QString fk = params.value(QStringLiteral("ForeignKeys"));
    if (fk.compare(QLatin1String("On"), Qt::CaseInsensitive) == 0 || fk == QLatin1String("1") ||
        fk.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
      pragmas << QStringLiteral("PRAGMA foreign_keys=ON");
    const QString journal = params.value(QStringLiteral("JournalMode"));
    if (!journal.isEmpty() && Regex(QStringLiteral("^[A-Za-z]+$")).matches(journal))
      pragmas << QStringLiteral("PRAGMA journal_mode=%1").arg(journal);
    for (const QString &p : pragmas) {
      char *msg = nullptr;
      if (sqlite3_exec(db_, p.toUtf8().constData(), nullptr, nullptr, &msg) != SQLITE_OK) {
        SetError(err, QString::fromUtf8(msg ? msg : "error"), sqlite3_errcode(db_), QString(),
                 DbErrorKind::ConnectFailed, sqlite3_errcode(db_));
        sqlite3_free(msg);
        close();
        return false;
      }
    }
    // A file that is not a database shows only on first read; find out now.
    char *msg = nullptr;
    // Reading the schema table forces SQLite to read the file's header, so a non-database file
    // fails here rather than on the first user query.
    if (sqlite3_exec(db_, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, &msg) != SQLITE_OK) {
      const int code = sqlite3_errcode(db_);
      SetError(err, QStringLiteral("Cannot open database \"%1\": %2 [SQLite error %3]")
                        .arg(path, QString::fromUtf8(msg ? msg : "error"))
                        .arg(code),
               code, QString(), DbErrorKind::ConnectFailed, code);
      sqlite3_free(msg);
      close();
      return false;
    }
    return true;
  }

  // The order matters. The metadata reader and the active cursor work on the handle, so they go
  // first. Kept statements are finalized before the handle is closed, under the mutex so that a
  // concurrent interrupt sees either the open handle or null.
  void close() override {
    meta_.reset();
    if (active_) active_->detach();
    active_ = nullptr;
    cmd_.end();
    dropKept();
    std::lock_guard<std::mutex> lk(handleMx_);
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
  }

  bool isOpen() const override { return db_ != nullptr; }

  // Detaches the previous cursor, clears messages and starts command timing, with a timeout that
  // interrupts the handle. It then moves the new cursor to its first statement. advance returns
  // false without an error for text holding only blanks or comments, and that cursor is still
  // returned.
  std::unique_ptr<Cursor> execute(const QString &sql, DbError *err) override {
    if (!readyForStatement(err)) return nullptr;
    messages_.clear();
    cmd_.begin(commandTimeoutMs_, [this] { interrupt(); });
    auto c = std::make_unique<SqliteCursor>(this, sql.toUtf8());
    active_ = c.get();
    DbError e;
    if (!c->advance(&e) && e.isError()) {
      if (err) *err = e;
      return nullptr;
    }
    // An empty text gives one result without rows.
    return c;
  }

  std::unique_ptr<Cursor> executeTyped(const QString &sql, const QVariantList &params, DbError *err) override;

  void cancel() override {
    // Interrupts only when the command state accepts the cancel request.
    if (cmd_.requestCancel()) interrupt();
  }

  QString clientVersion() const override { return QString::fromLatin1(sqlite3_libversion()); }
  QString serverVersion() const override { return clientVersion(); }
  // The reader works on the handle itself; it goes with the handle, and what it remembered with it.
  MetadataReader *metadata() override {
    // Created lazily on the first call and dropped by close, so each open handle gets a fresh
    // reader.
    if (!meta_ && db_) meta_ = CreateSqliteMetadataReader(*this, db_);
    return meta_.get();
  }

  sqlite3 *db() const { return db_; }
  CommandState &cmd() { return cmd_; }

  std::unique_ptr<BulkWriter> bulkWriter(const QString &table, const QStringList &columns, const FieldDefs &fields,
                                         DbError *err) override;
  // SQLite leaves autocommit mode while a transaction is open, so the handle reports
  // not-autocommit exactly when inside one.
  bool inTransaction() const override { return db_ && !sqlite3_get_autocommit(db_); }
  // Ends the cursor of the last command, so that the handle is free for other statements.
  void dropActive() {
    if (active_) {
      active_->detach();
      active_ = nullptr;
    }
    cmd_.end();
  }
  // Called from the cursor's destructor. It acts only when that cursor is still the active one, so
  // a cursor replaced by a newer command does not end the newer command's timing.
  void cursorGone(SqliteCursor *c) {
    if (active_ == c) {
      active_ = nullptr;
      cmd_.end();
    }
  }

  // Takes the message and code from the handle while it is open, and from rc otherwise. Messages
  // that begin with a missing-object phrase are classed ObjectNotFound and shown as
  // ErrObjectNotFound, while the SQLite code is still passed on. An interrupted statement gets its
  // stop explained by the command state.
  void error(DbError *err, int rc) {
    if (!err) return;
    const int code = db_ ? sqlite3_errcode(db_) : rc;
    QString msg = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString::fromUtf8(sqlite3_errstr(rc));
    DbErrorKind kind = DbErrorKind::Other;
    int shown = code;
    if (msg.startsWith(QLatin1String("no such table")) || msg.startsWith(QLatin1String("no such column")) ||
        msg.startsWith(QLatin1String("no such view")) || msg.startsWith(QLatin1String("no such index")) ||
        msg.startsWith(QLatin1String("no such function")) || msg.startsWith(QLatin1String("unknown database"))) {
      kind = DbErrorKind::ObjectNotFound;
      shown = ErrObjectNotFound;
    }
    SetError(err, QStringLiteral("%1 [SQLite error %2]").arg(msg).arg(code), shown, QString(), kind, code);
    if (code == SQLITE_INTERRUPT) cmd_.explainStop(err);
  }

 private:
  // Before a statement: false with the error when the connection is closed, else lets go of the cursor
  // of the last command.
  bool readyForStatement(DbError *err) {
    if (!db_) {
      SetError(err, QStringLiteral("The connection is not open"), 0, QString(), DbErrorKind::ConnectionLost);
      return false;
    }
    // Detaching finalizes or resets the old cursor's statement, so the handle is not left with a
    // half-read result.
    if (active_) {
      active_->detach();
      active_ = nullptr;
    }
    return true;
  }
  // Can run from the command timeout or from cancel. The mutex prevents the handle from being
  // closed during the call.
  void interrupt() {
    std::lock_guard<std::mutex> lk(handleMx_);
    if (db_) sqlite3_interrupt(db_);
  }

  // A statement prepared once and run again with other values; param[i] is the index in the caller's
  // values of the statement's parameter i + 1 ($n is value n - 1), -1 for a parameter without a value.
  struct Kept {
    sqlite3_stmt *stmt = nullptr;
    std::vector<int> param;
  };
  // The kept statement of sql, prepared on first use; nullptr with err set when it does not prepare, and
  // nullptr without err when sql holds more than one statement.
  Kept *keptStatement(const QString &sql, DbError *err);
  // Finalizes every kept statement and empties the cache.
  void dropKept() {
    for (Kept &k : kept_) sqlite3_finalize(k.stmt);
    kept_.clear();
  }
  // When the cache holds this many entries, all of them are finalized before a new one is added.
  static constexpr qsizetype kMaxKept = 64;

  sqlite3 *db_ = nullptr;
  std::mutex handleMx_;  // keeps the handle alive while another thread interrupts it
  CommandState cmd_;
  SqliteCursor *active_ = nullptr;
  std::unique_ptr<MetadataReader> meta_;
  // Keyed by the exact text passed to executeTyped, so texts that differ only in spacing are
  // prepared separately.
  QHash<QString, Kept> kept_;
};

// The statement is released first. The connection is then told, but only if this cursor has not
// already been detached.
SqliteCursor::~SqliteCursor() {
  finalize();
  if (conn_) conn_->cursorGone(this);
}

// After detach, fetch returns 0 because stmt_ is null, and nextResult returns false because done_
// is set.
void SqliteCursor::detach() {
  finalize();
  conn_ = nullptr;
  done_ = true;
}

// A kept statement is reset and its bindings cleared so that the next executeTyped can bind it
// again. A statement prepared by this cursor is finalized.
void SqliteCursor::finalize() {
  if (stmt_ && stmt_ == kept_) {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  } else if (stmt_) {
    sqlite3_finalize(stmt_);
  }
  stmt_ = nullptr;
  rowPending_ = false;
}

// Reads the error from the handle first, then releases the statement, marks the cursor done and
// ends the command's timing. It always returns false, so callers can return it directly.
bool SqliteCursor::stepError(int rc, DbError *err) {
  if (conn_) conn_->error(err, rc);
  finalize();
  done_ = true;
  if (conn_) conn_->cmd().end();
  return false;
}

// Each call resets the per-result state and then prepares from tail_. For example, with "SELECT 1;
// -- note\n; UPDATE t SET a=1", the first call runs the SELECT. The next call skips the comment
// and the empty statement, which prepare to null, and runs the UPDATE. The call after that ends
// the command and returns false without an error.
bool SqliteCursor::advance(DbError *err) {
  finalize();
  hasRows_ = false;
  affected_ = -1;
  fields_.clear();
  if (done_ || !conn_) return false;
  sqlite3 *db = conn_->db();
  const char *end = sql_.constData() + sql_.size();
  while (tail_ && tail_ < end) {
    sqlite3_stmt *st = nullptr;
    const char *next = nullptr;
    // Passing the length keeps prepare inside the buffer. next points just past the prepared
    // statement.
    const int rc = sqlite3_prepare_v2(db, tail_, int(end - tail_), &st, &next);
    tail_ = next;
    // A statement that fails to prepare ends the whole text, and the statements after it are not
    // run.
    if (rc != SQLITE_OK) return stepError(rc, err);
    if (!st) continue;  // blanks or a comment
    return start(st, err);
  }
  done_ = true;
  conn_->cmd().end();
  return false;
}

// Setting done_ first makes nextResult return false after this single result.
bool SqliteCursor::runKept(DbError *err) {
  done_ = true;  // one statement, no text after it
  return start(kept_, err);
}

// Steps once. A row is left pending for fetch, and any other code apart from SQLITE_DONE is an
// error.
bool SqliteCursor::start(sqlite3_stmt *st, DbError *err) {
  sqlite3 *db = conn_->db();
  stmt_ = st;
  const int changesBefore = sqlite3_total_changes(db);
  const int src = sqlite3_step(st);
  if (src == SQLITE_ROW) {
    rowPending_ = true;
    hasRows_ = true;
  } else if (src == SQLITE_DONE) {
    // A query that matches nothing still has columns, so it reports rows and fetch returns 0.
    hasRows_ = sqlite3_column_count(st) > 0;
    // Statements that change nothing (DDL, SELECT) report no count of their own.
    const bool dml = sqlite3_stmt_readonly(st) == 0 && !hasRows_;
    // sqlite3_changes64 keeps the count from the last completed INSERT, UPDATE or DELETE. A
    // writing statement that left total_changes unchanged therefore reports 0 instead of that
    // stale count. For example, an UPDATE matching 3 rows reports 3, one matching none reports 0,
    // and a SELECT reports -1.
    affected_ = dml && sqlite3_total_changes(db) != changesBefore ? sqlite3_changes64(db)
                : dml                                             ? 0
                                                                  : -1;
  } else {
    return stepError(src, err);
  }
  // Fields are built after the first step so that columns without a declared type can take the
  // type of the first row's value.
  if (hasRows_) buildFields();
  return true;
}

// For example, "SELECT count(*)" has no declared type, and its first row holds an INTEGER, so the
// field is Largeint. A NULL value, or no row at all, gives WideMemo.
void SqliteCursor::buildFields() {
  const int n = sqlite3_column_count(stmt_);
  fields_.resize(n);
  sqlite3 *db = conn_->db();
  for (int i = 0; i < n; ++i) {
    const char *decl = sqlite3_column_decltype(stmt_, i);
    FieldDef f;
    if (decl && *decl) {
      f = FieldFromDecl(QString::fromUtf8(decl));
    } else {
      f.type = rowPending_ ? FieldOfValueType(sqlite3_column_type(stmt_, i)) : FieldType::WideMemo;
      if (rowPending_ && sqlite3_column_type(stmt_, i) == SQLITE_NULL) f.type = FieldType::WideMemo;
    }
    f.name = QString::fromUtf8(sqlite3_column_name(stmt_, i));
    const char *table = sqlite3_column_table_name(stmt_, i);
    const char *column = sqlite3_column_origin_name(stmt_, i);
    const char *dbName = sqlite3_column_database_name(stmt_, i);
    // Origin names exist only for columns read straight from a table column. The table's metadata
    // then supplies nullability and autoincrement.
    if (table && column) {
      f.originTable = QString::fromUtf8(table);
      f.originColumn = QString::fromUtf8(column);
      f.originCatalog = QString::fromUtf8(dbName ? dbName : "main");
      int notNull = 0, pk = 0, autoInc = 0;
      if (sqlite3_table_column_metadata(db, dbName, table, column, nullptr, nullptr, &notNull, &pk, &autoInc) ==
          SQLITE_OK) {
        // A primary-key column is reported as not nullable even without a NOT NULL constraint.
        f.nullable = !notNull && !pk;
        f.autoInc = autoInc != 0;
      }
    } else {
      f.readOnly = true;  // an expression
    }
    fields_[i] = f;
  }
}

// Stores the value according to the column's storage kind in out. When a value does not fit that
// kind, the column type is changed in both out and fields_, so the caller sees the new type. For
// example, in an Int64 column, 2.0 is appended as 2, 2.5 switches the column to Float, " 42 "
// becomes 42, and "Yes" in a Boolean column is passed on lowered as "yes".
void SqliteCursor::appendValue(RowSet &out, int col) {
  sqlite3_stmt *st = stmt_;
  const int vt = sqlite3_column_type(st, col);
  if (vt == SQLITE_NULL) {
    out.appendNull(col);
    return;
  }
  switch (out.storage(col)) {
    case StorageKind::Int64:
      if (vt == SQLITE_INTEGER) {
        out.appendInt(col, sqlite3_column_int64(st, col));
        return;
      }
      if (vt == SQLITE_FLOAT) {
        const double d = sqlite3_column_double(st, col);
        // The bound of 9.2e18 keeps the value inside the qint64 range, whose maximum is about
        // 9.22e18, so the cast is defined.
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.2e18) {
          out.appendInt(col, qint64(d));
          return;
        }
        out.changeFieldType(col, FieldType::Float);
        fields_[col].type = FieldType::Float;
        out.appendDouble(col, d);
        return;
      }
      if (vt == SQLITE_TEXT) {
        const char *t = reinterpret_cast<const char *>(sqlite3_column_text(st, col));
        const int len = sqlite3_column_bytes(st, col);
        bool ok = false;
        const qint64 v = QByteArrayView(t, len).trimmed().toLongLong(&ok);
        if (ok) {
          out.appendInt(col, v);
          return;
        }
        if (out.fields()[col].type == FieldType::Boolean) {
          const QByteArray b = QByteArray(t, len).trimmed().toLower();
          if (b == "true" || b == "false" || b == "t" || b == "f" || b == "yes" || b == "no") {
            out.appendFromText(col, b.constData(), b.size());
            return;
          }
        }
      }
      // Text or a blob in a numeric column: keep it as text rather than lose it.
      out.changeFieldType(col, FieldType::WideMemo);
      fields_[col].type = FieldType::WideMemo;
      break;
    case StorageKind::Double:
      if (vt == SQLITE_INTEGER || vt == SQLITE_FLOAT) {
        out.appendDouble(col, sqlite3_column_double(st, col));
        return;
      }
      if (vt == SQLITE_TEXT) {
        bool ok = false;
        const double d = QByteArrayView(reinterpret_cast<const char *>(sqlite3_column_text(st, col)),
                                        sqlite3_column_bytes(st, col))
                             .trimmed()
                             .toDouble(&ok);
        if (ok) {
          out.appendDouble(col, d);
          return;
        }
      }
      out.changeFieldType(col, FieldType::WideMemo);
      fields_[col].type = FieldType::WideMemo;
      break;
    default: break;
  }
  // Reached after a switch to WideMemo, or for storage kinds the switch does not handle. Blobs and
  // Bytes columns are copied as raw bytes, and everything else as UTF-8 text.
  if (out.storage(col) == StorageKind::Bytes || vt == SQLITE_BLOB) {
    const void *b = sqlite3_column_blob(st, col);
    out.appendUtf8(col, static_cast<const char *>(b), sqlite3_column_bytes(st, col));
  } else {
    const char *t = reinterpret_cast<const char *>(sqlite3_column_text(st, col));
    out.appendUtf8(col, t, sqlite3_column_bytes(st, col));
  }
}

// A negative maxRows reads every row. Each loop appends the pending row and steps to the next one,
// so the following call starts from a row that is already loaded. For example, 250 rows fetched
// 100 at a time give 100, 100 and 50. On a step error it returns -1 with err set, and the rows
// already appended stay in out.
qint64 SqliteCursor::fetch(RowSet &out, qint64 maxRows, DbError *err) {
  if (!hasRows_ || !stmt_) return 0;
  const int n = int(fields_.size());
  qint64 count = 0;
  while (rowPending_ && (maxRows < 0 || count < maxRows)) {
    for (int c = 0; c < n; ++c) appendValue(out, c);
    out.endRow();
    ++count;
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) continue;
    rowPending_ = false;
    if (rc != SQLITE_DONE) {
      stepError(rc, err);
      return -1;
    }
  }
  return count;
}

// Moves to the next statement of the text. The previous statement is finalized even if rows remain
// unread.
bool SqliteCursor::nextResult(DbError *err) {
  if (done_) return false;
  return advance(err);
}

// Returns the cached statement for this exact text when there is one. Otherwise it prepares the
// text with the persistent flag, which is meant for statements that are used many times.
SqliteConnection::Kept *SqliteConnection::keptStatement(const QString &sql, DbError *err) {
  const auto it = kept_.find(sql);
  if (it != kept_.end()) return &it.value();
  const QByteArray text = sql.toUtf8();
  sqlite3_stmt *st = nullptr;
  const char *tail = nullptr;
  const int rc = sqlite3_prepare_v3(db_, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &st, &tail);
  if (rc != SQLITE_OK) {
    error(err, rc);
    return nullptr;
  }
  const char *end = text.constData() + text.size();
  bool more = false;
  // Only whitespace and semicolons may follow the first statement. "INSERT ...; SELECT 1" counts
  // as several statements.
  for (const char *p = tail; p && p < end; ++p)
    if (!QChar::isSpace(uchar(*p)) && *p != ';') more = true;
  // A blank or comment-only text prepares to null. Like a text with several statements, it returns
  // nullptr without an error, and the caller falls back to the base class.
  if (!st || more) {
    sqlite3_finalize(st);
    return nullptr;
  }
  Kept k;
  k.stmt = st;
  // Builds the parameter map. Anonymous "?" parameters have no name and take values in order. "?3"
  // or "$2" take values 2 or 1. Named forms such as ":id", "@x" or "$abc", and "?0", map to -1 and
  // are bound as NULL. For example, "a=? AND b=?" maps to 0 and 1.
  const int n = sqlite3_bind_parameter_count(st);
  for (int i = 1; i <= n; ++i) {
    const char *name = sqlite3_bind_parameter_name(st, i);
    bool ok = false;
    const int v = name && (*name == '$' || *name == '?') ? QByteArray(name + 1).toInt(&ok) : 0;
    k.param.push_back(ok && v >= 1 ? v - 1 : name ? -1 : i - 1);
  }
  // readyForStatement has already detached the active cursor, so no cursor is standing on a kept
  // statement when the cache is cleared.
  if (kept_.size() >= kMaxKept) dropKept();
  return &kept_.insert(sql, std::move(k)).value();
}

// Binds the caller's values to a kept statement and runs it once. Values the map does not point
// to, including indices past the end of params, become NULL.
std::unique_ptr<Cursor> SqliteConnection::executeTyped(const QString &sql, const QVariantList &params, DbError *err) {
  if (!readyForStatement(err)) return nullptr;
  DbError e;
  Kept *k = keptStatement(sql, &e);
  if (!k) {
    if (e.isError()) {
      if (err) *err = e;
      return nullptr;
    }
    return Connection::executeTyped(sql, params, err);  // several statements: written as literals
  }
  sqlite3_stmt *st = k->stmt;
  for (int i = 0; i < int(k->param.size()); ++i) {
    const int at = i + 1;
    const int p = k->param[size_t(i)];
    int rc = SQLITE_OK;
    // p is -1 for named parameters, and may be past the end when the text refers to more values
    // than were given.
    if (p < 0 || p >= params.size()) {
      rc = sqlite3_bind_null(st, at);
    } else {
      const QVariant &v = params[p];
      switch (v.typeId()) {
        case QMetaType::UnknownType:
        case QMetaType::Nullptr: rc = sqlite3_bind_null(st, at); break;
        case QMetaType::Bool: rc = sqlite3_bind_int(st, at, v.toBool() ? 1 : 0); break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
        case QMetaType::Long:
        case QMetaType::LongLong: rc = sqlite3_bind_int64(st, at, v.toLongLong()); break;
        case QMetaType::ULong:
        case QMetaType::ULongLong: {
          const qulonglong u = v.toULongLong();
          // Values above the qint64 maximum, such as 18446744073709551615, are bound as decimal
          // text because SQLite integers are signed 64-bit.
          if (u <= qulonglong(std::numeric_limits<qint64>::max())) {
            rc = sqlite3_bind_int64(st, at, qint64(u));
          } else {
            const QByteArray t = QByteArray::number(u);
            rc = sqlite3_bind_text64(st, at, t.constData(), sqlite3_uint64(t.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
          }
          break;
        }
        case QMetaType::Double:
        case QMetaType::Float: rc = sqlite3_bind_double(st, at, v.toDouble()); break;
        case QMetaType::QByteArray: {
          const QByteArray b = v.toByteArray();
          // An empty array is bound through "" so that it becomes a zero-length blob instead of
          // NULL. SQLITE_TRANSIENT makes SQLite copy the bytes, because b is destroyed at the end
          // of this block.
          rc = sqlite3_bind_blob64(st, at, b.size() ? b.constData() : "", sqlite3_uint64(b.size()), SQLITE_TRANSIENT);
          break;
        }
        default: {
          if (v.isNull()) {
            rc = sqlite3_bind_null(st, at);
            break;
          }
          // Any other type, such as a date or a string, is bound as its QString text in UTF-8.
          const QByteArray t = v.toString().toUtf8();
          rc = sqlite3_bind_text64(st, at, t.size() ? t.constData() : "", sqlite3_uint64(t.size()), SQLITE_TRANSIENT,
                                   SQLITE_UTF8);
          break;
        }
      }
    }
    // Clearing the bindings leaves the cached statement ready for the next call.
    if (rc != SQLITE_OK) {
      error(err, rc);
      sqlite3_clear_bindings(st);
      return nullptr;
    }
  }
  messages_.clear();
  cmd_.begin(commandTimeoutMs_, [this] { interrupt(); });
  auto c = std::make_unique<SqliteCursor>(this, st);
  active_ = c.get();
  // runKept reports only a failed first step. On failure the cursor finalizes by resetting the
  // kept statement, and the command ends.
  if (!c->runKept(&e)) {
    if (err) *err = e;
    return nullptr;
  }
  return c;
}

// One prepared INSERT, its values bound straight from the rows; the caller holds the transaction.
class SqliteBulkWriter final : public BulkWriter {
 public:
  explicit SqliteBulkWriter(SqliteConnection *conn) : conn_(conn) {}
  ~SqliteBulkWriter() override {
    if (stmt_) sqlite3_finalize(stmt_);
  }

  // Detaches the connection's active cursor so the handle is not stepping another statement. The
  // table and column names are pasted in as given, so any quoting must already be in them. For
  // example, table t with columns a and b gives "INSERT INTO t (a, b) VALUES (?, ?)".
  bool start(const QString &table, const QStringList &columns, DbError *err) {
    conn_->dropActive();
    QStringList marks;
    for (qsizetype i = 0; i < columns.size(); ++i) marks << QStringLiteral("?");
    const QByteArray sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                               .arg(table, columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")))
                               .toUtf8();
    const int rc = sqlite3_prepare_v2(conn_->db(), sql.constData(), int(sql.size()), &stmt_, nullptr);
    if (rc != SQLITE_OK) {
      conn_->error(err, rc);
      return false;
    }
    return true;
  }

  // Values are bound by field position, so the fields of rows must be in the same order as the
  // columns given to start. SQLITE_STATIC makes SQLite read the row set's own buffers instead of
  // copying them.
  bool write(const RowSet &rows, DbError *err) override {
    const int nc = rows.fieldCount();
    for (qsizetype r = 0; r < rows.rowCount(); ++r) {
      for (int c = 0; c < nc; ++c) {
        const int i = c + 1;
        if (rows.isNull(r, c)) {
          sqlite3_bind_null(stmt_, i);
          continue;
        }
        switch (rows.storage(c)) {
          case StorageKind::Int64: sqlite3_bind_int64(stmt_, i, rows.intValue(r, c)); break;
          case StorageKind::Double: sqlite3_bind_double(stmt_, i, rows.doubleValue(r, c)); break;
          case StorageKind::Text: {
            const QByteArrayView v = rows.utf8(r, c);
            sqlite3_bind_text64(stmt_, i, v.data(), sqlite3_uint64(v.size()), SQLITE_STATIC, SQLITE_UTF8);
            break;
          }
          case StorageKind::Bytes: {
            const QByteArrayView v = rows.bytes(r, c);
            sqlite3_bind_blob64(stmt_, i, v.size() ? v.data() : "", sqlite3_uint64(v.size()), SQLITE_STATIC);
            break;
          }
        }
      }
      const int rc = sqlite3_step(stmt_);
      // The statement is reset before rc is checked, so it can be reused after either outcome. On
      // failure, writing stops, and the rows inserted before it remain within the caller's
      // transaction.
      sqlite3_reset(stmt_);
      if (rc != SQLITE_DONE) {
        conn_->error(err, rc);
        return false;
      }
    }
    return true;
  }

  // Finalizes the INSERT. It always reports success, and a second call does nothing.
  bool finish(DbError *) override {
    if (stmt_) sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    return true;
  }

 private:
  SqliteConnection *conn_;
  sqlite3_stmt *stmt_ = nullptr;
};

// Fails with ConnectionLost when no handle is open. Otherwise it returns a writer whose INSERT is
// already prepared, or nullptr with err set if preparing it failed.
std::unique_ptr<BulkWriter> SqliteConnection::bulkWriter(const QString &table, const QStringList &columns,
                                                         const FieldDefs &, DbError *err) {
  if (!db_) {
    SetError(err, QStringLiteral("The connection is not open"), 0, QString(), DbErrorKind::ConnectionLost);
    return nullptr;
  }
  auto w = std::make_unique<SqliteBulkWriter>(this);
  if (!w->start(table, columns, err)) return nullptr;
  return w;
}

}  // namespace

// Returns a closed connection, and open must be called before use.
ConnectionPtr CreateSqliteConnection() { return std::make_unique<SqliteConnection>(); }

}  // namespace qrv::dal
