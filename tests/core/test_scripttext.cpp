/*
 * Checks how SQL script text is cut into statements and how command lines written as "{$CMD ...}"
 * are found, parsed and run. Parameterised suites give SplitCommandText a text and a delimiter,
 * sometimes with a SqlDialect, and compare the trimmed pieces it returns. The plain tests cover
 * the incremental reader, comment removal, command parsing and running, and database paths. Across
 * them, quoted text and comments are recognised first, so a delimiter, comment marker or command
 * text inside a string is never cut or removed.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/scripttext.h"
#include "testsupport.h"

using namespace qrv;

namespace {

// Turns a UTF-8 literal into a QString; L does the same for a list, so expected pieces can be
// written as plain literals.
QString Q(const char *s) { return QString::fromUtf8(s); }

QStringList L(const std::vector<const char *> &items) {
  QStringList l;
  for (const char *s : items) l.append(Q(s));
  return l;
}

// One splitting case. Pieces are expected after trimming, with blank pieces and pieces equal to
// the delimiter left out, so an empty list means the text holds nothing to run.
struct SplitCase {
  const char *name;
  const char *text;
  const char *delimiter;
  std::vector<const char *> pieces;
};

// GoogleTest calls this overload to print a parameter, so a failing case is reported by its name
// rather than as raw bytes.
void PrintTo(const SplitCase &c, std::ostream *os) { *os << c.name; }

class SplitCommandTextTest : public ::testing::TestWithParam<SplitCase> {};

// An upper-case "{$CMD" followed by white space and a closing "}" becomes a piece of its own,
// whatever the delimiter, while a lower-case one stays inside the SQL around it.
TEST_P(SplitCommandTextTest, Pieces) {
  const SplitCase &c = GetParam();
  EXPECT_EQ(SplitCommandText(Q(c.text), Q(c.delimiter)), L(c.pieces)) << "text: " << c.text;
}

// The cutting rules: every delimiter form, command lines, comments.
INSTANTIATE_TEST_SUITE_P(
    Rules, SplitCommandTextTest,
    ::testing::Values(
        SplitCase{"CommandLineInLineCommentDisappears", "SELECT 1 -- {$CMD DISCONNECT}", "", {"SELECT 1"}},
        SplitCase{"CommandLineInBlockCommentDisappears", "SELECT 1 /* \n{$CMD DISCONNECT}\n */ SELECT 2", "",
                  {"SELECT 1   SELECT 2"}},
        SplitCase{"SemicolonCutsTwoStatements", "SELECT 1; SELECT 2;", ";", {"SELECT 1", "SELECT 2"}},
        SplitCase{"EmptyDelimiterKeepsStatementsTogether", "SELECT 1; SELECT 2;", "", {"SELECT 1; SELECT 2;"}},
        SplitCase{"CommandLineBetweenWordsOnOneLine", "first {$CMD CONNECT \"PG > c > d\"} second", "",
                  {"first", "{$CMD CONNECT \"PG > c > d\"}", "second"}},
        SplitCase{"DelimiterCutsInsideWords", "SELECT * FROM CATEGORY", "GO", {"SELECT * FROM CATE", "RY"}},
        SplitCase{"DelimiterIsCaseSensitive", "SELECT 1 go SELECT 2", "GO", {"SELECT 1 go SELECT 2"}},
        SplitCase{"LineBreakDelimiterOnePiecePerLine", "a\r\n\r\n  b  \nc\n", "\\n", {"a", "b", "c"}},
        SplitCase{"LineBreakDelimiterUpperCaseToo", "a\nb", "\\N", {"a", "b"}},
        SplitCase{"LowerCaseCommandLineIsNotCut", "select 1 {$cmd connect x} select 2", "",
                  {"select 1 {$cmd connect x} select 2"}},
        SplitCase{"CmdWithoutWhiteSpaceIsNoCommandLine", "a {$CMD} b", "", {"a {$CMD} b"}},
        SplitCase{"MarkerIsACutNotACommand", "SELECT 1\n{$CMD DELIMITER}\nSELECT 2", "{$CMD DELIMITER}",
                  {"SELECT 1", "SELECT 2"}},
        SplitCase{"MarkerIsACommandLineWithEmptyDelimiter", "SELECT 1\n{$CMD DELIMITER}\nSELECT 2", "",
                  {"SELECT 1", "{$CMD DELIMITER}", "SELECT 2"}},
        SplitCase{"CommandLineCutsWithOtherDelimiter", "a;{$CMD CONNECT x};b", ";", {"a", "{$CMD CONNECT x}", "b"}},
        SplitCase{"RegexCharactersInDelimiterAreLiteral", "a.*b.*c", ".*", {"a", "b", "c"}},
        SplitCase{"CrLfDelimiter", "a\r\nb", "\r\n", {"a", "b"}},
        SplitCase{"PiecesEqualToDelimiterSkipped", ";;;x;;", ";", {"x"}},
        SplitCase{"CommentsOnly", "-- one\r\n/* two\r\n three */\r\n  -- four", ";", {}},
        SplitCase{"BlankText", " \r\n\t ", "", {}}));

// String literals, quoted identifiers and dollar quotes are text: no comment removal, no cut inside them.
INSTANTIATE_TEST_SUITE_P(
    Literals, SplitCommandTextTest,
    ::testing::Values(
        SplitCase{"DashesInString", "INSERT INTO t VALUES ('a--b')", "", {"INSERT INTO t VALUES ('a--b')"}},
        SplitCase{"DelimiterInString", "INSERT INTO t VALUES ('x;y'); SELECT 2", ";",
                  {"INSERT INTO t VALUES ('x;y')", "SELECT 2"}},
        SplitCase{"DoubledQuoteStaysInsideString", "SELECT 'it''s -- no; comment' AS a; SELECT 2", ";",
                  {"SELECT 'it''s -- no; comment' AS a", "SELECT 2"}},
        SplitCase{"BlockCommentMarkersInString", "SELECT '/* keep */' /* drop */", "", {"SELECT '/* keep */'"}},
        SplitCase{"QuotedIdentifier", "SELECT \"a;--b\" FROM t; SELECT 2", ";", {"SELECT \"a;--b\" FROM t", "SELECT 2"}},
        SplitCase{"QuoteInCommentOpensNoString", "SELECT 1; -- don't\nSELECT 2; /* it's */ SELECT 3", ";",
                  {"SELECT 1", "SELECT 2", "SELECT 3"}},
        SplitCase{"DollarQuotedBody",
                  "CREATE FUNCTION f() RETURNS int AS $$ BEGIN RAISE NOTICE 'a;b'; -- c\n RETURN 1; END $$ "
                  "LANGUAGE plpgsql; SELECT f()",
                  ";",
                  {"CREATE FUNCTION f() RETURNS int AS $$ BEGIN RAISE NOTICE 'a;b'; -- c\n RETURN 1; END $$ LANGUAGE "
                   "plpgsql",
                   "SELECT f()"}},
        SplitCase{"TaggedDollarQuoteHoldsPlainDollars", "SELECT $fn$ a; $$ b; $fn$; SELECT 2", ";",
                  {"SELECT $fn$ a; $$ b; $fn$", "SELECT 2"}},
        SplitCase{"PositionalParametersAreNoDollarQuotes", "SELECT $1; SELECT $2", ";", {"SELECT $1", "SELECT $2"}},
        SplitCase{"DelimiterInsideWordsStillCutsOutsideStrings", "SELECT 'GO' FROM CATEGORY", "GO",
                  {"SELECT 'GO' FROM CATE", "RY"}},
        SplitCase{"LineBreakInsideStringIsNoCut", "SELECT 'a\nb'\nSELECT 2", "\\n", {"SELECT 'a\nb'", "SELECT 2"}},
        SplitCase{"CommandLineInStringIsNoCut", "SELECT '{$CMD CONNECT x}' AS c", "", {"SELECT '{$CMD CONNECT x}' AS c"}},
        SplitCase{"ApostropheInCommandLineOpensNoString", "{$CMD SHELLEXEC it's}\nSELECT 1; -- c\nSELECT 2", ";",
                  {"{$CMD SHELLEXEC it's}", "SELECT 1", "SELECT 2"}},
        SplitCase{"UnclosedStringRunsToTheEnd", "SELECT 'abc; -- x", ";", {"SELECT 'abc; -- x"}}));

// Command lines followed by SQL on the same line: the command line ends at its "}", the rest is SQL.
INSTANTIATE_TEST_SUITE_P(
    CommandLineThenSql, SplitCommandTextTest,
    ::testing::Values(
        SplitCase{"StringAfterCommandIsNotCut", "{$CMD CONNECT x} SELECT 'a;b'", ";",
                  {"{$CMD CONNECT x}", "SELECT 'a;b'"}},
        SplitCase{"StringAfterCommandKeepsItsDashes", "{$CMD DISCONNECT} SELECT '--x' AS c", "",
                  {"{$CMD DISCONNECT}", "SELECT '--x' AS c"}},
        SplitCase{"LineCommentAfterCommandIsRemoved", "{$CMD CONNECT x} -- note }\nSELECT 1", "",
                  {"{$CMD CONNECT x}", "SELECT 1"}},
        SplitCase{"LowerCaseCommandLineHidesItsApostrophe", "{$cmd shellexec it's}\nSELECT 1; -- c\nSELECT 2", ";",
                  {"{$cmd shellexec it's}\nSELECT 1", "SELECT 2"}},
        SplitCase{"DelimiterInsideCommandLineIsNoCut", "{$CMD CONNECT \"a;b\"};SELECT 1", ";",
                  {"{$CMD CONNECT \"a;b\"}", "SELECT 1"}}));

// Same as SplitCase, plus the dialect that decides what counts as quoting and comments.
struct DialectCase {
  const char *name;
  SqlDialect dialect;
  const char *text;
  const char *delimiter;
  std::vector<const char *> pieces;
};

void PrintTo(const DialectCase &c, std::ostream *os) { *os << c.name; }

class SplitCommandTextDialects : public ::testing::TestWithParam<DialectCase> {};

TEST_P(SplitCommandTextDialects, Pieces) {
  const DialectCase &c = GetParam();
  // Under mysql() a backslash escapes a quote, so "'a\'; SELECT 2" is one unclosed string and one
  // piece, while mysql(true) turns escaping off and cuts after the string. mysql() needs white
  // space after "--" for a comment, so 5--1 stays an expression. postgres() nests block comments,
  // so the ';' between the inner and outer closing marks is still commented out.
  EXPECT_EQ(SplitCommandText(Q(c.text), Q(c.delimiter), c.dialect), L(c.pieces)) << "text: " << c.text;
}

// Each system's own quoting and comments decide what is text.
INSTANTIATE_TEST_SUITE_P(
    Quoting, SplitCommandTextDialects,
    ::testing::Values(
        DialectCase{"MysqlBackslashEscapedQuote", SqlDialect::mysql(), "SELECT 'It\\'s -- not a comment';\nSELECT 2;", ";",
                    {"SELECT 'It\\'s -- not a comment'", "SELECT 2"}},
        DialectCase{"MysqlNoBackslashEscapes", SqlDialect::mysql(true), "SELECT 'a\\'; SELECT 2", ";",
                    {"SELECT 'a\\'", "SELECT 2"}},
        DialectCase{"MysqlBackslashEscapesHideTheQuote", SqlDialect::mysql(), "SELECT 'a\\'; SELECT 2", ";",
                    {"SELECT 'a\\'; SELECT 2"}},
        DialectCase{"MysqlHashComment", SqlDialect::mysql(), "SELECT 1; # it's {$CMD CONNECT x}\nSELECT 2", ";",
                    {"SELECT 1", "SELECT 2"}},
        DialectCase{"MysqlDashDashWithoutSpaceIsMinusMinus", SqlDialect::mysql(), "SELECT 5--1; SELECT 2", ";",
                    {"SELECT 5--1", "SELECT 2"}},
        DialectCase{"MysqlBackticks", SqlDialect::mysql(), "SELECT `a;--b` FROM t; SELECT 2", ";",
                    {"SELECT `a;--b` FROM t", "SELECT 2"}},
        DialectCase{"MysqlExecutableCommentIsKept", SqlDialect::mysql(), "/*!40101 SET NAMES utf8 */; /* x */ SELECT 2", ";",
                    {"/*!40101 SET NAMES utf8 */", "SELECT 2"}},
        DialectCase{"MssqlBrackets", SqlDialect::mssql(), "SELECT [a;--b] FROM t; SELECT 2", ";",
                    {"SELECT [a;--b] FROM t", "SELECT 2"}},
        DialectCase{"PostgresEscapeString", SqlDialect::postgres(), "SELECT E'it\\'s; -- x'; SELECT 2", ";",
                    {"SELECT E'it\\'s; -- x'", "SELECT 2"}},
        DialectCase{"PostgresNestedComment", SqlDialect::postgres(), "SELECT 1 /* a /* b */ ; c */; SELECT 2", ";",
                    {"SELECT 1", "SELECT 2"}},
        DialectCase{"DollarIsPlainForMysql", SqlDialect::mysql(), "SELECT '$$'; SELECT 1 $$; SELECT 2", ";",
                    {"SELECT '$$'", "SELECT 1 $$", "SELECT 2"}},
        DialectCase{"CommandTextInMysqlStringIsNoCommand", SqlDialect::mysql(),
                    "SELECT 'x\\' {$CMD CONNECT y}'; SELECT 2", "", {"SELECT 'x\\' {$CMD CONNECT y}'; SELECT 2"}}));

// A script of many unclosed comment openers: every "/*" that no "*/" follows stays as it stands, and the
// text is lexed once (this script once took minutes).
TEST(ScriptText, ManyUnclosedCommentOpeners) {
  QString script;
  const int lines = 40000;
  // Each line adds one semicolon and one comment opener, and no closing mark appears anywhere in
  // the text.
  for (int i = 0; i < lines; ++i) script += QStringLiteral("SELECT 1; /* note\n");
  const QStringList pieces = SplitCommandText(script, Q(";"));
  ASSERT_EQ(pieces.size(), lines + 1);
  EXPECT_EQ(pieces.first(), Q("SELECT 1"));
  EXPECT_EQ(pieces.at(1), Q("/* note\nSELECT 1"));
  EXPECT_EQ(pieces.last(), Q("/* note"));
  // No opener is closed, so there is no comment to remove and the text comes back unchanged.
  EXPECT_EQ(RemoveSqlComments(script), script);
}

// The reader gives the pieces of SplitCommandText with an empty delimiter, and a change of dialect applies
// to the text after the piece read last.
TEST(ScriptText, CommandTextReader) {
  const char *texts[] = {
      "first {$CMD CONNECT \"PG > c > d\"} second",
      "SELECT 1 /* \n{$CMD DISCONNECT}\n */ SELECT 2",
      "{$CMD CONNECT x} SELECT 'a;b' -- c\n{$CMD DISCONNECT}{$CMD A}",
      "select 1 {$cmd connect x} select 2",
      "-- only\n/* comments */",
      "SELECT 'see {$CMD CONNECT \"x\"} here'",
  };
  // Each text is read to the end piece by piece under the generic dialect. The collected pieces
  // must equal one SplitCommandText call with an empty delimiter, so the two cut in the same
  // places.
  for (const char *text : texts) {
    CommandTextReader reader(Q(text), SqlDialect::generic());
    QStringList got;
    QString piece;
    while (reader.next(&piece)) got << piece;
    EXPECT_EQ(got, SplitCommandText(Q(text), QString())) << text;
  }
  // Under standard() a backslash does not escape, so 'a\' closes at its second quote and "{$CMD
  // A}" outside it is a command line of its own.
  CommandTextReader reader(Q("SELECT 'a\\' {$CMD A}\n{$CMD CONNECT my}\nSELECT 'b\\' {$CMD B} 'c'"), SqlDialect::standard());
  QString piece;
  ASSERT_TRUE(reader.next(&piece));
  EXPECT_EQ(piece, Q("SELECT 'a\\'"));
  ASSERT_TRUE(reader.next(&piece));
  EXPECT_EQ(piece, Q("{$CMD A}"));
  ASSERT_TRUE(reader.next(&piece));
  EXPECT_EQ(piece, Q("{$CMD CONNECT my}"));
  // From here on mysql() applies. The backslash in 'b\' escapes the quote, so the string runs on
  // over "{$CMD B}" up to the quote before c, and the last quote opens a string that runs to the
  // end. The whole line is therefore one piece, and the reader then reports no more.
  reader.setDialect(SqlDialect::mysql());
  ASSERT_TRUE(reader.next(&piece));
  EXPECT_EQ(piece, Q("SELECT 'b\\' {$CMD B} 'c'"));
  EXPECT_FALSE(reader.next(&piece));
}

TEST(ScriptText, TextHasSql) {
  EXPECT_FALSE(TextHasSql(Q(" -- a\n/* b */ ")));
  EXPECT_FALSE(TextHasSql(Q("# note"), SqlDialect::mysql()));
  EXPECT_TRUE(TextHasSql(Q("# note")));
  EXPECT_TRUE(TextHasSql(Q("/*!40101 SET NAMES utf8 */"), SqlDialect::mysql()));
  EXPECT_TRUE(TextHasSql(Q("/* open")));
}

TEST(ScriptText, RemoveSqlCommentsReplacesEachCommentByOneSpace) {
  EXPECT_EQ(RemoveSqlComments(Q("a--x\r\nb/*y\n*/c")), Q("a \r\nb c"));
  // A block comment that holds a line-comment marker ends at its own closing mark.
  EXPECT_EQ(RemoveSqlComments(Q("a /* -- */ b")), Q("a   b"));
  // An unclosed block comment marker stays as it stands.
  EXPECT_EQ(RemoveSqlComments(Q("a /* b")), Q("a /* b"));
}

TEST(ScriptText, TextIsQRVCommand) {
  const struct {
    const char *text;
    bool isCommand;
  } cases[] = {
      {"{$CMD CONNECT x}", true},
      {"select 1 {$cmd connect x} select 2", true},
      {"  {$Cmd\tDISCONNECT}  ", true},
      {"{$CMD}", false},
      {"{$CMDCONNECT x}", false},
      {"{$CMD CONNECT x", false},
      {"SELECT 1", false},
      // Command text in quoted text or comments is no command line.
      {"SELECT 'see {$CMD CONNECT \"x\"} here';", false},
      {"SELECT \"{$CMD CONNECT x}\" FROM t", false},
      {"SELECT $$ {$CMD CONNECT x} $$", false},
      {"SELECT 1 /* {$CMD CONNECT x} */", false},
      {"SELECT 1 -- {$CMD CONNECT x}", false},
      {"SELECT 'a' {$CMD CONNECT x}", true},
  };
  // Unlike SplitCommandText, this check accepts "{$CMD" in any case and a tab as the white space.
  // It still needs white space after "{$CMD" and a closing "}", so "{$CMD}", "{$CMDCONNECT x}" and
  // an unclosed line fail. Command text after a closed string still counts.
  for (const auto &c : cases) EXPECT_EQ(TextIsQRVCommand(Q(c.text)), c.isCommand) << c.text;
}

TEST(ScriptText, CommandWords) {
  const struct {
    const char *line;
    CommandKind kind;
    std::vector<const char *> words;  // without the five padding words
  } cases[] = {
      {"{$CMD CONNECT \"PostgreSQL > my conn > db\"}", CommandKind::Connect, {"CONNECT", "PostgreSQL > my conn > db"}},
      {"{$cmd  connect   SQLite>x }", CommandKind::Connect, {"connect", "SQLite>x"}},
      {"{$CMD SHELLEXEC \"say \"\"hi\"\" now\"}", CommandKind::ShellExec, {"SHELLEXEC", "say \"hi\" now"}},
      {"{$CMD CONNECT \"unclosed quote}", CommandKind::Connect, {"CONNECT", "unclosed quote"}},
      {"{$CMD CONNECT \"\"}", CommandKind::Connect, {"CONNECT", ""}},
      {"{$CMD\tDisconnect\t}", CommandKind::Disconnect, {"Disconnect"}},
      {"{$CMD FOO a b c}", CommandKind::Unknown, {"FOO", "a", "b", "c"}},
      {"{$CMD \"two words\"x y}", CommandKind::Unknown, {"two words", "x", "y"}},
      {"{$CMD   }", CommandKind::Empty, {}},
      {"no command line", CommandKind::Empty, {}},
  };
  // ParseCommandLine picks the kind case-insensitively from the first word. A double-quoted word
  // may hold spaces and uses "" for one quote. An unclosed quote runs up to the "}", and a closing
  // quote ends a word even with no space after it, as in "two words"x.
  for (const auto &c : cases) {
    const ParsedCommand pc = ParseCommandLine(Q(c.line));
    EXPECT_EQ(pc.kind, c.kind) << c.line;
    QStringList expected = L(c.words);
    // A parsed line with any words carries five empty strings after them, so the expected list
    // gets the same padding; an Empty result has neither words nor padding.
    if (!expected.isEmpty())
      for (int i = 0; i < 5; ++i) expected.append(QString());
    EXPECT_EQ(pc.words, expected) << c.line;
  }
}

TEST(ScriptText, CommandBodySkipsQuotedCommandText) {
  // CommandBody skips command text inside a string and returns the body of the real command line
  // after it, without "{$CMD", its white space or "}".
  EXPECT_EQ(CommandBody(Q("SELECT '{$CMD DISCONNECT}' {$CMD CONNECT x}")), Q("CONNECT x"));
  EXPECT_EQ(ParseCommandLine(Q("SELECT '{$CMD DISCONNECT}' AS c")).kind, CommandKind::Empty);
  // The body ends at the first "}", so a "}" in a line comment after it is not part of the body.
  EXPECT_EQ(CommandBody(Q("{$CMD CONNECT x} -- note }")), Q("CONNECT x"));
}

TEST(ScriptText, QRVCommandIsComparesTheStartOfTheBody) {
  // The comparison ignores case and the white space after "{$CMD". A text that is not a command
  // line never matches, even when it equals the name.
  EXPECT_TRUE(QRVCommandIs(Q("{$CMD   connect \"a > b\"}"), Q("CONNECT")));
  EXPECT_FALSE(QRVCommandIs(Q("{$CMD CONNECT x}"), Q("DISCONNECT")));
  EXPECT_FALSE(QRVCommandIs(Q("CONNECT"), Q("CONNECT")));
}

// Runs command lines against recording actions.
class RunCommandLineTest : public ::testing::Test {
 protected:
  QStringList calls;
  QString connectError;
  // Each call builds fresh actions that log to calls; connect answers with connectError, where an
  // empty string reports success.
  CommandActions actions() {
    CommandActions a;
    a.connect = [this](const QString &p) {
      calls << QStringLiteral("connect:") + p;
      return connectError;
    };
    a.disconnect = [this] { calls << QStringLiteral("disconnect"); };
    a.shellExec = [this](const QString &p) { calls << QStringLiteral("shell:") + p; };
    return a;
  }
};

TEST_F(RunCommandLineTest, AnswersAndActions) {
  const struct {
    const char *line;
    const char *connectError;
    const char *answer;
    const char *call;  // nullptr: no action
  } cases[] = {
      {"{$CMD CONNECT \"SQLite > local db > main\"}", "", "Successfully connected to \"SQLite > local db > main\"\n",
       "connect:SQLite > local db > main"},
      {"{$CMD CONNECT x}", "Could not establish connection", "Could not establish connection", "connect:x"},
      {"{$CMD CONNECT}", "", "No parameters supplied", nullptr},
      {"{$CMD CONNECT \"  \"}", "", "No parameters supplied", nullptr},
      {"{$CMD DISCONNECT now}", "", "Successfully disconnected\n", "disconnect"},
      {"{$CMD SHELLEXEC /tmp/a.txt}", "", "Successfully launched /tmp/a.txt\n", "shell:/tmp/a.txt"},
      {"{$CMD SHELLEXEC}", "", "No parameters supplied", nullptr},
      {"{$CMD FOO}", "", "Unknow command: \"FOO\"", nullptr},
      {"{$CMD  }", "", "Empty command", nullptr},
  };
  for (const auto &c : cases) {
    calls.clear();
    connectError = Q(c.connectError);
    // A successful connect answers with the quoted path and a line break, and a failing one passes
    // its error text through. A parameter of blanks counts as none, and then no action runs.
    // DISCONNECT ignores words after it. An unknown word is echoed in quotes, and an empty body
    // gets its own answer.
    EXPECT_EQ(RunCommandLine(Q(c.line), actions()), Q(c.answer)) << c.line;
    EXPECT_EQ(calls, c.call ? QStringList{Q(c.call)} : QStringList()) << c.line;
  }
}

TEST_F(RunCommandLineTest, CommandWithoutActionIsUnknown) {
  // Only connect is set, so DISCONNECT and SHELLEXEC have no action and get the unknown-command
  // answer with the word as written, lower case kept.
  CommandActions onlyConnect;
  onlyConnect.connect = [](const QString &) { return QString(); };
  EXPECT_EQ(RunCommandLine(Q("{$CMD DISCONNECT}"), onlyConnect), Q("Unknow command: \"DISCONNECT\""));
  EXPECT_EQ(RunCommandLine(Q("{$CMD shellexec x}"), onlyConnect), Q("Unknow command: \"shellexec\""));
}

TEST(ScriptText, SplitDatabasePath) {
  // The path is split at '>' into system, connection and database, and the spaces around each
  // separator are left out of the parts.
  const DatabasePath full = SplitDatabasePath(Q("PostgreSQL > my conn > db one"));
  EXPECT_EQ(full.rdbms, Q("PostgreSQL"));
  EXPECT_EQ(full.connection, Q("my conn"));
  EXPECT_EQ(full.database, Q("db one"));
  // With two parts the second is the connection and the database stays empty; an empty path leaves
  // the connection empty as well.
  const DatabasePath part = SplitDatabasePath(Q("SQLite > local"));
  EXPECT_EQ(part.connection, Q("local"));
  EXPECT_TRUE(part.database.isEmpty());
  EXPECT_TRUE(SplitDatabasePath(QString()).connection.isEmpty());
}

}  // namespace
