// Metadata of SQLite from its schema table and pragmas, read straight on the connection's handle.
#include "dal/metadata_reader.h"

#include <QHash>
#include <QVariant>
#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "dal/dalutil.h"

namespace qrv::dal {

using namespace meta;

namespace {

// What a declared column type of SQLite says, worked out once per thread for each text (a database
// declares the same few types over and over).
struct DeclaredType {
  QString name;
  qint64 precision = 0, scale = 0, length = 0;
};

const DeclaredType &ReadDeclaredType(const QString &decl) {
  thread_local QHash<QString, DeclaredType> known;
  auto it = known.find(decl);
  if (it != known.end()) return it.value();
  if (known.size() >= 4096) known.clear();
  DeclaredType t;
  QList<int> nums;
  SplitDeclaredType(decl, &t.name, &nums);
  if (IsCharType(t.name)) {
    t.length = nums.value(0);
  } else {
    t.precision = nums.value(0);
    t.scale = nums.value(1);
  }
  return known.insert(decl, t).value();
}

// The rows of a statement run straight on the SQLite handle. Metadata comes from pragmas that cost a
// few microseconds; a cursor's set-up (field types, origins, result storage) would cost more than the
// pragma itself, and a refresh asks thousands of them. ReadSqliteRows (local SQL) was measured here too:
// its type inference and result storage made a refresh about 7% slower, so the pragmas keep this reader.
class LiteRows {
 public:
  bool run(sqlite3 *db, const QString &sql, DbError *err) {
    cells_.clear();
    rows_ = 0;
    sqlite3_stmt *st = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &st, nullptr) != SQLITE_OK)
      return fail(db, err);
    cols_ = sqlite3_column_count(st);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      for (int c = 0; c < cols_; ++c) {
        switch (sqlite3_column_type(st, c)) {
          case SQLITE_NULL: cells_.emplace_back(); break;
          case SQLITE_INTEGER: cells_.emplace_back(qint64(sqlite3_column_int64(st, c))); break;
          default:
            cells_.emplace_back(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, c)),
                                                  sqlite3_column_bytes(st, c)));
        }
      }
      ++rows_;
    }
    sqlite3_finalize(st);
    return rc == SQLITE_DONE || fail(db, err);
  }
  qsizetype rowCount() const { return rows_; }
  bool isNull(qsizetype r, int c) const { return cells_[size_t(r * cols_ + c)].isNull(); }
  QString text(qsizetype r, int c) const { return cells_[size_t(r * cols_ + c)].toString(); }
  qint64 integer(qsizetype r, int c) const { return cells_[size_t(r * cols_ + c)].toLongLong(); }
  // Sorts the rows by a key of each row (the pragmas return their rows in storage order).
  template <typename Key>
  void sortBy(Key key) {
    std::vector<qsizetype> order(static_cast<size_t>(rows_));
    for (qsizetype r = 0; r < rows_; ++r) order[size_t(r)] = r;
    std::stable_sort(order.begin(), order.end(), [&](qsizetype x, qsizetype y) { return key(x) < key(y); });
    std::vector<QVariant> sorted;
    sorted.reserve(cells_.size());
    for (qsizetype r : order)
      for (int c = 0; c < cols_; ++c) sorted.push_back(cells_[size_t(r * cols_ + c)]);
    cells_.swap(sorted);
  }

 private:
  static bool fail(sqlite3 *db, DbError *err) {
    SetErr(err, QString::fromUtf8(sqlite3_errmsg(db)), sqlite3_errcode(db));
    return false;
  }
  int cols_ = 0;
  qsizetype rows_ = 0;
  std::vector<QVariant> cells_;
};

// Whether the table's columns include a primary key, remembered by the reader from its last
// TableFields request: the PrimaryKey request a walk makes next for the same table needs it when the key
// has no index of its own (an INTEGER PRIMARY KEY is the row id), which would otherwise take a second
// read of every column. It holds while the database files have not changed: their data versions
// (which count changes of this connection and, from the next read on, of any other) are the same,
// and both requests ran outside a transaction of the connection.
struct LitePkMemo {
  QString schema, table;
  unsigned mainVersion = 0, tempVersion = 0;
  bool tempOpen = false;
  bool anyPk = false;
};

// The data versions a memo is checked against; false when they cannot be told.
bool LiteVersions(sqlite3 *db, const QString &schema, LitePkMemo *m) {
  if (!sqlite3_get_autocommit(db)) return false;
  const QByteArray main = schema.isEmpty() ? QByteArray("main") : schema.toUtf8();
  if (sqlite3_file_control(db, main.constData(), SQLITE_FCNTL_DATA_VERSION, &m->mainVersion) != SQLITE_OK)
    return false;
  // Without a schema, a temporary table of the same name comes first.
  m->tempOpen = schema.isEmpty() &&
                sqlite3_file_control(db, "temp", SQLITE_FCNTL_DATA_VERSION, &m->tempVersion) == SQLITE_OK;
  if (!m->tempOpen) m->tempVersion = 0;
  return true;
}

// The reader of one open database handle: a connection opened again gets a new reader that remembers
// nothing of the old one.
class SqliteMetadataReader final : public MetadataReader {
 public:
  SqliteMetadataReader(Connection &conn, sqlite3 *db) : conn_(conn), db_(db) {}
  RowSetPtr read(MetaKind kind, const QString &object, const QString &schema, DbError *err,
                 const QList<int> &kinds) override;

 private:
  Connection &conn_;
  sqlite3 *db_;
  // The primary-key fact of the last TableFields request, while it can be trusted (see LitePkMemo).
  std::optional<LitePkMemo> memo_;
};

RowSetPtr SqliteMetadataReader::read(MetaKind kind, const QString &object, const QString &schema, DbError *err,
                                     const QList<int> &kinds) {
  sqlite3 *db = db_;
  Connection &c = conn_;
  Builder b(kind);
  const QString master = schema.isEmpty() ? QStringLiteral("sqlite_master") : c.quoteIdentifier(schema) + QLatin1String(".sqlite_master");
  const bool tableLevel = IsTableLevel(kind);
  // "PRAGMA [schema.]name('table')": the table is found through the schema's hash of names (ignoring
  // case, like SQL itself does), so a walk over many tables stays linear.
  auto pragma = [&](const char *name) {
    return QStringLiteral("PRAGMA %1%2(%3)")
        .arg(schema.isEmpty() ? QString() : c.quoteIdentifier(schema) + u'.', QLatin1String(name), SqlQuoted(object));
  };
  // Whether the table or view exists; asked only when a request found no rows. Without a column,
  // sqlite3_table_column_metadata only looks a table up; it refuses views, which have columns.
  auto exists = [&](bool *found) {
    const QByteArray sch = schema.toUtf8(), tbl = object.toUtf8();
    const int rc = sqlite3_table_column_metadata(db, schema.isEmpty() ? nullptr : sch.constData(), tbl.constData(),
                                                 nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) return *found = true;
    LiteRows cols;
    if (!cols.run(db, pragma("table_info"), err)) return false;
    *found = cols.rowCount() > 0;
    return true;
  };
  auto base = [&] {
    b.set("SCHEMA_NAME", schema);
    if (tableLevel) b.set("TABLE_NAME", object);
  };
  LiteRows rs;
  switch (kind) {
    case MetaKind::Catalogs:
    case MetaKind::Schemas:
    case MetaKind::Procs:
    case MetaKind::Generators:
      break;  // none in SQLite
    case MetaKind::ProcArgs:
      return NotFound(err, schema, object);
    case MetaKind::Tables: {
      QString sql = QStringLiteral("SELECT name, type FROM %1 WHERE type IN ('table','view') AND name NOT LIKE "
                                   "'sqlite\\_%' ESCAPE '\\'")
                        .arg(master);
      if (schema.isEmpty())
        sql += QStringLiteral(" UNION ALL SELECT name, 'temp' FROM sqlite_temp_master WHERE type = 'table'");
      if (!rs.run(db, sql + QStringLiteral(" ORDER BY 1"), err)) return nullptr;
      for (qsizetype r = 0; r < rs.rowCount(); ++r) {
        const QString t = rs.text(r, 1);
        const int tk = t == QLatin1String("view") ? tkView : t == QLatin1String("temp") ? tkTempTable : tkTable;
        if (!WantKind(kinds, tk)) continue;
        base();
        b.set("TABLE_NAME", rs.text(r, 0)).set("TABLE_TYPE", tk).set("TABLE_SCOPE", 1);
        b.add();
      }
      break;
    }
    case MetaKind::TableFields: {
      // cid, name, type, notnull, dflt_value, pk; every table and view has at least one column.
      if (!rs.run(db, pragma("table_info"), err)) return nullptr;
      if (rs.rowCount() == 0) return NotFound(err, schema, object);
      int pkCount = 0;
      for (qsizetype r = 0; r < rs.rowCount(); ++r)
        if (rs.integer(r, 5) > 0) ++pkCount;
      {
        LitePkMemo memo;
        memo.schema = schema;
        memo.table = object;
        memo.anyPk = pkCount > 0;
        if (LiteVersions(db, schema, &memo)) memo_ = memo;
        else memo_.reset();
      }
      for (qsizetype r = 0; r < rs.rowCount(); ++r) {
        const DeclaredType &t = ReadDeclaredType(rs.text(r, 2));
        const bool rowid = pkCount == 1 && rs.integer(r, 5) > 0 && t.name.compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0;
        int attrs = 0;
        if (!rs.integer(r, 3) && !rowid) attrs |= ColumnAttrNullable;
        if (!rs.isNull(r, 4)) attrs |= ColumnAttrDefault;
        if (rowid) attrs |= ColumnAttrAutoInc;
        base();
        b.addColumn(rs.text(r, 1), rs.integer(r, 0) + 1, t.name, attrs, t.precision, t.scale, t.length);
      }
      break;
    }
    case MetaKind::Indexes:
    case MetaKind::PrimaryKey: {
      // seq, name, unique, origin, partial
      if (!rs.run(db, pragma("index_list"), err)) return nullptr;
      rs.sortBy([&](qsizetype r) { return rs.text(r, 1); });
      bool pkSeen = false;
      for (qsizetype r = 0; r < rs.rowCount(); ++r) {
        const int ik = rs.text(r, 3) == QLatin1String("pk") ? ikPrimaryKey : rs.integer(r, 2) ? ikUnique : ikNonUnique;
        if (ik == ikPrimaryKey) pkSeen = true;
        if (kind == MetaKind::PrimaryKey && ik != ikPrimaryKey) continue;
        base();
        b.addIndex(rs.text(r, 1), ik == ikNonUnique ? QString() : rs.text(r, 1), ik);
      }
      if (rs.rowCount() == 0 && kind == MetaKind::Indexes) {
        bool found = false;
        if (!exists(&found)) return nullptr;
        if (!found) return NotFound(err, schema, object);
      }
      if (kind == MetaKind::PrimaryKey && !pkSeen) {
        // An INTEGER PRIMARY KEY is the row id and has no index of its own. The index list just read
        // brought the data versions up to date, so the memo is checked after it.
        bool hasPk = false;
        const LitePkMemo *memo = memo_ ? &*memo_ : nullptr;
        LitePkMemo now;
        if (memo && memo->schema == schema && memo->table == object && LiteVersions(db, schema, &now) &&
            now.mainVersion == memo->mainVersion && now.tempOpen == memo->tempOpen &&
            now.tempVersion == memo->tempVersion) {
          hasPk = memo->anyPk;
        } else {
          LiteRows cols;
          if (!cols.run(db, pragma("table_info"), err)) return nullptr;
          if (cols.rowCount() == 0) return NotFound(err, schema, object);
          for (qsizetype r = 0; r < cols.rowCount(); ++r) hasPk = hasPk || cols.integer(r, 5) > 0;
        }
        if (hasPk) {
          base();
          b.addIndex(QStringLiteral("PK_") + object, QStringLiteral("PK_") + object, ikPrimaryKey);
        }
      }
      break;
    }
    case MetaKind::ForeignKeys: {
      // id, seq, table, from, to, on_update, on_delete, match; one row per column of a key.
      if (!rs.run(db, pragma("foreign_key_list"), err)) return nullptr;
      if (rs.rowCount() == 0) {
        bool found = false;
        if (!exists(&found)) return nullptr;
        if (!found) return NotFound(err, schema, object);
      }
      rs.sortBy([&](qsizetype r) { return -rs.integer(r, 0); });
      // SQLite keeps no constraint names here: the keys are numbered in their order of declaration.
      int n = 0;
      for (qsizetype r = 0; r < rs.rowCount(); ++r) {
        if (rs.integer(r, 1) != 0) continue;
        base();
        b.addForeignKey(QStringLiteral("FK_%1_%2").arg(object, QString::number(++n)), QString(), QString(), rs.text(r, 2),
                        RuleFromText(rs.text(r, 6)), RuleFromText(rs.text(r, 5)));
      }
      break;
    }
  }
  return b.result();
}

}  // namespace

std::unique_ptr<MetadataReader> CreateSqliteMetadataReader(Connection &conn, ::sqlite3 *db) {
  return std::make_unique<SqliteMetadataReader>(conn, db);
}

}  // namespace qrv::dal
