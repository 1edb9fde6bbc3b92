/*
 * Tests cutting SQL scripts into statements and running them with ScriptEngine. SplitScript turns
 * a script and a ScriptDialect into ScriptStatement items, each holding its text and its start
 * line, and the table-driven cases fix what each dialect treats as a cut. The dialect helpers map
 * driver ids and MySQL sql_mode strings to splitting and quoting rules. ScriptEngine runs each
 * statement on a connection and reports echoes, rows, info, messages and errors through one
 * callback, which Output records in order. The SQLite fixture does this against a fresh in-memory
 * database, and the server tests repeat it on PostgreSQL, MySQL, Firebird and ODBC connections.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "dal/drivers.h"
#include "dal/scriptengine.h"
#include "meta_fixtures.h"
#include "testsupport.h"

using namespace qrv::dal;

namespace {

// Decodes the literal as UTF-8, so test texts with characters such as 'é' reach QString intact.
QString Q(const char *s) { return QString::fromUtf8(s); }

// ---------------------------------------------------------------------------------------------------
// Cutting scripts per dialect

struct SplitCase {
  // gtest shows this through PrintTo in failure messages.
  const char *name;
  ScriptDialect dialect;
  const char *script;
  // The expected statements in order, as SplitScript returns them: trimmed, without the semicolon
  // or other terminator that ended them, and with comment-only pieces left out.
  std::vector<const char *> statements;
};

// gtest prints a parameter through PrintTo when a case fails, so the failure names the case
// instead of dumping the struct's bytes.
void PrintTo(const SplitCase &c, std::ostream *os) { *os << c.name; }

class SplitScriptTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitScriptTest, Statements) {
  const SplitCase &c = GetParam();
  QStringList got;
  // Only the statement texts are compared here; their start lines are checked separately.
  for (const ScriptStatement &st : SplitScript(Q(c.script), c.dialect)) got << st.sql;
  QStringList expected;
  for (const char *s : c.statements) expected << Q(s);
  EXPECT_EQ(got, expected) << c.script;
}

// The least obvious rules here: in SQLite a trigger ends only at a semicolon, END and a semicolon,
// with comments allowed between them, so CASE ... END; inside its body does not close it. In MySQL
// "1--1" is no comment because "--" needs a space after it. MSSQL cuts only at GO lines, "go 2"
// included, and keeps the semicolon. Oracle cuts blocks at a line holding only a slash, with
// spaces allowed around it, and keeps their final semicolon, while plain statements drop theirs.
// MySQL DELIMITER and Firebird SET TERM lines are not statements.
INSTANTIATE_TEST_SUITE_P(
    Dialects, SplitScriptTest,
    ::testing::Values(
        SplitCase{"GenericSemicolonsAndGoLines", ScriptDialect::Generic, "SELECT 1; SELECT 2\n go \nSELECT 3",
                  {"SELECT 1", "SELECT 2", "SELECT 3"}},
        SplitCase{"StringsQuotedNamesAndCommentsHoldNoCut", ScriptDialect::Generic,
                  "SELECT 'a;b', \"c;d\" -- e;f\nFROM t /* g; */; SELECT 'it''s;'",
                  {"SELECT 'a;b', \"c;d\" -- e;f\nFROM t /* g; */", "SELECT 'it''s;'"}},
        SplitCase{"CommentOnlyPiecesAreDropped", ScriptDialect::Generic, "-- head\nSELECT 1; -- tail\n/* end */;",
                  {"SELECT 1"}},
        SplitCase{"SqliteTriggerBodyKeepsItsSemicolons", ScriptDialect::SQLite,
                  "CREATE TRIGGER tr AFTER INSERT ON t BEGIN INSERT INTO log VALUES (1); UPDATE c SET n = n + 1; END;"
                  " SELECT [a;b] FROM t;",
                  {"CREATE TRIGGER tr AFTER INSERT ON t BEGIN INSERT INTO log VALUES (1); UPDATE c SET n = n + 1; END",
                   "SELECT [a;b] FROM t"}},
        SplitCase{"SqliteTriggerEndsAtSemicolonEndSemicolonOnly", ScriptDialect::SQLite,
                  "CREATE TEMP TRIGGER tr AFTER INSERT ON t BEGIN SELECT CASE WHEN 1 THEN 2 END; /* c */ end -- d\n;"
                  " SELECT 3; CREATE TABLE x (END INT); SELECT 4",
                  {"CREATE TEMP TRIGGER tr AFTER INSERT ON t BEGIN SELECT CASE WHEN 1 THEN 2 END; /* c */ end -- d",
                   "SELECT 3", "CREATE TABLE x (END INT)", "SELECT 4"}},
        SplitCase{"PgDollarQuotesEscapeStringsAndNestedComments", ScriptDialect::PostgreSQL,
                  "CREATE FUNCTION f() RETURNS int AS $body$ BEGIN RAISE NOTICE 'x;'; RETURN 1; END $body$ LANGUAGE "
                  "plpgsql; SELECT E'a\\';b' /* x /* y; */ z; */; SELECT $1, a$b",
                  {"CREATE FUNCTION f() RETURNS int AS $body$ BEGIN RAISE NOTICE 'x;'; RETURN 1; END $body$ LANGUAGE "
                   "plpgsql",
                   "SELECT E'a\\';b' /* x /* y; */ z; */", "SELECT $1, a$b"}},
        SplitCase{"MySqlDelimiterLines", ScriptDialect::MySQL,
                  "DELIMITER //\nCREATE PROCEDURE p() BEGIN SELECT 1; SELECT 2; END //\ndelimiter ;\nCALL p();",
                  {"CREATE PROCEDURE p() BEGIN SELECT 1; SELECT 2; END", "CALL p()"}},
        SplitCase{"MySqlDollarDelimiterAndEscapes", ScriptDialect::MySQL,
                  "DELIMITER $$\nCREATE PROCEDURE p() BEGIN SELECT 'a\\'$$;'; END$$\nDELIMITER ;\n"
                  "SELECT 1--1; # c; d\nSELECT `x;y`, \"q\\\";\" -- c;\n;",
                  {"CREATE PROCEDURE p() BEGIN SELECT 'a\\'$$;'; END", "SELECT 1--1",
                   "SELECT `x;y`, \"q\\\";\" -- c;"}},
        SplitCase{"MySqlExecutableCommentIsAStatement", ScriptDialect::MySQL, "/*!40101 SET NAMES utf8 */;",
                  {"/*!40101 SET NAMES utf8 */"}},
        SplitCase{"MssqlBatchesEndAtGoLinesOnly", ScriptDialect::MSSQL,
                  "CREATE PROCEDURE p AS BEGIN SELECT 1; SELECT [a\nGO]; END\nGO\nEXEC p;\r\ngo 2\r\nSELECT 'x\nGO\n'",
                  {"CREATE PROCEDURE p AS BEGIN SELECT 1; SELECT [a\nGO]; END", "EXEC p;", "SELECT 'x\nGO\n'"}},
        SplitCase{"FirebirdSetTerm", ScriptDialect::Firebird,
                  "SET TERM ^ ;\nCREATE PROCEDURE p RETURNS (x INT) AS BEGIN x = 1; SUSPEND; END^\nSET TERM ; ^\n"
                  "SELECT x FROM p;",
                  {"CREATE PROCEDURE p RETURNS (x INT) AS BEGIN x = 1; SUSPEND; END", "SELECT x FROM p"}},
        SplitCase{"OraclePlsqlBlocksEndAtSlashLines", ScriptDialect::Oracle,
                  "CREATE OR REPLACE PROCEDURE p IS BEGIN NULL; END;\n/\nSELECT 1 FROM dual;\nDECLARE n NUMBER; "
                  "BEGIN n := 1 / 2; END;\n  /  \nSELECT v$x FROM dual\n/\n",
                  {"CREATE OR REPLACE PROCEDURE p IS BEGIN NULL; END;", "SELECT 1 FROM dual",
                   "DECLARE n NUMBER; BEGIN n := 1 / 2; END;", "SELECT v$x FROM dual"}}));

TEST(SplitScript, StatementsKnowTheirLine) {
  const QList<ScriptStatement> st =
      SplitScript(Q("-- one\r\n\r\nSELECT 1;\r\n  /* c\r\n */ SELECT\r\n2;"), ScriptDialect::Generic);
  ASSERT_EQ(st.size(), 2);
  EXPECT_EQ(st[0].line, 3);
  EXPECT_EQ(st[1].line, 5);
  // The CRLF inside the statement is kept; only its ends are trimmed.
  EXPECT_EQ(st[1].sql, Q("SELECT\r\n2"));
}

// Driver ids in different cases appear across these tests ("pg" here, "PG" below). ODBC gets
// Generic, as the ODBC server test at the end also expects.
TEST(SplitScript, DialectOfDriver) {
  EXPECT_EQ(DialectOfDriver(Q("pg")), ScriptDialect::PostgreSQL);
  EXPECT_EQ(DialectOfDriver(Q("IB")), ScriptDialect::Firebird);
  EXPECT_EQ(DialectOfDriver(Q("MSSQL")), ScriptDialect::MSSQL);
  EXPECT_EQ(DialectOfDriver(Q("ODBC")), ScriptDialect::Generic);
}

// The third argument switches backslash escapes. Off, a backslash is an ordinary character, so
// 'a\' and "b\" are closed strings and the script has three statements. On, \' escapes the quote,
// the first string never closes, and nothing is cut.
TEST(SplitScript, MySqlBackslashEscapesCanBeOff) {
  const QString script = Q("SELECT 'a\\'; SELECT \"b\\\"; SELECT 2");
  QStringList off, on;
  for (const ScriptStatement &st : SplitScript(script, ScriptDialect::MySQL, false)) off << st.sql;
  for (const ScriptStatement &st : SplitScript(script, ScriptDialect::MySQL, true)) on << st.sql;
  EXPECT_EQ(off, (QStringList{Q("SELECT 'a\\'"), Q("SELECT \"b\\\""), Q("SELECT 2")}));
  EXPECT_EQ(on, (QStringList{Q("SELECT 'a\\'; SELECT \"b\\\"; SELECT 2")}));
}

// SqlDialectOfDriver gives a driver's quoting rules, and MySqlDialectOfMode derives MySQL's rules
// from a session sql_mode. An empty mode keeps backslash escapes and double-quoted strings;
// NO_BACKSLASH_ESCAPES turns off the first and ANSI_QUOTES the second. The flags match in lower
// case too, and hash comments stay on in every mode listed.
TEST(SqlDialects, OfDriversAndMySqlModes) {
  EXPECT_EQ(SqlDialectOfDriver(Q("pg")), qrv::SqlDialect::postgres());
  EXPECT_EQ(SqlDialectOfDriver(Q("MySQL")), qrv::SqlDialect::mysql());
  EXPECT_EQ(SqlDialectOfDriver(Q("MSSQL")), qrv::SqlDialect::mssql());
  EXPECT_EQ(SqlDialectOfDriver(Q("SQLite")), qrv::SqlDialect::sqlite());
  EXPECT_EQ(SqlDialectOfDriver(Q("Ora")), qrv::SqlDialect::oracle());
  EXPECT_EQ(SqlDialectOfDriver(Q("IBLite")), qrv::SqlDialect::firebird());
  // For MSAcc only the bracket quoting is checked.
  EXPECT_TRUE(SqlDialectOfDriver(Q("MSAcc")).brackets);
  EXPECT_EQ(SqlDialectOfDriver(Q("ODBC")), qrv::SqlDialect::generic());
  const struct {
    const char *mode;
    bool backslashEscapes;
    bool doubleQuoteStrings;
  } modes[] = {
      {"", true, true},
      {"STRICT_TRANS_TABLES,NO_ENGINE_SUBSTITUTION", true, true},
      {"STRICT_TRANS_TABLES,NO_BACKSLASH_ESCAPES", false, true},
      {"ANSI_QUOTES", true, false},
      {"REAL_AS_FLOAT,PIPES_AS_CONCAT,ANSI_QUOTES,IGNORE_SPACE,ANSI", true, false},
      {"no_backslash_escapes,ansi_quotes", false, false},
  };
  for (const auto &m : modes) {
    const qrv::SqlDialect d = MySqlDialectOfMode(Q(m.mode));
    EXPECT_EQ(d.backslashEscapes, m.backslashEscapes) << m.mode;
    EXPECT_EQ(d.doubleQuoteStrings, m.doubleQuoteStrings) << m.mode;
    EXPECT_TRUE(d.hashComments) << m.mode;
  }
}

// ---------------------------------------------------------------------------------------------------
// Running scripts

struct Line {
  ScriptOutputKind kind;
  QString text;
};

// Collects the engine's output.
struct Output {
  // Lines in arrival order across all kinds, so indexOf positions can be compared between kinds.
  std::vector<Line> lines;
  // The callback keeps a pointer to this Output, so the Output must outlive every engine that is
  // given it.
  ScriptEngine::OutputFn fn() {
    return [this](ScriptOutputKind k, const QString &t) { lines.push_back({k, t}); };
  }
  QStringList of(ScriptOutputKind k) const {
    QStringList l;
    for (const Line &x : lines)
      if (x.kind == k) l << x.text;
    return l;
  }
  // The index is in the whole sequence, not within one kind; it is -1 when no line of that kind
  // contains part.
  int indexOf(ScriptOutputKind k, const QString &part) const {
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].kind == k && lines[i].text.contains(part)) return int(i);
    return -1;
  }
  std::string dump() const {
    std::string s;
    // Kinds print as their numbers; this is used only in failure messages.
    for (const Line &x : lines) s += std::to_string(int(x.kind)) + ": " + x.text.toStdString() + "\n";
    return s;
  }
};

// Errors from CreateDriverConnection go into a local that is never read; the connection is handed
// to qrvtest::OpenOrFail together with the parameters and a label.
ConnectionPtr OpenServer(const char *driverId, const ConnParams &params, const char *what) {
  DbError err;
  return qrvtest::OpenOrFail(CreateDriverConnection(Q(driverId), &err), params, Q(what));
}

class SqliteEngineTest : public ::testing::Test {
 protected:
  // Each test gets its own in-memory database, so tables made in one test are gone in the next.
  void SetUp() override {
    ConnParams p;
    p.set(Q("Database"), Q(":memory:"));
    conn = OpenServer("SQLite", p, "SQLite in memory");
    ASSERT_TRUE(conn);
  }
  // A new engine per call, all writing to the same Output, so the lines of several runs in one
  // test accumulate.
  ScriptEngine::Result run(const char *script) {
    ScriptEngine engine(conn.get(), out.fn());
    return engine.run(Q(script));
  }
  ConnectionPtr conn;
  Output out;
};

// Widths come from the widest text. id is 2 wide ("22"), so 1 prints right-aligned as " 1" under 3
// dashes. name is 6 wide ("(null)"), so it gets 7 dashes; each column has one extra dash for the
// space beside the bar. The last column is not padded, NULL prints as (null), the INSERT reports
// rows affected and the SELECT reports rows selected.
TEST_F(SqliteEngineTest, EchoesRunsAndPrintsAReadableTable) {
  const auto res = run("CREATE TABLE t (id INTEGER, name TEXT); INSERT INTO t VALUES (1, 'ab'), (22, NULL);"
                       "SELECT id, name FROM t ORDER BY id;");
  EXPECT_EQ(res.statements, 3);
  EXPECT_EQ(res.errors, 0);
  EXPECT_EQ(out.of(ScriptOutputKind::Echo),
            (QStringList{Q("CREATE TABLE t (id INTEGER, name TEXT)"), Q("INSERT INTO t VALUES (1, 'ab'), (22, NULL)"),
                         Q("SELECT id, name FROM t ORDER BY id")}));
  EXPECT_EQ(out.of(ScriptOutputKind::Rows),
            (QStringList{Q("id | name"), Q("---+-------"), Q(" 1 | ab"), Q("22 | (null)")}));
  EXPECT_TRUE(out.of(ScriptOutputKind::Info).contains(Q("2 rows affected."))) << out.dump();
  EXPECT_TRUE(out.of(ScriptOutputKind::Info).contains(Q("2 rows selected."))) << out.dump();
}

TEST_F(SqliteEngineTest, RowsArePrintedInPagesOfAHundred) {
  // 250 rows at a hundred per page make pages of 100, 100 and 50 rows, each opening with its own
  // header.
  run("WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 250) SELECT n FROM c;");
  const QStringList rows = out.of(ScriptOutputKind::Rows);
  EXPECT_EQ(rows.count(Q("n")), 3) << "one header per page";
  EXPECT_TRUE(rows.contains(Q("250")));
  EXPECT_TRUE(out.of(ScriptOutputKind::Info).contains(Q("250 rows selected."))) << out.dump();
  // The header of the second page follows row 100.
  const int second = int(rows.indexOf(Q("n"), 1));
  // The search starts at index 1 to pass over the first page's header at index 0.
  ASSERT_GT(second, 0);
  // One line stands between row 100 and the second header, so row 100 is two places before that
  // header.
  EXPECT_EQ(rows.at(second - 2), Q("100"));
}

// Result lines as UTF-8 are the lines of the text output, and each page's last line says so.
TEST_F(SqliteEngineTest, RowsAsUtf8MarkTheEndOfEachPage) {
  const char *script =
      "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 250) "
      "SELECT n, 'é' || n AS t, n * 0.5 AS h, CASE WHEN n % 7 = 0 THEN NULL ELSE x'00FF' END AS b FROM c;";
  run(script);
  const QStringList textRows = out.of(ScriptOutputKind::Rows);
  QStringList utf8Rows;
  std::vector<int> pageEnds;
  Output other;
  ScriptEngine engine(conn.get(), other.fn());
  // The callback gets each row line as UTF-8, with a flag on the last line of each page. This
  // engine's other output goes to a separate collector, so out keeps only the first run's lines.
  engine.setRowsOutput([&](QByteArrayView line, bool endOfPage) {
    utf8Rows << QString::fromUtf8(line);
    if (endOfPage) pageEnds.push_back(int(utf8Rows.size()) - 1);
  });
  engine.run(Q(script));
  // Both runs produce the same lines; the UTF-8 path changes only the encoding.
  EXPECT_EQ(utf8Rows, textRows);
  ASSERT_EQ(pageEnds.size(), 3u);
  // Widths are set per page. On the first page the widest h is 49.5, 4 characters wide, so 50
  // prints as "  50". On the third page 124.5 widens the column to 5, so 125 prints as "  125".
  EXPECT_TRUE(utf8Rows.at(pageEnds[0]).startsWith(Q("100 | é100 |   50 | 0x00FF"))) << utf8Rows.at(pageEnds[0]).toStdString();
  EXPECT_TRUE(utf8Rows.at(pageEnds[2]).startsWith(Q("250 | é250 |   125 | 0x00FF"))) << utf8Rows.at(pageEnds[2]).toStdString();
  // The last line of the last page is also the last row line of all.
  EXPECT_EQ(pageEnds[2], int(utf8Rows.size()) - 1);
  // é7 fills two of t's four places even though its é is two bytes in UTF-8, so columns are padded
  // by characters. Every seventh n gives NULL in b.
  EXPECT_TRUE(utf8Rows.contains(Q("  7 | é7   |  3.5 | (null)"))) << utf8Rows.join(u'\n').toStdString();
}

TEST_F(SqliteEngineTest, LineBreaksAndTabsInValuesPrintAsOneSpace) {
  run("SELECT 'a' || char(13, 10) || 'b' || char(9) || 'c' || char(13) || 'd' || char(10, 10) || 'e' AS v, "
      "char(13, 10) AS w;");
  // CRLF, a lone CR, a tab and a single LF each print as one space, and two LFs print as two
  // spaces, so v becomes "a b c d  e", 10 wide. w holds only a CRLF, and the line ends at the bar
  // with nothing after it.
  EXPECT_EQ(out.of(ScriptOutputKind::Rows), (QStringList{Q("v          | w"), Q("-----------+--"), Q("a b c d  e |")}))
      << out.dump();
}

// Each value is cut to its first 30 bytes plus "...". The 100 x's keep 30, and the 40-byte zero
// blob keeps 30 bytes, written as 60 hex digits after 0x.
TEST_F(SqliteEngineTest, LargeValuesAreCutToThirtyBytes) {
  run("CREATE TABLE v (m TEXT, b BLOB);"
      "INSERT INTO v VALUES (printf('%.100c', 'x'), zeroblob(40));"
      "INSERT INTO v VALUES ('a' || replace(printf('%.20c', '_'), '_', 'é'), x'0A0B');"
      "INSERT INTO v VALUES ('short', NULL);"
      "SELECT m, b FROM v;");
  const QStringList rows = out.of(ScriptOutputKind::Rows);
  // A header, a separator and three rows.
  ASSERT_EQ(rows.size(), 5) << out.dump();
  const QString x30 = QString(30, u'x') + Q("...");
  const QString zeros = Q("0x") + QString(60, u'0') + Q("...");
  // 'a' and fourteen two-byte letters fill 29 bytes; the fifteenth would cross the limit.
  const QString accents = Q("a") + QString(14, QChar(0xE9)) + Q("...");
  EXPECT_TRUE(rows[2].startsWith(x30 + Q(" | ") + zeros)) << rows[2].toStdString();
  // The cut text is 18 characters, so it is padded to 33, the width of thirty x's and "...".
  EXPECT_TRUE(rows[3].startsWith(accents + QString(33 - accents.size(), u' ') + Q(" | 0x0A0B")))
      << rows[3].toStdString();
  EXPECT_TRUE(rows[4].startsWith(Q("short"))) << rows[4].toStdString();
  EXPECT_TRUE(rows[4].endsWith(Q("(null)"))) << rows[4].toStdString();
}

// The statement is 315 characters long; the echo keeps 197 of them and adds "..." to make exactly
// 200.
TEST_F(SqliteEngineTest, EchoIsCutToTwoHundredCharacters) {
  const QString longSelect = Q("SELECT '") + QString(300, u'y') + Q("' AS v");
  ScriptEngine engine(conn.get(), out.fn());
  engine.run(longSelect);
  const QStringList echo = out.of(ScriptOutputKind::Echo);
  ASSERT_EQ(echo.size(), 1);
  EXPECT_EQ(echo[0].size(), 200);
  EXPECT_TRUE(echo[0].startsWith(Q("SELECT 'yyy")));
  EXPECT_TRUE(echo[0].endsWith(Q("...")));
}

// A statement the server rejects still counts among statements and adds one error. The run goes
// on, so the echo of SELECT 2 comes after the error.
TEST_F(SqliteEngineTest, ContinuesAfterAnErrorUnlessToldToStop) {
  const auto res = run("SELECT 1 AS a; SELECT * FROM missing_table; SELECT 2 AS b;");
  EXPECT_EQ(res.statements, 3);
  EXPECT_EQ(res.errors, 1);
  const int err = out.indexOf(ScriptOutputKind::Error, Q("no such table"));
  ASSERT_GE(err, 0) << out.dump();
  EXPECT_GT(out.indexOf(ScriptOutputKind::Echo, Q("SELECT 2")), err);
  EXPECT_TRUE(out.of(ScriptOutputKind::Rows).contains(Q("2")));

  // Clearing the lines leaves only the stopping run's output for the checks below.
  out.lines.clear();
  ScriptEngine stopping(conn.get(), out.fn());
  ScriptEngine::Options o;
  o.stopOnError = true;
  stopping.setOptions(o);
  // With stopOnError the run ends at the first failure, so SELECT 2 is never echoed.
  const auto res2 = stopping.run(Q("SELECT * FROM missing_table; SELECT 2 AS b;"));
  EXPECT_EQ(res2.errors, 1);
  EXPECT_EQ(out.indexOf(ScriptOutputKind::Echo, Q("SELECT 2")), -1) << out.dump();
}

// The trigger body keeps its inner semicolons and runs as one statement. Inserting 4 fires both
// inserts, so log sums to 4 + 40 = 44.
TEST_F(SqliteEngineTest, TriggerBodyRunsAsOneStatement) {
  const auto res = run("CREATE TABLE t (a INT); CREATE TABLE log (a INT);\n"
                       "CREATE TRIGGER tr AFTER INSERT ON t BEGIN\n  INSERT INTO log VALUES (new.a);\n"
                       "  INSERT INTO log VALUES (new.a * 10);\nEND;\n"
                       "INSERT INTO t VALUES (4); SELECT sum(a) AS s FROM log;");
  EXPECT_EQ(res.errors, 0) << out.dump();
  EXPECT_TRUE(out.of(ScriptOutputKind::Rows).contains(Q("44"))) << out.dump();
}

// On a closed connection each statement is counted only among errors, not among statements.
// Without stopOnError the run still goes through both statements.
TEST_F(SqliteEngineTest, StatementsOnAClosedConnectionFail) {
  conn->close();
  const auto res = run("SELECT 1; SELECT 2;");
  EXPECT_EQ(res.statements, 0);
  EXPECT_EQ(res.errors, 2);
  EXPECT_EQ(out.of(ScriptOutputKind::Error), (QStringList{Q("Error: Not connected"), Q("Error: Not connected")}));
}

// The counting query has no limit, so the run can only return through abort(). A true aborted flag
// and no echo of 'after' show that the rest of the script was skipped as well.
TEST_F(SqliteEngineTest, AbortFromAnotherThreadStopsTheRunningStatement) {
  std::atomic<bool> started{false};
  std::atomic<bool> done{false};
  ScriptEngine engine(conn.get(), [&](ScriptOutputKind k, const QString &t) {
    // The echo signals that the endless statement is about to run; started is atomic because the
    // stopper thread reads it.
    if (k == ScriptOutputKind::Echo && t.contains(Q("RECURSIVE"))) started = true;
    out.lines.push_back({k, t});
  });
  std::thread stopper([&] {
    while (!started.load()) std::this_thread::yield();
    // The cancel only lands while a command runs, so keep asking until the run has ended.
    while (!done.load()) {
      engine.abort();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  const auto res = engine.run(
      Q("WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c) SELECT count(*) FROM c; SELECT 'after';"));
  // done is set only after run returns, and that ends the stopper's loop; joining before this
  // would wait forever.
  done = true;
  stopper.join();
  EXPECT_TRUE(res.aborted);
  EXPECT_EQ(out.indexOf(ScriptOutputKind::Echo, Q("after")), -1) << out.dump();
}

// ---------------------------------------------------------------------------------------------------
// The servers' own ways of writing scripts

TEST(ScriptEngineServers, PostgresDollarBodyAndNotices) {
  // The PostgreSQL dialect follows from the driver. The $$ body, with semicolons in its string and
  // in its comment, runs as one statement. RAISE NOTICE arrives as a Message, with 21 / 2 = 10 in
  // integer arithmetic, and 21 * 2 = 42 comes back as a row. The division by zero is the one
  // error, and the DROP after it still runs, making four statements.
  ConnectionPtr c = OpenServer("PG", qrvtest::PgParams(), "PostgreSQL test server");
  ASSERT_TRUE(c);
  Output out;
  ScriptEngine engine(c.get(), out.fn());
  EXPECT_EQ(engine.dialect(), ScriptDialect::PostgreSQL);
  const auto res = engine.run(Q("CREATE OR REPLACE FUNCTION qrv_se_f(n int) RETURNS int AS $$\n"
                                "BEGIN\n  RAISE NOTICE 'half; of %', n / 2; -- a comment; with semicolons\n"
                                "  RETURN n * 2;\nEND;\n$$ LANGUAGE plpgsql;\n"
                                "SELECT qrv_se_f(21) AS v;\n"
                                "SELECT 1 / 0;\n"
                                "DROP FUNCTION qrv_se_f(int);"));
  EXPECT_EQ(res.statements, 4) << out.dump();
  EXPECT_EQ(res.errors, 1) << out.dump();
  EXPECT_GE(out.indexOf(ScriptOutputKind::Message, Q("half; of 10")), 0) << out.dump();
  EXPECT_TRUE(out.of(ScriptOutputKind::Rows).contains(Q("42"))) << out.dump();
  EXPECT_GE(out.indexOf(ScriptOutputKind::Error, Q("division by zero")), 0) << out.dump();
}

// The DELIMITER lines are not statements, so DROP, CREATE, CALL and DROP make four. The CALL's two
// result sets print one after another, each with its own header. "two | 3" is two lines below the
// second header, past its separator, and b is three wide because of "two".
TEST(ScriptEngineServers, MySqlProcedureBetweenDelimiterLinesReturnsTwoResults) {
  ConnectionPtr c = OpenServer("MySQL", qrvtest::MyParams(), "MariaDB test server");
  ASSERT_TRUE(c);
  Output out;
  ScriptEngine engine(c.get(), out.fn());
  const auto res = engine.run(Q("DROP PROCEDURE IF EXISTS qrv_se_p;\n"
                                "DELIMITER //\n"
                                "CREATE PROCEDURE qrv_se_p()\nBEGIN\n  SELECT 1 AS a;\n  SELECT 'two' AS b, 3 AS c;\n"
                                "END //\n"
                                "DELIMITER ;\n"
                                "CALL qrv_se_p();\n"
                                "DROP PROCEDURE qrv_se_p;"));
  EXPECT_EQ(res.statements, 4) << out.dump();
  EXPECT_EQ(res.errors, 0) << out.dump();
  const QStringList rows = out.of(ScriptOutputKind::Rows);
  const qsizetype first = rows.indexOf(Q("a"));
  const qsizetype second = rows.indexOf(Q("b   | c"));
  ASSERT_GE(first, 0) << out.dump();
  ASSERT_GT(second, first) << out.dump();
  EXPECT_EQ(rows.at(second + 2), Q("two | 3"));
}

// SqlDialectOfConnection reads the session's mode, so appending NO_BACKSLASH_ESCAPES turns
// backslashEscapes off.
TEST(ScriptEngineServers, MySqlSessionModeDecidesBackslashEscapes) {
  ConnectionPtr c = OpenServer("MySQL", qrvtest::MyParams(), "MariaDB test server");
  ASSERT_TRUE(c);
  EXPECT_TRUE(SqlDialectOfConnection(c.get()).backslashEscapes);
  DbError err;
  ASSERT_TRUE(c->execute(Q("SET SESSION sql_mode = CONCAT(@@SESSION.sql_mode, ',NO_BACKSLASH_ESCAPES')"), &err))
      << err.message.toStdString();
  const qrv::SqlDialect d = SqlDialectOfConnection(c.get());
  EXPECT_FALSE(d.backslashEscapes);
  // The engine then cuts where the server does: 'a\' is a whole string.
  Output out;
  ScriptEngine engine(c.get(), out.fn());
  // The mode is handed to the engine explicitly; with escapes off, both statements run and the row
  // shows a\.
  engine.setBackslashEscapes(d.backslashEscapes);
  const auto res = engine.run(Q("SELECT 'a\\' AS v; SELECT 2 AS w;"));
  EXPECT_EQ(res.statements, 2) << out.dump();
  EXPECT_EQ(res.errors, 0) << out.dump();
  EXPECT_TRUE(out.of(ScriptOutputKind::Rows).contains(Q("a\\"))) << out.dump();
}

// SET TERM lines are not statements, which leaves CREATE, SELECT and DROP. The selectable
// procedure returns 5 and 10; 5 may print as " 5" when the column is right-aligned to the width of
// 10.
TEST(ScriptEngineServers, FirebirdProcedureBetweenSetTermLines) {
  ConnectionPtr c = OpenServer("FB", qrvtest::FirebirdParams(), "Firebird test server");
  ASSERT_TRUE(c);
  Output out;
  ScriptEngine engine(c.get(), out.fn());
  const auto res = engine.run(Q("SET TERM ^ ;\n"
                                "CREATE OR ALTER PROCEDURE QRV_SE_P (N INTEGER) RETURNS (R INTEGER) AS\n"
                                "BEGIN\n  R = N; SUSPEND;\n  R = N * 2; SUSPEND;\nEND^\n"
                                "SET TERM ; ^\n"
                                "SELECT R FROM QRV_SE_P(5);\n"
                                "DROP PROCEDURE QRV_SE_P;"));
  EXPECT_EQ(res.statements, 3) << out.dump();
  EXPECT_EQ(res.errors, 0) << out.dump();
  const QStringList rows = out.of(ScriptOutputKind::Rows);
  EXPECT_TRUE(rows.contains(Q(" 5")) || rows.contains(Q("5"))) << out.dump();
  EXPECT_TRUE(rows.contains(Q("10"))) << out.dump();
}


// The same Generic script runs through ODBC on an SQLite file in a temporary directory and on the
// PostgreSQL server. The semicolon in 'a;b' and the dashes in 'c -- d' do not cut, and the GO line
// is a cut with no statement of its own. The missing table gives the one error, so there are six
// statements.
TEST(ScriptEngineServers, OdbcRunsGenericScripts) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const struct {
    const char *what;
    ConnParams params;
  } targets[] = {
      {"ODBC to an SQLite file", qrvtest::OdbcSqliteParams(dir.path() + Q("/odbc.db"))},
      {"ODBC to the PostgreSQL test server", qrvtest::OdbcPgParams()},
  };
  for (const auto &t : targets) {
    SCOPED_TRACE(t.what);
    ConnectionPtr c = OpenServer("ODBC", t.params, t.what);
    ASSERT_TRUE(c);
    Output out;
    ScriptEngine engine(c.get(), out.fn());
    EXPECT_EQ(engine.dialect(), ScriptDialect::Generic);
    // Dropping the table first lets the script run again on the server, where the table outlives
    // the test.
    const auto res = engine.run(Q("DROP TABLE IF EXISTS qrv_se_odbc;\n"
                                  "CREATE TABLE qrv_se_odbc (id INT, name VARCHAR(20));\n"
                                  "INSERT INTO qrv_se_odbc VALUES (1, 'a;b'), (2, 'c -- d');\n"
                                  "SELECT id, name FROM qrv_se_odbc ORDER BY id;\n"
                                  "GO\n"
                                  "SELECT * FROM qrv_se_missing;\n"
                                  "DROP TABLE qrv_se_odbc;"));
    EXPECT_EQ(res.statements, 6) << out.dump();
    EXPECT_EQ(res.errors, 1) << out.dump();
    QStringList rows = out.of(ScriptOutputKind::Rows);
    for (QString &r : rows) r = r.trimmed();  // the id column is right-aligned where the driver types it numeric
    // mid(2) skips the header and the separator.
    EXPECT_EQ(rows.mid(2), (QStringList{Q("1 | a;b"), Q("2 | c -- d")})) << out.dump();
    EXPECT_TRUE(out.of(ScriptOutputKind::Info).contains(Q("2 rows affected."))) << out.dump();
  }
}

}  // namespace
