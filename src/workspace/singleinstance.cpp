/*
 * Gives each settings directory a single serving process through a local socket.
 * InstanceServerName builds the socket name from the user id and a hash of the directory's cleaned
 * absolute path, so both sides of a hand-over compute the same name. HandFilesToRunningInstance
 * connects to that name and writes each absolute file name on its own line, ending the list with
 * an empty line. TInstanceServer listens under the name, clears a stale socket that no one answers
 * on, and gathers each connection's bytes until the list ends before it emits filesReceived.
 */
#include "workspace/singleinstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <unistd.h>

namespace qrv {

QString InstanceServerName(const QString &ASettingsDir) {
  // The path is made absolute and then cleaned, so "dir", "dir/" and "dir/./" give the same key
  // and so the same socket name.
  const QByteArray key = QDir::cleanPath(QFileInfo(ASettingsDir).absoluteFilePath()).toUtf8();
  return QStringLiteral("quorvane-%1-%2")
      .arg(::getuid())
      .arg(QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex().left(16)));
}

bool HandFilesToRunningInstance(const QString &ASettingsDir, const QStringList &AFiles) {
  QLocalSocket s;
  s.connectToServer(InstanceServerName(ASettingsDir));
  // No server answering within 2 seconds means no program runs on this directory, and the caller
  // goes on as the first one.
  if (!s.waitForConnected(2000)) return false;
  QByteArray data;
  for (const QString &f : AFiles) data += QFileInfo(f).absoluteFilePath().toUtf8() + '\n';
  data += '\n';  // the end of the list
  s.write(data);
  // The hand-over counts as written when the wait reports the bytes written, or when nothing is
  // left to write because they were already flushed.
  const bool written = s.waitForBytesWritten(2000) || s.bytesToWrite() == 0;
  s.disconnectFromServer();
  if (s.state() != QLocalSocket::UnconnectedState) s.waitForDisconnected(2000);
  return written;
}

TInstanceServer::TInstanceServer(const QString &ASettingsDir, QObject *AParent)
    : QObject(AParent), FServer(new QLocalServer(this)) {
  const QString name = InstanceServerName(ASettingsDir);
  // UserAccessOption limits the socket to the current user.
  FServer->setSocketOptions(QLocalServer::UserAccessOption);
  if (!FServer->listen(name)) {
    // A socket left by a program that ended without closing it: nobody answers there.
    QLocalSocket probe;
    probe.connectToServer(name);
    if (!probe.waitForConnected(500)) {
      // The stale socket is removed and listening is tried once more; if that also fails,
      // IsListening reports false.
      QLocalServer::removeServer(name);
      FServer->listen(name);
    }
  }
  connect(FServer, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket *c = FServer->nextPendingConnection()) {
      c->setParent(this);
      auto buffer = std::make_shared<QByteArray>();
      // Each connection gets its own buffer in a shared_ptr, so the data carries over between
      // calls of take, which runs on both readyRead and disconnected.
      auto take = [this, c, buffer] {
        *buffer += c->readAll();
        const qsizetype end = buffer->indexOf("\n\n");
        // Waits for more data unless the terminating blank line is there or the buffer starts with
        // '\n' (an empty list). Example: "a\nb\n\n" gives end 3, and left(3) = "a\nb" yields the
        // files a and b.
        if (end < 0 && !(buffer->startsWith('\n'))) return;
        QStringList files;
        for (const QByteArray &line : buffer->left(end < 0 ? 0 : end).split('\n'))
          if (!line.isEmpty()) files.append(QString::fromUtf8(line));
        buffer->clear();
        // Dropping both connections keeps the later disconnected signal from running take again;
        // deleteLater is used because this runs inside the socket's own signal.
        c->disconnect(this);
        c->deleteLater();
        if (!files.isEmpty()) emit filesReceived(files);
      };
      connect(c, &QLocalSocket::readyRead, this, take);
      connect(c, &QLocalSocket::disconnected, this, take);
      // Data may have arrived before the connections were made, so it is read at once.
      if (c->bytesAvailable() > 0) take();
    }
  });
}

bool TInstanceServer::IsListening() const { return FServer->isListening(); }

}  // namespace qrv
