/*
 * Implements RowSet's column storage and the shortest-text float formatting it shares. The
 * constructor gives each field a Column whose storage kind comes from StorageOf, and only Currency
 * columns stored as doubles keep the server's text. Each append writes one value into the column's
 * typed array (ints, dbls, or data plus ends), converting between kinds where needed, and then
 * markRow records the null bit and counts the cell. Readers index those arrays by row, and a text
 * cell's bytes run from the previous row's end offset to its own. changeFieldType rebuilds a
 * column by replaying its cells through the same append methods.
 */
#include "dal/rowset.h"

#include <QLocale>
#include <charconv>
#include <cstdlib>

namespace qrv::dal {

namespace {

// Plain numbers as servers send them ("-42", "3.25", "1e-7"), read without a copy. False for
// anything else (blanks, a sign '+', an overflow, text after the number): those take the slower,
// more lenient reading.
template <typename T>
bool ParseWhole(const char *data, qsizetype len, T &out) {
  // Empty or negative lengths go to the lenient path, which turns an empty text into 0.
  if (len <= 0) return false;
  const char *end = data + len;
  // from_chars rejects blanks and a leading '+', and requiring p == end rejects trailing text:
  // "42abc" stops at 'a' and returns false.
  const auto [p, ec] = std::from_chars(data, end, out);
  return ec == std::errc() && p == end;
}

// The shortest round-trip text into ABuf; its length.
qsizetype ShortestFloat(char (&ABuf)[64], double v, FieldType type) {
  // For Single the value is narrowed to float first, so 0.1 prints as "0.1" rather than the double
  // digits of the float, "0.10000000149011612".
  const std::to_chars_result r = type == FieldType::Single ? std::to_chars(ABuf, ABuf + sizeof ABuf, float(v))
                                                           : std::to_chars(ABuf, ABuf + sizeof ABuf, v);
  // A length of 0 on error makes the caller's text empty.
  return r.ec == std::errc() ? qsizetype(r.ptr - ABuf) : 0;
}

}  // namespace

QString FloatText(double v, FieldType type) {
  char buf[64];
  return QString::fromLatin1(buf, ShortestFloat(buf, v, type));
}

RowSet::RowSet(FieldDefs fields) : fields_(std::move(fields)) {
  // Columns line up one to one with fields by index.
  cols_.resize(size_t(fields_.size()));
  for (int i = 0; i < fields_.size(); ++i) {
    Column &c = cols_[size_t(i)];
    c.kind = StorageOf(fields_[i].type);
    // Only a Currency field in double storage keeps text; every other column leaves data and ends
    // empty for numbers.
    c.keepText = c.kind == StorageKind::Double && fields_[i].type == FieldType::Currency;
  }
}

int RowSet::fieldIndex(const QString &name) const {
  for (int i = 0; i < fields_.size(); ++i)
    if (fields_[i].name.compare(name, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

void RowSet::reserve(qsizetype rows) {
  for (Column &c : cols_) {
    switch (c.kind) {
      case StorageKind::Int64: c.ints.reserve(size_t(rows)); break;
      case StorageKind::Double: c.dbls.reserve(size_t(rows)); break;
      // Text and Bytes columns reserve only the end offsets, because the byte total isn't known
      // ahead.
      default: c.ends.reserve(size_t(rows)); break;
    }
    // One 64-bit word holds the null bits of 64 rows, rounded up: 100 rows need 2 words.
    c.nulls.reserve(size_t(rows + 63) / 64);
  }
}

void RowSet::clear() {
  for (Column &c : cols_) {
    const StorageKind k = c.kind;
    const bool keep = c.keepText;
    // Resetting frees every array, but kind and keepText come from the fields, which clear keeps,
    // so they are put back.
    c = Column();
    c.kind = k;
    c.keepText = keep;
  }
  rows_ = 0;
}

void RowSet::markRow(Column &c, bool isNull) {
  const size_t r = size_t(c.filled);
  // A Currency cell that arrived as a number (or NULL) gets an empty text span here so that ends
  // stays one entry per row. appendFromText has already pushed its end, so ends.size() > r and
  // this is skipped.
  if (c.keepText && c.ends.size() <= r) c.ends.push_back(c.data.size());  // no text of the server
  // A zeroed word starts at rows 0, 64, 128 and so on, and it has to exist before any bit in it is
  // set.
  if ((r & 63) == 0) c.nulls.push_back(0);
  // Only NULL cells set their bit; a value leaves it 0.
  if (isNull) c.nulls.back() |= quint64(1) << (r & 63);
  ++c.filled;
}

void RowSet::appendNull(int col) {
  Column &c = cols_[size_t(col)];
  switch (c.kind) {
    // A NULL still takes a slot in the typed array so that the array index stays equal to the row.
    case StorageKind::Int64: c.ints.push_back(0); break;
    case StorageKind::Double: c.dbls.push_back(0); break;
    // Text and Bytes NULLs are an empty span.
    default: c.ends.push_back(c.data.size()); break;
  }
  markRow(c, true);
}

void RowSet::appendInt(int col, qint64 v) {
  Column &c = cols_[size_t(col)];
  switch (c.kind) {
    case StorageKind::Int64: c.ints.push_back(v); break;
    // Integers above 2^53 lose low digits as doubles.
    case StorageKind::Double: c.dbls.push_back(double(v)); break;
    default: {
      // A text column stores the decimal digits.
      const QByteArray b = QByteArray::number(v);
      c.data.append(b.constData(), size_t(b.size()));
      c.ends.push_back(c.data.size());
    }
  }
  markRow(c, false);
}

void RowSet::appendDouble(int col, double v) {
  Column &c = cols_[size_t(col)];
  switch (c.kind) {
    // The cast truncates toward zero: 2.9 becomes 2 and -2.9 becomes -2.
    case StorageKind::Int64: c.ints.push_back(qint64(v)); break;
    case StorageKind::Double: c.dbls.push_back(v); break;
    default: {
      char buf[64];
      // The field type picks float or double digits for the text.
      const qsizetype n = ShortestFloat(buf, v, fields_[col].type);
      c.data.append(buf, size_t(n));
      c.ends.push_back(c.data.size());
    }
  }
  markRow(c, false);
}

void RowSet::appendUtf8(int col, const char *data, qsizetype len) {
  Column &c = cols_[size_t(col)];
  // Numeric columns parse the bytes instead of storing them.
  if (c.kind == StorageKind::Int64 || c.kind == StorageKind::Double) {
    appendFromText(col, data, len);
    return;
  }
  c.data.append(data, size_t(len));
  c.ends.push_back(c.data.size());
  markRow(c, false);
}

void RowSet::appendText(int col, QStringView text) {
  // The UTF-16 text is converted to UTF-8, which is what text columns hold.
  const QByteArray b = text.toUtf8();
  appendUtf8(col, b.constData(), b.size());
}

// Bytes are stored exactly like text, in data and ends.
void RowSet::appendBytes(int col, const char *data, qsizetype len) { appendUtf8(col, data, len); }

void RowSet::appendFromText(int col, const char *data, qsizetype len) {
  Column &c = cols_[size_t(col)];
  switch (c.kind) {
    case StorageKind::Int64: {
      // Booleans arrive as t/f, true/false or digits.
      qint64 v = 0;
      // Only the first character is examined, so "yes" and "Y" read as 1 and "no" as 0. Other text
      // goes on to the number parse, where text the lenient reading can't handle gives 0.
      if (len > 0 && (data[0] == 't' || data[0] == 'T' || data[0] == 'y' || data[0] == 'Y'))
        v = 1;
      else if (len > 0 && (data[0] == 'f' || data[0] == 'F' || data[0] == 'n' || data[0] == 'N'))
        v = 0;
      else if (!ParseWhole(data, len, v))
        v = QByteArrayView(data, len).toLongLong();
      c.ints.push_back(v);
      markRow(c, false);
      return;
    }
    case StorageKind::Double: {
      double v = 0;
      bool ok = ParseWhole(data, len, v);
      if (!ok) v = QByteArrayView(data, len).toDouble(&ok);
      if (!ok) {
        // Currency texts such as "$1,234.50".
        QByteArray b;
        // Only digits, '.', '-', 'e' and 'E' are kept, so "$1,234.50" becomes "1234.50" and then
        // 1234.5. What is left reads as 0 if it is still no number.
        for (qsizetype i = 0; i < len; ++i)
          if ((data[i] >= '0' && data[i] <= '9') || data[i] == '.' || data[i] == '-' || data[i] == 'e' ||
              data[i] == 'E')
            b += data[i];
        v = b.toDouble();
      }
      c.dbls.push_back(v);
      // The exact server text is stored beside the double, so text() later gives "$1,234.50"
      // rather than "1234.5".
      if (c.keepText) {
        c.data.append(data, size_t(len));
        c.ends.push_back(c.data.size());
      }
      markRow(c, false);
      return;
    }
    default:
      c.data.append(data, size_t(len));
      c.ends.push_back(c.data.size());
      markRow(c, false);
  }
}

// Each column takes one append from the source cell, and endRow then counts the row. NULL is
// tested first because a NULL's slot holds no value.
void RowSet::appendRowFrom(const RowSet &o, qsizetype r) {
  for (int col = 0; col < fieldCount(); ++col) {
    if (o.isNull(r, col)) {
      appendNull(col);
      continue;
    }
    switch (o.storage(col)) {
      case StorageKind::Int64: appendInt(col, o.intValue(r, col)); break;
      case StorageKind::Double: {
        const Column &oc = o.cols_[size_t(col)];
        // Row r's text starts where row r-1's ends. A source without kept text has no ends, so
        // start stays 0 and the && below never reads them.
        const quint64 start = r == 0 ? 0 : (oc.keepText ? oc.ends[size_t(r) - 1] : 0);
        // Text and value travel together only when both sides keep text and the source span isn't
        // empty. Otherwise appendDouble stores the number, and markRow gives the cell an empty
        // span.
        if (cols_[size_t(col)].keepText && oc.keepText && oc.ends[size_t(r)] > start) {
          // The server's text goes with the value.
          Column &c = cols_[size_t(col)];
          c.dbls.push_back(oc.dbls[size_t(r)]);
          c.data.append(oc.data.data() + start, size_t(oc.ends[size_t(r)] - start));
          c.ends.push_back(c.data.size());
          markRow(c, false);
        } else {
          appendDouble(col, o.doubleValue(r, col));
        }
        break;
      }
      default: {
        // appendUtf8 parses the bytes if this column's storage is numeric.
        const QByteArrayView v = o.utf8(r, col);
        appendUtf8(col, v.data(), v.size());
      }
    }
  }
  endRow();
}

qint64 RowSet::intValue(qsizetype row, int col) const {
  const Column &c = cols_[size_t(col)];
  switch (c.kind) {
    case StorageKind::Int64: return c.ints[size_t(row)];
    case StorageKind::Double: return qint64(c.dbls[size_t(row)]);
    // Text that doesn't read as an integer gives 0.
    default: return utf8(row, col).toLongLong();
  }
}

double RowSet::doubleValue(qsizetype row, int col) const {
  const Column &c = cols_[size_t(col)];
  switch (c.kind) {
    case StorageKind::Int64: return double(c.ints[size_t(row)]);
    case StorageKind::Double: return c.dbls[size_t(row)];
    default: return utf8(row, col).toDouble();
  }
}

QByteArrayView RowSet::utf8(qsizetype row, int col) const {
  const Column &c = cols_[size_t(col)];
  // Numeric columns have no byte span, so they give an empty view.
  if (c.kind == StorageKind::Int64 || c.kind == StorageKind::Double) return {};
  const quint64 end = c.ends[size_t(row)];
  // For example, "ab", "" and "xyz" leave ends at 2, 2, 5, so row 2 spans [2, 5) and row 1 is
  // empty.
  const quint64 start = row == 0 ? 0 : c.ends[size_t(row) - 1];
  return QByteArrayView(c.data.data() + start, qsizetype(end - start));
}

QString RowSet::text(qsizetype row, int col) const {
  if (isNull(row, col)) return QString();
  const Column &c = cols_[size_t(col)];
  switch (c.kind) {
    case StorageKind::Int64:
      // Booleans are stored as Int64, and any nonzero value prints as "True".
      if (fields_[col].type == FieldType::Boolean)
        return c.ints[size_t(row)] ? QStringLiteral("True") : QStringLiteral("False");
      return QString::number(c.ints[size_t(row)]);
    case StorageKind::Double:
      // Kept server text wins whenever its span isn't empty; otherwise the shortest float text is
      // built.
      if (c.keepText && size_t(row) < c.ends.size()) {
        const quint64 start = row == 0 ? 0 : c.ends[size_t(row) - 1];
        if (c.ends[size_t(row)] > start)
          return QString::fromUtf8(c.data.data() + start, qsizetype(c.ends[size_t(row)] - start));
      }
      return FloatText(c.dbls[size_t(row)], fields_[col].type);
    // Upper-case hexadecimal, two characters per byte: 0x0A 0xFF becomes "0AFF".
    case StorageKind::Bytes: return QString::fromLatin1(utf8(row, col).toByteArray().toHex().toUpper());
    default: return QString::fromUtf8(utf8(row, col));
  }
}

QVariant RowSet::value(qsizetype row, int col) const {
  // NULL gives an invalid QVariant.
  if (isNull(row, col)) return QVariant();
  const Column &c = cols_[size_t(col)];
  switch (c.kind) {
    case StorageKind::Int64:
      if (fields_[col].type == FieldType::Boolean) return QVariant(c.ints[size_t(row)] != 0);
      return QVariant(c.ints[size_t(row)]);
    case StorageKind::Double: return QVariant(c.dbls[size_t(row)]);
    case StorageKind::Bytes: return QVariant(utf8(row, col).toByteArray());
    default: return QVariant(QString::fromUtf8(utf8(row, col)));
  }
}

size_t RowSet::memoryUsed() const {
  size_t n = 0;
  // Capacity, not size, so reserved but unused space is counted. The 64-bit arrays are 8 bytes per
  // element.
  for (const Column &c : cols_)
    n += c.ints.capacity() * 8 + c.dbls.capacity() * 8 + c.data.capacity() + c.ends.capacity() * 8 +
         c.nulls.capacity() * 8;
  return n;
}

void RowSet::changeFieldType(int col, FieldType type) {
  // The old arrays are moved out so the slot can be refilled while they are read.
  Column old = std::move(cols_[size_t(col)]);
  fields_[col].type = type;
  Column &c = cols_[size_t(col)];
  c = Column();
  c.kind = StorageOf(type);
  // If the storage kind doesn't change, the arrays are reused as they are. keepText survives only
  // when the old column had it and the new type is Currency.
  if (c.kind == old.kind) {
    const StorageKind k = c.kind;
    const bool keep = old.keepText && type == FieldType::Currency;
    c = std::move(old);
    c.kind = k;
    c.keepText = keep;
    return;
  }
  // Each filled cell is replayed through the append methods, which also rebuild nulls and filled.
  // endRow isn't called, since these rows are already counted. keepText stays false on this path.
  for (qsizetype r = 0; r < old.filled; ++r) {
    // The null bit is read the same way isNull reads it.
    if ((old.nulls[size_t(r) >> 6] >> (r & 63)) & 1) {
      appendNull(col);
      continue;
    }
    switch (old.kind) {
      case StorageKind::Int64: appendInt(col, old.ints[size_t(r)]); break;
      case StorageKind::Double:
        // A double going to Int64 storage truncates through appendDouble. Going to text, it
        // becomes its shortest round-trip digits.
        if (c.kind == StorageKind::Int64) {
          appendDouble(col, old.dbls[size_t(r)]);
        } else {
          const QByteArray b = QByteArray::number(old.dbls[size_t(r)], 'g', QLocale::FloatingPointShortest);
          appendUtf8(col, b.constData(), b.size());
        }
        break;
      default: {
        const quint64 start = r == 0 ? 0 : old.ends[size_t(r) - 1];
        // Text cells are re-added as bytes, and appendUtf8 parses them when the new storage is
        // numeric.
        appendUtf8(col, old.data.data() + start, qsizetype(old.ends[size_t(r)] - start));
      }
    }
  }
}

}  // namespace qrv::dal
