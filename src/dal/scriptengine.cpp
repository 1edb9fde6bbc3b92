/*
 * Splits SQL scripts into statements for a dialect and runs them on a Connection, sending echoes,
 * result pages, server messages and errors to an output callback. Driver ids map to a
 * ScriptDialect for splitting and to a SqlDialect for quoting rules. On an open MySQL connection
 * the session sql_mode is read so that escaping and quote rules match the server. Splitter scans a
 * script once, token by token, and skips comments and quoted text so that a delimiter inside them
 * is ignored. It also honours directive lines and resets its per-statement state at each flush.
 * run() executes each statement, walks every result of its cursor and prints row results page by
 * page. abort() sets a flag that run() and printRows() check between statements, results and
 * pages.
 */
#include "dal/scriptengine.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

#include "util/regex.h"

namespace qrv::dal {

ScriptDialect DialectOfDriver(const QString &driverId) {
  // Ids match without regard to case, and FB, IB and IBLite all split as Firebird. Any other id
  // splits as Generic.
  static const struct {
    const char *id;
    ScriptDialect dialect;
  } kMap[] = {
      {"SQLite", ScriptDialect::SQLite}, {"PG", ScriptDialect::PostgreSQL}, {"MySQL", ScriptDialect::MySQL},
      {"MSSQL", ScriptDialect::MSSQL},   {"FB", ScriptDialect::Firebird},   {"IB", ScriptDialect::Firebird},
      {"IBLite", ScriptDialect::Firebird}, {"Ora", ScriptDialect::Oracle},
  };
  for (const auto &m : kMap)
    if (driverId.compare(QLatin1String(m.id), Qt::CaseInsensitive) == 0) return m.dialect;
  return ScriptDialect::Generic;
}

SqlDialect SqlDialectOfDriver(const QString &driverId) {
  auto is = [&](const char *id) { return driverId.compare(QLatin1String(id), Qt::CaseInsensitive) == 0; };
  if (is("PG")) return SqlDialect::postgres();
  if (is("MySQL")) return SqlDialect::mysql();
  if (is("MSSQL")) return SqlDialect::mssql();
  // MSAcc uses the standard rules plus bracket quoting. Unknown ids get the generic rules.
  if (is("MSAcc")) {
    SqlDialect d = SqlDialect::standard();
    d.brackets = true;
    return d;
  }
  if (is("SQLite")) return SqlDialect::sqlite();
  if (is("FB") || is("IB") || is("IBLite")) return SqlDialect::firebird();
  if (is("Ora")) return SqlDialect::oracle();
  return SqlDialect::generic();
}

SqlDialect MySqlDialectOfMode(const QString &sqlMode) {
  bool noBackslash = false, ansiQuotes = false;
  // sql_mode is a comma list. Entries are trimmed and compared without case, so "ANSI,
  // no_backslash_escapes" sets both flags.
  for (const QString &m : sqlMode.split(u',')) {
    const QString t = m.trimmed();
    if (t.compare(QLatin1String("NO_BACKSLASH_ESCAPES"), Qt::CaseInsensitive) == 0) noBackslash = true;
    // ANSI mode includes ANSI_QUOTES
    if (t.compare(QLatin1String("ANSI_QUOTES"), Qt::CaseInsensitive) == 0 ||
        t.compare(QLatin1String("ANSI"), Qt::CaseInsensitive) == 0)
      ansiQuotes = true;
  }
  SqlDialect d = SqlDialect::mysql(noBackslash);
  // With ANSI quotes, double-quoted text is no longer read as a string.
  if (ansiQuotes) d.doubleQuoteStrings = false;
  return d;
}

SqlDialect SqlDialectOfConnection(Connection *conn) {
  if (!conn) return SqlDialect::generic();
  const QString id = conn->driverId();
  // Only an open MySQL connection is queried; every other case is decided by the driver id alone.
  if (id.compare(QLatin1String("MySQL"), Qt::CaseInsensitive) != 0 || !conn->isOpen()) return SqlDialectOfDriver(id);
  DbError err;
  // If the query fails or gives NULL, mode stays empty and the MySQL defaults are used.
  std::unique_ptr<Cursor> cur = conn->execute(QStringLiteral("SELECT @@SESSION.sql_mode"), &err);
  QString mode;
  if (cur && cur->hasRows()) {
    RowSet rs(cur->fields());
    if (cur->fetch(rs, 1, &err) > 0 && !rs.isNull(0, 0)) mode = rs.text(0, 0);
  }
  cur.reset();
  // The cursor is released first, and the messages this query produced are taken and dropped so
  // they never reach a script's output.
  conn->takeMessages();
  return MySqlDialectOfMode(mode);
}

namespace {

// '$' counts as part of an identifier, both for statement words and for the check before a dollar
// tag.
bool IsIdentChar(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$'; }
// Word characters without "$", which may start a dollar quote or belong to a delimiter such as "$$".
bool IsWordChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

// Cuts a script, keeping track of the delimiter, strings and comments of one dialect.
class Splitter {
 public:
  Splitter(const QString &s, ScriptDialect d, bool backslashEscapes)
      : s_(s), d_(d), n_(s.size()), escapes_(d == ScriptDialect::MySQL && backslashEscapes) {
    // MSSQL has no delimiter: an empty delim_ never matches, so only GO or the end of the script
    // ends a statement there.
    if (d_ != ScriptDialect::MSSQL) delim_ = QStringLiteral(";");
    // Newline positions are recorded once, in ascending order, so lineOf can binary-search them.
    for (qsizetype i = 0; i < n_; ++i)
      if (s_.at(i) == u'\n') breaks_.push_back(i);
  }

  QList<ScriptStatement> run() {
    qsizetype i = 0;
    while (i < n_) {
      // Directives are looked for only at line starts. Because step jumps over whole strings and
      // comments, a line inside them is never examined.
      if (i == 0 || s_.at(i - 1) == u'\n') {
        const qsizetype after = lineDirective(i);
        if (after >= 0) {
          i = after;
          continue;
        }
      }
      i = step(i);
    }
    // The last statement needs no delimiter; the end of the script ends it.
    flush(n_);
    return out_;
  }

 private:
  // A null QChar past the end lets look-ahead skip bounds checks.
  QChar at(qsizetype i) const { return i < n_ ? s_.at(i) : QChar(); }

  qsizetype lineEnd(qsizetype i) const {
    const qsizetype e = s_.indexOf(u'\n', i);
    return e < 0 ? n_ : e;
  }

  int lineOf(qsizetype pos) const {
    return int(std::lower_bound(breaks_.begin(), breaks_.end(), pos) - breaks_.begin()) + 1;
  }

  // A line that is a directive rather than SQL: returns the position after it, or -1.
  qsizetype lineDirective(qsizetype i) {
    const qsizetype e = lineEnd(i);
    // The trimmed line is matched whole, so for GO, "GO 3" counts but "GO;" doesn't.
    const QString line = s_.mid(i, e - i).trimmed();
    if (line.isEmpty()) return -1;
    if (d_ == ScriptDialect::MySQL) {
      // "DELIMITER $$" first ends any pending statement at the line start, then makes "$$" the
      // delimiter. Text after the new delimiter is ignored.
      static const Regex re(QStringLiteral("^delimiter\\s+(\\S+)"), ReCaseless);
      RegexMatch m;
      if (re.match(line, &m)) {
        flush(i);
        delim_ = m.captured(1);
        return e;
      }
    }
    if (d_ == ScriptDialect::MSSQL || d_ == ScriptDialect::Generic) {
      static const Regex re(QStringLiteral("^go(\\s+\\d+)?$"), ReCaseless);
      if (re.matches(line)) {
        flush(i);
        return e;
      }
    }
    // In Oracle a "/" line ends a PL/SQL block, whose semicolons aren't delimiters.
    if (d_ == ScriptDialect::Oracle && line == QLatin1String("/")) {
      flush(i);
      return e;
    }
    return -1;
  }

  void markCode(qsizetype i) {
    // Only the first code character of a statement records its start and decides whether it is a
    // block or a trigger.
    if (hasCode_) return;
    hasCode_ = true;
    codeStart_ = i;
    if (d_ == ScriptDialect::Oracle) plsql_ = startsPlsqlBlock(i);
    if (d_ == ScriptDialect::SQLite) trigger_ = startsTrigger(i);
  }

  // The words at the start of a statement, upper case.
  QStringList leadingWords(qsizetype i, int count) const {
    QStringList words;
    // Words are runs of identifier characters. The scan stops at any other character, including
    // the start of a comment between words.
    while (i < n_ && words.size() < count) {
      while (i < n_ && at(i).isSpace()) ++i;
      const qsizetype b = i;
      while (i < n_ && IsIdentChar(at(i))) ++i;
      if (i == b) break;
      words << s_.mid(b, i - b).toUpper();
    }
    return words;
  }

  // CREATE [TEMP | TEMPORARY] TRIGGER: its body holds semicolons up to "END;".
  bool startsTrigger(qsizetype i) const {
    const QStringList w = leadingWords(i, 3);
    if (w.value(0) != QLatin1String("CREATE")) return false;
    // With TEMP or TEMPORARY the third word has to be TRIGGER, otherwise the second.
    const int k = (w.value(1) == QLatin1String("TEMP") || w.value(1) == QLatin1String("TEMPORARY")) ? 2 : 1;
    return w.value(k) == QLatin1String("TRIGGER");
  }

  bool startsPlsqlBlock(qsizetype i) const {
    QStringList w = leadingWords(i, 6);
    if (w.isEmpty()) return false;
    if (w[0] == QLatin1String("DECLARE") || w[0] == QLatin1String("BEGIN")) return true;
    if (w[0] != QLatin1String("CREATE")) return false;
    int k = 1;
    // For example, "CREATE OR REPLACE EDITIONABLE PACKAGE" moves k from 1 to 3 to 4, and PACKAGE
    // matches. Six words cover the longest such prefix.
    if (w.value(k) == QLatin1String("OR") && w.value(k + 1) == QLatin1String("REPLACE")) k += 2;
    static const QStringList editions = {QStringLiteral("EDITIONABLE"), QStringLiteral("NONEDITIONABLE"),
                                         QStringLiteral("EDITIONING")};
    if (editions.contains(w.value(k))) ++k;
    static const QStringList blocks = {QStringLiteral("FUNCTION"), QStringLiteral("PROCEDURE"),
                                       QStringLiteral("PACKAGE"),  QStringLiteral("TRIGGER"),
                                       QStringLiteral("TYPE"),     QStringLiteral("LIBRARY"),
                                       QStringLiteral("JAVA")};
    return blocks.contains(w.value(k));
  }

  // Position after a quoted token starting at i with the quote character q (closing character close).
  qsizetype skipQuoted(qsizetype i, QChar close, bool backslashEscapes) const {
    // A doubled closing character ("it''s") stays inside the token, and a backslash escape skips
    // the next character. An unclosed quote runs to the end of the script.
    qsizetype j = i + 1;
    while (j < n_) {
      const QChar c = s_.at(j);
      if (backslashEscapes && c == u'\\') {
        j += 2;
        continue;
      }
      if (c == close) {
        if (at(j + 1) == close) {
          j += 2;
          continue;
        }
        return j + 1;
      }
      ++j;
    }
    return n_;
  }

  // Length of a dollar-quote tag ($$ or $tag$) at i, 0 when none.
  qsizetype dollarTag(qsizetype i) const {
    // A '$' after an identifier character isn't a tag. "$1" gives 0 because '1' is neither a tag
    // letter nor '$'. "$$" gives 2 and "$body$" gives 6.
    if (i > 0 && IsIdentChar(s_.at(i - 1))) return 0;
    qsizetype j = i + 1;
    if (j < n_ && (at(j).isLetter() || at(j) == u'_')) {
      ++j;
      while (j < n_ && (at(j).isLetterOrNumber() || at(j) == u'_')) ++j;
    }
    return at(j) == u'$' ? j - i + 1 : 0;
  }

  bool atDelimiter(qsizetype i) const {
    // The delimiter is compared literally and with case, at a position where a token begins.
    if (delim_.isEmpty() || QStringView(s_).mid(i, delim_.size()) != delim_) return false;
    // Inside a PL/SQL block nothing counts as a delimiter; only a "/" line ends it.
    if (d_ == ScriptDialect::Oracle && plsql_) return false;
    // Inside CREATE TRIGGER ... BEGIN ... END the semicolons belong to the trigger body: only "; END ;"
    // (comments and white space between) ends it, as in SQLite's own completeness test.
    if (d_ == ScriptDialect::SQLite && trigger_ && delim_ == QLatin1String(";")) return lastWordIsEnd_;
    return true;
  }

  // Processes the token at i; returns the position after it.
  qsizetype step(qsizetype i) {
    const QChar c = s_.at(i);
    const QChar next = at(i + 1);
    // Comments
    if (c == u'-' && next == u'-') {
      // MySQL needs white space or a control character after "--", or the end of input, so in
      // "1--1" the dashes are operators.
      if (d_ != ScriptDialect::MySQL || i + 2 >= n_ || at(i + 2).unicode() <= 32) return lineEnd(i);
    }
    if (c == u'#' && d_ == ScriptDialect::MySQL) return lineEnd(i);
    if (c == u'/' && next == u'*') {
      if (d_ == ScriptDialect::MySQL && at(i + 2) == u'!') markCode(i);  // executable comment
      int depth = 1;
      qsizetype j = i + 2;
      // Nesting is counted only for PostgreSQL. An unclosed comment runs to the end of the script.
      while (j < n_ && depth > 0) {
        if (s_.at(j) == u'*' && at(j + 1) == u'/') {
          --depth;
          j += 2;
        } else if (d_ == ScriptDialect::PostgreSQL && s_.at(j) == u'/' && at(j + 1) == u'*') {
          ++depth;
          j += 2;
        } else {
          ++j;
        }
      }
      return j;
    }
    if (atDelimiter(i)) {
      flush(i);
      return i + delim_.size();
    }
    // White space neither starts code nor resets the state of the last token.
    if (c.isSpace()) return i + 1;
    markCode(i);
    // The flag of the previous token is read before the current one replaces it. In a trigger, the
    // ';' that isn't a delimiter sets it, "END" then sets lastWordIsEnd_, and the next ';' ends
    // the statement.
    const bool afterSemicolon = afterSemicolon_;
    afterSemicolon_ = c == u';';
    lastWordIsEnd_ = false;
    const bool mysql = d_ == ScriptDialect::MySQL;
    if (c == u'\'') {
      bool escapes = escapes_;
      // A PostgreSQL E'...' string takes backslash escapes when the E isn't the end of a longer
      // identifier.
      if (d_ == ScriptDialect::PostgreSQL && i > 0 && (s_.at(i - 1) == u'e' || s_.at(i - 1) == u'E') &&
          (i < 2 || !IsIdentChar(s_.at(i - 2))))
        escapes = true;
      return skipQuoted(i, c, escapes);
    }
    if (c == u'"') return skipQuoted(i, c, escapes_);
    if (c == u'`' && (mysql || d_ == ScriptDialect::SQLite || d_ == ScriptDialect::Generic))
      return skipQuoted(i, c, false);
    // Brackets quote identifiers in MSSQL and SQLite, and "]]" inside stays part of the name.
    if (c == u'[' && (d_ == ScriptDialect::MSSQL || d_ == ScriptDialect::SQLite)) return skipQuoted(i, u']', false);
    if (c == u'$' && d_ == ScriptDialect::PostgreSQL) {
      const qsizetype len = dollarTag(i);
      if (len > 0) {
        // The same tag has to close the text, as in $body$ ... $body$. Without one, the rest of
        // the script is the token.
        const qsizetype close = s_.indexOf(QStringView(s_).mid(i, len), i + len);
        return close < 0 ? n_ : close + len;
      }
    }
    if (IsWordChar(c)) {  // a whole word at once, so a delimiter is never found inside a name
      qsizetype j = i + 1;
      while (j < n_ && IsWordChar(s_.at(j))) ++j;
      // The flag is set only for a word of exactly END, in any case, right after a ';' token.
      lastWordIsEnd_ = afterSemicolon && j - i == 3 &&
                       QStringView(s_).mid(i, 3).compare(QLatin1String("END"), Qt::CaseInsensitive) == 0;
      return j;
    }
    // Operators, punctuation and a ';' that isn't a delimiter advance one character.
    return i + 1;
  }

  void flush(qsizetype end) {
    if (hasCode_) {
      // Statement text runs from its first code character to the delimiter. Comments before it are
      // left out, while comments inside or after the code stay.
      const QString text = s_.mid(codeStart_, end - codeStart_).trimmed();
      static const Regex setTerm(QStringLiteral("^SET\\s+TERM\\s+(\\S+)$"), ReCaseless);
      RegexMatch m;
      // Firebird's SET TERM changes the delimiter and isn't run: "SET TERM ^ ;" ends at ';' and
      // sets "^", and later "SET TERM ; ^" ends at '^' and sets ';'.
      if (d_ == ScriptDialect::Firebird && setTerm.match(text, &m))
        delim_ = m.captured(1);
      else if (!text.isEmpty())
        out_.append({text, lineOf(codeStart_)});
    }
    // Every per-statement flag is cleared so the next statement starts afresh.
    hasCode_ = false;
    plsql_ = false;
    trigger_ = false;
    lastWordIsEnd_ = false;
    afterSemicolon_ = false;
    codeStart_ = -1;
  }

  const QString &s_;
  const ScriptDialect d_;
  const qsizetype n_;
  const bool escapes_;  // backslash escapes in MySQL strings
  QString delim_;
  std::vector<qsizetype> breaks_;
  QList<ScriptStatement> out_;
  bool hasCode_ = false;
  bool plsql_ = false;
  bool trigger_ = false;        // the statement is CREATE TRIGGER (SQLite)
  bool lastWordIsEnd_ = false;  // the last token (comments and white space aside) is END after a ";"
  bool afterSemicolon_ = false; // the last token (comments and white space aside) is ";"
  qsizetype codeStart_ = -1;
};

// Values of these types are cut when printed.
bool IsLargeType(FieldType t) {
  switch (t) {
    case FieldType::Blob: case FieldType::Memo: case FieldType::Graphic: case FieldType::FmtMemo:
    case FieldType::ParadoxOle: case FieldType::DBaseOle: case FieldType::TypedBinary: case FieldType::OraBlob:
    case FieldType::OraClob: case FieldType::WideMemo:
      return true;
    default:
      return false;
  }
}

// UTF-8 bytes cut to at most max bytes, on a character boundary.
QByteArrayView CutUtf8(QByteArrayView v, int max, bool *cut) {
  *cut = v.size() > max;
  if (!*cut) return v;
  qsizetype len = max;
  while (len > 0 && (quint8(v.at(len)) & 0xC0) == 0x80) --len;
  return v.first(len);
}

}  // namespace

QList<ScriptStatement> SplitScript(const QString &script, ScriptDialect dialect, bool backslashEscapes) {
  return Splitter(script, dialect, backslashEscapes).run();
}

ScriptEngine::ScriptEngine(Connection *conn, OutputFn output)
    : ScriptEngine(conn, std::move(output), conn ? DialectOfDriver(conn->driverId()) : ScriptDialect::Generic) {}

ScriptEngine::ScriptEngine(Connection *conn, OutputFn output, ScriptDialect dialect)
    : conn_(conn), out_(std::move(output)), dialect_(dialect) {}

void ScriptEngine::abort() {
  // The flag is checked by run() and printRows(), and cancel() asks the connection to stop what it
  // is doing.
  abort_.store(true);
  if (Connection *c = conn_) c->cancel();
}

void ScriptEngine::emitLines(ScriptOutputKind kind, const QString &text) {
  if (!out_) return;
  QString t = text;
  // CR LF is replaced before lone CR so that one break isn't counted twice. Each line is one
  // callback, so trailing newlines produce empty lines.
  t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  t.replace(u'\r', u'\n');
  for (const QString &line : t.split(u'\n')) out_(kind, line);
}

void ScriptEngine::echo(const QString &sql) {
  QString shown = sql;
  // The cut keeps echoLimit - 3 characters plus "...", so a limit of 10 shows 7 characters and the
  // dots.
  if (shown.size() > opts_.echoLimit) shown = shown.left(std::max(0, opts_.echoLimit - 3)) + QStringLiteral("...");
  emitLines(ScriptOutputKind::Echo, shown);
}

void ScriptEngine::flushMessages() {
  if (!conn_) return;
  for (const QString &m : conn_->takeMessages()) emitLines(ScriptOutputKind::Message, m);
}

void ScriptEngine::emitRow(QByteArrayView line, bool endOfPage) {
  // A rows callback gets the raw UTF-8 line and the end-of-page flag; otherwise the line is
  // decoded and sent as Rows output.
  if (rows_)
    rows_(line, endOfPage);
  else
    emitLines(ScriptOutputKind::Rows, QString::fromUtf8(line));
}

namespace {

// A cell of a printed page: its display text in the page's byte buffer and its width in characters.
struct PageCell {
  qsizetype start;
  qsizetype length;
  int width;
};

int Utf8Width(const char *p, qsizetype n) {
  int w = 0;
  // Counts bytes that aren't continuation bytes, which is code points: "€" is 3 bytes and width 1.
  // Wide and combining characters each count as one.
  for (qsizetype i = 0; i < n; ++i) w += (quint8(p[i]) & 0xC0) != 0x80;
  return w;
}

// Appends text to buf with line breaks and tabs shown as one space each (CR LF as one).
void AppendFlat(std::string &buf, QByteArrayView v) {
  const char *p = v.data();
  const qsizetype n = v.size();
  qsizetype from = 0;  // start of the run not yet copied
  for (qsizetype i = 0; i < n; ++i) {
    const char c = p[i];
    if (c != '\r' && c != '\n' && c != '\t') continue;
    buf.append(p + from, size_t(i - from));
    buf += ' ';
    // "a\r\nb\tc" becomes "a b c", so every row stays on one line.
    if (c == '\r' && i + 1 < n && p[i + 1] == '\n') ++i;
    from = i + 1;
  }
  buf.append(p + from, size_t(n - from));
}

// The display text of a cell appended to buf: "(null)", numbers in C locale, bytes as 0x + hexadecimal,
// large values cut to largeBytes bytes with "..." after them.
void AppendCell(std::string &buf, const RowSet &rs, qsizetype row, int col, int largeBytes) {
  if (rs.isNull(row, col)) {
    buf += "(null)";
    return;
  }
  const FieldType t = rs.fields()[size_t(col)].type;
  const bool large = IsLargeType(t);
  const StorageKind kind = rs.storage(col);
  // Binary field types and Bytes storage print as hexadecimal, and only the large types are cut.
  if (IsBinaryType(t) || kind == StorageKind::Bytes) {
    const QByteArrayView all = rs.bytes(row, col);
    const bool cut = large && all.size() > largeBytes;
    const QByteArrayView v = cut ? all.first(largeBytes) : all;
    static const char hex[] = "0123456789ABCDEF";
    buf += "0x";
    for (const char b : v) {
      buf += hex[(quint8(b) >> 4) & 15];
      buf += hex[quint8(b) & 15];
    }
    if (cut) buf += "...";
    return;
  }
  char num[64];
  switch (kind) {
    case StorageKind::Int64: {
      const qint64 v = rs.intValue(row, col);
      if (t == FieldType::Boolean) {
        buf += v ? "True" : "False";
        return;
      }
      const auto r = std::to_chars(num, num + sizeof num, v);
      buf.append(num, size_t(r.ptr - num));
      return;
    }
    case StorageKind::Double: {
      double d = rs.doubleValue(row, col);
      // Negative zero compares equal to 0, so the assignment turns it into +0.
      if (d == 0) d = 0;  // "0" also for negative zero
      // Fifteen significant digits, general format: 0.1 + 0.2 prints "0.3" instead of
      // "0.30000000000000004", and 1e20 prints "1e+20".
      const auto r = std::to_chars(num, num + sizeof num, d, std::chars_format::general, 15);
      buf.append(num, size_t(r.ptr - num));
      return;
    }
    default:
      break;
  }
  bool cut = false;
  // Text is cut only for large types, and line breaks are flattened so each row stays on one line.
  const QByteArrayView v = large ? CutUtf8(rs.utf8(row, col), largeBytes, &cut) : rs.utf8(row, col);
  AppendFlat(buf, v);
  if (cut) buf += "...";
}

void AppendPadded(std::string &line, const char *p, qsizetype n, int width, int fieldWidth, bool right) {
  // Padding counts characters, not bytes, so columns line up with multibyte text.
  const int pad = std::max(0, fieldWidth - width);
  if (right) line.append(size_t(pad), ' ');
  line.append(p, size_t(n));
  if (!right) line.append(size_t(pad), ' ');
}

void TrimRight(std::string &line) {
  while (!line.empty() && line.back() == ' ') line.pop_back();
}

}  // namespace

// Prints a result in pages: the header, a rule and up to pageSize rows each, a blank line between pages.
// The cells of a page are formatted into one byte buffer and each line into another, both reused, so a
// page costs no allocation once the buffers have grown.
bool ScriptEngine::printRows(Cursor &cur, DbError *err) {
  const FieldDefs fields = cur.fields();
  const int nf = int(fields.size());
  // The page size is at least 1, so a zero or negative option still prints one row per page.
  const int pageSize = std::max(1, opts_.pageSize);
  std::vector<std::string> names(static_cast<size_t>(nf));
  std::vector<int> nameWidths(static_cast<size_t>(nf));
  for (int c = 0; c < nf; ++c) {
    const QByteArray n = fields[c].name.toUtf8();
    // Header names are flattened too, and their widths are the starting column widths of every
    // page.
    AppendFlat(names[size_t(c)], n);
    nameWidths[size_t(c)] = Utf8Width(names[size_t(c)].data(), qsizetype(names[size_t(c)].size()));
  }
  // One RowSet is reused: clear keeps the fields and drops the rows of the previous page.
  RowSet page(fields);
  std::string cellBuf;
  std::vector<PageCell> cells;
  std::vector<int> widths(static_cast<size_t>(nf));
  std::vector<char> right(static_cast<size_t>(nf));
  std::string line;
  qint64 total = 0;
  // The first pass always prints a header and rule, even with no rows. After that, an empty fetch
  // ends the loop without another page.
  for (bool first = true;; first = false) {
    if (abort_.load()) break;
    page.clear();
    const qint64 got = cur.fetch(page, pageSize, err);
    // A fetch error returns false, with err filled by the cursor. Pages already printed stay
    // printed.
    if (got < 0) return false;
    if (got == 0 && !first) break;
    const qsizetype rows = page.rowCount();
    cellBuf.clear();
    cells.clear();
    cells.reserve(size_t(rows * nf));
    // Widths are recomputed on each page from the header widths, so columns can differ in width
    // between pages.
    widths = nameWidths;
    for (qsizetype r = 0; r < rows; ++r)
      for (int c = 0; c < nf; ++c) {
        const qsizetype start = qsizetype(cellBuf.size());
        AppendCell(cellBuf, page, r, c, opts_.largeValueBytes);
        const qsizetype len = qsizetype(cellBuf.size()) - start;
        const int w = Utf8Width(cellBuf.data() + start, len);
        cells.push_back({start, len, w});
        widths[size_t(c)] = std::max(widths[size_t(c)], w);
      }
    for (int c = 0; c < nf; ++c) right[size_t(c)] = IsRightAlignedType(page.fields()[size_t(c)].type);

    // A blank line goes before every page but the first.
    if (!first) emitRow(QByteArrayView(), false);
    line.clear();
    for (int c = 0; c < nf; ++c) {
      if (c) line += " | ";
      const std::string &n = names[size_t(c)];
      AppendPadded(line, n.data(), qsizetype(n.size()), nameWidths[size_t(c)], widths[size_t(c)], false);
    }
    TrimRight(line);
    emitRow(QByteArrayView(line.data(), qsizetype(line.size())), false);
    line.clear();
    for (int c = 0; c < nf; ++c) {
      if (c) line += "-+-";
      line.append(size_t(widths[size_t(c)]), '-');
    }
    // The rule ends the page when the page has no rows.
    emitRow(QByteArrayView(line.data(), qsizetype(line.size())), rows == 0);
    for (qsizetype r = 0; r < rows; ++r) {
      line.clear();
      for (int c = 0; c < nf; ++c) {
        if (c) line += " | ";
        // Cells were stored row by row, so a cell's index is r * nf + c.
        const PageCell &pc = cells[size_t(r * nf + c)];
        AppendPadded(line, cellBuf.data() + pc.start, pc.length, pc.width, widths[size_t(c)], right[size_t(c)] != 0);
      }
      TrimRight(line);
      emitRow(QByteArrayView(line.data(), qsizetype(line.size())), r + 1 == rows);
    }
    total += got;
    // Here an empty fetch can only be the first one, which printed just the header.
    if (got == 0) break;
  }
  // An abort breaks to this line too, so the count covers only the rows fetched before it.
  emitLines(ScriptOutputKind::Info, QStringLiteral("%1 rows selected.").arg(total));
  return true;
}

ScriptEngine::Result ScriptEngine::run(const QString &script) {
  Result res;
  // The flag is cleared so that an earlier abort doesn't stop this run.
  abort_.store(false);
  const QList<ScriptStatement> statements = SplitScript(script, dialect_, backslashEscapes_);
  auto reportError = [&](const DbError &e) {
    ++res.errors;
    emitLines(ScriptOutputKind::Error, QStringLiteral("Error: ") + e.message);
  };
  for (const ScriptStatement &st : statements) {
    if (abort_.load()) {
      res.aborted = true;
      break;
    }
    // Comparing addresses with the first element puts a blank line before every statement but the
    // first.
    if (&st != &statements.first()) emitLines(ScriptOutputKind::Info, QString());  // a blank line between statements
    echo(st.sql);
    // Without an open connection the statement counts as an error but not as a statement run.
    if (!conn_ || !conn_->isOpen()) {
      ++res.errors;
      emitLines(ScriptOutputKind::Error, QStringLiteral("Error: Not connected"));
      if (opts_.stopOnError) break;
      continue;
    }
    ++res.statements;
    DbError err;
    std::unique_ptr<Cursor> cur = conn_->execute(st.sql, &err);
    bool failed = false;
    if (!cur) {
      // A null cursor with no error text still reports a generic message.
      if (!err.isError()) err.message = QStringLiteral("The statement returned no result");
      // Server messages are printed before the error line, so notices appear in the order they
      // came.
      flushMessages();
      reportError(err);
      failed = true;
    } else {
      for (;;) {
        // Each result of the cursor is printed in turn. A result without rows shows its affected
        // count only when that count isn't negative.
        if (cur->hasRows()) {
          DbError fe;
          if (!printRows(*cur, &fe)) {
            flushMessages();
            reportError(fe);
            failed = true;
            break;
          }
        } else if (cur->rowsAffected() >= 0) {
          emitLines(ScriptOutputKind::Info, QStringLiteral("%1 rows affected.").arg(cur->rowsAffected()));
        }
        flushMessages();
        if (abort_.load()) break;
        DbError ne;
        // nextResult returns false at the end of the results or on an error, and only the error
        // counts.
        if (!cur->nextResult(&ne)) {
          if (ne.isError()) {
            reportError(ne);
            failed = true;
          }
          break;
        }
      }
      // The cursor is released before the last flush so that messages produced while closing are
      // printed.
      cur.reset();
      flushMessages();
    }
    // An abort seen after a statement prints "Script aborted." and skips the rest.
    if (abort_.load()) {
      res.aborted = true;
      emitLines(ScriptOutputKind::Info, QStringLiteral("Script aborted."));
      break;
    }
    if (failed && opts_.stopOnError) break;
  }
  return res;
}

}  // namespace qrv::dal
