#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the update tests: answers GET requests from a table of
// routes, counts the requests per path, and can misbehave on purpose (answer nothing, announce more than
// it sends, send no length, hold a body half-way until released). Runs on the test's event loop.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <functional>

namespace qrvtest {

struct TestRoute {
  int status = 200;
  QByteArray reason = "OK";
  QList<QPair<QByteArray, QByteArray>> headers;  // extra header lines
  QByteArray body;
  bool sendLength = true;        // a Content-Length line
  qint64 declaredLength = -1;    // the length announced; -1: the body's
  bool stall = false;            // read the request, answer nothing, keep the connection open
  qint64 holdAfter = -1;         // send this many bytes of the body, then wait for ReleaseHeld()
};

TestRoute TextRoute(const QByteArray &body, const QByteArray &contentType = "text/html; charset=utf-8");
TestRoute StatusRoute(int status, const QByteArray &reason);
TestRoute RedirectRoute(const QString &location, int status = 302);

class HttpTestServer : public QObject {
  Q_OBJECT
 public:
  HttpTestServer();
  ~HttpTestServer() override;

  quint16 Port() const { return FServer.serverPort(); }
  // "http://127.0.0.1:<port>" + path.
  QString Url(const QString &path) const;
  void Route(const QString &path, const TestRoute &route) { FRoutes.insert(path, route); }
  int Hits(const QString &path) const { return FHits.value(path); }
  int TotalHits() const;
  // Connections holding a body half-way.
  int HeldCount() const { return int(FHeld.size()); }
  // Sends the rest of every held body and closes those connections.
  void ReleaseHeld();

 private:
  struct Held {
    QPointer<QTcpSocket> socket;
    QByteArray rest;
  };
  void OnNewConnection();
  void OnReadyRead(QTcpSocket *s);
  void Answer(QTcpSocket *s, const QString &path);

  QTcpServer FServer;
  QHash<QString, TestRoute> FRoutes;
  QHash<QString, int> FHits;
  QHash<QTcpSocket *, QByteArray> FRequests;
  QList<Held> FHeld;
  QList<QPointer<QTcpSocket>> FStalled;
};

// A port on 127.0.0.1 where nothing listens (taken and given back at once).
quint16 ClosedPort();

// Runs the event loop until pred holds (at most maxMs); returns pred's last value.
bool WaitUntil(const std::function<bool()> &pred, int maxMs = 30000);

// Lists the names in a folder (files only).
QStringList FilesIn(const QString &folder);

}  // namespace qrvtest
