/*
 * Drives the update checker for the main window. StartAutomaticCheck and btCheckUpdatesClick both
 * go through the one TUpdateChecker, and OnCheckFinished decides from the pending flags whether to
 * leave a status notice, show a message or open the update window. The update window is built on
 * first need and gets the latest change list each time it is shown.
 */
#include "update/updatecontroller.h"

#include <QWidget>

#include "update/installedcopy.h"
#include "update/updatemessage.h"

namespace qrv {

QString TUpdateController::NoticeText() {
  return QStringLiteral("New version is available. Click <a href=\"check_for_updates\">here</a> for update");
}

QString TUpdateController::UpToDateText() { return QStringLiteral("Your Quorvane version is up-to-date!"); }

TUpdateController::TUpdateController(IniFile *settingsIni, QWidget *window, QObject *parent)
    : QObject(parent), FIni(settingsIni), FWindow(window), FChecker(new TUpdateChecker(settingsIni, this)) {
  connect(FChecker, &TUpdateChecker::checkFinished, this, &TUpdateController::OnCheckFinished);
}

TUpdateController::~TUpdateController() {
  // Without a main window nobody else owns the update window.
  if (FUpdateWindow && !FUpdateWindow->parent()) delete FUpdateWindow.data();
}

bool TUpdateController::StartAutomaticCheck(bool enabled) {
  // A second automatic call while one is pending starts nothing.
  if (!enabled || FAutoPending || !UpdateCheckDue(FChecker->Today(), FChecker->LastUpdateCheck())) return false;
  FAutoPending = true;
  FChecker->NewVersionAvailable();
  return true;
}

void TUpdateController::btCheckUpdatesClick() {
  if (FManualPending) return;
  // A change list from an earlier check is shown again without fetching.
  if (FHaveChanges) {
    ShowUpdateWindow();
    return;
  }
  FManualPending = true;
  FChecker->NewVersionAvailable();  // joins an automatic check that still runs
}

void TUpdateController::OnCheckFinished(const TUpdateCheckResult &r) {
  // Read before the flags are cleared; a manual click that joined an automatic check makes the
  // shared answer a manual one.
  const bool manual = FManualPending;
  FAutoPending = FManualPending = false;
  FHaveChanges = r.outcome == TUpdateCheckOutcome::Newer;
  // A failed automatic check is silent; a failed manual one shows its error in the update window.
  FNewVersionChanges = FHaveChanges || (manual && r.outcome == TUpdateCheckOutcome::Failed) ? r.text : QString();
  if (manual) {
    if (r.outcome == TUpdateCheckOutcome::UpToDate)
      ShowUpdateInformation(UpToDateText());
    else
      ShowUpdateWindow();
  } else if (FHaveChanges) {
    emit statusTextRequested(NoticeText());
  }
}

void TUpdateController::ShowUpdateWindow() {
  if (!FUpdateWindow) {
    TUpdateWindowSetup s;
    s.network = FChecker->Network();
    s.policy = FChecker->Policy();
    s.installedCopy = FInstalledCopy;
    const QString base = FChecker->BaseUrl();
    s.download.packageAddress = DownloadsAddress(base) + PackageFileName();
    s.download.checksumAddress = s.download.packageAddress + QStringLiteral(".sha256");
    // The folder is joined to the file name as it stands, so it must end with a separator.
    s.download.targetPath = FDownloadFolder + PackageFileName();
    s.historyAddress = VersionHistoryAddress(base);
    s.downloadPageAddress = DownloadPageAddress(base);
    s.opener = FOpener;
    FUpdateWindow = new TfrmUpdate(s, FWindow);
    FUpdateWindow->setWindowModality(Qt::ApplicationModal);
    connect(FUpdateWindow, &TfrmUpdate::closeProgramRequested, this, &TUpdateController::closeProgramRequested);
    connect(FUpdateWindow, &TfrmUpdate::openUrlRequested, this, &TUpdateController::openUrlRequested);
  }
  // An existing window also gets the newest text, then is raised and activated.
  FUpdateWindow->SetChanges(FNewVersionChanges);
  FUpdateWindow->show();
  FUpdateWindow->raise();
  FUpdateWindow->activateWindow();
}

}  // namespace qrv
