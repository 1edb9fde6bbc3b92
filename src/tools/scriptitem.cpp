#include "tools/scriptitem.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <vector>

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

namespace {

bool sameIgnoringAsciiCase(QByteArrayView a, QByteArrayView b) {
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x + 32);
    if (y >= 'A' && y <= 'Z') y = char(y + 32);
    if (x != y) return false;
  }
  return true;
}

// The direct children of a path prefix (ending with the separator) from the full-name index alone: each
// path once, at its first row, in the order of the rows. The range [prefix, prefix with its final " "
// raised to "!") holds every path that starts with the prefix: ignoring case in the NOCASE index, as
// written in the binary comparison that follows. A path with a further separator after the prefix is
// deeper than a child. The index gives the paths in NOCASE order, and equal paths by rowid: duplicates
// sit in one run of paths equal ignoring case, whose first row is their first.
struct ChildPath {
  qint64 rowid;
  QString name;  // the path after the prefix
};

bool childPaths(sqlite3 *db, const QString &prefix, std::vector<ChildPath> *out, QString *error) {
  out->clear();
  Stmt s;
  if (sqlite3_prepare_v2(db,
                         "SELECT rowid, FullName FROM Tree WHERE FullName >= ?1 COLLATE NOCASE AND "
                         "FullName < ?2 COLLATE NOCASE AND FullName >= ?1 AND FullName < ?2",
                         -1, &s.st, nullptr) != SQLITE_OK) {
    if (error) *error = dbError(db);
    return false;
  }
  bindText(s.st, 1, prefix);
  bindText(s.st, 2, prefix.left(prefix.size() - 1) + u'!');
  const QByteArrayView sep(kTreeSeparator.data(), kTreeSeparator.size());
  const qsizetype skip = prefix.toUtf8().size();
  std::vector<QByteArray> run;  // the distinct paths of the current run of paths equal ignoring case
  size_t runSize = 0;
  int rc;
  while ((rc = sqlite3_step(s.st)) == SQLITE_ROW) {
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(s.st, 1));
    const qsizetype n = sqlite3_column_bytes(s.st, 1);
    if (n <= skip) continue;
    const QByteArrayView rest(p + skip, n - skip);
    if (rest.indexOf(sep) >= 0) continue;
    if (runSize > 0 && sameIgnoringAsciiCase(rest, run[0])) {
      bool seen = false;
      for (size_t i = 0; i < runSize && !seen; ++i) seen = run[i] == rest;
      if (seen) continue;
    } else {
      runSize = 0;
    }
    if (run.size() <= runSize) run.emplace_back();
    QByteArray &slot = run[runSize++];
    slot.resize(rest.size());
    std::memcpy(slot.data(), rest.data(), size_t(rest.size()));
    out->push_back(ChildPath{sqlite3_column_int64(s.st, 0), QString::fromUtf8(rest)});
  }
  if (rc != SQLITE_DONE) {
    if (error) *error = dbError(db);
    out->clear();
    return false;
  }
  std::sort(out->begin(), out->end(), [](const ChildPath &a, const ChildPath &b) { return a.rowid < b.rowid; });
  return true;
}

QString childPrefix(const QString &parentFullName, const QString &category) {
  return parentFullName + kTreeSeparator + category + kTreeSeparator;
}

}  // namespace

bool TreeChildNames(sqlite3 *db, const QString &parentFullName, const QString &category, QStringList *names,
                    QString *error) {
  names->clear();
  std::vector<ChildPath> paths;
  if (!childPaths(db, childPrefix(parentFullName, category), &paths, error)) return false;
  names->reserve(qsizetype(paths.size()));
  for (ChildPath &p : paths) names->append(std::move(p.name));
  return true;
}

bool TreeChildRows(sqlite3 *db, const QString &parentFullName, const QString &category, QList<TreeChildRow> *rows,
                   QString *error) {
  rows->clear();
  std::vector<ChildPath> paths;
  if (!childPaths(db, childPrefix(parentFullName, category), &paths, error)) return false;
  // The rows themselves, read in runs of neighbouring rowids so that the table's pages are visited in
  // their order, each once.
  Stmt s;
  if (sqlite3_prepare_v2(db, "SELECT rowid, Name, Type, Info FROM Tree WHERE rowid BETWEEN ?1 AND ?2", -1, &s.st,
                         nullptr) != SQLITE_OK) {
    if (error) *error = dbError(db);
    return false;
  }
  rows->reserve(qsizetype(paths.size()));
  constexpr qint64 kMaxGap = 32;
  for (size_t i = 0; i < paths.size();) {
    size_t j = i + 1;
    while (j < paths.size() && paths[j].rowid - paths[j - 1].rowid <= kMaxGap) ++j;
    sqlite3_reset(s.st);
    sqlite3_bind_int64(s.st, 1, paths[i].rowid);
    sqlite3_bind_int64(s.st, 2, paths[j - 1].rowid);
    size_t k = i;
    int rc = SQLITE_DONE;
    while (k < j && (rc = sqlite3_step(s.st)) == SQLITE_ROW) {
      if (sqlite3_column_int64(s.st, 0) != paths[k].rowid) continue;
      rows->append(TreeChildRow{columnText(s.st, 1), sqlite3_column_int(s.st, 2), columnText(s.st, 3)});
      ++k;
    }
    if (k < j && rc != SQLITE_DONE) {
      if (error) *error = dbError(db);
      rows->clear();
      return false;
    }
    i = j;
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
