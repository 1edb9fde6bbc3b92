// DDL of SQLite (from sqlite_master, on temporary files) and Firebird (from its system tables, on the
// test server): the scripts of the items a tree refresh wrote are run to make the objects again, and the
// catalogs before and after are compared.
#include <gtest/gtest.h>

#include "core/scripttext.h"
#include "ddl_fixture.h"
#include "tree/treekinds.h"

using namespace qrv;
using qrvtest::RequiredEnv;

namespace {

// Two SQLite files in the fixture's directory: the source, whose objects the test makes by hand,
// and the copy, which only the generated scripts fill. Both names contain a space, so each
// Database= value in Connections.ini carries one.
class SqliteDdl : public qrvtest::DdlFixture {
 protected:
  void SetUp() override {
    DdlFixture::SetUp();
    src = dir + "src lite.db";
    copy = dir + "copy lite.db";
    // Two sections, sc_lite on the source and sc_copy on the copy, both with the SQLite driver;
    // the connections are opened later by these section names.
    defineConnections("[sc_lite]\nDriverID=SQLite\nDatabase=" + src + "\n[sc_copy]\nDriverID=SQLite\nDatabase=" + copy +
                      "\n");
  }
  // Full paths of the two database files; src is also a level of the tree paths below.
  QString src, copy;
};

// The objects are made on sc_lite and a tree refresh writes their items. The items' scripts are
// generated from sc_lite and run on sc_copy, then the two sqlite_master catalogs must match row
// for row.
TEST_F(SqliteDdl, ScriptsMakeTheSameSchemaAgain) {
  // A composite primary key, a default holding a doubled quote, a table name with a space and
  // brackets, a composite cascading foreign key, a descending index, a trigger and a view that
  // both name parent, and a table whose name would end a literal and drop t if pasted in raw. Its
  // columns hold ], " and `. t itself gets no script.
  serverExec("sc_lite", QString(),
             {"CREATE TABLE parent (k2 TEXT NOT NULL, id INTEGER NOT NULL, title TEXT DEFAULT 'x''y', "
              "PRIMARY KEY (k2, id))",
              "CREATE TABLE \"child [x]\" (id INTEGER PRIMARY KEY, k2 TEXT, pid INTEGER, price DECIMAL(10,2), "
              "FOREIGN KEY (k2, pid) REFERENCES parent (k2, id) ON DELETE CASCADE)",
              "CREATE INDEX child_ix ON \"child [x]\" (price DESC, k2)",
              "CREATE TRIGGER child_trg AFTER INSERT ON \"child [x]\" BEGIN UPDATE parent SET title = 'n' "
              "WHERE id = NEW.pid; END",
              "CREATE VIEW v AS SELECT id, title FROM parent",
              "CREATE TABLE \"x'));DROP TABLE t;--\" (\"a]b\" INT, \"a\"\"b\" INT, \"a`b\" INT)",
              "CREATE TABLE t (a INT)"});
  // RefreshTreeItem gives an empty string on success and the error text otherwise; it fills the
  // tree store that item() and rows() read.
  ASSERT_EQ(RefreshTreeItem(ctx, "SQLite > sc_lite"), QString());
  // SQLite has no schemas, so the item paths go through a NO_SCHEMA level below the database file.
  const QString s = "SQLite > sc_lite > " + src + " > NO_SCHEMA";

  qrv::dal::ConnectionPtr from = open("sc_lite");
  qrv::dal::ConnectionPtr to = open("sc_copy");
  // Both connections are needed for the rest of the test, so a failed open stops it here.
  ASSERT_TRUE(from && to);
  // Tables first (the view and the trigger name them), each with its indexes and triggers.
  for (const QString &path : {s + " > Tables > parent", s + " > Tables > child [x]",
                              s + " > Tables > x'));DROP TABLE t;--", s + " > Views > v"})
    run(*to, ddl(*from, path));

  // t is left out because only the source has it. The sql column holds each CREATE statement's
  // text, so equal rows mean the scripts rebuilt every statement word for word, quoting included.
  const QString catalog = "SELECT type, name, tbl_name, sql FROM sqlite_master WHERE name <> 't' ORDER BY type, name";
  EXPECT_EQ(query(*to, catalog), query(*from, catalog));
  // t is still in the source, so no query that read the nasty-named table's script dropped it.
  EXPECT_EQ(query(*from, "SELECT name FROM sqlite_master WHERE name = 't'"), QStringList{"t"});

  // The primary key as the generic walk names it.
  QString pk;
  // rows() gives the items under the prefix keyed by full path. The key's name is not known in
  // advance, only its " (PrimaryKey)" ending.
  const auto keys = rows(s + " > Tables > parent > Keys > ");
  // parent has a single primary key, so at most one path matches; if several did, the last would
  // be kept.
  for (auto it = keys.begin(); it != keys.end(); ++it)
    if (it.key().endsWith(" (PrimaryKey)")) pk = it.key();
  // An empty pk means the refresh wrote no primary-key item for parent.
  ASSERT_FALSE(pk.isEmpty());

  // An item path and the exact script it must give. Statements end with ";" and are joined by
  // "\r\n".
  struct Case {
    QString item;
    QString script;
  } cases[] = {
      // A table: its statement, then its index and its trigger.
      {s + " > Tables > child [x]",
       "CREATE TABLE \"child [x]\" (id INTEGER PRIMARY KEY, k2 TEXT, pid INTEGER, price DECIMAL(10,2), "
       "FOREIGN KEY (k2, pid) REFERENCES parent (k2, id) ON DELETE CASCADE);\r\n"
       "CREATE INDEX child_ix ON \"child [x]\" (price DESC, k2);\r\n"
       "CREATE TRIGGER child_trg AFTER INSERT ON \"child [x]\" BEGIN UPDATE parent SET title = 'n' "
       "WHERE id = NEW.pid; END;"},
      {s + " > Tables > child [x] > Indexes > child_ix", "CREATE INDEX child_ix ON \"child [x]\" (price DESC, k2);"},
      // A key lives in its table's statement.
      {pk,
       "CREATE TABLE parent (k2 TEXT NOT NULL, id INTEGER NOT NULL, title TEXT DEFAULT 'x''y', PRIMARY KEY (k2, id));"},
      {s + " > Views > v", "CREATE VIEW v AS SELECT id, title FROM parent;"},
  };
  // Besides the exact text, ddl() also fails the test on an error or an empty script.
  for (const Case &c : cases) EXPECT_EQ(ddl(*from, c.item), c.script) << c.item.toStdString();

  // A column has no script of its own. GenerateDdl returns a message naming the kind, the name and
  // the system, and leaves the script empty.
  QString script;
  EXPECT_EQ(GenerateDdl(*from, item(s + " > Tables > parent > Columns > title"), &script),
            "No DDL script for the table column \"title\" (SQLite)");
  EXPECT_EQ(script, QString());
}

// The connection is built from the QRV_FB_* environment variables. Every object the test makes
// starts with SCF, which lets the catalog queries below pick them out of a database that other
// tests share.
class FirebirdDdl : public qrvtest::DdlFixture {
 protected:
  void SetUp() override {
    DdlFixture::SetUp();
    fbDb = RequiredEnv("QRV_FB_DB");
    defineConnections("[sc_fb]\nDriverID=FB\nServer=" + RequiredEnv("QRV_FB_HOST") + "\nPort=" + RequiredEnv("QRV_FB_PORT") +
                      "\nUser_Name=" + RequiredEnv("QRV_FB_USER") + "\nPassword=" + RequiredEnv("QRV_FB_PASSWORD") +
                      "\nDatabase=" + fbDb + "\n");
    // Dropping in SetUp clears objects an earlier, broken run may have left behind.
    dropAll();
  }
  void TearDown() override {
    dropAll();
    DdlFixture::TearDown();
  }
  // Drops run in dependency order: the view before the table it reads, the routines, the child
  // before the parent its foreign key names, and the sequence last.
  void dropAll() {
    serverExec("sc_fb", QString(),
               {"DROP VIEW SCF_VIEW", "DROP PROCEDURE SCF_PROC", "DROP FUNCTION SCF_FN", "DROP TABLE SCF_CHILD",
                "DROP TABLE \"SCF Parent\"", "DROP TABLE \"SCF x'));DROP TABLE t;--\"", "DROP SEQUENCE SCF_GEN"},
               true);
  }
  // Statements of a script cut at ";" (outside strings and quoted names).
  void runStatements(qrv::dal::Connection &conn, const QString &script) {
    // The Firebird dialect keeps a ";" inside a string or a quoted name, such as the nasty table
    // name, from cutting a statement.
    for (const QString &st : SplitCommandText(script, QStringLiteral(";"), SqlDialect::firebird())) run(conn, st);
  }
  // The database as Connections.ini names it; it is also a level of every item path.
  QString fbDb;
};

// The objects are snapshotted from the system tables and their scripts generated. Everything is
// dropped and rebuilt from those scripts, then the snapshots and the scripts themselves must come
// out the same.
TEST_F(FirebirdDdl, ScriptsMakeTheSameObjectsAgain) {
  // A quoted name with a space, a lower-case quoted column, an identity column and a computed
  // column, many column types, named key, check and unique constraints, a descending index and an
  // expression index. Also a view with a column list, a sequence with its own start and step, a
  // procedure with a defaulted parameter, and a function.
  serverExec("sc_fb", QString(),
             {"CREATE TABLE \"SCF Parent\" (ID INTEGER NOT NULL, K2 VARCHAR(10) NOT NULL, "
              "TITLE VARCHAR(100) DEFAULT 'x''y' NOT NULL, \"lower\" SMALLINT, CONSTRAINT \"SCF PK\" PRIMARY KEY (K2, ID))",
              "CREATE TABLE SCF_CHILD (ID BIGINT GENERATED BY DEFAULT AS IDENTITY, PK2 VARCHAR(10), PID INTEGER, "
              "PRICE NUMERIC(10,2), QTY DECIMAL(5), BODY BLOB SUB_TYPE TEXT, D DATE, TS TIMESTAMP, F DOUBLE PRECISION, "
              "C CHAR(3), FL BOOLEAN, TOT COMPUTED BY (PRICE * 2), "
              "CONSTRAINT SCF_CHILD_PK PRIMARY KEY (ID), "
              "CONSTRAINT SCF_FK FOREIGN KEY (PK2, PID) REFERENCES \"SCF Parent\" (K2, ID) ON DELETE CASCADE, "
              "CONSTRAINT SCF_CK CHECK (PRICE > 0), CONSTRAINT SCF_UQ UNIQUE (D, C))",
              "CREATE DESCENDING INDEX SCF_IX ON SCF_CHILD (PRICE, QTY)",
              "CREATE INDEX SCF_IXE ON SCF_CHILD COMPUTED BY (UPPER(C))",
              "CREATE TABLE \"SCF x'));DROP TABLE t;--\" (\"a]b\" INTEGER, \"a\"\"b\" INTEGER, \"a`b\" INTEGER)",
              "CREATE VIEW SCF_VIEW (ID, TITLE) AS SELECT ID, TITLE FROM \"SCF Parent\" WHERE ID > 1",
              "CREATE SEQUENCE SCF_GEN START WITH 5 INCREMENT BY 3",
              "CREATE PROCEDURE SCF_PROC (A INTEGER, B VARCHAR(10) = 'q') RETURNS (R VARCHAR(20), N NUMERIC(9,3)) AS "
              "BEGIN R = B || A; N = 1.5; SUSPEND; END",
              "CREATE FUNCTION SCF_FN (A INTEGER, B INTEGER) RETURNS BIGINT AS BEGIN RETURN A + B; END"});
  // The generator moves once before the snapshot, so its script has to bring back a moved value,
  // not just its start.
  serverExec("sc_fb", QString(), {"SELECT NEXT VALUE FOR SCF_GEN FROM RDB$DATABASE"});
  const QString s = "Firebird > sc_fb > " + fbDb + " > NO_SCHEMA";
  // The scripts later run in this order, so the parent table precedes SCF_CHILD, whose foreign key
  // names it, and the tables precede the view.
  const QStringList items = {s + " > Generators / Sequences > SCF_GEN",
                             s + " > Tables > SCF Parent",
                             s + " > Tables > SCF_CHILD",
                             s + " > Tables > SCF x'));DROP TABLE t;--",
                             s + " > Views > SCF_VIEW",
                             s + " > Procedures / Functions > SCF_PROC",
                             s + " > Procedures / Functions > SCF_FN"};
  // The test database is shared with other tests: only these objects are read into the tree (the
  // generator's row is written as the walk writes it).
  ASSERT_TRUE(store->AppendRecordToTree("SCF_GEN", items[0], false, TreeKind::Sequence, 5, false, QString()));
  // Each remaining item is refreshed on its own, and each must return no error.
  for (int i = 1; i < items.size(); ++i) ASSERT_EQ(RefreshTreeItem(ctx, items[i]), QString()) << items[i].toStdString();

  qrv::dal::ConnectionPtr c = open("sc_fb");
  ASSERT_TRUE(c);
  // Per column: position, type, subtype, precision, scale, length, not-null flag, default and
  // computed source, and identity type, ordered by table and position.
  const QString catalog =
      "SELECT TRIM(RF.RDB$RELATION_NAME), TRIM(RF.RDB$FIELD_NAME), RF.RDB$FIELD_POSITION, F.RDB$FIELD_TYPE, "
      "F.RDB$FIELD_SUB_TYPE, F.RDB$FIELD_PRECISION, F.RDB$FIELD_SCALE, F.RDB$CHARACTER_LENGTH, RF.RDB$NULL_FLAG, "
      "CAST(RF.RDB$DEFAULT_SOURCE AS VARCHAR(200)), CAST(F.RDB$COMPUTED_SOURCE AS VARCHAR(200)), RF.RDB$IDENTITY_TYPE "
      "FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
      "WHERE RF.RDB$RELATION_NAME STARTING WITH 'SCF' ORDER BY 1, 3";
  // NOT NULL constraints are left out: the server names them itself, so their names may differ
  // after the objects are made again.
  const QString constraints =
      "SELECT TRIM(RC.RDB$RELATION_NAME), TRIM(RC.RDB$CONSTRAINT_NAME), RC.RDB$CONSTRAINT_TYPE, TRIM(S.RDB$FIELD_NAME), "
      "S.RDB$FIELD_POSITION, REF.RDB$DELETE_RULE FROM RDB$RELATION_CONSTRAINTS RC "
      "LEFT JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = RC.RDB$INDEX_NAME "
      "LEFT JOIN RDB$REF_CONSTRAINTS REF ON REF.RDB$CONSTRAINT_NAME = RC.RDB$CONSTRAINT_NAME "
      "WHERE RC.RDB$RELATION_NAME STARTING WITH 'SCF' AND RC.RDB$CONSTRAINT_TYPE <> 'NOT NULL' ORDER BY 1, 2, 5";
  const QString indexes =
      "SELECT TRIM(I.RDB$INDEX_NAME), I.RDB$UNIQUE_FLAG, I.RDB$INDEX_TYPE, CAST(I.RDB$EXPRESSION_SOURCE AS VARCHAR(100)), "
      "TRIM(S.RDB$FIELD_NAME), S.RDB$FIELD_POSITION FROM RDB$INDICES I "
      "LEFT JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = I.RDB$INDEX_NAME "
      "WHERE I.RDB$INDEX_NAME STARTING WITH 'SCF' ORDER BY 1, 6";
  // Procedure parameters and function arguments in one list. Function rows have 0 as parameter
  // type and NULL as default, so both halves of the UNION have the same columns.
  const QString routines =
      "SELECT TRIM(PP.RDB$PROCEDURE_NAME), TRIM(PP.RDB$PARAMETER_NAME), PP.RDB$PARAMETER_TYPE, PP.RDB$PARAMETER_NUMBER, "
      "F.RDB$FIELD_TYPE, F.RDB$FIELD_SCALE, F.RDB$CHARACTER_LENGTH, CAST(PP.RDB$DEFAULT_SOURCE AS VARCHAR(50)) "
      "FROM RDB$PROCEDURE_PARAMETERS PP JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = PP.RDB$FIELD_SOURCE "
      "WHERE PP.RDB$PROCEDURE_NAME STARTING WITH 'SCF' "
      "UNION ALL SELECT TRIM(A.RDB$FUNCTION_NAME), TRIM(A.RDB$ARGUMENT_NAME), 0, A.RDB$ARGUMENT_POSITION, "
      "F.RDB$FIELD_TYPE, F.RDB$FIELD_SCALE, F.RDB$CHARACTER_LENGTH, NULL FROM RDB$FUNCTION_ARGUMENTS A "
      "JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = A.RDB$FIELD_SOURCE WHERE A.RDB$FUNCTION_NAME STARTING WITH 'SCF' "
      "ORDER BY 1, 3, 4";
  // The stored source text of the view, the procedure and the function, compared as text.
  const QString sources =
      "SELECT TRIM(RDB$RELATION_NAME), CAST(RDB$VIEW_SOURCE AS VARCHAR(500)) FROM RDB$RELATIONS "
      "WHERE RDB$RELATION_NAME STARTING WITH 'SCF' UNION ALL SELECT TRIM(RDB$PROCEDURE_NAME), "
      "CAST(RDB$PROCEDURE_SOURCE AS VARCHAR(500)) FROM RDB$PROCEDURES WHERE RDB$PROCEDURE_NAME STARTING WITH 'SCF' "
      "UNION ALL SELECT TRIM(RDB$FUNCTION_NAME), CAST(RDB$FUNCTION_SOURCE AS VARCHAR(500)) FROM RDB$FUNCTIONS "
      "WHERE RDB$FUNCTION_NAME STARTING WITH 'SCF' ORDER BY 1";
  // The generator's current value (GEN_ID with step 0 reads it without moving it) and its
  // increment.
  const QString generator = "SELECT GEN_ID(SCF_GEN, 0), RDB$GENERATOR_INCREMENT FROM RDB$GENERATORS "
                            "WHERE RDB$GENERATOR_NAME = 'SCF_GEN'";
  const QStringList snapshots = {catalog, constraints, indexes, routines, sources, generator};
  QList<QStringList> before;
  for (const QString &q : snapshots) before << query(*c, q);

  QStringList scripts;
  // The scripts come from the live objects, index for index with items, so scripts[2] is
  // SCF_CHILD.
  for (const QString &path : items) scripts << ddl(*c, path);
  // Reading the scripts moved no generator.
  EXPECT_EQ(query(*c, generator), before.last());
  // One row confirms the generator exists, so the comparison above was not between two empty
  // lists.
  EXPECT_EQ(before.last().size(), 1);

  // Key columns in key order, one constraint per key; the check, the unique key and the indexes.
  const QString child = scripts[2];
  // The foreign key is added after CREATE TABLE, with both column lists in key order and the
  // delete rule kept.
  EXPECT_TRUE(child.contains("ALTER TABLE \"SCF_CHILD\" ADD CONSTRAINT \"SCF_FK\" FOREIGN KEY (\"PK2\", \"PID\") "
                             "REFERENCES \"SCF Parent\" (\"K2\", \"ID\") ON DELETE CASCADE;"))
      << child.toStdString();
  EXPECT_TRUE(scripts[1].contains("ALTER TABLE \"SCF Parent\" ADD CONSTRAINT \"SCF PK\" PRIMARY KEY (\"K2\", \"ID\");"))
      << scripts[1].toStdString();
  EXPECT_TRUE(child.contains("CREATE DESCENDING INDEX \"SCF_IX\" ON \"SCF_CHILD\" (\"PRICE\", \"QTY\");"))
      << child.toStdString();
  // Columns go one per line, each tab-indented and ended by "\r\n", with every name double-quoted.
  EXPECT_TRUE(scripts[1].startsWith("CREATE TABLE \"SCF Parent\" (\r\n\t\"ID\" INTEGER NOT NULL,\r\n")) << scripts[1].toStdString();

  // Objects made again from the scripts have the catalog they had.
  dropAll();
  // The scripts run on the emptied database in items order.
  for (int i = 0; i < scripts.size(); ++i) {
    if (items[i].contains(" > Procedures / Functions > "))
      run(*c, scripts[i]);  // one statement with ";" inside its body
    else
      runStatements(*c, scripts[i]);
  }
  // Each snapshot must match the one taken before the drop, so the rebuilt objects have the same
  // structure, constraints, indexes, parameters, sources and generator state.
  for (int i = 0; i < snapshots.size(); ++i) EXPECT_EQ(query(*c, snapshots[i]), before[i]) << snapshots[i].toStdString();
  // Generating again from the rebuilt objects gives the same text, so a script read back from its
  // own output does not drift.
  for (int i = 0; i < items.size(); ++i) EXPECT_EQ(ddl(*c, items[i]), scripts[i]) << items[i].toStdString();

  // The items below a table: an index, an index that backs a constraint, a key.
  struct Case {
    QString item;
    QString script;
  } cases[] = {
      {s + " > Tables > SCF_CHILD > Indexes > SCF_IXE", "CREATE INDEX \"SCF_IXE\" ON \"SCF_CHILD\" COMPUTED BY (UPPER(C));"},
      {s + " > Tables > SCF_CHILD > Indexes > SCF_UQ", "ALTER TABLE \"SCF_CHILD\" ADD CONSTRAINT \"SCF_UQ\" UNIQUE (\"D\", \"C\");"},
      {s + " > Tables > SCF Parent > Keys > SCF PK (PrimaryKey)",
       "ALTER TABLE \"SCF Parent\" ADD CONSTRAINT \"SCF PK\" PRIMARY KEY (\"K2\", \"ID\");"},
  };
  // SCF_UQ is an index item, yet its script is the unique constraint, because that constraint owns
  // the index. An expression index keeps its expression unquoted.
  for (const Case &k : cases) EXPECT_EQ(ddl(*c, k.item), k.script) << k.item.toStdString();
}

}  // namespace
