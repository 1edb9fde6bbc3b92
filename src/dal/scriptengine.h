#pragma once
// The script engine: runs a multi-statement text on a connection, cut the way the database system's own
// tools cut it, and reports everything through one output callback. Used by the console runner and by
// the query tab's script mode.
#include <QList>
#include <QString>
#include <atomic>
#include <functional>

#include "dal/connection.h"
#include "util/sqllexer.h"

namespace qrv::dal {

// How a script is cut into statements.
enum class ScriptDialect {
  Generic,     // ";" and "GO" lines
  SQLite,      // ";", except inside CREATE TRIGGER ... END
  PostgreSQL,  // ";", dollar-quoted strings, E'...' strings with backslash escapes
  MySQL,       // ";" changed by DELIMITER lines, backslash escapes, backquotes, "#" comments
  MSSQL,       // batches ended by "GO" on its own line, [bracketed] names
  Firebird,    // ";" changed by SET TERM
  Oracle       // ";", PL/SQL blocks ended by "/" on its own line
};

// The dialect of a base driver ID (compared ignoring case); Generic for systems without one of their own.
ScriptDialect DialectOfDriver(const QString &driverId);

// How the SQL of a base driver ID (compared ignoring case) is quoted and commented, for the lexer: the
// system's own preset, or SqlDialect::generic() for systems without one.
SqlDialect SqlDialectOfDriver(const QString &driverId);

// The MySQL dialect for a session's sql_mode: NO_BACKSLASH_ESCAPES turns backslash escapes off and
// ANSI_QUOTES makes double quotes name quotes.
SqlDialect MySqlDialectOfMode(const QString &sqlMode);

// The lexer dialect of an open connection: SqlDialectOfDriver, and for MySQL the session's sql_mode read
// once. Generic without a connection.
SqlDialect SqlDialectOfConnection(Connection *conn);

struct ScriptStatement {
  QString sql;   // trimmed, without its delimiter
  int line = 1;  // line of the script where it starts, 1-based
};

// Cuts a script into statements. Strings, quoted names and comments are respected; the directives that
// change or replace the delimiter (DELIMITER, SET TERM, GO, "/") are consumed and never returned. Pieces
// holding nothing but comments and white space are left out.
// For MySQL, backslashEscapes says whether "\" escapes inside strings (off when the session runs with
// NO_BACKSLASH_ESCAPES); other dialects ignore it.
QList<ScriptStatement> SplitScript(const QString &script, ScriptDialect dialect, bool backslashEscapes = true);

enum class ScriptOutputKind {
  Echo,     // the statement as it is run
  Rows,     // result table lines
  Info,     // row counts and other notes of the engine
  Message,  // server messages (notices, warnings, printed output)
  Error     // errors of statements
};

class ScriptEngine {
 public:
  // Called once per output line (no line break at its end).
  using OutputFn = std::function<void(ScriptOutputKind kind, const QString &line)>;
  // Result lines (the Rows kind) as UTF-8, without a line break; endOfPage is set on the last line of each
  // printed page. The lines are formatted into buffers that are reused: the view is valid during the call.
  using RowsFn = std::function<void(QByteArrayView line, bool endOfPage)>;

  struct Options {
    int echoLimit = 200;       // echoed statements are cut to this many characters
    int pageSize = 100;        // rows per printed page (each page repeats the header)
    int largeValueBytes = 30;  // bytes printed of each large (LOB) value
    bool stopOnError = false;
  };

  struct Result {
    int statements = 0;  // statements sent to the server
    int errors = 0;      // statements that failed
    bool aborted = false;
  };

  // The dialect defaults to the connection's driver (Generic without a connection).
  ScriptEngine(Connection *conn, OutputFn output);
  ScriptEngine(Connection *conn, OutputFn output, ScriptDialect dialect);

  void setOptions(const Options &o) { opts_ = o; }
  const Options &options() const { return opts_; }
  void setConnection(Connection *conn) { conn_ = conn; }
  // Result lines go here instead of OutputFn when it is set.
  void setRowsOutput(RowsFn rows) { rows_ = std::move(rows); }
  ScriptDialect dialect() const { return dialect_; }
  void setDialect(ScriptDialect d) { dialect_ = d; }
  // MySQL: whether "\" escapes inside strings (see SplitScript).
  void setBackslashEscapes(bool on) { backslashEscapes_ = on; }

  // Runs every statement of the script in order; an error is reported and the next statement runs
  // (unless stopOnError). The abort request is cleared when a run starts.
  Result run(const QString &script);

  // Asks a running script to stop: the running command is cancelled on the server and no further
  // statement starts. Safe from any thread.
  void abort();
  bool abortRequested() const { return abort_.load(); }

 private:
  void emitLines(ScriptOutputKind kind, const QString &text);
  void emitRow(QByteArrayView line, bool endOfPage);
  void echo(const QString &sql);
  void flushMessages();
  bool printRows(Cursor &cur, DbError *err);

  Connection *conn_ = nullptr;
  OutputFn out_;
  RowsFn rows_;
  ScriptDialect dialect_ = ScriptDialect::Generic;
  bool backslashEscapes_ = true;
  Options opts_;
  std::atomic<bool> abort_{false};
};

}  // namespace qrv::dal
