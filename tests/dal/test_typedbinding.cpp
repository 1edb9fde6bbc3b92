// Values bound with their types (Connection::executeTyped) on MariaDB and through ODBC: each value reaches
// the server as it is (blobs and texts with NUL bytes, characters beyond the BMP, the ends of the 64-bit
// range, a text that looks like a number, quotes and backslashes), rows affected are counted right, and
// texts that cannot be prepared still run.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <functional>
#include <limits>

#include "dal/applyupdates.h"
#include "dal/bulkcopy.h"
#include "dal/driver_odbc.h"
#include "dal/drivers.h"
#include "meta_fixtures.h"
#include "support/testsupport.h"

using namespace qrv::dal;
using qrvtest::ExecAll;
using qrvtest::ExecQuiet;
using qrvtest::QueryAll;

namespace {

struct Target {
  const char *name;
  const char *driver;  // "MySQL" or "ODBC"
  std::function<ConnParams(const QString &dir)> params;
  const char *blobType;
  const char *textType;
  // The NUL character of a text is checked in the stored bytes (HEX); PostgreSQL has no NUL in its
  // texts, and the SQLite ODBC driver ends a bound text at its first NUL.
  bool textKeepsNul;
};

const Target kTargets[] = {
    {"MariaDB", "MySQL", [](const QString &) { return qrvtest::MyParams(); }, "LONGBLOB", "LONGTEXT", true},
    {"OdbcPostgreSQL", "ODBC", [](const QString &) { return qrvtest::OdbcPgParams(); }, "BYTEA", "TEXT", false},
    {"OdbcMariaDB", "ODBC", [](const QString &) { return qrvtest::OdbcMyParams(); }, "LONGBLOB", "LONGTEXT", true},
    {"OdbcSQLite", "ODBC", [](const QString &dir) { return qrvtest::OdbcSqliteParams(dir + "/typed.db"); }, "BLOB",
     "TEXT", false},
};

class TypedBinding : public ::testing::TestWithParam<Target> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    DbError e;
    ConnectionPtr c = CreateDriverConnection(QString::fromLatin1(GetParam().driver), &e);
    ASSERT_TRUE(c) << e.message.toStdString();
    conn_ = qrvtest::OpenOrFail(std::move(c), GetParam().params(dir_.path()), QString::fromLatin1(GetParam().name));
    ASSERT_TRUE(conn_);
    ExecQuiet(*conn_, {"DROP TABLE qrv_typed"});
    ASSERT_TRUE(ExecAll(*conn_, {QStringLiteral("CREATE TABLE qrv_typed (id INTEGER NOT NULL PRIMARY KEY, b %1, "
                                                "t %2, i BIGINT, d DOUBLE PRECISION, q INTEGER CHECK (q >= 0))")
                                     .arg(QLatin1String(GetParam().blobType), QLatin1String(GetParam().textType))}));
  }
  void TearDown() override {
    if (conn_) ExecQuiet(*conn_, {"DROP TABLE qrv_typed"});
  }

  // Runs a typed statement; its rows affected, or -2 with a test failure.
  qint64 Run(const QString &sql, const QVariantList &values) {
    DbError e;
    auto cur = conn_->executeTyped(sql, values, &e);
    EXPECT_TRUE(cur && !e.isError()) << sql.toStdString() << ": " << e.message.toStdString();
    return cur ? cur->rowsAffected() : -2;
  }

  QTemporaryDir dir_;
  ConnectionPtr conn_;
};

TEST_P(TypedBinding, ValuesArriveAsTheyAre) {
  struct Case {
    const char *what;
    QVariant blob, text, integer, real;
  };
  const Case cases[] = {
      {"blob with NUL bytes and quotes", QByteArray("\0\x01\xff'\\\0\"", 7), QVariant(), QVariant(), QVariant()},
      {"empty blob and empty text", QByteArray(""), QString(""), QVariant(), QVariant()},
      {"text beyond the BMP", QVariant(), QString::fromUtf8("\xF0\x9F\x98\x80 \xF0\x9D\x84\x9E \xC3\xBC"),
       QVariant(), QVariant()},
      {"64-bit minimum", QVariant(), QVariant(), std::numeric_limits<qint64>::min(), -0.1},
      {"64-bit maximum", QVariant(), QVariant(), std::numeric_limits<qint64>::max(), 1.5e300},
      {"text that looks like a number", QVariant(), QStringLiteral("007"), qint64(7), 2.0},
      {"quotes and backslashes", QVariant(), QStringLiteral("it's a \\ back\\slash '' \\' $1 ?\\"), qint64(0),
       QVariant()},
      {"all NULL", QVariant(), QVariant(), QVariant(), QVariant()},
  };
  int id = 0;
  for (const Case &c : cases) {
    ++id;
    EXPECT_EQ(Run(QStringLiteral("INSERT INTO qrv_typed (id, b, t, i, d) VALUES ($1, $2, $3, $4, $5)"),
                  {qint64(id), c.blob, c.text, c.integer, c.real}),
              1)
        << c.what;
  }
  DbError e;
  RowSetPtr rs = QueryAll(*conn_, QStringLiteral("SELECT id, b, t, i, d FROM qrv_typed ORDER BY id"), &e);
  ASSERT_TRUE(rs) << e.message.toStdString();
  ASSERT_EQ(rs->rowCount(), qsizetype(std::size(cases)));
  for (qsizetype r = 0; r < rs->rowCount(); ++r) {
    const Case &c = cases[r];
    SCOPED_TRACE(c.what);
    EXPECT_EQ(rs->isNull(r, 1), !c.blob.isValid());
    if (c.blob.isValid()) {
      EXPECT_EQ(rs->bytes(r, 1).toByteArray(), c.blob.toByteArray());
    }
    EXPECT_EQ(rs->isNull(r, 2), !c.text.isValid());
    if (c.text.isValid()) {
      EXPECT_EQ(rs->text(r, 2), c.text.toString());
    }
    EXPECT_EQ(rs->isNull(r, 3), !c.integer.isValid());
    if (c.integer.isValid()) {
      EXPECT_EQ(rs->text(r, 3), QString::number(c.integer.toLongLong()));
    }
    EXPECT_EQ(rs->isNull(r, 4), !c.real.isValid());
    if (c.real.isValid()) {
      EXPECT_DOUBLE_EQ(rs->text(r, 4).toDouble(), c.real.toDouble());
    }
  }
  // A NUL character inside a text reaches the server with what follows it.
  if (GetParam().textKeepsNul) {
    const QString nul = QString::fromUtf8("a\0b\xF0\x9F\x98\x80", 7);
    EXPECT_EQ(Run(QStringLiteral("UPDATE qrv_typed SET t = $1 WHERE id = $2"), {nul, qint64(1)}), 1);
    RowSetPtr hex = QueryAll(*conn_, QStringLiteral("SELECT HEX(t) FROM qrv_typed WHERE id = 1"));
    ASSERT_TRUE(hex);
    EXPECT_EQ(hex->text(0, 0), QString::fromLatin1(nul.toUtf8().toHex().toUpper()));
  }
  // The same values find their rows again in a WHERE.
  EXPECT_EQ(Run(QStringLiteral("UPDATE qrv_typed SET q = $2 WHERE b = $1"), {cases[0].blob, qint64(5)}), 1);
  EXPECT_EQ(Run(QStringLiteral("UPDATE qrv_typed SET q = $2 WHERE t = $1"), {cases[6].text, qint64(5)}), 1);
  EXPECT_EQ(Run(QStringLiteral("UPDATE qrv_typed SET q = $2 WHERE i = $1"), {cases[3].integer, qint64(5)}), 1);
}

TEST_P(TypedBinding, RowsAffectedAndRefusedValues) {
  for (int id = 1; id <= 3; ++id)
    ASSERT_EQ(Run(QStringLiteral("INSERT INTO qrv_typed (id, t, q) VALUES ($1, $2, $1)"), {qint64(id), QStringLiteral("x")}),
              1);
  struct Case {
    const char *sql;
    QVariantList values;
    qint64 affected;  // -1: the server refuses it
  };
  const Case cases[] = {
      {"UPDATE qrv_typed SET t = $1 WHERE id = $2", {QStringLiteral("y"), qint64(99)}, 0},
      {"UPDATE qrv_typed SET t = $1 WHERE id >= $2", {QStringLiteral("y"), qint64(2)}, 2},
      {"UPDATE qrv_typed SET q = $1 WHERE id = $2", {qint64(-5), qint64(1)}, -1},  // the CHECK
      {"INSERT INTO qrv_typed (id) VALUES ($1)", {qint64(1)}, -1},               // the key
      {"DELETE FROM qrv_typed WHERE id = $1 AND t = $2", {qint64(3), QStringLiteral("y")}, 1},
      {"DELETE FROM qrv_typed WHERE id = $1 AND t = $2", {qint64(3), QStringLiteral("y")}, 0},
  };
  for (const Case &c : cases) {
    DbError e;
    auto cur = conn_->executeTyped(QString::fromLatin1(c.sql), c.values, &e);
    if (c.affected < 0) {
      EXPECT_FALSE(cur) << c.sql;
      EXPECT_TRUE(e.isError()) << c.sql;
    } else {
      ASSERT_TRUE(cur) << c.sql << ": " << e.message.toStdString();
      EXPECT_EQ(cur->rowsAffected(), c.affected) << c.sql;
    }
  }
  // A refused value left the row as it was, and the connection goes on.
  RowSetPtr rs = QueryAll(*conn_, QStringLiteral("SELECT id, t, q FROM qrv_typed ORDER BY id"));
  ASSERT_TRUE(rs);
  EXPECT_EQ(qrvtest::RowTexts(*rs, {"id", "t", "q"}), (QStringList{"1|x|1", "2|y|2"}));
}

TEST_P(TypedBinding, QueriesAndTextsThatCannotBePrepared) {
  ASSERT_EQ(Run(QStringLiteral("INSERT INTO qrv_typed (id, t) VALUES ($1, $2)"), {qint64(1), QStringLiteral("one")}), 1);
  ASSERT_EQ(Run(QStringLiteral("INSERT INTO qrv_typed (id, t) VALUES ($1, $2)"), {qint64(2), QStringLiteral("two")}), 1);
  // A statement that returns rows, run again while the cursor of its last run is still open.
  DbError e;
  const QString select = QStringLiteral("SELECT t FROM qrv_typed WHERE id = $1");
  auto first = conn_->executeTyped(select, {qint64(1)}, &e);
  ASSERT_TRUE(first) << e.message.toStdString();
  ASSERT_TRUE(first->hasRows());
  auto second = conn_->executeTyped(select, {qint64(2)}, &e);
  ASSERT_TRUE(second) << e.message.toStdString();
  RowSet rows(second->fields());
  ASSERT_EQ(second->fetch(rows, -1, &e), 1) << e.message.toStdString();
  EXPECT_EQ(rows.text(0, 0), QStringLiteral("two"));
  first.reset();
  second.reset();
  // Several statements in one text, "$n" inside a quoted literal, and a text with a "?" of its own.
  EXPECT_EQ(Run(QStringLiteral("UPDATE qrv_typed SET t = '$1 kept' WHERE id = $1"), {qint64(1)}), 1);
  if (QLatin1String(GetParam().driver) == QLatin1String("MySQL"))
    EXPECT_GE(Run(QStringLiteral("UPDATE qrv_typed SET q = $1 WHERE id = 1; UPDATE qrv_typed SET q = $1 WHERE id = 2"),
                  {qint64(4)}),
              0);
  else
    EXPECT_EQ(Run(QStringLiteral("UPDATE qrv_typed SET q = $1 WHERE id <= 2"), {qint64(4)}), 2);
  RowSetPtr rs = QueryAll(*conn_, QStringLiteral("SELECT id, t, q FROM qrv_typed ORDER BY id"));
  ASSERT_TRUE(rs);
  EXPECT_EQ(qrvtest::RowTexts(*rs, {"id", "t", "q"}), (QStringList{"1|$1 kept|4", "2|two|4"}));
}

// A save of cached edits binds its values: quotes, backslashes and a text that looks like a number are
// saved as typed; one change the server refuses stays pending while the other two are saved.
TEST_P(TypedBinding, SaveKeepsTheRefusedChangePending) {
  ASSERT_TRUE(ExecAll(*conn_, {"INSERT INTO qrv_typed (id, t, q) VALUES (1, 'one', 1)",
                               "INSERT INTO qrv_typed (id, t, q) VALUES (2, 'two', 2)",
                               "INSERT INTO qrv_typed (id, t, q) VALUES (3, 'three', 3)"}));
  const QString select = QStringLiteral("SELECT id, t, q FROM qrv_typed ORDER BY id");
  DbError e;
  RowSetPtr loaded = QueryAll(*conn_, select, &e);
  ASSERT_TRUE(loaded) << e.message.toStdString();
  MemTable t(loaded);
  QString err;
  ASSERT_TRUE(ResolveUpdateTable(t, *conn_, select, &err)) << err.toStdString();
  const QString awkward = QStringLiteral("it's \\ a '' \\' $1 ? \"value\"\\");
  t.setRecNo(1);
  ASSERT_TRUE(t.setText(1, awkward));
  t.setRecNo(2);
  ASSERT_TRUE(t.setText(2, QStringLiteral("-5")));  // the CHECK refuses it
  t.setRecNo(3);
  ASSERT_TRUE(t.setText(1, QStringLiteral("0042")));
  ApplyOptions keep;
  keep.keepFailed = true;
  const ApplyResult res = ApplyUpdates(t, *conn_, keep);
  EXPECT_EQ(res.applied, 2) << res.errorText().toStdString();
  ASSERT_EQ(res.failed, 1);
  EXPECT_TRUE(res.summary().startsWith(QStringLiteral("1 of 3 changes failed\r\nRecord 2: "))) << res.summary().toStdString();
  RowSetPtr rs = QueryAll(*conn_, select);
  ASSERT_TRUE(rs);
  EXPECT_EQ(qrvtest::RowTexts(*rs, {"id", "t", "q"}),
            (QStringList{QStringLiteral("1|") + awkward + QStringLiteral("|1"), "2|two|2", "3|0042|3"}));
  EXPECT_EQ(t.changeCount(), 1);
  t.setRecNo(2);
  EXPECT_EQ(t.updateStatus(), UpdateStatus::Modified);
  EXPECT_EQ(t.text(2), QStringLiteral("-5"));
  // A change whose row is gone is a failure, not a silent success.
  ASSERT_TRUE(ExecAll(*conn_, {"DELETE FROM qrv_typed WHERE id = 1"}));
  t.setRecNo(1);
  ASSERT_TRUE(t.setText(1, QStringLiteral("gone")));
  t.setRecNo(2);
  ASSERT_TRUE(t.setText(2, QStringLiteral("8")));
  const ApplyResult res2 = ApplyUpdates(t, *conn_, keep);
  EXPECT_EQ(res2.applied, 1);
  EXPECT_EQ(res2.failed, 1);
  EXPECT_TRUE(res2.summary().contains(QStringLiteral("not found"))) << res2.summary().toStdString();
  RowSetPtr after = QueryAll(*conn_, QStringLiteral("SELECT q FROM qrv_typed WHERE id = 2"));
  ASSERT_TRUE(after);
  EXPECT_EQ(qrvtest::RowTexts(*after, {"q"}), QStringList{"8"});
}

INSTANTIATE_TEST_SUITE_P(Servers, TypedBinding, ::testing::ValuesIn(kTargets),
                         [](const auto &info) { return std::string(info.param.name); });

// The binary protocol runs the statement: the server counts prepared executions, not texts.
TEST(TypedBindingMariaDb, SavesRunPreparedStatements) {
  DbError e;
  ConnectionPtr conn = qrvtest::OpenOrFail(CreateDriverConnection(QStringLiteral("MySQL"), &e), qrvtest::MyParams(),
                                           QStringLiteral("MariaDB"));
  ASSERT_TRUE(conn);
  auto executions = [&] {
    RowSetPtr rs = QueryAll(*conn, QStringLiteral("SHOW SESSION STATUS LIKE 'Com_stmt_execute'"));
    return rs && rs->rowCount() == 1 ? rs->text(0, 1).toLongLong() : -1;
  };
  auto prepares = [&] {
    RowSetPtr rs = QueryAll(*conn, QStringLiteral("SHOW SESSION STATUS LIKE 'Com_stmt_prepare'"));
    return rs && rs->rowCount() == 1 ? rs->text(0, 1).toLongLong() : -1;
  };
  const qint64 runs0 = executions(), prep0 = prepares();
  ASSERT_GE(runs0, 0);
  for (int i = 0; i < 3; ++i) {
    auto cur = conn->executeTyped(QStringLiteral("DO $1 + $2"), {qint64(i), QStringLiteral("x\\'")}, &e);
    ASSERT_TRUE(cur) << e.message.toStdString();
  }
  EXPECT_EQ(executions() - runs0, 3);
  EXPECT_EQ(prepares() - prep0, 1);  // prepared once for its text
}

}  // namespace

// ---------------------------------------------------------------- table copy by arrays of bound values

namespace {

struct CopyTarget {
  const char *name;
  const char *driver;
  std::function<ConnParams(const QString &dir)> params;
};

const CopyTarget kCopyTargets[] = {
    {"MariaDB", "MySQL", [](const QString &) { return qrvtest::MyParams(); }},
    {"OdbcPostgreSQL", "ODBC", [](const QString &) { return qrvtest::OdbcPgParams(); }},
    {"OdbcMariaDB", "ODBC", [](const QString &) { return qrvtest::OdbcMyParams(); }},
    {"OdbcSQLite", "ODBC", [](const QString &dir) { return qrvtest::OdbcSqliteParams(dir + "/copy.db"); }},
};

class ArrayTableCopy : public ::testing::TestWithParam<CopyTarget> {
 protected:
  static constexpr int kRows = 2500;  // more than one array of values
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    DbError e;
    ConnParams sp;
    sp.set(QStringLiteral("Database"), dir_.filePath(QStringLiteral("source.db")));
    src_ = qrvtest::OpenOrFail(CreateDriverConnection(QStringLiteral("SQLite"), &e), sp, QStringLiteral("SQLite"));
    ASSERT_TRUE(src_);
    dst_ = qrvtest::OpenOrFail(CreateDriverConnection(QString::fromLatin1(GetParam().driver), &e), GetParam().params(dir_.path()),
                               QString::fromLatin1(GetParam().name));
    ASSERT_TRUE(dst_);
    ExecQuiet(*dst_, {"DROP TABLE qrv_odbc_copy"});
    ASSERT_TRUE(ExecAll(*src_, {"CREATE TABLE s (id INTEGER, b BLOB, t TEXT, d REAL, n INTEGER)", "BEGIN"}));
    for (int i = 1; i <= kRows; ++i) {
      // Every 7th row NULL; every 500th a text of 5,000 characters, so that batches end by size too (and
      // the created column takes more than a plain VARCHAR(4000)).
      const bool null = i % 7 == 0;
      QString text = QString::fromUtf8("row %1 \xF0\x9F\x98\x80 it's \\ \xC3\xBC").arg(i);
      if (i % 500 == 0) text += QString(5000, u'x');
      const QByteArray blob = QByteArray("\0\xff", 2) + QByteArray::number(i) + QByteArray(1, '\0');
      auto cur = src_->executeTyped(QStringLiteral("INSERT INTO s VALUES ($1, $2, $3, $4, $5)"),
                                    {qint64(i), null ? QVariant() : QVariant(blob), null ? QVariant() : QVariant(text),
                                     null ? QVariant() : QVariant(i / 4.0), null ? QVariant() : QVariant(qint64(i) << 33)},
                                    &e);
      ASSERT_TRUE(cur) << e.message.toStdString();
    }
    ASSERT_TRUE(ExecAll(*src_, {"COMMIT"}));
  }
  void TearDown() override {
    if (dst_) ExecQuiet(*dst_, {"DROP TABLE qrv_odbc_copy"});
  }
  static QString Columns() { return QStringLiteral("id, b, t, d, n"); }
  // The rows of a table as text lines, blobs in hex.
  QStringList Lines(Connection &c, const QString &sql) {
    DbError e;
    RowSetPtr rs = QueryAll(c, sql, &e);
    EXPECT_TRUE(rs) << e.message.toStdString();
    QStringList out;
    for (qsizetype r = 0; rs && r < rs->rowCount(); ++r) {
      QStringList cells;
      for (int col = 0; col < rs->fieldCount(); ++col) {
        if (rs->isNull(r, col)) cells << QStringLiteral("<null>");
        else if (rs->storage(col) == StorageKind::Bytes) cells << QString::fromLatin1(rs->bytes(r, col).toByteArray().toHex());
        else if (rs->storage(col) == StorageKind::Double) cells << QString::number(rs->doubleValue(r, col));
        else cells << rs->text(r, col);
      }
      out << cells.join(u'|');
    }
    return out;
  }

  QTemporaryDir dir_;
  ConnectionPtr src_, dst_;
};

}  // namespace

TEST_P(ArrayTableCopy, RowsArriveWhole) {
  {
    // The copy binds its values through the driver's writer, not statements.
    DbError e;
    ASSERT_TRUE(ExecAll(*dst_, {"CREATE TABLE qrv_odbc_copy (id INTEGER)"}));
    auto w = dst_->bulkWriter(QStringLiteral("qrv_odbc_copy"), {QStringLiteral("id")}, {qrvtest::Fld("id", FieldType::Integer)}, &e);
    EXPECT_TRUE(w) << e.message.toStdString();
    EXPECT_FALSE(e.isError()) << e.message.toStdString();
    w.reset();
    ExecQuiet(*dst_, {"DROP TABLE qrv_odbc_copy"});
  }
  BulkCopyOptions opt;
  opt.temporary = false;
  DbError e;
  BulkCopyStats stats;
  const QString select = QStringLiteral("SELECT %1 FROM s ORDER BY id").arg(Columns());
  ASSERT_TRUE(BulkCopy(*src_, select, *dst_, QStringLiteral("qrv_odbc_copy"), opt, &e, &stats)) << e.message.toStdString();
  EXPECT_EQ(stats.rows, kRows);
  const QStringList want = Lines(*src_, select);
  const QStringList got = Lines(*dst_, QStringLiteral("SELECT %1 FROM qrv_odbc_copy ORDER BY id").arg(Columns()));
  ASSERT_EQ(got.size(), want.size());
  for (qsizetype i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << "row " << i + 1;
  EXPECT_FALSE(dst_->inTransaction());  // the copy's own transaction is over
}

TEST_P(ArrayTableCopy, NoRowsAndARefusedRowLeaveNothing) {
  BulkCopyOptions opt;
  opt.temporary = false;
  DbError e;
  ASSERT_TRUE(BulkCopy(*src_, QStringLiteral("SELECT %1 FROM s WHERE id < 0").arg(Columns()), *dst_,
                       QStringLiteral("qrv_odbc_copy"), opt, &e))
      << e.message.toStdString();
  EXPECT_EQ(Lines(*dst_, QStringLiteral("SELECT COUNT(*) FROM qrv_odbc_copy")), QStringList{"0"});
  ExecQuiet(*dst_, {"DROP TABLE qrv_odbc_copy"});
  // A duplicate key in the second array of values: the first array goes back with it.
  ASSERT_TRUE(ExecAll(*src_, {"UPDATE s SET id = 1 WHERE id = 1800"}));
  opt.keyColumns = {QStringLiteral("id")};
  EXPECT_FALSE(BulkCopy(*src_, QStringLiteral("SELECT id, t FROM s ORDER BY id"), *dst_, QStringLiteral("qrv_odbc_copy"),
                        opt, &e));
  EXPECT_TRUE(e.isError());
  EXPECT_EQ(Lines(*dst_, QStringLiteral("SELECT COUNT(*) FROM qrv_odbc_copy")), QStringList{"0"});
  EXPECT_FALSE(dst_->inTransaction());
}

INSTANTIATE_TEST_SUITE_P(Servers, ArrayTableCopy, ::testing::ValuesIn(kCopyTargets),
                         [](const auto &info) { return std::string(info.param.name); });
