/*
 * Tests the SQL lexer by turning the tokens LexSql or SqlLexer produce into short strings and
 * comparing them with the expected ones for each dialect. Render writes each token as a kind
 * letter with its text, and also checks that the tokens cover the text in order with no gaps and
 * no empty tokens. KindMap writes one letter per character so that lexing line by line can be
 * compared with lexing the whole text. Two parameterized suites cover quoting and command lines.
 * Plain tests cover hint comments, end states, continued and open tokens, and SqlCommandLineBody.
 */
#include <gtest/gtest.h>

#include <vector>

#include "testsupport.h"
#include "util/sqllexer.h"

using namespace qrv;

namespace {

// Decodes the literal as UTF-8 so that cases such as "straße" keep their non-ASCII letters.
QString Q(const char *s) { return QString::fromUtf8(s); }

// Maps each kind to the letter used in the expected strings. The '?' after the switch is returned
// only for a value that matches none of the listed kinds.
char KindLetter(SqlTokenKind k) {
  switch (k) {
    case SqlTokenKind::WhiteSpace: return '_';
    case SqlTokenKind::LineComment: return 'L';
    case SqlTokenKind::BlockComment: return 'B';
    case SqlTokenKind::String: return 'S';
    case SqlTokenKind::QuotedName: return 'Q';
    case SqlTokenKind::DollarBody: return 'D';
    case SqlTokenKind::Word: return 'W';
    case SqlTokenKind::Number: return 'N';
    case SqlTokenKind::Symbol: return 'P';
    case SqlTokenKind::CommandLine: return 'C';
  }
  return '?';
}

// The tokens of a text as "K{text}" joined by spaces, white space left out. Checks on the way that the
// tokens cover the text in order, without gaps.
QString Render(const QString &text, const SqlDialect &d, const SqlLexState &start = SqlLexState(),
               SqlLexState *end = nullptr) {
  std::vector<SqlToken> tokens;
  const SqlLexState e = LexSql(text, d, start, &tokens);
  if (end) *end = e;
  QStringList parts;
  // pos is where the next token must begin. Each token has to start exactly where the one before
  // it ended.
  qsizetype pos = 0;
  for (const SqlToken &t : tokens) {
    EXPECT_EQ(t.start, pos) << text.toStdString();
    // A token of length zero would leave pos unchanged, so it must fail here rather than hide
    // among the other tokens.
    EXPECT_GT(t.length, 0) << text.toStdString();
    pos = t.end();
    // White space still moves pos forward before it is skipped, so a gap next to white space is
    // still caught.
    if (t.kind == SqlTokenKind::WhiteSpace) continue;
    parts << QString(QChar::fromLatin1(KindLetter(t.kind))) + u'{' + text.mid(t.start, t.length) + u'}';
  }
  // The last token must end at the end of the text, which catches text that no token covers.
  EXPECT_EQ(pos, text.size()) << text.toStdString();
  return parts.join(u' ');
}

// One parameterized case: name is what PrintTo shows, and tokens is the expected output of Render.
struct LexCase {
  const char *name;
  SqlDialect dialect;
  const char *text;
  const char *tokens;
};

// Lets gtest print a parameter as its case name instead of the raw bytes of the struct.
void PrintTo(const LexCase &c, std::ostream *os) { *os << c.name; }

// A generic dialect whose command lines must match the letter case of "{$CMD"; the
// MatchCaseLeavesLowerCaseAsSql case uses it.
SqlDialect MatchCase() {
  SqlDialect d = SqlDialect::generic();
  d.commands = SqlDialect::Commands::MatchCase;
  return d;
}

class SqlLexerTokens : public ::testing::TestWithParam<LexCase> {};

TEST_P(SqlLexerTokens, Tokens) {
  const LexCase &c = GetParam();
  // The input text is streamed after the comparison so a failure shows which text it came from.
  EXPECT_EQ(Render(Q(c.text), c.dialect), Q(c.tokens)) << c.text;
}

// In MySQL, "--" starts a comment only when white space or the end of the text follows it. So
// "1--1" gives two '-' symbols, and the standard dialect turns the same text into a comment. Quote
// characters inside a comment or an unclosed string open nothing.
INSTANTIATE_TEST_SUITE_P(
    Quoting, SqlLexerTokens,
    ::testing::Values(
        LexCase{"MysqlBackslashEscapesKeepTheString", SqlDialect::mysql(), "SELECT 'It\\'s -- not a comment';",
                "W{SELECT} S{'It\\'s -- not a comment'} P{;}"},
        LexCase{"MysqlNoBackslashEscapes", SqlDialect::mysql(true), "SELECT 'a\\' -- c",
                "W{SELECT} S{'a\\'} L{-- c}"},
        LexCase{"StandardBackslashIsPlain", SqlDialect::standard(), "SELECT 'a\\' -- c", "W{SELECT} S{'a\\'} L{-- c}"},
        LexCase{"DoubledQuotes", SqlDialect::standard(), "'it''s' \"a\"\"b\"", "S{'it''s'} Q{\"a\"\"b\"}"},
        LexCase{"MysqlDoubleQuotesAreStringsWithEscapes", SqlDialect::mysql(), "\"a\\\"b\" x", "S{\"a\\\"b\"} W{x}"},
        LexCase{"MysqlDashDashNeedsWhiteSpace", SqlDialect::mysql(), "1--1 --\tc", "N{1} P{-} P{-} N{1} L{--\tc}"},
        LexCase{"MysqlDashDashAtEndOfText", SqlDialect::mysql(), "1 --", "N{1} L{--}"},
        LexCase{"StandardDashDashAlwaysComments", SqlDialect::standard(), "1--1", "N{1} L{--1}"},
        LexCase{"MysqlHashComment", SqlDialect::mysql(), "a # b 'c\nd", "W{a} L{# b 'c} W{d}"},
        LexCase{"StandardHashIsASymbol", SqlDialect::standard(), "a #b", "W{a} P{#} W{b}"},
        LexCase{"MysqlBackticks", SqlDialect::mysql(), "`a;``b` x", "Q{`a;``b`} W{x}"},
        LexCase{"StandardBackticksArePlain", SqlDialect::standard(), "`a`", "P{`} W{a} P{`}"},
        LexCase{"MssqlBrackets", SqlDialect::mssql(), "[a]]b -- c] [d]", "Q{[a]]b -- c]} Q{[d]}"},
        LexCase{"StandardBracketsArePlain", SqlDialect::standard(), "[a]", "P{[} W{a} P{]}"},
        LexCase{"SqliteBracketsAndBackticks", SqlDialect::sqlite(), "[a b] `c d` \"e\"", "Q{[a b]} Q{`c d`} Q{\"e\"}"},
        LexCase{"PostgresEscapeStrings", SqlDialect::postgres(), "E'it\\'s', e'x', 'a\\'",
                "S{E'it\\'s'} P{,} S{e'x'} P{,} S{'a\\'}"},
        LexCase{"EscapeStringNeedsItsOwnWord", SqlDialect::postgres(), "type'a\\'", "W{type} S{'a\\'}"},
        LexCase{"PostgresDollarBodies", SqlDialect::postgres(), "$fn$ a; $$ b $fn$ $1 x$y$",
                "D{$fn$ a; $$ b $fn$} P{$} N{1} W{x$y$}"},
        LexCase{"DollarIsPlainWithoutBodies", SqlDialect::mysql(), "$$ a $$", "P{$} P{$} W{a} P{$} P{$}"},
        LexCase{"PostgresNestedComments", SqlDialect::postgres(), "/* a /* b */ c */ x", "B{/* a /* b */ c */} W{x}"},
        LexCase{"MssqlNestedComments", SqlDialect::mssql(), "/*/**/*/x", "B{/*/**/*/} W{x}"},
        LexCase{"StandardCommentsDoNotNest", SqlDialect::standard(), "/* a /* b */ c */",
                "B{/* a /* b */} W{c} P{*} P{/}"},
        LexCase{"OracleAlternativeQuotes", SqlDialect::oracle(), "q'[it's]' Nq'!a'b!' q'{x}'", "S{q'[it's]'} S{Nq'!a'b!'} S{q'{x}'}"},
        LexCase{"QuoteInsideCommentOpensNothing", SqlDialect::standard(), "/* it's */ 'a' -- don't",
                "B{/* it's */} S{'a'} L{-- don't}"},
        LexCase{"UnclosedStringRunsToTheEnd", SqlDialect::standard(), "x 'abc; -- y", "W{x} S{'abc; -- y}"},
        LexCase{"WordsAndNumbers", SqlDialect::standard(), "a1_b 1.5e-3 .5 0x1F 3.t", "W{a1_b} N{1.5e-3} N{.5} N{0x1F} N{3} P{.} W{t}"},
        LexCase{"NonAsciiLetters", SqlDialect::standard(), "straße>=1", "W{straße} P{>} P{=} N{1}"}));

// A command line is "{$CMD", then white space other than a line break, and it runs to the last '}'
// on its line that comes before any "--". Without a brace on the line, or in text that is already
// a string, name, dollar body or comment, the same characters lex as plain SQL.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, SqlLexerTokens,
    ::testing::Values(
        LexCase{"SqlAfterACommandLineIsLexed", SqlDialect::generic(), "{$CMD CONNECT x} SELECT 'a;b'",
                "C{{$CMD CONNECT x}} W{SELECT} S{'a;b'}"},
        LexCase{"StringAfterACommandLineKeepsItsDashes", SqlDialect::generic(), "{$CMD DISCONNECT} SELECT '--x' AS c",
                "C{{$CMD DISCONNECT}} W{SELECT} S{'--x'} W{AS} W{c}"},
        LexCase{"CommandLineEndsAtTheLastBraceOfItsLine", SqlDialect::generic(), "{$CMD A {b} c} d\n}",
                "C{{$CMD A {b} c}} W{d} P{}}"},
        LexCase{"TrailingLineCommentStaysAComment", SqlDialect::generic(), "{$CMD CONNECT x} -- note }",
                "C{{$CMD CONNECT x}} L{-- note }}"},
        LexCase{"QuotesInsideACommandLineOpenNothing", SqlDialect::generic(), "{$CMD SHELLEXEC it's} 'a'",
                "C{{$CMD SHELLEXEC it's}} S{'a'}"},
        LexCase{"CommandTextInStringIsAString", SqlDialect::generic(), "SELECT 'see {$CMD CONNECT \"x\"} here'",
                "W{SELECT} S{'see {$CMD CONNECT \"x\"} here'}"},
        LexCase{"CommandTextInQuotedNameAndDollarBody", SqlDialect::postgres(), "\"{$CMD A}\" $$ {$CMD B} $$",
                "Q{\"{$CMD A}\"} D{$$ {$CMD B} $$}"},
        LexCase{"CommandTextInComments", SqlDialect::generic(), "/* {$CMD A} */ -- {$CMD B}",
                "B{/* {$CMD A} */} L{-- {$CMD B}}"},
        LexCase{"IgnoreCaseFindsLowerCase", SqlDialect::generic(), "{$cmd connect x}", "C{{$cmd connect x}}"},
        LexCase{"MatchCaseLeavesLowerCaseAsSql", MatchCase(), "{$cmd x}", "P{{} P{$} W{cmd} W{x} P{}}"},
        LexCase{"NoCommandsAtAll",
                [] {
                  // The dialect is built inside a lambda because the case needs an expression. It
                  // starts from a default SqlDialect with command lines turned off.
                  SqlDialect d;
                  d.commands = SqlDialect::Commands::None;
                  return d;
                }(),
                "{$CMD x}", "P{{} P{$} W{CMD} W{x} P{}}"},
        LexCase{"NoWhiteSpaceAfterCmd", SqlDialect::generic(), "{$CMD} {$CMDX}", "P{{} P{$} W{CMD} P{}} P{{} P{$} W{CMDX} P{}}"},
        LexCase{"LineBreakAfterCmdIsNoCommandLine", SqlDialect::generic(), "{$CMD\nx}", "P{{} P{$} W{CMD} W{x} P{}}"},
        LexCase{"NoClosingBraceOnTheLine", SqlDialect::generic(), "{$CMD a {$CMD b\n}", "P{{} P{$} W{CMD} W{a} P{{} P{$} W{CMD} W{b} P{}}"},
        LexCase{"BraceOnlyAfterALineComment", SqlDialect::generic(), "{$CMD a -- }", "P{{} P{$} W{CMD} W{a} L{-- }}"}));

TEST(SqlLexer, HintCommentsAreMarked) {
  const struct {
    SqlDialect dialect;
    const char *text;
    bool hint;
  } cases[] = {
      {SqlDialect::mysql(), "/*!40101 SET NAMES utf8 */", true},
      {SqlDialect::mysql(), "/*+ INDEX(t) */", true},
      {SqlDialect::oracle(), "/*+ FULL(t) */", true},
      {SqlDialect::mysql(), "/* plain */", false},
      {SqlDialect::postgres(), "/*! plain here */", false},
  };
  for (const auto &c : cases) {
    std::vector<SqlToken> tokens;
    LexSql(Q(c.text), c.dialect, SqlLexState(), &tokens);
    // ASSERT leaves the test as soon as a text is not a single token, so tokens[0] is never read
    // from an empty vector.
    ASSERT_EQ(tokens.size(), 1u) << c.text;
    EXPECT_EQ(tokens[0].kind, SqlTokenKind::BlockComment) << c.text;
    EXPECT_EQ(tokens[0].hint, c.hint) << c.text;
  }
}

TEST(SqlLexer, UnclosedCommentIsCodeWhenTheWholeTextIsKnown) {
  const QString text = Q("a /* b 'c' /* d */ e /* f");
  std::vector<SqlToken> tokens;
  SqlLexer lx(text, SqlDialect::standard());
  lx.setUnclosedCommentIsCode(true);
  QStringList got;
  SqlToken t;
  while (lx.next(&t))
    if (t.kind != SqlTokenKind::WhiteSpace) got << QString(QChar::fromLatin1(KindLetter(t.kind)));
  // The first comment closes at the only "*/"; the last "/*" has none after it and is plain.
  EXPECT_EQ(got.join(QString()), Q("WBWPPW"));
  EXPECT_EQ(lx.state(), SqlLexState());
  // Without the whole text the last comment runs to the end and stays open.
  SqlLexState end;
  EXPECT_EQ(Render(text, SqlDialect::standard(), SqlLexState(), &end), Q("W{a} B{/* b 'c' /* d */} W{e} B{/* f}"));
  EXPECT_EQ(end.in, SqlLexState::In::BlockComment);
}

// End states of single lines: what the next line starts in.
TEST(SqlLexer, EndStates) {
  using In = SqlLexState::In;
  // quote is the character that closes the open token, so it is ']' for an MSSQL bracket and '>'
  // for Oracle's "q'<". escapes tells whether a backslash escapes, depth counts open nested
  // comments, and tag holds the dollar tag.
  const struct {
    const char *name;
    SqlDialect dialect;
    const char *line;
    In in;
    char16_t quote;
    bool escapes;
    int depth;
    const char *tag;
  } cases[] = {
      {"Code", SqlDialect::standard(), "SELECT 1 -- c", In::Code, 0, false, 0, ""},
      {"BlockComment", SqlDialect::standard(), "a /* b", In::BlockComment, 0, false, 1, ""},
      {"NestedComment", SqlDialect::postgres(), "/* a /* b", In::BlockComment, 0, false, 2, ""},
      {"String", SqlDialect::standard(), "'abc", In::String, u'\'', false, 0, ""},
      {"MysqlStringWithEscapes", SqlDialect::mysql(), "x = \"ab", In::String, u'"', true, 0, ""},
      {"BackslashAtLineEnd", SqlDialect::mysql(), "'ab\\", In::String, u'\'', true, 0, ""},
      {"EscapeString", SqlDialect::postgres(), "E'ab", In::String, u'\'', true, 0, ""},
      {"QuotedName", SqlDialect::standard(), "\"ab", In::QuotedName, u'"', false, 0, ""},
      {"Bracket", SqlDialect::mssql(), "[ab", In::QuotedName, u']', false, 0, ""},
      {"DollarBody", SqlDialect::postgres(), "AS $fn$ BEGIN", In::DollarBody, 0, false, 0, "$fn$"},
      {"OracleAlternative", SqlDialect::oracle(), "q'<a", In::String, u'>', false, 0, ""},
      {"ClosedAtLineEnd", SqlDialect::postgres(), "$$ a $$", In::Code, 0, false, 0, ""},
  };
  for (const auto &c : cases) {
    // Only the end state is needed here, so no token vector is passed.
    const SqlLexState s = LexSql(Q(c.line), c.dialect);
    EXPECT_EQ(s.in, c.in) << c.name;
    EXPECT_EQ(s.quote, c.quote) << c.name;
    EXPECT_EQ(s.escapes, c.escapes) << c.name;
    EXPECT_EQ(s.depth, c.depth) << c.name;
    EXPECT_EQ(s.tag, Q(c.tag)) << c.name;
  }
}

// Per character of a text: the letter of its token kind, upper case where a token other than white space
// starts. Line breaks are left out (line-by-line lexing never sees them).
QString KindMap(const QString &text, const std::vector<SqlToken> &tokens, qsizetype offset, QString map) {
  // Each token is written at offset plus its own position, which lets tokens from one line be
  // placed inside the map of the whole text.
  for (const SqlToken &t : tokens)
    for (qsizetype i = t.start; i < t.end(); ++i) {
      const char k = KindLetter(t.kind);
      // A continued token started on an earlier line. Its first character is written in lower case
      // so that "'a\n'" maps to "Ss|s" both when the whole text is lexed and when it is lexed line
      // by line.
      const bool first = i == t.start && !t.continued && t.kind != SqlTokenKind::WhiteSpace;
      map[offset + i] = first ? QChar::fromLatin1(k) : QChar::fromLatin1(k).toLower();
    }
  // Line breaks become '|' in both maps, because lexing line by line never produces tokens that
  // cover them.
  for (qsizetype i = 0; i < text.size(); ++i)
    if (text.at(i) == u'\n') map[i] = u'|';
  return map;
}

// Lexing line by line from each line's start state gives the tokens of lexing the whole text.
TEST(SqlLexer, LineByLineAgreesWithTheWholeText) {
  const struct {
    const char *name;
    SqlDialect dialect;
    const char *text;
  } cases[] = {
      {"CommentOverLines", SqlDialect::standard(), "a /* b\nc 'd\n*/ e 'f\ng' h"},
      {"NestedOverLines", SqlDialect::postgres(), "/* a\n/* b */\nc */ d\n$x$\n'y'\n$x$ z"},
      {"MysqlEscapedLineBreak", SqlDialect::mysql(), "'a\\\n' b # c\n`d\ne` f"},
      {"Brackets", SqlDialect::mssql(), "[a\nb]]\nc] -- d\n{$CMD CONNECT x} 'y'"},
      {"OracleAlternative", SqlDialect::oracle(), "q'[a\n]b\n]' c"},
      {"StringWithDoubledQuoteAtLineEnd", SqlDialect::standard(), "'a''\n'' b' c"},
  };
  for (const auto &c : cases) {
    const QString text = Q(c.text);
    std::vector<SqlToken> tokens;
    const SqlLexState wholeEnd = LexSql(text, c.dialect, SqlLexState(), &tokens);
    // The map starts as all '?', so any character that no token covers stays '?' and shows up in a
    // mismatch.
    const QString whole = KindMap(text, tokens, 0, QString(text.size(), u'?'));
    QString perLine(text.size(), u'?');
    SqlLexState state;
    qsizetype offset = 0;
    // Splitting drops the '\n', so offset adds 1 to step over each line break.
    for (const QString &line : text.split(u'\n')) {
      tokens.clear();
      // Each line starts from the end state of the line before it, the way an editor would lex
      // lines one at a time.
      state = LexSql(line, c.dialect, state, &tokens);
      perLine = KindMap(text, tokens, offset, perLine);
      offset += line.size() + 1;
    }
    EXPECT_EQ(perLine, whole) << c.name;
    // The end states must match too, not just the kind maps.
    EXPECT_EQ(state, wholeEnd) << c.name;
  }
}

// Starting inside a ' string, "b' x 'c" gives five tokens: "b'" closes the carried string, then
// white space, x, white space, and "'c", which opens a new string that stays open.
TEST(SqlLexer, ContinuedAndOpenTokens) {
  SqlLexState start;
  start.in = SqlLexState::In::String;
  start.quote = u'\'';
  std::vector<SqlToken> tokens;
  const SqlLexState end = LexSql(Q("b' x 'c"), SqlDialect::standard(), start, &tokens);
  ASSERT_EQ(tokens.size(), 5u);
  EXPECT_TRUE(tokens[0].continued);
  EXPECT_FALSE(tokens[0].open);
  EXPECT_EQ(tokens[0].length, 2);
  EXPECT_EQ(tokens[4].kind, SqlTokenKind::String);
  EXPECT_TRUE(tokens[4].open);
  EXPECT_FALSE(tokens[4].continued);
  EXPECT_EQ(end.in, SqlLexState::In::String);
}

// The body is the text between "{$CMD" and the closing brace, trimmed at both ends. With only
// white space inside, the result is an empty view.
TEST(SqlLexer, CommandLineBody) {
  EXPECT_EQ(SqlCommandLineBody(u"{$CMD  CONNECT \"a > b\" }"), QStringView(u"CONNECT \"a > b\""));
  EXPECT_EQ(SqlCommandLineBody(u"{$cmd\t}"), QStringView());
}

}  // namespace
