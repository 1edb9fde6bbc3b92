/*
 * Builds connection parameters for the test servers from QRV_ environment settings read through
 * ServerEnv, opens connections, and runs statements whose results become text lines that tests
 * compare with expected lists. Make is the common builder. ServerParams names the settings for
 * each system, and the ODBC variants start from those and add a driver name. QueryAll and both
 * Exec helpers drain row-returning cursors, and the formatting helpers build on QueryAll. Failures
 * are recorded with non-fatal gtest calls, so callers must check the returned pointer or flag
 * themselves.
 */
#include "meta_fixtures.h"

#include <gtest/gtest.h>

#include "support/testsupport.h"

using namespace qrv::dal;

namespace qrvtest {

namespace {
// Keys arrive as Latin-1 literals and are set in the order given.
ConnParams Make(std::initializer_list<std::pair<const char *, QString>> kv) {
  ConnParams p;
  for (const auto &[k, v] : kv) p.set(QString::fromLatin1(k), v);
  return p;
}

// Server, port, database and login of a test server from its QRV_<system>_ settings.
ConnParams ServerParams(const QString &system) {
  // For system "PG" and key "HOST" this reads QRV_PG_HOST. The UTF-8 temporary lives until the
  // ServerEnv call returns, because it ends with the full expression.
  auto env = [&](const char *key) {
    return ServerEnv(QStringLiteral("QRV_%1_%2").arg(system, QLatin1String(key)).toUtf8().constData());
  };
  return Make({{"Server", env("HOST")},
               {"Port", env("PORT")},
               {"Database", env("DB")},
               {"User_Name", env("USER")},
               {"Password", env("PASSWORD")}});
}

}  // namespace

ConnParams FirebirdParams() { return ServerParams(QStringLiteral("FB")); }
ConnParams PgParams() { return ServerParams(QStringLiteral("PG")); }
ConnParams MyParams() { return ServerParams(QStringLiteral("MY")); }

FieldDef Fld(const QString &name, FieldType type) {
  FieldDef f;
  f.name = name;
  f.type = type;
  return f;
}

ConnParams OdbcPgParams() {
  ConnParams p = PgParams();
  p.set(QStringLiteral("ODBCDriver"), ServerEnv("QRV_ODBC_PG_DRIVER"));
  return p;
}

ConnParams OdbcMyParams() {
  ConnParams p = MyParams();
  p.set(QStringLiteral("ODBCDriver"), ServerEnv("QRV_ODBC_MY_DRIVER"));
  return p;
}

// SQLite through ODBC needs no server settings, so only a driver and a file are set.
ConnParams OdbcSqliteParams(const QString &file) {
  return Make({{"ODBCDriver", ServerEnv("QRV_ODBC_SQLITE_DRIVER")}, {"Database", file}});
}

// ADD_FAILURE does not stop the test, so callers must still assert on the returned pointer.
ConnectionPtr OpenOrFail(ConnectionPtr conn, const ConnParams &params, const QString &what) {
  if (!conn) {
    ADD_FAILURE() << "no driver for " << what.toStdString();
    return nullptr;
  }
  DbError err;
  if (!conn->open(params, &err)) {
    ADD_FAILURE() << "cannot connect to the " << what.toStdString()
                  << " test server (start it with: bash scripts/test-servers.sh start): "
                  << err.message.toStdString();
    return nullptr;
  }
  return conn;
}

RowSetPtr QueryAll(Connection &c, const QString &sql, DbError *err) {
  DbError local;
  // A local error object lets callers pass nullptr while execute and fetch still have somewhere to
  // write.
  DbError *e = err ? err : &local;
  auto cur = c.execute(sql, e);
  if (!cur) return nullptr;
  auto rs = std::make_shared<RowSet>(cur->fields());
  if (cur->fetch(*rs, -1, e) < 0) return nullptr;
  return rs;
}

bool ExecAll(Connection &c, const QStringList &sql) {
  for (const QString &s : sql) {
    DbError err;
    auto cur = c.execute(s, &err);
    // The rows are fetched so that an error raised while reading them is also caught by the check
    // below.
    if (cur && cur->hasRows()) {
      RowSet rs(cur->fields());
      cur->fetch(rs, -1, &err);
    }
    if (err) {
      ADD_FAILURE() << "statement failed: " << s.toStdString() << "\n" << err.message.toStdString();
      return false;
    }
  }
  return true;
}

void ExecQuiet(Connection &c, const QStringList &sql) {
  for (const QString &s : sql) {
    DbError err;
    auto cur = c.execute(s, &err);
    if (cur && cur->hasRows()) {
      RowSet rs(cur->fields());
      cur->fetch(rs, -1, &err);
    }
  }
}

QStringList RowTexts(const RowSet &rs, const QStringList &columns) {
  QList<int> idx;
  for (const QString &c : columns) idx << rs.fieldIndex(c);
  QStringList out;
  for (qsizetype r = 0; r < rs.rowCount(); ++r) {
    QStringList v;
    // A column missing from the row set shows as "<no column>", so a mismatch names it instead of
    // reading index -1. For example, columns {"id","x"} on a row with id 1 and no x give "1|<no
    // column>".
    for (int i : idx) v << (i < 0 ? QStringLiteral("<no column>") : rs.text(r, i));
    out << v.join(QLatin1Char('|'));
  }
  return out;
}

QStringList AllRowTexts(Connection &c, const QString &sql) {
  DbError e;
  RowSetPtr rs = QueryAll(c, sql, &e);
  EXPECT_TRUE(rs) << sql.toStdString() << ": " << e.message.toStdString();
  QStringList out;
  for (qsizetype r = 0; rs && r < rs->rowCount(); ++r) {
    QStringList cells;
    for (int col = 0; col < rs->fieldCount(); ++col) cells << (rs->isNull(r, col) ? QStringLiteral("<null>") : rs->text(r, col));
    out << cells.join(u'|');
  }
  return out;
}

}  // namespace qrvtest
