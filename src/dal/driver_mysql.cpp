/*
 * Implements a MySQL/MariaDB driver for the data layer on top of the C client library.
 * MySqlConnection owns one client handle. execute returns a MySqlCursor that streams rows with
 * mysql_use_result, and only one such cursor may read from the handle at a time, so each new
 * command first drains and detaches the active one. executeTyped keeps prepared statements per
 * text for statements that return no rows, and sends other texts as text with literal values. Each
 * command is bracketed by cmd_.begin and cmd_.end, with kill, which stops the query from a second
 * connection built from the saved login, given as the stop action. MySqlBulkWriter inserts whole
 * RowSets by array binding where the server allows it, and FieldOf maps client column metadata to
 * FieldDef.
 */
#include "dal/driver_mysql.h"

#include <mysql.h>

#include <QByteArray>
#include <QHash>
#include <limits>
#include <mutex>
#include <vector>

#include "dal/dalutil.h"
#include "dal/metadata_reader.h"
#include "dal/placeholders.h"

namespace qrv::dal {

namespace {

// Compared with a column's charsetnr in FieldOf to choose byte types over text types.
constexpr unsigned kBinaryCharset = 63;

void LibraryInit() {
  // call_once runs the library setup once per process, even when connections open on several
  // threads at the same moment.
  static std::once_flag once;
  std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

// Everything needed to open a connection, kept for the second connection that stops a query.
struct Login {
  // Kept as UTF-8 bytes because the client calls take C strings; an empty host becomes localhost
  // in Connect.
  QByteArray host, user, password, database;
  unsigned port = 0;
  // Seconds for the connect timeout; open replaces the 15 only with a positive LoginTimeout, and
  // kill uses 5.
  unsigned timeout = 15;
};

// Opens a client handle; nullptr with err set on failure.
MYSQL *Connect(const Login &l, bool withDatabase, DbError *err) {
  LibraryInit();
  MYSQL *m = mysql_init(nullptr);
  if (!m) {
    SetError(err, QStringLiteral("Out of memory"), 0, QString(), DbErrorKind::ConnectFailed);
    return nullptr;
  }
  // The option call needs a pointer to a modifiable value, and l is const, so the timeout is
  // copied.
  unsigned timeout = l.timeout;
  mysql_optionsv(m, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  // utf8mb4 matches the toUtf8 and fromUtf8 conversions used for every text sent and read.
  mysql_optionsv(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  unsigned noInfile = 0;
  // Passing 0 turns LOCAL INFILE off for this handle.
  mysql_optionsv(m, MYSQL_OPT_LOCAL_INFILE, &noInfile);
  // These flags let one text hold several statements; the cursor then walks their results with
  // nextResult and drain.
  const unsigned long flags = CLIENT_MULTI_STATEMENTS | CLIENT_MULTI_RESULTS;
  // The database is selected only when asked for and named, so kill can connect without one.
  if (!mysql_real_connect(m, l.host.isEmpty() ? "localhost" : l.host.constData(), l.user.constData(),
                          l.password.constData(),
                          withDatabase && !l.database.isEmpty() ? l.database.constData() : nullptr, l.port,
                          nullptr, flags)) {
    const unsigned code = mysql_errno(m);
    // The message reads as the server text followed by "[Error code, SQLSTATE state]", the same
    // form error() builds.
    SetError(err, QStringLiteral("%1 [Error %2, SQLSTATE %3]")
                      .arg(QString::fromUtf8(mysql_error(m)))
                      .arg(code)
                      .arg(QString::fromLatin1(mysql_sqlstate(m))),
             int(code), QString::fromLatin1(mysql_sqlstate(m)),
             code == 1049 ? DbErrorKind::ObjectNotFound : DbErrorKind::ConnectFailed, int(code));
    // Also gives this code the shared ErrObjectNotFound number, as error() does for the same code.
    if (code == 1049 && err) err->code = ErrObjectNotFound;
    // The handle is closed on failure, so callers see either a connected handle or nullptr.
    mysql_close(m);
    return nullptr;
  }
  return m;
}

class MySqlConnection;

// Streams the results of one text command. It is owned by the caller, but the connection keeps a
// raw pointer to it in active_ until it is drained, detached or destroyed.
class MySqlCursor final : public Cursor {
 public:
  explicit MySqlCursor(MySqlConnection *conn) : conn_(conn) {}
  ~MySqlCursor() override;

  // Takes up the result of the statement the server has just run; false with err set on failure.
  bool load(DbError *err);

  bool hasRows() const override { return hasRows_; }
  const FieldDefs &fields() const override { return fields_; }
  qint64 rowsAffected() const override { return affected_; }
  qint64 fetch(RowSet &out, qint64 maxRows, DbError *err) override;
  bool nextResult(DbError *err) override;

  // Reads and drops the rest of the command.
  void drain();
  // Cuts the cursor off from the connection: the destructor then calls no cursorGone, and done_
  // makes drain and nextResult do nothing.
  void detach() {
    if (res_) mysql_free_result(res_);
    conn_ = nullptr;
    res_ = nullptr;
    done_ = true;
  }

 private:
  bool fail(DbError *err);
  void finishSet();

  // Null after detach; every method checks it before touching the handle.
  MySqlConnection *conn_;
  // The streaming result of the current row set, or null between sets and after the end.
  MYSQL_RES *res_ = nullptr;
  bool hasRows_ = false;
  // True once the last result of the command has been read and cmd_ has been ended.
  bool done_ = false;
  // -1 for a row result or when the client reports no count.
  qint64 affected_ = -1;
  FieldDefs fields_;
  // 1 where the column is BIT, so fetch decodes its bytes into an integer instead of reading them
  // as text.
  std::vector<quint8> bits_;  // per column: BIT values arrive as big-endian bytes
};

// The end of a prepared statement that returns no rows: what it changed.
class MySqlDoneCursor final : public Cursor {
 public:
  // Holds only the count read right after execution; fetch and nextResult are empty because the
  // statement's results were already freed.
  explicit MySqlDoneCursor(qint64 affected) : affected_(affected) {}
  bool hasRows() const override { return false; }
  const FieldDefs &fields() const override { return fields_; }
  qint64 rowsAffected() const override { return affected_; }
  qint64 fetch(RowSet &, qint64, DbError *) override { return 0; }
  bool nextResult(DbError *) override { return false; }

 private:
  qint64 affected_;
  FieldDefs fields_;
};

// A value bound to a prepared statement, with the storage its MYSQL_BIND points into.
struct BoundValue {
  // MYSQL_BIND points into these members, so each BoundValue must stay in place until the
  // statement has executed.
  qint64 i = 0;
  double d = 0;
  QByteArray bytes;
  unsigned long length = 0;
};

// Binds v to b (its storage in x): NULL, a 64-bit integer (unsigned beyond the signed range), a double, a
// binary string for a QByteArray, else UTF-8 text with its length, so that NUL characters stay.
void BindValue(const QVariant &v, MYSQL_BIND &b, BoundValue &x) {
  // Starts from a zeroed bind so that is_null, length and is_unsigned are clear unless set below.
  b = MYSQL_BIND();
  // Moves the bytes into x, so the buffer and length pointers refer to storage that lives as long
  // as x.
  auto bindBytes = [&](QByteArray ABytes, enum_field_types AType) {
    x.bytes = std::move(ABytes);
    x.length = static_cast<unsigned long>(x.bytes.size());
    b.buffer_type = AType;
    b.buffer = x.bytes.data();
    b.buffer_length = x.length;
    b.length = &x.length;
  };
  switch (v.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
      b.buffer_type = MYSQL_TYPE_NULL;
      return;
    case QMetaType::Bool:
      x.i = v.toBool() ? 1 : 0;
      break;
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::Short: case QMetaType::UShort:
    case QMetaType::Char: case QMetaType::SChar: case QMetaType::UChar: case QMetaType::Long:
    case QMetaType::LongLong:
      x.i = v.toLongLong();
      break;
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
      const qulonglong u = v.toULongLong();
      x.i = qint64(u);
      // For example, 2^63 is stored in x.i as -2^63; the flag tells the server to read the 64 bits
      // as unsigned, so the value arrives unchanged.
      b.is_unsigned = u > qulonglong(std::numeric_limits<qint64>::max());
      break;
    }
    case QMetaType::Double:
    case QMetaType::Float:
      x.d = v.toDouble();
      b.buffer_type = MYSQL_TYPE_DOUBLE;
      b.buffer = &x.d;
      return;
    case QMetaType::QByteArray:
      bindBytes(v.toByteArray(), MYSQL_TYPE_BLOB);
      return;
    // Strings, dates and other types go as their toString text; a null variant of such a type is
    // bound as NULL.
    default:
      if (v.isNull()) b.buffer_type = MYSQL_TYPE_NULL;
      else bindBytes(v.toString().toUtf8(), MYSQL_TYPE_STRING);
      return;
  }
  // Shared end of the Bool and integer cases, which only filled x.i.
  b.buffer_type = MYSQL_TYPE_LONGLONG;
  b.buffer = &x.i;
}

// True when a text is a CALL, whose results a prepared statement would bring back in ways the save
// does not read: such texts go as text.
bool IsCall(const QString &sql) {
  const QString t = sql.trimmed();
  // For example, "CALL p()" and "call" match, but "callers" does not, because its fifth character
  // is a letter.
  return t.startsWith(QLatin1String("call"), Qt::CaseInsensitive) && (t.size() == 4 || !t[4].isLetterOrNumber());
}

class MySqlConnection final : public Connection {
 public:
  ~MySqlConnection() override { close(); }

  QString driverId() const override { return QStringLiteral("MySQL"); }

  bool open(const ConnParams &params, DbError *err) override {
    // Closing first releases any earlier handle, cursor and prepared statements before a reopen.
    close();
    Login l;
    l.host = params.value(QStringLiteral("Server")).toUtf8();
    l.user = params.value(QStringLiteral("User_Name")).toUtf8();
    l.password = params.value(QStringLiteral("Password")).toUtf8();
    l.database = params.value(QStringLiteral("Database")).toUtf8();
    l.port = params.value(QStringLiteral("Port")).toUInt();
    bool ok = false;
    // A missing or non-numeric LoginTimeout, or a zero, keeps the default of 15.
    const unsigned t = params.value(QStringLiteral("LoginTimeout")).toUInt(&ok);
    if (ok && t > 0) l.timeout = t;
    MYSQL *m = Connect(l, true, err);
    if (!m) return false;
    MY_CHARSET_INFO cs;
    mysql_get_character_set_info(m, &cs);
    // FieldOf divides byte lengths by this to get character counts; 4 is used when the library
    // reports 0.
    mbMax_ = cs.mbmaxlen > 0 ? int(cs.mbmaxlen) : 4;
    // kill reads my_, login_ and threadId_ under the same mutex, possibly from another thread, so
    // they are set together.
    std::lock_guard<std::mutex> lk(handleMx_);
    my_ = m;
    login_ = l;
    // The server-side id that kill names in KILL QUERY.
    threadId_ = mysql_thread_id(m);
    lost_ = false;
    return true;
  }

  void close() override {
    // The cursor is detached before the handle closes, so it never reads a freed handle later.
    if (active_) active_->detach();
    active_ = nullptr;
    cmd_.end();
    dropPrepared();
    std::lock_guard<std::mutex> lk(handleMx_);
    if (my_) mysql_close(my_);
    my_ = nullptr;
  }

  bool isOpen() const override { return my_ != nullptr && !lost_; }

  // The connection is open and no earlier result still reads from it (its rest is fetched first).
  bool readyForCommand(DbError *err) {
    if (!my_ || lost_) {
      SetError(err, QStringLiteral("The connection is not open"), 0, QString(), DbErrorKind::ConnectionLost);
      return false;
    }
    if (active_) {
      active_->drain();
      active_->detach();
      active_ = nullptr;
    }
    return true;
  }

  std::unique_ptr<Cursor> execute(const QString &sql, DbError *err) override {
    if (!readyForCommand(err)) return nullptr;
    // Cleared so that messages_ holds only the warnings of this command.
    messages_.clear();
    // Starts the command's time limit with kill as the action that stops it.
    cmd_.begin(commandTimeoutMs_, [this] { kill(); });
    const QByteArray q = sql.toUtf8();
    auto c = std::make_unique<MySqlCursor>(this);
    // Set before the query runs, so error paths and the cursor's destructor can find it.
    active_ = c.get();
    if (mysql_real_query(my_, q.constData(), q.size()) != 0) {
      DbError e;
      // error() maps the code to a kind and may set lost_.
      error(&e);
      if (err) *err = e;
      active_ = nullptr;
      cmd_.end();
      return nullptr;
    }
    DbError e;
    if (!c->load(&e)) {
      if (err) *err = e;
      // Returning nullptr destroys c; its destructor calls cursorGone, which clears active_ and
      // ends cmd_.
      return nullptr;
    }
    return c;
  }

  // Runs a statement prepared once per text, each value bound with its type. Texts the server does not
  // prepare (several statements, commands outside the prepared protocol) and statements that return
  // rows go as text with the values written as literals.
  std::unique_ptr<Cursor> executeTyped(const QString &sql, const QVariantList &params, DbError *err) override {
    if (!readyForCommand(err)) return nullptr;
    DbError e;
    // Three outcomes: a statement, nullptr with e set (the connection is lost), or nullptr without
    // e (send as text).
    Prepared *p = prepared(sql, params.size(), &e);
    if (!p) {
      if (e.isError()) {
        if (err) *err = e;
        return nullptr;
      }
      // Prepare errors other than a lost connection also land here, so the server reports them on
      // the text run.
      return Connection::executeTyped(sql, params, err);
    }
    // Row-returning statements go as text because only a MySqlCursor reads rows, and it works only
    // on text results.
    if (p->rows) return Connection::executeTyped(sql, params, err);
    const size_t n = p->order.size();
    // Both vectors are sized once and not resized afterwards, so the pointers BindValue stores
    // stay valid through execution.
    std::vector<MYSQL_BIND> binds(n);
    std::vector<BoundValue> values(n);
    // order[i] is the index in params of the value for the i-th "?"; QList::value gives an invalid
    // QVariant for an index out of range, which binds as NULL.
    for (size_t i = 0; i < n; ++i) BindValue(params.value(p->order[i]), binds[i], values[i]);
    MYSQL_STMT *st = p->stmt;
    messages_.clear();
    // No command has begun yet, so there is no cmd_.end on this path.
    if (mysql_stmt_bind_param(st, binds.data())) {
      stmtError(st, err);
      return nullptr;
    }
    cmd_.begin(commandTimeoutMs_, [this] { kill(); });
    const bool failed = mysql_stmt_execute(st) != 0;
    if (failed) {
      stmtError(st, &e);
      cmd_.end();
      if (err) *err = e;
      // After a lost connection the cached statement handles cannot be used again, so all of them
      // are closed.
      if (lost_) dropPrepared();
      return nullptr;
    }
    // Read before the loop below steps over further results of the statement.
    const my_ulonglong a = mysql_stmt_affected_rows(st);
    while (mysql_stmt_more_results(st) && mysql_stmt_next_result(st) == 0) mysql_stmt_free_result(st);
    mysql_stmt_free_result(st);
    // A stopped statement can finish without an error, so the stop is checked and reported here.
    if (cmd_.cancelled() || cmd_.timedOut()) {
      cmd_.explainStop(&e);
      cmd_.end();
      if (err) *err = e;
      return nullptr;
    }
    cmd_.end();
    collectWarnings();
    return std::make_unique<MySqlDoneCursor>(a == my_ulonglong(-1) ? -1 : qint64(a));
  }

  void cancel() override {
    // kill runs only when cmd_ accepts the request.
    if (cmd_.requestCancel()) kill();
  }

  QString clientVersion() const override { return QString::fromLatin1(mysql_get_client_info()); }
  QString serverVersion() const override {
    return my_ ? QString::fromLatin1(mysql_get_server_info(my_)) : QString();
  }
  MetadataReader *metadata() override {
    // Created on first use and kept for the life of the connection.
    if (!meta_) meta_ = CreateMySqlMetadataReader(*this);
    return meta_.get();
  }
  std::unique_ptr<BulkWriter> bulkWriter(const QString &table, const QStringList &columns, const FieldDefs &fields,
                                         DbError *err) override;
  // Ends a streaming result still open, before a statement of another kind runs.
  void dropActive() {
    if (active_) {
      active_->drain();
      active_->detach();
      active_ = nullptr;
    }
  }

  QString quoteLiteral(const QVariant &value) const override {
    // Only strings, dates and times are escaped by the client; other values, null values and
    // values on a closed connection use the base quoting.
    if (!my_ || value.isNull() || !value.isValid() ||
        (value.typeId() != QMetaType::QString && value.typeId() != QMetaType::QDate &&
         value.typeId() != QMetaType::QTime && value.typeId() != QMetaType::QDateTime))
      return Connection::quoteLiteral(value);
    // The client escapes as the session's sql_mode wants (backslashes, or only quotes).
    const QByteArray in = value.toString().toUtf8();
    // Twice the input plus one is the largest output the escaping can produce, with its
    // terminating NUL.
    QByteArray out(in.size() * 2 + 1, Qt::Uninitialized);
    const unsigned long n = mysql_real_escape_string(my_, out.data(), in.constData(), in.size());
    // If the client reports failure with -1, the base quoting is used.
    if (n == static_cast<unsigned long>(-1)) return Connection::quoteLiteral(value);
    out.truncate(qsizetype(n));
    return u'\'' + QString::fromUtf8(out) + u'\'';
  }
  QString quoteIdentifier(const QString &name) const override {
    // For example, a`b becomes `a``b`.
    QString s = name;
    s.replace(u'`', QLatin1String("``"));
    return u'`' + s + u'`';
  }

  MYSQL *my() const { return my_; }
  int mbMax() const { return mbMax_; }
  // Reads the status flags that the client updates from each server reply.
  bool inTransaction() const override { return my_ && (my_->server_status & SERVER_STATUS_IN_TRANS); }
  CommandState &cmd() { return cmd_; }
  // Called by a cursor's destructor; it matters only while that cursor is still the active one.
  void cursorGone(MySqlCursor *c) {
    if (active_ == c) {
      active_->drain();
      active_ = nullptr;
      cmd_.end();
    }
  }
  void commandDone() {
    cmd_.end();
  }

  // Reports the handle's last error through the shared mapping below.
  void error(DbError *err) { error(mysql_errno(my_), mysql_error(my_), mysql_sqlstate(my_), err); }
  void stmtError(MYSQL_STMT *st, DbError *err) {
    error(mysql_stmt_errno(st), mysql_stmt_error(st), mysql_stmt_sqlstate(st), err);
  }
  void error(unsigned code, const char *message, const char *sqlState, DbError *err) {
    const QString state = QString::fromLatin1(sqlState);
    DbErrorKind kind = DbErrorKind::Other;
    int shown = int(code);
    switch (code) {
      // These codes are reported as ObjectNotFound and shown with the shared ErrObjectNotFound
      // number.
      case 1146: case 1049: case 1051: case 1054: case 1305: case 1091:
        kind = DbErrorKind::ObjectNotFound;
        shown = ErrObjectNotFound;
        break;
      // These codes mark the connection lost, so isOpen turns false and readyForCommand refuses
      // further commands.
      case 2006: case 2013: case 2055: case 1927:
        kind = DbErrorKind::ConnectionLost;
        lost_ = true;
        break;
      default: break;
    }
    // The server's code is kept as the last argument even when shown is replaced.
    SetError(err, QStringLiteral("%1 [Error %2, SQLSTATE %3]").arg(QString::fromUtf8(message)).arg(code).arg(state),
             shown, state, kind, int(code));
    // Other errors also go through cmd_.explainStop; a lost connection skips that step.
    if (kind != DbErrorKind::ConnectionLost) cmd_.explainStop(err);
  }

  // After the last result of a command: the warnings of its last statement become messages.
  void collectWarnings() {
    // Runs only after the last result, since SHOW WARNINGS is a new command and needs a free
    // handle.
    if (!my_ || mysql_warning_count(my_) == 0) return;
    if (mysql_query(my_, "SHOW WARNINGS") != 0) return;
    if (MYSQL_RES *r = mysql_store_result(my_)) {
      // Each row gives its first three columns (level, code, message) as one "level code: message"
      // line; NULL cells become empty text.
      while (MYSQL_ROW row = mysql_fetch_row(r))
        if (mysql_num_fields(r) >= 3)
          messages_.append(QStringLiteral("%1 %2: %3")
                               .arg(QString::fromUtf8(row[0] ? row[0] : ""), QString::fromUtf8(row[1] ? row[1] : ""),
                                    QString::fromUtf8(row[2] ? row[2] : "")));
      mysql_free_result(r);
    }
  }

 private:
  // A statement kept prepared for its text: the value index of each "?", and whether it returns rows.
  struct Prepared {
    MYSQL_STMT *stmt = nullptr;
    // The value index for each "?" in the positional text.
    std::vector<int> order;
    bool rows = false;
    // Stamp from useClock_, refreshed on each use; the lowest stamp is evicted first.
    quint64 used = 0;
  };
  // Limit on statements held at once; the next new text evicts the least recently used.
  static constexpr int kMaxPrepared = 64;

  // The prepared statement of sql, prepared on first use. nullptr without err where the text goes as
  // text instead; nullptr with err when the connection is lost.
  Prepared *prepared(const QString &sql, qsizetype count, DbError *err) {
    auto it = prepared_.find(sql);
    if (it != prepared_.end()) {
      // A hit refreshes the stamp, so texts in steady use are not evicted.
      it->used = ++useClock_;
      return &it.value();
    }
    // CALL texts are never prepared and always go as text.
    if (IsCall(sql)) return nullptr;
    // The last argument is true when backslash escapes are on for the session, so the conversion
    // reads quoted text as the server will.
    PositionalSql pos = ToPositional(sql, count, !(my_->server_status & SERVER_STATUS_NO_BACKSLASH_ESCAPES));
    // An empty result means the text cannot be made positional; it goes as text.
    if (pos.sql.isEmpty()) return nullptr;
    MYSQL_STMT *st = mysql_stmt_init(my_);
    if (!st) return nullptr;
    const QByteArray q = pos.sql.toUtf8();
    if (mysql_stmt_prepare(st, q.constData(), static_cast<unsigned long>(q.size())) != 0) {
      const unsigned code = mysql_stmt_errno(st);
      // Only these codes set err (and through error(), lost_); any other prepare failure leaves
      // err clear, so the text is sent as text.
      if (code == 2006 || code == 2013 || code == 2055) stmtError(st, err);
      mysql_stmt_close(st);
      if (lost_) dropPrepared();
      return nullptr;
    }
    // A count that differs from the marks found means the order cannot be trusted, so the text
    // goes as text.
    if (mysql_stmt_param_count(st) != pos.order.size()) {
      mysql_stmt_close(st);
      return nullptr;
    }
    if (prepared_.size() >= kMaxPrepared) {
      // Linear search for the lowest stamp, at most 64 entries.
      auto oldest = prepared_.begin();
      for (auto i = prepared_.begin(); i != prepared_.end(); ++i)
        if (i->used < oldest->used) oldest = i;
      mysql_stmt_close(oldest->stmt);
      prepared_.erase(oldest);
    }
    Prepared p;
    p.stmt = st;
    p.order = std::move(pos.order);
    // Statements with result columns are cached as well, so later calls skip preparing and go
    // straight to text.
    p.rows = mysql_stmt_field_count(st) > 0;
    p.used = ++useClock_;
    // The pointer into the hash stays valid only until prepared_ is next changed.
    return &prepared_.insert(sql, std::move(p)).value();
  }

  void dropPrepared() {
    for (const Prepared &p : std::as_const(prepared_)) mysql_stmt_close(p.stmt);
    prepared_.clear();
  }

  // Stops the running statement from a second connection.
  void kill() {
    // The login and id are copied under the mutex, then the slow connect runs without holding it.
    Login l;
    unsigned long id;
    {
      std::lock_guard<std::mutex> lk(handleMx_);
      if (!my_) return;
      l = login_;
      id = threadId_;
    }
    // A short timeout so a stop on a server that cannot be reached does not hang the caller for
    // long.
    l.timeout = 5;
    DbError e;
    MYSQL *k = Connect(l, false, &e);
    if (!k) return;
    // KILL QUERY ends the statement but leaves the session of my_ open.
    const QByteArray q = "KILL QUERY " + QByteArray::number(quint64(id));
    mysql_query(k, q.constData());
    mysql_close(k);
  }

  // The client handle; null when closed. Its pointer changes only under handleMx_.
  MYSQL *my_ = nullptr;
  Login login_;
  unsigned long threadId_ = 0;
  int mbMax_ = 4;
  bool lost_ = false;
  std::mutex handleMx_;
  CommandState cmd_;
  // The cursor that may still be reading from my_, or null; at most one is active.
  MySqlCursor *active_ = nullptr;
  std::unique_ptr<MetadataReader> meta_;
  QHash<QString, Prepared> prepared_;
  // Increases on each lookup or prepare to give the stamps used for eviction.
  quint64 useClock_ = 0;
};

// Maps client column metadata to a FieldDef: lengths come in bytes and are turned into characters
// for text types.
FieldDef FieldOf(const MYSQL_FIELD &m, int mbMax) {
  FieldDef f;
  f.name = QString::fromUtf8(m.name, int(m.name_length));
  const bool isUnsigned = m.flags & UNSIGNED_FLAG;
  const bool binary = m.charsetnr == kBinaryCharset;
  // For example, a length of 400 with mbMax 4 gives 100 characters.
  const int chars = int(m.length / unsigned(mbMax > 0 ? mbMax : 1));
  switch (m.type) {
    case MYSQL_TYPE_TINY:
      // A TINY of display length 1 is read as Boolean; other TINY columns are Byte or Shortint by
      // sign.
      f.type = m.length == 1 ? FieldType::Boolean : isUnsigned ? FieldType::Byte : FieldType::Shortint;
      break;
    case MYSQL_TYPE_SHORT: f.type = isUnsigned ? FieldType::Word : FieldType::Smallint; break;
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONG: f.type = isUnsigned ? FieldType::LongWord : FieldType::Integer; break;
    case MYSQL_TYPE_LONGLONG:
      if (isUnsigned) {
        // Values above the signed range would not fit an integer: keep them exact as text.
        f.type = FieldType::FMTBcd;
        f.precision = 20;
      } else {
        f.type = FieldType::Largeint;
      }
      break;
    case MYSQL_TYPE_YEAR: f.type = FieldType::Smallint; break;
    case MYSQL_TYPE_FLOAT: f.type = FieldType::Single; break;
    case MYSQL_TYPE_DOUBLE: f.type = FieldType::Float; break;
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
      f.type = FieldType::FMTBcd;
      f.scale = int(m.decimals);
      // Length counts the decimal point and the sign; for example, length 12, 2 decimals, signed
      // gives precision 12 - 1 - 1 = 10 and scale 2.
      f.precision = int(m.length) - (m.decimals > 0 ? 1 : 0) - (isUnsigned ? 0 : 1);
      if (f.precision < f.scale) f.precision = f.scale;
      break;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE: f.type = FieldType::Date; break;
    case MYSQL_TYPE_TIME: f.type = FieldType::Time; break;
    case MYSQL_TYPE_DATETIME: f.type = FieldType::DateTime; break;
    case MYSQL_TYPE_TIMESTAMP: f.type = FieldType::TimeStamp; break;
    case MYSQL_TYPE_BIT:
      // BIT(1) becomes Boolean; wider BIT columns become 64-bit integers that fetch builds from
      // their bytes.
      f.type = m.length == 1 ? FieldType::Boolean : FieldType::Largeint;
      break;
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_VAR_STRING:
      if (binary) {
        f.type = FieldType::VarBytes;
        f.size = int(m.length);
      } else {
        f.type = FieldType::WideString;
        f.size = chars;
      }
      break;
    case MYSQL_TYPE_STRING:
      if (binary) {
        f.type = FieldType::Bytes;
        f.size = int(m.length);
      } else if (m.flags & (ENUM_FLAG | SET_FLAG)) {
        f.type = FieldType::WideString;
        f.size = chars;
      } else {
        f.type = FieldType::FixedWideChar;
        f.size = chars;
      }
      break;
    case MYSQL_TYPE_ENUM:
    case MYSQL_TYPE_SET:
      f.type = FieldType::WideString;
      f.size = chars;
      break;
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
      f.type = binary ? FieldType::Blob : FieldType::WideMemo;
      break;
    case MYSQL_TYPE_JSON: f.type = FieldType::WideMemo; break;
    case MYSQL_TYPE_GEOMETRY: f.type = FieldType::Blob; break;
    case MYSQL_TYPE_NULL:
      f.type = FieldType::WideString;
      f.size = 1;
      break;
    default: f.type = binary ? FieldType::Blob : FieldType::WideMemo; break;
  }
  f.nullable = !(m.flags & NOT_NULL_FLAG);
  f.autoInc = m.flags & AUTO_INCREMENT_FLAG;
  // A column with an origin table can be traced to its source; one without is taken as an
  // expression and marked read-only.
  if (m.org_table && m.org_table_length > 0) {
    f.originCatalog = QString::fromUtf8(m.db, int(m.db_length));
    f.originTable = QString::fromUtf8(m.org_table, int(m.org_table_length));
    f.originColumn = QString::fromUtf8(m.org_name, int(m.org_name_length));
  } else {
    f.readOnly = true;  // an expression
  }
  return f;
}

MySqlCursor::~MySqlCursor() {
  // A cursor still attached hands its end to the connection, which drains the rest if it is the
  // active one.
  if (conn_) conn_->cursorGone(this);
}

bool MySqlCursor::fail(DbError *err) {
  // Fills a local error first, then drains, so draining cannot overwrite the error handed back.
  DbError e;
  conn_->error(&e);
  if (err) *err = e;
  drain();
  return false;
}

void MySqlCursor::finishSet() {
  if (res_) mysql_free_result(res_);  // reads the rows not fetched
  res_ = nullptr;
}

// Frees the current set, then reads and frees each remaining result so the handle accepts a new
// command, and ends the command.
void MySqlCursor::drain() {
  if (!conn_ || done_) return;
  MYSQL *m = conn_->my();
  finishSet();
  while (mysql_more_results(m) && mysql_next_result(m) == 0)
    if (MYSQL_RES *r = mysql_use_result(m)) mysql_free_result(r);
  done_ = true;
  conn_->commandDone();
}

// Called after the query and after each mysql_next_result; resets the state of the previous set
// before reading the new one.
bool MySqlCursor::load(DbError *err) {
  MYSQL *m = conn_->my();
  hasRows_ = false;
  affected_ = -1;
  fields_.clear();
  bits_.clear();
  // A stopped SLEEP() and the like return normally; the stop is still an error.
  if (conn_->cmd().cancelled() || conn_->cmd().timedOut()) {
    // The waiting result set is read and freed so the later drain can step past it.
    if (mysql_field_count(m) > 0)
      if (MYSQL_RES *r = mysql_use_result(m)) mysql_free_result(r);
    DbError e;
    conn_->cmd().explainStop(&e);
    if (err) *err = e;
    drain();
    return false;
  }
  if (mysql_field_count(m) > 0) {
    // mysql_use_result streams rows from the server, so the handle stays busy until the set is
    // fully read or freed.
    res_ = mysql_use_result(m);
    if (!res_) return fail(err);
    hasRows_ = true;
    const unsigned n = mysql_num_fields(res_);
    const MYSQL_FIELD *fs = mysql_fetch_fields(res_);
    fields_.resize(int(n));
    bits_.assign(n, 0);
    for (unsigned i = 0; i < n; ++i) {
      fields_[int(i)] = FieldOf(fs[i], conn_->mbMax());
      // Recorded per column so fetch can tell BIT bytes from text without looking at the metadata
      // again.
      bits_[i] = fs[i].type == MYSQL_TYPE_BIT;
    }
  } else {
    const my_ulonglong a = mysql_affected_rows(m);
    affected_ = a == my_ulonglong(-1) ? -1 : qint64(a);
    // A command with no further results ends here; otherwise the caller moves on with nextResult.
    if (!mysql_more_results(m)) {
      conn_->collectWarnings();
      done_ = true;
      conn_->commandDone();
    }
  }
  return true;
}

// Appends up to maxRows rows (all when maxRows is negative) and returns their count, or -1 with
// err set on an error or a stop.
qint64 MySqlCursor::fetch(RowSet &out, qint64 maxRows, DbError *err) {
  if (!hasRows_ || !res_ || !conn_) return 0;
  MYSQL *m = conn_->my();
  const int n = int(fields_.size());
  qint64 count = 0;
  while (maxRows < 0 || count < maxRows) {
    MYSQL_ROW row = mysql_fetch_row(res_);
    if (!row) {
      // A null row is either the end of the set or a read error; only mysql_errno tells them
      // apart.
      const bool failed = mysql_errno(m) != 0;
      if (failed) {
        DbError e;
        conn_->error(&e);
        finishSet();
        drain();
        if (err) *err = e;
        return -1;
      }
      finishSet();
      // A stopped statement can end its rows early without an error, so the stop is checked after
      // the set ends.
      if (conn_->cmd().cancelled() || conn_->cmd().timedOut()) {
        DbError e;
        conn_->cmd().explainStop(&e);
        drain();
        if (err) *err = e;
        return -1;
      }
      // When more results follow, done_ stays false and the caller must call nextResult to reach
      // them.
      if (!mysql_more_results(m)) {
        conn_->collectWarnings();
        done_ = true;
        conn_->commandDone();
      }
      break;
    }
    const unsigned long *lens = mysql_fetch_lengths(res_);
    for (int c = 0; c < n; ++c) {
      if (!row[c]) {
        out.appendNull(c);
      } else if (bits_[size_t(c)]) {
        quint64 v = 0;
        for (unsigned long i = 0; i < lens[c]; ++i) v = (v << 8) | quint8(row[c][i]);
        out.appendInt(c, qint64(v));
      } else if (out.storage(c) == StorageKind::Bytes) {
        out.appendBytes(c, row[c], qsizetype(lens[c]));
      } else {
        out.appendFromText(c, row[c], qsizetype(lens[c]));
      }
    }
    out.endRow();
    ++count;
  }
  return count;
}

// Frees the current set and moves to the next result; false when none remains or on failure (with
// err set).
bool MySqlCursor::nextResult(DbError *err) {
  if (done_ || !conn_) return false;
  MYSQL *m = conn_->my();
  finishSet();
  if (!mysql_more_results(m)) {
    conn_->collectWarnings();
    done_ = true;
    conn_->commandDone();
    return false;
  }
  const int rc = mysql_next_result(m);
  // A positive code is an error in the next statement; fail reports it and drains the rest.
  if (rc > 0) return fail(err);
  // A negative code means no further result, the same end as the check above.
  if (rc < 0) {
    done_ = true;
    conn_->commandDone();
    return false;
  }
  return load(err);
}

// One prepared INSERT run with arrays of values (MariaDB's bulk execution), up to kRows rows or kBytes
// of values per call, every column bound as an array; the caller holds the transaction. Servers
// without bulk execution get no writer (the caller inserts by multi-row statements).
class MySqlBulkWriter final : public BulkWriter {
 public:
  // A batch ends at 1000 rows or once its values reach 4 MiB (4 << 20 = 4194304 bytes), whichever
  // comes first.
  static constexpr qsizetype kRows = 1000;
  static constexpr qsizetype kBytes = 4 << 20;

  explicit MySqlBulkWriter(MySqlConnection *conn) : conn_(conn) {}
  ~MySqlBulkWriter() override {
    if (st_) mysql_stmt_close(st_);
  }

  // False without err where the server has no bulk execution.
  bool start(const QString &table, const QStringList &columns, DbError *err) {
    // Any open text result is drained first, because the statement needs a free handle.
    conn_->dropActive();
    st_ = mysql_stmt_init(conn_->my());
    if (!st_) return false;
    MYSQL *m = conn_->my();
    unsigned long extended = 0;
    // The bulk flag sits in the upper 32 bits of the capability set, so it is shifted down to test
    // the extended word. A failed query, or a server that sets CLIENT_MYSQL, also gives no writer.
    if (mariadb_get_infov(m, MARIADB_CONNECTION_EXTENDED_SERVER_CAPABILITIES, &extended) != 0 ||
        (m->server_capabilities & CLIENT_MYSQL) || !(extended & (MARIADB_CLIENT_STMT_BULK_OPERATIONS >> 32)))
      return false;
    QStringList marks;
    // One "?" per column; the table and column names are placed in the text as given.
    for (qsizetype i = 0; i < columns.size(); ++i) marks << QStringLiteral("?");
    const QByteArray sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                               .arg(table, columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")))
                               .toUtf8();
    if (mysql_stmt_prepare(st_, sql.constData(), static_cast<unsigned long>(sql.size())) != 0) {
      conn_->stmtError(st_, err);
      return false;
    }
    return true;
  }

  bool write(const RowSet &rows, DbError *err) override {
    const int nc = rows.fieldCount();
    qsizetype from = 0;
    while (from < rows.rowCount()) {
      qsizetype to = from, bytes = 0;
      // The to == from test lets a batch hold at least one row, even one whose values alone pass
      // kBytes.
      while (to < rows.rowCount() && to - from < kRows && (to == from || bytes < kBytes)) {
        for (int c = 0; c < nc; ++c) {
          if (rows.isNull(to, c)) continue;
          const StorageKind k = rows.storage(c);
          // Text and bytes count their length and every other non-null value counts 8; for
          // example, three non-null Int64 columns give 24 bytes a row, so the 1000-row limit is
          // reached first.
          bytes += k == StorageKind::Text ? rows.utf8(to, c).size() : k == StorageKind::Bytes ? rows.bytes(to, c).size() : 8;
        }
        ++to;
      }
      if (!run(rows, from, to, err)) return false;
      from = to;
    }
    return true;
  }

  bool finish(DbError *) override {
    if (st_) mysql_stmt_close(st_);
    st_ = nullptr;
    return true;
  }

 private:
  // Binds rows [from, to) column-wise: each column's bind points at an array of n values and an
  // array of n indicators. The member vectors hold these arrays until the execute returns.
  bool run(const RowSet &rows, qsizetype from, qsizetype to, DbError *err) {
    const int nc = rows.fieldCount();
    const size_t n = size_t(to - from);
    binds_.assign(size_t(nc), MYSQL_BIND());
    ints_.resize(size_t(nc));
    doubles_.resize(size_t(nc));
    ptrs_.resize(size_t(nc));
    lens_.resize(size_t(nc));
    nulls_.resize(size_t(nc));
    for (int c = 0; c < nc; ++c) {
      const size_t ci = size_t(c);
      MYSQL_BIND &b = binds_[ci];
      std::vector<char> &ind = nulls_[ci];
      // Every row starts as a value; null rows are marked below.
      ind.assign(n, char(STMT_INDICATOR_NONE));
      const StorageKind kind = rows.storage(c);
      switch (kind) {
        case StorageKind::Int64: ints_[ci].resize(n); b.buffer_type = MYSQL_TYPE_LONGLONG; b.buffer = ints_[ci].data(); break;
        case StorageKind::Double: doubles_[ci].resize(n); b.buffer_type = MYSQL_TYPE_DOUBLE; b.buffer = doubles_[ci].data(); break;
        case StorageKind::Text:
        case StorageKind::Bytes:
          ptrs_[ci].resize(n);
          lens_[ci].resize(n);
          b.buffer_type = kind == StorageKind::Text ? MYSQL_TYPE_STRING : MYSQL_TYPE_BLOB;
          b.buffer = ptrs_[ci].data();
          b.length = lens_[ci].data();
          break;
      }
      b.u.indicator = ind.data();
      for (size_t i = 0; i < n; ++i) {
        const qsizetype r = from + qsizetype(i);
        if (rows.isNull(r, c)) {
          ind[i] = char(STMT_INDICATOR_NULL);
          if (kind == StorageKind::Text || kind == StorageKind::Bytes) {
            // Null text and byte cells still get a valid pointer and a zero length beside their
            // NULL indicator.
            ptrs_[ci][i] = const_cast<char *>("");
            lens_[ci][i] = 0;
          }
          continue;
        }
        switch (kind) {
          case StorageKind::Int64: ints_[ci][i] = rows.intValue(r, c); break;
          case StorageKind::Double: doubles_[ci][i] = rows.doubleValue(r, c); break;
          case StorageKind::Text:
          case StorageKind::Bytes: {
            const QByteArrayView v = kind == StorageKind::Text ? rows.utf8(r, c) : rows.bytes(r, c);
            // The pointers refer into rows, which stays unchanged until the execute returns.
            ptrs_[ci][i] = const_cast<char *>(v.size() ? v.data() : "");
            lens_[ci][i] = static_cast<unsigned long>(v.size());
            break;
          }
        }
      }
    }
    // The array size tells the client how many rows each bound array holds.
    unsigned int size = unsigned(n);
    if (mysql_stmt_attr_set(st_, STMT_ATTR_ARRAY_SIZE, &size) || mysql_stmt_bind_param(st_, binds_.data()) ||
        mysql_stmt_execute(st_)) {
      conn_->stmtError(st_, err);
      return false;
    }
    return true;
  }

  MySqlConnection *conn_;
  MYSQL_STMT *st_ = nullptr;
  std::vector<MYSQL_BIND> binds_;
  std::vector<std::vector<long long>> ints_;
  std::vector<std::vector<double>> doubles_;
  std::vector<std::vector<char *>> ptrs_;
  std::vector<std::vector<unsigned long>> lens_;
  std::vector<std::vector<char>> nulls_;
};

// Returns nullptr with err set when the connection is closed or lost. Without err, the caller
// falls back to its own inserts.
std::unique_ptr<BulkWriter> MySqlConnection::bulkWriter(const QString &table, const QStringList &columns,
                                                        const FieldDefs &, DbError *err) {
  if (!my_ || lost_) {
    SetError(err, QStringLiteral("The connection is not open"), 0, QString(), DbErrorKind::ConnectionLost);
    return nullptr;
  }
  auto w = std::make_unique<MySqlBulkWriter>(this);
  if (!w->start(table, columns, err)) return nullptr;  // without err: no bulk execution on this server
  return w;
}

}  // namespace

// Creates a closed connection; open must succeed before any command runs.
ConnectionPtr CreateMySqlConnection() { return std::make_unique<MySqlConnection>(); }

}  // namespace qrv::dal
