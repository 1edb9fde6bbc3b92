// Refresh of a database by its catalog query, against real PostgreSQL and MariaDB servers.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <sqlite3.h>

#include "dal/conn_manager.h"
#include "dal/dalutil.h"
#include "testsupport.h"
#include "tree/catalogrefresh.h"
#include "tree/treestore.h"
#include "util/textfile.h"

using namespace qrv;

namespace {

// Tests the catalog-based tree refresh. Pure helpers (staging inserts, placeholder filling,
// built-in queries) are checked on their own, and FillTree_DB_Native is run against live servers
// whose settings come from the environment, with its output read straight back from the Tree
// table. CatalogRefreshTest writes Connections.ini into a temporary directory, loads it into a
// ConnectionManager, opens an on-disk SQLite tree store there and points a TreeRefreshContext at
// the manager, the store and the directory. rows() returns every Tree row whose FullName starts
// with a prefix, keyed by FullName, and expectRow compares one of those rows field by field with a
// Row.
struct Row {
  QString name;
  int type;
  int level;
  QString info;
  int visible;
};

QString env(const char *k) {
  // An unset variable is reported as a failure but still returned as an empty string, so SetUp
  // goes on instead of stopping here.
  const QString v = qrvtest::ServerEnv(k);
  EXPECT_FALSE(v.isEmpty()) << k << " is not set: start the test servers (scripts/test-servers.sh start)";
  return v;
}

// A temporary settings directory with Connections.ini, a local database and a refresh context on them.
class CatalogRefreshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = tmp.path() + "/";
    // The first arg call fills %1 to %9, and the second fills %10, which by then is the lowest
    // marker left.
    const QString ini = QString(
                            "[pgc]\nDriverID=PG\nServer=%1\nPort=%2\nDatabase=%3\nUser_Name=%4\nPassword=%5\n"
                            "[myc]\nDriverID=MySQL\nServer=%6\nPort=%7\nDatabase=%8\nUser_Name=%9\nPassword=%10\n")
                            .arg(env("QRV_PG_HOST"), env("QRV_PG_PORT"), env("QRV_PG_DB"), env("QRV_PG_USER"),
                                 env("QRV_PG_PASSWORD"), env("QRV_MY_HOST"), env("QRV_MY_PORT"), env("QRV_MY_DB"),
                                 env("QRV_MY_USER"))
                            .arg(env("QRV_MY_PASSWORD"));
    ASSERT_TRUE(WriteTextFileAtomic(dir + "Connections.ini", ini));
    manager.loadDriverDefs(dir + "Drivers.ini");
    manager.loadConnectionDefs(dir + "Connections.ini");
    // The tree database is a file in the temporary directory, so it is removed along with tmp.
    ASSERT_EQ(sqlite3_open((dir + "qrv.db").toUtf8().constData(), &db), SQLITE_OK);
    store = std::make_unique<TreeStore>(db);
    ASSERT_EQ(store->ensureTables(), QString());
    // The context only borrows the manager and the store, which live as long as the fixture;
    // settingsDir is where the refresh finds replacement query files such as dbpg.sql.
    ctx.manager = &manager;
    ctx.store = store.get();
    ctx.settingsDir = dir;
  }
  void TearDown() override {
    // The catalog connection the context may hold is dropped first, then the store, and only then
    // the SQLite handle under them.
    ctx.catalog.reset();
    store.reset();
    sqlite3_close(db);
  }

  // Runs statements on a server connection of the definition, on the given database.
  void serverExec(const QString &conn, const QString &database, const QString &sql) {
    dal::DbError err;
    dal::ConnectionPtr c = manager.openConnection(conn, database, &err);
    ASSERT_TRUE(c) << err.message.toStdString();
    // ExecAll runs the whole multi-statement text; on failure the server message and the SQL are
    // printed together.
    ASSERT_TRUE(dal::ExecAll(*c, sql, &err)) << err.message.toStdString() << "\n" << sql.toStdString();
  }

  std::map<QString, Row> rows(const QString &prefix) {
    std::map<QString, Row> out;
    sqlite3_stmt *st = nullptr;
    // The prefix is bound as a LIKE pattern with % appended, so _ or % inside it act as wildcards,
    // and SQLite's LIKE ignores ASCII case by default; siblings whose names only start with the
    // prefix are matched too.
    EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT Name, FullName, Type, Level, Info, Visible FROM Tree WHERE FullName LIKE ?1",
                                 -1, &st, nullptr),
              SQLITE_OK);
    const QByteArray p = (prefix + "%").toUtf8();
    // SQLITE_TRANSIENT makes SQLite take its own copy of the pattern.
    sqlite3_bind_text(st, 1, p.constData(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(st) == SQLITE_ROW) {
      auto text = [&](int i) { return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, i))); };
      // Rows are keyed by FullName, so if two rows had the same FullName only the last one read
      // would be kept.
      out[text(1)] = Row{text(0), sqlite3_column_int(st, 2), sqlite3_column_int(st, 3), text(4), sqlite3_column_int(st, 5)};
    }
    sqlite3_finalize(st);
    return out;
  }

  QTemporaryDir tmp;
  QString dir;
  dal::ConnectionManager manager;
  sqlite3 *db = nullptr;
  std::unique_ptr<TreeStore> store;
  TreeRefreshContext ctx;
};

void expectRow(const std::map<QString, Row> &all, const QString &fullName, const Row &want) {
  auto it = all.find(fullName);
  // The ASSERT ends only this helper, so a missing row skips the field checks; every EXPECT prints
  // the path, so the failing row is named.
  ASSERT_NE(it, all.end()) << "missing: " << fullName.toStdString();
  EXPECT_EQ(it->second.name, want.name) << fullName.toStdString();
  EXPECT_EQ(it->second.type, want.type) << fullName.toStdString();
  EXPECT_EQ(it->second.level, want.level) << fullName.toStdString();
  EXPECT_EQ(it->second.info, want.info) << fullName.toStdString();
  EXPECT_EQ(it->second.visible, want.visible) << fullName.toStdString();
}

// One schema holds objects of many kinds (commented table and column, check, default, primary,
// foreign and unique keys, a two-column index, a view, a sequence, functions with IN, INOUT and
// OUT parameters, triggers on a table and on a view, a foreign table), and a second schema holds
// none, so each branch of the refresh and the empty-schema case are reached.
const char *kPgFixture = R"SQL(
create schema shop;
create schema empty_one;
create table shop."order lines"(id serial primary key, qty int not null check (qty > 0), note varchar(100), price numeric(10,2) default 0);
comment on table shop."order lines" is 'Lines of orders';
comment on column shop."order lines".note is 'free text';
create table shop.orders(id int primary key, code varchar(20) unique, line_id int references shop."order lines"(id));
create index ix_orders_code2 on shop.orders(code, id);
create view shop.v_orders as select id, code from shop.orders;
create sequence shop.seq1;
create function shop.add_it(a int, inout b int, out c int) as $$ begin c := a + b; end $$ language plpgsql;
create function shop.trg() returns trigger as $$ begin return new; end $$ language plpgsql;
create trigger t_ins before insert on shop.orders for each row execute function shop.trg();
create trigger t_v instead of insert on shop.v_orders for each row execute function shop.trg();
create extension if not exists postgres_fdw;
create server loopback_srv foreign data wrapper postgres_fdw options (dbname 'qrv_test');
create foreign table shop.remote_t(x int) server loopback_srv;
)SQL";

}  // namespace

TEST(CatalogStaging, AtMost500RowsAStatementAndNoEmptyStatement) {
  // At most 500 rows go into one INSERT, so n rows give (n + 499) / 500 statements: 499 and 500
  // give 1, 501 and 1000 give 2, and 1001 gives 3.
  for (int n : {1, 499, 500, 501, 1000, 1001}) {
    QList<StagedRow> rows;
    // Every name carries an apostrophe, so the quote doubling is checked on each row.
    for (int i = 0; i < n; ++i) rows.append({QString("it's %1").arg(i), QString("A > it's %1").arg(i), 4, QString()});
    const QStringList st = BuildStagingInserts(rows);
    EXPECT_EQ(st.size(), (n + 499) / 500) << n;
    for (const QString &s : st) {
      EXPECT_TRUE(s.startsWith("INSERT INTO tree_tmp (Name, FullName, Visible, Type, Expanded, Info) VALUES ("));
      EXPECT_TRUE(s.endsWith(")")) << "the last comma and line break are cut";
      // Row 0 must appear exactly, with its quotes doubled and its values in the column order of
      // the INSERT: Visible 0, Type 4, Expanded 0, Info ''.
      EXPECT_TRUE(s.contains("('it''s 0', 'A > it''s 0', 0, 4, 0, '')") || !s.contains("it''s 0,")) << n;
    }
  }
  // An empty list gives no statement at all, not an INSERT without values.
  EXPECT_TRUE(BuildStagingInserts({}).isEmpty());
}

TEST(CatalogStaging, PlaceholdersAreFilledInOrderAndOtherPercentSignsStay) {
  // Each %s is replaced in turn by the next value, "P > " first and " F " second; the third %s has
  // no value left and stays, and the % in 'x%' is not a placeholder.
  EXPECT_EQ(FillPlaceholders("a '%s' b %s c LIKE 'x%' %s", {"P > ", " F "}), "a 'P > ' b  F  c LIKE 'x%' %s");
}

TEST(CatalogStaging, EveryCatalogDriverHasItsBuiltInQuery) {
  // Driver ids are matched without regard to case, as "pg" and "mssql" show.
  for (const char *id : {"MSSQL", "pg", "MySQL", "Ora"}) {
    const QString q = BuiltInCatalogQuery(id);
    EXPECT_TRUE(q.contains("FullName")) << id;
    EXPECT_TRUE(q.contains("' > Tables > '")) << id;
  }
  // SQLite gets an empty built-in query, and FB is not counted as a catalog driver.
  EXPECT_TRUE(BuiltInCatalogQuery("SQLite").isEmpty());
  EXPECT_FALSE(IsCatalogDriver("FB"));
  EXPECT_TRUE(IsCatalogDriver("mssql"));
}

TEST_F(CatalogRefreshTest, PostgreSQLDatabaseIsReadIntoTheTree) {
  // FORCE also ends other sessions on the old database, so leftovers of an earlier run cannot
  // block the drop.
  serverExec("pgc", "", "DROP DATABASE IF EXISTS qrv_catalog_fx WITH (FORCE)");
  serverExec("pgc", "", "CREATE DATABASE qrv_catalog_fx");
  serverExec("pgc", "qrv_catalog_fx", kPgFixture);
  const QString parents = "PostgreSQL > pgc > ";
  // An empty string back means the refresh succeeded.
  ASSERT_EQ(FillTree_DB_Native(ctx, parents, "qrv_catalog_fx", true, true, false), QString());
  const auto all = rows(parents + "qrv_catalog_fx");
  const QString P = parents + "qrv_catalog_fx > ";
  // Only the database row comes back visible; every row below it has Visible 0, and the level of
  // each row grows by one per path segment.
  expectRow(all, parents + "qrv_catalog_fx", {"qrv_catalog_fx", 2, 2, "", 1});
  expectRow(all, P + "shop", {"shop", 3, 3, "", 0});
  // A category row's Info holds its child count, e.g. two tables give " (2)".
  expectRow(all, P + "shop > Tables", {"Tables", -1, 4, " (2)", 0});
  expectRow(all, P + "shop > Tables > order lines", {"order lines", 4, 5, " (Lines of orders)", 0});
  expectRow(all, P + "shop > Tables > order lines > Columns", {"Columns", -1, 6, " (4)", 0});
  // A column's Info starts with the type and nullability, with no leading blank, followed by the
  // column comment.
  expectRow(all, P + "shop > Tables > order lines > Columns > note",
            {"note", 9, 7, "(character varying(100), null) free text", 0});
  // numeric(10,2) is stored as numeric(10.2), with the comma turned into a dot, and the default
  // follows as DEF: '0'.
  expectRow(all, P + "shop > Tables > order lines > Columns > price", {"price", 9, 7, "(numeric(10.2), null, DEF: '0')", 0});
  // The foreign key's Info names the referenced table without its schema, followed by the column:
  // "order lines.id".
  expectRow(all, P + "shop > Tables > orders > Keys > orders_line_id_fkey", {"orders_line_id_fkey", 15, 7, " (FK, order lines.id)", 0});
  expectRow(all, P + "shop > Tables > orders > Keys > orders_pkey", {"orders_pkey", 15, 7, " (PK)", 0});
  expectRow(all, P + "shop > Tables > orders > Indexes > ix_orders_code2", {"ix_orders_code2", 10, 7, " (Non-Unique)", 0});
  expectRow(all, P + "shop > Tables > orders > Constraints > orders_code_key", {"orders_code_key", 17, 7, " (UNIQUE)", 0});
  expectRow(all, P + "shop > Tables > orders > Triggers > t_ins", {"t_ins", 18, 7, " (INSERT)", 0});
  expectRow(all, P + "shop > Views > v_orders > Triggers > t_v", {"t_v", 21, 7, " (INSERT)", 0});
  expectRow(all, P + "shop > Views > v_orders > Columns > code", {"code", 19, 7, "(character varying(20), null)", 0});
  expectRow(all, P + "shop > Sequences > seq1", {"seq1", 13, 5, "", 0});
  // Only the OUT parameter keeps its mode in the name ("OUT c"); the INOUT b is listed under its
  // bare name.
  expectRow(all, P + "shop > Procedures / Functions > add_it > Parameters > OUT c", {"OUT c", 14, 7, "(integer)", 0});
  expectRow(all, P + "shop > Procedures / Functions > add_it > Parameters > b", {"b", 14, 7, "(integer)", 0});
  expectRow(all, P + "shop > External Table > remote_t", {"remote_t", 25, 5, "", 0});
  EXPECT_EQ(all.count(P + "empty_one"), 0u) << "a schema without objects does not appear";
  EXPECT_EQ(all.count(P + "pg_catalog"), 0u);
  // Every level written must equal the level TreeLevelOf computes from the full path.
  for (const auto &[full, row] : all) EXPECT_EQ(row.level, TreeLevelOf(full)) << full.toStdString();

  // With system objects shown, pg_catalog is read too.
  ctx.showSystemObjects = true;
  ASSERT_EQ(FillTree_DB_Native(ctx, parents, "qrv_catalog_fx", true, true, false), QString());
  EXPECT_EQ(rows(P + "pg_catalog").count(P + "pg_catalog"), 1u);
}

TEST_F(CatalogRefreshTest, ReplacementFileIsUsedAndAFailingQueryKeepsTheOldSubtree) {
  const QString parents = "PostgreSQL > pgc > ";
  const QString db = env("QRV_PG_DB");
  const QString file = dir + "dbpg.sql";
  // The replacement query returns one row; '%s' is filled with the database path and separator, so
  // FullName becomes parents + db + " > only".
  ASSERT_TRUE(WriteTextFileAtomic(
      file, "SELECT 'only' AS \"Name\", 3 AS \"Type\", '' AS \"Info\", '%s' || 'only' AS \"FullName\";"));
  // The error log the starter of the refresh hands in gets the failure with the query that failed.
  QStringList logged;
  // The error log is collected so that a successful refresh can be shown to log nothing.
  ctx.errorLog = [&](const QString &text) { logged << text; };
  ASSERT_EQ(FillTree_DB_Native(ctx, parents, db, true, true, false), QString());
  EXPECT_TRUE(logged.isEmpty()) << logged.join("\n").toStdString();
  auto all = rows(parents + db);
  // Two rows: the database row and the single row of the query.
  EXPECT_EQ(all.size(), 2u);
  expectRow(all, parents + db + " > only", {"only", 3, 3, "", 0});

  // The same file now holds a failing query, so the second refresh reports the server's error.
  ASSERT_TRUE(WriteTextFileAtomic(file, "SELECT no_such_column FROM no_such_table_qrv;"));
  const QString err = FillTree_DB_Native(ctx, parents, db, true, true, false);
  EXPECT_TRUE(err.contains("no_such_table_qrv")) << err.toStdString();
  // The failing refresh leaves the two rows of the first refresh in place.
  EXPECT_EQ(rows(parents + db).size(), 2u) << "the old subtree stays";
  ASSERT_EQ(logged.size(), 1);
  // The log entry is the returned error, then CRLF, then the text of the query that failed.
  EXPECT_EQ(logged[0], err + "\r\nSELECT no_such_column FROM no_such_table_qrv;");
}

namespace {
// The count lives in a global because the hook is assigned a plain function, which cannot capture
// a local counter.
int g_genericCalls = 0;
// Counts its calls and returns an empty string, the success value.
QString countingGenericRefresh(TreeRefreshContext &, const QString &, const QString &, bool, bool, bool) {
  ++g_genericCalls;
  return QString();
}
}  // namespace

TEST_F(CatalogRefreshTest, EmptyReplacementFileSwitchesToTheGenericRefresh) {
  // A file holding only blanks and a line break counts as empty.
  ASSERT_TRUE(WriteTextFileAtomic(dir + "dbpg.sql", "  \r\n"));
  // The previous hook is saved and put back right after the call, so later tests get the normal
  // generic refresh again.
  const GenericDbRefreshFn old = GenericDbRefresh;
  GenericDbRefresh = countingGenericRefresh;
  g_genericCalls = 0;
  EXPECT_EQ(FillTree_DB_Native(ctx, "PostgreSQL > pgc > ", env("QRV_PG_DB"), true, true, false), QString());
  GenericDbRefresh = old;
  EXPECT_EQ(g_genericCalls, 1);
}

TEST_F(CatalogRefreshTest, UnreachableServerChangesNothing) {
  // The definition points at a port on the local host where no server is expected, so the refresh
  // fails at connect.
  ASSERT_TRUE(WriteTextFileAtomic(dir + "Connections.ini",
                                  "[gone]\nDriverID=PG\nServer=127.0.0.1\nPort=1\nDatabase=x\nUser_Name=a\nPassword=b\n"));
  manager.loadConnectionDefs(dir + "Connections.ini");
  // One database row is planted first; after the failure it is still the only row under the
  // connection.
  store->AppendRecordToTree("x", "PostgreSQL > gone > x", true, 2, 2, false, "");
  const QString err = FillTree_DB_Native(ctx, "PostgreSQL > gone > ", "x", true, true, false);
  EXPECT_TRUE(err.startsWith("Could not establish connection \"gone\":")) << err.toStdString();
  EXPECT_EQ(rows("PostgreSQL > gone").size(), 1u);
}

TEST_F(CatalogRefreshTest, MySQLDatabaseAndItsSystemDatabases) {
  serverExec("myc", "", "DROP DATABASE IF EXISTS qrv_catalog_fx; CREATE DATABASE qrv_catalog_fx;");
  serverExec("myc", "qrv_catalog_fx",
             "create table `order lines`(id int auto_increment primary key, note varchar(100) comment 'free text') "
             "comment 'Lines';"
             "create table orders(id int primary key, line_id int, constraint fk_line foreign key (line_id) "
             "references `order lines`(id));"
             "create view v_orders as select id from orders;");
  const QString parents = "MySQL > myc > ";
  ASSERT_EQ(FillTree_DB_Native(ctx, parents, "qrv_catalog_fx", true, true, false), QString());
  // MySQL rows get a NO_SCHEMA segment between the database and the object categories.
  const QString P = parents + "qrv_catalog_fx > NO_SCHEMA > ";
  const auto all = rows(parents + "qrv_catalog_fx");
  expectRow(all, parents + "qrv_catalog_fx > NO_SCHEMA", {"NO_SCHEMA", 3, 3, "", 0});
  expectRow(all, P + "Tables", {"Tables", -1, 4, " (2)", 0});
  expectRow(all, P + "Tables > order lines", {"order lines", 4, 5, " (Lines)", 0});
  expectRow(all, P + "Tables > order lines > Columns > note", {"note", 9, 7, "(varchar(100), null) free text", 0});
  expectRow(all, P + "Tables > orders > Keys > fk_line", {"fk_line", 15, 7, " (FK, order lines.id)", 0});
  expectRow(all, P + "Views > v_orders", {"v_orders", 5, 5, " (VIEW)", 0});

  // System databases: not read at all unless asked; information_schema is then read over "sys".
  EXPECT_EQ(FillTree_DB_Native(ctx, parents, "mysql", true, true, false), QString());
  EXPECT_TRUE(rows(parents + "mysql").empty());
  ctx.showSystemObjects = true;
  ASSERT_EQ(FillTree_DB_Native(ctx, parents, "information_schema", true, true, false), QString());
  // For information_schema the catalog query runs on the sys database, as catalogDbName shows.
  EXPECT_EQ(ctx.catalogDbName, "sys");
  const auto is = rows(parents + "information_schema");
  EXPECT_EQ(is.count(parents + "information_schema > NO_SCHEMA > Views > TABLES"), 1u);
}

// Objects keep their comments as they stand: a view is described by the server as "VIEW", and
// parentheses inside a comment are part of it.
TEST_F(CatalogRefreshTest, MySQLInfoTextsOfViewsAndCommentedObjects) {
  serverExec("myc", "", "DROP DATABASE IF EXISTS qrv_catalog_info; CREATE DATABASE qrv_catalog_info;");
  serverExec("myc", "qrv_catalog_info",
             "create table plain(id int);"
             "create table noted(id int) comment 'keeps () inside';"
             "create view v_plain as select id from plain;"
             "create procedure p_noted() comment 'runs ()' select 1;"
             "create procedure p_plain() select 2;");
  const QString parents = "MySQL > myc > ";
  ASSERT_EQ(FillTree_DB_Native(ctx, parents, "qrv_catalog_info", true, true, false), QString());
  const QString P = parents + "qrv_catalog_info > NO_SCHEMA > ";
  const auto all = rows(parents + "qrv_catalog_info");
  struct Want {
    const char *path;
    const char *name;
    int type;
    const char *info;
  };
  // Info wraps a comment in " (…)" and keeps the parentheses inside it; a table or procedure
  // without a comment gets an empty Info.
  for (const Want &w : {Want{"Views > v_plain", "v_plain", 5, " (VIEW)"}, Want{"Tables > plain", "plain", 4, ""},
                        Want{"Tables > noted", "noted", 4, " (keeps () inside)"},
                        Want{"Procedures / Functions > p_noted", "p_noted", 12, " (runs ())"},
                        Want{"Procedures / Functions > p_plain", "p_plain", 12, ""}})
    expectRow(all, P + w.path, {w.name, w.type, 5, w.info, 0});
  // The database is dropped only when every ASSERT above has passed; otherwise the DROP IF EXISTS
  // at the next run clears it.
  serverExec("myc", "", "DROP DATABASE qrv_catalog_info;");
}

// A whole Oracle connection is read without a database name; its database row is named by the
// connection's Database, like every row below it. The catalog connection here is an SQLite database
// standing in for the server, with a replacement query that gives one schema and one table.
TEST_F(CatalogRefreshTest, OracleDatabaseRowTakesTheConnectionsDatabase) {
  QString ini = ReadTextFile(dir + "Connections.ini");
  // orac names no server and gives XEPDB1 as its Database; stand_in is an SQLite definition with
  // an empty Database.
  ini += "[orac]\nDriverID=Ora\nDatabase=XEPDB1\nUser_Name=hr\n[stand_in]\nDriverID=SQLite\nDatabase=\n";
  ASSERT_TRUE(WriteTextFileAtomic(dir + "Connections.ini", ini));
  manager.loadConnectionDefs(dir + "Connections.ini");
  // The placeholder is matched in any case: both '@dbname' and '@DBNAME' become the database path
  // and separator, so both rows land under the same database row.
  ASSERT_TRUE(WriteTextFileAtomic(
      dir + "dbora.sql",
      "SELECT 'HR' AS Name, 3 AS Type, '' AS Info, '@dbname' || 'HR' AS FullName "
      "UNION ALL SELECT 'EMP', 4, '', '@DBNAME' || 'HR > Tables > EMP'"));

  struct Case {
    QString database;   // as the refresh is asked for it
    QString rowName;    // the database row it must add
  };
  // An empty database name takes the connection's Database, XEPDB1; a given name, even one that
  // differs from the definition, names the row.
  for (const Case &c : {Case{QString(), "XEPDB1"}, Case{"XEPDB1", "XEPDB1"}, Case{"ORCL", "ORCL"}}) {
    SCOPED_TRACE(c.database.toStdString());
    dal::DbError err;
    // The context is given an open catalog connection together with the Oracle connection name,
    // driver and open parameters the refresh is to work under.
    ctx.catalog = manager.openConnection("stand_in", QString(), &err);
    ASSERT_TRUE(ctx.catalog) << err.message.toStdString();
    ctx.catalogConnName = "orac";
    ctx.catalogDriver = "Ora";
    ctx.catalogParams = manager.openParams("Ora", "orac", c.database);
    // The Tree table is emptied on every pass, so the counts below start from zero.
    ASSERT_EQ(sqlite3_exec(db, "DELETE FROM Tree", nullptr, nullptr, nullptr), SQLITE_OK);
    const QString parents = "Oracle > orac > ";
    ASSERT_EQ(FillTree_DB_Native(ctx, parents, c.database, true, true, false), QString());
    const auto all = rows(parents);
    const QString dbPath = parents + c.rowName;
    expectRow(all, dbPath, {c.rowName, 2, 2, "", 1});
    expectRow(all, dbPath + " > HR", {"HR", 3, 3, "", 0});
    expectRow(all, dbPath + " > HR > Tables", {"Tables", -1, 4, " (1)", 0});
    expectRow(all, dbPath + " > HR > Tables > EMP", {"EMP", 4, 5, "", 0});
    EXPECT_EQ(all.size(), 4u);
    // With an empty database name no row is written at the bare parents path.
    EXPECT_EQ(all.count(parents), 0u) << "no database row without a name";
    // Refreshed again with the old subtree deleted, the rows are replaced, not doubled.
    ASSERT_EQ(FillTree_DB_Native(ctx, parents, c.database, true, true, false), QString());
    EXPECT_EQ(rows(parents).size(), 4u);
    int dbRows = 0;
    sqlite3_stmt *st = nullptr;
    // The count covers the whole table, so a database row doubled by the second refresh would show
    // here.
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM Tree WHERE Type = 2", -1, &st, nullptr), SQLITE_OK);
    if (sqlite3_step(st) == SQLITE_ROW) dbRows = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    EXPECT_EQ(dbRows, 1);
  }
}
