/*
 * Picks the per-system builder by the item's base driver id, compared ignoring case, and words the
 * status text for items that get no script. A driver id matching none of the six ids tested leaves
 * the query empty.
 */
#include "tools/ddlquery.h"

#include "dal/drivertable.h"
#include "tree/treekinds.h"

namespace qrv {

namespace {

bool is(const QString &driverId, const char *id) { return driverId.compare(QLatin1String(id), Qt::CaseInsensitive) == 0; }

}  // namespace

DdlQuery BuildDdlQuery(const ScriptItem &item, const DdlOptions &options) {
  const QString &d = item.baseDriverId;
  DdlQuery q;
  if (is(d, "MSSQL"))
    q = BuildMsSqlDdl(item);
  else if (is(d, "PG"))
    q = BuildPgDdl(item);
  else if (is(d, "MySQL"))
    q = BuildMySqlDdl(item, options);
  else if (is(d, "Ora"))
    q = BuildOracleDdl(item);
  else if (is(d, "SQLite"))
    q = BuildSqliteDdl(item);
  else if (is(d, "FB"))
    q = BuildFirebirdDdl(item);
  return q;
}

QString NoDdlScriptText(const ScriptItem &item) {
  QString kind = TreeKindName(item.itemType);
  if (kind.isEmpty()) kind = QStringLiteral("item");
  QString system = DriverIDToRDBMSName(item.baseDriverId);
  // The raw driver id stands in when the table gives no system name for it.
  if (system.isEmpty()) system = item.baseDriverId;
  return QStringLiteral("No DDL script for the %1 \"%2\" (%3)").arg(kind, item.name, system);
}

}  // namespace qrv
