// A new user's first query: the whole main window on a fresh settings directory, New Query on the
// delivered demo database, a SELECT typed with keys, F5, the rows in the grid, the run's status text and
// the messages page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "core/actioncontext.h"
#include "core/application.h"
#include "core/apppaths.h"
#include "core/datamodule.h"
#include "core/mainwindow.h"
#include "core/treewiring.h"
#include "library/kxgridstatusbar.h"
#include "library/kxmemo.h"
#include "support/journey.h"
#include "support/testsupport.h"
#include "tree/treecontroller.h"
#include "workspace/querytabs.h"
#include "workspace/sqlframe.h"

using namespace qrv;

namespace {

TEST(QueryJourney, NewUserRunsASelectOnTheDemoDatabase) {
  qrvtest::TempConfigHome home;
  QTemporaryDir prog;
  ASSERT_NO_FATAL_FAILURE(qrvtest::UseDeliveredProgramFolder(prog));

  qrvtest::JourneyWindow j;
  ASSERT_NO_FATAL_FAILURE(j.Create());
  std::unique_ptr<TDM> &dm = j.dm;
  std::unique_ptr<TfrmQRV> &window = j.window;
  TQueryTabs *tabs = j.tabs;
  // The demo connection is read at first start and gives the default database.
  ASSERT_NO_FATAL_FAILURE(j.ShowOnDemoDatabase());

  // Ctrl+N opens a query tab on it with the focus in the editor.
  TfraSQLFrame *frame = nullptr;
  TKxMemo *memo = nullptr;
  ASSERT_NO_FATAL_FAILURE(qrvtest::NewQueryByKeys(window.get(), tabs, frame, memo));
  EXPECT_EQ(window->PageControl()->currentWidget(), frame);
  EXPECT_EQ(frame->Database(), window->DefaultDB());
  QTest::keyClicks(memo, QStringLiteral("select customer_id, name from customers order by customer_id"));
  EXPECT_EQ(memo->toPlainText(), QStringLiteral("select customer_id, name from customers order by customer_id"));

  // F5 runs it.
  QSignalSpy done(frame, &TfraSQLFrame::runFinished);
  QTest::keyClick(memo, Qt::Key_F5);
  ASSERT_TRUE(frame->QueryInProgress() || done.count() == 1);
  for (int i = 0; i < 600 && done.isEmpty(); ++i) done.wait(1000);
  ASSERT_EQ(done.count(), 1);
  EXPECT_EQ(frame->DBConnState(), dbcsConnected) << frame->DBStateHint().toStdString();

  const QList<TfraGridFrame *> grids = frame->ResultPanel()->Frames();
  ASSERT_EQ(grids.size(), 1) << frame->ResultPanel()->Messages()->toPlainText().toStdString();
  const dal::RowSetPtr rows = grids.first()->Query().rows();
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->fieldCount(), 2);
  EXPECT_GT(rows->rowCount(), 0);
  EXPECT_TRUE(grids.first()->isVisible());
  EXPECT_GT(frame->RSPanelHeight(), 10);
  // The status text of the grid and the messages page.
  EXPECT_TRUE(grids.first()->StatusBar()->SimpleText().startsWith(QStringLiteral("Query runtime: ")));
  const QString messages = frame->ResultPanel()->Messages()->toPlainText();
  EXPECT_TRUE(messages.startsWith(QStringLiteral("%1 rows selected. Query runtime: ").arg(rows->rowCount())))
      << messages.toStdString();
  EXPECT_FALSE(frame->ResultPanel()->MessagesSelected());
  EXPECT_TRUE(frame->Actions()->action(QStringLiteral("acExecuteSQL"))->isEnabled());

  // The window closes with its tab.
  window->close();
  EXPECT_TRUE(tabs->Frames().isEmpty());
  window.reset();
  dm.reset();
  SetProgramFolderForTesting(QString());
}

}  // namespace
