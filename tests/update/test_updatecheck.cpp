/*
 * Tests TUpdateController and its TUpdateChecker against a local server that serves the version
 * history page below a base address. NewVersionAvailable fetches and reads the page and emits
 * checkFinished with a TUpdateCheckResult; on success it writes today's day number to
 * LastUpdateCheck in the Options section of the settings file, and on failure leaves it.
 * StartAutomaticCheck runs the check only when enabled and due and reports a newer release through
 * statusTextRequested. btCheckUpdatesClick opens the update window or shows a message through the
 * message hook, reuses changes already found and joins a running check instead of starting
 * another.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <memory>

#include "httptestserver.h"
#include "library/kxmemo.h"
#include "testsupport.h"
#include "update/installedcopy.h"
#include "update/updatecontroller.h"
#include "update/updatemessage.h"
#include "util/inifile.h"

using namespace qrv;
using namespace qrvtest;

namespace {

// The same base day as in the release version tests; cases add offsets to it.
constexpr int D = 45000;
// The checker asks for this page below the base set in Controller.
const QString kPage = QStringLiteral("/site/version-history.html");

// Holds release 1.1.7 above the running 1.0.5, so a check reports Newer.
QByteArray NewerPage() {
  return "<html><body><h2>v1.1 Build 7 </h2><ul><li>Faster tree</li></ul>"
         "<h2>v1.0 Build 5 </h2><ul><li>First</li></ul></body></html>";
}
// Only the running release, so a check reports UpToDate.
QByteArray CurrentPage() { return "<h2>v1.0 Build 5 </h2><ul><li>First</li></ul>"; }
// The changes text the controller holds after reading NewerPage.
const QString kNewerChanges = QString::fromUtf8("v1.1 Build 7 \r\n  \u2022 Faster tree\r\n\r\n");

class UpdateCheckTest : public ::testing::Test {
 protected:
  UpdateCheckTest() {
    iniPath = tmp.path() + QStringLiteral("/Settings.ini");
    ini = std::make_unique<IniFile>(iniPath);
    // Collects texts that would be shown as messages so the tests can check them without a dialog.
    SetUpdateMessageHookForTesting([this](const QString &t) { messages << t; });
  }
  // The hook captures this fixture, so it is cleared before the fixture goes away.
  ~UpdateCheckTest() override { SetUpdateMessageHookForTesting(nullptr); }

  // The controller, its checker pointed at the test server with the given day as today.
  TUpdateController &Controller(int today) {
    controller = std::make_unique<TUpdateController>(ini.get(), nullptr);
    controller->Checker()->Network()->setProxy(QNetworkProxy::NoProxy);
    controller->Checker()->SetBaseUrl(server.Url(QStringLiteral("/site")));
    // A fixed running release and injected day keep the outcome independent of the build and the
    // clock.
    controller->Checker()->SetRunningVersion({1, 0, 5});
    controller->Checker()->SetToday(today);
    controller->SetDownloadFolder(tmp.path() + QStringLiteral("/updates/"));
    // Status texts are collected as notices, apart from message texts.
    QObject::connect(controller.get(), &TUpdateController::statusTextRequested,
                     [this](const QString &t) { notices << t; });
    return *controller;
  }

  void SetLastCheck(int day) {
    ini->writeInteger(QStringLiteral("Options"), QStringLiteral("LastUpdateCheck"), day);
    // Written to disk, because SavedLastCheck reads a fresh IniFile from the path.
    ini->updateFile();
  }
  // Reads a new IniFile, so it sees only what has reached the file; -1 means the key is missing.
  int SavedLastCheck() const { return IniFile(iniPath).readInteger(QStringLiteral("Options"), QStringLiteral("LastUpdateCheck"), -1); }

  bool WaitIdle() { return WaitUntil([this] { return !controller->Checking(); }); }

  // Declared first, so the temporary folder outlives the settings file and controller that use it.
  QTemporaryDir tmp;
  QString iniPath;
  std::unique_ptr<IniFile> ini;
  HttpTestServer server;
  std::unique_ptr<TUpdateController> controller;
  QStringList messages, notices;
};

// --- NewVersionAvailable and LastUpdateCheck ---

struct AnswerCase {
  const char *name;
  std::function<void(HttpTestServer &)> arrange;
  TUpdateCheckOutcome outcome;
  // True when the check succeeded and stored today's day number.
  bool written;       // LastUpdateCheck is today afterwards
  const char *textPart;
};
void PrintTo(const AnswerCase &c, std::ostream *os) { *os << c.name; }

class UpdateAnswerTest : public UpdateCheckTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(UpdateAnswerTest, OutcomeAndLastCheck) {
  const AnswerCase &c = GetParam();
  c.arrange(server);
  // Twenty days back, so an unchanged value is told apart from today.
  SetLastCheck(D - 20);
  TUpdateController &ctl = Controller(D);
  QSignalSpy spy(ctl.Checker(), &TUpdateChecker::checkFinished);
  ctl.Checker()->NewVersionAvailable();
  ASSERT_TRUE(WaitUntil([&] { return spy.count() > 0; }));
  const auto r = spy.at(0).at(0).value<TUpdateCheckResult>();
  EXPECT_EQ(r.outcome, c.outcome);
  EXPECT_TRUE(r.text.contains(QString::fromUtf8(c.textPart))) << r.text.toStdString();
  EXPECT_EQ(SavedLastCheck(), c.written ? D : D - 20);
  // The checker's own value must match what was saved to the file.
  EXPECT_EQ(ctl.Checker()->LastUpdateCheck(), c.written ? D : D - 20);
}

// A missing page gives the server's 404, a page without entries fails as listing no releases, and
// a relative redirect is followed to the real page.
INSTANTIATE_TEST_SUITE_P(
    Answers, UpdateAnswerTest,
    ::testing::Values(
        AnswerCase{"Newer", [](HttpTestServer &s) { s.Route(kPage, TextRoute(NewerPage())); },
                   TUpdateCheckOutcome::Newer, true, "Faster tree"},
        AnswerCase{"UpToDate", [](HttpTestServer &s) { s.Route(kPage, TextRoute(CurrentPage())); },
                   TUpdateCheckOutcome::UpToDate, true, ""},
        AnswerCase{"PageMissing", [](HttpTestServer &) {}, TUpdateCheckOutcome::Failed, false, "404 Not Found"},
        AnswerCase{"PageWithoutEntries",
                   [](HttpTestServer &s) { s.Route(kPage, TextRoute("<html><body>Maintenance</body></html>")); },
                   TUpdateCheckOutcome::Failed, false, "lists no releases"},
        AnswerCase{"RedirectedToTheRealPage",
                   [](HttpTestServer &s) {
                     s.Route(kPage, RedirectRoute(QStringLiteral("/new/history.html")));
                     s.Route(QStringLiteral("/new/history.html"), TextRoute(NewerPage()));
                   },
                   TUpdateCheckOutcome::Newer, true, "Faster tree"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(UpdateCheckTest, RefusedConnectionIsAFailureAndWritesNothing) {
  SetLastCheck(D - 20);
  TUpdateController &ctl = Controller(D);
  // The base ends in a slash here; the page address is built the same way as without one.
  ctl.Checker()->SetBaseUrl(QStringLiteral("http://127.0.0.1:%1/site/").arg(ClosedPort()));
  QSignalSpy spy(ctl.Checker(), &TUpdateChecker::checkFinished);
  ctl.Checker()->NewVersionAvailable();
  ASSERT_TRUE(WaitUntil([&] { return spy.count() > 0; }));
  EXPECT_EQ(spy.at(0).at(0).value<TUpdateCheckResult>().outcome, TUpdateCheckOutcome::Failed);
  EXPECT_EQ(SavedLastCheck(), D - 20);
}

TEST_F(UpdateCheckTest, SecondRequestJoinsTheRunningCheck) {
  server.Route(kPage, TextRoute(NewerPage()));
  TUpdateController &ctl = Controller(D);
  QSignalSpy spy(ctl.Checker(), &TUpdateChecker::checkFinished);
  ctl.Checker()->NewVersionAvailable();
  ctl.Checker()->NewVersionAvailable();
  // processEvents then lets a queued second signal arrive before the count is checked.
  ASSERT_TRUE(WaitUntil([&] { return !ctl.Checker()->IsChecking(); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(spy.count(), 1);
  // One hit shows that the second call joined the running check instead of fetching again.
  EXPECT_EQ(server.Hits(kPage), 1);
}

// --- the automatic check ---

struct AutoCase {
  const char *name;
  int lastCheck;
  int today;
  bool enabled;
  bool runs;
};
void PrintTo(const AutoCase &c, std::ostream *os) { *os << c.name; }

class AutomaticCheckTest : public UpdateCheckTest, public ::testing::WithParamInterface<AutoCase> {};

TEST_P(AutomaticCheckTest, RunsOnlyWhenDue) {
  const AutoCase &c = GetParam();
  server.Route(kPage, TextRoute(NewerPage()));
  // -1 leaves the key unset, matching SavedLastCheck's default.
  if (c.lastCheck != -1) SetLastCheck(c.lastCheck);
  TUpdateController &ctl = Controller(c.today);
  EXPECT_EQ(ctl.StartAutomaticCheck(c.enabled), c.runs);
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(server.Hits(kPage), c.runs ? 1 : 0);
  // A check that does not run leaves the saved day as it was.
  EXPECT_EQ(SavedLastCheck(), c.runs ? c.today : c.lastCheck);
}

INSTANTIATE_TEST_SUITE_P(Days, AutomaticCheckTest,
                         ::testing::Values(AutoCase{"SameDay", D, D, true, false},
                                           AutoCase{"SeventhDay", D, D + 7, true, false},
                                           AutoCase{"EighthDay", D, D + 8, true, true},
                                           AutoCase{"NeverChecked", -1, D, true, true},
                                           AutoCase{"SwitchedOff", D, D + 30, false, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(UpdateCheckTest, AutomaticCheckLeavesANoticeAndTheManualCheckDoesNotFetchAgain) {
  server.Route(kPage, TextRoute(NewerPage()));
  TUpdateController &ctl = Controller(D);
  ASSERT_TRUE(ctl.StartAutomaticCheck(true));
  ASSERT_TRUE(WaitIdle());
  // An automatic check that finds a newer release only leaves a status notice with a link and
  // opens no window.
  EXPECT_EQ(notices, QStringList({QStringLiteral(
                         "New version is available. Click <a href=\"check_for_updates\">here</a> for update")}));
  EXPECT_EQ(ctl.NewVersionChanges(), kNewerChanges);
  EXPECT_EQ(ctl.UpdateWindow(), nullptr);

  // The manual check reuses the changes already found, so the page is not fetched a second time
  // and the window opens at once.
  ctl.btCheckUpdatesClick();
  EXPECT_EQ(server.Hits(kPage), 1);
  ASSERT_NE(ctl.UpdateWindow(), nullptr);
  EXPECT_TRUE(ctl.UpdateWindow()->isVisible());
  EXPECT_EQ(ctl.UpdateWindow()->findChild<TKxMemo *>(QStringLiteral("memChanges"))->toPlainText(),
            QString(kNewerChanges).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  EXPECT_TRUE(messages.isEmpty());
}

TEST_F(UpdateCheckTest, FailedAutomaticCheckIsSilent) {
  server.Route(kPage, StatusRoute(503, "Service Unavailable"));
  TUpdateController &ctl = Controller(D);
  ASSERT_TRUE(ctl.StartAutomaticCheck(true));
  ASSERT_TRUE(WaitIdle());
  EXPECT_TRUE(notices.isEmpty());
  EXPECT_TRUE(messages.isEmpty());
  EXPECT_EQ(ctl.NewVersionChanges(), QString());
  EXPECT_EQ(ctl.UpdateWindow(), nullptr);
  // Nothing was set before and a failure writes nothing, so the key is still missing.
  EXPECT_EQ(SavedLastCheck(), -1);
}

TEST_F(UpdateCheckTest, AutomaticCheckUpToDateIsSilent) {
  server.Route(kPage, TextRoute(CurrentPage()));
  TUpdateController &ctl = Controller(D);
  ASSERT_TRUE(ctl.StartAutomaticCheck(true));
  ASSERT_TRUE(WaitIdle());
  EXPECT_TRUE(notices.isEmpty());
  EXPECT_TRUE(messages.isEmpty());
  // Up to date is silent but still counts as a successful check and stores today.
  EXPECT_EQ(SavedLastCheck(), D);
}

// --- the manual check ---

TEST_F(UpdateCheckTest, ManualCheckUpToDateSaysSo) {
  server.Route(kPage, TextRoute(CurrentPage()));
  TUpdateController &ctl = Controller(D);
  ctl.btCheckUpdatesClick();
  ASSERT_TRUE(WaitIdle());
  // A manual up-to-date result is reported through the message hook and opens no window.
  EXPECT_EQ(messages, QStringList({QStringLiteral("Your Quorvane version is up-to-date!")}));
  EXPECT_EQ(ctl.UpdateWindow(), nullptr);
  // Up to date is no change list: the next manual check asks the page again.
  ctl.btCheckUpdatesClick();
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(server.Hits(kPage), 2);
}

TEST_F(UpdateCheckTest, ManualCheckFailureOpensTheWindowWithTheError) {
  TUpdateController &ctl = Controller(D);
  ctl.btCheckUpdatesClick();
  ASSERT_TRUE(WaitIdle());
  // The 404 comes from the page having no route; its error text is held as the changes text.
  const QString expected = QStringLiteral("Error on connect to: %1\r\n404 Not Found").arg(server.Url(kPage));
  EXPECT_EQ(ctl.NewVersionChanges(), expected);
  ASSERT_NE(ctl.UpdateWindow(), nullptr);
  EXPECT_TRUE(ctl.UpdateWindow()->isVisible());
  EXPECT_EQ(ctl.UpdateWindow()->Changes(), QString(expected).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  // The error is no change list: the next check fetches again and shows what it finds.
  server.Route(kPage, TextRoute(NewerPage()));
  // The window is hidden so that the next click has to show it again with the new content.
  ctl.UpdateWindow()->hide();
  ctl.btCheckUpdatesClick();
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(server.Hits(kPage), 2);
  EXPECT_TRUE(ctl.UpdateWindow()->Changes().contains(QStringLiteral("Faster tree")));
}

TEST_F(UpdateCheckTest, ManualCheckDuringTheAutomaticOneJoinsIt) {
  server.Route(kPage, TextRoute(NewerPage()));
  TUpdateController &ctl = Controller(D);
  ASSERT_TRUE(ctl.StartAutomaticCheck(true));
  // Both clicks come while the automatic check runs and wait for its result.
  ctl.btCheckUpdatesClick();
  ctl.btCheckUpdatesClick();
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(server.Hits(kPage), 1);
  ASSERT_NE(ctl.UpdateWindow(), nullptr);
  EXPECT_TRUE(ctl.UpdateWindow()->isVisible());
  // The window opened by the click replaces the notice the automatic check would leave.
  EXPECT_TRUE(notices.isEmpty()) << "the window shows the changes; no notice is needed";
}

TEST_F(UpdateCheckTest, AddressesBelowTheBase) {
  // A base with or without a trailing slash gives the same three addresses below it.
  for (const QString &base : {QStringLiteral("https://example.org/q"), QStringLiteral("https://example.org/q/")}) {
    EXPECT_EQ(VersionHistoryAddress(base), QStringLiteral("https://example.org/q/version-history.html"));
    EXPECT_EQ(DownloadsAddress(base), QStringLiteral("https://example.org/q/downloads/"));
    EXPECT_EQ(DownloadPageAddress(base), QStringLiteral("https://example.org/q/download.html"));
  }
}

}  // namespace
