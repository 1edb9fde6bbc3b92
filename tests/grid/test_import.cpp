// Import into a result frame: records appended as inserted records with fields matched by name ignoring
// case, the warning of a rejected value with OK and Cancel, no record without values kept, and cut or
// foreign files of every format reported without appending anything.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <optional>

#include "dal/storage_formats.h"
#include "grid/gridexport.h"
#include "grid/gridframe.h"
#include "grid/gridimport.h"
#include "library/kxgrid.h"
#include "library/kxgridstatusbar.h"
#include "library/kxmessagedlg.h"

using namespace qrv;

namespace {

dal::FieldDef Field(const QString &AName, dal::FieldType AType, bool AReadOnly = false) {
  dal::FieldDef f;
  f.name = AName;
  f.type = AType;
  f.readOnly = AReadOnly;
  return f;
}

// Rows of (text, text) fields: each row's cells as given, nullptr for NULL.
dal::RowSetPtr TextRows(const QStringList &ANames, const std::vector<std::vector<const char *>> &ARows) {
  dal::FieldDefs defs;
  for (const QString &n : ANames) defs << Field(n, dal::FieldType::WideString);
  auto rs = std::make_shared<dal::RowSet>(defs);
  for (const auto &row : ARows) {
    for (int c = 0; c < int(row.size()); ++c) {
      if (row[size_t(c)]) rs->appendUtf8(c, row[size_t(c)], qsizetype(strlen(row[size_t(c)])));
      else rs->appendNull(c);
    }
    rs->endRow();
  }
  return rs;
}

// The frame's target: an integer n, a text name and a read-only integer id, two stored rows.
dal::RowSetPtr TargetRows() {
  auto rs = std::make_shared<dal::RowSet>(dal::FieldDefs{Field("n", dal::FieldType::Integer),
                                                         Field("Name", dal::FieldType::WideString),
                                                         Field("id", dal::FieldType::Integer, true)});
  for (int i = 0; i < 2; ++i) {
    rs->appendInt(0, i);
    rs->appendText(1, QStringLiteral("stored"));
    rs->appendInt(2, 100 + i);
    rs->endRow();
  }
  return rs;
}

struct Frame {
  TfraGridFrame frame;
  explicit Frame(const dal::RowSetPtr &ARows) {
    frame.resize(800, 400);
    QString err;
    EXPECT_TRUE(frame.ShowDataSet(ARows, QStringLiteral("SELECT"), QString(), &err)) << err.toStdString();
  }
  const dal::MemTable &t() const { return frame.Query(); }
  QVariant value(qsizetype ARecNo, int AField) const { return t().rowValue(t().rowOfRecNo(ARecNo), AField); }
};

QString WriteFile(const QTemporaryDir &ADir, const QString &AName, const dal::RowSetPtr &ARows) {
  const QString path = ADir.filePath(AName);
  QString err;
  EXPECT_TRUE(dal::SaveViewToFile(dal::ViewOfRows(ARows), path, dal::StorageFormatForFile(path), false, {}, &err))
      << err.toStdString();
  return path;
}

// Answers every warning with AAnswer and records the texts.
struct Answers {
  int Answer = mrOk;
  QStringList Asked, Errors;
  TImportUi ui() {
    TImportUi u;
    u.AskProceed = [this](const QString &AMessage) {
      Asked << AMessage;
      return Answer;
    };
    u.ShowError = [this](const QString &AMessage) { Errors << AMessage; };
    return u;
  }
};

}  // namespace

// Records are appended after the stored ones as inserted records; fields are matched by name ignoring
// case; a read-only field and a loaded field without counterpart are skipped; the last row becomes
// current and the grid and status bar count the new rows.
TEST(Import, AppendsMatchedFieldsAsInsertedRecords) {
  QTemporaryDir dir;
  for (const char *ext : {"json", "xml", "bin", "dat"}) {
    SCOPED_TRACE(ext);
    Frame f(TargetRows());
    const QString path = WriteFile(dir, QStringLiteral("in.") + QLatin1String(ext),
                                   TextRows({"N", "NAME", "ID", "other"},
                                            {{"7", "seven", "1", "x"}, {"-8", nullptr, "2", "y"}, {nullptr, "", "3", "z"}}));
    Answers a;
    const TImportResult res = ImportFileIntoGridFrame(f.frame, path, a.ui());
    EXPECT_TRUE(a.Asked.isEmpty()) << a.Asked.join(u'|').toStdString();
    EXPECT_TRUE(a.Errors.isEmpty()) << a.Errors.join(u'|').toStdString();
    EXPECT_EQ(res.Appended, 3);
    ASSERT_EQ(f.t().recordCount(), 5);
    const struct {
      qsizetype rec;
      QVariant n, name;
    } expected[] = {{3, qint64(7), QStringLiteral("seven")}, {4, qint64(-8), QVariant()}, {5, QVariant(), QStringLiteral("")}};
    for (const auto &e : expected) {
      EXPECT_EQ(f.value(e.rec, 0), e.n) << e.rec;
      EXPECT_EQ(f.value(e.rec, 1), e.name) << e.rec;
      EXPECT_EQ(f.value(e.rec, 1).isValid(), e.name.isValid()) << e.rec;
      EXPECT_FALSE(f.value(e.rec, 2).isValid()) << "read-only id is not written";
      EXPECT_EQ(f.t().rowStatus(f.t().rowOfRecNo(e.rec)), dal::UpdateStatus::Inserted);
    }
    EXPECT_EQ(f.t().changeCount(), 3);
    EXPECT_EQ(f.frame.Grid()->RowCount(), 5);
    EXPECT_EQ(f.frame.Grid()->Row(), 4);
    EXPECT_EQ(f.frame.Grid()->Col(), 0);
    EXPECT_EQ(f.t().state(), dal::DataSetState::Browse);
  }
}

TEST(Import, NoCommonFieldAppendsNothing) {
  QTemporaryDir dir;
  Frame f(TargetRows());
  // "id" matches, but the field is read-only: no field can take a value.
  const QString path = WriteFile(dir, QStringLiteral("other.json"), TextRows({"x", "id"}, {{"1", "2"}, {"3", "4"}}));
  Answers a;
  const TImportResult res = ImportFileIntoGridFrame(f.frame, path, a.ui());
  EXPECT_EQ(res.Appended, 0);
  EXPECT_EQ(f.t().recordCount(), 2);
  EXPECT_FALSE(f.t().updatesPending());
  EXPECT_EQ(f.t().state(), dal::DataSetState::Browse);
  EXPECT_TRUE(a.Asked.isEmpty());
}

// "abc" into an integer field warns with the column, the row number and the value; OK goes on with the
// next field and record, Cancel ends the import at once. A record that got no value is dropped, the
// last one too: nothing all-NULL is left to be saved.
TEST(Import, RejectedValueWarnsAndCancelStops) {
  QTemporaryDir dir;
  const QString path = WriteFile(dir, QStringLiteral("bad.json"),
                                 TextRows({"n"}, {{"1"}, {"abc"}, {"3"}, {"x"}}));
  const struct {
    int answer;
    qsizetype appended;
    int asked;
    std::vector<qint64> values;
  } cases[] = {
      {mrOk, 2, 2, {1, 3}},
      {mrCancel, 1, 1, {1}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.answer);
    Frame f(TargetRows());
    Answers a;
    a.Answer = c.answer;
    const TImportResult res = ImportFileIntoGridFrame(f.frame, path, a.ui());
    EXPECT_EQ(res.Appended, c.appended);
    EXPECT_EQ(res.Ended, c.answer != mrOk);
    ASSERT_EQ(a.Asked.size(), c.asked);
    EXPECT_TRUE(a.Asked[0].startsWith(QStringLiteral("Column \"n\", row #4, value \"abc\"\r\n"))) << a.Asked[0].toStdString();
    EXPECT_TRUE(a.Asked[0].endsWith(QStringLiteral("\r\nDo you want to proceed?"))) << a.Asked[0].toStdString();
    EXPECT_TRUE(a.Asked[0].contains(QLatin1String("abc"))) << a.Asked[0].toStdString();
    ASSERT_EQ(f.t().recordCount(), 2 + qsizetype(c.values.size()));
    for (size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(f.value(3 + qsizetype(i), 0), QVariant(c.values[i]));
    EXPECT_EQ(f.t().changeCount(), qsizetype(c.values.size()));
    EXPECT_EQ(f.t().state(), dal::DataSetState::Browse);
    EXPECT_EQ(f.frame.Grid()->RowCount(), f.t().recordCount());
  }
}

TEST(Import, AppendToATableDirectly) {
  dal::MemTable t(TargetRows());
  // Without a frame: the names given are matched ignoring case; a loaded NULL is a value like any other.
  const dal::RowSetPtr loaded = TextRows({"NAME"}, {{"a"}, {nullptr}});
  const TImportResult res = AppendImportedRecords(t, {QStringLiteral("n"), QStringLiteral("Name"), QStringLiteral("id")},
                                                  *loaded, [](const QString &) { return int(mrCancel); });
  EXPECT_EQ(res.Appended, 2);
  EXPECT_EQ(t.recordCount(), 4);
  EXPECT_EQ(t.rowValue(t.rowOfRecNo(3), 1), QVariant(QStringLiteral("a")));
  EXPECT_FALSE(t.rowValue(t.rowOfRecNo(4), 1).isValid());
}

// A cut, damaged or foreign file of each format is an error message; nothing is appended.
TEST(Import, TruncatedOrForeignFilesAreErrors) {
  QTemporaryDir dir;
  const dal::RowSetPtr rows = TextRows({"n", "Name"}, {{"1", "one"}, {"2", "two"}, {"3", nullptr}});
  for (const char *ext : {"json", "xml", "bin"}) {
    const QString good = WriteFile(dir, QStringLiteral("good.") + QLatin1String(ext), rows);
    QFile gf(good);
    ASSERT_TRUE(gf.open(QIODevice::ReadOnly));
    const QByteArray data = gf.readAll();
    const QByteArray variants[] = {data.left(data.size() / 2), data.left(data.size() - 12), QByteArray(),
                                   QByteArray("garbage \x00\x01", 10)};
    for (const QByteArray &v : variants) {
      SCOPED_TRACE(std::string(ext) + " of " + std::to_string(v.size()) + " bytes");
      const QString path = dir.filePath(QStringLiteral("cut.") + QLatin1String(ext));
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      f.write(v);
      f.close();
      Frame fr(TargetRows());
      Answers a;
      const TImportResult res = ImportFileIntoGridFrame(fr.frame, path, a.ui());
      EXPECT_EQ(res.Appended, 0);
      ASSERT_EQ(a.Errors.size(), 1);
      EXPECT_TRUE(a.Errors[0].contains(QLatin1String("cut."))) << a.Errors[0].toStdString();
      EXPECT_EQ(fr.t().recordCount(), 2);
      EXPECT_FALSE(fr.t().updatesPending());
    }
  }
  // A file that does not exist.
  Frame fr(TargetRows());
  Answers a;
  ImportFileIntoGridFrame(fr.frame, dir.filePath(QStringLiteral("none.json")), a.ui());
  ASSERT_EQ(a.Errors.size(), 1);
  EXPECT_EQ(fr.t().recordCount(), 2);
}

// Loaded fields of the target's own types pass straight into the records: NULL stays apart from '',
// the int64 extremes, binary bytes and dates keep their values. Values of the same type that the field
// still cannot hold (an impossible date, an integer beyond the field's range) are warned about like any
// other. Each record is one change: undo takes the last one back, cancelling all restores the table.
TEST(Import, TypedFieldsKeepValuesAndRejectWhatDoesNotFit) {
  const dal::FieldDefs defs{Field("big", dal::FieldType::Largeint), Field("txt", dal::FieldType::WideString),
                            Field("bin", dal::FieldType::Blob), Field("at", dal::FieldType::DateTime),
                            Field("day", dal::FieldType::Date), Field("small", dal::FieldType::Integer)};
  const struct Row {
    std::optional<qint64> big;
    const char *txt;
    QByteArray bin;
    const char *at, *day;
    std::optional<qint64> small;
    int rejected;  // warnings this row gives
  } rows[] = {
      {INT64_MIN, "", QByteArray("\x00\xff\x01", 3), "2024-02-29 23:59:59", "2024-02-29", 1, 0},
      {INT64_MAX, nullptr, QByteArray(), "2024-03-01T00:00:00.123", "0001-01-01", -2147483648LL, 0},
      {std::nullopt, "x", QByteArray("b"), "2023-02-29 10:00:00", "2023-13-01", 4294967296LL, 3},
      {0, " padded ", QByteArray(), "2024-01-01", " 2024-01-02", std::nullopt, 0},
  };
  auto loaded = std::make_shared<dal::RowSet>(defs);
  for (const Row &r : rows) {
    if (r.big) loaded->appendInt(0, *r.big);
    else loaded->appendNull(0);
    if (r.txt) loaded->appendUtf8(1, r.txt, qsizetype(strlen(r.txt)));
    else loaded->appendNull(1);
    if (r.bin.isNull()) loaded->appendNull(2);
    else loaded->appendBytes(2, r.bin.constData(), r.bin.size());
    loaded->appendUtf8(3, r.at, qsizetype(strlen(r.at)));
    loaded->appendUtf8(4, r.day, qsizetype(strlen(r.day)));
    if (r.small) loaded->appendInt(5, *r.small);
    else loaded->appendNull(5);
    loaded->endRow();
  }
  dal::MemTable t;
  t.createDataSet(defs);
  QStringList asked;
  const TImportResult res = AppendImportedRecords(t, {"big", "txt", "bin", "at", "day", "small"}, *loaded,
                                                  [&](const QString &AMessage) {
                                                    asked << AMessage;
                                                    return int(mrOk);
                                                  });
  int warnings = 0;
  for (const Row &r : rows) warnings += r.rejected;
  ASSERT_EQ(asked.size(), warnings) << asked.join(u'|').toStdString();
  EXPECT_TRUE(asked[0].startsWith(QStringLiteral("Column \"at\", row #3, value \"2023-02-29 10:00:00\"")))
      << asked[0].toStdString();
  EXPECT_TRUE(asked[2].startsWith(QStringLiteral("Column \"small\", row #3"))) << asked[2].toStdString();
  EXPECT_EQ(res.Appended, 4);
  ASSERT_EQ(t.recordCount(), 4);
  EXPECT_EQ(t.changeCount(), 4);
  EXPECT_EQ(t.state(), dal::DataSetState::Browse);
  for (qsizetype i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const Row &r = rows[i];
    const qsizetype row = t.rowOfRecNo(i + 1);
    EXPECT_EQ(t.rowStatus(row), dal::UpdateStatus::Inserted);
    EXPECT_EQ(t.rowValue(row, 0), r.big ? QVariant(*r.big) : QVariant());
    EXPECT_EQ(t.rowIsNull(row, 1), r.txt == nullptr);
    if (r.txt) { EXPECT_EQ(t.rowText(row, 1), QString::fromUtf8(r.txt)); }
    EXPECT_EQ(t.rowValue(row, 2), r.bin.isNull() ? QVariant() : QVariant(r.bin));
    if (r.rejected) {
      EXPECT_TRUE(t.rowIsNull(row, 3));
      EXPECT_TRUE(t.rowIsNull(row, 4));
      EXPECT_TRUE(t.rowIsNull(row, 5));
    } else {
      EXPECT_EQ(t.rowText(row, 3), QString::fromUtf8(r.at));
      EXPECT_EQ(t.rowText(row, 4), QString::fromUtf8(r.day).trimmed());
      EXPECT_EQ(t.rowValue(row, 5), r.small ? QVariant(*r.small) : QVariant());
    }
  }
  ASSERT_TRUE(t.undoLastChange());
  EXPECT_EQ(t.recordCount(), 3);
  EXPECT_EQ(t.recNo(), 3);
  t.cancelUpdates();
  EXPECT_EQ(t.recordCount(), 0);
  EXPECT_FALSE(t.updatesPending());
}

// Cancel on a rejected value keeps what the record already got open for editing; a record with
// nothing yet is dropped.
TEST(Import, CancelLeavesAFilledRecordOpen) {
  const struct {
    const char *name, *n;
    bool open;
  } cases[] = {{"kept", "abc", true}, {nullptr, "abc", false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.open);
    dal::MemTable t(TargetRows());
    const dal::RowSetPtr loaded = TextRows({"Name", "n"}, {{"first", "1"}, {c.name, c.n}, {"never", "3"}});
    int asked = 0;
    const TImportResult res = AppendImportedRecords(t, {"n", "Name", "id"}, *loaded, [&](const QString &) {
      ++asked;
      return int(mrCancel);
    });
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(res.Ended);
    EXPECT_EQ(res.Appended, 1);
    EXPECT_EQ(t.changeCount(), 1);
    EXPECT_EQ(t.state(), c.open ? dal::DataSetState::Insert : dal::DataSetState::Browse);
    EXPECT_EQ(t.recordCount(), c.open ? 4 : 3);
    if (c.open) {
      EXPECT_EQ(t.value(1), QVariant(QStringLiteral("kept")));
      EXPECT_TRUE(t.isNull(0));
    }
  }
}

// Into a table sorted by a field, each imported record takes its place in the order, and undo finds
// it there.
TEST(Import, SortedTableTakesRecordsInOrder) {
  dal::MemTable t(TargetRows());  // n = 0, 1
  ASSERT_TRUE(t.setIndexFieldNames(QStringLiteral("n:D")));
  const dal::RowSetPtr loaded = TextRows({"n"}, {{"5"}, {"-3"}, {"1"}, {nullptr}});
  const TImportResult res = AppendImportedRecords(t, {"n", "Name", "id"}, *loaded, [](const QString &) { return int(mrOk); });
  EXPECT_EQ(res.Appended, 4);
  const QVariant expected[] = {qint64(5), qint64(1), qint64(1), qint64(0), qint64(-3), QVariant()};
  ASSERT_EQ(t.recordCount(), qsizetype(std::size(expected)));
  for (qsizetype i = 0; i < t.recordCount(); ++i)
    EXPECT_EQ(t.rowValue(t.rowOfRecNo(i + 1), 0), expected[i]) << i;
  ASSERT_TRUE(t.undoLastChange());  // the NULL record, last in descending order
  EXPECT_EQ(t.recordCount(), 5);
  EXPECT_EQ(t.rowValue(t.rowOfRecNo(5), 0), QVariant(qint64(-3)));
  t.cancelUpdates();
  EXPECT_EQ(t.recordCount(), 2);
}
