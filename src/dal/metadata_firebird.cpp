// Metadata of Firebird and InterBase from the RDB$ system tables.
#include "dal/metadata_reader.h"

#include "dal/dalutil.h"

namespace qrv::dal {

using namespace meta;

namespace {

// Type name, precision, scale, length of a field from RDB$FIELDS values.
struct FbType {
  // Holds a label such as "INTEGER" or "VARCHAR". ProcArgs later passes it to TypeOfName to get
  // PARAM_DATATYPE.
  QString name;
  // These stay 0 unless FbTypeOf fills them. Precision and scale are set only for NUMERIC and
  // DECIMAL, and length only for CHAR, VARCHAR and CSTRING.
  qint64 precision = 0, scale = 0, length = 0;
};

// Type codes 7, 8 and 16 count as exact numbers when the subtype is 1 or 2 or the scale is
// positive. For example, type 8 with subtype 0 and scale 2 gives NUMERIC with that precision and
// scale 2, while type 16 with subtype 0 and scale 0 gives BIGINT. Subtype 2 selects DECIMAL over
// NUMERIC.
FbType FbTypeOf(qint64 type, qint64 subType, qint64 precision, qint64 scale, qint64 charLength) {
  FbType t;
  const bool exact = (type == 7 || type == 8 || type == 16) && (subType == 1 || subType == 2 || scale > 0);
  if (exact) {
    t.name = subType == 2 ? QStringLiteral("DECIMAL") : QStringLiteral("NUMERIC");
    t.precision = precision;
    t.scale = scale;
    return t;
  }
  switch (type) {
    case 7: t.name = QStringLiteral("SMALLINT"); break;
    case 8: t.name = QStringLiteral("INTEGER"); break;
    case 16: t.name = QStringLiteral("BIGINT"); break;
    case 10: t.name = QStringLiteral("FLOAT"); break;
    case 27: t.name = QStringLiteral("DOUBLE PRECISION"); break;
    case 12: t.name = QStringLiteral("DATE"); break;
    case 13: t.name = QStringLiteral("TIME"); break;
    case 35: t.name = QStringLiteral("TIMESTAMP"); break;
    case 23: t.name = QStringLiteral("BOOLEAN"); break;
    // charLength is the fifth column of typeCols, so it falls back to the field length when no
    // character length is stored.
    case 14: t.name = QStringLiteral("CHAR"); t.length = charLength; break;
    case 37: t.name = QStringLiteral("VARCHAR"); t.length = charLength; break;
    case 40: t.name = QStringLiteral("CSTRING"); t.length = charLength; break;
    // Type 261 with subtype 1 is labelled a text blob. Every other subtype gives a plain BLOB.
    case 261: t.name = subType == 1 ? QStringLiteral("BLOB SUB_TYPE TEXT") : QStringLiteral("BLOB"); break;
    // Codes not listed here give "UNKNOWN", which TypeOfName turns into a WideString type.
    default: t.name = QStringLiteral("UNKNOWN"); break;
  }
  return t;
}

// Fills one kind for a Firebird or InterBase connection. The object name enters the SQL as a
// quoted literal from SqlQuoted. schema is used only in not-found messages and filters none of the
// queries. On any query failure nullptr is returned, with err as the query left it.
RowSetPtr FbMeta(Connection &c, MetaKind kind, const QString &object, const QString &schema, DbError *err,
                 const QList<int> &kinds) {
  Builder b(kind);
  const QString name = SqlQuoted(object);
  const bool tableLevel = IsTableLevel(kind);
  // Table-level kinds first check that the relation exists. A missing table therefore gives a
  // not-found error and not just an empty result.
  if (tableLevel) {
    auto t = Query(c, QStringLiteral("SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = %1").arg(name), err);
    if (!t) return nullptr;
    if (t->rowCount() == 0) return NotFound(err, schema, object);
    b.set("TABLE_NAME", object);
  }
  // Table-level kinds call this before adding each row, so every row carries TABLE_NAME.
  auto base = [&] {
    if (tableLevel) b.set("TABLE_NAME", object);
  };
  // These are the five arguments of FbTypeOf in order. The scale is negated so that a scaled
  // number arrives with the positive scale that FbTypeOf tests.
  const QString typeCols = QStringLiteral("f.RDB$FIELD_TYPE, COALESCE(f.RDB$FIELD_SUB_TYPE, 0), "
                                          "COALESCE(f.RDB$FIELD_PRECISION, 0), COALESCE(-f.RDB$FIELD_SCALE, 0), "
                                          "COALESCE(f.RDB$CHARACTER_LENGTH, f.RDB$FIELD_LENGTH, 0)");
  RowSetPtr rs;
  switch (kind) {
    // Nothing is queried for these kinds, so the builder returns no added rows.
    case MetaKind::Catalogs:
    case MetaKind::Schemas:
      break;
    case MetaKind::Tables:
      // Only user relations are listed. Column 1 is 1 when the relation has view BLR, and column 2
      // is the relation type.
      rs = Query(c, QStringLiteral("SELECT TRIM(RDB$RELATION_NAME), CASE WHEN RDB$VIEW_BLR IS NULL THEN 0 ELSE 1 END, "
                                   "COALESCE(RDB$RELATION_TYPE, 0) FROM RDB$RELATIONS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) "
                                   "= 0 ORDER BY 1"),
                 err);
      if (!rs) return nullptr;
      for (qsizetype r = 0; r < rs->rowCount(); ++r) {
        const qint64 rt = I(*rs, r, 2);
        // A view wins over the relation type. Relation type 4 or 5 gives a temporary table, and
        // anything else a table. Rows whose kind WantKind rejects for kinds are skipped.
        const int tk = I(*rs, r, 1) ? tkView : (rt == 4 || rt == 5) ? tkTempTable : tkTable;
        if (!WantKind(kinds, tk)) continue;
        b.set("TABLE_NAME", T(*rs, r, 0)).set("TABLE_TYPE", tk).set("TABLE_SCOPE", 1);
        b.add();
      }
      break;
    case MetaKind::TableFields:
      // Columns: 0 name, 1 position, 2 to 6 the type columns, 7 the null flag, 8 whether a default
      // exists, and 9 whether an identity exists. The column's own null flag and default are taken
      // before those of its domain.
      rs = Query(c, QStringLiteral("SELECT TRIM(rf.RDB$FIELD_NAME), rf.RDB$FIELD_POSITION, %1, "
                                   "COALESCE(rf.RDB$NULL_FLAG, f.RDB$NULL_FLAG, 0), CASE WHEN rf.RDB$DEFAULT_SOURCE IS "
                                   "NOT NULL OR f.RDB$DEFAULT_SOURCE IS NOT NULL THEN 1 ELSE 0 END, CASE WHEN "
                                   "rf.RDB$IDENTITY_TYPE IS NULL THEN 0 ELSE 1 END FROM RDB$RELATION_FIELDS rf JOIN "
                                   "RDB$FIELDS f ON f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE WHERE rf.RDB$RELATION_NAME = "
                                   "%2 ORDER BY rf.RDB$FIELD_POSITION")
                        .arg(typeCols, name),
                 err);
      if (!rs) return nullptr;
      for (qsizetype r = 0; r < rs->rowCount(); ++r) {
        const FbType t = FbTypeOf(I(*rs, r, 2), I(*rs, r, 3), I(*rs, r, 4), I(*rs, r, 5), I(*rs, r, 6));
        int attrs = 0;
        // A set null flag means NOT NULL, so the nullable bit is added only when the flag is zero.
        if (!I(*rs, r, 7)) attrs |= ColumnAttrNullable;
        if (I(*rs, r, 8)) attrs |= ColumnAttrDefault;
        if (I(*rs, r, 9)) attrs |= ColumnAttrAutoInc;
        base();
        // One is added so that a field position of 0 becomes COLUMN_POSITION 1.
        b.addColumn(T(*rs, r, 0), I(*rs, r, 1) + 1, t.name, attrs, t.precision, t.scale, t.length);
      }
      break;
    case MetaKind::Indexes:
      // The left join keeps indexes that back no constraint. Their constraint name and type come
      // back as empty text.
      rs = Query(c, QStringLiteral("SELECT TRIM(i.RDB$INDEX_NAME), TRIM(COALESCE(rc.RDB$CONSTRAINT_NAME, '')), "
                                   "TRIM(COALESCE(rc.RDB$CONSTRAINT_TYPE, '')), COALESCE(i.RDB$UNIQUE_FLAG, 0) FROM "
                                   "RDB$INDICES i LEFT JOIN RDB$RELATION_CONSTRAINTS rc ON rc.RDB$INDEX_NAME = "
                                   "i.RDB$INDEX_NAME WHERE i.RDB$RELATION_NAME = %1 ORDER BY 1")
                        .arg(name),
                 err);
      if (!rs) return nullptr;
      for (qsizetype r = 0; r < rs->rowCount(); ++r) {
        // A PRIMARY KEY constraint wins over the unique flag. Otherwise a non-zero unique flag
        // gives Unique, and a zero flag gives NonUnique.
        const int ik = T(*rs, r, 2) == QLatin1String("PRIMARY KEY") ? ikPrimaryKey : I(*rs, r, 3) ? ikUnique
                                                                                                  : ikNonUnique;
        base();
        b.addIndex(T(*rs, r, 0), T(*rs, r, 1), ik);
      }
      break;
    case MetaKind::PrimaryKey:
      // Only the constraint name is read, so it fills both INDEX_NAME and CONSTRAINT_NAME.
      rs = Query(c, QStringLiteral("SELECT TRIM(RDB$CONSTRAINT_NAME) FROM RDB$RELATION_CONSTRAINTS WHERE "
                                   "RDB$RELATION_NAME = %1 AND RDB$CONSTRAINT_TYPE = 'PRIMARY KEY'")
                        .arg(name),
                 err);
      if (!rs) return nullptr;
      for (qsizetype r = 0; r < rs->rowCount(); ++r) {
        base();
        b.addIndex(T(*rs, r, 0), T(*rs, r, 0), ikPrimaryKey);
      }
      break;
    case MetaKind::ForeignKeys:
      // The referenced table is the relation that owns the unique or primary constraint named by
      // the foreign key. Catalog and schema are left empty, and the rule texts go through
      // RuleFromText.
      rs = Query(c, QStringLiteral("SELECT TRIM(rc.RDB$CONSTRAINT_NAME), TRIM(pk.RDB$RELATION_NAME), "
                                   "TRIM(ref.RDB$DELETE_RULE), TRIM(ref.RDB$UPDATE_RULE) FROM RDB$RELATION_CONSTRAINTS "
                                   "rc JOIN RDB$REF_CONSTRAINTS ref ON ref.RDB$CONSTRAINT_NAME = rc.RDB$CONSTRAINT_NAME "
                                   "JOIN RDB$RELATION_CONSTRAINTS pk ON pk.RDB$CONSTRAINT_NAME = ref.RDB$CONST_NAME_UQ "
                                   "WHERE rc.RDB$RELATION_NAME = %1 AND rc.RDB$CONSTRAINT_TYPE = 'FOREIGN KEY' ORDER BY 1")
                        .arg(name),
                 err);
      if (!rs) return nullptr;
      for (qsizetype r = 0; r < rs->rowCount(); ++r) {
        base();
        b.addForeignKey(T(*rs, r, 0), QString(), QString(), T(*rs, r, 1), RuleFromText(T(*rs, r, 2)),
                        RuleFromText(T(*rs, r, 3)));
      }
      break;
    case MetaKind::Procs:
      // Procedures (type 0) and functions (type 1) outside packages are combined into one sorted
      // list. A function's input count leaves out its return argument, and its output count is
      // fixed at 1.
      rs = Query(c, QStringLiteral(
                        "SELECT TRIM(RDB$PROCEDURE_NAME), 0, COALESCE(RDB$PROCEDURE_INPUTS, 0), "
                        "COALESCE(RDB$PROCEDURE_OUTPUTS, 0) FROM RDB$PROCEDURES WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 "
                        "AND RDB$PACKAGE_NAME IS NULL UNION ALL SELECT TRIM(f.RDB$FUNCTION_NAME), 1, (SELECT COUNT(*) "
                        "FROM RDB$FUNCTION_ARGUMENTS a WHERE a.RDB$FUNCTION_NAME = f.RDB$FUNCTION_NAME AND "
                        "a.RDB$PACKAGE_NAME IS NULL AND a.RDB$ARGUMENT_POSITION <> COALESCE(f.RDB$RETURN_ARGUMENT, 0)), "
                        "1 FROM RDB$FUNCTIONS f WHERE COALESCE(f.RDB$SYSTEM_FLAG, 0) = 0 AND f.RDB$PACKAGE_NAME IS NULL "
                        "ORDER BY 1"),
                 err);
      if (!rs) return nullptr;
      for (qsizetype r = 0; r < rs->rowCount(); ++r) {
        b.set("PROC_NAME", T(*rs, r, 0)).set("PROC_TYPE", I(*rs, r, 1)).set("PROC_SCOPE", 1);
        b.set("IN_PARAMS", I(*rs, r, 2)).set("OUT_PARAMS", I(*rs, r, 3));
        b.add();
      }
      break;
    case MetaKind::ProcArgs: {
      // The first row decides whether the name is read as a procedure (0) or a function (1). No
      // row at all means the object is not found.
      auto kindOf = Query(c, QStringLiteral("SELECT 0 FROM RDB$PROCEDURES WHERE RDB$PROCEDURE_NAME = %1 AND "
                                            "RDB$PACKAGE_NAME IS NULL UNION ALL SELECT 1 FROM RDB$FUNCTIONS WHERE "
                                            "RDB$FUNCTION_NAME = %1 AND RDB$PACKAGE_NAME IS NULL")
                                 .arg(name),
                          err);
      if (!kindOf) return nullptr;
      if (kindOf->rowCount() == 0) return NotFound(err, schema, object);
      if (I(*kindOf, 0, 0) == 0) {
        // Procedure parameters are sorted by parameter type, then by parameter number.
        rs = Query(c, QStringLiteral("SELECT TRIM(pp.RDB$PARAMETER_NAME), pp.RDB$PARAMETER_TYPE, %1, "
                                     "COALESCE(pp.RDB$NULL_FLAG, f.RDB$NULL_FLAG, 0) FROM RDB$PROCEDURE_PARAMETERS pp "
                                     "JOIN RDB$FIELDS f ON f.RDB$FIELD_NAME = pp.RDB$FIELD_SOURCE WHERE "
                                     "pp.RDB$PROCEDURE_NAME = %2 AND pp.RDB$PACKAGE_NAME IS NULL ORDER BY "
                                     "pp.RDB$PARAMETER_TYPE, pp.RDB$PARAMETER_NUMBER")
                          .arg(typeCols, name),
                   err);
      } else {
        // The return argument gets direction code 4 and the other arguments get 0. The type
        // columns come from the domain when one is joined, else from the argument's own columns,
        // which is why the join to RDB$FIELDS is a left join.
        rs = Query(c, QStringLiteral("SELECT TRIM(COALESCE(a.RDB$ARGUMENT_NAME, '')), CASE WHEN a.RDB$ARGUMENT_POSITION "
                                     "= COALESCE(fn.RDB$RETURN_ARGUMENT, 0) THEN 4 ELSE 0 END, "
                                     "COALESCE(f.RDB$FIELD_TYPE, a.RDB$FIELD_TYPE), COALESCE(f.RDB$FIELD_SUB_TYPE, "
                                     "a.RDB$FIELD_SUB_TYPE, 0), COALESCE(f.RDB$FIELD_PRECISION, a.RDB$FIELD_PRECISION, 0), "
                                     "COALESCE(-f.RDB$FIELD_SCALE, -a.RDB$FIELD_SCALE, 0), COALESCE(f.RDB$CHARACTER_LENGTH, "
                                     "a.RDB$CHARACTER_LENGTH, f.RDB$FIELD_LENGTH, a.RDB$FIELD_LENGTH, 0), "
                                     "COALESCE(a.RDB$NULL_FLAG, f.RDB$NULL_FLAG, 0) FROM RDB$FUNCTION_ARGUMENTS a JOIN "
                                     "RDB$FUNCTIONS fn ON fn.RDB$FUNCTION_NAME = a.RDB$FUNCTION_NAME AND "
                                     "fn.RDB$PACKAGE_NAME IS NULL LEFT JOIN RDB$FIELDS f ON f.RDB$FIELD_NAME = "
                                     "a.RDB$FIELD_SOURCE WHERE a.RDB$FUNCTION_NAME = %1 AND a.RDB$PACKAGE_NAME IS NULL "
                                     "ORDER BY a.RDB$ARGUMENT_POSITION")
                          .arg(name),
                   err);
      }
      if (!rs) return nullptr;
      for (qsizetype r = 0; r < rs->rowCount(); ++r) {
        const qint64 pt = I(*rs, r, 1);
        // Type code 0 gives Input, 1 gives Output, 4 gives Result, and anything else gives
        // Unknown. PARAM_POSITION is the row's place in this ordered result, starting at 1.
        const int dir = pt == 0 ? pdInput : pt == 1 ? pdOutput : pt == 4 ? pdResult : pdUnknown;
        const FbType t = FbTypeOf(I(*rs, r, 2), I(*rs, r, 3), I(*rs, r, 4), I(*rs, r, 5), I(*rs, r, 6));
        b.set("PROC_NAME", object).set("PARAM_NAME", T(*rs, r, 0)).set("PARAM_POSITION", r + 1);
        b.set("PARAM_TYPE", dir).set("PARAM_DATATYPE", int(TypeOfName(t.name)));
        // A non-zero null flag marks the parameter NOT NULL, so its attributes are 0. Otherwise
        // they are ColumnAttrNullable.
        b.set("PARAM_TYPENAME", t.name).set("PARAM_ATTRIBUTES", I(*rs, r, 7) ? 0 : ColumnAttrNullable);
        b.set("PARAM_PRECISION", t.precision).set("PARAM_SCALE", t.scale).set("PARAM_LENGTH", t.length);
        b.add();
      }
      break;
    }
    case MetaKind::Generators:
      // Only user generators are listed, sorted by name, and each is given scope 1.
      rs = Query(c, QStringLiteral("SELECT TRIM(RDB$GENERATOR_NAME) FROM RDB$GENERATORS WHERE "
                                   "COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1"),
                 err);
      if (!rs) return nullptr;
      for (qsizetype r = 0; r < rs->rowCount(); ++r) {
        b.set("GENERATOR_NAME", T(*rs, r, 0)).set("GENERATOR_SCOPE", 1);
        b.add();
      }
      break;
  }
  return b.result();
}

// Each read goes straight to FbMeta and keeps no state between requests. It holds the connection
// by reference, so the connection must outlive the reader.
class FirebirdMetadataReader final : public MetadataReader {
 public:
  explicit FirebirdMetadataReader(Connection &conn) : conn_(conn) {}
  RowSetPtr read(MetaKind kind, const QString &object, const QString &schema, DbError *err,
                 const QList<int> &tableKinds) override {
    return FbMeta(conn_, kind, object, schema, err, tableKinds);
  }

 private:
  Connection &conn_;
};

}  // namespace

// Returns a new reader bound to conn, with ownership passed to the caller.
std::unique_ptr<MetadataReader> CreateFirebirdMetadataReader(Connection &conn) {
  return std::make_unique<FirebirdMetadataReader>(conn);
}

}  // namespace qrv::dal
