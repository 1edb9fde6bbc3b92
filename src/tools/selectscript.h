#pragma once
// The SELECT script of a table or view: its columns as the tree store lists them, one per line, and the
// FROM line. It is shown, not run; no server is asked.
#include <QString>
#include <QStringList>

#include "tools/scriptitem.h"

struct sqlite3;

namespace qrv {

// The kinds a SELECT is made for: tables, views and their kin (4, 5, 7, 8, 25, 26).
bool IsSelectScriptKind(int itemType);

// A name as the SELECT writes it: unchanged when the system reads it unquoted as the same name (letters,
// digits and "_", not starting with a digit, in the case the system folds unquoted names to), else quoted
// as an identifier of the system.
QString SelectScriptName(const QString &driverId, const QString &name);

// "SELECT" CR LF, a line of a tab and the name for each column (the lines separated by "," CR LF), CR LF,
// "FROM " and the table: schema.table, or the table alone when the schema is empty or "NO_SCHEMA" (any
// case). Without columns: "SELECT", an empty line and the FROM line.
QString BuildSelectScript(const QString &driverId, const QString &schema, const QString &table,
                          const QStringList &columns);

// The SELECT of a table or view item from the tree store (its "Columns" children in the store's order,
// each once). Returns false with *error set when the item is of another kind or the store fails.
bool SelectScriptFromTree(sqlite3 *db, const ScriptItem &item, QString *sql, QString *error);

// The status-bar text for an item that has no SELECT script.
QString NoSelectScriptText(const ScriptItem &item);

}  // namespace qrv
