#include "workspace/shutdown.h"

#include <QGuiApplication>
#include <QPointer>
#include <QSessionManager>
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include "core/mainwindow.h"
#include "core/settings.h"
#include "util/inifile.h"
#include "workspace/querytabs.h"

namespace qrv {

namespace {

int g_signalFds[2] = {-1, -1};
QPointer<TfrmQRV> g_window;
QPointer<TQueryTabs> g_tabs;

// Only async-signal-safe work here: one byte into the socket the window thread watches.
void OnSignal(int ASignal) {
  const char b = static_cast<char>(ASignal);
  [[maybe_unused]] const ssize_t n = ::write(g_signalFds[0], &b, 1);
}

}  // namespace

void RunQuietShutdown(TfrmQRV &AWindow, TQueryTabs &ATabs, bool AQuit) {
  ATabs.SaveForShutdown();
  AWindow.SaveObligatoryParameters();
  if (IniFile *ini = AWindow.SettingsIni()) {
    ini->eraseSection(QString::fromLatin1(kOpenedFilesSection));
    ATabs.RecordOpenedFiles();
    ini->updateFile();
  }
  // exit(), not quit(): quit() would send the windows their close query with its questions.
  if (AQuit) QCoreApplication::exit(0);
}

void InstallShutdownHandlers(TfrmQRV &AWindow, TQueryTabs &ATabs) {
  g_window = &AWindow;
  g_tabs = &ATabs;
  if (g_signalFds[0] < 0) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalFds) != 0) return;
    auto *notifier = new QSocketNotifier(g_signalFds[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
      char b = 0;
      [[maybe_unused]] const ssize_t n = ::read(g_signalFds[1], &b, 1);
      if (g_window && g_tabs) {
        RunQuietShutdown(*g_window, *g_tabs, true);
        return;
      }
      // No window any more: the signal ends the process as it would without us.
      ::signal(b, SIG_DFL);
      ::raise(b);
    });
    struct sigaction sa = {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int s : {SIGTERM, SIGHUP, SIGINT}) ::sigaction(s, &sa, nullptr);
  }
  if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
    QObject::connect(app, &QGuiApplication::commitDataRequest, &ATabs, [&AWindow, &ATabs](QSessionManager &) {
      RunQuietShutdown(AWindow, ATabs, false);
    });
}

}  // namespace qrv
