// The query tab's SQL frame and result panel, driven as real widgets on the offscreen platform against
// the real SQLite driver and the PostgreSQL test server.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <functional>

#include "core/actioncontext.h"
#include "dal/conn_manager.h"
#include "library/kxgridstatusbar.h"
#include "library/kxmemo.h"
#include "library/kxmessagedlg.h"
#include "grid/gridedit.h"
#include "support/testsupport.h"
#include "workspace/sqlframe.h"

using namespace qrv;

namespace {

QString Q(const char *s) { return QString::fromUtf8(s); }

// A settings folder with one SQLite definition and, where the server runs, a PostgreSQL one.
class SqlFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    QString ini = Q("[local]\nDriverID=SQLite\nDatabase=%1/work.db\n\n"
                    "[other]\nDriverID=SQLite\nDatabase=%1/other.db\n\n"
                    "[nowhere]\nDriverID=PG\nServer=127.0.0.1\nPort=1\nDatabase=postgres\nUser_Name=x\nPassword=x\n\n")
                      .arg(dir.path());
    if (!qrvtest::ServerEnv("QRV_PG_PORT").isEmpty())
      ini += Q("[pg]\nDriverID=PG\nServer=%1\nPort=%2\nDatabase=%3\nUser_Name=%4\nPassword=%5\n\n")
                 .arg(qrvtest::ServerEnv("QRV_PG_HOST"), qrvtest::ServerEnv("QRV_PG_PORT"),
                      qrvtest::ServerEnv("QRV_PG_DB"), qrvtest::ServerEnv("QRV_PG_USER"),
                      qrvtest::ServerEnv("QRV_PG_PASSWORD"));
    QFile f(dir.filePath(Q("Connections.ini")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(ini.toUtf8());
    f.close();
    manager.loadConnectionDefs(dir.filePath(Q("Connections.ini")));
    settings.tcrsHeight = 250;
    settings.queryExecTO = 60;
  }
  void TearDown() override { frame.reset(); }

  TfraSQLFrame &open(const QString &db = Q("SQLite > local > main")) {
    frame = std::make_unique<TfraSQLFrame>(&manager, settings);
    frame->resize(900, 800);
    frame->show();
    frame->SetDatabase(db);
    return *frame;
  }
  // One more session of the PostgreSQL test server: another user holding locks, or one watching.
  dal::ConnectionPtr pgSession() {
    dal::DbError err;
    dal::ConnectionPtr c = manager.openConnection(Q("pg"), QString(), &err);
    EXPECT_TRUE(c) << err.message.toStdString();
    return c;
  }
  // Runs the editor text (or what ExecuteSQL is given to do) and waits until the tab is idle again.
  bool run(const QString &text, const std::function<void()> &start = {}) {
    frame->MemoCode()->setPlainText(text);
    QSignalSpy done(frame.get(), &TfraSQLFrame::runFinished);
    if (start)
      start();
    else
      frame->ExecuteSQL();
    if (!frame->QueryInProgress()) return false;  // nothing was started
    for (int i = 0; i < 600 && done.isEmpty(); ++i) done.wait(1000);
    return done.count() == 1 && !frame->QueryInProgress();
  }
  QString messages() const { return frame->ResultPanel()->Messages()->toPlainText(); }
  QList<TfraGridFrame *> frames() const { return frame->ResultPanel()->Frames(); }
  // One value read straight from the SQLite file, through a connection of its own.
  QString scalar(const QString &sql, const QString &def = Q("SQLite > local > main")) {
    Q_UNUSED(def);
    dal::DbError err;
    dal::ConnectionPtr c = manager.openConnection(Q("local"), QString(), &err);
    if (!c) return Q("no connection: ") + err.message;
    auto cur = c->execute(sql, &err);
    if (!cur || err) return Q("error: ") + err.message;
    dal::RowSet rows(cur->fields());
    cur->fetch(rows, -1, &err);
    return rows.rowCount() ? rows.text(0, 0) : QString();
  }

  QTemporaryDir dir;
  dal::ConnectionManager manager;
  AppSettings settings;
  std::unique_ptr<TfraSQLFrame> frame;
};

// Answers the next message dialog: the check box as given, then the button by its object name.
void AnswerNextDialog(const char *button, bool check, QString *seen = nullptr) {
  QTimer::singleShot(0, [button, check, seen] {
    TfMessageDlg *d = TfMessageDlg::Instance();
    if (seen) *seen = d->Message();
    if (check) d->findChild<QCheckBox *>(Q("cbCustom"))->setChecked(true);
    d->findChild<QAbstractButton *>(QString::fromLatin1(button))->click();
  });
}

// --- the result panel ---------------------------------------------------------------------------------------

TEST_F(SqlFrameTest, ThreeDataSetsShareThePanelAndTheLastFills) {
  open();
  ASSERT_TRUE(run(Q("select 1 as a; select 2 as b; select 3 as c")));
  TResultPanel *p = frame->ResultPanel();
  ASSERT_EQ(p->ResultSetsCount(), 3);
  ASSERT_EQ(frames().size(), 3);
  EXPECT_FALSE(p->MessagesSelected());
  EXPECT_FALSE(p->NoRSLabel()->isVisible());
  const int share = (p->PageControl()->height() - p->HeaderHeight()) / 3;
  for (int i = 1; i <= 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(p->IsFillFrame(p->FrameByIndex(i)));
    ASSERT_NE(p->SplitterOf(i), nullptr);
    EXPECT_EQ(p->FrameByIndex(i)->height(), share);
    // The splitter lies directly below its frame.
    EXPECT_EQ(p->SplitterOf(i)->y(), p->FrameByIndex(i)->geometry().bottom() + 1);
  }
  EXPECT_TRUE(p->IsFillFrame(p->FrameByIndex(3)));
  EXPECT_EQ(p->SplitterOf(3), nullptr);
  EXPECT_EQ(p->FrameByIndex(3)->geometry().bottom(), p->FrameByIndex(3)->parentWidget()->height() - 1);
  EXPECT_EQ(p->FrameByIndex(1)->objectName(), Q("fraRS1"));
  EXPECT_EQ(p->SplitterOf(2)->objectName(), Q("splGrids2"));
}

TEST_F(SqlFrameTest, ClosingTheLastTheFirstAndTheOnlyFrame) {
  open();
  ASSERT_TRUE(run(Q("select 1 as a; select 2 as b; select 3 as c")));
  TResultPanel *p = frame->ResultPanel();
  // The last one: the splitter above it goes and the frame above fills.
  ASSERT_TRUE(p->CloseFrame(p->FrameByIndex(3)));
  EXPECT_EQ(p->ResultSetsCount(), 2);
  EXPECT_EQ(p->SplitterOf(2), nullptr);
  EXPECT_TRUE(p->IsFillFrame(p->FrameByIndex(2)));
  EXPECT_NE(p->SplitterOf(1), nullptr);
  // A new frame never takes a live index, nor the closed one's.
  EXPECT_EQ(p->NextIndex(), 4);

  ASSERT_TRUE(run(Q("select 1 as a; select 2 as b; select 3 as c")));
  const int h3 = p->FrameByIndex(3)->height();
  // The first one: its splitter goes, the last still fills, the second keeps its height.
  const int h2 = p->FrameByIndex(2)->height();
  ASSERT_TRUE(p->CloseFrame(p->FrameByIndex(1)));
  EXPECT_EQ(p->FrameByIndex(1), nullptr);
  EXPECT_EQ(p->SplitterOf(1), nullptr);
  EXPECT_TRUE(p->IsFillFrame(p->FrameByIndex(3)));
  EXPECT_EQ(p->FrameByIndex(2)->height(), h2);
  EXPECT_GT(p->FrameByIndex(3)->height(), h3 - 1);

  // The only one: nothing closes, the panel hides.
  ASSERT_TRUE(run(Q("select 42 as only_one")));
  ASSERT_GT(frame->RSPanelHeight(), 10);
  TfraGridFrame *only = frames().value(0);
  ASSERT_NE(only, nullptr);
  EXPECT_FALSE(p->CloseFrame(only));
  EXPECT_EQ(frames().size(), 1);
  EXPECT_EQ(frame->RSPanelHeight(), 0);
}

TEST_F(SqlFrameTest, PanelDraggedTo300HiddenAndShownIs300) {
  open();
  ASSERT_TRUE(run(Q("select 1 as a")));
  frame->SetRSPanelHeight(300);
  QAction *toggle = frame->Actions()->action(Q("acShowHideRS"));
  ASSERT_NE(toggle, nullptr);
  EXPECT_EQ(toggle->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
  toggle->trigger();
  EXPECT_EQ(frame->RSPanelHeight(), 0);
  EXPECT_FALSE(frame->SplitterDisabled());
  toggle->trigger();
  EXPECT_EQ(frame->RSPanelHeight(), 300);
  // A run hides the panel and shows it again at the same height.
  ASSERT_TRUE(run(Q("select 2 as b")));
  EXPECT_EQ(frame->RSPanelHeight(), 300);
  // Shrinking the tab so that the editor would keep less than 32 halves the panel.
  frame->resize(900, 320);
  EXPECT_EQ(frame->RSPanelHeight(), 160);
}

TEST_F(SqlFrameTest, NewTabShowsNoPanelAndAStoredHeightIsHeldToTheTab) {
  settings.tcrsHeight = 5000;  // written by a larger screen
  open();
  EXPECT_EQ(frame->RSPanelHeight(), 0);
  EXPECT_TRUE(frame->SplitterDisabled());
  ASSERT_TRUE(run(Q("select 1 as a")));
  EXPECT_EQ(frame->RSPanelHeight(), frame->height() / 2);
  EXPECT_FALSE(frame->SplitterDisabled());
  // Ctrl+R in the editor hides and shows the panel.
  QApplication::setActiveWindow(frame.get());
  frame->MemoCode()->setFocus();
  const int shown = frame->RSPanelHeight();
  QTest::keyClick(frame->MemoCode(), Qt::Key_R, Qt::ControlModifier);
  EXPECT_EQ(frame->RSPanelHeight(), 0);
  QTest::keyClick(frame->MemoCode(), Qt::Key_R, Qt::ControlModifier);
  EXPECT_EQ(frame->RSPanelHeight(), shown);
}

TEST_F(SqlFrameTest, NoDataSetsShowsTheLabelAndSelectsMessages) {
  open();
  ASSERT_TRUE(run(Q("create table nods(a int); insert into nods values (1), (2)")));
  TResultPanel *p = frame->ResultPanel();
  EXPECT_EQ(p->ResultSetsCount(), 0);
  EXPECT_TRUE(p->MessagesSelected());
  p->SelectDatasets();
  EXPECT_TRUE(p->NoRSLabel()->isVisible());
  EXPECT_EQ(p->NoRSLabel()->text(), Q("No datasets returned"));
  EXPECT_TRUE(messages().contains(Q("2 rows affected. Query runtime: "))) << messages().toStdString();
}

// --- runs -------------------------------------------------------------------------------------------------

TEST_F(SqlFrameTest, SeparateModeShowsFiveFramesAndTheLimitText) {
  open();
  ASSERT_TRUE(run(Q("select 1 as a; select 2; select 3; select 4; select 5; select 6 as f")));
  EXPECT_EQ(frames().size(), 5);
  EXPECT_EQ(frame->StatusText(), Q("The limit of 5 returned datasets has been exceeded"));
  EXPECT_EQ(messages().count(Q("1 rows selected. ")), 5);
  // The last shown frame fills; no splitter below it.
  EXPECT_TRUE(frame->ResultPanel()->IsFillFrame(frame->ResultPanel()->FrameByIndex(5)));
  EXPECT_EQ(frame->ResultPanel()->SplitterOf(5), nullptr);
}

TEST_F(SqlFrameTest, BatchModeWithFiveAndSixDataSets) {
  struct Case {
    const char *sql;
    int frames;
    bool limit;
  } cases[] = {
      {"select 1 as a; select 2 as b; select 3; select 4; select 5", 5, false},
      {"select 1 as a; select 2 as b; select 3; select 4; select 5; select 6", 5, true},
      {"create table bt(a int); insert into bt values (7); select a from bt", 1, false},
  };
  open();
  frame->SetRunMode(TRunMode::Batch);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sql);
    ASSERT_TRUE(run(Q(c.sql)));
    EXPECT_EQ(frames().size(), c.frames);
    EXPECT_EQ(frame->StatusText().contains(Q("The limit of 5 returned datasets")), c.limit);
  }
  // The rows of the batch's data set are there.
  EXPECT_EQ(frames().value(0)->Query().rows()->text(0, 0), Q("7"));
}

TEST_F(SqlFrameTest, AnErrorBetweenTwoGoodStatementsRunsAllThree) {
  open();
  ASSERT_TRUE(run(Q("create table e3(a int); insert into no_such_table values (1); insert into e3 values (5)")));
  const QString m = messages();
  EXPECT_TRUE(m.contains(Q("no_such_table"))) << m.toStdString();
  EXPECT_TRUE(m.contains(Q("SQL:\ninsert into no_such_table values (1)"))) << m.toStdString();
  EXPECT_EQ(m.count(Q("rows affected.")), 2);
  EXPECT_TRUE(frame->ResultPanel()->MessagesSelected());
  EXPECT_EQ(scalar(Q("select a from e3")), Q("5"));

  // With a data set after the error the messages stay in front too.
  ASSERT_TRUE(run(Q("select 1 as a; select * from nowhere_table; select 2 as b")));
  EXPECT_EQ(frames().size(), 2);
  EXPECT_TRUE(frame->ResultPanel()->MessagesSelected());
}

TEST_F(SqlFrameTest, DeleteAllQuestion) {
  struct Case {
    const char *sql;
    const char *answer;  // button pressed; nullptr: no question expected
    bool tick;
    const char *rowsLeft;
  } cases[] = {
      {"delete from t", "btOK", false, "0"},
      {"DELETE FROM t;;", "btOK", false, "0"},
      {"delete from t where a = 2", nullptr, false, "1"},
      {"insert into t values (9); delete from t", "btCancel", false, "1"},
      {"delete  from\nt", "btOK", true, "0"},
  };
  open();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sql);
    // A tab of its own for every case: the check box lives as long as the tab.
    open();
    ASSERT_TRUE(run(Q("drop table if exists t; create table t(a int); insert into t values (1)")));
    QString seen;
    if (c.answer) AnswerNextDialog(c.answer, c.tick, &seen);
    const bool started = run(Q(c.sql));
    if (c.answer && QString::fromLatin1(c.answer) == Q("btCancel")) {
      EXPECT_FALSE(started);  // nothing of the run is executed
    } else {
      EXPECT_TRUE(started);
    }
    if (c.answer) { EXPECT_EQ(seen, Q("Are you sure you want to delete ALL records from t table?")); }
    EXPECT_EQ(scalar(Q("select count(*) from t")), Q(c.rowsLeft));
    EXPECT_EQ(frame->HideDeleteAllWarning(), c.tick);
    if (c.tick) {
      // Ticked once, the tab never asks again.
      ASSERT_TRUE(run(Q("insert into t values (3); delete from t")));
      EXPECT_EQ(scalar(Q("select count(*) from t")), Q("0"));
    }
  }
}

TEST_F(SqlFrameTest, SameStatementThreeTimesShowsMinAndMax) {
  open();
  const auto runInfo = [this] { return frames().value(0)->StatusBar()->SimpleText(); };
  ASSERT_TRUE(run(Q("select 11 as x")));
  EXPECT_TRUE(runInfo().startsWith(Q("Query runtime: "))) << runInfo().toStdString();
  EXPECT_FALSE(runInfo().contains(Q("Min:")));
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(run(Q("select 11 as x")));
    EXPECT_TRUE(runInfo().contains(Q(" (Min: "))) << runInfo().toStdString();
    EXPECT_TRUE(runInfo().contains(Q(" msec. Max: ")));
    EXPECT_TRUE(messages().contains(Q("1 rows selected. Query runtime: ")));
  }
  ASSERT_TRUE(run(Q("select 12 as y")));
  EXPECT_FALSE(runInfo().contains(Q("Min:")));
  ASSERT_TRUE(run(Q("select 11 as x")));
  EXPECT_FALSE(runInfo().contains(Q("Min:")));
}

TEST_F(SqlFrameTest, RunTimesShowHoursFromOneHourOn) {
  struct Case {
    qint64 ms;
    const char *text;
  } cases[] = {{0, "00:00:000"}, {61001, "01:01:001"}, {3599999, "59:59:999"}, {3600000, "1:00:00:000"},
               {3723004, "1:02:03:004"}, {36000000 * 3LL, "30:00:00:000"}};
  for (const Case &c : cases) EXPECT_EQ(FormatRunTime(c.ms), Q(c.text)) << c.ms;
  EXPECT_EQ(FormatProgressTime(3661000), Q("1:01:01"));
  EXPECT_EQ(FormatProgressTime(5000), Q("00:05"));
  // The hash that keeps the statistics tells texts apart.
  EXPECT_EQ(QueryTextHash(Q("select 1")), QueryTextHash(Q("select 1")));
  EXPECT_NE(QueryTextHash(Q("select 1")), QueryTextHash(Q("select 2")));
  EXPECT_NE(QueryTextHash(Q("abcdefghijklmn")), QueryTextHash(Q("abcdefghijklmo")));
}

TEST_F(SqlFrameTest, ConnectAsTheFirstStatement) {
  open(QString());  // no database: the tab is disconnected
  for (int i = 0; i < 100 && frame->DBConnState() != dbcsDisconnected; ++i) QTest::qWait(50);
  ASSERT_EQ(frame->DBConnState(), dbcsDisconnected);
  ASSERT_TRUE(run(Q("{$CMD CONNECT \"SQLite > local > main\"}\nselect 5 as five")));
  EXPECT_EQ(frame->DBConnState(), dbcsConnected);
  EXPECT_EQ(frame->Database(), Q("SQLite > local > main"));
  EXPECT_TRUE(messages().contains(Q("Successfully connected to \"SQLite > local > main\""))) << messages().toStdString();
  ASSERT_EQ(frames().size(), 1);
  EXPECT_EQ(frames().value(0)->Query().rows()->text(0, 0), Q("5"));
}

TEST_F(SqlFrameTest, UnreachableServer) {
  open(Q("PostgreSQL > nowhere > postgres"));
  ASSERT_TRUE(run(Q("select 1; select 2")));
  EXPECT_EQ(frame->DBConnState(), dbcsDisconnected);
  EXPECT_TRUE(frame->DBStateHint().contains(Q("nowhere"))) << frame->DBStateHint().toStdString();
  EXPECT_EQ(messages().count(Q("Connection timeout")), 2) << messages().toStdString();
  EXPECT_TRUE(frame->ResultPanel()->MessagesSelected());
  EXPECT_TRUE(frames().isEmpty());
  // The tab is usable again.
  EXPECT_TRUE(frame->Actions()->action(Q("acExecuteSQL"))->isEnabled());
}

TEST_F(SqlFrameTest, ReturnDataAppendsTheScriptFieldAndStaysBusyToTheEnd) {
  open();
  bool busyAtSecond = false;
  int outcomes = 0;
  QObject::connect(frame->MemoCode(), &QPlainTextEdit::textChanged, frame.get(), [&] {
    ++outcomes;
    if (outcomes >= 1) busyAtSecond = busyAtSecond || frame->QueryInProgress();
  });
  ASSERT_TRUE(run(QString(), [this] {
    frame->ExecuteSQLReturnData(Q("select 'CREATE TABLE a (x int)' as \"Create Table\", 1 as n{$CMD DELIMITER}"
                                  "select 'no' as other, 'CREATE VIEW v' as \"create view\"{$CMD DELIMITER}"
                                  "select 'x' as z where 1 = 0"),
                                -1, Q("\n"));
  }));
  EXPECT_TRUE(busyAtSecond);
  // The field found first is kept for the following statements.
  EXPECT_EQ(frame->MemoCode()->toPlainText(), Q("CREATE TABLE a (x int)\nno"));
}


TEST_F(SqlFrameTest, PendingEditsAreNeverDroppedSilently) {
  struct Case {
    const char *what;
    int answer;        // what the question is answered with
    bool edited;       // a frame holds an edit not yet saved
    bool asked;
    bool gone;         // the frames (or the one frame) went
  } cases[] = {
      {"close frame", mrCancel, true, true, false},   {"close frame", mrNo, true, true, true},
      {"close frame", mrYes, true, true, true},       {"close frame", mrCancel, false, false, true},
      {"F5", mrCancel, true, true, false},            {"F5", mrNo, true, true, true},
      {"F5", mrCancel, false, false, true},           {"F5", mrYes, true, true, true},
      {"close tab", mrCancel, true, true, false},
      {"close tab", mrNo, true, true, true},          {"close tab", mrCancel, false, false, true},
  };
  open();
  ASSERT_TRUE(run(Q("create table pe(b int); insert into pe values (2)")));
  int value = 100;  // each edit writes a value the table does not hold yet
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.what) + " answer " + std::to_string(c.answer) + (c.edited ? " edited" : ""));
    ASSERT_TRUE(run(Q("select 1 as a; select b from pe")));
    TResultPanel *p = frame->ResultPanel();
    TfraGridFrame *second = p->FrameByIndex(2);
    ASSERT_NE(second, nullptr);
    if (c.edited) {
      ASSERT_TRUE(second->Query().edit());
      QString err;
      ASSERT_TRUE(second->Query().setValue(0, ++value, &err)) << err.toStdString();
      ASSERT_TRUE(second->Query().post());
      ASSERT_TRUE(p->HasPendingEdits());
    }
    int asked = 0;
    p->SetAskHandler([&](const QString &) {
      ++asked;
      return c.answer;
    });
    const QString what = Q(c.what);
    bool gone = false;
    if (what == Q("close frame")) {
      QSignalSpy saved(second->Edit(), &TGridEdit::saveFinished);
      p->CloseFrame(second);
      // Save runs on the tab's worker: the frame goes when it has ended.
      if (frame->EditJobsRunning() > 0) saved.wait(60000);
      gone = p->FrameByIndex(2) == nullptr;
    } else if (what == Q("F5")) {
      frame->MemoCode()->setPlainText(Q("select 3 as c"));
      QSignalSpy done(frame.get(), &TfraSQLFrame::runFinished);
      frame->ExecuteSQL();
      // Save first runs on the worker; the statements follow when it has ended.
      if (frame->QueryInProgress() || frame->EditJobsRunning() > 0) done.wait(60000);
      gone = p->FrameByIndex(2) == nullptr;
    } else {
      gone = frame->CanClose();
    }
    EXPECT_EQ(asked > 0, c.asked);
    EXPECT_EQ(gone, c.gone);
    // Yes saved the edit before the frame went; every other answer left the table as it was.
    if (c.edited) {
      EXPECT_EQ(scalar(Q("select count(*) from pe where b = %1").arg(value)), c.answer == mrYes ? Q("1") : Q("0"));
    }
    p->SetAskHandler([](const QString &) { return int(mrNo); });
  }
}

TEST_F(SqlFrameTest, ResultsOfAFinishedRunAreFreedWithTheirFrames) {
  open();
  QList<std::weak_ptr<dal::RowSet>> earlier;
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(run(Q("select 1 as a; select 2; select 3; select 4; select 5; select 6; select 7")));
    ASSERT_EQ(frames().size(), 5);
    for (const std::weak_ptr<dal::RowSet> &w : earlier) EXPECT_TRUE(w.expired()) << "round " << round;
    earlier.clear();
    for (TfraGridFrame *f : frames()) earlier.append(f->Query().rows());
  }
  // Closing a frame frees its rows too.
  std::weak_ptr<dal::RowSet> first = frames().first()->Query().rows();
  ASSERT_TRUE(frame->ResultPanel()->CloseFrame(frames().first()));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(first.expired());
}

TEST_F(SqlFrameTest, ConnectionJobFillsTheEditorOnTheTabsConnection) {
  struct Case {
    const char *db;
    const char *sql;  // read on the tab's connection by the job
    const char *error;
    const char *editor;
  } cases[] = {
      {"SQLite > local > main", "select 'CREATE TABLE j (a int);' || char(13) || char(10) || 'line 2'", "",
       "CREATE TABLE j (a int);\nline 2"},
      {"SQLite > local > main", "select 'partial'", "the job failed", "partial\nthe job failed"},
      {"PostgreSQL > nowhere > postgres", "select 1", "", "Connection timeout"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sql);
    open(Q(c.db));
    bool onWindowThread = true;
    const QString sql = Q(c.sql), error = Q(c.error);
    ASSERT_TRUE(run(QString(), [&] {
      frame->ExecuteConnectionJob([&onWindowThread, sql, error](dal::Connection &AConn, QString *AText) {
        onWindowThread = QThread::currentThread() == qApp->thread();
        dal::DbError err;
        auto cur = AConn.execute(sql, &err);
        dal::RowSet rows(cur ? cur->fields() : dal::FieldDefs{});
        if (cur) cur->fetch(rows, -1, &err);
        *AText = rows.rowCount() ? rows.text(0, 0) : err.message;
        return error;
      });
    }));
    EXPECT_EQ(frame->MemoCode()->toPlainText(), Q(c.editor));
    if (QString::fromLatin1(c.db).startsWith(Q("SQLite"))) { EXPECT_FALSE(onWindowThread); }
  }
}

// --- PostgreSQL -------------------------------------------------------------------------------------------

TEST_F(SqlFrameTest, StopDuringALongStatementOnPostgres) {
  if (qrvtest::ServerEnv("QRV_PG_PORT").isEmpty()) GTEST_SKIP() << "no PostgreSQL test server";
  struct Case {
    TRunMode mode;
    int framesShown;  // the statement that completed before the stop shows its outcome
  } cases[] = {{TRunMode::Normal, 1}, {TRunMode::Script, 0}};
  open(Q("PostgreSQL > pg > ") + qrvtest::ServerEnv("QRV_PG_DB"));
  dal::DbError err;
  dal::ConnectionPtr watch = pgSession();
  ASSERT_TRUE(watch);
  const auto countOf = [&](const QString &sql) {
    auto cur = watch->execute(sql, &err);
    dal::RowSet rows(cur ? cur->fields() : dal::FieldDefs{});
    if (cur) cur->fetch(rows, -1, &err);
    return rows.rowCount() == 1 ? rows.text(0, 0) : QString();
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(int(c.mode));
    frame->SetRunMode(TRunMode::Normal);
    ASSERT_TRUE(run(Q("drop table if exists qrv_stop_t; create table qrv_stop_t(a int)")));
    ASSERT_TRUE(frame->Actions()->action(Q("acExecuteSQL"))->isEnabled());
    frame->SetRunMode(c.mode);
    frame->MemoCode()->setPlainText(
        Q("select 1 as before_sleep;\nselect pg_sleep(60);\ninsert into qrv_stop_t values (1);\n"
          "insert into qrv_stop_t values (2);\n"));
    QSignalSpy done(frame.get(), &TfraSQLFrame::runFinished);
    frame->ExecuteSQL();
    ASSERT_TRUE(frame->QueryInProgress());
    // Wait until the server really runs the sleep, seen from a connection of its own.
    bool sleeping = false;
    for (int i = 0; i < 400 && !sleeping; ++i) {
      QTest::qWait(50);
      sleeping = countOf(Q("select count(*) from pg_stat_activity where query like '%pg_sleep(60)%' "
                           "and state = 'active' and pid <> pg_backend_pid()")) == Q("1");
    }
    ASSERT_TRUE(sleeping);
    EXPECT_TRUE(frame->Actions()->action(Q("acStopSQL"))->isEnabled());
    frame->StopSQL();
    EXPECT_TRUE(frame->AbortingQuery());
    EXPECT_FALSE(frame->Actions()->action(Q("acStopSQL"))->isEnabled());
    for (int i = 0; i < 600 && done.isEmpty(); ++i) done.wait(1000);
    ASSERT_EQ(done.count(), 1);
    EXPECT_FALSE(frame->QueryInProgress());
    EXPECT_TRUE(messages().contains(Q("Query execution aborted"))) << messages().toStdString();
    EXPECT_EQ(frames().size(), c.framesShown);
    // None of the statements after the sleep ran.
    EXPECT_EQ(countOf(Q("select count(*) from qrv_stop_t")), Q("0"));
    EXPECT_TRUE(frame->Actions()->action(Q("acExecuteSQL"))->isEnabled());
  }
  watch->execute(Q("drop table qrv_stop_t"), &err);
}

TEST_F(SqlFrameTest, ScriptModeWritesItsOutputToMessages) {
  open();
  frame->SetRunMode(TRunMode::Script);
  ASSERT_TRUE(run(Q("create table sm(a int);\ninsert into sm values (1);\nselect a from sm;\nselect * from nope;")));
  const QString m = messages();
  EXPECT_TRUE(m.contains(Q("nope"))) << m.toStdString();
  EXPECT_TRUE(frames().isEmpty());
  EXPECT_TRUE(frame->ResultPanel()->MessagesSelected());
  EXPECT_GT(frame->RSPanelHeight(), 10);
  EXPECT_EQ(scalar(Q("select count(*) from sm")), Q("1"));
  // A text of comments only: the panel opens on the messages and the run ends at once.
  ASSERT_TRUE(run(Q("-- nothing here")));
  EXPECT_TRUE(frame->ResultPanel()->MessagesSelected());
}

TEST_F(SqlFrameTest, QueryTimeOutCutsAStatementAndTheRunGoesOn) {
  if (qrvtest::ServerEnv("QRV_PG_PORT").isEmpty()) GTEST_SKIP() << "no PostgreSQL test server";
  settings.queryExecTO = 1;
  open(Q("PostgreSQL > pg > ") + qrvtest::ServerEnv("QRV_PG_DB"));
  ASSERT_TRUE(run(Q("select pg_sleep(30); select 7 as after_timeout")));
  const QString m = messages();
  EXPECT_TRUE(m.contains(Q("SQL:\nselect pg_sleep(30)"))) << m.toStdString();
  EXPECT_TRUE(m.contains(Q("1 rows selected."))) << m.toStdString();
  ASSERT_EQ(frames().size(), 1);
  EXPECT_EQ(frames().first()->Query().rows()->text(0, 0), Q("7"));
  EXPECT_FALSE(m.contains(Q("Query execution aborted")));
}

TEST_F(SqlFrameTest, BatchOnPostgresWithSixDataSets) {
  if (qrvtest::ServerEnv("QRV_PG_PORT").isEmpty()) GTEST_SKIP() << "no PostgreSQL test server";
  open(Q("PostgreSQL > pg > ") + qrvtest::ServerEnv("QRV_PG_DB"));
  frame->SetRunMode(TRunMode::Batch);
  ASSERT_TRUE(run(Q("select 1 as a; select 2; select 3; select 4; select 5; select 6")));
  EXPECT_EQ(frames().size(), 5);
  EXPECT_EQ(frame->StatusText(), Q("The limit of 5 returned datasets has been exceeded"));
  EXPECT_EQ(frame->ResultPanel()->FrameByIndex(5)->Query().rows()->text(0, 0), Q("5"));
}

// --- saves and refreshes of results on the tab's worker -------------------------------------------------

// What a result frame's save or refresh tells, answered without a dialog.
struct EditWatch {
  QStringList messages;
  QSignalSpy saved, refreshed;
  explicit EditWatch(TfraGridFrame *AFrame)
      : saved(AFrame->Edit(), &TGridEdit::saveFinished), refreshed(AFrame->Edit(), &TGridEdit::refreshFinished) {
    AFrame->Edit()->SetMessageHandler([this](const QString &AMessage, TKxMsgDlgType, TKxMsgDlgButtonSet) {
      messages << AMessage;
      return int(mrOk);
    });
  }
};

// Waits until another session waits for a lock on a statement that names the table.
bool WaitsOnLock(dal::Connection &AWatch, const QString &ATable) {
  for (int i = 0; i < 400; ++i) {
    dal::DbError err;
    auto cur = AWatch.execute(Q("select count(*) from pg_stat_activity where wait_event_type = 'Lock' and "
                                "pid <> pg_backend_pid() and query like '%") + ATable + Q("%'"),
                              &err);
    dal::RowSet rows(cur ? cur->fields() : dal::FieldDefs{});
    if (cur) cur->fetch(rows, -1, &err);
    if (rows.rowCount() == 1 && rows.text(0, 0) != Q("0")) return true;
    QTest::qWait(50);
  }
  return false;
}

// A save whose row another session holds, and a refresh of a table another session locks: the window
// thread goes on handling events while the server waits, the tab runs no statement meanwhile, Stop
// cancels the work on the server; a stopped save keeps its changes pending and marked, a stopped
// refresh keeps the rows shown. Without the locks both go through.
TEST_F(SqlFrameTest, SaveAndRefreshWaitingOnTheServerLeaveTheWindowFree) {
  if (qrvtest::ServerEnv("QRV_PG_PORT").isEmpty()) GTEST_SKIP() << "no PostgreSQL test server";
  open(Q("PostgreSQL > pg > ") + qrvtest::ServerEnv("QRV_PG_DB"));
  // One session takes the locks; another looks at the server's activity (outside any transaction,
  // whose snapshot of the activity would stand still).
  dal::ConnectionPtr other = pgSession();
  ASSERT_TRUE(other);
  dal::ConnectionPtr watch = pgSession();
  ASSERT_TRUE(watch);
  auto exec = [&](const QString &sql) {
    dal::DbError e;
    auto cur = other->execute(sql, &e);
    EXPECT_FALSE(e.isError()) << sql.toStdString() << ": " << e.message.toStdString();
  };
  ASSERT_TRUE(run(Q("drop table if exists qrv_lock_t; create table qrv_lock_t(id int primary key, name text); "
                    "insert into qrv_lock_t values (1, 'one'), (2, 'two')")));
  ASSERT_TRUE(run(Q("select id, name from qrv_lock_t order by id")));
  ASSERT_EQ(frames().size(), 1);
  TfraGridFrame *g = frames().first();
  EditWatch w(g);
  QAction *execute = frame->Actions()->action(Q("acExecuteSQL"));
  QAction *stop = frame->Actions()->action(Q("acStopSQL"));
  auto cell = [&](int ARecNo, int AField) {
    return g->Query().rowText(g->Query().rowOfRecNo(ARecNo), AField);
  };
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
  ticker.start(5);

  struct Case {
    const char *what;
    bool refresh;
    const char *lock;  // taken by the other session first (empty: none)
    bool stop;
  } cases[] = {
      {"save on a held row", false, "select * from qrv_lock_t where id = 1 for update", true},
      {"save", false, "", false},
      {"refresh of a locked table", true, "lock table qrv_lock_t in access exclusive mode", true},
      {"refresh", true, "", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    w.saved.clear();
    w.refreshed.clear();
    w.messages.clear();
    if (!c.refresh && !g->Query().updatesPending()) {
      ASSERT_TRUE(g->Edit()->SetCellText(0, 1, Q("uno")));
      ASSERT_TRUE(g->Edit()->PostRecord());
    }
    if (c.refresh) exec(Q("update qrv_lock_t set name = 'two, changed' where id = 2"));
    if (*c.lock) {
      exec(Q("begin"));
      exec(Q(c.lock));
    }
    QSignalSpy &done = c.refresh ? w.refreshed : w.saved;
    ASSERT_TRUE(c.refresh ? g->Edit()->RefreshTable() : g->Edit()->SaveTable(false));
    ASSERT_TRUE(g->Edit()->Busy() || !done.isEmpty());
    if (c.stop) {
      // The call has returned while the server waits on the other session's lock.
      ASSERT_TRUE(WaitsOnLock(*watch, Q("qrv_lock_t")));
      EXPECT_TRUE(g->Edit()->Busy());
      EXPECT_TRUE(done.isEmpty());
      const int before = ticks;
      QTest::qWait(50);
      EXPECT_GT(ticks, before) << "the window thread runs its timers";
      EXPECT_EQ(frame->EditJobsRunning(), 1);
      EXPECT_FALSE(execute->isEnabled());
      EXPECT_TRUE(stop->isEnabled());
      frame->MemoCode()->setPlainText(Q("select 1"));
      frame->ExecuteSQL();
      EXPECT_FALSE(frame->QueryInProgress()) << "no statement while the frame's work runs";
      EXPECT_FALSE(frame->StatusText().isEmpty());
      frame->StopSQL();
    }
    if (done.isEmpty()) done.wait(60000);
    ASSERT_EQ(done.count(), 1);
    EXPECT_EQ(done[0][0].toBool(), !c.stop) << w.messages.join(u'\n').toStdString();
    EXPECT_FALSE(g->Edit()->Busy());
    EXPECT_EQ(frame->EditJobsRunning(), 0);
    if (*c.lock) exec(Q("rollback"));
    if (c.stop) {
      ASSERT_EQ(w.messages.size(), 1);
      EXPECT_TRUE(w.messages[0].contains(Q("cancel"), Qt::CaseInsensitive)) << w.messages[0].toStdString();
    } else {
      EXPECT_TRUE(w.messages.isEmpty()) << w.messages.join(u'\n').toStdString();
    }
    if (!c.refresh) {
      // Stopped: still pending and marked; saved: stored and unmarked.
      EXPECT_EQ(g->Query().updatesPending(), c.stop);
      EXPECT_EQ(g->Query().rowStatus(g->Query().rowOfRecNo(1)),
                c.stop ? dal::UpdateStatus::Modified : dal::UpdateStatus::Unmodified);
      EXPECT_EQ(cell(1, 1), Q("uno"));
    } else {
      EXPECT_EQ(cell(2, 1), c.stop ? Q("two") : Q("two, changed"));
    }
    EXPECT_TRUE(execute->isEnabled());
    EXPECT_FALSE(stop->isEnabled());
  }
  dal::DbError e;
  auto cur = other->execute(Q("select name from qrv_lock_t where id = 1"), &e);
  dal::RowSet rows(cur ? cur->fields() : dal::FieldDefs{});
  if (cur) cur->fetch(rows, -1, &e);
  ASSERT_EQ(rows.rowCount(), 1);
  EXPECT_EQ(rows.text(0, 0), Q("uno"));
  cur.reset();
  exec(Q("drop table qrv_lock_t"));
}

// Refresh of a statement that names a table of another connection copies that table in again, as the
// run did: a change of the source shows, and no temporary table stays behind.
TEST_F(SqlFrameTest, RefreshOfAStatementWithAReferenceCopiesTheSourceAgain) {
  open();
  dal::DbError err;
  dal::ConnectionPtr source = manager.openConnection(Q("other"), QString(), &err);
  ASSERT_TRUE(source) << err.message.toStdString();
  for (const char *sql : {"create table src(a int, b text)", "insert into src values (1, 'first')"}) {
    auto cur = source->execute(Q(sql), &err);
    ASSERT_FALSE(err.isError()) << err.message.toStdString();
  }
  ASSERT_TRUE(run(Q("select b from @@@[SQLite].[other].[NO_DB_NAME].[NO_SCHEMA].[src]")));
  ASSERT_EQ(frames().size(), 1) << messages().toStdString();
  TfraGridFrame *g = frames().first();
  EXPECT_EQ(g->Query().rows()->text(0, 0), Q("first"));
  EditWatch w(g);
  for (const char *value : {"second", "third"}) {
    SCOPED_TRACE(value);
    auto cur = source->execute(Q("update src set b = '%1'").arg(Q(value)), &err);
    ASSERT_FALSE(err.isError()) << err.message.toStdString();
    cur.reset();
    w.refreshed.clear();
    ASSERT_TRUE(g->Edit()->RefreshTable());
    if (w.refreshed.isEmpty()) w.refreshed.wait(60000);
    ASSERT_EQ(w.refreshed.count(), 1);
    EXPECT_TRUE(w.refreshed[0][0].toBool()) << w.messages.join(u'\n').toStdString();
    EXPECT_EQ(g->Query().rows()->text(0, 0), Q(value));
    EXPECT_EQ(g->Grid()->RowCount(), 1);
  }
  EXPECT_EQ(scalar(Q("select count(*) from sqlite_master where name like '%qrv%'")), Q("0"));
}

// A connect "at once" is queued like any other: the call returns while the worker is still busy with
// a statement, and the new database is connected once the worker is free.
TEST_F(SqlFrameTest, ConnectAtOnceDoesNotWaitForTheWorker) {
  if (qrvtest::ServerEnv("QRV_PG_PORT").isEmpty()) GTEST_SKIP() << "no PostgreSQL test server";
  open(Q("PostgreSQL > pg > ") + qrvtest::ServerEnv("QRV_PG_DB"));
  dal::DbError err;
  dal::ConnectionPtr other = pgSession();
  ASSERT_TRUE(other);
  frame->MemoCode()->setPlainText(Q("select pg_sleep(60) as qrv_connect_sleep"));
  QSignalSpy done(frame.get(), &TfraSQLFrame::runFinished);
  frame->ExecuteSQL();
  ASSERT_TRUE(frame->QueryInProgress());
  auto sleeping = [&] {
    auto cur = other->execute(Q("select count(*) from pg_stat_activity where state = 'active' and "
                                "pid <> pg_backend_pid() and query like '%qrv_connect_sleep%'"),
                              &err);
    dal::RowSet rows(cur ? cur->fields() : dal::FieldDefs{});
    if (cur) cur->fetch(rows, -1, &err);
    return rows.rowCount() == 1 && rows.text(0, 0) == Q("1");
  };
  bool started = false;
  for (int i = 0; i < 400 && !started; ++i) {
    QTest::qWait(50);
    started = sleeping();
  }
  ASSERT_TRUE(started);
  EXPECT_EQ(frame->SetDatabase(Q("SQLite > local > main"), true, false), QString());
  EXPECT_TRUE(sleeping()) << "the call came back while the statement still runs";
  EXPECT_EQ(frame->DBConnState(), dbcsConnecting);
  EXPECT_EQ(frame->Database(), Q("SQLite > local > main"));
  frame->StopSQL();
  for (int i = 0; i < 600 && done.isEmpty(); ++i) done.wait(1000);
  ASSERT_EQ(done.count(), 1);
  for (int i = 0; i < 400 && frame->DBConnState() != dbcsConnected; ++i) QTest::qWait(50);
  ASSERT_EQ(frame->DBConnState(), dbcsConnected) << frame->DBStateHint().toStdString();
  ASSERT_TRUE(run(Q("select sqlite_version() is not null as on_sqlite")));
  ASSERT_EQ(frames().size(), 1) << messages().toStdString();
  EXPECT_EQ(frames().first()->Query().rows()->text(0, 0), Q("1"));
}

// The copy settings a result frame's Selection panel changes reach every result frame of the tab,
// also those of later runs, and are told to the window, which keeps them in the settings.
TEST_F(SqlFrameTest, CopySettingsReachEveryResultFrame) {
  settings.gridCopyWithHeaders = true;
  settings.gridCopyWithRowNum = false;
  open();
  ASSERT_TRUE(run(Q("select 1 as a; select 2 as b")));
  ASSERT_EQ(frames().size(), 2);
  QSignalSpy told(frame.get(), &TfraSQLFrame::copyOptionsChanged);
  auto *rowNum = frames().first()->findChild<QCheckBox *>(Q("cbCopyWithRowNum"));
  auto *headers = frames().last()->findChild<QCheckBox *>(Q("cbCopyWithHeaders"));
  ASSERT_NE(rowNum, nullptr);
  ASSERT_NE(headers, nullptr);
  rowNum->setChecked(true);
  headers->setChecked(false);
  ASSERT_EQ(told.count(), 2);
  EXPECT_EQ(told.last(), (QList<QVariant>{false, true}));
  for (TfraGridFrame *f : frames()) {
    EXPECT_FALSE(f->Options().CopyWithHeaders);
    EXPECT_TRUE(f->Options().CopyWithRowNum);
    EXPECT_TRUE(f->findChild<QCheckBox *>(Q("cbCopyWithRowNum"))->isChecked());
    EXPECT_FALSE(f->findChild<QCheckBox *>(Q("cbCopyWithHeaders"))->isChecked());
  }
  ASSERT_TRUE(run(Q("select 3 as c")));
  ASSERT_EQ(frames().size(), 1);
  EXPECT_FALSE(frames().first()->Options().CopyWithHeaders);
  EXPECT_TRUE(frames().first()->Options().CopyWithRowNum);
  EXPECT_TRUE(frames().first()->findChild<QCheckBox *>(Q("cbCopyWithRowNum"))->isChecked());
  EXPECT_EQ(told.count(), 2) << "taking the settings tells nothing";
}

// Save chosen when the tab closes: the tab stays while the save runs on its worker and asks to be
// closed once the changes are stored. A tab closed while a save waits on the server cancels it there
// and goes without waiting for the lock.
TEST_F(SqlFrameTest, ClosingATabWithASaveSavesFirstOrCancelsTheRunningOne) {
  if (qrvtest::ServerEnv("QRV_PG_PORT").isEmpty()) GTEST_SKIP() << "no PostgreSQL test server";
  open(Q("PostgreSQL > pg > ") + qrvtest::ServerEnv("QRV_PG_DB"));
  dal::ConnectionPtr other = pgSession();
  ASSERT_TRUE(other);
  dal::ConnectionPtr watch = pgSession();
  ASSERT_TRUE(watch);
  auto exec = [&](dal::Connection &AConn, const QString &sql) {
    dal::DbError e;
    auto cur = AConn.execute(sql, &e);
    EXPECT_FALSE(e.isError()) << sql.toStdString() << ": " << e.message.toStdString();
  };
  auto name = [&] {
    dal::DbError e;
    auto cur = watch->execute(Q("select name from qrv_close_t where id = 1"), &e);
    dal::RowSet rows(cur ? cur->fields() : dal::FieldDefs{});
    if (cur) cur->fetch(rows, -1, &e);
    return rows.rowCount() == 1 ? rows.text(0, 0) : QString();
  };
  ASSERT_TRUE(run(Q("drop table if exists qrv_close_t; create table qrv_close_t(id int primary key, name text); "
                    "insert into qrv_close_t values (1, 'one')")));
  struct Case {
    const char *what;
    bool held;  // another session holds the row
    const char *typed;
    const char *stored;  // the row's name after the tab went
  } cases[] = {{"save asked at the close", false, "saved first", "saved first"},
               {"tab closed during the save", true, "never stored", "saved first"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (!frame) open(Q("PostgreSQL > pg > ") + qrvtest::ServerEnv("QRV_PG_DB"));
    ASSERT_TRUE(run(Q("select id, name from qrv_close_t")));
    ASSERT_EQ(frames().size(), 1);
    TfraGridFrame *g = frames().first();
    EditWatch w(g);
    ASSERT_TRUE(g->Edit()->SetCellText(0, 1, Q(c.typed)));
    ASSERT_TRUE(g->Edit()->PostRecord());
    if (!c.held) {
      frame->ResultPanel()->SetAskHandler([](const QString &) { return int(mrYes); });
      QSignalSpy closeNow(frame.get(), &TfraSQLFrame::closeAfterSaveRequested);
      EXPECT_FALSE(frame->CanClose()) << "the tab stays while its changes are saved";
      if (closeNow.isEmpty()) closeNow.wait(60000);
      ASSERT_EQ(closeNow.count(), 1);
      EXPECT_EQ(w.saved.count(), 1);
      EXPECT_TRUE(frame->CanClose()) << "nothing is left to ask about";
    } else {
      exec(*other, Q("begin"));
      exec(*other, Q("select * from qrv_close_t where id = 1 for update"));
      ASSERT_TRUE(g->Edit()->SaveTable(false));
      ASSERT_TRUE(WaitsOnLock(*watch, Q("qrv_close_t")));
    }
    frame.reset();  // cancels what runs on the server and waits for the worker
    if (c.held) exec(*other, Q("commit"));
    EXPECT_EQ(name(), Q(c.stored));
  }
  exec(*watch, Q("drop table qrv_close_t"));
}

}  // namespace
