/*
 * Presents the shown rows of an SQLite Tree table as a flat one-column Qt model without holding
 * them all in memory. Reload makes one pass over the ordered scan, counting distinct rows and
 * recording anchors, each a row number and the full name its group starts with. rowAt serves a row
 * from the cached window or calls fetchWindow, which rebinds the same scan at the nearest anchor's
 * name and steps forward to fill the window. RowOf uses the case-insensitive lookup and the same
 * anchor seek to turn a name into a row number. Statements are prepared lazily, finalized when the
 * database changes, and reset after each use by Reset.
 */
#include "tree/treeviewmodel.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace qrv {

namespace {

// The shown rows in the view's order. Ordering by every column puts exact duplicates side by side, and
// the covering index of the shown rows (IX_Tree_View) gives them in this order without a sort.
const char *kScanSql =
    "SELECT FullName, Name, Type, Level, Expanded, Info FROM Tree WHERE Visible = 1 AND FullName >= ?1 "
    "ORDER BY FullName, Name, Type, Level, Expanded, Info";
// FullName <> ?1 is 0 for a row equal to the argument and 1 for one that differs only in case, so
// an equal row sorts first and ties fall to the smallest FullName.
const char *kExactSql =
    "SELECT FullName FROM Tree WHERE FullName = ?1 COLLATE NOCASE AND Visible = 1 "
    "ORDER BY FullName <> ?1, FullName LIMIT 1";
// The ORDER BY with LIMIT 1 yields the smallest shown full name at the level, or no row at all.
const char *kLevelSql = "SELECT FullName FROM Tree WHERE Level = ?1 AND Visible = 1 ORDER BY FullName LIMIT 1";

// A NULL column gives a null pointer and so a null QString. The byte count is read after the text
// call, so it measures the UTF-8 text that call produced.
QString columnText(sqlite3_stmt *st, int col) {
  const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(st, col));
  return p ? QString::fromUtf8(p, sqlite3_column_bytes(st, col)) : QString();
}

// Raw UTF-8 bytes, kept for byte-wise comparison with anchor names in RowOf.
QByteArray columnBytes(sqlite3_stmt *st, int col) {
  const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(st, col));
  return p ? QByteArray(p, sqlite3_column_bytes(st, col)) : QByteArray();
}

// SQLITE_TRANSIENT makes SQLite copy the bytes, so temporaries such as fullName.toUtf8() may die
// right after the call.
void bindBytes(sqlite3_stmt *st, int i, const QByteArray &b) {
  sqlite3_bind_text(st, i, b.constData(), int(b.size()), SQLITE_TRANSIENT);
}

// Resets a statement when the scope ends, so that no read transaction stays open.
struct Reset {
  sqlite3_stmt *st;
  // Clearing the bindings as well leaves no name bound between uses; a null statement is skipped.
  ~Reset() {
    if (st) {
      sqlite3_reset(st);
      sqlite3_clear_bindings(st);
    }
  }
};

}  // namespace

TTreeViewModel::TTreeViewModel(QObject *parent) : QAbstractTableModel(parent) {}

// Only the prepared statements are released; the connection handle stays open.
TTreeViewModel::~TTreeViewModel() { finalizeAll(); }

// Finalizing a null statement is a no-op. The nulling lets prepare build fresh statements on the
// next use.
void TTreeViewModel::finalizeAll() {
  sqlite3_finalize(FScan);
  sqlite3_finalize(FExact);
  sqlite3_finalize(FLevel);
  FScan = FExact = FLevel = nullptr;
}

// Statements belong to the old connection and must go before the switch. The model stays empty
// until Reload runs.
void TTreeViewModel::SetDatabase(sqlite3 *db) {
  if (db == FDb) return;
  beginResetModel();
  finalizeAll();
  FDb = db;
  FCount = 0;
  FAnchors.clear();
  FWindow.clear();
  endResetModel();
}

// Returns the cached statement when there is one, or null without a database. A failed prepare is
// finalized and nulled, so the next call tries again.
sqlite3_stmt *TTreeViewModel::prepare(sqlite3_stmt *&slot, const char *sql) const {
  if (slot || !FDb) return slot;
  if (sqlite3_prepare_v3(FDb, sql, -1, SQLITE_PREPARE_PERSISTENT, &slot, nullptr) != SQLITE_OK) {
    sqlite3_finalize(slot);
    slot = nullptr;
  }
  return slot;
}

// A row is a duplicate only if all six columns match the kept copy in type, size and bytes. Once a
// column differs, it and every later column are copied. Example: kept ("a/b","b",…) and new
// ("a/b","c",…): column 0 matches, column 1 differs, so same is false, nameChanged stays false,
// and columns 1 to 5 are copied. Returns false at the end of the scan, and sets error only when
// the end is not SQLITE_DONE.
bool TTreeViewModel::step(RawRow &prev, bool *duplicate, QString *error) const {
  const int rc = sqlite3_step(FScan);
  if (rc != SQLITE_ROW) {
    if (rc != SQLITE_DONE && error) *error = QString::fromUtf8(sqlite3_errmsg(FDb));
    return false;
  }
  bool same = prev.valid;
  prev.nameChanged = !prev.valid;
  for (int c = 0; c < 6; ++c) {
    const int type = sqlite3_column_type(FScan, c);
    const auto *p = static_cast<const char *>(sqlite3_column_blob(FScan, c));
    const int n = sqlite3_column_bytes(FScan, c);
    QByteArray &kept = prev.cols[c];
    // Types are compared too, so an integer 1 and the text "1", which give the same bytes, count
    // as different.
    if (same && (prev.types[c] != type || kept.size() != n || (n > 0 && std::memcmp(kept.constData(), p, size_t(n)) != 0)))
      same = false;
    if (!same) {
      if (c == 0) prev.nameChanged = true;
      prev.types[c] = type;
      // Resizing the kept array reuses its buffer instead of allocating a new one for each row.
      kept.resize(n);
      if (n > 0) std::memcpy(kept.data(), p, size_t(n));
    }
  }
  prev.valid = true;
  *duplicate = same;
  return true;
}

QString TTreeViewModel::Reload() {
  beginResetModel();
  FCount = 0;
  FAnchors.clear();
  FWindow.clear();
  FWindowStart = 0;
  FWindowReads = 0;
  QString error;
  if (!FDb) {
    endResetModel();
    return QStringLiteral("The local database is not open");
  }
  sqlite3_stmt *st = prepare(FScan, kScanSql);
  if (!st) {
    error = QString::fromUtf8(sqlite3_errmsg(FDb));
    endResetModel();
    return error;
  }
  {
    Reset reset{st};
    // An empty name starts the scan at its lowest text name.
    bindBytes(st, 1, QByteArray(""));
    RawRow prev;
    bool duplicate = false;
    int row = 0;
    while (step(prev, &duplicate, &error)) {
      // Duplicates do not advance row, so row numbers match the view.
      if (duplicate) continue;
      // An anchor is put only where a full name's group begins, so that a seek to its name lands on it.
      if (prev.nameChanged && (FAnchors.empty() || row - FAnchors.back().row >= kAnchorEvery))
        FAnchors.push_back({row, QByteArray(prev.cols[0].constData(), prev.cols[0].size())});
      // Example with kAnchorEvery 256: row 0 anchors. If rows 250 to 300 share one name, the next
      // anchor is row 301, the first group start at least 256 rows after 0.
      ++row;
    }
    // On an error, the count and anchors are both cleared, so the model resets to empty.
    FCount = error.isEmpty() ? row : 0;
    if (!error.isEmpty()) FAnchors.clear();
  }
  endResetModel();
  return error;
}

// Example: row 1000 gives start 968, because kWindowRows / 4 is 32. upper_bound finds the first
// anchor past 968, and the one before it is the last at or before 968. Binding its name restarts
// the scan exactly at its row, because anchors sit at group starts. Stepping skips to 968 and
// collects rows 968 to 1095. Returns false when nothing was collected, for example when the table
// shrank since Reload.
bool TTreeViewModel::fetchWindow(int row) const {
  if (row < 0 || row >= FCount || !prepare(FScan, kScanSql) || FAnchors.empty()) return false;
  // Counts every attempt, including ones that collect nothing.
  ++FWindowReads;
  // A little of the window lies before the row asked for, for scrolling back.
  const int start = std::max(0, row - kWindowRows / 4);
  auto it = std::upper_bound(FAnchors.begin(), FAnchors.end(), start,
                             [](int r, const Anchor &a) { return r < a.row; });
  const Anchor &anchor = *(it == FAnchors.begin() ? it : it - 1);
  FWindow.clear();
  FWindowStart = start;
  Reset reset{FScan};
  bindBytes(FScan, 1, anchor.fullName);
  RawRow prev;
  bool duplicate = false;
  int r = anchor.row;
  while (r < start + kWindowRows && step(prev, &duplicate, nullptr)) {
    if (duplicate) continue;
    if (r >= start) {
      Row w;
      w.fullName = columnText(FScan, 0);
      w.name = columnText(FScan, 1);
      w.type = sqlite3_column_int(FScan, 2);
      w.level = sqlite3_column_int(FScan, 3);
      w.expanded = sqlite3_column_int(FScan, 4) != 0;
      w.info = columnText(FScan, 5);
      FWindow.push_back(std::move(w));
    }
    ++r;
  }
  return !FWindow.empty();
}

// The pointer stays valid only until the next window read, which any later rowAt may trigger.
// inWindow is checked again after the fetch, because the window may hold fewer rows than asked.
const TTreeViewModel::Row *TTreeViewModel::rowAt(int row) const {
  if (row < 0 || row >= FCount) return nullptr;
  auto inWindow = [&] { return row >= FWindowStart && row < FWindowStart + int(FWindow.size()); };
  if (!inWindow() && !fetchWindow(row)) return nullptr;
  return inWindow() ? &FWindow[size_t(row - FWindowStart)] : nullptr;
}

// A valid parent has no children: the model is flat.
int TTreeViewModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : FCount; }

int TTreeViewModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : 1; }

QVariant TTreeViewModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.column() != 0) return {};
  const Row *r = rowAt(index.row());
  if (!r) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: return TreeLineText(r->name, r->info);
    case FullNameRole: return r->fullName;
    case NameRole: return r->name;
    case InfoRole: return r->info;
    case LevelRole: return r->level;
    case TypeRole: return r->type;
    case ExpandedRole: return r->expanded;
    default: return {};
  }
}

// Every role goes through data, so only the first lookup of a row can trigger a window read.
void TTreeViewModel::multiData(const QModelIndex &index, QModelRoleDataSpan roleDataSpan) const {
  for (QModelRoleData &d : roleDataSpan) d.setData(data(index, d.role()));
}

QVariant TTreeViewModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && section == 0 && role == Qt::DisplayRole) return QStringLiteral("Name");
  return {};
}

// Items can be selected but not edited, even though data answers EditRole.
Qt::ItemFlags TTreeViewModel::flags(const QModelIndex &index) const {
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// A null line lets a caller only test whether the row exists.
bool TTreeViewModel::Line(int row, TTreeLine *line) const {
  const Row *r = rowAt(row);
  if (!r) return false;
  if (line) {
    line->FullName = r->fullName;
    line->Name = TreeLineText(r->name, r->info);
    line->Level = r->level;
    line->ItemType = r->type;
    line->Expanded = r->expanded;
  }
  return true;
}

TTreeItem TTreeViewModel::Item(int row) const {
  const Row *r = rowAt(row);
  if (!r) return TTreeItem();
  return TTreeItem::FromRow(r->fullName, r->name, r->info, r->level, r->type);
}

// First finds the stored spelling of the name (an exact-case match preferred) as raw bytes. Then
// it scans from the last anchor at or before that name, counting distinct rows until the name
// appears. QByteArray's byte-wise < matches BINARY order, so the scan stops as soon as it passes
// the name. Returns -1 before any Reload, on a failed lookup, or when the name is not met.
int TTreeViewModel::RowOf(const QString &fullName) const {
  if (FCount == 0 || FAnchors.empty()) return -1;
  sqlite3_stmt *exact = prepare(FExact, kExactSql);
  if (!exact || !prepare(FScan, kScanSql)) return -1;
  QByteArray name;
  {
    Reset reset{exact};
    bindBytes(exact, 1, fullName.toUtf8());
    if (sqlite3_step(exact) != SQLITE_ROW) return -1;
    name = columnBytes(exact, 0);
  }
  // The last anchor whose name is not greater, then forward to the name's first row.
  auto it = std::upper_bound(FAnchors.begin(), FAnchors.end(), name,
                             [](const QByteArray &n, const Anchor &a) { return n < a.fullName; });
  const Anchor &anchor = *(it == FAnchors.begin() ? it : it - 1);
  Reset reset{FScan};
  bindBytes(FScan, 1, anchor.fullName);
  RawRow prev;
  bool duplicate = false;
  int r = anchor.row;
  while (r < FCount && step(prev, &duplicate, nullptr)) {
    if (duplicate) continue;
    const QByteArray &n = prev.cols[0];
    if (n == name) return r;
    if (name < n) break;
    ++r;
  }
  return -1;
}

// Queries the table directly rather than the anchors, so it needs no Reload. It returns empty
// without a database.
QString TTreeViewModel::FirstFullNameOfLevel(int level) const {
  sqlite3_stmt *st = prepare(FLevel, kLevelSql);
  if (!st) return QString();
  Reset reset{st};
  sqlite3_bind_int(st, 1, level);
  return sqlite3_step(st) == SQLITE_ROW ? columnText(st, 0) : QString();
}

}  // namespace qrv
