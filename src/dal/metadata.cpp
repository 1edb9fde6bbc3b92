/*
 * Builds the fixed result layout of each metadata kind and offers the helpers that every
 * per-driver reader uses to fill it: error setters, query-and-fetch wrappers, a lenient integer
 * reader for result cells, cascade-rule and type-name mapping, and a parser for declared types.
 * ShapeOf lays out each kind once from SpecOf. GetMetaInfo checks the connection and object name,
 * then hands the request to the connection's MetadataReader. ConnectToMetaData wraps GetMetaInfo
 * for callers that want error text instead of a DbError.
 */
#include "dal/metadata.h"

#include <QHash>

#include "dal/dalutil.h"
#include "dal/drivertable.h"
#include "dal/metadata_reader.h"

namespace qrv::dal {

namespace meta {

namespace {

// Every kind starts with RECNO (integer) and CATALOG_NAME (text). Catalogs stops there. All other
// kinds add SCHEMA_NAME and then their own columns. The second flag of each ColSpec says whether
// the column is an integer.
QList<ColSpec> SpecOf(MetaKind kind) {
  QList<ColSpec> c = {{"RECNO", true}, {"CATALOG_NAME", false}};
  if (kind == MetaKind::Catalogs) return c;
  c << ColSpec{"SCHEMA_NAME", false};
  switch (kind) {
    case MetaKind::Catalogs:
    case MetaKind::Schemas:
      break;
    case MetaKind::Tables:
      c << ColSpec{"TABLE_NAME", false} << ColSpec{"TABLE_TYPE", true} << ColSpec{"TABLE_SCOPE", true};
      break;
    case MetaKind::TableFields:
      c << ColSpec{"TABLE_NAME", false} << ColSpec{"COLUMN_NAME", false} << ColSpec{"COLUMN_POSITION", true}
        << ColSpec{"COLUMN_DATATYPE", true} << ColSpec{"COLUMN_TYPENAME", false}
        << ColSpec{"COLUMN_ATTRIBUTES", true} << ColSpec{"COLUMN_PRECISION", true}
        << ColSpec{"COLUMN_SCALE", true} << ColSpec{"COLUMN_LENGTH", true};
      break;
    case MetaKind::Indexes:
    case MetaKind::PrimaryKey:
      c << ColSpec{"TABLE_NAME", false} << ColSpec{"INDEX_NAME", false} << ColSpec{"CONSTRAINT_NAME", false}
        << ColSpec{"INDEX_TYPE", true};
      break;
    case MetaKind::ForeignKeys:
      c << ColSpec{"TABLE_NAME", false} << ColSpec{"FKEY_NAME", false} << ColSpec{"PKEY_CATALOG_NAME", false}
        << ColSpec{"PKEY_SCHEMA_NAME", false} << ColSpec{"PKEY_TABLE_NAME", false}
        << ColSpec{"DELETE_RULE", true} << ColSpec{"UPDATE_RULE", true};
      break;
    case MetaKind::Procs:
      c << ColSpec{"PACK_NAME", false} << ColSpec{"PROC_NAME", false} << ColSpec{"OVERLOAD", true}
        << ColSpec{"PROC_TYPE", true} << ColSpec{"PROC_SCOPE", true} << ColSpec{"IN_PARAMS", true}
        << ColSpec{"OUT_PARAMS", true};
      break;
    case MetaKind::ProcArgs:
      c << ColSpec{"PACK_NAME", false} << ColSpec{"PROC_NAME", false} << ColSpec{"OVERLOAD", true}
        << ColSpec{"PARAM_NAME", false} << ColSpec{"PARAM_POSITION", true} << ColSpec{"PARAM_TYPE", true}
        << ColSpec{"PARAM_DATATYPE", true} << ColSpec{"PARAM_TYPENAME", false}
        << ColSpec{"PARAM_ATTRIBUTES", true} << ColSpec{"PARAM_PRECISION", true} << ColSpec{"PARAM_SCALE", true}
        << ColSpec{"PARAM_LENGTH", true};
      break;
    case MetaKind::Generators:
      c << ColSpec{"GENERATOR_NAME", false} << ColSpec{"GENERATOR_SCOPE", true};
      break;
  }
  return c;
}

}  // namespace

// The table is built on first use from every MetaKind enumerator and then reused. The returned
// reference stays valid for the life of the program.
const Shape &ShapeOf(MetaKind kind) {
  static const QHash<int, Shape> shapes = [] {
    QHash<int, Shape> all;
    for (MetaKind k : {MetaKind::Catalogs, MetaKind::Schemas, MetaKind::Tables, MetaKind::TableFields,
                       MetaKind::Indexes, MetaKind::PrimaryKey, MetaKind::ForeignKeys, MetaKind::Procs,
                       MetaKind::ProcArgs, MetaKind::Generators}) {
      Shape &s = all[int(k)];
      s.spec = SpecOf(k);
      for (const ColSpec &c : s.spec) {
        FieldDef f;
        f.name = QString::fromLatin1(c.name);
        f.type = c.isInt ? FieldType::Integer : FieldType::WideString;
        // Integer columns get size 0 and text columns get a width of 255 characters.
        f.size = c.isInt ? 0 : 255;
        s.defs.append(f);
      }
    }
    return all;
  }();
  return shapes.find(int(kind)).value();
}

// A null err is ignored. Otherwise the error is reset to its default first, so no field from an
// earlier failure survives next to the new message, code and kind.
void SetErr(DbError *err, const QString &msg, int code, DbErrorKind kind) {
  if (!err) return;
  *err = DbError();
  err->message = msg;
  err->code = code;
  err->kind = kind;
}

// With schema "S" and object "T" the message reads "Object [S.T] not found". With an empty schema
// it reads "Object [T] not found". It returns nullptr so that readers can return its result
// directly.
RowSetPtr NotFound(DbError *err, const QString &schema, const QString &object) {
  const QString name = schema.isEmpty() ? object : schema + QLatin1Char('.') + object;
  SetErr(err, QStringLiteral("Object [%1] not found").arg(name), ErrObjectNotFound, DbErrorKind::ObjectNotFound);
  if (err) err->nativeCode = ErrObjectNotFound;
  return nullptr;
}

// A null cursor gives nullptr without fetching. Otherwise every row is read into one RowSet.
RowSetPtr Query(Connection &c, const QString &sql, DbError *err) {
  auto cur = c.execute(sql, err);
  return cur ? FetchAll(*cur, err) : nullptr;
}

RowSetPtr Query(Connection &c, const QString &sql, const QStringList &params, DbError *err) {
  auto cur = c.executeParams(sql, params, err);
  return cur ? FetchAll(*cur, err) : nullptr;
}

// Reads a cell as an integer whatever its storage. Null gives 0, and a double is truncated. Text
// is trimmed, and "t" or "true" gives 1 while "f" or "false" gives 0. Other text is parsed as a
// whole number, then as a decimal: "12.7" gives 12. A decimal above kMaxLength is capped to it.
// Text that parses as neither gives 0.
qint64 I(const RowSet &rs, qsizetype r, int c) {
  if (rs.isNull(r, c)) return 0;
  if (rs.storage(c) == StorageKind::Int64) return rs.intValue(r, c);
  if (rs.storage(c) == StorageKind::Double) return qint64(rs.doubleValue(r, c));
  const QString t = rs.text(r, c).trimmed();
  if (t == QLatin1String("t") || t == QLatin1String("true")) return 1;
  if (t == QLatin1String("f") || t == QLatin1String("false")) return 0;
  bool ok = false;
  const qint64 v = t.toLongLong(&ok);
  if (ok) return v;
  const double d = t.toDouble(&ok);
  return ok ? (d > double(kMaxLength) ? kMaxLength : qint64(d)) : 0;
}

// Comparison ignores case and surrounding spaces, so " set null " gives ckSetNull. Any other text,
// including an empty one, gives ckNone.
int RuleFromText(const QString &t) {
  const QString u = t.trimmed().toUpper();
  if (u == QLatin1String("CASCADE")) return ckCascade;
  if (u == QLatin1String("RESTRICT")) return ckRestrict;
  if (u == QLatin1String("SET NULL")) return ckSetNull;
  if (u == QLatin1String("SET DEFAULT")) return ckSetDefault;
  return ckNone;  // NO ACTION
}

namespace {

// A field type for a server type name.
FieldType TypeOfNameUncached(const QString &name) {
  // The order of tests matters because they match substrings. "bigint", "smallint" and "tinyint"
  // are checked before "int". "float4" is checked before "float", and "datetime" before "date" and
  // "time". "varbinary" is checked before "binary". "char(10)" and "bpchar" give FixedWideChar.
  // "character varying" and "varchar" fall through to WideString.
  const QString n = name.toLower();
  auto has = [&](const char *s) { return n.contains(QLatin1String(s)); };
  if (has("bool")) return FieldType::Boolean;
  if (has("bigint") || n == QLatin1String("int8")) return FieldType::Largeint;
  if (has("smallint") || n == QLatin1String("int2")) return FieldType::Smallint;
  if (has("tinyint")) return FieldType::Shortint;
  if (has("numeric") || has("decimal") || has("money")) return FieldType::FMTBcd;
  if (has("int")) return FieldType::Integer;
  if (n == QLatin1String("real") || n == QLatin1String("float4")) return FieldType::Single;
  if (has("double") || has("float")) return FieldType::Float;
  if (has("timestamp") || has("datetime")) return FieldType::DateTime;
  if (has("date")) return FieldType::Date;
  if (has("time")) return FieldType::Time;
  if (has("uuid") || has("guid") || has("uniqueidentifier")) return FieldType::Guid;
  if (has("text") || has("clob") || has("json") || has("xml")) return FieldType::WideMemo;
  if (has("blob") || has("bytea") || has("image")) return FieldType::Blob;
  if (has("varbinary")) return FieldType::VarBytes;
  if (has("binary")) return FieldType::Bytes;
  if ((n.startsWith(QLatin1String("char")) || n.startsWith(QLatin1String("nchar")) ||
       n == QLatin1String("character") || n == QLatin1String("bpchar")) &&
      !has("varying"))
    return FieldType::FixedWideChar;
  return FieldType::WideString;
}

}  // namespace

FieldType TypeOfName(const QString &name) {
  // The cache is separate for each thread, so no locking is needed. Keys are the names as given,
  // so "INT" and "int" take separate entries. After 4096 entries new names are still computed but
  // no longer stored.
  thread_local QHash<QString, FieldType> known;
  const auto it = known.constFind(name);
  if (it != known.constEnd()) return it.value();
  const FieldType t = TypeOfNameUncached(name);
  if (known.size() < 4096) known.insert(name, t);
  return t;
}

// This is a substring test on the lowered name, so binary types count here as well.
bool IsCharType(const QString &name) {
  const QString n = name.toLower();
  return n.contains(QLatin1String("char")) || n.contains(QLatin1String("text")) ||
         n.contains(QLatin1String("binary")) || n.contains(QLatin1String("clob"));
}

// "NUMERIC(10, 2)" gives the name "NUMERIC" and the numbers {10, 2}. A name without "(" gives an
// empty list. With no ")" the rest of the text is read. Pieces that are not integers are skipped,
// so "enum('a','b')" yields no numbers.
void SplitDeclaredType(const QString &decl, QString *name, QList<int> *nums) {
  const qsizetype open = decl.indexOf(QLatin1Char('('));
  *name = (open < 0 ? decl : decl.left(open)).trimmed();
  nums->clear();
  if (open < 0) return;
  const qsizetype close = decl.indexOf(QLatin1Char(')'), open);
  const QString inner = decl.mid(open + 1, close < 0 ? -1 : close - open - 1);
  for (const QString &p : inner.split(QLatin1Char(','))) {
    bool ok = false;
    const int v = p.trimmed().toInt(&ok);
    if (ok) nums->append(v);
  }
}

}  // namespace meta

using meta::ColSpec;
using meta::SetErr;
using meta::NotFound;

// ------------------------------------------------------------------------------------------ public API

QString TableKindName(int v) {
  // The array index equals the enum value, so the order must follow TableKind in the header.
  static const char *n[] = {"Synonym", "Table", "View", "TempTable", "LocalTable"};
  return v >= 0 && v < 5 ? QString::fromLatin1(n[v]) : QString();
}
QString IndexKindName(int v) {
  static const char *n[] = {"NonUnique", "Unique", "PrimaryKey"};
  return v >= 0 && v < 3 ? QString::fromLatin1(n[v]) : QString();
}
QString CascadeRuleName(int v) {
  static const char *n[] = {"None", "Cascade", "Restrict", "SetNull", "SetDefault"};
  return v >= 0 && v < 5 ? QString::fromLatin1(n[v]) : QString();
}
QString ParamDirectionName(int v) {
  static const char *n[] = {"Unknown", "Input", "Output", "InputOutput", "Result"};
  return v >= 0 && v < 5 ? QString::fromLatin1(n[v]) : QString();
}

// The names come from the same spec as the RowSet fields, so they match the result columns in
// order.
QStringList MetaColumns(MetaKind kind) {
  QStringList out;
  for (const ColSpec &c : meta::ShapeOf(kind).spec) out << QString::fromLatin1(c.name);
  return out;
}

RowSetPtr GetMetaInfo(Connection &conn, MetaKind kind, const QString &object, const QString &schema, DbError *err,
                      const QList<int> &tableKinds) {
  // The local error lets readers always get a non-null err, even when the caller passes none. The
  // error is cleared so that a successful call leaves no old message behind.
  DbError local;
  DbError *e = err ? err : &local;
  e->clear();
  if (!conn.isOpen()) {
    SetErr(e, QStringLiteral("The connection is not open"));
    return nullptr;
  }
  // For these kinds an empty object name is reported as not found and never reaches the reader.
  const bool needsObject = meta::IsTableLevel(kind) || kind == MetaKind::ProcArgs;
  if (needsObject && object.isEmpty()) return NotFound(e, schema, object);
  MetadataReader *reader = conn.metadata();
  if (!reader) {
    SetErr(e, QStringLiteral("Metadata of driver \"%1\" is not supported in this build").arg(conn.driverId()), 0,
           DbErrorKind::NotSupported);
    return nullptr;
  }
  RowSetPtr rs = reader->read(kind, object, schema, e, tableKinds);
  // A reader that returns nullptr without setting an error still leaves the caller a message.
  if (!rs && !e->isError()) SetErr(e, QStringLiteral("The metadata request failed"));
  return rs;
}

QString UnquoteName(const QString &name) {
  QString s = name;
  // "\"My\"\"Tab\"" becomes My"Tab. A name with only a leading quote loses just that quote.
  // Doubled quotes are collapsed even in names that were never quoted.
  if (s.size() >= 2 && s.startsWith(QLatin1Char('"')) && s.endsWith(QLatin1Char('"'))) s = s.mid(1, s.size() - 2);
  else if (s.startsWith(QLatin1Char('"'))) s = s.mid(1);
  s.replace(QLatin1String("\"\""), QLatin1String("\""));
  return s;
}

QString ConnectToMetaData(Connection &conn, MetaKind kind, const QString &object, const QString &schema,
                          RowSetPtr *out, const QList<int> &tableKinds) {
  // out is emptied first, so a failure never leaves an earlier result in it.
  if (out) out->reset();
  DbError err;
  RowSetPtr rs = GetMetaInfo(conn, kind, object, schema, &err, tableKinds);
  if (!rs) {
    // Each retry gets a strictly shorter name, because UnquoteName drops at least one leading
    // quote. The retries therefore end once the name no longer starts with a quote or is found.
    if (err.code == ErrObjectNotFound && object.startsWith(QLatin1Char('"')))
      return ConnectToMetaData(conn, kind, UnquoteName(object), schema, out, tableKinds);
    return NormalizeErrorText(err.message);
  }
  if (out) *out = rs;
  return QString();
}

}  // namespace qrv::dal
