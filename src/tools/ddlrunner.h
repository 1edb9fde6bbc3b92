#pragma once
// Runs the DDL query of a tree item on an open connection to the item's database and gathers the script
// text, as a query tab fills its editor with it: the query is cut at "{$CMD DELIMITER}", and each
// statement whose first result with rows is not empty adds the values of one column of all its rows,
// joined by the query's row delimiter, as a line of the script. Line breaks in the values become CR LF.
//
// Blocks while the server works: call it on a worker thread with a connection no other thread uses.
#include <QString>

#include "dal/connection.h"
#include "tools/ddlquery.h"
#include "tools/scriptitem.h"

namespace qrv {

// Runs a built query. Returns the error text (normalised), empty on success; *script gets the text of the
// statements run so far (on an error, of those before the failing one). A result without the column the
// query asks for, or without rows, adds nothing.
QString RunDdlQuery(dal::Connection &conn, const DdlQuery &query, QString *script);

// Builds the item's query for the connection and runs it. For MySQL the session's sql_mode decides how
// backslashes in names are written (asked only when a name has one). An item without a script gives
// NoDdlScriptText and runs nothing.
QString GenerateDdl(dal::Connection &conn, const ScriptItem &item, QString *script);

// The first field whose name matches "create |sql original", ignoring case; -1 when none does.
int DdlFieldByName(const QStringList &fieldNames);

}  // namespace qrv
