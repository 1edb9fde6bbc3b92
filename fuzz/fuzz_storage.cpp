// Fuzz target of a data-set reader (QRV_FUZZ_FORMAT: Binary, Json or Xml). Whatever the reader accepts
// must be written by every writer, pretty or compact, and read back as the very same field definitions
// and values; whatever it refuses must come with an error text.
#include <QByteArray>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dal/storage_formats.h"

using namespace qrv::dal;

namespace {

[[noreturn]] void Fail(const char *what, const QString &detail = QString()) {
  std::fprintf(stderr, "fuzz_storage: %s %s\n", what, detail.toLocal8Bit().constData());
  std::abort();
}

bool SameDouble(double a, double b) {
  if (std::isnan(a) && std::isnan(b)) return true;  // the text formats keep NaN, not its payload
  return std::memcmp(&a, &b, sizeof a) == 0;
}

void ExpectSame(const RowSet &a, const RowSet &b, const char *how) {
  if (a.fieldCount() != b.fieldCount()) Fail("field count differs after", QString::fromLatin1(how));
  for (int c = 0; c < a.fieldCount(); ++c) {
    const FieldDef &x = a.fields()[c], &y = b.fields()[c];
    if (x.name != y.name || x.type != y.type || x.size != y.size || x.precision != y.precision ||
        x.scale != y.scale || x.nullable != y.nullable || x.readOnly != y.readOnly || x.autoInc != y.autoInc ||
        x.originCatalog != y.originCatalog || x.originSchema != y.originSchema || x.originTable != y.originTable ||
        x.originColumn != y.originColumn)
      Fail("field definition differs after", QString::fromLatin1(how) + QStringLiteral(": ") + x.name);
  }
  if (a.rowCount() != b.rowCount()) Fail("row count differs after", QString::fromLatin1(how));
  for (qsizetype r = 0; r < a.rowCount(); ++r) {
    for (int c = 0; c < a.fieldCount(); ++c) {
      if (a.isNull(r, c) != b.isNull(r, c)) Fail("NULL differs after", QString::fromLatin1(how));
      if (a.isNull(r, c)) continue;
      bool same = true;
      switch (a.storage(c)) {
        case StorageKind::Int64: same = a.intValue(r, c) == b.intValue(r, c); break;
        case StorageKind::Double: same = SameDouble(a.doubleValue(r, c), b.doubleValue(r, c)); break;
        default: same = a.utf8(r, c) == b.utf8(r, c);
      }
      if (!same) Fail("value differs after", QString::fromLatin1(how) + QStringLiteral(" at row %1, field %2").arg(r).arg(c));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
  QString err;
  const RowSetPtr rows = LoadFromBytes(input, StorageFormat::QRV_FUZZ_FORMAT, &err);
  if (!rows) {
    if (err.isEmpty()) Fail("a refused input without an error text");
    return 0;
  }
  // Round trips of large data sets (a few bytes can claim millions of rows without fields) would only
  // slow the run down.
  if (qint64(rows->rowCount()) * std::max(1, rows->fieldCount()) > 100000) return 0;
  struct Writer {
    const char *name;
    StorageFormat format;
    bool pretty;
  };
  for (const Writer &w : {Writer{"binary", StorageFormat::Binary, false}, Writer{"JSON", StorageFormat::Json, false},
                          Writer{"pretty JSON", StorageFormat::Json, true}, Writer{"XML", StorageFormat::Xml, false},
                          Writer{"pretty XML", StorageFormat::Xml, true}}) {
    QByteArray written;
    switch (w.format) {
      case StorageFormat::Json: written = storage::WriteJson(*rows, w.pretty); break;
      case StorageFormat::Xml: written = storage::WriteXml(*rows, w.pretty); break;
      case StorageFormat::Binary: written = storage::WriteBinary(*rows); break;
    }
    const RowSetPtr back = LoadFromBytes(written, w.format, &err);
    if (!back) Fail("a written data set does not load:", QString::fromLatin1(w.name) + QStringLiteral(": ") + err);
    ExpectSame(*rows, *back, w.name);
  }
  return 0;
}
