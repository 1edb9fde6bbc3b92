// Storage formats: exact round trips in every format, pretty printing, cut-off and foreign files.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <malloc.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "dal/storage_formats.h"
#include "meta_fixtures.h"

using namespace qrv::dal;
using qrvtest::Fld;

// Allocations through operator new are counted while g_counting is set: the live bytes and their peak.
namespace {
// Counting is switched on only around the measured call, so allocations elsewhere in the test
// program are not counted.
std::atomic<bool> g_counting{false};
// Signed, because blocks made before counting started and freed during it subtract too, so the
// value can fall below zero.
std::atomic<qint64> g_live{0};
// The highest value g_live reached while counting.
std::atomic<qint64> g_peak{0};

// A zero-byte request gets one byte, since operator new must return a distinct non-null pointer
// even for size 0. The block's usable size is counted rather than n, so CountedFree can subtract
// the same amount without knowing n.
void *CountedAlloc(std::size_t n) {
  void *p = std::malloc(n ? n : 1);
  if (p && g_counting.load(std::memory_order_relaxed)) {
    const qint64 now = g_live += qint64(malloc_usable_size(p));
    qint64 peak = g_peak.load();
    // Raises g_peak to now unless another thread has already raised it higher. A failed
    // compare_exchange_weak reloads peak, and the loop stops once peak is at least now.
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
  }
  return p;
}
// A block made while counting and freed after counting stops stays counted; the reset in
// PeakAllocation clears it before the next measurement.
void CountedFree(void *p) noexcept {
  if (p && g_counting.load(std::memory_order_relaxed)) g_live -= qint64(malloc_usable_size(p));
  std::free(p);
}

// The peak of the bytes allocated while f runs, above what was live when it started.
template <typename F>
qint64 PeakAllocation(F f) {
  // The totals are global, not per thread, so anything other threads allocate while f runs is
  // counted too.
  g_live = 0;
  g_peak = 0;
  g_counting = true;
  f();
  g_counting = false;
  return g_peak.load();
}
}  // namespace

// Replacing the global allocation functions sends every plain and array new and delete in the
// program through the counters. The throwing forms turn a null result into std::bad_alloc; the
// nothrow forms return it as it is.
void *operator new(std::size_t n) {
  if (void *p = CountedAlloc(n)) return p;
  throw std::bad_alloc();
}
void *operator new[](std::size_t n) {
  if (void *p = CountedAlloc(n)) return p;
  throw std::bad_alloc();
}
void *operator new(std::size_t n, const std::nothrow_t &) noexcept { return CountedAlloc(n); }
void *operator new[](std::size_t n, const std::nothrow_t &) noexcept { return CountedAlloc(n); }
void operator delete(void *p) noexcept { CountedFree(p); }
void operator delete[](void *p) noexcept { CountedFree(p); }
// The sized forms ignore the size, because CountedFree looks up the block's own size.
void operator delete(void *p, std::size_t) noexcept { CountedFree(p); }
void operator delete[](void *p, std::size_t) noexcept { CountedFree(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { CountedFree(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { CountedFree(p); }

namespace {

// Every storage kind with the values that break naive formats.
RowSetPtr TrickyRows() {
  // id is read-only, auto-increment and non-null, and its origin table name holds quotes, so the
  // metadata text is checked along with the values. amount carries precision 24 and scale 4, and
  // name has size 50.
  FieldDefs defs{Fld("id", FieldType::Largeint), Fld("flag", FieldType::Boolean), Fld("f", FieldType::Float),
                 Fld("amount", FieldType::FMTBcd), Fld("d", FieldType::Date), Fld("ts", FieldType::DateTime),
                 Fld("name", FieldType::WideString), Fld("data", FieldType::Blob)};
  defs[0].readOnly = true;
  defs[0].autoInc = true;
  defs[0].nullable = false;
  defs[0].originSchema = "public";
  defs[0].originTable = "t \"x\"";
  defs[0].originColumn = "id";
  defs[3].precision = 24;
  defs[3].scale = 4;
  defs[6].size = 50;
  auto rs = std::make_shared<RowSet>(defs);
  const double inf = std::numeric_limits<double>::infinity();
  // The values push each kind to its edges: qint64 min and max, and 2^53 + 1, which a double
  // cannot hold exactly. The doubles include -0.0, NaN, both infinities, the smallest subnormal
  // 5e-324 and 1e308. There is a leap day, quotes, markup with "]]>", CR, LF, control bytes, bytes
  // that are not UTF-8, and a 1000-byte blob.
  struct R {
    qint64 id;
    int flag;  // -1 null
    double f;
    const char *amount, *d, *ts;
    // QByteArray("", 0) is empty but not null, so the first row holds an empty name and an empty
    // blob that must not come back as NULL, unlike the QByteArray() values.
    QByteArray name, data;  // isNull() = NULL
  } rows[] = {
      {0, 1, 0.1, "12345678901234567890.1234", "2024-02-29", "2024-02-29 23:59:59.123", "", QByteArray("", 0)},
      {-1, 0, -0.0, "-0.0001", "1900-01-01", "1970-01-01 00:00:00", "O'Brien \"q\" <tag> & ]]> \\ /",
       QByteArray("\x00\x01\xff", 3)},
      {std::numeric_limits<qint64>::max(), -1, std::nan(""), nullptr, nullptr, nullptr, "line1\r\nline2\rend",
       QByteArray()},
      {std::numeric_limits<qint64>::min(), 1, inf, "0", "2000-01-01", nullptr, "tab\tend  \x01\x1f",
       QByteArray(1000, '\xab')},
      {(qint64(1) << 53) + 1, 0, -inf, "1e5", nullptr, nullptr, "\xc3\xa9t\xc3\xa9 \xf0\x9f\x8e\x89 \xef\xbf\xbf",
       QByteArray("x")},
      {42, 1, 5e-324, "7", nullptr, nullptr, QByteArray("\xff\xfe not utf-8", 13), QByteArray()},
      {7, 1, 1e308, "8", nullptr, nullptr, QByteArray(), QByteArray()},
  };
  // Each row appends one value per column in column order, then calls endRow. Columns 3 to 5 share
  // one path, in which a null pointer becomes NULL.
  for (const R &r : rows) {
    rs->appendInt(0, r.id);
    if (r.flag < 0) rs->appendNull(1);
    else rs->appendInt(1, r.flag);
    rs->appendDouble(2, r.f);
    for (int c = 3; c <= 5; ++c) {
      const char *v = c == 3 ? r.amount : c == 4 ? r.d : r.ts;
      if (v) rs->appendUtf8(c, v, qsizetype(strlen(v)));
      else rs->appendNull(c);
    }
    if (r.name.isNull()) rs->appendNull(6);
    else rs->appendUtf8(6, r.name.constData(), r.name.size());
    if (r.data.isNull()) rs->appendNull(7);
    else rs->appendBytes(7, r.data.constData(), r.data.size());
    rs->endRow();
  }
  return rs;
}

// Field metadata must match before any row is compared.
void ExpectEqualRows(const RowSet &a, const RowSet &b) {
  ASSERT_EQ(a.fieldCount(), b.fieldCount());
  for (int c = 0; c < a.fieldCount(); ++c) {
    const FieldDef &x = a.fields()[c], &y = b.fields()[c];
    EXPECT_EQ(x.name, y.name);
    EXPECT_EQ(x.type, y.type) << x.name.toStdString();
    EXPECT_EQ(x.size, y.size);
    EXPECT_EQ(x.precision, y.precision);
    EXPECT_EQ(x.scale, y.scale);
    EXPECT_EQ(x.nullable, y.nullable);
    EXPECT_EQ(x.readOnly, y.readOnly);
    EXPECT_EQ(x.autoInc, y.autoInc);
    EXPECT_EQ(x.originSchema, y.originSchema);
    EXPECT_EQ(x.originTable, y.originTable);
    EXPECT_EQ(x.originColumn, y.originColumn);
  }
  ASSERT_EQ(a.rowCount(), b.rowCount());
  for (qsizetype r = 0; r < a.rowCount(); ++r) {
    for (int c = 0; c < a.fieldCount(); ++c) {
      ASSERT_EQ(a.isNull(r, c), b.isNull(r, c)) << "row " << r << " col " << c;
      if (a.isNull(r, c)) continue;
      switch (a.storage(c)) {
        case StorageKind::Int64: EXPECT_EQ(a.intValue(r, c), b.intValue(r, c)) << r << "," << c; break;
        case StorageKind::Double: {
          const double x = a.doubleValue(r, c), y = b.doubleValue(r, c);
          // Doubles are compared by their bytes, so NaN matches NaN and -0.0 does not match 0.0;
          // == would get both of these wrong.
          EXPECT_EQ(std::memcmp(&x, &y, sizeof x), 0) << r << "," << c << ": " << x << " vs " << y;
          break;
        }
        // Every other storage kind, blobs included, is compared as its UTF-8 bytes.
        default: EXPECT_EQ(a.utf8(r, c).toByteArray(), b.utf8(r, c).toByteArray()) << r << "," << c;
      }
    }
  }
}

// These names also label the files in StoppedWriteLeavesTheOldFile, such as keep.JSON.
const char *Name(StorageFormat f) {
  return f == StorageFormat::Json ? "JSON" : f == StorageFormat::Xml ? "XML" : "binary";
}

// The parameters are the format and whether the output is pretty.
class StorageRoundTrip : public ::testing::TestWithParam<std::tuple<StorageFormat, bool>> {};

}  // namespace

TEST_P(StorageRoundTrip, LoadsBackEqualRows) {
  const auto [format, pretty] = GetParam();
  MemTable t(TrickyRows());
  QByteArray data;
  QString err;
  ASSERT_TRUE(SaveToBytes(t, format, pretty, &data, &err)) << err.toStdString();
  RowSetPtr back = LoadFromBytes(data, format, &err);
  ASSERT_TRUE(back) << Name(format) << ": " << err.toStdString();
  ExpectEqualRows(*t.rows(), *back);

  // Binary output has no line structure to check.
  if (format != StorageFormat::Binary) {
    // Pretty output breaks lines between rows; compact output keeps every row on one line with others.
    const int lines = data.count('\n');
    // TrickyRows has seven records, so pretty output needs more than seven line breaks.
    if (pretty) { EXPECT_GT(lines, int(t.recordCount())); }
    else EXPECT_LE(lines, 2);
  }

  // Through a file, into a table.
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("data.out"));
  ASSERT_TRUE(SaveToFile(t, path, format, pretty, &err)) << err.toStdString();
  MemTable loaded;
  // Loading into a MemTable from the file covers the file route as well as the bytes route above.
  ASSERT_TRUE(LoadTableFromFile(loaded, path, format, &err)) << err.toStdString();
  ExpectEqualRows(*t.rows(), *loaded.rows());
}

INSTANTIATE_TEST_SUITE_P(Formats, StorageRoundTrip,
                         ::testing::Combine(::testing::Values(StorageFormat::Json, StorageFormat::Xml,
                                                              StorageFormat::Binary),
                                            ::testing::Bool()));

// An empty table keeps its one field through every format.
TEST(Storage, EmptyTablesAndSavedEditsRoundTrip) {
  for (StorageFormat format : {StorageFormat::Json, StorageFormat::Xml, StorageFormat::Binary}) {
    MemTable empty;
    empty.createDataSet(FieldDefs{Fld("a", FieldType::Integer)});
    QByteArray data;
    ASSERT_TRUE(SaveToBytes(empty, format, false, &data));
    QString err;
    RowSetPtr back = LoadFromBytes(data, format, &err);
    ASSERT_TRUE(back) << Name(format) << ": " << err.toStdString();
    EXPECT_EQ(back->rowCount(), 0);
    EXPECT_EQ(back->fieldCount(), 1);

    // Posted edits are saved, records marked deleted are not.
    MemTable t(TrickyRows());
    // Record numbers start at 1, so record 1 is the row with id 0. Deleting record 2 drops the id
    // -1 row, which moves the qint64 max row to index 1, while the edited name stays at index 0.
    t.setRecNo(1);
    ASSERT_TRUE(t.setText(6, QStringLiteral("edited")));
    ASSERT_TRUE(t.post());
    t.setRecNo(2);
    ASSERT_TRUE(t.deleteRecord());
    ASSERT_TRUE(SaveToBytes(t, format, true, &data));
    back = LoadFromBytes(data, format, &err);
    ASSERT_TRUE(back) << Name(format) << ": " << err.toStdString();
    // Seven rows were written, so six come back.
    ASSERT_EQ(back->rowCount(), t.rows()->rowCount() - 1);
    EXPECT_EQ(back->text(0, 6), "edited");
    EXPECT_EQ(back->intValue(1, 0), std::numeric_limits<qint64>::max());
  }
}

// Each format, compact and pretty, is cut at five points: byte 70, a fifth, a half, seven bytes
// before the end, and just short of the closing bytes.
TEST(Storage, TruncatedFilesAreReportedAsTruncated) {
  MemTable t(TrickyRows());
  for (StorageFormat format : {StorageFormat::Json, StorageFormat::Xml, StorageFormat::Binary}) {
    for (bool pretty : {false, true}) {
      QByteArray data;
      ASSERT_TRUE(SaveToBytes(t, format, pretty, &data));
      // Cut after the marker, in the field list, in the rows and just before the end.
      const qsizetype tail = format == StorageFormat::Json && pretty ? 2 : 1;
      // The last cut drops the final two bytes, or three for pretty JSON.
      for (qsizetype cut : {qsizetype(70), data.size() / 5, data.size() / 2, data.size() - 7, data.size() - tail - 1}) {
        QString err;
        EXPECT_FALSE(LoadFromBytes(data.left(cut), format, &err)) << Name(format) << " cut at " << cut;
        // The error must say truncated; failing is not enough.
        EXPECT_TRUE(err.contains(QLatin1String("truncated"))) << Name(format) << " cut at " << cut << ": "
                                                              << err.toStdString();
      }
    }
  }
}

// Each loader rejects empty input, unrelated text, a JSON object without the data-set key and the
// other formats' output, all with the same "not a data set" message.
TEST(Storage, ForeignFilesGiveClearErrors) {
  MemTable t(TrickyRows());
  QByteArray json, xml, bin;
  ASSERT_TRUE(SaveToBytes(t, StorageFormat::Json, false, &json));
  ASSERT_TRUE(SaveToBytes(t, StorageFormat::Xml, false, &xml));
  ASSERT_TRUE(SaveToBytes(t, StorageFormat::Binary, false, &bin));
  struct Case {
    StorageFormat format;
    QByteArray data;
  } cases[] = {
      {StorageFormat::Json, ""},        {StorageFormat::Json, "hello"},      {StorageFormat::Json, "{\"a\": 1}"},
      {StorageFormat::Json, xml},       {StorageFormat::Json, bin},          {StorageFormat::Xml, ""},
      {StorageFormat::Xml, "<html/>"},  {StorageFormat::Xml, json},          {StorageFormat::Xml, bin},
      {StorageFormat::Binary, ""},      {StorageFormat::Binary, "PK\x03\x04 zip"}, {StorageFormat::Binary, json},
  };
  for (const Case &c : cases) {
    QString err;
    EXPECT_FALSE(LoadFromBytes(c.data, c.format, &err)) << Name(c.format) << ": " << c.data.left(20).toStdString();
    EXPECT_TRUE(err.contains(QLatin1String("not a data set"))) << Name(c.format) << ": " << err.toStdString();
  }
  // Damaged content inside a file of the right kind names the problem.
  QByteArray badJson = json;
  // An unknown type name inside an otherwise valid JSON file is reported by its name.
  badJson.replace("\"type\": \"Largeint\"", "\"type\": \"Gizmo\"");
  QString err;
  EXPECT_FALSE(LoadFromBytes(badJson, StorageFormat::Json, &err));
  EXPECT_TRUE(err.contains(QLatin1String("Gizmo"))) << err.toStdString();
  // One extra byte after a binary file is rejected too; only the failure is checked.
  QByteArray extra = bin + "x";
  EXPECT_FALSE(LoadFromBytes(extra, StorageFormat::Binary, &err));
  // A file that cannot be opened is named in the error.
  EXPECT_FALSE(LoadFromFile(QStringLiteral("/nonexistent/dir/file.json"), StorageFormat::Json, &err));
  EXPECT_TRUE(err.contains(QLatin1String("file.json")));
}

// Only a last extension of json or xml, in any case, picks a text format. Any other extension, a
// double extension ending in something else, and no extension at all give Binary.
TEST(Storage, FormatFollowsExtensionIgnoringCase) {
  struct Case {
    const char *file;
    StorageFormat format;
  } cases[] = {{"data.Json", StorageFormat::Json}, {"/a/b.XML", StorageFormat::Xml},
               {"data.csv", StorageFormat::Binary}, {"data.txt", StorageFormat::Binary},
               {"data.json.bak", StorageFormat::Binary}, {"noext", StorageFormat::Binary}};
  for (const Case &c : cases) EXPECT_EQ(StorageFormatForFile(QString::fromUtf8(c.file)), c.format) << c.file;
}

namespace {

// Field and value texts that XML, a decoder dropping byte-order marks or a lossy writer would change.
QList<QString> AwkwardTexts() {
  // Several of these texts cannot appear as text in XML 1.0: NUL, the control characters below
  // 0x20 other than tab, LF and CR, and U+FFFE and U+FFFF. They must still come back unchanged
  // from the XML format.
  return {
      QStringLiteral("\uFEFFid"),                        // imported from a CSV header with a byte-order mark
      QStringLiteral("a\uFEFFb"),
      QStringLiteral("bell\x07 and \x01\x1f"),
      QStringLiteral("vt\x0b ff\x0c esc\x1b"),
      QStringLiteral("nul\x00!").replace(u'!', QChar(0)),
      QStringLiteral("non\uFFFEchars\uFFFF"),
      QStringLiteral("\uFFFF"),
      QStringLiteral("tab\tlf\ncr\rcrlf\r\n"),
      QStringLiteral(" padded "),
      QStringLiteral("del\x7f c1\u0085\u009f"),
      QStringLiteral("emoji \U0001F600 & <b>\"'"),
  };
}

}  // namespace

// Every character a name or a text value can hold comes back unchanged in every format, pretty or not:
// field names, origin names and values.
TEST(Storage, AnyCharacterOfNamesAndValuesRoundTrips) {
  const QList<QString> texts = AwkwardTexts();
  FieldDefs defs;
  // Each field's origin names take the next four texts in turn. With eleven texts, every text
  // appears in every role and no field's five names match one another.
  for (int i = 0; i < texts.size(); ++i) {
    FieldDef f = Fld(texts[i], FieldType::WideString);
    f.originCatalog = texts[(i + 1) % texts.size()];
    f.originSchema = texts[(i + 2) % texts.size()];
    f.originTable = texts[(i + 3) % texts.size()];
    f.originColumn = texts[(i + 4) % texts.size()];
    defs << f;
  }
  auto rs = std::make_shared<RowSet>(defs);
  for (int r = 0; r < 2; ++r) {
    // Row r's column c holds text c + r, so row 0 repeats the field names as values and row 1
    // shifts them by one.
    for (int c = 0; c < texts.size(); ++c) rs->appendText(c, texts[(c + r) % texts.size()]);
    rs->endRow();
  }
  MemTable t(rs);
  for (StorageFormat format : {StorageFormat::Json, StorageFormat::Xml, StorageFormat::Binary}) {
    for (bool pretty : {false, true}) {
      SCOPED_TRACE(std::string(Name(format)) + (pretty ? " pretty" : ""));
      QByteArray data;
      ASSERT_TRUE(SaveToBytes(t, format, pretty, &data));
      QString err;
      RowSetPtr back = LoadFromBytes(data, format, &err);
      ASSERT_TRUE(back) << err.toStdString();
      ASSERT_EQ(back->fieldCount(), texts.size());
      for (int c = 0; c < texts.size(); ++c) {
        const FieldDef &f = back->fields()[c];
        EXPECT_EQ(f.name, defs[c].name) << "field " << c;
        EXPECT_EQ(f.originCatalog, defs[c].originCatalog) << "field " << c;
        EXPECT_EQ(f.originSchema, defs[c].originSchema) << "field " << c;
        EXPECT_EQ(f.originTable, defs[c].originTable) << "field " << c;
        EXPECT_EQ(f.originColumn, defs[c].originColumn) << "field " << c;
      }
      ExpectEqualRows(*rs, *back);
    }
  }
}

// U+FEFF is a character like any other inside a JSON document, escaped or not; only the first bytes of
// the file can be a byte-order mark, and a file that starts with one loads.
TEST(Storage, JsonKeepsU_FEFFAndReadsAFileThatStartsWithAByteOrderMark) {
  struct Case {
    QByteArray json;
    QString name;
    QString value;
  };
  // The end of a one-field WideString data set, up to the opening quote of its first value; each
  // case appends its value and the closing quote and brackets.
  const QByteArray tail = "\"type\": \"WideString\"}], \"rows\": [[\"";
  // The cases are an escaped U+FEFF inside a value, an escaped one at the start of a name, and raw
  // U+FEFF bytes inside strings, which are kept. The same bytes before the opening brace are
  // skipped as a byte-order mark. A surrogate pair joins into one character, while a lone high or
  // low surrogate becomes U+FFFD.
  const Case cases[] = {
      {"{\"qrvDataSet\": 1, \"fields\": [{\"name\": \"id\", " + tail + "a\\ufeffb\"]]}", "id", QStringLiteral("a\uFEFFb")},
      {"{\"qrvDataSet\": 1, \"fields\": [{\"name\": \"\\ufeffid\", " + tail + "\\uFEFF\"]]}", QStringLiteral("\uFEFFid"),
       QStringLiteral("\uFEFF")},
      {"{\"qrvDataSet\": 1, \"fields\": [{\"name\": \"\xEF\xBB\xBFid\", " + tail + "\xEF\xBB\xBFx\"]]}",
       QStringLiteral("\uFEFFid"), QStringLiteral("\uFEFFx")},
      {"\xEF\xBB\xBF{\"qrvDataSet\": 1, \"fields\": [{\"name\": \"id\", " + tail + "v\"]]}", "id", "v"},
      {"{\"qrvDataSet\": 1, \"fields\": [{\"name\": \"id\", " + tail + "\\ud83d\\ude00 \\ud800 \\udc00x\"]]}", "id",
       QStringLiteral("\U0001F600 \uFFFD \uFFFDx")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.json.toStdString());
    QString err;
    RowSetPtr rs = LoadFromBytes(c.json, StorageFormat::Json, &err);
    ASSERT_TRUE(rs) << err.toStdString();
    ASSERT_EQ(rs->fieldCount(), 1);
    EXPECT_EQ(rs->fields()[0].name, c.name);
    ASSERT_EQ(rs->rowCount(), 1);
    EXPECT_EQ(rs->utf8(0, 0).toByteArray(), c.value.toUtf8());
  }
  // Bad \u escapes are errors, not other characters.
  for (const char *bad : {"\\u12g4", "\\u+123", "\\u 123"}) {
    QString err;
    EXPECT_FALSE(LoadFromBytes("{\"qrvDataSet\": 1, \"fields\": [{\"name\": \"id\", " + tail + bad + "\"]]}",
                               StorageFormat::Json, &err))
        << bad;
    EXPECT_TRUE(err.contains(QLatin1String("escape"))) << bad << ": " << err.toStdString();
  }
}

// Booleans other than 0 and 1 (an SQLite column declared BOOLEAN holds any integer) load back as they are.
TEST(Storage, BooleanFieldsKeepEveryValue) {
  // The values are stored as integers in a Boolean column and compared as Int64, so 2, -1 and the
  // qint64 minimum must come back unchanged.
  auto rs = std::make_shared<RowSet>(FieldDefs{Fld("b", FieldType::Boolean)});
  for (qint64 v : {qint64(0), qint64(1), qint64(2), qint64(-1), std::numeric_limits<qint64>::min()}) {
    rs->appendInt(0, v);
    rs->endRow();
  }
  MemTable t(rs);
  for (StorageFormat format : {StorageFormat::Json, StorageFormat::Xml, StorageFormat::Binary}) {
    QByteArray data;
    ASSERT_TRUE(SaveToBytes(t, format, false, &data));
    QString err;
    RowSetPtr back = LoadFromBytes(data, format, &err);
    ASSERT_TRUE(back) << Name(format) << ": " << err.toStdString();
    ExpectEqualRows(*rs, *back);
  }
}

// A data set without fields still has its rows (a SELECT of no columns from a table): their count
// survives every format.
TEST(Storage, RowsWithoutFieldsKeepTheirCount) {
  // Each count from 0 to 1000 must come back with no field value to carry it.
  for (qsizetype n : {qsizetype(0), qsizetype(1), qsizetype(9), qsizetype(10), qsizetype(1000)}) {
    auto rs = std::make_shared<RowSet>(FieldDefs{});
    for (qsizetype r = 0; r < n; ++r) rs->endRow();
    MemTable t(rs);
    for (StorageFormat format : {StorageFormat::Json, StorageFormat::Xml, StorageFormat::Binary}) {
      QByteArray data;
      ASSERT_TRUE(SaveToBytes(t, format, false, &data));
      QString err;
      RowSetPtr back = LoadFromBytes(data, format, &err);
      ASSERT_TRUE(back) << Name(format) << " with " << n << " rows: " << err.toStdString();
      EXPECT_EQ(back->fieldCount(), 0);
      EXPECT_EQ(back->rowCount(), n) << Name(format);
    }
  }
  // Nothing in a binary file bounds such a count: a claim of millions of them is damage, not rows.
  QByteArray claim("QRVDSET\x1A\x01\x00\x00\x00\x00", 13);
  // The claim is the binary header, then a varint row count of 2^24 + 1 = 16,777,217, then the end
  // marker, with nothing in between. Varints hold seven bits a byte, low bits first, with the high
  // bit set on each byte but the last: this loop writes 0x81, 0x80 and 0x80 and stops with v at 8.
  for (quint64 v = (quint64(1) << 24) + 1; v >= 0x80; v >>= 7) claim += char((v & 0x7F) | 0x80);
  // The final byte, 8, holds the bits from 21 up, which the loop stops short of writing.
  claim += char(((quint64(1) << 24) + 1) >> 21);
  claim += QByteArray("QRVDEND\x1A", 8);
  QString err;
  EXPECT_FALSE(LoadFromBytes(claim, StorageFormat::Binary, &err));
  EXPECT_TRUE(err.contains(QLatin1String("damaged"))) << err.toStdString();
}

// A binary file may claim far more rows than it holds, and a cut-off file may hold many rows before
// its cut. Either is reported before room is made for its rows: the claim never decides the memory.
TEST(Storage, BinaryRowCountClaimDoesNotDecideTheMemory) {
  // Seven bits a byte, low bits first, with the high bit set while more bytes follow: 300 becomes
  // 0xAC 0x02.
  auto varint = [](QByteArray &out, quint64 v) {
    while (v >= 0x80) {
      out += char((v & 0x7F) | 0x80);
      v >>= 7;
    }
    out += char(v);
  };
  // A length as a varint, followed by the bytes.
  auto bytes = [&](QByteArray &out, const QByteArray &b) {
    varint(out, quint64(b.size()));
    out += b;
  };
  struct Case {
    const char *type;
    int fields;
  };
  // Four layouts: eight string fields, eight integer fields, one string field and 64 floats; the
  // last needs an 8-byte NULL mask per row.
  for (const Case &c : {Case{"WideString", 8}, Case{"Largeint", 8}, Case{"WideString", 1}, Case{"Float", 64}}) {
    SCOPED_TRACE(std::string(c.type) + " x" + std::to_string(c.fields));
    QByteArray file("QRVDSET\x1A", 8);
    file.append("\x01\x00\x00\x00", 4);
    varint(file, quint64(c.fields));
    // Each field is its name and its type name as length-prefixed bytes, followed by the same
    // fixed values for every field.
    for (int i = 0; i < c.fields; ++i) {
      bytes(file, "f" + QByteArray::number(i));
      bytes(file, c.type);
      for (int k = 0; k < 3; ++k) varint(file, 0);
      file += '\x01';
      for (int k = 0; k < 4; ++k) varint(file, 0);
    }
    const qsizetype padding = 4 << 20;
    // One mask byte covers up to eight fields, so 4 MiB of padding claims 4,194,304 rows for eight
    // or fewer fields and 524,288 rows for 64.
    varint(file, quint64(padding / ((c.fields + 7) / 8)));  // as many rows as the rest has NULL masks
    // The first row: no NULLs, and a first value that runs past the end of the file.
    file += QByteArray((c.fields + 7) / 8, '\0');
    // A string length of 2^40 reaches far past the end. For the other types, three 0xFF bytes
    // start a value that runs into the all-0xFF padding.
    if (QByteArray(c.type) == "WideString") varint(file, quint64(1) << 40);
    else file += QByteArray(3, '\xFF');
    file += QByteArray(padding, '\xFF');  // whatever follows: cut off in the middle of a value
    QString err;
    RowSetPtr rs;
    // The loader is measured while it fails; rs stays null.
    const qint64 peak = PeakAllocation([&] { rs = LoadFromBytes(file, StorageFormat::Binary, &err); });
    EXPECT_FALSE(rs);
    EXPECT_TRUE(err.contains(QLatin1String("truncated")) || err.contains(QLatin1String("damaged"))) << err.toStdString();
    // The file is a little over 4 MiB, so the peak must stay under about 16 MiB. Even one byte per
    // claimed value for eight fields would need 4,194,304 × 8 = 33,554,432 bytes.
    EXPECT_LT(peak, 4 * file.size()) << "peak " << peak << " for a file of " << file.size();
  }
}

// Every file is untrusted: each cut of a file (at every byte) is an error, and a file with any one byte
// damaged loads or gives an error, never a crash, in every format.
TEST(Storage, EveryCutAndEveryDamagedByteIsHandled) {
  auto rs = std::make_shared<RowSet>(FieldDefs{Fld("id", FieldType::Largeint), Fld("t", FieldType::WideString),
                                               Fld("f", FieldType::Float), Fld("b", FieldType::Blob)});
  // Three rows: the middle one has a NULL text, and the other texts mix CRLF, an emoji and markup
  // characters.
  for (int i = 0; i < 3; ++i) {
    rs->appendInt(0, i * 1000003);
    if (i == 1) rs->appendNull(1);
    else rs->appendText(1, QStringLiteral("x\r\ny \U0001F600 <&>\"%1").arg(i));
    rs->appendDouble(2, i * 0.25);
    rs->appendBytes(3, "\0\1", 2);
    rs->endRow();
  }
  MemTable t(rs);
  for (StorageFormat format : {StorageFormat::Json, StorageFormat::Xml, StorageFormat::Binary}) {
    for (bool pretty : {false, true}) {
      SCOPED_TRACE(std::string(Name(format)) + (pretty ? " pretty" : ""));
      QByteArray data;
      ASSERT_TRUE(SaveToBytes(t, format, pretty, &data));
      qsizetype end = data.size();
      // Trailing line breaks and spaces of a text file are kept out of the cut range, so a cut
      // that removes only them is not required to fail.
      if (format != StorageFormat::Binary)
        while (end > 0 && (data[end - 1] == '\n' || data[end - 1] == ' ')) --end;
      for (qsizetype cut = 0; cut < end; ++cut) {
        QString err;
        // Every shorter prefix must fail, and with a message.
        EXPECT_FALSE(LoadFromBytes(data.left(cut), format, &err)) << "cut at " << cut;
        EXPECT_FALSE(err.isEmpty()) << "cut at " << cut;
      }
      for (qsizetype at = 0; at < data.size(); ++at) {
        QByteArray bad = data;
        // XOR with the non-zero 0x5A always leaves the byte different from the original.
        bad[at] = char(bad[at] ^ 0x5A);
        QString err;
        RowSetPtr back = LoadFromBytes(bad, format, &err);
        EXPECT_TRUE(back || !err.isEmpty()) << "byte " << at;
        // A damaged file may still load, but never with more than the three rows written.
        if (back) { EXPECT_LE(back->rowCount(), 3) << "byte " << at; }
      }
    }
  }
}

// Hostile text files: nesting beyond any data set and entities that expand are errors in bounded memory.
TEST(Storage, HostileTextFilesAreErrorsInBoundedMemory) {
  // 200,000 opening brackets in a document that otherwise starts like a data set; the first case
  // leaves them unclosed and the second closes them.
  const QByteArray deep = "{\"qrvDataSet\": 1, \"x\": " + QByteArray(200000, '[');
  // Each entity from b to f repeats the one before it sixteen times, so &f; is 16^5 = 1,048,576
  // copies of a's text. The value holds eight of them, 8,388,608 copies in all.
  const QByteArray laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">"
      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
      "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
      "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">]>"
      "<QrvDataSet version=\"1\"><Fields><Field name=\"t\" type=\"WideString\"/></Fields><Rows>"
      "<R><V>&f;&f;&f;&f;&f;&f;&f;&f;</V></R></Rows></QrvDataSet>";
  const struct {
    StorageFormat format;
    QByteArray data;
  } cases[] = {{StorageFormat::Json, deep}, {StorageFormat::Json, deep + QByteArray(200000, ']') + "}"},
               {StorageFormat::Xml, laughs}};
  for (const auto &c : cases) {
    QString err;
    RowSetPtr rs;
    const qint64 peak = PeakAllocation([&] { rs = LoadFromBytes(c.data, c.format, &err); });
    EXPECT_FALSE(rs) << Name(c.format);
    EXPECT_FALSE(err.isEmpty()) << Name(c.format);
    // Each case must fail with a peak below 64 MiB.
    EXPECT_LT(peak, qint64(64) << 20) << Name(c.format) << ": peak " << peak;
  }
}

// A view of a table walks its records as shown: the sort order, posted edits, appended records, records
// marked deleted left out, each with its shown record number; the rows themselves are not copied.
TEST(Storage, ViewOfTableFollowsTheShownOrderAndEdits) {
  // The rows are loaded with n = 0 to 3 and s = c, a, d, b.
  auto rs = std::make_shared<RowSet>(FieldDefs{Fld("n", FieldType::Integer), Fld("s", FieldType::WideString)});
  const char *names[] = {"c", "a", "d", "b"};
  for (int i = 0; i < 4; ++i) {
    rs->appendInt(0, i);
    rs->appendUtf8(1, names[i], 1);
    rs->endRow();
  }
  MemTable t(rs);
  ASSERT_TRUE(t.setIndexFieldNames(QStringLiteral("s")));  // a b c d: rows 1 3 0 2
  // Record numbers follow the sort order: record 1 is a, whose n becomes 10, and record 3 is c,
  // which is deleted. The appended record e leaves n NULL.
  t.setRecNo(1);
  ASSERT_TRUE(t.setText(0, QStringLiteral("10")));
  ASSERT_TRUE(t.post());
  t.setRecNo(3);
  ASSERT_TRUE(t.deleteRecord());  // c
  ASSERT_TRUE(t.append());
  ASSERT_TRUE(t.setText(1, QStringLiteral("e")));
  ASSERT_TRUE(t.post());
  std::vector<qint64> recNos;
  // With sorting on, the view also fills in the shown record numbers: c's number 3 is skipped and
  // e gets 5.
  const RowView v = ViewOfTable(t, true, &recNos);
  // The view points at the table's own RowSet, not a copy.
  EXPECT_EQ(v.base, rs);
  ASSERT_EQ(v.count(), 4);
  const struct {
    qint64 recNo;
    QVariant n;
    QString s;
  } expected[] = {{1, qint64(10), "a"}, {2, qint64(3), "b"}, {4, qint64(2), "d"}, {5, QVariant(), "e"}};
  for (qsizetype pos = 0; pos < 4; ++pos) {
    qsizetype r = 0;
    const RowSet &rows = v.rowAt(pos, &r);
    EXPECT_EQ(recNos[size_t(pos)], expected[pos].recNo) << pos;
    EXPECT_EQ(rows.value(r, 0), expected[pos].n) << pos;
    EXPECT_EQ(rows.text(r, 1), expected[pos].s) << pos;
  }
  // Unsorted: the load order, the appended record last.
  const RowView u = ViewOfTable(t, false);
  // Without the sort the order is the load order c, a, d, b, with c left out and e added last.
  QStringList order;
  for (qsizetype pos = 0; pos < u.count(); ++pos) {
    qsizetype r = 0;
    order << u.rowAt(pos, &r).text(r, 1);
  }
  EXPECT_EQ(order, QStringList({"a", "d", "b", "e"}));
}

// A stopped write fails with kWriteCancelled, and through a file leaves the old file in place.
TEST(Storage, StoppedWriteLeavesTheOldFile) {
  auto rs = std::make_shared<RowSet>(FieldDefs{Fld("n", FieldType::Integer)});
  for (int i = 0; i < 10000; ++i) {
    rs->appendInt(0, i);
    rs->endRow();
  }
  QTemporaryDir dir;
  for (StorageFormat format : {StorageFormat::Json, StorageFormat::Xml, StorageFormat::Binary}) {
    const QString path = dir.filePath(QStringLiteral("keep.") + Name(format));
    {
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write("old");
    }
    std::atomic<bool> stop{false};
    WriteProgress p;
    p.cancel = &stop;
    // The first progress report raises the stop flag, so the write is cancelled as soon as it
    // starts reporting.
    p.report = [&](qint64, qint64) { stop = true; };
    QString err;
    // The call fails with kWriteCancelled as its error text, and the file must still hold "old".
    EXPECT_FALSE(SaveViewToFile(ViewOfRows(rs), path, format, false, p, &err)) << Name(format);
    EXPECT_EQ(err, kWriteCancelled);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("old")) << Name(format);
    // Not stopped, it replaces the file.
    ASSERT_TRUE(SaveViewToFile(ViewOfRows(rs), path, format, false, {}, &err)) << err.toStdString();
    // With an empty WriteProgress the same call completes, and the file loads back with every row.
    RowSetPtr back = LoadFromFile(path, format, &err);
    ASSERT_TRUE(back) << err.toStdString();
    EXPECT_EQ(back->rowCount(), 10000);
  }
  // One file per format and nothing else: neither the cancelled writes nor the finished ones leave
  // other files in the directory.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 3);
}
