// Memory table on 1,000,000 rows x 6 mixed columns: fill, sort, a full local-SQL scan against the same
// query on a native SQLite table, and save/load in each storage format. Prints times, memory per row and
// the local-SQL / native scan ratio (target <= 2.0).
#include <sqlite3.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <random>

#include "benchsupport.h"
#include "dal/localsql.h"
#include "dal/memtable.h"
#include "dal/storage_formats.h"

using namespace qrv::dal;
using qrvbench::BestMs;
using qrvbench::Fld;
using qrvbench::Ms;

namespace {

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  // Row count from the first argument, default 1,000,000; atoi gives 0 for non-numeric text and
  // std::max lifts that and any negative to 1, so the per-row divisions below never divide by
  // zero.
  const int n = argc > 1 ? std::max(1, atoi(argv[1])) : 1000000;
  std::printf("bench_memtable: %d rows x 6 columns\n", n);

  // The six columns in the order the appends address them by index 0 to 5; each row appends one
  // value per column, then endRow closes it.
  auto src = std::make_shared<RowSet>(FieldDefs{Fld("id", FieldType::Integer), Fld("name", FieldType::WideString),
                                                Fld("amount", FieldType::FMTBcd), Fld("score", FieldType::Float),
                                                Fld("created", FieldType::DateTime), Fld("flag", FieldType::Boolean)});
  // A fixed seed builds the same rows on every run, so sort, scan and match counts compare from
  // run to run.
  std::mt19937 rng(42);
  const char letters[] = "abcdefghijklmnopqrstuvwxyz";
  const double tBuild = Ms([&] {
    src->reserve(n);
    char buf[64];
    for (int i = 0; i < n; ++i) {
      src->appendInt(0, i);
      // Names of 6 to 15 letters (rng() % 10 is 0..9); buf is not NUL-terminated, so the length is
      // passed explicitly.
      int len = 6 + int(rng() % 10);
      for (int k = 0; k < len; ++k) buf[k] = letters[rng() % 26];
      // Every 50th name and every 7th flag are null, so nulls go through the fill, sorts, scan and
      // storage formats.
      if (i % 50 == 0) src->appendNull(1);
      else src->appendUtf8(1, buf, len);
      // Amounts go in as text such as "12345.07": up to 99999 with two decimals.
      len = std::snprintf(buf, sizeof buf, "%d.%02d", int(rng() % 100000), int(rng() % 100));
      src->appendUtf8(2, buf, len);
      src->appendDouble(3, double(rng()) / 1e5);
      // The day stops at 28, so every month and day pair is a real date.
      len = std::snprintf(buf, sizeof buf, "2024-%02d-%02d %02d:%02d:%02d", int(rng() % 12 + 1), int(rng() % 28 + 1),
                          int(rng() % 24), int(rng() % 60), int(rng() % 60));
      src->appendUtf8(4, buf, len);
      if (i % 7 == 0) src->appendNull(5);
      else src->appendInt(5, rng() & 1);
      src->endRow();
    }
  });
  std::printf("%-34s %9.1f ms\n", "build fetched rows", tBuild);

  MemTable t;
  std::printf("%-34s %9.1f ms\n", "fill by copy", Ms([&] { t.copyFrom(*src); }));
  MemTable cursor2;
  std::printf("%-34s %9.3f ms\n", "fill as second cursor", Ms([&] { cursor2.setRows(src); }));
  // Memory is measured on t, the copy, before any sort; the second figure shows what the three
  // sorts left behind.
  std::printf("%-34s %9.1f bytes\n", "memory per row", double(t.memoryUsed()) / n);

  std::printf("%-34s %9.1f ms\n", "sort \"name:A;amount:D\"",
              Ms([&] { t.setIndexFieldNames(QStringLiteral("name:A;amount:D")); }));
  std::printf("%-34s %9.1f ms\n", "sort \"score:D\"", Ms([&] { t.setIndexFieldNames(QStringLiteral("score:D")); }));
  std::printf("%-34s %9.1f ms\n", "sort \"id:D\"", Ms([&] { t.setIndexFieldNames(QStringLiteral("id:D")); }));
  std::printf("%-34s %9.1f bytes\n", "memory per row (sorted)", double(t.memoryUsed()) / n);
  // An empty field list resets the sort before t is registered for local SQL.
  t.setIndexFieldNames(QString());

  // Local SQL scan against a native table with the same rows.
  LocalSql sql;
  QString err;
  // Opening or registering the table is the only early exit, with status 1 and the message in err.
  if (!sql.open(&err) || !sql.registerTable(QStringLiteral("t"), t, &err)) {
    std::printf("local SQL failed: %s\n", qPrintable(err));
    return 1;
  }
  // The leading wildcard makes the query test every name; %1 becomes the table name, t or n.
  const QString q = QStringLiteral("SELECT count(*) FROM %1 WHERE name LIKE '%x%'");
  qint64 cLocal = 0, cNative = 0;
  // Each scan keeps its best of three; the copy runs once in between, so t and n hold the same
  // rows and both match counts should agree.
  const double tLocal = BestMs(3, [&] { cLocal = sql.scalar(q.arg("t")).toLongLong(); });
  const double tCopy = Ms([&] {
    // INSERT ... SELECT * fills n by position, so its six columns follow t's field order.
    sql.exec(QStringLiteral("CREATE TABLE n(id INTEGER, name TEXT, amount NUMERIC, score REAL, created TEXT, flag INTEGER);"
                            "INSERT INTO n SELECT * FROM t;"),
             &err);
  });
  const double tNative = BestMs(3, [&] { cNative = sql.scalar(q.arg("n")).toLongLong(); });
  std::printf("%-34s %9.1f ms (%lld matches)\n", "local SQL scan (LIKE '%x%')", tLocal, cLocal);
  std::printf("%-34s %9.1f ms\n", "copy into a native table", tCopy);
  std::printf("%-34s %9.1f ms (%lld matches)\n", "native table scan", tNative, cNative);
  std::printf("%-34s %9.2f (target <= 2.0)\n", "ratio local / native", tLocal / tNative);
  const double tWin = Ms([&] {
    sql.query(QStringLiteral("SELECT rowid + 1 AS Id, row_number() OVER (ORDER BY \"score\" DESC) AS R FROM t"), &err);
  });
  std::printf("%-34s %9.1f ms\n", "row_number() over a sort", tWin);

  QTemporaryDir dir;
  // Every format writes to the same path, which overwrites the previous file; the size is read
  // before loading.
  for (StorageFormat f : {StorageFormat::Json, StorageFormat::Xml, StorageFormat::Binary}) {
    const char *name = f == StorageFormat::Json ? "JSON" : f == StorageFormat::Xml ? "XML" : "binary";
    const QString path = dir.filePath(QStringLiteral("data.out"));
    bool ok = true;
    const double ts = Ms([&] { ok = SaveToFile(t, path, f, false, &err); });
    const qint64 size = QFileInfo(path).size();
    MemTable back;
    // The && skips the load if the save failed; the line prints FAILED if either step failed or
    // the reloaded count differs from n.
    const double tl = Ms([&] { ok = ok && LoadTableFromFile(back, path, f, &err); });
    std::printf("save %-6s %9.1f ms  load %9.1f ms  %6.1f bytes/row%s\n", name, ts, tl, double(size) / n,
                ok && back.recordCount() == n ? "" : "  FAILED");
  }
  return 0;
}
