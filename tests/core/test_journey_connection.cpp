// A new user adds a connection to a real PostgreSQL server: the whole main window on a fresh settings
// directory, New Connection from the window's commands, the editor filled and tested, OK, the offer to
// read the connection answered Yes, and the new connection's databases shown and opened in the tree.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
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
#include "testsupport.h"
#include "tree/treecontroller.h"
#include "tree/treeview.h"
#include "tree/treeviewmodel.h"
#include "util/inifile.h"

using namespace qrv;

namespace {

const QStringList kDelivered = {"qrv.db", "Keywords.ini", "Functions.ini", "Drivers.ini", "Connections.ini",
                                "QuorvaneDemo.db"};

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

class ConnectionJourney : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(prog.isValid());
    for (const QString &f : kDelivered)
      ASSERT_TRUE(QFile::copy(qrvtest::BinDir() + "/" + f, prog.filePath(f))) << f.toStdString();
    SetProgramFolderForTesting(prog.path());
    SetExceptionDisplayHook([this](const QString &t) { shownErrors << t; });
  }
  void TearDown() override {
    window.reset();
    dm.reset();
    SetExceptionDisplayHook(nullptr);
    SetProgramFolderForTesting(QString());
  }
  void start() {
    dm = std::make_unique<TDM>();
    ASSERT_TRUE(dm->DataModuleCreate());
    window = std::make_unique<TfrmQRV>(dm->FSettingsINI.get());
    tree = AttachTree(*window, *dm);
    AttachConnectionEditor(*window);
    window->show();
    grid = window->findChild<TTreeView *>(QStringLiteral("grTree"));
    ASSERT_NE(grid, nullptr);
  }
  void waitForRefresh() {
    if (!tree->IsTreeBusy()) return;
    QSignalSpy done(tree, &TTreeController::refreshFinished);
    tree->WaitForRefresh();
    for (int i = 0; i < 10000 && done.isEmpty(); ++i) QCoreApplication::processEvents();
    ASSERT_EQ(done.count(), 1);
    ASSERT_EQ(done.at(0).at(1).toString(), QString()) << "the refresh failed";
  }
  QStringList shownPaths() const {
    QStringList out;
    for (int r = 0; r < grid->RowCount(); ++r)
      out << grid->TreeModel()->index(r, 0).data(TTreeViewModel::FullNameRole).toString();
    return out;
  }

  qrvtest::TempConfigHome home;
  QTemporaryDir prog;
  std::unique_ptr<TDM> dm;
  std::unique_ptr<TfrmQRV> window;
  TTreeController *tree = nullptr;
  TTreeView *grid = nullptr;
  QStringList shownErrors;
};

TEST_F(ConnectionJourney, NewUserAddsAPostgreSQLConnectionTestsItAndBrowsesIt) {
  const QString host = qrvtest::ServerEnv("QRV_PG_HOST");
  if (host.isEmpty()) GTEST_SKIP() << "no test server settings; run scripts/test-servers.sh start";
  start();
  waitForRefresh();  // the demo connection is read at first start

  QAction *newConn = window->AL()->acNewConnection;
  window->AL()->UpdateAll();
  ASSERT_TRUE(newConn->isEnabled());

  const QString name = QStringLiteral("Jo's PostgreSQL");
  QString testResult;
  auto field = [](QWidget *d, const char *n) { return d->findChild<QLineEdit *>(QString::fromLatin1(n)); };
  ModalScript script({
      // The editor: a name, the driver, the server's settings, then Test Connection.
      {[](QWidget *w) { return qobject_cast<TfrmConnection *>(w) != nullptr; },
       [&](QWidget *w) {
         EXPECT_EQ(w->windowTitle(), QStringLiteral("New Connection"));
         QTest::keyClicks(field(w, "edName"), name);
         auto *cb = w->findChild<QComboBox *>(QStringLiteral("cbDriver"));
         cb->setCurrentIndex(cb->findText(QStringLiteral("PostgreSQL")));
         field(w, "edServer")->setText(host);
         field(w, "edPort")->setText(qrvtest::ServerEnv("QRV_PG_PORT"));
         field(w, "edUser")->setText(qrvtest::ServerEnv("QRV_PG_USER"));
         QTest::keyClicks(field(w, "edPassword"), qrvtest::ServerEnv("QRV_PG_PASSWORD"));
         field(w, "edDatabase")->setText(qrvtest::ServerEnv("QRV_PG_DB"));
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
  EXPECT_EQ(IniFile(ini).readString(name, QStringLiteral("DriverID")), QStringLiteral("PG"));
  EXPECT_EQ(QFile::permissions(ini) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());

  // The connection is read and its database shows below it; a click on the chevron opens it.
  const QString connPath = QStringLiteral("PostgreSQL > ") + name;
  waitForRefresh();
  const QString dbPath = connPath + QStringLiteral(" > ") + qrvtest::ServerEnv("QRV_PG_DB");
  QStringList shown = shownPaths();
  ASSERT_TRUE(shown.contains(connPath)) << shown.join("\n").toStdString();
  ASSERT_TRUE(shown.contains(dbPath)) << shown.join("\n").toStdString();
  const int row = shown.indexOf(dbPath);
  const int before = grid->RowCount();
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->ExpanderRect(row).center());
  EXPECT_GT(grid->RowCount(), before);
  bool schemaShown = false;
  for (const QString &p : shownPaths()) schemaShown = schemaShown || p.startsWith(dbPath + QStringLiteral(" > "));
  EXPECT_TRUE(schemaShown) << shownPaths().join("\n").toStdString();
  EXPECT_TRUE(shownErrors.isEmpty()) << shownErrors.join("\n").toStdString();

  // The next start finds the connection again, from the file.
  window.reset();
  dm.reset();
  start();
  EXPECT_TRUE(shownPaths().contains(connPath));
}

}  // namespace
