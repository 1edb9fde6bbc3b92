/*
 * Checks the find and replace logic behind the find panel. DoFindRegEx turns a find text and
 * TFindOptions into a list of matches; NextMatch and PrevMatch pick one of them relative to a
 * caret; ReplaceAllText and ReplaceNextInText rewrite a text and report where and whether anything
 * changed. PreparePattern escapes a plain find text, and the final tests check that plain search
 * finds exactly what its escaped expression finds. Matches are compared as (start, length) pairs
 * in UTF-16 units.
 */
#include <gtest/gtest.h>

#include <vector>

#include "editor/findtext.h"
#include "testsupport.h"

using namespace qrv;

namespace {

QString Q(const char *s) { return QString::fromUtf8(s); }

struct FindCase {
  const char *name;
  const char *find;
  const char *text;
  TFindOptions options;
  // Every expected match, in text order.
  std::vector<std::pair<int, int>> matches;  // start, length
};

void PrintTo(const FindCase &c, std::ostream *os) { *os << c.name; }

class FindTest : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindTest, Matches) {
  const FindCase &c = GetParam();
  QString error;
  std::vector<std::pair<int, int>> got;
  // The match fields are converted to int so they can be compared with the table's pairs.
  for (const RegexMatch &m : DoFindRegEx(Q(c.find), Q(c.text), c.options, &error))
    got.emplace_back(int(m.start), int(m.length));
  EXPECT_EQ(got, c.matches);
  // A valid pattern must leave the error text empty.
  EXPECT_TRUE(error.isEmpty()) << error.toStdString();
}

// Only the three flags under test are set; every other field, including WrapAround, keeps its
// default.
TFindOptions Opt(bool caseSens, bool regex, bool wholeWord) {
  TFindOptions o;
  o.CaseSensitive = caseSens;
  o.RegEx = regex;
  o.WholeWord = wholeWord;
  return o;
}

// For whole words, a match is rejected when a word character touches either end, even if the find
// text itself starts or ends with a symbol: "x@id", "ba(" and "a(b" are skipped, while "(id)" and
// "a(.b" are found. The regex option turns the whole-word flag off. In regex mode "." also matches
// line breaks, "^" matches after every break, and an empty match is never reported.
INSTANTIATE_TEST_SUITE_P(
    Options, FindTest,
    ::testing::Values(
        FindCase{"IgnoresCase", "id", "ID idx Id", Opt(false, false, false), {{0, 2}, {3, 2}, {7, 2}}},
        FindCase{"CaseSensitive", "id", "ID idx id", Opt(true, false, false), {{3, 2}, {7, 2}}},
        FindCase{"WholeWordId", "id", "id idx xid id_ (id)", Opt(false, false, true), {{0, 2}, {16, 2}}},
        FindCase{"WholeWordAtId", "@id", "@id @idx x@id (@id)", Opt(false, false, true), {{0, 3}, {15, 3}}},
        FindCase{"WholeWordEndingInSymbol", "a(", "a( ba( a(.b a(b", Opt(false, false, true), {{0, 2}, {7, 2}}},
        FindCase{"WholeWordIgnoredForRegex", "id", "id idx", Opt(false, true, true), {{0, 2}, {3, 2}}},
        FindCase{"MetacharactersLiteral", "a.b*", "a.b* axb", Opt(false, false, false), {{0, 4}}},
        FindCase{"DotMatchesLineBreaks", "a.b", "a\nb", Opt(false, true, false), {{0, 3}}},
        FindCase{"CaretAtLineStarts", "^x", "x\r\nx", Opt(false, true, false), {{0, 1}, {3, 1}}},
        FindCase{"EmptyMatchesSkipped", "x*", "axxbx", Opt(false, true, false), {{1, 2}, {4, 1}}},
        FindCase{"EmptyFindTextFindsNothing", "", "abc", Opt(false, false, false), {}}));

// A pattern that does not compile gives no matches and a message. The next call with the option
// off leaves the error empty, so each call resets it.
TEST(FindTest, InvalidPatternFindsNothingAndSaysWhy) {
  QString error;
  EXPECT_TRUE(DoFindRegEx(Q("a(b"), Q("a(b"), Opt(false, true, false), &error).isEmpty());
  EXPECT_FALSE(error.isEmpty());
  // The same text without the regular-expression option is a plain text.
  EXPECT_EQ(DoFindRegEx(Q("a(b"), Q("a(b"), Opt(false, false, false), &error).size(), 1);
  EXPECT_TRUE(error.isEmpty());
}

// With both flags set "a.b" is kept as it is; with both cleared its dot is escaped.
TEST(FindTest, PreparePatternEscapesUnlessRegex) {
  EXPECT_EQ(PreparePattern(Q("a.b"), true, true), Q("a.b"));
  EXPECT_EQ(PreparePattern(Q("a.b"), false, false), Q("a\\.b"));
}

QList<RegexMatch> Matches(const char *find, const char *text) {
  return DoFindRegEx(Q(find), Q(text), TFindOptions());
}

// caret is a text offset. next and prev are indexes into the match list, or -1, and each flag
// tells whether the search had to wrap past an end.
struct StepCase {
  const char *name;
  qsizetype caret;
  bool wrap;
  int next;
  bool nextWrapped;
  int prev;
  bool prevWrapped;
};

void PrintTo(const StepCase &c, std::ostream *os) { *os << c.name; }

class FindStepTest : public ::testing::TestWithParam<StepCase> {};

// "ab ab ab": matches start at 0, 3 and 6.
TEST_P(FindStepTest, NextAndPrevious) {
  const StepCase &c = GetParam();
  const QList<RegexMatch> m = Matches("ab", "ab ab ab");
  ASSERT_EQ(m.size(), 3);
  const TFindStep n = NextMatch(m, c.caret, c.wrap);
  EXPECT_EQ(n.Index, c.next);
  EXPECT_EQ(n.Wrapped, c.nextWrapped);
  const TFindStep p = PrevMatch(m, c.caret, c.wrap);
  EXPECT_EQ(p.Index, c.prev);
  EXPECT_EQ(p.Wrapped, c.prevWrapped);
}

INSTANTIATE_TEST_SUITE_P(Wrap, FindStepTest,
                         ::testing::Values(StepCase{"AtStart", 0, true, 0, false, 2, true},
                                           StepCase{"AfterFirst", 2, true, 1, false, 0, false},
                                           StepCase{"AtSecondStart", 3, true, 1, false, 0, false},
                                           StepCase{"AfterLastWraps", 8, true, 0, true, 2, false},
                                           StepCase{"AfterLastNoWrap", 8, false, -1, false, 2, false},
                                           StepCase{"AtStartNoWrap", 0, false, 0, false, -1, false}));

// With an empty list both directions give -1, even with wrap-around on.
TEST(FindStepTest, NoMatchesGoNowhere) {
  EXPECT_EQ(NextMatch({}, 0, true).Index, -1);
  EXPECT_EQ(PrevMatch({}, 5, true).Index, -1);
}

// F3 run again and again from the end of the selected match never stays on one match.
TEST(FindStepTest, RepeatedNextVisitsEveryMatchAndWraps) {
  // Moving the caret to each match's end before the next call lands on the following match, and
  // the fourth call wraps back to index 0.
  const QList<RegexMatch> m = Matches("a", "a a a");
  qsizetype caret = 0;
  std::vector<int> visited;
  for (int k = 0; k < 4; ++k) {
    const TFindStep s = NextMatch(m, caret, true);
    ASSERT_GE(s.Index, 0);
    visited.push_back(s.Index);
    caret = m[s.Index].end();
  }
  EXPECT_EQ(visited, (std::vector<int>{0, 1, 2, 0}));
}

// \t, \r and \n become tab, CR and LF; any other text, "$1" included, is left alone.
TEST(UnescapeFindTextTest, Escapes) {
  EXPECT_EQ(UnescapeFindText(Q("a\\tb\\r\\nc")), Q("a\tb\r\nc"));
  EXPECT_EQ(UnescapeFindText(Q("plain $1")), Q("plain $1"));
}

struct ReplaceCase {
  const char *name;
  const char *text;
  const char *find;
  const char *replace;
  TFindOptions options;
  const char *all;   // after Replace All
  const char *next;  // after Replace Next from offset 0
};

void PrintTo(const ReplaceCase &c, std::ostream *os) { *os << c.name; }

class ReplaceTest : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceTest, AllAndNextAgree) {
  const ReplaceCase &c = GetParam();
  // Both results come from one table, so Replace All and Replace Next must agree on what counts as
  // a match and on how the replacement is read.
  const TReplaceResult all = ReplaceAllText(Q(c.text), Q(c.find), Q(c.replace), c.options);
  EXPECT_EQ(all.Text, Q(c.all));
  EXPECT_TRUE(all.Error.isEmpty());
  const TReplaceResult next = ReplaceNextInText(Q(c.text), 0, Q(c.find), Q(c.replace), c.options);
  EXPECT_EQ(next.Text, Q(c.next));
  EXPECT_TRUE(next.Replaced);
}

// In regex mode the replacement has \t turned into a tab, $2 and ${1} read as groups and $$ read
// as a dollar: "$2$$${1}" on "k=1" gives "1$k". In plain mode the replacement goes in exactly as
// typed. Replace Next from offset 0 changes only the first match.
INSTANTIATE_TEST_SUITE_P(
    Replacements, ReplaceTest,
    ::testing::Values(
        ReplaceCase{"TabInRegexMode", "a-b a-b", "-", "\\t", Opt(false, true, false), "a\tb a\tb", "a\tb a-b"},
        ReplaceCase{"EscapesLiteralInPlainMode", "a-b", "-", "\\t", Opt(false, false, false), "a\\tb", "a\\tb"},
        ReplaceCase{"GroupsInRegexMode", "k=1 k=2", "(\\w)=(\\d)", "$2$$${1}", Opt(false, true, false),
                    "1$k 2$k", "1$k k=2"},
        ReplaceCase{"DollarLiteralInPlainMode", "price", "price", "$1 $$", Opt(false, false, false), "$1 $$",
                    "$1 $$"},
        ReplaceCase{"WholeWordReplacesOnlyWords", "id idx @id", "id", "key", Opt(false, false, true),
                    "key idx @key", "key idx @id"},
        ReplaceCase{"CaretAnchorsAtLineStarts", "ab\r\nab", "^a", "X", Opt(false, true, false), "Xb\r\nXb",
                    "Xb\r\nab"},
        ReplaceCase{"CaseSensitive", "Ab ab", "ab", "x", Opt(true, false, false), "Ab x", "Ab x"}));

// When the pattern does not compile, neither call changes the text, and both set Replaced to false
// and report an error.
TEST(ReplaceTest, InvalidPatternReplacesNothingAndSaysWhy) {
  const TReplaceResult all = ReplaceAllText(Q("a(b"), Q("a(b"), Q("x"), Opt(false, true, false));
  EXPECT_FALSE(all.Replaced);
  EXPECT_EQ(all.Text, Q("a(b"));
  EXPECT_FALSE(all.Error.isEmpty());
  const TReplaceResult next = ReplaceNextInText(Q("a(b"), 0, Q("a(b"), Q("x"), Opt(false, true, false));
  EXPECT_FALSE(next.Replaced);
  EXPECT_EQ(next.Text, Q("a(b"));
  EXPECT_FALSE(next.Error.isEmpty());
}

TEST(ReplaceTest, NextStartsAtSelectionAndWraps) {
  TFindOptions o;
  // Offset 1 lies inside the first match, so the match at 3 is replaced. Start and Length then
  // describe the inserted "X".
  const TReplaceResult r = ReplaceNextInText(Q("ab ab"), 1, Q("ab"), Q("X"), o);
  EXPECT_EQ(r.Text, Q("ab X"));
  EXPECT_EQ(r.Start, 3);
  EXPECT_EQ(r.Length, 1);
  // From offset 4 no later match starts, so the search wraps and replaces the first one; with
  // WrapAround off nothing is replaced.
  const TReplaceResult wrapped = ReplaceNextInText(Q("ab ab"), 4, Q("ab"), Q("X"), o);
  EXPECT_EQ(wrapped.Text, Q("X ab"));
  o.WrapAround = false;
  EXPECT_FALSE(ReplaceNextInText(Q("ab ab"), 4, Q("ab"), Q("X"), o).Replaced);
}

TEST(ReplaceTest, EmptyMatchesAreNotReplaced) {
  // "x*" matches only empty strings in "abc", so the text is unchanged and Replaced stays false.
  const TReplaceResult all = ReplaceAllText(Q("abc"), Q("x*"), Q("-"), Opt(false, true, false));
  EXPECT_FALSE(all.Replaced);
  EXPECT_EQ(all.Text, Q("abc"));
}

}  // namespace

namespace {

// A plain find text lists only the places of its matches; they are the places the same text finds as an
// escaped regular expression, lone surrogates and pairs included, and Replace Next still replaces there.
TEST(FindTest, PlainTextFindsTheSamePlacesAsItsEscapedExpression) {
  // A lone low surrogate is not a whole character, yet plain search must still find it by its
  // UTF-16 unit, just as the escaped expression does.
  const QChar lo(char16_t(0xDC00));
  const QList<std::pair<QString, QString>> cases = {
      {Q("a.b"), Q("a.b axb A.B a.b")},
      {Q("😀"), Q("x😀😀y😀")},
      {QString(lo), QString(lo) + Q("😀") + lo},
      {Q("ab"), Q("ababab")},
      {Q("zz"), Q("abc")},
  };
  for (const auto &[find, text] : cases) {
    SCOPED_TRACE(find.toStdString());
    const QList<RegexMatch> plain = DoFindRegEx(find, text, Opt(false, false, false));
    const QList<RegexMatch> regex = DoFindRegEx(Regex::escape(find), text, Opt(false, true, false));
    ASSERT_EQ(plain.size(), regex.size());
    for (qsizetype i = 0; i < plain.size(); ++i) {
      EXPECT_EQ(plain[i].start, regex[i].start);
      EXPECT_EQ(plain[i].length, regex[i].length);
    }
  }
  // Case is ignored, so "A.B" is found, while the dot is literal, so "axb" is not: three matches.
  EXPECT_EQ(DoFindRegEx(Q("a.b"), Q("a.b axb A.B a.b"), Opt(false, false, false)).size(), 3);
}

TEST(ReplaceTest, ReplaceAllKeepsLoneSurrogatesAndEmptiesUnsetGroups) {
  // A lone high surrogate at both ends of the text.
  const QChar hi(char16_t(0xD83D));
  const QString text = QString(hi) + Q("=1 x=") + hi;
  // "=1" has no group 1 because the surrogate before it is not a word character, so it becomes
  // "[|1]". In "x=" followed by the surrogate, "." takes the lone unit, which is copied unchanged
  // into the output.
  const TReplaceResult all = ReplaceAllText(text, Q("(\\w)?=(.)"), Q("[$1|$2]"), Opt(false, true, false));
  EXPECT_TRUE(all.Replaced);
  EXPECT_EQ(all.Text, QString(hi) + Q("[|1] [x|") + hi + Q("]"));
  // With no match at all, the text comes back as it was and Replaced is false.
  const TReplaceResult none = ReplaceAllText(text, Q("zz"), Q("y"), Opt(false, false, false));
  EXPECT_FALSE(none.Replaced);
  EXPECT_EQ(none.Text, text);
}

}  // namespace
