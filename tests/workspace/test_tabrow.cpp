// The tab row of the main window driven offscreen: the headers' close glyphs follow unsaved changes and
// read-only files, dragging a header reorders the headers (never the row's buttons, never the pages),
// many headers wrap and stay visible, closing a tab other than the current one keeps the current tab, a
// closed tab's running statement ends before its connection goes, Open Table quotes its names, restoring
// advances the splash, and a second start of the program hands its file to the running one.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QMouseEvent>
#include <QProcess>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <csignal>
#include <memory>

#include "core/apppaths.h"
#include "core/flowlayout.h"
#include "core/mainwindow.h"
#include "core/settings.h"
#include "core/splash.h"
#include "dal/conn_manager.h"
#include "dal/rowset.h"
#include "grid/gridframe.h"
#include "library/kxmemo.h"
#include "library/kxmessagedlg.h"
#include "support/testsupport.h"
#include "tree/treeline.h"
#include "util/inifile.h"
#include "workspace/queryfile.h"
#include "workspace/querytabs.h"
#include "workspace/singleinstance.h"
#include "workspace/sqlframe.h"
#include "workspace/sqltab.h"
#include "workspace/tabrow.h"

using namespace qrv;

namespace {

QString Q(const char *s) { return QString::fromUtf8(s); }

// True only when the file opened and every byte was written; a short write gives false.
bool WriteBytes(const QString &path, const QByteArray &bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A fresh settings folder, a SQLite connection "Demo" on a copy of the delivered demo database and, where
// the server runs, a PostgreSQL connection "pg"; the window shown offscreen.
class TabRowTest : public ::testing::Test {
 protected:
  // The settings folder is made first, because InitAppPaths and SettingsDir resolve paths inside
  // it.
  void SetUp() override {
    ASSERT_TRUE(QDir().mkpath(home.settingsDir()));
    InitAppPaths();
    dir = SettingsDir();
    ASSERT_TRUE(data.isValid());
    // A copy of the demo database, so the tests can create tables in it without touching the
    // delivered file.
    ASSERT_TRUE(QFile::copy(qrvtest::BinDir() + Q("/QuorvaneDemo.db"), data.filePath(Q("demo.db"))));
    QString ini = Q("[Demo]\nDriverID=SQLite\nDatabase=%1\n\n").arg(data.filePath(Q("demo.db")));
    // The "pg" connection is only defined when QRV_PG_PORT is set; the PostgreSQL cases check for
    // it and skip otherwise.
    if (!qrvtest::ServerEnv("QRV_PG_PORT").isEmpty())
      ini += Q("[pg]\nDriverID=PG\nServer=%1\nPort=%2\nDatabase=%3\nUser_Name=%4\nPassword=%5\n\n")
                 .arg(qrvtest::ServerEnv("QRV_PG_HOST"), qrvtest::ServerEnv("QRV_PG_PORT"),
                      qrvtest::ServerEnv("QRV_PG_DB"), qrvtest::ServerEnv("QRV_PG_USER"),
                      qrvtest::ServerEnv("QRV_PG_PASSWORD"));
    ASSERT_TRUE(WriteBytes(data.filePath(Q("Connections.ini")), ini.toUtf8()));
    manager.loadConnectionDefs(data.filePath(Q("Connections.ini")));
  }
  // The window goes before the IniFile it was given a pointer to.
  void TearDown() override {
    win.reset();
    settingsIni.reset();
  }

  // Any earlier window is destroyed first, so there is at most one. A new IniFile rereads
  // Settings.ini, so values a test wrote beforehand take effect.
  TQueryTabs &start(int width = 1000) {
    win.reset();
    settingsIni = std::make_unique<IniFile>(dir + Q("Settings.ini"));
    win = std::make_unique<TfrmQRV>(settingsIni.get());
    win->SetDefaultDB(Q("SQLite > Demo > main"));
    tabs = AttachQueryTabs(*win, &manager);
    // Answers to the save question are taken from the queue in order; once it is empty the answer
    // is mrCancel. The file-name question always gets an empty name.
    tabs->AskSaveChanges = [this](const QString &) { return answers.isEmpty() ? int(mrCancel) : answers.takeFirst(); };
    tabs->AskSaveFileName = [](const QString &) { return QString(); };
    win->resize(width, 700);
    win->show();
    QApplication::processEvents();
    return *tabs;
  }

  QWidget *row() const { return win->findChild<QWidget *>(Q("floTabs")); }
  // Headers in tab-row order. Set beside pageCaptions (QTabWidget order), it shows that reordering
  // headers leaves the pages alone.
  QStringList rowCaptions() const {
    QStringList r;
    for (TfraSQLTab *h : tabs->TabRow()->Tabs()) r.append(h->Caption());
    return r;
  }
  QStringList pageCaptions() const {
    QStringList r;
    for (int i = 0; i < win->PageControl()->count(); ++i) r.append(win->PageControl()->tabText(i));
    return r;
  }

  // Presses the left button on AHeader and moves the mouse, button held, to the centre of ATarget.
  static void drag(TfraSQLTab *AHeader, QWidget *ATarget) {
    // Press, move and release all go to the dragged header, because Qt delivers mouse events to
    // the widget that took the press. The move carries LeftButton as held and the target's centre
    // as its global position.
    const QPoint from = AHeader->rect().center();
    QTest::mousePress(AHeader, Qt::LeftButton, Qt::NoModifier, from);
    const QPoint global = ATarget->mapToGlobal(ATarget->rect().center());
    QMouseEvent move(QEvent::MouseMove, QPointF(AHeader->mapFromGlobal(global)), QPointF(global), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(AHeader, &move);
    QTest::mouseRelease(AHeader, Qt::LeftButton, Qt::NoModifier, AHeader->mapFromGlobal(global));
  }

  // Runs until the frame's run has ended; false when it never started or did not end.
  static bool waitForRun(TfraSQLFrame *f, QSignalSpy &done) {
    // At most 120 waits of one second, stopping early on runFinished or when no run is in
    // progress. The result is just whether no run is in progress now.
    for (int i = 0; i < 120 && done.isEmpty() && f->QueryInProgress(); ++i) done.wait(1000);
    return !f->QueryInProgress();
  }

  qrvtest::TempConfigHome home;
  QTemporaryDir data;
  QString dir;
  dal::ConnectionManager manager;
  std::unique_ptr<IniFile> settingsIni;
  std::unique_ptr<TfrmQRV> win;
  TQueryTabs *tabs = nullptr;
  // Answers for AskSaveChanges, consumed front first.
  QList<int> answers;
};

TEST_F(TabRowTest, TheCloseGlyphFollowsUnsavedChangesAndReadOnlyFiles) {
  QTemporaryDir other;
  ASSERT_TRUE(other.isValid());
  const QString user = other.filePath(Q("user.sql")), locked = other.filePath(Q("locked.sql"));
  ASSERT_TRUE(WriteBytes(user, "select 1"));
  ASSERT_TRUE(WriteBytes(locked, "select 2"));
  // Removes every write permission, so the file opens read-only.
  ASSERT_TRUE(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
  start();
  using G = TfraSQLTab::TCloseGlyph;
  struct Case {
    const char *what;
    std::function<TfraSQLFrame *()> open;
    std::function<bool(TfraSQLFrame *)> save;
  };
  const Case cases[] = {
      {"automatic tab saved elsewhere", [&] { return tabs->NewQuery(); },
       [&](TfraSQLFrame *f) { return tabs->SaveFile(f, other.filePath(Q("saved.sql"))); }},
      {"user file saved by the command",
       [&] { return tabs->OpenFile(user); },
       [&](TfraSQLFrame *f) {
         // UpdateAll refreshes the action states before acSaveFile's enabled state is read; a
         // disabled command counts as a failed save.
         win->AL()->UpdateAll();
         if (!win->AL()->acSaveFile->isEnabled()) return false;
         win->AL()->acSaveFile->trigger();
         return !tabs->Document(f).Modified;
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TfraSQLFrame *f = c.open();
    ASSERT_NE(f, nullptr);
    TfraSQLTab *h = tabs->Header(f);
    ASSERT_NE(h, nullptr);
    // Cross for a saved state, Asterisk after an edit, Cross again after saving: the same sequence
    // for both cases.
    EXPECT_EQ(h->CloseGlyph(), G::Cross);
    EXPECT_FALSE(h->CanSave());
    f->MemoCode()->setPlainText(Q("select 'edited'"));
    EXPECT_TRUE(h->CanSave());
    EXPECT_EQ(h->CloseGlyph(), G::Asterisk);
    ASSERT_TRUE(c.save(f));
    EXPECT_FALSE(h->CanSave());
    EXPECT_EQ(h->CloseGlyph(), G::Cross);
  }
  // A file without write permission shows the padlock and its editor takes no typing.
  TfraSQLFrame *ro = tabs->OpenFile(locked);
  ASSERT_NE(ro, nullptr);
  EXPECT_EQ(tabs->Header(ro)->CloseGlyph(), G::Padlock);
  EXPECT_TRUE(ro->MemoCode()->isReadOnly());
  // The first tab, a writable one, must not take on the padlock state of the locked file.
  EXPECT_FALSE(tabs->Header(tabs->Frames().first())->IsReadOnly());
  EXPECT_FALSE(tabs->Frames().first()->MemoCode()->isReadOnly());
}

TEST_F(TabRowTest, DraggingAHeaderReordersTheHeadersOnly) {
  start();
  TfraSQLFrame *f1 = tabs->NewQuery(), *f2 = tabs->NewQuery(), *f3 = tabs->NewQuery();
  QApplication::processEvents();
  ASSERT_EQ(rowCaptions(), (QStringList{"Query1", "Query2", "Query3"}));
  auto *layout = win->TabRow();
  const QStringList buttons = {Q("sbMainMenu"), Q("sbRecentFiles"), Q("sbNewQuery")};
  // True when the layout's first three items are the three buttons in this order; a missing item
  // counts as false.
  auto buttonsFirst = [&] {
    for (int i = 0; i < buttons.size(); ++i)
      if (!layout->itemAt(i) || layout->itemAt(i)->widget()->objectName() != buttons[i]) return false;
    return true;
  };
  ASSERT_TRUE(buttonsFirst());

  struct Case {
    const char *what;
    TfraSQLTab *dragged;
    QWidget *target;
    QStringList row;
  };
  TfraSQLTab *h1 = tabs->Header(f1), *h2 = tabs->Header(f2), *h3 = tabs->Header(f3);
  // The expected rows show the dragged header and its target trading places: 1,2,3 becomes 3,2,1.
  // Dropping on a button changes nothing, and the last case turns 1,2,3 into 1,3,2.
  const Case cases[] = {
      {"the third onto the first", h3, h1, {"Query3", "Query2", "Query1"}},
      {"onto a button: nothing moves", h2, win->findChild<QToolButton *>(Q("sbNewQuery")), {"Query3", "Query2", "Query1"}},
      {"onto the row's main menu button", h3, win->findChild<QToolButton *>(Q("sbMainMenu")), {"Query3", "Query2", "Query1"}},
      {"the first back onto the third", h1, h3, {"Query1", "Query2", "Query3"}},
      {"the middle onto the last", h2, h3, {"Query1", "Query3", "Query2"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    QApplication::processEvents();
    drag(c.dragged, c.target);
    QApplication::processEvents();
    EXPECT_EQ(rowCaptions(), c.row);
    EXPECT_TRUE(buttonsFirst());
    // The pages keep their order, and every header still stands for its own page.
    EXPECT_EQ(pageCaptions(), (QStringList{"Query1", "Query2", "Query3"}));
    // Each header's item is still its own frame, whatever its position.
    for (TfraSQLFrame *f : {f1, f2, f3}) EXPECT_EQ(tabs->Header(f)->TabItem(), f);
  }
  // A press on a header activates its own page, wherever the header stands now.
  for (TfraSQLFrame *f : {f1, f3, f2}) {
    // A click at (5, 5) inside the header; exactly one header is marked current afterwards.
    QTest::mouseClick(tabs->Header(f), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(tabs->CurrentFrame(), f);
    int current = 0;
    for (TfraSQLTab *h : tabs->TabRow()->Tabs()) current += h->IsCurrent() ? 1 : 0;
    EXPECT_EQ(current, 1);
    EXPECT_TRUE(tabs->Header(f)->IsCurrent());
  }
  // The row order left by the drags: f1, f3, f2.
  EXPECT_EQ(tabs->FramesInRowOrder(), (QList<TfraSQLFrame *>{f1, f3, f2}));
}

TEST_F(TabRowTest, ManyTabsWrapOntoLinesThatStayVisible) {
  // 700 pixels wide is too narrow for 30 headers on one line.
  start(700);
  for (int i = 0; i < 30; ++i) tabs->NewQuery();
  QApplication::processEvents();
  const QList<TfraSQLTab *> headers = tabs->TabRow()->Tabs();
  ASSERT_EQ(headers.size(), 30);
  QWidget *r = row();
  ASSERT_NE(r, nullptr);
  // At least three lines of headers fit inside the row. The loop checks that no header pokes out
  // of the row and no two overlap.
  EXPECT_GE(r->height(), 3 * win->TabRow()->rowHeight());
  QSet<int> lines;
  for (int i = 0; i < headers.size(); ++i) {
    const QRect g = headers[i]->geometry();
    EXPECT_TRUE(r->rect().contains(g)) << i << ": " << g.x() << "," << g.y() << " in " << r->width() << "x" << r->height();
    lines.insert(g.y());
    for (int j = 0; j < i; ++j) EXPECT_FALSE(g.intersects(headers[j]->geometry())) << i << " and " << j;
  }
  EXPECT_GE(lines.size(), 3);
  // The pages begin below the last line.
  EXPECT_GE(win->PageControl()->mapTo(win.get(), QPoint(0, 0)).y(), r->mapTo(win.get(), QPoint(0, r->height())).y());
  // Closing most of them gives the room back.
  for (TfraSQLFrame *f : tabs->Frames().mid(2)) ASSERT_TRUE(tabs->CloseTab(f));
  QApplication::processEvents();
  EXPECT_EQ(r->height(), win->TabRow()->rowHeight());
}

TEST_F(TabRowTest, ClosingATabOtherThanTheCurrentOneKeepsTheCurrentFrame) {
  struct Case {
    const char *what;
    int current, closed;  // indexes of four tabs
    bool byCloseArea;
  };
  // Indexes among four tabs. Each case calls start anew, so each begins with four fresh tabs.
  const Case cases[] = {
      {"the first while the third is current", 2, 0, false},
      {"the last while the first is current", 0, 3, false},
      {"the last while the third is current, by its close area", 2, 3, true},
      {"one after the current, by its close area", 1, 2, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    start();
    QList<TfraSQLFrame *> f;
    for (int i = 0; i < 4; ++i) f.append(tabs->NewQuery());
    win->PageControl()->setCurrentWidget(f[c.current]);
    ASSERT_EQ(tabs->CurrentFrame(), f[c.current]);
    if (c.byCloseArea) {
      // The click goes to the header's close area rather than through CloseTab.
      QWidget *area = tabs->Header(f[c.closed])->CloseArea();
      QTest::mouseClick(area, Qt::LeftButton, Qt::NoModifier, area->rect().center());
    } else {
      ASSERT_TRUE(tabs->CloseTab(f[c.closed]));
    }
    EXPECT_EQ(tabs->Frames().size(), 3);
    EXPECT_FALSE(tabs->Frames().contains(f[c.closed]));
    EXPECT_EQ(tabs->CurrentFrame(), f[c.current]);
    EXPECT_TRUE(tabs->Header(f[c.current])->IsCurrent());
    EXPECT_EQ(tabs->TabRow()->Tabs().size(), 3);
  }
  // Closing the current tab makes the following one current, and its header shows it.
  TfraSQLFrame *a = tabs->Frames()[0], *b = tabs->Frames()[1];
  win->PageControl()->setCurrentWidget(a);
  ASSERT_TRUE(tabs->CloseTab(a));
  EXPECT_EQ(tabs->CurrentFrame(), b);
  EXPECT_TRUE(tabs->Header(b)->IsCurrent());
}

TEST_F(TabRowTest, ClosingATabEndsItsRunningStatementBeforeItsConnection) {
  if (qrvtest::ServerEnv("QRV_PG_PORT").isEmpty()) GTEST_SKIP() << "no PostgreSQL test server";
  start();
  dal::DbError err;
  dal::ConnectionPtr watch = manager.openConnection(Q("pg"), QString(), &err);
  ASSERT_TRUE(watch) << err.message.toStdString();
  // Counts other sessions whose query text contains the marker; the count's own session is
  // excluded, since its text contains the marker too. It gives -1 when the count could not be
  // read.
  const auto sessions = [&] {
    auto cur = watch->execute(Q("select count(*) from pg_stat_activity where query like '%qrv_closing_tab%' "
                                "and pid <> pg_backend_pid()"),
                              &err);
    dal::RowSet rows(cur ? cur->fields() : dal::FieldDefs{});
    if (cur) cur->fetch(rows, -1, &err);
    return rows.rowCount() == 1 ? rows.text(0, 0).toInt() : -1;
  };
  TfraSQLFrame *keep = tabs->NewQuery(Q("PostgreSQL > pg > ") + qrvtest::ServerEnv("QRV_PG_DB"));
  TfraSQLFrame *f = tabs->NewQuery(Q("PostgreSQL > pg > ") + qrvtest::ServerEnv("QRV_PG_DB"));
  // pg_sleep(60) keeps the statement running far longer than the polling below, so the count can
  // only fall to 0 through cancelling.
  f->MemoCode()->setPlainText(Q("select pg_sleep(60) as qrv_closing_tab"));
  f->ExecuteSQL();
  ASSERT_TRUE(f->QueryInProgress());
  int running = 0;
  // Polls up to 400 times at 50 ms, about 20 seconds, until the server shows the statement
  // running.
  for (int i = 0; i < 400 && running != 1; ++i) {
    QTest::qWait(50);
    running = sessions();
  }
  ASSERT_EQ(running, 1);
  win->PageControl()->setCurrentWidget(keep);
  // The save question is answered No, so the tab closes without saving.
  answers = {mrNo};
  ASSERT_TRUE(tabs->CloseTab(f));
  EXPECT_EQ(tabs->CurrentFrame(), keep);
  // The statement was cancelled and the session ended: nothing of the tab is left on the server.
  int left = sessions();
  // Up to about 10 seconds for the session to vanish, well under the 60 seconds of the sleep.
  for (int i = 0; i < 200 && left != 0; ++i) {
    QTest::qWait(50);
    left = sessions();
  }
  EXPECT_EQ(left, 0);
}

TEST_F(TabRowTest, OpenTableQuotesTheNamesAndShowsTheFirstRows) {
  struct Case {
    const char *what;
    const char *connection, *database, *schema, *name, *driver;
    const char *create;  // run on the connection before
    const char *sql;     // the editor's statement
  };
  const QString pgDb = qrvtest::ServerEnv("QRV_PG_DB");
  // Worked quoting: a name with a blank is put in double quotes, and an embedded quote is doubled,
  // so say "hi" becomes "say ""hi""". With NO_SCHEMA no schema prefix is written.
  std::vector<Case> cases = {
      {"SQLite without a schema", "Demo", "main", "NO_SCHEMA", "order items", "SQLite",
       "create table \"order items\"(a int); insert into \"order items\" values (1), (2)",
       "SELECT * FROM \"order items\" LIMIT 1000"},
      {"SQLite, a quote in the name", "Demo", "main", "main", "say \"hi\"", "SQLite",
       "create table \"say \"\"hi\"\"\"(a int); insert into \"say \"\"hi\"\"\" values (1), (2)",
       "SELECT * FROM \"main\".\"say \"\"hi\"\"\" LIMIT 1000"},
  };
  if (!pgDb.isEmpty())
    cases.push_back({"PostgreSQL, mixed case and a blank", "pg", nullptr, "public", "Open Table Rows", "PG",
                     "drop table if exists \"Open Table Rows\"; create table \"Open Table Rows\"(a int); "
                     "insert into \"Open Table Rows\" values (1), (2)",
                     "SELECT * FROM \"public\".\"Open Table Rows\" LIMIT 1000"});
  start();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const QString database = c.database ? Q(c.database) : pgDb;
    dal::DbError err;
    {
      dal::ConnectionPtr conn = manager.openConnection(Q(c.connection), QString(), &err);
      ASSERT_TRUE(conn) << err.message.toStdString();
      // The create text is split on "; ", so each statement runs alone and a failure names its own
      // error.
      for (const QString &sql : Q(c.create).split(Q("; "))) {
        conn->execute(sql, &err);
        ASSERT_FALSE(err) << err.message.toStdString();
      }
    }
    const QString rdbms = Q(c.driver) == Q("PG") ? Q("PostgreSQL") : Q("SQLite");
    // For example "SQLite > Demo > main > NO_SCHEMA > Tables > order items", the path the tree
    // would give this table.
    const QString fullName = QStringList{rdbms, Q(c.connection), database, Q(c.schema), Q("Tables"), Q(c.name)}.join(Q(" > "));
    const TTreeItem item = TTreeItem::FromRow(fullName, Q(c.name), QString(), 5, 4);
    TfraSQLFrame *f = tabs->OpenTable(item);
    ASSERT_NE(f, nullptr);
    QSignalSpy done(f, &TfraSQLFrame::runFinished);
    EXPECT_EQ(tabs->CurrentFrame(), f);
    EXPECT_EQ(tabs->Header(f)->Caption(), Q(c.name));
    EXPECT_EQ(f->Database(), QStringList({rdbms, Q(c.connection), database}).join(Q(" > ")));
    // The opened tab holds a comment line and then the quoted statement with LIMIT 1000.
    EXPECT_EQ(f->MemoCode()->toPlainText(),
              Q("-- Change or remove the limitation clause according to your preference:\n") + Q(c.sql));
    // The tab's file is an automatic file of its own number, never one named after the table.
    EXPECT_TRUE(IsAutomaticQueryFileName(QFileInfo(tabs->Document(f).FileName).fileName()));
    ASSERT_TRUE(waitForRun(f, done));
    // Each opened table runs at once; its two inserted rows come back in one grid.
    ASSERT_EQ(f->ResultPanel()->Frames().size(), 1) << f->ResultPanel()->Messages()->toPlainText().toStdString();
    EXPECT_EQ(f->ResultPanel()->Frames().first()->Query().rows()->rowCount(), 2);
  }
  // Only the item kinds checked here: 4 and 25 are accepted, 2 and 6 are not.
  EXPECT_TRUE(IsOpenTableItem(4));
  EXPECT_TRUE(IsOpenTableItem(25));
  EXPECT_FALSE(IsOpenTableItem(2));
  EXPECT_FALSE(IsOpenTableItem(6));
}

TEST_F(TabRowTest, RestoringAdvancesTheSplashOneStepPerFileConsidered) {
  QTemporaryDir other;
  ASSERT_TRUE(other.isValid());
  ASSERT_TRUE(WriteBytes(other.filePath(Q("a.sql")), "select 'a'"));
  ASSERT_TRUE(WriteBytes(other.filePath(Q("b.sql")), "select 'b'"));
  ASSERT_TRUE(WriteBytes(dir + Q("Query4.sql"), "select 4"));
  {
    IniFile ini(dir + Q("Settings.ini"));
    ini.writeString(Q("OpenedFiles"), Q("1"), other.filePath(Q("b.sql")));
    // gone.sql does not exist: it opens no tab, but it still counts as a file considered.
    ini.writeString(Q("OpenedFiles"), Q("2"), other.filePath(Q("gone.sql")));
    ini.writeString(Q("OpenedFiles"), Q("3"), other.filePath(Q("a.sql")));
    ASSERT_TRUE(ini.updateFile());
  }
  TfrmLogo splash;
  SetSplash(&splash);
  start();
  // Cleared right after start, so nothing later touches the local splash.
  SetSplash(nullptr);
  // Three listed lines give steps of 25: one to begin with, one per line, one for the folder's own file.
  EXPECT_EQ(splash.progress(), 25 * (1 + 3 + 1));
  // Listed files keep their listed order, the missing one is skipped, and the folder's Query4.sql
  // comes last.
  EXPECT_EQ(rowCaptions(), (QStringList{"b.sql", "a.sql", "Query4"}));
}

TEST_F(TabRowTest, RestoredTabsConnectOnlyWhenTheOptionSaysSo) {
  ASSERT_TRUE(WriteBytes(dir + Q("Query1.sql"), "select 1"));
  struct Case {
    bool option;
    bool connected;
  } cases[] = {{true, true}, {false, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.option);
    {
      IniFile ini(dir + Q("Settings.ini"));
      ini.writeBool(Q("Options"), Q("RestoreConnsOnStart"), c.option);
      ASSERT_TRUE(ini.updateFile());
    }
    start();
    ASSERT_EQ(tabs->Frames().size(), 1);
    TfraSQLFrame *f = tabs->Frames().first();
    // A tab told to connect gets there; one that is not stays unconnected at least as long as the other
    // one took (never a connection of its own accord).
    for (int i = 0; i < 200 && (c.option ? f->DBConnState() != dbcsConnected : i < 40); ++i) QTest::qWait(50);
    EXPECT_EQ(f->DBConnState() == dbcsConnected, c.connected) << f->DBStateHint().toStdString();
    EXPECT_EQ(f->Database(), Q("SQLite > Demo > main"));
    // The window is destroyed before the next case rewrites Settings.ini.
    win.reset();
  }
}

// Two processes of the built program on one fresh settings folder: the second start with a file ends at
// once and the running program opens the file.
TEST(SecondStart, TheSecondProgramHandsItsFileToTheRunningOne) {
  qrvtest::TempConfigHome home;
  QTemporaryDir prog, other;
  ASSERT_TRUE(prog.isValid() && other.isValid());
  // Both processes run a copy of the built program beside its support files, in a fresh program
  // folder.
  for (const char *f : {"quorvane", "qrv.db", "Keywords.ini", "Functions.ini", "Drivers.ini", "Connections.ini",
                        "QuorvaneDemo.db"})
    ASSERT_TRUE(QFile::copy(qrvtest::BinDir() + Q("/") + Q(f), prog.filePath(Q(f)))) << f;
  // The copy gets the built binary's permissions so that it can be started.
  QFile::setPermissions(prog.filePath(Q("quorvane")), QFile::permissions(qrvtest::BinDir() + Q("/quorvane")));
  const QString file = other.filePath(Q("handed over.sql"));
  ASSERT_TRUE(WriteBytes(file, "select 'handed over'"));
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Both processes share the fresh settings folder through XDG_CONFIG_HOME and run offscreen.
  env.insert(Q("XDG_CONFIG_HOME"), home.root());
  env.insert(Q("QT_QPA_PLATFORM"), Q("offscreen"));

  QProcess first;
  first.setProcessEnvironment(env);
  first.start(prog.filePath(Q("quorvane")), {});
  ASSERT_TRUE(first.waitForStarted());
  bool listening = false;
  // Up to 600 tries, 100 ms connect plus 100 ms wait each, for the first program's local server;
  // it stops early if the first program exits.
  for (int i = 0; i < 600 && !listening && first.state() == QProcess::Running; ++i) {
    QLocalSocket probe;
    probe.connectToServer(InstanceServerName(home.settingsDir()));
    listening = probe.waitForConnected(100);
    if (!listening) QTest::qWait(100);
  }
  ASSERT_TRUE(listening) << first.readAllStandardError().toStdString();

  QProcess second;
  second.setProcessEnvironment(env);
  // The file name contains a blank and is passed as one argument.
  second.start(prog.filePath(Q("quorvane")), {file});
  // The second start must end within 60 seconds with exit code 0; if it does not, it is killed so
  // the test does not hang.
  const bool ended = second.waitForFinished(60000);
  if (!ended) second.kill();
  ASSERT_TRUE(ended) << "the second start kept running";
  EXPECT_EQ(second.exitCode(), 0);

  // The running program lists the file among its open tabs when it is told to end.
  QTest::qWait(500);
  ::kill(pid_t(first.processId()), SIGTERM);
  if (!first.waitForFinished(60000)) first.kill();
  IniFile ini(home.settingsDir() + Q("Settings.ini"));
  EXPECT_TRUE(ini.sectionValues(Q("OpenedFiles")).join(Q("|")).contains(file))
      << ini.sectionValues(Q("OpenedFiles")).join(Q("|")).toStdString();
}

}  // namespace
