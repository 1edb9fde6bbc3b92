// DDL queries for Oracle: DBMS_METADATA.GET_DDL for the objects it knows, ALL_SOURCE for the code of
// routines, triggers and packages, ALL_COL_COMMENTS for the column comments.
#include "tools/ddlquery.h"
#include "tools/ddlsql.h"
#include "tree/treekinds.h"

namespace qrv {

using namespace ddlsql;

namespace {

QString GetDdl(const char *kind, const QString &name, const QString &schema) {
  return Fill("SELECT DBMS_METADATA.GET_DDL('%s', %s, %s) AS def FROM dual",
              {QString::fromLatin1(kind), Lit(name), Lit(schema)});
}

QString TableQuery(const QString &name, const QString &schema) {
  return Fill("SELECT DBMS_METADATA.GET_DDL('TABLE', %s, %s) || ';' || CHR(13) || CHR(10) AS def FROM dual",
              {Lit(name), Lit(schema)});
}

// The column comments, the names written as quoted identifiers and the comment as a literal.
QString CommentQuery(const QString &name, const QString &schema) {
  return Fill("SELECT 'COMMENT ON COLUMN \"' || REPLACE(owner, '\"', '\"\"') || '\".\"' || "
              "REPLACE(table_name, '\"', '\"\"') || '\".\"' || REPLACE(column_name, '\"', '\"\"') || '\" IS ''' || "
              "REPLACE(comments, '''', '''''') || '''; ' || CHR(13) || CHR(10) AS def "
              "FROM ALL_COL_COMMENTS WHERE table_name = %s AND owner = %s AND comments IS NOT NULL",
              {Lit(name), Lit(schema)});
}

// The source lines of one object of the given source types, in line order; the first line made a
// CREATE OR REPLACE statement. Filtering by type keeps a package's specification and body apart.
QString SourceQuery(const QString &schema, const QString &name, const char *types) {
  return Fill("SELECT CASE WHEN line = 1 THEN 'CREATE OR REPLACE ' END || text AS text FROM ALL_SOURCE "
              "WHERE owner = %s AND name = %s AND type IN (%s) ORDER BY line",
              {Lit(schema), Lit(name), QString::fromLatin1(types)});
}

}  // namespace

DdlQuery BuildOracleDdl(const ScriptItem &item) {
  DdlQuery q;
  q.dialect = SqlDialect::oracle();  // rows joined directly: each source line ends with its line break
  const QString &s = item.schema;
  const QString &n = item.name;
  const QString kind = InfoKind(item.info);
  switch (item.itemType) {
    case TreeKind::Table:
    case TreeKind::LocalTempTable:
    case TreeKind::OtherTable:
    case TreeKind::ExternalTable:
      q.sql = TableQuery(n, s) + Delimiter() + CommentQuery(n, s);
      break;
    case TreeKind::View:
      q.sql = GetDdl("VIEW", n, s);
      break;
    case TreeKind::Synonym:
      q.sql = GetDdl("SYNONYM", n, s);
      break;
    case TreeKind::TableIndex:
    case TreeKind::ViewIndex:
      q.sql = GetDdl("INDEX", n, s);
      break;
    case TreeKind::Routine:
      q.sql = SourceQuery(s, n, "'PROCEDURE', 'FUNCTION'");
      break;
    case TreeKind::TableTrigger:
    case TreeKind::ViewTrigger:
      q.sql = SourceQuery(s, n, "'TRIGGER'");
      break;
    case TreeKind::Package:
      q.sql = SourceQuery(s, n, "'PACKAGE'");
      break;
    case TreeKind::Sequence:
      q.sql = GetDdl("SEQUENCE", n, s);
      break;
    case TreeKind::Key:
      if (kind == QLatin1String("PK"))
        q.sql = GetDdl("CONSTRAINT", n, s);
      else if (kind == QLatin1String("FK"))
        q.sql = GetDdl("REF_CONSTRAINT", n, s);
      break;
    case TreeKind::Constraint:
      q.sql = GetDdl("CONSTRAINT", n, s);
      break;
    case TreeKind::MaterializedView:
      q.sql = GetDdl("MATERIALIZED_VIEW", n, s);
      break;
    case TreeKind::PackageBody: {
      // A package body item is named after its package with " Body" appended.
      QString package = n;
      if (package.endsWith(QLatin1String(" Body"))) package.chop(5);
      q.sql = GetDdl("PACKAGE_BODY", package, s);
      break;
    }
    default:
      break;
  }
  return q;
}

}  // namespace qrv
