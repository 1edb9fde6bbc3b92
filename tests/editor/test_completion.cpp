// The completion list's rows over a real tree store, its filter, the aliases of the statement, the
// trigger words, the word an inserted name replaces, and the caret's place in strings and comments.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QTemporaryDir>

#include "editor/completionmodel.h"
#include "library/kxhighlightoptions.h"
#include "testsupport.h"
#include "tree/treestore.h"

using namespace qrv;

namespace {

// An in-memory SQLite tree with four databases under one server: db, db2, d_b and dxb. d_b and dxb
// differ exactly where "_" would match any character in a LIKE pattern. The table names holding a
// quote, "%", "_" and a backslash let the tests check that paths and typed text are matched
// literally.
struct CompletionTree : ::testing::Test {
  sqlite3 *db = nullptr;
  std::unique_ptr<TreeStore> store;

  void SetUp() override {
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    store = std::make_unique<TreeStore>(db);
    ASSERT_TRUE(store->ensureTables().isEmpty());
    // Every database gets the same public, Tables and Views nodes, so only the path tells them
    // apart.
    for (const QString &d : {QStringLiteral("db"), QStringLiteral("db2"), QStringLiteral("d_b"), QStringLiteral("dxb")}) {
      const QString base = "PostgreSQL > pg > " + d;
      add(d, base, 2, 2);
      add("public", base + " > public", 3, 3);
      add("Tables", base + " > public > Tables", -1, 4);
      add("Views", base + " > public > Views", -1, 4);
    }
    const QString t = "PostgreSQL > pg > db > public > Tables > ";
    for (const QString &name : {QStringLiteral("Orders"), QStringLiteral("Lines"), QStringLiteral("it's"),
                                QStringLiteral("a_b"), QStringLiteral("axb"), QStringLiteral("a%b"),
                                QStringLiteral("a\\b")})
      add(name, t + name, 4, 5);
    add("BigOrders", "PostgreSQL > pg > db > public > Views > BigOrders", 5, 5);
    // The model lists the routine as "fn_total", while the full Name keeps " (integer)".
    add("fn_total (integer)", "PostgreSQL > pg > db > public > Routines > fn_total (integer)", 12, 5);
    add("Columns", t + "Orders > Columns", -1, 6);
    // The last argument is extra information: Name becomes "id (int4)" while NameOnly stays "id".
    add("id", t + "Orders > Columns > id", 9, 7, " (int4)");
    add("total", t + "Orders > Columns > total", 9, 7, " (numeric)");
    add("Indexes", t + "Orders > Indexes > pk", 10, 7);
    add("qty", t + "Lines > Columns > qty", 9, 7);
    add("Other", "PostgreSQL > pg > db2 > public > Tables > Other", 4, 5);
    // db2 has its own Orders with a column secret, which must not show up for Orders in db.
    add("Orders", "PostgreSQL > pg > db2 > public > Tables > Orders", 4, 5);
    add("secret", "PostgreSQL > pg > db2 > public > Tables > Orders > Columns > secret", 9, 7);
    add("underscore", "PostgreSQL > pg > d_b > public > Tables > underscore", 4, 5);
    add("notmine", "PostgreSQL > pg > dxb > public > Tables > notmine", 4, 5);
  }
  void TearDown() override {
    store.reset();
    sqlite3_close(db);
  }
  void add(const QString &name, const QString &full, int type, int level, const QString &info = QString()) {
    ASSERT_TRUE(store->AppendRecordToTree(name, full, false, type, level, false, info));
  }
  static QStringList names(const TCompletionModel &m, bool only = true) {
    QStringList out;
    for (int i = 0; i < m.Count(); ++i) out << (only ? m.Item(i).NameOnly : m.Item(i).Name);
    return out;
  }
};

}  // namespace

TEST_F(CompletionTree, TablesOfTheTabsDatabaseOnly) {
  TCompletionModel m(db);
  struct Case {
    QString path;
    QStringList expected;
  };
  // In db the list holds the tables, the view and the routine, with no folder nodes such as Tables
  // or Views. The path matches without case (DB2), and "d_b" does not reach dxb's notmine. A path
  // with a quote, or an empty path, lists nothing and still reports success.
  const QList<Case> cases{
      {"PostgreSQL > pg > db",
       {"a%b", "a\\b", "a_b", "axb", "BigOrders", "fn_total", "it's", "Lines", "Orders"}},
      {"postgresql > PG > DB2", {"Orders", "Other"}},
      {"PostgreSQL > pg > d_b", {"underscore"}},
      {"PostgreSQL > pg > it's", {}},
      {"", {}},
  };
  for (const Case &c : cases) {
    m.SetDatabasePath(c.path);
    QString error;
    EXPECT_TRUE(m.LoadTables({}, &error)) << error.toStdString();
    EXPECT_EQ(names(m), c.expected) << c.path.toStdString();
  }
  m.SetDatabasePath("PostgreSQL > pg > db");
  ASSERT_TRUE(m.LoadTables({}));
  EXPECT_TRUE(names(m, false).contains("fn_total (integer)"));
  // In internal mode MemTable is the only table listed.
  m.SetInternal(true);
  ASSERT_TRUE(m.LoadTables({}));
  EXPECT_EQ(names(m), QStringList{"MemTable"});
}

TEST_F(CompletionTree, TheTreeChangingIsSeenAndANullDatabaseListsNothing) {
  TCompletionModel m(db);
  m.SetDatabasePath("PostgreSQL > pg > db2");
  ASSERT_TRUE(m.LoadTables({}));
  EXPECT_EQ(names(m), (QStringList{"Orders", "Other"}));
  // A refresh writes the tree: the kept names are read again.
  add("Added", "PostgreSQL > pg > db2 > public > Tables > Added", 4, 5);
  ASSERT_TRUE(m.LoadTables({}));
  EXPECT_EQ(names(m), (QStringList{"Added", "Orders", "Other"}));
  // Written by another connection to the same file.
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  const QByteArray file = (tmp.path() + "/t.db").toUtf8();
  sqlite3 *a = nullptr, *b = nullptr;
  ASSERT_EQ(sqlite3_open(file.constData(), &a), SQLITE_OK);
  ASSERT_EQ(sqlite3_open(file.constData(), &b), SQLITE_OK);
  {
    TreeStore sa(a);
    ASSERT_TRUE(sa.ensureTables().isEmpty());
    ASSERT_TRUE(sa.AppendRecordToTree("one", "SQLite > c > d > main > Tables > one", false, 4, 5, false, ""));
    TCompletionModel other(b);
    other.SetDatabasePath("SQLite > c > d");
    ASSERT_TRUE(other.LoadTables({}));
    EXPECT_EQ(names(other), QStringList{"one"});
    // A row written through connection a after the first load is seen by the model on connection
    // b.
    ASSERT_TRUE(sa.AppendRecordToTree("two", "SQLite > c > d > main > Tables > two", false, 4, 5, false, ""));
    ASSERT_TRUE(other.LoadTables({}));
    EXPECT_EQ(names(other), (QStringList{"one", "two"}));
  }
  sqlite3_close(a);
  sqlite3_close(b);
  // With no database, LoadTables still succeeds and lists only the given aliases, and LoadColumns
  // succeeds with an empty list.
  TCompletionModel none(nullptr);
  none.SetDatabasePath("PostgreSQL > pg > db");
  EXPECT_TRUE(none.LoadTables({{"Orders", "o"}}));
  EXPECT_EQ(names(none), QStringList{"o"});
  EXPECT_TRUE(none.LoadColumns("Orders"));
  EXPECT_EQ(none.Count(), 0);
}

TEST_F(CompletionTree, AliasesComeFirstOnceEach) {
  TCompletionModel m(db);
  m.SetDatabasePath("PostgreSQL > pg > db");
  // The repeated Orders/o pair gives one row. Aliases come first, sorted (l before o) with
  // SortOrder -1, then the nine tables with SortOrder 0: 2 + 9 rows.
  ASSERT_TRUE(m.LoadTables({{"Orders", "o"}, {"Lines", "l"}, {"Orders", "o"}}));
  ASSERT_GE(m.Count(), 4);
  EXPECT_EQ(m.Item(0).NameOnly, "l");
  EXPECT_EQ(m.Item(0).SortOrder, -1);
  EXPECT_EQ(m.Item(1).NameOnly, "o");
  EXPECT_EQ(m.Item(2).NameOnly, "a%b");
  EXPECT_EQ(m.Item(2).SortOrder, 0);
  EXPECT_EQ(m.Count(), 2 + 9);
}

TEST_F(CompletionTree, ColumnsOfATableByNameOrAlias) {
  TCompletionModel m(db);
  m.SetDatabasePath("PostgreSQL > pg > db");
  struct Case {
    QString text;
    QStringList expected;
  };
  // The owner is matched without case (orders.). Other exists only in db2 and nope nowhere, so
  // both give nothing.
  const QList<Case> cases{
      {"SELECT Orders.", {"id", "total"}},
      {"SELECT orders.", {"id", "total"}},
      {"SELECT * FROM Orders o WHERE o.", {"id", "total"}},
      {"SELECT * FROM Lines AS l JOIN Orders o ON o.id = l.", {"qty"}},
      {"SELECT x = Other.", {}},
      {"SELECT nope.", {}},
  };
  for (const Case &c : cases) {
    const QString owner = CompletionColumnOwner(c.text);
    ASSERT_FALSE(owner.isEmpty()) << c.text.toStdString();
    ASSERT_TRUE(m.LoadColumns(owner));
    // If no table has that name, the owner is taken as an alias and its table's columns are loaded
    // instead. Without a matching alias the empty list stands.
    if (m.Count() == 0) {
      for (const TCompletionAlias &a : CompletionGetAliases(c.text, c.text.size(), nullptr))
        if (a.Alias.compare(owner, Qt::CaseInsensitive) == 0) {
          ASSERT_TRUE(m.LoadColumns(a.Table));
          break;
        }
    }
    EXPECT_EQ(names(m), c.expected) << c.text.toStdString();
  }
  ASSERT_TRUE(m.LoadColumns("Orders"));
  EXPECT_EQ(names(m, false), (QStringList{"id (int4)", "total (numeric)"}));
}

TEST_F(CompletionTree, FilterMatchesTheTypedTextLiterally) {
  TCompletionModel m(db);
  m.SetDatabasePath("PostgreSQL > pg > db");
  ASSERT_TRUE(m.LoadTables({}));
  struct Case {
    QString typed;
    bool fromStart, skipInfo;
    QStringList expected;
  };
  // fromStart asks for a prefix match; otherwise the text may sit anywhere. Matching ignores case,
  // so ORD finds BigOrders. "_", "%" and a backslash are taken literally, so "a_" finds a_b but
  // not axb. "integer" matches fn_total through its extra information, which skipInfo leaves out
  // of the match.
  const QList<Case> cases{
      {"ord", true, false, {"Orders"}},
      {"ORD", false, false, {"BigOrders", "Orders"}},
      {"a_", true, false, {"a_b"}},
      {"a%", true, false, {"a%b"}},
      {"a\\", true, false, {"a\\b"}},
      {"it'", true, false, {"it's"}},
      {"'", false, false, {"it's"}},
      {"integer", false, false, {"fn_total"}},
      {"integer", false, true, {}},
      {"", true, false, {"a%b", "a\\b", "a_b", "axb", "BigOrders", "fn_total", "it's", "Lines", "Orders"}},
  };
  for (const Case &c : cases) {
    m.SetFromStart(c.fromStart);
    m.SetSkipAddInfo(c.skipInfo);
    m.Filter(c.typed);
    EXPECT_EQ(names(m), c.expected) << c.typed.toStdString() << " " << c.fromStart << c.skipInfo;
  }
  // Changing an option filters the same text again.
  m.SetSkipAddInfo(false);
  m.Filter("ord");
  m.SetFromStart(false);
  EXPECT_EQ(names(m), (QStringList{"BigOrders", "Orders"}));
  m.SetFromStart(true);
  EXPECT_EQ(names(m), QStringList{"Orders"});
  // Shown again: unfiltered.
  ASSERT_TRUE(m.LoadTables({}));
  EXPECT_TRUE(m.Typed().isEmpty());
  EXPECT_EQ(m.Count(), 9);
}

TEST_F(CompletionTree, TreeErrorsAreReportedAndEmptyTheList) {
  TCompletionModel m(db);
  m.SetDatabasePath("PostgreSQL > pg > db");
  ASSERT_TRUE(m.LoadTables({}));
  ASSERT_EQ(sqlite3_exec(db, "DROP TABLE Tree", nullptr, nullptr, nullptr), SQLITE_OK);
  m.Invalidate();
  QString error;
  // After Invalidate, the failed load fills error and empties the list rather than keeping the
  // rows loaded before.
  EXPECT_FALSE(m.LoadTables({}, &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_EQ(m.Count(), 0);
  EXPECT_FALSE(m.LoadColumns("Orders", &error));
}

TEST(CompletionText, AliasesOfTheCurrentStatement) {
  TKxWordList keyWords;
  keyWords.SetItems({"SELECT", "FROM", "WHERE", "JOIN", "ON", "AS", "GROUP", "BY"});
  struct Case {
    QString text;
    qsizetype caret;  // -1: at the end
    QList<QPair<QString, QString>> expected;
  };
  // Aliases come only from the statement holding the caret; a blank line (CRLF or LF) or a
  // semicolon ends a statement. AS is optional and read without case. A clause word such as WHERE
  // after a table is no alias, and the schema-qualified dbo.t yields nothing.
  const QList<Case> cases{
      {"SELECT * FROM Orders o JOIN Lines l ON ", -1, {{"Orders", "o"}, {"Lines", "l"}}},
      {"SELECT * FROM Orders WHERE ", -1, {}},
      {"SELECT * FROM Orders AS o\r\n  JOIN Lines as l ON ", -1, {{"Orders", "o"}, {"Lines", "l"}}},
      {"SELECT * FROM dbo.t x WHERE ", -1, {}},
      {"SELECT * FROM a x\r\n\r\nSELECT * FROM b y WHERE ", -1, {{"b", "y"}}},
      {"SELECT * FROM a x WHERE \r\n\r\nSELECT * FROM b y", 24, {{"a", "x"}}},
      {"SELECT * FROM a x WHERE \n\nSELECT * FROM b y", 24, {{"a", "x"}}},
      {"UPDATE t SET a = 1; SELECT * FROM c z WHERE ", -1, {{"c", "z"}}},
  };
  for (const Case &c : cases) {
    QList<QPair<QString, QString>> got;
    for (const TCompletionAlias &a : CompletionGetAliases(c.text, c.caret < 0 ? c.text.size() : c.caret, &keyWords))
      got.append({a.Table, a.Alias});
    EXPECT_EQ(got, c.expected) << c.text.toStdString();
  }
  // Without a key-word list the clause words are still no aliases.
  EXPECT_TRUE(CompletionGetAliases("SELECT * FROM Orders WHERE ", 27, nullptr).isEmpty());
}

TEST(CompletionText, TriggersOwnersAndTheWordToReplace) {
  struct Trigger {
    QString prefix;  // the line up to the caret, ending with the typed space
    QString word;
    bool opens;
  };
  // The word before the space is the run of non-blank characters before the trailing blanks, tab
  // included, so "SELECT a,b, " gives "a,b,". FROM in any case, "=", "<>" and a run ending with a
  // comma open the list; a plain name or nothing does not.
  for (const Trigger &c : QList<Trigger>{{"SELECT * FROM ", "FROM", true},
                                        {"select * from ", "from", true},
                                        {"  WHERE a = ", "=", true},
                                        {"SELECT a, ", "a,", true},
                                        {"SELECT a,b, ", "a,b,", true},
                                        {"x <> ", "<>", true},
                                        {"SELECT abc ", "abc", false},
                                        {"FROM\t ", "FROM", true},
                                        {" ", "", false}}) {
    EXPECT_EQ(CompletionWordBeforeSpace(c.prefix), c.word) << c.prefix.toStdString();
    EXPECT_EQ(IsCompletionTrigger(CompletionWordBeforeSpace(c.prefix)), c.opens) << c.prefix.toStdString();
  }
  struct Owner {
    QString prefix, owner;
  };
  // The owner is the name right before the final dot, found after a schema, a parenthesis or a
  // comma. A dot with nothing before it, or no dot at all, gives an empty owner.
  for (const Owner &c : QList<Owner>{{"x = o.", "o"},
                                    {"SELECT Orders.", "Orders"},
                                    {"FROM dbo.Orders.", "Orders"},
                                    {"count(o.", "o"},
                                    {"a,o.", "o"},
                                    {"SELECT .", ""},
                                    {"SELECT o", ""}})
    EXPECT_EQ(CompletionColumnOwner(c.prefix), c.owner) << c.prefix.toStdString();
  struct Typed {
    QString prefix;
    qsizetype length;
  };
  // The typed length counts name characters back from the caret and stops at a comma, a blank, a
  // dot or "=". So "WHERE o.to" gives 2, "x=ab" gives 2 and "SELECT " gives 0.
  for (const Typed &c : QList<Typed>{{"SELECT a,b", 1},
                                    {"SELECT ", 0},
                                    {"FROM Ord", 3},
                                    {"WHERE o.to", 2},
                                    {"x=ab", 2},
                                    {"", 0}})
    EXPECT_EQ(CompletionTypedLength(c.prefix), c.length) << c.prefix.toStdString();
}

TEST(CompletionText, CaretPlaceComesFromTheLexer) {
  SqlLexState inComment;
  inComment.in = SqlLexState::In::BlockComment;
  inComment.depth = 1;
  SqlLexState inString;
  inString.in = SqlLexState::In::String;
  inString.quote = u'\'';
  struct Case {
    SqlLexState start;
    QString prefix;
    TCaretPlace place;
  };
  // start carries the lexer state left open by earlier lines: an open block comment or an unclosed
  // single-quoted string. A doubled quote stays inside the string, and "--" inside quotes is no
  // comment. An unclosed double quote counts as a string in the generic dialect.
  const QList<Case> cases{
      {{}, "SELECT * FROM ", TCaretPlace::Code},
      {{}, "SELECT '--' FROM ", TCaretPlace::Code},
      {{}, "SELECT 'it''s ", TCaretPlace::String},
      {{}, "SELECT 'a' || 'b", TCaretPlace::String},
      {{}, "SELECT 1 -- FROM ", TCaretPlace::Comment},
      {{}, "SELECT /* FROM ", TCaretPlace::Comment},
      {{}, "SELECT /* x */ FROM ", TCaretPlace::Code},
      {inComment, "still FROM ", TCaretPlace::Comment},
      {inComment, "end */ FROM ", TCaretPlace::Code},
      {inString, "rest of it FROM ", TCaretPlace::String},
      {inString, "end' FROM ", TCaretPlace::Code},
      {{}, "SELECT \"odd name ", TCaretPlace::String},
  };
  for (const Case &c : cases)
    EXPECT_EQ(CompletionCaretPlace(c.start, c.prefix, SqlDialect::generic()), c.place) << c.prefix.toStdString();
}
