#pragma once
// TfrmConnection: the connection editor. Name, driver (virtual drivers of Drivers.ini in brackets, then
// the driver table's display names), server, port, user, password, database and further parameter lines;
// a connection test that runs on the shared thread pool and reports the client's and the server's
// versions; Configure... edits Drivers.ini in the text file editor. OK hands the definition to
// TConnectionActions::SaveConnection, which validates, writes and puts it into the tree; the dialog stays
// open when that refuses. While a test runs the dialog cannot be closed by any means.
#include <QDialog>
#include <QFutureWatcher>
#include <QString>
#include <functional>

#include "tree/connectionactions.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVariantAnimation;

namespace qrv {

namespace dal {
class ConnectionManager;
}
class TKxMemo;
class TProgressStrip;
class TfrmTextFile;

// What a connection test found: the text shown and whether it succeeded.
struct TConnTestOutcome {
  bool Ok = false;
  QString Text;
};

// Opens a connection with the parameters (DriverID the base driver), reads the versions and closes it.
// Success: "Connection successful!", then "Client version: %s" and "Server version: %s" on lines of their
// own; failure: the normalised error message. Runs on any thread.
TConnTestOutcome RunConnectionTest(const dal::ConnParams &AParams);

class TfrmConnection : public QDialog {
  Q_OBJECT
 public:
  // Neither is owned; both outlive the dialog.
  TfrmConnection(TConnectionActions *AActions, dal::ConnectionManager *AManager, QWidget *AOwner = nullptr);
  ~TfrmConnection() override;

  // Shows the dialog modally: AAction 0 a new connection, 1 the connection AConnectionPath
  // ("RDBMS > name"). True when it closed with OK (the definition was saved).
  bool Execute(int AAction, const QString &AConnectionPath);
  // Fills the boxes for a showing (done by Execute; tests call it to work without a modal loop).
  void Prepare(int AAction, const QString &AConnectionPath);

  int Action() const { return FAction; }
  bool ConnectionInProgress() const { return FConnectionInProgress; }
  bool DriversIniWasChanged() const { return FDriversIniWasChanged; }
  bool ShowProgressBar() const { return FShowProgressBar; }
  // The definition as the boxes hold it.
  TConnectionDef Definition() const;
  // The result of the last finished test.
  TConnTestOutcome LastTestOutcome() const { return FLastOutcome; }

  void acTestConnExecute();
  void btConfigDriversClick();
  // Refills the driver list; no driver is selected afterwards.
  void FillDriverList();

  // A test is running: no button, key or close box ends the dialog.
  void done(int r) override;
  void reject() override;

 signals:
  // A test ended (after its result was shown).
  void testFinished(bool ok, const QString &text);

 protected:
  void closeEvent(QCloseEvent *e) override;
  void showEvent(QShowEvent *e) override;

 private:
  void onTestDone();
  void setShowProgressBar(bool show);
  void updateActions();
  void edNameChange(const QString &text);

  TConnectionActions *FActions;
  dal::ConnectionManager *FManager;
  int FAction = 0;
  QString FConnectionPath;
  bool FConnectionInProgress = false;
  bool FDriversIniWasChanged = false;
  bool FShowProgressBar = false;
  QFutureWatcher<TConnTestOutcome> FConnTask;
  TConnTestOutcome FLastOutcome;

  QLineEdit *edName = nullptr;
  QComboBox *cbDriver = nullptr;
  QPushButton *btConfigDrivers = nullptr;
  QLabel *lbHelp = nullptr;
  QLineEdit *edServer = nullptr;
  QLineEdit *edPort = nullptr;
  QLineEdit *edUser = nullptr;
  QLineEdit *edPassword = nullptr;
  QToolButton *sbShowPassword = nullptr;
  QAction *acShowPassword = nullptr;
  QLineEdit *edDatabase = nullptr;
  TKxMemo *memParams = nullptr;
  QPushButton *btTestConn = nullptr;
  QAction *acTestConn = nullptr;
  QPushButton *btOK = nullptr;
  QPushButton *btCancel = nullptr;
  TProgressStrip *loTreePB = nullptr;
  QVariantAnimation *FPass = nullptr;
  TfrmTextFile *FDriversEditor = nullptr;
};

class TfrmQRV;

// Hooks the connection editor and the database name question into the window's connection commands
// (made by the tree's wiring). ARunningQueryCaption: the caption of a tab whose query is running, empty
// when none runs (driver settings cannot be reloaded meanwhile); may be empty.
void AttachConnectionEditor(TfrmQRV &AWindow, std::function<QString()> ARunningQueryCaption = {});

}  // namespace qrv
