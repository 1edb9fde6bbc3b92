// A user edits a result and saves it: the whole main window on a fresh settings directory, a SELECT on
// the delivered demo database, a cell edited in the grid with F2, typing and Enter, Save answered OK in
// the message dialog, the statement run again, and the new value in the new result.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "core/actioncontext.h"
#include "core/apppaths.h"
#include "core/datamodule.h"
#include "core/mainwindow.h"
#include "core/settings.h"
#include "core/treewiring.h"
#include "grid/gridedit.h"
#include "grid/gridframe.h"
#include "library/kxgrid.h"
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

// Runs the editor's text, with F5 or with the Execute command, and waits until the run has ended.
void RunAndWait(TfraSQLFrame *AFrame, TKxMemo *AMemo, bool AWithKey) {
  QSignalSpy done(AFrame, &TfraSQLFrame::runFinished);
  if (AWithKey) QTest::keyClick(AMemo, Qt::Key_F5);
  else AFrame->Actions()->action(QStringLiteral("acExecuteSQL"))->trigger();
  for (int i = 0; i < 120 && done.isEmpty(); ++i) done.wait(1000);
  ASSERT_EQ(done.count(), 1) << "in progress " << AFrame->QueryInProgress() << " enabled "
                             << AFrame->Actions()->action(QStringLiteral("acExecuteSQL"))->isEnabled() << " focus "
                             << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none")
                             << " active " << (QApplication::activeWindow() != nullptr);
}

QString CellText(TKxGrid *AGrid, int ACol, int ARow) {
  TCellVal v;
  return AGrid->GetCellValue(ACol, ARow, v) && !v.IsNull ? v.Value : QStringLiteral("<null>");
}

TEST(EditJourney, EditACellSaveAndSeeItAfterRunningAgain) {
  qrvtest::TempConfigHome home;
  QTemporaryDir prog;
  ASSERT_NO_FATAL_FAILURE(qrvtest::UseDeliveredProgramFolder(prog));

  qrvtest::JourneyWindow j;
  ASSERT_NO_FATAL_FAILURE(j.Create());
  std::unique_ptr<TDM> &dm = j.dm;
  std::unique_ptr<TfrmQRV> &window = j.window;
  TQueryTabs *tabs = j.tabs;
  ASSERT_NO_FATAL_FAILURE(j.ShowOnDemoDatabase());

  TfraSQLFrame *frame = nullptr;
  TKxMemo *memo = nullptr;
  ASSERT_NO_FATAL_FAILURE(qrvtest::NewQueryByKeys(window.get(), tabs, frame, memo));
  const QString sql = QStringLiteral("select customer_id, name from customers order by customer_id");
  QTest::keyClicks(memo, sql);
  ASSERT_NO_FATAL_FAILURE(RunAndWait(frame, memo, true));
  ASSERT_EQ(frame->ResultPanel()->Frames().size(), 1) << frame->ResultPanel()->Messages()->toPlainText().toStdString();
  TfraGridFrame *grid = frame->ResultPanel()->Frames().first();
  TKxGrid *g = grid->Grid();
  ASSERT_GT(g->RowCount(), 1);
  const QString secondName = CellText(g, 1, 1);

  // F2 on the first row's name, a new name typed, Enter.
  g->SelectCell(1, 0);
  g->setFocus();
  QTest::keyClick(g, Qt::Key_F2);
  auto *ed = g->findChild<QLineEdit *>(QStringLiteral("edGridCell"));
  ASSERT_NE(ed, nullptr);
  QTest::keyClicks(ed, QStringLiteral("Renamed Customer"));
  QTest::keyClick(ed, Qt::Key_Return);
  QCoreApplication::processEvents();
  EXPECT_EQ(CellText(g, 1, 0), QStringLiteral("Renamed Customer"));

  // Save, answered OK.
  grid->UpdateActions();
  QAction *save = grid->Action(QStringLiteral("acSaveTable"));
  ASSERT_TRUE(save->isEnabled());
  qrvtest::MessageAnswer ok(QStringLiteral("btOK"));
  // The save runs on the tab's worker; the window goes on meanwhile and hears of the end.
  QSignalSpy saved(grid->Edit(), &TGridEdit::saveFinished);
  save->trigger();
  ASSERT_TRUE(ok.answered) << ok.message.toStdString();
  const QString asked = ok.message;
  EXPECT_EQ(asked, QStringLiteral("Do you want to save your changes to current table?"));
  if (saved.isEmpty()) saved.wait(60000);
  ASSERT_EQ(saved.count(), 1);
  EXPECT_TRUE(saved[0][0].toBool());
  EXPECT_FALSE(grid->Query().updatesPending());

  // "Row #" of the Selection panel: the copy then numbers the rows, and the setting is the program's.
  grid->SetPanelExpanded(QStringLiteral("sbSelectionPanel"), true);
  auto *rowNum = grid->findChild<QCheckBox *>(QStringLiteral("cbCopyWithRowNum"));
  ASSERT_NE(rowNum, nullptr);
  ASSERT_FALSE(rowNum->isChecked());
  rowNum->click();
  EXPECT_TRUE(grid->Options().CopyWithRowNum);

  // The statement again: a new result with the saved name, the other rows as they were.
  ASSERT_NO_FATAL_FAILURE(RunAndWait(frame, memo, false));
  ASSERT_EQ(frame->ResultPanel()->Frames().size(), 1);
  TKxGrid *g2 = frame->ResultPanel()->Frames().first()->Grid();
  EXPECT_EQ(CellText(g2, 1, 0), QStringLiteral("Renamed Customer"));
  EXPECT_EQ(CellText(g2, 1, 1), secondName);
  EXPECT_TRUE(frame->ResultPanel()->Frames().first()->Options().CopyWithRowNum) << "a later result numbers too";

  window->close();
  window.reset();
  dm.reset();
  // The setting stays for the next start.
  const QString settings = home.settingsDir() + QStringLiteral("Settings.ini");
  EXPECT_TRUE(LoadSettings(IniFile(settings)).gridCopyWithRowNum);
  EXPECT_TRUE(LoadSettings(IniFile(settings)).gridCopyWithHeaders);
  SetProgramFolderForTesting(QString());
}

}  // namespace
