#pragma once
// What the benchmarks share: the test servers' settings and connection parameters, timing, and field lists
// of made-up rows.
#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <algorithm>
#include <initializer_list>
#if __has_include("dal/fieldtypes.h")  // the benchmarks built against the data-access layer
#include "dal/connection.h"
#include "dal/fieldtypes.h"
#define QRV_BENCH_HAS_DAL 1
#endif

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

// Milliseconds AWork takes, once.
template <typename F>
double Ms(F AWork) {
  QElapsedTimer t;
  t.start();
  AWork();
  return double(t.nsecsElapsed()) / 1e6;
}

// The fastest of ARuns runs of AWork, in milliseconds.
template <typename F>
double BestMs(int ARuns, F AWork) {
  double best = 1e300;
  for (int i = 0; i < ARuns; ++i) best = std::min(best, Ms(AWork));
  return best;
}

#ifdef QRV_BENCH_HAS_DAL
// The connection parameters of a test server by its setting prefix ("QRV_PG", "QRV_MY", "QRV_FB").
inline qrv::dal::ConnParams ServerParams(const char *APrefix) {
  qrv::dal::ConnParams p;
  auto e = [&](const char *AKey) { return ServerSetting((QByteArray(APrefix) + '_' + AKey).constData()); };
  p.set(QStringLiteral("Server"), e("HOST"));
  p.set(QStringLiteral("Port"), e("PORT"));
  p.set(QStringLiteral("Database"), e("DB"));
  p.set(QStringLiteral("User_Name"), e("USER"));
  p.set(QStringLiteral("Password"), e("PASSWORD"));
  return p;
}

// A field of a name and a type, the rest left as they come.
inline qrv::dal::FieldDef Fld(const char *AName, qrv::dal::FieldType AType) {
  qrv::dal::FieldDef f;
  f.name = QString::fromLatin1(AName);
  f.type = AType;
  return f;
}

struct Column {
  const char *name;
  qrv::dal::FieldType type;
};
// The fields of a list of columns, in order.
inline qrv::dal::FieldDefs FieldsOf(std::initializer_list<Column> AColumns) {
  qrv::dal::FieldDefs defs;
  for (const Column &c : AColumns) defs.append(Fld(c.name, c.type));
  return defs;
}
#endif

}  // namespace qrvbench
