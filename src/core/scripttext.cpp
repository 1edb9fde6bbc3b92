#include "core/scripttext.h"

#include <QStringMatcher>
#include <vector>

namespace qrv {

namespace {

// Lexer settings of the script functions: command lines in any case (the splitter itself cuts only the
// ones in capitals), and an unclosed "/*" is no comment.
SqlLexer ScriptLexer(QStringView text, const SqlDialect &dialect) {
  SqlDialect d = dialect;
  d.commands = SqlDialect::Commands::IgnoreCase;
  SqlLexer lx(text, d);
  lx.setUnclosedCommentIsCode(true);
  return lx;
}

// Hint comments fail this test, so every function here keeps them as code.
bool IsComment(const SqlToken &t) {
  return (t.kind == SqlTokenKind::LineComment || t.kind == SqlTokenKind::BlockComment) && !t.hint;
}

// A half-open span [start, end) of positions in the comment-free text that SplitCommandText
// builds.
struct Range {
  qsizetype start;
  qsizetype end;
};

// Pieces are added trimmed; empty pieces and the delimiter itself are left out.
void AddPiece(QStringList &list, QStringView piece, const QString &delimiter) {
  const QStringView t = piece.trimmed();
  if (t.isEmpty() || t == delimiter) return;
  list.append(t.toString());
}

// The first command-line token in the code of the text, as a view of it; empty when there is none.
QStringView FirstCommandLine(QStringView text, const SqlDialect &dialect) {
  // The lexer accepts command lines in any case here, so "{$cmd x}" is found as well as "{$CMD
  // x}".
  SqlLexer lx = ScriptLexer(text, dialect);
  SqlToken t;
  while (lx.next(&t))
    if (t.kind == SqlTokenKind::CommandLine) return text.mid(t.start, t.length);
  return {};
}

}  // namespace

QString RemoveSqlComments(const QString &text, const SqlDialect &dialect) {
  QString out;
  out.reserve(text.size());
  SqlLexer lx = ScriptLexer(text, dialect);
  SqlToken t;
  while (lx.next(&t)) {
    if (IsComment(t))
      out += u' ';
    else
      out += QStringView(text).mid(t.start, t.length);
  }
  return out;
}

QStringList SplitCommandText(const QString &text, const QString &delimiter, const SqlDialect &dialect) {
  // One pass of the lexer gives the text without comments, the ranges in it where no cut may fall
  // (strings, quoted names, dollar bodies, kept comments, command lines in other letter case) and the
  // command lines to cut out.
  QString s;
  s.reserve(text.size());
  std::vector<Range> noCut;
  std::vector<Range> commands;
  {
    SqlLexer lx = ScriptLexer(text, dialect);
    SqlToken t;
    while (lx.next(&t)) {
      if (IsComment(t)) {
        s += u' ';
        continue;
      }
      const QStringView v = QStringView(text).mid(t.start, t.length);
      // Ranges are positions in s, not in text, because removed comments shift everything after
      // them.
      const Range r{s.size(), s.size() + t.length};
      s += v;
      switch (t.kind) {
        case SqlTokenKind::CommandLine:
          // Capital command lines are not put in noCut; the main loop skips delimiters inside them
          // because, once a command starts first, from jumps to the command's end.
          if (v.startsWith(QLatin1String("{$CMD")))
            commands.push_back(r);
          else
            noCut.push_back(r);
          break;
        case SqlTokenKind::String: case SqlTokenKind::QuotedName: case SqlTokenKind::DollarBody:
        // Comments reach this case only as hints, because the other comments were replaced above.
        case SqlTokenKind::BlockComment: case SqlTokenKind::LineComment:
          noCut.push_back(r);
          break;
        default:
          break;
      }
    }
  }
  QStringList list;
  // The two-character text backslash-n, in either letter case, selects cutting at real line
  // breaks.
  const bool lineBreaks = delimiter.compare(QStringLiteral("\\n"), Qt::CaseInsensitive) == 0;
  const QString needle = lineBreaks ? QStringLiteral("\n") : delimiter;
  const QStringMatcher matcher(needle);
  const qsizetype n = s.size();

  // The first occurrence of the delimiter at or after from that touches no range of noCut; -1 when none.
  // Searches go left to right and the last answer is kept, so the text is searched once in all.
  size_t firstNoCut = 0;
  qsizetype known = -2;  // the last answer; valid for every from up to it
  qsizetype knownFrom = -1;
  auto nextDelimiter = [&](qsizetype from) -> qsizetype {
    if (needle.isEmpty()) return -1;
    // After a search that found nothing (known is -1), no later from can find anything either, so
    // that answer holds for the rest of the text.
    if (knownFrom >= 0 && from >= knownFrom && (known < 0 || from <= known)) return known;
    knownFrom = from;
    qsizetype at = matcher.indexIn(s, from);
    while (at >= 0) {
      const qsizetype atEnd = at + needle.size();
      while (firstNoCut < noCut.size() && noCut[firstNoCut].end <= at) ++firstNoCut;
      // The hit is taken when no protected range remains or the next one begins at or after the
      // hit's end, so the two do not overlap.
      if (firstNoCut >= noCut.size() || noCut[firstNoCut].start >= atEnd) break;
      const Range &r = noCut[firstNoCut];
      // A hit that starts before the range but runs into it is retried one character later; a hit
      // inside the range resumes at the range's end.
      at = matcher.indexIn(s, at < r.start ? at + 1 : r.end);
    }
    known = at;
    return at;
  };

  qsizetype pieceStart = 0;
  qsizetype from = 0;
  size_t nextCommand = 0;
  // Example with delimiter ";" and s = "a;b {$CMD X} c": the delimiter at 1 comes before the
  // command at 4 and gives "a"; the next search finds none, so "b" and the command are added and
  // from moves to 12; with nothing left, "c" is added after the loop.
  while (from < n) {
    while (nextCommand < commands.size() && commands[nextCommand].start < from) ++nextCommand;
    const Range *cmd = nextCommand < commands.size() ? &commands[nextCommand] : nullptr;
    const qsizetype d = nextDelimiter(from);
    if (d >= 0 && (!cmd || d <= cmd->start)) {  // the leftmost wins; at the same place, the delimiter
      AddPiece(list, QStringView(s).mid(pieceStart, d - pieceStart), delimiter);
      pieceStart = from = d + needle.size();
      continue;
    }
    // Neither a delimiter nor a command is left; the rest of the text becomes the last piece
    // below.
    if (!cmd) break;
    AddPiece(list, QStringView(s).mid(pieceStart, cmd->start - pieceStart), delimiter);
    AddPiece(list, QStringView(s).mid(cmd->start, cmd->end - cmd->start), delimiter);
    pieceStart = from = cmd->end;
  }
  AddPiece(list, QStringView(s).mid(pieceStart), delimiter);
  return list;
}

// text_ is declared before lexer_, so it already exists when the lexer is built over it.
CommandTextReader::CommandTextReader(const QString &text, const SqlDialect &dialect)
    : text_(text), lexer_(ScriptLexer(text_, dialect)) {}

// Like ScriptLexer, this keeps command lines in any case recognized, so the reader still finds
// them after a dialect change.
void CommandTextReader::setDialect(const SqlDialect &dialect) {
  SqlDialect d = dialect;
  d.commands = SqlDialect::Commands::IgnoreCase;
  lexer_.setDialect(d);
}

bool CommandTextReader::next(QString *piece) {
  // A command line held back by the previous call is returned before any more text is lexed.
  if (!pending_.isEmpty()) {
    *piece = pending_;
    pending_.clear();
    return true;
  }
  QString acc;
  SqlToken t;
  while (lexer_.next(&t)) {
    if (IsComment(t)) {
      acc += u' ';
      continue;
    }
    const QStringView v = QStringView(text_).mid(t.start, t.length);
    // Only capital command lines end a piece; the others stay inside acc, as in SplitCommandText.
    if (t.kind == SqlTokenKind::CommandLine && v.startsWith(QLatin1String("{$CMD"))) {
      const QStringView before = QStringView(acc).trimmed();
      // With SQL before the command, the SQL goes out now and the command on the next call: "x;
      // {$CMD A}" yields "x;" and then "{$CMD A}".
      if (before.isEmpty()) {
        *piece = v.toString();
      } else {
        *piece = before.toString();
        pending_ = v.toString();
      }
      return true;
    }
    acc += v;
  }
  // At the end of the text, what remains is one last piece; white space and comments alone give
  // false.
  const QStringView rest = QStringView(acc).trimmed();
  if (rest.isEmpty()) return false;
  *piece = rest.toString();
  return true;
}

// Stops at the first token that is neither white space nor a non-hint comment, so a hint comment
// alone counts as SQL.
bool TextHasSql(const QString &text, const SqlDialect &dialect) {
  SqlLexer lx = ScriptLexer(text, dialect);
  SqlToken t;
  while (lx.next(&t))
    if (t.kind != SqlTokenKind::WhiteSpace && !IsComment(t)) return true;
  return false;
}

bool TextIsQRVCommand(const QString &text, const SqlDialect &dialect) {
  return !FirstCommandLine(text, dialect).isEmpty();
}

QString CommandBody(const QString &commandLine, const SqlDialect &dialect) {
  return SqlCommandLineBody(FirstCommandLine(commandLine, dialect)).toString();
}

QStringList SplitCommandWords(const QString &body) {
  // Words are separated by white space and control characters (everything up to the space character).
  auto isSep = [](QChar c) { return c.unicode() >= 1 && c.unicode() <= 32; };
  // A NUL character belongs to a word, because the separator test starts at code 1.
  QStringList words;
  const qsizetype n = body.size();
  qsizetype i = 0;
  while (i < n && isSep(body.at(i))) ++i;
  while (i < n) {
    QString word;
    // A word opening with a quote runs to its closing quote, with doubled quotes becoming one: "My
    // ""db"" x" y gives My "db" x and y. An unclosed quote takes the rest of the body.
    if (body.at(i) == u'"') {
      ++i;
      while (i < n) {
        if (body.at(i) == u'"') {
          if (i + 1 < n && body.at(i + 1) == u'"') {
            word += u'"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        word += body.at(i++);
      }
    } else {
      // A quote later in a word is an ordinary character: a"b stays a"b.
      const qsizetype b = i;
      while (i < n && !isSep(body.at(i))) ++i;
      word = body.mid(b, i - b);
    }
    // No separator is needed after a closing quote: "a"b gives the words a and b.
    words.append(word);
    while (i < n && isSep(body.at(i))) ++i;
  }
  return words;
}

ParsedCommand ParseCommandLine(const QString &commandLine, const SqlDialect &dialect) {
  ParsedCommand pc;
  pc.words = SplitCommandWords(CommandBody(commandLine, dialect));
  if (pc.words.isEmpty()) return pc;
  // Example: "{$CMD DISCONNECT}" gives DISCONNECT followed by five empty words.
  for (int k = 0; k < 5; ++k) pc.words.append(QString());
  const QString w = pc.words.first();
  // The first word is compared ignoring case, so "connect" gives Connect.
  if (w.compare(QStringLiteral("CONNECT"), Qt::CaseInsensitive) == 0)
    pc.kind = CommandKind::Connect;
  else if (w.compare(QStringLiteral("DISCONNECT"), Qt::CaseInsensitive) == 0)
    pc.kind = CommandKind::Disconnect;
  else if (w.compare(QStringLiteral("SHELLEXEC"), Qt::CaseInsensitive) == 0)
    pc.kind = CommandKind::ShellExec;
  else
    pc.kind = CommandKind::Unknown;
  return pc;
}

bool QRVCommandIs(const QString &text, const QString &word) {
  // Uses the generic dialect, and the word is matched as a prefix, so "CONN" matches a CONNECT
  // command.
  return CommandBody(text).startsWith(word, Qt::CaseInsensitive);
}

QString AnswerEmptyCommand() { return QStringLiteral("Empty command"); }
QString AnswerUnknownCommand(const QString &word) { return QStringLiteral("Unknow command: \"%1\"").arg(word); }
QString AnswerNoParameters() { return QStringLiteral("No parameters supplied"); }
QString AnswerConnected(const QString &dbPath) {
  return QStringLiteral("Successfully connected to \"%1\"").arg(dbPath) + u'\n';
}
QString AnswerDisconnected() { return QStringLiteral("Successfully disconnected\n"); }
QString AnswerLaunched(const QString &target) { return QStringLiteral("Successfully launched ") + target + u'\n'; }

QString RunCommandLine(const QString &commandLine, const CommandActions &actions) {
  // Parsed with the generic dialect.
  const ParsedCommand pc = ParseCommandLine(commandLine);
  if (pc.kind == CommandKind::Empty) return AnswerEmptyCommand();
  // param is word 1, which reads as empty when the command has no parameter.
  const QString param = pc.parameter();
  switch (pc.kind) {
    case CommandKind::Connect:
      if (!actions.connect) break;
      // A parameter of only white space counts as missing; the connect action's own error text
      // replaces the success answer.
      if (param.trimmed().isEmpty()) return AnswerNoParameters();
      {
        const QString err = actions.connect(param);
        return err.isEmpty() ? AnswerConnected(param) : err;
      }
    case CommandKind::Disconnect:
      if (!actions.disconnect) break;
      actions.disconnect();
      return AnswerDisconnected();
    case CommandKind::ShellExec:
      if (!actions.shellExec) break;
      if (param.trimmed().isEmpty()) return AnswerNoParameters();
      actions.shellExec(param);
      return AnswerLaunched(param);
    default:
      break;
  }
  // Reached for Unknown kinds and for commands whose action is missing; the answer quotes word 0
  // as written.
  return AnswerUnknownCommand(pc.commandWord());
}

DatabasePath SplitDatabasePath(const QString &path) {
  // Cut at the exact text " > ": "A > B" leaves the database empty, and any parts after the third
  // are dropped.
  const QStringList parts = path.split(QStringLiteral(" > "));
  DatabasePath p;
  p.rdbms = parts.value(0);
  p.connection = parts.value(1);
  p.database = parts.value(2);
  return p;
}

}  // namespace qrv
