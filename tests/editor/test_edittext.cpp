/*
 * Checks the editor's pure text helpers: toggling "-- " line comments, quoting and unquoting SQL
 * string literals, turning SQL into a program string constant, the indentation carried over on
 * Enter, finding the word at an index, and stepping through recorded changed lines. Most groups
 * are table-driven: a case struct feeds a parameterised test, and a PrintTo overload makes gtest
 * show each case by its name rather than its bytes.
 */
#include <gtest/gtest.h>

#include "editor/edittext.h"
#include "testsupport.h"

using namespace qrv;

namespace {

// Reads the literals as UTF-8 so that non-ASCII cases such as "größe_1" reach the code as the
// intended characters.
QString Q(const char *s) { return QString::fromUtf8(s); }

struct TextCase {
  const char *name;
  const char *in;
  const char *out;
};

// Found by gtest through argument lookup, so failure messages and generated test names show the
// case name.
void PrintTo(const TextCase &c, std::ostream *os) { *os << c.name; }

class ToggleCommentTest : public ::testing::TestWithParam<TextCase> {};

// Each case calls ToggleComment once. In the table, the marker is removed only when every
// non-blank line starts with "-- " after its indentation; otherwise "-- " goes before every line,
// blank ones included, and CRLF or LF breaks come back as they went in.
TEST_P(ToggleCommentTest, Text) { EXPECT_EQ(ToggleComment(Q(GetParam().in)), Q(GetParam().out)); }

INSTANTIATE_TEST_SUITE_P(
    Lines, ToggleCommentTest,
    ::testing::Values(
        TextCase{"MixedLinesAllCommented", "a\r\n-- b\r\nc", "-- a\r\n-- b\r\n-- c"},
        TextCase{"AllCommentedUncommented", "-- a\r\n-- b\r\n-- c", "a\r\nb\r\nc"},
        TextCase{"NoSpaceCountsAsUncommented", "--x", "-- --x"},
        TextCase{"IndentedMarkerRemovedBlanksKept", "  -- a\r\n\t-- b", "  a\r\n\tb"},
        TextCase{"OnlyDashesLineKeepsItsLine", "--\r\nSELECT 1", "-- --\r\n-- SELECT 1"},
        TextCase{"OnlyDashesNeverMergesWhenRemoving", "-- --\r\n-- SELECT 1", "--\r\nSELECT 1"},
        TextCase{"BlankLinesIgnoredForTheChoice", "-- a\r\n\r\n-- b\r\n", "a\r\n\r\nb\r\n"},
        TextCase{"BlankLinesCommentedWhenAdding", "a\r\n\r\nb\r\n", "-- a\r\n-- \r\n-- b\r\n"},
        TextCase{"LfLinesStayLf", "a\nb", "-- a\n-- b"},
        TextCase{"DoubleMarkerRemovedWhole", "-- -- a", "a"}));

// Toggling twice gives back text whose lines start uncommented. The "--\r\nz" input depends on a
// bare "--" counting as uncommented and on "-- --" coming back as "--".
TEST(ToggleCommentTest, TwiceGivesBackUncommentedText) {
  for (const char *t : {"SELECT 1\r\nFROM t", "  x\r\n\ty", "--\r\nz"}) {
    EXPECT_EQ(ToggleComment(ToggleComment(Q(t))), Q(t)) << t;
  }
}

// QuoteText doubles inner quotes and wraps the text in quotes. DeQuoteText strips only a pair of
// outer quotes, so "abc" and a lone "'" come back unchanged, and in "'a'b'" the single inner quote
// is dropped too.
TEST(QuoteTest, QuoteAndDeQuote) {
  EXPECT_EQ(QuoteText(Q("it's")), Q("'it''s'"));
  EXPECT_EQ(QuoteText(Q("")), Q("''"));
  EXPECT_EQ(DeQuoteText(Q("'it''s'")), Q("it's"));
  EXPECT_EQ(DeQuoteText(Q("abc")), Q("abc"));
  EXPECT_EQ(DeQuoteText(Q("'")), Q("'"));
  EXPECT_EQ(DeQuoteText(Q("''")), Q(""));
  EXPECT_EQ(DeQuoteText(Q("'a'b'")), Q("ab"));
  // The round trip also holds for text that already contains runs of quotes.
  for (const char *t : {"it's", "''", "a''''b", "plain"}) EXPECT_EQ(DeQuoteText(QuoteText(Q(t))), Q(t)) << t;
}

// Each line becomes a quoted literal ending in a space and #13#10, followed by " +" and CRLF.
// Trailing blanks are trimmed, so "'x'   " keeps one space, inner quotes are doubled, a final
// break adds no empty line, and LF input gives the same result as CRLF.
TEST(SqlToProgramStringTest, Lines) {
  EXPECT_EQ(SqlToProgramString(Q("SELECT *\r\nFROM t")), Q("'SELECT * '#13#10 +\r\n'FROM t '#13#10 +\r\n"));
  EXPECT_EQ(SqlToProgramString(Q("WHERE a = 'x'   \r\n")), Q("'WHERE a = ''x'' '#13#10 +\r\n"));
  EXPECT_EQ(SqlToProgramString(Q("a\nb")), Q("'a '#13#10 +\r\n'b '#13#10 +\r\n"));
}

// The result is the run of tabs and spaces at the start of the line, cut at the caret: with the
// caret at 1 only one tab is kept, and a line with no leading blank gives an empty string.
TEST(EnterIndentationTest, RunUpToCaret) {
  EXPECT_EQ(EnterIndentation(u"\t\tSELECT", 8), Q("\t\t"));
  EXPECT_EQ(EnterIndentation(u"\t\tSELECT", 1), Q("\t"));
  EXPECT_EQ(EnterIndentation(u"  \tx", 4), Q("  \t"));
  EXPECT_EQ(EnterIndentation(u"SELECT", 3), Q(""));
  EXPECT_EQ(EnterIndentation(u"", 0), Q(""));
}

struct WordCase {
  const char *name;
  const char *line;
  int index;
  // Read together with the flag from WordAt: when start is below zero, length is not checked.
  int start;  // -1: no word
  int length;
};

void PrintTo(const WordCase &c, std::ostream *os) { *os << c.name; }

class WordAtTest : public ::testing::TestWithParam<WordCase> {};

TEST_P(WordAtTest, Bounds) {
  const WordCase &c = GetParam();
  // Preset so that a found result is judged only on what WordAt wrote into start and length.
  int start = -1, length = 0;
  const QString line = Q(c.line);
  const bool found = WordAt(line, c.index, &start, &length);
  if (c.start < 0) {
    EXPECT_FALSE(found);
  } else {
    ASSERT_TRUE(found);
    EXPECT_EQ(start, c.start);
    EXPECT_EQ(length, c.length);
  }
}

// "select col_1, x FROM t": the character under the pointer decides, whichever half of it was hit.
INSTANTIATE_TEST_SUITE_P(Words, WordAtTest,
                         ::testing::Values(WordCase{"FirstCharacterOfWord", "select col_1, x", 7, 7, 5},
                                           WordCase{"LastCharacterOfWord", "select col_1, x", 11, 7, 5},
                                           WordCase{"FirstCharacterOfLine", "select col_1, x", 0, 0, 6},
                                           WordCase{"CommaAfterWordTakesWordBefore", "select col_1, x", 12, 7, 5},
                                           WordCase{"BlankAfterCommaNoWord", "select col_1, x", 13, -1, 0},
                                           WordCase{"PastEndTakesLastWord", "select col_1, x", 15, 14, 1},
                                           WordCase{"NonAsciiLetters", "größe_1 x", 2, 0, 7},
                                           WordCase{"EmptyLine", "", 0, -1, 0}));

TEST(ChangeLinesTest, InOrderOfRecording) {
  const QList<int> record{10, 3, 7};
  EXPECT_EQ(NextChangeLine(record, 1), 10);
  EXPECT_EQ(NextChangeLine(record, 10), -1);
  EXPECT_EQ(NextChangeLine(record, 5), 10);
  EXPECT_EQ(PrevChangeLine(record, 12), 7);
  EXPECT_EQ(PrevChangeLine(record, 5), 3);
  EXPECT_EQ(PrevChangeLine(record, 3), -1);
  EXPECT_EQ(NextChangeLine({}, 0), -1);
}

}  // namespace
