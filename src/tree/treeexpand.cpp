/*
 * Expands and collapses items of the Tree table and reveals an item by expanding its collapsed
 * ancestors, all as SQL on the local database. Stmt is a small owner of one prepared statement
 * that records only the first error in a shared string, so a function can prepare several
 * statements and test once. Every subtree range runs from the item's name plus " > " up to the
 * name plus " >!", since '!' is the character right after the blank. TreeSetExpanded runs inside a
 * savepoint that is rolled back on any error, and TreeRevealItem calls it for each collapsed
 * ancestor from the top down.
 */
#include "tree/treeexpand.h"

#include <sqlite3.h>

#include <QByteArray>
#include <optional>

#include "tree/treekinds.h"
#include "tree/treestore.h"

namespace qrv {

namespace {

class Stmt {
 public:
  // A failed prepare leaves st_ null, so the object tests false; the error text is written only
  // when none is recorded yet, keeping the first failure of a group of statements.
  Stmt(sqlite3 *db, const char *sql, QString *error) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &st_, nullptr) != SQLITE_OK) {
      if (error && error->isEmpty()) *error = QString::fromUtf8(sqlite3_errmsg(db));
      sqlite3_finalize(st_);
      st_ = nullptr;
    }
  }
  ~Stmt() { sqlite3_finalize(st_); }
  Stmt(const Stmt &) = delete;
  Stmt &operator=(const Stmt &) = delete;
  explicit operator bool() const { return st_ != nullptr; }
  sqlite3_stmt *get() const { return st_; }

  // Clearing the bindings as well as resetting lets the same statement be bound again on the next
  // pass of a loop.
  void reset() {
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
  }
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so temporaries such as item + sep may be passed.
  void bind(int i, const QByteArray &text) { sqlite3_bind_text(st_, i, text.constData(), int(text.size()), SQLITE_TRANSIENT); }
  void bind(int i, int value) { sqlite3_bind_int(st_, i, value); }
  // Steps to the end; the error text, empty on success.
  QString exec() {
    int rc;
    // Any rows an update returns are stepped past unread; only the final code decides success.
    while ((rc = sqlite3_step(st_)) == SQLITE_ROW) {
    }
    const QString err = rc == SQLITE_DONE ? QString() : QString::fromUtf8(sqlite3_errmsg(db_));
    reset();
    return err;
  }

 private:
  sqlite3 *db_;
  sqlite3_stmt *st_ = nullptr;
};

// The message from sqlite3_exec is preferred; the handle's last error is used when exec gave none.
QString execSql(sqlite3 *db, const char *sql) {
  char *msg = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &msg) == SQLITE_OK) return QString();
  const QString err = QString::fromUtf8(msg ? msg : sqlite3_errmsg(db));
  sqlite3_free(msg);
  return err;
}

// Whether text begins with prefix under SQLite's NOCASE rule (ASCII letters folded).
bool startsWithNoCase(const QByteArray &text, const QByteArray &prefix) {
  // Only ASCII letters are folded, the same as SQLite's NOCASE collation, so this agrees with the
  // order the range queries walk.
  if (text.size() < prefix.size()) return false;
  for (qsizetype i = 0; i < prefix.size(); ++i) {
    unsigned char a = uchar(text[i]), b = uchar(prefix[i]);
    if (a >= 'A' && a <= 'Z') a += 32;
    if (b >= 'A' && b <= 'Z') b += 32;
    if (a != b) return false;
  }
  return true;
}

// hasLevel tells a NULL Level apart from a real value, because sqlite3_column_int reads NULL as 0.
struct SeekRow {
  QByteArray fullName;
  int level = -1;
  bool hasLevel = false;
};

// The first row below the item's prefix in full-name order (NOCASE) from a bound on.
std::optional<SeekRow> seek(Stmt &st, const QByteArray &from, const QByteArray &to, QString *error) {
  st.bind(1, from);
  st.bind(2, to);
  std::optional<SeekRow> row;
  // Each query ends in LIMIT 1, so one step gives the only row; the reset afterwards lets the
  // statement be bound again for the next seek.
  const int rc = sqlite3_step(st.get());
  if (rc == SQLITE_ROW) {
    SeekRow r;
    r.fullName = QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(st.get(), 0)),
                            sqlite3_column_bytes(st.get(), 0));
    r.hasLevel = sqlite3_column_type(st.get(), 1) != SQLITE_NULL;
    r.level = sqlite3_column_int(st.get(), 1);
    row = r;
  } else if (rc != SQLITE_DONE && error && error->isEmpty()) {
    *error = QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(st.get())));
  }
  st.reset();
  return row;
}

// Visits only the direct children by skipping subtrees. For item "A", the walk starts at the first
// row at or above "A > ". When the row after "A > b" is "A > b > x", it jumps to the first row at
// or above "A > b >!", which lies past b's subtree, for example "A > c". Rows whose Level is not
// childLevel are passed over without being shown.
QString showDirectChildren(sqlite3 *db, const QByteArray &item, int childLevel) {
  QString err;
  Stmt from(db,
            "SELECT FullName, Level FROM Tree WHERE FullName >= ?1 COLLATE NOCASE AND FullName < ?2 COLLATE NOCASE "
            "ORDER BY FullName COLLATE NOCASE LIMIT 1",
            &err);
  Stmt after(db,
             "SELECT FullName, Level FROM Tree WHERE FullName > ?1 COLLATE NOCASE AND FullName < ?2 COLLATE NOCASE "
             "ORDER BY FullName COLLATE NOCASE LIMIT 1",
             &err);
  Stmt show(db, "UPDATE Tree SET Visible = 1, Expanded = 0 WHERE FullName = ?1 COLLATE NOCASE AND Level = ?2", &err);
  // A prepare error in any of the three statements stops the work before any row changes.
  if (!err.isEmpty()) return err;
  const QByteArray sep(" > ");
  const QByteArray end = item + QByteArray(" >!");
  std::optional<SeekRow> cur = seek(from, item + sep, end, &err);
  while (cur && err.isEmpty()) {
    // show also matches on Level, so a row with the same name at another level is left alone.
    if (cur->hasLevel && cur->level == childLevel) {
      show.bind(1, cur->fullName);
      show.bind(2, childLevel);
      err = show.exec();
      if (!err.isEmpty()) break;
    }
    // The next row after this one; when it lies in this row's subtree, the subtree is stepped over.
    std::optional<SeekRow> next = seek(after, cur->fullName, end, &err);
    if (next && startsWithNoCase(next->fullName, cur->fullName + sep))
      next = seek(from, cur->fullName + QByteArray(" >!"), end, &err);
    cur = next;
  }
  return err;
}

}  // namespace

// The flag is updated for every row whose name equals fullName ignoring case, and this happens
// before the children change. The rollback below therefore undoes both steps together.
QString TreeSetExpanded(sqlite3 *db, const QString &fullName, int level, bool expand) {
  if (!db) return QStringLiteral("The local database is not open");
  QString err = execSql(db, "SAVEPOINT tree_expand");
  if (!err.isEmpty()) return err;
  const QByteArray item = fullName.toUtf8();
  {
    Stmt flag(db, "UPDATE Tree SET Expanded = ?2 WHERE FullName = ?1 COLLATE NOCASE", &err);
    if (flag) {
      flag.bind(1, item);
      flag.bind(2, expand ? 1 : 0);
      err = flag.exec();
    }
  }
  if (err.isEmpty()) {
    if (expand) {
      err = showDirectChildren(db, item, level + 1);
    } else {
      // The shown rows below the item: a range of the index of shown rows ('!' follows the blank).
      Stmt hide(db, "UPDATE Tree SET Visible = 0 WHERE Visible = 1 AND FullName >= ?1 AND FullName < ?2", &err);
      if (hide) {
        hide.bind(1, item + QByteArray(" > "));
        hide.bind(2, item + QByteArray(" >!"));
        err = hide.exec();
      }
    }
  }
  // Releasing the savepoint keeps the changes, or commits them when no outer transaction is open.
  if (err.isEmpty()) err = execSql(db, "RELEASE tree_expand");
  if (!err.isEmpty()) {
    // Rolling back to the savepoint and then releasing it leaves the table as it was before the
    // call.
    execSql(db, "ROLLBACK TO tree_expand");
    execSql(db, "RELEASE tree_expand");
  }
  return err;
}

// Walks the levels above the item from the top. Expanding a collapsed ancestor shows its direct
// children collapsed, so the next ancestor down is found collapsed in its turn and gets expanded
// too. An ancestor with no row is skipped, and an empty cut ends the walk.
QString TreeRevealItem(sqlite3 *db, const QString &fullName) {
  if (!db) return QStringLiteral("The local database is not open");
  QString err;
  const int level = TreeLevelOf(fullName);
  for (int i = 0; i < level && err.isEmpty(); ++i) {
    const QString ancestor = CutIdToLevel(fullName, i);
    if (ancestor.isEmpty()) break;
    bool collapsed = false;
    {
      // When the prepare fails, err already holds its text, which the break returns.
      Stmt st(db, "SELECT Expanded FROM Tree WHERE FullName = ?1 COLLATE NOCASE LIMIT 1", &err);
      if (!st) break;
      st.bind(1, ancestor.toUtf8());
      const int rc = sqlite3_step(st.get());
      if (rc == SQLITE_ROW) collapsed = sqlite3_column_int(st.get(), 0) == 0;
      else if (rc != SQLITE_DONE) err = QString::fromUtf8(sqlite3_errmsg(db));
      st.reset();
    }
    if (collapsed && err.isEmpty()) err = TreeSetExpanded(db, ancestor, i, true);
  }
  return err;
}

// The error is cleared first, so a missing handle gives false with no error text. The query finds
// any row in the item's NOCASE subtree range.
bool TreeHasChildren(sqlite3 *db, const QString &fullName, QString *error) {
  if (error) error->clear();
  if (!db) return false;
  QString err;
  Stmt st(db, "SELECT 1 FROM Tree WHERE FullName >= ?1 COLLATE NOCASE AND FullName < ?2 COLLATE NOCASE LIMIT 1", &err);
  bool found = false;
  if (st) {
    const QByteArray item = fullName.toUtf8();
    st.bind(1, item + QByteArray(" > "));
    st.bind(2, item + QByteArray(" >!"));
    const int rc = sqlite3_step(st.get());
    found = rc == SQLITE_ROW;
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) err = QString::fromUtf8(sqlite3_errmsg(db));
    st.reset();
  }
  if (error) *error = err;
  return found;
}

}  // namespace qrv
