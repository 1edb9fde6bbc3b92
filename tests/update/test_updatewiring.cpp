/*
 * Tests how AttachUpdates wires the update controller into the main window TfrmQRV, and tests the
 * update keys of the settings. Start writes Settings.ini under a temporary config home, with the
 * test server as update base address and the CheckForUpdates switch. It then builds the window
 * over a second IniFile on the same path. Attach connects the controller, bypasses the proxy for
 * its checker and checks whether an automatic check started. The tests follow a check through the
 * status bar notice or the menu entry into the update window.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QTemporaryDir>
#include <memory>

#include "core/apppaths.h"
#include "core/mainwindow.h"
#include "core/settings.h"
#include "httptestserver.h"
#include "testsupport.h"
#include "update/updatecontroller.h"
#include "update/updatemessage.h"
#include "update/updatewindow.h"
#include "update/updatewiring.h"
#include "util/inifile.h"

using namespace qrv;
using namespace qrvtest;

namespace {

// The history page sits under the "/site/" base address. Its one version heading and list item
// reappear in the update window's changes.
const QString kPage = QStringLiteral("/site/version-history.html");

class UpdateWiringTest : public ::testing::Test {
 protected:
  UpdateWiringTest() {
    // Sets up the application paths that SettingsDir() relies on before any settings file is
    // written.
    InitAppPaths();
    server.Route(kPage, TextRoute("<h2>v9.0 Build 90 </h2><ul><li>Everything new</li></ul>"));
    SetUpdateMessageHookForTesting([this](const QString &t) { messages << t; });
  }
  ~UpdateWiringTest() override {
    // The window was given a raw pointer to ini, so the window goes first and the hook is cleared
    // last.
    win.reset();
    ini.reset();
    SetUpdateMessageHookForTesting(nullptr);
  }

  TfrmQRV &Start(bool checkForUpdates) {
    {
      IniFile f(SettingsDir() + QStringLiteral("Settings.ini"));
      f.writeString(QStringLiteral("Options"), QStringLiteral("UpdateBaseUrl"), server.Url(QStringLiteral("/site/")));
      f.writeBool(QStringLiteral("Options"), QStringLiteral("CheckForUpdates"), checkForUpdates);
      f.updateFile();
    }
    ini = std::make_unique<IniFile>(SettingsDir() + QStringLiteral("Settings.ini"));
    win = std::make_unique<TfrmQRV>(ini.get());
    return *win;
  }
  TUpdateController *Attach(TfrmQRV &w, bool expectChecking) {
    TUpdateController *c = AttachUpdates(w);
    // Sends the checker's requests straight to the local server.
    c->Checker()->Network()->setProxy(QNetworkProxy::NoProxy);
    EXPECT_EQ(c->Checking(), expectChecking);
    return c;
  }
  QLabel *Status() { return win->findChild<QLabel *>(QStringLiteral("lbStatus0")); }

  TempConfigHome home;
  HttpTestServer server;
  std::unique_ptr<IniFile> ini;
  std::unique_ptr<TfrmQRV> win;
  QStringList messages;
};

TEST_F(UpdateWiringTest, NoticeInTheStatusBarAndItsLinkOpensTheChanges) {
  TfrmQRV &w = Start(true);
  TUpdateController *c = Attach(w, true);
  ASSERT_TRUE(WaitUntil([&] { return !c->Checking(); }));
  EXPECT_EQ(server.Hits(kPage), 1);
  EXPECT_EQ(Status()->text(), TUpdateController::NoticeText());
  EXPECT_TRUE(w.findChild<QAbstractButton *>(QStringLiteral("miCheckForUpdates"))->isEnabled());

  // Emits the status link the way a click would; "check_for_updates" is the link the notice
  // carries.
  emit Status()->linkActivated(QStringLiteral("check_for_updates"));
  EXPECT_EQ(Status()->text(), QString()) << "the notice goes once its check runs";
  auto *upd = w.findChild<TfrmUpdate *>(QStringLiteral("frmUpdate"));
  ASSERT_NE(upd, nullptr);
  EXPECT_TRUE(upd->isVisible());
  EXPECT_TRUE(upd->Changes().contains(QStringLiteral("Everything new")));
  // The page was fetched only once, so the window reuses the changes found by the automatic check.
  // The check also stored today's day as LastUpdateCheck.
  EXPECT_EQ(server.Hits(kPage), 1) << "the changes of the automatic check are shown again";
  EXPECT_EQ(ini->readInteger(QStringLiteral("Options"), QStringLiteral("LastUpdateCheck"), -1),
            c->Checker()->Today());
}

TEST_F(UpdateWiringTest, SwitchedOffMeansNoAutomaticCheckButTheMenuStillWorks) {
  TfrmQRV &w = Start(false);
  TUpdateController *c = Attach(w, false);
  EXPECT_EQ(server.TotalHits(), 0);
  auto *mi = w.findChild<QAbstractButton *>(QStringLiteral("miCheckForUpdates"));
  // The window enables the entry at its next idle moment once someone listens.
  ASSERT_TRUE(WaitUntil([&] { return mi->isEnabled(); }));
  mi->click();
  EXPECT_TRUE(c->Checking());
  ASSERT_TRUE(WaitUntil([&] { return !c->Checking(); }));
  EXPECT_EQ(server.Hits(kPage), 1);
  auto *upd = w.findChild<TfrmUpdate *>(QStringLiteral("frmUpdate"));
  ASSERT_NE(upd, nullptr);
  EXPECT_TRUE(upd->isVisible());
  // A build directory is no installed copy: Update points to the download page.
  upd->findChild<QAbstractButton *>(QStringLiteral("btUpdate"))->click();
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Looks like you're using portable version.")));
  // The download page address is built from the configured base address, so it points to
  // "download.html" on the test server.
  EXPECT_TRUE(messages[0].contains(server.Url(QStringLiteral("/site/download.html"))));
}

// A missing file gives the defaults, and a blank UpdateBaseUrl also falls back to the default.
// Saving writes CheckForUpdates as "0" and leaves LastUpdateCheck unwritten, even though it is set
// to 123 here.
TEST(UpdateSettings, KeysReadWithDefaultsAndWritten) {
  QTemporaryDir tmp;
  IniFile ini(tmp.path() + QStringLiteral("/Settings.ini"));
  AppSettings s = LoadSettings(ini);
  EXPECT_TRUE(s.checkForUpdates);
  EXPECT_EQ(s.updateBaseUrl, DefaultUpdateBaseUrl());
  ini.setText(QStringLiteral("[Options]\nCheckForUpdates=0\nUpdateBaseUrl=  \n"));
  s = LoadSettings(ini);
  EXPECT_FALSE(s.checkForUpdates);
  EXPECT_EQ(s.updateBaseUrl, DefaultUpdateBaseUrl()) << "an empty address takes the default";
  s.updateBaseUrl = QStringLiteral("https://mirror.example.org/q/");
  s.lastUpdateCheck = 123;
  ASSERT_TRUE(SaveSettings(ini, s));
  const IniFile saved(tmp.path() + QStringLiteral("/Settings.ini"));
  EXPECT_EQ(saved.readString(QStringLiteral("Options"), QStringLiteral("CheckForUpdates")), QStringLiteral("0"));
  EXPECT_EQ(saved.readString(QStringLiteral("Options"), QStringLiteral("UpdateBaseUrl")),
            QStringLiteral("https://mirror.example.org/q/"));
  EXPECT_FALSE(saved.valueExists(QStringLiteral("Options"), QStringLiteral("LastUpdateCheck")))
      << "only a check writes the day of the last check";
}

}  // namespace
