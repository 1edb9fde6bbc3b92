// The SELECT script: its text, and the columns and keys read from the tree store by exact path.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>

#include "testsupport.h"
#include "tools/scriptitem.h"
#include "tools/selectscript.h"
#include "tree/treekinds.h"
#include "tree/treestore.h"

using namespace qrv;

namespace {

// Checks the SELECT script builder in two ways. Table-driven cases give a driver id, schema, table
// and column list straight to BuildSelectScript and compare the CRLF and tab laid text.
// TreeFixture fills an in-memory SQLite tree store with rows under full paths, and the same text
// is then built by ReadScriptItem followed by SelectScriptFromTree. ensureTables must succeed in
// SetUp before any row is added, and TearDown drops the store before it closes the database handle
// it was built on. Each row's name and level come from its full path, so a path is the only input
// a test gives.
TEST(SelectScriptText, Cases) {
  // Each case carries its own name, so a failure message shows which expectation broke.
  struct Case {
    const char *name;
    const char *driver;
    const char *schema;
    const char *table;
    QStringList columns;
    const char *expected;
  } cases[] = {
      {"TwoColumns", "MSSQL", "dbo", "t", {"a", "b"}, "SELECT\r\n\ta,\r\n\tb\r\nFROM dbo.t"},
      {"NoColumnsGivesAnEmptyLine", "PG", "public", "t", {}, "SELECT\r\n\r\nFROM public.t"},
      {"NoSchemaPlaceholderAnyCase", "MySQL", "no_schema", "t", {"a"}, "SELECT\r\n\ta\r\nFROM t"},
      {"EmptySchema", "SQLite", "", "t", {"a"}, "SELECT\r\n\ta\r\nFROM t"},
      {"SpaceInNameStaysOnOneLine", "MSSQL", "dbo", "t", {"two words"}, "SELECT\r\n\t[two words]\r\nFROM dbo.t"},
      {"PostgresUpperCaseIsQuoted", "PG", "Sales", "Orders", {"Id", "total"},
       "SELECT\r\n\t\"Id\",\r\n\ttotal\r\nFROM \"Sales\".\"Orders\""},
      {"FirebirdLowerCaseIsQuoted", "FB", "NO_SCHEMA", "T", {"ID", "name"}, "SELECT\r\n\tID,\r\n\t\"name\"\r\nFROM T"},
      {"QuotesInsideNamesDoubled", "MySQL", "NO_SCHEMA", "a`b", {"c`d"}, "SELECT\r\n\t`c``d`\r\nFROM `a``b`"},
      {"BracketInsideNameDoubled", "MSSQL", "dbo", "a]b", {"x"}, "SELECT\r\n\tx\r\nFROM dbo.[a]]b]"},
      {"LeadingDigitIsQuoted", "SQLite", "NO_SCHEMA", "t", {"1st"}, "SELECT\r\n\t\"1st\"\r\nFROM t"},
  };
  // EXPECT rather than ASSERT keeps the loop going, so every case is checked even after one fails;
  // the driver goes through fromLatin1 and the names through fromUtf8.
  for (const Case &c : cases) {
    EXPECT_EQ(BuildSelectScript(QString::fromLatin1(c.driver), QString::fromUtf8(c.schema), QString::fromUtf8(c.table),
                                c.columns),
              QString::fromUtf8(c.expected))
        << c.name;
  }
}

TEST(SelectScriptText, OnlyTablesAndViews) {
  // Every kind from TreeKind::First to TreeKind::Last is tried, so a kind added inside that range
  // changes the result only if it is also added to the expected set.
  for (int type = TreeKind::First; type <= TreeKind::Last; ++type) {
    const bool expected = type == 4 || type == 5 || type == 7 || type == 8 || type == 25 || type == 26;
    EXPECT_EQ(IsSelectScriptKind(type), expected) << type;
  }
}

class TreeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // ":memory:" gives each test its own empty database, so no rows leak between tests.
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    store = std::make_unique<TreeStore>(db);
    // ensureTables reports success with an empty string, so any text here is the error and stops
    // the test.
    ASSERT_EQ(store->ensureTables(), QString());
  }
  void TearDown() override {
    // The store is dropped before the handle it was built on is closed.
    store.reset();
    sqlite3_close(db);
  }
  void add(const QString &fullName, int type, const QString &info = QString()) {
    // The name is the last separator-separated segment and the level is computed from the path, so
    // a row cannot disagree with its own path; an ASSERT inside this void helper ends only the
    // helper, not the test.
    ASSERT_TRUE(store->AppendRecordToTree(fullName.section(kTreeSeparator, -1), fullName, false, type,
                                          TreeLevelOf(fullName), false, info));
  }
  // Adds a table with its "Columns" and "Keys" children.
  void table(const QString &path, const QStringList &columns, const QStringList &keys = {}) {
    add(path, TreeKind::Table);
    // The Columns category row carries CategoryInfo of the column count, e.g. two columns give
    // CategoryInfo(2).
    add(path + " > Columns", TreeKind::Category, CategoryInfo(columns.size()));
    for (const QString &c : columns) add(path + " > Columns > " + c, TreeKind::Column, " (integer, null)");
    // A key is written as "name|info": the text before the first | becomes the last path segment
    // and the rest becomes Info, e.g. "T10_fk| (FK, T1.a)" gives the row T10_fk with info " (FK,
    // T1.a)".
    for (const QString &k : keys)
      add(path + " > Keys > " + k.section(u'|', 0, 0), TreeKind::Key, k.section(u'|', 1));
  }
  // Goes the way a caller would: the path is resolved to a ScriptItem first, and only that item is
  // handed to SelectScriptFromTree.
  QString select(const QString &fullName) {
    ScriptItem item;
    QString error, sql;
    EXPECT_TRUE(ReadScriptItem(db, fullName, &item, &error)) << error.toStdString();
    EXPECT_TRUE(SelectScriptFromTree(db, item, &sql, &error)) << error.toStdString();
    return sql;
  }

  sqlite3 *db = nullptr;
  std::unique_ptr<TreeStore> store;
  // Prefix for every table of the fixture tests; under a PostgreSQL path with schema public, the
  // expected texts show how this driver quotes names.
  const QString s = QStringLiteral("PostgreSQL > c > db > public > Tables > ");
};

// Paths are matched exactly: T1 never sees the rows of T10, T_1 never those of TX1, "t" never those of
// "T"; rows deeper than the columns are not columns; a duplicate row counts once.
TEST_F(TreeFixture, ColumnsOfExactlyThisTable) {
  table(s + "T1", {"a", "b"}, {"T1_pk| (PK)"});
  table(s + "T10", {"x10"}, {"T10_pk| (PK)", "T10_fk| (FK, T1.a)"});
  table(s + "T_1", {"u"});
  table(s + "TX1", {"wild"});
  table(s + "t", {"lower"});
  table(s + "T", {"upper"});
  // P% and PX form the same kind of pair as T_1 and TX1: under LIKE, % would match the X.
  table(s + "P%", {"pct"});
  table(s + "PX", {"nopct"});
  add(s + "T1 > Columns > a", TreeKind::Column);                      // duplicate row
  add(s + "T1 > Columns > b > deeper", TreeKind::Column);             // not a column of T1
  add(s + "T1 > Columns > c", TreeKind::Column);                      // added later: comes last
  // Names equal ignoring case are two columns; each of them once.
  table(s + "mixed", {"a", "A", "b", "a", "B", "A"});

  // c, added after the other columns, comes last, while the duplicate a and the deeper row below b
  // add nothing; "T1" is quoted and the lower-case t further down is not.
  EXPECT_EQ(select(s + "T1"), "SELECT\r\n\ta,\r\n\tb,\r\n\tc\r\nFROM public.\"T1\"");
  EXPECT_EQ(select(s + "T_1"), "SELECT\r\n\tu\r\nFROM public.\"T_1\"");
  EXPECT_EQ(select(s + "t"), "SELECT\r\n\tlower\r\nFROM public.t");
  EXPECT_EQ(select(s + "T"), "SELECT\r\n\tupper\r\nFROM public.\"T\"");
  EXPECT_EQ(select(s + "P%"), "SELECT\r\n\tpct\r\nFROM public.\"P%\"");
  // a and A stay two columns, each appears once and the order is a, A, b, B, the order of first
  // appearance, with the upper-case names quoted.
  EXPECT_EQ(select(s + "mixed"), "SELECT\r\n\ta,\r\n\t\"A\",\r\n\tb,\r\n\t\"B\"\r\nFROM public.mixed");

  // Keys are also read by exact path: T1 gets only its own primary key and no foreign key,
  // although T10's FK row points at T1.
  ScriptItem t1, t10;
  QString error;
  ASSERT_TRUE(ReadScriptItem(db, s + "T1", &t1, &error));
  ASSERT_TRUE(ReadScriptItem(db, s + "T10", &t10, &error));
  EXPECT_EQ(t1.primaryKey, "T1_pk");
  EXPECT_TRUE(t1.foreignKeys.isEmpty());
  EXPECT_EQ(t10.primaryKey, "T10_pk");
  EXPECT_EQ(t10.foreignKeys, QStringList{"T10_fk"});
}

TEST_F(TreeFixture, TableWithoutLoadedColumns) {
  add(s + "empty", TreeKind::Table);
  // A table with no Columns rows still gives a SELECT, with an empty line where the list would be,
  // the same text as the NoColumnsGivesAnEmptyLine case.
  EXPECT_EQ(select(s + "empty"), "SELECT\r\n\r\nFROM public.empty");
}

TEST_F(TreeFixture, ItemReadFromThePath) {
  add("MS SQL Server > c > shop > dbo > Tables > orders", TreeKind::Table);
  add("MS SQL Server > c > shop > dbo > Tables > orders > Keys > FK_b", TreeKind::Key, " (FK, items)");
  add("MS SQL Server > c > shop > dbo > Tables > orders > Keys > PK_orders", TreeKind::Key, " (PK)");
  add("MS SQL Server > c > shop > dbo > Tables > orders > Keys > FK_a", TreeKind::Key, " (FK, people)");
  add("MS SQL Server > c > shop > dbo > Tables > orders > Keys > PK_second", TreeKind::Key, " (PK)");
  ScriptItem it;
  QString error;
  // Case ignored when the exact path is not there.
  ASSERT_TRUE(ReadScriptItem(db, "ms sql server > c > shop > dbo > Tables > ORDERS", &it, &error)) << error.toStdString();
  // The item takes the stored spelling of the path, not the spelling it was asked for.
  EXPECT_EQ(it.fullName, "MS SQL Server > c > shop > dbo > Tables > orders");
  // MSSQL comes from the first segment "MS SQL Server"; the database and schema are the third and
  // fourth segments.
  EXPECT_EQ(it.baseDriverId, "MSSQL");
  EXPECT_EQ(it.database, "shop");
  EXPECT_EQ(it.schema, "dbo");
  EXPECT_EQ(it.ownerName(), "orders");
  EXPECT_EQ(it.databasePath(), "MS SQL Server > c > shop");
  EXPECT_EQ(it.primaryKey, "PK_orders");  // the first one only
  // Foreign keys keep the order in which their rows were added, FK_b before FK_a, not sorted.
  EXPECT_EQ(it.foreignKeys, (QStringList{"FK_b", "FK_a"}));

  // A path with no row fails and leaves a message in error.
  EXPECT_FALSE(ReadScriptItem(db, "MS SQL Server > c > shop > dbo > Tables > nothing", &it, &error));
  EXPECT_FALSE(error.isEmpty());
}

// Items of the generic metadata walk get the kinds of the catalog walk.
TEST_F(TreeFixture, GenericItemsNormalised) {
  const QString f = QStringLiteral("Firebird > c > /db.fdb > NO_SCHEMA");
  struct Case {
    QString path;
    int type;
    QString info;
    int expectedType;
    QString expectedName;
    QString expectedInfo;
  } cases[] = {
      {f + " > Views > V", TreeKind::Table, "", TreeKind::View, "V", ""},
      {f + " > Tables > T", TreeKind::Table, "", TreeKind::Table, "T", ""},
      {f + " > Tables > T > Indexes > IX", TreeKind::Column, " (NonUnique)", TreeKind::TableIndex, "IX", " (NonUnique)"},
      {f + " > Views > V > Indexes > VX", TreeKind::Column, " (Unique)", TreeKind::ViewIndex, "VX", " (Unique)"},
      {f + " > Tables > T > Keys > PK_T (PrimaryKey)", TreeKind::Column, "", TreeKind::Key, "PK_T", " (PK)"},
      {f + " > Tables > T > Keys > FK_T (P, DEL: Cascade, UPD: None)", TreeKind::Column, "", TreeKind::Key, "FK_T",
       " (FK, P, DEL: Cascade, UPD: None)"},
      {f + " > Tables > T > Columns > C", TreeKind::Column, " (INTEGER, null)", TreeKind::Column, "C",
       " (INTEGER, null)"},
  };
  for (const Case &c : cases) {
    // Each row is read back right after it is added; the kind, name and info that come back differ
    // from what was stored, e.g. "PK_T (PrimaryKey)" added with the column kind comes back as a
    // key named PK_T with info " (PK)".
    add(c.path, c.type, c.info);
    ScriptItem it;
    QString error;
    ASSERT_TRUE(ReadScriptItem(db, c.path, &it, &error)) << error.toStdString();
    EXPECT_EQ(it.itemType, c.expectedType) << c.path.toStdString();
    EXPECT_EQ(it.name, c.expectedName) << c.path.toStdString();
    EXPECT_EQ(it.info, c.expectedInfo) << c.path.toStdString();
  }
  // A table's keys of the generic walk are found by their bare names.
  ScriptItem t;
  QString error;
  // T's keys are found although their stored segments still carry the parenthesised suffixes.
  ASSERT_TRUE(ReadScriptItem(db, f + " > Tables > T", &t, &error));
  EXPECT_EQ(t.primaryKey, "PK_T");
  EXPECT_EQ(t.foreignKeys, QStringList{"FK_T"});
}

}  // namespace
