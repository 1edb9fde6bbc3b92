// XML form of a data set:
//   <QrvDataSet version="1"><Fields><Field name=".." type=".." .../></Fields>
//   <Rows><R><V>value</V><V null="1"/>...</R></Rows></QrvDataSet>
// Binary values, and text that XML cannot carry exactly (control characters, carriage returns, bytes
// that are not UTF-8), are written as base64 with enc="base64". A name that XML cannot carry (control
// characters other than tab, line feed and carriage return; U+FFFE, U+FFFF) is written as the base64
// of its UTF-8 in an attribute of the same name followed by "Base64" (nameBase64="...").
#include <QStringView>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include "dal/storage_formats.h"

namespace qrv::dal::storage {

namespace {

// Besides naming the root, ReadXml searches the data for this text to tell a truncated data set
// from foreign data.
const char kRoot[] = "QrvDataSet";
constexpr int kVersion = 1;

// True when XML text content gives back exactly these bytes.
bool XmlSafe(QByteArrayView s) {
  for (qsizetype i = 0; i < s.size(); ++i) {
    const unsigned char ch = static_cast<unsigned char>(s[i]);
    // A carriage return is rejected because XML parsers normalise line ends, so "\r\n" would read
    // back as "\n". Tab and line feed pass.
    if (ch < 0x20 && ch != '\t' && ch != '\n') return false;
    // U+FFFE and U+FFFF are not XML characters.
    if (ch == 0xEF && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xBE)
      return false;
  }
  // Any byte sequence that is not valid UTF-8 sends the value to base64 as well.
  return QUtf8StringView(s.data(), s.size()).isValidUtf8();
}

// True when an attribute value gives back exactly this text: the writer escapes tab, line feed and
// carriage return as character references, but has no form for the other characters below.
bool XmlAttributeSafe(const QString &s) {
  // Checks UTF-16 units, so surrogate pairs pass unchanged.
  for (const QChar c : s) {
    const char16_t u = c.unicode();
    if ((u < 0x20 && u != '\t' && u != '\n' && u != '\r') || u == 0xFFFE || u == 0xFFFF) return false;
  }
  return true;
}

const QString kBase64Suffix = QStringLiteral("Base64");

// Writes exactly one of the two forms: the plain key when the value survives as an attribute,
// otherwise key + "Base64" holding the base64 of its UTF-8.
void WriteTextAttribute(QXmlStreamWriter &w, const QString &key, const QString &value) {
  if (XmlAttributeSafe(value)) w.writeAttribute(key, value);
  else w.writeAttribute(key + kBase64Suffix, QString::fromLatin1(value.toUtf8().toBase64()));
}

// The text attribute key, in whichever of its two forms it was written; false for damaged base64.
bool ReadTextAttribute(const QXmlStreamAttributes &a, const QString &key, QString *value) {
  const QString encodedKey = key + kBase64Suffix;
  // When the encoded form is present, it takes precedence. A missing plain attribute yields an
  // empty string.
  if (!a.hasAttribute(encodedKey)) {
    *value = a.value(key).toString();
    return true;
  }
  // Base64 text is pure ASCII, so Latin-1 conversion loses nothing. Strict decoding rejects any
  // stray character.
  auto dec = QByteArray::fromBase64Encoding(a.value(encodedKey).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!dec) return false;
  *value = Utf8Text(dec.decoded);
  return true;
}

}  // namespace

// Streams through QXmlStreamWriter. Progress, cancellation and writer errors are checked every
// 4096 rows (positions 0, 4096, 8192, …), so a cancel takes effect at the next such row. The
// result is false when the writer failed or the job was cancelled, even after the last row.
bool WriteXml(const RowView &view, bool pretty, QIODevice &dev, const WriteProgress &progress) {
  QXmlStreamWriter w(&dev);
  const qint64 total = view.count();
  w.setAutoFormatting(pretty);
  w.setAutoFormattingIndent(2);
  w.writeStartDocument();
  w.writeStartElement(QLatin1String(kRoot));
  w.writeAttribute(QStringLiteral("version"), QString::number(kVersion));
  w.writeStartElement(QStringLiteral("Fields"));
  for (const FieldDef &f : view.fields) {
    w.writeEmptyElement(QStringLiteral("Field"));
    WriteTextAttribute(w, QStringLiteral("name"), f.name);
    w.writeAttribute(QStringLiteral("type"), FieldTypeName(f.type));
    auto num = [&](const QString &k, int v) {
      if (v) w.writeAttribute(k, QString::number(v));
    };
    auto str = [&](const QString &k, const QString &v) {
      if (!v.isEmpty()) WriteTextAttribute(w, k, v);
    };
    num(QStringLiteral("size"), f.size);
    num(QStringLiteral("precision"), f.precision);
    num(QStringLiteral("scale"), f.scale);
    // The field attributes mirror the JSON form: defaults are left out, and nullable appears only
    // as false.
    if (!f.nullable) w.writeAttribute(QStringLiteral("nullable"), QStringLiteral("false"));
    if (f.readOnly) w.writeAttribute(QStringLiteral("readOnly"), QStringLiteral("true"));
    if (f.autoInc) w.writeAttribute(QStringLiteral("autoInc"), QStringLiteral("true"));
    str(QStringLiteral("originCatalog"), f.originCatalog);
    str(QStringLiteral("originSchema"), f.originSchema);
    str(QStringLiteral("originTable"), f.originTable);
    str(QStringLiteral("originColumn"), f.originColumn);
  }
  w.writeEndElement();
  w.writeStartElement(QStringLiteral("Rows"));
  // The element and attribute names are built once, outside the row loop.
  const QString kR = QStringLiteral("R"), kV = QStringLiteral("V"), kNull = QStringLiteral("null"),
                kOne = QStringLiteral("1"), kEnc = QStringLiteral("enc"), kB64 = QStringLiteral("base64");
  const int nc = view.fields.size();
  for (qsizetype pos = 0; pos < total; ++pos) {
    if ((pos & 4095) == 0) {
      if (progress.report) progress.report(pos, total);
      if (progress.cancelled() || w.hasError()) return false;
    }
    qsizetype r = 0;
    const RowSet &rows = view.rowAt(pos, &r);
    w.writeStartElement(kR);
    for (int c = 0; c < nc; ++c) {
      // A null is an empty V with null="1"; the reader accepts exactly "1".
      if (rows.isNull(r, c)) {
        w.writeEmptyElement(kV);
        w.writeAttribute(kNull, kOne);
        continue;
      }
      switch (rows.storage(c)) {
        // Integers, Booleans included, are written as decimal text; the reader parses them back
        // with toLongLong.
        case StorageKind::Int64: w.writeTextElement(kV, QString::number(rows.intValue(r, c))); break;
        case StorageKind::Double: w.writeTextElement(kV, QString::fromLatin1(DoubleText(rows.doubleValue(r, c)))); break;
        case StorageKind::Bytes:
          w.writeStartElement(kV);
          w.writeAttribute(kEnc, kB64);
          w.writeCharacters(QString::fromLatin1(rows.bytes(r, c).toByteArray().toBase64()));
          w.writeEndElement();
          break;
        // Text that XML can carry exactly becomes element content. Any other text is base64 with
        // enc="base64", and the reader stores it back as raw bytes.
        default: {
          const QByteArrayView t = rows.utf8(r, c);
          if (XmlSafe(t)) {
            w.writeTextElement(kV, Utf8Text(t));
          } else {
            w.writeStartElement(kV);
            w.writeAttribute(kEnc, kB64);
            w.writeCharacters(QString::fromLatin1(t.toByteArray().toBase64()));
            w.writeEndElement();
          }
        }
      }
    }
    w.writeEndElement();
  }
  w.writeEndElement();
  w.writeEndElement();
  w.writeEndDocument();
  if (progress.report) progress.report(total, total);
  return !w.hasError() && !progress.cancelled();
}

QByteArray WriteXml(const RowSet &rows, bool pretty) {
  return WriteRowsToBytes(rows, [&](const RowView &view, QIODevice &dev) { WriteXml(view, pretty, dev, {}); });
}

// The fail lambda prefers the reader's own error to msg. A premature end becomes the truncation
// message, and another XML error gets its line number. That is why calls pass an empty msg when
// x.hasError() is set.
RowSetPtr ReadXml(const QByteArray &data, QString *err) {
  QXmlStreamReader x(data);
  QString problem;
  auto fail = [&](const QString &msg) -> RowSetPtr {
    if (err) {
      if (x.hasError() && x.error() == QXmlStreamReader::PrematureEndOfDocumentError)
        *err = QStringLiteral("the data ends too early (the file is truncated)");
      else if (x.hasError())
        *err = QStringLiteral("%1 (line %2)").arg(x.errorString()).arg(x.lineNumber());
      else
        *err = msg;
    }
    return nullptr;
  };
  // The data set root must be the first element.
  if (!x.readNextStartElement() || x.name() != QLatin1String(kRoot)) {
    // Data that ends early but contains the root name counts as a truncated data set. Anything
    // else counts as foreign.
    if (x.hasError() && x.error() == QXmlStreamReader::PrematureEndOfDocumentError && !data.trimmed().isEmpty() &&
        data.contains(kRoot))
      return fail(QString());
    if (err) *err = QStringLiteral("the file is not a data set in XML format");
    return nullptr;
  }
  // A missing or non-numeric version reads as 0 and is rejected.
  const int version = x.attributes().value(QLatin1String("version")).toInt();
  if (version < 1 || version > kVersion)
    return fail(QStringLiteral("unsupported data set version %1").arg(version));

  FieldDefs fields;
  RowSetPtr rs;
  bool haveFields = false;
  while (x.readNextStartElement()) {
    if (x.name() == QLatin1String("Fields")) {
      while (x.readNextStartElement()) {
        if (x.name() != QLatin1String("Field")) return fail(QStringLiteral("unexpected element <%1>").arg(x.name()));
        const QXmlStreamAttributes a = x.attributes();
        FieldDef f;
        // Any damaged encoded attribute fails the read. The field number counts from 1.
        if (!ReadTextAttribute(a, QStringLiteral("name"), &f.name) ||
            !ReadTextAttribute(a, QStringLiteral("originCatalog"), &f.originCatalog) ||
            !ReadTextAttribute(a, QStringLiteral("originSchema"), &f.originSchema) ||
            !ReadTextAttribute(a, QStringLiteral("originTable"), &f.originTable) ||
            !ReadTextAttribute(a, QStringLiteral("originColumn"), &f.originColumn))
          return fail(QStringLiteral("field %1: a damaged base64 name").arg(fields.size() + 1));
        const QString type = a.value(QLatin1String("type")).toString();
        f.type = FieldTypeFromName(type);
        if (f.type == FieldType::Unknown && type.compare(QLatin1String("Unknown"), Qt::CaseInsensitive) != 0)
          return fail(QStringLiteral("unknown field type \"%1\"").arg(type));
        f.size = a.value(QLatin1String("size")).toInt();
        f.precision = a.value(QLatin1String("precision")).toInt();
        f.scale = a.value(QLatin1String("scale")).toInt();
        // A field is nullable unless the attribute is exactly "false"; the two flags need exactly
        // "true".
        f.nullable = a.value(QLatin1String("nullable")) != QLatin1String("false");
        f.readOnly = a.value(QLatin1String("readOnly")) == QLatin1String("true");
        f.autoInc = a.value(QLatin1String("autoInc")) == QLatin1String("true");
        fields << f;
        // Leaves the Field element, ignoring any children.
        x.skipCurrentElement();
      }
      // A repeated Fields element appends more fields. A repeated Rows element replaces the row
      // set.
      haveFields = true;
    } else if (x.name() == QLatin1String("Rows")) {
      if (!haveFields) return fail(QStringLiteral("the rows come before the field definitions"));
      rs = std::make_shared<RowSet>(fields);
      const int nc = fields.size();
      qsizetype rowNo = 0;
      while (x.readNextStartElement()) {
        ++rowNo;
        if (x.name() != QLatin1String("R")) return fail(QStringLiteral("unexpected element <%1>").arg(x.name()));
        int c = 0;
        while (x.readNextStartElement()) {
          if (c >= nc) return fail(QStringLiteral("row %1 has more than %2 values").arg(rowNo).arg(nc));
          const QXmlStreamAttributes a = x.attributes();
          // null is checked first, so a V with null="1" is a null whatever its text.
          const bool isNull = a.value(QLatin1String("null")) == QLatin1String("1");
          const bool b64 = a.value(QLatin1String("enc")) == QLatin1String("base64");
          // Reads up to the end tag of V; a child element inside V makes the reader report an
          // error.
          const QString text = x.readElementText();
          if (x.hasError()) return fail(QString());
          auto bad = [&]() {
            return fail(QStringLiteral("row %1, field \"%2\": value of the wrong kind").arg(rowNo).arg(fields[c].name));
          };
          if (isNull) {
            rs->appendNull(c);
          } else if (b64) {
            auto dec = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            // Base64 values go into Bytes or text columns as raw bytes. Numeric columns reject
            // them.
            if (!dec || rs->storage(c) == StorageKind::Int64 || rs->storage(c) == StorageKind::Double) return bad();
            rs->appendBytes(c, dec.decoded.constData(), dec.decoded.size());
          } else {
            switch (rs->storage(c)) {
              case StorageKind::Int64: {
                bool ok = false;
                const qint64 v = text.toLongLong(&ok);
                if (!ok) return bad();
                rs->appendInt(c, v);
                break;
              }
              case StorageKind::Double: {
                double d = 0;
                if (!ParseDouble(text.toLatin1(), &d)) return bad();
                rs->appendDouble(c, d);
                break;
              }
              case StorageKind::Bytes: return bad();
              default: rs->appendText(c, text);
            }
          }
          ++c;
        }
        if (x.hasError()) return fail(QString());
        // A short row is rejected here; endRow() runs only after a complete row.
        if (c != nc) return fail(QStringLiteral("row %1 has %2 values instead of %3").arg(rowNo).arg(c).arg(nc));
        rs->endRow();
      }
    } else {
      // Unknown elements are skipped, together with their content.
      x.skipCurrentElement();
    }
  }
  if (x.hasError()) return fail(QString());
  // Anything after the root element is an error as well.
  while (!x.atEnd()) x.readNext();
  if (x.hasError()) return fail(QString());
  // rs is set only by a Rows element, and Rows requires Fields before it.
  if (!rs) return fail(QStringLiteral("the field definitions or the rows are missing"));
  return rs;
}

}  // namespace qrv::dal::storage
