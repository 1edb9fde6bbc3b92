#pragma once
// The set-up the journey tests share: the delivered files in a temporary program folder, the data module
// and the main window with its tree and query tabs, the demo database as default, and a query tab
// opened with Ctrl+N. Helpers that assert are called through ASSERT_NO_FATAL_FAILURE.
#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "core/apppaths.h"
#include "core/datamodule.h"
#include "core/mainwindow.h"
#include "core/treewiring.h"
#include "library/kxmemo.h"
#include "support/testsupport.h"
#include "tree/treecontroller.h"
#include "workspace/querytabs.h"
#include "workspace/resultpanel.h"
#include "workspace/sqlframe.h"

namespace qrvtest {

// The files the program is delivered with.
inline const QStringList &DeliveredFiles() {
  static const QStringList files = {"qrv.db",          "Keywords.ini", "Functions.ini", "Drivers.ini",
                                    "Connections.ini", "QuorvaneDemo.db"};
  return files;
}

// Copies the delivered files into the folder and makes it the program folder.
inline void UseDeliveredProgramFolder(const QTemporaryDir &AProg) {
  ASSERT_TRUE(AProg.isValid());
  for (const QString &f : DeliveredFiles())
    ASSERT_TRUE(QFile::copy(BinDir() + "/" + f, AProg.filePath(f))) << f.toStdString();
  qrv::SetProgramFolderForTesting(AProg.path());
}

// The data module and the main window with the tree attached, and the query tabs unless asked not to.
// The window is not shown yet.
struct JourneyWindow {
  std::unique_ptr<qrv::TDM> dm;
  std::unique_ptr<qrv::TfrmQRV> window;
  qrv::TTreeController *tree = nullptr;
  qrv::TQueryTabs *tabs = nullptr;

  void Create(bool AWithQueryTabs = true) {
    window.reset();  // the window goes before the data module it was made on
    dm = std::make_unique<qrv::TDM>();
    ASSERT_TRUE(dm->DataModuleCreate());
    window = std::make_unique<qrv::TfrmQRV>(dm->FSettingsINI.get());
    tree = qrv::AttachTree(*window, *dm);
    if (AWithQueryTabs) tabs = qrv::AttachQueryTabs(*window, &dm->FDManager);
  }
  // Shows the window and waits for the demo database and the end of the tree's first refresh.
  void ShowOnDemoDatabase();
};

// Waits until the demo connection, read at first start, gives the default database, then lets the
// tree's refresh end.
inline void WaitForDemoDatabase(qrv::TfrmQRV *AWindow, qrv::TTreeController *ATree) {
  for (int i = 0; i < 600 && AWindow->DefaultDB().isEmpty(); ++i) QTest::qWait(100);
  ASSERT_TRUE(AWindow->DefaultDB().startsWith(QStringLiteral("SQLite > Demo > ")))
      << AWindow->DefaultDB().toStdString();
  if (ATree->IsTreeBusy()) ATree->WaitForRefresh();
}

inline void JourneyWindow::ShowOnDemoDatabase() {
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()) || QGuiApplication::platformName() == "offscreen");
  ASSERT_NO_FATAL_FAILURE(WaitForDemoDatabase(window.get(), tree));
}

// Ctrl+N on the window: the new query tab and its editor, which gets the focus.
inline void NewQueryByKeys(qrv::TfrmQRV *AWindow, qrv::TQueryTabs *ATabs, qrv::TfraSQLFrame *&AFrame,
                           qrv::TKxMemo *&AMemo) {
  AWindow->activateWindow();
  QTest::keyClick(AWindow, Qt::Key_N, Qt::ControlModifier);
  AFrame = ATabs->CurrentFrame();
  ASSERT_NE(AFrame, nullptr);
  AMemo = AFrame->findChild<qrv::TKxMemo *>(QStringLiteral("MemoCode"));
  ASSERT_NE(AMemo, nullptr);
  AMemo->setFocus();
}

// Waits for the frame's run to end and returns its result frames.
inline QList<qrv::TfraGridFrame *> WaitForResults(qrv::TfraSQLFrame *AFrame) {
  for (int i = 0; i < 600 && (AFrame->QueryInProgress() || AFrame->ResultPanel()->Frames().isEmpty()); ++i)
    QTest::qWait(100);
  return AFrame->ResultPanel()->Frames();
}

}  // namespace qrvtest
