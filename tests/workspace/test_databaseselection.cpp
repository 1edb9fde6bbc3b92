// The database of a query tab: the window's list and default database read from the tree table, the
// rules of a choice, and the database box of a real SQL frame on the offscreen platform (a path with a
// comma, the same choice again, quick choices followed at once by F5, a database that leaves the tree
// while a statement runs).
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <sqlite3.h>

#include "dal/conn_manager.h"
#include "library/kxmemo.h"
#include "support/testsupport.h"
#include "tree/treedatabases.h"
#include "tree/treestore.h"
#include "tree/treestore_fixture.h"
#include "workspace/databaseselection.h"
#include "workspace/sqlframe.h"

using namespace qrv;

namespace {

// Decodes the literal as UTF-8.
QString Q(const char *s) { return QString::fromUtf8(s); }

// --- rules without widgets ------------------------------------------------------------------------------

TEST(DatabaseChoice, ConnectIsDueForAnotherDatabaseOrADisconnectedTab) {
  // A connect is due when the chosen path differs from the current one beyond letter case, or when
  // the tab is disconnected. An empty choice is never due, even on a disconnected tab.
  struct Case {
    const char *chosen, *current;
    bool disconnected, due;
  } cases[] = {
      {"SQLite > a > main", "SQLite > a > main", false, false},
      {"SQLite > A > MAIN", "SQLite > a > main", false, false},
      {"SQLite > a > main", "SQLite > a > main", true, true},
      {"SQLite > b > main", "SQLite > a > main", false, true},
      {"", "SQLite > a > main", true, false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(DatabaseChoiceNeedsConnect(Q(c.chosen), Q(c.current), c.disconnected), c.due) << c.chosen << c.disconnected;
}

// An exact match wins, so "SQLite > A > MAIN" gives 2 even though entry 0 also matches it without
// regard to case. Otherwise a case-insensitive match counts, while a prefix or an empty path gives
// -1.
TEST(DatabaseChoice, ListIndexPrefersTheExactPathAndKeepsCommas) {
  const QStringList list = {Q("SQLite > a > main"), Q("SQLite > b, c > main"), Q("SQLite > A > MAIN")};
  EXPECT_EQ(DatabaseListIndex(list, Q("SQLite > A > MAIN")), 2);
  EXPECT_EQ(DatabaseListIndex(list, Q("sqlite > a > Main")), 0);
  EXPECT_EQ(DatabaseListIndex(list, Q("SQLite > b, c > main")), 1);
  EXPECT_EQ(DatabaseListIndex(list, Q("SQLite > b")), -1);
  EXPECT_EQ(DatabaseListIndex(list, QString()), -1);
}

// Each Next() gives a new number and only the latest counts as newest, so the work behind an
// earlier choice can tell that a later choice has replaced it.
TEST(DatabaseChoice, OnlyTheNewestGenerationStands) {
  TConnectGeneration g;
  const quint64 first = g.Next(), second = g.Next();
  EXPECT_NE(first, second);
  EXPECT_FALSE(g.IsNewest(first));
  EXPECT_TRUE(g.IsNewest(second));
}

// --- the tree's databases --------------------------------------------------------------------------------

class TreeDatabases : public ::testing::Test {
 protected:
  // The node name is the last " > " section of the full path. An ASSERT failing in this void
  // helper returns only from the helper, and the test goes on.
  void add(const QString &fullName, int type, bool visible = true) {
    ASSERT_TRUE(tree.store().AppendRecordToTree(fullName.section(Q(" > "), -1), fullName, visible, type,
                                                TreeLevelOf(fullName), false, QString()));
  }
  qrvtest::TreeDb tree;
  // db is read from tree, which works only because tree is declared, and so built, before it.
  sqlite3 *db = tree.db();
};

// Only rows of type 2 are listed, including hidden ones. PostgreSQL comes first even though SQLite
// was added first, and the schema row of type 3 is not listed.
TEST_F(TreeDatabases, ListIsEveryDatabaseInOrderAndACommaStaysInItsEntry) {
  add(Q("SQLite"), 0);
  add(Q("SQLite > b, c"), 1);
  add(Q("SQLite > b, c > main"), 2);
  add(Q("PostgreSQL"), 0);
  add(Q("PostgreSQL > pg"), 1);
  add(Q("PostgreSQL > pg > shop"), 2, false);  // hidden by a filter: still a database of the tree
  add(Q("PostgreSQL > pg > shop > public"), 3, false);
  QString error;
  EXPECT_EQ(BuildDatabaseList(db, &error), (QStringList{Q("PostgreSQL > pg > shop"), Q("SQLite > b, c > main")}));
  EXPECT_EQ(error, QString());
}

// A stored path is matched without regard to case and returned in the tree's own spelling. A
// database known only from a row below it still counts. No match, a prefix, the quoted text or an
// empty path all give "PostgreSQL > pg > db", not db2, which was added first.
TEST_F(TreeDatabases, DefaultDatabaseIsCheckedAgainstTheTree) {
  add(Q("PostgreSQL > pg > db2"), 2);
  add(Q("PostgreSQL > pg > db"), 2, false);
  add(Q("PostgreSQL > pg > Sales > public"), 3, false);  // a database known only by what lies below it
  add(Q("SQLite > x > main"), 2);
  struct Case {
    const char *stored, *expected;
  } cases[] = {
      {"PostgreSQL > pg > db", "PostgreSQL > pg > db"},     // hidden by the filter, still valid
      {"postgresql > PG > DB2", "PostgreSQL > pg > db2"},   // the tree's letter case
      {"PostgreSQL > pg > sales", "PostgreSQL > pg > Sales"},
      {"PostgreSQL > pg > d", "PostgreSQL > pg > db"},      // a prefix is no match: the first database
      {"PostgreSQL > pg > db' OR '1'='1", "PostgreSQL > pg > db"},
      {"", "PostgreSQL > pg > db"},
  };
  for (const Case &c : cases) EXPECT_EQ(ValidateDefaultDB(db, Q(c.stored)), Q(c.expected)) << c.stored;
}

// With no row at the database level there is no default and the list is empty.
TEST_F(TreeDatabases, NoDatabaseNoDefault) {
  add(Q("SQLite"), 0);
  add(Q("SQLite > x"), 1);
  EXPECT_EQ(ValidateDefaultDB(db, Q("SQLite > x > main")), QString());
  EXPECT_TRUE(BuildDatabaseList(db).isEmpty());
}

// --- the database box of a tab ---------------------------------------------------------------------------

class DatabaseBox : public ::testing::Test {
 protected:
  // BC's connection name contains a comma, so its path has one too.
  const QString A = Q("SQLite > a > main"), BC = Q("SQLite > b, c > main");

  // Writes a Connections.ini file with two SQLite connections into the temporary directory. Then
  // it shows a frame on database A and waits until that frame is connected.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    const QString ini = Q("[a]\nDriverID=SQLite\nDatabase=%1/a.db\n\n[b, c]\nDriverID=SQLite\nDatabase=%1/bc.db\n\n")
                            .arg(dir.path());
    QFile f(dir.filePath(Q("Connections.ini")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(ini.toUtf8());
    f.close();
    manager.loadConnectionDefs(dir.filePath(Q("Connections.ini")));
    settings.queryExecTO = 60;
    frame = std::make_unique<TfraSQLFrame>(&manager, settings);
    frame->resize(900, 700);
    frame->show();
    frame->UpdateDBList({A, BC}, A);
    frame->SetDatabase(A);
    box = frame->findChild<QComboBox *>(Q("cbDatabase"));
    ASSERT_TRUE(box);
    ASSERT_TRUE(waitState(dbcsConnected));
  }
  // Destroys the frame first, while the manager and the temporary directory still exist.
  void TearDown() override { frame.reset(); }

  bool waitState(TDBConnState s) {
    // Polls for up to 400 × 25 ms = 10 s and handles events while it waits.
    for (int i = 0; i < 400 && frame->DBConnState() != s; ++i) QTest::qWait(25);
    return frame->DBConnState() == s;
  }
  void choose(int index) {
    box->setCurrentIndex(index);
    // setCurrentIndex does not emit activated, so the signal is emitted here to act like a pick by
    // the user.
    emit box->activated(index);
  }
  bool run(const QString &text, const std::function<void()> &whileRunning = {}) {
    frame->MemoCode()->setPlainText(text);
    // The spy is created before ExecuteSQL so that a run which finishes quickly is still caught.
    QSignalSpy done(frame.get(), &TfraSQLFrame::runFinished);
    frame->ExecuteSQL();
    // Returns false when the statement never started.
    if (!frame->QueryInProgress()) return false;
    if (whileRunning) whileRunning();
    // Waits up to 600 s and succeeds only if runFinished fired exactly once.
    for (int i = 0; i < 600 && done.isEmpty(); ++i) done.wait(1000);
    return done.count() == 1;
  }
  QString messages() const { return frame->ResultPanel()->Messages()->toPlainText(); }
  QString firstValue() const {
    const auto frames = frame->ResultPanel()->Frames();
    // The first cell of the first result frame, or an empty string when there are no result
    // frames.
    return frames.isEmpty() ? QString() : frames.first()->Query().rows()->text(0, 0);
  }

  QTemporaryDir dir;
  dal::ConnectionManager manager;
  AppSettings settings;
  std::unique_ptr<TfraSQLFrame> frame;
  QComboBox *box = nullptr;
};

TEST_F(DatabaseBox, ListEntriesKeepCommasAndKeysDoNotChangeTheDatabase) {
  ASSERT_EQ(box->count(), 2);
  EXPECT_EQ(box->itemText(1), BC);
  EXPECT_EQ(box->currentText(), A);
  // The Down key must not move the box off index 0, and the driver stays SQLite.
  QTest::keyClick(box, Qt::Key_Down);
  EXPECT_EQ(box->currentIndex(), 0);
  EXPECT_EQ(frame->BaseDriverID(), Q("SQLite"));

  QAction *copy = frame->findChild<QAction *>(Q("miCopyDBPath"));
  ASSERT_TRUE(copy);
  copy->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), A);
}

TEST_F(DatabaseBox, SameChoiceKeepsTheSessionADisconnectedTabReconnects) {
  // A TEMP table lives only in one session, so whether it is found shows whether the session was
  // kept.
  ASSERT_TRUE(run(Q("CREATE TEMP TABLE keep (a INTEGER)")));
  choose(0);  // the database the tab is on
  ASSERT_TRUE(run(Q("SELECT COUNT(*) FROM keep")));
  EXPECT_FALSE(messages().contains(Q("no such table"))) << messages().toStdString();

  // Calls the button's clicked by name to disconnect the tab.
  QMetaObject::invokeMethod(frame->findChild<QWidget *>(Q("pbDBState")), "clicked");
  ASSERT_TRUE(waitState(dbcsDisconnected));
  choose(0);
  ASSERT_TRUE(waitState(dbcsConnected));
  ASSERT_TRUE(run(Q("SELECT COUNT(*) FROM keep")));
  // Choosing the same database again reconnected the tab, and the new session no longer has the
  // TEMP table.
  EXPECT_TRUE(messages().contains(Q("no such table"))) << messages().toStdString();  // a new session
}

TEST_F(DatabaseBox, QuickChoicesEndOnTheLastAndF5RunsThere) {
  // Three quick choices in a row must end on the last one, BC.
  choose(1);
  choose(0);
  choose(1);
  EXPECT_EQ(frame->Database(), BC);
  // The main file of the session shows which database the statement actually ran on.
  ASSERT_TRUE(run(Q("SELECT file FROM pragma_database_list WHERE name = 'main'")));
  EXPECT_TRUE(firstValue().endsWith(Q("/bc.db"))) << firstValue().toStdString() << messages().toStdString();
  ASSERT_TRUE(waitState(dbcsConnected));
  EXPECT_EQ(box->currentText(), BC);
}

TEST_F(DatabaseBox, VanishedDatabaseDisconnectsOnlyAfterTheRunningStatement) {
  // The recursive query takes long enough for the list to change while it runs.
  ASSERT_TRUE(run(Q("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000000) "
                    "SELECT COUNT(*) FROM n"),
                  [&] {
                    // A leaves the list while the statement runs, and the box then shows no entry.
                    frame->UpdateDBList({BC});
                    EXPECT_EQ(box->currentIndex(), -1);
                  }));
  // The statement still finishes with its full count, and only after that does the tab disconnect.
  EXPECT_EQ(firstValue(), Q("2000000")) << messages().toStdString();
  EXPECT_TRUE(waitState(dbcsDisconnected));
  EXPECT_EQ(frame->Database(), A);  // the tab keeps its path
  EXPECT_EQ(box->currentIndex(), -1);
}

}  // namespace
