#pragma once
// The catalog query that makes a tree item's DDL on its own server: chosen by the item's base driver, its
// kind and, for keys and constraints, the kind its Info names. Pure text: no connections, no tree store.
//
// Every name goes into the query escaped for its place: doubled quotes inside string literals (and
// doubled backslashes where the server reads them as escapes), "]]" inside brackets, "" inside double-
// quoted names, doubled backticks inside backticks. The DDL the query returns quotes the names it writes
// the same way, so a name of any characters gives a correct script and runs nothing else.
//
// A query of several statements separates them with "{$CMD DELIMITER}"; each statement returns one
// text column whose rows, joined by rowDelimiter, are one piece of the script (see ddlrunner.h).
#include <QString>

#include "tools/scriptitem.h"
#include "util/sqllexer.h"

namespace qrv {

struct DdlOptions {
  // MySQL: the session reads "\" inside string literals as an escape (no NO_BACKSLASH_ESCAPES in its
  // sql_mode), so backslashes in names are doubled there.
  bool mysqlBackslashEscapes = true;
};

struct DdlQuery {
  QString sql;             // statements separated by "{$CMD DELIMITER}"; empty when there is no script
  int fieldIndex = 0;      // the column read; -1: the first column whose name matches "create |sql original"
  QString rowDelimiter;    // put between the values of the rows of one statement
  SqlDialect dialect;      // how the query text is lexed when it is cut at the delimiters

  bool isEmpty() const { return sql.isEmpty(); }
};

// The DDL query for an item, or an empty query when the item's system or kind has no script: systems
// other than MS SQL Server, PostgreSQL, MySQL, Oracle, SQLite and Firebird; kinds the table of its
// system does not list; a key or constraint whose Info names no handled kind.
DdlQuery BuildDdlQuery(const ScriptItem &item, const DdlOptions &options = DdlOptions());

// The status-bar text for an item that has no DDL script.
QString NoDdlScriptText(const ScriptItem &item);

// Per-system builders (one file each); an empty query when the kind has no script.
DdlQuery BuildMsSqlDdl(const ScriptItem &item);
DdlQuery BuildPgDdl(const ScriptItem &item);
DdlQuery BuildMySqlDdl(const ScriptItem &item, const DdlOptions &options);
DdlQuery BuildOracleDdl(const ScriptItem &item);
DdlQuery BuildSqliteDdl(const ScriptItem &item);
DdlQuery BuildFirebirdDdl(const ScriptItem &item);

}  // namespace qrv
