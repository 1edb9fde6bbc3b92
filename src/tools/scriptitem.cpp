#include "tools/scriptitem.h"

#include <sqlite3.h>

#include <QSet>

#include "dal/drivertable.h"
#include "tree/treekinds.h"
#include "tree/treestore.h"

namespace qrv {

namespace {

QString pathLevel(const QString &fullName, int level) {
  const QStringList parts = fullName.split(kTreeSeparator);
  return level < parts.size() ? parts[level] : QString();
}

QString columnText(sqlite3_stmt *st, int col) {
  const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(st, col));
  return p ? QString::fromUtf8(p, sqlite3_column_bytes(st, col)) : QString();
}

void bindText(sqlite3_stmt *st, int index, const QString &text) {
  const QByteArray utf8 = text.toUtf8();
  sqlite3_bind_text(st, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

QString dbError(sqlite3 *db) { return QString::fromUtf8(sqlite3_errmsg(db)); }

// A statement that is finalised when it goes out of scope.
struct Stmt {
  sqlite3_stmt *st = nullptr;
  ~Stmt() { sqlite3_finalize(st); }
};

bool isKind(int type, std::initializer_list<int> kinds) {
  for (int k : kinds)
    if (type == k) return true;
  return false;
}

}  // namespace

QString ScriptItem::ownerName() const { return pathLevel(fullName, TreeLevel::Object); }

QString ScriptItem::databasePath() const { return CutIdToLevel(fullName, TreeLevel::Database); }

QString ScriptItem::schemaCategory() const { return pathLevel(fullName, TreeLevel::SchemaCategory); }

QString ScriptItem::objectCategory() const { return pathLevel(fullName, TreeLevel::ObjectCategory); }

QString InfoKind(const QString &info) {
  const qsizetype open = info.indexOf(u'(');
  if (open < 0) return QString();
  qsizetype end = open + 1;
  while (end < info.size() && info[end] != u',' && info[end] != u')') ++end;
  return info.mid(open + 1, end - open - 1).trimmed().toUpper();
}

void NormalizeGenericItem(ScriptItem *item) {
  const int level = TreeLevelOf(item->fullName);
  if (item->itemType == TreeKind::Table && level == TreeLevel::Object &&
      item->schemaCategory() == TreeCategory::Views) {
    item->itemType = TreeKind::View;
    return;
  }
  if (item->itemType != TreeKind::Column || level != TreeLevel::Detail) return;
  const bool underView = item->schemaCategory() == TreeCategory::Views;
  const QString category = item->objectCategory();
  if (category == TreeCategory::Indexes) {
    item->itemType = underView ? TreeKind::ViewIndex : TreeKind::TableIndex;
  } else if (category == TreeCategory::Keys) {
    // "NAME (PrimaryKey)" or "NAME (TABLE, DEL: rule, UPD: rule)": the name ends before the text in
    // parentheses that the walk appended.
    item->itemType = TreeKind::Key;
    const QString primary = QStringLiteral(" (PrimaryKey)");
    if (item->name.endsWith(primary)) {
      item->name.chop(primary.size());
      item->info = QStringLiteral(" (PK)");
    } else {
      const qsizetype open = item->name.indexOf(QLatin1String(" ("));
      if (open >= 0) {
        item->info = QStringLiteral(" (FK, ") + item->name.mid(open + 2);
        item->name.truncate(open);
      } else {
        item->info = QStringLiteral(" (FK)");
      }
    }
  }
}

bool TreeChildRows(sqlite3 *db, const QString &parentFullName, const QString &category, QList<TreeChildRow> *rows,
                   QString *error) {
  rows->clear();
  // The range [prefix, prefix with its final " " raised to "!") of the NOCASE full-name index holds every
  // path that starts with the prefix ignoring case; the exact comparison then keeps the ones that start
  // with it as written. MIN(rowid) keeps the order in which the refresh wrote the rows.
  const QString prefix = parentFullName + kTreeSeparator + category + kTreeSeparator;
  const QString upper = prefix.left(prefix.size() - 1) + u'!';
  static const char *kSql =
      "SELECT Name, Type, Info, MIN(rowid) AS r FROM Tree "
      "WHERE FullName >= ?1 COLLATE NOCASE AND FullName < ?2 COLLATE NOCASE "
      "AND SUBSTR(FullName, 1, LENGTH(?1)) = ?1 AND Level = ?3 "
      "GROUP BY FullName ORDER BY r";
  Stmt s;
  if (sqlite3_prepare_v2(db, kSql, -1, &s.st, nullptr) != SQLITE_OK) {
    if (error) *error = dbError(db);
    return false;
  }
  bindText(s.st, 1, prefix);
  bindText(s.st, 2, upper);
  sqlite3_bind_int(s.st, 3, TreeLevelOf(prefix + u'x'));
  int rc;
  while ((rc = sqlite3_step(s.st)) == SQLITE_ROW)
    rows->append(TreeChildRow{columnText(s.st, 0), sqlite3_column_int(s.st, 1), columnText(s.st, 2)});
  if (rc != SQLITE_DONE) {
    if (error) *error = dbError(db);
    rows->clear();
    return false;
  }
  return true;
}

bool ReadScriptItem(sqlite3 *db, const QString &fullName, ScriptItem *item, QString *error) {
  *item = ScriptItem();
  bool found = false;
  // The exact path first: a server may hold "T" beside "t".
  for (const char *sql : {"SELECT Name, Type, Info, FullName FROM Tree WHERE FullName = ?1 LIMIT 1",
                          "SELECT Name, Type, Info, FullName FROM Tree WHERE FullName = ?1 COLLATE NOCASE LIMIT 1"}) {
    Stmt s;
    if (sqlite3_prepare_v2(db, sql, -1, &s.st, nullptr) != SQLITE_OK) {
      if (error) *error = dbError(db);
      return false;
    }
    bindText(s.st, 1, fullName);
    const int rc = sqlite3_step(s.st);
    if (rc == SQLITE_ROW) {
      item->name = columnText(s.st, 0);
      item->itemType = sqlite3_column_int(s.st, 1);
      item->info = columnText(s.st, 2);
      item->fullName = columnText(s.st, 3);
      found = true;
      break;
    }
    if (rc != SQLITE_DONE) {
      if (error) *error = dbError(db);
      return false;
    }
  }
  if (!found) {
    if (error) *error = QStringLiteral("The tree has no item \"%1\"").arg(fullName);
    return false;
  }
  item->baseDriverId = RDBMSNameToDriverID(pathLevel(item->fullName, TreeLevel::Rdbms));
  item->database = pathLevel(item->fullName, TreeLevel::Database);
  item->schema = pathLevel(item->fullName, TreeLevel::Schema);
  NormalizeGenericItem(item);

  if (IsTableKind(item->itemType) && TreeLevelOf(item->fullName) == TreeLevel::Object) {
    QList<TreeChildRow> keys;
    if (!TreeChildRows(db, item->fullName, TreeCategory::Keys, &keys, error)) return false;
    for (const TreeChildRow &k : keys) {
      ScriptItem key;
      key.fullName = item->fullName + kTreeSeparator + TreeCategory::Keys + kTreeSeparator + k.name;
      key.name = k.name;
      key.info = k.info;
      key.itemType = k.type;
      NormalizeGenericItem(&key);
      if (key.itemType != TreeKind::Key) continue;
      const QString kind = InfoKind(key.info);
      if (kind == QLatin1String("PK")) {
        if (item->primaryKey.isEmpty()) item->primaryKey = key.name;
      } else if (kind == QLatin1String("FK")) {
        if (!item->foreignKeys.contains(key.name)) item->foreignKeys.append(key.name);
      }
    }
  }
  return true;
}

}  // namespace qrv
