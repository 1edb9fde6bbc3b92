/*
 * Tests release handling: ordering TReleaseVersion triples of major, minor and build field by
 * field, deriving the running release from version text and a build number, reading a release from
 * a history heading, collecting changes newer than the running release from a history page, and
 * deciding from day numbers when the automatic check is due. Each part is table-driven through
 * parameterized suites whose case names become test names.
 */
#include <gtest/gtest.h>

#include <optional>

#include "testsupport.h"
#include "update/releaseversion.h"

using namespace qrv;

namespace {

// Shorthand for turning a UTF-8 literal into a QString.
QString Q(const char *s) { return QString::fromUtf8(s); }

// --- comparing releases ---

struct CompareCase {
  const char *name;
  TReleaseVersion older, newer;
};
void PrintTo(const CompareCase &c, std::ostream *os) { *os << c.name; }

class ReleaseOrderTest : public ::testing::TestWithParam<CompareCase> {};

// Checks <, > and <= together, so all three operators must agree on the order.
TEST_P(ReleaseOrderTest, OlderIsBelowNewer) {
  const CompareCase &c = GetParam();
  EXPECT_LT(c.older, c.newer);
  EXPECT_GT(c.newer, c.older);
  EXPECT_FALSE(c.newer <= c.older);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, ReleaseOrderTest,
    ::testing::Values(
        // Joined digits would read 11012 against 2013 and take the older for the newer.
        CompareCase{"TwoDigitMinorBelowNextMajor", {1, 10, 12}, {2, 0, 13}},
        // Joined digits would read 1930 against 1102.
        CompareCase{"TwoDigitMinorAboveOneDigitMinor", {1, 9, 30}, {1, 10, 2}},
        CompareCase{"BuildDecidesWithinARelease", {1, 0, 5}, {1, 0, 6}},
        CompareCase{"MinorBeforeBuild", {1, 0, 99}, {1, 1, 0}},
        CompareCase{"MajorBeforeEverything", {1, 99, 999}, {2, 0, 0}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ReleaseVersion, EqualReleasesAreNotNewer) {
  // Two identical triples must compare equal and not as newer.
  EXPECT_EQ((TReleaseVersion{1, 0, 5}), (TReleaseVersion{1, 0, 5}));
  EXPECT_TRUE((TReleaseVersion{1, 0, 5}) <= (TReleaseVersion{1, 0, 5}));
}

TEST(ReleaseVersion, RunningReleaseFromVersionTextAndBuild) {
  EXPECT_EQ(ReleaseVersionFromText(Q("1.0.0.5"), 5), (TReleaseVersion{1, 0, 5}));
  EXPECT_EQ(ReleaseVersionFromText(Q("1.10.3.7"), 12), (TReleaseVersion{1, 10, 12}));
  // Text that does not start with numbers gives no release.
  EXPECT_FALSE(ReleaseVersionFromText(Q("beta"), 5).has_value());
  EXPECT_EQ(LocalReleaseVersion(), (TReleaseVersion{1, 0, 5}));
}

// --- headings ---

struct HeadingCase {
  const char *name;
  const char *heading;
  std::optional<TReleaseVersion> release;
};
void PrintTo(const HeadingCase &c, std::ostream *os) { *os << c.name; }

class HeadingTest : public ::testing::TestWithParam<HeadingCase> {};

TEST_P(HeadingTest, Release) {
  const HeadingCase &c = GetParam();
  EXPECT_EQ(ReleaseVersionFromHeading(Q(c.heading)), c.release) << c.heading;
}

// A heading holds "v", major.minor, "Build", whitespace and a number, matched without regard to
// case. Tabs count as whitespace, and the number may end the text or stand before markup. A number
// joined to "Build" or one that overflows gives no release.
INSTANTIATE_TEST_SUITE_P(
    Forms, HeadingTest,
    ::testing::Values(
        HeadingCase{"SpaceAfterBuild", "v1.2 Build 17 (2024-03-01)", TReleaseVersion{1, 2, 17}},
        // The build number at the very end of the heading is still read.
        HeadingCase{"NoSpaceAfterBuildAtEnd", "v1.2 Build 17", TReleaseVersion{1, 2, 17}},
        HeadingCase{"NoSpaceAfterBuildBeforeMarkUp", "<b>v1.2 Build 17</b>", TReleaseVersion{1, 2, 17}},
        HeadingCase{"IgnoresCase", "Release V2.0 BUILD 13 ", TReleaseVersion{2, 0, 13}},
        HeadingCase{"TabsCountAsSpaces", "v3.1\tBuild\t4 ", TReleaseVersion{3, 1, 4}},
        HeadingCase{"NoSpaceBeforeBuildNumber", "v1.2 Build17 ", std::nullopt},
        HeadingCase{"NoBuildAtAll", "Version 1.2", std::nullopt},
        HeadingCase{"NumberTooLarge", "v99999999999.1 Build 1 ", std::nullopt},
        HeadingCase{"Empty", "", std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

// --- reading the page ---

QString Entry(const char *heading, const char *items, const char *h2Attrs = "") {
  // One history entry: an h2 heading with optional attributes, a notes paragraph and a list of
  // items.
  return Q("<h2%1>%2</h2>\n<p>notes</p>\n<ul>%3</ul>\n").arg(Q(h2Attrs), Q(heading), Q(items));
}

struct PageCase {
  const char *name;
  TReleaseVersion running;
  QString page;
  QString changes;
  // Counts h2 headings followed by a list; headings without a list do not count.
  int entries;
  // Of those entries, the ones whose heading yields a release.
  int versionedEntries;
};
void PrintTo(const PageCase &c, std::ostream *os) { *os << c.name; }

class VersionHistoryTest : public ::testing::TestWithParam<PageCase> {};

TEST_P(VersionHistoryTest, Changes) {
  const PageCase &c = GetParam();
  const TVersionHistory h = ReadVersionHistory(c.page, c.running);
  EXPECT_EQ(h.changes, c.changes);
  EXPECT_EQ(h.entries, c.entries);
  EXPECT_EQ(h.versionedEntries, c.versionedEntries);
}

// The changes text is each heading as written (markup kept), CRLF, then each item as two spaces, a
// bullet, a space and the tag-stripped item text, CRLF, and a blank line after the entry.
// Collection stops at the first entry not newer than the running release, but all entries are
// still counted. An entry without a release counts as the one before it; if none comes before,
// collection stops.
INSTANTIATE_TEST_SUITE_P(
    Pages, VersionHistoryTest,
    ::testing::Values(
        PageCase{"OnlyTheNewerEntry", {1, 0, 5},
                 Entry("v1.1 Build 7 ", "<li>Faster tree</li><li>Fix <b>copy</b></li>", " class=\"rel\"") +
                     Entry("v1.0 Build 5 ", "<li>First</li>"),
                 Q("v1.1 Build 7 \r\n  \u2022 Faster tree\r\n  \u2022 Fix copy\r\n\r\n"), 2, 2},
        PageCase{"RunningIsNewest", {1, 1, 7}, Entry("v1.1 Build 7 ", "<li>a</li>") + Entry("v1.0 Build 5 ", "<li>b</li>"),
                 QString(), 2, 2},
        PageCase{"TwoNewerEntriesNewestFirst", {1, 0, 5},
                 Entry("v1.2 Build 9 ", "<li>b</li>") + Entry("v1.1 Build 7 ", "<li>a</li>") +
                     Entry("v1.0 Build 5 ", "<li>old</li>"),
                 Q("v1.2 Build 9 \r\n  \u2022 b\r\n\r\nv1.1 Build 7 \r\n  \u2022 a\r\n\r\n"), 3, 3},
        PageCase{"TupleNotJoinedDigits", {1, 10, 2}, Entry("v1.9 Build 30 ", "<li>older</li>"), QString(), 1, 1},
        PageCase{"TwoDigitMinorIsOlderThanNextMajor", {1, 10, 12}, Entry("v2.0 Build 13", "<li>new</li>"),
                 Q("v2.0 Build 13\r\n  \u2022 new\r\n\r\n"), 1, 1},
        PageCase{"HeadingWithoutSpaceAfterBuild", {1, 0, 5}, Entry("v1.1 Build 7", "<li>x</li>"),
                 Q("v1.1 Build 7\r\n  \u2022 x\r\n\r\n"), 1, 1},
        // An entry without a release counts as the release before it.
        PageCase{"UnnamedEntryTakesPreviousRelease", {1, 0, 5},
                 Entry("v1.2 Build 9 ", "<li>b</li>") + Entry("Hotfix", "<li>h</li>") +
                     Entry("v1.0 Build 5 ", "<li>old</li>"),
                 Q("v1.2 Build 9 \r\n  \u2022 b\r\n\r\nHotfix\r\n  \u2022 h\r\n\r\n"), 3, 2},
        PageCase{"UnnamedFirstEntryStops", {1, 0, 5},
                 Entry("News", "<li>n</li>") + Entry("v1.2 Build 9 ", "<li>b</li>"), QString(), 2, 1},
        PageCase{"CapitalListItems", {1, 0, 5}, Entry("v1.1 Build 7 ", "<LI>Upper</LI><Li>Mixed</lI>"),
                 Q("v1.1 Build 7 \r\n  \u2022 Upper\r\n  \u2022 Mixed\r\n\r\n"), 1, 1},
        PageCase{"HeadingMarkUpKept", {1, 0, 5}, Entry("<a name=\"r11\">v1.1 Build 7 </a>", "<li>x</li>"),
                 Q("<a name=\"r11\">v1.1 Build 7 </a>\r\n  \u2022 x\r\n\r\n"), 1, 1},
        PageCase{"NoEntries", {1, 0, 5}, Q("<html><body><h1>Not here</h1><p>Moved</p></body></html>"), QString(), 0, 0},
        PageCase{"HeadingsWithoutLists", {1, 0, 5}, Q("<h2>v1.1 Build 7 </h2><p>no list</p>"), QString(), 0, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// --- when the automatic check runs ---

struct DueCase {
  const char *name;
  int today;
  int lastCheck;
  bool due;
};
void PrintTo(const DueCase &c, std::ostream *os) { *os << c.name; }

class CheckDueTest : public ::testing::TestWithParam<DueCase> {};

TEST_P(CheckDueTest, Due) {
  const DueCase &c = GetParam();
  EXPECT_EQ(UpdateCheckDue(c.today, c.lastCheck), c.due);
}

// A plain day number used as a base; the cases differ only in their offsets from it.
constexpr int D = 45000;
// The check is due only after more than seven days, or when it never ran (-1). A last check later
// than today is not due.
INSTANTIATE_TEST_SUITE_P(
    Days, CheckDueTest,
    ::testing::Values(DueCase{"SameDay", D, D, false}, DueCase{"NextDay", D + 1, D, false},
                      DueCase{"SeventhDay", D + 7, D, false}, DueCase{"EighthDay", D + 8, D, true},
                      DueCase{"MuchLater", D + 400, D, true}, DueCase{"NeverChecked", D, -1, true},
                      DueCase{"LastCheckInTheFuture", D, D + 30, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(DayNumber, CountsFromTheEndOf1899) {
  // Day 0 is 30 December 1899, so 1 January 1900 is day 2.
  EXPECT_EQ(DayNumber(QDate(1899, 12, 30)), 0);
  EXPECT_EQ(DayNumber(QDate(1900, 1, 1)), 2);
  EXPECT_EQ(DayNumber(QDate(2024, 1, 1)), 45292);
}

}  // namespace
