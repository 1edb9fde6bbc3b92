#pragma once
// The tree item a script is made for, as the script commands see it: its path, name, info and kind, the
// base driver of its connection, its database and schema, and (for tables) the keys the tree lists for
// it. Read from the tree store; no server is asked.
//
// Items written by the generic metadata walk carry coarse kinds (views are tables, indexes and keys are
// columns, a key's kind is part of its name); ReadScriptItem gives them the kinds and names the catalog
// walk would have given, so the scripts treat both alike.
#include <QMetaType>
#include <QString>
#include <QStringList>

struct sqlite3;

namespace qrv {

struct ScriptItem {
  QString fullName;      // the " > " path as stored in Tree
  QString name;          // the item's own name (for a key of the generic walk: without its " (...)" text)
  QString info;          // Tree.Info; for a key or constraint it names the kind: " (PK)", " (FK, ...)", " (CHECK)"
  int itemType = 0;      // Tree.Type (TreeKind)
  QString baseDriverId;  // "PG", "MySQL", "MSSQL", "Ora", "SQLite", "FB", ...
  QString database;      // level 2 of the path; may be "NO_DB_NAME"
  QString schema;        // level 3 of the path; may be "NO_SCHEMA"; empty above level 3
  // For the table kinds: the primary key and the foreign keys the tree lists under the table's "Keys",
  // in the store's order.
  QString primaryKey;
  QStringList foreignKeys;

  // Level 5 of the path: the item itself for an object, the owning table or view for its details.
  // Empty above level 5.
  QString ownerName() const;
  // The path cut to its database level (RDBMS > connection > database); empty above level 2.
  QString databasePath() const;
  // Level 4 and level 6 of the path (the category names); empty where the path is shorter.
  QString schemaCategory() const;
  QString objectCategory() const;
};

// Reads the item with this full name from the Tree table: the exact path first, else the path ignoring
// case. The base driver is the ID of the RDBMS display name at level 0. For the table kinds the table's
// keys are read too (see TreeChildRows). Returns false with *error set when there is no such item or
// the store fails.
bool ReadScriptItem(sqlite3 *db, const QString &fullName, ScriptItem *item, QString *error);

// Gives an item of the generic metadata walk the kind the catalog walk uses: a table under "Views" is a
// view; a column under "Indexes" is an index (of a table or a view); a column under "Keys" is a key
// whose name loses its " (...)" text, which becomes its info (" (PK)" for "(PrimaryKey)", else
// " (FK, ...)"). Items of the catalog walk are left as they are.
void NormalizeGenericItem(ScriptItem *item);

struct TreeChildRow {
  QString name;
  int type = 0;
  QString info;
};

// The rows directly under parentFullName + " > " + category ("Columns", "Keys"), in the order the store
// holds them, each full name once. The path is matched exactly: "T1" never yields the rows of "T10", and
// "_" and "%" in names are plain characters. The children are found in the full-name index, so the time
// grows with the number of rows returned, not with the size of the tree. Returns false with *error set
// when the store fails.
bool TreeChildRows(sqlite3 *db, const QString &parentFullName, const QString &category, QList<TreeChildRow> *rows,
                   QString *error);
// The names of those rows (the last level of their paths), read from the full-name index alone.
bool TreeChildNames(sqlite3 *db, const QString &parentFullName, const QString &category, QStringList *names,
                    QString *error);

// The kind named in an Info text: the text after the first "(" up to the next "," or ")", trimmed and
// in upper case (" (FK, T2.ID)" gives "FK", " (UNIQUE)" gives "UNIQUE"); empty when there is none.
QString InfoKind(const QString &info);

}  // namespace qrv

Q_DECLARE_METATYPE(qrv::ScriptItem)
