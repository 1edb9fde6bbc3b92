// Export of a result frame: the format by extension, the save dialog's name and extension, text and CSV
// output byte for byte, round trips of awkward values through every data set format, the shown order and
// numbers of a sorted grid, a cancelled or failed export leaving the old file, and the frame's command.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <limits>

#include "dal/storage_formats.h"
#include "grid/delimitedtext.h"
#include "grid/gridexport.h"
#include "grid/gridframe.h"
#include "grid/gridimport.h"
#include "gridframe_fixtures.h"
#include "library/kxgrid.h"
#include "support/testsupport.h"

using namespace qrv;

namespace {

dal::FieldDef Field(const QString &AName, dal::FieldType AType, int APrecision = 0, int AScale = 0) {
  dal::FieldDef f;
  f.name = AName;
  f.type = AType;
  f.precision = APrecision;
  f.scale = AScale;
  return f;
}

// The values that formats get wrong: NULL next to empty text, int64 extremes, NUMERIC(38,10), time
// stamps with time zones, blobs with NUL bytes, text beyond the BMP, CR / LF / CR LF inside values.
dal::RowSetPtr AwkwardRows() {
  auto rs = std::make_shared<dal::RowSet>(dal::FieldDefs{
      Field("id", dal::FieldType::Largeint), Field("txt", dal::FieldType::WideString),
      Field("amount", dal::FieldType::FMTBcd, 38, 10), Field("ts", dal::FieldType::WideString),
      Field("data", dal::FieldType::Blob), Field("f", dal::FieldType::Float)});
  struct R {
    qint64 id;
    const char *txt;  // nullptr: NULL
    const char *amount, *ts;
    QByteArray data;
    double f;
  } rows[] = {
      {std::numeric_limits<qint64>::min(), "", "-1234567890123456789012345678.0123456789",
       "2024-03-31 02:30:00+02:00", QByteArray("\0a\0", 3), 0.1},
      {std::numeric_limits<qint64>::max(), nullptr, "0.0000000001", "1999-12-31 23:59:59.999-11:30",
       QByteArray(), -2.5e-300},
      {0, "line1\r\nline2\nline3\rend \xF0\x9F\x98\x80 \xF0\x90\x8D\x88", nullptr, nullptr, QByteArray("", 0), 1e300},
  };
  for (const R &r : rows) {
    rs->appendInt(0, r.id);
    if (r.txt) rs->appendUtf8(1, r.txt, qsizetype(strlen(r.txt)));
    else rs->appendNull(1);
    if (r.amount) rs->appendUtf8(2, r.amount, qsizetype(strlen(r.amount)));
    else rs->appendNull(2);
    if (r.ts) rs->appendUtf8(3, r.ts, qsizetype(strlen(r.ts)));
    else rs->appendNull(3);
    if (r.data.isNull()) rs->appendNull(4);
    else rs->appendBytes(4, r.data.constData(), r.data.size());
    rs->appendDouble(5, r.f);
    rs->endRow();
  }
  return rs;
}

struct Frame {
  TfraGridFrame frame;
  explicit Frame(const dal::RowSetPtr &ARows) {
    frame.resize(800, 400);
    if (!ARows) return;
    QString err;
    EXPECT_TRUE(frame.ShowDataSet(ARows, QStringLiteral("SELECT"), QString(), &err)) << err.toStdString();
  }
};

// An export through the frame's command path with the dialog answered by AFile.
bool Export(TfraGridFrame &AFrame, const QString &AFile, QString *AError = nullptr,
            const QString &ANameFilter = QString()) {
  TExportUi ui;
  ui.AskFileName = [&](const QString &, const QString &, QString *ANameFilterOut) {
    *ANameFilterOut = ANameFilter;
    return AFile;
  };
  ui.ShowError = [&](const QString &AMessage) {
    if (AError) *AError = AMessage;
  };
  return ExportGridFrame(AFrame, ui);
}

QByteArray ReadAll(const QString &APath) {
  QFile f(APath);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << APath.toStdString();
  return f.readAll();
}

void WriteAll(const QString &APath, const QByteArray &AData) {
  QFile f(APath);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(AData);
}

}  // namespace

TEST(ExportNames, FormatFollowsTheExtensionIgnoringCase) {
  const struct {
    const char *file;
    TExportFormat format;
  } cases[] = {
      {"data.Json", TExportFormat::Json}, {"/x/y.XML", TExportFormat::Xml},   {"x.TXT", TExportFormat::Text},
      {"data.csv", TExportFormat::Csv},   {"data.Csv", TExportFormat::Csv},   {"data.bin", TExportFormat::Binary},
      {"data", TExportFormat::Binary},    {"a.json.bak", TExportFormat::Binary}, {"dir.txt/data", TExportFormat::Binary},
  };
  for (const auto &c : cases) EXPECT_EQ(ExportFormatForFile(QString::fromUtf8(c.file)), c.format) << c.file;
}

// A name typed without an extension takes the chosen filter's; a typed extension stays; all files add none.
TEST(ExportNames, ChosenFilterAddsItsExtensionToANameWithout) {
  const struct {
    const char *typed, *filter, *result;
  } cases[] = {
      {"/tmp/data", "JSON Files (*.json)", "/tmp/data.json"},
      {"/tmp/data", "XML Files (*.xml)", "/tmp/data.xml"},
      {"/tmp/data", "Text Files (*.txt)", "/tmp/data.txt"},
      {"/tmp/data", "CSV Files (*.csv)", "/tmp/data.csv"},
      {"/tmp/data", "Binary Files (*.bin)", "/tmp/data.bin"},
      {"/tmp/data", "All Files (*.*)", "/tmp/data"},
      {"/tmp/data", "", "/tmp/data"},
      {"/tmp/data.Json", "XML Files (*.xml)", "/tmp/data.Json"},
      {"/tmp/a.b/data", "CSV Files (*.csv)", "/tmp/a.b/data.csv"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(WithFilterExtension(QString::fromUtf8(c.typed), QString::fromUtf8(c.filter)), QString::fromUtf8(c.result))
        << c.typed << " / " << c.filter;
  // Every filter of the save dialog names its extension in the form the dialog shows.
  const QStringList parts = ExportFilter().split(u'|');
  ASSERT_EQ(parts.size() % 2, 0);
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    const QString ext = parts[i + 1].mid(1);  // "*.json" -> ".json"
    const QString out = WithFilterExtension(QStringLiteral("/tmp/f"), parts[i]);
    if (ext == QLatin1String(".*")) EXPECT_EQ(out, QStringLiteral("/tmp/f"));
    else EXPECT_EQ(out, QStringLiteral("/tmp/f") + ext) << parts[i].toStdString();
  }
}

TEST(ExportNames, ProposedNameIsTheTabCaptionWithoutSql) {
  Frame alone(AwkwardRows());
  EXPECT_EQ(ProposedExportName(alone.frame), QString());
  for (const char *caption : {"Query7", "report.sql", "report.SQL", "my.query.sql"}) {
    QTabWidget tabs;
    auto *page = new QWidget;
    auto *frame = new TfraGridFrame(page);
    tabs.addTab(new QWidget, QStringLiteral("other"));
    tabs.addTab(page, QString::fromUtf8(caption));
    QString expected = QString::fromUtf8(caption);
    if (expected.endsWith(QLatin1String(".sql"), Qt::CaseInsensitive)) expected.chop(4);
    EXPECT_EQ(ProposedExportName(*frame), expected) << caption;
  }
  // Inside a query tab the frame also sits on a page of the result panel's own tabs: the outer tab counts.
  QTabWidget outer;
  auto *tabPage = new QWidget;
  outer.addTab(tabPage, QStringLiteral("Query9.sql"));
  auto *inner = new QTabWidget(tabPage);
  auto *datasets = new QWidget;
  inner->addTab(datasets, QStringLiteral("Datasets"));
  auto *nested = new TfraGridFrame(datasets);
  EXPECT_EQ(ProposedExportName(*nested), QStringLiteral("Query9"));
}

// Text files: the separator box's "\t" or "\T" is a tab, anything else is used as typed; header "#"
// with row numbers; CR LF after every line, also for a line break inside a value; UTF-8 without BOM.
TEST(ExportText, SeparatorHeaderRowNumbersAndLineBreaks) {
  QTemporaryDir dir;
  auto rs = std::make_shared<dal::RowSet>(
      dal::FieldDefs{Field("a", dal::FieldType::Integer), Field("b", dal::FieldType::WideString)});
  const char *texts[] = {"x\ny", "\xC3\xA9\xF0\x9F\x98\x80", nullptr};
  for (int i = 0; i < 3; ++i) {
    rs->appendInt(0, i + 1);
    if (texts[i]) rs->appendUtf8(1, texts[i], qsizetype(strlen(texts[i])));
    else rs->appendNull(1);
    rs->endRow();
  }
  const struct {
    const char *sep;
    bool header, rownum;
    QByteArray expected;
  } cases[] = {
      {"\\t", true, false, "a\tb\r\n1\tx\r\ny\r\n2\t\xC3\xA9\xF0\x9F\x98\x80\r\n3\t\r\n"},
      {"\\T", false, false, "1\tx\r\ny\r\n2\t\xC3\xA9\xF0\x9F\x98\x80\r\n3\t\r\n"},
      {";", true, true, "#;a;b\r\n1;1;x\r\ny\r\n2;2;\xC3\xA9\xF0\x9F\x98\x80\r\n3;3;\r\n"},
      {" | ", false, true, "1 | 1 | x\r\ny\r\n2 | 2 | \xC3\xA9\xF0\x9F\x98\x80\r\n3 | 3 | \r\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.sep);
    Frame f(rs);
    TExportOptions o;
    o.Separator = QString::fromUtf8(c.sep);
    o.WithHeader = c.header;
    o.WithRowNum = c.rownum;
    const QString path = dir.filePath(QStringLiteral("out.txt"));
    QString err;
    ASSERT_TRUE(RunExport(MakeExportJob(f.frame, path, o), {}, &err)) << err.toStdString();
    const QByteArray got = ReadAll(path);
    EXPECT_EQ(got, c.expected);
    EXPECT_FALSE(got.startsWith("\xEF\xBB\xBF"));
  }
}

// The text file holds what Copy Rows copies (as UTF-8), and a sorted grid keeps its order and numbers.
TEST(ExportText, SortedGridKeepsItsOrderAndNumbersAsCopyRowsDoes) {
  dal::RowSetPtr rs = gridtest::SqliteRows({QStringLiteral(
      "SELECT * FROM (VALUES (1, 'b', 2.5), (2, 'c', NULL), (3, 'a', -1e-7), (4, 'd', 1e20)) ORDER BY 1")});
  ASSERT_TRUE(rs);
  Frame f(rs);
  ASSERT_TRUE(f.frame.SortByColumn(f.frame.Grid()->GetColumn(1), false));  // ascending by the letters
  ASSERT_TRUE(f.frame.SortByColumn(f.frame.Grid()->GetColumn(1), false));  // descending
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("sorted.txt"));
  TExportOptions o;
  o.WithRowNum = true;
  ASSERT_TRUE(RunExport(MakeExportJob(f.frame, path, o), {}, nullptr));
  const QByteArray got = ReadAll(path);
  const QString names = f.frame.FieldNames().join(u'\t');
  EXPECT_EQ(got, ("#\t" + names + "\r\n1\t4\td\t1e+20\r\n2\t2\tc\t\r\n3\t1\tb\t2.5\r\n4\t3\ta\t-1e-07\r\n").toUtf8());
  EXPECT_EQ(got, BuildDelimitedText(f.frame, QStringLiteral("\\t"), true, true, false).toUtf8());
}

// CSV: comma separated, quoted where a field holds a comma, a quote or a line break; empty text quoted,
// NULL empty; header and row numbers by the options.
TEST(ExportCsv, QuotesFieldsWhereNeeded) {
  auto rs = std::make_shared<dal::RowSet>(
      dal::FieldDefs{Field("n", dal::FieldType::Integer), Field("t, \"x\"", dal::FieldType::WideString)});
  const char *texts[] = {"plain", "a,b", "say \"hi\"", "two\r\nlines", "", nullptr, " pad "};
  for (int i = 0; i < 7; ++i) {
    rs->appendInt(0, i);
    if (texts[i]) rs->appendUtf8(1, texts[i], qsizetype(strlen(texts[i])));
    else rs->appendNull(1);
    rs->endRow();
  }
  Frame f(rs);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("data.csv"));
  TExportOptions o;
  o.Separator = QStringLiteral(";");  // the text separator does not apply to CSV
  ASSERT_TRUE(RunExport(MakeExportJob(f.frame, path, o), {}, nullptr));
  EXPECT_EQ(ReadAll(path), QByteArray("n,\"t, \"\"x\"\"\"\r\n0,plain\r\n1,\"a,b\"\r\n2,\"say \"\"hi\"\"\"\r\n"
                                      "3,\"two\r\nlines\"\r\n4,\"\"\r\n5,\r\n6, pad \r\n"));
  o.WithHeader = false;
  o.WithRowNum = true;
  ASSERT_TRUE(RunExport(MakeExportJob(f.frame, path, o), {}, nullptr));
  EXPECT_TRUE(ReadAll(path).startsWith("1,0,plain\r\n2,1,\"a,b\"\r\n"));
}

// CSV cells of every kind of storage, byte for byte: Booleans, numbers and hexadecimal bytes unquoted,
// empty bytes quoted like empty text, quotes doubled next to non-ASCII text, and a quoted field whose
// invalid bytes become U+FFFD.
TEST(ExportCsv, EveryKindOfCellByteForByte) {
  auto rs = std::make_shared<dal::RowSet>(dal::FieldDefs{
      Field("b", dal::FieldType::Boolean), Field("f", dal::FieldType::Float), Field("data", dal::FieldType::Blob),
      Field("t", dal::FieldType::WideString)});
  struct R {
    int b;  // -1: NULL (and NULL in every other column but t)
    double f;
    QByteArray data;
    QByteArray t;
    const char *line;
  } rows[] = {
      {1, 2.5, QByteArray("\0\xAB", 2), "Z\xC3\xBCrich \"q\"", "True,2.5,00AB,\"Z\xC3\xBCrich \"\"q\"\"\"\r\n"},
      {0, -1e-07, QByteArray("", 0), "x,\xFF", "False,-1e-07,\"\",\"x,\xEF\xBF\xBD\"\r\n"},
      {-1, 0, QByteArray(), "\xC3\xA9", ",,,\xC3\xA9\r\n"},
  };
  QByteArray want = "b,f,data,t\r\n";
  for (const R &r : rows) {
    if (r.b < 0) {
      for (int c = 0; c < 3; ++c) rs->appendNull(c);
    } else {
      rs->appendInt(0, r.b);
      rs->appendDouble(1, r.f);
      rs->appendBytes(2, r.data.constData(), r.data.size());
    }
    rs->appendUtf8(3, r.t.constData(), r.t.size());
    rs->endRow();
    want += r.line;
  }
  Frame f(rs);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("kinds.csv"));
  ASSERT_TRUE(RunExport(MakeExportJob(f.frame, path, TExportOptions()), {}, nullptr));
  EXPECT_EQ(ReadAll(path), want);
}

// Text that is not valid UTF-8 in the data is written as U+FFFD: a text export is UTF-8 throughout.
TEST(ExportText, InvalidBytesInTextBecomeReplacementCharacters) {
  auto rs = std::make_shared<dal::RowSet>(dal::FieldDefs{Field("t", dal::FieldType::WideString)});
  rs->appendUtf8(0, "a\xFF\xFE" "b", 4);
  rs->endRow();
  Frame f(rs);
  QTemporaryDir dir;
  for (const char *name : {"x.txt", "x.csv"}) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    ASSERT_TRUE(RunExport(MakeExportJob(f.frame, path, TExportOptions()), {}, nullptr));
    const QByteArray got = ReadAll(path);
    EXPECT_TRUE(QUtf8StringView(got.constData(), got.size()).isValidUtf8()) << name;
    EXPECT_TRUE(got.contains("a\xEF\xBF\xBD\xEF\xBF\xBD" "b")) << name << ": " << got.toHex().toStdString();
  }
}

// Every data set format, compact and pretty, through the frame's export and import: every value comes
// back exactly, NULL and empty text apart.
TEST(ExportRoundTrip, EveryFormatLoadsBackTheSameValues) {
  QTemporaryDir dir;
  for (const char *name : {"r.json", "r.xml", "r.bin", "r"}) {
    for (bool pretty : {false, true}) {
      SCOPED_TRACE(std::string(name) + (pretty ? " pretty" : ""));
      Frame src(AwkwardRows());
      TExportOptions o;
      o.PrettyPrint = pretty;
      const QString path = dir.filePath(QString::fromLatin1(name));
      QString err;
      ASSERT_TRUE(RunExport(MakeExportJob(src.frame, path, o), {}, &err)) << err.toStdString();

      auto empty = std::make_shared<dal::RowSet>(AwkwardRows()->fields());
      Frame dst(empty);
      TImportUi ui;
      ui.AskProceed = [](const QString &AMessage) {
        ADD_FAILURE() << AMessage.toStdString();
        return 2;
      };
      ui.ShowError = [](const QString &AMessage) { ADD_FAILURE() << AMessage.toStdString(); };
      const TImportResult res = ImportFileIntoGridFrame(dst.frame, path, ui);
      EXPECT_EQ(res.Appended, 3);
      const dal::MemTable &a = src.frame.Query(), &b = dst.frame.Query();
      ASSERT_EQ(b.recordCount(), 3);
      for (qsizetype r = 1; r <= 3; ++r)
        for (int c = 0; c < a.fieldCount(); ++c) {
          const QVariant x = a.rowValue(a.rowOfRecNo(r), c), y = b.rowValue(b.rowOfRecNo(r), c);
          EXPECT_EQ(x.isValid(), y.isValid()) << "row " << r << " field " << c;
          EXPECT_EQ(x, y) << "row " << r << " field " << c << ": " << x.toString().toStdString() << " vs "
                          << y.toString().toStdString();
        }
      EXPECT_EQ(b.rowStatus(b.rowOfRecNo(1)), dal::UpdateStatus::Inserted);
    }
  }
}

// Fields of equal names are written under their grid names and load back into their own fields.
TEST(ExportRoundTrip, FieldsOfEqualNamesStayApart) {
  auto rs = std::make_shared<dal::RowSet>(dal::FieldDefs{
      Field("id", dal::FieldType::Integer), Field("id", dal::FieldType::Integer), Field("ID", dal::FieldType::Integer)});
  for (int c = 0; c < 3; ++c) rs->appendInt(c, c + 1);
  rs->endRow();
  Frame src(rs);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("dup.json"));
  ASSERT_TRUE(RunExport(MakeExportJob(src.frame, path, TExportOptions()), {}, nullptr));
  QString err;
  dal::RowSetPtr back = dal::LoadFromFile(path, dal::StorageFormat::Json, &err);
  ASSERT_TRUE(back) << err.toStdString();
  ASSERT_EQ(back->fieldCount(), 3);
  EXPECT_NE(back->fields()[0].name.toLower(), back->fields()[1].name.toLower());
  EXPECT_NE(back->fields()[1].name.toLower(), back->fields()[2].name.toLower());

  Frame dst(std::make_shared<dal::RowSet>(rs->fields()));
  ImportFileIntoGridFrame(dst.frame, path, TImportUi());
  ASSERT_EQ(dst.frame.Query().recordCount(), 1);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(dst.frame.Query().rowValue(dst.frame.Query().rowOfRecNo(1), c).toInt(), c + 1);
}

// A stopped export and a failed one leave the file that was there as it was, and no temporary file.
TEST(ExportFailure, CancelledOrFailedExportLeavesTheOldFile) {
  auto rs = std::make_shared<dal::RowSet>(dal::FieldDefs{Field("n", dal::FieldType::Integer)});
  for (int i = 0; i < 20000; ++i) {
    rs->appendInt(0, i);
    rs->endRow();
  }
  Frame f(rs);
  QTemporaryDir dir;
  for (const char *name : {"old.json", "old.xml", "old.bin", "old.txt", "old.csv"}) {
    SCOPED_TRACE(name);
    const QString path = dir.filePath(QString::fromLatin1(name));
    WriteAll(path, "old content");
    std::atomic<bool> stop{false};
    dal::WriteProgress p;
    p.cancel = &stop;
    int reports = 0;
    p.report = [&](qint64, qint64) {
      ++reports;
      stop = true;
    };
    QString err;
    EXPECT_FALSE(RunExport(MakeExportJob(f.frame, path, TExportOptions()), p, &err));
    EXPECT_EQ(err, dal::kWriteCancelled);
    EXPECT_GE(reports, 1);
    EXPECT_EQ(ReadAll(path), QByteArray("old content"));
  }
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 5);

  // A folder that does not exist: an error naming the file, shown through the frame's command.
  QString shown;
  EXPECT_FALSE(Export(f.frame, dir.filePath(QStringLiteral("missing/x.json")), &shown));
  EXPECT_TRUE(shown.contains(QLatin1String("x.json"))) << shown.toStdString();
  // A cancelled dialog writes nothing and shows nothing.
  shown.clear();
  EXPECT_FALSE(Export(f.frame, QString(), &shown));
  EXPECT_TRUE(shown.isEmpty());
}

// The command path: the chosen filter's extension added, the file written in the shown order with posted
// edits, appended records included and records marked deleted left out.
TEST(ExportCommand, WritesTheShownDataWithEdits) {
  auto rs = std::make_shared<dal::RowSet>(
      dal::FieldDefs{Field("column1", dal::FieldType::Integer), Field("column2", dal::FieldType::WideString)});
  for (const char *v : {"a", "b", "c"}) {
    rs->appendInt(0, v[0] - 'a' + 1);
    rs->appendUtf8(1, v, 1);
    rs->endRow();
  }
  Frame f(rs);
  dal::MemTable &t = f.frame.Query();
  t.setRecNo(1);
  ASSERT_TRUE(t.setText(1, QStringLiteral("edited")));
  ASSERT_TRUE(t.post());
  t.setRecNo(2);
  ASSERT_TRUE(t.deleteRecord());
  ASSERT_TRUE(t.append());
  ASSERT_TRUE(t.setText(0, QStringLiteral("9")));
  ASSERT_TRUE(t.setText(1, QStringLiteral("new")));
  ASSERT_TRUE(t.post());
  QTemporaryDir dir;
  QString err;
  ASSERT_TRUE(Export(f.frame, dir.filePath(QStringLiteral("cmd")), &err, QStringLiteral("CSV Files (*.csv)")))
      << err.toStdString();
  const QString names = f.frame.FieldNames().join(u',');
  EXPECT_EQ(ReadAll(dir.filePath(QStringLiteral("cmd.csv"))), (names + "\r\n1,edited\r\n3,c\r\n9,new\r\n").toUtf8());
}

TEST(ExportCommand, EnabledWithRowsInTheTabularView) {
  Frame empty(std::make_shared<dal::RowSet>(dal::FieldDefs{Field("n", dal::FieldType::Integer)}));
  Frame rows(AwkwardRows());
  Frame closed(nullptr);
  const struct {
    TfraGridFrame *frame;
    TGridViewMode mode;
    bool exportOn, importOn, queryOn;
  } cases[] = {
      {&rows.frame, gvmRegular, true, true, true},     {&empty.frame, gvmRegular, false, true, false},
      {&closed.frame, gvmRegular, false, false, false}, {&rows.frame, gvmRecord, false, false, true},
  };
  for (const auto &c : cases) {
    c.frame->SetGridViewMode(c.mode);
    c.frame->UpdateActions();
    EXPECT_EQ(c.frame->Action(QStringLiteral("acExport"))->isEnabled(), c.exportOn);
    EXPECT_EQ(c.frame->Action(QStringLiteral("acImport"))->isEnabled(), c.importOn);
    EXPECT_EQ(c.frame->Action(QStringLiteral("acIntQuery"))->isEnabled(), c.queryOn);
    c.frame->SetGridViewMode(gvmRegular);
  }
}
