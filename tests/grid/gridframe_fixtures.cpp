/*
 * Opens connections through the program's own drivers and runs lists of statements, returning the
 * rows of the last one. Server settings come from environment values named QRV_<system>_<key>,
 * such as QRV_PG_HOST. Any failure is recorded with ADD_FAILURE and the helper returns nullptr, so
 * a test keeps running and must check the pointer itself.
 */
#include "gridframe_fixtures.h"

#include <gtest/gtest.h>

#include "dal/driver_firebird.h"
#include "dal/driver_mysql.h"
#include "dal/driver_pg.h"
#include "dal/driver_sqlite.h"
#include "support/testsupport.h"

using namespace qrv::dal;

namespace gridtest {

namespace {

// Maps HOST, PORT, DB, USER and PASSWORD onto the driver's parameter names; with "MY", the port
// comes from QRV_MY_PORT.
ConnParams ServerParams(const char *ASystem) {
  auto env = [&](const char *key) { return qrvtest::ServerEnv(QStringLiteral("QRV_%1_%2").arg(QLatin1String(ASystem), QLatin1String(key)).toUtf8().constData()); };
  ConnParams p;
  p.set(QStringLiteral("Server"), env("HOST"));
  p.set(QStringLiteral("Port"), env("PORT"));
  p.set(QStringLiteral("Database"), env("DB"));
  p.set(QStringLiteral("User_Name"), env("USER"));
  p.set(QStringLiteral("Password"), env("PASSWORD"));
  return p;
}

}  // namespace

// Every enumerator has a case; "?" is only reached by a value outside the enumeration.
const char *ServerName(Server AServer) {
  switch (AServer) {
    case Server::SQLite: return "SQLite";
    case Server::PG: return "PostgreSQL";
    case Server::MariaDB: return "MariaDB";
    case Server::Firebird: return "Firebird";
  }
  return "?";
}

// MariaDB is reached through the MySQL driver with the MY settings; SQLite takes ":memory:", so
// each call gets a new, empty database.
ConnectionPtr Open(Server AServer) {
  ConnectionPtr c;
  ConnParams p;
  switch (AServer) {
    case Server::SQLite:
      c = CreateSqliteConnection();
      p.set(QStringLiteral("Database"), QStringLiteral(":memory:"));
      break;
    case Server::PG:
      c = CreatePgConnection();
      p = ServerParams("PG");
      break;
    case Server::MariaDB:
      c = CreateMySqlConnection();
      p = ServerParams("MY");
      break;
    case Server::Firebird:
      c = CreateFirebirdConnection(QStringLiteral("FB"));
      p = ServerParams("FB");
      break;
  }
  DbError err;
  // Fails both when no connection object was created and when open fails; in the first case err
  // holds no message from open.
  if (!c || !c->open(p, &err)) {
    ADD_FAILURE() << "cannot connect to " << ServerName(AServer)
                  << " (start the test servers with: bash scripts/test-servers.sh start): " << err.message.toStdString();
    return nullptr;
  }
  return c;
}

// Each statement is run in order and stops at the first error, so later statements never run on a
// broken state.
RowSetPtr Rows(Connection &AConn, const QStringList &ASql) {
  RowSetPtr last;
  for (const QString &sql : ASql) {
    DbError err;
    auto cur = AConn.execute(sql, &err);
    RowSetPtr rs;
    // Statements without a result set leave rs empty; -1 asks fetch for every row.
    if (cur && !err && cur->hasRows()) {
      rs = std::make_shared<RowSet>(cur->fields());
      cur->fetch(*rs, -1, &err);
    }
    if (err || !cur) {
      ADD_FAILURE() << "statement failed: " << sql.toStdString() << "\n" << err.message.toStdString();
      return nullptr;
    }
    // Overwritten on every statement, so a last statement without rows gives nullptr even if
    // earlier ones had rows.
    last = rs;
  }
  // With an empty list, value() returns an empty string instead of reading past the end.
  if (!last) ADD_FAILURE() << "the last statement returns no rows: " << ASql.value(ASql.size() - 1).toStdString();
  return last;
}

RowSetPtr SqliteRows(const QStringList &ASql) {
  // A new in-memory database per call, so tables made by one call are never seen by another.
  ConnectionPtr c = Open(Server::SQLite);
  return c ? Rows(*c, ASql) : nullptr;
}

}  // namespace gridtest
