// The table copy behind cross-connection references, 1,000,000 rows PostgreSQL -> PostgreSQL,
// PostgreSQL -> SQLite, MariaDB -> PostgreSQL and PostgreSQL -> MariaDB, and 100,000 rows PostgreSQL -> Firebird. Each copy
// is set against the raw work it cannot avoid, measured in the same run: reading the source with its
// native client library plus loading the same rows into the destination with its native fast path
// (COPY, a prepared insert in one transaction; for Firebird a prepared insert run per row through the
// client library, in one transaction). Memory: the process's peak while copying 1,000,000 rows against
// 100,000 rows (Firebird: 100,000 against 10,000).
//   target: copy time <= 1.5 x (raw fetch + raw load); peak memory 1M / 100k (100k / 10k) <= 1.2
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <ibase.h>
#include <libpq-fe.h>
#include <mysql.h>
#include <sqlite3.h>

#include "benchsupport.h"
#include "dal/bulkcopy.h"
#include "dal/dalutil.h"
#include "dal/driver_firebird.h"
#include "dal/driver_mysql.h"
#include "dal/driver_pg.h"
#include "dal/driver_sqlite.h"

using namespace qrv::dal;

namespace {

constexpr int kBig = 1000000, kSmall = 100000;

QString S(const char *k) { return qrvbench::ServerSetting(k); }

// Takes ownership of the connection and hands it back opened; any failure prints the driver's
// message and ends the whole benchmark with status 1, so callers never see a closed connection.
ConnectionPtr Open(ConnectionPtr c, const ConnParams &p) {
  DbError err;
  if (!c->open(p, &err)) {
    std::fprintf(stderr, "cannot open: %s\n", qPrintable(err.message));
    std::exit(1);
  }
  return c;
}

// Runs the SQL through ExecAll and exits on the first error, printing the statement with the
// message; setup and cleanup steps therefore either succeed or stop the run.
void Exec(Connection &c, const QString &sql) {
  DbError err;
  if (!ExecAll(c, sql, &err)) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(sql), qPrintable(err.message));
    std::exit(1);
  }
}

// Peak resident memory since the last reset, in kB.
long PeakKb() {
  // Reads the kernel's per-process status file; the VmHWM line looks like "VmHWM:    123456 kB",
  // and the code takes the first token after the label, giving 123456.
  QFile f(QStringLiteral("/proc/self/status"));
  // Without a readable status file the peak is reported as 0, which Report and the Firebird figure
  // clamp to 1 before dividing.
  if (!f.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray &line : f.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLong();
  return 0;
}
void ResetPeak() {
  // Writing to clear_refs asks the kernel to restart the VmHWM high-water mark; if the file cannot
  // be opened nothing happens and the peak only keeps growing.
  QFile f(QStringLiteral("/proc/self/clear_refs"));
  if (f.open(QIODevice::WriteOnly)) f.write("5");
}

// --- native baselines -------------------------------------------------------------------------------------

PGconn *PgNative() {
  const QByteArray ci = QStringLiteral("host=%1 port=%2 dbname=%3 user=%4 password=%5")
                            .arg(S("QRV_PG_HOST"), S("QRV_PG_PORT"), S("QRV_PG_DB"), S("QRV_PG_USER"), S("QRV_PG_PASSWORD"))
                            .toUtf8();
  PGconn *c = PQconnectdb(ci.constData());
  // A failed connection ends the run with status 1 and no message, unlike Open.
  if (PQstatus(c) != CONNECTION_OK) std::exit(1);
  return c;
}

// Every value of the table read with libpq in single-row mode; returns milliseconds.
qint64 PgRawFetch(const char *table) {
  PGconn *c = PgNative();
  QElapsedTimer t;
  t.start();
  // Single-row mode must be switched on right after the query is sent and before the first
  // PQgetResult; each result then carries one row, so client memory stays flat instead of holding
  // the whole table.
  PQsendQuery(c, QByteArray("SELECT * FROM ").append(table).constData());
  PQsetSingleRowMode(c);
  size_t bytes = 0;
  // PQgetResult returns one result per row, then a final zero-row result, then null, which ends
  // the loop.
  while (PGresult *r = PQgetResult(c)) {
    for (int i = 0; i < PQntuples(r); ++i)
      for (int j = 0; j < PQnfields(r); ++j) bytes += size_t(PQgetlength(r, i, j)) + (PQgetvalue(r, i, j)[0] != 0);
    PQclear(r);
  }
  const qint64 ms = t.elapsed();
  PQfinish(c);
  // Both branches yield ms; bytes only feeds this expression, so the summing loop has a use.
  return bytes ? ms : ms;
}

qint64 MyRawFetch(const char *table) {
  MYSQL *m = mysql_init(nullptr);
  if (!mysql_real_connect(m, S("QRV_MY_HOST").toUtf8().constData(), S("QRV_MY_USER").toUtf8().constData(),
                          S("QRV_MY_PASSWORD").toUtf8().constData(), S("QRV_MY_DB").toUtf8().constData(),
                          S("QRV_MY_PORT").toUInt(), nullptr, 0))
    std::exit(1);
  QElapsedTimer t;
  t.start();
  const QByteArray q = QByteArray("SELECT * FROM ").append(table);
  mysql_real_query(m, q.constData(), q.size());
  // mysql_use_result streams rows from the server one at a time, unlike mysql_store_result, which
  // would fetch the whole table into client memory first.
  MYSQL_RES *res = mysql_use_result(m);
  size_t bytes = 0;
  while (MYSQL_ROW row = mysql_fetch_row(res)) {
    unsigned long *len = mysql_fetch_lengths(res);
    for (unsigned i = 0; i < mysql_num_fields(res); ++i) bytes += len[i] + (row[i] != nullptr);
  }
  mysql_free_result(res);
  const qint64 ms = t.elapsed();
  mysql_close(m);
  return bytes ? ms : ms;
}

// The rows every source holds: id, name, amount, tag.
QByteArray Name(int i) { return QByteArray("name ") + QByteArray::number(i); }
// Mirrors the SQL lpad(to_hex(i * 2654435761), 32, 'x') used for the source tables, so the raw
// loads write the same values the copies do; up to i = 1,000,000 the product stays under 2^52, so
// at most 13 hex digits and the 'x' padding is always present.
QByteArray Tag(int i) { return QByteArray::number(quint64(i) * 2654435761u, 16).rightJustified(32, 'x'); }

// COPY of the same rows into a session table of a fresh connection; milliseconds of the load alone.
qint64 PgRawLoad(int n) {
  QByteArray text;
  // About 64 bytes per text line is reserved up front, so building 1,000,000 lines does not
  // reallocate repeatedly.
  text.reserve(qsizetype(n) * 64);
  for (int i = 1; i <= n; ++i)
    text += QByteArray::number(i) + '\t' + Name(i) + '\t' + QByteArray::number(i * 1.5, 'g', 17) + '\t' + Tag(i) + '\n';
  PGconn *c = PgNative();
  // A temporary table lives only in this session and disappears at PQfinish, so no cleanup is
  // needed; the text is built before the timer starts, so only the load is measured.
  PQclear(PQexec(c, "CREATE TEMPORARY TABLE raw_load (id BIGINT NOT NULL PRIMARY KEY, name TEXT, amount DOUBLE PRECISION, tag TEXT)"));
  QElapsedTimer t;
  t.start();
  PQclear(PQexec(c, "COPY raw_load (id, name, amount, tag) FROM STDIN"));
  // Sends the buffer in 1 MiB (1,048,576-byte) pieces; the last piece is whatever remains, and the
  // cast to int is safe because no piece exceeds 1 MiB.
  for (qsizetype off = 0; off < text.size(); off += 1 << 20)
    PQputCopyData(c, text.constData() + off, int(std::min<qsizetype>(1 << 20, text.size() - off)));
  PQputCopyEnd(c, nullptr);
  while (PGresult *r = PQgetResult(c)) PQclear(r);
  const qint64 ms = t.elapsed();
  PQfinish(c);
  return ms;
}

qint64 SqliteRawLoad(const QString &file, int n) {
  sqlite3 *db = nullptr;
  // Opens the same file that the SQLite destination of the copies used; the temporary table keeps
  // the raw load out of that file's schema.
  sqlite3_open(file.toUtf8().constData(), &db);
  sqlite3_exec(db, "CREATE TEMP TABLE raw_load (id INTEGER NOT NULL PRIMARY KEY, name TEXT, amount REAL, tag TEXT)",
               nullptr, nullptr, nullptr);
  // Index 0 is unused so row i maps to slot i; the strings are built before the timer and must
  // outlive every sqlite3_step, because they are bound with SQLITE_STATIC and are not copied.
  std::vector<QByteArray> names(size_t(n) + 1), tags(size_t(n) + 1);
  for (int i = 1; i <= n; ++i) names[size_t(i)] = Name(i), tags[size_t(i)] = Tag(i);
  QElapsedTimer t;
  t.start();
  // One explicit transaction around all inserts; the single COMMIT is inside the timed span.
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt *st = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO raw_load (id, name, amount, tag) VALUES (?, ?, ?, ?)", -1, &st, nullptr);
  for (int i = 1; i <= n; ++i) {
    sqlite3_bind_int64(st, 1, i);
    sqlite3_bind_text(st, 2, names[size_t(i)].constData(), int(names[size_t(i)].size()), SQLITE_STATIC);
    sqlite3_bind_double(st, 3, i * 1.5);
    sqlite3_bind_text(st, 4, tags[size_t(i)].constData(), int(tags[size_t(i)].size()), SQLITE_STATIC);
    sqlite3_step(st);
    // Reset lets the same prepared statement run again for the next row; the old bindings are
    // simply overwritten.
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  const qint64 ms = t.elapsed();
  sqlite3_close(db);
  return ms;
}

// The same rows inserted into MariaDB with the client library alone: one prepared INSERT executed with
// arrays of 1,000 rows of values (the server's bulk execution), in one transaction; milliseconds of the
// load alone.
qint64 MyRawLoad(int n) {
  MYSQL *m = mysql_init(nullptr);
  // Sets utf8mb4 before connecting, so the session uses that character set from the start.
  mysql_optionsv(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  if (!mysql_real_connect(m, S("QRV_MY_HOST").toUtf8().constData(), S("QRV_MY_USER").toUtf8().constData(),
                          S("QRV_MY_PASSWORD").toUtf8().constData(), S("QRV_MY_DB").toUtf8().constData(),
                          S("QRV_MY_PORT").toUInt(), nullptr, 0))
    std::exit(1);
  mysql_query(m, "CREATE TEMPORARY TABLE raw_load (id BIGINT NOT NULL PRIMARY KEY, name LONGTEXT, amount DOUBLE, "
                 "tag LONGTEXT)");
  std::vector<QByteArray> names(size_t(n) + 1), tags(size_t(n) + 1);
  for (int i = 1; i <= n; ++i) names[size_t(i)] = Name(i), tags[size_t(i)] = Tag(i);
  constexpr unsigned kArray = 1000;
  // Column-wise arrays of kArray entries, reused for every batch; for the string columns np holds
  // pointers into names and tags, and nl and tl hold their lengths.
  std::vector<long long> ids(kArray);
  std::vector<double> amounts(kArray);
  std::vector<char *> np(kArray), tp(kArray);
  std::vector<unsigned long> nl(kArray), tl(kArray);
  QElapsedTimer t;
  t.start();
  mysql_query(m, "START TRANSACTION");
  MYSQL_STMT *st = mysql_stmt_init(m);
  const char *sql = "INSERT INTO raw_load (id, name, amount, tag) VALUES (?, ?, ?, ?)";
  if (mysql_stmt_prepare(st, sql, static_cast<unsigned long>(std::strlen(sql)))) std::exit(1);
  for (int from = 1; from <= n; from += int(kArray)) {
    // The last batch may be short: n = 2,500 gives batches of 1,000, 1,000 and 500; n = 1,000,000
    // gives 1,000 full ones.
    unsigned rows = unsigned(std::min(n - from + 1, int(kArray)));
    for (unsigned j = 0; j < rows; ++j) {
      const size_t i = size_t(from) + j;
      ids[j] = qint64(i);
      amounts[j] = double(i) * 1.5;
      np[j] = names[i].data();
      nl[j] = static_cast<unsigned long>(names[i].size());
      tp[j] = tags[i].data();
      tl[j] = static_cast<unsigned long>(tags[i].size());
    }
    // Zero-initialising the binds leaves is_null and the other fields unset; with an array size
    // set, each buffer is read as an array of rows values rather than a single value.
    MYSQL_BIND b[4] = {};
    b[0].buffer_type = MYSQL_TYPE_LONGLONG;
    b[0].buffer = ids.data();
    b[1].buffer_type = b[3].buffer_type = MYSQL_TYPE_STRING;
    b[1].buffer = np.data();
    b[1].length = nl.data();
    b[2].buffer_type = MYSQL_TYPE_DOUBLE;
    b[2].buffer = amounts.data();
    b[3].buffer = tp.data();
    b[3].length = tl.data();
    // STMT_ATTR_ARRAY_SIZE is MariaDB Connector/C's array binding: one execute sends rows rows; it
    // is set before binding because the batch size can change on the last batch.
    mysql_stmt_attr_set(st, STMT_ATTR_ARRAY_SIZE, &rows);
    if (mysql_stmt_bind_param(st, b) || mysql_stmt_execute(st)) std::exit(1);
  }
  mysql_stmt_close(st);
  mysql_query(m, "COMMIT");
  const qint64 ms = t.elapsed();
  mysql_close(m);
  return ms;
}

// The same rows inserted into Firebird with the client library alone: one prepared INSERT executed per
// row with its values bound, in one transaction; milliseconds of the load alone.
qint64 FbRawLoad(int n) {
  QByteArray dpb;
  // Each DPB entry is a tag byte, a one-byte length and the value, so every value must be at most
  // 255 bytes.
  auto add = [&](char tag, const QByteArray &v) {
    dpb.append(tag);
    dpb.append(char(v.size()));
    dpb.append(v);
  };
  dpb.append(char(isc_dpb_version1));
  add(isc_dpb_user_name, S("QRV_FB_USER").toUtf8());
  add(isc_dpb_password, S("QRV_FB_PASSWORD").toUtf8());
  add(isc_dpb_lc_ctype, "UTF8");
  // Firebird's "host/port:database" form of the connection target.
  const QByteArray target = (S("QRV_FB_HOST") + u'/' + S("QRV_FB_PORT") + u':' + S("QRV_FB_DB")).toUtf8();
  ISC_STATUS_ARRAY st;
  isc_db_handle db = 0;
  if (isc_attach_database(st, 0, target.constData(), &db, short(dpb.size()), dpb.constData())) std::exit(1);
  // Runs one statement in its own transaction and commits it, so the CREATE TABLE is committed
  // before the timed insert transaction uses it; errors are not checked here.
  auto immediate = [&](const char *sql) {
    isc_tr_handle tr = 0;
    isc_start_transaction(st, &tr, 1, &db, 0, nullptr);
    isc_dsql_execute_immediate(st, &db, &tr, 0, sql, SQL_DIALECT_V6, nullptr);
    isc_commit_transaction(st, &tr);
  };
  // A real table, not a temporary one, so it is dropped at the end of the function.
  immediate("CREATE TABLE RAW_LOAD (ID BIGINT NOT NULL PRIMARY KEY, NAME VARCHAR(40), AMOUNT DOUBLE PRECISION, "
            "TAG VARCHAR(40))");
  std::vector<QByteArray> names(size_t(n) + 1), tags(size_t(n) + 1);
  for (int i = 1; i <= n; ++i) names[size_t(i)] = Name(i), tags[size_t(i)] = Tag(i);

  QElapsedTimer t;
  t.start();
  isc_tr_handle tr = 0;
  isc_start_transaction(st, &tr, 1, &db, 0, nullptr);
  isc_stmt_handle stmt = 0;
  isc_dsql_allocate_statement(st, &db, &stmt);
  if (isc_dsql_prepare(st, &tr, &stmt, 0, "INSERT INTO RAW_LOAD (ID, NAME, AMOUNT, TAG) VALUES (?, ?, ?, ?)",
                       SQL_DIALECT_V6, nullptr))
    std::exit(1);
  // calloc zeroes the descriptor for 4 parameters; describe_bind then fills it from the prepared
  // INSERT before the types below are overwritten.
  XSQLDA *in = static_cast<XSQLDA *>(std::calloc(1, XSQLDA_LENGTH(4)));
  in->version = SQLDA_VERSION1;
  in->sqln = 4;
  isc_dsql_describe_bind(st, &stmt, SQLDA_VERSION1, in);
  ISC_INT64 id = 0;
  double amount = 0;
  short nulls[4] = {0, 0, 0, 0};
  // Every parameter gets an indicator that stays 0, so no value is ever sent as NULL.
  for (int k = 0; k < 4; ++k) in->sqlvar[k].sqlind = &nulls[k];
  // The low bit of sqltype marks the parameter as nullable, which makes the client read sqlind.
  in->sqlvar[0].sqltype = SQL_INT64 | 1;
  in->sqlvar[0].sqldata = reinterpret_cast<char *>(&id);
  in->sqlvar[2].sqltype = SQL_DOUBLE | 1;
  in->sqlvar[2].sqldata = reinterpret_cast<char *>(&amount);
  // SQL_TEXT takes its length from sqllen, so the pointer and length are updated each row; names
  // and tags are at most 32 bytes, well within a short.
  in->sqlvar[1].sqltype = in->sqlvar[3].sqltype = SQL_TEXT | 1;
  for (int i = 1; i <= n; ++i) {
    id = i;
    amount = i * 1.5;
    in->sqlvar[1].sqldata = names[size_t(i)].data();
    in->sqlvar[1].sqllen = short(names[size_t(i)].size());
    in->sqlvar[3].sqldata = tags[size_t(i)].data();
    in->sqlvar[3].sqllen = short(tags[size_t(i)].size());
    if (isc_dsql_execute(st, &tr, &stmt, SQLDA_VERSION1, in)) std::exit(1);
  }
  // DSQL_drop releases the statement handle itself; statement cleanup and commit are both inside
  // the timed span, but freeing the descriptor is not.
  isc_dsql_free_statement(st, &stmt, DSQL_drop);
  isc_commit_transaction(st, &tr);
  const qint64 ms = t.elapsed();
  std::free(in);
  immediate("DROP TABLE RAW_LOAD");
  isc_detach_database(st, &db);
  return ms;
}

// --- the copy ---------------------------------------------------------------------------------------------

struct CopyRun {
  // Wall time of the BulkCopy call alone, in milliseconds.
  qint64 ms = 0;
  // VmHWM read right after the copy, in kB.
  long peakKb = 0;
};

CopyRun Copy(Connection &src, const QString &table, Connection &dst, const QString &dest) {
  BulkCopyOptions opt;
  // The key lookup runs before the peak reset and the timer start, so it is counted in neither.
  opt.keyColumns = BulkSourcePrimaryKey(src, QString(), table);
  DbError err;
  ResetPeak();
  QElapsedTimer t;
  t.start();
  if (!BulkCopy(src, BulkSourceSql(src, QString(), table), dst, dest, opt, &err)) {
    std::fprintf(stderr, "copy failed: %s\n", qPrintable(err.message));
    std::exit(1);
  }
  // The peak is sampled before the DROP, which keeps the drop out of the memory figure.
  CopyRun r{t.elapsed(), PeakKb()};
  // Removing dest means the next run with the same name starts without that table.
  Exec(dst, QStringLiteral("DROP TABLE ") + dest);
  return r;
}

void ReportTime(const char *what, qint64 copyMs, qint64 fetchMs, qint64 loadMs) {
  // The baseline is raw fetch plus raw load; fetch 400 ms and load 600 ms give 1,000 ms, so a copy
  // of 1,400 ms prints 1.40 ok and one of 1,600 ms prints 1.60 MISSED.
  const double base = double(fetchMs + loadMs);
  std::printf("%-22s time ratio %.2f (copy %lld ms / raw fetch %lld ms + raw load %lld ms), target <= 1.50 %s\n", what,
              copyMs / base, static_cast<long long>(copyMs), static_cast<long long>(fetchMs),
              static_cast<long long>(loadMs), copyMs <= 1.5 * base ? "ok" : "MISSED");
  std::fflush(stdout);
}

void Report(const char *what, qint64 copyMs, qint64 fetchMs, qint64 loadMs, const CopyRun &small, const CopyRun &big) {
  ReportTime(what, copyMs, fetchMs, loadMs);
  // The small peak is clamped to at least 1 kB so a 0 from PeakKb cannot divide by zero; 120,000
  // kB over 100,000 kB gives 1.20, which still passes.
  const double mem = double(big.peakKb) / double(std::max(1L, small.peakKb));
  std::printf("%-22s peak memory ratio 1M/100k %.2f (%ld kB / %ld kB), target <= 1.20 %s\n", what, mem, big.peakKb,
              small.peakKb, mem <= 1.2 ? "ok" : "MISSED");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  ConnectionPtr pg = Open(CreatePgConnection(), qrvbench::ServerParams("QRV_PG"));
  // A second connection to the same PostgreSQL server, so the PostgreSQL-to-PostgreSQL copy reads
  // and writes on separate sessions.
  ConnectionPtr pgDst = Open(CreatePgConnection(), qrvbench::ServerParams("QRV_PG"));
  ConnectionPtr my = Open(CreateMySqlConnection(), qrvbench::ServerParams("QRV_MY"));
  ConnParams lp;
  const QString liteFile = dir.filePath(QStringLiteral("dst.db"));
  lp.set(QStringLiteral("Database"), liteFile);
  ConnectionPtr lite = Open(CreateSqliteConnection(), lp);
  ConnectionPtr fb = Open(CreateFirebirdConnection(QStringLiteral("FB")), qrvbench::ServerParams("QRV_FB"));
  // Firebird's source: names that fit a VARCHAR(40), so that the copy and the raw load write the same
  // table.
  const QString fbSrc = QStringLiteral("qrv_bench_fbsrc");
  Exec(*pg, QStringLiteral("DROP TABLE IF EXISTS %1").arg(fbSrc));
  Exec(*pg, QStringLiteral("CREATE TABLE %1 (id BIGINT NOT NULL PRIMARY KEY, name VARCHAR(40), amount DOUBLE PRECISION, "
                           "tag VARCHAR(40))").arg(fbSrc));
  // The same id, name, amount and tag formulas as Name and Tag, for 100,000 rows.
  Exec(*pg, QStringLiteral("INSERT INTO %1 SELECT i, 'name ' || i, i * 1.5, lpad(to_hex(i::bigint * 2654435761), 32, 'x') "
                           "FROM generate_series(1, %2) i").arg(fbSrc).arg(kSmall));
  const QString fbSrcSmall = fbSrc + QStringLiteral("_10k");
  Exec(*pg, QStringLiteral("DROP TABLE IF EXISTS %1").arg(fbSrcSmall));
  // The Firebird small run uses the first 10,000 rows of the 100,000-row table.
  Exec(*pg, QStringLiteral("CREATE TABLE %1 AS SELECT * FROM %2 WHERE id <= %3").arg(fbSrcSmall, fbSrc).arg(kSmall / 10));

  for (int n : {kSmall, kBig}) {
    const QString t = QStringLiteral("qrv_bench_src_%1").arg(n);
    Exec(*pg, QStringLiteral("DROP TABLE IF EXISTS %1").arg(t));
    Exec(*pg, QStringLiteral("CREATE TABLE %1 (id BIGINT NOT NULL PRIMARY KEY, name TEXT, amount DOUBLE PRECISION, tag TEXT)").arg(t));
    Exec(*pg, QStringLiteral("INSERT INTO %1 SELECT i, 'name ' || i, i * 1.5, lpad(to_hex(i::bigint * 2654435761), 32, 'x') "
                             "FROM generate_series(1, %2) i").arg(t).arg(n));
    Exec(*my, QStringLiteral("DROP TABLE IF EXISTS %1").arg(t));
    Exec(*my, QStringLiteral("CREATE TABLE %1 (id BIGINT NOT NULL PRIMARY KEY, name VARCHAR(40), amount DOUBLE, tag VARCHAR(40))").arg(t));
    // seq_1_to_N is MariaDB's sequence engine table, giving the ids 1 to n.
    Exec(*my, QStringLiteral("INSERT INTO %1 SELECT seq, CONCAT('name ', seq), seq * 1.5, LPAD(HEX(seq * 2654435761), 32, 'x') "
                             "FROM seq_1_to_%2").arg(t).arg(n));
  }
  const QString small = QStringLiteral("qrv_bench_src_%1").arg(kSmall), big = QStringLiteral("qrv_bench_src_%1").arg(kBig);
  const QByteArray bigName = big.toUtf8();

  // The copies first, so that no buffer of a baseline lifts the peak they are measured by (the peak is
  // reset before each copy where the system allows it, and only grows otherwise: small before big).
  const CopyRun pgPgS = Copy(*pg, small, *pgDst, QStringLiteral("t_qrv_bench"));
  const CopyRun pgPgB = Copy(*pg, big, *pgDst, QStringLiteral("t_qrv_bench"));
  const CopyRun pgLiteS = Copy(*pg, small, *lite, QStringLiteral("t_qrv_bench"));
  const CopyRun pgLiteB = Copy(*pg, big, *lite, QStringLiteral("t_qrv_bench"));
  const CopyRun myPgS = Copy(*my, small, *pgDst, QStringLiteral("t_qrv_bench"));
  const CopyRun myPgB = Copy(*my, big, *pgDst, QStringLiteral("t_qrv_bench"));
  const CopyRun pgMyS = Copy(*pg, small, *my, QStringLiteral("t_qrv_bench"));
  const CopyRun pgMyB = Copy(*pg, big, *my, QStringLiteral("t_qrv_bench"));
  const CopyRun pgFbS = Copy(*pg, fbSrcSmall, *fb, QStringLiteral("T_QRV_BENCH"));
  const CopyRun pgFb = Copy(*pg, fbSrc, *fb, QStringLiteral("T_QRV_BENCH"));
  // Both fetch baselines read the 1,000,000-row PostgreSQL and MariaDB source tables, after all
  // copies have finished.
  const qint64 pgFetch = PgRawFetch(bigName.constData()), myFetch = MyRawFetch(bigName.constData());
  // pgLoad serves both destinations that are PostgreSQL; the MariaDB load runs later, inside its
  // own report call.
  const qint64 pgLoad = PgRawLoad(kBig), liteLoad = SqliteRawLoad(liteFile, kBig);
  Report("PostgreSQL -> PostgreSQL", pgPgB.ms, pgFetch, pgLoad, pgPgS, pgPgB);
  Report("PostgreSQL -> SQLite", pgLiteB.ms, pgFetch, liteLoad, pgLiteS, pgLiteB);
  Report("MariaDB -> PostgreSQL", myPgB.ms, myFetch, pgLoad, myPgS, myPgB);
  Report("PostgreSQL -> MariaDB", pgMyB.ms, pgFetch, MyRawLoad(kBig), pgMyS, pgMyB);
  const QByteArray fbSrcName = fbSrc.toUtf8();
  // Firebird's baseline is 100,000 rows on both sides: fetching fbSrc from PostgreSQL and
  // FbRawLoad(kSmall).
  ReportTime("PostgreSQL -> Firebird", pgFb.ms, PgRawFetch(fbSrcName.constData()), FbRawLoad(kSmall));
  const double fbMem = double(pgFb.peakKb) / double(std::max(1L, pgFbS.peakKb));
  std::printf("%-22s peak memory ratio 100k/10k %.2f (%ld kB / %ld kB), target <= 1.20 %s\n", "PostgreSQL -> Firebird",
              fbMem, pgFb.peakKb, pgFbS.peakKb, fbMem <= 1.2 ? "ok" : "MISSED");
  Exec(*pg, QStringLiteral("DROP TABLE IF EXISTS %1").arg(fbSrc));
  Exec(*pg, QStringLiteral("DROP TABLE IF EXISTS %1").arg(fbSrcSmall));
  // The PostgreSQL and MariaDB source tables share names, so each name is dropped on both servers.
  for (const QString &t : {small, big}) {
    Exec(*pg, QStringLiteral("DROP TABLE IF EXISTS %1").arg(t));
    Exec(*my, QStringLiteral("DROP TABLE IF EXISTS %1").arg(t));
  }
  return 0;
}
