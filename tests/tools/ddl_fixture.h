#pragma once
// Scripts of items that a real tree refresh wrote: a settings directory with Connections.ini, the tree
// store, the refresh context (from the tree refresh tests), and helpers to make an item's DDL on a server
// connection, run a script and read a catalog back.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include "dal/dalutil.h"
#include "tools/ddlrunner.h"
#include "tools/scriptitem.h"
#include "tree/metarefresh_fixture.h"
#include "tree/treerefresh.h"

namespace qrvtest {

class DdlFixture : public RefreshFixture {
 protected:
  qrv::dal::ConnectionPtr open(const QString &definition, const QString &database = QString()) {
    qrv::dal::DbError err;
    qrv::dal::ConnectionPtr c = manager.openConnection(definition, database, &err);
    EXPECT_TRUE(c) << definition.toStdString() << ": " << err.message.toStdString();
    return c;
  }

  qrv::ScriptItem item(const QString &fullName) {
    qrv::ScriptItem it;
    QString error;
    EXPECT_TRUE(qrv::ReadScriptItem(db, fullName, &it, &error)) << error.toStdString();
    return it;
  }

  // The item's DDL made on conn; a failure or an empty script fails the test.
  QString ddl(qrv::dal::Connection &conn, const QString &fullName) {
    QString script;
    const QString error = qrv::GenerateDdl(conn, item(fullName), &script);
    EXPECT_EQ(error, QString()) << fullName.toStdString();
    EXPECT_FALSE(script.isEmpty()) << fullName.toStdString();
    return script;
  }

  // Runs a text (one or several statements the server takes at once); a failure fails the test.
  void run(qrv::dal::Connection &conn, const QString &sql) {
    qrv::dal::DbError err;
    EXPECT_TRUE(qrv::dal::ExecAll(conn, sql, &err)) << err.message.toStdString() << "\n" << sql.toStdString();
  }

  // Every row of a query, its values joined by " | " (NULL as "<null>").
  QStringList query(qrv::dal::Connection &conn, const QString &sql) {
    qrv::dal::DbError err;
    qrv::dal::RowSetPtr rs = qrv::dal::QueryRows(conn, sql, &err);
    EXPECT_TRUE(rs) << err.message.toStdString() << "\n" << sql.toStdString();
    QStringList out;
    if (!rs) return out;
    for (qsizetype r = 0; r < rs->rowCount(); ++r) {
      QStringList values;
      for (int c = 0; c < rs->fieldCount(); ++c)
        values << (rs->isNull(r, c) ? QStringLiteral("<null>") : rs->text(r, c));
      out << values.join(QStringLiteral(" | "));
    }
    return out;
  }
};

}  // namespace qrvtest
