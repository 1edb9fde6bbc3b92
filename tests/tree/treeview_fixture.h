#pragma once
// A small tree in an in-memory local database for the view, filter and expand tests: one MS SQL Server
// database with tables, columns and awkward names, and an SQLite demo connection.
#include <QString>
#include <QStringList>

#include "tree/treekinds.h"
#include "tree/treestore.h"
#include "treestore_fixture.h"

namespace qrvtest {

inline const QString kDb = QStringLiteral("MS SQL Server > prod > db1");
inline const QString kTables = QStringLiteral("MS SQL Server > prod > db1 > dbo > Tables");
inline const QString kOrders = QStringLiteral("MS SQL Server > prod > db1 > dbo > Tables > orders");

class ViewTreeDb : public TreeDb {
 public:
  // Adds a row: the name is the last part of the full name unless given, the level its separator count.
  void row(const QString &fullName, int type, const QString &info = QString(), const QString &name = QString()) {
    const QString n = name.isNull() ? fullName.section(QStringLiteral(" > "), -1) : name;
    ASSERT_TRUE(store().AppendRecordToTree(n, fullName, false, type, qrv::TreeLevelOf(fullName), false, info));
  }

  // The sample tree, in its start state.
  void fill() {
    using namespace qrv::TreeKind;
    row("MS SQL Server", Rdbms);
    row("MS SQL Server > prod", Connection);
    row(kDb, Database);
    row(kDb + " > dbo", Schema);
    row(kTables, Category, " (9)");
    row(kOrders, Table, " (sales orders)");
    row(kOrders + " > Columns", Category, " (2)");
    row(kOrders + " > Columns > id", Column, " (int, not null)");
    row(kOrders + " > Columns > order_date", Column, " (date, null)");
    row(kTables + " > orders_archive", Table);
    row(kTables + " > orders_archive > Columns", Category, " (1)");
    row(kTables + " > orders_archive > Columns > id", Column, " (int, not null)");
    row(kTables + " > a>b", Table);
    row(kTables + " > 100% done", Table);
    row(kTables + " > a_b", Table);
    row(kTables + " > axb", Table);
    row(kTables + " > a\\b", Table);
    row(kTables + " > it's", Table);
    row(kTables + " > Ärger", Table);
    row("SQLite", Rdbms);
    row("SQLite > Demo", Connection);
    row("SQLite > Demo > main", Database);
    row("SQLite > Unread", Connection);
    EXPECT_EQ(store().ResetVisibility(), QString());
  }

  // The shown rows' full names in the view's order (distinct).
  QStringList shown() {
    return rows(QStringLiteral("SELECT DISTINCT FullName FROM Tree WHERE Visible = 1 ORDER BY FullName"));
  }
  QStringList expanded() {
    return rows(QStringLiteral("SELECT DISTINCT FullName FROM Tree WHERE Visible = 1 AND Expanded = 1 ORDER BY FullName"));
  }
};

}  // namespace qrvtest
