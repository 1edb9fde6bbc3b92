/*
 * Keeps a data set in memory: rows loaded into a shared RowSet, plus cached updates layered over
 * them, which never write to the RowSet but go to a per-row overlay of values, a per-row status
 * byte and an undo log. Physical rows are the loaded rows followed by appended ones; the natural
 * order lists the physical rows not removed, and an optional sort index (order_) permutes them
 * into record order. A cursor walks the records in Browse, Edit or Insert state, where Edit and
 * Insert work on a value buffer that is posted into the overlay or dropped before the cursor
 * moves. Each change pushes the row's previous status and overlay onto the log, so changes can be
 * undone one by one, undone all at once, or accepted by mergeChangeLog. Decimal texts (BCD,
 * FMTBcd) are parsed and compared digit by digit so that sorting keeps every digit.
 */
#include "dal/memtable.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <numeric>
#include <string_view>
#include <unordered_set>

namespace qrv::dal {

// Returned by fields() while no RowSet is loaded, so callers always get a valid reference (an
// empty list).
static const FieldDefs kNoFields;

// self_ is a shared cell that points back at this table; whoever holds a copy of the cell reads
// the table through it.
MemTable::MemTable() : self_(std::make_shared<MemTable *>(this)) {}

MemTable::MemTable(RowSetPtr rows) : MemTable() { setRows(std::move(rows)); }

// Nulling the shared cell lets holders of self_ see that the table no longer exists instead of
// following a dangling pointer.
MemTable::~MemTable() { *self_ = nullptr; }

// Drops the sort index, the natural list and all cached updates and edit state, and bumps
// generation_; the cursor is left as it is, so callers set it themselves.
void MemTable::reset() {
  order_.clear();
  sorted_ = false;
  indexFields_.clear();
  sortKeys_.clear();
  natural_.clear();
  hasNatural_ = false;
  inserted_ = 0;
  status_.clear();
  edited_.clear();
  log_.clear();
  state_ = DataSetState::Browse;
  buffer_.clear();
  bufferChanged_ = false;
  ++generation_;
}

// Replaces the data and moves to the first record; any pending edit or insert is discarded by
// reset() rather than posted.
void MemTable::setRows(RowSetPtr rows) {
  rows_ = std::move(rows);
  reset();
  first();
}

// Copies the RowSet into a new shared one, so later changes to either side do not reach the other.
void MemTable::copyFrom(const RowSet &rows) { setRows(std::make_shared<RowSet>(rows)); }

// Appends one overlay value to a column of a RowSet being built; an invalid or null QVariant
// becomes a null cell, and a bool is stored as 0 or 1 in an integer column.
static void AppendValue(RowSet &rs, int col, const QVariant &v) {
  if (!v.isValid() || v.isNull()) {
    rs.appendNull(col);
    return;
  }
  switch (rs.storage(col)) {
    case StorageKind::Int64: rs.appendInt(col, v.typeId() == QMetaType::Bool ? v.toBool() : v.toLongLong()); break;
    case StorageKind::Double: rs.appendDouble(col, v.toDouble()); break;
    case StorageKind::Bytes: {
      const QByteArray b = v.toByteArray();
      rs.appendBytes(col, b.constData(), b.size());
      break;
    }
    default: rs.appendText(col, v.toString());
  }
}

// Flattens another table's current state into a fresh RowSet: rows walk in natural order, edited
// rows contribute their overlay values and the rest are copied from storage. A closed source
// closes this table.
void MemTable::copyFrom(const MemTable &other) {
  if (!other.active()) {
    close();
    return;
  }
  auto rs = std::make_shared<RowSet>(other.fields());
  const RowSet &src = *other.rows_;
  const qsizetype base = src.rowCount();
  const qsizetype n = other.naturalCount();
  rs->reserve(n);
  for (qsizetype p = 0; p < n; ++p) {
    const qsizetype row = other.naturalRow(p);
    // Rows marked Deleted are left out, so the copy holds only what the source would keep after
    // its changes were applied.
    if (other.rowStatus(row) == UpdateStatus::Deleted) continue;
    if (const QVector<QVariant> *ov = other.rowOverlay(row)) {
      for (int c = 0; c < rs->fieldCount(); ++c) AppendValue(*rs, c, ov->value(c));
      rs->endRow();
    } else if (row < base) {
      rs->appendRowFrom(src, row);
    }
  }
  setRows(std::move(rs));
}

// Starts an empty table with the given fields.
void MemTable::createDataSet(const FieldDefs &fields) { setRows(std::make_shared<RowSet>(fields)); }

// Leaves no RowSet, an empty cursor with both eof_ and bof_ set, and no pending state.
void MemTable::close() {
  rows_.reset();
  reset();
  cur_ = 0;
  eof_ = bof_ = true;
}

const FieldDefs &MemTable::fields() const { return rows_ ? rows_->fields() : kNoFields; }

void MemTable::setFieldReadOnly(int field, bool readOnly) {
  if (rows_ && field >= 0 && field < rows_->fieldCount()) rows_->fields()[field].readOnly = readOnly;
}

// Until a row is hidden, every physical row is in natural order; afterwards natural_ lists them in
// ascending row number.
qsizetype MemTable::naturalCount() const { return hasNatural_ ? qsizetype(natural_.size()) : physCount(); }

// With a sort index the record count is its size, which matches the natural count because hideRow
// and showRow keep both in step.
qsizetype MemTable::visibleCount() const { return sorted_ ? qsizetype(order_.size()) : naturalCount(); }

// The pending insert counts as one extra record at the end, though it has no physical row yet.
qsizetype MemTable::recordCount() const {
  return visibleCount() + (state_ == DataSetState::Insert ? 1 : 0);
}

// Maps a 0-based record index to a physical row, or -1; the insert slot (index visibleCount()) has
// no row and gives -1.
qsizetype MemTable::recordRow(qsizetype idx) const {
  if (idx < 0 || idx >= visibleCount()) return -1;
  return sorted_ ? order_[size_t(idx)] : naturalRow(idx);
}

// recNo is 1-based and clamped to the records there are. Example: sorted by name, record 2 is
// being edited so that it sorts last, and setRecNo(5) is called; the row at index 4 is remembered,
// posting moves record 2 to the end, that row drops to index 3, and cur_ becomes 3.
void MemTable::setRecNo(qsizetype recNo) {
  const qsizetype n = recordCount();
  if (n == 0) return;
  qsizetype target = -1;  // posting may move records in the sort order: the one asked for is kept
  if (state_ != DataSetState::Browse && std::clamp<qsizetype>(recNo, 1, n) - 1 != cur_) {
    target = recordRow(std::clamp<qsizetype>(recNo, 1, n) - 1);
    checkBrowse();
  }
  // Recounted because checkBrowse may have cancelled an insert and removed its slot.
  const qsizetype m = recordCount();
  if (m == 0) return;
  const qsizetype idx = sorted_ && target >= 0 ? recordIndexOfRow(target) : -1;
  cur_ = idx >= 0 ? idx : std::clamp<qsizetype>(recNo, 1, m) - 1;
  eof_ = bof_ = false;
}

// bof_ is set even on a filled table, as at the start of a forward walk; eof_ is set only when
// there are no records.
void MemTable::first() {
  checkBrowse();
  cur_ = 0;
  bof_ = true;
  eof_ = recordCount() == 0;
}

// bof_ and eof_ are both set only on an empty table.
void MemTable::last() {
  checkBrowse();
  const qsizetype n = recordCount();
  cur_ = n > 0 ? n - 1 : 0;
  eof_ = n == 0;
  bof_ = n == 0;
}

// At the last record the cursor stays put and only eof_ is set, so a loop testing eof_ ends after
// the last record.
void MemTable::next() {
  checkBrowse();
  if (cur_ + 1 < recordCount()) {
    ++cur_;
    bof_ = false;
  } else {
    eof_ = true;
  }
}

void MemTable::prior() {
  checkBrowse();
  if (cur_ > 0) {
    --cur_;
    eof_ = false;
  } else {
    bof_ = true;
  }
}

qsizetype MemTable::rowOfRecNo(qsizetype recNo) const { return recordRow(recNo - 1); }

// While inserting, cur_ is the insert slot, so this gives -1.
qsizetype MemTable::currentRow() const { return recordCount() == 0 ? -1 : recordRow(cur_); }

// An insert on which no value was set is dropped instead of posted, so moving off a blank appended
// record leaves no empty row behind.
void MemTable::checkBrowse() {
  if (state_ == DataSetState::Insert && !bufferChanged_) cancel();
  else if (state_ != DataSetState::Browse) post();
}

// Keeps cur_ in [0, count-1] after records went away; on an empty table both flags are set,
// otherwise the flags are left as they are.
void MemTable::clampCursor() {
  const qsizetype n = recordCount();
  cur_ = n == 0 ? 0 : std::clamp<qsizetype>(cur_, 0, n - 1);
  if (n == 0) eof_ = bof_ = true;
}

// ---- Values ----

bool MemTable::rowIsNull(qsizetype row, int field) const {
  if (row < 0 || field < 0 || field >= fieldCount()) return true;
  // In an overlay, null is stored as an invalid QVariant (as ConvertValue produces).
  if (const QVector<QVariant> *ov = rowOverlay(row)) return !ov->value(field).isValid();
  return row >= rows_->rowCount() || rows_->isNull(row, field);
}

QString MemTable::rowText(qsizetype row, int field) const {
  if (row < 0 || field < 0 || field >= fieldCount()) return QString();
  if (const QVector<QVariant> *ov = rowOverlay(row)) return ValueText(fields()[field], ov->value(field));
  return row < rows_->rowCount() ? rows_->text(row, field) : QString();
}

QVariant MemTable::rowValue(qsizetype row, int field) const {
  if (row < 0 || field < 0 || field >= fieldCount()) return QVariant();
  if (const QVector<QVariant> *ov = rowOverlay(row)) return ov->value(field);
  return row < rows_->rowCount() ? rows_->value(row, field) : QVariant();
}

// The row's first log entry holds its state before any cached change: its earlier overlay if it
// had one, else the stored values. A row with no log entry has not changed, so its current value
// is its original one.
QVariant MemTable::originalValue(qsizetype row, int field) const {
  for (const LogEntry &e : log_) {
    if (e.row != row) continue;
    if (e.prevHadValues) return e.prevValues.value(field);
    return row < rows_->rowCount() && field >= 0 && field < fieldCount() ? rows_->value(row, field) : QVariant();
  }
  return rowValue(row, field);
}

QVector<QVariant> MemTable::currentValues(qsizetype row) const {
  if (const QVector<QVariant> *ov = rowOverlay(row)) return *ov;
  QVector<QVariant> v(fieldCount());
  for (int c = 0; c < fieldCount(); ++c) v[c] = rowValue(row, c);
  return v;
}

bool MemTable::isNull(int field) const {
  if (field < 0 || field >= fieldCount()) return true;
  // Outside Browse the fields are read from the edit buffer, so values being typed are seen before
  // they are posted.
  if (state_ != DataSetState::Browse) return !buffer_.value(field).isValid();
  return rowIsNull(currentRow(), field);
}

QString MemTable::text(int field) const {
  if (field < 0 || field >= fieldCount()) return QString();
  if (state_ != DataSetState::Browse) return ValueText(fields()[field], buffer_.value(field));
  return rowText(currentRow(), field);
}

QVariant MemTable::value(int field) const {
  if (field < 0 || field >= fieldCount()) return QVariant();
  if (state_ != DataSetState::Browse) return buffer_.value(field);
  return rowValue(currentRow(), field);
}

// Display text of a stored value: booleans as "True"/"False", byte values as upper-case hex,
// floating values through FloatText for the field type, null as an empty string.
QString MemTable::ValueText(const FieldDef &f, const QVariant &v) {
  if (!v.isValid() || v.isNull()) return QString();
  switch (StorageOf(f.type)) {
    case StorageKind::Int64:
      if (f.type == FieldType::Boolean) return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
      return QString::number(v.toLongLong());
    case StorageKind::Double: return FloatText(v.toDouble(), f.type);
    case StorageKind::Bytes: return QString::fromLatin1(v.toByteArray().toHex().toUpper());
    default: return v.toString();
  }
}

// Accepts an optional sign, ASCII digits with at most one point, and an optional exponent that
// must follow a digit and have digits of its own. Examples: "-12.50", "1.", ".5" and "1.0e+20"
// pass; "1e", ".", "1.2.3" and "" fail.
static bool IsDecimalText(QStringView s) {
  qsizetype i = 0;
  if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) ++i;
  bool digits = false, dot = false;
  for (; i < s.size(); ++i) {
    if (s[i].isDigit() && s[i].unicode() < 128) {
      digits = true;
    } else if (s[i] == u'.' && !dot) {
      dot = true;
    } else if ((s[i] == u'e' || s[i] == u'E') && digits) {
      ++i;
      if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) ++i;
      if (i >= s.size()) return false;
      for (; i < s.size(); ++i)
        if (!(s[i].isDigit() && s[i].unicode() < 128)) return false;
      return true;
    } else {
      return false;
    }
  }
  return digits;
}

// Bounds for the narrow integer types; for any other type it returns false and the value is not
// range-checked.
static bool IntegerRange(FieldType t, qint64 *lo, qint64 *hi) {
  switch (t) {
    case FieldType::Smallint: *lo = -32768; *hi = 32767; return true;
    case FieldType::Integer: case FieldType::AutoInc: *lo = INT32_MIN; *hi = INT32_MAX; return true;
    case FieldType::Word: *lo = 0; *hi = 65535; return true;
    case FieldType::Byte: *lo = 0; *hi = 255; return true;
    case FieldType::Shortint: *lo = -128; *hi = 127; return true;
    case FieldType::LongWord: *lo = 0; *hi = 4294967295LL; return true;
    default: return false;
  }
}

// Converts a value given by the caller into the form stored for the field; on failure err gets a
// message naming the value and the field, and out is left unchanged.
bool MemTable::ConvertValue(const FieldDef &f, const QVariant &in, QVariant *out, QString *err) {
  auto fail = [&](const QString &what) {
    if (err) *err = QStringLiteral("'%1' is not a valid %2 value for field '%3'").arg(in.toString(), what, f.name);
    return false;
  };
  // Null in any form becomes an invalid QVariant, which is how the overlay and the edit buffer
  // mark null.
  if (!in.isValid() || in.isNull()) {
    *out = QVariant();
    return true;
  }
  const int tid = in.typeId();
  const bool isText = tid == QMetaType::QString || tid == QMetaType::QByteArray;
  switch (StorageOf(f.type)) {
    case StorageKind::Int64: {
      if (f.type == FieldType::Boolean) {
        if (tid == QMetaType::Bool) {
          *out = in;
          return true;
        }
        if (isText) {
          // Texts are matched case-insensitively after trimming, so " Yes " is true; other
          // non-bool values count as true when their number is not zero.
          const QString s = in.toString().trimmed().toLower();
          if (s == u"true" || s == u"t" || s == u"yes" || s == u"y" || s == u"1") *out = QVariant(true);
          else if (s == u"false" || s == u"f" || s == u"no" || s == u"n" || s == u"0") *out = QVariant(false);
          else return fail(QStringLiteral("boolean"));
          return true;
        }
        bool ok = false;
        const double d = in.toDouble(&ok);
        if (!ok) return fail(QStringLiteral("boolean"));
        *out = QVariant(d != 0);
        return true;
      }
      qint64 v = 0;
      bool ok = false;
      if (isText) {
        v = in.toString().trimmed().toLongLong(&ok);
      } else if (tid == QMetaType::Double || tid == QMetaType::Float) {
        const double d = in.toDouble();
        // A double is taken only when it is a whole number inside ±9.2e18, which lies within
        // qint64, so the cast is defined; 2.5 fails as "not a valid integer".
        ok = d == double(qint64(d)) && d >= -9.2e18 && d <= 9.2e18;
        v = qint64(d);
      } else {
        v = in.toLongLong(&ok);
      }
      if (!ok) return fail(QStringLiteral("integer"));
      qint64 lo = 0, hi = 0;
      // Example: 300 into a Byte field passes the parse but fails here with "Value 300 is out of
      // range".
      if (IntegerRange(f.type, &lo, &hi) && (v < lo || v > hi)) {
        if (err) *err = QStringLiteral("Value %1 is out of range for field '%2'").arg(v).arg(f.name);
        return false;
      }
      *out = QVariant(v);
      return true;
    }
    case StorageKind::Double: {
      bool ok = false;
      const double d = isText ? in.toString().trimmed().toDouble(&ok) : in.toDouble(&ok);
      if (!ok) return fail(QStringLiteral("floating point"));
      *out = QVariant(d);
      return true;
    }
    case StorageKind::Bytes:
      *out = QVariant(tid == QMetaType::QByteArray ? in.toByteArray() : in.toString().toUtf8());
      return true;
    case StorageKind::Text: break;
  }
  switch (f.type) {
    case FieldType::BCD: case FieldType::FMTBcd: {
      QString s;
      // A double input keeps 17 significant digits, so the stored text holds every digit of the
      // double: 0.1 becomes "0.10000000000000001".
      if (tid == QMetaType::Double || tid == QMetaType::Float) s = QString::number(in.toDouble(), 'g', 17);
      else s = in.toString().trimmed();
      if (!IsDecimalText(s)) return fail(QStringLiteral("BCD"));
      *out = QVariant(s);
      return true;
    }
    case FieldType::Date: {
      if (tid == QMetaType::QDate || tid == QMetaType::QDateTime) {
        *out = QVariant(in.toDate().toString(Qt::ISODate));
        return true;
      }
      const QString s = in.toString().trimmed();
      if (!QDate::fromString(s, Qt::ISODate).isValid()) return fail(QStringLiteral("date"));
      *out = QVariant(s);
      return true;
    }
    case FieldType::Time: {
      if (tid == QMetaType::QTime) {
        *out = QVariant(in.toTime().toString(Qt::ISODateWithMs));
        return true;
      }
      const QString s = in.toString().trimmed();
      if (!QTime::fromString(s, Qt::ISODateWithMs).isValid() && !QTime::fromString(s, Qt::ISODate).isValid())
        return fail(QStringLiteral("time"));
      *out = QVariant(s);
      return true;
    }
    case FieldType::DateTime: case FieldType::TimeStamp: case FieldType::OraTimeStamp: {
      if (tid == QMetaType::QDateTime) {
        // Date-times are stored as "yyyy-MM-dd HH:mm:ss.zzz" with a ".000" fraction removed, so a
        // whole second reads "2000-01-02 03:04:05".
        QString s = in.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        if (s.endsWith(QLatin1String(".000"))) s.chop(4);
        *out = QVariant(s);
        return true;
      }
      const QString s = in.toString().trimmed();
      QString iso = s;
      // Only the copy used for checking gets the ISO 'T'; the stored text keeps the space. A date
      // without a time also passes.
      if (iso.size() > 10 && iso[10] == u' ') iso[10] = u'T';
      if (!QDateTime::fromString(iso, Qt::ISODateWithMs).isValid() && !QDate::fromString(s, Qt::ISODate).isValid())
        return fail(QStringLiteral("date and time"));
      *out = QVariant(s);
      return true;
    }
    default:
      *out = QVariant(tid == QMetaType::QByteArray ? QString::fromUtf8(in.toByteArray()) : in.toString());
      return true;
  }
}

// ---- Sorting ----

namespace {

// A decimal split into sign and digit runs; ip has no leading zeros and fp no trailing zeros, so
// equal values get equal keys. The views point into the parsed text, which must outlive the key.
struct DecKey {
  qint8 sign = 0;  // -1, 0, 1
  std::string_view ip, fp;
};

// Skips leading spaces, reads a sign, then digits, a point and digits, stopping at the first other
// character. Example: " -007.500" gives sign -1, ip "7", fp "5"; "-0.00" gives sign 0, the same as
// "0".
DecKey ParseDecimal(std::string_view s) {
  DecKey k;
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  while (i < s.size() && s[i] == '0') ++i;
  size_t b = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  k.ip = s.substr(b, i - b);
  if (i < s.size() && s[i] == '.') {
    ++i;
    b = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    size_t e = i;
    while (e > b && s[e - 1] == '0') --e;
    k.fp = s.substr(b, e - b);
  }
  k.sign = k.ip.empty() && k.fp.empty() ? 0 : (neg ? -1 : 1);
  return k;
}

// The decimal rounded to a double: monotonic, so different doubles order their decimals.
double DecimalApprox(const DecKey &k) {
  if (k.sign == 0) return 0;
  char buf[80];
  size_t n = 0;
  // At most 40 integer and 30 fraction digits plus the point and terminator fit in buf.
  const size_t ip = std::min<size_t>(k.ip.size(), 40), fp = std::min<size_t>(k.fp.size(), 30);
  if (k.ip.size() > 40) return k.sign * 1e300 * 10;  // beyond any double: infinity keeps the order
  if (ip) std::memcpy(buf, k.ip.data(), ip);
  n = ip;
  buf[n++] = '.';
  if (fp) std::memcpy(buf + n, k.fp.data(), fp);
  n += fp;
  buf[n] = 0;
  // Truncating the fraction may make two different values equal, never swap them.
  return k.sign * std::strtod(buf, nullptr);
}

int CompareDecimal(const DecKey &a, const DecKey &b) {
  if (a.sign != b.sign) return a.sign < b.sign ? -1 : 1;
  if (a.sign == 0) return 0;
  int c = 0;
  if (a.ip.size() != b.ip.size()) c = a.ip.size() < b.ip.size() ? -1 : 1;
  else if (int r = a.ip.compare(b.ip)) c = r < 0 ? -1 : 1;
  else if (int r2 = a.fp.compare(b.fp)) c = r2 < 0 ? -1 : 1;
  return a.sign < 0 ? -c : c;
}

// One sort key's values laid out by natural position; only the vectors for its kind are filled,
// and nulls marks null cells for every kind.
struct SortColumn {
  bool desc = false;
  enum Kind { Int, Dbl, Txt, Dec } kind = Txt;
  std::vector<quint8> nulls;
  std::vector<qint64> ints;
  std::vector<double> dbls;
  std::vector<std::string_view> txts;
  std::vector<quint64> pfx;  // Txt: the first 8 bytes, big-endian; decides most comparisons in cache
  std::vector<DecKey> decs;
  std::vector<double> approx;  // Dec: the value rounded to a double (rounding keeps strict order)
};

// Packs the first 8 bytes so that comparing two prefixes as integers orders them as bytewise
// comparison of those bytes; shorter texts are padded with zero bytes, and equal prefixes fall
// back to the full comparison.
inline quint64 Prefix(std::string_view s) {
  quint64 v = 0;
  const size_t n = std::min<size_t>(8, s.size());
  for (size_t i = 0; i < n; ++i) v |= quint64(static_cast<unsigned char>(s[i])) << (56 - 8 * i);
  return v;
}

// Compares the cells at two natural positions a and b of one key column, ascending; the caller
// flips the result for descending keys.
inline int CompareCell(const SortColumn &c, quint32 a, quint32 b) {
  const bool na = c.nulls[a], nb = c.nulls[b];
  // Null sorts before any value when ascending and after every value when descending.
  if (na || nb) return na == nb ? 0 : (na ? -1 : 1);
  switch (c.kind) {
    case SortColumn::Int: return c.ints[a] < c.ints[b] ? -1 : (c.ints[b] < c.ints[a] ? 1 : 0);
    case SortColumn::Dbl: {
      const double x = c.dbls[a], y = c.dbls[b];
      if (x < y) return -1;
      if (y < x) return 1;
      const bool xn = x != x, yn = y != y;  // NaN after every number
      return xn == yn ? 0 : (xn ? 1 : -1);
    }
    case SortColumn::Txt: {
      if (c.pfx[a] != c.pfx[b]) return c.pfx[a] < c.pfx[b] ? -1 : 1;
      const int r = c.txts[a].compare(c.txts[b]);
      return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    case SortColumn::Dec:
      if (c.approx[a] != c.approx[b]) return c.approx[a] < c.approx[b] ? -1 : 1;
      return CompareDecimal(c.decs[a], c.decs[b]);
  }
  return 0;
}

}  // namespace

// Parses "Name;Age:D": text after the last colon made only of the letters A, D and N is a flag
// set, in which D means descending; any other colon stays part of the field name. Empty entries
// are skipped, and an unknown field fails without changing the order.
bool MemTable::setIndexFieldNames(const QString &list, QString *err) {
  checkBrowse();
  std::vector<SortKey> keys;
  for (const QString &raw : list.split(u';', Qt::SkipEmptyParts)) {
    QString name = raw.trimmed();
    bool desc = false;
    const qsizetype colon = name.lastIndexOf(u':');
    if (colon >= 0) {
      const QString flags = name.mid(colon + 1).trimmed().toUpper();
      bool known = !flags.isEmpty();
      for (QChar ch : flags)
        if (ch != u'A' && ch != u'D' && ch != u'N') known = false;
      if (known) {
        desc = flags.contains(u'D');
        name = name.left(colon).trimmed();
      }
    }
    if (name.isEmpty()) continue;
    const int f = fieldIndex(name);
    if (f < 0) {
      if (err) *err = QStringLiteral("Field '%1' not found").arg(name);
      return false;
    }
    keys.push_back({f, desc});
  }
  if (!setSortOrder(keys, err)) return false;
  // Stores the list as given, replacing the normalized names setSortOrder wrote.
  indexFields_ = keys.empty() ? QString() : list;
  return true;
}

// Rebuilds the sort index from the current values, including the overlay, and keeps the cursor on
// the same physical row. A pending edit is posted first, so its values take part in the order.
bool MemTable::setSortOrder(const std::vector<SortKey> &keys, QString *err) {
  checkBrowse();
  QStringList names;
  for (const SortKey &k : keys) {
    if (k.field < 0 || k.field >= fieldCount()) {
      if (err) *err = QStringLiteral("Field %1 not found").arg(k.field);
      return false;
    }
    names << fields()[k.field].name + (k.desc ? QStringLiteral(":D") : QStringLiteral(":A"));
  }
  // Remembered before the index changes, so the cursor can be put back on the same row afterwards.
  const qsizetype keepRow = currentRow();
  indexFields_ = names.join(u';');
  sortKeys_ = keys;
  order_.clear();
  sorted_ = false;
  // No keys gives the natural order; the current row's natural index becomes the cursor.
  if (keys.empty() || !rows_) {
    if (keepRow >= 0) cur_ = std::max<qsizetype>(0, recordIndexOfRow(keepRow));
    return true;
  }

  const qsizetype n = naturalCount();
  const qsizetype base = rows_->rowCount();
  // A deque keeps each held QByteArray in place as more are pushed, so the string_views taken from
  // earlier ones remain valid.
  std::deque<QByteArray> holders;  // UTF-8 of overlay values
  std::vector<SortColumn> cols(keys.size());
  for (size_t k = 0; k < keys.size(); ++k) {
    SortColumn &c = cols[k];
    const int f = keys[k].field;
    const FieldType ft = fields()[f].type;
    c.desc = keys[k].desc;
    const StorageKind sk = StorageOf(ft);
    c.kind = sk == StorageKind::Int64 ? SortColumn::Int
             : sk == StorageKind::Double ? SortColumn::Dbl
             : (ft == FieldType::BCD || ft == FieldType::FMTBcd) ? SortColumn::Dec
                                                                  : SortColumn::Txt;
    c.nulls.resize(size_t(n));
    switch (c.kind) {
      case SortColumn::Int: c.ints.resize(size_t(n)); break;
      case SortColumn::Dbl: c.dbls.resize(size_t(n)); break;
      case SortColumn::Txt:
        c.txts.resize(size_t(n));
        c.pfx.resize(size_t(n));
        break;
      case SortColumn::Dec:
        c.decs.resize(size_t(n));
        c.approx.resize(size_t(n));
        break;
    }
    const RowSet &rs = *rows_;
    for (qsizetype p = 0; p < n; ++p) {
      const qsizetype row = naturalRow(p);
      const QVector<QVariant> *ov = rowOverlay(row);
      // Edited rows read from the overlay; a row past the stored rows without an overlay counts as
      // null in every key.
      if (ov || row >= base) {
        const QVariant v = ov ? ov->value(f) : QVariant();
        if (!v.isValid()) {
          c.nulls[size_t(p)] = 1;
          continue;
        }
        switch (c.kind) {
          case SortColumn::Int: c.ints[size_t(p)] = v.typeId() == QMetaType::Bool ? v.toBool() : v.toLongLong(); break;
          case SortColumn::Dbl: c.dbls[size_t(p)] = v.toDouble(); break;
          default: {
            holders.push_back(v.typeId() == QMetaType::QByteArray ? v.toByteArray() : v.toString().toUtf8());
            const std::string_view sv(holders.back().constData(), size_t(holders.back().size()));
            if (c.kind == SortColumn::Dec) c.decs[size_t(p)] = ParseDecimal(sv);
            else c.txts[size_t(p)] = sv;
          }
        }
        continue;
      }
      if (rs.isNull(row, f)) {
        c.nulls[size_t(p)] = 1;
        continue;
      }
      switch (c.kind) {
        case SortColumn::Int: c.ints[size_t(p)] = rs.intValue(row, f); break;
        case SortColumn::Dbl: c.dbls[size_t(p)] = rs.doubleValue(row, f); break;
        default: {
          const QByteArrayView b = rs.utf8(row, f);
          const std::string_view sv(b.data(), size_t(b.size()));
          if (c.kind == SortColumn::Dec) c.decs[size_t(p)] = ParseDecimal(sv);
          else c.txts[size_t(p)] = sv;
        }
      }
    }
  }

  // Prefixes and double approximations are computed once per cell, so the comparator mostly
  // compares plain integers and doubles.
  for (SortColumn &c : cols) {
    if (c.kind == SortColumn::Txt) {
      for (qsizetype p = 0; p < n; ++p) c.pfx[size_t(p)] = Prefix(c.txts[size_t(p)]);
    } else if (c.kind == SortColumn::Dec) {
      for (qsizetype p = 0; p < n; ++p) c.approx[size_t(p)] = DecimalApprox(c.decs[size_t(p)]);
    }
  }

  // Sorting natural positions with a stable sort makes ties keep natural order, which is also
  // ascending row order; compareInOrder breaks ties the same way.
  std::vector<quint32> idx(static_cast<size_t>(n));
  std::iota(idx.begin(), idx.end(), 0u);
  // One integer key skips the per-column dispatch of CompareCell, with the same null and
  // descending rules.
  if (cols.size() == 1 && cols[0].kind == SortColumn::Int) {
    // The common case of one integer key, without the generic dispatch.
    const SortColumn &c = cols[0];
    const bool d = c.desc;
    std::stable_sort(idx.begin(), idx.end(), [&](quint32 a, quint32 b) {
      const bool na = c.nulls[a], nb = c.nulls[b];
      int r;
      if (na || nb) r = na == nb ? 0 : (na ? -1 : 1);
      else r = c.ints[a] < c.ints[b] ? -1 : (c.ints[b] < c.ints[a] ? 1 : 0);
      return d ? r > 0 : r < 0;
    });
  } else {
    std::stable_sort(idx.begin(), idx.end(), [&](quint32 a, quint32 b) {
      for (const SortColumn &c : cols) {
        const int r = CompareCell(c, a, b);
        if (r != 0) return c.desc ? r > 0 : r < 0;
      }
      return false;
    });
  }
  // Converts sorted natural positions back into physical rows.
  order_.resize(size_t(n));
  for (qsizetype i = 0; i < n; ++i) order_[size_t(i)] = naturalRow(idx[size_t(i)]);
  sorted_ = true;
  if (keepRow >= 0) cur_ = std::max<qsizetype>(0, recordIndexOfRow(keepRow));
  return true;
}

namespace {

// One sort-key value of a row, compared as setSortOrder compares its column.
struct KeyCell {
  bool null = true;
  qint64 i = 0;
  double d = 0;
  QByteArray b;
};

// The one-row counterpart of CompareCell, with the same null, NaN and decimal rules, used when
// there are no prebuilt columns.
int CompareKeyCells(SortColumn::Kind kind, const KeyCell &a, const KeyCell &b) {
  if (a.null || b.null) return a.null == b.null ? 0 : (a.null ? -1 : 1);
  switch (kind) {
    case SortColumn::Int: return a.i < b.i ? -1 : (b.i < a.i ? 1 : 0);
    case SortColumn::Dbl: {
      if (a.d < b.d) return -1;
      if (b.d < a.d) return 1;
      const bool xn = a.d != a.d, yn = b.d != b.d;
      return xn == yn ? 0 : (xn ? 1 : -1);
    }
    case SortColumn::Txt: {
      const int r = std::string_view(a.b.constData(), size_t(a.b.size()))
                        .compare(std::string_view(b.b.constData(), size_t(b.b.size())));
      return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    case SortColumn::Dec:
      return CompareDecimal(ParseDecimal(std::string_view(a.b.constData(), size_t(a.b.size()))),
                            ParseDecimal(std::string_view(b.b.constData(), size_t(b.b.size()))));
  }
  return 0;
}

// The same choice of comparison kind that setSortOrder makes for each key.
SortColumn::Kind SortKindOf(FieldType ft) {
  const StorageKind sk = StorageOf(ft);
  return sk == StorageKind::Int64 ? SortColumn::Int
         : sk == StorageKind::Double ? SortColumn::Dbl
         : (ft == FieldType::BCD || ft == FieldType::FMTBcd) ? SortColumn::Dec
                                                              : SortColumn::Txt;
}

}  // namespace

// Orders two physical rows by the sort keys from their current values, then by row number, so no
// two rows compare equal and a binary search over order_ finds exactly one place.
int MemTable::compareInOrder(qsizetype a, qsizetype b) const {
  if (a == b) return 0;
  const qsizetype base = rows_ ? rows_->rowCount() : 0;
  auto cellOf = [&](qsizetype row, int f, SortColumn::Kind kind) {
    KeyCell c;
    const QVector<QVariant> *ov = rowOverlay(row);
    if (ov || row >= base) {
      const QVariant v = ov ? ov->value(f) : QVariant();
      if (!v.isValid()) return c;
      c.null = false;
      switch (kind) {
        case SortColumn::Int: c.i = v.typeId() == QMetaType::Bool ? v.toBool() : v.toLongLong(); break;
        case SortColumn::Dbl: c.d = v.toDouble(); break;
        default: c.b = v.typeId() == QMetaType::QByteArray ? v.toByteArray() : v.toString().toUtf8();
      }
      return c;
    }
    if (rows_->isNull(row, f)) return c;
    c.null = false;
    switch (kind) {
      case SortColumn::Int: c.i = rows_->intValue(row, f); break;
      case SortColumn::Dbl: c.d = rows_->doubleValue(row, f); break;
      default: {
        const QByteArrayView v = rows_->utf8(row, f);
        // Points into the RowSet without copying; the cell is used only within this call.
        c.b = QByteArray::fromRawData(v.data(), v.size());
      }
    }
    return c;
  };
  for (const SortKey &k : sortKeys_) {
    const SortColumn::Kind kind = SortKindOf(fields()[k.field].type);
    const int r = CompareKeyCells(kind, cellOf(a, k.field, kind), cellOf(b, k.field, kind));
    if (r != 0) return k.desc ? -r : r;
  }
  // Row numbers increase along natural order, so this matches the stable sort's tie order.
  return a < b ? -1 : 1;  // ties keep the load order
}

// Finds a row's record index by binary search on its current values; when its values changed since
// it was placed the search can miss, so a linear scan follows. Returns -1 if the row is not in the
// index.
qsizetype MemTable::sortedIndexOfRow(qsizetype row) const {
  auto it = std::lower_bound(order_.begin(), order_.end(), row,
                             [this](qsizetype x, qsizetype r) { return compareInOrder(x, r) < 0; });
  if (it != order_.end() && *it == row) return qsizetype(it - order_.begin());
  auto jt = std::find(order_.begin(), order_.end(), row);
  return jt == order_.end() ? -1 : qsizetype(jt - order_.begin());
}

// Puts a row at its sorted place and returns its new index; the rest of order_ must already be
// sorted by current values.
qsizetype MemTable::placeInOrder(qsizetype row, qsizetype from) {
  auto less = [this](qsizetype x, qsizetype r) { return compareInOrder(x, r) < 0; };
  const auto b = order_.begin();
  // When from does not hold the row, the row is new to the index and is inserted at its lower
  // bound.
  if (from < 0 || from >= qsizetype(order_.size()) || order_[size_t(from)] != row) {
    const qsizetype at = qsizetype(std::lower_bound(b, order_.end(), row, less) - b);
    order_.insert(order_.begin() + at, row);
    return at;
  }
  // The row now sorts before its predecessor: it is rotated left into the part before it. Example:
  // order_ [r3,r1,r7] with r1 at 1 changed to sort after r7 takes the next branch instead.
  if (from > 0 && compareInOrder(order_[size_t(from - 1)], row) > 0) {
    auto it = std::lower_bound(b, b + from, row, less);
    std::rotate(it, b + from, b + from + 1);
    return qsizetype(it - b);
  }
  // Rotated right past the rows that now sort before it. Continuing the example: the lower bound
  // in [2,3) is 3, the rotation gives [r3,r7,r1], and the result is 3-1=2.
  if (from + 1 < qsizetype(order_.size()) && compareInOrder(order_[size_t(from + 1)], row) < 0) {
    auto it = std::lower_bound(b + from + 1, order_.end(), row, less);
    std::rotate(b + from, b + from + 1, it);
    return qsizetype(it - b) - 1;
  }
  return from;
}

// For each natural position, the 1-based record number the row has in current record order, or 0
// when it is not shown.
std::vector<qint64> MemTable::recordNumbersInNaturalOrder() const {
  std::vector<qint64> byRow(size_t(physCount()), 0);
  const qsizetype shown = visibleCount();
  for (qsizetype idx = 0; idx < shown; ++idx) {
    const qsizetype row = recordRow(idx);
    if (row >= 0 && size_t(row) < byRow.size()) byRow[size_t(row)] = idx + 1;
  }
  const qsizetype n = naturalCount();
  std::vector<qint64> out(size_t(n), 0);
  for (qsizetype pos = 0; pos < n; ++pos) {
    const qsizetype row = naturalRow(pos);
    if (row >= 0 && size_t(row) < byRow.size()) out[size_t(pos)] = byRow[size_t(row)];
  }
  return out;
}

// Physical row to 0-based record index, or -1 when the row is not a record; natural_ is ascending,
// so a binary search finds it.
qsizetype MemTable::recordIndexOfRow(qsizetype row) const {
  if (sorted_) return sortedIndexOfRow(row);
  if (hasNatural_) {
    auto it = std::lower_bound(natural_.begin(), natural_.end(), row);
    return it != natural_.end() && *it == row ? qsizetype(it - natural_.begin()) : -1;
  }
  return row >= 0 && row < physCount() ? row : -1;
}

// ---- Cached updates ----

void MemTable::ensureStatus() {
  // New rows get status 0; status_ grows only when a row is first touched.
  if (status_.size() < size_t(physCount())) status_.resize(size_t(physCount()), 0);
}

// Takes a row out of natural order and the sort index for good while its data stays in storage.
// natural_ is built as 0..count-1 on the first hide.
void MemTable::hideRow(qsizetype row) {
  if (!hasNatural_) {
    natural_.resize(size_t(physCount()));
    std::iota(natural_.begin(), natural_.end(), qsizetype(0));
    hasNatural_ = true;
  }
  auto it = std::lower_bound(natural_.begin(), natural_.end(), row);
  if (it != natural_.end() && *it == row) natural_.erase(it);
  if (sorted_) {
    const qsizetype at = sortedIndexOfRow(row);
    if (at >= 0) order_.erase(order_.begin() + at);
  }
  ensureStatus();
  // kRemoved marks the row as hidden, which deletes and undoes test for.
  status_[size_t(row)] = kRemoved;
}

// Puts a hidden row back in ascending place in natural_; natural_ exists whenever a row was
// hidden, since hideRow builds it.
void MemTable::showRow(qsizetype row) {
  if (hasNatural_) {
    auto it = std::lower_bound(natural_.begin(), natural_.end(), row);
    if (it == natural_.end() || *it != row) natural_.insert(it, row);
  }
  // A hidden row is not in the sort index; it goes to the place its values give it.
  if (sorted_) placeInOrder(row, -1);
}

// Saves the row's status and overlay before a change; callers call it before changing either, so
// the entry holds the state to go back to.
void MemTable::pushLog(qsizetype row) {
  ensureStatus();
  LogEntry e{row, status_[size_t(row)], false, {}};
  auto it = edited_.find(row);
  if (it != edited_.end()) {
    e.prevHadValues = true;
    e.prevValues = it->second;
  }
  log_.push_back(std::move(e));
}

void MemTable::restoreEntry(const LogEntry &e) {
  ensureStatus();
  const quint8 now = status_[size_t(e.row)];
  // The row is found in the sort index by the values it has now, and placed by those it gets back.
  const qsizetype at = sorted_ && now != kRemoved && e.prevStatus != kRemoved ? sortedIndexOfRow(e.row) : -1;
  // Hidden before the overlay changes, so the sort index lookup uses the values the row has there.
  if (e.prevStatus == kRemoved && now != kRemoved) hideRow(e.row);
  status_[size_t(e.row)] = e.prevStatus;
  if (e.prevHadValues) edited_[e.row] = e.prevValues;
  else edited_.erase(e.row);
  // Shown after its values are restored, so it is placed by those values.
  if (e.prevStatus != kRemoved && now == kRemoved) showRow(e.row);
  else if (at >= 0) placeInOrder(e.row, at);
}

// Copies the current record into the buffer; already editing or inserting succeeds without change,
// and no record or a deleted one fails.
bool MemTable::edit() {
  if (state_ != DataSetState::Browse) return true;
  const qsizetype row = currentRow();
  if (row < 0 || rowStatus(row) == UpdateStatus::Deleted) return false;
  buffer_ = currentValues(row);
  bufferChanged_ = false;
  state_ = DataSetState::Edit;
  return true;
}

// A blank pending insert is dropped and any other pending edit posted first; the new record is the
// insert slot after the last record.
bool MemTable::append(QString *err) {
  if (!rows_) {
    if (err) *err = QStringLiteral("The data set is not open");
    return false;
  }
  if (state_ == DataSetState::Insert && !bufferChanged_) cancel();
  if (state_ != DataSetState::Browse && !post(err)) return false;
  buffer_ = QVector<QVariant>(fieldCount());
  bufferChanged_ = false;
  state_ = DataSetState::Insert;
  // The insert slot lies after every real record, also when sorted; posting moves it to its sorted
  // place.
  cur_ = visibleCount();
  eof_ = bof_ = false;
  return true;
}

// Starts an edit when browsing, refuses read-only fields, converts the value for the field and
// puts it in the buffer.
bool MemTable::setValue(int field, const QVariant &v, QString *err) {
  if (field < 0 || field >= fieldCount()) {
    if (err) *err = QStringLiteral("Field index %1 out of range").arg(field);
    return false;
  }
  if (state_ == DataSetState::Browse && !edit()) {
    if (err)
      *err = currentRow() < 0 ? QStringLiteral("No current record") : QStringLiteral("The record is deleted");
    return false;
  }
  const FieldDef &f = fields()[field];
  if (f.readOnly) {
    if (err) *err = QStringLiteral("Field '%1' cannot be modified").arg(f.name);
    return false;
  }
  QVariant out;
  if (!ConvertValue(f, v, &out, err)) return false;
  buffer_[field] = out;
  bufferChanged_ = true;
  return true;
}

// Adds a record directly, without the buffer, after posting or dropping any pending edit; the
// cursor moves to it.
bool MemTable::appendRecord(QVector<QVariant> values, QString *err) {
  if (!rows_) {
    if (err) *err = QStringLiteral("The data set is not open");
    return false;
  }
  checkBrowse();
  if (state_ != DataSetState::Browse) {
    if (err) *err = QStringLiteral("The current record could not be posted");
    return false;
  }
  // Pads missing values with nulls and drops extra ones.
  values.resize(fieldCount());
  const qsizetype row = physCount();
  // inserted_ is raised first so that ensureStatus gives the new row a slot.
  ++inserted_;
  ensureStatus();
  // prevStatus kRemoved means undoing this entry hides the row again.
  log_.push_back(LogEntry{row, kRemoved, false, {}});
  status_[size_t(row)] = quint8(UpdateStatus::Inserted);
  edited_.insert_or_assign(row, std::move(values));
  if (hasNatural_) natural_.push_back(row);
  // Unsorted, the new row is the last natural row; sorted, it goes to its place by value.
  cur_ = sorted_ ? placeInOrder(row, -1) : visibleCount() - 1;
  eof_ = bof_ = false;
  return true;
}

// Reserves room ahead of count appendRecord calls.
void MemTable::reserveAppends(qsizetype count) {
  if (count <= 0) return;
  log_.reserve(log_.size() + size_t(count));
  edited_.reserve(edited_.size() + size_t(count));
  status_.reserve(size_t(physCount() + count));
  if (hasNatural_) natural_.reserve(natural_.size() + size_t(count));
}

// Empty text means null.
bool MemTable::setText(int field, const QString &text, QString *err) {
  return setValue(field, text.isEmpty() ? QVariant() : QVariant(text), err);
}

// An insert gets the next physical row with status Inserted and the buffer as its overlay; an edit
// is logged and written to the overlay. Either way the cursor follows the row to its sorted place.
bool MemTable::post(QString *) {
  if (state_ == DataSetState::Browse) return true;
  if (state_ == DataSetState::Insert) {
    const qsizetype row = physCount();
    ++inserted_;
    ensureStatus();
    log_.push_back(LogEntry{row, kRemoved, false, {}});
    status_[size_t(row)] = quint8(UpdateStatus::Inserted);
    edited_[row] = buffer_;
    if (hasNatural_) natural_.push_back(row);
    state_ = DataSetState::Browse;
    cur_ = sorted_ ? placeInOrder(row, -1) : visibleCount() - 1;
  } else {
    const qsizetype row = currentRow();
    state_ = DataSetState::Browse;
    // An edit that changed nothing, or set values equal to the current ones, leaves no log entry
    // and keeps the status.
    if (row >= 0 && bufferChanged_ && buffer_ != currentValues(row)) {
      pushLog(row);
      edited_[row] = buffer_;
      // An inserted row stays Inserted when edited again.
      if (rowStatus(row) == UpdateStatus::Unmodified) status_[size_t(row)] = quint8(UpdateStatus::Modified);
      if (sorted_) cur_ = placeInOrder(row, cur_);
    }
  }
  buffer_.clear();
  bufferChanged_ = false;
  return true;
}

// Leaving Insert removes the insert slot, so the cursor is clamped back onto a real record.
void MemTable::cancel() {
  if (state_ == DataSetState::Insert) {
    state_ = DataSetState::Browse;
    clampCursor();
  }
  state_ = DataSetState::Browse;
  buffer_.clear();
  bufferChanged_ = false;
}

// A pending insert is just dropped. Otherwise a pending edit is discarded, not posted, and the
// current record is deleted.
bool MemTable::deleteRecord() {
  if (state_ == DataSetState::Insert) {
    cancel();
    return true;
  }
  cancel();
  const qsizetype row = currentRow();
  if (row < 0) return false;
  const UpdateStatus s = rowStatus(row);
  if (s == UpdateStatus::Deleted) return false;
  pushLog(row);
  // A row inserted since the last merge is hidden entirely; any other row is marked Deleted and
  // stays visible as a record until the change log is merged.
  if (s == UpdateStatus::Inserted) {
    hideRow(row);
    clampCursor();
  } else {
    status_[size_t(row)] = quint8(UpdateStatus::Deleted);
  }
  return true;
}

// Deletes by physical row and returns how many were deleted; rows out of range, already removed or
// already deleted are skipped, so a repeated row counts once.
qsizetype MemTable::deleteRows(const std::vector<qsizetype> &rows) {
  cancel();
  ensureStatus();
  qsizetype n = 0;
  for (const qsizetype row : rows) {
    if (row < 0 || row >= physCount()) continue;
    const quint8 s = status_[size_t(row)];
    if (s == kRemoved || s == quint8(UpdateStatus::Deleted)) continue;
    pushLog(row);
    if (s == quint8(UpdateStatus::Inserted)) hideRow(row);
    else status_[size_t(row)] = quint8(UpdateStatus::Deleted);
    ++n;
  }
  clampCursor();
  return n;
}

// The status of the current record; the pending insert counts as Inserted.
UpdateStatus MemTable::updateStatus() const {
  if (state_ == DataSetState::Insert) return UpdateStatus::Inserted;
  const qsizetype row = currentRow();
  return row < 0 ? UpdateStatus::Unmodified : rowStatus(row);
}

// Undoes the newest logged change and moves to its row if that row is still a record. Returns
// false when there is nothing to undo; a pending edit is discarded first.
bool MemTable::undoLastChange() {
  cancel();
  if (log_.empty()) return false;
  const LogEntry e = std::move(log_.back());
  log_.pop_back();
  restoreEntry(e);
  const qsizetype idx = recordIndexOfRow(e.row);
  if (idx >= 0) {
    cur_ = idx;
    eof_ = bof_ = false;
  } else {
    clampCursor();
  }
  return true;
}

// Undoes newest first: each entry holds the state just before its own change, so the last entry
// undone, the oldest, restores the state before the first change.
void MemTable::cancelUpdates() {
  cancel();
  while (!log_.empty()) {
    const LogEntry e = std::move(log_.back());
    log_.pop_back();
    restoreEntry(e);
  }
  clampCursor();
}

// One entry per changed row, in order of first change; rows whose status is now neither Modified,
// Inserted nor Deleted are left out, such as an inserted row that was deleted again.
std::vector<MemTable::PendingChange> MemTable::pendingChanges() const {
  std::vector<PendingChange> out;
  std::unordered_set<qsizetype> seen;
  for (const LogEntry &e : log_) {
    if (!seen.insert(e.row).second) continue;
    const quint8 s = status_[size_t(e.row)];
    if (s == quint8(UpdateStatus::Modified) || s == quint8(UpdateStatus::Inserted) ||
        s == quint8(UpdateStatus::Deleted))
      out.push_back({e.row, UpdateStatus(s)});
  }
  return out;
}

// Each changed row's values before its first change; a row inserted since the last merge had
// neither an overlay nor stored values and maps to an empty vector.
std::unordered_map<qsizetype, QVector<QVariant>> MemTable::originalRows() const {
  std::unordered_map<qsizetype, QVector<QVariant>> out;
  for (const LogEntry &e : log_) {
    if (out.count(e.row)) continue;
    QVector<QVariant> v;
    if (e.prevHadValues) {
      v = e.prevValues;
    } else if (rows_ && e.row < rows_->rowCount()) {
      v.resize(fieldCount());
      for (int c = 0; c < fieldCount(); ++c) v[c] = rows_->value(e.row, c);
    }
    out.emplace(e.row, std::move(v));
  }
  return out;
}

// Accepts the logged changes except those of failedRows. Accepted deletes hide their rows for
// good, other accepted rows become Unmodified with their overlay as the new original, and their
// log entries are dropped.
void MemTable::mergeChangeLog(const std::vector<qsizetype> &failedRows, bool keepFailed) {
  cancel();
  const std::unordered_set<qsizetype> failed(failedRows.begin(), failedRows.end());
  std::unordered_set<qsizetype> seen;
  std::vector<LogEntry> firsts, kept;
  for (LogEntry &e : log_) {
    // With keepFailed, every entry of a failed row stays in the log, in order, so the failed
    // changes stay pending.
    if (keepFailed && failed.count(e.row)) kept.push_back(std::move(e));
    else if (seen.insert(e.row).second) firsts.push_back(std::move(e));
  }
  log_ = std::move(kept);
  for (const LogEntry &e : firsts) {
    // Without keepFailed, a failed row is put back to the state its first entry saved, which is
    // its state before any change.
    if (failed.count(e.row)) {
      restoreEntry(e);
      continue;
    }
    const quint8 s = status_[size_t(e.row)];
    // Hidden before the overlay is erased, so the sort index lookup still uses its values.
    if (s == quint8(UpdateStatus::Deleted)) {
      hideRow(e.row);
      edited_.erase(e.row);
    } else if (s != kRemoved) {
      status_[size_t(e.row)] = quint8(UpdateStatus::Unmodified);
    }
  }
  clampCursor();
}

// Counts the RowSet plus the capacity of the order, natural and status vectors.
size_t MemTable::memoryUsed() const {
  size_t n = rows_ ? rows_->memoryUsed() : 0;
  n += order_.capacity() * sizeof(qsizetype) + natural_.capacity() * sizeof(qsizetype) + status_.capacity();
  return n;
}

}  // namespace qrv::dal

namespace qrv::dal {
// Compares two decimal texts by value, -1, 0 or 1. Example: "12.50" and "12.5" give 0, as do
// "-0.0" and "0".
int CompareDecimalText(QByteArrayView a, QByteArrayView b) {
  return CompareDecimal(ParseDecimal(std::string_view(a.data(), size_t(a.size()))),
                        ParseDecimal(std::string_view(b.data(), size_t(b.size()))));
}
}  // namespace qrv::dal
