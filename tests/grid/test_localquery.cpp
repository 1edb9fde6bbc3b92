// The local copy behind "Query This Dataset...": the table MemTable of its own in-memory database holds
// the data set's current values exactly (NULL and empty text apart, int64 extremes, blobs with NUL bytes,
// text beyond the BMP, line breaks), with or without pending edits, under distinct column names, and
// stays as it was when the source changes afterwards.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <limits>

#include "dal/localsql.h"
#include "grid/localquery.h"

using namespace qrv;

namespace {

dal::FieldDef Field(const QString &AName, dal::FieldType AType) {
  dal::FieldDef f;
  f.name = AName;
  f.type = AType;
  return f;
}

dal::RowSetPtr SourceRows() {
  auto rs = std::make_shared<dal::RowSet>(dal::FieldDefs{Field("id", dal::FieldType::Largeint),
                                                         Field("t", dal::FieldType::WideString),
                                                         Field("b", dal::FieldType::Blob),
                                                         Field("f", dal::FieldType::Float),
                                                         Field("id", dal::FieldType::Integer)});
  const struct {
    qint64 id;
    const char *t;
    QByteArray b;
    double f;
  } rows[] = {
      {std::numeric_limits<qint64>::min(), "", QByteArray("\0x\0", 3), 0.1},
      {std::numeric_limits<qint64>::max(), nullptr, QByteArray(), -1e-300},
      {0, "a\r\nb\nc\rd \xF0\x9F\x98\x80", QByteArray("", 0), 1e300},
  };
  for (const auto &r : rows) {
    rs->appendInt(0, r.id);
    if (r.t) rs->appendUtf8(1, r.t, qsizetype(strlen(r.t)));
    else rs->appendNull(1);
    if (r.b.isNull()) rs->appendNull(2);
    else rs->appendBytes(2, r.b.constData(), r.b.size());
    rs->appendDouble(3, r.f);
    rs->appendInt(4, r.id == 0 ? 7 : 8);
    rs->endRow();
  }
  return rs;
}

// Every row of MemTable, read through a second connection on the copy's database.
dal::RowSetPtr ReadCopy(const TLocalDataset &ACopy) {
  sqlite3 *db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(ACopy.Uri().toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI, nullptr),
            SQLITE_OK);
  sqlite3_stmt *st = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT * FROM MemTable", -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  QString err;
  dal::RowSetPtr rows = dal::ReadSqliteRows(db, st, &err);
  EXPECT_TRUE(rows) << err.toStdString();
  sqlite3_finalize(st);
  sqlite3_close_v2(db);
  return rows;
}

const QStringList kNames = {"id", "t", "b", "f", "id_1"};

}  // namespace

TEST(LocalQuery, CopyHoldsTheValuesExactlyAndStaysAsItWas) {
  for (bool edited : {false, true}) {
    SCOPED_TRACE(edited ? "with pending edits" : "as fetched");
    dal::MemTable table(SourceRows());
    std::vector<QVariantList> expected;
    if (edited) {
      table.setRecNo(2);
      ASSERT_TRUE(table.setText(1, QStringLiteral("changed")));
      ASSERT_TRUE(table.post());
      table.setRecNo(1);
      ASSERT_TRUE(table.deleteRecord());
      ASSERT_TRUE(table.append());
      ASSERT_TRUE(table.setValue(0, qint64(42)));
      ASSERT_TRUE(table.post());
    }
    for (qsizetype i = 0; i < table.naturalCount(); ++i) {
      const qsizetype row = table.naturalRow(i);
      if (table.rowStatus(row) == dal::UpdateStatus::Deleted) continue;
      QVariantList values;
      for (int c = 0; c < table.fieldCount(); ++c) values << table.rowValue(row, c);
      expected.push_back(values);
    }
    QString err;
    const std::shared_ptr<TLocalDataset> copy = TLocalDataset::Create(table, kNames, &err);
    ASSERT_TRUE(copy) << err.toStdString();
    dal::ConnectionPtr conn = copy->Connect(&err);
    ASSERT_TRUE(conn) << err.toStdString();
    EXPECT_TRUE(conn->isOpen());

    // Later changes of the source do not reach the copy.
    table.setRecNo(2);
    ASSERT_TRUE(table.setValue(1, QStringLiteral("later")));
    ASSERT_TRUE(table.post());

    const dal::RowSetPtr rows = ReadCopy(*copy);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->fieldCount(), 5);
    for (int c = 0; c < 5; ++c) EXPECT_EQ(rows->fields()[c].name, kNames[c]);
    ASSERT_EQ(rows->rowCount(), qsizetype(expected.size()));
    for (qsizetype r = 0; r < rows->rowCount(); ++r)
      for (int c = 0; c < 5; ++c) {
        const QVariant want = expected[size_t(r)][c], got = rows->value(r, c);
        EXPECT_EQ(got.isValid(), want.isValid()) << r << "," << c;
        if (c == 3) EXPECT_EQ(got.toDouble(), want.toDouble()) << r;
        else if (c == 1) EXPECT_EQ(got.toString(), want.toString()) << r;
        else if (c == 2) EXPECT_EQ(got.toByteArray(), want.toByteArray()) << r;
        else EXPECT_EQ(got.toLongLong(), want.toLongLong()) << r << "," << c;
      }
  }
}

TEST(LocalQuery, CaptionAndClosedTable) {
  EXPECT_EQ(LocalQueryCaption(QStringLiteral("Query3")), QStringLiteral("Local Query3"));
  EXPECT_EQ(LocalQueryCaption(QString()), QStringLiteral("Local Query"));
  dal::MemTable closed;
  QString err;
  EXPECT_FALSE(TLocalDataset::Create(closed, {}, &err));
  EXPECT_FALSE(err.isEmpty());
}
