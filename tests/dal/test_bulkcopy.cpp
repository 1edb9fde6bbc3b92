// The streaming table copy between the real servers: every pair of source and destination system gets
// the same table (a key, NULLs, a blob, text outside the BMP) and must read back the same rows, with the
// key kept; an empty table, names that need quoting, a transaction of the user's and a stop.
#include <gtest/gtest.h>

#include <unistd.h>

#include "dal/bulkcopy.h"
#include "dal/dalutil.h"
#include "dal/driver_firebird.h"
#include "dal/driver_mysql.h"
#include "dal/driver_pg.h"
#include "dal/driver_sqlite.h"
#include "meta_fixtures.h"
#include "support/testsupport.h"

using namespace qrv::dal;

namespace {

enum class Sys { PG, MySQL, SQLite };

const char *Name(Sys s) { return s == Sys::PG ? "PG" : s == Sys::MySQL ? "MySQL" : "SQLite"; }

ConnectionPtr Open(Sys s) {
  switch (s) {
    case Sys::PG: return qrvtest::OpenOrFail(CreatePgConnection(), qrvtest::PgParams(), QStringLiteral("PG"));
    case Sys::MySQL: return qrvtest::OpenOrFail(CreateMySqlConnection(), qrvtest::MyParams(), QStringLiteral("MySQL"));
    case Sys::SQLite: {
      ConnParams p;
      p.set(QStringLiteral("Database"), QStringLiteral(":memory:"));
      return qrvtest::OpenOrFail(CreateSqliteConnection(), p, QStringLiteral("SQLite"));
    }
  }
  return nullptr;
}

QString Uniq(const char *base) { return QStringLiteral("%1_%2").arg(QLatin1String(base)).arg(getpid()); }

// The source table: a key, a text with NULLs and a non-BMP character, a double and a blob.
QStringList SourceDdl(Sys s, const QString &t) {
  const QString blob = s == Sys::PG ? QStringLiteral("BYTEA") : s == Sys::MySQL ? QStringLiteral("LONGBLOB")
                                                                               : QStringLiteral("BLOB");
  const QString text = s == Sys::MySQL ? QStringLiteral("VARCHAR(100) CHARACTER SET utf8mb4") : QStringLiteral("TEXT");
  const QString bin = s == Sys::PG ? QStringLiteral("decode('00ff10', 'hex')") : QStringLiteral("X'00FF10'");
  return {QStringLiteral("DROP TABLE IF EXISTS %1").arg(t),
          QStringLiteral("CREATE TABLE %1 (id INTEGER NOT NULL PRIMARY KEY, name %2, amount DOUBLE PRECISION, data %3)")
              .arg(t, text, blob),
          QStringLiteral("INSERT INTO %1 VALUES (1, 'plain', 1.5, %2)").arg(t, bin),
          QStringLiteral("INSERT INTO %1 VALUES (2, NULL, NULL, NULL)").arg(t),
          QString::fromUtf8("INSERT INTO %1 VALUES (3, 'clef \xF0\x9D\x84\x9E and \xF0\x9F\x98\x80', -2, %2)").arg(t, bin)};
}

const QStringList kExpected = {QStringLiteral("1|plain|1.5|00FF10"), QStringLiteral("2|||"),
                               QString::fromUtf8("3|clef \xF0\x9D\x84\x9E and \xF0\x9F\x98\x80|-2|00FF10")};

QStringList ReadBack(Connection &c, const QString &table) {
  DbError e;
  RowSetPtr rs = qrvtest::QueryAll(c, QStringLiteral("SELECT id, name, amount, data FROM %1 ORDER BY id").arg(table), &e);
  EXPECT_TRUE(rs) << e.message.toStdString();
  if (!rs) return {};
  QStringList out;
  for (qsizetype r = 0; r < rs->rowCount(); ++r) {
    QStringList cells;
    for (int col = 0; col < 4; ++col) {
      QString v = rs->text(r, col);
      if (col == 3) v = v.toUpper();
      if (col == 2 && v.endsWith(QLatin1String(".0"))) v.chop(2);
      cells << v;
    }
    out << cells.join(u'|');
  }
  return out;
}

struct Pair {
  Sys src, dst;
};
void PrintTo(const Pair &p, std::ostream *os) { *os << Name(p.src) << "_to_" << Name(p.dst); }

class BulkCopyPairs : public ::testing::TestWithParam<Pair> {};

TEST_P(BulkCopyPairs, CopiesRowsKeyNullsBlobAndNonBmpText) {
  const Pair p = GetParam();
  ConnectionPtr src = Open(p.src), dst = Open(p.dst);
  ASSERT_TRUE(src && dst);
  const QString st = Uniq("qrv_bc_src");
  ASSERT_TRUE(qrvtest::ExecAll(*src, SourceDdl(p.src, st)));

  BulkCopyOptions opt;
  opt.batchRows = 2;  // more than one batch
  opt.keyColumns = BulkSourcePrimaryKey(*src, QString(), st);
  EXPECT_EQ(opt.keyColumns, QStringList{QStringLiteral("id")});
  bool created = false;
  opt.created = [&] { created = true; };
  DbError err;
  BulkCopyStats stats;
  const QString dt = QStringLiteral("t_qrv_bc_copy");
  ASSERT_TRUE(BulkCopy(*src, BulkSourceSql(*src, QString(), st), *dst, dt, opt, &err, &stats))
      << err.message.toStdString();
  EXPECT_TRUE(created);
  EXPECT_EQ(stats.rows, 3);
  EXPECT_EQ(ReadBack(*dst, dt), kExpected);
  // The key came along: a second row with key 1 is refused.
  DbError dup;
  EXPECT_FALSE(ExecAll(*dst, QStringLiteral("INSERT INTO %1 (id) VALUES (1)").arg(dt), &dup));
  EXPECT_FALSE(dst->inTransaction());

  // An empty source gives an empty table.
  ASSERT_TRUE(qrvtest::ExecAll(*src, {QStringLiteral("DELETE FROM %1").arg(st)}));
  ASSERT_TRUE(BulkCopy(*src, BulkSourceSql(*src, QString(), st), *dst, QStringLiteral("t_qrv_bc_empty"), opt, &err))
      << err.message.toStdString();
  EXPECT_TRUE(ReadBack(*dst, QStringLiteral("t_qrv_bc_empty")).isEmpty());
  qrvtest::ExecQuiet(*src, {QStringLiteral("DROP TABLE %1").arg(st)});
}

INSTANTIATE_TEST_SUITE_P(Servers, BulkCopyPairs,
                         ::testing::Values(Pair{Sys::PG, Sys::PG}, Pair{Sys::PG, Sys::SQLite}, Pair{Sys::PG, Sys::MySQL},
                                           Pair{Sys::MySQL, Sys::PG}, Pair{Sys::MySQL, Sys::SQLite},
                                           Pair{Sys::SQLite, Sys::PG}, Pair{Sys::SQLite, Sys::MySQL},
                                           Pair{Sys::SQLite, Sys::SQLite}));

// A name that is not a plain identifier is quoted by the source's own rules: the read is one statement.
TEST(BulkCopyNames, NamesNeedingQuotesAreQuotedPlainNamesStayAsWritten) {
  ConnectionPtr pg = Open(Sys::PG), my = Open(Sys::MySQL);
  ASSERT_TRUE(pg && my);
  struct Case {
    Connection *conn;
    const char *schema, *table, *sql;
  } cases[] = {
      {pg.get(), "", "Users", "SELECT * FROM Users"},
      {pg.get(), "public", "t; DROP TABLE x", "SELECT * FROM public.\"t; DROP TABLE x\""},
      {pg.get(), "my schema", "a\"b", "SELECT * FROM \"my schema\".\"a\"\"b\""},
      {my.get(), "", "t; DROP TABLE x", "SELECT * FROM `t; DROP TABLE x`"},
      {my.get(), "db", "tab`le", "SELECT * FROM db.`tab``le`"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(BulkSourceSql(*c.conn, QString::fromUtf8(c.schema), QString::fromUtf8(c.table)), QString::fromUtf8(c.sql));

  // Run against the server: the victim table survives, the copy fails with "not found".
  const QString victim = Uniq("qrv_bc_victim");
  ASSERT_TRUE(qrvtest::ExecAll(*pg, {QStringLiteral("DROP TABLE IF EXISTS %1").arg(victim),
                                     QStringLiteral("CREATE TABLE %1 (a INTEGER)").arg(victim)}));
  DbError err;
  ConnectionPtr dst = Open(Sys::SQLite);
  EXPECT_FALSE(BulkCopy(*pg, BulkSourceSql(*pg, QString(), QStringLiteral("t; DROP TABLE %1").arg(victim)), *dst,
                        QStringLiteral("t_qrv_x"), {}, &err));
  EXPECT_EQ(err.kind, DbErrorKind::ObjectNotFound) << err.message.toStdString();
  EXPECT_TRUE(qrvtest::QueryAll(*pg, QStringLiteral("SELECT * FROM %1").arg(victim)));
  qrvtest::ExecQuiet(*pg, {QStringLiteral("DROP TABLE %1").arg(victim)});
}

// A transaction the user began on the destination is joined: the copy neither commits nor ends it.
TEST(BulkCopyTransactions, CopyJoinsTheUsersOpenTransaction) {
  for (Sys d : {Sys::SQLite, Sys::MySQL, Sys::PG}) {
    SCOPED_TRACE(Name(d));
    ConnectionPtr src = Open(Sys::SQLite), dst = Open(d);
    ASSERT_TRUE(src && dst);
    ASSERT_TRUE(qrvtest::ExecAll(*src, SourceDdl(Sys::SQLite, QStringLiteral("s"))));
    const QString mine = Uniq("qrv_bc_mine");
    qrvtest::ExecQuiet(*dst, {QStringLiteral("DROP TABLE %1").arg(mine)});
    ASSERT_TRUE(qrvtest::ExecAll(*dst, {QStringLiteral("CREATE TABLE %1 (a INTEGER)").arg(mine)}));
    ASSERT_TRUE(qrvtest::ExecAll(*dst, {d == Sys::MySQL ? QStringLiteral("START TRANSACTION") : QStringLiteral("BEGIN"),
                                        QStringLiteral("INSERT INTO %1 VALUES (7)").arg(mine)}));
    ASSERT_TRUE(dst->inTransaction());
    DbError err;
    ASSERT_TRUE(BulkCopy(*src, QStringLiteral("SELECT * FROM s"), *dst, QStringLiteral("t_qrv_tx"), {}, &err))
        << err.message.toStdString();
    EXPECT_TRUE(dst->inTransaction());
    EXPECT_EQ(ReadBack(*dst, QStringLiteral("t_qrv_tx")).size(), 3);
    ASSERT_TRUE(qrvtest::ExecAll(*dst, {QStringLiteral("ROLLBACK")}));
    // The user's own insert went with the rollback: the copy had not committed it.
    RowSetPtr rs = qrvtest::QueryAll(*dst, QStringLiteral("SELECT COUNT(*) FROM %1").arg(mine));
    ASSERT_TRUE(rs);
    EXPECT_EQ(rs->text(0, 0), QStringLiteral("0"));
    qrvtest::ExecQuiet(*dst, {QStringLiteral("DROP TABLE %1").arg(mine)});
  }
}

// A stop between batches ends the copy with a Cancelled error; the destination keeps no rows of it.
TEST(BulkCopyStop, StopBetweenBatchesCancelsAndRollsBack) {
  for (Sys d : {Sys::SQLite, Sys::PG, Sys::MySQL}) {
    SCOPED_TRACE(Name(d));
    ConnectionPtr src = Open(Sys::SQLite), dst = Open(d);
    ASSERT_TRUE(src && dst);
    ASSERT_TRUE(qrvtest::ExecAll(*src, {QStringLiteral("CREATE TABLE s (a INTEGER)"),
                                        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                                       "WHERE i < 1000) INSERT INTO s SELECT i FROM n")}));
    BulkCopyOptions opt;
    opt.batchRows = 100;
    int batches = 0;
    opt.aborted = [&] { return ++batches > 3; };
    DbError err;
    EXPECT_FALSE(BulkCopy(*src, QStringLiteral("SELECT * FROM s"), *dst, QStringLiteral("t_qrv_stop"), opt, &err));
    EXPECT_EQ(err.kind, DbErrorKind::Cancelled);
    RowSetPtr rs = qrvtest::QueryAll(*dst, QStringLiteral("SELECT COUNT(*) FROM t_qrv_stop"));
    ASSERT_TRUE(rs);
    EXPECT_EQ(rs->text(0, 0), QStringLiteral("0"));
    EXPECT_FALSE(dst->inTransaction());
  }
}

// Firebird takes the rows by one prepared insert in one transaction; more rows than one batch of the
// reader all arrive, NULLs and quotes included, under a short table name.
TEST(BulkCopyFirebird, EveryRowArrivesUnderAShortTableName) {
  ConnectionPtr src = Open(Sys::SQLite);
  ConnectionPtr fb = qrvtest::OpenOrFail(CreateFirebirdConnection(QStringLiteral("FB")), qrvtest::FirebirdParams(),
                                         QStringLiteral("Firebird"));
  ASSERT_TRUE(src && fb);
  ASSERT_TRUE(qrvtest::ExecAll(*src, {QStringLiteral("CREATE TABLE s (id INTEGER PRIMARY KEY, name TEXT)"),
                                      QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                                     "WHERE i < 1500) INSERT INTO s SELECT i, CASE WHEN i % 100 = 0 "
                                                     "THEN NULL ELSE 'it''s ' || i END FROM n")}));
  // A short destination name, unquoted, as the server folds it.
  const QString dest = QStringLiteral("T%1").arg(getpid());
  qrvtest::ExecQuiet(*fb, {QStringLiteral("DROP TABLE %1").arg(dest)});
  BulkCopyOptions opt;
  opt.keyColumns = BulkSourcePrimaryKey(*src, QString(), QStringLiteral("s"));
  DbError err;
  ASSERT_TRUE(BulkCopy(*src, QStringLiteral("SELECT * FROM s"), *fb, dest, opt, &err)) << err.message.toStdString();
  DbError qerr;
  RowSetPtr rs = qrvtest::QueryAll(*fb, QStringLiteral("SELECT COUNT(*), SUM(id), COUNT(name), MAX(CAST(name AS VARCHAR(20))) "
                                                       "FROM %1").arg(dest), &qerr);
  ASSERT_TRUE(rs) << qerr.message.toStdString();
  EXPECT_EQ(rs->text(0, 0), QStringLiteral("1500"));
  EXPECT_EQ(rs->text(0, 1), QStringLiteral("1125750"));
  EXPECT_EQ(rs->text(0, 2), QStringLiteral("1485"));
  EXPECT_EQ(rs->text(0, 3), QStringLiteral("it's 999"));
  qrvtest::ExecQuiet(*fb, {QStringLiteral("DROP TABLE %1").arg(dest)});
}

}  // namespace
