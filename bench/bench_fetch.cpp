// Fetch speed and memory of our drivers against the raw client libraries.
//
//   bench_fetch [rows] [rounds]      (defaults: 1000000 rows, 5 rounds)
//
// Loads a generated result of `rows` rows x (integer, bigint, varchar(20), numeric(12,2), timestamp,
// nullable text) from SQLite, PostgreSQL and MariaDB. Each load runs in a child process of its own,
// alternating between the raw client library (every value read as text from the library's own full
// result: sqlite3_get_table, PQexec, mysql_store_result) and our layer (execute + fetch into a RowSet).
// Prints per driver the median time ratio ours/raw and the median peak-memory ratio ours/raw:
//   PG rows=1000000 time_ratio=1.18 mem_ratio=0.74
// The PostgreSQL and MariaDB servers are those of the tests (servers.env).
#include <libpq-fe.h>
#include <mysql.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTextStream>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "benchsupport.h"
#include "dal/dalutil.h"
#include "dal/driver_mysql.h"
#include "dal/driver_pg.h"
#include "dal/driver_sqlite.h"

using namespace qrv::dal;

using qrvbench::ServerSetting;

namespace {

// A fixed path in the system temp directory, shared by Prepare, which fills it, and by the SQLite
// children, which read it; the file outlives the run, so a later run with the same row count
// reuses it.
QString SqliteFile() { return QDir::temp().filePath(QStringLiteral("qrv_bench_fetch.db")); }

// All three drivers and both sides run this one query, so raw and ours fetch the same six columns
// in the same order.
const char *kSelect = "SELECT i, b, v, n, t, x FROM qrv_bench";

// Kilobytes of a /proc/self/status line.
long StatusKb(const char *key) {
  // Finds the line that begins with the key and reads the number after it; atol skips the tab and
  // spaces and stops at " kB", so "VmHWM:\t  12345 kB" gives 12345. Returns 0 when the file can't
  // be opened or the key is absent.
  FILE *f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  long v = 0;
  const size_t n = std::strlen(key);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, key, n) == 0) v = std::atol(line + n);
  std::fclose(f);
  return v;
}

// Any driver name other than SQLite or PG gets the MySQL connection; on a failed open the error is
// printed and null is returned.
ConnectionPtr OpenOurs(const QString &driver) {
  ConnectionPtr c;
  ConnParams p;
  if (driver == QLatin1String("SQLite")) {
    c = CreateSqliteConnection();
    p.set(QStringLiteral("Database"), SqliteFile());
  } else if (driver == QLatin1String("PG")) {
    c = CreatePgConnection();
    p = qrvbench::ServerParams("QRV_PG");
  } else {
    c = CreateMySqlConnection();
    p = qrvbench::ServerParams("QRV_MY");
  }
  DbError e;
  if (!c->open(p, &e)) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(driver), qPrintable(e.message));
    return nullptr;
  }
  return c;
}

// Creates the table when it does not hold the wanted number of rows.
bool Prepare(const QString &driver, qint64 rows) {
  ConnectionPtr c = OpenOurs(driver);
  if (!c) return false;
  DbError e;
  const QVariant have = QueryValue(*c, QStringLiteral("SELECT count(*) FROM qrv_bench"), &e);
  // A missing table makes the count fail, which leads to a refill as a wrong count does; only an
  // exact match skips the rebuild.
  if (!e.isError() && have.toLongLong() == rows) return true;
  QString fill;
  const QString n = QString::number(rows);
  if (driver == QLatin1String("PG")) {
    fill = QStringLiteral(
               "DROP TABLE IF EXISTS qrv_bench;"
               "CREATE TABLE qrv_bench (i integer, b bigint, v varchar(20), n numeric(12,2), t timestamp, x text);"
               "INSERT INTO qrv_bench SELECT g, g::bigint * 1000003, 'name ' || g, (g % 100000) / 100.0, "
               "timestamp '2020-01-01' + g * interval '1 second', CASE WHEN g % 3 = 0 THEN NULL ELSE 'note ' || g END "
               "FROM generate_series(1, %1) g")
               .arg(n);
  } else if (driver == QLatin1String("MySQL")) {
    // The recursive CTE takes one iteration per row, so the session's iteration limit is raised
    // above the row count before the fill.
    fill = QStringLiteral(
               "SET SESSION max_recursive_iterations = %1 + 10;"
               "DROP TABLE IF EXISTS qrv_bench;"
               "CREATE TABLE qrv_bench (i integer, b bigint, v varchar(20), n numeric(12,2), t timestamp NULL, x text);"
               "INSERT INTO qrv_bench WITH RECURSIVE s(g) AS (SELECT 1 UNION ALL SELECT g + 1 FROM s WHERE g < %1) "
               "SELECT g, g * 1000003, CONCAT('name ', g), (g % 100000) / 100.0, "
               "TIMESTAMP('2020-01-01') + INTERVAL g SECOND, IF(g % 3 = 0, NULL, CONCAT('note ', g)) FROM s")
               .arg(n);
  } else {
    // Each script makes the same values per g: for g = 123456, b = 123456 * 1000003, v = "name
    // 123456", n = 23456 / 100.0 = 234.56, t = g seconds after 2020-01-01, and x is NULL when g %
    // 3 == 0, so a third of the x column is NULL.
    fill = QStringLiteral(
               "DROP TABLE IF EXISTS qrv_bench;"
               "CREATE TABLE qrv_bench (i integer, b bigint, v varchar(20), n numeric(12,2), t timestamp, x text);"
               "INSERT INTO qrv_bench WITH RECURSIVE s(g) AS (SELECT 1 UNION ALL SELECT g + 1 FROM s WHERE g < %1) "
               "SELECT g, g * 1000003, 'name ' || g, (g % 100000) / 100.0, "
               "datetime('2020-01-01', '+' || g || ' seconds'), CASE WHEN g % 3 = 0 THEN NULL ELSE 'note ' || g END "
               "FROM s")
               .arg(n);
  }
  // The fill is several statements in one string, so it goes through ExecAll rather than a
  // single-statement call.
  if (!ExecAll(*c, fill, &e)) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(driver), qPrintable(e.message));
    return false;
  }
  return true;
}

// One load in this process; prints "<ms> <kb>" (time and peak memory above the start).
int Child(const QString &driver, const QString &mode, qint64 expectRows) {
  // Only the raw branches return early; "ours" for any driver, SQLite included, falls through to
  // the code after them.
  const bool raw = mode == QLatin1String("raw");
  qint64 got = 0;
  size_t touched = 0;
  std::chrono::steady_clock::time_point t0;
  long base = 0;
  if (driver == QLatin1String("SQLite")) {
    if (raw) {
      sqlite3 *db = nullptr;
      sqlite3_open_v2(SqliteFile().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
      // The baseline is taken after connecting, so the figure is the peak resident size (VmHWM)
      // minus the size just before the query: what fetching added.
      base = StatusKb("VmRSS:");
      t0 = std::chrono::steady_clock::now();
      char **table = nullptr;
      int nrow = 0, ncol = 0;
      // The table holds (nrow + 1) * ncol pointers, the first row being column names; with nrow =
      // 2 and ncol = 6 the loop reads indexes 6 to 17. NULL values are null pointers and are
      // skipped.
      if (sqlite3_get_table(db, kSelect, &table, &nrow, &ncol, nullptr) != SQLITE_OK) return 2;
      for (int i = ncol; i < (nrow + 1) * ncol; ++i)
        if (table[i]) touched += std::strlen(table[i]);
      got = nrow;
      const auto t1 = std::chrono::steady_clock::now();
      // The time is printed in microseconds; the parent reports only the ratio of the two sides,
      // so the unit cancels out.
      std::printf("%lld %ld\n", qint64(std::chrono::duration_cast<std::chrono::microseconds>(t1 - t0).count()),
                  StatusKb("VmHWM:") - base);
      sqlite3_free_table(table);
      sqlite3_close(db);
      // Exit 3 on a wrong row count, 2 on an open or query failure; the parent treats any non-zero
      // exit as failure.
      return got == expectRows ? 0 : 3;
    }
  } else if (driver == QLatin1String("PG") && raw) {
    const ConnParams p = qrvbench::ServerParams("QRV_PG");
    // A libpq keyword=value connection string built from the same server settings that OpenOurs
    // uses for PG.
    const QByteArray ci = QStringLiteral("host=%1 port=%2 dbname=%3 user=%4 password=%5")
                              .arg(p.value(QStringLiteral("Server")), p.value(QStringLiteral("Port")),
                                   p.value(QStringLiteral("Database")), p.value(QStringLiteral("User_Name")),
                                   p.value(QStringLiteral("Password")))
                              .toUtf8();
    PGconn *c = PQconnectdb(ci.constData());
    if (PQstatus(c) != CONNECTION_OK) return 2;
    base = StatusKb("VmRSS:");
    t0 = std::chrono::steady_clock::now();
    PGresult *r = PQexec(c, kSelect);
    if (PQresultStatus(r) != PGRES_TUPLES_OK) return 2;
    got = PQntuples(r);
    const int nf = PQnfields(r);
    for (int row = 0; row < got; ++row)
      for (int f = 0; f < nf; ++f)
        if (!PQgetisnull(r, row, f)) touched += size_t(PQgetlength(r, row, f)) + (PQgetvalue(r, row, f)[0] != 0);
    const auto t1 = std::chrono::steady_clock::now();
    std::printf("%lld %ld\n", qint64(std::chrono::duration_cast<std::chrono::microseconds>(t1 - t0).count()),
                StatusKb("VmHWM:") - base);
    PQclear(r);
    PQfinish(c);
    return got == expectRows ? 0 : 3;
  } else if (driver == QLatin1String("MySQL") && raw) {
    const ConnParams p = qrvbench::ServerParams("QRV_MY");
    MYSQL *m = mysql_init(nullptr);
    // The client character set is set before connecting, so the server sends text as utf8mb4.
    mysql_optionsv(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    if (!mysql_real_connect(m, p.value(QStringLiteral("Server")).toUtf8().constData(),
                            p.value(QStringLiteral("User_Name")).toUtf8().constData(),
                            p.value(QStringLiteral("Password")).toUtf8().constData(),
                            p.value(QStringLiteral("Database")).toUtf8().constData(),
                            p.value(QStringLiteral("Port")).toUInt(), nullptr, 0))
      return 2;
    base = StatusKb("VmRSS:");
    t0 = std::chrono::steady_clock::now();
    if (mysql_query(m, kSelect) != 0) return 2;
    // mysql_store_result pulls the whole result into client memory before the loop, like the full
    // results of the SQLite and PG raw paths, so peak memory is comparable.
    MYSQL_RES *res = mysql_store_result(m);
    if (!res) return 2;
    const unsigned nf = mysql_num_fields(res);
    while (MYSQL_ROW row = mysql_fetch_row(res)) {
      // Lengths belong to the current row; NULL fields are null pointers in row and are skipped.
      const unsigned long *len = mysql_fetch_lengths(res);
      for (unsigned f = 0; f < nf; ++f)
        if (row[f]) touched += len[f] + (row[f][0] != 0);
      ++got;
    }
    const auto t1 = std::chrono::steady_clock::now();
    std::printf("%lld %ld\n", qint64(std::chrono::duration_cast<std::chrono::microseconds>(t1 - t0).count()),
                StatusKb("VmHWM:") - base);
    mysql_free_result(res);
    mysql_close(m);
    return got == expectRows ? 0 : 3;
  }
  // Ours.
  ConnectionPtr c = OpenOurs(driver);
  if (!c) return 2;
  // Measured after the open, as on the raw sides, so connection setup stays out of both time and
  // memory.
  base = StatusKb("VmRSS:");
  t0 = std::chrono::steady_clock::now();
  DbError e;
  // QueryRows executes and fetches every row into the RowSet; the clock stops right after, with no
  // walk over the values, since they are already converted and stored.
  RowSetPtr rs = QueryRows(*c, QString::fromLatin1(kSelect), &e);
  if (!rs) {
    std::fprintf(stderr, "%s\n", qPrintable(e.message));
    return 2;
  }
  got = rs->rowCount();
  const auto t1 = std::chrono::steady_clock::now();
  std::printf("%lld %ld\n", qint64(std::chrono::duration_cast<std::chrono::microseconds>(t1 - t0).count()),
              StatusKb("VmHWM:") - base);
  (void)touched;
  return got == expectRows ? 0 : 3;
}

// Sorts its own copy; an even count averages the middle two, e.g. {3, 1, 4, 2} gives (2 + 3) / 2 =
// 2.5, and an empty vector gives 0.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  // Child mode: --child <driver> <raw|ours> <rows>; the parent starts this same binary with these
  // arguments for every load.
  if (args.size() >= 5 && args[1] == QLatin1String("--child"))
    return Child(args[2], args[3], args[4].toLongLong());

  // Defaults are 1,000,000 rows and 5 rounds; a non-numeric argument converts to 0.
  const qint64 rows = args.size() > 1 ? args[1].toLongLong() : 1000000;
  const int rounds = args.size() > 2 ? args[2].toInt() : 5;
  int status = 0;
  // Each driver is prepared and measured on its own; a failure marks the exit status as 1 and
  // moves on to the next driver.
  for (const QString driver : {QStringLiteral("SQLite"), QStringLiteral("PG"), QStringLiteral("MySQL")}) {
    const QString shown = driver == QLatin1String("MySQL") ? QStringLiteral("MySQL") : driver;
    if (!Prepare(driver, rows)) {
      std::printf("%s rows=%lld failed to prepare\n", qPrintable(shown), rows);
      status = 1;
      continue;
    }
    std::vector<double> times[2], mems[2];
    bool ok = true;
    for (int r = 0; r < rounds && ok; ++r) {
      // Alternate which side goes first, so that neither always finds warm caches.
      for (int k = 0; k < 2 && ok; ++k) {
        // Round 0 runs raw then ours, round 1 ours then raw, and so on, alternating which side
        // loads first.
        const int side = (r + k) % 2;  // 0 raw, 1 ours
        QProcess p;
        p.start(app.applicationFilePath(), {QStringLiteral("--child"), driver,
                                            side ? QStringLiteral("ours") : QStringLiteral("raw"),
                                            QString::number(rows)});
        p.waitForFinished(-1);
        const QStringList out = QString::fromLatin1(p.readAllStandardOutput()).split(u' ', Qt::SkipEmptyParts);
        // One failed child, wrong count or bad output, ends this driver's remaining rounds and no
        // ratio is printed for it.
        if (p.exitCode() != 0 || out.size() < 2) {
          std::fprintf(stderr, "%s %s child failed (%d): %s\n", qPrintable(driver), side ? "ours" : "raw",
                       p.exitCode(), p.readAllStandardError().constData());
          ok = false;
          break;
        }
        times[side].push_back(out[0].toDouble());
        // The memory growth is held at 1 KiB or more, so a zero or negative reading can't make the
        // ratio divide by zero or change sign.
        mems[side].push_back(std::max(1.0, out[1].toDouble()));
      }
    }
    if (!ok) {
      std::printf("%s rows=%lld failed\n", qPrintable(shown), rows);
      status = 1;
      continue;
    }
    // The ratio of the two medians, not the median of per-round ratios; above 1 means ours was
    // slower or used more memory.
    std::printf("%s rows=%lld time_ratio=%.2f mem_ratio=%.2f\n", qPrintable(shown), rows,
                Median(times[1]) / Median(times[0]), Median(mems[1]) / Median(mems[0]));
    std::fflush(stdout);
  }
  return status;
}
