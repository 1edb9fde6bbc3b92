#pragma once
// The $1, $2, ... of a statement given to Connection::executeTyped rewritten as the "?" markers of a
// server that binds values by position (MariaDB's binary protocol, ODBC). Pure text: no connection.
#include <QString>
#include <vector>

namespace qrv::dal {

struct PositionalSql {
  QString sql;             // the text with a "?" for each $n; empty when it cannot be bound by position
  std::vector<int> order;  // for each "?" in turn, the index of its value (n - 1); $n may repeat
};

// Rewrites each $n (1 <= n <= count) outside quotes and comments as "?". Quotes are '...', "..." and
// `...`; with backslashEscapes a backslash inside quotes escapes the next character. Comments are
// "-- " and "#" to the end of the line (the latter with backslashEscapes, where the server reads it so)
// and "/* ... */". The result is empty (the caller writes the values as literals instead) when the
// text has a "?" of its own outside quotes and comments, or holds more than one statement (a ";"
// followed by anything but blanks and comments).
PositionalSql ToPositional(const QString &sql, qsizetype count, bool backslashEscapes);

}  // namespace qrv::dal
