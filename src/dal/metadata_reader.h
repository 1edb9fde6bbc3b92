#pragma once
// For the metadata readers of the drivers only: the builder of result rows in the shape MetaColumns
// gives, the helpers every system's reader shares, and the readers' factories, which the drivers call.
// Not for callers of metadata: they use dal/metadata.h.
#include <QList>
#include <QString>
#include <QStringList>

#include <cstring>
#include <memory>

#include "dal/metadata.h"

struct sqlite3;

namespace qrv::dal {

// The reader of each system. A reader keeps a reference to its connection and lives no longer than it.
std::unique_ptr<MetadataReader> CreatePgMetadataReader(Connection &conn);
std::unique_ptr<MetadataReader> CreateMySqlMetadataReader(Connection &conn);
// db is the connection's open handle; the reader goes before the handle is closed.
std::unique_ptr<MetadataReader> CreateSqliteMetadataReader(Connection &conn, ::sqlite3 *db);
std::unique_ptr<MetadataReader> CreateFirebirdMetadataReader(Connection &conn);
std::unique_ptr<MetadataReader> CreateOdbcMetadataReader(Connection &conn);

namespace meta {

constexpr qint64 kMaxLength = 2147483647;

struct ColSpec {
  const char *name;
  bool isInt;
};

// The columns of a kind with their field list, worked out once: a metadata request makes one result of
// a few rows, so building the field list anew each time would cost more than the rows themselves.
struct Shape {
  QList<ColSpec> spec;
  FieldDefs defs;
};
const Shape &ShapeOf(MetaKind kind);

// A field type for a server type name; each thread remembers its answers, as a walk asks for the same
// few type names thousands of times.
FieldType TypeOfName(const QString &name);

// Builds the result row by row; unset texts are empty, unset numbers 0; RECNO counts from 1.
class Builder {
 public:
  explicit Builder(MetaKind kind) : spec_(ShapeOf(kind).spec) {
    rs_ = std::make_shared<RowSet>(ShapeOf(kind).defs);
    texts_.resize(spec_.size());
    ints_.resize(spec_.size());
  }
  Builder &set(const char *col, const QString &v) {
    if (const int i = indexOf(col); i >= 0) {
      if (spec_[i].isInt) ints_[i] = v.trimmed().toLongLong();
      else texts_[i] = v;
    }
    return *this;
  }
  Builder &set(const char *col, qint64 v) {
    if (const int i = indexOf(col); i >= 0) {
      if (spec_[i].isInt) ints_[i] = v;
      else texts_[i] = QString::number(v);
    }
    return *this;
  }
  void add() {
    ints_[0] = rs_->rowCount() + 1;
    for (int i = 0; i < spec_.size(); ++i) {
      if (spec_[i].isInt) {
        rs_->appendInt(i, qMin(ints_[i], kMaxLength));
        ints_[i] = 0;
      } else {
        rs_->appendText(i, texts_[i]);
        texts_[i].clear();
      }
    }
    rs_->endRow();
  }
  RowSetPtr result() const { return rs_; }

  // A row of the per-table kinds, after the catalog, schema and table columns are set. The column's
  // data type follows from its type name.
  void addColumn(const QString &name, qint64 position, const QString &typeName, int attrs, qint64 precision,
                 qint64 scale, qint64 length) {
    set("COLUMN_NAME", name).set("COLUMN_POSITION", position);
    set("COLUMN_DATATYPE", qint64(TypeOfName(typeName))).set("COLUMN_TYPENAME", typeName);
    set("COLUMN_ATTRIBUTES", attrs).set("COLUMN_PRECISION", precision).set("COLUMN_SCALE", scale);
    set("COLUMN_LENGTH", length);
    add();
  }
  void addIndex(const QString &name, const QString &constraint, qint64 indexKind) {
    set("INDEX_NAME", name).set("CONSTRAINT_NAME", constraint).set("INDEX_TYPE", indexKind);
    add();
  }
  void addForeignKey(const QString &name, const QString &pkCatalog, const QString &pkSchema, const QString &pkTable,
                     int deleteRule, int updateRule) {
    set("FKEY_NAME", name).set("PKEY_CATALOG_NAME", pkCatalog).set("PKEY_SCHEMA_NAME", pkSchema);
    set("PKEY_TABLE_NAME", pkTable).set("DELETE_RULE", deleteRule).set("UPDATE_RULE", updateRule);
    add();
  }

 private:
  // The column names are the literals of the shapes: a plain comparison of a dozen short names.
  int indexOf(const char *col) const {
    for (int i = 0; i < spec_.size(); ++i)
      if (std::strcmp(spec_[i].name, col) == 0) return i;
    Q_ASSERT_X(false, "Builder", col);
    return -1;
  }

  const QList<ColSpec> &spec_;
  RowSetPtr rs_;
  QList<QString> texts_;
  QList<qint64> ints_;
};

// Sets err to a new error (when err is given).
void SetErr(DbError *err, const QString &msg, int code = 0, DbErrorKind kind = DbErrorKind::Other);
// "Object [schema.object] not found" with ErrObjectNotFound; always nullptr.
RowSetPtr NotFound(DbError *err, const QString &schema, const QString &object);

// The rows of a text, fetched whole; nullptr with err set on failure.
RowSetPtr Query(Connection &c, const QString &sql, DbError *err);
// The same with the values apart from the text ($1, $2, ...): planned once per connection where the
// server keeps prepared statements.
RowSetPtr Query(Connection &c, const QString &sql, const QStringList &params, DbError *err);

// A cell as text (NULL: empty) and as integer (NULL or unreadable: 0; "t"/"true" 1; numbers beyond the
// length limit read as kMaxLength).
inline QString T(const RowSet &rs, qsizetype r, int c) { return rs.isNull(r, c) ? QString() : rs.text(r, c); }
qint64 I(const RowSet &rs, qsizetype r, int c);

// The kinds that describe one table, named by the request's object.
inline bool IsTableLevel(MetaKind kind) {
  return kind == MetaKind::TableFields || kind == MetaKind::Indexes || kind == MetaKind::PrimaryKey ||
         kind == MetaKind::ForeignKeys;
}

// Whether a table kind is asked for (an empty list asks for all).
inline bool WantKind(const QList<int> &kinds, int k) { return kinds.isEmpty() || kinds.contains(k); }

// A cascade rule from its SQL words ("CASCADE", "SET NULL", ...); NO ACTION and unknown words are None.
int RuleFromText(const QString &t);

// Whether a type name holds characters or bytes by length (char, text, binary, clob).
bool IsCharType(const QString &name);

// "NUMERIC(10, 2)" -> name "NUMERIC", numbers {10, 2}.
void SplitDeclaredType(const QString &decl, QString *name, QList<int> *nums);

}  // namespace meta
}  // namespace qrv::dal
