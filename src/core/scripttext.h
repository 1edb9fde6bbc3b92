#pragma once
// Script text: comment removal, cutting a text into SQL pieces and command lines, and the small command
// language ("{$CMD CONNECT ...}", "{$CMD DISCONNECT}", "{$CMD SHELLEXEC ...}") shared by the query tabs and
// the console runner. Pure text: no widgets, no connections.
#include <QString>
#include <QStringList>
#include <functional>

#include "util/sqllexer.h"

namespace qrv {

// The delimiter generated scripts put between statements.
inline QString CommandDelimiterMarker() { return QStringLiteral("{$CMD DELIMITER}"); }

// Every function that reads SQL takes the dialect of the database system the text is meant for (quoting,
// escapes, comment forms); SqlDialect::generic() where the system is not known. The text is lexed once,
// left to right, in time linear in its length.

// Replaces every line comment and every block comment by one space. Strings, quoted names and dollar bodies
// are text: nothing inside them is taken for a comment. Quotes inside a command line do not open a string.
// A "/*" that no "*/" follows stays as it stands. Comments that the server reads (MySQL's "/*!...*/",
// optimizer hints "/*+...*/" where the dialect has them) are kept.
QString RemoveSqlComments(const QString &text, const SqlDialect &dialect = SqlDialect::generic());

// Removes the comments, trims the text and cuts it into a statement list: an ordered list of non-empty,
// trimmed SQL pieces and whole command lines. The delimiter decides where SQL is cut:
//   empty              only at command lines;
//   "\n"               at every line break (also written "\N");
//   any other text     at every occurrence of that exact text (case-sensitive, also inside words), which
//                      includes CommandDelimiterMarker().
// No cut is made inside a string, a quoted name, a dollar body or a command line. Command lines are cut out
// only where they are written "{$CMD" in capitals; one written otherwise stays inside its SQL piece (and
// makes that piece a command for TextIsQRVCommand). A command line ends at the last "}" of its line (before
// a line comment); SQL that follows it on the same line is lexed as SQL. Where a delimiter and a command
// line start at the same place, the delimiter wins.
QStringList SplitCommandText(const QString &text, const QString &delimiter,
                             const SqlDialect &dialect = SqlDialect::generic());

// Reads a script piece by piece as SplitCommandText(text, QString(), dialect) cuts it, with a dialect that
// may change between pieces (after a CONNECT to another system). Linear in the text as a whole.
class CommandTextReader {
 public:
  CommandTextReader(const QString &text, const SqlDialect &dialect);
  CommandTextReader(const CommandTextReader &) = delete;
  CommandTextReader &operator=(const CommandTextReader &) = delete;

  // Applies to the text not yet read.
  void setDialect(const SqlDialect &dialect);
  // The next SQL piece or command line, trimmed; false at the end.
  bool next(QString *piece);

 private:
  const QString text_;
  SqlLexer lexer_;
  QString pending_;  // a command line found behind the piece returned last
};

// True when the text holds anything but white space and comments.
bool TextHasSql(const QString &text, const SqlDialect &dialect = SqlDialect::generic());

// True when a command line ("{$CMD", white space, a body, "}") stands in the code of the text, ignoring
// case. Command text inside strings, quoted names, dollar bodies and comments does not count.
bool TextIsQRVCommand(const QString &text, const SqlDialect &dialect = SqlDialect::generic());

// The body of the first command line in the code of the text (ignoring case), trimmed; empty when there is
// none.
QString CommandBody(const QString &commandLine, const SqlDialect &dialect = SqlDialect::generic());

// Splits a command body into words at white space. A word in double quotes keeps its spaces; its quotes are
// removed and a doubled quote inside it stands for one quote. No padding.
QStringList SplitCommandWords(const QString &body);

enum class CommandKind { Empty, Connect, Disconnect, ShellExec, Unknown };

// A parsed command line. words holds the words followed by five empty words (so a missing parameter reads
// as empty), or nothing at all for an empty body.
struct ParsedCommand {
  CommandKind kind = CommandKind::Empty;
  QStringList words;
  QString word(int i) const { return i >= 0 && i < words.size() ? words.at(i) : QString(); }
  QString commandWord() const { return word(0); }
  QString parameter() const { return word(1); }
};
ParsedCommand ParseCommandLine(const QString &commandLine, const SqlDialect &dialect = SqlDialect::generic());

// True when the trimmed command body of the text starts with the word, ignoring case.
bool QRVCommandIs(const QString &text, const QString &word);

// The answer texts of commands.
QString AnswerEmptyCommand();                        // "Empty command"
QString AnswerUnknownCommand(const QString &word);   // "Unknow command: \"WORD\""
QString AnswerNoParameters();                        // "No parameters supplied"
QString AnswerConnected(const QString &dbPath);      // "Successfully connected to \"PATH\"" + line break
QString AnswerDisconnected();                        // "Successfully disconnected" + line break
QString AnswerLaunched(const QString &target);       // "Successfully launched TARGET" + line break

// What a caller can do for the commands. A missing action makes its command unknown.
struct CommandActions {
  std::function<QString(const QString &dbPath)> connect;  // error text; empty on success
  std::function<void()> disconnect;
  std::function<void(const QString &target)> shellExec;   // not called for a blank target
};

// Runs a command line with the given actions and returns its answer text.
QString RunCommandLine(const QString &commandLine, const CommandActions &actions);

// A database path ("RDBMS > connection > database") cut into its three parts; missing parts are empty.
struct DatabasePath {
  QString rdbms;
  QString connection;
  QString database;
};
DatabasePath SplitDatabasePath(const QString &path);

}  // namespace qrv
