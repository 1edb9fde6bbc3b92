// A user with two databases: the whole main window on a fresh settings directory with a second SQLite
// connection beside the delivered demo one. The user reads the second connection in the tree, opens a
// query tab, picks the second database in the tab's database box with the mouse and runs F5 there; two
// quick choices in the box end on the last one; the second database is made the default, and after a
// restart the default is kept and a new tab opens on it. Then the database vanishes while the program is
// closed: the next start falls back to the demo database without an error, and a new tab works. And the
// database of the current tab deleted from the tree leaves its box without a selection and closes its
// connection.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "core/actioncontext.h"
#include "core/actions.h"
#include "core/application.h"
#include "core/apppaths.h"
#include "core/datamodule.h"
#include "core/mainwindow.h"
#include "core/treewiring.h"
#include "grid/gridframe.h"
#include "library/kxmemo.h"
#include "library/kxmessagedlg.h"
#include "support/journey.h"
#include "support/testsupport.h"
#include "tree/treecontroller.h"
#include "util/inifile.h"
#include "workspace/querytabs.h"
#include "workspace/resultpanel.h"
#include "workspace/sqlframe.h"

using namespace qrv;

namespace {

const QString kDemoConn = QStringLiteral("SQLite > Demo");
const QString kSecondConn = QStringLiteral("SQLite > Second");
// Which file the tab's connection has open: tells the two SQLite databases apart.
const QString kWhichFile = QStringLiteral("select file from pragma_database_list where name = 'main'");

// A SQLite file with a table of three rows; empty on success.
QString CreateSecondDatabase(const QString &AFile) {
  sqlite3 *db = nullptr;
  if (sqlite3_open(QFile::encodeName(AFile).constData(), &db) != SQLITE_OK) {
    const QString err = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_close(db);
    return err;
  }
  char *msg = nullptr;
  const int rc = sqlite3_exec(db,
                              "CREATE TABLE things (id INTEGER PRIMARY KEY, label TEXT);"
                              "INSERT INTO things (label) VALUES ('alpha'), ('beta'), ('gamma');",
                              nullptr, nullptr, &msg);
  const QString err = rc == SQLITE_OK ? QString() : QString::fromUtf8(msg);
  sqlite3_free(msg);
  sqlite3_close(db);
  return err;
}

// Deletes the tree rows of a connection and everything below it from the local database, as another
// program instance deleting the connection does while this one is closed.
QString DeleteTreeRows(const QString &ALocalDb, const QString &AConnPath) {
  sqlite3 *db = nullptr;
  if (sqlite3_open_v2(QFile::encodeName(ALocalDb).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return QStringLiteral("cannot open ") + ALocalDb;
  }
  sqlite3_stmt *st = nullptr;
  QString err;
  const char *sql = "DELETE FROM Tree WHERE FullName = ?1 OR substr(FullName, 1, length(?1) + 3) = ?1 || ' > '";
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
    err = QString::fromUtf8(sqlite3_errmsg(db));
  } else {
    const QByteArray path = AConnPath.toUtf8();
    sqlite3_bind_text(st, 1, path.constData(), int(path.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(st) != SQLITE_DONE) err = QString::fromUtf8(sqlite3_errmsg(db));
    else if (sqlite3_changes(db) < 2) err = QStringLiteral("no database rows of ") + AConnPath;
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return err;
}

class DatabaseJourney : public ::testing::Test, protected qrvtest::JourneyWindow {
 protected:
  void SetUp() override {
    ASSERT_TRUE(data.isValid());
    secondFile = data.filePath(QStringLiteral("second.db"));
    ASSERT_EQ(CreateSecondDatabase(secondFile), QString());
    ASSERT_NO_FATAL_FAILURE(qrvtest::UseDeliveredProgramFolder(prog));
    // The second connection stands in the delivered definitions, which the first start takes over.
    QFile conns(prog.filePath(QStringLiteral("Connections.ini")));
    ASSERT_TRUE(conns.open(QIODevice::Append | QIODevice::Text));
    conns.write(QStringLiteral("\n[Second]\nDriverID=SQLite\nDatabase=%1\n").arg(secondFile).toUtf8());
    conns.close();
    SetExceptionDisplayHook([this](const QString &t) { shownErrors << t; });
  }
  void TearDown() override {
    if (window) window->close();
    window.reset();
    dm.reset();
    SetExceptionDisplayHook(nullptr);
    SetProgramFolderForTesting(QString());
  }

  // Starts the program (again) and waits until it has a default database and its tree is idle.
  void start() {
    ASSERT_NO_FATAL_FAILURE(Create());
    tabs->AskSaveChanges = [](const QString &) { return int(mrNo); };
    window->resize(1000, 700);
    window->show();
    for (int i = 0; i < 600 && window->DefaultDB().isEmpty(); ++i) QTest::qWait(100);
    ASSERT_FALSE(window->DefaultDB().isEmpty());
    ASSERT_NO_FATAL_FAILURE(waitForRefresh());
  }
  void restart() {
    ASSERT_TRUE(window->close());
    window.reset();
    dm.reset();
    ASSERT_NO_FATAL_FAILURE(start());
  }
  void waitForRefresh() { ASSERT_NO_FATAL_FAILURE(qrvtest::WaitForTreeRefresh(tree)); }
  // The first database path of the connection in the window's database list.
  QString databaseOf(const QString &AConnPath) const {
    for (const QString &db : window->ActualDBList())
      if (db.startsWith(AConnPath + QStringLiteral(" > "))) return db;
    return QString();
  }

  // Opens the tab's database box with a click and clicks the entry APath in its list.
  void chooseInBox(TfraSQLFrame *AFrame, const QString &APath) {
    auto *box = AFrame->findChild<QComboBox *>(QStringLiteral("cbDatabase"));
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(box->isEnabled());
    const int index = box->findText(APath, Qt::MatchFixedString);
    ASSERT_GE(index, 0) << APath.toStdString();
    QTest::mouseClick(box, Qt::LeftButton);
    QAbstractItemView *list = box->view();
    ASSERT_TRUE(list->isVisible());
    QWidget *port = list->viewport();
    const QPoint at = list->visualRect(box->model()->index(index, box->modelColumn())).center();
    // The pointer travels onto the entry, then clicks it.
    for (const QPoint &p : {at + QPoint(0, 30), at}) {
      QMouseEvent move(QEvent::MouseMove, QPointF(p), QPointF(port->mapToGlobal(p)), Qt::NoButton, Qt::NoButton,
                       Qt::NoModifier);
      QApplication::sendEvent(port, &move);
    }
    QTest::mouseClick(port, Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_FALSE(list->isVisible());
    ASSERT_EQ(box->currentText(), APath);
  }

  // F5 in the tab's editor on AText; the rows of its single result, one string per row.
  void runByKeys(TfraSQLFrame *AFrame, const QString &AText, QStringList &ARows) {
    ARows.clear();
    // The user is back in the editor (a closed drop-down list or message box may have left no window
    // active, or its activation may still be on its way).
    TKxMemo *memo = AFrame->MemoCode();
    for (int i = 0; i < 100 && !memo->hasFocus(); ++i) {
      window->activateWindow();
      (void)QTest::qWaitForWindowActive(window.get());  // the focus check below decides
      memo->setFocus();
      QCoreApplication::processEvents();
    }
    ASSERT_TRUE(memo->hasFocus());
    memo->selectAll();
    QTest::keyClicks(memo, AText);
    ASSERT_EQ(memo->toPlainText(), AText);
    QSignalSpy done(AFrame, &TfraSQLFrame::runFinished);
    QTest::keyClick(memo, Qt::Key_F5);
    ASSERT_TRUE(AFrame->QueryInProgress() || done.count() == 1)
        << "F5 did not run; Execute enabled: " << AFrame->Actions()->action(QStringLiteral("acExecuteSQL"))->isEnabled()
        << ", focus on: "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nothing")
        << ", state: " << int(AFrame->DBConnState());
    for (int i = 0; i < 600 && done.isEmpty(); ++i) done.wait(1000);
    ASSERT_EQ(done.count(), 1);
    const QList<TfraGridFrame *> grids = AFrame->ResultPanel()->Frames();
    ASSERT_EQ(grids.size(), 1) << AFrame->ResultPanel()->Messages()->toPlainText().toStdString();
    const dal::MemTable &t = grids.first()->Query();
    for (int r = 1; r <= t.recordCount(); ++r) {
      QStringList cells;
      for (int c = 0; c < t.fieldCount(); ++c) cells << t.rowText(t.rowOfRecNo(r), c);
      ARows << cells.join(u'|');
    }
  }
  // The file the tab's connection has open, asked by F5.
  QString fileOfTab(TfraSQLFrame *AFrame) {
    QStringList rows;
    [&] { ASSERT_NO_FATAL_FAILURE(runByKeys(AFrame, kWhichFile, rows)); }();
    return rows.value(0);
  }

  qrvtest::TempConfigHome home;
  QTemporaryDir prog, data;
  QString secondFile;
  QStringList shownErrors;
};

TEST_F(DatabaseJourney, TabDatabaseChosenInTheBoxAndTheDefaultKeptOrReplacedAcrossRestarts) {
  ASSERT_NO_FATAL_FAILURE(start());
  const QString demo = window->DefaultDB();
  ASSERT_TRUE(demo.startsWith(kDemoConn + QStringLiteral(" > "))) << demo.toStdString();
  ASSERT_EQ(databaseOf(kSecondConn), QString());  // not read yet

  // A tab on the demo database; then the second connection is read from the tree's Refresh.
  TfraSQLFrame *frame = nullptr;
  TKxMemo *memo = nullptr;
  ASSERT_NO_FATAL_FAILURE(qrvtest::NewQueryByKeys(window.get(), tabs, frame, memo));
  ASSERT_EQ(frame->Database(), demo);
  ASSERT_TRUE(tree->LocateTreeId(kSecondConn));
  window->AL()->UpdateAll();
  ASSERT_TRUE(window->AL()->acRefreshTreeItem->isEnabled());
  window->AL()->acRefreshTreeItem->trigger();
  ASSERT_NO_FATAL_FAILURE(waitForRefresh());
  const QString second = databaseOf(kSecondConn);
  ASSERT_FALSE(second.isEmpty()) << window->ActualDBList().join(u'\n').toStdString();
  auto *box = frame->findChild<QComboBox *>(QStringLiteral("cbDatabase"));
  ASSERT_NE(box, nullptr);
  // The open tab's box lists both databases and still shows the tab's own.
  QStringList items;
  for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
  EXPECT_EQ(items, window->ActualDBList());
  EXPECT_TRUE(items.contains(demo));
  EXPECT_EQ(box->currentText(), demo);

  // The second database picked in the box: F5 runs there.
  ASSERT_NO_FATAL_FAILURE(chooseInBox(frame, second));
  EXPECT_EQ(frame->Database(), second);
  QStringList rows;
  ASSERT_NO_FATAL_FAILURE(runByKeys(frame, QStringLiteral("select id, label from things order by id"), rows));
  EXPECT_EQ(rows, (QStringList{"1|alpha", "2|beta", "3|gamma"}));
  EXPECT_EQ(frame->DBConnState(), dbcsConnected) << frame->DBStateHint().toStdString();
  EXPECT_EQ(box->currentText(), second);

  // Two quick choices, F5 right after them: the run and the tab are on the last one.
  struct QuickChoice {
    QString first, last, file;
  };
  const QList<QuickChoice> quick = {
      {demo, second, QFileInfo(secondFile).fileName()},
      {second, demo, QStringLiteral("QuorvaneDemo.db")},
  };
  for (const QuickChoice &c : quick) {
    SCOPED_TRACE(c.last.toStdString());
    ASSERT_NO_FATAL_FAILURE(chooseInBox(frame, c.first));
    ASSERT_NO_FATAL_FAILURE(chooseInBox(frame, c.last));
    const QString file = fileOfTab(frame);
    EXPECT_EQ(QFileInfo(file).fileName(), c.file) << file.toStdString();
    EXPECT_EQ(frame->Database(), c.last);
    EXPECT_EQ(box->currentText(), c.last);
    // Once every connect has ended the tab stays connected to the last choice.
    EXPECT_EQ(QFileInfo(fileOfTab(frame)).fileName(), c.file);
    EXPECT_EQ(frame->DBConnState(), dbcsConnected) << frame->DBStateHint().toStdString();
  }
  // Choosing the database the connected tab is on already changes nothing.
  ASSERT_NO_FATAL_FAILURE(chooseInBox(frame, demo));
  EXPECT_EQ(frame->DBConnState(), dbcsConnected);
  EXPECT_EQ(frame->Database(), demo);

  // Set Database as Default on the second database's tree row.
  ASSERT_TRUE(tree->LocateTreeId(second));
  window->AL()->UpdateAll();
  ASSERT_TRUE(window->AL()->acSetDefaultDB->isEnabled());
  window->AL()->acSetDefaultDB->trigger();
  EXPECT_EQ(window->DefaultDB(), second);
  auto *label = window->findChild<QLabel *>(QStringLiteral("lbDefaultDB"));
  ASSERT_NE(label, nullptr);
  EXPECT_TRUE(label->text().endsWith(second)) << label->text().toStdString();

  // A restart keeps the default, and Ctrl+N opens a tab on it.
  ASSERT_NO_FATAL_FAILURE(restart());
  EXPECT_EQ(window->DefaultDB(), second);
  window->AL()->UpdateAll();
  ASSERT_TRUE(window->AL()->acNewQuery->isEnabled());
  ASSERT_NO_FATAL_FAILURE(qrvtest::NewQueryByKeys(window.get(), tabs, frame, memo));
  EXPECT_EQ(frame->Database(), second);
  ASSERT_NO_FATAL_FAILURE(runByKeys(frame, QStringLiteral("select label from things where id = 2"), rows));
  EXPECT_EQ(rows, QStringList{"beta"});

  // The second connection vanishes while the program is closed: its definition, its tree rows and its
  // file are gone, and the settings still name its database as the default.
  ASSERT_TRUE(window->close());
  window.reset();
  dm.reset();
  const QString settings = home.settingsDir() + QStringLiteral("Settings.ini");
  EXPECT_EQ(IniFile(settings).readString(QStringLiteral("Options"), QStringLiteral("DefaultDB")), second);
  IniFile connections(home.settingsDir() + QStringLiteral("Connections.ini"));
  ASSERT_TRUE(connections.sectionExists(QStringLiteral("Second")));
  connections.eraseSection(QStringLiteral("Second"));
  ASSERT_TRUE(connections.updateFile());
  ASSERT_EQ(DeleteTreeRows(home.settingsDir() + QStringLiteral("qrv.db"), kSecondConn), QString());
  ASSERT_TRUE(QFile::remove(secondFile));

  // The next start checks the default against the tree and falls back to the first database there.
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ(window->DefaultDB(), demo);
  EXPECT_FALSE(window->ActualDBList().contains(second));
  // The tabs reopened from the last run are on the new default.
  ASSERT_FALSE(tabs->Frames().isEmpty());
  for (TfraSQLFrame *f : tabs->Frames()) EXPECT_EQ(f->Database(), demo);
  window->AL()->UpdateAll();
  ASSERT_TRUE(window->AL()->acNewQuery->isEnabled());
  ASSERT_NO_FATAL_FAILURE(qrvtest::NewQueryByKeys(window.get(), tabs, frame, memo));
  EXPECT_EQ(frame->Database(), demo);
  ASSERT_NO_FATAL_FAILURE(runByKeys(frame, QStringLiteral("select count(*) > 0 from customers"), rows));
  EXPECT_EQ(rows, QStringList{"1"});
  EXPECT_FALSE(QFile::exists(secondFile));  // nothing brought the vanished file back
  // No error came up, and the program is at rest: no refresh running, no message waiting.
  EXPECT_TRUE(shownErrors.isEmpty()) << shownErrors.join(u'\n').toStdString();
  EXPECT_FALSE(tree->IsTreeBusy());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(DatabaseJourney, DatabaseOfTheCurrentTabDeletedFromTheTree) {
  ASSERT_NO_FATAL_FAILURE(start());
  const QString demo = window->DefaultDB();
  ASSERT_TRUE(tree->LocateTreeId(kSecondConn));
  window->AL()->UpdateAll();
  window->AL()->acRefreshTreeItem->trigger();
  ASSERT_NO_FATAL_FAILURE(waitForRefresh());
  const QString second = databaseOf(kSecondConn);
  ASSERT_FALSE(second.isEmpty());

  // A tab on the second database, connected by a run.
  TfraSQLFrame *frame = nullptr;
  TKxMemo *memo = nullptr;
  ASSERT_NO_FATAL_FAILURE(qrvtest::NewQueryByKeys(window.get(), tabs, frame, memo));
  ASSERT_NO_FATAL_FAILURE(chooseInBox(frame, second));
  QStringList rows;
  ASSERT_NO_FATAL_FAILURE(runByKeys(frame, QStringLiteral("select count(*) from things"), rows));
  EXPECT_EQ(rows, QStringList{"3"});
  ASSERT_EQ(frame->DBConnState(), dbcsConnected);

  // Delete Database from the tree's commands, confirmed with OK.
  ASSERT_TRUE(tree->LocateTreeId(second));
  window->AL()->UpdateAll();
  ASSERT_TRUE(window->AL()->acDeleteDBFromTree->isEnabled());
  qrvtest::MessageAnswer ok(QStringLiteral("btOK"));
  window->AL()->acDeleteDBFromTree->trigger();
  ASSERT_TRUE(ok.answered) << ok.message.toStdString();
  EXPECT_TRUE(ok.message.startsWith(QStringLiteral("Are you sure you want to delete database")))
      << ok.message.toStdString();
  EXPECT_TRUE(ok.message.contains(second.toHtmlEscaped())) << ok.message.toStdString();

  // The database is gone from the window's list and from the tab's box, which shows no selection; the
  // tab keeps its database path and its connection closes; the default stays on the demo database.
  EXPECT_FALSE(window->ActualDBList().contains(second));
  auto *box = frame->findChild<QComboBox *>(QStringLiteral("cbDatabase"));
  ASSERT_NE(box, nullptr);
  QStringList items;
  for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
  EXPECT_EQ(items, window->ActualDBList());
  EXPECT_EQ(box->currentIndex(), -1);
  EXPECT_EQ(frame->Database(), second);
  for (int i = 0; i < 600 && frame->DBConnState() != dbcsDisconnected; ++i) QTest::qWait(100);
  EXPECT_EQ(frame->DBConnState(), dbcsDisconnected);
  EXPECT_EQ(window->DefaultDB(), demo);
  EXPECT_TRUE(shownErrors.isEmpty()) << shownErrors.join(u'\n').toStdString();

  // The tab moves on to the demo database through its box.
  ASSERT_NO_FATAL_FAILURE(chooseInBox(frame, demo));
  EXPECT_EQ(QFileInfo(fileOfTab(frame)).fileName(), QStringLiteral("QuorvaneDemo.db"));
}

}  // namespace
