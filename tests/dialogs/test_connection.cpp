// The connection editor driven through its widgets, offscreen: filling and reading the boxes, OK writing
// the definition, the test against each real server, and closing refused while a test runs.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <memory>

#include "dal/conn_manager.h"
#include "dialogs/connection.h"
#include "dialogs/textfile.h"
#include "testsupport.h"
#include "tree/connectionactions.h"
#include "tree/treecontroller.h"
#include "tree/treestore_fixture.h"
#include "util/inifile.h"

using namespace qrv;

namespace {

// Each test gets a temporary folder holding Drivers.ini and Connections.ini, a manager that has
// loaded both, a tree synced with them, a controller, and connection actions whose message boxes
// are recorded. The dialog is built last because it needs the actions and the manager.
class ConnectionDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // PG_local is a virtual driver based on PG; the lines end in CRLF.
    write("Drivers.ini", "[PG_local]\r\nBaseDriverID=PG\r\n");
    // The values are chosen to be awkward: an apostrophe in the user, '=' and ';' in the password,
    // and three keys outside the fixed fields that must end up in the parameters box.
    write("Connections.ini",
          "[Shop]\r\nDriverID=PG_local\r\nServer=db1\r\nPort=6543\r\nUser_Name=O'Neil\r\nPassword=a=b;c=d\r\n"
          "Database=shop\r\nApplicationName=Quorvane test\r\nLoginTimeout=7\r\noptions=-c search_path=x\r\n");
    manager.loadDriverDefs(dir.filePath("Drivers.ini"));
    manager.loadConnectionDefs(dir.filePath("Connections.ini"));
    // The tree is synced here so that Prepare can find the connection by a full name such as
    // "PostgreSQL > Shop".
    SyncTreeWithConnectionDefs(tree.store(), dir.filePath("Drivers.ini"), dir.filePath("Connections.ini"));
    controller = std::make_unique<TTreeController>(&tree.store());
    actions = std::make_unique<TConnectionActions>(&tree.store(), controller.get(), &manager);
    // Every message is recorded with its type and answered with mrYes, so no modal box stops the
    // test.
    actions->Message = [this](const QString &text, TKxMsgDlgType type, TKxMsgDlgButtonSet, int) {
      messages << text;
      types << type;
      return int(mrYes);
    };
    dlg = std::make_unique<TfrmConnection>(actions.get(), &manager);
  }
  void write(const QString &name, const QByteArray &text) {
    // The bytes are written exactly as given, so the CRLF endings above reach the file unchanged.
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
  }
  template <class T>
  T *child(const char *name) {
    T *w = dlg->findChild<T *>(QString::fromLatin1(name));
    // EXPECT rather than ASSERT: a missing widget marks the test failed, and null is still
    // returned to the caller.
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  QLineEdit *edit(const char *name) { return child<QLineEdit>(name); }
  void selectDriver(const QString &item) {
    auto *cb = child<QComboBox>("cbDriver");
    // Items are matched by their shown text: built-in drivers by name such as "PostgreSQL",
    // virtual ones in brackets such as "[PG_local]".
    const int i = cb->findText(item);
    ASSERT_GE(i, 0) << item.toStdString();
    cb->setCurrentIndex(i);
  }
  // Presses Test Connection and lets the test end; the dialog stays usable afterwards.
  TConnTestOutcome runTest() {
    // The spy exists before the click, so a test that finishes at once is still counted.
    QSignalSpy done(dlg.get(), &TfrmConnection::testFinished);
    child<QPushButton>("btTestConn")->click();
    EXPECT_TRUE(dlg->ConnectionInProgress());
    while (done.isEmpty()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 100);
    EXPECT_FALSE(dlg->ConnectionInProgress());
    EXPECT_TRUE(child<QPushButton>("btTestConn")->isEnabled());
    return dlg->LastTestOutcome();
  }

  QTemporaryDir dir;
  qrvtest::TreeDb tree;
  dal::ConnectionManager manager;
  std::unique_ptr<TTreeController> controller;
  std::unique_ptr<TConnectionActions> actions;
  std::unique_ptr<TfrmConnection> dlg;
  QStringList messages;
  QList<TKxMsgDlgType> types;
};

TEST_F(ConnectionDialogTest, OpeningAndOkRoundTripEveryValue) {
  // A snapshot of the section is taken so that OK with nothing changed can be shown to write back
  // the same values.
  const QStringList before = IniFile(dir.filePath("Connections.ini")).sectionValues("Shop");
  // Mode 1 edits the connection named by the tree path; the title and the name box show only the
  // last part, "Shop".
  dlg->Prepare(1, "PostgreSQL > Shop");
  EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Edit Connection: Shop"));
  EXPECT_EQ(edit("edName")->text(), QStringLiteral("Shop"));
  // A virtual driver is listed in brackets.
  EXPECT_EQ(child<QComboBox>("cbDriver")->currentText(), QStringLiteral("[PG_local]"));
  EXPECT_EQ(edit("edServer")->text(), QStringLiteral("db1"));
  EXPECT_EQ(edit("edPort")->text(), QStringLiteral("6543"));
  EXPECT_EQ(edit("edUser")->text(), QStringLiteral("O'Neil"));
  EXPECT_EQ(edit("edPassword")->text(), QStringLiteral("a=b;c=d"));
  EXPECT_EQ(edit("edDatabase")->text(), QStringLiteral("shop"));
  // The keys that have no box of their own appear as lines in file order, with '\n' in place of
  // the file's CRLF.
  EXPECT_EQ(child<QPlainTextEdit>("memParams")->toPlainText(),
            QStringLiteral("ApplicationName=Quorvane test\nLoginTimeout=7\noptions=-c search_path=x"));

  // Calling done(Accepted) runs the OK path without a button click.
  dlg->done(QDialog::Accepted);
  EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
  EXPECT_EQ(dlg->result(), int(QDialog::Accepted));
  EXPECT_EQ(IniFile(dir.filePath("Connections.ini")).sectionValues("Shop"), before);
  // After OK the tree's current item is the edited connection.
  EXPECT_EQ(controller->CurrTreeId().FullName, QStringLiteral("PostgreSQL > Shop"));
}

TEST_F(ConnectionDialogTest, ANewConnectionStartsEmptyAndTheNameLosesArrows) {
  dlg->Prepare(1, "PostgreSQL > Shop");
  // Preparing a new connection right after an edit checks that the fields from Shop are cleared.
  dlg->Prepare(0, QString());
  EXPECT_EQ(dlg->windowTitle(), QStringLiteral("New Connection"));
  EXPECT_EQ(edit("edName")->text(), QString());
  EXPECT_EQ(child<QComboBox>("cbDriver")->currentIndex(), -1);
  // A new connection starts with localhost as the server rather than with an empty box.
  EXPECT_EQ(edit("edServer")->text(), QStringLiteral("localhost"));
  EXPECT_EQ(edit("edPassword")->text(), QString());
  EXPECT_EQ(child<QPlainTextEdit>("memParams")->toPlainText(), QString());
  // Without a driver there is nothing to test.
  EXPECT_FALSE(child<QPushButton>("btTestConn")->isEnabled());

  dlg->show();
  edit("edName")->setFocus();
  // The '>' typed in the middle is dropped; it is the character used between levels in tree names
  // such as "PostgreSQL > Shop".
  QTest::keyClicks(edit("edName"), "ab>cd");
  EXPECT_EQ(edit("edName")->text(), QStringLiteral("abcd"));

  // The eye button works only while the password box holds text.
  auto *eye = child<QAction>("acShowPassword");
  EXPECT_FALSE(eye->isEnabled());
  edit("edPassword")->setText("secret");
  EXPECT_TRUE(eye->isEnabled());
  child<QToolButton>("sbShowPassword")->click();
  EXPECT_EQ(edit("edPassword")->echoMode(), QLineEdit::Normal);
  child<QToolButton>("sbShowPassword")->click();
  EXPECT_EQ(edit("edPassword")->echoMode(), QLineEdit::Password);

  // OK without a driver stays open with the reason.
  child<QPushButton>("btOK")->click();
  EXPECT_TRUE(dlg->isVisible());
  // value(0) gives an empty string when no message arrived, so that case fails the comparison
  // instead of reading past the end of the list.
  EXPECT_EQ(messages.value(0), QStringLiteral("Please select a driver"));
  dlg->hide();
}

TEST_F(ConnectionDialogTest, ClosingIsRefusedWhileATestRuns) {
  // A server that refuses at once: the test still runs on the pool and ends through the event loop.
  dlg->Prepare(0, QString());
  selectDriver("PostgreSQL");
  edit("edServer")->setText("127.0.0.1");
  // Port 1 on the loopback address is expected to have nothing listening, so the attempt fails
  // quickly while still going through the whole asynchronous path.
  edit("edPort")->setText("1");
  dlg->show();
  // The spy is set up before the click so the end of the test cannot be missed.
  QSignalSpy done(dlg.get(), &TfrmConnection::testFinished);
  child<QPushButton>("btTestConn")->click();
  ASSERT_TRUE(dlg->ConnectionInProgress());
  EXPECT_TRUE(dlg->ShowProgressBar());
  EXPECT_FALSE(child<QPushButton>("btTestConn")->isEnabled());
  // Esc, the close box, Cancel and OK all leave it open.
  QTest::keyClick(dlg.get(), Qt::Key_Escape);
  EXPECT_TRUE(dlg->isVisible());
  // close() returns false when the close is refused.
  EXPECT_FALSE(dlg->close());
  child<QPushButton>("btCancel")->click();
  child<QPushButton>("btOK")->click();
  EXPECT_TRUE(dlg->isVisible());
  while (done.isEmpty()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 100);
  // The first argument of testFinished is the success flag; it must be false here.
  EXPECT_FALSE(done.at(0).at(0).toBool());
  EXPECT_FALSE(dlg->ShowProgressBar());
  ASSERT_FALSE(messages.isEmpty());
  EXPECT_EQ(types.back(), TKxMsgDlgType::Error);
  // The error shown to the user must not carry the "[FireDAC]" prefix.
  EXPECT_FALSE(messages.back().contains("[FireDAC]"));
  // Once it has ended Esc closes the dialog.
  QTest::keyClick(dlg.get(), Qt::Key_Escape);
  EXPECT_FALSE(dlg->isVisible());
}

TEST_F(ConnectionDialogTest, ConfigureEditsDriversIniAndTheNewVirtualDriverCanBeUsed) {
  dlg->Prepare(0, QString());
  dlg->show();
  selectDriver("PostgreSQL");
  // The driver settings editor comes up on Drivers.ini; a virtual driver is added and saved.
  QString editedFile;
  // The driver editor runs modally inside the click below, so a 10 ms timer, which keeps firing
  // inside the modal loop, finds the editor and works it.
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto *ed = qobject_cast<TfrmTextFile *>(QApplication::activeModalWidget());
    if (!ed) return;
    poll.stop();
    editedFile = ed->Filename();
    auto *mem = ed->findChild<QPlainTextEdit *>(QStringLiteral("memFile"));
    ASSERT_NE(mem, nullptr);
    // A virtual driver Fire_local based on FB is added to the end of the file.
    mem->setPlainText(mem->toPlainText() + QStringLiteral("\n[Fire_local]\nBaseDriverID=FB\n"));
    ed->findChild<QPushButton *>(QStringLiteral("btSave"))->click();
    // If saving does not close the editor, it is rejected so that the click returns.
    if (ed->isVisible()) ed->done(QDialog::Rejected);
  });
  poll.start();
  child<QPushButton>("btConfigDrivers")->click();
  EXPECT_EQ(editedFile, dir.filePath("Drivers.ini"));
  EXPECT_TRUE(dlg->DriversIniWasChanged());
  auto *cb = child<QComboBox>("cbDriver");
  // After the driver list is reloaded nothing is selected, and the virtual drivers come first in
  // file order.
  EXPECT_EQ(cb->currentIndex(), -1);
  EXPECT_EQ(cb->itemText(0), QStringLiteral("[PG_local]"));
  EXPECT_EQ(cb->itemText(1), QStringLiteral("[Fire_local]"));

  edit("edName")->setText("Via virtual");
  selectDriver("[Fire_local]");
  child<QPushButton>("btOK")->click();
  EXPECT_FALSE(dlg->isVisible()) << messages.join("\n").toStdString();
  // The file stores the driver ID without the brackets used in the list.
  EXPECT_EQ(IniFile(dir.filePath("Connections.ini")).readString("Via virtual", "DriverID"),
            QStringLiteral("Fire_local"));
  // The new connection is filed under Firebird, the base driver of Fire_local.
  EXPECT_EQ(controller->CurrTreeId().FullName, QStringLiteral("Firebird > Via virtual"));
}

struct ServerCase {
  const char *name;
  const char *driverItem;
  // For example "PG" gives the keys QRV_PG_HOST, QRV_PG_PORT and so on.
  const char *prefix;   // of the servers.env keys
  const char *params;   // further lines
  // Most cases only require a '.'; the ODBC case requires "PostgreSQL", since it reaches the
  // PostgreSQL server.
  const char *version;  // what the server version text holds
};

class ConnectionDialogServerTest : public ConnectionDialogTest, public ::testing::WithParamInterface<ServerCase> {};

TEST_P(ConnectionDialogServerTest, TestShowsTheServerVersionAndAWrongPasswordTheServerError) {
  const ServerCase &c = GetParam();
  const QString p = QString::fromLatin1(c.prefix);
  const QString host = qrvtest::ServerEnv(("QRV_" + p + "_HOST").toLatin1().constData());
  // Without a host for this prefix the case is skipped, not failed.
  if (host.isEmpty()) GTEST_SKIP() << "no test server settings; run scripts/test-servers.sh start";
  QString params = QString::fromLatin1(c.params);
  // %ODBC% is replaced by the name of the ODBC driver taken from the server settings.
  if (params.contains("%ODBC%")) {
    const QString drv = qrvtest::ServerEnv("QRV_ODBC_PG_DRIVER");
    ASSERT_FALSE(drv.isEmpty());
    params.replace("%ODBC%", drv);
  }
  dlg->Prepare(0, QString());
  selectDriver(QString::fromLatin1(c.driverItem));
  edit("edServer")->setText(host);
  edit("edPort")->setText(qrvtest::ServerEnv(("QRV_" + p + "_PORT").toLatin1().constData()));
  edit("edUser")->setText(qrvtest::ServerEnv(("QRV_" + p + "_USER").toLatin1().constData()));
  edit("edPassword")->setText(qrvtest::ServerEnv(("QRV_" + p + "_PASSWORD").toLatin1().constData()));
  edit("edDatabase")->setText(qrvtest::ServerEnv(("QRV_" + p + "_DB").toLatin1().constData()));
  child<QPlainTextEdit>("memParams")->setPlainText(params);

  const TConnTestOutcome ok = runTest();
  EXPECT_TRUE(ok.Ok) << ok.Text.toStdString();
  EXPECT_TRUE(ok.Text.startsWith("Connection successful!\nClient version: ")) << ok.Text.toStdString();
  // section(…, 1) keeps the text after the first separator: "…\nServer version: PostgreSQL 16.4"
  // gives "PostgreSQL 16.4".
  const QString server = ok.Text.section("\nServer version: ", 1);
  EXPECT_TRUE(server.contains(QString::fromLatin1(c.version), Qt::CaseInsensitive)) << ok.Text.toStdString();
  bool dotted = false;  // a version such as "16.4"
  // The bound i + 2 < size keeps all three reads inside the string while looking for a digit, a
  // dot and a digit in a row.
  for (int i = 0; i + 2 < server.size(); ++i)
    dotted = dotted || (server[i].isDigit() && server[i + 1] == u'.' && server[i + 2].isDigit());
  EXPECT_TRUE(dotted) << ok.Text.toStdString();
  EXPECT_EQ(types.back(), TKxMsgDlgType::Information);
  // The success text is also what the user was shown, as an Information message.
  EXPECT_EQ(messages.back(), ok.Text);

  // The same settings with a bad password must fail, with an Error message and a non-empty reason.
  edit("edPassword")->setText("wrong-password");
  const TConnTestOutcome bad = runTest();
  EXPECT_FALSE(bad.Ok);
  EXPECT_FALSE(bad.Text.isEmpty());
  EXPECT_EQ(types.back(), TKxMsgDlgType::Error);

  // OK writes what was typed, the parameter lines included, and the tree gets the connection.
  edit("edPassword")->setText(qrvtest::ServerEnv(("QRV_" + p + "_PASSWORD").toLatin1().constData()));
  edit("edName")->setText(QStringLiteral("My ") + c.name);
  dlg->done(QDialog::Accepted);
  const IniFile ini(dir.filePath("Connections.ini"));
  EXPECT_EQ(ini.readString(QStringLiteral("My ") + c.name, "Port"), edit("edPort")->text());
  EXPECT_TRUE(manager.hasDefinition(QStringLiteral("My ") + c.name));
  dal::DbError err;
  // Opening by name through the manager shows that the saved definition is complete enough to
  // connect.
  EXPECT_TRUE(manager.openConnection(QStringLiteral("My ") + c.name, QString(), &err)) << err.message.toStdString();
}

const ServerCase kServers[] = {
    {"PostgreSQL", "PostgreSQL", "PG", "ApplicationName=Quorvane test", "."},
    {"MariaDB", "MySQL", "MY", "", "."},
    {"Firebird", "Firebird", "FB", "CharacterSet=UTF8", "."},
    {"ODBC", "ODBC", "PG", "ODBCDriver=%ODBC%", "PostgreSQL"},
};
// Each instance is named after its case, for example
// Servers/ConnectionDialogServerTest.…/PostgreSQL.
INSTANTIATE_TEST_SUITE_P(Servers, ConnectionDialogServerTest, ::testing::ValuesIn(kServers),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
