// Export, import and the local copy of a result on 1,000,000 rows x 10 columns, each against a baseline
// measured in the same run on the same rows stored in an SQLite file: the sqlite3 command-line tool
// writing the rows as separated text and as JSON to a file, and SQLite's own INSERT INTO ... SELECT.
// One line per figure: ratio and target. Peak memory above the data set while writing is the heap in use,
// sampled while the file is written.
#include <sqlite3.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstdio>
#include <random>

#include "benchsupport.h"
#include "dal/memtable.h"
#include "dal/storage_formats.h"
#include "grid/gridexport.h"
#include "grid/gridimport.h"
#include "grid/localquery.h"

using namespace qrv;
using namespace qrv::dal;
using qrvbench::BestMs;
using qrvbench::Fld;
using qrvbench::Ms;

namespace {

// MB the heap in use rose above its level at the start of AWork, sampled by a second thread.
template <typename F>
double PeakAboveMb(F AWork) {
  auto inUse = [] {
    const struct mallinfo2 mi = mallinfo2();
    return qint64(mi.uordblks + mi.hblkhd);
  };
  const qint64 before = inUse();
  std::atomic<bool> done{false};
  std::atomic<qint64> peak{before};
  std::thread sampler([&] {
    while (!done.load()) {
      const qint64 now = inUse();
      if (now > peak.load()) peak.store(now);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  AWork();
  done = true;
  sampler.join();
  return double(std::max<qint64>(0, peak.load() - before)) / (1024.0 * 1024.0);
}

void Line(const char *AWhat, double AOurs, double ABase, double ATarget) {
  std::printf("%-44s %9.0f ms vs %9.0f ms  ratio %5.2f  (target <= %.1f)%s\n", AWhat, AOurs, ABase, AOurs / ABase,
              ATarget, AOurs / ABase <= ATarget ? "" : "  MISSED");
}

// The sqlite3 tool writing the query's rows to a file; -1 when the tool is missing.
double CliMs(const QString &ADb, const QStringList &AMode, const QString &AOut) {
  const QString exe = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
  if (exe.isEmpty()) return -1;
  return BestMs(2, [&] {
    QProcess p;
    p.setStandardOutputFile(AOut);
    p.start(exe, AMode + QStringList{ADb, QStringLiteral("SELECT * FROM t")});
    p.waitForFinished(-1);
  });
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const int n = argc > 1 ? std::max(1, atoi(argv[1])) : 1000000;
  std::printf("bench_export: %d rows x 10 columns\n", n);
  QTemporaryDir dir;

  const FieldDefs fields{Fld("id", FieldType::Largeint),  Fld("name", FieldType::WideString),
                         Fld("city", FieldType::WideString), Fld("qty", FieldType::Integer),
                         Fld("price", FieldType::Float),     Fld("amount", FieldType::FMTBcd),
                         Fld("created", FieldType::DateTime), Fld("note", FieldType::WideMemo),
                         Fld("code", FieldType::Integer),    Fld("ratio", FieldType::Float)};
  auto rows = std::make_shared<RowSet>(fields);
  std::mt19937 rng(7);
  const char *cities[] = {"Berlin", "Lisboa", "Zürich", "Kraków", "Oslo", "Québec", "Sevilla", "Århus"};
  rows->reserve(n);
  char buf[96];
  for (int i = 0; i < n; ++i) {
    rows->appendInt(0, i);
    const int len = std::snprintf(buf, sizeof buf, "customer %07d", int(rng() % 10000000));
    rows->appendUtf8(1, buf, len);
    rows->appendText(2, QString::fromUtf8(cities[rng() % 8]));
    rows->appendInt(3, int(rng() % 1000));
    rows->appendDouble(4, double(rng() % 100000) / 100.0);
    const int al = std::snprintf(buf, sizeof buf, "%d.%02d", int(rng() % 1000000), int(rng() % 100));
    rows->appendUtf8(5, buf, al);
    const int dl = std::snprintf(buf, sizeof buf, "2024-%02d-%02d 12:%02d:%02d", int(rng() % 12) + 1,
                                 int(rng() % 28) + 1, int(rng() % 60), int(rng() % 60));
    rows->appendUtf8(6, buf, dl);
    if (i % 5 == 0) rows->appendNull(7);
    else rows->appendUtf8(7, "a note with \"quotes\", commas", 28);
    rows->appendInt(8, int(rng()));
    rows->appendDouble(9, double(rng()) / 4294967296.0);
    rows->endRow();
  }

  // The same rows in an SQLite file, for the tool's baselines.
  const QString dbPath = dir.filePath(QStringLiteral("rows.db"));
  sqlite3 *db = nullptr;
  sqlite3_open(dbPath.toUtf8().constData(), &db);
  sqlite3_exec(db,
               "CREATE TABLE t (id INTEGER, name TEXT, city TEXT, qty INTEGER, price REAL, amount TEXT, created "
               "TEXT, note TEXT, code INTEGER, ratio REAL); BEGIN",
               nullptr, nullptr, nullptr);
  sqlite3_stmt *ins = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?,?,?,?,?,?,?,?,?,?)", -1, &ins, nullptr);
  for (qsizetype r = 0; r < n; ++r) {
    for (int c = 0; c < 10; ++c) {
      if (rows->isNull(r, c)) sqlite3_bind_null(ins, c + 1);
      else if (rows->storage(c) == StorageKind::Int64) sqlite3_bind_int64(ins, c + 1, rows->intValue(r, c));
      else if (rows->storage(c) == StorageKind::Double) sqlite3_bind_double(ins, c + 1, rows->doubleValue(r, c));
      else {
        const QByteArrayView t = rows->utf8(r, c);
        sqlite3_bind_text(ins, c + 1, t.data(), int(t.size()), SQLITE_STATIC);
      }
    }
    sqlite3_step(ins);
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);

  TExportJob job;
  job.View = ViewOfRows(rows);
  for (int c = 0; c < fields.size(); ++c) {
    job.Names << fields[c].name;
    job.Fields << c;
  }
  auto exportMs = [&](TExportFormat AFormat, const QString &AName) {
    job.Format = AFormat;
    job.FileName = dir.filePath(AName);
    return BestMs(2, [&] { RunExport(job, {}, nullptr); });
  };

  const double cliText = CliMs(dbPath, {QStringLiteral("-separator"), QStringLiteral("\t")}, dir.filePath("cli.txt"));
  const double cliJson = CliMs(dbPath, {QStringLiteral("-json")}, dir.filePath("cli.json"));
  if (cliText < 0) std::printf("sqlite3 tool not found: text and JSON baselines skipped\n");

  const double text = exportMs(TExportFormat::Text, QStringLiteral("out.txt"));
  const double json = exportMs(TExportFormat::Json, QStringLiteral("out.json"));
  const double bin = exportMs(TExportFormat::Binary, QStringLiteral("out.bin"));
  const double xml = exportMs(TExportFormat::Xml, QStringLiteral("out.xml"));
  const double csv = exportMs(TExportFormat::Csv, QStringLiteral("out.csv"));
  if (cliText > 0) {
    Line("text export vs sqlite3 -separator", text, cliText, 1.5);
    Line("CSV export vs sqlite3 -separator", csv, cliText, 1.5);
    Line("JSON export vs sqlite3 -json", json, cliJson, 2.0);
  }
  Line("binary export vs text export", bin, text, 1.0);
  Line("CSV export vs text export", csv, text, 1.0);  // quoting costs no second copy of a value
  std::printf("%-44s %9.0f ms (XML, no baseline of its own)\n", "XML export", xml);

  // Import: read the file and append every record to an empty table with the same fields.
  const QStringList names = job.Names;
  auto importMs = [&](const QString &AName) {
    return BestMs(1, [&] {
      MemTable target;
      target.createDataSet(fields);
      QString err;
      RowSetPtr loaded = LoadFromFile(dir.filePath(AName), StorageFormatForFile(AName), &err);
      if (!loaded) {
        std::printf("import of %s failed: %s\n", qPrintable(AName), qPrintable(err));
        return;
      }
      const TImportResult res = AppendImportedRecords(target, names, *loaded, [](const QString &) { return 2; });
      if (res.Appended != n) std::printf("import of %s appended %lld\n", qPrintable(AName), qint64(res.Appended));
    });
  };
  Line("JSON import vs its export", importMs(QStringLiteral("out.json")), json, 3.0);
  Line("binary import vs its export", importMs(QStringLiteral("out.bin")), bin, 3.0);
  Line("XML import vs its export", importMs(QStringLiteral("out.xml")), xml, 3.0);

  // Query This Dataset's copy against SQLite copying the same rows between its own tables in memory.
  sqlite3 *mem = nullptr;
  sqlite3_open(":memory:", &mem);
  sqlite3_exec(mem, ("ATTACH '" + dbPath.toUtf8() + "' AS src").constData(), nullptr, nullptr, nullptr);
  sqlite3_exec(mem, "CREATE TABLE t AS SELECT * FROM src.t", nullptr, nullptr, nullptr);
  const double base = BestMs(2, [&] {
    sqlite3_exec(mem, "DROP TABLE IF EXISTS t2; CREATE TABLE t2 (id INTEGER, name TEXT, city TEXT, qty INTEGER, price "
                      "REAL, amount NUMERIC, created TEXT, note TEXT, code INTEGER, ratio REAL);"
                      "BEGIN; INSERT INTO t2 SELECT * FROM t; COMMIT;",
                 nullptr, nullptr, nullptr);
  });
  sqlite3_close(mem);
  MemTable table(rows);
  const double copy = BestMs(2, [&] { TLocalDataset::Create(table, names); });
  Line("local query copy vs INSERT INTO ... SELECT", copy, base, 1.5);

  // Memory: the writers keep the data set and a buffer of about a megabyte (heap in use, sampled).
  const double dataMb = double(rows->memoryUsed()) / (1024.0 * 1024.0);
  for (const auto &[format, name] : {std::pair{TExportFormat::Text, "text"}, std::pair{TExportFormat::Json, "JSON"},
                                     std::pair{TExportFormat::Binary, "binary"}, std::pair{TExportFormat::Xml, "XML"}}) {
    job.Format = format;
    job.FileName = dir.filePath(QStringLiteral("mem.out"));
    const double above = PeakAboveMb([&] { RunExport(job, {}, nullptr); });
    std::printf("%-44s %9.1f MB above the data set of %.0f MB  (target <= 16 MB)%s\n",
                qPrintable(QStringLiteral("peak memory of %1 export").arg(QLatin1String(name))), above, dataMb,
                above <= 16 ? "" : "  MISSED");
  }
  return 0;
}
