#pragma once
// The SQL lexer: one scanner that cuts SQL text into tokens (white space, comments, strings, quoted names,
// dollar bodies, words, numbers, symbols and "{$CMD ...}" command lines) the way a given database system
// reads them. Script splitting, comment removal, command-line detection, highlighting, formatting and
// completion all lex through it, so they agree on what is quoted text and what is code.
//
// Pure text, Qt Core only: no regular expressions, no connections. Offsets and lengths are UTF-16 units
// of the text handed in. Every run is linear in the length of that text: nothing is searched ahead to the
// end of the text for each opener.
//
// Lexing may start in the middle of a text (one line of an editor at a time): a run starts from a
// SqlLexState (inside a block comment, a string, a dollar body...) and ends with the state at its end.
// Lexing a text in one run or line by line, each line handed in without its line break and started from
// the previous line's end state, gives the same tokens apart from the line breaks themselves: the end of
// the text counts as the end of a line (it ends a line comment and a command line, it is white space after
// "--", and a "\" at the end of a string line escapes the missing line break and nothing else).
#include <QString>
#include <QStringView>
#include <QtGlobal>
#include <vector>

namespace qrv {

// What a dialect of SQL quotes and comments. Build one with the presets below and change single fields
// where a session differs (MySQL's NO_BACKSLASH_ESCAPES, ANSI_QUOTES).
struct SqlDialect {
  enum class Commands : quint8 {
    None,         // "{$CMD" is plain SQL
    MatchCase,    // "{$CMD" exactly, as the script splitter cuts
    IgnoreCase    // "{$cmd", "{$Cmd"... too, as a command line is recognised
  };

  bool backslashEscapes = false;     // "\" escapes the next character in '...' (and "..." when doubleQuoteStrings)
  bool doubleQuoteStrings = false;   // "..." is a string, not a quoted name (MySQL without ANSI_QUOTES)
  bool escapeStrings = false;        // E'...' (and e'...') strings with backslash escapes (PostgreSQL)
  bool dollarBodies = false;         // $$...$$ and $tag$...$tag$ (PostgreSQL)
  bool hashComments = false;         // "#" to the end of the line (MySQL)
  bool dashDashNeedsSpace = false;   // "--" opens a comment only before white space, a control character or
                                     // the end of the line (MySQL)
  bool nestedComments = false;       // "/*" inside a block comment opens a nested one (PostgreSQL, MS SQL)
  bool backticks = false;            // `name` (MySQL, SQLite)
  bool brackets = false;             // [name] with "]]" for one "]" (MS SQL, MS Access, SQLite)
  bool alternativeQuotes = false;    // q'[...]', q'{...}', q'(...)', q'<...>', q'!...!' and Nq'...' (Oracle)
  bool hintComments = false;         // "/*!..." and "/*+..." carry meaning for the server (MySQL, Oracle)
  Commands commands = Commands::IgnoreCase;

  bool operator==(const SqlDialect &) const = default;

  // Single quotes for strings, double quotes for names, "--" and "/* */" comments.
  static SqlDialect standard();
  // Standard plus dollar bodies: for text whose database system is not known.
  static SqlDialect generic();
  static SqlDialect postgres();
  // backslashEscapes is on unless the session runs with NO_BACKSLASH_ESCAPES.
  static SqlDialect mysql(bool noBackslashEscapes = false);
  static SqlDialect mssql();
  static SqlDialect sqlite();
  static SqlDialect firebird();
  static SqlDialect oracle();
};

enum class SqlTokenKind : quint8 {
  WhiteSpace,    // a run of white space and control characters, line breaks included
  LineComment,   // "--" (or "#") up to, not including, the line break
  BlockComment,  // "/*" ... "*/"
  String,        // '...', E'...', q'...', and "..." where the dialect has double-quoted strings
  QuotedName,    // "...", `...`, [...]
  DollarBody,    // $tag$ ... $tag$, both tags included
  Word,          // a letter or "_" followed by letters, digits, "_" and "$"
  Number,        // digits with an optional fraction and exponent; also ".5"
  Symbol,        // one character of anything else: operators, punctuation, parentheses, ";", "@", ":"...
  CommandLine    // "{$CMD", white space, a body, "}" (see below)
};

// One token: a range of the text handed to the lexer. A quoted token or comment that is still open at the
// end of the text runs to its end with open set; one that began before the text (the start state was
// inside it) starts at 0 with continued set.
struct SqlToken {
  SqlTokenKind kind = SqlTokenKind::WhiteSpace;
  bool open = false;        // not closed by the end of the text: the end state is inside it
  bool continued = false;   // began before the text: the start state was inside it
  bool hint = false;        // BlockComment: a "/*!" or "/*+" comment that the server reads
  char16_t quote = 0;       // String and QuotedName: the closing character (' " ` ]); for q'[...]' the
                            // closing bracket
  qsizetype start = 0;
  qsizetype length = 0;
  qsizetype end() const { return start + length; }
};

// Where a run stands between two pieces of text. A small value: compare the end state of a line with the
// one of the last lexing to know whether the following lines need lexing again.
struct SqlLexState {
  enum class In : quint8 {
    Code,          // between tokens
    BlockComment,  // depth tells how deep
    String,        // quote is the closing character, escapes tells whether "\" escapes
    QuotedName,    // quote is the closing character
    DollarBody     // tag is the whole opening tag ("$$" or "$fn$")
  };
  In in = In::Code;
  bool escapes = false;       // String: backslash escapes apply
  bool alternative = false;   // String: a q'...' string, which ends at quote followed by "'"
  bool hint = false;          // BlockComment: it is a hint comment
  char16_t quote = 0;
  quint16 depth = 0;          // BlockComment: 1, or more inside nested comments
  QString tag;                // DollarBody only; empty otherwise

  bool operator==(const SqlLexState &) const = default;
};

// A command line is "{$CMD" (case as the dialect's commands field says), at least one white-space character
// of the same line (space, tab, form feed, vertical tab), and a body up to the last "}" of the same line, but before the first "--" after "{$CMD" on that line (a
// trailing line comment stays a comment). Without such a "}" it is no command line, and the text is
// lexed as SQL. Quotes inside a command line open nothing. A command line starts only where code stands:
// never inside a string, a quoted name, a dollar body or a comment.

// Pulls tokens one at a time; no heap allocation per token. The text must outlive the lexer.
//   SqlLexer lx(line, dialect, previousEndState);
//   SqlToken t;
//   while (lx.next(&t)) ...;
//   const SqlLexState end = lx.state();
class SqlLexer {
 public:
  SqlLexer(QStringView text, const SqlDialect &dialect, const SqlLexState &start = SqlLexState());

  // The next token; false at the end of the text (t is then unchanged). Tokens cover the text without
  // gaps or overlaps, in order.
  bool next(SqlToken *t);

  // The state at the current position; after next() returned false, the end state of the text.
  SqlLexState state() const { return state_; }

  // Changes the dialect from the next token on (a script whose later part is meant for another system).
  void setDialect(const SqlDialect &dialect) { d_ = dialect; noCommandBefore_ = -1; }

  // Within the text: the whole text is known, so a "/*" that no "*/" follows is no comment but plain
  // symbols ("/" and "*"), as comment removal has always left it. Set before the first next(); not for
  // line-by-line lexing, where the rest of the text is not known.
  void setUnclosedCommentIsCode(bool on);

 private:
  qsizetype lexQuoted(qsizetype i);
  qsizetype lexBlockComment(qsizetype i);
  qsizetype lexDollarBody(qsizetype i);
  qsizetype commandLineEnd(qsizetype i);
  qsizetype dollarTagLength(qsizetype i) const;

  QStringView s_;
  SqlDialect d_;
  SqlLexState state_;
  qsizetype pos_ = 0;
  bool unclosedCommentIsCode_ = false;
  qsizetype lastCommentClose_ = -1;   // position of the last "*/" when unclosedCommentIsCode_
  qsizetype noCommandBefore_ = -1;    // a command-line search ended here without a "}": none starts before
};

// Lexes the whole text from the start state into tokens (appended to out when it is not null) and
// returns the end state.
SqlLexState LexSql(QStringView text, const SqlDialect &dialect, const SqlLexState &start = SqlLexState(),
                   std::vector<SqlToken> *out = nullptr);

// The body of a command-line token's text: after "{$CMD" and its white space, before the closing "}",
// trimmed.
QStringView SqlCommandLineBody(QStringView commandLineToken);

}  // namespace qrv
