// The console runner printing a large SELECT to a file, against each system's own command-line client
// printing the same table to a file: PostgreSQL (psql), MariaDB (mysql --table) and SQLite
// (sqlite3 -column). Wall time and peak memory of the child processes, best of the rounds, as ratios.
//
//   bench_console [rows] [rounds]
//
// Needs the test servers (scripts/test-servers.sh start) and the clients psql, mysql and sqlite3. The
// program is build/bin/quorvane, started with a settings directory of its own.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// The parent's environment is copied into every child's environment list in Run.
extern char **environ;

#include "benchsupport.h"

using qrvbench::ServerSetting;

namespace {

using Clock = std::chrono::steady_clock;

// ok is true only when the child exits normally with status 0. seconds is wall time from spawn to
// reap, and maxRssKb is ru_maxrss as reported by wait4.
struct RunStats {
  bool ok = false;
  double seconds = 0;
  long maxRssKb = 0;
};

// Runs a program with standard input from inFile (or /dev/null), standard output to outFile and standard
// error to errFile, extra environment entries added; waits and reports its time and peak memory.
RunStats Run(const QStringList &cmd, const QString &inFile, const QString &outFile, const QString &errFile,
             const QStringList &extraEnv) {
  // On any spawn or wait failure the result keeps ok false and seconds 0.
  RunStats st;
  std::vector<std::string> args;
  // The strings are owned by args and envStore. The char* arrays point into them, so those vectors
  // must not grow after the pointers are taken.
  for (const QString &a : cmd) args.push_back(a.toStdString());
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  // Both argv and envp must end with a null pointer for posix_spawnp.
  argv.push_back(nullptr);
  std::vector<std::string> envStore;
  // The child environment is the parent's entries followed by extraEnv, so an extra entry is added
  // beside any existing entry of the same name instead of replacing it.
  for (char **e = environ; *e; ++e) envStore.emplace_back(*e);
  for (const QString &e : extraEnv) envStore.push_back(e.toStdString());
  std::vector<char *> envp;
  for (std::string &e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  // These actions reopen descriptors 0, 1 and 2 in the child before the program starts, so the
  // parent's own streams stay untouched.
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // An empty inFile means /dev/null, so a client reads end-of-input instead of waiting on a
  // terminal.
  const std::string in = inFile.isEmpty() ? std::string("/dev/null") : inFile.toStdString();
  const std::string out = outFile.toStdString(), err = errFile.toStdString();
  posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
  // Output and error files are truncated, so each file holds only the latest run.
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  // The clock starts before the spawn, so the wall time includes process start-up.
  const auto t0 = Clock::now();
  // posix_spawnp searches PATH for argv[0], which lets bare client names such as "psql" work.
  const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return st;
  int status = 0;
  struct rusage ru {};
  // wait4 blocks until this child ends and fills ru with that child's resource usage.
  if (wait4(pid, &status, 0, &ru) < 0) return st;
  st.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  st.maxRssKb = ru.ru_maxrss;
  // A child killed by a signal, or one that exits non-zero, counts as a failed run.
  st.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return st;
}

// Counts '\n' bytes in 1 MiB chunks and returns -1 when the file cannot be opened. A last line
// without a newline is not counted, so "a\nb" gives 1.
qsizetype CountLines(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return -1;
  qsizetype n = 0;
  while (!f.atEnd()) {
    const QByteArray chunk = f.read(1 << 20);
    n += chunk.count('\n');
  }
  return n;
}

struct Comparison {
  QString system;
  QString client;
  QStringList clientCmd;    // reads the SELECT from standard input
  QStringList clientEnv;
  QString target;           // database path for our program
  // Only printed beside the wall-time ratio; the memory ratio is printed with a fixed target of
  // 1.0.
  double timeTarget;
};

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  // Defaults to 500,000 rows and 3 rounds. The round count is clamped to at least 1.
  const int rows = argc > 1 ? std::atoi(argv[1]) : 500000;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  // The program is located relative to this benchmark's own directory, one level up and then
  // bin/quorvane.
  const QString program = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../bin/quorvane"));
  if (!QFileInfo(program).isExecutable()) {
    std::fprintf(stderr, "program not found: %s\n", qPrintable(program));
    return 2;
  }
  QTemporaryDir dir;
  // ourEnv later sets XDG_CONFIG_HOME to dir, so this folder sits under the config home the
  // program is started with.
  const QString settings = dir.path() + QStringLiteral("/Quorvane 64bit/");
  QDir().mkpath(settings);
  const QString pgHost = ServerSetting("QRV_PG_HOST"), pgPort = ServerSetting("QRV_PG_PORT"),
                pgUser = ServerSetting("QRV_PG_USER"), pgPass = ServerSetting("QRV_PG_PASSWORD"),
                pgDb = ServerSetting("QRV_PG_DB");
  const QString myHost = ServerSetting("QRV_MY_HOST"), myPort = ServerSetting("QRV_MY_PORT"),
                myUser = ServerSetting("QRV_MY_USER"), myPass = ServerSetting("QRV_MY_PASSWORD"),
                myDb = ServerSetting("QRV_MY_DB");
  const QString liteDb = dir.path() + QStringLiteral("/bench.db");
  {
    // The section names pg, my and lite reappear as the middle step of the targets such as
    // "PostgreSQL > pg > db", and the SQLite entry points at the temporary bench.db.
    QFile ini(settings + QStringLiteral("Connections.ini"));
    ini.open(QIODevice::WriteOnly);
    QTextStream(&ini) << "[pg]\nDriverID=PG\nServer=" << pgHost << "\nPort=" << pgPort << "\nDatabase=" << pgDb
                      << "\nUser_Name=" << pgUser << "\nPassword=" << pgPass << "\n\n"
                      << "[my]\nDriverID=MySQL\nServer=" << myHost << "\nPort=" << myPort << "\nDatabase=" << myDb
                      << "\nUser_Name=" << myUser << "\nPassword=" << myPass << "\n\n"
                      << "[lite]\nDriverID=SQLite\nDatabase=" << liteDb << "\n";
  }
  // Writes text as UTF-8 to a file of that name in dir and returns its path. Reusing a name
  // overwrites the earlier file, so setup.sql holds only the current system's SQL.
  auto writeFile = [&](const QString &name, const QString &text) {
    const QString path = dir.path() + u'/' + name;
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text.toUtf8());
    return path;
  };
  // psql and mysql read these variables for the password, so it never appears on a command line.
  const QString pgEnv = QStringLiteral("PGPASSWORD=") + pgPass;
  const QString myEnv = QStringLiteral("MYSQL_PWD=") + myPass;
  // -X skips the user's psqlrc and -q suppresses informational messages, so only the query output
  // reaches the file.
  const QStringList psql = {QStringLiteral("psql"), QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-h"), pgHost,
                            QStringLiteral("-p"), pgPort, QStringLiteral("-U"), pgUser, QStringLiteral("-d"), pgDb};
  const QStringList mysql = {QStringLiteral("mysql"), QStringLiteral("-h"), myHost, QStringLiteral("-P"), myPort,
                             QStringLiteral("-u"), myUser, myDb};
  const QStringList sqlite = {QStringLiteral("sqlite3"), liteDb};

  // The same table on each system: an integer, a text and a fractional number per row.
  const QString n = QString::number(rows);
  const QString err = dir.path() + QStringLiteral("/setup.err");
  const QString devNull = QStringLiteral("/dev/null");
  // Each system builds the same rows with its own row generator: generate_series on PostgreSQL,
  // the seq_1_to_N table on MariaDB and a recursive query on SQLite. The SQLite file is new in
  // dir, so it needs no DROP.
  struct Setup {
    const char *what;
    QStringList cmd;
    QString sql;
    QString env;
  } setups[] = {
      {"PostgreSQL", psql,
       QStringLiteral("DROP TABLE IF EXISTS bench_console; CREATE TABLE bench_console AS SELECT g AS id, "
                      "'name ' || g AS name, g * 1.5 AS amount FROM generate_series(1, %1) g;").arg(n),
       pgEnv},
      {"MariaDB", mysql,
       QStringLiteral("DROP TABLE IF EXISTS bench_console; CREATE TABLE bench_console (id INT PRIMARY KEY, "
                      "name VARCHAR(40), amount DOUBLE); INSERT INTO bench_console SELECT seq, CONCAT('name ', seq), "
                      "seq * 1.5 FROM seq_1_to_%1;").arg(n),
       myEnv},
      {"SQLite", sqlite,
       QStringLiteral("CREATE TABLE bench_console AS WITH RECURSIVE s(g) AS (SELECT 1 UNION ALL SELECT g + 1 "
                      "FROM s WHERE g < %1) SELECT g AS id, 'name ' || g AS name, g * 1.5 AS amount FROM s;").arg(n),
       QString()},
  };
  // Any failed setup stops the benchmark with status 2 before anything is timed.
  for (const Setup &s : setups) {
    const RunStats st = Run(s.cmd, writeFile(QStringLiteral("setup.sql"), s.sql), devNull, err,
                            s.env.isEmpty() ? QStringList() : QStringList{s.env});
    if (!st.ok) {
      std::fprintf(stderr, "%s: the table could not be made (is the server up? scripts/test-servers.sh start)\n", s.what);
      return 2;
    }
  }

  // The same query file is fed to each client on standard input and to our program through
  // -scriptfile.
  const QString select = writeFile(QStringLiteral("select.sql"), QStringLiteral("SELECT id, name, amount FROM bench_console;\n"));
  const Comparison comparisons[] = {
      {QStringLiteral("PostgreSQL"), QStringLiteral("psql"), psql, {pgEnv}, QStringLiteral("PostgreSQL > pg > ") + pgDb, 1.0},
      {QStringLiteral("MariaDB"), QStringLiteral("mysql --table"), mysql + QStringList{QStringLiteral("--table")}, {myEnv},
       QStringLiteral("MySQL > my > ") + myDb, 1.0},
      {QStringLiteral("SQLite"), QStringLiteral("sqlite3 -column"),
       QStringList{QStringLiteral("sqlite3"), QStringLiteral("-column"), liteDb}, {}, QStringLiteral("SQLite > lite > main"), 1.5},
  };
  const QString ours = dir.path() + QStringLiteral("/ours.txt");
  const QString theirs = dir.path() + QStringLiteral("/theirs.txt");
  const QString runErr = dir.path() + QStringLiteral("/run.err");
  const QStringList ourEnv = {QStringLiteral("XDG_CONFIG_HOME=") + dir.path()};
  std::printf("%d rows, best of %d rounds, output to files\n", rows, rounds);
  int failures = 0;
  for (const Comparison &c : comparisons) {
    // Seconds start at 1e9 so the first round's time replaces them. Time keeps the best round
    // while memory keeps the highest peak of all rounds.
    RunStats bestOurs{false, 1e9, 0}, bestTheirs{false, 1e9, 0};
    qsizetype ourLines = 0, theirLines = 0;
    for (int r = 0; r < rounds; ++r) {  // alternating, so both meet the same state of the machine
      const RunStats a = Run({program, QStringLiteral("-scriptfile"), select, c.target}, QString(), ours, runErr, ourEnv);
      const RunStats b = Run(c.clientCmd, select, theirs, runErr, c.clientEnv);
      // A failed run counts as one failure and stops this system's rounds.
      if (!a.ok || !b.ok) {
        std::fprintf(stderr, "%s: a run failed (ours %d, theirs %d)\n", qPrintable(c.system), a.ok, b.ok);
        ++failures;
        break;
      }
      bestOurs.seconds = std::min(bestOurs.seconds, a.seconds);
      bestOurs.maxRssKb = std::max(bestOurs.maxRssKb, a.maxRssKb);
      bestTheirs.seconds = std::min(bestTheirs.seconds, b.seconds);
      bestTheirs.maxRssKb = std::max(bestTheirs.maxRssKb, b.maxRssKb);
      // Counted after every round, so the check below uses the files of the last completed round.
      ourLines = CountLines(ours);
      theirLines = CountLines(theirs);
    }
    // Each client's output must hold at least one line per row; anything shorter counts as a
    // failure and the system gets no ratios.
    if (ourLines < rows || theirLines < rows) {
      std::fprintf(stderr, "%s: too few lines written (ours %lld, theirs %lld)\n", qPrintable(c.system),
                   static_cast<long long>(ourLines), static_cast<long long>(theirLines));
      ++failures;
      continue;
    }
    // A ratio above 1 means our program took longer than the client. No MISSED flag is printed for
    // these figures.
    std::printf("%-10s wall time  quorvane / %-15s %5.2f  (%.2f s / %.2f s; target <= %.1f)\n", qPrintable(c.system),
                qPrintable(c.client), bestOurs.seconds / bestTheirs.seconds, bestOurs.seconds, bestTheirs.seconds,
                c.timeTarget);
    std::printf("%-10s peak memory quorvane / %-15s %5.2f  (%.0f MiB / %.0f MiB; target <= 1.0)\n", qPrintable(c.system),
                qPrintable(c.client), double(bestOurs.maxRssKb) / double(bestTheirs.maxRssKb),
                bestOurs.maxRssKb / 1024.0, bestTheirs.maxRssKb / 1024.0);
  }
  // Drops the server tables afterwards, ignoring the results. The SQLite table goes with the
  // temporary directory.
  Run(psql + QStringList{QStringLiteral("-c"), QStringLiteral("DROP TABLE IF EXISTS bench_console")}, QString(), devNull, err,
      {pgEnv});
  Run(mysql + QStringList{QStringLiteral("-e"), QStringLiteral("DROP TABLE IF EXISTS bench_console")}, QString(), devNull,
      err, {myEnv});
  // Returns status 1 if any comparison failed, and 0 otherwise.
  return failures ? 1 : 0;
}
