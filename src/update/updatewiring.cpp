/*
 * Creates the update controller as a child of the main window and fills it from the window's
 * settings and the executable's path. It then connects the controller to the window's signals and
 * starts the automatic check last.
 */
#include "update/updatewiring.h"

#include <QCoreApplication>

#include "core/apppaths.h"
#include "core/mainwindow.h"
#include "core/statusbartexts.h"
#include "update/installedcopy.h"
#include "update/updatecontroller.h"

namespace qrv {

TUpdateController *AttachUpdates(TfrmQRV &window) {
  TfrmQRV *w = &window;
  auto *c = new TUpdateController(window.SettingsIni(), w, w);
  c->Checker()->SetBaseUrl(window.Settings().updateBaseUrl);
  c->SetInstalledCopy(IsInstalledCopy(QCoreApplication::applicationFilePath()));
  c->SetDownloadFolder(UpdateDownloadFolder(SettingsDir()));

  QObject::connect(w, &TfrmQRV::checkForUpdatesRequested, c, [w, c] {
    // The notice has done its work once the check it offers runs.
    if (w->StatusBarTexts()->StatusText() == TUpdateController::NoticeText()) w->ShowStatusText(QString());
    c->btCheckUpdatesClick();
  });
  QObject::connect(c, &TUpdateController::statusTextRequested, w, [w](const QString &text) { w->ShowStatusText(text); });
  QObject::connect(c, &TUpdateController::openUrlRequested, w, &TfrmQRV::openUrlRequested);
  // After the update window has closed.
  QObject::connect(c, &TUpdateController::closeProgramRequested, w, &QWidget::close, Qt::QueuedConnection);

  c->StartAutomaticCheck(window.Settings().checkForUpdates);
  return c;
}

}  // namespace qrv
