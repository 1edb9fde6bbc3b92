/*
 * Runs a script file from the command line without a window. RunConsoleScript takes the file and
 * target from the arguments. DoRunScriptFile reads the file, opens the target connection and walks
 * the text piece by piece: CONNECT commands switch the connection, and every other piece goes to a
 * ScriptEngine. The exit code follows from the resulting status. All output passes through a
 * ConsoleOutput, whose standard version buffers standard output and flushes it before each error
 * line, so the two streams stay in order.
 */
#include "core/consolerunner.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <exception>
#include <memory>

#include "core/apppaths.h"
#include "core/scripttext.h"
#include "dal/conn_manager.h"
#include "dal/drivertable.h"
#include "dal/scriptengine.h"
#include "util/textfile.h"

namespace qrv {

namespace {

// Writes all of the bytes to a file descriptor.
void WriteAll(int fd, const char *p, size_t n) {
  // Loops because write may store fewer bytes than asked; an interrupted call is retried.
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere to report it: the console is gone
    }
    p += w;
    n -= size_t(w);
  }
}

// The buffer of standard output.
class StdOutBuffer {
 public:
  // On a terminal each line is written at once; to a file or pipe, lines collect up to kLimit. The
  // extra reserve lets the line that crosses the limit be appended, if it is under 4096 bytes,
  // without reallocating.
  StdOutBuffer() : lineByLine_(isatty(STDOUT_FILENO)) { buf_.reserve(kLimit + 4096); }
  // Writes what remains when the last sink that shares the buffer goes away.
  ~StdOutBuffer() { flush(); }

  void line(QByteArrayView bytes, bool endOfPage) {
    buf_.append(bytes.data(), size_t(bytes.size()));
    buf_ += '\n';
    if (lineByLine_ || endOfPage || buf_.size() >= kLimit) flush();
  }
  void flush() {
    if (buf_.empty()) return;
    WriteAll(STDOUT_FILENO, buf_.data(), buf_.size());
    buf_.clear();
  }

 private:
  static constexpr size_t kLimit = 64 * 1024;
  std::string buf_;
  const bool lineByLine_;
};

// The one text filter of console lines. Most lines have no "[" and pass unchanged.
QString NormalizedLine(const QString &line) {
  return line.contains(u'[') ? NormalizeErrorText(line) : line;
}

// Writes a text line by line through NormalizeErrorText.
void Emit(const std::function<void(const QString &)> &sink, const QString &text) {
  if (!sink) return;
  if (!text.contains(u'\r') && !text.contains(u'\n')) {
    sink(NormalizedLine(text));
    return;
  }
  QString t = text;
  // CRLF is collapsed before lone CRs become LFs, so "a\r\nb\rc" gives three lines, not four. A
  // trailing line break yields a final empty line.
  t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  t.replace(u'\r', u'\n');
  for (const QString &line : t.split(u'\n')) sink(NormalizedLine(line));
}

// Result rows through NormalizeErrorText: as they are unless they hold a "[".
void EmitRow(const ConsoleOutput &output, QByteArrayView line, bool endOfPage) {
  if (output.rows) {
    if (!line.contains('[')) {
      output.rows(line, endOfPage);
    } else {
      const QByteArray normalized = NormalizeErrorText(QString::fromUtf8(line)).toUtf8();
      output.rows(normalized, endOfPage);
    }
  } else {
    // Without a rows sink, rows go to the text sink and are split and normalized like any other
    // text.
    Emit(output.out, QString::fromUtf8(line));
  }
}

const QString &EmptySqlText() {
  static const QString s = QStringLiteral("Empty SQL text");
  return s;
}

}  // namespace

ConsoleOutput StdConsoleOutput() {
  // All four sinks share one buffer, which their captures keep alive.
  auto buffer = std::make_shared<StdOutBuffer>();
  ConsoleOutput o;
  o.out = [buffer](const QString &line) { buffer->line(line.toUtf8(), false); };
  o.rows = [buffer](QByteArrayView line, bool endOfPage) { buffer->line(line, endOfPage); };
  o.err = [buffer](const QString &line) {
    buffer->flush();  // what came before the error is shown before it
    const QByteArray bytes = line.toUtf8() + '\n';
    WriteAll(STDERR_FILENO, bytes.constData(), size_t(bytes.size()));
  };
  o.flush = [buffer] { buffer->flush(); };
  return o;
}

QString DoRunScriptFile(const QString &scriptFile, const QString &target, bool *complete) {
  ScriptRunStatus st;
  const QString r = DoRunScriptFile(scriptFile, target, &st, StdConsoleOutput());
  if (complete) *complete = st.complete;
  return r;
}

QString DoRunScriptFile(const QString &scriptFile, const QString &target, ScriptRunStatus *status,
                        const ConsoleOutput &output) {
  ScriptRunStatus local;
  // The status is reset first. complete stays false on every early return except the empty-SQL
  // case, and ConsoleExitCode turns that into 2.
  ScriptRunStatus &st = status ? *status : local;
  st = ScriptRunStatus();

  if (scriptFile.isEmpty()) return QStringLiteral("Empty file name is not allowed");
  if (!QFileInfo(scriptFile).isFile()) return QStringLiteral("File \"%1\" not found").arg(scriptFile);
  bool readOk = false;
  QString readError;
  const QString text = ReadTextFileCrLf(scriptFile, &readOk, &readError);
  if (!readOk)
    return readError.isEmpty() ? QStringLiteral("Could not read file \"%1\"").arg(scriptFile) : readError;

  // The script is read piece by piece in the dialect of the connection it runs on; until the first
  // connection is open, the one of the target's system.
  const SqlDialect targetDialect = dal::SqlDialectOfDriver(RDBMSNameToDriverID(SplitDatabasePath(target).rdbms));
  // A file with no SQL counts as a finished run with a message, not as a failure.
  if (!TextHasSql(text, targetDialect)) {
    st.complete = true;
    return EmptySqlText();
  }

  // Flushes the output on every return, including those from the catch blocks.
  struct FlushAtEnd {
    const ConsoleOutput &o;
    ~FlushAtEnd() {
      if (o.flush) o.flush();
    }
  } flushAtEnd{output};

  try {
    // InitAppPaths can throw SettingsDirError, which the catch below turns into the returned text.
    InitAppPaths();
    dal::ConnectionManager manager;
    manager.loadDriverDefs(SettingsDir() + QStringLiteral("Drivers.ini"));
    manager.loadConnectionDefs(SettingsDir() + QStringLiteral("Connections.ini"));

    dal::ConnectionPtr conn;
    // Closes the connection and opens it on a database path; the error text, empty on success.
    auto connectTo = [&](const QString &path) -> QString {
      if (conn) conn->close();
      const DatabasePath p = SplitDatabasePath(path);
      QString db = p.database;
      // The NO_DB_NAME marker and SQLite targets open the connection without a database name.
      if (db == QLatin1String("NO_DB_NAME") || p.rdbms.compare(QLatin1String("SQLite"), Qt::CaseInsensitive) == 0)
        db.clear();
      dal::DbError err;
      dal::ConnectionPtr c = manager.openConnection(p.connection, db, &err);
      if (!c) {
        const QString msg = NormalizeErrorText(err.message).trimmed();
        return msg.isEmpty() ? QStringLiteral("Could not establish connection \"%1\"").arg(p.connection) : msg;
      }
      conn = std::move(c);
      return QString();
    };

    const QString openError = connectTo(target);
    // If the first connection fails, the run ends incomplete.
    if (!openError.isEmpty()) return openError;

    auto engineOutput = [&output](dal::ScriptOutputKind kind, const QString &line) {
      Emit(kind == dal::ScriptOutputKind::Error ? output.err : output.out, line);
    };
    auto rowsOutput = [&output](QByteArrayView line, bool endOfPage) { EmitRow(output, line, endOfPage); };

    SqlDialect dialect = dal::SqlDialectOfConnection(conn.get());
    CommandTextReader reader(text, dialect);
    QString result;
    QString piece;
    while (reader.next(&piece)) {
      if (TextIsQRVCommand(piece, dialect)) {
        const ParsedCommand pc = ParseCommandLine(piece, dialect);
        // An empty command, a CONNECT with no parameter, or any other command word ends the whole
        // run with complete still false; only CONNECT is carried out.
        if (pc.kind == CommandKind::Empty) return AnswerEmptyCommand();
        if (pc.kind == CommandKind::Connect && pc.parameter().trimmed().isEmpty()) return AnswerNoParameters();
        if (pc.kind != CommandKind::Connect) return AnswerUnknownCommand(pc.commandWord());
        const QString err = connectTo(pc.parameter());
        // The reader switches dialect only after a successful CONNECT, so later pieces are split
        // by the new connection's rules. After a failure the previous dialect stays.
        if (err.isEmpty()) {
          dialect = dal::SqlDialectOfConnection(conn.get());
          reader.setDialect(dialect);
        }
        if (err.isEmpty()) {
          Emit(output.out, QStringLiteral("Successfully connected to \"%1\"").arg(pc.parameter()));
          Emit(output.out, QString());
        } else {
          // The run goes on; the following pieces meet the closed connection.
          result = err;
          st.connectFailed = true;
          Emit(output.err, err);
        }
        continue;
      }
      // Each piece gets a fresh engine that uses the connection current at that point.
      dal::ScriptEngine engine(conn.get(), engineOutput,
                               conn ? dal::DialectOfDriver(conn->driverId()) : dal::ScriptDialect::Generic);
      engine.setRowsOutput(rowsOutput);
      engine.setBackslashEscapes(dialect.backslashEscapes);
      const dal::ScriptEngine::Result r = engine.run(piece);
      // Statement errors are counted across all pieces instead of stopping the run.
      st.statementErrors += r.errors;
    }
    st.complete = true;
    if (conn) conn->close();
    // result is empty unless a CONNECT failed; then it holds the last such error.
    return result;
  } catch (const SettingsDirError &e) {
    return NormalizeErrorText(e.message);
  } catch (const std::exception &e) {
    return NormalizeErrorText(QString::fromLocal8Bit(e.what()));
  }
}

int ConsoleExitCode(const ScriptRunStatus &status) {
  // Returns 2 for a run that did not finish, 1 for a finished run that had errors, and 0
  // otherwise.
  if (!status.complete) return 2;
  return status.hadErrors() ? 1 : 0;
}

bool ConsoleIsInteractive() { return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO); }

int RunConsoleScript(const QStringList &args) {
  // Every argument trimmed, and enough empty ones that a missing argument reads as empty.
  QStringList a;
  for (const QString &s : args) a << s.trimmed();
  // Six empty entries pad the list so that a.at(2) and a.at(3) stay in range: the script file is
  // the third argument and the target the fourth.
  for (int i = 0; i < 6; ++i) a << QString();

  // QCoreApplication keeps references to argc and argv, so they must outlive it, which statics do.
  // An application is created only when none exists, and it is destroyed on return.
  static int argc = 1;
  static char arg0[] = "quorvane";
  static char *argv[] = {arg0, nullptr};
  std::unique_ptr<QCoreApplication> app;
  if (!QCoreApplication::instance()) app = std::make_unique<QCoreApplication>(argc, argv);

  const ConsoleOutput output = StdConsoleOutput();
  ScriptRunStatus status;
  const QString result = DoRunScriptFile(a.at(2), a.at(3), &status, output);
  // A run that did not finish reports its text on standard error. A finished run prints its text
  // on standard output, unless the text is a CONNECT error.
  if (!status.complete)
    Emit(output.err, result);
  else if (!status.connectFailed && !result.isEmpty())  // "Empty SQL text"
    Emit(output.out, result);
  // A failed CONNECT was written to standard error when it happened.
  if (output.flush) output.flush();

  if (ConsoleIsInteractive()) {
    Emit(output.out, QStringLiteral("Press Enter to continue"));
    if (output.flush) output.flush();
    char buf[256];
    // fgets returns a long line in chunks of up to 255 characters, so reading goes on until a
    // chunk ends with the newline or the input ends.
    while (std::fgets(buf, sizeof buf, stdin)) {
      const size_t len = std::strlen(buf);
      if (len > 0 && buf[len - 1] == '\n') break;
    }
  }
  return ConsoleExitCode(status);
}

}  // namespace qrv
