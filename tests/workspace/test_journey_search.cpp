// A new user sorts and searches a result: the whole main window on a fresh settings directory, a SELECT
// on the delivered demo database run with F5, a click on a column header, Ctrl+F, the search text typed
// into the search box and F3, the found cell current.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <memory>

#include "core/application.h"
#include "core/apppaths.h"
#include "core/datamodule.h"
#include "core/mainwindow.h"
#include "core/treewiring.h"
#include "grid/gridframe.h"
#include "library/kxgrid.h"
#include "library/kxgridheader.h"
#include "library/kxgridstatusbar.h"
#include "library/kxmemo.h"
#include "support/journey.h"
#include "support/testsupport.h"
#include "tree/treecontroller.h"
#include "workspace/querytabs.h"
#include "workspace/resultpanel.h"
#include "workspace/sqlframe.h"

using namespace qrv;

namespace {

QString Cell(TKxGrid *AGrid, int ACol, int ARow) {
  TCellVal v;
  AGrid->GetCellValue(ACol, ARow, v);
  return v.Value;
}

TEST(SearchJourney, SortByAHeaderThenFindWithCtrlFAndF3) {
  qrvtest::TempConfigHome home;
  QTemporaryDir prog;
  ASSERT_NO_FATAL_FAILURE(qrvtest::UseDeliveredProgramFolder(prog));

  qrvtest::JourneyWindow j;
  ASSERT_NO_FATAL_FAILURE(j.Create());
  std::unique_ptr<TDM> &dm = j.dm;
  std::unique_ptr<TfrmQRV> &window = j.window;
  TQueryTabs *tabs = j.tabs;
  window->resize(1200, 800);
  ASSERT_NO_FATAL_FAILURE(j.ShowOnDemoDatabase());

  // A query tab, a SELECT typed and run with F5.
  TfraSQLFrame *frame = nullptr;
  TKxMemo *memo = nullptr;
  ASSERT_NO_FATAL_FAILURE(qrvtest::NewQueryByKeys(window.get(), tabs, frame, memo));
  QTest::keyClicks(memo, QStringLiteral("select customer_id, name from customers order by customer_id"));
  QSignalSpy done(frame, &TfraSQLFrame::runFinished);
  QTest::keyClick(memo, Qt::Key_F5);
  for (int i = 0; i < 600 && done.isEmpty(); ++i) done.wait(1000);
  ASSERT_EQ(done.count(), 1);
  const QList<TfraGridFrame *> results = frame->ResultPanel()->Frames();
  ASSERT_EQ(results.size(), 1);
  TfraGridFrame *result = results.first();
  TKxGrid *grid = result->Grid();
  ASSERT_EQ(grid->ColumnCount(), 2);
  const int rows = grid->RowCount();
  ASSERT_GT(rows, 10);
  EXPECT_EQ(Cell(grid, 0, 0), QStringLiteral("1"));

  // A click on the header of "name" orders the rows by it.
  QHeaderView *h = grid->Header();
  const int logical = grid->LogicalColumn(1);
  QTest::mouseClick(h->viewport(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(h->sectionViewportPosition(logical) + h->sectionSize(logical) / 2, h->height() / 2));
  EXPECT_EQ(grid->GetColumn(1)->SortDirection(), sdAsc);
  QStringList names;
  for (int r = 0; r < rows; ++r) names << Cell(grid, 1, r);
  QStringList sorted = names;
  std::sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) { return a.toUcs4() < b.toUcs4(); });
  EXPECT_EQ(names, sorted);
  int expected = -1;
  for (int r = 0; r < rows && expected < 0; ++r)
    if (names[r].contains(QStringLiteral("tanaka"), Qt::CaseInsensitive)) expected = r;
  ASSERT_GT(expected, 0) << "the demo data has a Tanaka after the first row";

  // Ctrl+F in the grid opens the search panel with the focus in its box; the text typed and F3 make
  // the first cell that holds it current.
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, grid->CellRect(0, 0).center());
  EXPECT_EQ(grid->Row(), 0);
  ASSERT_TRUE(grid->hasFocus());
  QTest::keyClick(grid, Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(result->PanelExpanded(QStringLiteral("sbSearchPanel")));
  auto *box = result->findChild<QComboBox *>(QStringLiteral("ceFind"));
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(box->lineEdit()->hasFocus());
  QTest::keyClicks(box->lineEdit(), QStringLiteral("tanaka"));
  QSignalSpy finished(result, &TfraGridFrame::findFinished);
  QTest::keyClick(box->lineEdit(), Qt::Key_F3);
  for (int i = 0; i < 600 && finished.isEmpty(); ++i) finished.wait(1000);
  ASSERT_EQ(finished.count(), 1);
  EXPECT_TRUE(finished.first().first().toBool());
  EXPECT_EQ(grid->Col(), 1);
  EXPECT_EQ(grid->Row(), expected);
  EXPECT_TRUE(Cell(grid, grid->Col(), grid->Row()).contains(QStringLiteral("Tanaka")));
  EXPECT_EQ(result->StatusBar()->SimpleText(), QStringLiteral("Found"));
  EXPECT_EQ(box->itemText(0), QStringLiteral("tanaka")) << "the text heads the box's history";
  // F3 again goes on to the next row holding it.
  QTest::keyClick(box->lineEdit(), Qt::Key_F3);
  EXPECT_EQ(grid->Row(), expected + 1);
  EXPECT_TRUE(Cell(grid, 1, grid->Row()).contains(QStringLiteral("Tanaka")));

  window->close();
  window.reset();
  dm.reset();
  SetProgramFolderForTesting(QString());
}

}  // namespace
