// JSON form of a data set:
//   {"qrvDataSet": 1, "fields": [{"name": ..., "type": ..., ...}], "rows": [[v, v, ...], ...]}
// Integers are numbers (strings beyond 2^53), booleans true/false (other values as numbers), doubles
// numbers or "NaN"/"Infinity", text strings, binary values base64 strings, NULL null.
#include <QStringList>
#include <charconv>
#include <cctype>
#include <cmath>

#include "dal/storage_formats.h"

namespace qrv::dal::storage {

namespace {

const char kMarker[] = "qrvDataSet";
constexpr int kVersion = 1;

void PutString(QByteArray &out, QByteArrayView s) {
  static const char hex[] = "0123456789abcdef";
  out += '"';
  qsizetype run = 0;  // start of the pending unescaped run
  for (qsizetype i = 0; i < s.size(); ++i) {
    const unsigned char ch = static_cast<unsigned char>(s[i]);
    // Ordinary bytes only lengthen the pending run; nothing is copied until an escape is needed or
    // the input ends.
    if (ch >= 0x20 && ch != '"' && ch != '\\') continue;
    // Flushes the pending run before writing the escape, then moves the run start past the escaped
    // byte.
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        const char esc[] = {'\\', 'u', '0', '0', hex[ch >> 4], hex[ch & 15]};
        out.append(esc, 6);
      }
    }
  }
  // Copies the bytes after the last escape; when nothing was escaped, this is the whole input.
  out.append(s.data() + run, s.size() - run);
  out += '"';
}

// Writes one field object. Name and type are always present. Numbers are written only when
// non-zero, flags only when true, and origin strings only when non-empty, which keeps the output
// short.
void PutField(QByteArray &out, const FieldDef &f) {
  out += "{\"name\": ";
  PutString(out, f.name.toUtf8());
  out += ", \"type\": ";
  PutString(out, FieldTypeName(f.type).toUtf8());
  auto num = [&](const char *key, int v) {
    if (v) out += ", \"" + QByteArray(key) + "\": " + QByteArray::number(v);
  };
  auto flag = [&](const char *key, bool v) {
    if (v) out += ", \"" + QByteArray(key) + "\": true";
  };
  auto str = [&](const char *key, const QString &v) {
    if (v.isEmpty()) return;
    out += ", \"" + QByteArray(key) + "\": ";
    PutString(out, v.toUtf8());
  };
  num("size", f.size);
  num("precision", f.precision);
  num("scale", f.scale);
  // Nullable is written only in its negative form, so an absent key stands for a nullable field.
  if (!f.nullable) out += ", \"nullable\": false";
  flag("readOnly", f.readOnly);
  flag("autoInc", f.autoInc);
  str("originCatalog", f.originCatalog);
  str("originSchema", f.originSchema);
  str("originTable", f.originTable);
  str("originColumn", f.originColumn);
  out += '}';
}

// A small pull parser over the whole text; every read checks the end of the data.
class Parser {
 public:
  // p_ is the read position, b_ stays at the start so messages can give offsets, and e_ marks the
  // end of the data.
  explicit Parser(const QByteArray &d) : p_(d.constData()), b_(d.constData()), e_(d.constData() + d.size()) {
    // A byte-order mark can only open the file.
    if (d.startsWith("\xEF\xBB\xBF")) p_ += 3;
  }

  QString error;
  bool failed() const { return !error.isEmpty(); }
  // Keeps only the first message, so follow-on failures cannot hide the cause. It always returns
  // false, so a caller can write return fail(...).
  bool fail(const QString &msg) {
    if (error.isEmpty()) error = msg;
    return false;
  }
  // ReadJson looks for the word "truncated" in this message to tell a cut-off file from a foreign
  // one.
  bool truncated() { return fail(QStringLiteral("the data ends too early (the file is truncated)")); }
  // The offset counts from the first byte of the data, including a skipped byte-order mark.
  QString where() const { return QStringLiteral(" at offset %1").arg(p_ - b_); }

  void ws() {
    while (p_ < e_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  // Next significant character without taking it; 0 at the end.
  char peek() {
    ws();
    return p_ < e_ ? *p_ : 0;
  }
  // Consumes c after any whitespace. End of data is reported as truncation rather than as a wrong
  // character.
  bool expect(char c) {
    ws();
    if (p_ >= e_) return truncated();
    if (*p_ != c) return fail(QStringLiteral("'%1' expected").arg(QLatin1Char(c)) + where());
    ++p_;
    return true;
  }
  bool atEnd() {
    ws();
    return p_ >= e_;
  }

  // Reads a JSON string into out as UTF-8 bytes. Unescaped bytes, including raw control bytes, are
  // copied as they are and in runs; escapes are decoded one at a time.
  bool string(QByteArray *out) {
    if (!expect('"')) return false;
    out->clear();
    const char *run = p_;
    while (true) {
      if (p_ >= e_) return truncated();
      const char c = *p_;
      if (c == '"') {
        out->append(run, p_ - run);
        ++p_;
        return true;
      }
      if (c != '\\') {
        ++p_;
        continue;
      }
      out->append(run, p_ - run);
      // An escape needs both the backslash and its letter; a lone trailing backslash means the
      // data was cut off.
      if (e_ - p_ < 2) return truncated();
      const char k = p_[1];
      p_ += 2;
      switch (k) {
        case '"': *out += '"'; break;
        case '\\': *out += '\\'; break;
        case '/': *out += '/'; break;
        case 'b': *out += '\b'; break;
        case 'f': *out += '\f'; break;
        case 'n': *out += '\n'; break;
        case 'r': *out += '\r'; break;
        case 't': *out += '\t'; break;
        case 'u': {
          uint cp = 0;
          if (!hex4(&cp)) return false;
          if (cp >= 0xD800 && cp < 0xDC00 && e_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') {
            const char *save = p_;
            p_ += 2;
            uint lo = 0;
            if (!hex4(&lo)) return false;
            if (lo >= 0xDC00 && lo < 0xE000) cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            else p_ = save;
          }
          putUtf8(out, cp);
          break;
        }
        default: return fail(QStringLiteral("bad escape in a string") + where());
      }
      // The next unescaped run starts after the escape just decoded.
      run = p_;
    }
  }

  // A number or literal token (true, false, null, digits).
  bool token(QByteArrayView *out) {
    // Collects the longest run of letters, digits, signs and dots without checking its form.
    // Callers judge it through toInt, toLongLong, ParseDouble or a literal compare.
    ws();
    const char *s = p_;
    while (p_ < e_ && (std::isalnum(static_cast<unsigned char>(*p_)) || *p_ == '-' || *p_ == '+' || *p_ == '.'))
      ++p_;
    if (p_ == s) return p_ >= e_ ? truncated() : fail(QStringLiteral("value expected") + where());
    if (p_ >= e_) return truncated();  // a document never ends with a bare value
    *out = QByteArrayView(s, p_ - s);
    return true;
  }

  // Skips any value.
  bool skip(int depth = 0) {
    // Bounds recursion on deeply nested input to 200 levels.
    if (depth > 200) return fail(QStringLiteral("nesting too deep"));
    const char c = peek();
    if (c == '"') {
      QByteArray s;
      return string(&s);
    }
    // Skips an array or an object; for objects, each key and its colon are read and dropped before
    // the value.
    if (c == '[' || c == '{') {
      const char close = c == '[' ? ']' : '}';
      ++p_;
      if (peek() == close) {
        ++p_;
        return true;
      }
      while (true) {
        if (c == '{') {
          QByteArray k;
          if (!string(&k) || !expect(':')) return false;
        }
        if (!skip(depth + 1)) return false;
        const char n = peek();
        if (n == ',') {
          ++p_;
          continue;
        }
        return expect(close);
      }
    }
    QByteArrayView t;
    return token(&t);
  }

  // Walks a list: calls item() for each element; handles the separators.
  template <typename F>
  bool list(char open, char close, F item) {
    if (!expect(open)) return false;
    if (peek() == close) {
      ++p_;
      return true;
    }
    while (true) {
      if (!item()) return false;
      const char n = peek();
      if (n == ',') {
        ++p_;
        continue;
      }
      return expect(close);
    }
  }

 private:
  // A code point as UTF-8; an unpaired surrogate becomes U+FFFD. (U+FEFF is a character like any other.)
  static void putUtf8(QByteArray *out, uint cp) {
    // Encodes cp as UTF-8, with any surrogate replaced by U+FFFD. Example: 0xE9 gives 0xC3 0xA9.
    // Decoded values reach at most 0x10FFFF, so four bytes are always enough.
    if (cp >= 0xD800 && cp < 0xE000) cp = 0xFFFD;
    if (cp < 0x80) {
      *out += char(cp);
    } else if (cp < 0x800) {
      const char b[] = {char(0xC0 | (cp >> 6)), char(0x80 | (cp & 0x3F))};
      out->append(b, 2);
    } else if (cp < 0x10000) {
      const char b[] = {char(0xE0 | (cp >> 12)), char(0x80 | ((cp >> 6) & 0x3F)), char(0x80 | (cp & 0x3F))};
      out->append(b, 3);
    } else {
      const char b[] = {char(0xF0 | (cp >> 18)), char(0x80 | ((cp >> 12) & 0x3F)), char(0x80 | ((cp >> 6) & 0x3F)),
                        char(0x80 | (cp & 0x3F))};
      out->append(b, 4);
    }
  }
  static int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  // Reads exactly four hex digits in either case; p_ moves only when all four are valid.
  bool hex4(uint *v) {
    if (e_ - p_ < 4) return truncated();
    *v = 0;
    for (int i = 0; i < 4; ++i) {
      const int d = hexDigit(p_[i]);
      if (d < 0) return fail(QStringLiteral("bad \\u escape") + where());
      *v = *v * 16 + uint(d);
    }
    p_ += 4;
    return true;
  }
  const char *p_;
  const char *b_;
  const char *e_;
};

// Reads one field object. Name, type and the origin keys take string values. Nested values and
// unknown keys are skipped, and for a repeated key the last value wins. A flag becomes true only
// for the token true; any other token, including 1, sets it false. A size that is not a number
// reads as 0.
bool ReadField(Parser &ps, FieldDef *f) {
  bool haveType = false;
  return ps.list('{', '}', [&]() {
    QByteArray key;
    if (!ps.string(&key) || !ps.expect(':')) return false;
    const char c = ps.peek();
    if (c == '"') {
      QByteArray v;
      if (!ps.string(&v)) return false;
      const QString s = Utf8Text(v);
      if (key == "name") f->name = s;
      else if (key == "type") {
        f->type = FieldTypeFromName(s);
        haveType = true;
        // "Unknown" in any case is a valid type. Any other name that FieldTypeFromName maps to
        // Unknown is rejected.
        if (f->type == FieldType::Unknown && s.compare(QLatin1String("Unknown"), Qt::CaseInsensitive) != 0)
          return ps.fail(QStringLiteral("unknown field type \"%1\"").arg(s));
      } else if (key == "originCatalog") f->originCatalog = s;
      else if (key == "originSchema") f->originSchema = s;
      else if (key == "originTable") f->originTable = s;
      else if (key == "originColumn") f->originColumn = s;
      return true;
    }
    if (c == '{' || c == '[') return ps.skip();
    QByteArrayView t;
    if (!ps.token(&t)) return false;
    if (key == "size") f->size = t.toInt();
    else if (key == "precision") f->precision = t.toInt();
    else if (key == "scale") f->scale = t.toInt();
    else if (key == "nullable") f->nullable = t == "true";
    else if (key == "readOnly") f->readOnly = t == "true";
    else if (key == "autoInc") f->autoInc = t == "true";
    return true;
  }) && (haveType || ps.fail(QStringLiteral("a field without a type")));
}

}  // namespace

// Builds the text in sink.buf. Compact output leaves nl and the indents empty. sink.rowDone() runs
// after every row, and a false result stops writing and returns false. At the end, tick and flush
// must both succeed.
bool WriteJson(const RowView &view, bool pretty, QIODevice &dev, const WriteProgress &progress) {
  const qsizetype n = view.count();
  ChunkSink sink(dev, progress, n);
  QByteArray &out = sink.buf;
  const FieldDefs &fields = view.fields;
  const int nc = fields.size();
  const char *nl = pretty ? "\n" : "";
  const char *in1 = pretty ? "  " : "";
  const char *in2 = pretty ? "    " : "";
  out += "{";
  out += nl;
  out += in1;
  out += "\"" + QByteArray(kMarker) + "\": " + QByteArray::number(kVersion) + ",";
  out += nl;
  out += in1;
  out += "\"fields\": [";
  for (int c = 0; c < nc; ++c) {
    out += c ? "," : "";
    out += nl;
    out += in2;
    PutField(out, fields[c]);
  }
  out += nl;
  // With no fields, the closing bracket is not indented.
  out += nc ? in1 : "";
  out += "],";
  out += nl;
  out += in1;
  out += "\"rows\": [";
  // Boolean columns are looked up once, so the row loop does no per-value type checks.
  std::vector<char> boolField(static_cast<size_t>(nc));
  for (int c = 0; c < nc; ++c) boolField[size_t(c)] = fields[c].type == FieldType::Boolean;
  // 32 bytes comfortably hold any qint64 in decimal, which needs at most 20 characters.
  char num[32];
  for (qsizetype pos = 0; pos < n; ++pos) {
    qsizetype r = 0;
    // Maps a view position to the row set that holds it and to the row index r inside that set.
    const RowSet &rows = view.rowAt(pos, &r);
    out += pos ? "," : "";
    out += nl;
    out += in2;
    out += '[';
    for (int c = 0; c < nc; ++c) {
      if (c) out += pretty ? ", " : ",";
      if (rows.isNull(r, c)) {
        out += "null";
        continue;
      }
      switch (rows.storage(c)) {
        case StorageKind::Int64: {
          const qint64 v = rows.intValue(r, c);
          // A Boolean holds 0 or 1 as true or false; any other value stays a number, so it loads back.
          if (boolField[size_t(c)] && (v == 0 || v == 1)) {
            out += v ? "true" : "false";
          } else {
            const auto res = std::to_chars(num, num + sizeof num, v);
            // Magnitudes above 2^53 are quoted, because a double cannot represent every integer
            // beyond that. 9007199254740993 is written as "9007199254740993", while exactly ±2^53
            // stays a bare number. The reader's string path reads the quoted form back with
            // toLongLong.
            const bool quoted = v > (qint64(1) << 53) || v < -(qint64(1) << 53);
            if (quoted) out += '"';
            out.append(num, res.ptr - num);
            if (quoted) out += '"';
          }
          break;
        }
        case StorageKind::Double: {
          const double d = rows.doubleValue(r, c);
          const QByteArray t = DoubleText(d);
          // Non-finite values are quoted because JSON has no number form for them. The reader
          // sends quoted text in a Double column to ParseDouble.
          if (std::isfinite(d)) out += t;
          else out += '"' + t + '"';
          break;
        }
        case StorageKind::Bytes:
          out += '"';
          out += rows.bytes(r, c).toByteArray().toBase64();
          out += '"';
          break;
        // All other storage kinds are written as escaped UTF-8 text.
        default: PutString(out, rows.utf8(r, c));
      }
    }
    out += ']';
    if (!sink.rowDone()) return false;
  }
  out += nl;
  out += n ? in1 : "";
  out += "]";
  out += nl;
  out += "}";
  out += nl;
  return sink.tick() && sink.flush();
}

QByteArray WriteJson(const RowSet &rows, bool pretty) {
  // Renders a whole row set into a byte array, with no progress reporting.
  return WriteRowsToBytes(rows, [&](const RowView &view, QIODevice &dev) { WriteJson(view, pretty, dev, {}); });
}

// Requires a top-level object whose first key is the marker. Later keys may come in any order,
// except that fields must come before rows. Unknown keys are skipped, and nullptr plus err is
// returned on any failure.
RowSetPtr ReadJson(const QByteArray &data, QString *err) {
  Parser ps(data);
  auto failWith = [&](const QString &msg) -> RowSetPtr {
    if (err) *err = msg;
    return nullptr;
  };
  const QString foreign = QStringLiteral("the file is not a data set in JSON format");
  // Empty or whitespace-only data is reported as foreign, not as truncated.
  if (ps.atEnd()) return failWith(foreign);
  if (ps.peek() != '{') return failWith(foreign);
  ps.expect('{');
  QByteArray key;
  // A different first key marks a foreign file. Truncation messages are kept, so a cut-off data
  // set is reported as truncated.
  if (!ps.string(&key) || key != kMarker || !ps.expect(':')) return failWith(ps.error.contains(QLatin1String("truncated")) ? ps.error : foreign);
  QByteArrayView ver;
  if (!ps.token(&ver)) return failWith(ps.error);
  // A missing or non-numeric version reads as 0, so it is rejected along with versions above
  // kVersion.
  if (ver.toInt() < 1 || ver.toInt() > kVersion)
    return failWith(QStringLiteral("unsupported data set version %1").arg(QString::fromLatin1(ver)));

  FieldDefs fields;
  bool haveFields = false, haveRows = false;
  RowSetPtr rs;
  QByteArray buf;
  // The loop ends at the closing brace or at the first recorded failure. Each further key must
  // follow a comma.
  while (!ps.failed()) {
    const char n = ps.peek();
    if (n == '}') break;
    if (!ps.expect(',')) break;
    if (!ps.string(&key) || !ps.expect(':')) break;
    if (key == "fields") {
      // The result is not checked here; a failure is held in ps.error and ends the loop through
      // failed().
      ps.list('[', ']', [&]() {
        FieldDef f;
        if (!ReadField(ps, &f)) return false;
        fields << f;
        return true;
      });
      // A second fields key appends to the same list instead of replacing it.
      haveFields = true;
    } else if (key == "rows") {
      if (!haveFields) return failWith(QStringLiteral("the rows come before the field definitions"));
      // Column storage kinds come from the field list. A repeated rows key starts a new row set
      // and drops the earlier one.
      rs = std::make_shared<RowSet>(fields);
      const int nc = fields.size();
      qsizetype rowNo = 0;
      ps.list('[', ']', [&]() {
        ++rowNo;
        int c = 0;
        const bool ok = ps.list('[', ']', [&]() {
          if (c >= nc) return ps.fail(QStringLiteral("row %1 has more than %2 values").arg(rowNo).arg(nc));
          const StorageKind sk = rs->storage(c);
          auto bad = [&]() {
            return ps.fail(QStringLiteral("row %1, field \"%2\": value of the wrong kind").arg(rowNo).arg(fields[c].name));
          };
          // How a quoted value is stored depends on the column. Int64 columns take quoted large
          // integers, Double columns take the non-finite forms, and Bytes columns need strict
          // base64. Other kinds store the decoded bytes unchanged.
          if (ps.peek() == '"') {
            if (!ps.string(&buf)) return false;
            switch (sk) {
              case StorageKind::Int64: {
                bool ok = false;
                const qint64 v = buf.toLongLong(&ok);
                if (!ok) return bad();
                rs->appendInt(c, v);
                break;
              }
              case StorageKind::Double: {
                double d = 0;
                if (!ParseDouble(buf, &d)) return bad();
                rs->appendDouble(c, d);
                break;
              }
              case StorageKind::Bytes: {
                auto dec = QByteArray::fromBase64Encoding(buf, QByteArray::AbortOnBase64DecodingErrors);
                if (!dec) return bad();
                rs->appendBytes(c, dec.decoded.constData(), dec.decoded.size());
                break;
              }
              default: rs->appendUtf8(c, buf.constData(), buf.size());
            }
          } else {
            QByteArrayView t;
            if (!ps.token(&t)) return false;
            // null suits any column. An Int64 column reads true and false as 1 and 0, which is how
            // Boolean columns load. A bare token in a text or bytes column is a wrong kind.
            if (t == "null") {
              rs->appendNull(c);
            } else if (sk == StorageKind::Int64) {
              bool ok = true;
              const qint64 v = t == "true" ? 1 : t == "false" ? 0 : t.toLongLong(&ok);
              if (!ok) return bad();
              rs->appendInt(c, v);
            } else if (sk == StorageKind::Double) {
              double d = 0;
              if (!ParseDouble(t, &d)) return bad();
              rs->appendDouble(c, d);
            } else {
              return bad();
            }
          }
          ++c;
          return true;
        });
        if (!ok) return false;
        // A short row is rejected here; endRow() runs only after a complete row.
        if (c != nc) return ps.fail(QStringLiteral("row %1 has %2 values instead of %3").arg(rowNo).arg(c).arg(nc));
        rs->endRow();
        return true;
      });
      haveRows = true;
    } else {
      ps.skip();
    }
  }
  if (!ps.failed()) ps.expect('}');
  // Only whitespace may follow the closing brace.
  if (!ps.failed() && !ps.atEnd()) ps.fail(QStringLiteral("unexpected data after the end of the data set"));
  if (ps.failed()) return failWith(ps.error);
  // Both sections are required, even when they are empty.
  if (!haveFields || !haveRows) return failWith(QStringLiteral("the field definitions or the rows are missing"));
  return rs;
}

}  // namespace qrv::dal::storage
