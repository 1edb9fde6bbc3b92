// Metadata of every ODBC connection through the ODBC catalog functions.
#include "dal/metadata_reader.h"

#include <QHash>
#include <QSet>

#include "dal/driver_odbc.h"

namespace qrv::dal {

using namespace meta;

namespace {

// Runs one ODBC catalog call and reads its rows into a new RowSet with the cursor's fields. The
// catalog argument is always empty, and extra is passed through, as the Tables list does with its
// type list. Returns nullptr when the call or the fetch fails.
RowSetPtr Catalog(Connection &c, OdbcCatalogCall call, const QString &schema, const QString &object, DbError *err,
                  const QString &extra = QString()) {
  auto cur = OdbcCatalog(c, call, QString(), schema, object, err, extra);
  if (!cur) return nullptr;
  auto rs = std::make_shared<RowSet>(cur->fields());
  // When the cursor has no rows the fetch is skipped and the RowSet holds only the fields; a
  // negative fetch result counts as failure.
  if (cur->hasRows() && cur->fetch(*rs, -1, err) < 0) return nullptr;
  return rs;
}

// Maps the TABLE_TYPE text, trimmed and upper-cased, to a table kind. Both TABLE and BASE TABLE
// are tables, and any other text gives -1, so the caller drops the row.
int TableKindOfOdbc(const QString &type) {
  const QString t = type.trimmed().toUpper();
  if (t == QLatin1String("TABLE") || t == QLatin1String("BASE TABLE")) return tkTable;
  if (t == QLatin1String("VIEW")) return tkView;
  if (t == QLatin1String("SYNONYM") || t == QLatin1String("ALIAS")) return tkSynonym;
  if (t == QLatin1String("GLOBAL TEMPORARY")) return tkTempTable;
  if (t == QLatin1String("LOCAL TEMPORARY")) return tkLocalTable;
  return -1;
}

int RuleOfOdbc(qint64 v) {
  switch (v) {
    case 0: return ckCascade;     // SQL_CASCADE
    case 1: return ckRestrict;    // SQL_RESTRICT
    case 2: return ckSetNull;     // SQL_SET_NULL
    case 4: return ckSetDefault;  // SQL_SET_DEFAULT
    default: return ckNone;       // SQL_NO_ACTION
  }
}

// ODBC SQL type codes that carry a length rather than a precision.
bool IsOdbcLengthType(qint64 t) {
  switch (t) {
    case 1: case 12: case -1: case -8: case -9: case -10:  // (W)CHAR, (W)VARCHAR, (W)LONGVARCHAR
    case -2: case -3: case -4:                             // BINARY, VARBINARY, LONGVARBINARY
      return true;
    default:
      return false;
  }
}

bool IsOdbcExactType(qint64 t) { return t == 2 || t == 3; }  // NUMERIC, DECIMAL

QString ProcNameOf(const QString &odbcName) {
  // Some drivers append ";<number>" (the procedure group).
  const qsizetype semi = odbcName.lastIndexOf(QLatin1Char(';'));
  // Example: "MYPROC;1" gives "MYPROC". A name whose only semicolon is its first character is kept
  // whole, because the cut needs semi > 0.
  return semi > 0 ? odbcName.left(semi) : odbcName;
}

// Answers one metadata question through the ODBC catalog functions. Result columns are read by
// position in the standard ODBC layouts, and trailing optional columns are read only when
// fieldCount shows the driver supplies them.
RowSetPtr OdbcMeta(Connection &c, MetaKind kind, const QString &object, const QString &schema, DbError *err,
                   const QList<int> &kinds) {
  Builder b(kind);
  const bool tableLevel = IsTableLevel(kind);
  // For table-level kinds, tableCatalog and tableSchema are taken from the driver's Tables row, so
  // later calls use the schema the driver reports even when schema was empty.
  QString table = object, tableSchema = schema, tableCatalog;
  if (tableLevel) {
    auto t = Catalog(c, OdbcCatalogCall::Tables, schema, object, err);
    if (!t) return nullptr;
    qsizetype hit = -1;
    for (qsizetype r = 0; r < t->rowCount() && hit < 0; ++r)
      if (T(*t, r, 2) == object) hit = r;
    if (hit < 0) return NotFound(err, schema, object);
    tableCatalog = T(*t, hit, 0);
    tableSchema = T(*t, hit, 1);
  }
  auto base = [&](const QString &cat, const QString &sch) {
    b.set("CATALOG_NAME", cat).set("SCHEMA_NAME", sch);
    if (tableLevel) b.set("TABLE_NAME", table);
  };
  RowSetPtr rs;
  switch (kind) {
    case MetaKind::Catalogs:
    case MetaKind::Schemas: {
      const bool cats = kind == MetaKind::Catalogs;
      rs = Catalog(c, cats ? OdbcCatalogCall::Catalogs : OdbcCatalogCall::Schemas, QString(), QString(), err);
      if (!rs) return nullptr;
      QSet<QString> seen;
      for (qsizetype r = 0; r < rs->rowCount(); ++r) {
        const QString name = T(*rs, r, cats ? 0 : 1);
        // Empty names and repeats are skipped, so each catalog or schema appears once, in the
        // driver's order.
        if (name.isEmpty() || seen.contains(name)) continue;
        seen.insert(name);
        if (cats) b.set("CATALOG_NAME", name);
        else base(T(*rs, r, 0), name);
        b.add();
      }
      break;
    }
    case MetaKind::Tables:
      rs = Catalog(c, OdbcCatalogCall::Tables, schema, QString(), err,
                   QStringLiteral("TABLE,VIEW,SYNONYM,GLOBAL TEMPORARY,LOCAL TEMPORARY"));
      if (!rs) return nullptr;
      for (qsizetype r = 0; r < rs->rowCount(); ++r) {
        const int tk = TableKindOfOdbc(T(*rs, r, 3));
        if (tk < 0 || !WantKind(kinds, tk)) continue;
        base(T(*rs, r, 0), T(*rs, r, 1));
        b.set("TABLE_NAME", T(*rs, r, 2)).set("TABLE_TYPE", tk).set("TABLE_SCOPE", 1);
        b.add();
      }
      break;
    case MetaKind::TableFields:
      rs = Catalog(c, OdbcCatalogCall::Columns, tableSchema, table, err);
      if (!rs) return nullptr;
      for (qsizetype r = 0; r < rs->rowCount(); ++r) {
        // Only columns of exactly this table are kept, since the call may also return rows for
        // other tables.
        if (T(*rs, r, 2) != table) continue;
        const qint64 sqlType = I(*rs, r, 4);
        QString tn = T(*rs, r, 5);
        qint64 size = I(*rs, r, 6), digits = I(*rs, r, 8);
        if (tn.contains(QLatin1Char('('))) {
          // Drivers over declared types (SQLite) give the declaration itself: its numbers are the truth.
          QList<int> nums;
          SplitDeclaredType(T(*rs, r, 5), &tn, &nums);
          if (!nums.isEmpty()) {
            // With nums {10, 2}, size becomes 10 and digits 2; with a single number, QList::value
            // gives 0 for the missing second one, so digits becomes 0.
            size = nums.value(0);
            digits = nums.value(1);
          }
        }
        int attrs = 0;
        if (I(*rs, r, 10) != 0) attrs |= ColumnAttrNullable;  // SQL_NO_NULLS is 0
        // COLUMN_DEF is read only when the driver supplies it; any non-NULL value, even an empty
        // one, sets ColumnAttrDefault.
        if (rs->fieldCount() > 12 && !rs->isNull(r, 12)) attrs |= ColumnAttrDefault;
        base(T(*rs, r, 0), T(*rs, r, 1));
        // ORDINAL_POSITION is used when present; otherwise the 1-based row number stands in for
        // it.
        const qint64 position = rs->fieldCount() > 16 ? I(*rs, r, 16) : r + 1;
        // Character and binary types report their size as length, with precision and scale 0.
        // Other types report it as precision, and keep the digits as scale only for NUMERIC,
        // DECIMAL or a name TypeOfName reads as FMTBcd.
        if (IsOdbcLengthType(sqlType))
          b.addColumn(T(*rs, r, 3), position, tn, attrs, 0, 0, size);
        else
          b.addColumn(T(*rs, r, 3), position, tn, attrs, size,
                      IsOdbcExactType(sqlType) || TypeOfName(tn) == FieldType::FMTBcd ? digits : 0, 0);
      }
      break;
    case MetaKind::Indexes:
    case MetaKind::PrimaryKey: {
      // Both kinds need the key's columns: PrimaryKey reports the key alone, and Indexes uses the
      // columns to spot the primary index when the driver gives no key name.
      auto pk = Catalog(c, OdbcCatalogCall::PrimaryKeys, tableSchema, table, err);
      if (!pk) return nullptr;
      QString pkName;
      QStringList pkCols;
      for (qsizetype r = 0; r < pk->rowCount(); ++r) {
        pkCols << T(*pk, r, 3);
        // PK_NAME is read only if the driver supplies it, and the first non-empty value is kept.
        if (pk->fieldCount() > 5 && pkName.isEmpty()) pkName = T(*pk, r, 5);
      }
      if (kind == MetaKind::PrimaryKey) {
        if (!pkCols.isEmpty()) {
          // Without a driver-given name the key is called PK_ plus the table name, for example
          // PK_ORDERS for ORDERS. A table without key columns adds no row.
          const QString n = pkName.isEmpty() ? QStringLiteral("PK_") + table : pkName;
          base(tableCatalog, tableSchema);
          b.addIndex(n, n, ikPrimaryKey);
        }
        break;
      }
      rs = Catalog(c, OdbcCatalogCall::Statistics, tableSchema, table, err);
      if (!rs) return nullptr;
      // One row per index column: gather the indexes in their order.
      QStringList order;
      QHash<QString, bool> unique;
      QHash<QString, QStringList> cols;
      for (qsizetype r = 0; r < rs->rowCount(); ++r) {
        if (I(*rs, r, 6) == 0) continue;  // SQL_TABLE_STAT
        const QString n = T(*rs, r, 5);
        if (n.isEmpty()) continue;
        if (!order.contains(n)) order << n;
        // unique is assigned again on every row of an index, so that index's last row decides.
        unique[n] = I(*rs, r, 3) == 0;
        cols[n] << T(*rs, r, 8);
      }
      for (const QString &n : order) {
        QStringList a = cols[n], p = pkCols;
        a.sort();
        p.sort();
        // A driver-named key is matched by name. Otherwise a unique index whose sorted columns
        // equal the sorted key columns is the primary one: for key columns B, A and a unique index
        // on A, B, both sort to A, B, so that index becomes ikPrimaryKey.
        const bool isPk = (!pkName.isEmpty() && n == pkName) || (pkName.isEmpty() && unique[n] && a == p);
        const int ik = isPk ? ikPrimaryKey : unique[n] ? ikUnique : ikNonUnique;
        base(tableCatalog, tableSchema);
        // Only the primary index with a driver-given name passes a constraint name; every other
        // index passes an empty one.
        b.addIndex(n, isPk && !pkName.isEmpty() ? pkName : QString(), ik);
      }
      break;
    }
    case MetaKind::ForeignKeys: {
      rs = Catalog(c, OdbcCatalogCall::ForeignKeys, tableSchema, table, err);
      if (!rs) return nullptr;
      QStringList seen;
      for (qsizetype r = 0; r < rs->rowCount(); ++r) {
        // The result has one row per column pair of each key, so a key appears as several rows
        // under one name and only its first row is used.
        QString n = T(*rs, r, 11);
        // An unnamed key is named after both tables, for example FK_ORDERS_CUSTOMERS for ORDERS
        // referencing CUSTOMERS.
        if (n.isEmpty()) n = QStringLiteral("FK_%1_%2").arg(table, T(*rs, r, 2));
        if (seen.contains(n)) continue;
        seen << n;
        base(tableCatalog, tableSchema);
        // Column 10 holds the delete rule and column 9 the update rule. A NULL rule is passed as
        // 3, which RuleOfOdbc maps through its default to ckNone.
        b.addForeignKey(n, T(*rs, r, 0), T(*rs, r, 1), T(*rs, r, 2), RuleOfOdbc(rs->isNull(r, 10) ? 3 : I(*rs, r, 10)),
                        RuleOfOdbc(rs->isNull(r, 9) ? 3 : I(*rs, r, 9)));
      }
      break;
    }
    case MetaKind::Procs:
      rs = Catalog(c, OdbcCatalogCall::Procedures, schema, QString(), err);
      if (!rs) return nullptr;
      for (qsizetype r = 0; r < rs->rowCount(); ++r) {
        base(T(*rs, r, 0), T(*rs, r, 1));
        b.set("PROC_NAME", ProcNameOf(T(*rs, r, 2)));
        // A procedure type of 2 in column 7 means a function, when the driver supplies that
        // column; anything else is a procedure.
        b.set("PROC_TYPE", rs->fieldCount() > 7 && I(*rs, r, 7) == 2 ? pkFunction : pkProcedure).set("PROC_SCOPE", 1);
        b.add();
      }
      break;
    case MetaKind::ProcArgs: {
      auto p = Catalog(c, OdbcCatalogCall::Procedures, schema, object, err);
      if (!p) return nullptr;
      bool found = false;
      for (qsizetype r = 0; r < p->rowCount(); ++r)
        if (ProcNameOf(T(*p, r, 2)) == object) found = true;
      if (!found) return NotFound(err, schema, object);
      rs = Catalog(c, OdbcCatalogCall::ProcedureColumns, schema, object, err);
      if (!rs) return nullptr;
      for (qsizetype r = 0; r < rs->rowCount(); ++r) {
        const qint64 ct = I(*rs, r, 4);
        // Column type 1 is input, 2 input-output, 3 and 4 output, 5 result, and any other value
        // unknown.
        const int dir = ct == 1 ? pdInput : ct == 2 ? pdInputOutput : ct == 4 || ct == 3 ? pdOutput
                        : ct == 5 ? pdResult : pdUnknown;
        const qint64 sqlType = I(*rs, r, 5), size = I(*rs, r, 7), digits = I(*rs, r, 9);
        const QString tn = T(*rs, r, 6);
        base(T(*rs, r, 0), T(*rs, r, 1));
        b.set("PROC_NAME", object).set("PARAM_NAME", T(*rs, r, 3));
        // The position comes from column 17 when the driver supplies it, otherwise from the
        // 1-based row number.
        b.set("PARAM_POSITION", rs->fieldCount() > 17 ? I(*rs, r, 17) : r + 1).set("PARAM_TYPE", dir);
        b.set("PARAM_DATATYPE", int(TypeOfName(tn))).set("PARAM_TYPENAME", tn);
        b.set("PARAM_ATTRIBUTES", I(*rs, r, 11) != 0 ? ColumnAttrNullable : 0);
        // As for table columns, character and binary types set only PARAM_LENGTH. Other types set
        // precision, and set scale only for NUMERIC and DECIMAL.
        if (IsOdbcLengthType(sqlType)) b.set("PARAM_LENGTH", size);
        else b.set("PARAM_PRECISION", size).set("PARAM_SCALE", IsOdbcExactType(sqlType) ? digits : 0);
        b.add();
      }
      break;
    }
    case MetaKind::Generators:
      break;  // ODBC has no catalog function for sequences
  }
  return b.result();
}

// Adapts OdbcMeta to MetadataReader; it holds a reference to the connection, so the connection
// must outlive the reader.
class OdbcMetadataReader final : public MetadataReader {
 public:
  explicit OdbcMetadataReader(Connection &conn) : conn_(conn) {}
  RowSetPtr read(MetaKind kind, const QString &object, const QString &schema, DbError *err,
                 const QList<int> &tableKinds) override {
    return OdbcMeta(conn_, kind, object, schema, err, tableKinds);
  }

 private:
  Connection &conn_;
};

}  // namespace

std::unique_ptr<MetadataReader> CreateOdbcMetadataReader(Connection &conn) {
  return std::make_unique<OdbcMetadataReader>(conn);
}

}  // namespace qrv::dal
