#pragma once
// TfrmUpdate, the "Update" window: the change list of the newer releases, a link to the full version
// history, and Update, which downloads the package of the newest release and hands it to the desktop's
// package installer. The download runs on the event loop while the window stays responsive; Update does
// nothing while one runs, and Cancel, Esc or the close box stop it and leave the window open.
//
// Child widgets are private and carry object names (tests find them with findChild).
#include <QDialog>
#include <QString>
#include <functional>

#include "update/httpget.h"
#include "update/installerdownload.h"

class QLabel;
class QNetworkAccessManager;
class QProgressBar;
class QPushButton;

namespace qrv {

class THtmlLabel;
class TKxMemo;

// Hands a verified package to the desktop (its handler for the file type); true when that worked.
using TPackageOpener = std::function<bool(const QString &path)>;
bool OpenWithDesktop(const QString &path);

struct TUpdateWindowSetup {
  QNetworkAccessManager *network = nullptr;
  THttpPolicy policy;            // for the download; only secure addresses are used
  bool installedCopy = false;    // the copy the package installed; any other copy is not updated here
  TDownloadRequest download;
  QString historyAddress;        // "Full Changelog"
  QString downloadPageAddress;   // named in the message for copies that are not updated here
  TPackageOpener opener;         // empty: OpenWithDesktop
};

class TfrmUpdate : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmUpdate(const TUpdateWindowSetup &setup, QWidget *parent = nullptr);
  ~TfrmUpdate() override;

  void SetChanges(const QString &text);
  QString Changes() const;
  bool Downloading() const;

  // The message for copies the program does not update.
  static QString PortableCopyText(const QString &downloadPageAddress);

 signals:
  // A verified package went to the package installer: the program is to end.
  void closeProgramRequested();
  void openUrlRequested(const QString &url);

 public slots:
  void done(int r) override;

 protected:
  void showEvent(QShowEvent *e) override;

 private:
  void FormShow();
  void btUpdateClick();
  void btCancelClick();
  void HCReceiveData(qint64 received, qint64 total);
  void OnDownloadFinished(const QString &error, bool cancelled);
  void lbHelpLinkClick(const QString &href);

  TUpdateWindowSetup FSetup;
  TInstallerDownload *FDownload = nullptr;
  bool FAbortDonwloading = false;

  QLabel *lbNewVersion = nullptr;
  THtmlLabel *lbHelp = nullptr;
  TKxMemo *memChanges = nullptr;
  QPushButton *btUpdate = nullptr;
  QPushButton *btCancel = nullptr;
  QWidget *loPB = nullptr;
  QProgressBar *rectPB = nullptr;
};

}  // namespace qrv
