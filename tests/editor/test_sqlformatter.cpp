/*
 * Checks FormatSQL, the SQL layout routine, in two ways. Table-driven cases compare the exact
 * output for one text, width, base indentation and dialect. A fixed corpus and generated random
 * texts are checked for properties instead: input and output are lexed with LexSql and must give
 * the same non-white-space tokens in the same order, so only white space may change. Formatting
 * the result a second time must then give it back unchanged. CharWidth makes every width count
 * characters, so a small width such as 3 or 10 yields the narrow layouts in the expected texts.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "editor/sqlformatter.h"
#include "testsupport.h"

using namespace qrv;

namespace {

// Test texts are written as UTF-8 literals, so they are converted with fromUtf8.
QString Q(const char *s) { return QString::fromUtf8(s); }

// Widths in characters: a TAB counts as one.
TSqlFormatWidth CharWidth(int visible) {
  // Each call returns a new measure: VisibleWidth is the room a line has, and TextWidth reports a
  // string's size in UTF-16 units, so a character outside the BMP counts two.
  TSqlFormatWidth w;
  w.VisibleWidth = visible;
  w.TextWidth = [](QStringView s) { return qreal(s.size()); };
  return w;
}

// Test-side names for the three dialects, so a case can be written as a plain aggregate and mapped
// to a SqlDialect only when it runs.
enum class Dialect { Generic, MySql, MsSql };

SqlDialect DialectOf(Dialect d) {
  // Generic and any unlisted value fall through to the generic dialect.
  switch (d) {
    case Dialect::MySql: return SqlDialect::mysql();
    case Dialect::MsSql: return SqlDialect::mssql();
    default: return SqlDialect::generic();
  }
}

// One exact-output case; the defaults are a width of 1000 characters, no base tabs and the generic
// dialect, so most cases set only name, text and expected.
struct FormatCase {
  const char *name;
  const char *text;
  const char *expected;  // lines joined by CR LF, each followed by one
  // Wide enough that no shown case has a line this long, so breaks come from the layout rules
  // alone; the narrow cases set 3 or 10.
  int width = 1000;
  // Tabs put before every output line; with 2, "SELECT a FROM t" gives each of its three lines two
  // leading tabs.
  int baseTabs = 0;
  Dialect dialect = Dialect::Generic;
};

// Google Test prints a parameter through this overload, so failure messages show the case name
// instead of the raw bytes of the struct.
void PrintTo(const FormatCase &c, std::ostream *os) { *os << c.name; }

class FormatSqlTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatSqlTest, Output) {
  const FormatCase &c = GetParam();
  // The input text is streamed after a mismatch because the case name alone does not show which
  // SQL failed.
  EXPECT_EQ(FormatSQL(Q(c.text), c.baseTabs, CharWidth(c.width), DialectOf(c.dialect)), Q(c.expected))
      << "text: " << c.text;
}

// The layout rules, each with the text it is known by.
INSTANTIATE_TEST_SUITE_P(
    Layout, FormatSqlTest,
    ::testing::Values(
        FormatCase{"ClausesOnTheirLines", "SELECT a, b FROM t WHERE x = 1 AND y = 2",
                   "SELECT\r\na, b\r\nFROM t\r\nWHERE\r\nx = 1 AND y = 2\r\n"},
        FormatCase{"NarrowEditorKeepsBreaks", "SELECT a, b FROM t WHERE x = 1 AND y = 2",
                   "SELECT\r\na,\r\nb\r\nFROM t\r\nWHERE\r\nx = 1 AND\r\ny = 2\r\n", 3},
        FormatCase{"LowerCaseAndIsNotJoined", "select a,b from t where x=1 and y=2",
                   "select\r\na, b\r\nfrom t\r\nwhere\r\nx=1 and\r\ny=2\r\n"},
        FormatCase{"LeadingCommasMoveUp", "SELECT a\n, b\n, c FROM t", "SELECT\r\na , b , c\r\nFROM t\r\n"},
        FormatCase{"CommaAndAndInStringNoBreak", "SELECT 'a, b AND c' FROM t", "SELECT\r\n'a, b AND c'\r\nFROM t\r\n"},
        FormatCase{"CommentLineKept", "SELECT a -- x, y\nFROM t", "SELECT\r\na -- x, y\r\nFROM t\r\n"},
        FormatCase{"SmallGroupsUnbroken", "CREATE TABLE t (id INT, name VARCHAR(100), price DECIMAL(10, 2))",
                   "CREATE TABLE t (id INT, name VARCHAR(100), price DECIMAL(10, 2))\r\n"},
        FormatCase{"SmallGroupsUnbrokenWhenNarrow", "CREATE TABLE t (price DECIMAL(10, 2), n COUNT(*))",
                   "CREATE TABLE t (\r\n\tprice DECIMAL(10, 2),\r\n\tn COUNT(*)\r\n)\r\n", 10},
        FormatCase{"CountStar", "SELECT COUNT(*), MAX(a) FROM t", "SELECT\r\nCOUNT(*), MAX(a)\r\nFROM t\r\n"},
        FormatCase{"SubqueryIndented", "SELECT a FROM t WHERE id IN (SELECT id FROM u WHERE z = 1)",
                   "SELECT\r\na\r\nFROM t\r\nWHERE\r\nid IN (\r\n\tSELECT\r\n\tid\r\n\tFROM u\r\n\tWHERE\r\n\tz = 1\r\n)\r\n"},
        FormatCase{"ListGroupsJoinedBack", "INSERT INTO t (a, b) VALUES (1, 2)",
                   "INSERT INTO t (a, b)\r\nVALUES (1, 2)\r\n"},
        FormatCase{"BeginEndBlock", "BEGIN\nSELECT 1\nEND", "BEGIN\r\n\tSELECT\r\n\t1\r\nEND\r\n"},
        FormatCase{"TransactionNotIndented", "BEGIN TRANSACTION\nUPDATE t SET a = 1\nCOMMIT TRANSACTION",
                   "BEGIN TRANSACTION\r\n\r\nUPDATE t SET a = 1\r\n\r\nCOMMIT TRANSACTION\r\n"},
        FormatCase{"SemicolonMovesUp", "SELECT 1\n;\nSELECT 2", "SELECT\r\n1 ;\r\nSELECT\r\n2\r\n"},
        FormatCase{"SelectionBaseIndentation", "SELECT a FROM t", "\t\tSELECT\r\n\t\ta\r\n\t\tFROM t\r\n", 1000, 2},
        FormatCase{"JoinsBreakBefore", "SELECT a FROM t LEFT OUTER JOIN u ON u.id = t.id NATURAL JOIN v",
                   "SELECT\r\na\r\nFROM t\r\nLEFT OUTER JOIN u ON u.id = t.id NATURAL\r\nJOIN v\r\n"},
        FormatCase{"SetOnOwnLine", "SET NOCOUNT ON SELECT 1", "SET NOCOUNT ON\r\nSELECT\r\n1\r\n"},
        FormatCase{"UnionAll", "SELECT 1 UNION ALL SELECT 2", "SELECT\r\n1\r\n\r\nUNION ALL\r\nSELECT\r\n2\r\n"},
        FormatCase{"StatementsSeparated", "UPDATE t SET a = 1\nDELETE t WHERE x = 1",
                   "UPDATE t SET a = 1\r\n\r\nDELETE t\r\nWHERE\r\nx = 1\r\n"},
        FormatCase{"LoneStatementWordGetsNoEmptyLine", "UPDATE t SET a = 1\nDELETE FROM u",
                   "UPDATE t SET a = 1\r\nDELETE\r\nFROM u\r\n"},
        FormatCase{"BlanksCollapsed", "SELECT  a ,\t\tb   FROM   t", "SELECT\r\na , b\r\nFROM t\r\n"},
        FormatCase{"BlankTextGivesNothing", " \r\n\t\r\n", ""}));

// What SQL means never changes: quoted text, comments, command lines and references stay as they are.
INSTANTIATE_TEST_SUITE_P(
    Meaning, FormatSqlTest,
    ::testing::Values(
        FormatCase{"AndAfterLineCommentStaysLive", "SELECT a FROM t WHERE x = 1 -- c\nAND y = 2",
                   "SELECT\r\na\r\nFROM t\r\nWHERE\r\nx = 1 -- c\r\nAND y = 2\r\n"},
        FormatCase{"CommaAfterLineCommentStaysLive", "SELECT a -- c\n, b FROM t",
                   "SELECT\r\na -- c\r\n, b\r\nFROM t\r\n"},
        FormatCase{"CommentEndingInCommaJoinsNothing", "SELECT a, -- note,\nb FROM t",
                   "SELECT\r\na,\r\n-- note,\r\nb\r\nFROM t\r\n"},
        FormatCase{"SemicolonNotIntoComment", "SELECT 1 -- done\n;", "SELECT\r\n1 -- done\r\n;\r\n"},
        FormatCase{"ParenNotIntoComment", "SELECT f(a, b -- c\n) FROM t",
                   "SELECT\r\nf(\r\n\ta, b -- c\r\n)\r\nFROM t\r\n"},
        FormatCase{"CommandLineUntouched", "{$CMD SHELLEXEC  select a, b from t}\nSELECT a,b FROM t",
                   "{$CMD SHELLEXEC  select a, b from t}\r\nSELECT\r\na, b\r\nFROM t\r\n"},
        FormatCase{"CrossReferenceUntouched", "SELECT * FROM @@@[PG].[c  1].[db].[public].[Values] WHERE x = 1",
                   "SELECT\r\n*\r\nFROM @@@[PG].[c  1].[db].[public].[Values]\r\nWHERE\r\nx = 1\r\n"},
        FormatCase{"BracketNameUntouched", "INSERT INTO [Order  Values] (a) VALUES (1)",
                   "INSERT INTO [Order  Values] (a)\r\nVALUES (1)\r\n"},
        FormatCase{"BracketNameUntouchedMsSql", "INSERT INTO [Order  Values] (a) VALUES (1)",
                   "INSERT INTO [Order  Values] (a)\r\nVALUES (1)\r\n", 1000, 0, Dialect::MsSql},
        FormatCase{"BacktickNameUntouched", "SELECT `from  where`, b FROM t",
                   "SELECT\r\n`from  where`, b\r\nFROM t\r\n"},
        FormatCase{"QuotedNameUntouched", "SELECT \"a,  b\" FROM t", "SELECT\r\n\"a,  b\"\r\nFROM t\r\n"},
        FormatCase{"DollarBodyUntouched", "CREATE FUNCTION f() RETURNS int AS $$ SELECT  1, 2 $$ LANGUAGE sql",
                   "CREATE FUNCTION f() RETURNS int AS $$ SELECT  1, 2 $$ LANGUAGE sql\r\n"},
        FormatCase{"MultiLineStringKeepsItsLines", "SELECT 'a,\n\n   b  ' FROM t",
                   "SELECT\r\n'a,\n\n   b  '\r\nFROM t\r\n"},
        FormatCase{"MultiLineCommentKeepsItsLines", "SELECT a /* one,\n     two */ FROM t",
                   "SELECT\r\na /* one,\n     two */\r\nFROM t\r\n"},
        FormatCase{"BlockCommentLineKeepsIndentation", "SELECT a\n   /* one\n      two */\nFROM t",
                   "SELECT\r\na\r\n   /* one\n      two */\r\nFROM t\r\n"},
        FormatCase{"MySqlBackslashEscape", "SELECT 'it\\'s, here' , b FROM t",
                   "SELECT\r\n'it\\'s, here' , b\r\nFROM t\r\n", 1000, 0, Dialect::MySql},
        FormatCase{"MarkerLookalikeTextKept", "SELECT '~!@#+' AS m, \"~!@#-\" FROM t",
                   "SELECT\r\n'~!@#+' AS m, \"~!@#-\"\r\nFROM t\r\n"},
        FormatCase{"OnInsideWordIsNoBreak", "UPDATE t SET a = ONE WHERE b = OFFSET_X",
                   "UPDATE t SET a = ONE\r\nWHERE\r\nb = OFFSET_X\r\n"},
        FormatCase{"KeywordInsideLongerWord", "SELECT selected, from_date FROM t", "SELECT\r\nselected, from_date\r\nFROM t\r\n"}));

// Parentheses that do not pair up.
INSTANTIATE_TEST_SUITE_P(
    Unbalanced, FormatSqlTest,
    ::testing::Values(FormatCase{"UnclosedParen", "SELECT (a, b FROM t", "SELECT\r\n(a, b\r\nFROM t\r\n"},
                      FormatCase{"StrayCloseParen", "SELECT a) FROM t", "SELECT\r\na)\r\nFROM t\r\n"},
                      FormatCase{"UnclosedAroundGroup", "((SELECT 1)",
                                 "((\r\n\tSELECT\r\n\t1\r\n)\r\n"},
                      FormatCase{"EndWithoutBegin", "END END x", "END\r\nEND\r\nx\r\n"}));

// The code tokens of a text: every token but white space, with its text.
QStringList CodeTokens(const QString &text, const SqlDialect &d) {
  // LexSql appends every token, white space included, to the vector; a default SqlLexState starts
  // the lexer outside any string or comment.
  std::vector<SqlToken> tokens;
  LexSql(text, d, SqlLexState(), &tokens);
  QStringList out;
  // Each kept token becomes "kind:text", so two lists are equal only when kinds and spellings
  // match in order; a space turned into a line break is ignored, but a comma moved into a comment
  // changes a kind and fails.
  for (const SqlToken &t : tokens)
    if (t.kind != SqlTokenKind::WhiteSpace) out << QString::number(int(t.kind)) + u':' + text.mid(t.start, t.length);
  return out;
}

// Texts for the property tests, covering comments after commas, command lines, cross references,
// dollar-quoted bodies, GO batches, nested and unbalanced parentheses, and an unclosed string and
// an unclosed comment that run to the end of the text.
const char *const kCorpus[] = {
    "SELECT a, b FROM t WHERE x = 1 AND y = 2",
    "select a,b from t where x=1 and y=2 order by a group by b having count(*) > 1",
    "SELECT a\n, b\n, c FROM t -- tail, comment\n, d",
    "INSERT INTO t (a, b) VALUES (1, 2); INSERT INTO [x y] (a) VALUES ('it''s')",
    "BEGIN TRY\n SELECT 1/0\nEND TRY\nBEGIN CATCH\n SELECT ERROR_MESSAGE()\nEND CATCH",
    "SELECT * FROM a LEFT JOIN (SELECT id, max(v) m FROM b GROUP BY id) q ON q.id = a.id WHERE a.x IN (1, 2, 3)",
    "UPDATE t SET a = 1, b = 'x -- y' WHERE c = 2 OR d = 3;\n;\n/* x,\n  y */ DELETE FROM t",
    "{$CMD CONNECT \"PG > c > d\"}\nSELECT 1 {$CMD DISCONNECT}\nSELECT @@@[A].[B].[C].[D].[E], 2",
    "CREATE FUNCTION f() RETURNS int AS $q$ BEGIN RETURN 1; END $q$ LANGUAGE plpgsql",
    "SET ANSI_NULLS ON\nGO\nSET QUOTED_IDENTIFIER OFF\nGO\nIF x = 1 BEGIN SELECT 1 END ELSE BEGIN SELECT 2 END",
    "SELECT ((a + b) * (c - d)), f(g(h(1, 2), 3)) FROM t WHERE (a = 1 AND (b = 2 OR c = 3))",
    "SELECT (a, b FROM t) ) ( WHERE",
    "SELECT 'unclosed, string FROM t",
    "SELECT a /* unclosed, comment FROM t",
    "SELECT x -- c\n;\nSELECT y -- d\nAND z",
    "SELECT a, (SELECT 1), b FROM t UNION SELECT c, d, e FROM u",
};

// A width and dialect pair for the property tests; these tests have no expected text.
struct CorpusCase {
  int width;
  Dialect dialect;
};

// Parameterized on CorpusCase so the same corpus runs at each width and dialect listed in its
// instantiation.
class FormatSqlCorpusTest : public ::testing::TestWithParam<CorpusCase> {};

// Formatting changes only white space, and formatting the result again changes nothing.
TEST_P(FormatSqlCorpusTest, OnlyWhiteSpaceChangesAndSecondRunIsStable) {
  // Dialect and width are built once per parameter and shared by every corpus text.
  const SqlDialect d = DialectOf(GetParam().dialect);
  const TSqlFormatWidth w = CharWidth(GetParam().width);
  for (const char *text : kCorpus) {
    const QString in = Q(text);
    // Base indentation 0, so the second run sees no added leading tabs.
    const QString once = FormatSQL(in, 0, w, d);
    // Token lists from the same dialect must match, so formatting neither splits, joins nor
    // reclassifies any token.
    EXPECT_EQ(CodeTokens(once, d), CodeTokens(in, d)) << "text: " << text << "\nformatted: " << once.toStdString();
    // The formatted text must already be in final form: formatting it again changes nothing.
    EXPECT_EQ(FormatSQL(once, 0, w, d), once) << "text: " << text;
    // No formatted corpus text may contain the sequence "~!@#"; the corpus holds none, so any
    // found would have been put there by the formatter.
    EXPECT_FALSE(once.contains(u"~!@#")) << text;
  }
}

// Widths 12 and 30 force breaks in most corpus texts, and 1000 checks the unbroken layout; MsSql
// and MySql check their own lexing of brackets and backslash escapes.
INSTANTIATE_TEST_SUITE_P(Widths, FormatSqlCorpusTest,
                         ::testing::Values(CorpusCase{1000, Dialect::Generic}, CorpusCase{12, Dialect::Generic},
                                           CorpusCase{1000, Dialect::MsSql}, CorpusCase{30, Dialect::MySql}));

// Called with the text alone, FormatSQL lays out "a, b" on one line, as the wide table case does.
TEST(FormatSqlTest, WithoutWidthMeasureEverythingFits) {
  EXPECT_EQ(FormatSQL(Q("SELECT a, b FROM t")), Q("SELECT\r\na, b\r\nFROM t\r\n"));
}

// Only a run of tabs at the very start counts: a space first gives 0, and an empty view gives 0.
TEST(FormatSqlTest, LeadingTabsCountsOnlyTabsAtTheStart) {
  EXPECT_EQ(LeadingTabs(u"\t\tSELECT\t"), 2);
  EXPECT_EQ(LeadingTabs(u" \tSELECT"), 0);
  EXPECT_EQ(LeadingTabs(u""), 0);
}

}  // namespace

namespace {

// Texts put together from pieces that meet the rules in every order: key words, groups, lists, strings,
// comments, command lines, names in brackets, blank runs and line breaks.
QString RandomSql(std::uint32_t seed) {
  // "(", ")" and "," are listed twice, so they come up twice as often as other pieces; each piece
  // is whole, so no string, comment or command line is cut open by a join.
  static const char *const kPieces[] = {
      "SELECT", "select", "FROM", "WHERE", "GROUP", "BY", "ORDER", "AND", "and", "OR", "JOIN", "LEFT", "OUTER",
      "INSERT", "VALUES", "SET", "ON", "OFF", "UNION", "ALL", "BEGIN", "END", "TRANSACTION", "COMMIT", "GO",
      "TRY", "CATCH", "IF", "a", "b1", "t.x", "42", "(", ")", "(", ")", ",", ",", ";", "=", "*", "'s, t AND'",
      "'it''s\n  x'", "-- c, d\n", "--\n", "/* k,\n l */", "/* m */", "{$CMD CONNECT x, y}\n", "[Values  v]",
      "@@@[a].[b].[c].[d].[e]", "$$ SELECT 1, 2 $$", "\"q  n\"", " ", "  ", "\t", "\n", "\r\n", "\n\n  ",
      "COUNT(*)", "DECIMAL(10, 2)", "(max)", "()"};
  // Number of pieces, used to map each random value onto an index.
  constexpr int kCount = int(sizeof(kPieces) / sizeof(kPieces[0]));
  // The seed is mixed into the starting state, so each seed always gives the same text and a
  // failing seed can be rerun as printed.
  std::uint32_t x = seed * 2654435761u + 12345u;
  // A xorshift step on 32 bits: three shifts and XORs give the next value of the sequence.
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  QString s;
  // Between 5 and 44 pieces, since next() % 40 is 0 to 39.
  const int n = 5 + int(next() % 40);
  for (int i = 0; i < n; ++i) {
    s += QString::fromUtf8(kPieces[next() % kCount]);
    // About two pieces in three are followed by a space, and the rest touch the next piece
    // directly.
    if (next() % 3 != 0) s += u' ';
  }
  return s;
}

class FormatSqlRandomTest : public ::testing::TestWithParam<CorpusCase> {};

// Only white space changes in texts nobody wrote by hand too, and formatting settles.
TEST_P(FormatSqlRandomTest, OnlyWhiteSpaceChangesAndSecondRunIsStable) {
  const SqlDialect d = DialectOf(GetParam().dialect);
  const TSqlFormatWidth w = CharWidth(GetParam().width);
  // Seeds 1 to 400 are fixed, so the same 400 texts are checked on every run.
  for (std::uint32_t seed = 1; seed <= 400; ++seed) {
    const QString in = RandomSql(seed);
    // Base indentation 1, so every output line starts with a tab and the later runs format text
    // that is already indented.
    const QString once = FormatSQL(in, 1, w, d);
    // ASSERT ends the loop at the first failing seed, and the message holds seed, input and output
    // to reproduce it.
    ASSERT_EQ(CodeTokens(once, d), CodeTokens(in, d)) << "seed " << seed << "\ntext: " << in.toStdString()
                                                      << "\nformatted: " << once.toStdString();
    // A join can make a group of one bare word, such as "(UNION)", that the next run leaves whole: texts
    // like that settle after the second run.
    const QString twice = FormatSQL(once, 1, w, d);
    // The second run must also keep every token of the original input.
    ASSERT_EQ(CodeTokens(twice, d), CodeTokens(in, d)) << "seed " << seed;
    // From the second run on, formatting is stable: a third run returns the same text.
    ASSERT_EQ(FormatSQL(twice, 1, w, d), twice) << "seed " << seed << "\ntext: " << in.toStdString();
  }
}

// Widths 16 and 40 force breaks in most generated texts, and 1000 checks the unbroken layout.
INSTANTIATE_TEST_SUITE_P(Widths, FormatSqlRandomTest,
                         ::testing::Values(CorpusCase{1000, Dialect::Generic}, CorpusCase{16, Dialect::Generic},
                                           CorpusCase{40, Dialect::MySql}, CorpusCase{1000, Dialect::MsSql}));

}  // namespace
