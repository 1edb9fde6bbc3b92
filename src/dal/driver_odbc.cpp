/*
 * Connects to databases through the wide-character ODBC API and turns connection parameters into
 * an ODBC connection string, runs statements and catalog functions, and reads their results into
 * row sets. OdbcConnection owns the environment and connection handles, the set of live cursors, a
 * per-text cache of prepared statements, and the statement handle that cancel() targets; all of
 * these are guarded by one mutex. A cursor registers in wrap() and unregisters in its destructor,
 * and close() detaches any cursor still open before it frees the handles. OdbcCursor maps each
 * result's columns to field definitions and reads cells by type, reading long values in chunks.
 * OdbcBulkWriter prepares one INSERT, sends rows as column-wise arrays, and opens its own
 * transaction unless one is already open.
 */
#include "dal/driver_odbc.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <QHash>
#include <atomic>
#include <cstring>
#include <limits>
#include <mutex>
#include <set>

#include "dal/metadata_reader.h"
#include "dal/placeholders.h"

namespace qrv::dal {

// W and FromW reinterpret QString's UTF-16 storage as SQLWCHAR buffers and back, which is only
// correct when both are two-byte units; a platform with four-byte SQLWCHAR fails to compile here
// instead of passing garbled text.
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "SQLWCHAR must be UTF-16");

namespace {

// Points into s's own storage, so the pointer is valid only while s lives and is unchanged;
// utf16() is null-terminated, so callers may pass either an explicit length or SQL_NTS.
const SQLWCHAR *W(const QString &s) { return reinterpret_cast<const SQLWCHAR *>(s.utf16()); }
// chars counts UTF-16 units, not bytes; callers clamp it to the buffer size minus one so the
// terminator slot is never included.
QString FromW(const SQLWCHAR *p, qsizetype chars) {
  return QString::fromUtf16(reinterpret_cast<const char16_t *>(p), chars);
}

// SQL_NO_DATA, SQL_NEED_DATA and SQL_ERROR all count as failure here; callers that accept
// SQL_NO_DATA test for it separately.
bool Ok(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// One ODBC diagnostic record: the five-character SQLSTATE, the driver's native error code, and the
// message text.
struct DiagRecord {
  QString state;
  int native = 0;
  QString text;
};

// Reads records 1 to 49 of handle h and stops at the first call that does not succeed, which is
// normally SQL_NO_DATA past the last record. A null handle gives an empty list. A message longer
// than the 2048-unit buffer comes back truncated with success-with-info, and len reports the full
// length, so len is clamped to 2047 to keep the terminator out.
QList<DiagRecord> Diagnostics(SQLSMALLINT type, SQLHANDLE h) {
  QList<DiagRecord> out;
  if (!h) return out;
  for (SQLSMALLINT i = 1; i < 50; ++i) {
    SQLWCHAR state[8] = {0};
    SQLINTEGER native = 0;
    SQLWCHAR text[2048];
    SQLSMALLINT len = 0;
    const SQLRETURN rc = SQLGetDiagRecW(type, h, i, state, &native, text, SQLSMALLINT(std::size(text)), &len);
    if (!Ok(rc)) break;
    DiagRecord r;
    // An SQLSTATE always has five characters, so the terminator in state[5] is never read.
    r.state = FromW(state, 5);
    r.native = int(native);
    r.text = FromW(text, qMin<qsizetype>(len, qsizetype(std::size(text)) - 1)).trimmed();
    out << r;
  }
  return out;
}

// Joins the texts of all records, one per line, and takes the SQLSTATE and native code from the
// first record only; fallback is used when no record carries text. The kind comes from the
// SQLSTATE: "HY008" gives Cancelled, "HYT00" gives TimedOut, and any "08" class state such as
// "08S01" gives ConnectionLost. Any other state leaves the kind at DbError's default.
DbError DiagError(SQLSMALLINT type, SQLHANDLE h, const QString &fallback) {
  DbError e;
  const auto recs = Diagnostics(type, h);
  QStringList lines;
  for (const auto &r : recs) lines << r.text;
  e.message = lines.join(QLatin1Char('\n'));
  if (e.message.isEmpty()) e.message = fallback;
  if (!recs.isEmpty()) {
    e.sqlState = recs.first().state;
    e.code = recs.first().native;
    e.nativeCode = recs.first().native;
  }
  if (e.sqlState == QLatin1String("HY008")) e.kind = DbErrorKind::Cancelled;
  if (e.sqlState == QLatin1String("HYT00")) e.kind = DbErrorKind::TimedOut;
  if (e.sqlState.startsWith(QLatin1String("08"))) e.kind = DbErrorKind::ConnectionLost;
  return e;
}

// Replaces *err with a fresh DbError, so no SQLSTATE or code from an earlier error survives; a
// null err is ignored.
void SetMessage(DbError *err, const QString &msg, DbErrorKind kind = DbErrorKind::Other) {
  if (!err) return;
  *err = DbError();
  err->message = msg;
  err->kind = kind;
}

// A connection-string value, enclosed in braces when it would otherwise change the string's meaning.
QString Quoted(const QString &v) {
  // An empty value is returned unchanged; callers skip empty values before they get here.
  if (v.isEmpty()) return v;
  if (v.contains(QLatin1Char(';')) || v.contains(QLatin1Char('{')) || v.contains(QLatin1Char('}')) ||
      v.contains(QLatin1Char('=')) || v.front().isSpace() || v.back().isSpace()) {
    // Inside braces only '}' needs doubling: "a;b}" becomes "{a;b}}}".
    QString e = v;
    e.replace(QLatin1String("}"), QLatin1String("}}"));
    return QLatin1Char('{') + e + QLatin1Char('}');
  }
  return v;
}

// Per driver id, the default ODBC driver name and which connection-string key carries each
// connection parameter.
struct SystemDefaults {
  // Matched case-insensitively by DefaultsOf.
  const char *id;
  const char *driver;  // default ODBC driver name; a name ending in "*" takes the first installed match
  const char *server, *port, *database, *user, *password;  // connection-string keys (nullptr: not passed)
  const char *extra;   // always appended unless ODBCAdvanced sets the same key
};

// Generic keys understood by most drivers.
#define QRV_STD "SERVER", "PORT", "DATABASE", "UID", "PWD"
// Entry 0, the generic "ODBC" entry, is the fallback for unknown ids. QRV_STD expands to five keys
// that fill server through password. Where the server key is set but the port key is nullptr,
// BuildOdbcConnectionString joins the port onto the server as host:port; an empty extra adds
// nothing.
const SystemDefaults kSystems[] = {
    {"ODBC", "", QRV_STD, ""},
    {"MSSQL", "FreeTDS", QRV_STD, "TDS_Version=7.4"},
    {"DB2", "IBM DB2 ODBC DRIVER", "HOSTNAME", "PORT", "DATABASE", "UID", "PWD", "PROTOCOL=TCPIP"},
    {"Infx", "IBM INFORMIX ODBC DRIVER", "HOST", "SERVICE", "DATABASE", "UID", "PWD", ""},
    {"TData", "Teradata Database ODBC Driver*", "DBCName", nullptr, "Database", "UID", "PWD", ""},
    {"ASA", "SQL Anywhere*", "Host", nullptr, "DatabaseName", "UID", "PWD", ""},
    {"ADS", "Advantage StreamlineSQL ODBC*", nullptr, nullptr, "DataDirectory", "UID", "PWD", ""},
    {"MSAcc", "MDBTools", nullptr, nullptr, "DBQ", nullptr, nullptr, ""},
    {"Ora", "Oracle*", nullptr, nullptr, "DBQ", "UID", "PWD", ""},
    {"Nexus", "NexusDB V4 Driver*", QRV_STD, ""},
};
#undef QRV_STD

// Case-insensitive lookup; an unknown id gets the generic entry, whose driver name is empty.
const SystemDefaults &DefaultsOf(const QString &id) {
  for (const auto &s : kSystems)
    if (id.compare(QLatin1String(s.id), Qt::CaseInsensitive) == 0) return s;
  return kSystems[0];
}

// The installed driver for a default name (a trailing "*" matches any suffix, the first installed wins).
QString ResolveDefaultDriver(const QString &name) {
  if (!name.endsWith(QLatin1Char('*'))) return name;
  // For "Oracle*" the prefix is "Oracle", and the first installed driver whose name starts with
  // it, in any case, is returned. When none matches, the bare prefix comes back, so open()'s
  // installed-driver check reports the driver under a readable name.
  const QString prefix = name.chopped(1);
  for (const QString &d : InstalledOdbcDrivers())
    if (d.startsWith(prefix, Qt::CaseInsensitive)) return d;
  return prefix.trimmed();
}

// The text before the first '=', trimmed: " TDS_Version = 8.0" gives "TDS_Version". Text with no
// '=' is returned whole, trimmed.
QString KeyOf(const QString &text) { return text.section(QLatin1Char('='), 0, 0).trimmed(); }

// Owns an ODBC environment handle declared as ODBC 3. h stays null when allocation fails, and
// callers test for that. It must outlive every connection handle allocated from it, which is why
// close() frees dbc_ before it resets env_.
struct Env {
  SQLHENV h = SQL_NULL_HENV;
  Env() {
    if (Ok(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h)))
      SQLSetEnvAttr(h, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  }
  ~Env() {
    if (h) SQLFreeHandle(SQL_HANDLE_ENV, h);
  }
};

// Turns a timestamp fraction in nanoseconds into ".digits" without trailing zeros: 120000000 pads
// to "120000000" and gives ".12". Zero gives an empty string, so whole-second values carry no dot.
QString FractionText(quint32 nanos) {
  if (!nanos) return QString();
  QString f = QStringLiteral("%1").arg(nanos, 9, 10, QLatin1Char('0'));
  while (f.endsWith(QLatin1Char('0'))) f.chop(1);
  return QLatin1Char('.') + f;
}

// Zero-pads to two digits: 7 gives "07".
QString TwoDigits(int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

}  // namespace

// ------------------------------------------------------------------------------------- public helpers

QString DefaultOdbcDriver(const QString &driverId) {
  // The default driver name for the id, with a trailing "*" resolved against the installed
  // drivers; empty for the generic id.
  return ResolveDefaultDriver(QString::fromLatin1(DefaultsOf(driverId).driver));
}

// Lists driver descriptions through a temporary environment, using SQL_FETCH_FIRST and then
// SQL_FETCH_NEXT until a call fails (SQL_NO_DATA at the end). The list is empty when no
// environment can be created. Attribute strings are read but discarded, and names are clamped to
// 511 units.
QStringList InstalledOdbcDrivers() {
  Env env;
  QStringList out;
  if (!env.h) return out;
  SQLWCHAR desc[512];
  SQLWCHAR attrs[2048];
  SQLSMALLINT dl = 0, al = 0;
  SQLUSMALLINT dir = SQL_FETCH_FIRST;
  while (Ok(SQLDriversW(env.h, dir, desc, SQLSMALLINT(std::size(desc)), &dl, attrs, SQLSMALLINT(std::size(attrs)),
                        &al))) {
    out << FromW(desc, qMin<qsizetype>(dl, qsizetype(std::size(desc)) - 1));
    dir = SQL_FETCH_NEXT;
  }
  return out;
}

// A DataSource (DSN) takes precedence over a driver. With a DSN, the DRIVER key and the system's
// extra key are both left out. The parts follow in fixed order, and ODBCAdvanced is appended
// verbatim at the end. With neither a DSN nor any driver name, err is set and an empty string is
// returned. Example: id "MSSQL" with Server "db", Port "1433" and Database "x" gives
// "DRIVER={FreeTDS};SERVER=db;PORT=1433;DATABASE=x;TDS_Version=7.4".
QString BuildOdbcConnectionString(const QString &driverId, const ConnParams &params, DbError *err) {
  const SystemDefaults &sys = DefaultsOf(driverId);
  const QString dsn = params.value(QStringLiteral("DataSource")).trimmed();
  QString driver = params.value(QStringLiteral("ODBCDriver")).trimmed();
  QStringList parts;
  if (!dsn.isEmpty()) {
    parts << QStringLiteral("DSN=") + Quoted(dsn);
  } else {
    if (driver.isEmpty()) driver = ResolveDefaultDriver(QString::fromLatin1(sys.driver));
    if (driver.isEmpty()) {
      SetMessage(err,
                 QStringLiteral("No ODBC data source or driver given: set DataSource to a DSN or ODBCDriver to the "
                                "name of an installed ODBC driver"),
                 DbErrorKind::ConnectFailed);
      return QString();
    }
    QString d = driver;
    // One pair of braces given by the user is stripped so it is not wrapped twice; any '}' left
    // inside is then doubled.
    if (d.startsWith(QLatin1Char('{')) && d.endsWith(QLatin1Char('}'))) d = d.mid(1, d.size() - 2);
    d.replace(QLatin1String("}"), QLatin1String("}}"));
    parts << QStringLiteral("DRIVER={%1}").arg(d);
  }
  const QString server = params.value(QStringLiteral("Server")).trimmed();
  const QString port = params.value(QStringLiteral("Port")).trimmed();
  // Unlike Server and Port, Database is passed untrimmed.
  QString database = params.value(QStringLiteral("Database"));
  // For Oracle with a server, the database becomes the DBQ form: Server "h", Port "1521" and
  // Database "svc" give DBQ=h:1521/svc. Oracle has no server key, so the server appears only here;
  // without a server, Database passes unchanged.
  const bool ora = driverId.compare(QLatin1String("Ora"), Qt::CaseInsensitive) == 0;
  // True for systems that have a host key but no port key, such as TData and ASA; their port is
  // appended to the host, so Host "h" with Port "2638" gives Host=h:2638.
  const bool hostPort = QLatin1String(sys.port).isNull() && !QLatin1String(sys.server).isNull();
  if (ora && !server.isEmpty())  // Oracle: DBQ=host[:port]/service
    database = server + (port.isEmpty() ? QString() : QLatin1Char(':') + port) + QLatin1Char('/') + database;
  // The joined host:port string is quoted as one value.
  if (sys.server && !server.isEmpty())
    parts << QString::fromLatin1(sys.server) + QLatin1Char('=') +
                 Quoted(hostPort && !port.isEmpty() ? server + QLatin1Char(':') + port : server);
  if (sys.port && !port.isEmpty()) parts << QString::fromLatin1(sys.port) + QLatin1Char('=') + Quoted(port);
  if (sys.database && !database.isEmpty())
    parts << QString::fromLatin1(sys.database) + QLatin1Char('=') + Quoted(database);
  const QString user = params.value(QStringLiteral("User_Name"));
  if (sys.user && !user.isEmpty()) parts << QString::fromLatin1(sys.user) + QLatin1Char('=') + Quoted(user);
  const QString pwd = params.value(QStringLiteral("Password"));
  if (sys.password && !pwd.isEmpty())
    parts << QString::fromLatin1(sys.password) + QLatin1Char('=') + Quoted(pwd);
  // The system's extra pair is added only when connecting by driver, and only if no ';'-separated
  // part of ODBCAdvanced has the same key (compared case-insensitively). For example,
  // "TDS_Version=7.2" in ODBCAdvanced suppresses the default TDS_Version.
  const QString advanced = params.value(QStringLiteral("ODBCAdvanced")).trimmed();
  const QString extra = QString::fromLatin1(sys.extra);
  if (!extra.isEmpty() && dsn.isEmpty()) {
    bool overridden = false;
    for (const QString &a : advanced.split(QLatin1Char(';'), Qt::SkipEmptyParts))
      if (KeyOf(a).compare(KeyOf(extra), Qt::CaseInsensitive) == 0) overridden = true;
    if (!overridden) parts << extra;
  }
  QString s = parts.join(QLatin1Char(';'));
  // ODBCAdvanced is not quoted; it is expected to hold ready-made key=value pairs.
  if (!advanced.isEmpty()) s += QLatin1Char(';') + advanced;
  return s;
}

// ---------------------------------------------------------------------------------------- connection

class OdbcCursor;

// A Connection over one ODBC connection handle. open() first closes any previous session, and the
// destructor closes the session as well.
class OdbcConnection : public Connection {
 public:
  explicit OdbcConnection(QString id) : id_(std::move(id)) {}
  ~OdbcConnection() override { close(); }

  QString driverId() const override { return id_; }
  bool open(const ConnParams &params, DbError *err) override;
  void close() override;
  // The connection is open exactly while the connection handle exists; dbc_ is set only after a
  // successful connect.
  bool isOpen() const override { return dbc_ != SQL_NULL_HDBC; }
  std::unique_ptr<Cursor> execute(const QString &sql, DbError *err) override;
  std::unique_ptr<Cursor> executeTyped(const QString &sql, const QVariantList &params, DbError *err) override;
  void cancel() override;
  std::unique_ptr<BulkWriter> bulkWriter(const QString &table, const QStringList &columns, const FieldDefs &fields,
                                         DbError *err) override;
  bool inTransaction() const override;
  // A name quoted with the quote character the driver gives (a backquote for MySQL, for one).
  QString quoteIdentifier(const QString &name) const override {
    // An embedded quote character is doubled: a"b becomes "a""b" with the default quote.
    QString s = name;
    s.replace(identQuote_, QString(identQuote_) + identQuote_);
    return identQuote_ + s + identQuote_;
  }
  QString clientVersion() const override { return clientVersion_; }
  QString serverVersion() const override { return serverVersion_; }
  MetadataReader *metadata() override {
    // Created on first use and owned here; it is given *this, and because the connection owns it,
    // it never outlives the connection.
    if (!meta_) meta_ = CreateOdbcMetadataReader(*this);
    return meta_.get();
  }

  std::unique_ptr<Cursor> catalog(OdbcCatalogCall call, const QString &catalog, const QString &schema,
                                  const QString &object, const QString &extra, DbError *err);
  QString info(SQLUSMALLINT what) const;
  QString currentCatalog() const;

  void addMessages(SQLSMALLINT type, SQLHANDLE h) {
    // Appends the text of each diagnostic record of h to the connection's messages, in record
    // order.
    for (const auto &r : Diagnostics(type, h)) messages_ << r.text;
  }
  // Used by fetch() so that cancel() can also stop a fetch in progress; it stores into the atomic
  // without taking mx_.
  void setRunning(SQLHSTMT h) { running_ = h; }
  // Called from a cursor's destructor. It removes the cursor from the live set and clears every
  // Kept entry that names it as reader, so neither executeTyped nor eviction treats a destroyed
  // cursor as still reading.
  void cursorGone(OdbcCursor *c) {
    std::lock_guard<std::mutex> lk(mx_);
    cursors_.erase(c);
    for (Kept &k : kept_)
      if (k.user == c) k.user = nullptr;
  }

 private:
  // A statement kept prepared for its text: the value index of each "?" and the SQL type the driver
  // gives each marker (0 where it does not tell).
  struct Kept {
    // Owned by the connection and freed only by dropKept or by eviction in keptStatement; cursors
    // on it only close its result.
    SQLHSTMT h = SQL_NULL_HSTMT;
    // order[i] is the index into the caller's values for marker i + 1, so one value can feed
    // several markers.
    std::vector<int> order;
    std::vector<SQLSMALLINT> types;
    // The decimal digits SQLDescribeParam gives for each marker, used together with types when a
    // text is bound as the described type.
    std::vector<SQLSMALLINT> digits;
    OdbcCursor *user = nullptr;  // the cursor reading its current result
    // The value of useClock_ at the entry's last lookup; the smallest value marks the least
    // recently used entry.
    quint64 used = 0;
  };
  // Once the cache holds this many entries, the least recently used entry that has no reader is
  // freed before a new one is inserted. If every entry has a reader, nothing is freed and the
  // cache grows past the limit.
  static constexpr int kMaxKept = 64;

  SQLHSTMT newStatement(DbError *err);
  std::unique_ptr<Cursor> wrap(SQLHSTMT h, DbError *err, bool kept = false);
  Kept *keptStatement(const QString &sql, qsizetype count);
  void dropKept();

  QString id_;
  std::unique_ptr<Env> env_;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  // The statement handle that is executing or fetching, and the one that cancel() targets. It is
  // written under mx_ everywhere except setRunning.
  std::atomic<SQLHSTMT> running_{SQL_NULL_HSTMT};
  std::mutex mx_;  // guards cursors_ and the statement handle that cancel() uses
  // Raw pointers to the cursors handed out and still alive; close() detaches them so they stop
  // touching this connection.
  std::set<OdbcCursor *> cursors_;
  QString clientVersion_, serverVersion_;
  // The driver's search-pattern escape, placed before '_', '%' and the escape itself in catalog
  // pattern arguments; when it is empty, patterns pass unescaped.
  QString escape_;
  bool backslashes_ = false;  // the server reads a backslash in quotes as an escape
  // Stays '"' unless the driver reports a single non-space character.
  QChar identQuote_ = u'"';
  std::unique_ptr<MetadataReader> meta_;
  // Keyed by the statement text exactly as the caller gave it, before conversion to positional
  // markers.
  QHash<QString, Kept> kept_;
  // Increases by one on every cache hit and every insert.
  quint64 useClock_ = 0;

  // The cursor and the bulk writer reach mx_, running_, dbc_ and newStatement directly.
  friend class OdbcCursor;
  friend class OdbcBulkWriter;
};

// Reads the results of one statement handle. It frees that handle when done unless kept_ is set,
// in which case the connection's statement cache owns the handle and the cursor only closes its
// result.
class OdbcCursor : public Cursor {
 public:
  OdbcCursor(OdbcConnection *c, SQLHSTMT h, bool kept = false) : conn_(c), h_(h), kept_(kept) {}
  // The handle is released before the cursor unregisters; after detach() conn_ is null, so a
  // closed connection is not touched.
  ~OdbcCursor() override {
    release();
    if (conn_) conn_->cursorGone(this);
  }
  // Describes the current result; false with err set on failure.
  bool describe(DbError *err);
  void release() {
    // Clears running_ under mx_ only when it names this handle, so cancel(), which holds the same
    // lock, never passes a handle that is being freed to SQLCancel. Calling release() again does
    // nothing once h_ is null.
    if (h_) {
      if (conn_) {
        std::lock_guard<std::mutex> lk(conn_->mx_);
        if (conn_->running_ == h_) conn_->running_ = SQL_NULL_HSTMT;
      }
      // A kept statement only closes its result; the connection frees it.
      if (kept_) SQLFreeStmt(h_, SQL_CLOSE);
      else SQLFreeHandle(SQL_HANDLE_STMT, h_);
      h_ = SQL_NULL_HSTMT;
    }
  }
  void detach() {
    // Used by close(): the handle is released while the connection is still usable, and conn_ is
    // cleared so the destructor later skips cursorGone.
    release();
    conn_ = nullptr;
  }

  // Results that only carry a row count have cols_ == 0 and no rows.
  bool hasRows() const override { return cols_ > 0; }
  const FieldDefs &fields() const override { return fields_; }
  // -1 for row results, and -1 when the driver gives no count.
  qint64 rowsAffected() const override { return affected_; }
  qint64 fetch(RowSet &out, qint64 maxRows, DbError *err) override;
  bool nextResult(DbError *err) override;

 private:
  bool readCell(RowSet &out, int col, DbError *err);
  bool readChunks(SQLSMALLINT cType, int col, QByteArray *data, bool *isNull, DbError *err);

  OdbcConnection *conn_;
  SQLHSTMT h_;
  bool kept_;
  SQLSMALLINT cols_ = 0;
  // The SQL type of each column, parallel to fields_.
  std::vector<SQLSMALLINT> sqlTypes_;
  FieldDefs fields_;
  qint64 affected_ = -1;
  // Set on SQL_NO_DATA or on an error; fetch() then returns 0 until describe() resets the flag for
  // the next result.
  bool atEnd_ = false;
};

bool OdbcConnection::open(const ConnParams &params, DbError *err) {
  // The steps run in this order: close any previous session, build the connection string, check
  // that the driver is installed, allocate the environment and connection handle, set the login
  // time-out, connect without prompting, and read the driver's information.
  close();
  if (err) err->clear();
  const QString connStr = BuildOdbcConnectionString(id_, params, err);
  if (connStr.isEmpty()) return false;
  const QString dsn = params.value(QStringLiteral("DataSource")).trimmed();
  QString driver = params.value(QStringLiteral("ODBCDriver")).trimmed();
  if (driver.isEmpty()) driver = DefaultOdbcDriver(id_);
  auto notInstalled = [&] {
    SetMessage(err,
               QStringLiteral("The ODBC driver \"%1\" is not installed. Install it, or set ODBCDriver in the "
                              "connection definition to the name of an installed ODBC driver (installed: %2).")
                   .arg(driver, InstalledOdbcDrivers().join(QStringLiteral(", "))),
               DbErrorKind::ConnectFailed);
    if (err) err->sqlState = QStringLiteral("IM002");
  };
  // A driver name containing '/' is taken as a path to a driver library and is not checked against
  // the installed list. Braces are stripped before the case-insensitive comparison.
  if (dsn.isEmpty() && !driver.contains(QLatin1Char('/'))) {
    QString bare = driver;
    if (bare.startsWith(QLatin1Char('{')) && bare.endsWith(QLatin1Char('}'))) bare = bare.mid(1, bare.size() - 2);
    if (!InstalledOdbcDrivers().contains(bare, Qt::CaseInsensitive)) {
      notInstalled();
      return false;
    }
  }

  // A fresh environment for each open; close() already reset the previous one.
  env_ = std::make_unique<Env>();
  if (!env_->h) {
    SetMessage(err, QStringLiteral("The ODBC driver manager could not be initialised"), DbErrorKind::ConnectFailed);
    return false;
  }
  SQLHDBC dbc = SQL_NULL_HDBC;
  if (!Ok(SQLAllocHandle(SQL_HANDLE_DBC, env_->h, &dbc))) {
    if (err) *err = DiagError(SQL_HANDLE_ENV, env_->h, QStringLiteral("Cannot allocate an ODBC connection"));
    return false;
  }
  bool ok = false;
  int loginTimeout = params.value(QStringLiteral("LoginTimeout")).toInt(&ok);
  // A value that is not numeric, is zero or is negative gives 15 seconds.
  if (!ok || loginTimeout <= 0) loginTimeout = 15;
  SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(SQLULEN(loginTimeout)), 0);
  SQLWCHAR outStr[1024];
  SQLSMALLINT outLen = 0;
  // SQL_DRIVER_NOPROMPT means no dialog is shown, so missing connection details come back as an
  // error instead of a prompt.
  const SQLRETURN rc = SQLDriverConnectW(dbc, nullptr, const_cast<SQLWCHAR *>(W(connStr)), SQL_NTS, outStr,
                                         SQLSMALLINT(std::size(outStr)), &outLen, SQL_DRIVER_NOPROMPT);
  // On failure both the connection handle and the environment are freed, which leaves isOpen()
  // false. With no DSN, IM002 means the driver manager did not find the driver, and the same "not
  // installed" message as the pre-check is used. With a DSN, IM002 means the data source name is
  // not defined.
  if (!Ok(rc)) {
    DbError e = DiagError(SQL_HANDLE_DBC, dbc, QStringLiteral("Cannot connect through ODBC"));
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    env_.reset();
    if (e.sqlState == QLatin1String("IM002") && dsn.isEmpty()) {
      notInstalled();
      return false;
    }
    if (e.sqlState == QLatin1String("IM002"))
      e.message = QStringLiteral("The ODBC data source \"%1\" is not defined (check DataSource in the connection "
                                 "definition and the odbc.ini files)\n%2")
                      .arg(dsn, e.message);
    e.kind = DbErrorKind::ConnectFailed;
    if (err) *err = e;
    return false;
  }
  dbc_ = dbc;
  messages_.clear();
  if (rc == SQL_SUCCESS_WITH_INFO) addMessages(SQL_HANDLE_DBC, dbc_);
  // Each part is empty when the driver does not answer that information type.
  clientVersion_ = QStringLiteral("unixODBC %1; %2 %3").arg(info(SQL_DM_VER), info(SQL_DRIVER_NAME), info(SQL_DRIVER_VER));
  serverVersion_ = (info(SQL_DBMS_NAME) + QLatin1Char(' ') + info(SQL_DBMS_VER)).trimmed();
  escape_ = info(SQL_SEARCH_PATTERN_ESCAPE);
  const QString quote = info(SQL_IDENTIFIER_QUOTE_CHAR);
  // A space reported here means the driver supports no identifier quoting; a space, an empty
  // answer or a multi-character answer all fall back to '"'.
  identQuote_ = quote.size() == 1 && !quote[0].isSpace() ? quote[0] : QChar(u'"');
  // Decided from the DBMS name and passed to ToPositional, so that backslash escapes inside quoted
  // literals are read the way this server reads them when markers are looked for.
  backslashes_ = info(SQL_DBMS_NAME).contains(QLatin1String("MySQL"), Qt::CaseInsensitive) ||
                 info(SQL_DBMS_NAME).contains(QLatin1String("MariaDB"), Qt::CaseInsensitive);
  return true;
}

void OdbcConnection::close() {
  // The cursors are swapped out under the lock and detached after it is dropped: detach() takes
  // mx_ itself, and std::mutex is not recursive. Cursors are detached before dropKept because a
  // kept cursor still closes its result on the handle that dropKept frees.
  std::set<OdbcCursor *> open;
  {
    std::lock_guard<std::mutex> lk(mx_);
    open.swap(cursors_);
  }
  for (OdbcCursor *c : open) c->detach();
  dropKept();
  if (dbc_) {
    SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    dbc_ = SQL_NULL_HDBC;
  }
  env_.reset();
}

void OdbcConnection::cancel() {
  // May be called from another thread. Holding mx_ keeps release() from freeing the handle during
  // the SQLCancel call; when nothing is running, this does nothing.
  std::lock_guard<std::mutex> lk(mx_);
  SQLHSTMT h = running_;
  if (h) SQLCancel(h);
}

QString OdbcConnection::info(SQLUSMALLINT what) const {
  // Empty when the connection is closed or the call fails. The length comes back in bytes, so it
  // is halved and clamped to 511 units.
  if (!dbc_) return QString();
  SQLWCHAR buf[512];
  SQLSMALLINT len = 0;
  if (!Ok(SQLGetInfoW(dbc_, what, buf, SQLSMALLINT(sizeof buf), &len))) return QString();
  return FromW(buf, qMin<qsizetype>(len / qsizetype(sizeof(SQLWCHAR)), qsizetype(std::size(buf)) - 1));
}

QString OdbcConnection::currentCatalog() const {
  // Empty when the connection is closed, the driver does not support the attribute, or the length
  // is zero; the length is in bytes.
  if (!dbc_) return QString();
  SQLWCHAR buf[512];
  SQLINTEGER len = 0;
  if (!Ok(SQLGetConnectAttrW(dbc_, SQL_ATTR_CURRENT_CATALOG, buf, SQLINTEGER(sizeof buf), &len)) || len <= 0)
    return QString();
  return FromW(buf, qMin<qsizetype>(len / qsizetype(sizeof(SQLWCHAR)), qsizetype(std::size(buf)) - 1));
}

SQLHSTMT OdbcConnection::newStatement(DbError *err) {
  if (!dbc_) {
    SetMessage(err, QStringLiteral("The connection is not open"));
    return SQL_NULL_HSTMT;
  }
  SQLHSTMT h = SQL_NULL_HSTMT;
  if (!Ok(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &h))) {
    if (err) *err = DiagError(SQL_HANDLE_DBC, dbc_, QStringLiteral("Cannot allocate an ODBC statement"));
    return SQL_NULL_HSTMT;
  }
  // The time-out is rounded up to whole seconds: 1500 ms gives 2 s and 1 ms gives 1 s. Zero or a
  // negative value keeps the driver's default.
  if (commandTimeoutMs_ > 0) {
    const SQLULEN secs = SQLULEN((commandTimeoutMs_ + 999) / 1000);
    SQLSetStmtAttr(h, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(secs), 0);
  }
  return h;
}

std::unique_ptr<Cursor> OdbcConnection::wrap(SQLHSTMT h, DbError *err, bool kept) {
  // The cursor is registered before describe() runs. If describe() fails, the cursor is destroyed
  // on return, which frees or closes the handle and unregisters it again.
  auto c = std::make_unique<OdbcCursor>(this, h, kept);
  {
    std::lock_guard<std::mutex> lk(mx_);
    cursors_.insert(c.get());
  }
  if (!c->describe(err)) return nullptr;
  return c;
}

std::unique_ptr<Cursor> OdbcConnection::execute(const QString &sql, DbError *err) {
  // running_ is set before SQLExecDirectW so that cancel() can stop the execution. SQL_NO_DATA, as
  // for an UPDATE that matches no rows, counts as success and gives a cursor without columns. On
  // success running_ keeps naming the handle until the cursor releases it.
  if (err) err->clear();
  messages_.clear();
  SQLHSTMT h = newStatement(err);
  if (!h) return nullptr;
  {
    std::lock_guard<std::mutex> lk(mx_);
    running_ = h;
  }
  const SQLRETURN rc = SQLExecDirectW(h, const_cast<SQLWCHAR *>(W(sql)), SQLINTEGER(sql.size()));
  if (!Ok(rc) && rc != SQL_NO_DATA) {
    DbError e = DiagError(SQL_HANDLE_STMT, h, QStringLiteral("The statement failed"));
    {
      std::lock_guard<std::mutex> lk(mx_);
      running_ = SQL_NULL_HSTMT;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, h);
    // A time-out message names the configured limit in milliseconds before the driver's own text.
    if (e.kind == DbErrorKind::TimedOut)
      e.message = QStringLiteral("The command was stopped after the execution time-out of %1 ms\n%2")
                      .arg(commandTimeoutMs_)
                      .arg(e.message);
    if (err) *err = e;
    return nullptr;
  }
  if (rc == SQL_SUCCESS_WITH_INFO) addMessages(SQL_HANDLE_STMT, h);
  return wrap(h, err);
}

void OdbcConnection::dropKept() {
  // Frees every cached statement handle and empties the cache; called by close() after the cursors
  // are detached, and by executeTyped when the connection is lost.
  for (const Kept &k : std::as_const(kept_)) SQLFreeHandle(SQL_HANDLE_STMT, k.h);
  kept_.clear();
}

OdbcConnection::Kept *OdbcConnection::keptStatement(const QString &sql, qsizetype count) {
  // A hit returns the cached entry and refreshes its use stamp. A miss converts the text to
  // positional markers, prepares it, requires the driver's marker count to match the converted
  // order, describes every marker, evicts an old entry if needed, and inserts the new one. It
  // returns nullptr when the text cannot be made positional or the driver rejects it. Failures are
  // not cached, so the same text is converted and prepared again on each call. The returned
  // pointer points into kept_ and stays valid only until kept_ changes.
  auto it = kept_.find(sql);
  if (it != kept_.end()) {
    it->used = ++useClock_;
    return &it.value();
  }
  PositionalSql pos = ToPositional(sql, count, backslashes_);
  if (pos.sql.isEmpty()) return nullptr;
  DbError e;
  SQLHSTMT h = newStatement(&e);
  if (!h) return nullptr;
  SQLSMALLINT markers = -1;
  if (!Ok(SQLPrepareW(h, const_cast<SQLWCHAR *>(W(pos.sql)), SQLINTEGER(pos.sql.size()))) ||
      !Ok(SQLNumParams(h, &markers)) || size_t(markers) != pos.order.size()) {
    SQLFreeHandle(SQL_HANDLE_STMT, h);
    return nullptr;
  }
  Kept k;
  k.h = h;
  k.order = std::move(pos.order);
  for (SQLUSMALLINT i = 1; i <= SQLUSMALLINT(markers); ++i) {
    SQLSMALLINT type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    // Type 0 marks a marker the driver cannot describe; BindOdbcValue then chooses the SQL type
    // from the value alone.
    if (!Ok(SQLDescribeParam(h, i, &type, &size, &digits, &nullable))) type = 0;
    k.types.push_back(type);
    k.digits.push_back(digits);
  }
  // Eviction runs before the insert, so the entry being added can never be chosen.
  if (kept_.size() >= kMaxKept) {
    auto oldest = kept_.end();
    for (auto i = kept_.begin(); i != kept_.end(); ++i)
      if (!i->user && (oldest == kept_.end() || i->used < oldest->used)) oldest = i;
    if (oldest != kept_.end()) {
      SQLFreeHandle(SQL_HANDLE_STMT, oldest->h);
      kept_.erase(oldest);
    }
  }
  k.used = ++useClock_;
  return &kept_.insert(sql, std::move(k)).value();
}

namespace {

// The type groups below decide whether a described marker type replaces the type a value would
// otherwise be bound as.
bool IsCharType(SQLSMALLINT t) {
  return t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_LONGVARCHAR || t == SQL_WCHAR || t == SQL_WVARCHAR ||
         t == SQL_WLONGVARCHAR;
}
bool IsBinaryType(SQLSMALLINT t) { return t == SQL_BINARY || t == SQL_VARBINARY || t == SQL_LONGVARBINARY; }
bool IsNumberType(SQLSMALLINT t) {
  return t == SQL_BIT || t == SQL_TINYINT || t == SQL_SMALLINT || t == SQL_INTEGER || t == SQL_BIGINT ||
         t == SQL_DECIMAL || t == SQL_NUMERIC || t == SQL_REAL || t == SQL_FLOAT || t == SQL_DOUBLE;
}

// A value bound to a statement marker, with the storage the driver reads it from.
struct OdbcValue {
  SQLBIGINT i = 0;
  double d = 0;
  QByteArray bytes;
  QString text;
  // The byte length of bytes or text, 0 for fixed-size values, or SQL_NULL_DATA. The driver reads
  // this field and the value buffers only at execution time, so an OdbcValue must keep its address
  // until then.
  SQLLEN ind = 0;
};

// Binds v to marker at of h: NULL, a 64-bit integer, a double, binary bytes, else UTF-16 text with its
// length in bytes, so that NUL characters stay. described is the SQL type the driver gives the marker
// (0: unknown): a text goes as that type where it is no character or binary type (a date, a number
// kept as text, a boolean), so that the driver converts it; a number goes as a numeric type it gives.
SQLRETURN BindOdbcValue(SQLHSTMT h, SQLUSMALLINT at, const QVariant &v, SQLSMALLINT described,
                        SQLSMALLINT describedDigits, OdbcValue &x) {
  switch (v.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
      break;
    case QMetaType::Bool: case QMetaType::Int: case QMetaType::UInt: case QMetaType::Short:
    case QMetaType::UShort: case QMetaType::Char: case QMetaType::SChar: case QMetaType::UChar:
    case QMetaType::Long: case QMetaType::LongLong: case QMetaType::ULong: case QMetaType::ULongLong: {
      // An unsigned value above the qint64 maximum does not fit SQLBIGINT, so it goes as decimal
      // text of up to 20 digits: 18446744073709551615 is 20 units, and ind becomes 40 bytes.
      if ((v.typeId() == QMetaType::ULongLong || v.typeId() == QMetaType::ULong) &&
          v.toULongLong() > qulonglong(std::numeric_limits<qint64>::max())) {
        x.text = QString::number(v.toULongLong());
        x.ind = SQLLEN(x.text.size() * 2);
        return SQLBindParameter(h, at, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_DECIMAL, 20, 0,
                                x.text.data(), x.ind, &x.ind);
      }
      // A bool goes as 1 or 0.
      x.i = v.typeId() == QMetaType::Bool ? (v.toBool() ? 1 : 0) : v.toLongLong();
      x.ind = 0;
      // An integer goes as the described integer or decimal type. If the marker is described as a
      // floating type or is not described, the integer goes as SQL_BIGINT and the driver converts
      // it. The column size is 1 for SQL_BIT and 20 otherwise.
      const SQLSMALLINT type = IsNumberType(described) && described != SQL_REAL && described != SQL_FLOAT &&
                                       described != SQL_DOUBLE
                                   ? described
                                   : SQL_BIGINT;
      return SQLBindParameter(h, at, SQL_PARAM_INPUT, SQL_C_SBIGINT, type, type == SQL_BIT ? 1 : 20, 0, &x.i, 0,
                              &x.ind);
    }
    case QMetaType::Double:
    case QMetaType::Float: {
      x.d = v.toDouble();
      x.ind = 0;
      // A double goes as REAL or FLOAT when the marker is described so, and as DOUBLE otherwise.
      const SQLSMALLINT type = described == SQL_REAL || described == SQL_FLOAT ? described : SQL_DOUBLE;
      return SQLBindParameter(h, at, SQL_PARAM_INPUT, SQL_C_DOUBLE, type, 15, 0, &x.d, 0, &x.ind);
    }
    case QMetaType::QByteArray: {
      x.bytes = v.toByteArray();
      x.ind = SQLLEN(x.bytes.size());
      // More than 8000 bytes switches to the long binary type. The column size is at least 1, so
      // an empty array still has a positive size.
      const SQLSMALLINT type = x.bytes.size() > 8000 ? SQL_LONGVARBINARY : SQL_VARBINARY;
      return SQLBindParameter(h, at, SQL_PARAM_INPUT, SQL_C_BINARY, type, SQLULEN(qMax<qsizetype>(x.bytes.size(), 1)),
                              0, x.bytes.data(), x.ind, &x.ind);
    }
    default: {
      // A variant of any other type that reports null falls through to the NULL binding below.
      if (v.isNull()) break;
      x.text = v.toString();
      // The length in bytes is twice the UTF-16 length: "héllo" is 5 units and 10 bytes. More than
      // 4000 units switches to the long wide type.
      x.ind = SQLLEN(x.text.size() * 2);
      SQLSMALLINT type = x.text.size() > 4000 ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
      SQLSMALLINT digits = 0;
      if (described != 0 && !IsCharType(described) && !IsBinaryType(described)) {
        type = described;
        digits = describedDigits;
      }
      return SQLBindParameter(h, at, SQL_PARAM_INPUT, SQL_C_WCHAR, type, SQLULEN(qMax<qsizetype>(x.text.size(), 1)),
                              digits, x.text.data(), x.ind, &x.ind);
    }
  }
  // A NULL needs no buffer, only the indicator. It is bound as the described SQL type, or as
  // VARCHAR when the marker's type is unknown.
  x.ind = SQL_NULL_DATA;
  return SQLBindParameter(h, at, SQL_PARAM_INPUT, SQL_C_CHAR, described ? described : SQL_VARCHAR, 1, 0, nullptr,
                          0, &x.ind);
}

}  // namespace

// Runs a statement prepared once per text, each value bound with its type; texts that cannot be bound
// by position (several statements, markers of their own) or that the driver does not prepare go as text
// with the values written as literals.
std::unique_ptr<Cursor> OdbcConnection::executeTyped(const QString &sql, const QVariantList &params, DbError *err) {
  if (err) err->clear();
  if (!dbc_) {
    SetMessage(err, QStringLiteral("The connection is not open"));
    return nullptr;
  }
  Kept *k = keptStatement(sql, params.size());
  // Texts the cache cannot take go to the base class, which runs them as plain text.
  if (!k) return Connection::executeTyped(sql, params, err);
  if (k->user) {
    // A cursor still reading the statement's last result: that result ends here.
    OdbcCursor *c = k->user;
    k->user = nullptr;
    c->release();
  }
  messages_.clear();
  SQLHSTMT h = k->h;
  // Closes any result still open on the handle and removes the previous bindings before the new
  // values are bound.
  SQLFreeStmt(h, SQL_CLOSE);
  SQLFreeStmt(h, SQL_RESET_PARAMS);
  const size_t n = k->order.size();
  // Sized once and never resized, so no bound element moves before SQLExecute reads it.
  std::vector<OdbcValue> values(n);
  for (size_t i = 0; i < n; ++i) {
    // QList::value gives an invalid QVariant for an index out of range, so that marker is bound as
    // NULL.
    const SQLRETURN rc = BindOdbcValue(h, SQLUSMALLINT(i + 1), params.value(k->order[i]), k->types[i],
                                       k->digits[i], values[i]);
    if (!Ok(rc)) {
      if (err) *err = DiagError(SQL_HANDLE_STMT, h, QStringLiteral("Cannot bind a value"));
      // The bindings are reset so that a later execution does not read buffers from this call.
      SQLFreeStmt(h, SQL_RESET_PARAMS);
      return nullptr;
    }
  }
  // The time-out of now, which may differ from the one the statement was prepared under.
  const SQLULEN secs = commandTimeoutMs_ > 0 ? SQLULEN((commandTimeoutMs_ + 999) / 1000) : 0;
  // 0 means no time-out, so a statement prepared under an earlier time-out loses that limit when
  // none is set now.
  SQLSetStmtAttr(h, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(secs), 0);
  {
    std::lock_guard<std::mutex> lk(mx_);
    running_ = h;
  }
  const SQLRETURN rc = SQLExecute(h);
  if (!Ok(rc) && rc != SQL_NO_DATA) {
    DbError e = DiagError(SQL_HANDLE_STMT, h, QStringLiteral("The statement failed"));
    {
      std::lock_guard<std::mutex> lk(mx_);
      running_ = SQL_NULL_HSTMT;
    }
    SQLFreeStmt(h, SQL_CLOSE);
    SQLFreeStmt(h, SQL_RESET_PARAMS);
    if (e.kind == DbErrorKind::TimedOut)
      e.message = QStringLiteral("The command was stopped after the execution time-out of %1 ms\n%2")
                      .arg(commandTimeoutMs_)
                      .arg(e.message);
    if (err) *err = e;
    // After a lost connection every cached handle is dropped, so the next call prepares its text
    // afresh.
    if (e.kind == DbErrorKind::ConnectionLost) dropKept();
    return nullptr;
  }
  if (rc == SQL_SUCCESS_WITH_INFO) addMessages(SQL_HANDLE_STMT, h);
  auto c = wrap(h, err, true);
  SQLFreeStmt(h, SQL_RESET_PARAMS);  // the values are read: the buffers go with this call
  // Recording the reader lets the next execution of the same text end this result first, and stops
  // eviction from freeing the handle underneath the cursor.
  if (c) k->user = static_cast<OdbcCursor *>(c.get());
  return c;
}

std::unique_ptr<Cursor> OdbcConnection::catalog(OdbcCatalogCall call, const QString &catalog,
                                                const QString &schema, const QString &object,
                                                const QString &extra, DbError *err) {
  // Runs one ODBC catalog function on a fresh statement and wraps its result set in a cursor.
  if (err) err->clear();
  SQLHSTMT h = newStatement(err);
  if (!h) return nullptr;
  // Literal names in pattern arguments: escape "_" and "%".
  auto pat = [&](const QString &s) {
    // Example: with escape "\", "my_tab" becomes "my\_tab", so "_" matches only itself and not any
    // single character.
    if (escape_.isEmpty()) return s;
    QString r;
    for (QChar ch : s) {
      if (ch == QLatin1Char('_') || ch == QLatin1Char('%') || QString(ch) == escape_) r += escape_;
      r += ch;
    }
    return r;
  };
  // Empty texts are passed as null arguments ("any").
  struct Arg {
    QString text;
    bool null;
    // W points into text, so each Arg must live until the catalog call returns; they are locals
    // inside the switch for that reason.
    SQLWCHAR *p() { return null ? nullptr : const_cast<SQLWCHAR *>(W(text)); }
    SQLSMALLINT n() const { return null ? 0 : SQLSMALLINT(text.size()); }
  };
  auto arg = [](const QString &s) { return Arg{s, s.isEmpty()}; };
  Arg cat = arg(catalog), sch = arg(schema), obj = arg(object);
  SQLRETURN rc = SQL_ERROR;
  switch (call) {
    case OdbcCatalogCall::Catalogs: {
      // SQL_ALL_CATALOGS with empty strings in the other arguments is the ODBC form that lists
      // catalogs only; the Schemas case does the same with SQL_ALL_SCHEMAS.
      Arg all{QStringLiteral(SQL_ALL_CATALOGS), false}, empty{QStringLiteral(""), false};
      rc = SQLTablesW(h, all.p(), all.n(), empty.p(), 0, empty.p(), 0, empty.p(), 0);
      break;
    }
    case OdbcCatalogCall::Schemas: {
      Arg all{QStringLiteral(SQL_ALL_SCHEMAS), false}, empty{QStringLiteral(""), false};
      rc = SQLTablesW(h, empty.p(), 0, all.p(), all.n(), empty.p(), 0, empty.p(), 0);
      break;
    }
    case OdbcCatalogCall::Tables: {
      // An empty object name becomes "%", so every table of the schema is listed; extra holds the
      // table-type list.
      Arg s = arg(pat(schema)), o = arg(object.isEmpty() ? QStringLiteral("%") : pat(object)), t = arg(extra);
      rc = SQLTablesW(h, cat.p(), cat.n(), s.p(), s.n(), o.p(), o.n(), t.p(), t.n());
      break;
    }
    case OdbcCatalogCall::Columns: {
      Arg s = arg(pat(schema)), o = arg(pat(object)), c = arg(QString());
      rc = SQLColumnsW(h, cat.p(), cat.n(), s.p(), s.n(), o.p(), o.n(), c.p(), 0);
      break;
    }
    case OdbcCatalogCall::Statistics:
      // Statistics, PrimaryKeys and ForeignKeys take plain identifiers, not patterns, so their
      // names pass unescaped.
      rc = SQLStatisticsW(h, cat.p(), cat.n(), sch.p(), sch.n(), obj.p(), obj.n(), SQL_INDEX_ALL, SQL_QUICK);
      break;
    case OdbcCatalogCall::PrimaryKeys:
      rc = SQLPrimaryKeysW(h, cat.p(), cat.n(), sch.p(), sch.n(), obj.p(), obj.n());
      break;
    case OdbcCatalogCall::ForeignKeys: {
      Arg none = arg(QString());
      // With the primary-key table arguments null and the foreign-key table given, ODBC lists the
      // foreign keys defined in that table.
      rc = SQLForeignKeysW(h, none.p(), 0, none.p(), 0, none.p(), 0, cat.p(), cat.n(), sch.p(), sch.n(), obj.p(),
                           obj.n());
      break;
    }
    case OdbcCatalogCall::Procedures: {
      Arg s = arg(pat(schema)), o = arg(object.isEmpty() ? QStringLiteral("%") : pat(object));
      rc = SQLProceduresW(h, cat.p(), cat.n(), s.p(), s.n(), o.p(), o.n());
      break;
    }
    case OdbcCatalogCall::ProcedureColumns: {
      Arg s = arg(pat(schema)), o = arg(pat(object)), c = arg(QString());
      rc = SQLProcedureColumnsW(h, cat.p(), cat.n(), s.p(), s.n(), o.p(), o.n(), c.p(), 0);
      break;
    }
  }
  if (!Ok(rc)) {
    if (err) *err = DiagError(SQL_HANDLE_STMT, h, QStringLiteral("The catalog function failed"));
    SQLFreeHandle(SQL_HANDLE_STMT, h);
    return nullptr;
  }
  return wrap(h, err);
}

// -------------------------------------------------------------------------------------------- cursor

bool OdbcCursor::describe(DbError *err) {
  // Resets all per-result state so that nextResult() can describe each further result on the same
  // cursor.
  fields_.clear();
  sqlTypes_.clear();
  affected_ = -1;
  atEnd_ = false;
  cols_ = 0;
  if (!Ok(SQLNumResultCols(h_, &cols_))) {
    if (err) *err = DiagError(SQL_HANDLE_STMT, h_, QStringLiteral("Cannot describe the result"));
    return false;
  }
  // A result without columns only reports a row count, which stays -1 when the driver cannot give
  // one.
  if (cols_ <= 0) {
    cols_ = 0;
    SQLLEN n = -1;
    if (Ok(SQLRowCount(h_, &n))) affected_ = n;
    return true;
  }
  for (SQLSMALLINT i = 1; i <= cols_; ++i) {
    SQLWCHAR name[512];
    SQLSMALLINT nameLen = 0, type = 0, digits = 0, nullable = SQL_NULLABLE_UNKNOWN;
    SQLULEN size = 0;
    if (!Ok(SQLDescribeColW(h_, i, name, SQLSMALLINT(std::size(name)), &nameLen, &type, &size, &digits,
                            &nullable))) {
      if (err) *err = DiagError(SQL_HANDLE_STMT, h_, QStringLiteral("Cannot describe the result"));
      return false;
    }
    FieldDef f;
    f.name = FromW(name, qMin<qsizetype>(nameLen, qsizetype(std::size(name)) - 1));
    f.nullable = nullable != SQL_NO_NULLS;
    // Clamped to the int range, since drivers may report very large sizes for unlimited lengths.
    const int sz = size > SQLULEN(0x7FFFFFFF) ? 0x7FFFFFFF : int(size);
    switch (type) {
      case SQL_CHAR: case SQL_WCHAR:
        f.type = FieldType::FixedWideChar; f.size = sz; break;
      case SQL_VARCHAR: case SQL_WVARCHAR:
        // A declared size of zero or above 65535 is treated as a memo instead of a sized string.
        f.type = (sz <= 0 || sz > 65535) ? FieldType::WideMemo : FieldType::WideString; f.size = sz; break;
      case SQL_LONGVARCHAR: case SQL_WLONGVARCHAR:
        f.type = FieldType::WideMemo; break;
      case SQL_DECIMAL: case SQL_NUMERIC:
        f.type = FieldType::FMTBcd; f.precision = sz; f.scale = digits; break;
      case SQL_TINYINT: f.type = FieldType::Shortint; break;
      case SQL_SMALLINT: f.type = FieldType::Smallint; break;
      case SQL_INTEGER: f.type = FieldType::Integer; break;
      case SQL_BIGINT: f.type = FieldType::Largeint; break;
      case SQL_BIT: f.type = FieldType::Boolean; break;
      case SQL_REAL: f.type = FieldType::Single; break;
      case SQL_FLOAT: case SQL_DOUBLE: f.type = FieldType::Float; break;
      case SQL_TYPE_DATE: case SQL_DATE: f.type = FieldType::Date; break;
      case SQL_TYPE_TIME: case SQL_TIME: f.type = FieldType::Time; break;
      case SQL_TYPE_TIMESTAMP: case SQL_TIMESTAMP: f.type = FieldType::DateTime; break;
      case SQL_BINARY: f.type = FieldType::Bytes; f.size = sz; break;
      case SQL_VARBINARY:
        f.type = (sz <= 0 || sz > 65535) ? FieldType::Blob : FieldType::VarBytes; f.size = sz; break;
      case SQL_LONGVARBINARY: f.type = FieldType::Blob; break;
      case SQL_GUID: f.type = FieldType::Guid; f.size = 38; break;
      // Any SQL type not listed here is read as text.
      default: f.type = FieldType::WideMemo; break;
    }
    SQLWCHAR buf[256];
    SQLSMALLINT len = 0;
    // The base table and column names are optional; the lengths come back in bytes and are clamped
    // to the 255 units that fit the buffer.
    if (Ok(SQLColAttributeW(h_, i, SQL_DESC_BASE_TABLE_NAME, buf, SQLSMALLINT(sizeof buf), &len, nullptr)))
      f.originTable = FromW(buf, qMin<qsizetype>(len / qsizetype(sizeof(SQLWCHAR)), 255));
    if (Ok(SQLColAttributeW(h_, i, SQL_DESC_BASE_COLUMN_NAME, buf, SQLSMALLINT(sizeof buf), &len, nullptr)))
      f.originColumn = FromW(buf, qMin<qsizetype>(len / qsizetype(sizeof(SQLWCHAR)), 255));
    fields_.append(f);
    sqlTypes_.push_back(type);
  }
  return true;
}

bool OdbcCursor::readChunks(SQLSMALLINT cType, int col, QByteArray *data, bool *isNull, DbError *err) {
  // Calls SQLGetData until it returns SQL_SUCCESS or SQL_NO_DATA; each truncated call (success
  // with info) has filled the buffer except for the terminator. A 70000-byte binary value arrives
  // as 32768, 32768 and 4464 bytes. Text arrives 32766 bytes at a time for UTF-16 and 32767 bytes
  // for UTF-8.
  char buf[32768];
  *isNull = false;
  for (;;) {
    SQLLEN ind = 0;
    const SQLRETURN rc = SQLGetData(h_, SQLUSMALLINT(col + 1), cType, buf, sizeof buf, &ind);
    if (rc == SQL_NO_DATA) break;
    if (!Ok(rc)) {
      if (err) *err = DiagError(SQL_HANDLE_STMT, h_, QStringLiteral("Cannot read a value"));
      return false;
    }
    if (ind == SQL_NULL_DATA) {
      *isNull = true;
      return true;
    }
    const qsizetype terminator = cType == SQL_C_WCHAR ? 2 : cType == SQL_C_CHAR ? 1 : 0;
    qsizetype got;
    // SQL_NO_TOTAL means the driver does not know how much remains, so a full chunk is assumed.
    if (ind == SQL_NO_TOTAL || ind > SQLLEN(sizeof buf) - terminator)
      got = qsizetype(sizeof buf) - terminator;
    else
      got = qsizetype(ind);
    // Rounds down to an even byte count so a chunk never ends in the middle of a UTF-16 unit.
    if (cType == SQL_C_WCHAR) got &= ~qsizetype(1);
    data->append(buf, got);
    if (rc == SQL_SUCCESS) break;
  }
  return true;
}

bool OdbcCursor::readCell(RowSet &out, int col, DbError *err) {
  // Each fixed-size type is read with one SQLGetData call in a matching C type. Dates and
  // timestamps become text zero-padded to four digits for the year and two for each other part;
  // times carry no fraction, and timestamps use FractionText for theirs.
  const FieldDef &f = fields_[col];
  SQLLEN ind = 0;
  auto failed = [&] {
    if (err) *err = DiagError(SQL_HANDLE_STMT, h_, QStringLiteral("Cannot read a value"));
    return false;
  };
  switch (f.type) {
    case FieldType::Shortint: case FieldType::Smallint: case FieldType::Integer: case FieldType::Largeint:
    case FieldType::Boolean: {
      SQLBIGINT v = 0;
      if (!Ok(SQLGetData(h_, SQLUSMALLINT(col + 1), SQL_C_SBIGINT, &v, sizeof v, &ind))) return failed();
      if (ind == SQL_NULL_DATA) out.appendNull(col); else out.appendInt(col, v);
      return true;
    }
    case FieldType::Single: case FieldType::Float: {
      double v = 0;
      if (!Ok(SQLGetData(h_, SQLUSMALLINT(col + 1), SQL_C_DOUBLE, &v, sizeof v, &ind))) return failed();
      if (ind == SQL_NULL_DATA) out.appendNull(col); else out.appendDouble(col, v);
      return true;
    }
    case FieldType::Date: {
      SQL_DATE_STRUCT d{};
      if (!Ok(SQLGetData(h_, SQLUSMALLINT(col + 1), SQL_C_TYPE_DATE, &d, sizeof d, &ind))) return failed();
      if (ind == SQL_NULL_DATA) out.appendNull(col);
      else out.appendText(col, QStringLiteral("%1-%2-%3").arg(d.year, 4, 10, QLatin1Char('0')).arg(TwoDigits(d.month), TwoDigits(d.day)));
      return true;
    }
    case FieldType::Time: {
      SQL_TIME_STRUCT t{};
      if (!Ok(SQLGetData(h_, SQLUSMALLINT(col + 1), SQL_C_TYPE_TIME, &t, sizeof t, &ind))) return failed();
      if (ind == SQL_NULL_DATA) out.appendNull(col);
      else out.appendText(col, TwoDigits(t.hour) + QLatin1Char(':') + TwoDigits(t.minute) + QLatin1Char(':') + TwoDigits(t.second));
      return true;
    }
    case FieldType::DateTime: {
      SQL_TIMESTAMP_STRUCT t{};
      if (!Ok(SQLGetData(h_, SQLUSMALLINT(col + 1), SQL_C_TYPE_TIMESTAMP, &t, sizeof t, &ind))) return failed();
      if (ind == SQL_NULL_DATA) out.appendNull(col);
      else
        out.appendText(col, QStringLiteral("%1-%2-%3 %4:%5:%6")
                                .arg(t.year, 4, 10, QLatin1Char('0'))
                                .arg(TwoDigits(t.month), TwoDigits(t.day), TwoDigits(t.hour), TwoDigits(t.minute),
                                     TwoDigits(t.second)) +
                                FractionText(t.fraction));
      return true;
    }
    case FieldType::Bytes: case FieldType::VarBytes: case FieldType::Blob: {
      QByteArray data;
      bool isNull = false;
      if (!readChunks(SQL_C_BINARY, col, &data, &isNull, err)) return false;
      if (isNull) out.appendNull(col); else out.appendBytes(col, data.constData(), data.size());
      return true;
    }
    // Decimals are read as character text, so their digits stay exact instead of being rounded
    // through a double.
    case FieldType::FMTBcd: {
      QByteArray data;
      bool isNull = false;
      if (!readChunks(SQL_C_CHAR, col, &data, &isNull, err)) return false;
      if (isNull) out.appendNull(col); else out.appendUtf8(col, data.constData(), data.size());
      return true;
    }
    // Strings, memos, GUIDs and unknown types are read as UTF-16; the byte count is halved to get
    // the number of units.
    default: {
      QByteArray data;
      bool isNull = false;
      if (!readChunks(SQL_C_WCHAR, col, &data, &isNull, err)) return false;
      if (isNull) out.appendNull(col);
      else out.appendText(col, QStringView(reinterpret_cast<const char16_t *>(data.constData()), data.size() / 2));
      return true;
    }
  }
}

qint64 OdbcCursor::fetch(RowSet &out, qint64 maxRows, DbError *err) {
  // Returns the number of rows appended: 0 at the end or for a result without columns, and -1 on
  // error. A negative maxRows fetches everything left. Marking the handle as running lets cancel()
  // stop a long fetch.
  if (err) err->clear();
  if (!h_ || cols_ == 0 || atEnd_) return 0;
  if (conn_) conn_->setRunning(h_);
  qint64 n = 0;
  while (maxRows < 0 || n < maxRows) {
    const SQLRETURN rc = SQLFetch(h_);
    if (rc == SQL_NO_DATA) {
      atEnd_ = true;
      break;
    }
    if (!Ok(rc)) {
      if (err) *err = DiagError(SQL_HANDLE_STMT, h_, QStringLiteral("Cannot fetch a row"));
      // After an error atEnd_ stays set, so later calls return 0.
      atEnd_ = true;
      return -1;
    }
    if (rc == SQL_SUCCESS_WITH_INFO && conn_) conn_->addMessages(SQL_HANDLE_STMT, h_);
    for (int c = 0; c < cols_; ++c) {
      if (!readCell(out, c, err)) {
        // Keep the row set consistent: the rest of the row becomes null.
        for (int r = c; r < cols_; ++r) out.appendNull(r);
        // The failed row is still ended and counted in out, even though the call returns -1.
        out.endRow();
        atEnd_ = true;
        return -1;
      }
    }
    out.endRow();
    ++n;
  }
  return n;
}

bool OdbcCursor::nextResult(DbError *err) {
  // Returns false both at the end of the results, with err cleared, and on failure, with err set.
  // When another result follows, the cursor describes it afresh.
  if (err) err->clear();
  if (!h_) return false;
  const SQLRETURN rc = SQLMoreResults(h_);
  if (rc == SQL_NO_DATA) return false;
  if (!Ok(rc)) {
    if (err) *err = DiagError(SQL_HANDLE_STMT, h_, QStringLiteral("Cannot read the next result"));
    return false;
  }
  if (rc == SQL_SUCCESS_WITH_INFO && conn_) conn_->addMessages(SQL_HANDLE_STMT, h_);
  return describe(err);
}

// -------------------------------------------------------------------------------------- bulk writer

bool OdbcConnection::inTransaction() const {
  // A failed query of the autocommit attribute counts as not being in a transaction.
  if (!dbc_) return false;
  SQLULEN on = SQL_AUTOCOMMIT_ON;
  if (!Ok(SQLGetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, &on, 0, nullptr))) return false;
  return on == SQL_AUTOCOMMIT_OFF;  // manual commit: every statement runs in an open transaction
}

// One prepared INSERT run with arrays of values (SQL_ATTR_PARAMSET_SIZE), a batch of rows per call, the
// arrays bound column by column. A batch ends at kRows rows or when its buffers would pass kBytes. The
// rows go into the session's transaction where one is open (manual commit); otherwise the writer holds
// a transaction of its own, committed by finish() and rolled back when it is given up.
class OdbcBulkWriter final : public BulkWriter {
 public:
  // The default number of rows per batch; bulkWriter passes either this or 1 as maxRows_.
  static constexpr qsizetype kRows = 1000;
  // 4 MiB, that is 4194304 bytes.
  static constexpr qsizetype kBytes = 4 << 20;

  OdbcBulkWriter(OdbcConnection *conn, qsizetype maxRows) : conn_(conn), maxRows_(maxRows) {}
  ~OdbcBulkWriter() override {
    // A writer given up before finish() rolls back its own transaction, and autocommit is switched
    // back on.
    if (ownTx_) endTransaction(SQL_ROLLBACK);
    if (h_) SQLFreeHandle(SQL_HANDLE_STMT, h_);
  }

  // Prepares the insert. False without err when the driver takes no arrays of values.
  bool start(const QString &table, const QStringList &columns, DbError *err) {
    // The table and column names are inserted into the SQL verbatim, so the caller must quote them
    // first.
    h_ = conn_->newStatement(err);
    if (!h_) return false;
    QStringList marks;
    for (qsizetype i = 0; i < columns.size(); ++i) marks << QStringLiteral("?");
    const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                            .arg(table, columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    if (!Ok(SQLPrepareW(h_, const_cast<SQLWCHAR *>(W(sql)), SQLINTEGER(sql.size())))) {
      if (err) *err = DiagError(SQL_HANDLE_STMT, h_, QStringLiteral("Cannot prepare the insert"));
      return false;
    }
    // Returns false without setting err when the driver refuses arrays of maxRows_ values.
    if (!setRows(maxRows_)) return false;
    // Column-wise binding: each column's values lie in one contiguous buffer, one stride apart.
    SQLSetStmtAttr(h_, SQL_ATTR_PARAM_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQLULEN(SQL_PARAM_BIND_BY_COLUMN)), 0);
    // The status array and the processed counter are read by the driver at each execution, so they
    // must keep their addresses. status_ is sized only here, and the writer itself lives behind a
    // unique_ptr.
    status_.resize(size_t(maxRows_));
    SQLSetStmtAttr(h_, SQL_ATTR_PARAM_STATUS_PTR, status_.data(), 0);
    SQLSetStmtAttr(h_, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed_, 0);
    for (SQLUSMALLINT i = 1; i <= SQLUSMALLINT(columns.size()); ++i) {
      SQLSMALLINT type = 0, digits = 0, nullable = 0;
      SQLULEN size = 0;
      // An undescribed marker gets type 0, so run() binds that column by its storage kind alone.
      if (!Ok(SQLDescribeParam(h_, i, &type, &size, &digits, &nullable))) type = digits = 0;
      types_.push_back(type);
      digits_.push_back(digits);
    }
    // Only when autocommit is on does the writer switch it off, which opens a transaction it owns.
    if (!conn_->inTransaction()) {
      if (!Ok(SQLSetConnectAttr(conn_->dbc_, SQL_ATTR_AUTOCOMMIT,
                                reinterpret_cast<SQLPOINTER>(SQLULEN(SQL_AUTOCOMMIT_OFF)), 0))) {
        if (err) *err = DiagError(SQL_HANDLE_DBC, conn_->dbc_, QStringLiteral("Cannot begin a transaction"));
        return false;
      }
      ownTx_ = true;
    }
    return true;
  }

  bool write(const RowSet &rows, DbError *err) override {
    // Splits rows into batches, each bounded by maxRows_ rows and by kBytes. A row costs the sum
    // over columns of max(width, 8) plus the indicator size, where width is the widest cell in
    // that column so far in the batch. With an 8-byte SQLLEN and one column whose widest cell is
    // 100000 bytes, a row costs 100008 bytes: 41 rows use 4100328 bytes, but 42 would pass kBytes,
    // so the batch holds 41 rows.
    const int nc = rows.fieldCount();
    std::vector<qsizetype> width(size_t(nc), 0);
    qsizetype from = 0;
    while (from < rows.rowCount()) {
      // The batch: as many rows as fit kRows and kBytes (one row at the least).
      std::fill(width.begin(), width.end(), 0);
      qsizetype to = from;
      while (to < rows.rowCount() && to - from < maxRows_) {
        qsizetype rowBytes = 0;
        // The widths are updated on a copy, so a row that does not fit leaves the batch's widths
        // unchanged.
        std::vector<qsizetype> w = width;
        for (int c = 0; c < nc; ++c) {
          if (!rows.isNull(to, c)) w[size_t(c)] = qMax(w[size_t(c)], cellWidth(rows, to, c));
          rowBytes += qMax<qsizetype>(w[size_t(c)], 8) + qsizetype(sizeof(SQLLEN));
        }
        if (to > from && (to - from + 1) * rowBytes > kBytes) break;
        width.swap(w);
        ++to;
      }
      // On failure writing stops; rows from earlier batches are already in the transaction.
      if (!run(rows, from, to, width, err)) return false;
      from = to;
    }
    return true;
  }

  bool finish(DbError *err) override {
    // The statement is freed before the transaction ends. A transaction that was already open is
    // left to the caller, uncommitted. When committing the writer's own transaction fails, the
    // rows are rolled back, and err keeps the commit error.
    if (h_) SQLFreeHandle(SQL_HANDLE_STMT, h_);
    h_ = SQL_NULL_HSTMT;
    if (!ownTx_) return true;
    const bool ok = endTransaction(SQL_COMMIT, err);
    if (!ok) endTransaction(SQL_ROLLBACK);
    return ok;
  }

 private:
  // Bytes one value takes in its column's array: UTF-16 text is at most twice its UTF-8 length.
  static qsizetype cellWidth(const RowSet &rows, qsizetype r, int c) {
    // "é" is 2 UTF-8 bytes and gets 4 bytes here. Text takes at least 2 bytes and binary at least
    // 1, so empty values still get room.
    switch (rows.storage(c)) {
      case StorageKind::Int64: return qsizetype(sizeof(SQLBIGINT));
      case StorageKind::Double: return qsizetype(sizeof(double));
      case StorageKind::Text: return qMax<qsizetype>(2 * rows.utf8(r, c).size(), 2);
      case StorageKind::Bytes: return qMax<qsizetype>(rows.bytes(r, c).size(), 1);
    }
    return 8;
  }

  bool setRows(qsizetype n) {
    // Success with info can mean the driver chose a different value, so in that case the size is
    // read back and must equal n exactly.
    const SQLRETURN rc = SQLSetStmtAttr(h_, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN(n)), 0);
    if (!Ok(rc)) return false;
    SQLULEN got = 0;
    return rc == SQL_SUCCESS || (Ok(SQLGetStmtAttr(h_, SQL_ATTR_PARAMSET_SIZE, &got, 0, nullptr)) && got == SQLULEN(n));
  }

  bool endTransaction(SQLSMALLINT how, DbError *err = nullptr) {
    // ownTx_ is cleared first so the destructor does not end the transaction again. Autocommit is
    // switched back on whether or not the commit or rollback worked, and err is set only when it
    // failed.
    ownTx_ = false;
    const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, conn_->dbc_, how);
    if (!Ok(rc) && err) *err = DiagError(SQL_HANDLE_DBC, conn_->dbc_, QStringLiteral("Cannot commit the rows"));
    SQLSetConnectAttr(conn_->dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQLULEN(SQL_AUTOCOMMIT_ON)), 0);
    return Ok(rc);
  }

  // Binds rows [from, to) column by column and runs the insert once for them.
  bool run(const RowSet &rows, qsizetype from, qsizetype to, const std::vector<qsizetype> &width, DbError *err) {
    // The stride is 8 bytes for numbers and otherwise the batch's column width, at least 2 bytes.
    const int nc = rows.fieldCount();
    const qsizetype n = to - from;
    buffers_.resize(size_t(nc));
    ind_.resize(size_t(nc));
    // The old bindings are reset because resizing the buffers may move them.
    SQLFreeStmt(h_, SQL_RESET_PARAMS);
    for (int c = 0; c < nc; ++c) {
      const StorageKind kind = rows.storage(c);
      const qsizetype w = kind == StorageKind::Int64 || kind == StorageKind::Double ? 8 : qMax<qsizetype>(width[size_t(c)], 2);
      QByteArray &buf = buffers_[size_t(c)];
      buf.resize(w * n);
      std::vector<SQLLEN> &ind = ind_[size_t(c)];
      // Every indicator starts as NULL, so a null cell needs nothing written.
      ind.assign(size_t(n), SQL_NULL_DATA);
      qsizetype maxChars = 1;
      for (qsizetype i = 0; i < n; ++i) {
        const qsizetype r = from + i;
        if (rows.isNull(r, c)) continue;
        char *at = buf.data() + i * w;
        switch (kind) {
          case StorageKind::Int64: {
            const SQLBIGINT v = rows.intValue(r, c);
            std::memcpy(at, &v, sizeof v);
            ind[size_t(i)] = 0;
            break;
          }
          case StorageKind::Double: {
            const double v = rows.doubleValue(r, c);
            std::memcpy(at, &v, sizeof v);
            ind[size_t(i)] = 0;
            break;
          }
          case StorageKind::Text: {
            const QByteArrayView u = rows.utf8(r, c);
            const QString t = QString::fromUtf8(u.data(), u.size());
            // The UTF-16 form takes at most twice the UTF-8 byte count, so it fits the width that
            // cellWidth reserved.
            std::memcpy(at, t.utf16(), size_t(t.size()) * 2);
            ind[size_t(i)] = SQLLEN(t.size() * 2);
            // maxChars is the largest text length in UTF-16 units, or the largest binary length in
            // bytes, and at least 1; it becomes the column size of the binding.
            maxChars = qMax(maxChars, t.size());
            break;
          }
          case StorageKind::Bytes: {
            const QByteArrayView b = rows.bytes(r, c);
            if (b.size()) std::memcpy(at, b.data(), size_t(b.size()));
            ind[size_t(i)] = SQLLEN(b.size());
            maxChars = qMax(maxChars, b.size());
            break;
          }
        }
      }
      const SQLSMALLINT described = types_[size_t(c)];
      SQLSMALLINT cType = SQL_C_SBIGINT, sqlType = SQL_BIGINT, digits = 0;
      SQLULEN size = 20;
      switch (kind) {
        case StorageKind::Int64:
          if (IsNumberType(described) && described != SQL_REAL && described != SQL_FLOAT && described != SQL_DOUBLE)
            sqlType = described;
          break;
        case StorageKind::Double:
          cType = SQL_C_DOUBLE;
          sqlType = described == SQL_REAL || described == SQL_FLOAT ? described : SQL_DOUBLE;
          size = 15;
          break;
        case StorageKind::Text:
          cType = SQL_C_WCHAR;
          // A single text longer than 4000 units switches the whole column to the long wide type
          // for this batch.
          sqlType = maxChars > 4000 ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
          if (described != 0 && !IsCharType(described) && !IsBinaryType(described)) {
            sqlType = described;  // a date, a number kept as text: the driver converts it
            digits = digits_[size_t(c)];
          }
          size = SQLULEN(maxChars);
          break;
        case StorageKind::Bytes:
          cType = SQL_C_BINARY;
          sqlType = maxChars > 8000 ? SQL_LONGVARBINARY : SQL_VARBINARY;
          size = SQLULEN(maxChars);
          break;
      }
      // The buffer length passed is w, the distance between the column's elements in column-wise
      // binding.
      if (!Ok(SQLBindParameter(h_, SQLUSMALLINT(c + 1), SQL_PARAM_INPUT, cType, sqlType, size, digits, buf.data(),
                               SQLLEN(w), ind.data()))) {
        if (err) *err = DiagError(SQL_HANDLE_STMT, h_, QStringLiteral("Cannot bind the values"));
        return false;
      }
    }
    // Sets the array size to this batch's row count, which is smaller for the last batch.
    if (!setRows(n)) {
      if (err) *err = DiagError(SQL_HANDLE_STMT, h_, QStringLiteral("Cannot set the number of rows"));
      return false;
    }
    {
      std::lock_guard<std::mutex> lk(conn_->mx_);
      // Marked as running so that cancel() can stop the insert.
      conn_->running_ = h_;
    }
    // Statuses are reset to unused so that rows the driver did not process are not read as results
    // from the previous batch.
    std::fill(status_.begin(), status_.end(), SQLUSMALLINT(SQL_PARAM_UNUSED));
    processed_ = 0;
    const SQLRETURN rc = SQLExecute(h_);
    {
      std::lock_guard<std::mutex> lk(conn_->mx_);
      conn_->running_ = SQL_NULL_HSTMT;
    }
    // Any processed row with status SQL_PARAM_ERROR fails the batch, even when SQLExecute itself
    // returned success with info.
    bool failed = !Ok(rc) && rc != SQL_NO_DATA;
    for (qsizetype i = 0; !failed && i < n && i < qsizetype(processed_); ++i)
      failed = status_[size_t(i)] == SQL_PARAM_ERROR;
    if (failed) {
      if (err) *err = DiagError(SQL_HANDLE_STMT, h_, QStringLiteral("The rows could not be inserted"));
      SQLFreeStmt(h_, SQL_CLOSE);
      return false;
    }
    SQLFreeStmt(h_, SQL_CLOSE);
    return true;
  }

  OdbcConnection *conn_;
  // The row limit per batch: kRows, or 1 for a driver that must take one row per call.
  qsizetype maxRows_;
  SQLHSTMT h_ = SQL_NULL_HSTMT;
  // True while the writer holds a transaction it opened itself.
  bool ownTx_ = false;
  std::vector<SQLSMALLINT> types_, digits_;
  // One value buffer and one indicator array per column, reused from batch to batch.
  std::vector<QByteArray> buffers_;
  std::vector<std::vector<SQLLEN>> ind_;
  // Has maxRows_ entries, so it can hold a status for every row of the largest batch.
  std::vector<SQLUSMALLINT> status_;
  SQLULEN processed_ = 0;
};

std::unique_ptr<BulkWriter> OdbcConnection::bulkWriter(const QString &table, const QStringList &columns,
                                                       const FieldDefs &, DbError *err) {
  // Without an open connection, err reports a lost connection.
  if (!dbc_) {
    SetMessage(err, QStringLiteral("The connection is not open"), DbErrorKind::ConnectionLost);
    return nullptr;
  }
  // The SQLite ODBC driver takes arrays of values but misreads the lengths of binary values in them
  // after the first row, and breaks characters beyond the BMP in statement texts: its rows go one per
  // call, still bound.
  const bool oneRow = info(SQL_DBMS_NAME).contains(QLatin1String("SQLite"), Qt::CaseInsensitive);
  // A DBMS whose name contains "SQLite" gets a limit of one row per batch.
  auto w = std::make_unique<OdbcBulkWriter>(this, oneRow ? 1 : OdbcBulkWriter::kRows);
  if (!w->start(table, columns, err)) return nullptr;  // without err: the driver takes no arrays
  return w;
}

// ---------------------------------------------------------------------------------------- factories

ConnectionPtr CreateOdbcConnection(const QString &driverId) {
  // An empty id becomes "ODBC", the generic defaults.
  return std::make_unique<OdbcConnection>(driverId.isEmpty() ? QStringLiteral("ODBC") : driverId);
}

// True only for connections created by this driver.
bool IsOdbcConnection(const Connection &c) { return dynamic_cast<const OdbcConnection *>(&c) != nullptr; }

std::unique_ptr<Cursor> OdbcCatalog(Connection &c, OdbcCatalogCall call, const QString &catalog,
                                    const QString &schema, const QString &object, DbError *err,
                                    const QString &extra) {
  // For a connection from another driver, err is set and nullptr is returned.
  auto *o = dynamic_cast<OdbcConnection *>(&c);
  if (!o) {
    SetMessage(err, QStringLiteral("Not an ODBC connection"));
    return nullptr;
  }
  return o->catalog(call, catalog, schema, object, extra, err);
}

QString OdbcCurrentCatalog(Connection &c) {
  // Empty for a connection from another driver.
  auto *o = dynamic_cast<OdbcConnection *>(&c);
  return o ? o->currentCatalog() : QString();
}

QString OdbcDbmsName(Connection &c) {
  // The DBMS name the driver reports; empty for a connection from another driver or when the
  // connection is closed.
  auto *o = dynamic_cast<OdbcConnection *>(&c);
  return o ? o->info(SQL_DBMS_NAME) : QString();
}

}  // namespace qrv::dal
