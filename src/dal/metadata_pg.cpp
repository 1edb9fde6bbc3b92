// Metadata of PostgreSQL from its system catalogs.
#include "dal/metadata_reader.h"

#include "dal/dalutil.h"

namespace qrv::dal {

using namespace meta;

namespace {

// Answers one metadata question per instance. It holds the connection, the requested object and
// schema names and the error sink, and run picks the query for the kind.
class PgMeta {
 public:
  PgMeta(Connection &c, const QString &object, const QString &schema, DbError *err)
      : c_(c), obj_(object), sch_(schema), err_(err) {}

  RowSetPtr run(MetaKind kind, const QList<int> &kinds);

 private:
  // One round trip for a question about the table or view named by object: detail is a query over
  // "t.oid" whose first column is never NULL. The result's columns are the table's schema, the
  // database, then detail's columns, ordered by orderBy (columns of detail, as "d.name"). A table with
  // no detail rows gives one row whose detail columns are NULL; a missing table gives no row.
  RowSetPtr tableQuery(const QString &detail, const QString &orderBy);
  // With a schema set, the condition is an exact match on its quoted name. Otherwise it admits
  // every schema except pg_catalog, information_schema, the toast schemas and temporary schemas
  // other than this session's own. The text refers to n.oid, so the query must alias pg_namespace
  // as n.
  QString listCond(const char *nspCol) const {
    if (!sch_.isEmpty()) return QStringLiteral("%1 = %2").arg(QLatin1String(nspCol), SqlQuoted(sch_));
    // The backslash before each underscore makes LIKE match a literal underscore, so pg\_temp\_%
    // matches pg_temp_3 but not pgXtempY.
    return QStringLiteral("%1 NOT IN ('pg_catalog', 'information_schema') AND %1 NOT LIKE 'pg\\_toast%' AND "
                          "(%1 NOT LIKE 'pg\\_temp\\_%' OR n.oid = pg_catalog.pg_my_temp_schema())")
        .arg(QLatin1String(nspCol));
  }

  Connection &c_;
  QString obj_, sch_;
  // err_ goes to every Query and NotFound call and is not owned.
  DbError *err_;
};

RowSetPtr PgMeta::tableQuery(const QString &detail, const QString &orderBy) {
  // The names are parameters: the text is the same for every table, so the server plans it once.
  const QString cond = sch_.isEmpty() ? QStringLiteral("pg_catalog.pg_table_is_visible(c.oid)")
                                      : QStringLiteral("n.nspname = $2");
  QStringList params{obj_};
  if (!sch_.isEmpty()) params << sch_;
  // relkind r, v, m, p and f admit ordinary tables, views, materialized views, partitioned tables
  // and foreign tables. LIMIT 1 keeps a single table, so detail runs for one oid, and LEFT JOIN
  // LATERAL ... ON true keeps the table's row when detail returns nothing.
  return Query(c_,
               QStringLiteral("WITH t AS (SELECT c.oid, n.nspname FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n "
                              "ON n.oid = c.relnamespace WHERE c.relname = $1 AND c.relkind IN ('r','v','m','p','f') "
                              "AND %1 LIMIT 1) SELECT t.nspname, pg_catalog.current_database(), d.* FROM t LEFT JOIN "
                              "LATERAL (%2) d ON true ORDER BY %3")
                   .arg(cond, detail, orderBy),
               params, err_);
}

RowSetPtr PgMeta::run(MetaKind kind, const QList<int> &kinds) {
  Builder b(kind);
  RowSetPtr rs;
  const bool tableLevel = IsTableLevel(kind);
  // Questions about a table bring the database name along in their one round trip (tableQuery), and
  // so do the arguments of a routine; the lists ask for it once.
  QString db;
  if (!tableLevel && kind != MetaKind::ProcArgs) {
    auto d = Query(c_, QStringLiteral("SELECT pg_catalog.current_database()"), err_);
    if (!d) return nullptr;
    db = d->rowCount() ? T(*d, 0, 0) : QString();
  }
  QString schema;  // of the table, for the table-level kinds
  // Checks a tableQuery result: false (with the error set) when it failed or found no table;
  // otherwise takes the schema and database from it.
  auto tableFound = [&](const RowSetPtr &res) {
    if (!res) return false;
    if (res->rowCount() == 0) {
      // NotFound's return value is dropped; the call only sets err_, and run then returns nullptr.
      NotFound(err_, sch_, obj_);
      return false;
    }
    schema = T(*res, 0, 0);
    db = T(*res, 0, 1);
    return true;
  };
  constexpr int d0 = 2;  // the first detail column of a tableQuery result
  // CATALOG_NAME is always the database name in db; TABLE_NAME is the requested name for
  // table-level kinds.
  auto base = [&](const QString &sch) {
    b.set("CATALOG_NAME", db).set("SCHEMA_NAME", sch);
    if (tableLevel) b.set("TABLE_NAME", obj_);
  };

  switch (kind) {
    case MetaKind::Catalogs:
      // Databases that refuse connections, and template databases, are left out.
      rs = Query(c_, QStringLiteral("SELECT datname FROM pg_catalog.pg_database WHERE datallowconn AND NOT "
                                    "datistemplate ORDER BY datname"),
                 err_);
      if (!rs) return nullptr;
      for (qsizetype r = 0; r < rs->rowCount(); ++r) {
        b.set("CATALOG_NAME", T(*rs, r, 0));
        b.add();
      }
      break;
    case MetaKind::Schemas:
      // Unlike listCond, this keeps pg_catalog and information_schema and leaves out every
      // temporary schema, the session's own included.
      rs = Query(c_, QStringLiteral("SELECT nspname FROM pg_catalog.pg_namespace WHERE nspname NOT LIKE 'pg\\_toast%' "
                                    "AND nspname NOT LIKE 'pg\\_temp\\_%' ORDER BY nspname"),
                 err_);
      if (!rs) return nullptr;
      for (qsizetype r = 0; r < rs->rowCount(); ++r) {
        base(T(*rs, r, 0));
        b.add();
      }
      break;
    case MetaKind::Tables:
      rs = Query(c_, QStringLiteral("SELECT n.nspname, c.relname, c.relkind::text, c.relpersistence::text FROM "
                                    "pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
                                    "WHERE c.relkind IN ('r','v','m','p','f') AND %1 ORDER BY n.nspname, c.relname")
                         .arg(listCond("n.nspname")),
                 err_);
      if (!rs) return nullptr;
      for (qsizetype r = 0; r < rs->rowCount(); ++r) {
        const QString k = T(*rs, r, 2);
        // relkind v or m gives a view. Otherwise relpersistence t gives a temporary table, and
        // everything else, partitioned and foreign tables included, is a table.
        const int tk = (k == QLatin1String("v") || k == QLatin1String("m")) ? tkView
                       : T(*rs, r, 3) == QLatin1String("t")                  ? tkTempTable
                                                                             : tkTable;
        if (!WantKind(kinds, tk)) continue;
        base(T(*rs, r, 0));
        b.set("TABLE_NAME", T(*rs, r, 1)).set("TABLE_TYPE", tk).set("TABLE_SCOPE", 1);
        b.add();
      }
      break;
    case MetaKind::TableFields:
      // format_type without a modifier yields the bare type name, so size details come from
      // atttypmod separately. autoinc is true for a default starting with nextval( or for an
      // identity column, and attnum > 0 leaves out system columns.
      rs = tableQuery(QStringLiteral(
                          "SELECT a.attname, a.attnum, pg_catalog.format_type(a.atttypid, NULL) AS typ, a.attnotnull, "
                          "a.atthasdef, (COALESCE(pg_catalog.pg_get_expr(d.adbin, d.adrelid), '') LIKE 'nextval(%' "
                          "OR a.attidentity <> '') AS autoinc, "
                          "CASE WHEN a.atttypid = 1700 AND a.atttypmod >= 4 THEN ((a.atttypmod - 4) >> 16) & 65535 "
                          "ELSE 0 END AS prec, "
                          "CASE WHEN a.atttypid = 1700 AND a.atttypmod >= 4 THEN (a.atttypmod - 4) & 65535 ELSE 0 END "
                          "AS scale, "
                          "CASE WHEN a.atttypid IN (1042, 1043) AND a.atttypmod >= 4 THEN a.atttypmod - 4 "
                          "WHEN a.atttypid IN (1560, 1562) AND a.atttypmod > 0 THEN a.atttypmod ELSE 0 END AS len "
                          "FROM pg_catalog.pg_attribute a LEFT JOIN pg_catalog.pg_attrdef d ON d.adrelid = a.attrelid "
                          "AND d.adnum = a.attnum WHERE a.attrelid = t.oid AND a.attnum > 0 AND NOT a.attisdropped"),
                      QStringLiteral("d.attnum"));
      if (!tableFound(rs)) return nullptr;
      for (qsizetype r = 0; r < rs->rowCount(); ++r) {
        // A NULL first detail column marks the single row of a table that has no detail rows, so
        // that row adds nothing.
        if (rs->isNull(r, d0)) continue;
        base(schema);
        const QString tn = T(*rs, r, d0 + 2);
        int attrs = 0;
        // attnotnull false means the column is nullable.
        if (!I(*rs, r, d0 + 3)) attrs |= ColumnAttrNullable;
        if (I(*rs, r, d0 + 4)) attrs |= ColumnAttrDefault;
        if (I(*rs, r, d0 + 5)) attrs |= ColumnAttrAutoInc;
        // prec and scale are the high and low 16 bits of atttypmod minus 4: atttypmod 655366 gives
        // 655362, so prec 10 and scale 2. len is atttypmod minus 4 for the first type pair (24
        // gives 20) and atttypmod itself for the second pair.
        b.addColumn(T(*rs, r, d0), I(*rs, r, d0 + 1), tn, attrs, I(*rs, r, d0 + 6), I(*rs, r, d0 + 7),
                    I(*rs, r, d0 + 8));
      }
      break;
    case MetaKind::Indexes:
    case MetaKind::PrimaryKey:
      // The query's kind value (2 for primary, 1 for unique, 0 otherwise) goes to addIndex
      // unchanged as the index kind. conname is empty unless a primary or unique constraint owns
      // the index.
      rs = tableQuery(QStringLiteral(
                          "SELECT i.relname, COALESCE(con.conname, '') AS conname, CASE WHEN ix.indisprimary THEN 2 "
                          "WHEN ix.indisunique THEN 1 ELSE 0 END AS kind FROM pg_catalog.pg_index ix JOIN "
                          "pg_catalog.pg_class i ON i.oid = ix.indexrelid LEFT JOIN pg_catalog.pg_constraint con ON "
                          "con.conindid = ix.indexrelid AND con.conrelid = ix.indrelid AND con.contype IN ('p','u') "
                          "WHERE ix.indrelid = t.oid %1")
                          .arg(kind == MetaKind::PrimaryKey ? QStringLiteral("AND ix.indisprimary") : QString()),
                      QStringLiteral("d.relname"));
      if (!tableFound(rs)) return nullptr;
      for (qsizetype r = 0; r < rs->rowCount(); ++r) {
        if (rs->isNull(r, d0)) continue;
        base(schema);
        const QString constraint = T(*rs, r, d0 + 1);
        // A primary key is known by its constraint's name.
        b.addIndex(kind == MetaKind::PrimaryKey && !constraint.isEmpty() ? constraint : T(*rs, r, d0), constraint,
                   I(*rs, r, d0 + 2));
      }
      break;
    case MetaKind::ForeignKeys:
      rs = tableQuery(QStringLiteral(
                          "SELECT con.conname, pn.nspname, pc.relname, con.confdeltype::text AS del, "
                          "con.confupdtype::text AS upd FROM pg_catalog.pg_constraint con JOIN pg_catalog.pg_class pc "
                          "ON pc.oid = con.confrelid JOIN pg_catalog.pg_namespace pn ON pn.oid = pc.relnamespace "
                          "WHERE con.conrelid = t.oid AND con.contype = 'f'"),
                      QStringLiteral("d.conname"));
      if (!tableFound(rs)) return nullptr;
      for (qsizetype r = 0; r < rs->rowCount(); ++r) {
        if (rs->isNull(r, d0)) continue;
        // The letters c, r, n and d map to cascade, restrict, set null and set default; any other
        // letter gives ckNone.
        auto rule = [](const QString &t) {
          return t == QLatin1String("c")   ? ckCascade
                 : t == QLatin1String("r") ? ckRestrict
                 : t == QLatin1String("n") ? ckSetNull
                 : t == QLatin1String("d") ? ckSetDefault
                                           : ckNone;
        };
        base(schema);
        // The referenced table is always in this database, so db is its catalog, while its schema
        // and name come from the joins.
        b.addForeignKey(T(*rs, r, d0), db, T(*rs, r, d0 + 1), T(*rs, r, d0 + 2), rule(T(*rs, r, d0 + 3)),
                        rule(T(*rs, r, d0 + 4)));
      }
      break;
    case MetaKind::Procs:
      // OVERLOAD is 0 when the schema has only one routine of that name; otherwise it is the
      // routine's 1-based rank by oid, so two routines named foo with oids 16400 and 16410 get 1
      // and 2. PROC_TYPE is 0 for prokind p and 1 otherwise, passed on as a number.
      rs = Query(c_, QStringLiteral(
                         "SELECT n.nspname, p.proname, CASE WHEN count(*) OVER (PARTITION BY n.nspname, p.proname) > 1 "
                         "THEN row_number() OVER (PARTITION BY n.nspname, p.proname ORDER BY p.oid) ELSE 0 END, "
                         "CASE WHEN p.prokind = 'p' THEN 0 ELSE 1 END, p.pronargs, "
                         "(SELECT count(*) FROM unnest(p.proargmodes) m WHERE m::text IN ('o','b','t')) "
                         "FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace n ON n.oid = p.pronamespace "
                         "WHERE p.prokind IN ('f','p') AND %1 ORDER BY n.nspname, p.proname, p.oid")
                         .arg(listCond("n.nspname")),
                 err_);
      if (!rs) return nullptr;
      for (qsizetype r = 0; r < rs->rowCount(); ++r) {
        base(T(*rs, r, 0));
        b.set("PROC_NAME", T(*rs, r, 1)).set("OVERLOAD", I(*rs, r, 2)).set("PROC_TYPE", I(*rs, r, 3));
        // IN_PARAMS is pronargs. OUT_PARAMS counts the modes o, b and t, and a routine without
        // proargmodes gets 0, because unnest of NULL yields no rows.
        b.set("PROC_SCOPE", 1).set("IN_PARAMS", I(*rs, r, 4)).set("OUT_PARAMS", I(*rs, r, 5));
        b.add();
      }
      break;
    case MetaKind::ProcArgs: {
      // As in tableQuery, the routine must be visible when no schema is given, and must be in
      // schema $2 when one is.
      const QString cond = sch_.isEmpty() ? QStringLiteral("pg_catalog.pg_function_is_visible(p.oid)")
                                          : QStringLiteral("n.nspname = $2");
      QStringList params{obj_};
      if (!sch_.isEmpty()) params << sch_;
      const QString from = QStringLiteral("FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace n ON n.oid = "
                                          "p.pronamespace");
      const QString where = QStringLiteral("WHERE p.proname = $1 AND %1").arg(cond);
      // The query has three parts. First, one row per argument from proallargtypes when set, else
      // from proargtypes, with a 1-based ord, an empty name and mode i when the arrays are NULL.
      // Second, a row at position 0 with mode r for the return type of a non-void function without
      // output arguments. Third, a marker row at -1 for each matching routine. ORDER BY 1, 3
      // groups rows by routine oid, then position.
      rs = Query(c_, QStringLiteral(
                         "SELECT p.oid::bigint, n.nspname, a.ord::int, COALESCE(p.proargnames[a.ord::int], ''), "
                         "COALESCE(p.proargmodes[a.ord::int]::text, 'i'), pg_catalog.format_type(a.t, NULL), "
                         "pg_catalog.current_database() "
                         "%1 CROSS JOIN LATERAL unnest(COALESCE(p.proallargtypes, p.proargtypes::oid[])) "
                         "WITH ORDINALITY AS a(t, ord) %2 "
                         "UNION ALL SELECT p.oid::bigint, n.nspname, 0, '', 'r', pg_catalog.format_type(p.prorettype, "
                         "NULL), pg_catalog.current_database() %1 %2 AND p.prokind = 'f' AND p.proallargtypes IS NULL "
                         "AND p.prorettype <> 'pg_catalog.void'::pg_catalog.regtype "
                         "UNION ALL SELECT p.oid::bigint, n.nspname, -1, '', '', '', pg_catalog.current_database() %1 %2 "
                         "ORDER BY 1, 3")
                         .arg(from, where),
                 params, err_);
      if (!rs) return nullptr;
      // The marker rows make a routine without arguments still return rows, so only an unknown
      // name reaches NotFound.
      if (rs->rowCount() == 0) return NotFound(err_, sch_, obj_);
      // Every row carries current_database(), so the first row gives db without another round
      // trip.
      db = T(*rs, 0, 6);
      QList<qint64> oids;
      for (qsizetype r = 0; r < rs->rowCount(); ++r)
        if (!oids.contains(I(*rs, r, 0))) oids << I(*rs, r, 0);
      for (qsizetype r = 0; r < rs->rowCount(); ++r) {
        const qint64 pos = I(*rs, r, 2);
        if (pos < 0) continue;  // the marker row of a procedure without arguments
        const QString mode = T(*rs, r, 4);
        // Mode v counts as input; o and t count as output; b is input-output; r is the return-type
        // row built by the query.
        const int dir = mode == QLatin1String("i") || mode == QLatin1String("v") ? pdInput
                        : mode == QLatin1String("o") || mode == QLatin1String("t") ? pdOutput
                        : mode == QLatin1String("b")                               ? pdInputOutput
                        : mode == QLatin1String("r")                               ? pdResult
                                                                                   : pdUnknown;
        const QString tn = T(*rs, r, 5);
        base(T(*rs, r, 1));
        // OVERLOAD is 0 when a single routine matched, otherwise its 1-based place in oids, so the
        // routine with the second oid gets 2.
        b.set("PROC_NAME", obj_).set("OVERLOAD", oids.size() > 1 ? oids.indexOf(I(*rs, r, 0)) + 1 : 0);
        b.set("PARAM_NAME", T(*rs, r, 3)).set("PARAM_POSITION", pos).set("PARAM_TYPE", dir);
        b.set("PARAM_DATATYPE", int(TypeOfName(tn))).set("PARAM_TYPENAME", tn);
        // Every argument is marked nullable, and no precision, scale or length is set.
        b.set("PARAM_ATTRIBUTES", ColumnAttrNullable);
        b.add();
      }
      break;
    }
    case MetaKind::Generators:
      // relkind S selects sequences, filtered by the same schema condition as the other lists.
      rs = Query(c_, QStringLiteral("SELECT n.nspname, c.relname FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace "
                                    "n ON n.oid = c.relnamespace WHERE c.relkind = 'S' AND %1 ORDER BY 1, 2")
                         .arg(listCond("n.nspname")),
                 err_);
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

// Builds a fresh PgMeta for each read, so no state carries over between calls; the connection
// reference must outlive the reader.
class PgMetadataReader final : public MetadataReader {
 public:
  explicit PgMetadataReader(Connection &conn) : conn_(conn) {}
  RowSetPtr read(MetaKind kind, const QString &object, const QString &schema, DbError *err,
                 const QList<int> &tableKinds) override {
    return PgMeta(conn_, object, schema, err).run(kind, tableKinds);
  }

 private:
  Connection &conn_;
};

}  // namespace

std::unique_ptr<MetadataReader> CreatePgMetadataReader(Connection &conn) {
  return std::make_unique<PgMetadataReader>(conn);
}

}  // namespace qrv::dal
