// The DDL query builder without a server: which items get a query, and that no name, whatever its
// characters, changes the structure of the query built around it.
#include <gtest/gtest.h>

#include <vector>

#include "core/scripttext.h"
#include "testsupport.h"
#include "tools/ddlquery.h"
#include "tools/scriptitem.h"
#include "tree/treekinds.h"
#include "util/sqllexer.h"

using namespace qrv;

namespace {

// Separator between the levels of an item's full path.
const QString kSep = QStringLiteral(" > ");

// An item of a system and kind whose every name (database, schema, owner, item, keys) is `name`.
ScriptItem Item(const char *driver, int type, const QString &name, const QString &info = QString()) {
  ScriptItem it;
  it.baseDriverId = QString::fromLatin1(driver);
  it.itemType = type;
  it.name = name;
  it.info = info;
  it.database = name;
  it.schema = name;
  // A kind with no tree level is placed at object level.
  const int level = TreeKindLevel(type) < 0 ? TreeLevel::Object : TreeKindLevel(type);
  // Template for the path: root, connection, database, schema, folder, table, folder, key. Cutting
  // it to level + 1 parts gives the item's depth, so a level of 2 gives "R > c > name".
  QStringList path = {QStringLiteral("R"), QStringLiteral("c"), name, name, QStringLiteral("Tables"), name,
                      QStringLiteral("Keys"), name};
  it.fullName = QStringList(path.mid(0, level + 1)).join(kSep);
  // Table kinds also get a primary key and two foreign keys named after name, so the same name
  // reaches the key lookups of table queries.
  if (IsTableKind(type)) {
    it.primaryKey = name;
    it.foreignKeys = {name, name + QStringLiteral("2")};
  }
  return it;
}

// The query's code with the contents of strings and quoted names blanked: what a name may never change.
QStringList Skeleton(const QString &sql, const SqlDialect &dialect, bool *unclosed) {
  // The query is lexed in the dialect it is built for, so quoting is read the way that system
  // reads it.
  std::vector<SqlToken> tokens;
  LexSql(sql, dialect, SqlLexState(), &tokens);
  QStringList out;
  *unclosed = false;
  for (const SqlToken &t : tokens) {
    // An open token is a string, quoted name or comment the lexer saw no end of, which a name that
    // escaped its quoting would leave.
    if (t.open) *unclosed = true;
    switch (t.kind) {
      // Whitespace is dropped, and strings and quoted names become placeholders. Any other token,
      // comments included, is kept as text, so a name that makes a new token changes the list.
      case SqlTokenKind::WhiteSpace:
        break;
      case SqlTokenKind::String:
        out << QStringLiteral("<string>");
        break;
      case SqlTokenKind::QuotedName:
        out << QStringLiteral("<name>");
        break;
      default:
        out << sql.mid(t.start, t.length);
        break;
    }
  }
  return out;
}

// A system's driver ID, a tree kind, and the info ending the tree writes after some names, such as
// " (FK, T2)", from which the key or constraint kind is read.
struct Kind {
  const char *driver;
  int type;
  const char *info;
};

// Every query the builder makes, by system and kind.
const std::vector<Kind> kKinds = {
    {"MSSQL", TreeKind::Table, ""},         {"MSSQL", TreeKind::View, ""},
    {"MSSQL", TreeKind::Synonym, ""},       {"MSSQL", TreeKind::TableIndex, ""},
    {"MSSQL", TreeKind::Sequence, ""},      {"MSSQL", TreeKind::Key, " (FK, T2)"},
    {"MSSQL", TreeKind::Key, " (PK)"},      {"MSSQL", TreeKind::Constraint, " (DEFAULT)"},
    {"MSSQL", TreeKind::Constraint, " (CHECK)"}, {"MSSQL", TreeKind::Constraint, " (UNIQUE)"},
    {"MSSQL", TreeKind::ViewIndex, ""},     {"MSSQL", TreeKind::RoutineIndex, ""},
    {"PG", TreeKind::Table, ""},            {"PG", TreeKind::View, ""},
    {"PG", TreeKind::TableIndex, ""},       {"PG", TreeKind::Routine, ""},
    {"PG", TreeKind::Sequence, ""},         {"PG", TreeKind::Key, " (FK, t.id)"},
    {"PG", TreeKind::Key, " (PK)"},         {"PG", TreeKind::Constraint, " (UNIQUE)"},
    {"PG", TreeKind::TableTrigger, " (INSERT)"},
    {"MySQL", TreeKind::Table, ""},         {"MySQL", TreeKind::View, ""},
    {"MySQL", TreeKind::Routine, ""},       {"MySQL", TreeKind::TableTrigger, ""},
    {"MySQL", TreeKind::Key, " (PK)"},
    {"Ora", TreeKind::Table, ""},           {"Ora", TreeKind::View, ""},
    {"Ora", TreeKind::Synonym, ""},         {"Ora", TreeKind::TableIndex, ""},
    {"Ora", TreeKind::Routine, ""},         {"Ora", TreeKind::Package, ""},
    {"Ora", TreeKind::PackageBody, ""},     {"Ora", TreeKind::Sequence, ""},
    {"Ora", TreeKind::Key, " (PK)"},        {"Ora", TreeKind::Key, " (FK, T2)"},
    {"Ora", TreeKind::MaterializedView, ""},
    {"SQLite", TreeKind::Table, ""},        {"SQLite", TreeKind::View, ""},
    {"SQLite", TreeKind::TableIndex, ""},   {"SQLite", TreeKind::Key, " (PK)"},
    {"FB", TreeKind::Table, ""},            {"FB", TreeKind::View, ""},
    {"FB", TreeKind::TableIndex, ""},       {"FB", TreeKind::Key, " (PK)"},
    {"FB", TreeKind::Routine, ""},          {"FB", TreeKind::Sequence, ""},
};

// Names that break a query that pastes them in unescaped.
const std::vector<const char *> kNastyNames = {
    "x'));DROP TABLE t;--",  // closes a literal and a call, comments the rest out
    "a]b",                   // closes a bracketed name
    "a\"b",                  // closes a double-quoted name
    "a`b",                   // closes a backticked name
    "back\\slash'",          // escapes the closing quote where backslashes escape
    "{$CMD DELIMITER}",      // the statement delimiter itself
    "50% _off",              // LIKE wildcards
    "two\nlines /* c",       // a line break and a comment opener
};

// Each kind is built once with "plain" to get the expected skeleton and statement count. Each
// nasty name must then give the same skeleton, leave nothing open and cut into the same number of
// statements.
TEST(DdlQueryNames, NoNameChangesTheQueryAroundIt) {
  for (const Kind &k : kKinds) {
    for (bool mysqlBackslashes : {true, false}) {
      // Only MySQL is also built with backslash escapes turned off; every other system runs only
      // the pass where the flag is true.
      if (!mysqlBackslashes && QString::fromLatin1(k.driver) != QLatin1String("MySQL")) continue;
      DdlOptions options;
      options.mysqlBackslashEscapes = mysqlBackslashes;
      const DdlQuery plain = BuildDdlQuery(Item(k.driver, k.type, QStringLiteral("plain"), QString::fromLatin1(k.info)), options);
      // Every kind listed is expected to build a query.
      ASSERT_FALSE(plain.isEmpty()) << k.driver << " " << k.type << k.info;
      bool unclosed = false;
      const QStringList expected = Skeleton(plain.sql, plain.dialect, &unclosed);
      // The plain query itself must lex with every string and name closed; otherwise the skeleton
      // comparison would prove nothing.
      ASSERT_FALSE(unclosed) << k.driver << " " << k.type << "\n" << plain.sql.toStdString();
      // Statement count when the query is cut at the command delimiter; a name holding the
      // delimiter text must not add a piece.
      const int pieces = SplitCommandText(plain.sql, CommandDelimiterMarker(), plain.dialect).size();
      for (const char *nasty : kNastyNames) {
        const QString name = QString::fromUtf8(nasty);
        const DdlQuery q = BuildDdlQuery(Item(k.driver, k.type, name, QString::fromLatin1(k.info)), options);
        SCOPED_TRACE(std::string(k.driver) + " type " + std::to_string(k.type) + k.info + " name " + nasty +
                     (mysqlBackslashes ? "" : " NO_BACKSLASH_ESCAPES"));
        EXPECT_EQ(Skeleton(q.sql, q.dialect, &unclosed), expected) << q.sql.toStdString();
        EXPECT_FALSE(unclosed) << q.sql.toStdString();
        EXPECT_EQ(SplitCommandText(q.sql, CommandDelimiterMarker(), q.dialect).size(), pieces) << q.sql.toStdString();
      }
    }
  }
}

// Each system's literals and quoted names hold the name as that system reads it back.
TEST(DdlQueryNames, EscapedForTheirPlace) {
  // Used for the PostgreSQL table query at the end of the test.
  const QString n = QStringLiteral("x'));DROP TABLE t;--");
  struct Case {
    const char *driver;
    int type;
    const char *name;
    const char *expected;  // a part the query must contain
  } cases[] = {
      {"PG", TreeKind::Sequence, "x'));DROP TABLE t;--", "s.sequencename = 'x''));DROP TABLE t;--'"},
      {"PG", TreeKind::Sequence, "a\\b'c", "s.sequencename = E'a\\\\b''c'"},
      {"MSSQL", TreeKind::View, "a]b'c", "OBJECT_ID(N'[a]]b''c].[a]]b''c]')"},
      {"MSSQL", TreeKind::Sequence, "a]b'c", "SQ.name = N'a]b''c'"},
      {"MySQL", TreeKind::Table, "a`b", "SHOW CREATE TABLE `a``b`.`a``b`"},
      {"MySQL", TreeKind::Routine, "a\\b'c", "routine_name = 'a\\\\b''c'"},
      {"MySQL", TreeKind::Routine, "a`b'c", "'SHOW CREATE FUNCTION `a``b''c`.`a``b''c`'"},
      {"Ora", TreeKind::View, "a'b", "GET_DDL('VIEW', 'a''b', 'a''b')"},
      {"SQLite", TreeKind::Table, "a'b\"c", "tbl_name = 'a''b\"c'"},
      {"SQLite", TreeKind::Table, "a\"b", "FROM \"a\"\"b\".sqlite_master"},
      {"FB", TreeKind::Sequence, "a\"b'c", "GEN_ID(\"a\"\"b'c\", 0)"},
      {"FB", TreeKind::Sequence, "a\"b'c", "'CREATE SEQUENCE ' || '\"a\"\"b''c\"' ||"},
  };
  // The cases cover: quotes doubled in literals; under PostgreSQL a backslash doubled inside an
  // E'' string; under MS SQL Server ] doubled in brackets and ' doubled in N'' literals; under
  // MySQL backticks doubled. A name quoted as an identifier and then placed in a literal, as in
  // MySQL's SHOW CREATE FUNCTION and Firebird's CREATE SEQUENCE text, gets both escapes.
  for (const Case &c : cases) {
    const DdlQuery q = BuildDdlQuery(Item(c.driver, c.type, QString::fromUtf8(c.name)));
    EXPECT_TRUE(q.sql.contains(QString::fromUtf8(c.expected))) << c.driver << " " << c.name << "\n" << q.sql.toStdString();
  }
  // The unescaped injection appears nowhere outside a literal.
  const DdlQuery pg = BuildDdlQuery(Item("PG", TreeKind::Table, n));
  // "= 'x'));" would show the name pasted straight after an equals sign, with its own quote
  // closing the literal.
  EXPECT_FALSE(pg.sql.contains(QStringLiteral("= 'x'));"))) << pg.sql.toStdString();
}

// An item has a script exactly when BuildDdlQuery gives a non-empty query; the systems and kinds
// here give none, except where marked true.
TEST(DdlQueryKinds, WhichItemsHaveAScript) {
  struct Case {
    const char *driver;
    int type;
    const char *info;
    bool hasScript;
  } cases[] = {
      {"PG", TreeKind::Database, "", false},
      {"PG", TreeKind::Schema, "", false},
      {"PG", TreeKind::Column, " (integer, null)", false},
      {"PG", TreeKind::Constraint, " (CHECK)", false},       // only unique constraints
      {"PG", TreeKind::Key, " (PrimaryKey)", false},         // no handled kind named
      {"MSSQL", TreeKind::Constraint, " (EDGE)", false},
      {"MSSQL", TreeKind::Constraint, " (CHECK)", true},
      {"MySQL", TreeKind::Sequence, "", false},
      {"Ora", TreeKind::PackageRoutine, "", false},
      {"SQLite", TreeKind::Column, " (TEXT, null)", false},
      {"SQLite", TreeKind::Sequence, "", false},
      {"FB", TreeKind::Column, " (INTEGER, null)", false},
      {"ODBC", TreeKind::Table, "", false},
      {"DB2", TreeKind::Table, "", false},
      {"pg", TreeKind::Table, "", true},  // driver IDs ignore case
  };
  for (const Case &c : cases) {
    EXPECT_EQ(!BuildDdlQuery(Item(c.driver, c.type, QStringLiteral("n"), QString::fromLatin1(c.info))).isEmpty(),
              c.hasScript)
        << c.driver << " type " << c.type << c.info;
  }
}

// MySQL is the only system here with field index -1, and Oracle the only one whose rows are joined
// with no delimiter.
TEST(DdlQueryKinds, ColumnAndRowDelimiterPerSystem) {
  struct Case {
    const char *driver;
    int fieldIndex;
    const char *rowDelimiter;
  } cases[] = {{"MSSQL", 0, "\r\n"}, {"PG", 0, "\r\n"}, {"MySQL", -1, "\r\n"},
               {"Ora", 0, ""},       {"SQLite", 0, "\r\n"}, {"FB", 0, "\r\n"}};
  for (const Case &c : cases) {
    const DdlQuery q = BuildDdlQuery(Item(c.driver, TreeKind::Table, QStringLiteral("t")));
    EXPECT_EQ(q.fieldIndex, c.fieldIndex) << c.driver;
    EXPECT_EQ(q.rowDelimiter, QString::fromLatin1(c.rowDelimiter)) << c.driver;
  }
}

// An MS SQL Server table with a primary key and two foreign keys: the table, its key's index, then one
// statement per foreign key, in that order.
TEST(DdlQueryKinds, MsSqlTableWithKeysRunsOneStatementEach) {
  // Without a level of its own the table item has its name as schema too, so the schema is set to
  // dbo to get "[dbo].[orders]".
  ScriptItem t = Item("MSSQL", TreeKind::Table, QStringLiteral("orders"));
  t.schema = QStringLiteral("dbo");
  t.primaryKey = QStringLiteral("PK_orders");
  t.foreignKeys = {QStringLiteral("FK_a"), QStringLiteral("FK_b")};
  const DdlQuery q = BuildDdlQuery(t);
  const QStringList statements = SplitCommandText(q.sql, CommandDelimiterMarker(), q.dialect);
  // The table, the primary key's index, then one statement per foreign key, in the order the keys
  // are listed.
  ASSERT_EQ(statements.size(), 4) << q.sql.toStdString();
  EXPECT_TRUE(statements[0].startsWith(QLatin1String("SELECT 'CREATE TABLE ' + N'[dbo].[orders]'")));
  EXPECT_TRUE(statements[1].contains(QLatin1String("I.name = N'PK_orders'")));
  EXPECT_TRUE(statements[2].contains(QLatin1String("f.name = N'FK_a'")));
  EXPECT_TRUE(statements[3].contains(QLatin1String("f.name = N'FK_b'")));
  // Foreign-key columns and index columns are listed in key order.
  EXPECT_TRUE(statements[2].contains(QLatin1String("ORDER BY t1.KeyOrdinal")));
  EXPECT_TRUE(statements[1].contains(QLatin1String("ORDER BY IC1.key_ordinal")));

  t.primaryKey.clear();
  t.foreignKeys.clear();
  // With no keys only the table statement is left.
  EXPECT_EQ(SplitCommandText(BuildDdlQuery(t).sql, CommandDelimiterMarker(), q.dialect).size(), 1);
}

// Oracle: a package-body item loses its " Body" ending only when it has one; source lines are read for
// the item's own source types only.
TEST(DdlQueryKinds, OraclePackagesAndSources) {
  // The " Body" ending is removed only with its leading space, so "NOBODY" and a bare "Body" keep
  // their names.
  struct Case {
    int type;
    const char *name;
    const char *expected;
  } cases[] = {
      {TreeKind::PackageBody, "PKG Body", "GET_DDL('PACKAGE_BODY', 'PKG', 'S')"},
      {TreeKind::PackageBody, "NOBODY", "GET_DDL('PACKAGE_BODY', 'NOBODY', 'S')"},
      {TreeKind::PackageBody, "Body", "GET_DDL('PACKAGE_BODY', 'Body', 'S')"},
      {TreeKind::Package, "PKG", "AND type IN ('PACKAGE') ORDER BY line"},
      {TreeKind::Routine, "P", "AND type IN ('PROCEDURE', 'FUNCTION') ORDER BY line"},
      {TreeKind::TableTrigger, "TR", "AND type IN ('TRIGGER') ORDER BY line"},
  };
  for (const Case &c : cases) {
    ScriptItem it = Item("Ora", c.type, QString::fromLatin1(c.name));
    // The schema goes in as GET_DDL's owner argument, the 'S' in the expected text.
    it.schema = QStringLiteral("S");
    const QString sql = BuildDdlQuery(it).sql;
    EXPECT_TRUE(sql.contains(QLatin1String(c.expected))) << c.name << "\n" << sql.toStdString();
  }
}

// Reading a PostgreSQL sequence's script never moves the sequence.
TEST(DdlQueryKinds, PostgresSequenceNeverCallsNextvalOrSetval) {
  // Only the sequence's last_value is read; nextval or setval would move the sequence.
  const QString sql = BuildDdlQuery(Item("PG", TreeKind::Sequence, QStringLiteral("s"))).sql;
  EXPECT_FALSE(sql.contains(QLatin1String("nextval"), Qt::CaseInsensitive)) << sql.toStdString();
  EXPECT_FALSE(sql.contains(QLatin1String("setval"), Qt::CaseInsensitive)) << sql.toStdString();
  EXPECT_TRUE(sql.contains(QLatin1String("last_value")));
}

// InfoKind takes what is inside the parentheses up to the first comma, trimmed and upper-cased. "
// (unique)" gives "UNIQUE", " ( CHECK )" gives "CHECK", and text without parentheses gives an
// empty kind.
TEST(DdlQueryKinds, InfoKind) {
  struct Case {
    const char *info;
    const char *kind;
  } cases[] = {
      {" (PK)", "PK"},       {" (FK, T2.ID, X)", "FK"}, {" (unique)", "UNIQUE"}, {"", ""},
      {" (DEFAULT)", "DEFAULT"}, {"no parenthesis", ""}, {" ( CHECK )", "CHECK"},
  };
  for (const Case &c : cases) EXPECT_EQ(InfoKind(QString::fromLatin1(c.info)), QString::fromLatin1(c.kind)) << c.info;
}

// The message holds the kind in words, the name in quotes and the system's display name. A name
// holding "%1" comes out as it is, not read as a placeholder.
TEST(DdlQueryKinds, NoScriptTextNamesTheItem) {
  ScriptItem db = Item("PG", TreeKind::Database, QStringLiteral("sales"));
  EXPECT_EQ(NoDdlScriptText(db), QStringLiteral("No DDL script for the database \"sales\" (PostgreSQL)"));
  ScriptItem odbc = Item("ODBC", TreeKind::Table, QStringLiteral("%1 t"));
  EXPECT_EQ(NoDdlScriptText(odbc), QStringLiteral("No DDL script for the table \"%1 t\" (ODBC)"));
}

}  // namespace
