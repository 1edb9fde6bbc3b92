#pragma once
// The set-up the journey tests share: the delivered files in a temporary program folder, the data module
// and the main window with its tree and query tabs, the demo database as default, and a query tab
// opened with Ctrl+N. Helpers that assert are called through ASSERT_NO_FATAL_FAILURE.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QList>
#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

#include "core/apppaths.h"
#include "core/datamodule.h"
#include "core/mainwindow.h"
#include "core/treewiring.h"
#include "library/kxmemo.h"
#include "library/kxmessagedlg.h"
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

// Lets a running tree refresh end and its result reach the window; fails when the refresh failed.
inline void WaitForTreeRefresh(qrv::TTreeController *ATree) {
  if (!ATree->IsTreeBusy()) return;
  QSignalSpy done(ATree, &qrv::TTreeController::refreshFinished);
  ATree->WaitForRefresh();
  for (int i = 0; i < 10000 && done.isEmpty(); ++i) QCoreApplication::processEvents();
  ASSERT_EQ(done.count(), 1);
  ASSERT_EQ(done.at(0).at(1).toString(), QString()) << "the refresh failed";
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

// How many polls the dialog helpers below wait for a shown dialog to become the active window before
// they answer it anyway. Answering once it is active leaves no activation of the dialog pending that
// would take the focus from the main window after the dialog has closed.
inline constexpr int kActivationPolls = 300;

// Answers the file dialog with the given object name once it is the active modal window, the way a user
// does: picks the name filter, goes to the file's folder, types the name over the proposed one in the
// name box, and accepts only when the dialog gives back exactly that file under that filter; otherwise
// it rejects, so a wrong answer fails the test instead of writing somewhere else. (The dialog's own
// selectFile leaves a name box that has the focus as it is, and the focus comes whenever the window
// system activates the dialog, so the name is typed instead.)
class FileDialogAnswer {
 public:
  FileDialogAnswer(const QString &ADialogName, const QString &AFile, const QString &ANameFilter) {
    FTimer.setInterval(10);
    QObject::connect(&FTimer, &QTimer::timeout, [this, ADialogName, AFile, ANameFilter] {
      auto *dlg = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
      if (!dlg || dlg->objectName() != ADialogName || !dlg->isVisible()) return;
      if (!dlg->isActiveWindow() && ++FWaited < kActivationPolls) return;
      FTimer.stop();
      proposed = dlg->selectedFiles().value(0);
      auto *edit = dlg->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
      if (!edit) {
        seen = QStringLiteral("no name box");
        dlg->reject();
        return;
      }
      if (!ANameFilter.isEmpty()) dlg->selectNameFilter(ANameFilter);
      const QFileInfo file(AFile);
      dlg->setDirectory(file.absolutePath());
      edit->selectAll();
      QTest::keyClicks(edit, file.fileName());
      seen = dlg->selectedFiles().value(0) + QStringLiteral(" | ") + dlg->selectedNameFilter();
      const bool ready = dlg->selectedFiles().value(0) == file.absoluteFilePath() &&
                         (ANameFilter.isEmpty() || dlg->selectedNameFilter() == ANameFilter);
      answered = ready;
      QDialog *asDialog = dlg;  // accept() is public on QDialog
      if (ready)
        asDialog->accept();
      else
        asDialog->reject();
    });
    FTimer.start();
  }
  QString proposed;       // the file the dialog offered
  QString seen;           // the file and filter the dialog gave back when it was answered
  bool answered = false;  // the dialog was accepted with the file and filter asked for

 private:
  QTimer FTimer;
  int FWaited = 0;
};

// Answers the next message box once it is up as the active modal window: keeps its text and clicks the
// button with the given object name ("btOK", "btYes", ...); without such a button it closes the box with
// Cancel, so that a wrong question fails the test instead of waiting for an answer.
class MessageAnswer {
 public:
  explicit MessageAnswer(const QString &AButton) {
    FTimer.setInterval(10);
    QObject::connect(&FTimer, &QTimer::timeout, [this, AButton] {
      auto *dlg = qobject_cast<qrv::TfMessageDlg *>(QApplication::activeModalWidget());
      if (!dlg || !dlg->isVisible()) return;
      if (!dlg->isActiveWindow() && ++FWaited < kActivationPolls) return;
      FTimer.stop();
      message = dlg->Message();
      auto *button = dlg->findChild<QAbstractButton *>(AButton);
      answered = button && button->isVisible();
      if (answered)
        button->click();
      else
        dlg->done(qrv::mrCancel);
    });
    FTimer.start();
  }
  QString message;        // the text of the box answered
  bool answered = false;  // the button was there and clicked

 private:
  QTimer FTimer;
  int FWaited = 0;
};

}  // namespace qrvtest
