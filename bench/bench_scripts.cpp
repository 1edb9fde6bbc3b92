// The SELECT script of a wide table in a large tree: the item read, its columns found by exact path and
// the text built, for a table of 1,000 and of 10,000 columns in a tree of 500,000 rows. Each is measured
// against a count over the Tree table in the same run, and the two widths against each other.
//
//   bench_scripts [treeRows]
#include <sqlite3.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "tools/scriptitem.h"
#include "tools/selectscript.h"
#include "tree/treekinds.h"
#include "tree/treestore.h"

using namespace qrv;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kColumnsPerTable = 8;
const QString kSchema = QStringLiteral("PostgreSQL > conn > db > public");

void exec(sqlite3 *db, const char *sql) {
  char *err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::fprintf(stderr, "SQL error: %s\n", err ? err : "?");
    std::exit(1);
  }
}

void addTable(TreeStore &store, const QString &name, int columns) {
  const QString path = kSchema + " > Tables > " + name;
  store.AppendRecordToTree(name, path, false, TreeKind::Table, 5, false, QString());
  store.AppendRecordToTree("Columns", path + " > Columns", false, TreeKind::Category, 6, false, CategoryInfo(columns));
  for (int c = 0; c < columns; ++c)
    store.AppendRecordToTree(QStringLiteral("column_%1").arg(c), path + QStringLiteral(" > Columns > column_%1").arg(c),
                             false, TreeKind::Column, 7, false, " (integer, null)");
}

// About `rows` rows: the top levels, the two wide tables, and narrow tables (some named so that their
// paths start like the wide ones', "wide_1000" beside "wide_10000") for the rest.
void fill(TreeStore &store, sqlite3 *db, int rows) {
  exec(db, "BEGIN");
  store.AppendRecordToTree("PostgreSQL", "PostgreSQL", true, TreeKind::Rdbms, 0, true, QString());
  store.AppendRecordToTree("conn", "PostgreSQL > conn", true, TreeKind::Connection, 1, true, QString());
  store.AppendRecordToTree("db", "PostgreSQL > conn > db", true, TreeKind::Database, 2, false, QString());
  store.AppendRecordToTree("public", kSchema, false, TreeKind::Schema, 3, false, QString());
  store.AppendRecordToTree("Tables", kSchema + " > Tables", false, TreeKind::Category, 4, false, QString());
  addTable(store, "wide_1000", 1000);
  addTable(store, "wide_10000", 10000);
  const int narrow = (rows - 11010) / (kColumnsPerTable + 2);
  for (int t = 0; t < narrow; ++t)
    addTable(store,
             t % 100 == 0   ? QStringLiteral("wide_1000_%1").arg(t)
             : t % 100 == 50 ? QStringLiteral("wide_10000_%1").arg(t)
                             : QStringLiteral("table_%1").arg(t),
             kColumnsPerTable);
  exec(db, "COMMIT");
}

double usOf(const std::function<void()> &fn) {
  const auto start = Clock::now();
  fn();
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// The best of the rounds: the time of a call that nothing else on the machine got in the way of.
double best(const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); }

qint64 countTree(sqlite3 *db) {
  sqlite3_stmt *st = nullptr;
  sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM Tree", -1, &st, nullptr);
  qint64 n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
  sqlite3_finalize(st);
  return n;
}

// What the SELECT command does: the item read from the store, its columns, the text.
qsizetype selectScript(sqlite3 *db, const QString &table) {
  ScriptItem item;
  QString error, sql;
  if (!ReadScriptItem(db, kSchema + " > Tables > " + table, &item, &error) ||
      !SelectScriptFromTree(db, item, &sql, &error)) {
    std::fprintf(stderr, "%s\n", qPrintable(error));
    std::exit(1);
  }
  return sql.size();
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const int rows = argc > 1 ? std::atoi(argv[1]) : 500000;
  QTemporaryDir dir;
  sqlite3 *db = nullptr;
  if (sqlite3_open(dir.filePath("qrv.db").toUtf8().constData(), &db) != SQLITE_OK) return 1;
  {
    TreeStore store(db);
    store.ensureTables();
    fill(store, db, rows);
    const qint64 total = countTree(db);

    // Warm the page cache once for each, then measure.
    countTree(db);
    const qsizetype narrowText = selectScript(db, "wide_1000");
    const qsizetype wideText = selectScript(db, "wide_10000");
    if (narrowText <= 1000 * 10 || wideText <= 10000 * 10) {
      std::fprintf(stderr, "the SELECT lacks columns\n");
      return 1;
    }
    // Rounds of the three, so that each starts from what the others left in the caches and a change of
    // the machine's load falls on all three alike.
    constexpr int kRounds = 31;
    std::vector<double> count, select1k, select10k;
    for (int i = 0; i < kRounds; ++i) {
      count.push_back(usOf([&] { countTree(db); }));
      select1k.push_back(usOf([&] { selectScript(db, "wide_1000"); }));
      select10k.push_back(usOf([&] { selectScript(db, "wide_10000"); }));
    }
    const double countUs = best(count), select1kUs = best(select1k), select10kUs = best(select10k);

    std::printf("SELECT script of a wide table, tree of %lld rows (best of %d rounds)\n", static_cast<long long>(total), kRounds);
    std::printf("baseline: SELECT COUNT(*) FROM Tree %.0f us; SELECT of 1,000 columns %.0f us, of 10,000 %.0f us\n",
                countUs, select1kUs, select10kUs);
    std::printf("SELECT of 1,000 columns / count over Tree:   %6.2f  (target <= 2)\n", select1kUs / countUs);
    std::printf("SELECT of 10,000 columns / count over Tree:  %6.2f  (target <= 2)\n", select10kUs / countUs);
    std::printf("SELECT of 10,000 / 1,000 columns:            %6.2f  (target <= 12)\n", select10kUs / select1kUs);
  }
  sqlite3_close(db);
  return 0;
}
