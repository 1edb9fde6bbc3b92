/*
 * Builds and runs the connection editor dialog and attaches it to the window's connection
 * commands. Prepare fills the boxes from a fresh driver list and, when editing, from the stored
 * definition; Definition reads them back. A test copies the resolved parameters, runs
 * RunConnectionTest on the global thread pool through FConnTask, and handles the result in
 * onTestDone on the dialog's thread. FConnectionInProgress is shared by updateActions, done,
 * reject and closeEvent, so the dialog stays open and the test stays disabled until the test
 * returns. OK calls FActions->SaveConnection inside done, and the dialog closes only when that
 * call succeeds.
 */
#include "dialogs/connection.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QtConcurrent/QtConcurrentRun>

#include "core/mainwindow.h"
#include "core/progressstrip.h"
#include "dal/conn_manager.h"
#include "dal/drivers.h"
#include "dal/drivertable.h"
#include "dialogs/kxinputquery.h"
#include "dialogs/textfile.h"
#include "library/kxdialogstyle.h"
#include "library/kxmemo.h"
#include "tree/treestore.h"
#include "util/inifile.h"

namespace qrv {

// Runs with copied parameters and its own connection, so it reads no dialog state. A null
// connection from CreateDriverConnection and a failed open take the same path and report err's
// message.
TConnTestOutcome RunConnectionTest(const dal::ConnParams &AParams) {
  TConnTestOutcome out;
  dal::DbError err;
  dal::ConnectionPtr c = dal::CreateDriverConnection(AParams.value(QStringLiteral("DriverID")), &err);
  if (c && c->open(AParams, &err)) {
    out.Ok = true;
    out.Text = QStringLiteral("Connection successful!\nClient version: %1\nServer version: %2")
                   .arg(c->clientVersion(), c->serverVersion());
  } else {
    out.Text = NormalizeErrorText(err.message);
  }
  // The connection is closed whether or not it opened; a failed driver creation leaves nothing to
  // close.
  if (c) c->close();
  return out;
}

TfrmConnection::TfrmConnection(TConnectionActions *AActions, dal::ConnectionManager *AManager, QWidget *AOwner)
    : QDialog(AOwner), FActions(AActions), FManager(AManager) {
  setObjectName(QStringLiteral("frmConnection"));
  setWindowTitle(QStringLiteral("Connection"));
  setModal(true);
  auto *root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  auto *body = new QWidget(this);
  auto *form = new QFormLayout(body);
  form->setContentsMargins(16, 14, 16, 10);

  edName = new QLineEdit(this);
  edName->setObjectName(QStringLiteral("edName"));
  edName->setToolTip(QStringLiteral("Connection name (any characters other than '>')"));
  form->addRow(QStringLiteral("Name:"), edName);

  cbDriver = new QComboBox(this);
  cbDriver->setObjectName(QStringLiteral("cbDriver"));
  cbDriver->setMaxVisibleItems(30);
  btConfigDrivers = new QPushButton(QStringLiteral("Configure..."), this);
  btConfigDrivers->setObjectName(QStringLiteral("btConfigDrivers"));
  btConfigDrivers->setAutoDefault(false);
  lbHelp = new QLabel(this);
  lbHelp->setObjectName(QStringLiteral("lbHelp"));
  // The help address is HTML-escaped so that a quote or ampersand in it cannot end the href
  // attribute early.
  lbHelp->setText(QStringLiteral("<a href=\"%1\">Help</a>").arg(TfrmQRV::HelpAddress().toHtmlEscaped()));
  lbHelp->setOpenExternalLinks(true);
  auto *driverRow = new QHBoxLayout;
  driverRow->addWidget(cbDriver, 1);
  driverRow->addWidget(btConfigDrivers);
  driverRow->addWidget(lbHelp);
  form->addRow(QStringLiteral("Driver (RDBMS):"), driverRow);

  edServer = new QLineEdit(this);
  edServer->setObjectName(QStringLiteral("edServer"));
  form->addRow(QStringLiteral("Server:"), edServer);
  edPort = new QLineEdit(this);
  edPort->setObjectName(QStringLiteral("edPort"));
  form->addRow(QStringLiteral("Port:"), edPort);
  edUser = new QLineEdit(this);
  edUser->setObjectName(QStringLiteral("edUser"));
  form->addRow(QStringLiteral("User:"), edUser);

  edPassword = new QLineEdit(this);
  edPassword->setObjectName(QStringLiteral("edPassword"));
  edPassword->setEchoMode(QLineEdit::Password);
  acShowPassword = new QAction(QStringLiteral("Show"), this);
  acShowPassword->setObjectName(QStringLiteral("acShowPassword"));
  acShowPassword->setCheckable(true);
  acShowPassword->setToolTip(QStringLiteral("Show password"));
  sbShowPassword = new QToolButton(this);
  sbShowPassword->setObjectName(QStringLiteral("sbShowPassword"));
  sbShowPassword->setDefaultAction(acShowPassword);
  auto *pwRow = new QHBoxLayout;
  pwRow->setSpacing(0);
  pwRow->addWidget(edPassword, 1);
  pwRow->addWidget(sbShowPassword);
  form->addRow(QStringLiteral("Password:"), pwRow);

  edDatabase = new QLineEdit(this);
  edDatabase->setObjectName(QStringLiteral("edDatabase"));
  form->addRow(QStringLiteral("Database:"), edDatabase);

  memParams = new TKxMemo(this);
  memParams->setObjectName(QStringLiteral("memParams"));
  // These delimiters split the parameter lines into words for the memo's highlighting, so that
  // "Key=Value;" or "a/b" break at '=', ';' and '/'.
  memParams->HighlightOptions()->SetWordDelims(QStringLiteral(" '/*(),=;:\t"));
  form->addRow(QStringLiteral("Parameters:"), memParams);

  acTestConn = new QAction(QStringLiteral("Test Connection"), this);
  acTestConn->setObjectName(QStringLiteral("acTestConn"));
  btTestConn = new QPushButton(QStringLiteral("Test Connection"), this);
  btTestConn->setObjectName(QStringLiteral("btTestConn"));
  btTestConn->setAutoDefault(false);
  btOK = new QPushButton(QStringLiteral("OK"), this);
  btOK->setObjectName(QStringLiteral("btOK"));
  // Only OK is a default button; the others have autoDefault off, so Enter accepts the dialog even
  // while one of them has the focus.
  btOK->setDefault(true);
  btCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btCancel->setObjectName(QStringLiteral("btCancel"));
  btCancel->setAutoDefault(false);
  auto *buttons = new QHBoxLayout;
  buttons->addWidget(btTestConn);
  buttons->addStretch(1);
  buttons->addWidget(btOK);
  buttons->addWidget(btCancel);
  form->addRow(buttons);
  root->addWidget(body, 1);

  loTreePB = new TProgressStrip(this);
  loTreePB->setObjectName(QStringLiteral("loTreePB"));
  loTreePB->setFixedHeight(4);
  loTreePB->setVisible(false);
  root->addWidget(loTreePB);
  // The animation counts from 0 to 100 over 10000 ms and loops without end (-1), so the strip
  // sweeps again and again during a test. setShowProgressBar starts and stops it.
  FPass = new QVariantAnimation(this);
  FPass->setStartValue(0);
  FPass->setEndValue(100);
  FPass->setDuration(10000);
  FPass->setLoopCount(-1);
  connect(FPass, &QVariantAnimation::valueChanged, loTreePB, [this](const QVariant &v) { loTreePB->SetProgress(v.toInt()); });

  connect(edName, &QLineEdit::textChanged, this, &TfrmConnection::edNameChange);
  connect(edPassword, &QLineEdit::textChanged, this, &TfrmConnection::updateActions);
  connect(cbDriver, &QComboBox::currentIndexChanged, this, &TfrmConnection::updateActions);
  connect(acShowPassword, &QAction::toggled, this, [this](bool shown) {
    edPassword->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
  });
  connect(acTestConn, &QAction::triggered, this, &TfrmConnection::acTestConnExecute);
  // The button mirrors the action's enabled state, and its click triggers the action, so both go
  // through acTestConnExecute.
  connect(acTestConn, &QAction::changed, this, [this] { btTestConn->setEnabled(acTestConn->isEnabled()); });
  connect(btTestConn, &QPushButton::clicked, acTestConn, &QAction::trigger);
  connect(btConfigDrivers, &QPushButton::clicked, this, &TfrmConnection::btConfigDriversClick);
  connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
  // finished is delivered on the dialog's thread, so onTestDone may touch widgets even though the
  // test ran on a pool thread.
  connect(&FConnTask, &QFutureWatcher<TConnTestOutcome>::finished, this, &TfrmConnection::onTestDone);
  resize(450, 480);
  // Called once at the end so the initial state holds: no driver selected yet, so the test is
  // disabled.
  updateActions();
}

TfrmConnection::~TfrmConnection() {
  // A running test owns only its own connection; its result has nobody to go to any more.
  FConnTask.disconnect(this);
}

void TfrmConnection::edNameChange(const QString &text) {
  // The name may not contain '>'. Each typed or pasted '>' is removed and the caret is moved back
  // by the number removed before it. For example, "ab>c" with the caret at 3 becomes "abc" with
  // the caret at 2.
  if (!text.contains(u'>')) return;
  const int caret = edName->cursorPosition();
  const int before = int(text.left(caret).count(u'>'));
  QString clean = text;
  clean.remove(u'>');
  // setText emits textChanged again, but the cleaned text has no '>', so that nested call returns
  // at once.
  edName->setText(clean);
  edName->setCursorPosition(caret - before);
}

void TfrmConnection::updateActions() {
  acShowPassword->setEnabled(!edPassword->text().isEmpty());
  // An emptied password also turns "Show" off, so the next password typed starts hidden.
  if (edPassword->text().isEmpty() && acShowPassword->isChecked()) acShowPassword->setChecked(false);
  // A test needs a selected driver and no running test.
  acTestConn->setEnabled(cbDriver->currentIndex() >= 0 && !FConnectionInProgress);
  btTestConn->setEnabled(acTestConn->isEnabled());
}

void TfrmConnection::FillDriverList() {
  // Blocks currentIndexChanged while the list is cleared and refilled, so updateActions does not
  // run on each step. It is called once at the end instead.
  QSignalBlocker block(cbDriver);
  cbDriver->clear();
  // Drivers.ini as it is on disk now: the editor may just have changed it.
  const QString drivers = FManager->driverDefsPath();
  // With no Drivers.ini path, the items come from the manager itself; otherwise the file's
  // sections are read again from disk.
  cbDriver->addItems(drivers.isEmpty() ? ConnectionDriverItems(*FManager)
                                       : ConnectionDriverItems(IniFile(drivers).sections()));
  cbDriver->setCurrentIndex(-1);
  updateActions();
}

void TfrmConnection::Prepare(int AAction, const QString &AConnectionPath) {
  FAction = AAction;
  // The path is kept only when editing; a new connection hands SaveConnection an empty path.
  FConnectionPath = AAction == 1 ? AConnectionPath : QString();
  FDriversIniWasChanged = false;
  FillDriverList();
  edName->clear();
  edServer->setText(QStringLiteral("localhost"));
  edPort->clear();
  edUser->clear();
  edPassword->clear();
  acShowPassword->setChecked(false);
  edDatabase->clear();
  memParams->clear();
  if (FAction == 0) {
    setWindowTitle(QStringLiteral("New Connection"));
  } else {
    // Takes the text after the last tree separator; "RDBMS > name" gives "name".
    const QString name = FConnectionPath.mid(FConnectionPath.lastIndexOf(QLatin1String(kTreeSeparator)) + 3);
    setWindowTitle(QStringLiteral("Edit Connection: ") + name);
    QStringList items;
    for (int i = 0; i < cbDriver->count(); ++i) items << cbDriver->itemText(i);
    const TConnectionDef d = ReadConnectionDef(*FManager, name, items);
    edName->setText(name);
    // A driver that is no longer in the list gives indexOf -1, which leaves no driver selected.
    cbDriver->setCurrentIndex(d.DriverItem.isEmpty() ? -1 : items.indexOf(d.DriverItem));
    edServer->setText(d.Server);
    edPort->setText(d.Port);
    edUser->setText(d.User);
    edPassword->setText(d.Password);
    edDatabase->setText(d.Database);
    memParams->setPlainText(d.Params.join(u'\n'));
  }
  updateActions();
  edName->setFocus(Qt::OtherFocusReason);
}

bool TfrmConnection::Execute(int AAction, const QString &AConnectionPath) {
  Prepare(AAction, AConnectionPath);
  KxPrepareDialogShowing(this);
  return exec() == QDialog::Accepted;
}

void TfrmConnection::showEvent(QShowEvent *e) {
  QDialog::showEvent(e);
  edName->setFocus(Qt::ActiveWindowFocusReason);
}

TConnectionDef TfrmConnection::Definition() const {
  TConnectionDef d;
  d.Name = edName->text();
  d.DriverItem = cbDriver->currentIndex() >= 0 ? cbDriver->currentText() : QString();
  d.Server = edServer->text();
  d.Port = edPort->text();
  d.User = edUser->text();
  d.Password = edPassword->text();
  d.Database = edDatabase->text();
  const QString params = memParams->toPlainText();
  // An empty memo gives an empty list rather than a list holding one empty line, which is what
  // split would return.
  d.Params = params.isEmpty() ? QStringList() : params.split(u'\n');
  return d;
}

void TfrmConnection::btConfigDriversClick() {
  // The file editor is created on first use and then reused. Its save guard asks
  // FActions->CanReloadFDManager().
  if (!FDriversEditor) {
    FDriversEditor = new TfrmTextFile(this);
    FDriversEditor->SetSaveGuard([this] { return FActions->CanReloadFDManager(); });
  }
  // When Drivers.ini was saved, the list is rebuilt. The changed flag makes the next test of a
  // bracketed driver reload the driver settings first.
  if (FDriversEditor->Execute(FManager->driverDefsPath())) {
    FillDriverList();
    FDriversIniWasChanged = true;
  }
  // The selection is cleared whether or not the editor saved.
  cbDriver->setCurrentIndex(-1);
}

void TfrmConnection::setShowProgressBar(bool show) {
  FShowProgressBar = show;
  loTreePB->setVisible(show);
  if (show) FPass->start();
  else FPass->stop();
}

void TfrmConnection::acTestConnExecute() {
  if (FConnectionInProgress || cbDriver->currentIndex() < 0) return;
  const TConnectionDef def = Definition();
  // Only bracketed (Drivers.ini) drivers depend on the file. The flag is cleared only after a
  // reload, so when a reload is not allowed now, the next test tries again.
  if (def.DriverItem.startsWith(u'[') && FDriversIniWasChanged && FActions->CanReloadFDManager()) {
    FActions->ReloadFDManager();
    FDriversIniWasChanged = false;
  }
  // The parameters are resolved here, on the dialog's thread, and captured by value, so the worker
  // uses its own copy.
  const dal::ConnParams params = FManager->resolveTypedParams(ConnectionTestParams(def));
  // The flag is set before updateActions so the test action is disabled while the task runs, and
  // done, reject and closeEvent refuse to close.
  FConnectionInProgress = true;
  updateActions();
  setShowProgressBar(true);
  FConnTask.setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [params] { return RunConnectionTest(params); }));
}

void TfrmConnection::onTestDone() {
  // The result is read only after finished, so it is already available.
  FLastOutcome = FConnTask.result();
  setShowProgressBar(false);
  FConnectionInProgress = false;
  updateActions();
  // The message is shown before the signal, so a listener of testFinished sees the outcome after
  // the user has been told.
  FActions->ShowMessage(FLastOutcome.Text, FLastOutcome.Ok ? TKxMsgDlgType::Information : TKxMsgDlgType::Error);
  emit testFinished(FLastOutcome.Ok, FLastOutcome.Text);
}

void TfrmConnection::done(int r) {
  // During a test every way of closing is refused. With OK, a refused SaveConnection also keeps
  // the dialog open with its boxes unchanged.
  if (FConnectionInProgress) return;
  if (r == QDialog::Accepted && !FActions->SaveConnection(Definition(), FConnectionPath)) return;
  QDialog::done(r);
}

void TfrmConnection::reject() {
  if (FConnectionInProgress) return;
  QDialog::reject();
}

void TfrmConnection::closeEvent(QCloseEvent *e) {
  if (FConnectionInProgress) {
    e->ignore();
    return;
  }
  QDialog::closeEvent(e);
}

void AttachConnectionEditor(TfrmQRV &AWindow, std::function<QString()> ARunningQueryCaption) {
  auto *conns = AWindow.findChild<TConnectionActions *>(QStringLiteral("connectionActions"));
  if (!conns) return;
  // An empty caption function leaves the existing one in place.
  if (ARunningQueryCaption) conns->RunningQueryCaption = std::move(ARunningQueryCaption);
  // The editor is made on first use and lives as long as the window.
  conns->ShowEditor = [w = &AWindow, conns](int AAction, const QString &APath) {
    // The editor is found by the object name its constructor sets, so one instance is created and
    // then reused for every showing.
    auto *dlg = w->findChild<TfrmConnection *>(QStringLiteral("frmConnection"));
    if (!dlg) dlg = new TfrmConnection(conns, conns->Manager(), w);
    return dlg->Execute(AAction, APath);
  };
  conns->AskDatabaseName = [](QString &AName) {
    // The same '>' character that the name box strips is passed on to the question dialog.
    return InputQueryDlg(QStringLiteral("Add Database"), QStringLiteral("Database Name:"), AName, u'>');
  };
}

}  // namespace qrv
