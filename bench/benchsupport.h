#pragma once
// What the benchmarks share: the test servers' settings.
#include <QByteArray>
#include <QFile>
#include <QString>

namespace qrvbench {

// A test-server setting (QRV_PG_HOST, ...): the environment first, then the servers.env file that
// scripts/test-servers.sh writes. Empty when neither has it.
inline QString ServerSetting(const char *key) {
  const QByteArray v = qgetenv(key);
  if (!v.isEmpty()) return QString::fromUtf8(v);
  QFile f(QStringLiteral("/tmp/qrv-test-servers/servers.env"));
  if (!f.open(QIODevice::ReadOnly)) return QString();
  const QString prefix = QString::fromLatin1(key) + u'=';
  for (const QByteArray &line : f.readAll().split('\n'))
    if (QString::fromUtf8(line).startsWith(prefix)) return QString::fromUtf8(line).mid(prefix.size()).trimmed();
  return QString();
}

}  // namespace qrvbench
