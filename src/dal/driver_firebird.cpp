/*
 * Implements the Connection interface over the Firebird client library. It attaches by parameters,
 * runs each statement in a fresh read-committed transaction, and returns results through FbCursor.
 * execute prepares the text as it stands, while executeTyped rewrites $n markers into ? and binds
 * values natively through prepareStatement and bindParam. FbBulkWriter uses those same two methods
 * for one prepared INSERT per load. Cursors register with their connection so close can end them,
 * and guarded wraps server calls with a watchdog thread that cancels them after the command
 * time-out; explain then relabels that cancel as a time-out.
 */
#include "dal/driver_firebird.h"

#include <ibase.h>

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "dal/dalutil.h"
#include "dal/metadata_reader.h"

namespace qrv::dal {

namespace {

// ---------------------------------------------------------------------------------------------- errors

DbError StatusToError(const ISC_STATUS *status) {
  // fb_interpret advances pv through the status vector, giving one message per call until it
  // returns 0. status[1] is the primary code, used as both code and nativeCode. Only isc_cancelled
  // sets a kind here; explain later tells a time-out apart.
  DbError e;
  char buf[1024];
  const ISC_STATUS *pv = status;
  QStringList lines;
  while (fb_interpret(buf, sizeof buf, &pv) > 0) lines << QString::fromUtf8(buf);
  e.message = lines.join(QLatin1Char('\n'));
  if (e.message.isEmpty()) e.message = QStringLiteral("Unknown Firebird error");
  e.code = int(status[1]);
  e.nativeCode = int(status[1]);
  if (status[1] == isc_cancelled) e.kind = DbErrorKind::Cancelled;
  char state[8] = {0};
  fb_sqlstate(state, status);
  e.sqlState = QString::fromLatin1(state);
  return e;
}

// Status-vector form of SetError, beside the text form used for errors the client finds itself.
void SetError(DbError *err, const ISC_STATUS *status) {
  if (err) *err = StatusToError(status);
}

// ------------------------------------------------------------------------------------- parameter blocks

class ParamBlock {
 public:
  // A parameter block: one version byte, then items of tag, one length byte and data.
  explicit ParamBlock(char version) { b_.append(version); }
  void addString(char tag, const QByteArray &v) {
    // Strings are cut to 255 bytes because their length is stored in one byte.
    const QByteArray s = v.left(255);
    b_.append(tag);
    b_.append(char(s.size()));
    b_.append(s);
  }
  // Four bytes, least significant first: 15 becomes 0F 00 00 00.
  void addInt(char tag, int v) {
    b_.append(tag);
    b_.append(char(4));
    for (int i = 0; i < 4; ++i) b_.append(char((v >> (8 * i)) & 0xFF));
  }
  const QByteArray &bytes() const { return b_; }

 private:
  QByteArray b_;
};

// ------------------------------------------------------------------------------------------- XSQLDA

struct Sqlda {
  // Owns a calloc'd XSQLDA and the buffers its variables point into. sqln is the capacity; sqld is
  // the count the server described, which may exceed sqln.
  XSQLDA *da = nullptr;
  std::vector<QByteArray> buffers;
  std::vector<short> inds;

  explicit Sqlda(int n = 20) { allocate(n); }
  ~Sqlda() { std::free(da); }
  Sqlda(const Sqlda &) = delete;
  Sqlda &operator=(const Sqlda &) = delete;

  // Replaces the descriptor, so pointers into the old buffers are lost; bind must run again after
  // describing into it.
  void allocate(int n) {
    std::free(da);
    da = static_cast<XSQLDA *>(std::calloc(1, XSQLDA_LENGTH(n)));
    da->version = SQLDA_VERSION1;
    da->sqln = short(n);
  }
  // Gives every described column a buffer and a null indicator.
  void bind() {
    const int n = da->sqld;
    buffers.assign(size_t(n), QByteArray());
    inds.assign(size_t(n), 0);
    for (int i = 0; i < n; ++i) {
      XSQLVAR &v = da->sqlvar[i];
      int len = v.sqllen;
      // A VARYING value starts with a two-byte length before its data.
      if ((v.sqltype & ~1) == SQL_VARYING) len += 2;
      // Each buffer holds at least 16 bytes: the data length or 8, whichever is larger, plus 8.
      buffers[size_t(i)] = QByteArray(qMax(len, 8) + 8, '\0');
      v.sqldata = buffers[size_t(i)].data();
      v.sqltype |= 1;  // always ask for the null indicator
      v.sqlind = &inds[size_t(i)];
    }
  }
};

// ------------------------------------------------------------------------------------ value conversion

int BytesPerChar(const QByteArray &charset) {
  // Turns byte lengths into character lengths: UTF8 gives 4, UNICODE_FSS gives 3 and every other
  // set gives 1, case ignored. A result above 1 also makes the connection decode and encode text
  // as UTF-8.
  const QByteArray c = charset.toUpper();
  if (c == "UTF8" || c == "UNICODE_FSS") return c == "UTF8" ? 4 : 3;
  return 1;
}

// Example: v = -1234, scale -2 gives digits "1234" and then "-12.34". v = 5, scale -3 pads the
// digits to "0005" and gives "0.005".
QString ScaledToText(qint64 v, int scale) {
  if (scale >= 0) return QString::number(v);
  const bool neg = v < 0;
  // Work on the magnitude as unsigned to survive the smallest 64-bit value.
  quint64 m = neg ? quint64(0) - quint64(v) : quint64(v);
  QString digits = QString::number(m);
  const int s = -scale;
  if (digits.size() <= s) digits = QString(s - digits.size() + 1, QLatin1Char('0')) + digits;
  QString r = digits.left(digits.size() - s) + QLatin1Char('.') + digits.right(s);
  return neg ? QLatin1Char('-') + r : r;
}

QString FractionText(int tenThousandths) {
  if (tenThousandths <= 0) return QString();
  // Ten-thousandths as a fraction without trailing zeros: 1500 gives ".15", 7 gives ".0007", and 0
  // gives an empty text.
  QString f = QStringLiteral("%1").arg(tenThousandths, 4, 10, QLatin1Char('0'));
  while (f.endsWith(QLatin1Char('0'))) f.chop(1);
  return QLatin1Char('.') + f;
}

QString DateText(ISC_DATE d) {
  tm t{};
  // tm counts years from 1900 and months from 0, hence the adjustments below.
  isc_decode_sql_date(&d, &t);
  return QStringLiteral("%1-%2-%3")
      .arg(t.tm_year + 1900, 4, 10, QLatin1Char('0'))
      .arg(t.tm_mon + 1, 2, 10, QLatin1Char('0'))
      .arg(t.tm_mday, 2, 10, QLatin1Char('0'));
}

QString TimeText(ISC_TIME tv) {
  tm t{};
  isc_decode_sql_time(&tv, &t);
  // The remainder below one second is the fraction in the server's ten-thousandths.
  return QStringLiteral("%1:%2:%3")
             .arg(t.tm_hour, 2, 10, QLatin1Char('0'))
             .arg(t.tm_min, 2, 10, QLatin1Char('0'))
             .arg(t.tm_sec, 2, 10, QLatin1Char('0')) +
         FractionText(int(tv % ISC_TIME_SECONDS_PRECISION));
}

// The name prefers the alias, falling back to the column name. Nullability comes from the low bit
// of sqltype, so this must run before Sqlda::bind forces that bit on; both execute and
// prepareStatement describe first and bind after.
FieldDef DescribeVar(const XSQLVAR &v, int bytesPerChar) {
  FieldDef f;
  f.name = QString::fromUtf8(v.aliasname, v.aliasname_length);
  if (f.name.isEmpty()) f.name = QString::fromUtf8(v.sqlname, v.sqlname_length);
  f.originTable = QString::fromUtf8(v.relname, v.relname_length);
  f.originColumn = QString::fromUtf8(v.sqlname, v.sqlname_length);
  f.nullable = (v.sqltype & 1) != 0;
  const int type = v.sqltype & ~1;
  const bool octets = (v.sqlsubtype & 0xFF) == 1;  // character set OCTETS
  switch (type) {
    case SQL_TEXT:
      f.type = octets ? FieldType::Bytes : FieldType::FixedWideChar;
      // sqllen counts bytes, so dividing by bytes per character gives characters: VARCHAR(10) in
      // UTF8 has sqllen 40 and size 10.
      f.size = octets ? v.sqllen : v.sqllen / bytesPerChar;
      break;
    case SQL_VARYING:
      f.type = octets ? FieldType::VarBytes : FieldType::WideString;
      f.size = octets ? v.sqllen : v.sqllen / bytesPerChar;
      break;
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
      // A negative scale makes the integer a fixed-point decimal; precision is the most digits
      // each storage width holds: 4, 9 or 18.
      if (v.sqlscale < 0) {
        f.type = FieldType::FMTBcd;
        f.precision = type == SQL_SHORT ? 4 : type == SQL_LONG ? 9 : 18;
        f.scale = -v.sqlscale;
      } else {
        f.type = type == SQL_SHORT ? FieldType::Smallint : type == SQL_LONG ? FieldType::Integer : FieldType::Largeint;
      }
      break;
    case SQL_FLOAT:
      f.type = FieldType::Single;
      break;
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
      f.type = FieldType::Float;
      break;
    case SQL_TIMESTAMP:
      f.type = FieldType::DateTime;
      break;
    case SQL_TYPE_DATE:
      f.type = FieldType::Date;
      break;
    case SQL_TYPE_TIME:
      f.type = FieldType::Time;
      break;
    case SQL_BOOLEAN:
      f.type = FieldType::Boolean;
      break;
    case SQL_BLOB:
      // Subtype 1 marks a text blob; every other subtype is binary.
      f.type = v.sqlsubtype == 1 ? FieldType::WideMemo : FieldType::Blob;
      break;
    case SQL_NULL:
      f.type = FieldType::WideString;
      // A bare NULL marker with no column type is shown as a one-character text.
      f.size = 1;
      break;
    default:
      f.type = FieldType::Unknown;
      break;
  }
  return f;
}


// The statement text as the server takes it: one statement, no final terminator.
QString OneStatement(const QString &sqlText) {
  // Trailing semicolons are stripped repeatedly, along with whitespace between them: "select 1 ;
  // ;" gives "select 1". Inner semicolons stay, so a multi-statement text reaches the server as
  // one text.
  QString sql = sqlText.trimmed();
  while (sql.endsWith(QLatin1Char(';'))) {
    sql.chop(1);
    sql = sql.trimmed();
  }
  return sql;
}

// Rewrites $1, $2, ... into the server's "?" markers; order receives, per marker, the index of its
// value. Quoted texts, quoted names and comments are copied as they are, and a "$" inside a name
// (RDB$RELATIONS, A$1) is part of the name.
QString PositionalMarkers(const QString &sql, std::vector<int> *order) {
  QString out;
  out.reserve(sql.size());
  const qsizetype n = sql.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar ch = sql[i];
    // An unterminated quote runs to the end of the text; the copy length is clamped there and the
    // loop ends.
    if (ch == u'\'' || ch == u'"') {
      qsizetype end = i + 1;
      while (end < n && sql[end] != ch) ++end;
      out += QStringView(sql).mid(i, qMin(end + 1, n) - i);
      i = end;
      continue;
    }
    // A line comment is copied through its newline, or to the end of the text when none follows.
    if (ch == u'-' && i + 1 < n && sql[i + 1] == u'-') {
      qsizetype end = sql.indexOf(u'\n', i);
      if (end < 0) end = n - 1;
      out += QStringView(sql).mid(i, end - i + 1);
      i = end;
      continue;
    }
    if (ch == u'/' && i + 1 < n && sql[i + 1] == u'*') {
      qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
      end = end < 0 ? n - 1 : end + 1;
      out += QStringView(sql).mid(i, end - i + 1);
      i = end;
      continue;
    }
    const bool inName = i > 0 && (sql[i - 1].isLetterOrNumber() || sql[i - 1] == u'_' || sql[i - 1] == u'$');
    if (ch == u'$' && !inName && i + 1 < n && sql[i + 1].isDigit()) {
      qsizetype end = i + 1;
      while (end < n && sql[end].isDigit()) ++end;
      // Markers are numbered from 1 in the text and stored 0-based, and repeats and gaps are
      // allowed: "$2, $1, $2" gives order 1, 0, 1 and three ? markers.
      order->push_back(sql.mid(i + 1, end - i - 1).toInt() - 1);
      out += u'?';
      i = end - 1;
      continue;
    }
    out += ch;
  }
  return out;
}

// The rows a statement changed, from its record counts; -1 when the statement is of no kind that
// changes rows and reports none.
qint64 ChangedRows(isc_stmt_handle *stmt, int stmtType) {
  // The reply is the item tag, a two-byte length, then entries of tag, two-byte length and value;
  // p starts past the outer header.
  ISC_STATUS_ARRAY st;
  char item = isc_info_sql_records;
  char res[64];
  if (isc_dsql_sql_info(st, stmt, 1, &item, sizeof res, res) || res[0] != isc_info_sql_records) return -1;
  // Only insert, update and delete counts are summed; select counts are ignored. A DML statement
  // reports its sum even when it is zero, while other kinds report one only when it is positive.
  qint64 sum = 0;
  bool any = false;
  const char *p = res + 3;
  while (p < res + sizeof res && *p != isc_info_end) {
    const char tag = *p;
    const int l = isc_vax_integer(p + 1, 2);
    const qint64 n = isc_vax_integer(p + 3, short(l));
    if (tag == isc_info_req_insert_count || tag == isc_info_req_update_count || tag == isc_info_req_delete_count) {
      sum += n;
      any = true;
    }
    p += 3 + l;
  }
  if (stmtType == isc_info_sql_stmt_insert || stmtType == isc_info_sql_stmt_update ||
      stmtType == isc_info_sql_stmt_delete || (any && sum > 0))
    return sum;
  return -1;
}

// The kind of a prepared statement (isc_info_sql_stmt_...); -1 with st set when the server fails.
int StatementType(isc_stmt_handle *stmt, ISC_STATUS *st) {
  char typeItem = isc_info_sql_stmt_type;
  char typeRes[16];
  if (isc_dsql_sql_info(st, stmt, 1, &typeItem, sizeof typeRes, typeRes)) return -1;
  // Returns 0 when the reply carries no type item; callers compare against specific kinds, so 0
  // gets no special handling.
  if (typeRes[0] != isc_info_sql_stmt_type) return 0;
  const int l = isc_vax_integer(typeRes + 1, 2);
  return isc_vax_integer(typeRes + 3, short(l));
}

// ------------------------------------------------------------------------------------- bound values

// One value to bind, from a QVariant or straight from a row set: Text holds UTF-8 bytes, Bytes raw ones.
struct BindValue {
  // bytes is a view into a holder or a row set, whichever the value came from, and must not
  // outlive it.
  enum Kind { Null, Int, Double, Text, Bytes } kind = Null;
  qint64 i = 0;
  double d = 0;
  QByteArrayView bytes;
};

// A variant as a value to bind; a text is converted into holder, which must outlive the value.
BindValue FromVariant(const QVariant &v, QByteArray &holder) {
  BindValue b;
  if (!v.isValid() || v.isNull()) return b;
  switch (v.typeId()) {
    case QMetaType::Bool:
      b.kind = BindValue::Int;
      b.i = v.toBool() ? 1 : 0;
      return b;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Long:
    case QMetaType::LongLong:
      b.kind = BindValue::Int;
      b.i = v.toLongLong();
      return b;
    case QMetaType::ULong:
    case QMetaType::ULongLong:
      // An unsigned value above the signed 64-bit maximum goes as its decimal text, for the server
      // to convert or refuse.
      if (v.toULongLong() <= quint64(std::numeric_limits<qint64>::max())) {
        b.kind = BindValue::Int;
        b.i = qint64(v.toULongLong());
        return b;
      }
      holder = QByteArray::number(v.toULongLong());
      break;
    case QMetaType::Double:
    case QMetaType::Float:
      b.kind = BindValue::Double;
      b.d = v.toDouble();
      return b;
    case QMetaType::QByteArray:
      holder = v.toByteArray();
      b.kind = BindValue::Bytes;
      b.bytes = holder;
      return b;
    case QMetaType::QDateTime:
      // Dates and times become ISO texts, which bindParam's parsers read back into the server's
      // native date, time and timestamp values.
      holder = v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toUtf8();
      break;
    case QMetaType::QDate:
      holder = v.toDate().toString(QStringLiteral("yyyy-MM-dd")).toUtf8();
      break;
    case QMetaType::QTime:
      holder = v.toTime().toString(QStringLiteral("HH:mm:ss.zzz")).toUtf8();
      break;
    default:
      holder = v.toString().toUtf8();
      break;
  }
  b.kind = BindValue::Text;
  b.bytes = holder;
  return b;
}

// A plain decimal text ("-12.3400") as a scaled 64-bit integer; false for anything else and for more
// than 18 significant digits.
bool ParseDecimal(QByteArrayView t, qint64 *mantissa, int *scale) {
  qsizetype i = 0;
  const qsizetype n = t.size();
  while (i < n && t[i] == ' ') ++i;
  bool neg = false;
  if (i < n && (t[i] == '-' || t[i] == '+')) neg = t[i++] == '-';
  quint64 m = 0;
  int digits = 0, frac = 0;
  bool any = false, dot = false;
  for (; i < n; ++i) {
    const char c = t[i];
    if (c == '.' && !dot) {
      dot = true;
      continue;
    }
    if (c < '0' || c > '9') break;
    any = true;
    if (dot) ++frac;
    if (m == 0 && c == '0') continue;
    if (++digits > 18) return false;
    m = m * 10 + quint64(c - '0');
  }
  while (i < n && t[i] == ' ') ++i;
  if (!any || i != n || frac > 18) return false;
  *mantissa = neg ? -qint64(m) : qint64(m);
  *scale = -frac;
  return true;
}

int TwoDigits(QByteArrayView t, qsizetype at) {
  // -1 when two digits do not stand at that position.
  if (at + 2 > t.size() || t[at] < '0' || t[at] > '9' || t[at + 1] < '0' || t[at + 1] > '9') return -1;
  return (t[at] - '0') * 10 + (t[at + 1] - '0');
}

// "yyyy-mm-dd" at the start of t; the length read, 0 when it is none.
qsizetype ParseDate(QByteArrayView t, ISC_DATE *out) {
  if (t.size() < 10 || t[4] != '-' || t[7] != '-') return 0;
  int y = 0;
  for (int i = 0; i < 4; ++i) {
    if (t[i] < '0' || t[i] > '9') return 0;
    y = y * 10 + (t[i] - '0');
  }
  const int m = TwoDigits(t, 5), d = TwoDigits(t, 8);
  // QDate::isValid rejects impossible days such as 2023-02-30, and a bad month or day of -1; year
  // 0 is refused. The 10 returned lets the caller check what follows.
  if (y < 1 || !QDate::isValid(y, m, d)) return 0;
  tm x{};
  x.tm_year = y - 1900;
  x.tm_mon = m - 1;
  x.tm_mday = d;
  isc_encode_sql_date(&x, out);
  return 10;
}

// "hh:mm[:ss[.fraction]]", all of t; a fraction finer than the server's ten-thousandths of a second is
// cut off.
bool ParseTime(QByteArrayView t, ISC_TIME *out) {
  const int h = TwoDigits(t, 0), mi = t.size() > 2 && t[2] == ':' ? TwoDigits(t, 3) : -1;
  if (h < 0 || h > 23 || mi < 0 || mi > 59) return false;
  qsizetype at = 5;
  int s = 0, frac = 0;
  if (at < t.size() && t[at] == ':') {
    s = TwoDigits(t, at + 1);
    if (s < 0 || s > 59) return false;
    at += 3;
    if (at < t.size() && t[at] == '.') {
      ++at;
      int digits = 0;
      for (; at < t.size() && t[at] >= '0' && t[at] <= '9'; ++at, ++digits)
        if (digits < 4) frac = frac * 10 + (t[at] - '0');
      if (digits == 0) return false;
      // Fewer than four digits are scaled up: ".5" becomes 5000.
      for (; digits < 4; ++digits) frac *= 10;
    }
  }
  // Trailing text makes the time invalid.
  if (at != t.size()) return false;
  *out = ISC_TIME(((h * 60 + mi) * 60 + s) * ISC_TIME_SECONDS_PRECISION + frac);
  return true;
}

bool ParseTimestamp(QByteArrayView t, ISC_TIMESTAMP *out) {
  // Accepts a date alone, taken as midnight, or a date followed by a space or T and a time.
  const qsizetype n = ParseDate(t, &out->timestamp_date);
  if (!n) return false;
  if (n == t.size()) {
    out->timestamp_time = 0;
    return true;
  }
  if (t[n] != ' ' && t[n] != 'T') return false;
  return ParseTime(t.sliced(n + 1), &out->timestamp_time);
}

// The character set number that stands for the attachment's own.
constexpr short kAttachmentCharset = 127;

}  // namespace

// ---------------------------------------------------------------------------------------- connection

class FbConnection;

// A prepared statement with the description of its values, held by one cursor or by one load; the
// buffers of the values are reused from one row to the next.
struct FbStatement {
  // The type the server described for each marker; bindParam overwrites the XSQLVAR per value and
  // restores it from here first.
  struct Param {
    short type, len, scale, subtype;
  };
  isc_stmt_handle stmt = 0;
  int type = 0;  // isc_info_sql_stmt_...
  Sqlda in{1}, out{1};
  std::vector<Param> params;
  std::vector<int> order;  // the index of the value of each marker
  std::vector<QByteArray> buffers, holders;
  std::vector<short> inds;
  FieldDefs fields;
  bool inUse = false;  // a cursor runs it

  FbStatement() = default;
  FbStatement(const FbStatement &) = delete;
  FbStatement &operator=(const FbStatement &) = delete;
  // Drops the statement on the server when one was allocated.
  ~FbStatement() {
    if (stmt) {
      ISC_STATUS_ARRAY st;
      isc_dsql_free_statement(st, &stmt, DSQL_drop);
    }
  }
};

// Holds one statement and its transaction until finish. fetch commits when the rows run out and
// rolls back on error, and the destructor commits whatever is left.
class FbCursor : public Cursor {
 public:
  FbCursor(FbConnection *conn, isc_tr_handle tr, isc_stmt_handle stmt, std::unique_ptr<Sqlda> out, bool isSelect,
           bool singleRowReady, qint64 affected, FieldDefs fields);
  // Over a prepared statement of the cursor's own (ps is own's).
  FbCursor(FbConnection *conn, isc_tr_handle tr, FbStatement *ps, std::unique_ptr<FbStatement> own, bool isSelect,
           bool singleRowReady, qint64 affected);
  ~FbCursor() override;

  bool hasRows() const override { return hasRows_; }
  const FieldDefs &fields() const override { return fields_; }
  qint64 rowsAffected() const override { return affected_; }
  qint64 fetch(RowSet &out, qint64 maxRows, DbError *err) override;
  // Each statement gives a single result.
  bool nextResult(DbError *) override { return false; }

  // Ends the statement and its transaction (commit on success, rollback after an error); false with
  // err set when the commit failed (the transaction is then rolled back).
  bool finish(bool commit, DbError *err = nullptr);
  // The connection closes: end everything and forget it.
  void detach() {
    // Rolls back and forgets the connection, so the destructor no longer calls cursorGone on it.
    finish(false);
    conn_ = nullptr;
  }

 private:
  bool appendRow(RowSet &out, DbError *err);
  bool readBlob(ISC_QUAD id, QByteArray *data, DbError *err);

  FbConnection *conn_;
  isc_tr_handle tr_;
  isc_stmt_handle stmt_;
  std::unique_ptr<Sqlda> ownOut_;
  Sqlda *out_;
  FbStatement *ps_ = nullptr;
  std::unique_ptr<FbStatement> ownPs_;
  bool isSelect_;
  bool singleRow_;  // EXECUTE PROCEDURE: one row already in the buffers
  bool hasRows_;
  bool done_ = false;
  qint64 affected_;
  FieldDefs fields_;
};

class FbConnection : public Connection {
 public:
  explicit FbConnection(QString id) : id_(std::move(id)) {}
  ~FbConnection() override { close(); }

  QString driverId() const override { return id_; }
  bool open(const ConnParams &params, DbError *err) override;
  void close() override;
  bool isOpen() const override { return db_ != 0; }
  std::unique_ptr<Cursor> execute(const QString &sql, DbError *err) override;
  std::unique_ptr<Cursor> executeTyped(const QString &sql, const QVariantList &params, DbError *err) override;
  std::unique_ptr<BulkWriter> bulkWriter(const QString &table, const QStringList &columns, const FieldDefs &fields,
                                         DbError *err) override;
  void cancel() override;
  QString clientVersion() const override;
  QString serverVersion() const override { return serverVersion_; }
  MetadataReader *metadata() override {
    if (!meta_) meta_ = CreateFirebirdMetadataReader(*this);
    return meta_.get();
  }

  isc_db_handle *db() { return &db_; }
  const QByteArray &charset() const { return charset_; }
  // UTF8 and UNICODE_FSS text is decoded and encoded as UTF-8; every other character set as
  // Latin-1.
  bool utf8() const { return BytesPerChar(charset_) > 1; }
  QString decode(const char *p, qsizetype n) const {
    return utf8() ? QString::fromUtf8(p, n) : QString::fromLatin1(p, n);
  }
  QByteArray encode(const QString &s) const { return utf8() ? s.toUtf8() : s.toLatin1(); }

  // The one statement of sqlText (a final terminator is not part of it) and a new transaction for it;
  // false with err set when the connection is closed, the text is empty or the server refuses.
  bool beginStatement(const QString &sqlText, QString *sql, isc_tr_handle *tr, DbError *err) {
    // err is cleared first, so success never leaves an earlier error behind.
    if (err) *err = DbError();
    if (!db_) {
      SetError(err, QStringLiteral("The connection is not open"));
      return false;
    }
    *sql = OneStatement(sqlText);
    if (sql->isEmpty()) {
      SetError(err, QStringLiteral("Empty statement"));
      return false;
    }
    ISC_STATUS_ARRAY st;
    if (!startTransaction(tr, st)) {
      SetError(err, st);
      return false;
    }
    return true;
  }
  // Starts a transaction of the kind every statement runs in.
  bool startTransaction(isc_tr_handle *tr, ISC_STATUS *st) {
    // Read-write, read committed with record versions, waiting on lock conflicts.
    static const char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version,
                               isc_tpb_wait};
    return !isc_start_transaction(st, tr, 1, &db_, short(sizeof tpb), tpb);
  }
  // Prepares sql (markers "?") in tr and describes its results and values; nullptr with err set.
  std::unique_ptr<FbStatement> prepareStatement(const QString &sql, isc_tr_handle *tr, DbError *err);
  // Binds value v to the marker k of ps, converted to the type the server described for it; a blob is
  // written in tr.
  bool bindParam(FbStatement &ps, int k, const BindValue &v, isc_tr_handle *tr, DbError *err);

  // A load (bulkWriter) runs: a cancel also stops it between two rows.
  void beginLoad() {
    stopLoad_ = false;
    loading_ = true;
  }
  void endLoad() { loading_ = false; }
  bool loadStopped() const { return stopLoad_; }

  // Called by a cursor's destructor so close does not touch a destroyed cursor.
  void cursorGone(FbCursor *c) {
    std::lock_guard<std::mutex> lk(cursorMx_);
    cursors_.erase(c);
  }

  // Runs fn while a watchdog cancels the command once the command time-out has passed.
  template <class Fn>
  auto guarded(Fn fn) {
    // Busy marks the connection busy and starts the watchdog for the duration of fn. Its
    // destructor stops the watchdog and clears busy_ even when fn throws.
    struct Busy {
      FbConnection *c;
      explicit Busy(FbConnection *c) : c(c) { c->busy_ = true; c->startWatch(); }
      ~Busy() { c->stopWatch(); c->busy_ = false; }
    } busy(this);
    return fn();
  }

 private:
  void startWatch();
  void stopWatch();

 public:
  // Marks a cancelled command's error as a time-out when the watchdog stopped it.
  void explain(DbError *err) const {
    // Only a cancel while the watchdog had fired is relabelled; the time-out in milliseconds is
    // put before the server's message.
    if (err && err->kind == DbErrorKind::Cancelled && timedOut_) {
      err->kind = DbErrorKind::TimedOut;
      err->message = QStringLiteral("The command was stopped after the execution time-out of %1 ms\n%2")
                         .arg(commandTimeoutMs_)
                         .arg(err->message);
    }
  }

 private:

  QString id_;
  isc_db_handle db_ = 0;
  // Copy of the handle that cancel reads from other threads; cleared before the detach.
  std::atomic<isc_db_handle> cancelDb_{0};
  // Set only while guarded runs a server call; cancel sends nothing to the server otherwise.
  std::atomic<bool> busy_{false};
  std::atomic<bool> timedOut_{false};
  QByteArray charset_ = "UTF8";
  QString serverVersion_;
  std::mutex cursorMx_;
  // Open cursors, so close can end their transactions before detaching.
  std::set<FbCursor *> cursors_;

  std::thread watch_;
  std::mutex watchMx_;
  std::condition_variable watchCv_;
  // Guarded by watchMx_; tells the watchdog thread the command finished in time.
  bool watchStop_ = false;

  std::unique_ptr<MetadataReader> meta_;

  // loading_ is set while a bulk load runs; stopLoad_ is the cancel request that write checks
  // between rows.
  std::atomic<bool> loading_{false};
  std::atomic<bool> stopLoad_{false};
  bool writeBlob(isc_tr_handle *tr, QByteArrayView data, ISC_QUAD *id, DbError *err);

  friend class FbCursor;
};

void FbConnection::startWatch() {
  timedOut_ = false;
  // With no time-out no thread starts, and stopWatch then finds nothing to join.
  if (commandTimeoutMs_ <= 0) return;
  {
    std::lock_guard<std::mutex> lk(watchMx_);
    watchStop_ = false;
  }
  const int ms = commandTimeoutMs_;
  watch_ = std::thread([this, ms] {
    std::unique_lock<std::mutex> lk(watchMx_);
    // The thread waits up to ms milliseconds for watchStop_. If stopWatch has not set it by then,
    // the thread marks the time-out and cancels the running command.
    if (!watchCv_.wait_for(lk, std::chrono::milliseconds(ms), [this] { return watchStop_; })) {
      timedOut_ = true;
      cancel();
    }
  });
}

void FbConnection::stopWatch() {
  // No thread is running when no time-out was set.
  if (!watch_.joinable()) return;
  {
    std::lock_guard<std::mutex> lk(watchMx_);
    watchStop_ = true;
  }
  watchCv_.notify_all();
  watch_.join();
}

bool FbConnection::open(const ConnParams &params, DbError *err) {
  // Reopening drops the old attachment and ends its cursors first.
  close();
  QString database = params.value(QStringLiteral("Database")).trimmed();
  const QString server = params.value(QStringLiteral("Server")).trimmed();
  const QString port = params.value(QStringLiteral("Port")).trimmed();
  if (database.isEmpty()) {
    SetError(err, QStringLiteral("No database given: set the Database parameter to a file path or an alias"));
    if (err) err->kind = DbErrorKind::ConnectFailed;
    return false;
  }
  QString target = database;
  // With Server set the target is host[/port]:database: Server=db1, Port=3051,
  // Database=/data/a.fdb gives db1/3051:/data/a.fdb. A Server already containing '/' keeps its own
  // port. Without Server the database text is passed as it is.
  if (!server.isEmpty()) {
    QString host = server;
    if (!port.isEmpty() && !host.contains(QLatin1Char('/'))) host += QLatin1Char('/') + port;
    target = host + QLatin1Char(':') + database;
  }
  const QString cs = params.value(QStringLiteral("CharacterSet")).trimmed();
  // Defaults to UTF8, upper-cased. It is sent as the attachment's character set and decides how
  // text is decoded and encoded.
  charset_ = cs.isEmpty() ? QByteArray("UTF8") : cs.toUpper().toLatin1();

  ParamBlock dpb(isc_dpb_version1);
  const QString user = params.value(QStringLiteral("User_Name"));
  if (!user.isEmpty()) dpb.addString(isc_dpb_user_name, user.toUtf8());
  const QString pwd = params.value(QStringLiteral("Password"));
  if (!pwd.isEmpty()) dpb.addString(isc_dpb_password, pwd.toUtf8());
  dpb.addString(isc_dpb_lc_ctype, charset_);
  const QString role = params.value(QStringLiteral("RoleName"));
  if (!role.isEmpty()) dpb.addString(isc_dpb_sql_role_name, role.toUtf8());
  bool ok = false;
  int loginTimeout = params.value(QStringLiteral("LoginTimeout")).toInt(&ok);
  // LoginTimeout missing, not a number, zero or negative becomes 15.
  if (!ok || loginTimeout <= 0) loginTimeout = 15;
  dpb.addInt(isc_dpb_connect_timeout, loginTimeout);

  const QByteArray block = dpb.bytes();

  ISC_STATUS_ARRAY st;
  const QByteArray name = target.toUtf8();
  isc_db_handle db = 0;
  if (isc_attach_database(st, 0, name.constData(), &db, short(block.size()), block.constData())) {
    SetError(err, st);
    if (err) err->kind = DbErrorKind::ConnectFailed;
    return false;
  }
  // The handle is stored only after a successful attach, so isOpen stays false on failure.
  db_ = db;
  cancelDb_ = db;

  // Server version from the attachment's info.
  char item = isc_info_firebird_version;
  char res[512];
  serverVersion_.clear();
  // The reply is the item tag, a two-byte length, then a count byte and that many length-prefixed
  // strings; only the first string is kept.
  if (!isc_database_info(st, &db_, 1, &item, sizeof res, res) && res[0] == isc_info_firebird_version) {
    const int n = isc_vax_integer(res + 1, 2);
    const char *p = res + 3;
    const int count = quint8(p[0]);
    ++p;
    QStringList parts;
    for (int i = 0; i < count && p < res + 3 + n; ++i) {
      const int l = quint8(p[0]);
      parts << QString::fromLatin1(p + 1, l);
      p += 1 + l;
    }
    serverVersion_ = parts.isEmpty() ? QString() : parts.first();
  }
  return true;
}

void FbConnection::close() {
  // The set is swapped out under the lock, so each detach runs without it.
  std::set<FbCursor *> open;
  {
    std::lock_guard<std::mutex> lk(cursorMx_);
    open.swap(cursors_);
  }
  for (FbCursor *c : open) c->detach();
  if (db_) {
    cancelDb_ = 0;
    ISC_STATUS_ARRAY st;
    isc_detach_database(st, &db_);
    db_ = 0;
  }
}

void FbConnection::cancel() {
  // Reads only atomics, so it may run on any thread. A running load is stopped between rows even
  // when no server call is busy. A server cancel is sent only while guarded marks a call as busy.
  if (loading_) stopLoad_ = true;
  isc_db_handle db = cancelDb_;
  if (!db || !busy_) return;
  ISC_STATUS_ARRAY st;
  fb_cancel_operation(st, &db, fb_cancel_raise);
}

QString FbConnection::clientVersion() const {
  char buf[256] = {0};
  isc_get_client_version(buf);
  return QString::fromLatin1(buf);
}

// Prepares the text as one statement into a 20-column descriptor and describes it again when the
// server reports more columns. A SELECT keeps its transaction open in the returned cursor. Any
// other statement commits at once through finish. A procedure with outputs receives its single row
// through execute2.
std::unique_ptr<Cursor> FbConnection::execute(const QString &sqlText, DbError *err) {
  QString sql;
  isc_tr_handle tr = 0;
  if (!beginStatement(sqlText, &sql, &tr, err)) return nullptr;
  ISC_STATUS_ARRAY st;
  isc_stmt_handle stmt = 0;
  // Frees the statement and rolls the transaction back, so a failed call leaves nothing open on
  // the server.
  auto fail = [&](const ISC_STATUS *s) -> std::unique_ptr<Cursor> {
    SetError(err, s);
    explain(err);
    ISC_STATUS_ARRAY st2;
    if (stmt) isc_dsql_free_statement(st2, &stmt, DSQL_drop);
    if (tr) isc_rollback_transaction(st2, &tr);
    return nullptr;
  };
  if (isc_dsql_allocate_statement(st, &db_, &stmt)) return fail(st);

  auto out = std::make_unique<Sqlda>(20);
  const QByteArray text = encode(sql);
  if (guarded([&] {
        return isc_dsql_prepare(st, &tr, &stmt, 0, text.constData(), SQL_DIALECT_V6, out->da);
      }))
    return fail(st);
  // More columns than the first descriptor holds: enlarged to the reported count and described
  // again.
  if (out->da->sqld > out->da->sqln) {
    out->allocate(out->da->sqld);
    if (isc_dsql_describe(st, &stmt, SQLDA_VERSION1, out->da)) return fail(st);
  }
  const int bpc = BytesPerChar(charset_);
  FieldDefs fields;
  for (int i = 0; i < out->da->sqld; ++i) fields.append(DescribeVar(out->da->sqlvar[i], bpc));
  out->bind();

  const int stmtType = StatementType(&stmt, st);
  if (stmtType < 0) return fail(st);

  if (stmtType == isc_info_sql_stmt_commit || stmtType == isc_info_sql_stmt_rollback ||
      stmtType == isc_info_sql_stmt_start_trans) {
    // Every statement commits on its own; transaction statements have nothing left to do.
    ISC_STATUS_ARRAY st2;
    isc_dsql_free_statement(st2, &stmt, DSQL_drop);
    isc_commit_transaction(st2, &tr);
    // A cursor without statement or transaction; finish only marks it done.
    auto c = std::make_unique<FbCursor>(this, 0, 0, nullptr, false, false, -1, FieldDefs());
    c->finish(true);
    return c;
  }

  const bool isSelect = stmtType == isc_info_sql_stmt_select || stmtType == isc_info_sql_stmt_select_for_upd;
  const bool procRow = stmtType == isc_info_sql_stmt_exec_procedure && out->da->sqld > 0;
  ISC_STATUS rc;
  // execute2 fills the output buffers with the procedure's row in the same call; fetch then
  // returns that row once.
  if (procRow)
    rc = guarded([&] { return isc_dsql_execute2(st, &tr, &stmt, SQLDA_VERSION1, nullptr, out->da); });
  else
    rc = guarded([&] { return isc_dsql_execute(st, &tr, &stmt, SQLDA_VERSION1, nullptr); });
  if (rc) return fail(st);

  const qint64 affected = isSelect ? -1 : ChangedRows(&stmt, stmtType);

  // Registered so close can end the cursor while it is still open.
  auto c = std::make_unique<FbCursor>(this, tr, stmt, std::move(out), isSelect, procRow, affected,
                                      (isSelect || procRow) ? fields : FieldDefs());
  {
    std::lock_guard<std::mutex> lk(cursorMx_);
    cursors_.insert(c.get());
  }
  // On a failed commit the cursor is destroyed here, and its destructor unregisters it.
  if (!isSelect && !procRow && !c->finish(true, err)) return nullptr;
  return c;
}

// ------------------------------------------------------------------------------ values bound natively

std::unique_ptr<FbStatement> FbConnection::prepareStatement(const QString &sql, isc_tr_handle *tr, DbError *err) {
  // On any failure ps is destroyed, which drops the allocated statement.
  auto ps = std::make_unique<FbStatement>();
  ISC_STATUS_ARRAY st;
  auto fail = [&]() -> std::unique_ptr<FbStatement> {
    SetError(err, st);
    explain(err);
    return nullptr;
  };
  if (isc_dsql_allocate_statement(st, &db_, &ps->stmt)) return fail();
  ps->out.allocate(20);
  const QByteArray text = encode(sql);
  if (guarded([&] {
        return isc_dsql_prepare(st, tr, &ps->stmt, 0, text.constData(), SQL_DIALECT_V6, ps->out.da);
      }))
    return fail();
  if (ps->out.da->sqld > ps->out.da->sqln) {
    ps->out.allocate(ps->out.da->sqld);
    if (isc_dsql_describe(st, &ps->stmt, SQLDA_VERSION1, ps->out.da)) return fail();
  }
  const int bpc = BytesPerChar(charset_);
  for (int i = 0; i < ps->out.da->sqld; ++i) ps->fields.append(DescribeVar(ps->out.da->sqlvar[i], bpc));
  ps->out.bind();
  ps->type = StatementType(&ps->stmt, st);
  if (ps->type < 0) return fail();

  // Inputs are described like outputs: 20 first, then again at the reported count.
  ps->in.allocate(20);
  if (isc_dsql_describe_bind(st, &ps->stmt, SQLDA_VERSION1, ps->in.da)) return fail();
  if (ps->in.da->sqld > ps->in.da->sqln) {
    ps->in.allocate(ps->in.da->sqld);
    if (isc_dsql_describe_bind(st, &ps->stmt, SQLDA_VERSION1, ps->in.da)) return fail();
  }
  const int n = ps->in.da->sqld;
  ps->params.resize(size_t(n));
  // Input buffers start at 16 bytes and only grow as values need.
  ps->buffers.assign(size_t(n), QByteArray(16, '\0'));
  ps->holders.assign(size_t(n), QByteArray());
  ps->inds.assign(size_t(n), 0);
  for (int i = 0; i < n; ++i) {
    const XSQLVAR &v = ps->in.da->sqlvar[i];
    ps->params[size_t(i)] = {short(v.sqltype & ~1), v.sqllen, v.sqlscale, v.sqlsubtype};
  }
  return ps;
}

// Writes in 32768-byte segments because a segment length is an unsigned short: 70000 bytes go as
// 32768, 32768 and 4464. Empty data creates an empty blob. The blob is created in tr, so it is
// committed or lost with the statement.
bool FbConnection::writeBlob(isc_tr_handle *tr, QByteArrayView data, ISC_QUAD *id, DbError *err) {
  ISC_STATUS_ARRAY st;
  isc_blob_handle blob = 0;
  if (isc_create_blob2(st, &db_, tr, &blob, id, 0, nullptr)) {
    SetError(err, st);
    return false;
  }
  constexpr qsizetype kSegment = 32768;
  for (qsizetype at = 0; at < data.size(); at += kSegment) {
    const auto len = static_cast<unsigned short>(qMin(kSegment, data.size() - at));
    if (isc_put_segment(st, &blob, len, data.data() + at)) {
      SetError(err, st);
      ISC_STATUS_ARRAY st2;
      isc_cancel_blob(st2, &blob);
      return false;
    }
  }
  if (isc_close_blob(st, &blob)) {
    SetError(err, st);
    return false;
  }
  return true;
}

bool FbConnection::bindParam(FbStatement &ps, int k, const BindValue &v, isc_tr_handle *tr, DbError *err) {
  // The XSQLVAR is reset to the described type before each value, since an earlier value may have
  // set another type. The lambdas below set the type actually sent, and the server converts it to
  // the column's type.
  XSQLVAR &var = ps.in.da->sqlvar[k];
  const FbStatement::Param &p = ps.params[size_t(k)];
  QByteArray &buf = ps.buffers[size_t(k)];
  QByteArray &holder = ps.holders[size_t(k)];
  short &ind = ps.inds[size_t(k)];
  var.sqltype = short(p.type | 1);
  var.sqllen = p.len;
  var.sqlscale = p.scale;
  var.sqlsubtype = p.subtype;
  var.sqlind = &ind;
  var.sqldata = buf.data();
  if (v.kind == BindValue::Null) {
    // An indicator of -1 sends NULL whatever the buffer holds.
    ind = -1;
    return true;
  }
  ind = 0;

  // Sends a native value of the given type, size and scale; the buffer grows when needed and never
  // shrinks.
  auto fixed = [&](short type, const void *data, int size, short scale = 0) {
    if (buf.size() < size) buf.resize(size);
    std::memcpy(buf.data(), data, size_t(size));
    var.sqltype = short(type | 1);
    var.sqllen = short(size);
    var.sqlscale = scale;
    var.sqldata = buf.data();
    return true;
  };
  // A text (or binary string) of any length up to the server's limit, in the character set subtype.
  auto text = [&](QByteArrayView bytes, short subtype) {
    // Longer values are refused with an error naming the 1-based value.
    if (bytes.size() > 32765) {
      SetError(err, QStringLiteral("Value %1 is %2 bytes long, more than a text value holds (32765 bytes)")
                        .arg(k + 1)
                        .arg(bytes.size()));
      return false;
    }
    // The two-byte length goes first, then the bytes.
    const qsizetype need = bytes.size() + 2;
    if (buf.size() < need) buf.resize(need);
    const short len = short(bytes.size());
    std::memcpy(buf.data(), &len, 2);
    if (len) std::memcpy(buf.data() + 2, bytes.data(), size_t(len));
    var.sqltype = SQL_VARYING | 1;
    var.sqllen = qMax<short>(len, 1);
    var.sqlscale = 0;
    var.sqlsubtype = subtype;
    var.sqldata = buf.data();
    return true;
  };
  // The value as the bytes of a text: numbers in their plain form, text in the attachment's character
  // set (raw, as UTF-8, where the target takes bytes), binary values as they are.
  auto bytesOf = [&](bool raw) -> QByteArrayView {
    // Integers and doubles become their decimal text. Text is passed as it is when raw or the
    // attachment is UTF-8, otherwise re-encoded into its character set. Binary values stay as they
    // are.
    switch (v.kind) {
      case BindValue::Int: holder = QByteArray::number(v.i); return holder;
      case BindValue::Double: holder = QByteArray::number(v.d, 'g', 17); return holder;
      case BindValue::Text:
        if (raw || utf8()) return v.bytes;
        holder = encode(QString::fromUtf8(v.bytes));
        return holder;
      default: return v.bytes;
    }
  };
  // What the client cannot convert goes as text: the server converts it, or tells why it cannot.
  auto asText = [&] { return text(bytesOf(false), kAttachmentCharset); };

  switch (p.type) {
    case SQL_TEXT:
    case SQL_VARYING: {
      // Character set OCTETS takes the bytes without re-encoding.
      const bool octets = (p.subtype & 0xFF) == 1;
      return text(bytesOf(octets), p.subtype);
    }
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64: {
      // Integers go as 64-bit values and doubles as doubles; the server scales them and checks the
      // range.
      if (v.kind == BindValue::Int) return fixed(SQL_INT64, &v.i, 8);
      if (v.kind == BindValue::Double) return fixed(SQL_DOUBLE, &v.d, 8);
      qint64 m = 0;
      int scale = 0;
      // Example for a column of scale -2: "12.3" has scale -1 and is scaled up to mantissa 1230 at
      // -2. "12.345" has scale -3, finer than the column, and is sent as given. An integer column
      // takes any text as parsed.
      if (v.kind == BindValue::Text && ParseDecimal(v.bytes, &m, &scale)) {
        // Exact: the digits as given; the server rounds to the column's scale.
        if (scale < p.scale || p.scale >= 0) return fixed(SQL_INT64, &m, 8, short(scale));
        // Fewer decimals than the column: scaled up to its own, when that fits.
        for (int s = scale; s > p.scale; --s) {
          // Scaling up would overflow, so the value goes at its own scale instead.
          if (m > std::numeric_limits<qint64>::max() / 10 || m < std::numeric_limits<qint64>::min() / 10)
            return fixed(SQL_INT64, &m, 8, short(scale));
          m *= 10;
        }
        return fixed(SQL_INT64, &m, 8, p.scale);
      }
      return asText();
    }
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
      // Numbers go as a double; text is parsed after trimming and falls back to server conversion
      // when it is not a number.
      double d = v.kind == BindValue::Int ? double(v.i) : v.d;
      if (v.kind == BindValue::Text) {
        bool ok = false;
        d = v.bytes.toByteArray().trimmed().toDouble(&ok);
        if (!ok) return asText();
      } else if (v.kind == BindValue::Bytes) {
        return asText();
      }
      return fixed(SQL_DOUBLE, &d, 8);
    }
    case SQL_TYPE_DATE: {
      ISC_DATE d;
      // Only a bare date of exactly ten characters is parsed here.
      if (v.kind == BindValue::Text && v.bytes.size() == 10 && ParseDate(v.bytes, &d))
        return fixed(SQL_TYPE_DATE, &d, sizeof d);
      return asText();
    }
    case SQL_TYPE_TIME: {
      ISC_TIME t;
      if (v.kind == BindValue::Text && ParseTime(v.bytes, &t)) return fixed(SQL_TYPE_TIME, &t, sizeof t);
      return asText();
    }
    case SQL_TIMESTAMP: {
      ISC_TIMESTAMP ts;
      if (v.kind == BindValue::Text && ParseTimestamp(v.bytes, &ts)) return fixed(SQL_TIMESTAMP, &ts, sizeof ts);
      return asText();
    }
    case SQL_BOOLEAN: {
      // -1 means undecided; any value still undecided goes as text.
      signed char b = -1;
      if (v.kind == BindValue::Int) b = v.i != 0;
      else if (v.kind == BindValue::Double) b = v.d != 0;
      else if (v.kind == BindValue::Text) {
        const QByteArray t = v.bytes.toByteArray().trimmed().toLower();
        if (t == "true" || t == "t" || t == "1") b = 1;
        else if (t == "false" || t == "f" || t == "0") b = 0;
      }
      if (b < 0) return asText();
      return fixed(SQL_BOOLEAN, &b, 1);
    }
    case SQL_BLOB: {
      // A text blob takes the text in the attachment's character set; a binary one the bytes as they are.
      ISC_QUAD id;
      // A text blob, subtype 1, takes text in the attachment's character set; any other subtype
      // takes raw bytes.
      if (!writeBlob(tr, bytesOf(p.subtype != 1), &id, err)) return false;
      return fixed(SQL_BLOB, &id, sizeof id);
    }
    default:
      return asText();
  }
}

// Rewrites the markers, prepares the statement in a new transaction and binds every marker, then
// executes. Statements that cannot take bound values run as plain text instead.
std::unique_ptr<Cursor> FbConnection::executeTyped(const QString &sqlText, const QVariantList &params, DbError *err) {
  QString sql;
  isc_tr_handle tr = 0;
  if (!beginStatement(sqlText, &sql, &tr, err)) return nullptr;
  ISC_STATUS_ARRAY st;
  // Prepared for this run only and dropped with its cursor: a prepared statement holds its tables, and
  // a change or drop of them by any other session would wait for as long as it stayed. It is dropped
  // before the transaction ends, so that the server hears of it at once.
  std::unique_ptr<FbStatement> own;
  auto rollback = [&] {
    own.reset();
    ISC_STATUS_ARRAY st2;
    if (tr) isc_rollback_transaction(st2, &tr);
  };
  std::vector<int> order;
  own = prepareStatement(PositionalMarkers(sql, &order), &tr, err);
  if (!own) {
    rollback();
    return nullptr;
  }
  own->order = std::move(order);
  const int t = own->type;
  if (t == isc_info_sql_stmt_ddl || t == isc_info_sql_stmt_commit || t == isc_info_sql_stmt_rollback ||
      t == isc_info_sql_stmt_start_trans) {
    // Run as the plain statement it is.
    rollback();
    // The prepared statement and transaction are already dropped. The base class writes the values
    // as literals into the original text and calls execute.
    return Connection::executeTyped(sqlText, params, err);
  }
  FbStatement *ps = own.get();

  for (int k = 0; k < ps->in.da->sqld; ++k) {
    // Marker k takes value order[k]. A marker with no such value, like $3 with two values or $0,
    // is bound as NULL.
    const int at = k < int(ps->order.size()) ? ps->order[size_t(k)] : -1;
    BindValue v;
    if (at >= 0 && at < params.size()) v = FromVariant(params[at], ps->holders[size_t(k)]);
    if (!bindParam(*ps, k, v, &tr, err)) {
      rollback();
      return nullptr;
    }
  }

  const bool isSelect = ps->type == isc_info_sql_stmt_select || ps->type == isc_info_sql_stmt_select_for_upd;
  const bool procRow = ps->type == isc_info_sql_stmt_exec_procedure && ps->out.da->sqld > 0;
  // A statement without markers is executed with no input descriptor.
  XSQLDA *in = ps->in.da->sqld > 0 ? ps->in.da : nullptr;
  const ISC_STATUS rc = guarded([&] {
    return procRow ? isc_dsql_execute2(st, &tr, &ps->stmt, SQLDA_VERSION1, in, ps->out.da)
                   : isc_dsql_execute(st, &tr, &ps->stmt, SQLDA_VERSION1, in);
  });
  if (rc) {
    SetError(err, st);
    explain(err);
    rollback();
    return nullptr;
  }
  const qint64 affected = isSelect ? -1 : ChangedRows(&ps->stmt, ps->type);
  // The cursor takes ownership of the statement and drops it at finish.
  auto c = std::make_unique<FbCursor>(this, tr, ps, std::move(own), isSelect, procRow, affected);
  {
    std::lock_guard<std::mutex> lk(cursorMx_);
    cursors_.insert(c.get());
  }
  if (!isSelect && !procRow && !c->finish(true, err)) return nullptr;
  return c;
}

// One prepared INSERT run for every row with its values bound, all in one transaction of the load's
// own: committed by finish(), rolled back on any failure, on a stop, or when the writer goes unfinished,
// so that the table never keeps part of the rows.
class FbBulkWriter final : public BulkWriter {
 public:
  explicit FbBulkWriter(FbConnection *conn) : conn_(conn) {}
  ~FbBulkWriter() override { end(false, nullptr); }

  // Starts a transaction of the load's own and prepares INSERT INTO table (columns) VALUES (?,
  // ...), with table and column names used as given.
  bool start(const QString &table, const QStringList &columns, DbError *err) {
    ISC_STATUS_ARRAY st;
    if (!conn_->startTransaction(&tr_, st)) {
      SetError(err, st);
      return false;
    }
    const QStringList marks(columns.size(), QStringLiteral("?"));
    ps_ = conn_->prepareStatement(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                      .arg(table, columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                                  &tr_, err);
    if (!ps_) {
      end(false, nullptr);
      return false;
    }
    // Records that this writer called beginLoad, so end calls endLoad exactly once.
    loading_ = true;
    conn_->beginLoad();
    return true;
  }

  bool write(const RowSet &rows, DbError *err) override {
    if (!ps_) {
      SetError(err, QStringLiteral("The load has already ended"));
      return false;
    }
    // Binding covers the smaller of the row set's field count and the statement's marker count.
    const int nc = qMin(rows.fieldCount(), ps_->in.da->sqld);
    const bool ok = conn_->guarded([&] {
      ISC_STATUS_ARRAY st;
      for (qsizetype r = 0; r < rows.rowCount(); ++r) {
        // Checked before each row, so a cancel stops the load between rows.
        if (conn_->loadStopped()) {
          if (err) *err = DbError{CancelledText(), 0, QString(), 0, DbErrorKind::Cancelled};
          return false;
        }
        for (int c = 0; c < nc; ++c) {
          BindValue v;
          if (!rows.isNull(r, c)) {
            switch (rows.storage(c)) {
              case StorageKind::Int64: v.kind = BindValue::Int; v.i = rows.intValue(r, c); break;
              case StorageKind::Double: v.kind = BindValue::Double; v.d = rows.doubleValue(r, c); break;
              case StorageKind::Text: v.kind = BindValue::Text; v.bytes = rows.utf8(r, c); break;
              case StorageKind::Bytes: v.kind = BindValue::Bytes; v.bytes = rows.bytes(r, c); break;
            }
          }
          if (!conn_->bindParam(*ps_, c, v, &tr_, err)) return false;
        }
        if (isc_dsql_execute(st, &tr_, &ps_->stmt, SQLDA_VERSION1, ps_->in.da)) {
          SetError(err, st);
          conn_->explain(err);
          return false;
        }
      }
      return true;
    });
    // Any failure ends the load with a rollback, so later writes report that the load has ended.
    if (!ok) end(false, nullptr);
    return ok;
  }

  bool finish(DbError *err) override { return end(true, err); }

 private:
  bool end(bool commit, DbError *err) {
    // The statement is dropped before the transaction ends. A failed commit is rolled back. A
    // second call finds nothing left and returns true.
    ps_.reset();
    bool ok = true;
    if (tr_) {
      ISC_STATUS_ARRAY st;
      if (!commit) {
        isc_rollback_transaction(st, &tr_);
      } else if (isc_commit_transaction(st, &tr_)) {
        SetError(err, st);
        ok = false;
        ISC_STATUS_ARRAY st2;
        isc_rollback_transaction(st2, &tr_);
      }
      tr_ = 0;
    }
    if (loading_) conn_->endLoad();
    loading_ = false;
    return ok;
  }

  FbConnection *conn_;
  isc_tr_handle tr_ = 0;
  std::unique_ptr<FbStatement> ps_;
  bool loading_ = false;
};

std::unique_ptr<BulkWriter> FbConnection::bulkWriter(const QString &table, const QStringList &columns,
                                                     const FieldDefs &, DbError *err) {
  // The field definitions are not used; bindParam converts each value to the type the server
  // described.
  if (err) *err = DbError();
  if (!db_) {
    SetError(err, QStringLiteral("The connection is not open"));
    return nullptr;
  }
  auto w = std::make_unique<FbBulkWriter>(this);
  if (!w->start(table, columns, err)) return nullptr;
  return w;
}

// -------------------------------------------------------------------------------------------- cursor

FbCursor::FbCursor(FbConnection *conn, isc_tr_handle tr, isc_stmt_handle stmt, std::unique_ptr<Sqlda> out,
                   bool isSelect, bool singleRowReady, qint64 affected, FieldDefs fields)
    : conn_(conn),
      tr_(tr),
      stmt_(stmt),
      ownOut_(std::move(out)),
      out_(ownOut_.get()),
      isSelect_(isSelect),
      singleRow_(singleRowReady),
      hasRows_(isSelect || singleRowReady),
      affected_(affected),
      fields_(std::move(fields)) {}

// Marks the prepared statement in use until finish releases it.
FbCursor::FbCursor(FbConnection *conn, isc_tr_handle tr, FbStatement *ps, std::unique_ptr<FbStatement> own,
                   bool isSelect, bool singleRowReady, qint64 affected)
    : conn_(conn),
      tr_(tr),
      stmt_(ps->stmt),
      out_(&ps->out),
      ps_(ps),
      ownPs_(std::move(own)),
      isSelect_(isSelect),
      singleRow_(singleRowReady),
      hasRows_(isSelect || singleRowReady),
      affected_(affected),
      fields_((isSelect || singleRowReady) ? ps->fields : FieldDefs()) {
  ps->inUse = true;
}

// A cursor dropped before its rows run out commits its transaction.
FbCursor::~FbCursor() {
  finish(true);
  if (conn_) conn_->cursorGone(this);
}

bool FbCursor::finish(bool commit, DbError *err) {
  // Runs once; later calls return true without touching the server.
  if (done_) return true;
  done_ = true;
  ISC_STATUS_ARRAY st;
  if (ps_) {
    // Freed before the transaction ends, so that the server hears of it with the commit.
    ps_->inUse = false;
    ps_ = nullptr;
    ownPs_.reset();
  } else if (stmt_) {
    // A statement the cursor owns directly is dropped here; a prepared one goes with ownPs_ above.
    isc_dsql_free_statement(st, &stmt_, DSQL_drop);
  }
  bool ok = true;
  if (tr_) {
    if (commit) {
      if (isc_commit_transaction(st, &tr_)) {
        ok = false;
        SetError(err, st);
        ISC_STATUS_ARRAY st2;
        isc_rollback_transaction(st2, &tr_);
      }
    } else {
      isc_rollback_transaction(st, &tr_);
    }
  }
  stmt_ = 0;
  tr_ = 0;
  return ok;
}

qint64 FbCursor::fetch(RowSet &out, qint64 maxRows, DbError *err) {
  if (err) *err = DbError();
  // Returns 0 after finish, for a result without rows, and after detach.
  if (done_ || !hasRows_ || !conn_) return 0;
  qint64 n = 0;
  // A procedure's row is already in the buffers: returned once, then the cursor commits.
  if (singleRow_) {
    singleRow_ = false;
    if (!appendRow(out, err)) {
      finish(false);
      return -1;
    }
    finish(true);
    return 1;
  }
  return conn_->guarded([&]() -> qint64 {
    ISC_STATUS_ARRAY st;
    while (maxRows < 0 || n < maxRows) {
      const ISC_STATUS rc = isc_dsql_fetch(st, &stmt_, SQLDA_VERSION1, out_->da);
      // Status 100 marks the end of the rows; the transaction is committed and the rows read so
      // far are returned.
      if (rc == 100) {
        finish(true);
        break;
      }
      if (rc) {
        SetError(err, st);
        conn_->explain(err);
        finish(false);
        return -1;
      }
      if (!appendRow(out, err)) {
        finish(false);
        return -1;
      }
      ++n;
    }
    return n;
  });
}

// Reads the blob in 16 KiB segments within the cursor's transaction. A status of isc_segment still
// carries data and is appended, and isc_segstr_eof ends the loop.
bool FbCursor::readBlob(ISC_QUAD id, QByteArray *data, DbError *err) {
  ISC_STATUS_ARRAY st;
  isc_blob_handle blob = 0;
  if (isc_open_blob2(st, conn_->db(), &tr_, &blob, &id, 0, nullptr)) {
    SetError(err, st);
    return false;
  }
  char seg[16384];
  for (;;) {
    unsigned short len = 0;
    const ISC_STATUS rc = isc_get_segment(st, &blob, &len, sizeof seg, seg);
    if (rc && rc != isc_segment) {
      if (rc == isc_segstr_eof) break;
      SetError(err, st);
      ISC_STATUS_ARRAY st2;
      isc_close_blob(st2, &blob);
      return false;
    }
    data->append(seg, len);
  }
  isc_close_blob(st, &blob);
  return true;
}

bool FbCursor::appendRow(RowSet &out, DbError *err) {
  // The XSQLVAR gives each value's storage type and scale; fields_ gives the type that was
  // described.
  XSQLDA *da = out_->da;
  for (int i = 0; i < da->sqld; ++i) {
    const XSQLVAR &v = da->sqlvar[i];
    // A negative null indicator appends NULL whatever the buffer holds.
    if (v.sqlind && *v.sqlind < 0) {
      out.appendNull(i);
      continue;
    }
    const char *p = v.sqldata;
    const FieldDef &f = fields_[i];
    // Exact integers of any width; a negative scale makes them decimals, kept as text.
    auto appendExact = [&](auto x) {
      std::memcpy(&x, p, sizeof x);
      // Example: ISC_LONG 12345 with scale -2 is appended as the text "123.45".
      if (v.sqlscale < 0)
        out.appendText(i, ScaledToText(x, v.sqlscale));
      else
        out.appendInt(i, x);
    };
    switch (v.sqltype & ~1) {
      case SQL_TEXT: {
        if (f.type == FieldType::Bytes) {
          out.appendBytes(i, p, v.sqllen);
        } else {
          QString s = conn_->decode(p, v.sqllen);
          // The buffer holds the value padded to its byte length: keep the declared characters.
          if (f.size > 0 && s.size() > f.size) s.truncate(f.size);
          out.appendText(i, s);
        }
        break;
      }
      case SQL_VARYING: {
        short len;
        // The first two bytes hold the value's length in bytes.
        std::memcpy(&len, p, 2);
        if (f.type == FieldType::VarBytes)
          out.appendBytes(i, p + 2, len);
        else if (conn_->utf8())
          out.appendUtf8(i, p + 2, len);
        else
          out.appendText(i, conn_->decode(p + 2, len));
        break;
      }
      case SQL_SHORT:
        appendExact(ISC_SHORT{});
        break;
      case SQL_LONG:
        appendExact(ISC_LONG{});
        break;
      case SQL_INT64:
        appendExact(ISC_INT64{});
        break;
      case SQL_FLOAT: {
        float x;
        std::memcpy(&x, p, sizeof x);
        out.appendDouble(i, double(x));
        break;
      }
      case SQL_DOUBLE:
      case SQL_D_FLOAT: {
        double x;
        std::memcpy(&x, p, sizeof x);
        out.appendDouble(i, x);
        break;
      }
      case SQL_TYPE_DATE: {
        ISC_DATE d;
        std::memcpy(&d, p, sizeof d);
        out.appendText(i, DateText(d));
        break;
      }
      case SQL_TYPE_TIME: {
        ISC_TIME t;
        std::memcpy(&t, p, sizeof t);
        out.appendText(i, TimeText(t));
        break;
      }
      case SQL_TIMESTAMP: {
        ISC_TIMESTAMP ts;
        std::memcpy(&ts, p, sizeof ts);
        out.appendText(i, DateText(ts.timestamp_date) + QLatin1Char(' ') + TimeText(ts.timestamp_time));
        break;
      }
      case SQL_BOOLEAN:
        // Any nonzero byte is true, appended as 1.
        out.appendInt(i, *reinterpret_cast<const unsigned char *>(p) ? 1 : 0);
        break;
      case SQL_BLOB: {
        ISC_QUAD id;
        std::memcpy(&id, p, sizeof id);
        QByteArray data;
        if (!readBlob(id, &data, err)) return false;
        // A text blob on a non-UTF-8 attachment is decoded first. Binary blobs and text blobs on a
        // UTF-8 attachment are passed to appendUtf8 with their bytes as read.
        if (f.type == FieldType::WideMemo && !conn_->utf8())
          out.appendText(i, conn_->decode(data.constData(), data.size()));
        else
          out.appendUtf8(i, data.constData(), data.size());
        break;
      }
      default:
        // Types without a conversion are shown as NULL.
        out.appendNull(i);
        break;
    }
  }
  out.endRow();
  return true;
}

ConnectionPtr CreateFirebirdConnection(const QString &driverId) {
  // An empty driver ID is reported as "FB".
  return std::make_unique<FbConnection>(driverId.isEmpty() ? QStringLiteral("FB") : driverId);
}

}  // namespace qrv::dal
