// The tree's Script commands on a demo table: the whole main window on a fresh settings directory, the
// delivered demo connection read at first start, a table chosen in the tree, then SELECT and CREATE from
// the tree's context menu, each opening a new tab on the table's database with the script in its editor.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "core/actions.h"
#include "core/application.h"
#include "core/apppaths.h"
#include "core/datamodule.h"
#include "core/mainwindow.h"
#include "core/treewiring.h"
#include "library/kxmemo.h"
#include "support/journey.h"
#include "support/testsupport.h"
#include "tools/scriptwiring.h"
#include "tree/treecontroller.h"
#include "tree/treestore.h"
#include "tree/treeview.h"
#include "tree/treeviewmodel.h"
#include "workspace/querytabs.h"
#include "workspace/sqlframe.h"

using namespace qrv;

namespace {

// What the demo file itself says of a table: its column names in order and its CREATE statement.
struct DemoTable {
  QStringList columns;
  QString createSql;
};

DemoTable ReadDemoTable(const QString &file, const QString &table) {
  DemoTable t;
  sqlite3 *db = nullptr;
  if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return t;
  }
  sqlite3_stmt *st = nullptr;
  // The table name is one of this test's own plain names.
  const QByteArray pragma = QStringLiteral("PRAGMA table_info(\"%1\")").arg(table).toUtf8();
  if (sqlite3_prepare_v2(db, pragma.constData(), -1, &st, nullptr) == SQLITE_OK)
    while (sqlite3_step(st) == SQLITE_ROW)
      t.columns << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 1)));
  sqlite3_finalize(st);
  if (sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?1", -1, &st, nullptr) ==
      SQLITE_OK) {
    const QByteArray name = table.toUtf8();
    sqlite3_bind_text(st, 1, name.constData(), name.size(), SQLITE_TRANSIENT);
    if (sqlite3_step(st) == SQLITE_ROW)
      t.createSql = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return t;
}

class ScriptJourney : public ::testing::Test, protected qrvtest::JourneyWindow {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(qrvtest::UseDeliveredProgramFolder(prog));
  }
  void TearDown() override {
    window.reset();
    dm.reset();
    SetProgramFolderForTesting(QString());
  }

  QString rowPath(int row) const {
    return grid->TreeModel()->index(row, 0).data(TTreeViewModel::FullNameRole).toString();
  }
  int rowOf(const QString &path) const {
    for (int r = 0; r < grid->RowCount(); ++r)
      if (rowPath(r) == path) return r;
    return -1;
  }
  // Opens a row that shows no children yet (reading it first when the tree has not).
  void expand(const QString &path) {
    const int r = rowOf(path);
    if (r < 0 || (r + 1 < grid->RowCount() && rowPath(r + 1).startsWith(path + " > "))) return;
    tree->ToggleRow(r);
    if (tree->IsTreeBusy()) tree->WaitForRefresh();
    QCoreApplication::processEvents();
  }
  // Opens the rows down to the first shown row whose path ends with " > name" below parent, and makes
  // it current.
  QString openChild(const QString &parent, const QString &name) {
    const int pr = rowOf(parent);
    if (pr < 0) return QString();
    expand(parent);
    for (int r = pr + 1; r < grid->RowCount() && rowPath(r).startsWith(parent + " > "); ++r)
      if (name.isEmpty() || rowPath(r).endsWith(QStringLiteral(" > ") + name)) {
        tree->LocateTreeId(rowPath(r));
        return rowPath(r);
      }
    return QString();
  }
  // The Script sub-menu's command with this caption, after the context menu has been asked to show.
  QAction *scriptCommand(const QString &caption) {
    QMenu *pm = window->findChild<QMenu *>(QStringLiteral("pmTree"));
    QMenu *script = window->findChild<QMenu *>(QStringLiteral("miScript"));
    if (!pm || !script) return nullptr;
    pm->popup(grid->viewport()->mapToGlobal(QPoint(5, 5)));
    pm->close();
    for (QAction *a : script->actions())
      if (a->text() == caption) return a;
    return nullptr;
  }
  // Runs a Script command and gives the tab it opened (null when none did).
  TfraSQLFrame *runScriptCommand(const QString &caption) {
    QAction *a = scriptCommand(caption);
    if (!a || !a->isEnabled()) return nullptr;
    const int before = tabs->Frames().size();
    a->trigger();
    return tabs->Frames().size() == before + 1 ? tabs->CurrentFrame() : nullptr;
  }
  static QString editorText(TfraSQLFrame *f) {
    auto *memo = f->findChild<TKxMemo *>(QStringLiteral("MemoCode"));
    return memo ? memo->toPlainText() : QStringLiteral("<no editor>");
  }

  qrvtest::TempConfigHome home;
  QTemporaryDir prog;
  TTreeView *grid = nullptr;
};

TEST_F(ScriptJourney, SelectAndCreateOfADemoTableOpenTabsWithTheirScripts) {
  ASSERT_NO_FATAL_FAILURE(Create());
  ASSERT_NE(AttachScriptCommands(*window, *tree, *tabs, dm->FTreeStore->db()), nullptr);
  window->show();
  grid = window->findChild<TTreeView *>(QStringLiteral("grTree"));
  ASSERT_NE(grid, nullptr);

  // The demo connection is read at first start.
  if (tree->IsTreeBusy()) tree->WaitForRefresh();
  for (int i = 0; i < 600 && window->DefaultDB().isEmpty(); ++i) QTest::qWait(100);
  const QString db = window->DefaultDB();
  ASSERT_TRUE(db.startsWith(QStringLiteral("SQLite > Demo > "))) << db.toStdString();

  // On the connection's row neither command is offered.
  ASSERT_TRUE(tree->LocateTreeId(QStringLiteral("SQLite > Demo")));
  for (const QString &caption : {QStringLiteral("CREATE"), QStringLiteral("SELECT")}) {
    QAction *a = scriptCommand(caption);
    ASSERT_NE(a, nullptr) << caption.toStdString();
    EXPECT_FALSE(a->isEnabled()) << caption.toStdString();
  }

  // Down to the customers table.
  const QString schema = openChild(db, QString());
  ASSERT_FALSE(schema.isEmpty());
  const QString tables = openChild(schema, QStringLiteral("Tables"));
  ASSERT_FALSE(tables.isEmpty());
  const QString customers = openChild(tables, QStringLiteral("customers"));
  ASSERT_FALSE(customers.isEmpty());
  ASSERT_EQ(tree->CurrTreeId().FullName, customers);
  // The tree lists the columns only once the table has been read.
  expand(customers);
  ASSERT_TRUE(tree->LocateTreeId(customers));

  const DemoTable demo = ReadDemoTable(SettingsDir() + QStringLiteral("QuorvaneDemo.db"), QStringLiteral("customers"));
  ASSERT_GE(demo.columns.size(), 2) << SettingsDir().toStdString();
  ASSERT_FALSE(demo.createSql.isEmpty());

  // SELECT: a new tab on the table's database with the columns in the file's order; not run.
  TfraSQLFrame *sel = runScriptCommand(QStringLiteral("SELECT"));
  ASSERT_NE(sel, nullptr);
  EXPECT_EQ(window->PageControl()->currentWidget(), sel);
  EXPECT_EQ(sel->Database(), db);
  QStringList lines;
  for (const QString &c : demo.columns) lines << QStringLiteral("\t") + c;
  const QString schemaName = tree->CurrTreeId().Schema;
  const QString from = schemaName.isEmpty() || schemaName.compare("NO_SCHEMA", Qt::CaseInsensitive) == 0
                           ? QStringLiteral("customers")
                           : schemaName + QStringLiteral(".customers");
  EXPECT_EQ(editorText(sel), QStringLiteral("SELECT\n") + lines.join(QStringLiteral(",\n")) + QStringLiteral("\nFROM ") + from);
  EXPECT_FALSE(sel->QueryInProgress());

  // CREATE: another new tab, its editor filled with the table's DDL read on the tab's own connection.
  ASSERT_TRUE(tree->LocateTreeId(customers));
  TfraSQLFrame *ddl = nullptr;
  {
    QAction *a = scriptCommand(QStringLiteral("CREATE"));
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(a->isEnabled());
    const int before = tabs->Frames().size();
    a->trigger();
    ASSERT_EQ(tabs->Frames().size(), before + 1);
    ddl = tabs->CurrentFrame();
  }
  ASSERT_NE(ddl, nullptr);
  EXPECT_NE(ddl, sel);
  EXPECT_EQ(ddl->Database(), db);
  QSignalSpy done(ddl, &TfraSQLFrame::runFinished);
  for (int i = 0; i < 600 && ddl->QueryInProgress() && done.isEmpty(); ++i) done.wait(1000);
  ASSERT_FALSE(ddl->QueryInProgress());
  const QString script = editorText(ddl);
  EXPECT_TRUE(script.startsWith(QString(demo.createSql).replace("\r\n", "\n") + QStringLiteral(";")))
      << script.toStdString();
  EXPECT_TRUE(script.startsWith(QStringLiteral("CREATE TABLE"), Qt::CaseInsensitive)) << script.toStdString();
  for (const QString &c : demo.columns) EXPECT_TRUE(script.contains(c)) << c.toStdString();
  // The SELECT tab kept its text.
  EXPECT_TRUE(editorText(sel).startsWith(QStringLiteral("SELECT\n")));

  window->close();
  EXPECT_TRUE(tabs->Frames().isEmpty());
}

}  // namespace
