/*
 * Builds the SELECT text for a tree item from the column names stored in the local tree store.
 * SelectScriptFromTree checks the item's kind, reads the column children and hands them to
 * BuildSelectScript. BuildSelectScript quotes each name only where the driver would otherwise read
 * it differently.
 */
#include "tools/selectscript.h"

#include "dal/applyupdates.h"
#include "tree/treekinds.h"

namespace qrv {

namespace {

// Compares the driver id with each listed id, ignoring case, so "pg" and "PG" both match.
bool is(const QString &driverId, std::initializer_list<const char *> ids) {
  for (const char *id : ids)
    if (driverId.compare(QLatin1String(id), Qt::CaseInsensitive) == 0) return true;
  return false;
}

// Accepts only ASCII letters, "_", and digits after the first character, so any other character,
// such as a space or an accented letter, forces quoting. noLower rejects lowercase letters and
// noUpper rejects uppercase letters.
bool isPlainName(const QString &name, bool noLower, bool noUpper) {
  if (name.isEmpty()) return false;
  for (qsizetype i = 0; i < name.size(); ++i) {
    const char16_t c = name[i].unicode();
    const bool lower = c >= u'a' && c <= u'z';
    const bool upper = c >= u'A' && c <= u'Z';
    const bool digit = c >= u'0' && c <= u'9';
    if (!(lower || upper || c == u'_' || (digit && i > 0))) return false;
    if ((lower && noLower) || (upper && noUpper)) return false;
  }
  return true;
}

}  // namespace

bool IsSelectScriptKind(int itemType) {
  return IsTableKind(itemType) || itemType == TreeKind::View || itemType == TreeKind::MaterializedView;
}

QString SelectScriptName(const QString &driverId, const QString &name) {
  // PostgreSQL folds unquoted names to lower case; Oracle, Firebird, InterBase and DB2 to upper case.
  const bool foldsLower = is(driverId, {"PG"});
  const bool foldsUpper = is(driverId, {"Ora", "FB", "IB", "IBLite", "DB2"});
  // The flags are crossed on purpose: a system that folds to upper case must reject lowercase
  // letters. For "PG", "orders" stays as it is but "Orders" is quoted. For a driver that folds
  // neither way, both are left plain.
  if (isPlainName(name, foldsUpper, foldsLower)) return name;
  return dal::QuoteIdentifier(driverId, name);
}

QString BuildSelectScript(const QString &driverId, const QString &schema, const QString &table,
                          const QStringList &columns) {
  QString sql = QStringLiteral("SELECT\r\n");
  // Only a capacity guess: each column adds its tab and ",\r\n", and 16 covers the FROM line and
  // the dot. Quoted names can exceed it, which only costs a reallocation.
  qsizetype size = sql.size() + 16 + table.size() + schema.size();
  for (const QString &c : columns) size += c.size() + 4;
  sql.reserve(size);
  for (const QString &c : columns) {
    sql += u'\t';
    sql += SelectScriptName(driverId, c);
    sql += QLatin1String(",\r\n");
  }
  // Drops the last ",\r\n". With no columns nothing was added, and the result is "SELECT", an
  // empty line, then FROM.
  if (!columns.isEmpty()) sql.chop(3);
  sql += QLatin1String("\r\nFROM ");
  if (!schema.isEmpty() && schema.compare(kNoSchema, Qt::CaseInsensitive) != 0)
    sql += SelectScriptName(driverId, schema) + u'.';
  sql += SelectScriptName(driverId, table);
  return sql;
}

bool SelectScriptFromTree(sqlite3 *db, const ScriptItem &item, QString *sql, QString *error) {
  // Cleared first, so a caller sees an empty script on every failed path.
  sql->clear();
  if (!IsSelectScriptKind(item.itemType)) {
    if (error) *error = NoSelectScriptText(item);
    return false;
  }
  QStringList columns;
  // On a store failure the error comes from TreeChildNames, and *sql stays empty.
  if (!TreeChildNames(db, item.fullName, TreeCategory::Columns, &columns, error)) return false;
  *sql = BuildSelectScript(item.baseDriverId, item.schema, item.name, columns);
  return true;
}

QString NoSelectScriptText(const ScriptItem &item) {
  QString kind = TreeKindName(item.itemType);
  // A type with no known name still gives a readable sentence.
  if (kind.isEmpty()) kind = QStringLiteral("item");
  return QStringLiteral("No SELECT script for the %1 \"%2\": tables and views only").arg(kind, item.name);
}

}  // namespace qrv
