/*
 * Tests the update dialog TfrmUpdate against a local HTTP test server. The fixture builds a
 * TUpdateWindowSetup that points at a package route and its SHA-256 route. Each test may re-route
 * those paths, then calls Show() to construct and show the window, and drives it with clicks and
 * keys. A verified download hands the target path to the setup's opener and emits
 * closeProgramRequested. A checksum mismatch, a response with no length, a stop or a failing
 * opener keep the window open with a message in the changes text, and leave no file in the folder.
 * User messages are caught by the update message hook, which the constructor installs and the
 * destructor removes after destroying the window.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "httptestserver.h"
#include "library/htmllabel.h"
#include "testsupport.h"
#include "update/updatemessage.h"
#include "update/updatewindow.h"

using namespace qrv;
using namespace qrvtest;

namespace {

// A URL counts as secure when it is HTTPS or its path starts with "/tls/". Both fixture routes
// live under "/tls/", so the plain-HTTP test server passes the window's security policy.
bool TestSecure(const QUrl &u) { return IsHttpsUrl(u) || u.path().startsWith(QLatin1String("/tls/")); }

const QString kPkg = QStringLiteral("/tls/downloads/quorvane_amd64.deb");
// The fixture serves this route as a sha256sum-style line: the hex digest of the package data, two
// spaces and a file name.
const QString kSum = QStringLiteral("/tls/downloads/quorvane_amd64.deb.sha256");

class UpdateWindowTest : public ::testing::Test {
 protected:
  UpdateWindowTest() {
    // Builds 200000 bytes of a repeating pattern. The body is large enough that routes held after
    // 40000 bytes stop well inside it.
    for (int i = 0; i < 200000; ++i) data.append(char(i % 251));
    // Bypasses any system proxy so that requests reach the local server directly.
    net.setProxy(QNetworkProxy::NoProxy);
    TestRoute pkg;
    pkg.body = data;
    server.Route(kPkg, pkg);
    // The digest is computed from the same bytes the package route serves, so a download that is
    // not re-routed verifies.
    server.Route(kSum, TextRoute(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex() + "  x.deb\n",
                                 "text/plain"));
    folder = tmp.path() + QStringLiteral("/updates");
    setup.network = &net;
    setup.policy.isSecure = TestSecure;
    setup.installedCopy = true;
    // The target lies in an "updates" subfolder that does not exist yet in the fresh temporary
    // directory. Tests list that folder afterwards with FilesIn to see what was left.
    setup.download = {server.Url(kPkg), server.Url(kSum), folder + QStringLiteral("/quorvane_amd64.deb")};
    setup.historyAddress = QStringLiteral("https://example.org/version-history.html");
    setup.downloadPageAddress = QStringLiteral("https://example.org/download.html");
    // Records every path the window asks to open and returns openerResult, which lets a test make
    // opening fail.
    setup.opener = [this](const QString &path) {
      opened << path;
      return openerResult;
    };
    // Collects every update message into the messages list instead of showing it, so tests can
    // compare the exact texts.
    SetUpdateMessageHookForTesting([this](const QString &t) { messages << t; });
  }
  ~UpdateWindowTest() override {
    // The window is destroyed while the hook that captures this fixture is still set. Anything it
    // reports while going away therefore still lands in messages.
    win.reset();
    SetUpdateMessageHookForTesting(nullptr);
  }

  TfrmUpdate &Show() {
    win = std::make_unique<TfrmUpdate>(setup);
    // Fills the changes box before showing, as a checker would. Later tests read errors back
    // through Changes().
    win->SetChanges(QStringLiteral("v1.1 Build 7\n  \u2022 Faster"));
    win->show();
    return *win;
  }
  template <class T>
  T *Child(const char *name) {
    // Records a non-fatal failure that names the missing child, and then returns the null pointer
    // to the caller.
    T *w = win->findChild<T *>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  // Re-routes the package so the server holds the response after 40000 bytes until ReleaseHeld.
  // sendLength chooses whether the response announces its length.
  void HoldPackage(bool sendLength) {
    TestRoute held;
    held.body = data;
    held.sendLength = sendLength;
    held.holdAfter = 40000;
    server.Route(kPkg, held);
  }
  QByteArray data;
  HttpTestServer server;
  QNetworkAccessManager net;
  QTemporaryDir tmp;
  QString folder;
  TUpdateWindowSetup setup;
  std::unique_ptr<TfrmUpdate> win;
  QStringList opened, messages;
  bool openerResult = true;
};

// Before any download the progress area loPB is hidden, Update is the default button and the
// changes box is read-only.
TEST_F(UpdateWindowTest, Layout) {
  TfrmUpdate &w = Show();
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Update"));
  EXPECT_EQ(Child<QLabel>("lbNewVersion")->text(), QStringLiteral("New version changes:"));
  EXPECT_EQ(Child<THtmlLabel>("lbHelp")->DisplayText(), QStringLiteral("Full Changelog"));
  ASSERT_EQ(Child<THtmlLabel>("lbHelp")->Links().size(), 1);
  EXPECT_EQ(Child<THtmlLabel>("lbHelp")->Links()[0].HRef, setup.historyAddress);
  EXPECT_EQ(Child<QPushButton>("btUpdate")->text(), QStringLiteral("Update"));
  EXPECT_TRUE(Child<QPushButton>("btUpdate")->isDefault());
  EXPECT_EQ(Child<QPushButton>("btCancel")->text(), QStringLiteral("Cancel"));
  EXPECT_FALSE(Child<QWidget>("loPB")->isVisible());
  EXPECT_TRUE(Child<QPlainTextEdit>("memChanges")->isReadOnly());
}

// Clicking the changelog link emits openUrlRequested with the history address; the window opens
// nothing itself.
TEST_F(UpdateWindowTest, FullChangelogLinkAsksToOpenTheHistory) {
  Show();
  QSignalSpy spy(win.get(), &TfrmUpdate::openUrlRequested);
  emit Child<THtmlLabel>("lbHelp")->OnLinkClick(setup.historyAddress);
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.at(0).at(0).toString(), setup.historyAddress);
}

// A portable copy never contacts the server. Update shows one message linking to the download
// page, closes the window and calls no opener.
TEST_F(UpdateWindowTest, PortableCopyIsPointedToTheDownloadPage) {
  setup.installedCopy = false;
  TfrmUpdate &w = Show();
  QTest::mouseClick(Child<QPushButton>("btUpdate"), Qt::LeftButton);
  EXPECT_EQ(messages, QStringList({QStringLiteral("Looks like you're using portable version. Please <a "
                                                  "href=\"https://example.org/download.html\">update it manually</a>.")}));
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(server.TotalHits(), 0);
  EXPECT_TRUE(opened.isEmpty());
}

TEST_F(UpdateWindowTest, GoodDownloadIsOpenedOnceAndEndsTheProgram) {
  TfrmUpdate &w = Show();
  QSignalSpy closeSpy(&w, &TfrmUpdate::closeProgramRequested);
  auto *update = Child<QPushButton>("btUpdate");
  QTest::mouseClick(update, Qt::LeftButton);
  EXPECT_TRUE(w.Downloading());
  EXPECT_TRUE(Child<QWidget>("loPB")->isVisible());
  EXPECT_FALSE(update->isEnabled());
  // Enter and a second click while it runs start nothing.
  QTest::keyClick(&w, Qt::Key_Return);
  QMetaObject::invokeMethod(update, "click");
  // Waits first for the download to end and then for the window to hide, because closing follows
  // the finished download.
  ASSERT_TRUE(WaitUntil([&] { return !w.Downloading(); }));
  ASSERT_TRUE(WaitUntil([&] { return !w.isVisible(); }));
  // Enter and the second click started nothing. The opener got the target path exactly once, and
  // each route was requested exactly once.
  EXPECT_EQ(opened, QStringList({setup.download.targetPath}));
  EXPECT_EQ(closeSpy.count(), 1);
  EXPECT_EQ(server.Hits(kPkg), 1);
  EXPECT_EQ(server.Hits(kSum), 1);
  EXPECT_EQ(FilesIn(folder), QStringList({QStringLiteral("quorvane_amd64.deb")}));
  EXPECT_EQ(w.result(), int(QDialog::Accepted));
}

TEST_F(UpdateWindowTest, FailedDownloadShowsTheErrorAndOpensNothing) {
  // Replaces the checksum with a digest that differs from the data's, so verification of the
  // downloaded package fails.
  server.Route(kSum, TextRoute(QByteArray(64, '0') + "  x.deb\n", "text/plain"));
  TfrmUpdate &w = Show();
  QSignalSpy closeSpy(&w, &TfrmUpdate::closeProgramRequested);
  QTest::mouseClick(Child<QPushButton>("btUpdate"), Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return !w.Downloading(); }));
  // Processes pending events so that window updates queued after the download ended are applied
  // before they are checked.
  QCoreApplication::processEvents();
  EXPECT_TRUE(w.isVisible());
  EXPECT_TRUE(w.Changes().contains(QStringLiteral("does not match its SHA-256 sum"))) << w.Changes().toStdString();
  EXPECT_TRUE(opened.isEmpty());
  EXPECT_EQ(closeSpy.count(), 0);
  EXPECT_EQ(FilesIn(folder), QStringList());
  EXPECT_FALSE(Child<QWidget>("loPB")->isVisible());
  EXPECT_TRUE(Child<QPushButton>("btUpdate")->isEnabled()) << "Update tries again";
}

TEST_F(UpdateWindowTest, UnknownLengthShowsARunningBarAndIsRefused) {
  HoldPackage(false);
  TfrmUpdate &w = Show();
  QTest::mouseClick(Child<QPushButton>("btUpdate"), Qt::LeftButton);
  // With no announced length the bar gets maximum 0, which Qt draws as a busy indicator. The test
  // waits until the server is holding and the bar is in that state.
  ASSERT_TRUE(WaitUntil([&] { return server.HeldCount() > 0 && Child<QProgressBar>("rectPB")->maximum() == 0; }));
  EXPECT_EQ(Child<QProgressBar>("rectPB")->minimum(), 0);
  server.ReleaseHeld();
  ASSERT_TRUE(WaitUntil([&] { return !w.Downloading(); }));
  QCoreApplication::processEvents();
  EXPECT_TRUE(w.Changes().contains(QStringLiteral("did not announce the length"))) << w.Changes().toStdString();
  EXPECT_TRUE(opened.isEmpty());
  EXPECT_EQ(FilesIn(folder), QStringList());
}

TEST_F(UpdateWindowTest, KnownLengthShowsTheShare) {
  HoldPackage(true);
  TfrmUpdate &w = Show();
  QTest::mouseClick(Child<QPushButton>("btUpdate"), Qt::LeftButton);
  auto *bar = Child<QProgressBar>("rectPB");
  ASSERT_TRUE(WaitUntil([&] { return bar->value() > 0; }));
  EXPECT_GT(bar->maximum(), 0);
  // While held, at most 40000 of the 200000 bytes have arrived, so the value is bounded by
  // maximum*40000/200000. For example, a maximum of 100 allows at most 20.
  EXPECT_LE(bar->value(), bar->maximum() * 40000 / data.size());
  server.ReleaseHeld();
  ASSERT_TRUE(WaitUntil([&] { return !w.Downloading(); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(opened.size(), 1) << w.Changes().toStdString();
}

// One way of stopping a running download: a name for test output and the action applied to the
// window.
struct StopCase {
  const char *name;
  std::function<void(TfrmUpdate &)> stop;
};
// Lets gtest print the case by its name instead of by its bytes.
void PrintTo(const StopCase &c, std::ostream *os) { *os << c.name; }

class UpdateWindowStopTest : public UpdateWindowTest, public ::testing::WithParamInterface<StopCase> {};

// Cancel, Esc and the close box during a download stop it; the window stays open and nothing is left.
TEST_P(UpdateWindowStopTest, StopsTheDownloadAndStaysOpen) {
  HoldPackage(true);
  TfrmUpdate &w = Show();
  QSignalSpy closeSpy(&w, &TfrmUpdate::closeProgramRequested);
  QTest::mouseClick(Child<QPushButton>("btUpdate"), Qt::LeftButton);
  // Waits until bytes have arrived and the server is holding the rest, so the stop lands in the
  // middle of the download.
  ASSERT_TRUE(WaitUntil([&] { return server.HeldCount() > 0 && Child<QProgressBar>("rectPB")->value() > 0; }));
  GetParam().stop(w);
  ASSERT_TRUE(WaitUntil([&] { return !w.Downloading(); }));
  server.ReleaseHeld();
  QCoreApplication::processEvents();
  EXPECT_TRUE(w.isVisible());
  EXPECT_TRUE(opened.isEmpty());
  EXPECT_EQ(closeSpy.count(), 0);
  EXPECT_EQ(FilesIn(folder), QStringList());
  EXPECT_EQ(server.Hits(kPkg), 1) << "stopping does not start the download again";
  EXPECT_FALSE(Child<QWidget>("loPB")->isVisible());
  // Outside a download Cancel closes the window.
  QTest::mouseClick(Child<QPushButton>("btCancel"), Qt::LeftButton);
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(w.result(), int(QDialog::Rejected));
}

// Runs the stop test three times: Cancel, Escape and the window's close. Each instance is named by
// its StopCase name.
INSTANTIATE_TEST_SUITE_P(
    Ways, UpdateWindowStopTest,
    ::testing::Values(StopCase{"CancelButton",
                               [](TfrmUpdate &w) {
                                 QTest::mouseClick(w.findChild<QPushButton *>(QStringLiteral("btCancel")),
                                                   Qt::LeftButton);
                               }},
                      StopCase{"Escape", [](TfrmUpdate &w) { QTest::keyClick(&w, Qt::Key_Escape); }},
                      StopCase{"CloseBox", [](TfrmUpdate &w) { w.close(); }}),
    [](const auto &info) { return std::string(info.param.name); });

// When the opener returns false, the window stays open, emits no close request and names the
// package path in its changes text.
TEST_F(UpdateWindowTest, OpenerThatFailsKeepsTheWindowAndSaysWhereThePackageIs) {
  openerResult = false;
  TfrmUpdate &w = Show();
  QSignalSpy closeSpy(&w, &TfrmUpdate::closeProgramRequested);
  QTest::mouseClick(Child<QPushButton>("btUpdate"), Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return !w.Downloading(); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(opened.size(), 1);
  EXPECT_EQ(closeSpy.count(), 0);
  EXPECT_TRUE(w.isVisible());
  EXPECT_TRUE(w.Changes().contains(setup.download.targetPath));
}

}  // namespace
