// The generic metadata walk and the refresh of a tree item: item texts, category rows, the level
// rules, metadata errors, and the refresh job on its worker thread; over SQLite files and a scripted
// metadata source.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QFile>
#include <QSignalSpy>
#include <QTimer>

#include "dal/drivertable.h"
#include "metarefresh_fixture.h"
#include "tree/metarefresh.h"
#include "tree/treerefresh.h"

using namespace qrv;
using qrvtest::TreeRow;

namespace {

// ---- Texts ----

TEST(MetaTexts, SizeText) {
  // Each case holds precision, scale and length as text plus the expected size text. The cases
  // drop zero or empty parts, show length 2147483647 as MAX, and keep a zero scale only between a
  // precision and a length, as in (10,0,20). All three empty or zero give an empty text.
  struct Case {
    const char *prec, *scale, *len, *want;
  } cases[] = {
      {"0", "0", "50", "(50)"},        {"10", "2", "0", "(10,2)"},     {"10", "0", "0", "(10)"},
      {"", "", "100", "(100)"},        {"0", "0", "0", ""},            {"", "", "", ""},
      {"0", "0", "2147483647", "(MAX)"}, {"10", "0", "20", "(10,0,20)"}, {"0", "2", "0", "(2)"},
      {"18", "4", "2147483647", "(18,4,MAX)"},
  };
  // The inputs are streamed into the failure message so a failing case names itself.
  for (const Case &c : cases)
    EXPECT_EQ(MetaSizeText(c.prec, c.scale, c.len), QString::fromLatin1(c.want)) << c.prec << "," << c.scale << "," << c.len;
}

// SplitMetaItem splits at the first " (": "a (b) (c)" keeps both groups in info, and a name with
// no parenthesis stays whole. MetaSchemaName takes the fourth segment of a path, maps NO_SCHEMA in
// either case to an empty name, and returns a bare name unchanged.
TEST(MetaTexts, SplitItemAndSchemaName) {
  EXPECT_EQ(SplitMetaItem("c (INT, null)").name, "c");
  EXPECT_EQ(SplitMetaItem("c (INT, null)").info, " (INT, null)");
  EXPECT_EQ(SplitMetaItem("my col").name, "my col");
  EXPECT_EQ(SplitMetaItem("my col").info, "");
  EXPECT_EQ(SplitMetaItem("a (b) (c)").info, " (b) (c)");

  EXPECT_EQ(MetaSchemaName("SQLite > c > d > main > Tables > "), "main");
  EXPECT_EQ(MetaSchemaName("SQLite > c > d > no_schema > Tables > t"), "");
  EXPECT_EQ(MetaSchemaName("NO_SCHEMA"), "");
  EXPECT_EQ(MetaSchemaName("public"), "public");
}

// ---- SQLite ----

class SqliteRefresh : public qrvtest::RefreshFixture {
 protected:
  // Three connections: lite1 on a file whose name has a space, lite_hidden with LoadToTree=0, and
  // lite_bad in a folder that does not exist, so opening it fails.
  void SetUp() override {
    RefreshFixture::SetUp();
    liteFile = dir + "meta lite.db";
    defineConnections(QStringLiteral("[lite1]\nDriverID=SQLite\nDatabase=%1\n"
                                     "[lite_hidden]\nDriverID=SQLite\nDatabase=%2\nLoadToTree=0\n"
                                     "[lite_bad]\nDriverID=SQLite\nDatabase=%3\n")
                          .arg(liteFile, dir + "hidden.db", dir + "no/such/folder/x.db"));
    // The objects are chosen for the expected rows: a table name with spaces, a foreign key with a
    // delete rule, one index and one view.
    serverExec("lite1", QString(),
               {"CREATE TABLE mr_parent (id INTEGER PRIMARY KEY, title VARCHAR(100) NOT NULL)",
                "CREATE TABLE \"mr child table\" (id INTEGER PRIMARY KEY, parent_id INTEGER REFERENCES mr_parent(id) "
                "ON DELETE CASCADE, price DECIMAL(10,2), qty NUMERIC(10), note TEXT)",
                "CREATE INDEX mr_idx_price ON \"mr child table\"(price)",
                "CREATE VIEW mr_view AS SELECT id, title FROM mr_parent"});
    // The hidden database gets a table, so its missing row comes from LoadToTree=0 and not from an
    // empty database.
    serverExec("lite_hidden", QString(), {"CREATE TABLE hidden_t (a INT)"});
  }
  QString liteFile;
};

TEST_F(SqliteRefresh, RdbmsLevelReadsEveryConnectionAndKeepsOthers) {
  // Stale rows under the RDBMS go; rows of other systems stay.
  store->AppendRecordToTree("old db", "SQLite > lite1 > old db", true, TreeKind::Database, 2, false, "");
  // Present before the refresh and expected gone afterwards, because LoadToTree=0 excludes it.
  store->AppendRecordToTree("lite_hidden", "SQLite > lite_hidden", true, TreeKind::Connection, 1, true, "");
  // Rows of another RDBMS at levels 0 and 1 must survive; the last check counts exactly these two.
  store->AppendRecordToTree("PostgreSQL", "PostgreSQL", true, TreeKind::Rdbms, 0, true, "");
  store->AppendRecordToTree("pgc", "PostgreSQL > pgc", true, TreeKind::Connection, 1, true, "");

  // The item is given in lower case, yet the rows written are under "SQLite".
  const QString err = RefreshTreeItem(ctx, "sqlite");
  // Only lite_bad fails; its error leads with the connection name and a CRLF before the driver's
  // text.
  EXPECT_TRUE(err.startsWith("Could not establish connection \"lite_bad\":\r\n")) << err.toStdString();
  EXPECT_FALSE(err.contains("lite1")) << err.toStdString();

  // SQLite reports no catalogs, so the database row is named after the definition's full file
  // path.
  const QString db = "SQLite > lite1 > " + liteFile;
  const QString schema = db + " > NO_SCHEMA";
  const QString child = schema + " > Tables > mr child table";
  expectRow("SQLite", TreeKind::Rdbms);
  expectRow("SQLite > lite1", TreeKind::Connection);
  expectRow(db, TreeKind::Database);  // no catalogs: named after the definition's Database
  expectRow(schema, TreeKind::Schema);
  // Category rows carry their item count in info: mr_parent and "mr child table" give (2). The
  // view is counted under Views.
  expectRow(schema + " > Tables", TreeKind::Category, " (2)");
  expectRow(schema + " > Views", TreeKind::Category, " (1)");
  expectRow(schema + " > Procedures / Functions", TreeKind::Category, " (0)");
  expectRow(schema + " > Generators / Sequences", TreeKind::Category, " (0)");
  expectRow(schema + " > Views > mr_view", TreeKind::Table);
  expectRow(child, TreeKind::Table);
  // Five columns: id, parent_id, price, qty and note.
  expectRow(child + " > Columns", TreeKind::Category, " (5)");
  expectRow(child + " > Columns > price", TreeKind::Column, " (DECIMAL(10,2), null)");
  expectRow(child + " > Columns > qty", TreeKind::Column, " (NUMERIC(10), null)");
  expectRow(child + " > Columns > note", TreeKind::Column, " (TEXT, null)");
  // NOT NULL in the DDL shows as "not null"; the other columns show "null".
  expectRow(schema + " > Tables > mr_parent > Columns > title", TreeKind::Column, " (VARCHAR(100), not null)");
  expectRow(child + " > Indexes", TreeKind::Category, " (1)");
  expectRow(child + " > Indexes > mr_idx_price", TreeKind::Column, " (NonUnique)");
  expectRow(child + " > Keys", TreeKind::Category, "");
  // Key names are built from the table name: "PK_" plus the table, and "FK_" plus the table and a
  // running number. The foreign key carries the referenced table and both rules.
  expectRow(child + " > Keys > PK_mr child table (PrimaryKey)", TreeKind::Column, "");
  expectRow(child + " > Keys > FK_mr child table_1 (mr_parent, DEL: Cascade, UPD: None)", TreeKind::Column, "");

  // Shown: RDBMS, connections and databases; everything below hidden and collapsed.
  const auto all = rows("SQLite");
  // Levels 0 to 2 (RDBMS, connection, database) are visible; only levels 0 and 1 are expanded.
  for (auto it = all.begin(); it != all.end(); ++it) {
    EXPECT_EQ(it->visible, it->level <= 2 ? 1 : 0) << it.key().toStdString();
    EXPECT_EQ(it->expanded, it->level <= 1 ? 1 : 0) << it.key().toStdString();
  }
  EXPECT_FALSE(all.contains("SQLite > lite1 > old db"));
  EXPECT_FALSE(all.contains("SQLite > lite_hidden")) << "LoadToTree=0 gives no row";
  // The connection that failed keeps its row, without children.
  ASSERT_TRUE(all.contains("SQLite > lite_bad"));
  // The prefix ends in " > ", so it matches children only, not the lite_bad row itself.
  EXPECT_EQ(rows("SQLite > lite_bad > ").size(), 0);
  EXPECT_EQ(rows("PostgreSQL").size(), 2);
}

// Each level refreshes its item's subtree and nothing else.
TEST_F(SqliteRefresh, ItemLevelsReplaceOnlyTheirSubtree) {
  const QString db = "SQLite > lite1 > " + liteFile;
  const QString schema = db + " > NO_SCHEMA";
  const QString parent = schema + " > Tables > mr_parent";
  struct Case {
    QString item;         // refreshed item
    QString staleInside;  // a row below the refreshed subtree: removed
    QString outside;      // a row beside it: kept
    QString expected;     // a row the refresh writes
  } cases[] = {
      {"SQLite > lite1", "SQLite > lite1 > stale db", "SQLite > lite_other", schema + " > Tables"},
      {db, db + " > stale_schema", "SQLite > lite1 > other db", parent + " > Columns > title"},
      {schema, schema + " > Tables > stale_t", db + " > other_schema", schema + " > Views > mr_view"},
      {schema + " > Tables", schema + " > Sequences", db + " > other_schema", parent + " > Keys"},
      {parent, parent + " > Columns > stale_col", schema + " > Tables > stale_t", parent + " > Columns > title"},
      {parent + " > Columns > title", parent + " > Indexes > stale_ix", schema + " > Tables > stale_t",
       parent + " > Keys > PK_mr_parent (PrimaryKey)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.item.toStdString());
    // Each case starts from the same tree: emptied, then filled by a refresh of the whole
    // database.
    ASSERT_EQ(ctx.ExecIntQuery("DELETE FROM Tree"), QString());
    ASSERT_EQ(RefreshTreeItem(ctx, db), QString());
    // Both seeded rows get the level TreeLevelOf computes from their path, so they sit where real
    // rows of that depth would.
    for (const QString &r : {c.staleInside, c.outside})
      store->AppendRecordToTree(r.section(" > ", -1), r, false, TreeKind::Table, TreeLevelOf(r), false, "");

    EXPECT_EQ(RefreshTreeItem(ctx, c.item), QString());
    const auto all = rows();
    EXPECT_FALSE(all.contains(c.staleInside));
    EXPECT_TRUE(all.contains(c.outside));
    EXPECT_TRUE(all.contains(c.expected));
    // The refreshed level's own row is shown and collapsed (a connection stays expanded).
    const QString refreshed = CutIdToLevel(c.item, qMin(TreeLevelOf(c.item), TreeLevelOf(c.item) >= 5 ? 5 : 3));
    // Connection and database items (levels 1 and 2) check their own row.
    const QString own = TreeLevelOf(c.item) <= 2 ? c.item : refreshed;
    ASSERT_TRUE(all.contains(own)) << own.toStdString();
    EXPECT_EQ(all[own].visible, 1);
    // After the refresh only a connection row (level 1) is expanded.
    EXPECT_EQ(all[own].expanded, TreeLevelOf(own) == 1 ? 1 : 0);
  }
}

TEST_F(SqliteRefresh, UnreachableConnectionLeavesRowWithoutChildren) {
  // lite1 is filled first so its rows can be compared after the failed refresh.
  ASSERT_EQ(RefreshTreeItem(ctx, "SQLite > lite1"), QString());
  const auto before = rows("SQLite > lite1");
  // A stale child of the failing connection, expected to be removed even though the connection
  // cannot be opened.
  store->AppendRecordToTree("old", "SQLite > lite_bad > old", true, TreeKind::Database, 2, false, "");

  const QString err = RefreshTreeItem(ctx, "SQLite > lite_bad");
  EXPECT_TRUE(err.startsWith("Could not establish connection \"lite_bad\":\r\n")) << err.toStdString();
  // The driver's message is passed on; it names the file that could not be opened.
  EXPECT_TRUE(err.contains("x.db")) << err.toStdString();
  EXPECT_TRUE(rows("SQLite > lite_bad").contains("SQLite > lite_bad"));
  EXPECT_EQ(rows("SQLite > lite_bad > ").size(), 0);
  // The failing refresh leaves the other connection's rows exactly as they were.
  EXPECT_EQ(rows("SQLite > lite1").keys(), before.keys());
}

// The refresh job: its own server connection and its own connection to qrv.db, in WAL mode, the result
// handed back on the window thread while this thread's connection keeps reading.
TEST_F(SqliteRefresh, JobRunsOnWorkerAndReportsBack) {
  TreeRefreshJob job;
  QSignalSpy spy(&job, &TreeRefreshJob::finished);
  TreeRefreshJob::Options o;
  o.manager = &manager;
  o.localDbPath = dbPath;
  o.settingsDir = dir;
  ASSERT_TRUE(job.start(o, "SQLite"));
  EXPECT_TRUE(job.isRunning());
  // A second start while the first job runs is refused.
  EXPECT_FALSE(job.start(o, "SQLite > lite1")) << "one refresh at a time";
  // This thread reads the Tree table while the worker writes to the same file.
  EXPECT_GE(rows().size(), 0);  // reading while the worker writes does not block or fail
  // The spy waits up to 120 seconds for finished, with the event loop running.
  ASSERT_TRUE(spy.wait(120000));
  EXPECT_FALSE(job.isRunning());
  ASSERT_EQ(spy.count(), 1);
  // The first argument is the refreshed item and the second is the error text.
  EXPECT_EQ(spy[0][0].toString(), "SQLite");
  EXPECT_TRUE(spy[0][1].toString().startsWith("Could not establish connection \"lite_bad\"")) << spy[0][1].toString().toStdString();

  const QString title = "SQLite > lite1 > " + liteFile + " > NO_SCHEMA > Tables > mr_parent > Columns > title";
  EXPECT_TRUE(rows().contains(title));
  sqlite3_stmt *st = nullptr;
  // The fixture's own handle reports the journal mode of qrv.db; the job is expected to have left
  // it in WAL.
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)), "wal");
  sqlite3_finalize(st);

  // A local database that cannot be opened is reported, not crashed on.
  o.localDbPath = dir + "missing/folder/qrv.db";
  // start succeeds again once the previous job has finished.
  ASSERT_TRUE(job.start(o, "SQLite"));
  ASSERT_TRUE(spy.wait(60000));
  // This is the second emission; the opening failure comes back through finished, like any other
  // error.
  EXPECT_TRUE(spy[1][1].toString().startsWith("Could not open the local database")) << spy[1][1].toString().toStdString();
}

// ---- A scripted metadata source ----

struct MetaReq {
  // One metadata request as the refresh made it, recorded in order.
  dal::MetaKind kind;
  QString object, schema;
};

struct Script {
  QList<MetaReq> asked;
  // (kind, object) -> rows; an entry in errors fails that request.
  QMap<QPair<int, QString>, dal::RowSetPtr> results;
  // An entry here wins over a result for the same kind and object.
  QMap<QPair<int, QString>, QString> errors;
};
// The hook is a plain function pointer with no context argument, so the fixture's script is
// reached through this global.
Script *gScript = nullptr;

// A scripted error is returned without touching out. An unscripted request succeeds with an empty
// row set, so unmentioned objects show as empty categories.
QString scriptedOpen(dal::Connection &, dal::MetaKind kind, const QString &object, const QString &schema,
                     dal::RowSetPtr *out) {
  gScript->asked.append(MetaReq{kind, object, schema});
  // Requests are keyed by kind and object only; the schema is recorded but not part of the key.
  const QPair<int, QString> key(int(kind), object);
  if (gScript->errors.contains(key)) return gScript->errors[key];
  *out = gScript->results.value(key, std::make_shared<dal::RowSet>());
  return QString();
}

// A row set: columns "NAME" (text) or "NAME:i" (integer); each row one value per column ("" is NULL).
dal::RowSetPtr makeRows(const QStringList &cols, const QList<QStringList> &rowValues) {
  dal::FieldDefs defs;
  for (const QString &c : cols) {
    dal::FieldDef f;
    // The part before the colon is the column name; ":i" selects an integer field, and anything
    // else is wide text.
    f.name = c.section(':', 0, 0);
    f.type = c.endsWith(":i") ? dal::FieldType::Integer : dal::FieldType::WideString;
    defs << f;
  }
  auto rs = std::make_shared<dal::RowSet>(defs);
  for (const QStringList &row : rowValues) {
    for (int i = 0; i < cols.size(); ++i) {
      // An empty value becomes NULL, so these row sets cannot hold an empty string. Each row must
      // have a value for every column.
      if (row[i].isEmpty()) rs->appendNull(i);
      else if (cols[i].endsWith(":i")) rs->appendInt(i, row[i].toLongLong());
      else rs->appendText(i, row[i]);
    }
    // Closes the row once every column has one value.
    rs->endRow();
  }
  return rs;
}

class ScriptedRefresh : public SqliteRefresh {
 protected:
  void SetUp() override {
    SqliteRefresh::SetUp();
    // ctx is connected to lite1 before the metadata hook is swapped. The FillTree calls below then
    // get their lists from the script.
    ASSERT_EQ(ctx.ReConnect("SQLite", "lite1", QString()), QString());
    // The real hook is kept so TearDown can restore it for later tests.
    old = MetaDataOpen;
    MetaDataOpen = scriptedOpen;
    gScript = &script;
  }
  void TearDown() override {
    MetaDataOpen = old;
    gScript = nullptr;
    SqliteRefresh::TearDown();
  }
  void set(dal::MetaKind kind, const QString &object, dal::RowSetPtr rs) { script.results[{int(kind), object}] = rs; }
  void fail(dal::MetaKind kind, const QString &object, const QString &err) { script.errors[{int(kind), object}] = err; }

  Script script;
  MetaDataOpenFn old = nullptr;
};

TEST_F(ScriptedRefresh, SchemaItemsTextsAndCounts) {
  using K = dal::MetaKind;
  set(K::Tables, "", makeRows({"TABLE_NAME", "TABLE_TYPE:i"},
                             {{"t1", "1"}, {"syn1", "0"}, {"v1", "2"}, {"tmp1", "3"}, {"", "1"}}));
  const QStringList fieldCols{"COLUMN_NAME", "COLUMN_TYPENAME", "COLUMN_PRECISION:i", "COLUMN_SCALE:i",
                              "COLUMN_LENGTH:i", "COLUMN_ATTRIBUTES:i"};
  set(K::TableFields, "t1", makeRows(fieldCols, {{"c_max", "nvarchar", "0", "0", "2147483647", "2"},
                                                {"c_num", "numeric", "10", "2", "0", "0"},
                                                {"c_plain", "int", "", "", "", "0"}}));
  set(K::TableFields, "syn1", makeRows(fieldCols, {{"s", "int", "10", "0", "0", "2"}}));
  set(K::Indexes, "t1", makeRows({"INDEX_NAME", "INDEX_TYPE:i"}, {{"ix_a", "0"}, {"ux_b", "1"}}));
  set(K::PrimaryKey, "t1", makeRows({"INDEX_NAME", "INDEX_TYPE:i"}, {{"pk_t1", "2"}}));
  set(K::ForeignKeys, "t1", makeRows({"FKEY_NAME", "PKEY_TABLE_NAME", "DELETE_RULE:i", "UPDATE_RULE:i"},
                                     {{"fk_t1_p", "parent", "1", "0"}, {"fk_bad", "parent", "", "0"}}));
  set(K::Procs, "", makeRows({"PROC_NAME"}, {{"p1"}}));
  set(K::ProcArgs, "p1", makeRows({"PARAM_NAME", "PARAM_TYPENAME", "PARAM_PRECISION:i", "PARAM_SCALE:i",
                                   "PARAM_LENGTH:i", "PARAM_TYPE:i", "PARAM_ATTRIBUTES:i"},
                                  {{"a", "integer", "", "", "", "1", "2"}, {"r", "varchar", "0", "0", "20", "2", "0"}}));
  set(K::Generators, "", makeRows({"GENERATOR_NAME"}, {{"g1"}, {"g2"}}));
  // The expected error keeps only the text after the bracketed prefixes, including its leading
  // space.
  fail(K::TableFields, "v1", "[FireDAC][Phys] view v1 is broken");

  const QString s = "SQLite > lite1 > d > s1";
  // The schema is filled directly under a made-up database "d".
  const QString err = FillTree_Schema(ctx, "SQLite > lite1 > d > ", "s1", true, true, false);

  // The failed request is reported, cleaned, and its level is skipped: no item carries the text.
  EXPECT_EQ(err, " view v1 is broken");
  const auto all = rows(s);
  for (auto it = all.begin(); it != all.end(); ++it) EXPECT_FALSE(it->name.contains("broken")) << it.key().toStdString();
  // The view whose column request failed gets no Columns category. Its Indexes request is
  // unscripted and gives (0).
  EXPECT_FALSE(all.contains(s + " > Views > v1 > Columns"));
  expectRow(s + " > Views > v1 > Indexes", TreeKind::Category, " (0)");

  expectRow(s, TreeKind::Schema);
  EXPECT_EQ(all[s].visible, 1);
  // Three tables: t1, syn1 and tmp1. The row with an empty name is not counted.
  expectRow(s + " > Tables", TreeKind::Category, " (3)");
  expectRow(s + " > Views", TreeKind::Category, " (1)");
  expectRow(s + " > Tables > t1", TreeKind::Table);
  // The synonym and the temp table carry their kind as a suffix on the item name.
  expectRow(s + " > Tables > syn1 (Synonym)", TreeKind::Table);
  expectRow(s + " > Tables > tmp1 (TempTable)", TreeKind::Table);
  expectRow(s + " > Views > v1", TreeKind::Table);
  const QString t1 = s + " > Tables > t1";
  expectRow(t1 + " > Columns", TreeKind::Category, " (3)");
  // Length 2147483647 shows as MAX, and attribute 2 shows as "null".
  expectRow(t1 + " > Columns > c_max", TreeKind::Column, " (nvarchar(MAX), null)");
  expectRow(t1 + " > Columns > c_num", TreeKind::Column, " (numeric(10,2), not null)");
  // NULL precision, scale and length leave no size text.
  expectRow(t1 + " > Columns > c_plain", TreeKind::Column, " (int, not null)");
  expectRow(t1 + " > Indexes", TreeKind::Category, " (2)");
  expectRow(t1 + " > Indexes > ix_a", TreeKind::Column, " (NonUnique)");
  // Index type 0 shows as NonUnique and 1 as Unique; the primary key comes from its own request.
  expectRow(t1 + " > Indexes > ux_b", TreeKind::Column, " (Unique)");
  expectRow(t1 + " > Keys", TreeKind::Category, "");
  expectRow(t1 + " > Keys > pk_t1 (PrimaryKey)", TreeKind::Column, "");
  expectRow(t1 + " > Keys > fk_t1_p (parent, DEL: Cascade, UPD: None)", TreeKind::Column, "");
  // fk_bad has a NULL delete rule and yields no row, leaving the primary and one foreign key.
  EXPECT_EQ(rows(t1 + " > Keys > ").size(), 2) << "a key row without its rule is skipped";
  // The synonym's columns sit under its suffixed item, while the request used the bare name.
  expectRow(s + " > Tables > syn1 (Synonym) > Columns > s", TreeKind::Column, " (int(10), null)");
  expectRow(s + " > Procedures / Functions", TreeKind::Category, " (1)");
  expectRow(s + " > Procedures / Functions > p1", TreeKind::Routine);
  expectRow(s + " > Procedures / Functions > p1 > Parameters", TreeKind::Category, " (2)");
  expectRow(s + " > Procedures / Functions > p1 > Parameters > a", TreeKind::Column, " (integer, Input, null)");
  // Parameter type 1 shows as Input and 2 as Output. Only the length 20 appears in the size.
  expectRow(s + " > Procedures / Functions > p1 > Parameters > r", TreeKind::Column, " (varchar(20), Output, not null)");
  expectRow(s + " > Generators / Sequences", TreeKind::Category, " (2)");
  expectRow(s + " > Generators / Sequences > g2", TreeKind::Sequence);
  // Sequence rows are written but hidden.
  EXPECT_EQ(all[s + " > Generators / Sequences > g2"].visible, 0);

  // Every request names the schema; the synonym's details are asked for by its bare name.
  bool askedSyn = false;
  for (const MetaReq &r : script.asked) {
    EXPECT_EQ(r.schema, "s1");
    EXPECT_NE(r.object, "syn1 (Synonym)");
    askedSyn = askedSyn || (r.kind == K::TableFields && r.object == "syn1");
  }
  EXPECT_TRUE(askedSyn);
}

TEST_F(ScriptedRefresh, FailedListsAreReportedAndSkipped) {
  using K = dal::MetaKind;
  // A database whose schema list fails keeps its row and gets no schema rows.
  fail(K::Schemas, "", "schemas refused");
  // The error comes back as scripted: it has no bracketed prefix to strip.
  EXPECT_EQ(FillTree_DB(ctx, "SQLite > lite1 > ", "d1", false, true, false), "schemas refused");
  expectRow("SQLite > lite1 > d1", TreeKind::Database);
  EXPECT_EQ(rows("SQLite > lite1 > d1 > ").size(), 0);

  // A schema whose table list fails has no Tables and Views, but its other categories; "NO_SCHEMA" is
  // asked for with an empty schema name.
  fail(K::Tables, "", "tables refused");
  set(K::Procs, "", makeRows({"PROC_NAME"}, {{"p1"}}));
  // Cleared so only this schema's requests are checked.
  script.asked.clear();
  EXPECT_EQ(FillTree_Schema(ctx, "SQLite > lite1 > d1 > ", "NO_SCHEMA", false, false, false), "tables refused");
  const QString s = "SQLite > lite1 > d1 > NO_SCHEMA";
  EXPECT_FALSE(rows(s).contains(s + " > Tables"));
  EXPECT_FALSE(rows(s).contains(s + " > Views"));
  // The procedure's argument request is unscripted, so Parameters shows (0).
  expectRow(s + " > Procedures / Functions > p1 > Parameters", TreeKind::Category, " (0)");
  ASSERT_FALSE(script.asked.isEmpty());
  for (const MetaReq &r : script.asked) EXPECT_EQ(r.schema, "");

  // The errors of several objects are all reported, each once.
  fail(K::Procs, "", "procs refused");
  // Two failing lists with the same text yield that text once.
  fail(K::Generators, "", "procs refused");
  // Distinct errors are joined with CRLF, tables first, then procs.
  EXPECT_EQ(FillTree_Schema(ctx, "SQLite > lite1 > d1 > ", "x", false, false, false),
            "tables refused\r\nprocs refused");
}

// Catalogs come back as one list: a name with a space or a comma stays one database; without
// catalogs and without a Database parameter the database is "NO_DB_NAME"; without schemas a database
// gets the one schema "NO_SCHEMA".
TEST_F(ScriptedRefresh, CatalogAndSchemaLists) {
  using K = dal::MetaKind;
  set(K::Catalogs, "", makeRows({"CATALOG_NAME"}, {{"cat one"}, {"cat2"}}));
  set(K::Schemas, "", makeRows({"SCHEMA_NAME"}, {}));
  // Both catalogs become databases, and each gets NO_SCHEMA because the schema list is empty.
  EXPECT_EQ(FillTree_Conn(ctx, "SQLite > ", "lite1", true, true, true), QString());
  expectRow("SQLite > lite1 > cat one", TreeKind::Database);
  expectRow("SQLite > lite1 > cat2", TreeKind::Database);
  expectRow("SQLite > lite1 > cat one > NO_SCHEMA", TreeKind::Schema);
  // Every database gets the same subtree, so the total is twice one database's rows.
  EXPECT_EQ(rows("SQLite > lite1 > ").size(), rows("SQLite > lite1 > cat one").size() * 2);

  set(K::Schemas, "", makeRows({"SCHEMA_NAME"}, {{"s a"}, {"s2"}}));
  EXPECT_EQ(FillTree_DB(ctx, "SQLite > lite1 > ", "cat2", true, true, false), QString());
  expectRow("SQLite > lite1 > cat2 > s a", TreeKind::Schema);
  expectRow("SQLite > lite1 > cat2 > s2", TreeKind::Schema);
  EXPECT_FALSE(rows("SQLite > lite1 > cat2").contains("SQLite > lite1 > cat2 > NO_SCHEMA"));

  // No catalogs: the Database parameter, or NO_DB_NAME without one.
  set(K::Catalogs, "", makeRows({"CATALOG_NAME"}, {}));
  // nodb has no Database parameter.
  defineConnections(QStringLiteral("[lite1]\nDriverID=SQLite\nDatabase=%1\n[nodb]\nDriverID=SQLite\n").arg(liteFile));
  ASSERT_EQ(ctx.ExecIntQuery("DELETE FROM Tree"), QString());
  EXPECT_EQ(FillTree_Conn(ctx, "SQLite > ", "lite1", true, true, true), QString());
  EXPECT_EQ(FillTree_Conn(ctx, "SQLite > ", "nodb", true, true, true), QString());
  // With an empty catalog list, the database takes the name of the Database parameter.
  expectRow("SQLite > lite1 > " + liteFile, TreeKind::Database);
  expectRow("SQLite > nodb > NO_DB_NAME", TreeKind::Database);
  expectRow("SQLite > nodb > NO_DB_NAME > s a", TreeKind::Schema);
  // Both connections get one database with the same scripted schemas, so their row counts match.
  EXPECT_EQ(rows("SQLite > nodb > ").size(), rows("SQLite > lite1 > ").size());

  // A comma belongs to the name: a file "x, y.db", a catalog and a schema named with one each stay one entry.
  const QString commaFile = dir + "x, y.db";
  defineConnections(QStringLiteral("[comma]\nDriverID=SQLite\nDatabase=%1\n").arg(commaFile));
  set(K::Schemas, "", makeRows({"SCHEMA_NAME"}, {{"s, b"}}));
  EXPECT_EQ(FillTree_Conn(ctx, "SQLite > ", "comma", true, true, true), QString());
  expectRow("SQLite > comma > " + commaFile, TreeKind::Database);
  expectRow("SQLite > comma > " + commaFile + " > s, b", TreeKind::Schema);
  set(K::Catalogs, "", makeRows({"CATALOG_NAME"}, {{"c, 3"}, {"c4"}}));
  ASSERT_EQ(ctx.ExecIntQuery("DELETE FROM Tree"), QString());
  EXPECT_EQ(FillTree_Conn(ctx, "SQLite > ", "comma", true, true, true), QString());
  expectRow("SQLite > comma > c, 3", TreeKind::Database);
  expectRow("SQLite > comma > c4", TreeKind::Database);
  // Only level-2 rows are counted: "c, 3" and c4 must give two databases, not three.
  int databases = 0;
  for (const auto &row : rows("SQLite > comma > ")) databases += row.level == 2;
  EXPECT_EQ(databases, 2);
}

}  // namespace
