// A query tab's run from F5 to the grid ready, against the raw client library reading the same rows.
//
//   bench_queryrun [rows]      (default: 1000000 rows of 10 columns)
//
// For SQLite and PostgreSQL (the test server of servers.env) the same SELECT of `rows` rows x 10 columns
// (5 integers, 2 doubles, 3 texts) is read, each reading in a child process of its own:
//   raw   the client library alone: sqlite3_get_table / PQexec, every value held by the library;
//   tab   a real query tab (TfraSQLFrame, offscreen): ExecuteSQL until the run has ended and the grid
//         shows the rows, while a 10 ms timer on the window thread records the longest gap between ticks.
// Printed per system, each figure with its target:
//   SQLite rows=1000000 time_ratio=1.12 (target <= 1.5)
//   SQLite rows=1000000 mem_ratio=0.80 (target <= 2.0)
//   SQLite rows=1000000 ui_max_gap_ms=35 (target <= 100)
#include <libpq-fe.h>
#include <sqlite3.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>

#include "benchsupport.h"
#include "dal/conn_manager.h"
#include "grid/gridframe.h"
#include "library/kxmemo.h"
#include "workspace/sqlframe.h"

using namespace qrv;

using qrvbench::ServerSetting;

namespace {

// The parent and each child compute the same path, which is how a child finds the SQLite file and
// writes its Connections.ini.
QString WorkDir() { return QDir::temp().filePath(QStringLiteral("qrv_bench_queryrun")); }
QString SqliteFile() { return WorkDir() + QStringLiteral("/bench.db"); }
QString PgConnInfo() {
  return QStringLiteral("host=%1 port=%2 dbname=%3 user=%4 password=%5")
      .arg(ServerSetting("QRV_PG_HOST"), ServerSetting("QRV_PG_PORT"), ServerSetting("QRV_PG_DB"),
           ServerSetting("QRV_PG_USER"), ServerSetting("QRV_PG_PASSWORD"));
}
// Both systems get a table with this name and these ten columns, so one statement serves both.
const char *kSelect = "select c1, c2, c3, c4, c5, d1, d2, t1, t2, t3 from qrv_bench_qr";

// Reads a kB figure from the Linux /proc/self/status: the text after the field name, trimmed,
// first word; "VmHWM:   123456 kB" gives 123456. Returns 0 if the file cannot be opened or the
// field is absent.
long StatusKb(const char *field) {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray &line : f.readAll().split('\n'))
    if (line.startsWith(field)) return line.mid(int(strlen(field))).trimmed().split(' ').first().toLong();
  return 0;
}

// --- data ---
bool PrepareSqlite(int rows) {
  QDir().mkpath(WorkDir());
  // Removes the file of an earlier run, since the create table below would fail on an existing
  // table.
  QFile::remove(SqliteFile());
  sqlite3 *db = nullptr;
  if (sqlite3_open(SqliteFile().toUtf8().constData(), &db) != SQLITE_OK) return false;
  // The recursive CTE yields i = 1..rows; for i = 10 a row is 10, 20, 10, 3, -10, 3.33…, 15.0,
  // 'name 10', 12 random hex characters, 'city 10'.
  const QByteArray sql = QStringLiteral(
      "create table qrv_bench_qr(c1 integer, c2 integer, c3 integer, c4 integer, c5 integer, d1 real, d2 real, "
      "t1 text, t2 text, t3 text);"
      "with recursive g(i) as (select 1 union all select i + 1 from g where i < %1) "
      "insert into qrv_bench_qr select i, i * 2, i % 1000, i % 7, -i, i / 3.0, i * 1.5, "
      "'name ' || i, hex(randomblob(6)), 'city ' || (i % 500) from g;").arg(rows).toUtf8();
  const bool ok = sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

// Opens one connection per call and frees the result and the connection on every path; false if
// connecting fails or the status is neither command nor tuples OK.
bool PgExec(const QString &sql) {
  PGconn *c = PQconnectdb(PgConnInfo().toUtf8().constData());
  bool ok = PQstatus(c) == CONNECTION_OK;
  if (ok) {
    PGresult *r = PQexec(c, sql.toUtf8().constData());
    ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    if (!ok) std::fprintf(stderr, "%s\n", PQerrorMessage(c));
    PQclear(r);
  }
  PQfinish(c);
  return ok;
}

bool PreparePg(int rows) {
  // The same values as the SQLite table, except t2, which here is the first 12 characters of the
  // md5 of g.
  return PgExec(QStringLiteral(
      "drop table if exists qrv_bench_qr; create table qrv_bench_qr as select g as c1, g * 2 as c2, g % 1000 as "
      "c3, g % 7 as c4, -g as c5, g / 3.0::float8 as d1, g * 1.5::float8 as d2, ('name ' || g)::text as t1, "
      "substr(md5(g::text), 1, 12) as t2, ('city ' || (g % 500))::text as t3 from generate_series(1, %1) g")
                    .arg(rows));
}

// --- children ---
int RawChild(const QString &system) {
  // Resident memory before the library is opened; the parent subtracts it from the peak, so only
  // what the read added counts.
  const long base = StatusKb("VmRSS:");
  QElapsedTimer t;
  t.start();
  qint64 rows = 0;
  if (system == QLatin1String("SQLite")) {
    sqlite3 *db = nullptr;
    sqlite3_open(SqliteFile().toUtf8().constData(), &db);
    char **table = nullptr;
    int nrow = 0, ncol = 0;
    sqlite3_get_table(db, kSelect, &table, &nrow, &ncol, nullptr);
    rows = nrow;
    // The peak is read while the library still holds every value, before sqlite3_free_table
    // releases them.
    std::printf("time_ms=%lld peak_kb=%ld base_kb=%ld rows=%lld gap_ms=0\n", (long long)t.elapsed(),
                StatusKb("VmHWM:"), base, (long long)rows);
    sqlite3_free_table(table);
    sqlite3_close(db);
  } else {
    PGconn *c = PQconnectdb(PgConnInfo().toUtf8().constData());
    // For PostgreSQL the clock restarts after connecting, so connection time is left out; the
    // SQLite time includes sqlite3_open.
    t.restart();
    PGresult *r = PQexec(c, kSelect);
    rows = PQntuples(r);
    std::printf("time_ms=%lld peak_kb=%ld base_kb=%ld rows=%lld gap_ms=0\n", (long long)t.elapsed(),
                StatusKb("VmHWM:"), base, (long long)rows);
    PQclear(r);
    PQfinish(c);
  }
  return 0;
}

int TabChild(int argc, char **argv, const QString &system) {
  // The offscreen platform lets the child show a real window without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QFile ini(WorkDir() + QStringLiteral("/Connections.ini"));
  ini.open(QIODevice::WriteOnly);
  ini.write(QStringLiteral("[bench_sqlite]\nDriverID=SQLite\nDatabase=%1\n\n"
                           "[bench_pg]\nDriverID=PG\nServer=%2\nPort=%3\nDatabase=%4\nUser_Name=%5\nPassword=%6\n")
                .arg(SqliteFile(), ServerSetting("QRV_PG_HOST"), ServerSetting("QRV_PG_PORT"),
                     ServerSetting("QRV_PG_DB"), ServerSetting("QRV_PG_USER"), ServerSetting("QRV_PG_PASSWORD"))
                .toUtf8());
  ini.close();
  dal::ConnectionManager manager;
  manager.loadConnectionDefs(ini.fileName());
  AppSettings settings;
  settings.queryExecTO = 3600;
  TfraSQLFrame frame(&manager, settings);
  frame.resize(1200, 900);
  frame.show();
  frame.SetDatabase(system == QLatin1String("SQLite") ? QStringLiteral("SQLite > bench_sqlite > main")
                                                      : QStringLiteral("PostgreSQL > bench_pg > ") + ServerSetting("QRV_PG_DB"));
  // Waits in a nested event loop only if the run is still in progress when ExecuteSQL returns, so
  // a run that ended at once does not leave exec() waiting for a runFinished already emitted.
  auto runText = [&](const QString &text) {
    frame.MemoCode()->setPlainText(text);
    QEventLoop loop;
    QObject::connect(&frame, &TfraSQLFrame::runFinished, &loop, &QEventLoop::quit);
    frame.ExecuteSQL();
    if (frame.QueryInProgress()) loop.exec();
  };
  runText(QStringLiteral("select 1"));  // connected, widgets and worker warm
  app.processEvents();
  // Measured after the warm-up run, so the connection, widgets and worker are not counted in the
  // memory figure.
  const long base = StatusKb("VmRSS:");

  QElapsedTimer gapClock;
  qint64 last = 0, maxGap = 0;
  QTimer tick;
  tick.setInterval(10);
  // Each tick records the time since the previous one; a blocked window thread delays ticks, so
  // ticks at 10, 20 and 75 ms give a gap of 55.
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const qint64 now = gapClock.elapsed();
    maxGap = qMax(maxGap, now - last);
    last = now;
  });
  QElapsedTimer t;
  gapClock.start();
  tick.start();
  t.start();
  runText(QString::fromLatin1(kSelect));
  app.processEvents();  // the grid painted with its rows
  const qint64 ms = t.elapsed();
  tick.stop();
  // Also counts the gap from the last tick to the end, so a stall at the very end is not missed.
  maxGap = qMax(maxGap, gapClock.elapsed() - last);
  const QList<TfraGridFrame *> frames = frame.ResultPanel()->Frames();
  // -1 when the result panel has no frame; the parent then reports a row mismatch.
  const qint64 rows = frames.isEmpty() ? -1 : frames.first()->Query().rows()->rowCount();
  std::printf("time_ms=%lld peak_kb=%ld base_kb=%ld rows=%lld gap_ms=%lld\n", (long long)ms, StatusKb("VmHWM:"),
              base, (long long)rows, (long long)maxGap);
  std::fflush(stdout);
  return 0;
}

// Parsed child figures: kb is peak minus base, and ok is set only when a rows= word was read.
struct Figures {
  double ms = 0, kb = 0, gap = 0;
  qint64 rows = 0;
  bool ok = false;
};

// Runs this executable as a child and waits without a time limit, then splits its output on
// whitespace into key=value words, ignoring others; "peak_kb=500000 base_kb=80000" gives kb
// 420000.
Figures RunChild(const QString &self, const QString &kind, const QString &system) {
  QProcess p;
  p.start(self, {QStringLiteral("--child"), kind, system});
  p.waitForFinished(-1);
  Figures f;
  for (const QString &w : QString::fromUtf8(p.readAllStandardOutput()).split(QRegularExpression(QStringLiteral("\\s+")))) {
    const int eq = w.indexOf(u'=');
    if (eq < 0) continue;
    const QString k = w.left(eq);
    const double v = w.mid(eq + 1).toDouble();
    if (k == QLatin1String("time_ms")) f.ms = v;
    if (k == QLatin1String("peak_kb")) f.kb += v;
    if (k == QLatin1String("base_kb")) f.kb -= v;
    if (k == QLatin1String("rows")) f.rows = qint64(v), f.ok = true;
    if (k == QLatin1String("gap_ms")) f.gap = v;
  }
  return f;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc >= 4 && QByteArray(argv[1]) == "--child") {
    const QString kind = QString::fromLatin1(argv[2]), system = QString::fromLatin1(argv[3]);
    // Any kind other than "raw" runs the tab child.
    return kind == QLatin1String("raw") ? RawChild(system) : TabChild(argc, argv, system);
  }
  QCoreApplication app(argc, argv);
  const int rows = argc > 1 ? atoi(argv[1]) : 1000000;
  const QString self = QCoreApplication::applicationFilePath();
  QStringList systems;
  // A system is measured only if its table was prepared; PostgreSQL also needs a configured port.
  if (PrepareSqlite(rows)) systems << QStringLiteral("SQLite");
  if (!ServerSetting("QRV_PG_PORT").isEmpty() && PreparePg(rows)) systems << QStringLiteral("PostgreSQL");
  int failures = 0;
  for (const QString &s : systems) {
    // Best of two rounds each, raw and tab alternating.
    Figures raw, tab;
    for (int round = 0; round < 2; ++round) {
      const Figures r = RunChild(self, QStringLiteral("raw"), s);
      const Figures q = RunChild(self, QStringLiteral("tab"), s);
      // Keeps the fastest round per kind; its memory and gap figures come from that same round.
      if (!raw.ok || r.ms < raw.ms) raw = r;
      if (!tab.ok || q.ms < tab.ms) tab = q;
    }
    // Only the tab's row count is checked against rows; the raw child just has to report some
    // count.
    if (!raw.ok || !tab.ok || tab.rows != rows) {
      std::printf("%s rows=%d FAILED raw_rows=%lld tab_rows=%lld\n", qPrintable(s), rows, (long long)raw.rows,
                  (long long)tab.rows);
      ++failures;
      continue;
    }
    // qMax(1.0, …) keeps the ratios finite when the raw read took under 1 ms or added no memory.
    const double timeRatio = tab.ms / qMax(1.0, raw.ms), memRatio = tab.kb / qMax(1.0, raw.kb);
    std::printf("%s rows=%d time_ratio=%.2f (tab %.0f ms, raw %.0f ms) (target <= 1.5)\n", qPrintable(s), rows,
                timeRatio, tab.ms, raw.ms);
    std::printf("%s rows=%d mem_ratio=%.2f (tab %.0f MiB, raw %.0f MiB) (target <= 2.0)\n", qPrintable(s), rows,
                memRatio, tab.kb / 1024, raw.kb / 1024);
    std::printf("%s rows=%d ui_max_gap_ms=%.0f (target <= 100)\n", qPrintable(s), rows, tab.gap);
  }
  if (systems.contains(QStringLiteral("PostgreSQL"))) PgExec(QStringLiteral("drop table if exists qrv_bench_qr"));
  QFile::remove(SqliteFile());
  // Exit status 1 if any system failed; a system skipped in preparation is not counted as a
  // failure.
  return failures ? 1 : 0;
}
