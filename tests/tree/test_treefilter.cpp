// The tree filter and expanding and collapsing, over a tree store in memory (no widgets).
#include <gtest/gtest.h>

#include "tree/treeexpand.h"
#include "tree/treefilter.h"
#include "treeview_fixture.h"

using namespace qrv;
using qrvtest::kDb;
using qrvtest::kOrders;
using qrvtest::kTables;

namespace {

// Each test gets a fresh fixture, and the filter and expand calls change the Visible and Expanded
// flags and the FilterRes table of that fixture's store.
class TreeFilterTest : public ::testing::Test {
 protected:
  // The sample tree is filled before every test, so each case starts from the same rows and the
  // same start state.
  void SetUp() override { t.fill(); }

  // The flag order is case sensitivity, whole words, skip info, regular expression and scope. The
  // defaults give a case-insensitive search over both Name and Info across the whole tree.
  TTreeFilterResult filter(const QString &text, bool cs = false, bool ww = false, bool skip = false, bool re = false,
                           const QString &scope = QString()) {
    TTreeFilterOptions o;
    o.text = text;
    o.caseSensitive = cs;
    o.wholeWords = ww;
    o.skipInfo = skip;
    o.regularExpression = re;
    o.scope = scope;
    // The result is written into the store, so t.shown() reflects the filter once this call
    // returns.
    return ApplyTreeFilter(t.store(), o);
  }
  // The shown rows below the Tables category (the matches in the sample tree).
  QStringList shownTables() {
    QStringList out;
    // Three is the length of the " > " separator. For example, kTables + " > orders" yields
    // "orders", and deeper rows keep the rest of their path.
    for (const QString &n : t.shown())
      if (n.startsWith(kTables + " > ")) out << n.mid(kTables.size() + 3);
    return out;
  }

  qrvtest::ViewTreeDb t;
};

// The level passed with each item is its depth: the database is at level 2, dbo at 3, Tables at 4
// and orders at 5.
TEST_F(TreeFilterTest, CollapseThenExpandShowsOnlyTheDirectChildrenCollapsed) {
  ASSERT_EQ(TreeSetExpanded(t.db(), kDb, 2, true), QString());
  ASSERT_EQ(TreeSetExpanded(t.db(), kDb + " > dbo", 3, true), QString());
  ASSERT_EQ(TreeSetExpanded(t.db(), kTables, 4, true), QString());
  ASSERT_EQ(TreeSetExpanded(t.db(), kOrders, 5, true), QString());
  ASSERT_TRUE(t.shown().contains(kOrders + " > Columns"));

  // Collapsing the database must hide rows at every depth below it, not only its direct children.
  ASSERT_EQ(TreeSetExpanded(t.db(), kDb, 2, false), QString());
  for (const QString &n : t.shown()) EXPECT_FALSE(n.startsWith(kDb + " > ")) << n.toStdString();
  EXPECT_EQ(t.rows("SELECT Expanded FROM Tree WHERE FullName = ?", {kDb}), QStringList{"0"});

  // Re-expanding shows only dbo, because the collapse also cleared dbo's own Expanded flag, as
  // checked two lines further down.
  ASSERT_EQ(TreeSetExpanded(t.db(), kDb, 2, true), QString());
  QStringList below;
  for (const QString &n : t.shown())
    if (n.startsWith(kDb + " > ")) below << n;
  EXPECT_EQ(below, QStringList{kDb + " > dbo"});
  EXPECT_EQ(t.rows("SELECT Expanded FROM Tree WHERE FullName = ?", {kDb + " > dbo"}), QStringList{"0"});
}

TEST_F(TreeFilterTest, ExpandingStepsOverGrandchildrenAndFindsEveryChild) {
  // The Tables category has children whose subtrees lie between them in full-name order.
  ASSERT_EQ(TreeSetExpanded(t.db(), kTables, 4, true), QString());
  // The children's names include %, _, a backslash, a quote, > and a non-ASCII letter. Each must
  // still be found as a child of Tables.
  EXPECT_EQ(shownTables(), (QStringList{"100% done", "a>b", "a\\b", "a_b", "axb", "it's", "orders", "orders_archive",
                                        "Ärger"}));
  // Collapsing hides them again, also rows shown at deeper levels.
  ASSERT_EQ(TreeSetExpanded(t.db(), kOrders, 5, true), QString());
  // The orders subtree was expanded at level 5 just before, and it must be hidden by this collapse
  // too.
  ASSERT_EQ(TreeSetExpanded(t.db(), kTables, 4, false), QString());
  EXPECT_TRUE(shownTables().isEmpty());
}

TEST_F(TreeFilterTest, FilterCharactersMatchLiterally) {
  struct Case {
    const char *text;
    QStringList matches;  // shown rows under Tables
  };
  // Each text holds a character with a special role in LIKE or in SQL quoting, or holds the path
  // separator. For example, "a_" must not match "axb", as an unescaped underscore would.
  const Case cases[] = {
      {"%", {"100% done"}},
      {"a_", {"a_b"}},
      {"a\\b", {"a\\b"}},
      {"\\", {"a\\b"}},
      {"'", {"it's"}},
      {"it's", {"it's"}},
      {"a>b", {"a>b"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // Skipping info means only names can match, so the expected lists depend on names alone.
    const TTreeFilterResult r = filter(QString::fromUtf8(c.text), false, false, true);
    ASSERT_EQ(r.error, QString());
    EXPECT_EQ(shownTables(), c.matches);
    // The count covers only the matches, not the ancestors shown to reach them.
    EXPECT_EQ(r.count, c.matches.size());
  }
  // The tree and its filter table are still there after the quote.
  EXPECT_EQ(t.rows("SELECT COUNT(*) FROM Tree").value(0).toInt(), 23);
}

// Each pattern fails to compile in its own way: an open group, an unterminated set, a reversed
// repeat range and a quantifier with nothing before it. All of them show no rows at all, not even
// the roots.
TEST_F(TreeFilterTest, InvalidRegularExpressionFindsNothingWithoutAnError) {
  for (const char *pattern : {"(", "[a-", "a{2,1}", "*"}) {
    SCOPED_TRACE(pattern);
    const TTreeFilterResult r = filter(QString::fromLatin1(pattern), false, false, false, true);
    EXPECT_EQ(r.error, QString());
    EXPECT_EQ(r.count, 0);
    EXPECT_TRUE(t.shown().isEmpty());
  }
  // Anchoring with ^ and $ keeps "orders_archive" out, though it also starts with "ord".
  const TTreeFilterResult r = filter(QStringLiteral("^ord.*s$"), false, false, true, true);
  EXPECT_EQ(r.count, 1);
  EXPECT_EQ(shownTables(), QStringList{"orders"});
}

// orders_archive shares kOrders as a text prefix, so the scope must end at a separator boundary
// and not match it.
TEST_F(TreeFilterTest, ScopeCoversTheItemAndItsRowsButNotLookAlikeSiblings) {
  const TTreeFilterResult r = filter(QStringLiteral("id"), false, false, true, false, kOrders);
  ASSERT_EQ(r.error, QString());
  EXPECT_EQ(r.count, 1);
  EXPECT_TRUE(t.shown().contains(kOrders + " > Columns > id"));
  for (const QString &n : t.shown()) EXPECT_FALSE(n.contains("orders_archive")) << n.toStdString();
  // The scope item itself is searched as well.
  const TTreeFilterResult self = filter(QStringLiteral("orders"), false, true, true, false, kOrders);
  EXPECT_EQ(self.count, 1);
  EXPECT_EQ(shownTables(), QStringList{"orders"});
}

// Four rows are added beside the sample's "id" column. The row "x" has no "id" in its name and can
// only match through its info " (id)". "Ids" is a category, not a column.
TEST_F(TreeFilterTest, WholeWordsSkipInfoAndCaseTogether) {
  const QString cols = kOrders + " > Columns";
  t.row(cols + " > ID", TreeKind::Column);
  t.row(cols + " > idx", TreeKind::Column);
  t.row(cols + " > x", TreeKind::Column, " (id)");
  t.row(cols + " > Ids", TreeKind::Category);
  struct Case {
    bool ww, skip, cs;
    QStringList matches;  // shown rows under Columns
  };
  const Case cases[] = {
      {false, false, false, {"ID", "Ids", "id", "idx", "x"}},
      {false, false, true, {"id", "idx", "x"}},
      {false, true, false, {"ID", "id", "idx"}},
      {false, true, true, {"id", "idx"}},
      {true, false, false, {"ID"}},
      {true, false, true, {}},
      {true, true, false, {"ID", "id"}},
      {true, true, true, {"id"}},
  };
  for (const Case &c : cases) {
    // The three flags are printed so that a failing one of the eight combinations can be
    // identified.
    SCOPED_TRACE(testing::Message() << "whole " << c.ww << " skip " << c.skip << " case " << c.cs);
    const TTreeFilterResult r = filter(QStringLiteral("id"), c.cs, c.ww, c.skip, false, cols);
    ASSERT_EQ(r.error, QString());
    QStringList got;
    for (const QString &n : t.shown())
      if (n.startsWith(cols + " > ")) got << n.mid(cols.size() + 3);
    EXPECT_EQ(got, c.matches);
    EXPECT_EQ(r.count, c.matches.size());
  }
}

// The name "a>b" has no spaces around the >, so it must not be split as a path. Its ancestors are
// found from the full name's real separators.
TEST_F(TreeFilterTest, AncestorsOfANameWithGreaterThanAreShownAndExpanded) {
  const TTreeFilterResult r = filter(QStringLiteral("a>b"), false, true, true);
  ASSERT_EQ(r.error, QString());
  EXPECT_EQ(r.count, 1);
  EXPECT_EQ(t.shown(), (QStringList{"MS SQL Server", "MS SQL Server > prod", kDb, kDb + " > dbo", kTables,
                                    kTables + " > a>b"}));
  // The ancestors lead to the match and are expanded; the match itself stays collapsed.
  EXPECT_EQ(t.expanded(), (QStringList{"MS SQL Server", "MS SQL Server > prod", kDb, kDb + " > dbo", kTables}));
  // FilterRes holds six rows, the same as the shown rows: the match together with its five
  // ancestors.
  EXPECT_EQ(t.rows("SELECT COUNT(*) FROM FilterRes").value(0), "6");
}

TEST_F(TreeFilterTest, DuplicateRowsAreCountedOnce) {
  // Without deduplication, this second "axb" row would make the count 2.
  t.row(kTables + " > axb", TreeKind::Table);  // an exact duplicate, as a refresh may leave
  const TTreeFilterResult r = filter(QStringLiteral("axb"), false, false, true);
  EXPECT_EQ(r.count, 1);
  EXPECT_EQ(t.rows("SELECT COUNT(*) FROM FilterRes WHERE Name = 'axb'").value(0), "1");
}

TEST_F(TreeFilterTest, CaseIsFoldedThroughUnicodeAndTheRuleStaysWithTheFilter) {
  // "ärger" matches the sample's "Ärger" only when case is ignored, which needs Unicode case
  // folding and not ASCII folding alone.
  EXPECT_EQ(filter(QStringLiteral("ärger"), false, false, true).count, 1);
  EXPECT_EQ(filter(QStringLiteral("ärger"), true, false, true).count, 0);
  EXPECT_EQ(filter(QStringLiteral("ORDERS"), false, true, true).count, 1);
  EXPECT_EQ(filter(QStringLiteral("ORDERS"), true, true, true).count, 0);
  // A case-sensitive filter leaves the connection's own LIKE as it was.
  EXPECT_EQ(t.rows("SELECT 'ABC' LIKE 'abc'"), QStringList{"1"});
}

TEST_F(TreeFilterTest, EmptyTextRestoresTheStartState) {
  const QStringList start = t.shown();
  ASSERT_EQ(filter(QStringLiteral("id")).error, QString());
  // The filter must change the view first, or restoring the start state below would prove nothing.
  ASSERT_NE(t.shown(), start);
  const TTreeFilterResult r = filter(QString());
  EXPECT_EQ(r.error, QString());
  EXPECT_EQ(t.shown(), start);
  EXPECT_EQ(t.rows("SELECT COUNT(*) FROM FilterRes").value(0), "0");
}

TEST_F(TreeFilterTest, FailingFilterLeavesTheTreeAsItWas) {
  const QStringList start = t.shown();
  t.exec("DROP TABLE FilterRes");
  // The filter's writes into this one-column table fail, and the error must arrive without any
  // change to the shown rows.
  t.exec("CREATE TABLE FilterRes (FullName TEXT)");  // lacks the columns the filter writes
  const TTreeFilterResult r = filter(QStringLiteral("id"));
  EXPECT_FALSE(r.error.isEmpty());
  EXPECT_EQ(t.shown(), start);
}

TEST_F(TreeFilterTest, RevealingAnItemExpandsItsCollapsedAncestors) {
  // Only the chain of ancestors leading to the item is expanded, so the Columns of the sibling
  // orders_archive stay hidden.
  ASSERT_EQ(TreeRevealItem(t.db(), kOrders + " > Columns > id"), QString());
  EXPECT_TRUE(t.shown().contains(kOrders + " > Columns > id"));
  EXPECT_FALSE(t.shown().contains(kTables + " > orders_archive > Columns"));
}

TEST(TreeLikeText, PatternsAndCase) {
  struct Case {
    const char *pattern;
    const char *text;
    bool cs;
    bool match;
  };
  // In C++ source "%a\\%b%" is the pattern %a\%b%, whose escaped % matches only a literal percent:
  // "xa%by" matches and "xaxby" does not. "_" stands for exactly one character, and the empty
  // pattern matches the empty text.
  const Case cases[] = {
      {"%a\\%b%", "xa%by", false, true},  {"%a\\%b%", "xaxby", false, false}, {"a\\_b", "a_b", false, true},
      {"a\\_b", "axb", false, false},     {"a_b", "axb", false, true},        {"%\\\\%", "a\\b", false, true},
      {"%\\\\%", "ab", false, false},     {"ÄR%", "ärger", false, true},      {"ÄR%", "ärger", true, false},
      {"%x%y", "axbxcy", false, true},    {"", "", false, true},              {"%", "anything", false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.pattern << " ~ " << c.text);
    EXPECT_EQ(TreeLike(QString::fromUtf8(c.pattern), QString::fromUtf8(c.text), c.cs), c.match);
  }
  // The text a\b%_ becomes %a\\b\%\_%. Each backslash, % and _ is escaped, and the whole is
  // wrapped in % so that it matches anywhere in the name.
  EXPECT_EQ(TreeLikePattern(QStringLiteral("a\\b%_"), false), QStringLiteral("%a\\\\b\\%\\_%"));
  // Only " > " with its spaces separates levels, so "b>c" stays one name. "a>b" has no separator
  // and therefore no parent.
  EXPECT_EQ(TreeParentOf(QStringLiteral("A > b>c > d")), QStringLiteral("A > b>c"));
  EXPECT_TRUE(TreeParentOf(QStringLiteral("a>b")).isNull());
}

}  // namespace
