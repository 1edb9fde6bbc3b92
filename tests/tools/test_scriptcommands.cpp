// The CREATE and SELECT commands of the tree: what they ask the window to open, and the status text
// for an item without a script.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QSignalSpy>
#include <memory>

#include "testsupport.h"
#include "tools/scriptcommands.h"
#include "tree/treekinds.h"
#include "tree/treestore.h"

using namespace qrv;

namespace {

class Commands : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own SQLite database in memory, which is gone once the connection is
    // closed, so no tree rows are left over from an earlier test.
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    store = std::make_unique<TreeStore>(db);
    // ensureTables answers with an empty text on success and with an error message otherwise, so
    // the assertion also prints the message when it fails.
    ASSERT_EQ(store->ensureTables(), QString());
    // Each tuple is a tree path, the item's kind and the info text stored with it. The info for
    // columns and keys is a suffix such as " (integer)" or " (PK)".
    for (const auto &[path, type, info] : std::initializer_list<std::tuple<const char *, int, const char *>>{
             {"PostgreSQL", TreeKind::Rdbms, ""},
             {"PostgreSQL > c", TreeKind::Connection, ""},
             {"PostgreSQL > c > sales", TreeKind::Database, ""},
             {"PostgreSQL > c > sales > public", TreeKind::Schema, ""},
             {"PostgreSQL > c > sales > public > Tables > orders", TreeKind::Table, ""},
             {"PostgreSQL > c > sales > public > Tables > orders > Columns > id", TreeKind::Column, " (integer)"},
             {"PostgreSQL > c > sales > public > Tables > orders > Columns > total", TreeKind::Column, " (numeric)"},
             {"PostgreSQL > c > sales > public > Tables > orders > Keys > orders_pkey", TreeKind::Key, " (PK)"},
             {"PostgreSQL > c > sales > public > Tables > orders > Columns > id", TreeKind::Column, " (integer)"},
             {"PostgreSQL > c > sales > public > Sequences > s", TreeKind::Sequence, ""},
             {"ODBC > o > d > NO_SCHEMA > Tables > t", TreeKind::Table, ""},
         }) {
      // The item's name is the last part of its path, so "PostgreSQL > c > sales" is stored as
      // "sales". Its level is worked out from the path by TreeLevelOf.
      ASSERT_TRUE(store->AppendRecordToTree(QString::fromUtf8(path).section(kTreeSeparator, -1), QString::fromUtf8(path),
                                            false, type, TreeLevelOf(QString::fromUtf8(path)), false,
                                            QString::fromUtf8(info)));
    }
  }
  // The store is given the open connection in SetUp, so it is released here before that connection
  // is closed.
  void TearDown() override {
    store.reset();
    sqlite3_close(db);
  }

  sqlite3 *db = nullptr;
  std::unique_ptr<TreeStore> store;
};

// Only the database level and the levels below it are enabled, and only while the tree is open.
// For example, a table is enabled when open is true but not when it is false, while Rdbms,
// Connection and Category are never enabled.
TEST_F(Commands, EnabledBelowTheConnectionWhileTheTreeIsOpen) {
  struct Case {
    bool open;
    int type;
    bool enabled;
  } cases[] = {{true, TreeKind::Rdbms, false},    {true, TreeKind::Connection, false}, {true, TreeKind::Database, true},
               {true, TreeKind::Table, true},     {false, TreeKind::Table, false},     {true, TreeKind::Category, false}};
  // The kind is streamed into the failure message so that a failing row can be identified.
  for (const Case &c : cases) EXPECT_EQ(ScriptCommands::IsEnabled(c.open, c.type), c.enabled) << c.type;
}

// Each case sets one of ddlPath, sql or status and expects exactly that signal. The other two
// signals must not be emitted at all.
TEST_F(Commands, WhatEachItemOpens) {
  struct Case {
    const char *item;
    bool create;           // CREATE, else SELECT
    const char *ddlPath;   // ddlRequested with this database path, or null
    const char *sql;       // scriptReady with this text, or null
    const char *status;    // statusText with this text, or null
  } cases[] = {
      {"PostgreSQL > c > sales", true, nullptr, nullptr, "No DDL script for the database \"sales\" (PostgreSQL)"},
      {"PostgreSQL > c > sales", false, nullptr, nullptr,
       "No SELECT script for the database \"sales\": tables and views only"},
      {"PostgreSQL > c > sales > public > Sequences > s", false, nullptr, nullptr,
       "No SELECT script for the sequence \"s\": tables and views only"},
      {"PostgreSQL > c > sales > public > Tables > orders > Columns > id", true, nullptr, nullptr,
       "No DDL script for the table column \"id\" (PostgreSQL)"},
      {"ODBC > o > d > NO_SCHEMA > Tables > t", true, nullptr, nullptr, "No DDL script for the table \"t\" (ODBC)"},
      {"PostgreSQL > c > sales > public > Tables > missing", true, nullptr, nullptr,
       "The tree has no item \"PostgreSQL > c > sales > public > Tables > missing\""},
      {"PostgreSQL > c > sales > public > Tables > orders", true, "PostgreSQL > c > sales", nullptr, nullptr},
      {"PostgreSQL > c > sales > public > Sequences > s", true, "PostgreSQL > c > sales", nullptr, nullptr},
      {"PostgreSQL > c > sales > public > Tables > orders", false, nullptr,
       "SELECT\r\n\tid,\r\n\ttotal\r\nFROM public.orders", nullptr},
      {"ODBC > o > d > NO_SCHEMA > Tables > t", false, nullptr, "SELECT\r\n\r\nFROM t", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.create ? "CREATE " : "SELECT ") + c.item);
    // A new command object and new spies for each case keep the signal counts of one case out of
    // the next.
    ScriptCommands commands(db);
    QSignalSpy ddl(&commands, &ScriptCommands::ddlRequested);
    QSignalSpy ready(&commands, &ScriptCommands::scriptReady);
    QSignalSpy status(&commands, &ScriptCommands::statusText);
    if (c.create)
      commands.acScriptCreateExecute(QString::fromUtf8(c.item));
    else
      commands.acScriptSelectExecute(QString::fromUtf8(c.item));
    // The counts are checked with ASSERT first, so the [0] indexing below only runs when a signal
    // really arrived.
    ASSERT_EQ(ddl.size(), c.ddlPath ? 1 : 0);
    ASSERT_EQ(ready.size(), c.sql ? 1 : 0);
    ASSERT_EQ(status.size(), c.status ? 1 : 0);
    if (c.ddlPath) {
      EXPECT_EQ(ddl[0][0].toString(), QString::fromUtf8(c.ddlPath));
      // The second argument carries a ScriptItem inside the QVariant. Its full name is the path
      // that was asked for, and the driver id is "PG" for these PostgreSQL items.
      const ScriptItem item = ddl[0][1].value<ScriptItem>();
      EXPECT_EQ(item.fullName, QString::fromUtf8(c.item));
      EXPECT_EQ(item.baseDriverId, "PG");
    }
    if (c.sql) {
      // The first argument is the first three parts of the path, which is the database path. For
      // example "PostgreSQL > c > sales > public > Tables > orders" gives "PostgreSQL > c >
      // sales", and the ODBC table gives "ODBC > o > d".
      EXPECT_EQ(ready[0][0].toString(), QString::fromUtf8(c.item).section(kTreeSeparator, 0, 2));
      EXPECT_EQ(ready[0][1].toString(), QString::fromUtf8(c.sql));
    }
    if (c.status) {
      EXPECT_EQ(status[0][0].toString(), QString::fromUtf8(c.status));
    }
  }
}

}  // namespace
