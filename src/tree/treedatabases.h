#pragma once
// The databases the tree knows, read from the tree table: the window's list of database paths and the
// check of the default database. Plain reads of the local database with bound values; no widgets.
#include <QString>
#include <QStringList>

struct sqlite3;

namespace qrv {

// Every database path of the tree (items of the database kind), in FullName order; ATreeDb is the local
// database holding the table Tree. On a database error the list is empty and AError (optional) gets
// the text.
QStringList BuildDatabaseList(sqlite3 *ATreeDb, QString *AError = nullptr);

// The default database checked against the tree: ADefault when the tree has that database (ignoring
// case; the result takes the tree's letter case), whether a filter shows it or not, also when only
// items below it are in the tree (rows starting with the path and " > ", so "db" never takes "db2");
// else the first database of the tree; empty when the tree has none.
QString ValidateDefaultDB(sqlite3 *ATreeDb, const QString &ADefault);

}  // namespace qrv
