// DDL queries for MS SQL Server: the server writes the script from its catalog views; every name it
// writes goes through QUOTENAME, every name the query looks up is an N'' literal.
#include "tools/ddlquery.h"
#include "tools/ddlsql.h"
#include "tree/treekinds.h"

namespace qrv {

using namespace ddlsql;

namespace {

// An N'' literal of a text (quotes doubled).
QString NLit(const QString &text) { return u'N' + Lit(text); }

// N'[schema].[name]' for OBJECT_ID.
QString ObjectLit(const QString &schema, const QString &name) {
  // Gives the qualified name as one N'' literal, the form OBJECT_ID takes to find the object.
  return NLit(Ident("MSSQL", schema) + u'.' + Ident("MSSQL", name));
}

QString TableQuery(const QString &schema, const QString &name) {
  // The column list is made by concatenating one row per column with FOR XML PATH('') and reading
  // it back with .value, which yields plain text rather than XML-escaped text. STUFF(..., 1, 3,
  // '') cuts the leading comma and CR LF of the first column, so only its tab remains. A
  // COLUMNPROPERTY length of -1 becomes (MAX), and a column without a length gets no brackets,
  // because COALESCE turns the NULL concatenation into ''. The first placeholder takes the name as
  // a text literal for the script, the second the literal for OBJECT_ID.
  return Fill(
      "SELECT 'CREATE TABLE ' + %s + ' ( ' + CHAR(13) + CHAR(10) + "
      "STUFF((SELECT ',' + CHAR(13) + CHAR(10) + CHAR(9) + QUOTENAME(COL.name) + ' ' + "
      "ISNULL(TYPE_NAME(COL.system_type_id), T.name) + "
      "CASE WHEN COL.system_type_id IN (240, 34, 98, 99, 35, 241) THEN '' "
      "WHEN COL.system_type_id IN (41, 42, 43) THEN '(' + CAST(COL.scale AS VARCHAR(10)) + ')' "
      "WHEN COL.system_type_id IN (106, 108) THEN '(' + CAST(COL.precision AS VARCHAR(10)) + ', ' + "
      "CAST(COL.scale AS VARCHAR(10)) + ')' "
      "ELSE CASE COLUMNPROPERTY(COL.object_id, COL.name, 'charmaxlen') WHEN -1 THEN '(MAX)' "
      "ELSE COALESCE('(' + CAST(COLUMNPROPERTY(COL.object_id, COL.name, 'charmaxlen') AS VARCHAR(10)) + ')', '') "
      "END END + ' ' + CASE COL.is_nullable WHEN 1 THEN 'NULL' ELSE 'NOT NULL' END + "
      "CASE WHEN COALESCE(DC.definition, '') = '' THEN '' ELSE ' DEFAULT ' + DC.definition END "
      "FROM sys.all_columns COL "
      "LEFT JOIN sys.default_constraints DC ON DC.parent_object_id = COL.object_id AND DC.parent_column_id = COL.column_id "
      "INNER JOIN sys.types T ON COL.user_type_id = T.user_type_id "
      "WHERE COL.object_id = OBJECT_ID(%s) "
      "ORDER BY COL.column_id "
      "FOR XML PATH(''), TYPE).value('.', 'nvarchar(max)'), 1, 3, '') + "
      "') ' + CHAR(13) + CHAR(10) + 'GO' + CHAR(13) + CHAR(10) AS def",
      {NLit(Ident("MSSQL", schema) + u'.' + Ident("MSSQL", name)), ObjectLit(schema, name)});
}

// The index (also the index of a primary key or unique constraint) named index of the object owner,
// which is found in the catalog view objects ("sys.tables", "sys.views", ...). Key columns in key order,
// included columns in their order.
QString IndexQuery(const QString &objects, const QString &schema, const QString &owner, const QString &index) {
  // Key columns come through CROSS APPLY and included columns through OUTER APPLY. With no
  // included columns, IncludedColumns is NULL, the concatenation inside ISNULL becomes NULL, and
  // the INCLUDE clause vanishes. The same NULL rule drops WHERE for an unfiltered index and,
  // through NULLIF, drops FILLFACTOR when its value is 0. STUFF(..., 1, 2, '') removes the ", "
  // before the first column. The placeholders take the catalog view, the owner's object literal
  // and the index name.
  return Fill(
      "SELECT 'CREATE ' + CASE WHEN I.is_unique = 1 THEN 'UNIQUE ' ELSE '' END + "
      "I.type_desc COLLATE DATABASE_DEFAULT + ' INDEX ' + QUOTENAME(I.name) + ' ON ' + "
      "QUOTENAME(SCHEMA_NAME(T.schema_id)) + '.' + QUOTENAME(T.name) + ' ( ' + KC.KeyColumns + ' ) ' + "
      "ISNULL(' INCLUDE (' + IC.IncludedColumns + ' ) ', '') + "
      "ISNULL(' WHERE ' + I.filter_definition, '') + CHAR(13) + CHAR(10) + ' WITH (' + "
      "CASE WHEN I.is_padded = 1 THEN 'PAD_INDEX = ON' ELSE 'PAD_INDEX = OFF' END + ', ' + "
      "COALESCE('FILLFACTOR = ' + CONVERT(VARCHAR(5), NULLIF(I.fill_factor, 0)) + ', ', '') + "
      "'SORT_IN_TEMPDB = OFF' + ',' + "
      "CASE WHEN I.ignore_dup_key = 1 THEN ' IGNORE_DUP_KEY = ON' ELSE ' IGNORE_DUP_KEY = OFF' END + ',' + "
      "CASE WHEN ST.no_recompute = 0 THEN ' STATISTICS_NORECOMPUTE = OFF' ELSE ' STATISTICS_NORECOMPUTE = ON' END + ',' + "
      "' ONLINE = OFF' + ',' + "
      "CASE WHEN I.allow_row_locks = 1 THEN ' ALLOW_ROW_LOCKS = ON' ELSE ' ALLOW_ROW_LOCKS = OFF' END + ',' + "
      "CASE WHEN I.allow_page_locks = 1 THEN ' ALLOW_PAGE_LOCKS = ON' ELSE ' ALLOW_PAGE_LOCKS = OFF' END + "
      "') ON ' + QUOTENAME(DS.name) + CHAR(13) + CHAR(10) + 'GO' + CHAR(13) + CHAR(10) AS def "
      "FROM sys.indexes I "
      "JOIN %s T ON T.object_id = I.object_id "
      "JOIN sys.stats ST ON ST.object_id = I.object_id AND ST.stats_id = I.index_id "
      "JOIN sys.data_spaces DS ON DS.data_space_id = I.data_space_id "
      "CROSS APPLY (SELECT STUFF((SELECT ', ' + QUOTENAME(C.name) + "
      "CASE WHEN IC1.is_descending_key = 1 THEN ' DESC' ELSE ' ASC' END "
      "FROM sys.index_columns IC1 JOIN sys.columns C ON C.object_id = IC1.object_id AND C.column_id = IC1.column_id "
      "WHERE IC1.object_id = I.object_id AND IC1.index_id = I.index_id AND IC1.is_included_column = 0 "
      "ORDER BY IC1.key_ordinal FOR XML PATH(''), TYPE).value('.', 'nvarchar(max)'), 1, 2, '') AS KeyColumns) KC "
      "OUTER APPLY (SELECT STUFF((SELECT ', ' + QUOTENAME(C.name) "
      "FROM sys.index_columns IC2 JOIN sys.columns C ON C.object_id = IC2.object_id AND C.column_id = IC2.column_id "
      "WHERE IC2.object_id = I.object_id AND IC2.index_id = I.index_id AND IC2.is_included_column = 1 "
      "ORDER BY IC2.index_column_id FOR XML PATH(''), TYPE).value('.', 'nvarchar(max)'), 1, 2, '') AS IncludedColumns) IC "
      "WHERE I.object_id = OBJECT_ID(%s) AND I.name = %s",
      {objects, ObjectLit(schema, owner), NLit(index)});
}

// A foreign key: its columns and the referenced columns in key order.
QString ForeignKeyQuery(const QString &schema, const QString &key) {
  // t0 holds one row per key column. The outer SELECT TOP (1) turns those rows into one script,
  // while the two STUFF subqueries gather every row of t0 into the column lists in constraint
  // column order. The key is looked up by its name and the schema of the table that owns it, so
  // the schema argument must be that table's schema. The script adds the key WITH CHECK and then
  // enables it with CHECK CONSTRAINT.
  return Fill(
      "WITH t0 AS (SELECT OBJECT_SCHEMA_NAME(f.parent_object_id) AS TableNameSchema, "
      "OBJECT_NAME(f.parent_object_id) AS TableName, "
      "COL_NAME(fc.parent_object_id, fc.parent_column_id) AS ColumnName, "
      "OBJECT_SCHEMA_NAME(f.referenced_object_id) AS ReferenceTableNameSchema, "
      "OBJECT_NAME(f.referenced_object_id) AS ReferenceTableName, "
      "COL_NAME(fc.referenced_object_id, fc.referenced_column_id) AS ReferenceColumnName, "
      "f.name AS ForeignKey, fc.constraint_column_id AS KeyOrdinal "
      "FROM sys.foreign_keys AS f "
      "INNER JOIN sys.foreign_key_columns AS fc ON f.OBJECT_ID = fc.constraint_object_id "
      "INNER JOIN sys.objects AS o ON o.OBJECT_ID = fc.referenced_object_id "
      "WHERE OBJECT_SCHEMA_NAME(f.parent_object_id) = %s AND f.name = %s) "
      "SELECT TOP (1) 'ALTER TABLE ' + QUOTENAME(TableNameSchema) + '.' + QUOTENAME(TableName) + "
      "' WITH CHECK ADD CONSTRAINT ' + QUOTENAME(ForeignKey) + ' FOREIGN KEY (' + "
      "STUFF((SELECT ', ' + QUOTENAME(t1.ColumnName) FROM t0 t1 ORDER BY t1.KeyOrdinal "
      "FOR XML PATH(''), TYPE).value('.', 'nvarchar(max)'), 1, 2, '') + ')' + CHAR(13) + CHAR(10) + "
      "'REFERENCES ' + QUOTENAME(ReferenceTableNameSchema) + '.' + QUOTENAME(ReferenceTableName) + ' (' + "
      "STUFF((SELECT ', ' + QUOTENAME(t2.ReferenceColumnName) FROM t0 t2 ORDER BY t2.KeyOrdinal "
      "FOR XML PATH(''), TYPE).value('.', 'nvarchar(max)'), 1, 2, '') + ')' + CHAR(13) + CHAR(10) + "
      "'GO' + CHAR(13) + CHAR(10) + CHAR(13) + CHAR(10) + "
      "'ALTER TABLE ' + QUOTENAME(TableNameSchema) + '.' + QUOTENAME(TableName) + ' CHECK CONSTRAINT ' + "
      "QUOTENAME(ForeignKey) + CHAR(13) + CHAR(10) + 'GO' + CHAR(13) + CHAR(10) AS def "
      "FROM t0 ORDER BY KeyOrdinal",
      {NLit(schema), NLit(key)});
}

QString SequenceQuery(const QString &schema, const QString &name) {
  // The start, increment and bounds are cast to text of up to 40 characters. CACHE is written only
  // for a cached sequence, and with no size.
  return Fill(
      "SELECT 'CREATE SEQUENCE ' + QUOTENAME(SCH.name) + '.' + QUOTENAME(SQ.name) + ' AS ' + QUOTENAME(T.name) + "
      "'  START WITH ' + CAST(SQ.start_value AS VARCHAR(40)) + ' INCREMENT BY ' + CAST(SQ.increment AS VARCHAR(40)) + "
      "' MINVALUE ' + CAST(SQ.minimum_value AS VARCHAR(40)) + ' MAXVALUE ' + CAST(SQ.maximum_value AS VARCHAR(40)) + "
      "IIF(SQ.is_cached = 1, ' CACHE ', '') + CHAR(13) + CHAR(10) + 'GO' AS definition "
      "FROM sys.sequences AS SQ INNER JOIN sys.schemas AS SCH ON SCH.schema_id = SQ.schema_id "
      "INNER JOIN sys.types T ON SQ.user_type_id = T.user_type_id WHERE SCH.name = %s AND SQ.name = %s ",
      {NLit(schema), NLit(name)});
}

QString SynonymQuery(const QString &schema, const QString &name) {
  // base_object_name is copied into the script as the catalog stores it, with no QUOTENAME around
  // it.
  return Fill(
      "SELECT 'CREATE SYNONYM ' + QUOTENAME(SCH.name) + '.' + QUOTENAME(S.name) + ' FOR ' + S.base_object_name + "
      "CHAR(13) + CHAR(10) + 'GO' FROM sys.synonyms AS S INNER JOIN sys.schemas AS SCH ON SCH.schema_id = S.schema_id "
      "WHERE SCH.name = %s AND S.name = %s ",
      {NLit(schema), NLit(name)});
}

QString DefaultQuery(const QString &schema, const QString &name) {
  // The table comes from the constraint's parent object and the column from its parent column,
  // both quoted.
  return Fill(
      "SELECT 'ALTER TABLE ' + QUOTENAME(SCH.name) + '.' + QUOTENAME(OBJECT_NAME(dc.parent_object_id)) + "
      "' ADD CONSTRAINT ' + QUOTENAME(dc.name) + ' DEFAULT (' + dc.definition + ') FOR ' + QUOTENAME(c.name) + "
      "CHAR(13) + CHAR(10) + 'GO' FROM sys.default_constraints dc "
      "INNER JOIN sys.schemas AS SCH ON SCH.schema_id = dc.schema_id "
      "INNER JOIN sys.columns c ON dc.parent_object_id = c.object_id AND dc.parent_column_id = c.column_id "
      "WHERE SCH.name = %s AND dc.name = %s ",
      {NLit(schema), NLit(name)});
}

// A check constraint, of a column or of the whole table (whose parent column is 0).
QString CheckQuery(const QString &schema, const QString &name) {
  // Only the schema and constraint name are matched, so the owning table is read back from
  // parent_object_id.
  return Fill(
      "SELECT 'ALTER TABLE ' + QUOTENAME(SCH.name) + '.' + QUOTENAME(OBJECT_NAME(CC.parent_object_id)) + "
      "' WITH CHECK ADD CONSTRAINT ' + QUOTENAME(CC.name) + ' CHECK (' + CC.definition + ')' + CHAR(13) + CHAR(10) + "
      "'GO' + CHAR(13) + CHAR(10) + 'ALTER TABLE ' + QUOTENAME(SCH.name) + '.' + "
      "QUOTENAME(OBJECT_NAME(CC.parent_object_id)) + ' CHECK CONSTRAINT ' + QUOTENAME(CC.name) + CHAR(13) + CHAR(10) + "
      "'GO' FROM sys.check_constraints CC INNER JOIN sys.schemas AS SCH ON SCH.schema_id = CC.schema_id "
      "WHERE SCH.name = %s AND CC.name = %s ",
      {NLit(schema), NLit(name)});
}

}  // namespace

// Builds the request for one tree item: the SQL text, the dialect and a CR LF row delimiter. An
// item kind without a branch returns an empty query.
DdlQuery BuildMsSqlDdl(const ScriptItem &item) {
  DdlQuery q;
  q.rowDelimiter = kCrLf;
  q.dialect = SqlDialect::mssql();
  const QString &s = item.schema;
  const QString &n = item.name;
  const QString o = item.ownerName();
  const QString tables = QStringLiteral("sys.tables");
  // The info kind tells keys and constraints apart; below it is compared with FK, PK, DEFAULT,
  // CHECK and UNIQUE.
  const QString kind = InfoKind(item.info);
  switch (item.itemType) {
    case TreeKind::Table:
    case TreeKind::LocalTempTable:
    case TreeKind::OtherTable:
    case TreeKind::ExternalTable:
      q.sql = TableQuery(s, n);
      // The primary key's index follows the table as a statement of its own, so it always comes second.
      if (!item.primaryKey.isEmpty()) q.sql += Delimiter() + IndexQuery(tables, s, n, item.primaryKey);
      // Delimiter() separates the statements, and the foreign keys follow in the order of
      // item.foreignKeys.
      for (const QString &fk : item.foreignKeys) q.sql += Delimiter() + ForeignKeyQuery(s, fk);
      break;
    case TreeKind::View:
    case TreeKind::Routine:
    case TreeKind::TableTrigger:
    case TreeKind::ViewTrigger:
      // Views, routines and triggers come back as the source text the server stores, through
      // OBJECT_DEFINITION, without a GO line.
      q.sql = Fill("SELECT OBJECT_DEFINITION(OBJECT_ID(%s));", {ObjectLit(s, n)});
      break;
    case TreeKind::Synonym:
      q.sql = SynonymQuery(s, n);
      break;
    case TreeKind::TableIndex:
      // Indexes, primary keys and unique constraints are looked up by their own name on the owner
      // object, whose name comes from ownerName() rather than the item's name.
      q.sql = IndexQuery(tables, s, o, n);
      break;
    case TreeKind::Sequence:
      q.sql = SequenceQuery(s, n);
      break;
    case TreeKind::Key:
      // A key of any other kind leaves the query empty.
      if (kind == QLatin1String("FK"))
        q.sql = ForeignKeyQuery(s, n);
      else if (kind == QLatin1String("PK"))
        q.sql = IndexQuery(tables, s, o, n);
      break;
    case TreeKind::Constraint:
      // A constraint kind other than these three leaves the query empty.
      if (kind == QLatin1String("DEFAULT"))
        q.sql = DefaultQuery(s, n);
      else if (kind == QLatin1String("CHECK"))
        q.sql = CheckQuery(s, n);
      else if (kind == QLatin1String("UNIQUE"))
        q.sql = IndexQuery(tables, s, o, n);
      break;
    case TreeKind::ViewIndex:
      // View indexes search sys.views, so the join in IndexQuery finds only indexes on views.
      q.sql = IndexQuery(QStringLiteral("sys.views"), s, o, n);
      break;
    case TreeKind::RoutineIndex:
      // Routine indexes join a derived table of sys.objects, restricted to two type codes, in
      // place of a catalog view.
      q.sql = IndexQuery(QStringLiteral("(SELECT * FROM sys.objects WHERE type IN ('IF', 'TF'))"), s, o, n);
      break;
    default:
      break;
  }
  return q;
}

}  // namespace qrv
