#pragma once
// Results for the result-frame tests, read through the program's own drivers: an in-memory SQLite
// database, and the PostgreSQL, MariaDB and Firebird test servers.
#include <QString>
#include <QStringList>

#include "dal/connection.h"
#include "dal/rowset.h"

namespace gridtest {

enum class Server { SQLite, PG, MariaDB, Firebird };
const char *ServerName(Server AServer);

// A new connection to the server (SQLite: a new in-memory database); on failure records a test failure
// and returns nullptr.
qrv::dal::ConnectionPtr Open(Server AServer);
// Runs statements one after another and returns every row of the last one's result; records a test
// failure and returns nullptr when one fails.
qrv::dal::RowSetPtr Rows(qrv::dal::Connection &AConn, const QStringList &ASql);
// The same on a new in-memory SQLite database.
qrv::dal::RowSetPtr SqliteRows(const QStringList &ASql);

}  // namespace gridtest
