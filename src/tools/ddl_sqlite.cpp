// DDL queries for SQLite: the statements the database keeps in sqlite_master, each ended by ";".
#include "tools/ddlquery.h"
#include "tools/ddlsql.h"
#include "tree/treekinds.h"

namespace qrv {

using namespace ddlsql;

namespace {

// sqlite_master of the item's schema ("main" when the tree has none).
QString Master(const ScriptItem &item) {
  if (item.schema.isEmpty() || item.schema.compare(kNoSchema, Qt::CaseInsensitive) == 0)
    return QStringLiteral("sqlite_master");
  return Ident("SQLite", item.schema) + QStringLiteral(".sqlite_master");
}

}  // namespace

DdlQuery BuildSqliteDdl(const ScriptItem &item) {
  DdlQuery q;
  q.rowDelimiter = kCrLf;
  q.dialect = SqlDialect::sqlite();
  const QString m = Master(item);
  switch (item.itemType) {
    case TreeKind::Table:
    case TreeKind::LocalTempTable:
    case TreeKind::OtherTable:
    case TreeKind::ExternalTable:
    case TreeKind::View:
      // The table or view, then its indexes and triggers.
      q.sql = Fill("SELECT sql || ';' AS def FROM %s WHERE tbl_name = %s COLLATE NOCASE AND sql IS NOT NULL "
                   "ORDER BY CASE type WHEN 'table' THEN 0 WHEN 'view' THEN 0 WHEN 'index' THEN 1 ELSE 2 END, rowid",
                   {m, Lit(item.name)});
      break;
    case TreeKind::TableIndex:
    case TreeKind::ViewIndex:
      // An index the table's own definition makes (a key's) has no statement: the table's is given.
      q.sql = Fill("SELECT COALESCE(i.sql, t.sql) || ';' AS def FROM %s i LEFT JOIN %s t ON t.type = 'table' "
                   "AND t.name = i.tbl_name WHERE i.type = 'index' AND i.name = %s COLLATE NOCASE",
                   {m, m, Lit(item.name)});
      break;
    case TreeKind::Key:
    case TreeKind::Constraint:
      q.sql = Fill("SELECT sql || ';' AS def FROM %s WHERE type = 'table' AND name = %s COLLATE NOCASE",
                   {m, Lit(item.ownerName())});
      break;
    case TreeKind::TableTrigger:
    case TreeKind::ViewTrigger:
      q.sql = Fill("SELECT sql || ';' AS def FROM %s WHERE type = 'trigger' AND name = %s COLLATE NOCASE",
                   {m, Lit(item.name)});
      break;
    default:
      break;
  }
  return q;
}

}  // namespace qrv
