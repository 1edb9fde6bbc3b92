// DDL queries for MySQL and MariaDB: the SHOW CREATE statements, with the object named in backticks
// and qualified by its database.
#include "tools/ddlquery.h"
#include "tools/ddlsql.h"
#include "tree/treekinds.h"

namespace qrv {

using namespace ddlsql;

namespace {

// `database`.`name`, or `name` alone when the item has no database name.
QString Qualified(const ScriptItem &item, const QString &name) {
  const QString q = Ident("MySQL", name);
  if (item.database.isEmpty() || item.database == kNoDbName) return q;
  return Ident("MySQL", item.database) + u'.' + q;
}

// The routine of the name, a function or else a procedure: the SHOW statement is chosen on the server
// and run as a prepared statement.
QString RoutineQuery(const ScriptItem &item, bool backslashEscapes) {
  auto lit = [&](const QString &text) { return dal::SqlQuoted(text, backslashEscapes); };
  const QString schemaTest = item.database.isEmpty() || item.database == kNoDbName
                                 ? QStringLiteral("routine_schema = DATABASE()")
                                 : "routine_schema = " + lit(item.database);
  return "SET @sql = (SELECT IF((SELECT COUNT(*) FROM INFORMATION_SCHEMA.ROUTINES WHERE " + schemaTest +
         " AND routine_name = " + lit(item.name) + " AND ROUTINE_TYPE = 'FUNCTION') > 0, " +
         lit("SHOW CREATE FUNCTION " + Qualified(item, item.name)) + ", " +
         lit("SHOW CREATE PROCEDURE " + Qualified(item, item.name)) + "));" + kCrLf +
         "PREPARE stmt FROM @sql;" + kCrLf + "EXECUTE stmt;" + kCrLf + "DEALLOCATE PREPARE stmt;";
}

}  // namespace

DdlQuery BuildMySqlDdl(const ScriptItem &item, const DdlOptions &options) {
  DdlQuery q;
  q.rowDelimiter = kCrLf;
  q.fieldIndex = -1;
  q.dialect = SqlDialect::mysql(!options.mysqlBackslashEscapes);
  switch (item.itemType) {
    case TreeKind::Table:
    case TreeKind::LocalTempTable:
    case TreeKind::OtherTable:
    case TreeKind::TableIndex:
    case TreeKind::Key:
    case TreeKind::Constraint:
    case TreeKind::ViewIndex:
    case TreeKind::ExternalTable:
      q.sql = "SHOW CREATE TABLE " + Qualified(item, item.ownerName());
      break;
    case TreeKind::View:
      q.sql = "SHOW CREATE VIEW " + Qualified(item, item.name);
      break;
    case TreeKind::Routine:
      q.sql = RoutineQuery(item, options.mysqlBackslashEscapes);
      break;
    case TreeKind::TableTrigger:
    case TreeKind::ViewTrigger:
      q.sql = "SHOW CREATE TRIGGER " + Qualified(item, item.name);
      break;
    default:
      break;
  }
  return q;
}

}  // namespace qrv
