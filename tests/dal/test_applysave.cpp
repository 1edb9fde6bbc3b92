// Saving the cached changes of a result the way the result frame does (failed changes kept pending), on
// PostgreSQL, MariaDB and SQLite: one change the server refuses among others, values that need quoting,
// and a table without a key holding duplicate rows.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <limits>

#include "dal/applyupdates.h"
#include "dal/drivers.h"
#include "meta_fixtures.h"
#include "support/testsupport.h"

using namespace qrv::dal;

namespace {

// Describes one database of the parameterised suite. The name becomes the test-name suffix, and
// the driver is passed to CreateDriverConnection.
struct SaveCase {
  const char *name;
  const char *driver;
};

class SaveOnServer : public ::testing::TestWithParam<SaveCase> {
 protected:
  void SetUp() override {
    const QString driver = QString::fromLatin1(GetParam().driver);
    DbError e;
    ConnectionPtr c = CreateDriverConnection(driver, &e);
    ASSERT_TRUE(c) << e.message.toStdString();
    ConnParams p;
    // SQLite gets a fresh file in the test's temporary directory. "PG" reads the PostgreSQL
    // settings, and any other driver, here "MySQL", reads the MariaDB ones.
    if (driver == u"SQLite") p.set(QStringLiteral("Database"), dir_.filePath(QStringLiteral("save.db")));
    else p = driver == u"PG" ? qrvtest::PgParams() : qrvtest::MyParams();
    conn_ = qrvtest::OpenOrFail(std::move(c), p, driver);
    ASSERT_TRUE(conn_);
    // Leftovers of an interrupted earlier run are dropped first, with errors ignored since the
    // tables may not exist.
    qrvtest::ExecQuiet(*conn_, {"DROP TABLE qrv_save_t", "DROP TABLE qrv_save_k"});
    // qrv_save_t has a key and a CHECK that lets one change be refused. qrv_save_k has no key and
    // holds two identical rows (9, 'same').
    ASSERT_TRUE(qrvtest::ExecAll(
        *conn_, {"CREATE TABLE qrv_save_t (id INTEGER PRIMARY KEY, name VARCHAR(40), qty INTEGER CHECK (qty >= 0))",
                 "CREATE TABLE qrv_save_k (id INTEGER, label VARCHAR(20))",
                 "INSERT INTO qrv_save_t VALUES (1, 'one', 1), (2, 'two', 2), (3, 'three', 3)",
                 "INSERT INTO qrv_save_k VALUES (9, 'same'), (9, 'same'), (8, 'other')"}));
  }
  void TearDown() override {
    if (conn_) qrvtest::ExecQuiet(*conn_, {"DROP TABLE qrv_save_t", "DROP TABLE qrv_save_k"});
  }
  // Wraps the rows in a MemTable and resolves the table to write back. EXPECT is used because
  // gtest's ASSERT cannot be used in a function that returns a value.
  std::unique_ptr<MemTable> Load(const QString &ASql) {
    DbError e;
    RowSetPtr rows = qrvtest::QueryAll(*conn_, ASql, &e);
    EXPECT_TRUE(rows) << e.message.toStdString();
    auto t = std::make_unique<MemTable>(rows);
    QString err;
    EXPECT_TRUE(ResolveUpdateTable(*t, *conn_, ASql, &err)) << err.toStdString();
    return t;
  }
  // Reads the server's contents back as "a|b|c" lines with NULL as "<null>". A failed query gives
  // an empty list.
  QStringList Rows(const QString &ASql) {
    RowSetPtr r = qrvtest::QueryAll(*conn_, ASql);
    QStringList out;
    for (qsizetype i = 0; r && i < r->rowCount(); ++i) {
      QStringList cells;
      for (int c = 0; c < r->fieldCount(); ++c) cells << (r->isNull(i, c) ? QStringLiteral("<null>") : r->text(i, c));
      out << cells.join(u'|');
    }
    return out;
  }

  // Declared before conn_, so it is destroyed after the connection, and the SQLite file's
  // directory outlives it.
  QTemporaryDir dir_;
  ConnectionPtr conn_;
};

}  // namespace

TEST_P(SaveOnServer, RefusedChangeStaysPendingWhileTheOthersAreSaved) {
  std::unique_ptr<MemTable> t = Load(QStringLiteral("SELECT id, name, qty FROM qrv_save_t ORDER BY id"));
  ASSERT_EQ(t->recordCount(), 3);
  // The value holds an apostrophe, a backslash, double quotes and a $1, so a save must quote or
  // bind every one of them.
  const QString awkward = QStringLiteral("it's a \\ \"quoted\" $1 value");
  // Records are numbered from 1 in ORDER BY id order, so record 1 is id 1. Column 1 is name and
  // column 2 is qty.
  t->setRecNo(1);
  ASSERT_TRUE(t->setText(1, awkward));
  t->setRecNo(2);
  ASSERT_TRUE(t->setText(2, QStringLiteral("-5")));  // the CHECK refuses it
  t->setRecNo(3);
  ASSERT_TRUE(t->deleteRecord());
  ApplyOptions keep;
  keep.keepFailed = true;
  // With keepFailed, the refused edit stays pending. The edit of id 1 and the delete of id 3 are
  // the 2 applied changes.
  const ApplyResult res = ApplyUpdates(*t, *conn_, keep);
  EXPECT_EQ(res.applied, 2);
  ASSERT_EQ(res.failed, 1);
  EXPECT_TRUE(res.summary().startsWith(QStringLiteral("1 of 3 changes failed\r\nRecord 2: "))) << res.summary().toStdString();
  // On the server, row 2 keeps qty 2 and row 3 is gone.
  EXPECT_EQ(Rows(QStringLiteral("SELECT id, name, qty FROM qrv_save_t ORDER BY id")),
            (QStringList{QStringLiteral("1|") + awkward + QStringLiteral("|1"), QStringLiteral("2|two|2")}));
  // The refused change is still there, marked, with the value typed; the saved ones are not.
  EXPECT_EQ(t->changeCount(), 1);
  // Two records remain because the applied delete also removed id 3 from the table.
  EXPECT_EQ(t->recordCount(), 2);
  t->setRecNo(2);
  EXPECT_EQ(t->updateStatus(), UpdateStatus::Modified);
  EXPECT_EQ(t->text(2), QStringLiteral("-5"));
  t->setRecNo(1);
  EXPECT_EQ(t->updateStatus(), UpdateStatus::Unmodified);
  // Mended, it saves.
  t->setRecNo(2);
  // 7 passes the CHECK, so the second apply has only this change to save and leaves nothing
  // pending.
  ASSERT_TRUE(t->setText(2, QStringLiteral("7")));
  const ApplyResult res2 = ApplyUpdates(*t, *conn_, keep);
  EXPECT_EQ(res2.failed, 0) << res2.errorText().toStdString();
  EXPECT_TRUE(res2.summary().isEmpty());
  EXPECT_FALSE(t->updatesPending());
  EXPECT_EQ(Rows(QStringLiteral("SELECT qty FROM qrv_save_t WHERE id = 2")), QStringList{"7"});
}

TEST_P(SaveOnServer, KeylessDuplicateRowIsRefusedAndKept) {
  // ORDER BY id DESC puts the duplicates first: records 1 and 2 are (9, 'same') and record 3 is
  // (8, 'other').
  std::unique_ptr<MemTable> t = Load(QStringLiteral("SELECT id, label FROM qrv_save_k ORDER BY id DESC"));
  ASSERT_EQ(t->recordCount(), 3);
  t->setRecNo(1);  // (9, same), twice on the server
  ASSERT_TRUE(t->setText(1, QStringLiteral("first only")));
  t->setRecNo(3);  // (8, other), alone
  ASSERT_TRUE(t->setText(1, QStringLiteral("changed")));
  ApplyOptions keep;
  keep.keepFailed = true;
  // The edit of record 1 would match 2 rows on the server, so it is refused rather than changing
  // both. The edit of record 3 matches one row and is saved.
  const ApplyResult res = ApplyUpdates(*t, *conn_, keep);
  EXPECT_EQ(res.applied, 1);
  EXPECT_EQ(res.failed, 1);
  EXPECT_TRUE(res.summary().contains(QStringLiteral("2 records"))) << res.summary().toStdString();
  EXPECT_EQ(Rows(QStringLiteral("SELECT id, label FROM qrv_save_k ORDER BY id, label")),
            (QStringList{"8|changed", "9|same", "9|same"}));
  EXPECT_EQ(t->changeCount(), 1);
  t->setRecNo(1);
  EXPECT_EQ(t->text(1), QStringLiteral("first only"));
}

// The MariaDB case runs through the "MySQL" driver. The lambda gives each instance its name as the
// test suffix.
INSTANTIATE_TEST_SUITE_P(Databases, SaveOnServer,
                         ::testing::Values(SaveCase{"SQLite", "SQLite"}, SaveCase{"PostgreSQL", "PG"},
                                           SaveCase{"MariaDB", "MySQL"}),
                         [](const auto &info) { return std::string(info.param.name); });

namespace {

// A value saved into one column of a row, and what the table then holds: SQLite's type of the stored
// value and its bytes.
struct AwkwardValue {
  const char *name;
  int column;  // 1 = txt (TEXT), 2 = num (INTEGER), 3 = bin (BLOB)
  QVariant value;
  // Compared with typeof() of the column.
  const char *storedType;
  // Compared with the column's hex() decoded back to bytes. It is empty both for NULL and for
  // empty values.
  QByteArray storedBytes;
};

// EmptyBlob and EmptyText store zero bytes but keep their type, which NullText's "null" tells
// apart. The Int64 cases check both ends of the 64-bit range.
QList<AwkwardValue> AwkwardValues() {
  const qint64 big = std::numeric_limits<qint64>::max(), small = std::numeric_limits<qint64>::min();
  return {
      {"BlobWithNulBytes", 3, QByteArray("\0a\0\xff", 4), "blob", QByteArray("\0a\0\xff", 4)},
      {"EmptyBlob", 3, QByteArray(""), "blob", QByteArray()},
      {"Apostrophe", 1, QStringLiteral("it's"), "text", "it's"},
      {"TextWithNul", 1, QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b")), "text", QByteArray("a\0b", 3)},
      {"TextLookingLikeANumber", 1, QStringLiteral("00123"), "text", "00123"},
      {"TextLookingLikeAFloat", 1, QStringLiteral("1e3"), "text", "1e3"},
      {"PlaceholderLookalike", 1, QStringLiteral("$1 ? :a"), "text", "$1 ? :a"},
      {"Int64Max", 2, QVariant(big), "integer", QByteArray::number(big)},
      {"Int64Min", 2, QVariant(small), "integer", QByteArray::number(small)},
      {"NullText", 1, QVariant(), "null", QByteArray()},
      {"EmptyText", 1, QVariant(QStringLiteral("")), "text", QByteArray()},
  };
}

class SqliteTypedSave : public ::testing::Test {
 protected:
  // Each test gets its own database file in its own temporary directory.
  void SetUp() override {
    DbError e;
    ConnectionPtr c = CreateDriverConnection(QStringLiteral("SQLite"), &e);
    ASSERT_TRUE(c) << e.message.toStdString();
    ConnParams p;
    p.set(QStringLiteral("Database"), dir_.filePath(QStringLiteral("typed.db")));
    conn_ = qrvtest::OpenOrFail(std::move(c), p, QStringLiteral("SQLite"));
    ASSERT_TRUE(conn_);
  }
  std::unique_ptr<MemTable> Load() {
    const QString sql = QStringLiteral("SELECT id, txt, num, bin, mark FROM qrv_typed ORDER BY id");
    DbError e;
    RowSetPtr rows = qrvtest::QueryAll(*conn_, sql, &e);
    EXPECT_TRUE(rows) << e.message.toStdString();
    // Returns nullptr when the query fails, so the caller's ASSERT_TRUE stops the case.
    if (!rows) return nullptr;
    auto t = std::make_unique<MemTable>(rows);
    QString err;
    EXPECT_TRUE(ResolveUpdateTable(*t, *conn_, sql, &err)) << err.toStdString();
    return t;
  }
  // typeof() and the bytes of a column of the row id.
  std::pair<QString, QByteArray> Stored(int id, const char *column) {
    DbError e;
    RowSetPtr r = qrvtest::QueryAll(
        *conn_, QStringLiteral("SELECT typeof(%1), hex(%1) FROM qrv_typed WHERE id = %2").arg(QLatin1String(column)).arg(id),
        &e);
    // When there is not exactly one row, the type reports "<no row>" plus the error message, so
    // the mismatch shows why.
    if (!r || r->rowCount() != 1) return {QStringLiteral("<no row> ") + e.message, {}};
    // hex() output is decoded back to bytes so that NUL and 0xff bytes compare exactly.
    return {r->text(0, 0), QByteArray::fromHex(r->text(0, 1).toLatin1())};
  }

  QTemporaryDir dir_;
  ConnectionPtr conn_;
};

}  // namespace

// Each value goes in by an UPDATE and by an INSERT and is stored exactly; a later save of another
// column of the same rows finds them again by that value.
TEST_F(SqliteTypedSave, AwkwardValuesAreSavedExactlyAndFoundAgain) {
  // Slot 0 is unused so that AwkwardValue::column indexes the name directly: 1 gives txt and 3
  // gives bin.
  static const char *const kColumns[] = {"", "txt", "num", "bin"};
  for (const AwkwardValue &c : AwkwardValues()) {
    SCOPED_TRACE(c.name);
    // Each value starts from a rebuilt table holding the single row (1, 'old', 5, X'00', 0).
    qrvtest::ExecQuiet(*conn_, {"DROP TABLE qrv_typed"});
    ASSERT_TRUE(qrvtest::ExecAll(*conn_, {"CREATE TABLE qrv_typed (id INTEGER PRIMARY KEY, txt TEXT, num INTEGER, "
                                          "bin BLOB, mark INTEGER)",
                                          "INSERT INTO qrv_typed VALUES (1, 'old', 5, X'00', 0)"}));
    std::unique_ptr<MemTable> t = Load();
    ASSERT_TRUE(t);
    t->setRecNo(1);
    QString err;
    ASSERT_TRUE(t->setValue(c.column, c.value, &err)) << err.toStdString();
    ASSERT_TRUE(t->post(&err)) << err.toStdString();
    // Row 2 is appended with its own values and then given the awkward one. The apply therefore
    // runs one UPDATE and one INSERT, and 2 changes are applied.
    QVector<QVariant> inserted{qint64(2), QStringLiteral("other"), qint64(6), QByteArray("\x01"), qint64(0)};
    ASSERT_TRUE(t->appendRecord(inserted, &err)) << err.toStdString();
    t->setRecNo(2);
    ASSERT_TRUE(t->setValue(c.column, c.value, &err)) << err.toStdString();
    ASSERT_TRUE(t->post(&err)) << err.toStdString();
    ApplyResult res = ApplyUpdates(*t, *conn_);
    EXPECT_EQ(res.failed, 0) << res.errorText().toStdString();
    EXPECT_EQ(res.applied, 2);
    for (int id : {1, 2}) {
      const auto [type, bytes] = Stored(id, kColumns[c.column]);
      EXPECT_EQ(type, QString::fromLatin1(c.storedType)) << "row " << id;
      EXPECT_EQ(bytes, c.storedBytes) << "row " << id;
    }
    // The WHERE clause of the next save carries the value as the row's original.
    t = Load();
    ASSERT_TRUE(t);
    ASSERT_EQ(t->recordCount(), 2);
    // Each row's mark is set to 10 times its record number. An UPDATE whose WHERE failed to match
    // the awkward original would leave applied below 2 and mark unchanged.
    for (qsizetype r = 1; r <= 2; ++r) {
      t->setRecNo(r);
      ASSERT_TRUE(t->setValue(4, qint64(r * 10), &err)) << err.toStdString();
      ASSERT_TRUE(t->post(&err)) << err.toStdString();
    }
    res = ApplyUpdates(*t, *conn_);
    EXPECT_EQ(res.failed, 0) << res.errorText().toStdString();
    EXPECT_EQ(res.applied, 2);
    // group_concat in id order gives "10,20" only when both rows were found and updated.
    EXPECT_EQ(qrvtest::QueryAll(*conn_, QStringLiteral("SELECT group_concat(mark) FROM (SELECT mark FROM qrv_typed "
                                                      "ORDER BY id)"))
                  ->text(0, 0),
              QStringLiteral("10,20"));
  }
}

// The typed path of a connection: values of every kind bound to one kept statement run many times,
// $n in any order, and a statement that fails leaves the kept one usable.
TEST_F(SqliteTypedSave, ExecuteTypedBindsByNumberAndSurvivesErrors) {
  ASSERT_TRUE(qrvtest::ExecAll(*conn_, {"CREATE TABLE qrv_typed (id INTEGER PRIMARY KEY, txt TEXT, num INTEGER, "
                                        "bin BLOB, mark INTEGER)"}));
  // The placeholders are out of column order, so $2 fills txt and $1 fills id.
  const QString ins = QStringLiteral("INSERT INTO qrv_typed (txt, id, bin, num) VALUES ($2, $1, $4, $3)");
  struct Row {
    QVariantList params;
    bool ok;
  };
  // Row 1 binds 1 << 40, which is 1099511627776, and one NUL byte, hex "00". Row 2 reuses id 1 and
  // must fail. Row 3 puts 2.5 in the INTEGER column, where it is stored as real, with NULL text
  // and blob.
  const Row rows[] = {
      {{1, QStringLiteral("one"), qint64(1) << 40, QByteArray("\0", 1)}, true},
      {{1, QStringLiteral("dup"), 0, QByteArray()}, false},  // the key exists
      {{2, QVariant(), 2.5, QVariant()}, true},
  };
  for (const Row &r : rows) {
    DbError e;
    auto cur = conn_->executeTyped(ins, r.params, &e);
    // A cursor comes back exactly when the insert is expected to succeed, and the error flag is
    // the opposite. The failure of row 2 must not stop row 3 from running on the same statement.
    EXPECT_EQ(bool(cur), r.ok) << e.message.toStdString();
    EXPECT_EQ(e.isError(), !r.ok);
    if (cur) {
      EXPECT_EQ(cur->rowsAffected(), 1);
    }
  }
  RowSetPtr got = qrvtest::QueryAll(*conn_, QStringLiteral("SELECT id, quote(txt), typeof(num), num, hex(bin) "
                                                          "FROM qrv_typed ORDER BY id"));
  ASSERT_TRUE(got);
  ASSERT_EQ(got->rowCount(), 2);
  QStringList lines;
  for (qsizetype i = 0; i < got->rowCount(); ++i) {
    QStringList cells;
    for (int c = 0; c < got->fieldCount(); ++c) cells << (got->isNull(i, c) ? QStringLiteral("<null>") : got->text(i, c));
    lines << cells.join(u'|');
  }
  // quote() shows NULL as the word NULL and hex() of NULL is an empty string, so row 2 reads
  // "2|NULL|real|2.5|".
  EXPECT_EQ(lines, (QStringList{QStringLiteral("1|'one'|integer|1099511627776|00"), QStringLiteral("2|NULL|real|2.5|")}));
}
