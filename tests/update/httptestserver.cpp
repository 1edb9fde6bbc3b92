/*
 * Serves the test HTTP routes. Each accepted socket buffers bytes until the blank line that ends
 * the request head; then the path is taken from the request line, counted, and answered from the
 * route table, with a 404 page for unknown paths. A route may stall the socket, or send part of
 * its body and park the rest until ReleaseHeld writes it and closes. Every normal answer says
 * Connection: close and disconnects after the body.
 */
#include "httptestserver.h"

#include <QDir>
#include <QTest>

namespace qrvtest {

TestRoute TextRoute(const QByteArray &body, const QByteArray &contentType) {
  TestRoute r;
  r.body = body;
  r.headers.append({"Content-Type", contentType});
  return r;
}

TestRoute StatusRoute(int status, const QByteArray &reason) {
  TestRoute r;
  r.status = status;
  r.reason = reason;
  r.body = "<html><body>" + reason + "</body></html>";
  return r;
}

TestRoute RedirectRoute(const QString &location, int status) {
  TestRoute r;
  r.status = status;
  r.reason = "Found";
  r.headers.append({"Location", location.toUtf8()});
  return r;
}

HttpTestServer::HttpTestServer() {
  connect(&FServer, &QTcpServer::newConnection, this, &HttpTestServer::OnNewConnection);
  // Port 0 lets the system choose a free port, which Port() reports.
  FServer.listen(QHostAddress::LocalHost, 0);
}

HttpTestServer::~HttpTestServer() {
  // Held and stalled sockets are aborted; the QPointer is null for any socket already deleted.
  for (const Held &h : FHeld)
    if (h.socket) h.socket->abort();
  for (const auto &s : FStalled)
    if (s) s->abort();
}

QString HttpTestServer::Url(const QString &path) const {
  return QStringLiteral("http://127.0.0.1:%1%2").arg(Port()).arg(path);
}

int HttpTestServer::TotalHits() const {
  int n = 0;
  for (int v : FHits) n += v;
  return n;
}

void HttpTestServer::OnNewConnection() {
  while (QTcpSocket *s = FServer.nextPendingConnection()) {
    // Parented to the server so that sockets still open are freed with it.
    s->setParent(this);
    connect(s, &QTcpSocket::readyRead, this, [this, s] { OnReadyRead(s); });
    connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
    // Drops the socket's buffer when the socket is destroyed.
    connect(s, &QObject::destroyed, this, [this, s] { FRequests.remove(s); });
  }
}

void HttpTestServer::OnReadyRead(QTcpSocket *s) {
  QByteArray &buf = FRequests[s];
  buf += s->readAll();
  const qsizetype end = buf.indexOf("\r\n\r\n");
  if (end < 0) return;
  const QList<QByteArray> requestLine = buf.left(buf.indexOf("\r\n")).split(' ');
  buf.clear();
  // Only one request is answered per connection; later bytes, such as a body, are ignored.
  disconnect(s, &QTcpSocket::readyRead, this, nullptr);
  // The path is the second field of a line such as "GET /x HTTP/1.1"; a malformed line is counted
  // under the empty path.
  const QString path = requestLine.size() >= 2 ? QString::fromUtf8(requestLine[1]) : QString();
  FHits[path] += 1;
  Answer(s, path);
}

void HttpTestServer::Answer(QTcpSocket *s, const QString &path) {
  const TestRoute route = FRoutes.value(path, StatusRoute(404, "Not Found"));
  if (route.stall) {
    FStalled.append(s);
    return;
  }
  QByteArray head = "HTTP/1.1 " + QByteArray::number(route.status) + ' ' + route.reason + "\r\n";
  head += "Connection: close\r\n";
  if (route.sendLength)
    head += "Content-Length: " +
            QByteArray::number(route.declaredLength >= 0 ? route.declaredLength : route.body.size()) + "\r\n";
  for (const auto &h : route.headers) head += h.first + ": " + h.second + "\r\n";
  head += "\r\n";
  s->write(head);
  if (route.holdAfter >= 0) {
    s->write(route.body.left(route.holdAfter));
    // Flushed so the partial body is sent before the socket waits.
    s->flush();
    FHeld.append({s, route.body.mid(route.holdAfter)});
    return;
  }
  s->write(route.body);
  s->disconnectFromHost();
}

void HttpTestServer::ReleaseHeld() {
  // The list is copied and cleared before the writes start.
  const QList<Held> held = FHeld;
  FHeld.clear();
  for (const Held &h : held) {
    if (!h.socket) continue;
    h.socket->write(h.rest);
    h.socket->disconnectFromHost();
  }
}

quint16 ClosedPort() {
  QTcpServer s;
  // The port is closed again at once, so nothing listens on it afterwards.
  s.listen(QHostAddress::LocalHost, 0);
  const quint16 port = s.serverPort();
  s.close();
  return port;
}

bool WaitUntil(const std::function<bool()> &pred, int maxMs) { return QTest::qWaitFor(pred, maxMs); }

QStringList FilesIn(const QString &folder) {
  // Hidden and system files are included, and the names are sorted.
  return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

}  // namespace qrvtest
