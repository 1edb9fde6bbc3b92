// Query tabs at scale:
//   - restoring 50 tabs from their automatic files at start against creating 50 empty tabs, on a local
//     database and on a PostgreSQL server reached through a relay that makes every connect take 2 s;
//   - opening a 20 MB file in a tab of a shown window: the window thread's busy time until the text is
//     shown and editable, and the whole time to that, against reading and decoding the same file alone;
//     the whole time also against reading it plus a bare text document taking the text (the document's
//     own cost, whichever thread pays it);
//   - the tab row's work per tab (a header added, captioned, made current, marked changed and saved,
//     dragged once) with 200 tabs against 20 tabs.
//
//   bench_tabs
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QThread>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "benchsupport.h"
#include "core/apppaths.h"
#include "core/flowlayout.h"
#include "core/mainwindow.h"
#include "dal/conn_manager.h"
#include "library/kxmemo.h"
#include "util/inifile.h"
#include "util/textfile.h"
#include "workspace/queryfile.h"
#include "workspace/querytabs.h"
#include "workspace/sqlframe.h"
#include "workspace/sqltab.h"
#include "workspace/tabrow.h"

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
  std::printf("%-58s %9.4f s / %9.4f s = %6.2f x (target <= %.1f x) %s\n", what, value, base, ratio, target,
              ratio <= target ? "ok" : "OVER");
}

// A relay on loopback that holds every connection for ADelayMs before it links it to the real server:
// a server that takes that long to connect.
class TSlowRelay {
 public:
  TSlowRelay(quint16 AUpstream, int ADelayMs) : FUpstream(AUpstream), FDelayMs(ADelayMs) {
    FListen = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(FListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    ::bind(FListen, reinterpret_cast<sockaddr *>(&a), sizeof a);
    ::listen(FListen, 128);
    socklen_t len = sizeof a;
    ::getsockname(FListen, reinterpret_cast<sockaddr *>(&a), &len);
    FPort = ntohs(a.sin_port);
    FAccept = std::thread([this] { AcceptLoop(); });
  }
  ~TSlowRelay() {
    FStop = true;
    ::shutdown(FListen, SHUT_RDWR);
    ::close(FListen);
    FAccept.join();
    for (std::thread &t : FLinks) t.join();
  }
  quint16 Port() const { return FPort; }

 private:
  void AcceptLoop() {
    while (!FStop) {
      const int c = ::accept(FListen, nullptr, nullptr);
      if (c < 0) return;
      FLinks.emplace_back([this, c] { Link(c); });
    }
  }
  void Link(int AClient) {
    std::this_thread::sleep_for(std::chrono::milliseconds(FDelayMs));
    const int up = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(FUpstream);
    if (::connect(up, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
      pollfd fds[2] = {{AClient, POLLIN, 0}, {up, POLLIN, 0}};
      char buf[65536];
      while (!FStop && ::poll(fds, 2, 200) >= 0) {
        bool closed = false;
        for (int i = 0; i < 2 && !closed; ++i) {
          if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
          const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
          closed = n <= 0 || ::write(fds[1 - i].fd, buf, size_t(n)) != n;
        }
        if (closed) break;
      }
    }
    ::close(up);
    ::close(AClient);
  }

  quint16 FUpstream;
  int FDelayMs;
  int FListen = -1;
  quint16 FPort = 0;
  std::atomic<bool> FStop{false};
  std::thread FAccept;
  std::vector<std::thread> FLinks;
};

// The tab row's work for ACount tabs, per tab: each header added with its caption and made current, then
// each marked changed and saved, then each dragged onto its neighbour.
double HeaderWorkPerTab(int ACount) {
  QWidget row;
  auto *layout = new TFlowLayout(&row, 32, 2);
  row.resize(1200, 32);
  row.show();
  TTabRow tabs(layout, nullptr);
  std::vector<std::unique_ptr<QWidget>> pages;
  const auto t0 = Clock::now();
  for (int i = 0; i < ACount; ++i) {
    pages.push_back(std::make_unique<QWidget>());
    tabs.AddTab(pages.back().get(), i + 1, QStringLiteral("Query%1").arg(i + 1));
    tabs.SetCurrent(pages.back().get());
  }
  QApplication::processEvents();
  const QList<TfraSQLTab *> headers = tabs.Tabs();
  for (TfraSQLTab *h : headers) {
    h->SetCanSave(true);
    h->SetCanSave(false);
  }
  for (int i = 0; i + 1 < headers.size(); ++i) tabs.Exchange(headers[i], headers[i + 1]);
  QApplication::processEvents();
  return std::chrono::duration<double>(Clock::now() - t0).count() / ACount;
}

}  // namespace

int main(int argc, char **argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir home;
  qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
  QApplication app(argc, argv);
  InitAppPaths();
  const QString dir = SettingsDir();
  QTemporaryDir data;
  const int tabs = 50;

  // The connections: a local SQLite file, and PostgreSQL behind the slow relay where the server runs.
  std::unique_ptr<TSlowRelay> relay;
  QString defs = QStringLiteral("[local]\nDriverID=SQLite\nDatabase=%1\n\n").arg(data.filePath(QStringLiteral("l.db")));
  const QString pgPort = qrvbench::ServerSetting("QRV_PG_PORT");
  if (!pgPort.isEmpty()) {
    relay = std::make_unique<TSlowRelay>(quint16(pgPort.toUInt()), 2000);
    defs += QStringLiteral("[slow]\nDriverID=PG\nServer=127.0.0.1\nPort=%1\nDatabase=%2\nUser_Name=%3\nPassword=%4\n\n")
                .arg(relay->Port())
                .arg(qrvbench::ServerSetting("QRV_PG_DB"), qrvbench::ServerSetting("QRV_PG_USER"),
                     qrvbench::ServerSetting("QRV_PG_PASSWORD"));
  }
  {
    QFile f(data.filePath(QStringLiteral("Connections.ini")));
    f.open(QIODevice::WriteOnly);
    f.write(defs.toUtf8());
  }
  dal::ConnectionManager manager;
  manager.loadConnectionDefs(data.filePath(QStringLiteral("Connections.ini")));
  IniFile ini(dir + QStringLiteral("Settings.ini"));

  const QString text = QStringLiteral("select * from customers where id = 1;\n").repeated(50);
  struct Server {
    const char *what;
    QString database;
  };
  std::vector<Server> servers = {{"restore 50 tabs / create 50 empty tabs (local)", QStringLiteral("SQLite > local > main")}};
  if (relay)
    servers.push_back({"restore 50 tabs / create 50 empty tabs (2 s connect)",
                       QStringLiteral("PostgreSQL > slow > ") + qrvbench::ServerSetting("QRV_PG_DB")});
  for (const Server &s : servers) {
    // Only the window thread's part is timed: connecting is the tabs' workers' business.
    double create = 1e300, restore = 1e300;
    for (int run = 0; run < 3; ++run) {
      for (const QString &f : AutomaticQueryFiles(dir)) QFile::remove(f);
      ini.eraseSection(QStringLiteral("OpenedFiles"));
      auto win = std::make_unique<TfrmQRV>(&ini);
      win->SetDefaultDB(s.database);
      auto t0 = Clock::now();
      TQueryTabs *t = AttachQueryTabs(*win, &manager);
      for (int i = 0; i < tabs; ++i) t->NewQuery();
      create = std::min(create, std::chrono::duration<double>(Clock::now() - t0).count());
      win.reset();

      for (const QString &f : AutomaticQueryFiles(dir)) QFile::remove(f);
      for (int i = 1; i <= tabs; ++i) WriteQueryFile(AutomaticQueryFilePath(dir, i), text, QStringLiteral("\n"));
      win = std::make_unique<TfrmQRV>(&ini);
      win->SetDefaultDB(s.database);
      t0 = Clock::now();
      t = AttachQueryTabs(*win, &manager);
      restore = std::min(restore, std::chrono::duration<double>(Clock::now() - t0).count());
      if (t->Frames().size() != tabs) std::fprintf(stderr, "restored %d tabs\n", int(t->Frames().size()));
    }
    report(s.what, restore, create, 1.3);
  }
  if (!relay) std::printf("restore with a 2 s connect: skipped, no PostgreSQL test server\n");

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
  {
    auto win = std::make_unique<TfrmQRV>(&ini);
    win->SetDefaultDB(QStringLiteral("SQLite > local > main"));
    TQueryTabs *t = AttachQueryTabs(*win, &manager);
    win->resize(1000, 700);
    win->show();
    QApplication::processEvents();
    int lines = 0;
    {
      QFile f(big);
      f.open(QIODevice::ReadOnly);
      lines = int(f.readAll().count('\n')) + 1;
    }
    // The window thread's share: the open call, every event it handles until the file has reached its
    // tab, and the first paint of the editor with the text. Between events it sleeps, as a window with
    // nothing to do would, while the worker reads and builds.
    double busy = 1e300, open = 1e300;
    for (int i = 0; i < 3; ++i) {
      bool loaded = false;
      const QMetaObject::Connection c =
          QObject::connect(t, &TQueryTabs::fileLoaded, [&loaded](TfraSQLFrame *, bool) { loaded = true; });
      const auto t0 = Clock::now();
      TfraSQLFrame *f = t->OpenFile(big);
      double windowThread = std::chrono::duration<double>(Clock::now() - t0).count();
      if (!f) {
        std::fprintf(stderr, "open failed\n");
        break;
      }
      while (!loaded && t->IsLoading(f)) {
        QThread::msleep(2);
        const auto a = Clock::now();
        QApplication::processEvents();
        windowThread += std::chrono::duration<double>(Clock::now() - a).count();
      }
      const auto a = Clock::now();
      f->MemoCode()->viewport()->repaint();
      QApplication::processEvents();
      windowThread += std::chrono::duration<double>(Clock::now() - a).count();
      open = std::min(open, std::chrono::duration<double>(Clock::now() - t0).count());
      busy = std::min(busy, windowThread);
      QObject::disconnect(c);
      if (f->MemoCode()->LineCount() != lines || f->MemoCode()->isReadOnly())
        std::fprintf(stderr, "opened %d lines of %d, read-only %d\n", f->MemoCode()->LineCount(), lines,
                     int(f->MemoCode()->isReadOnly()));
      t->CloseTab(f);
    }
    report("open a 20 MB file: window thread / read and decode it", busy, raw, 3.0);
    report("open a 20 MB file: shown and editable / read and decode it", open, raw, 50.0);
    // What a bare text document costs to take the same text (one text block per line): the part of the
    // opening that is neither the file nor the editor's own work.
    TQueryFileText content;
    ReadQueryFile(big, content);
    const double bare = best(3, [&] {
      QTextDocument doc;
      doc.setUndoRedoEnabled(false);
      doc.setPlainText(content.Text);
    });
    report("open a 20 MB file / read it, then a bare document takes it", open, raw + bare, 1.3);
  }

  const double few = std::min(HeaderWorkPerTab(20), HeaderWorkPerTab(20));
  const double many = std::min(HeaderWorkPerTab(200), HeaderWorkPerTab(200));
  report("header work per tab, 200 tabs / 20 tabs", many, few, 1.5);
  return 0;
}
