// The console run as a user meets it: the real program started as a child process with a settings
// directory of its own.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <vector>

#include "core/consolerunner.h"
#include "dal/drivers.h"
#include "testsupport.h"

namespace {

// Turns a UTF-8 literal into a QString. Every literal in these tests passes through it, the macro
// below included.
QString Q(const char *s) { return QString::fromUtf8(s); }

// What one run of the child left behind. exitCode stays -1 unless the child ended normally, so a
// crash or a kill also fails any exit-code check. finished is false only when the two-minute guard
// in run ran out.
struct RunResult {
  int exitCode = -1;
  QString out;
  QString err;
  bool finished = false;
};

class ConsoleRunTest : public ::testing::Test {
 protected:
  // Builds the settings folder the child is expected to use: run points XDG_CONFIG_HOME at dir,
  // and settings is the folder below it. The trailing slash lets file names be appended directly,
  // as for Connections.ini.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    settings = dir.path() + Q("/Quorvane 64bit/");
    ASSERT_TRUE(QDir().mkpath(settings));
    // The second database holds a table the first one does not have.
    qrv::dal::DbError err;
    // two.db is filled here through the program's own driver layer before any child starts, so a
    // run that finds the marker table must be connected to the second section.
    auto c = qrv::dal::CreateDriverConnection(Q("SQLite"), &err);
    ASSERT_TRUE(c);
    qrv::dal::ConnParams p;
    p.set(Q("Database"), dir.path() + Q("/two.db"));
    ASSERT_TRUE(c->open(p, &err)) << err.message.toStdString();
    for (const char *sql : {"CREATE TABLE marker (name TEXT)", "INSERT INTO marker VALUES ('in two')"})
      ASSERT_TRUE(c->execute(Q(sql), &err)) << err.message.toStdString();
    // The connection is closed before any child opens the same file.
    c->close();

    using qrvtest::ServerEnv;
    // Four sections: local and second are SQLite files in dir (%1 fills both paths), while pg and
    // my take their server settings from the environment. A run target names driver, section and
    // database, as in "SQLite > local > main".
    const QString ini = QStringLiteral(
                            "[local]\nDriverID=SQLite\nDatabase=%1/one.db\n\n"
                            "[second]\nDriverID=SQLite\nDatabase=%1/two.db\n\n"
                            "[pg]\nDriverID=PG\nServer=%2\nPort=%3\nDatabase=postgres\nUser_Name=%4\nPassword=%5\n\n")
                            .arg(dir.path(), ServerEnv("QRV_PG_HOST"), ServerEnv("QRV_PG_PORT"),
                                 ServerEnv("QRV_PG_USER"), ServerEnv("QRV_PG_PASSWORD")) +
                        QStringLiteral("[my]\nDriverID=MySQL\nServer=%1\nPort=%2\nDatabase=%3\nUser_Name=%4\nPassword=%5\n")
                            .arg(ServerEnv("QRV_MY_HOST"), ServerEnv("QRV_MY_PORT"), ServerEnv("QRV_MY_DB"),
                                 ServerEnv("QRV_MY_USER"), ServerEnv("QRV_MY_PASSWORD"));
    // Written as UTF-8 into the settings folder. The QFile closes when SetUp returns, so the file
    // is complete before a test starts a child.
    QFile f(settings + Q("Connections.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(ini.toUtf8());
  }

  // Each call writes a new numbered file (script1.sql, script2.sql, ...), so a test with several
  // scripts never overwrites one it has already passed as an argument. EXPECT_TRUE is used because
  // GoogleTest's ASSERT macros only work in functions returning void.
  QString writeScript(const QString &text) {
    const QString path = dir.path() + QStringLiteral("/script%1.sql").arg(++scripts);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
    return path;
  }

  // Runs the program with the arguments after its path, standard input closed. With keepStdinOpen, standard
  // input is a pipe that is never written or closed, so a run that waited for a line would never end.
  RunResult run(const QStringList &args, bool keepStdinOpen = false) {
    RunResult r;
    const QString exe = qrvtest::BinDir() + Q("/quorvane");
    EXPECT_TRUE(QFileInfo(exe).isExecutable()) << exe.toStdString();
    QProcess p;
    // The child gets a copy of this process's environment with its config home moved to dir and
    // both display variables removed. It therefore finds only the test's settings and no display
    // to show a window on.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(Q("XDG_CONFIG_HOME"), dir.path());
    env.remove(Q("DISPLAY"));
    env.remove(Q("WAYLAND_DISPLAY"));
    p.setProcessEnvironment(env);
    p.start(exe, args);
    EXPECT_TRUE(p.waitForStarted()) << p.errorString().toStdString();
    // Closing the write channel gives the child end-of-file on standard input at once.
    if (!keepStdinOpen) p.closeWriteChannel();
    r.finished = p.waitForFinished(120000);  // a guard against a hang, not a measure of speed
    if (!r.finished) {
      // A killed child is waited for again, so its exit status and the output it wrote can still
      // be read.
      p.kill();
      p.waitForFinished();
    }
    // After a crash or a kill, Qt's exit code carries no meaning, so -1 is recorded instead.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    // Both streams are read only after the child has ended, and they are kept apart so that tests
    // can tell which stream a message went to.
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
  }

  // The argument list is -scriptfile, then the script's path, then the target.
  RunResult runScript(const QString &script, const QString &target = Q("SQLite > local > main"),
                      bool keepStdinOpen = false) {
    return run({Q("-scriptfile"), writeScript(script), target}, keepStdinOpen);
  }

  // Removed with everything in it when the fixture is destroyed, so each test starts from an empty
  // folder.
  QTemporaryDir dir;
  QString settings;
  // Numbers the script files that writeScript creates.
  int scripts = 0;
};

// ASSERT stops the test when the run did not end, because the outputs of a killed run are partial.
// A wrong exit code prints both streams. No output may contain the Enter prompt, which shows that
// the run never stopped to wait for a key.
#define EXPECT_RUN(r, code)                                                                                  \
  do {                                                                                                      \
    ASSERT_TRUE((r).finished) << "the run did not end";                                                     \
    EXPECT_EQ((r).exitCode, code) << "stdout:\n" << (r).out.toStdString() << "\nstderr:\n" << (r).err.toStdString(); \
    EXPECT_FALSE((r).out.contains(Q("Press Enter to continue")));                                           \
  } while (0)

TEST_F(ConsoleRunTest, RunsStatementsWithoutWindowLocalFilesOrWaiting) {
  // Windows line ends, a comment line, and a string holding both ';' and '--'; the string must
  // neither end the statement nor start a comment. Standard input stays open, so a run that waited
  // for Enter would hit the guard and fail the finished check.
  const RunResult r = runScript(Q("-- a table\r\nCREATE TABLE t (id INTEGER, name TEXT);\r\n"
                                  "INSERT INTO t VALUES (1, 'one; -- not a comment');\r\n"
                                  "SELECT id, name FROM t;\r\n"),
                                Q("SQLite > local > main"), /*keepStdinOpen=*/true);
  EXPECT_RUN(r, 0);
  EXPECT_TRUE(r.out.contains(Q("id | name"))) << r.out.toStdString();
  // The id column is right-aligned to the width of its header "id", which gives " 1".
  EXPECT_TRUE(r.out.contains(Q(" 1 | one; -- not a comment"))) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(Q("1 rows selected.")));
  EXPECT_TRUE(r.err.trimmed().isEmpty()) << r.err.toStdString();
  // Only the definitions file the test wrote: no local database and no settings file.
  EXPECT_EQ(QDir(settings).entryList(QDir::Files), QStringList{Q("Connections.ini")});
}

TEST_F(ConsoleRunTest, ConnectSwitchesToASecondDatabase) {
  // The third part of an SQLite target does not pick the file; the section's Database key does, so
  // the marker table of two.db is found under "ignored". The PostgreSQL step uses the pg section
  // with the database name from the environment.
  const RunResult r = runScript(Q("SELECT 'first' AS f;\n{$CMD CONNECT \"SQLite > second > ignored\"}\n"
                                  "SELECT name FROM marker;\n"
                                  "{$CMD CONNECT \"PostgreSQL > pg > ") +
                                qrvtest::ServerEnv("QRV_PG_DB") +
                                Q("\"}\nSELECT current_database() AS db;"));
  EXPECT_RUN(r, 0);
  EXPECT_TRUE(r.out.contains(Q("Successfully connected to \"SQLite > second > ignored\""))) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(Q("in two"))) << r.out.toStdString();
  // current_database() is the only column, so its value prints on a line of its own.
  EXPECT_TRUE(r.out.contains(Q("\n") + qrvtest::ServerEnv("QRV_PG_DB") + Q("\n")))
      << "the PostgreSQL test server must be reachable\n"
      << r.out.toStdString() << r.err.toStdString();
}

TEST_F(ConsoleRunTest, AFailedConnectIsReportedAndTheRunGoesOn) {
  const RunResult r = runScript(Q("{$CMD CONNECT \"SQLite > nosuch > x\"}\nSELECT 'lost' AS a;\n"
                                  "{$CMD CONNECT \"SQLite > local > x\"}\nSELECT 'back' AS b;"));
  // Exit code 1: errors were reported, but the script ran to its end. After the failed CONNECT the
  // next statement reports Not connected, so the earlier connection is not kept. The later CONNECT
  // makes the run usable again.
  EXPECT_RUN(r, 1);
  EXPECT_TRUE(r.err.contains(Q("nosuch"))) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(Q("Not connected"))) << r.err.toStdString();
  EXPECT_TRUE(r.out.contains(Q("back"))) << r.out.toStdString();
}

TEST_F(ConsoleRunTest, AFailedStatementIsReportedAndTheRunGoesOn) {
  const RunResult r = runScript(Q("SELECT * FROM missing_table;\nSELECT 'after' AS a;"));
  // The error goes to standard error only, and the statement after it still runs.
  EXPECT_RUN(r, 1);
  EXPECT_TRUE(r.err.contains(Q("no such table"))) << r.err.toStdString();
  EXPECT_FALSE(r.out.contains(Q("no such table")));
  EXPECT_TRUE(r.out.contains(Q("after")));
}

// Runs that end early: the message goes to standard error and the exit code is 2.
TEST_F(ConsoleRunTest, RunsThatEndEarly) {
  // Each case runs 'before' first, so the check on its output proves that the run ended at the
  // command and not at start.
  const struct {
    const char *name;
    const char *script;  // nullptr: no script file argument
    const char *message;
  } cases[] = {
      {"disconnect", "SELECT 'before' AS a;\n{$CMD DISCONNECT}\nSELECT 'not reached' AS b;",
       "Unknow command: \"DISCONNECT\""},
      {"shellexec", "SELECT 'before' AS a;\n{$CMD SHELLEXEC /bin/true}\nSELECT 'not reached' AS b;",
       "Unknow command: \"SHELLEXEC\""},
      {"empty command", "SELECT 'before' AS a;\n{$CMD  }\nSELECT 'not reached' AS b;", "Empty command"},
      {"connect without parameter", "SELECT 'before' AS a;\n{$CMD CONNECT}\nSELECT 'not reached' AS b;",
       "No parameters supplied"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case writes its own script file through the fixture's counter.
    const RunResult r = runScript(Q(c.script));
    EXPECT_RUN(r, 2);
    EXPECT_TRUE(r.err.contains(Q(c.message))) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(Q("before"))) << r.out.toStdString();
    EXPECT_FALSE(r.out.contains(Q("not reached"))) << r.out.toStdString();
  }
}

TEST_F(ConsoleRunTest, RunsThatCannotStart) {
  // The missing path holds a space, and the expected message quotes it whole.
  const QString missing = dir.path() + Q("/nothing here.sql");
  const QString ok = writeScript(Q("SELECT 1;"));
  // These argument lists go to run unchanged, so "no file name" passes -scriptfile alone and "no
  // target" passes no connection.
  const struct {
    const char *name;
    QStringList args;
    QString message;
  } cases[] = {
      {"no file name", {Q("-scriptfile")}, Q("Empty file name is not allowed")},
      {"blank file name", {Q("-scriptfile"), Q("  "), Q("SQLite > local > main")}, Q("Empty file name is not allowed")},
      {"missing file", {Q("-scriptfile"), missing, Q("SQLite > local > main")},
       QStringLiteral("File \"%1\" not found").arg(missing)},
      {"unknown connection", {Q("-scriptfile"), ok, Q("SQLite > nosuch > main")}, Q("nosuch")},
      {"no target", {Q("-scriptfile"), ok}, Q("not found")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = run(c.args);
    EXPECT_RUN(r, 2);
    EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
  }
}

// Command text inside a string is SQL: the statement runs and no CONNECT happens (the table of the second
// database stays out of reach).
TEST_F(ConsoleRunTest, CommandTextInsideAStringIsNotRun) {
  // The command text lies inside a string literal, so the connection stays on local. The second
  // query then fails with no such table, which gives exit code 1.
  const RunResult r = runScript(Q("SELECT 'see {$CMD CONNECT \"SQLite > second > x\"} here' AS c;\n"
                                  "SELECT name FROM marker;"));
  EXPECT_RUN(r, 1);
  EXPECT_TRUE(r.out.contains(Q("see {$CMD CONNECT \"SQLite > second > x\"} here"))) << r.out.toStdString();
  EXPECT_FALSE(r.out.contains(Q("Successfully connected"))) << r.out.toStdString();
  EXPECT_TRUE(r.err.contains(Q("no such table"))) << r.err.toStdString();
}

// SQL after a command line on the same line runs as written, strings and all.
TEST_F(ConsoleRunTest, SqlAfterACommandLineOnItsLine) {
  // After each CONNECT, the rest of its line is a statement. '--x' and 'a;b' check that strings
  // keep their comment and separator characters.
  const RunResult r = runScript(Q("{$CMD CONNECT \"SQLite > second > x\"} SELECT '--x' || name AS c FROM marker;\n"
                                  "{$CMD CONNECT \"SQLite > local > x\"} SELECT 'a;b' AS d;"));
  EXPECT_RUN(r, 0);
  EXPECT_TRUE(r.out.contains(Q("--xin two"))) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(Q("a;b"))) << r.out.toStdString();
}

// On MariaDB a backslash escapes a quote: the rest of the string is no comment.
TEST_F(ConsoleRunTest, MariaDbStringsKeepTheirEscapedQuotes) {
  // The C++ escape makes the SQL text 'It\'s ...'. The '#' line is a comment, so only the two
  // results print.
  const RunResult r = runScript(Q("SELECT 'It\\'s -- not a comment' AS v;\n# it's a comment\nSELECT 2 AS w;"),
                                Q("MySQL > my > ") + qrvtest::ServerEnv("QRV_MY_DB"));
  EXPECT_RUN(r, 0);
  EXPECT_TRUE(r.out.contains(Q("It's -- not a comment"))) << r.out.toStdString() << r.err.toStdString();
  EXPECT_TRUE(r.out.contains(Q("\n2\n"))) << r.out.toStdString();
}

// Rows go out in pages through one buffer: every row reaches the file, and the text filter of console
// lines still applies to them.
TEST_F(ConsoleRunTest, ManyPagesOfRowsReachTheOutput) {
  // The recursive query yields 1050 rows, and each t value starts with a bracketed prefix that the
  // console filter removes. The failing second statement sets exit code 1 and shows that output
  // goes on after the pages.
  const RunResult r = runScript(Q("WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 1050) "
                                  "SELECT n, '[FireDAC]row ' || n AS t FROM c;\nSELECT * FROM missing_table;"));
  EXPECT_RUN(r, 1);
  const QStringList lines = r.out.split(u'\n');
  qsizetype headers = 0;
  // A page header starts with the padded n column and ends with the t column. 1050 rows at 100 per
  // page give 10 full pages and one of 50, so 11 headers.
  for (const QString &l : lines) headers += l.startsWith(Q("n ")) && l.endsWith(Q("| t"));
  EXPECT_EQ(headers, 11) << "one header per page of 100 rows";
  EXPECT_TRUE(lines.contains(Q("1050 | row 1050"))) << r.out.right(300).toStdString();
  // Widths are set per page. The first page's widest n is 100, three digits, so 1 prints as "  1",
  // while 1050 on the last page needs four.
  EXPECT_TRUE(lines.contains(Q("  1 | row 1"))) << r.out.left(300).toStdString();
  EXPECT_TRUE(r.out.contains(Q("1050 rows selected.")));
  EXPECT_FALSE(r.out.contains(Q("[FireDAC]")));
  EXPECT_TRUE(r.err.contains(Q("no such table"))) << r.err.toStdString();
}

TEST_F(ConsoleRunTest, AFileOfCommentsOnlyIsAnEmptyScript) {
  // The script holds only comments, so the run ends with Empty SQL text and exit 0, even though
  // the target names a connection that gives exit code 2 in RunsThatCannotStart. The command
  // inside the block comment is not run.
  const RunResult r = runScript(Q("-- nothing to do\r\n/* {$CMD CONNECT \"x > y > z\"}\r\n */\r\n"),
                                Q("SQLite > nosuch > main"));
  EXPECT_RUN(r, 0);
  EXPECT_TRUE(r.out.contains(Q("Empty SQL text"))) << r.out.toStdString();
}

}  // namespace
