// Query tabs at scale:
//   - restoring 50 tabs from their automatic files at start against creating 50 empty tabs;
//   - opening a 20 MB file in a tab against reading and decoding the same file alone.
//
//   bench_tabs
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>

#include "core/apppaths.h"
#include "core/mainwindow.h"
#include "dal/conn_manager.h"
#include "library/kxmemo.h"
#include "util/inifile.h"
#include "util/textfile.h"
#include "workspace/queryfile.h"
#include "workspace/querytabs.h"
#include "workspace/sqlframe.h"

using namespace qrv;
using Clock = std::chrono::steady_clock;

namespace {

double best(int runs, const std::function<void()> &f) {
  double b = 1e300;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = Clock::now();
    f();
    b = std::min(b, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return b;
}

void report(const char *what, double value, double base, double target) {
  const double ratio = value / std::max(base, 1e-9);
  std::printf("%-52s %8.3f s / %8.3f s = %5.2f x (target <= %.1f x) %s\n", what, value, base, ratio, target,
              ratio <= target ? "ok" : "OVER");
}

}  // namespace

int main(int argc, char **argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir home;
  qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
  QApplication app(argc, argv);
  InitAppPaths();
  const QString dir = SettingsDir();
  dal::ConnectionManager manager;
  IniFile ini(dir + QStringLiteral("Settings.ini"));
  const int tabs = 50;

  const double create = best(3, [&] {
    for (const QString &f : AutomaticQueryFiles(dir)) QFile::remove(f);
    auto win = std::make_unique<TfrmQRV>(&ini);
    TQueryTabs *t = AttachQueryTabs(*win, &manager);
    for (int i = 0; i < tabs; ++i) t->NewQuery();
  });
  const QString text = QStringLiteral("select * from customers where id = 1;\n").repeated(50);
  const double restore = best(3, [&] {
    for (const QString &f : AutomaticQueryFiles(dir)) QFile::remove(f);
    for (int i = 1; i <= tabs; ++i) WriteQueryFile(AutomaticQueryFilePath(dir, i), text, QStringLiteral("\n"));
    auto win = std::make_unique<TfrmQRV>(&ini);
    TQueryTabs *t = AttachQueryTabs(*win, &manager);
    if (t->Frames().size() != tabs) std::fprintf(stderr, "restored %d tabs\n", int(t->Frames().size()));
  });
  report("restore 50 tabs / create 50 empty tabs", restore, create, 1.3);

  QTemporaryDir other;
  const QString big = other.filePath(QStringLiteral("big.sql"));
  {
    QByteArray line("insert into t values (1, 'caf\xC3\xA9', 12345.678);\r\n");
    QFile f(big);
    f.open(QIODevice::WriteOnly);
    f.write(line.repeated(20 * 1024 * 1024 / line.size()));
  }
  const double raw = best(3, [&] {
    bool ok = false;
    const QString s = ReadTextFile(big, &ok);
    if (!ok || s.isEmpty()) std::fprintf(stderr, "read failed\n");
  });
  for (const QString &f : AutomaticQueryFiles(dir)) QFile::remove(f);
  ini.eraseSection(QStringLiteral("OpenedFiles"));
  auto win = std::make_unique<TfrmQRV>(&ini);
  TQueryTabs *t = AttachQueryTabs(*win, &manager);
  double open = 1e300;
  for (int i = 0; i < 3; ++i) {
    const auto t0 = Clock::now();
    TfraSQLFrame *f = t->OpenFile(big);
    open = std::min(open, std::chrono::duration<double>(Clock::now() - t0).count());
    if (!f) std::fprintf(stderr, "open failed\n");
    else t->CloseTab(f);
  }
  report("open a 20 MB file / read and decode it", open, raw, 3.0);
  return 0;
}
