// Local SQL over memory tables: rowid, window functions over the table's sort, aggregates, edits,
// several connections, tables closed while registered, and a million rows.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include "dal/localsql.h"

using namespace qrv::dal;

namespace {

// Only name, type and size are set here; every other FieldDef member keeps its default. That is
// why the long-decimal test sets precision and scale itself after calling this.
FieldDef Fld(const QString &name, FieldType t, int size = 0) {
  FieldDef f;
  f.name = name;
  f.type = t;
  f.size = size;
  return f;
}

// id, name, amount (FMTBcd as text), data (Blob); nullptr = NULL.
RowSetPtr MakeRows() {
  // Five rows are loaded as ids 10 to 50, so rowid 0..4 and record numbers 1..5 map to them in
  // order. NULLs sit in different rows per column, so each column has both NULL and non-NULL
  // cells. One name holds a quote to test SQL literal escaping.
  auto rs = std::make_shared<RowSet>(FieldDefs{Fld("id", FieldType::Integer), Fld("name", FieldType::WideString, 40),
                                               Fld("amount", FieldType::FMTBcd), Fld("data", FieldType::Blob)});
  // nullptr in name or amount stands for NULL. For data, only a null QByteArray becomes NULL; any
  // other is appended as bytes, whatever its length.
  struct R {
    qint64 id;
    const char *name, *amount;
    QByteArray data;
  } rows[] = {
      {10, "O'Brien", "10.50", QByteArray("\x00\x01", 2)},
      {20, nullptr, "9.75", QByteArray()},
      {30, "zeta", "-2", QByteArray("z")},
      {40, "Alpha", nullptr, QByteArray("\xff", 1)},
      {50, "\xc3\xa9t\xc3\xa9", "100", QByteArray("")},
  };
  // Every column gets exactly one append, value or NULL, before endRow closes the row. This keeps
  // the cells in column order.
  for (const R &r : rows) {
    rs->appendInt(0, r.id);
    // appendUtf8 takes a byte length, so strlen counts UTF-8 bytes rather than characters.
    if (r.name) rs->appendUtf8(1, r.name, qsizetype(strlen(r.name)));
    else rs->appendNull(1);
    if (r.amount) rs->appendUtf8(2, r.amount, qsizetype(strlen(r.amount)));
    else rs->appendNull(2);
    if (r.data.isNull()) rs->appendNull(3);
    else rs->appendBytes(3, r.data.constData(), r.data.size());
    rs->endRow();
  }
  return rs;
}

class LocalSqlTest : public ::testing::Test {
 protected:
  // Each test gets a fresh table and connection. The table is filled first and then registered as
  // fdmtQuery, and the ASSERTs stop the test with the reported error if either step fails.
  void SetUp() override {
    table.setRows(MakeRows());
    QString err;
    ASSERT_TRUE(sql.open(&err)) << err.toStdString();
    ASSERT_TRUE(sql.registerTable(QStringLiteral("fdmtQuery"), table, &err)) << err.toStdString();
  }
  // A failed query is recorded with its text and error, but the null result is still returned, so
  // callers must ASSERT on it before using it.
  RowSetPtr Query(const QString &text) {
    QString err;
    RowSetPtr r = sql.query(text, &err);
    EXPECT_TRUE(r) << text.toStdString() << ": " << err.toStdString();
    return r;
  }
  MemTable table;
  LocalSql sql;
};

}  // namespace

TEST_F(LocalSqlTest, RowidValuesAndTypesComeThrough) {
  // rowid is the 0-based unsorted position, so rowid + 1 yields 1..5 as the first column. This
  // shifts every table column one place to the right in the result.
  RowSetPtr r = Query(QStringLiteral("SELECT rowid + 1 AS Id, * FROM fdmtQuery"));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->rowCount(), 5);
  ASSERT_EQ(r->fieldCount(), 5);
  // Field types and the WideString size come back from the registered table's field definitions,
  // not from what SQLite would infer from the values.
  EXPECT_EQ(r->fields()[1].type, FieldType::Integer);
  EXPECT_EQ(r->fields()[2].type, FieldType::WideString);
  EXPECT_EQ(r->fields()[2].size, 40);
  EXPECT_EQ(r->fields()[3].type, FieldType::FMTBcd);
  EXPECT_EQ(r->fields()[4].type, FieldType::Blob);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(r->intValue(i, 0), i + 1);
    for (int c = 0; c < 4; ++c) {
      // Each cell, NULLs included, must equal the same cell of the table's RowSet, offset by one
      // for the added Id column.
      EXPECT_EQ(r->isNull(i, c + 1), table.rows()->isNull(i, c)) << i << "," << c;
      EXPECT_EQ(r->value(i, c + 1), table.rows()->value(i, c)) << i << "," << c;
    }
  }
  EXPECT_EQ(r->text(0, 3), "10.50");  // exact decimal text, not a rounded number
  // Quotes in values and text comparisons work on the stored text.
  EXPECT_EQ(sql.scalar(QStringLiteral("SELECT id FROM fdmtQuery WHERE name = 'O''Brien'")).toLongLong(), 10);
  // rowid 3 is the fourth loaded row, id 40. rowid 99 is past the five rows, so its count is 0
  // rather than an error.
  EXPECT_EQ(sql.scalar(QStringLiteral("SELECT count(*) FROM fdmtQuery WHERE rowid = 3")).toLongLong(), 1);
  EXPECT_EQ(sql.scalar(QStringLiteral("SELECT id FROM fdmtQuery WHERE rowid = 3")).toLongLong(), 40);
  // Row 0's blob is the two bytes 00 and 01, so hex() yields "0001".
  EXPECT_EQ(sql.scalar(QStringLiteral("SELECT hex(data) FROM fdmtQuery WHERE rowid = 0")).toString(), "0001");
  EXPECT_EQ(sql.scalar(QStringLiteral("SELECT count(*) FROM fdmtQuery WHERE rowid = 99")).toLongLong(), 0);
}

// Each case gives the table's index list and the SQL ORDER BY for the same order. For every result
// row, row_number() must be the record number the table gives that rowid, so rowOfRecNo(Id) ==
// rowid.
TEST_F(LocalSqlTest, RowNumberOverSortMatchesTableRecordNumbers) {
  struct Case {
    const char *indexList, *orderBy;
  } cases[] = {
      {"name:A", "\"name\" ASC"},
      {"amount:D", "\"amount\" DESC"},  // decimals compare by value in SQL too
      {"amount:A;id:D", "\"amount\" ASC, \"id\" DESC"},
  };
  for (const Case &c : cases) {
    // Only the table's sort changes between cases; the registration made in SetUp is reused.
    ASSERT_TRUE(table.setIndexFieldNames(QString::fromUtf8(c.indexList)));
    RowSetPtr r = Query(QStringLiteral("SELECT rowid, row_number() OVER (ORDER BY %1) AS Id FROM fdmtQuery")
                            .arg(QString::fromUtf8(c.orderBy)));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->rowCount(), 5);
    // Column 0 is rowid and column 1 the row_number Id.
    for (qsizetype i = 0; i < r->rowCount(); ++i)
      EXPECT_EQ(table.rowOfRecNo(r->intValue(i, 1)), r->intValue(i, 0)) << c.indexList;
  }
  // rowid stays the unsorted position whatever the sort.
  EXPECT_EQ(sql.scalar(QStringLiteral("SELECT group_concat(rowid) FROM fdmtQuery")).toString(), "0,1,2,3,4");
}

TEST_F(LocalSqlTest, GroupConcatAndEditsAreVisible) {
  // GROUP_CONCAT skips the NULL name of id 20, so four names come back in rowid order.
  EXPECT_EQ(sql.scalar(QStringLiteral("SELECT GROUP_CONCAT(name) FROM fdmtQuery")).toString(),
            QString::fromUtf8("O'Brien,zeta,Alpha,\xc3\xa9t\xc3\xa9"));
  // No sort is set, so record 2 is rowid 1 (id 20), whose NULL name becomes "new". Record 3 is
  // rowid 2 (id 30), which is deleted.
  table.setRecNo(2);
  ASSERT_TRUE(table.setText(1, QStringLiteral("new")));
  ASSERT_TRUE(table.post());
  table.setRecNo(3);
  ASSERT_TRUE(table.deleteRecord());
  // The appended record gets id 60 and keeps a NULL name; it follows the five loaded rows, so its
  // rowid is 5.
  ASSERT_TRUE(table.append());
  ASSERT_TRUE(table.setValue(0, 60));
  ASSERT_TRUE(table.post());
  RowSetPtr r = Query(QStringLiteral("SELECT rowid, id, name FROM fdmtQuery ORDER BY rowid"));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->rowCount(), 6);  // the deleted record is still a row, the inserted one follows
  EXPECT_EQ(r->text(1, 2), "new");
  EXPECT_EQ(r->intValue(5, 0), 5);
  EXPECT_EQ(r->intValue(5, 1), 60);
  EXPECT_TRUE(r->isNull(5, 2));
  // After an applied delete the records are numbered without a gap.
  table.mergeChangeLog({});
  EXPECT_EQ(sql.scalar(QStringLiteral("SELECT group_concat(rowid || ':' || id) FROM fdmtQuery")).toString(),
            "0:10,1:20,2:40,3:50,4:60");
}

TEST_F(LocalSqlTest, SeveralConnectionsAndClosedOrFreedTables) {
  // A second connection registers the same MemTable under another name, alongside a heap-allocated
  // table over fresh rows. The join on id matches all five, and the first connection still reads
  // 10+20+30+40+50 = 150.
  LocalSql other;
  ASSERT_TRUE(other.open());
  ASSERT_TRUE(other.registerTable(QStringLiteral("MemTable"), table));
  auto extra = std::make_unique<MemTable>(MakeRows());
  ASSERT_TRUE(other.registerTable(QStringLiteral("fdMIQ"), *extra));
  EXPECT_EQ(other.scalar(QStringLiteral("SELECT count(*) FROM MemTable m JOIN fdMIQ q ON q.id = m.id")).toLongLong(), 5);
  EXPECT_EQ(sql.scalar(QStringLiteral("SELECT sum(id) FROM fdmtQuery")).toLongLong(), 150);

  QString err;
  // The test requires a query on the name of a destroyed table to fail and set err, not to crash.
  extra.reset();  // freed while registered
  EXPECT_FALSE(other.query(QStringLiteral("SELECT * FROM fdMIQ"), &err));
  EXPECT_FALSE(err.isEmpty());
  // Closing the table shows on both connections, each naming it its own way, with an error that
  // mentions "closed".
  table.close();  // closed while registered on two connections
  for (LocalSql *c : {&sql, &other}) {
    err.clear();
    EXPECT_FALSE(c->query(QStringLiteral("SELECT count(*) FROM %1").arg(c == &sql ? "fdmtQuery" : "MemTable"), &err));
    EXPECT_TRUE(err.contains(QLatin1String("closed"))) << err.toStdString();
  }
  // Reopened and registered again, it is readable again.
  table.setRows(MakeRows());
  ASSERT_TRUE(sql.registerTable(QStringLiteral("fdmtQuery"), table, &err)) << err.toStdString();
  EXPECT_EQ(sql.scalar(QStringLiteral("SELECT count(*) FROM fdmtQuery")).toLongLong(), 5);
  // After unregisterTable the name no longer resolves, so a query that worked a moment ago now
  // fails.
  ASSERT_TRUE(sql.unregisterTable(QStringLiteral("fdmtQuery")));
  EXPECT_FALSE(sql.query(QStringLiteral("SELECT * FROM fdmtQuery"), &err));
}

// Result columns get unique, non-empty names. "id" clashes with "ID" and becomes "id_1", and the
// unnamed third field becomes "Column3" from its 1-based position.
TEST(LocalSql, DuplicateAndEmptyColumnNamesAndCopyIntoNativeTable) {
  auto rs = std::make_shared<RowSet>(FieldDefs{Fld("ID", FieldType::Largeint), Fld("id", FieldType::Largeint),
                                               Fld("", FieldType::WideMemo), Fld("x", FieldType::OraInterval)});
  rs->appendInt(0, 1);
  rs->appendInt(1, 2);
  rs->appendText(2, u"memo");
  rs->appendText(3, u"+01 02:00:00");
  rs->endRow();
  MemTable t(rs);
  LocalSql sql;
  ASSERT_TRUE(sql.open());
  QString err;
  ASSERT_TRUE(sql.registerTable(QStringLiteral("t"), t, &err)) << err.toStdString();
  RowSetPtr r = sql.query(QStringLiteral("SELECT * FROM t"), &err);
  ASSERT_TRUE(r) << err.toStdString();
  EXPECT_EQ(r->fields()[1].name, "id_1");
  EXPECT_EQ(r->fields()[2].name, "Column3");
  EXPECT_EQ(r->text(0, 3), "+01 02:00:00");  // text affinity kept for a type name containing INT
  // "Query This Dataset" style copy into a native table keeps the values.
  ASSERT_TRUE(sql.exec(QStringLiteral("CREATE TABLE c AS SELECT * FROM t; INSERT INTO c SELECT * FROM t;"), &err))
      << err.toStdString();
  EXPECT_EQ(sql.scalar(QStringLiteral("SELECT count(*) || ':' || sum(id_1) FROM c")).toString(), "2:4");
  // Errors come back as text, not as a crash.
  EXPECT_FALSE(sql.query(QStringLiteral("SELECT nope FROM t"), &err));
  EXPECT_TRUE(err.contains(QLatin1String("nope")));
  // query returns no result for a CREATE TABLE statement; exec is the call that runs such
  // statements.
  EXPECT_FALSE(sql.query(QStringLiteral("CREATE TABLE d(x)"), &err));
}

TEST(LocalSql, MillionRowTable) {
  // The rows are sorted by n descending before registration, so record numbers run opposite to
  // rowid: record 1 is rowid 999999.
  const int n = 1000000;
  auto rs = std::make_shared<RowSet>(FieldDefs{Fld("n", FieldType::Integer), Fld("s", FieldType::WideString)});
  // Reserving room for all rows up front avoids repeated growth while a million cells per column
  // are appended.
  rs->reserve(n);
  for (int i = 0; i < n; ++i) {
    rs->appendInt(0, i);
    const QByteArray s = "v" + QByteArray::number(i);
    rs->appendUtf8(1, s.constData(), s.size());
    rs->endRow();
  }
  MemTable t(rs);
  ASSERT_TRUE(t.setIndexFieldNames(QStringLiteral("n:D")));
  LocalSql sql;
  ASSERT_TRUE(sql.open());
  ASSERT_TRUE(sql.registerTable(QStringLiteral("fdmtQuery"), t));
  // Numbers containing "77": 19 per 1000 below 1000 (and so on); count them independently.
  qint64 expected = 0;
  // The expected count uses the same substring test on the bare decimal number. The "v" prefix
  // cannot form "77", so the two counts must agree.
  for (int i = 0; i < n; ++i)
    if (QByteArray::number(i).contains("77")) ++expected;
  EXPECT_EQ(sql.scalar(QStringLiteral("SELECT count(*) FROM fdmtQuery WHERE s LIKE '%77%'")).toLongLong(), expected);
  // The sum of 0..999999 is n(n-1)/2 = 499999500000. The qint64 cast is needed because n*(n-1)
  // overflows int.
  EXPECT_EQ(sql.scalar(QStringLiteral("SELECT sum(n) FROM fdmtQuery")).toLongLong(), qint64(n) * (n - 1) / 2);
  QString err;
  RowSetPtr r = sql.query(
      QStringLiteral("SELECT rowid, row_number() OVER (ORDER BY \"n\" DESC) AS Id FROM fdmtQuery"), &err);
  ASSERT_TRUE(r) << err.toStdString();
  ASSERT_EQ(r->rowCount(), n);
  // Checking every 9973rd row keeps the million-row comparison quick while still sampling across
  // the whole range.
  for (qsizetype i = 0; i < n; i += 9973) EXPECT_EQ(t.rowOfRecNo(r->intValue(i, 1)), r->intValue(i, 0));
}

// CompareNumberText yields -1, 0 or 1. Each pair is checked both ways, so the sign must flip with
// argument order and equal values must give 0 both times. Padding, trailing zeros, signed zero,
// exponents, and currency with thousands separators are all read as numbers.
TEST(LocalSql, NumberTextsCompareByValue) {
  struct Case {
    const char *a, *b;
    int want;
  } cases[] = {
      {"12345678901234567890.1234567891", "12345678901234567890.123456789", 1},  // beyond a double's digits
      {"18446744073709551615", "18446744073709551614", 1},
      {"-0.0000000001", "0", -1},
      {"-0.0000000001", "-0.00000000001", -1},
      {"2.5000000000", "2.5", 0},
      {"10", "9.99", 1},
      {"-10", "-9.99", -1},
      {"0.00", "-0", 0},
      {"1.0e+20", "99999999999999999999.9", 1},  // SQLite's text of a REAL literal
      {"1.0e-20", "0.00000000000000000001", 0},
      {" 7 ", "7", 0},
      {"$1,234.50", "$999.99", 1},  // money as a server writes it
      {"-$92,233,720,368,547,758.08", "$0.00", -1},
      {"abc", "99999", 1},  // texts that are no numbers come last, in byte order
      {"abc", "abd", -1},
      {"1e", "1", 1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(CompareNumberText(c.a, c.b), c.want) << c.a << " vs " << c.b;
    EXPECT_EQ(CompareNumberText(c.b, c.a), -c.want) << c.b << " vs " << c.a;
  }
}

TEST(LocalSql, LongDecimalsKeepTheirDigitsAndCompareByValue) {
  // The decimal field carries precision 38 and scale 10. Registration must keep both, so the query
  // result reports them back.
  FieldDef amount = Fld("amount", FieldType::FMTBcd);
  amount.precision = 38;
  amount.scale = 10;
  auto rs = std::make_shared<RowSet>(FieldDefs{Fld("id", FieldType::Integer), amount});
  // Sorted by value, the ids run 1 (-0.0000000001), 2 (2.5), 3 (100), then 0 (the 20-digit integer
  // part), which is the order the second case expects.
  const char *values[] = {"12345678901234567890.1234567890", "-0.0000000001", "2.5000000000", "100.0000000000"};
  for (int i = 0; i < 4; ++i) {
    rs->appendInt(0, i);
    rs->appendUtf8(1, values[i], qsizetype(strlen(values[i])));
    rs->endRow();
  }
  MemTable t(rs);
  LocalSql sql;
  ASSERT_TRUE(sql.open());
  ASSERT_TRUE(sql.registerTable(QStringLiteral("fdmtQuery"), t));
  struct Case {
    const char *query, *want;
  } cases[] = {
      {"SELECT group_concat(amount, ' ') FROM fdmtQuery",
       "12345678901234567890.1234567890 -0.0000000001 2.5000000000 100.0000000000"},
      {"SELECT group_concat(id) FROM (SELECT id FROM fdmtQuery ORDER BY amount)", "1,2,3,0"},
      {"SELECT group_concat(id) FROM fdmtQuery WHERE amount > 1e19", "0"},
      {"SELECT group_concat(id) FROM fdmtQuery WHERE amount = 2.5", "2"},
      {"SELECT group_concat(id) FROM fdmtQuery WHERE amount < 0", "1"},
      {"SELECT max(amount) FROM fdmtQuery", "12345678901234567890.1234567890"},
      // A copy into a table of the same declared types keeps the digits too.
      {"SELECT typeof(amount) || ':' || amount FROM c WHERE id = 0", "text:12345678901234567890.1234567890"},
  };
  QString err;
  // Table c must exist before the cases run, because the last case reads from it. Its amount
  // column uses the declared type SqliteDeclaredType gives this field, so typeof reports text with
  // every digit kept.
  ASSERT_TRUE(sql.exec(QStringLiteral("CREATE TABLE c(id INTEGER, amount %1); INSERT INTO c SELECT * FROM fdmtQuery")
                           .arg(SqliteDeclaredType(amount)),
                       &err))
      << err.toStdString();
  for (const Case &c : cases) EXPECT_EQ(sql.scalar(QString::fromUtf8(c.query)).toString(), c.want) << c.query;
  RowSetPtr r = sql.query(QStringLiteral("SELECT amount FROM fdmtQuery"), &err);
  ASSERT_TRUE(r) << err.toStdString();
  EXPECT_EQ(r->fields()[0].type, FieldType::FMTBcd);
  EXPECT_EQ(r->fields()[0].precision, 38);
  EXPECT_EQ(r->fields()[0].scale, 10);
  // The texts come back byte for byte, trailing zeros included, not re-formatted from a number.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(r->text(i, 0), QString::fromUtf8(values[i]));
}
