// The local copy behind "Query This Dataset...": the table MemTable of its own in-memory database holds
// the data set's current values exactly (NULL and empty text apart, int64 extremes, blobs with NUL bytes,
// text beyond the BMP, line breaks), with or without pending edits, under distinct column names, and
// stays as it was when the source changes afterwards. Exact numbers and money of real servers show the
// same text in the copy's grid as in the source's, and still compare and sort by value in its SQL.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <limits>

#include "dal/driver_mysql.h"
#include "dal/driver_pg.h"
#include "dal/localsql.h"
#include "grid/localquery.h"
#include "grid/memtablegridmodel.h"
#include "support/testsupport.h"

using namespace qrv;

namespace {

// Sets only the name and type; every other member of the definition keeps its default.
dal::FieldDef Field(const QString &AName, dal::FieldType AType) {
  dal::FieldDef f;
  f.name = AName;
  f.type = AType;
  return f;
}

// Columns 0 and 4 are both named "id", so the copy cannot keep the source's names as they are;
// kNames gives the second one a name of its own. The three rows hold int64 minimum and maximum,
// empty versus NULL text, a blob with NUL bytes versus a NULL blob, extreme doubles, and mixed
// CR/LF breaks with a character outside the BMP.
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
    // Column 0 is Largeint, so qint64 min and max must survive the copy without losing a digit.
    rs->appendInt(0, r.id);
    // A null pointer stands for NULL text. "" is appended as text of length zero, so NULL and
    // empty are kept apart.
    if (r.t) rs->appendUtf8(1, r.t, qsizetype(strlen(r.t)));
    else rs->appendNull(1);
    // Only a null QByteArray becomes a NULL cell; every other blob is appended byte for byte, NULs
    // included.
    if (r.b.isNull()) rs->appendNull(2);
    else rs->appendBytes(2, r.b.constData(), r.b.size());
    rs->appendDouble(3, r.f);
    // The duplicate id column gets 7 for the row with id 0 and 8 for the others. Its values then
    // differ from column 0, so swapping the two "id" columns in the copy would fail the
    // comparison.
    rs->appendInt(4, r.id == 0 ? 7 : 8);
    rs->endRow();
  }
  return rs;
}

// Every row of MemTable, read through a second connection on the copy's database.
dal::RowSetPtr ReadCopy(const TLocalDataset &ACopy) {
  // Opening the copy's URI on a connection of its own shows that the rows live in that database,
  // not only in the connection Connect returns. SQLITE_OPEN_URI makes SQLite read the string as a
  // URI rather than a file name.
  sqlite3 *db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(ACopy.Uri().toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI, nullptr),
            SQLITE_OK);
  sqlite3_stmt *st = nullptr;
  // EXPECT is used rather than ASSERT because gtest's ASSERT macros can only return from void
  // functions, and this helper returns the rows.
  EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT * FROM MemTable", -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  QString err;
  dal::RowSetPtr rows = dal::ReadSqliteRows(db, st, &err);
  EXPECT_TRUE(rows) << err.toStdString();
  // The statement is finalized before the connection is closed.
  sqlite3_finalize(st);
  sqlite3_close_v2(db);
  return rows;
}

// Names handed to Create, one per source column; the fifth stands in for the second "id".
const QStringList kNames = {"id", "t", "b", "f", "id_1"};

}  // namespace

TEST(LocalQuery, CopyHoldsTheValuesExactlyAndStaysAsItWas) {
  // The copy is checked once from a table as fetched and once from a table with a posted edit, a
  // deleted record and an appended record.
  for (bool edited : {false, true}) {
    SCOPED_TRACE(edited ? "with pending edits" : "as fetched");
    dal::MemTable table(SourceRows());
    std::vector<QVariantList> expected;
    if (edited) {
      // Record numbers count from 1. Here record 2's text is changed and record 1 is deleted. A
      // new record is then appended with only column 0 set, so its other cells should stay NULL.
      table.setRecNo(2);
      ASSERT_TRUE(table.setText(1, QStringLiteral("changed")));
      ASSERT_TRUE(table.post());
      table.setRecNo(1);
      ASSERT_TRUE(table.deleteRecord());
      ASSERT_TRUE(table.append());
      ASSERT_TRUE(table.setValue(0, qint64(42)));
      ASSERT_TRUE(table.post());
    }
    // Expected values follow the table's natural order and skip deleted rows. With edits this
    // gives three rows: two originals and the appended one.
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
        // Validity is compared first, because toString and toByteArray give the same empty result
        // for NULL and for empty values.
        EXPECT_EQ(got.isValid(), want.isValid()) << r << "," << c;
        // Doubles are compared exactly, so 0.1, -1e-300 and 1e300 must come back as the very same
        // values.
        if (c == 3) EXPECT_EQ(got.toDouble(), want.toDouble()) << r;
        else if (c == 1) EXPECT_EQ(got.toString(), want.toString()) << r;
        else if (c == 2) EXPECT_EQ(got.toByteArray(), want.toByteArray()) << r;
        else EXPECT_EQ(got.toLongLong(), want.toLongLong()) << r << "," << c;
      }
  }
}

TEST(LocalQuery, CaptionAndClosedTable) {
  // The caption is "Local " followed by the data set's name, or "Local Query" when there is no
  // name.
  EXPECT_EQ(LocalQueryCaption(QStringLiteral("Query3")), QStringLiteral("Local Query3"));
  EXPECT_EQ(LocalQueryCaption(QString()), QStringLiteral("Local Query"));
  // A default-constructed MemTable is closed. Create must return null for it and explain why in
  // err.
  dal::MemTable closed;
  QString err;
  EXPECT_FALSE(TLocalDataset::Create(closed, {}, &err));
  EXPECT_FALSE(err.isEmpty());
}

namespace {

// Runs the SQL and reads every row into a RowSet shaped by the cursor's fields. A failed execute
// or a negative fetch result returns null with the server's message in AErr.
dal::RowSetPtr FetchAll(dal::Connection &AConn, const QString &ASql, QString *AErr) {
  dal::DbError e;
  std::unique_ptr<dal::Cursor> cur = AConn.execute(ASql, &e);
  if (!cur) {
    *AErr = e.message;
    return nullptr;
  }
  auto rs = std::make_shared<dal::RowSet>(cur->fields());
  if (cur->fetch(*rs, -1, &e) < 0) {
    *AErr = e.message;
    return nullptr;
  }
  return rs;
}

// Every cell as a grid over the table shows it, row by row: "a|b|c".
QStringList GridTexts(dal::MemTable &ATable) {
  // data() with its default role gives the display text, which is what the grid paints.
  TMemTableGridModel model;
  model.SetTable(&ATable);
  QStringList out;
  for (int r = 0; r < model.rowCount(); ++r) {
    QStringList cells;
    for (int c = 0; c < model.columnCount(); ++c) cells << model.data(model.index(r, c)).toString();
    out << cells.join(u'|');
  }
  return out;
}

// One server to test against: how to connect, a query returning exact numbers, and the texts
// expected from the source grid and from SQL on the copy.
struct ServerCase {
  const char *name;
  dal::ConnectionPtr (*create)();
  const char *env;  // QRV_<env>_HOST, ...
  const char *sql;
  QStringList sourceTexts;  // what the source grid shows: the server's own digits
  // Local SQL over the copy and its result as "a|b" lines: by value, where text order would differ.
  std::vector<std::pair<const char *, QStringList>> local;
};

// Every local query is chosen so that sorting as text would give a different answer. For
// PostgreSQL, text order puts "12345…" before "2.5…", and "-$…" after "$…" because '$' sorts
// before '-'. The filter n > 1e19 matches the two values near 1.2e19 and 1e20. For MariaDB, u
// values above int64's maximum must still compare as numbers, and d DESC must put the 25-digit
// value before "3.50000".
std::vector<ServerCase> ServerCases() {
  return {
      {"PostgreSQL", &dal::CreatePgConnection, "PG",
       "SELECT * FROM (VALUES "
       "(CAST('12345678901234567890.1234567890' AS NUMERIC(38,10)), CAST('92233720368547758.07' AS money), "
       "CAST('9223372036854775807' AS bigint)), "
       "(CAST('-0.0000000001' AS NUMERIC(38,10)), CAST('-92233720368547758.08' AS money), "
       "CAST('-9223372036854775808' AS bigint)), "
       "(CAST('2.5' AS NUMERIC(38,10)), CAST('1234.5' AS money), CAST('0' AS bigint)), "
       "(CAST('99999999999999999999.9999999999' AS NUMERIC(38,10)), CAST('0' AS money), CAST('1' AS bigint))"
       ") AS v(n, m, i) ORDER BY i DESC",
       {"12345678901234567890.1234567890|$92,233,720,368,547,758.07|9223372036854775807",
        "99999999999999999999.9999999999|$0.00|1", "2.5000000000|$1,234.50|0",
        "-0.0000000001|-$92,233,720,368,547,758.08|-9223372036854775808"},
       {{"SELECT n FROM MemTable ORDER BY n",
         {"-0.0000000001", "2.5000000000", "12345678901234567890.1234567890", "99999999999999999999.9999999999"}},
        {"SELECT m FROM MemTable ORDER BY m",
         {"-$92,233,720,368,547,758.08", "$0.00", "$1,234.50", "$92,233,720,368,547,758.07"}},
        {"SELECT count(*) FROM MemTable WHERE n > 1e19", {"2"}},
        {"SELECT i FROM MemTable WHERE n = 2.5 AND m > 1000", {"0"}},
        {"SELECT max(n), min(i), max(i) FROM MemTable",
         {"99999999999999999999.9999999999|-9223372036854775808|9223372036854775807"}},
        {"SELECT CAST(n AS REAL) * 2 FROM MemTable WHERE i = 0", {"5"}}}},
      {"MariaDB", &dal::CreateMySqlConnection, "MY",
       "SELECT CAST('1234567890123456789012345.12345' AS DECIMAL(30,5)) AS d, "
       "CAST(18446744073709551615 AS UNSIGNED) AS u "
       "UNION ALL SELECT CAST('-0.00001' AS DECIMAL(30,5)), CAST(0 AS UNSIGNED) "
       "UNION ALL SELECT CAST('3.5' AS DECIMAL(30,5)), CAST(9223372036854775808 AS UNSIGNED)",
       {"1234567890123456789012345.12345|18446744073709551615", "-0.00001|0", "3.50000|9223372036854775808"},
       {{"SELECT d, u FROM MemTable ORDER BY d DESC",
         {"1234567890123456789012345.12345|18446744073709551615", "3.50000|9223372036854775808", "-0.00001|0"}},
        {"SELECT u FROM MemTable ORDER BY u", {"0", "9223372036854775808", "18446744073709551615"}},
        {"SELECT count(*) FROM MemTable WHERE d BETWEEN -1 AND 3.5", {"2"}},
        {"SELECT d FROM MemTable WHERE u > 9223372036854775807", {"1234567890123456789012345.12345", "3.50000"}}}},
  };
}

}  // namespace

// A result of a server -> Query This Dataset -> SELECT * FROM MemTable on the copy's own connection:
// the grid shows every digit as the source did, and SQL on the copy orders and compares by value.
TEST(LocalQuery, ExactNumbersAndMoneyOfServersKeepTheirDigits) {
  for (const ServerCase &sc : ServerCases()) {
    SCOPED_TRACE(sc.name);
    // Builds variable names such as QRV_PG_HOST from the case's prefix and a key.
    auto env = [&](const char *key) {
      return qrvtest::ServerEnv(QStringLiteral("QRV_%1_%2").arg(QLatin1String(sc.env), QLatin1String(key))
                                    .toUtf8()
                                    .constData());
    };
    // Without the server settings the test fails rather than being skipped.
    ASSERT_FALSE(env("PORT").isEmpty()) << "no test server settings";
    dal::ConnParams params;
    params.set(QStringLiteral("Server"), env("HOST"));
    params.set(QStringLiteral("Port"), env("PORT"));
    params.set(QStringLiteral("Database"), env("DB"));
    params.set(QStringLiteral("User_Name"), env("USER"));
    params.set(QStringLiteral("Password"), env("PASSWORD"));
    dal::ConnectionPtr server = sc.create();
    dal::DbError e;
    ASSERT_TRUE(server->open(params, &e)) << e.message.toStdString();
    QString err;
    dal::RowSetPtr fetched = FetchAll(*server, QString::fromUtf8(sc.sql), &err);
    ASSERT_TRUE(fetched) << err.toStdString();
    dal::MemTable source(fetched);
    const QStringList shown = GridTexts(source);
    // The source grid is checked first, so a later mismatch can only come from the copy.
    ASSERT_EQ(shown, sc.sourceTexts);

    // No names are passed here; these results have no duplicate columns.
    const std::shared_ptr<TLocalDataset> copy = TLocalDataset::Create(source, {}, &err);
    ASSERT_TRUE(copy) << err.toStdString();
    dal::ConnectionPtr local = copy->Connect(&err);
    ASSERT_TRUE(local) << err.toStdString();
    dal::RowSetPtr all = FetchAll(*local, LocalQueryText(), &err);
    ASSERT_TRUE(all) << err.toStdString();
    dal::MemTable localTable(all);
    // The copy's own query, shown through the same grid model, must give the source's texts digit
    // for digit.
    EXPECT_EQ(GridTexts(localTable), shown);

    for (const auto &[sql, want] : sc.local) {
      dal::RowSetPtr rows = FetchAll(*local, QString::fromUtf8(sql), &err);
      ASSERT_TRUE(rows) << sql << ": " << err.toStdString();
      QStringList got;
      for (qsizetype r = 0; r < rows->rowCount(); ++r) {
        QStringList cells;
        // The text form of each result cell is what is compared, joined as "a|b".
        for (int c = 0; c < rows->fieldCount(); ++c) cells << rows->text(r, c);
        got << cells.join(u'|');
      }
      EXPECT_EQ(got, want) << sql;
    }
  }
}
