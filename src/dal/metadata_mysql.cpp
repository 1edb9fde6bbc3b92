// Metadata of MySQL and MariaDB from information_schema; the databases are the catalogs.
#include "dal/metadata_reader.h"

#include "dal/dalutil.h"

namespace qrv::dal {

using namespace meta;

namespace {

// Answers one metadata question for MySQL with information_schema queries and fills the Builder
// row by row. Each query failure returns nullptr, leaving err as Query set it, and an unknown
// table or routine returns NotFound's result.
RowSetPtr MyMeta(Connection &c, MetaKind kind, const QString &object, const QString &schema, DbError *err,
                 const QList<int> &kinds) {
  Builder b(kind);
  // With no schema, the SQL expression DATABASE() itself is spliced into the queries, so the
  // server's current database is used; otherwise the schema, quoted by SqlQuoted, is used.
  const QString db = schema.isEmpty() ? QStringLiteral("DATABASE()") : SqlQuoted(schema, true);
  const QString tbl = SqlQuoted(object, true);
  RowSetPtr rs;
  const bool tableLevel = IsTableLevel(kind);
  // dbName is what the table-level kinds and ProcArgs report as CATALOG_NAME; it stays the given
  // schema whenever one is set.
  QString dbName = schema;
  if (tableLevel) {
    // The existence check brings the current database along: one round trip fewer per table.
    auto t = Query(c, QStringLiteral("SELECT TABLE_NAME, DATABASE() FROM information_schema.TABLES WHERE "
                                     "TABLE_SCHEMA = %1 AND TABLE_NAME = %2 AND TABLE_TYPE <> 'SEQUENCE'")
                          .arg(db, tbl),
                   err);
    if (!t) return nullptr;
    // Stopping here makes a question about an unknown table report NotFound rather than an empty
    // result; the check leaves sequences out, so a sequence name does not pass as a table.
    if (t->rowCount() == 0) return NotFound(err, schema, object);
    if (dbName.isEmpty()) dbName = T(*t, 0, 1);
  } else if (dbName.isEmpty()) {
    auto d = Query(c, QStringLiteral("SELECT DATABASE()"), err);
    if (!d) return nullptr;
    // An empty result leaves dbName empty, for example when no database is selected.
    dbName = d->rowCount() ? T(*d, 0, 0) : QString();
  }
  // Fills the columns shared by every row: the database goes into CATALOG_NAME, and SCHEMA_NAME is
  // never set here.
  auto base = [&](const QString &cat) {
    b.set("CATALOG_NAME", cat);
    if (tableLevel) b.set("TABLE_NAME", object);
  };
  switch (kind) {
    case MetaKind::Catalogs:
      rs = Query(c, QStringLiteral("SELECT SCHEMA_NAME FROM information_schema.SCHEMATA ORDER BY SCHEMA_NAME"), err);
      if (!rs) return nullptr;
      for (qsizetype r = 0; r < rs->rowCount(); ++r) {
        b.set("CATALOG_NAME", T(*rs, r, 0));
        b.add();
      }
      break;
    case MetaKind::Schemas:
      // Schemas gives an empty result built from no rows.
      break;  // databases are the catalogs
    case MetaKind::Tables:
      rs = Query(c, QStringLiteral("SELECT TABLE_SCHEMA, TABLE_NAME, TABLE_TYPE FROM information_schema.TABLES WHERE "
                                   "TABLE_SCHEMA = %1 ORDER BY TABLE_NAME")
                        .arg(db),
                 err);
      if (!rs) return nullptr;
      for (qsizetype r = 0; r < rs->rowCount(); ++r) {
        // TABLE_TYPE is upper-cased before matching, so any case works, and a type that merely
        // contains VIEW, such as SYSTEM VIEW, still counts as a view.
        const QString t = T(*rs, r, 2).toUpper();
        int tk;
        if (t == QLatin1String("BASE TABLE")) tk = tkTable;
        else if (t.contains(QLatin1String("VIEW"))) tk = tkView;
        else if (t.contains(QLatin1String("TEMPORARY"))) tk = tkTempTable;
        else continue;  // sequences are generators
        // Rows are classified first and only then filtered by the caller's list of wanted kinds.
        if (!WantKind(kinds, tk)) continue;
        // Each row's own TABLE_SCHEMA becomes its catalog, rather than dbName.
        base(T(*rs, r, 0));
        b.set("TABLE_NAME", T(*rs, r, 1)).set("TABLE_TYPE", tk).set("TABLE_SCOPE", 1);
        b.add();
      }
      break;
    case MetaKind::TableFields:
      rs = Query(c, QStringLiteral("SELECT COLUMN_NAME, ORDINAL_POSITION, DATA_TYPE, IS_NULLABLE, NUMERIC_PRECISION, "
                                   "NUMERIC_SCALE, CHARACTER_MAXIMUM_LENGTH, EXTRA, COLUMN_DEFAULT FROM "
                                   "information_schema.COLUMNS WHERE TABLE_SCHEMA = %1 AND TABLE_NAME = %2 ORDER BY "
                                   "ORDINAL_POSITION")
                        .arg(db, tbl),
                 err);
      if (!rs) return nullptr;
      for (qsizetype r = 0; r < rs->rowCount(); ++r) {
        base(dbName);
        const QString tn = T(*rs, r, 2);
        int attrs = 0;
        if (T(*rs, r, 3).compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0) attrs |= ColumnAttrNullable;
        if (T(*rs, r, 7).contains(QLatin1String("auto_increment"), Qt::CaseInsensitive)) attrs |= ColumnAttrAutoInc;
        // A SQL NULL and the literal text NULL in COLUMN_DEFAULT both count as no default, so a
        // column whose default is written as NULL does not get ColumnAttrDefault.
        const bool hasDefault = !rs->isNull(r, 8) && T(*rs, r, 8).compare(QLatin1String("NULL"), Qt::CaseInsensitive) != 0;
        if (hasDefault) attrs |= ColumnAttrDefault;
        // Precision, scale and length come straight from NUMERIC_PRECISION, NUMERIC_SCALE and
        // CHARACTER_MAXIMUM_LENGTH, whatever the type.
        b.addColumn(T(*rs, r, 0), I(*rs, r, 1), tn, attrs, I(*rs, r, 4), I(*rs, r, 5), I(*rs, r, 6));
      }
      break;
    case MetaKind::Indexes:
    case MetaKind::PrimaryKey:
      // STATISTICS has one row per index column, so grouping by INDEX_NAME gives one row per
      // index, and MIN(NON_UNIQUE) is 0 as soon as one row says unique. For PrimaryKey the extra
      // condition keeps only the index named PRIMARY.
      rs = Query(c, QStringLiteral("SELECT INDEX_NAME, MIN(NON_UNIQUE) FROM information_schema.STATISTICS WHERE "
                                   "TABLE_SCHEMA = %1 AND TABLE_NAME = %2 %3 GROUP BY INDEX_NAME ORDER BY INDEX_NAME")
                        .arg(db, tbl,
                             kind == MetaKind::PrimaryKey ? QStringLiteral("AND INDEX_NAME = 'PRIMARY'") : QString()),
                 err);
      if (!rs) return nullptr;
      for (qsizetype r = 0; r < rs->rowCount(); ++r) {
        base(dbName);
        const QString name = T(*rs, r, 0);
        // The index named PRIMARY is the primary key; any other index is non-unique when
        // NON_UNIQUE is nonzero. For example, an index IDX_A with NON_UNIQUE 0 becomes ikUnique.
        const int ik = name == QLatin1String("PRIMARY") ? ikPrimaryKey : I(*rs, r, 1) ? ikNonUnique : ikUnique;
        // Unique and primary indexes pass their own name as the constraint name; plain indexes
        // pass an empty one.
        b.addIndex(name, ik == ikNonUnique ? QString() : name, ik);
      }
      break;
    case MetaKind::ForeignKeys:
      rs = Query(c, QStringLiteral("SELECT CONSTRAINT_NAME, UNIQUE_CONSTRAINT_SCHEMA, REFERENCED_TABLE_NAME, "
                                   "DELETE_RULE, UPDATE_RULE FROM information_schema.REFERENTIAL_CONSTRAINTS WHERE "
                                   "CONSTRAINT_SCHEMA = %1 AND TABLE_NAME = %2 ORDER BY CONSTRAINT_NAME")
                        .arg(db, tbl),
                 err);
      if (!rs) return nullptr;
      for (qsizetype r = 0; r < rs->rowCount(); ++r) {
        base(dbName);
        // The referenced database goes into the referenced table's catalog slot and its schema is
        // left empty, matching databases being catalogs. Both rules are mapped from their text by
        // RuleFromText.
        b.addForeignKey(T(*rs, r, 0), T(*rs, r, 1), QString(), T(*rs, r, 2), RuleFromText(T(*rs, r, 3)),
                        RuleFromText(T(*rs, r, 4)));
      }
      break;
    case MetaKind::Procs:
      // The two subqueries count parameters per routine. IN_PARAMS counts IN and INOUT; OUT_PARAMS
      // counts OUT, INOUT and rows without a mode, which ProcArgs reports as the result. An INOUT
      // parameter is therefore counted in both.
      rs = Query(c, QStringLiteral(
                        "SELECT r.ROUTINE_SCHEMA, r.ROUTINE_NAME, r.ROUTINE_TYPE, (SELECT COUNT(*) FROM "
                        "information_schema.PARAMETERS p WHERE p.SPECIFIC_SCHEMA = r.ROUTINE_SCHEMA AND p.SPECIFIC_NAME "
                        "= r.SPECIFIC_NAME AND p.PARAMETER_MODE IN ('IN','INOUT')), (SELECT COUNT(*) FROM "
                        "information_schema.PARAMETERS p WHERE p.SPECIFIC_SCHEMA = r.ROUTINE_SCHEMA AND p.SPECIFIC_NAME "
                        "= r.SPECIFIC_NAME AND (p.PARAMETER_MODE IS NULL OR p.PARAMETER_MODE IN ('OUT','INOUT'))) "
                        "FROM information_schema.ROUTINES r WHERE r.ROUTINE_SCHEMA = %1 ORDER BY r.ROUTINE_NAME")
                        .arg(db),
                 err);
      if (!rs) return nullptr;
      for (qsizetype r = 0; r < rs->rowCount(); ++r) {
        base(T(*rs, r, 0));
        b.set("PROC_NAME", T(*rs, r, 1));
        // Any ROUTINE_TYPE other than FUNCTION, compared case-insensitively, is reported as a
        // procedure.
        b.set("PROC_TYPE", T(*rs, r, 2).compare(QLatin1String("FUNCTION"), Qt::CaseInsensitive) == 0 ? pkFunction
                                                                                                       : pkProcedure);
        b.set("PROC_SCOPE", 1).set("IN_PARAMS", I(*rs, r, 3)).set("OUT_PARAMS", I(*rs, r, 4));
        b.add();
      }
      break;
    case MetaKind::ProcArgs: {
      auto p = Query(c, QStringLiteral("SELECT ROUTINE_NAME FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA = %1 "
                                       "AND ROUTINE_NAME = %2")
                            .arg(db, tbl),
                     err);
      if (!p) return nullptr;
      // Checking the routine first separates an unknown routine, which gives NotFound, from a
      // routine without parameters, which gives an empty result.
      if (p->rowCount() == 0) return NotFound(err, schema, object);
      rs = Query(c, QStringLiteral("SELECT ORDINAL_POSITION, PARAMETER_MODE, PARAMETER_NAME, DATA_TYPE, "
                                   "NUMERIC_PRECISION, NUMERIC_SCALE, CHARACTER_MAXIMUM_LENGTH FROM "
                                   "information_schema.PARAMETERS WHERE SPECIFIC_SCHEMA = %1 AND SPECIFIC_NAME = %2 "
                                   "ORDER BY ORDINAL_POSITION")
                        .arg(db, tbl),
                 err);
      if (!rs) return nullptr;
      for (qsizetype r = 0; r < rs->rowCount(); ++r) {
        const QString mode = T(*rs, r, 1).toUpper();
        // A NULL or empty mode marks the result row and becomes pdResult; any mode other than IN,
        // OUT or INOUT becomes pdUnknown.
        const int dir = rs->isNull(r, 1) || mode.isEmpty() ? pdResult
                        : mode == QLatin1String("IN")      ? pdInput
                        : mode == QLatin1String("OUT")     ? pdOutput
                        : mode == QLatin1String("INOUT")   ? pdInputOutput
                                                           : pdUnknown;
        const QString tn = T(*rs, r, 3);
        base(dbName);
        // PROC_NAME is the requested name, not a column of the row.
        b.set("PROC_NAME", object).set("PARAM_NAME", T(*rs, r, 2)).set("PARAM_POSITION", I(*rs, r, 0));
        // PARAM_DATATYPE is the FieldType that TypeOfName derives from the type name, stored as
        // int.
        b.set("PARAM_TYPE", dir).set("PARAM_DATATYPE", int(TypeOfName(tn)));
        // Every parameter is marked nullable, whatever the server says.
        b.set("PARAM_TYPENAME", tn).set("PARAM_ATTRIBUTES", ColumnAttrNullable);
        b.set("PARAM_PRECISION", I(*rs, r, 4)).set("PARAM_SCALE", I(*rs, r, 5)).set("PARAM_LENGTH", I(*rs, r, 6));
        b.add();
      }
      break;
    }
    case MetaKind::Generators:
      // Sequences are the TABLES rows of type SEQUENCE, the same rows the table-level check and
      // the Tables list leave out.
      rs = Query(c, QStringLiteral("SELECT TABLE_SCHEMA, TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = "
                                   "%1 AND TABLE_TYPE = 'SEQUENCE' ORDER BY TABLE_NAME")
                        .arg(db),
                 err);
      if (!rs) return nullptr;
      for (qsizetype r = 0; r < rs->rowCount(); ++r) {
        base(T(*rs, r, 0));
        b.set("GENERATOR_NAME", T(*rs, r, 1)).set("GENERATOR_SCOPE", 1);
        b.add();
      }
      break;
  }
  return b.result();
}

// Adapts MyMeta to the MetadataReader interface; it holds a reference to the connection, so the
// connection must outlive the reader.
class MySqlMetadataReader final : public MetadataReader {
 public:
  explicit MySqlMetadataReader(Connection &conn) : conn_(conn) {}
  RowSetPtr read(MetaKind kind, const QString &object, const QString &schema, DbError *err,
                 const QList<int> &tableKinds) override {
    return MyMeta(conn_, kind, object, schema, err, tableKinds);
  }

 private:
  Connection &conn_;
};

}  // namespace

std::unique_ptr<MetadataReader> CreateMySqlMetadataReader(Connection &conn) {
  return std::make_unique<MySqlMetadataReader>(conn);
}

}  // namespace qrv::dal
