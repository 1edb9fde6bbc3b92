// A new user adds a connection to a real server (PostgreSQL, MariaDB, Firebird, ODBC): the whole main
// window on a fresh settings directory, New Connection from the window's commands, the editor filled and
// tested, OK, the offer to read the connection answered Yes, and the new connection's database shown and
// opened in the tree.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "core/actions.h"
#include "core/application.h"
#include "core/apppaths.h"
#include "core/datamodule.h"
#include "core/mainwindow.h"
#include "core/treewiring.h"
#include "dialogs/connection.h"
#include "library/kxmessagedlg.h"
#include "support/journey.h"
#include "testsupport.h"
#include "tree/treecontroller.h"
#include "tree/treeview.h"
#include "tree/treeviewmodel.h"
#include "util/inifile.h"

using namespace qrv;

namespace {

// Answers the modal windows that come up, one step after another: each step waits until its window is
// the active modal one, then acts on it.
class ModalScript : public QObject {
 public:
  struct Step {
    std::function<bool(QWidget *)> ready;
    std::function<void(QWidget *)> act;
  };
  explicit ModalScript(QList<Step> steps) : steps_(std::move(steps)) {
    timer_.setInterval(10);
    connect(&timer_, &QTimer::timeout, this, [this] {
      if (done() || busy_) return;
      QWidget *m = QApplication::activeModalWidget();
      if (!m || !steps_[next_].ready(m)) return;
      busy_ = true;
      const int step = next_++;
      steps_[step].act(m);
      busy_ = false;
    });
    timer_.start();
  }
  bool done() const { return next_ >= steps_.size(); }
  int next() const { return next_; }

 private:
  QList<Step> steps_;
  int next_ = 0;
  bool busy_ = false;
  QTimer timer_;
};

bool isMessage(QWidget *w, const QString &start) {
  auto *d = qobject_cast<TfMessageDlg *>(w);
  return d && d->isVisible() && d->Message().startsWith(start);
}

struct JourneyServer {
  const char *name;
  const char *driverItem;
  const char *rdbms;
  const char *prefix;  // of the servers.env keys
  const char *params;  // further parameter lines; %ODBC% is the ODBC driver of PostgreSQL
};

class ConnectionJourney : public ::testing::TestWithParam<JourneyServer>, protected qrvtest::JourneyWindow {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(qrvtest::UseDeliveredProgramFolder(prog));
    SetExceptionDisplayHook([this](const QString &t) { shownErrors << t; });
  }
  void TearDown() override {
    window.reset();
    dm.reset();
    SetExceptionDisplayHook(nullptr);
    SetProgramFolderForTesting(QString());
  }
  void start() {
    ASSERT_NO_FATAL_FAILURE(Create(false));
    AttachConnectionEditor(*window);
    window->show();
    grid = window->findChild<TTreeView *>(QStringLiteral("grTree"));
    ASSERT_NE(grid, nullptr);
  }
  void waitForRefresh() { ASSERT_NO_FATAL_FAILURE(qrvtest::WaitForTreeRefresh(tree)); }
  QStringList shownPaths() const {
    QStringList out;
    for (int r = 0; r < grid->RowCount(); ++r)
      out << grid->TreeModel()->index(r, 0).data(TTreeViewModel::FullNameRole).toString();
    return out;
  }

  qrvtest::TempConfigHome home;
  QTemporaryDir prog;
  TTreeView *grid = nullptr;
  QStringList shownErrors;
};

TEST_P(ConnectionJourney, NewUserAddsAConnectionTestsItAndBrowsesIt) {
  const JourneyServer &srv = GetParam();
  const QString p = QString::fromLatin1(srv.prefix);
  auto env = [&p](const char *key) { return qrvtest::ServerEnv(("QRV_" + p + "_" + key).toLatin1().constData()); };
  const QString host = env("HOST");
  if (host.isEmpty()) GTEST_SKIP() << "no test server settings; run scripts/test-servers.sh start";
  QString params = QString::fromLatin1(srv.params);
  params.replace(QStringLiteral("%ODBC%"), qrvtest::ServerEnv("QRV_ODBC_PG_DRIVER"));
  start();
  waitForRefresh();  // the demo connection is read at first start

  QAction *newConn = window->AL()->acNewConnection;
  window->AL()->UpdateAll();
  ASSERT_TRUE(newConn->isEnabled());

  const QString name = QStringLiteral("Jo's ") + srv.name;
  QString testResult;
  auto field = [](QWidget *d, const char *n) { return d->findChild<QLineEdit *>(QString::fromLatin1(n)); };
  ModalScript script({
      // The editor: a name, the driver, the server's settings, then Test Connection.
      {[](QWidget *w) { return qobject_cast<TfrmConnection *>(w) != nullptr; },
       [&](QWidget *w) {
         EXPECT_EQ(w->windowTitle(), QStringLiteral("New Connection"));
         QTest::keyClicks(field(w, "edName"), name);
         auto *cb = w->findChild<QComboBox *>(QStringLiteral("cbDriver"));
         cb->setCurrentIndex(cb->findText(QString::fromLatin1(srv.driverItem)));
         field(w, "edServer")->setText(host);
         field(w, "edPort")->setText(env("PORT"));
         field(w, "edUser")->setText(env("USER"));
         QTest::keyClicks(field(w, "edPassword"), env("PASSWORD"));
         field(w, "edDatabase")->setText(env("DB"));
         w->findChild<QPlainTextEdit *>(QStringLiteral("memParams"))->setPlainText(params);
         w->findChild<QPushButton *>(QStringLiteral("btTestConn"))->click();
         // While the test runs Esc does not close the editor.
         QTest::keyClick(w, Qt::Key_Escape);
         EXPECT_TRUE(w->isVisible());
       }},
      // The result of the test.
      {[](QWidget *w) { return qobject_cast<TfMessageDlg *>(w) != nullptr; },
       [&](QWidget *w) {
         auto *d = static_cast<TfMessageDlg *>(w);
         testResult = d->Message();
         d->findChild<QPushButton *>(QStringLiteral("btOK"))->click();
       }},
      // Back in the editor: OK.
      {[](QWidget *w) {
         auto *c = qobject_cast<TfrmConnection *>(w);
         return c && !c->ConnectionInProgress();
       },
       [](QWidget *w) { w->findChild<QPushButton *>(QStringLiteral("btOK"))->click(); }},
      // Read the connection now? Yes.
      {[](QWidget *w) { return isMessage(w, QStringLiteral("Would you like to update database tree items for")); },
       [](QWidget *w) { w->findChild<QPushButton *>(QStringLiteral("btYes"))->click(); }},
  });
  newConn->trigger();
  EXPECT_TRUE(script.done()) << "stopped before step " << script.next();
  EXPECT_TRUE(testResult.contains(QStringLiteral("Connection successful!"))) << testResult.toStdString();
  EXPECT_TRUE(testResult.contains(QStringLiteral("Server version: "))) << testResult.toStdString();

  // The definition is on disk, readable by its owner only.
  const QString ini = SettingsDir() + QStringLiteral("Connections.ini");
  EXPECT_EQ(IniFile(ini).readString(name, QStringLiteral("Server")), host);
  EXPECT_EQ(QFile::permissions(ini) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());

  // The connection is read and its database shows below it; a click on the chevron opens it.
  const QString connPath = QString::fromLatin1(srv.rdbms) + QStringLiteral(" > ") + name;
  waitForRefresh();
  QStringList shown = shownPaths();
  ASSERT_TRUE(shown.contains(connPath)) << shown.join("\n").toStdString();
  int row = -1;
  for (int r = 0; r < shown.size() && row < 0; ++r)
    if (shown[r].startsWith(connPath + QStringLiteral(" > "))) row = r;
  ASSERT_GE(row, 0) << shown.join("\n").toStdString();
  const QString dbPath = shown[row];
  const int before = grid->RowCount();
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->ExpanderRect(row).center());
  EXPECT_GT(grid->RowCount(), before);
  bool opened = false;
  for (const QString &s : shownPaths()) opened = opened || s.startsWith(dbPath + QStringLiteral(" > "));
  EXPECT_TRUE(opened) << shownPaths().join("\n").toStdString();
  EXPECT_TRUE(shownErrors.isEmpty()) << shownErrors.join("\n").toStdString();

  // The next start finds the connection again, from the file.
  window.reset();
  dm.reset();
  start();
  EXPECT_TRUE(shownPaths().contains(connPath));
}

const JourneyServer kJourneyServers[] = {
    {"PostgreSQL", "PostgreSQL", "PostgreSQL", "PG", ""},
    {"MariaDB", "MySQL", "MySQL", "MY", ""},
    {"Firebird", "Firebird", "Firebird", "FB", "CharacterSet=UTF8"},
    {"ODBC", "ODBC", "ODBC", "PG", "ODBCDriver=%ODBC%"},
};
INSTANTIATE_TEST_SUITE_P(Servers, ConnectionJourney, ::testing::ValuesIn(kJourneyServers),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
