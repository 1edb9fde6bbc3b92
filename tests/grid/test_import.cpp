// Import into a result frame: records appended as inserted records with fields matched by name ignoring
// case, the warning of a rejected value with OK and Cancel, no record without values kept, and cut or
// foreign files of every format reported without appending anything.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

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
