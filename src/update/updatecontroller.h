#pragma once
// The main window's side of updates: the automatic check at start (when it is switched on and more than
// seven days have passed since the last real answer), the status notice it leaves when it finds a newer
// release, the manual check ("Check for Updates..." and the notice's link) and the update window.
//
// Everything runs on the window thread: a manual check while the automatic one still fetches waits for
// that answer instead of asking again, and a second manual check while one runs does nothing.
#include <QObject>
#include <QPointer>
#include <QString>

#include "update/updatechecker.h"
#include "update/updatewindow.h"

class QWidget;

namespace qrv {

class IniFile;

class TUpdateController : public QObject {
  Q_OBJECT
 public:
  // settingsIni: Settings.ini (not owned). window: the main window, parent of the update window and the
  // messages (may be null in tests).
  TUpdateController(IniFile *settingsIni, QWidget *window, QObject *parent = nullptr);
  ~TUpdateController() override;

  TUpdateChecker *Checker() const { return FChecker; }
  // What the update window needs; set before the first manual check.
  void SetInstalledCopy(bool installed) { FInstalledCopy = installed; }
  void SetDownloadFolder(const QString &folder) { FDownloadFolder = folder; }
  void SetPackageOpener(TPackageOpener opener) { FOpener = std::move(opener); }

  // The result of the last check: a change list, an error text (of a manual check) or empty.
  const QString &NewVersionChanges() const { return FNewVersionChanges; }
  // The status message of an automatic check that found a newer release.
  static QString NoticeText();
  static QString UpToDateText();

  // At the very end of the main window's creation. True when a check was started.
  bool StartAutomaticCheck(bool enabled);
  // The manual check.
  void btCheckUpdatesClick();
  bool Checking() const { return FAutoPending || FManualPending; }
  // Null until a manual check first needed it.
  TfrmUpdate *UpdateWindow() const { return FUpdateWindow; }

 signals:
  // Show this status message with no time-out.
  void statusTextRequested(const QString &text);
  void closeProgramRequested();
  void openUrlRequested(const QString &url);

 private:
  void OnCheckFinished(const TUpdateCheckResult &r);
  void ShowUpdateWindow();

  IniFile *FIni;
  QPointer<QWidget> FWindow;
  TUpdateChecker *FChecker;
  QPointer<TfrmUpdate> FUpdateWindow;
  bool FInstalledCopy = false;
  QString FDownloadFolder;
  TPackageOpener FOpener;
  QString FNewVersionChanges;
  bool FHaveChanges = false;  // the last check found newer releases
  bool FAutoPending = false;
  bool FManualPending = false;
};

}  // namespace qrv
