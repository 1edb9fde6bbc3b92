// Firebird with values bound natively: a table of typed values written and found again through
// executeTyped, values the server refuses, statements kept per text, a save where one change of three
// is refused, and the table copy into Firebird, which keeps all of its rows or none.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QDateTime>

#include "dal/applyupdates.h"
#include "dal/bulkcopy.h"
#include "dal/dalutil.h"
#include "dal/driver_firebird.h"
#include "dal/driver_pg.h"
#include "dal/driver_sqlite.h"
#include "meta_fixtures.h"
#include "support/testsupport.h"

using namespace qrv::dal;
using qrvtest::ExecAll;
using qrvtest::ExecQuiet;
using qrvtest::QueryAll;

namespace {

QString Uniq(const char *base) { return QStringLiteral("%1_%2").arg(QLatin1String(base)).arg(getpid()); }

ConnectionPtr OpenFb() {
  return qrvtest::OpenOrFail(CreateFirebirdConnection(QStringLiteral("FB")), qrvtest::FirebirdParams(),
                             QStringLiteral("Firebird"));
}

// The first value of a typed query; fails the test when the query fails.
RowSetPtr Typed(Connection &c, const QString &sql, const QVariantList &params) {
  DbError err;
  std::unique_ptr<Cursor> cur = c.executeTyped(sql, params, &err);
  EXPECT_TRUE(cur && !err) << sql.toStdString() << ": " << err.message.toStdString();
  if (!cur) return nullptr;
  RowSetPtr rs = FetchAll(*cur, &err);
  EXPECT_TRUE(rs) << err.message.toStdString();
  return rs;
}

// The statements a connection has prepared on the server, as another session sees them.
QString HeldStatements(Connection &c) {
  RowSetPtr me = QueryAll(c, "SELECT CURRENT_CONNECTION FROM RDB$DATABASE");
  ConnectionPtr other = OpenFb();
  if (!me || !other) return QStringLiteral("?");
  RowSetPtr held = QueryAll(*other, "SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$ATTACHMENT_ID = " + me->text(0, 0));
  return held ? held->text(0, 0) : QStringLiteral("?");
}

class FirebirdTyped : public ::testing::Test {
 protected:
  void SetUp() override {
    conn_ = OpenFb();
    ASSERT_TRUE(conn_);
    table_ = Uniq("FBTY").toUpper();
    ExecQuiet(*conn_, {"DROP TABLE " + table_});
    ASSERT_TRUE(ExecAll(*conn_, {"CREATE TABLE " + table_ +
                                 " (ID INTEGER NOT NULL PRIMARY KEY, S SMALLINT, I64 BIGINT, N NUMERIC(18,4), "
                                 "D DOUBLE PRECISION, DT DATE, TM TIME, TS TIMESTAMP, V VARCHAR(60), "
                                 "M BLOB SUB_TYPE TEXT, BIN BLOB SUB_TYPE BINARY, OK BOOLEAN, "
                                 "O CHAR(4) CHARACTER SET OCTETS)"}));
  }
  void TearDown() override {
    if (conn_) ExecQuiet(*conn_, {"DROP TABLE " + table_});
  }
  ConnectionPtr conn_;
  QString table_;
};

QString LongText() {
  QString s;
  const QString piece = QString::fromUtf8("it's \xF0\x9D\x84\x9E long ");  // 13 characters
  while (s.size() < 40000) s += piece;
  return s;
}

QByteArray LongBytes() {
  QByteArray b(100000, '\0');
  for (int i = 0; i < b.size(); ++i) b[i] = char((i * 7) % 256);
  return b;
}

// Each value goes into one column of its own row by a bound INSERT and comes back as the server
// holds it; where a column can be compared, the same value bound in a WHERE finds the row.
TEST_F(FirebirdTyped, ValuesOfEveryKindRoundTripThroughBoundParameters) {
  struct Case {
    const char *name;
    const char *column;
    QVariant value;
    QByteArray stored;  // the value read back: text as UTF-8, binary values as they are
    bool isNull = false;
    bool comparable = true;
  };
  const QByteArray nulBlob("\x00\x01\xff\x00" "abc\x00", 8);
  const QByteArray octets("A\x00" "BC", 4);
  const QString nonBmp = QString::fromUtf8("clef \xF0\x9D\x84\x9E and \xF0\x9F\x98\x80");
  const QString quoted = QStringLiteral("it's a \\ \"quoted\" $1 value; -- not a comment");
  const Case cases[] = {
      {"blob with NUL bytes", "BIN", nulBlob, nulBlob, false, false},
      {"binary blob over several segments", "BIN", LongBytes(), LongBytes(), false, false},
      {"empty binary blob", "BIN", QByteArray(""), QByteArray(""), false, false},
      {"text blob over 32 KB", "M", LongText(), LongText().toUtf8(), false, false},
      {"non-BMP text", "V", nonBmp, nonBmp.toUtf8()},
      {"apostrophes and markers", "V", quoted, quoted.toUtf8()},
      {"text that looks like a number", "V", QStringLiteral("007"), "007"},
      {"empty text", "V", QString(""), ""},
      {"int64 largest", "I64", QVariant(std::numeric_limits<qint64>::max()), "9223372036854775807"},
      {"int64 smallest", "I64", QVariant(std::numeric_limits<qint64>::min()), "-9223372036854775808"},
      {"int64 as text", "I64", QStringLiteral("-9223372036854775808"), "-9223372036854775808"},
      {"smallint", "S", QVariant(qint64(-32768)), "-32768"},
      {"numeric from text, all digits", "N", QStringLiteral("-12345678901234.5678"), "-12345678901234.5678"},
      {"numeric from text, fewer decimals", "N", QStringLiteral("0.5"), "0.5000"},
      {"numeric from an integer", "N", QVariant(qint64(3)), "3.0000"},
      {"numeric from a double", "N", QVariant(2.25), "2.2500"},
      {"numeric rounded by the server", "N", QStringLiteral("1.00005"), "1.0001"},
      {"double", "D", QVariant(-0.1), "-0.1"},
      {"double from text", "D", QStringLiteral("1.5e300"), "1.5e+300"},
      {"date", "DT", QStringLiteral("2024-02-29"), "2024-02-29"},
      {"date of the first year", "DT", QStringLiteral("0001-01-01"), "0001-01-01"},
      {"date in the server's own form", "DT", QStringLiteral("29.02.2024"), "2024-02-29"},
      {"time with ten-thousandths", "TM", QStringLiteral("13:14:15.1234"), "13:14:15.1234"},
      {"time without seconds", "TM", QStringLiteral("23:59"), "23:59:00"},
      {"timestamp", "TS", QStringLiteral("2024-02-29 23:59:58.5"), "2024-02-29 23:59:58.5"},
      {"timestamp with T", "TS", QStringLiteral("2000-01-01T00:00:01"), "2000-01-01 00:00:01"},
      {"timestamp from a QDateTime", "TS", QDateTime(QDate(2024, 2, 29), QTime(1, 2, 3, 123)),
       "2024-02-29 01:02:03.123"},
      {"boolean true", "OK", QVariant(true), "True"},
      {"boolean from an integer", "OK", QVariant(qint64(0)), "False"},
      {"boolean from text", "OK", QStringLiteral("true"), "True"},
      {"octets with a NUL byte", "O", octets, octets},
      {"NULL text", "V", QVariant(), "", true, false},
      {"NULL blob", "BIN", QVariant(), "", true, false},
      {"NULL number", "I64", QVariant(QMetaType(QMetaType::LongLong)), "", true, false},
  };
  int id = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ++id;
    const QString col = QString::fromLatin1(c.column);
    DbError err;
    std::unique_ptr<Cursor> ins =
        conn_->executeTyped(QStringLiteral("INSERT INTO %1 (ID, %2) VALUES ($1, $2)").arg(table_, col), {id, c.value}, &err);
    ASSERT_TRUE(ins) << err.message.toStdString();
    EXPECT_EQ(ins->rowsAffected(), 1);

    RowSetPtr rs = Typed(*conn_, QStringLiteral("SELECT %1 FROM %2 WHERE ID = $1").arg(col, table_), {id});
    ASSERT_TRUE(rs);
    ASSERT_EQ(rs->rowCount(), 1);
    EXPECT_EQ(rs->isNull(0, 0), c.isNull);
    if (!c.isNull) {
      const StorageKind k = rs->storage(0);
      const QByteArray got = (k == StorageKind::Text || k == StorageKind::Bytes) ? rs->utf8(0, 0).toByteArray()
                                                                                 : rs->text(0, 0).toUtf8();
      EXPECT_EQ(got.size(), c.stored.size());
      EXPECT_TRUE(got == c.stored) << got.left(80).toStdString();
    }
    if (c.comparable) {
      RowSetPtr found = Typed(*conn_, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = $1 AND ID = $2").arg(table_, col),
                              {c.value, id});
      ASSERT_TRUE(found);
      EXPECT_EQ(found->text(0, 0), QStringLiteral("1"));
    }
  }
  // Every row arrived, one per case, and nothing else.
  RowSetPtr all = QueryAll(*conn_, "SELECT COUNT(*) FROM " + table_);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->text(0, 0), QString::number(id));
}

// A value the column cannot take fails with the server's reason, and leaves no row.
TEST_F(FirebirdTyped, ValuesTheColumnRefusesFailAndWriteNothing) {
  struct Case {
    const char *name;
    const char *column;
    QVariant value;
    const char *needle;  // part of the message
  } cases[] = {
      {"smallint overflow", "S", QVariant(qint64(70000)), "overflow"},
      {"not a number", "I64", QStringLiteral("12abc"), "conversion"},
      {"not a date", "DT", QStringLiteral("not a date"), "conversion"},
      {"too long for the column", "V", QString(61, u'x'), "truncation"},
      {"too long for any text value", "V", QString(40000, u'x'), "32765"},
      {"not a boolean", "OK", QStringLiteral("maybe"), "conversion"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DbError err;
    EXPECT_FALSE(conn_->executeTyped(QStringLiteral("INSERT INTO %1 (ID, %2) VALUES ($1, $2)").arg(table_, c.column),
                                     {1, c.value}, &err));
    EXPECT_TRUE(err.message.contains(QLatin1String(c.needle), Qt::CaseInsensitive)) << err.message.toStdString();
    RowSetPtr rs = QueryAll(*conn_, "SELECT COUNT(*) FROM " + table_);
    ASSERT_TRUE(rs);
    EXPECT_EQ(rs->text(0, 0), QStringLiteral("0"));
  }
  // A failed statement holds nothing on the server either.
  EXPECT_EQ(HeldStatements(*conn_), QStringLiteral("0"));
  // The connection goes on working, the same statement text included.
  DbError err;
  EXPECT_TRUE(conn_->executeTyped(QStringLiteral("INSERT INTO %1 (ID, S) VALUES ($1, $2)").arg(table_), {1, 5}, &err))
      << err.message.toStdString();
}

// One statement text runs many times with other values; the count of changed rows is that of each run,
// so an update that finds no row reports 0. Two cursors of one text read side by side. No statement
// stays prepared on the server once its cursor is gone: one would hold its table, and a change or drop
// of that table by another session would wait for it.
TEST_F(FirebirdTyped, StatementsRunAgainReportTheirOwnCountsAndHoldNothingAfterwards) {
  const QString ins = QStringLiteral("INSERT INTO %1 (ID, V) VALUES ($1, $2)").arg(table_);
  for (int i = 1; i <= 50; ++i) {
    DbError err;
    auto cur = conn_->executeTyped(ins, {i, QStringLiteral("v%1").arg(i)}, &err);
    ASSERT_TRUE(cur) << err.message.toStdString();
  }
  const QString upd = QStringLiteral("UPDATE %1 SET V = $1 WHERE ID = $2").arg(table_);
  struct Step {
    int id;
    qint64 affected;
  } steps[] = {{1, 1}, {99, 0}, {2, 1}, {0, 0}};
  for (const Step &s : steps) {
    DbError err;
    auto cur = conn_->executeTyped(upd, {QStringLiteral("new"), s.id}, &err);
    ASSERT_TRUE(cur) << err.message.toStdString();
    EXPECT_EQ(cur->rowsAffected(), s.affected) << "id " << s.id;
  }

  // Two cursors over the same text at once, each with its own values.
  const QString sel = QStringLiteral("SELECT ID FROM %1 WHERE ID <= $1 ORDER BY ID").arg(table_);
  DbError err;
  auto a = conn_->executeTyped(sel, {3}, &err);
  ASSERT_TRUE(a) << err.message.toStdString();
  auto b = conn_->executeTyped(sel, {5}, &err);
  ASSERT_TRUE(b) << err.message.toStdString();
  RowSet ra(a->fields()), rb(b->fields());
  EXPECT_EQ(a->fetch(ra, 1, &err), 1);
  EXPECT_EQ(b->fetch(rb, -1, &err), 5);
  EXPECT_EQ(a->fetch(ra, -1, &err), 2);
  a.reset();
  b.reset();
  RowSetPtr again = Typed(*conn_, sel, {2});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->rowCount(), 2);

  // Another session sees no statement of this one left on the server.
  EXPECT_EQ(HeldStatements(*conn_), QStringLiteral("0"));

  // The table the statements read and write can be changed and dropped.
  ASSERT_TRUE(ExecAll(*conn_, {"ALTER TABLE " + table_ + " ADD EXTRA INTEGER"}));
  RowSetPtr extra = Typed(*conn_, QStringLiteral("SELECT COUNT(EXTRA) FROM %1 WHERE ID > $1").arg(table_), {0});
  ASSERT_TRUE(extra);
  EXPECT_EQ(extra->text(0, 0), QStringLiteral("0"));
  EXPECT_TRUE(ExecAll(*conn_, {"DROP TABLE " + table_}));
  EXPECT_FALSE(conn_->executeTyped(ins, {1, QStringLiteral("gone")}, &err));
  EXPECT_TRUE(err.isError());

  // Closed and opened again, the connection prepares afresh.
  conn_->close();
  ASSERT_TRUE(conn_->open(qrvtest::FirebirdParams(), &err)) << err.message.toStdString();
  RowSetPtr one =
      Typed(*conn_, QStringLiteral("SELECT CAST($1 AS VARCHAR(10)) FROM RDB$DATABASE WHERE 1 = $2"), {QStringLiteral("x"), 1});
  ASSERT_TRUE(one);
  ASSERT_EQ(one->rowCount(), 1);
  EXPECT_EQ(one->text(0, 0), QStringLiteral("x"));
  // A value whose type only the server's use of it tells.
  const QString isNull = QStringLiteral("SELECT COUNT(*) FROM RDB$DATABASE WHERE $1 IS NULL");
  struct NullCase {
    QVariant value;
    const char *count;
  } nullCases[] = {{QVariant(), "1"}, {QString::fromUtf8("\xF0\x9F\x98\x80"), "0"}, {QVariant(qint64(5)), "0"}};
  for (const NullCase &c : nullCases) {
    RowSetPtr rs = Typed(*conn_, isNull, {c.value});
    ASSERT_TRUE(rs);
    EXPECT_EQ(rs->text(0, 0), QLatin1String(c.count));
  }
  ASSERT_TRUE(ExecAll(*conn_, {"CREATE TABLE " + table_ + " (ID INTEGER)"}));  // for TearDown
}

// The save of a result: of three changes the server refuses one, which stays pending; the other two
// are saved. An edit of a row another session deleted meanwhile is refused too, not reported as saved.
TEST(FirebirdSave, RefusedChangeStaysPendingWhileTheOthersAreSaved) {
  ConnectionPtr conn = OpenFb();
  ASSERT_TRUE(conn);
  const QString t = Uniq("FBSAVE").toUpper();
  ExecQuiet(*conn, {"DROP TABLE " + t});
  ASSERT_TRUE(ExecAll(*conn, {"CREATE TABLE " + t + " (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(40), "
                                                    "QTY INTEGER CHECK (QTY >= 0), DATA BLOB SUB_TYPE BINARY)",
                              "INSERT INTO " + t + " VALUES (1, 'one', 1, NULL)",
                              "INSERT INTO " + t + " VALUES (2, 'two', 2, NULL)",
                              "INSERT INTO " + t + " VALUES (3, 'three', 3, NULL)",
                              "INSERT INTO " + t + " VALUES (4, 'four', 4, NULL)"}));
  const QString sql = "SELECT ID, NAME, QTY FROM " + t + " ORDER BY ID";
  auto load = [&] {
    DbError e;
    RowSetPtr rows = QueryAll(*conn, sql, &e);
    EXPECT_TRUE(rows) << e.message.toStdString();
    auto m = std::make_unique<MemTable>(rows);
    QString err;
    EXPECT_TRUE(ResolveUpdateTable(*m, *conn, sql, &err)) << err.toStdString();
    return m;
  };
  auto rows = [&] {
    RowSetPtr r = QueryAll(*conn, sql);
    QStringList out;
    for (qsizetype i = 0; r && i < r->rowCount(); ++i) out << QStringLiteral("%1|%2|%3").arg(r->text(i, 0), r->text(i, 1), r->text(i, 2));
    return out;
  };
  std::unique_ptr<MemTable> m = load();
  ASSERT_EQ(m->recordCount(), 4);
  const QString awkward = QString::fromUtf8("it's a \\ \"quoted\" $1 \xF0\x9F\x98\x80");
  m->setRecNo(1);
  ASSERT_TRUE(m->setText(1, awkward));
  m->setRecNo(2);
  ASSERT_TRUE(m->setText(2, QStringLiteral("-5")));  // the CHECK refuses it
  m->setRecNo(3);
  ASSERT_TRUE(m->deleteRecord());
  ApplyOptions keep;
  keep.keepFailed = true;
  const ApplyResult res = ApplyUpdates(*m, *conn, keep);
  EXPECT_EQ(res.applied, 2);
  ASSERT_EQ(res.failed, 1);
  EXPECT_TRUE(res.summary().contains(QStringLiteral("Record 2: "))) << res.summary().toStdString();
  EXPECT_EQ(rows(), (QStringList{QStringLiteral("1|") + awkward + QStringLiteral("|1"), "2|two|2", "4|four|4"}));
  EXPECT_EQ(m->changeCount(), 1);
  m->setRecNo(2);
  EXPECT_EQ(m->updateStatus(), UpdateStatus::Modified);
  EXPECT_EQ(m->text(2), QStringLiteral("-5"));

  // Another session deletes row 4; the edit of it finds no row and stays pending.
  ConnectionPtr other = OpenFb();
  ASSERT_TRUE(other);
  ASSERT_TRUE(ExecAll(*other, {"DELETE FROM " + t + " WHERE ID = 4"}));
  std::unique_ptr<MemTable> stale = std::move(m);
  stale->setRecNo(2);
  ASSERT_TRUE(stale->setText(2, QStringLiteral("7")));  // mended: row 2 saves
  stale->setRecNo(3);
  ASSERT_TRUE(stale->setText(1, QStringLiteral("changed")));  // row 4, gone
  const ApplyResult res2 = ApplyUpdates(*stale, *conn, keep);
  EXPECT_EQ(res2.applied, 1);
  EXPECT_EQ(res2.failed, 1);
  EXPECT_TRUE(res2.summary().contains(QStringLiteral("not found"))) << res2.summary().toStdString();
  EXPECT_EQ(rows(), (QStringList{QStringLiteral("1|") + awkward + QStringLiteral("|1"), "2|two|7"}));
  other.reset();
  ExecQuiet(*conn, {"DROP TABLE " + t});
}

// ------------------------------------------------------------------------------------ table copy

// The source: 1,500 rows with NULLs every 100th row, a blob with NUL bytes, text outside the BMP with
// an apostrophe, exact decimals, doubles and 64-bit integers.
const int kRows = 1500;

QStringList SourceDdl(const QString &t, bool duplicateAt500) {
  return {QStringLiteral("DROP TABLE IF EXISTS %1").arg(t),
          QStringLiteral("CREATE TABLE %1 (id INTEGER NOT NULL%2, name TEXT, amount NUMERIC(18,4), ratio DOUBLE "
                         "PRECISION, big BIGINT, data BYTEA)")
              .arg(t, duplicateAt500 ? QString() : QStringLiteral(" PRIMARY KEY")),
          QString::fromUtf8(
              "INSERT INTO %1 SELECT CASE WHEN %2 AND i = 500 THEN 499 ELSE i END, "
              "CASE WHEN i % 100 = 0 THEN NULL ELSE 'it''s \xF0\x9D\x84\x9E ' || i END, "
              "CASE WHEN i % 100 = 1 THEN NULL ELSE i * 1.2345 - 700 END, i / 8.0, "
              "CASE WHEN i = 1 THEN 9223372036854775807 WHEN i = 2 THEN -9223372036854775808 ELSE i::bigint * 1000000007 END, "
              "CASE WHEN i % 100 = 2 THEN NULL ELSE decode(lpad(to_hex(i), 8, '0') || '00ff00', 'hex') END "
              "FROM generate_series(1, %3) i ORDER BY i")
              .arg(t, duplicateAt500 ? QStringLiteral("TRUE") : QStringLiteral("FALSE"))
              .arg(kRows)};
}

class FirebirdCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    pg_ = qrvtest::OpenOrFail(CreatePgConnection(), qrvtest::PgParams(), QStringLiteral("PG"));
    fb_ = OpenFb();
    ASSERT_TRUE(pg_ && fb_);
    src_ = Uniq("qrv_fbc_src");
    dest_ = Uniq("T_QRV_FBC").toUpper();
    ExecQuiet(*fb_, {"DROP TABLE " + dest_});
  }
  void TearDown() override {
    if (fb_) ExecQuiet(*fb_, {"DROP TABLE " + dest_});
    if (pg_) ExecQuiet(*pg_, {"DROP TABLE " + src_});
  }
  qint64 DestCount() {
    RowSetPtr rs = QueryAll(*fb_, "SELECT COUNT(*) FROM " + dest_);
    EXPECT_TRUE(rs);
    return rs ? rs->text(0, 0).toLongLong() : -1;
  }
  ConnectionPtr pg_, fb_;
  QString src_, dest_;
};

TEST_F(FirebirdCopy, EveryRowArrivesWithNullsBlobsAndNonBmpText) {
  ASSERT_TRUE(ExecAll(*pg_, SourceDdl(src_, false)));
  BulkCopyOptions opt;
  opt.keyColumns = BulkSourcePrimaryKey(*pg_, QString(), src_);
  opt.batchRows = 400;
  DbError err;
  BulkCopyStats stats;
  ASSERT_TRUE(BulkCopy(*pg_, BulkSourceSql(*pg_, QString(), src_), *fb_, dest_, opt, &err, &stats))
      << err.message.toStdString();
  EXPECT_EQ(stats.rows, kRows);
  const QStringList want = qrvtest::AllRowTexts(*pg_, QStringLiteral("SELECT id, name, amount, ratio, big, data FROM %1 ORDER BY id").arg(src_));
  ASSERT_EQ(want.size(), kRows);
  const QStringList got = qrvtest::AllRowTexts(*fb_, QStringLiteral("SELECT ID, NAME, AMOUNT, RATIO, BIG, DATA FROM %1 ORDER BY ID").arg(dest_));
  ASSERT_EQ(got.size(), kRows);
  for (int i = 0; i < kRows; ++i) ASSERT_EQ(got[i], want[i]) << "row " << i + 1;
  // The key came along.
  DbError dup;
  EXPECT_FALSE(fb_->execute("INSERT INTO " + dest_ + " (ID) VALUES (1)", &dup));
  EXPECT_EQ(DestCount(), kRows);
}

// A row the destination refuses half-way (a duplicate key at row 500) ends the copy with the server's
// message, and the table keeps none of the rows before it.
TEST_F(FirebirdCopy, CopyFailingMidwayLeavesNoRows) {
  ASSERT_TRUE(ExecAll(*pg_, SourceDdl(src_, true)));
  BulkCopyOptions opt;
  opt.keyColumns = {QStringLiteral("id")};
  opt.batchRows = 300;
  DbError err;
  EXPECT_FALSE(BulkCopy(*pg_, BulkSourceSql(*pg_, QString(), src_), *fb_, dest_, opt, &err));
  EXPECT_TRUE(err.message.contains(QLatin1String("PRIMARY"), Qt::CaseInsensitive) ||
              err.message.contains(QLatin1String("unique"), Qt::CaseInsensitive))
      << err.message.toStdString();
  EXPECT_EQ(DestCount(), 0);
}

// A stop ends the copy with a Cancelled error and no rows: polled between batches, and a cancel of the
// destination connection while the copy runs stops it at the next row.
TEST_F(FirebirdCopy, StopsLeaveNoRowsAndTheConnectionWorksOn) {
  ASSERT_TRUE(ExecAll(*pg_, SourceDdl(src_, false)));
  struct Case {
    const char *name;
    bool cancelConnection;  // else the stop flag
  } cases[] = {{"stop flag", false}, {"connection cancel", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ExecQuiet(*fb_, {"DROP TABLE " + dest_});
    BulkCopyOptions opt;
    opt.batchRows = 200;
    int polls = 0;
    opt.aborted = [&] {
      ++polls;
      if (c.cancelConnection) {
        if (polls == 3) fb_->cancel();  // between two batches: the writer stops at its next row
        return false;
      }
      return polls > 3;
    };
    DbError err;
    EXPECT_FALSE(BulkCopy(*pg_, BulkSourceSql(*pg_, QString(), src_), *fb_, dest_, opt, &err));
    EXPECT_EQ(err.kind, DbErrorKind::Cancelled) << err.message.toStdString();
    EXPECT_EQ(polls, 3 + (c.cancelConnection ? 0 : 1));
    EXPECT_EQ(DestCount(), 0);
  }
  // A later copy runs to the end.
  ExecQuiet(*fb_, {"DROP TABLE " + dest_});
  DbError err;
  ASSERT_TRUE(BulkCopy(*pg_, BulkSourceSql(*pg_, QString(), src_), *fb_, dest_, {}, &err)) << err.message.toStdString();
  EXPECT_EQ(DestCount(), kRows);
}

}  // namespace
