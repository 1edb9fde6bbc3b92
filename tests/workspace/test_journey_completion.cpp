// A new user's first query written with the completion list: the whole main window on a fresh settings
// directory, Ctrl+N on the delivered demo database, "SELECT * FROM " and Ctrl+Space, a table chosen with
// Enter, F5 and the rows in the grid; then a theme switch and a new SQL font reach the open editor.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QListView>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "core/apppaths.h"
#include "core/datamodule.h"
#include "core/mainwindow.h"
#include "core/treewiring.h"
#include "editor/completionpopup.h"
#include "editor/sqleditorsetup.h"
#include "library/kxhighlightoptions.h"
#include "library/kxmemo.h"
#include "support/journey.h"
#include "support/testsupport.h"
#include "tree/treecontroller.h"
#include "workspace/querytabs.h"
#include "workspace/sqlframe.h"

using namespace qrv;

namespace {

TEST(CompletionJourney, NewUserPicksATableFromTheListAndRunsIt) {
  qrvtest::TempConfigHome home;
  QTemporaryDir prog;
  ASSERT_NO_FATAL_FAILURE(qrvtest::UseDeliveredProgramFolder(prog));

  qrvtest::JourneyWindow j;
  ASSERT_NO_FATAL_FAILURE(j.Create());
  std::unique_ptr<TDM> &dm = j.dm;
  std::unique_ptr<TfrmQRV> &window = j.window;
  TTreeController *tree = j.tree;
  TQueryTabs *tabs = j.tabs;
  window->show();
  QApplication::setActiveWindow(window.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

  ASSERT_NO_FATAL_FAILURE(qrvtest::WaitForDemoDatabase(window.get(), tree));

  TfraSQLFrame *frame = nullptr;
  TKxMemo *memo = nullptr;
  ASSERT_NO_FATAL_FAILURE(qrvtest::NewQueryByKeys(window.get(), tabs, frame, memo));
  // "FROM" and a space offer the list by themselves; Esc closes it, Ctrl+Space brings it back.
  QTest::keyClicks(memo, QStringLiteral("SELECT * FROM "));
  auto *popup = memo->findChild<TCompletionPopup *>(QStringLiteral("loCompletion"));
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(popup->isVisible());
  QTest::keyClick(memo, Qt::Key_Escape);
  EXPECT_FALSE(popup->isVisible());
  QTest::keyClick(memo, Qt::Key_Space, Qt::ControlModifier);
  ASSERT_TRUE(popup->isVisible());
  auto *list = popup->findChild<QListView *>(QStringLiteral("grCompletion"));
  QStringList names;
  for (int i = 0; i < list->model()->rowCount(); ++i) names << list->model()->index(i, 0).data().toString();
  for (const char *t : {"customers", "order_lines", "orders", "products"})
    EXPECT_TRUE(names.contains(QString::fromLatin1(t))) << t << " in " << names.join(", ").toStdString();

  // Typing narrows the list to "cust..." and Enter writes the name.
  QTest::keyClicks(memo, QStringLiteral("cust"));
  ASSERT_EQ(list->model()->rowCount(), 1);
  QTest::keyClick(memo, Qt::Key_Return);
  EXPECT_EQ(memo->toPlainText(), QStringLiteral("SELECT * FROM customers"));
  EXPECT_FALSE(popup->isVisible());

  QSignalSpy done(frame, &TfraSQLFrame::runFinished);
  QTest::keyClick(memo, Qt::Key_F5);
  for (int i = 0; i < 600 && done.isEmpty(); ++i) done.wait(1000);
  ASSERT_EQ(done.count(), 1);
  const QList<TfraGridFrame *> grids = frame->ResultPanel()->Frames();
  ASSERT_EQ(grids.size(), 1) << frame->ResultPanel()->Messages()->toPlainText().toStdString();
  ASSERT_TRUE(grids.first()->Query().rows());
  EXPECT_GT(grids.first()->Query().rows()->rowCount(), 0);

  // The theme and the SQL font of the options reach the open editor, with one set of extra rules.
  for (bool dark : {false, true}) {
    window->SetDarkTheme(dark);
    EXPECT_EQ(memo->HighlightOptions()->ColorKeyWord(), SqlMemoColorsFor(dark).ColorKeyWord) << dark;
    EXPECT_EQ(memo->SpecialHL().size(), 2);
  }
  window->Settings().sqlFontSize = 19;
  window->ApplyTheme();
  EXPECT_EQ(memo->font().pointSize(), 19);

  window->close();
  EXPECT_TRUE(tabs->Frames().isEmpty());
  window.reset();
  dm.reset();
  SetProgramFolderForTesting(QString());
}

}  // namespace
