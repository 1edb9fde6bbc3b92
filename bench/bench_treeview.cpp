// Tree view and filter over a tree of about 1,000,000 rows (offscreen). The baseline B is one plain
// SQLite LIKE count over every row's name and info, measured in the same run. Figures:
//   - expanding and collapsing an item, each followed by the view's reload, with a few rows shown and
//     with 25,000 shown: against B; and, with the same rows shown, an item with a quarter of the tree
//     below it against one with 9 rows below it (the cost follows the rows shown, not the subtree);
//   - expanding a category with 25,000 direct children: against B;
//   - the LIKE filter (with its reload) against B, the regular-expression filter against the LIKE one;
//   - scrolling (jumps and page steps, each painted) with 1,000,000 rows shown against 1,000 shown.
//
//   bench_treeview [tables]     (10 rows per table; default 100000)
#include <sqlite3.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QScrollBar>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>

#include "tree/treecontroller.h"
#include "tree/treeexpand.h"
#include "tree/treefilter.h"
#include "tree/treekinds.h"
#include "tree/treestore.h"
#include "tree/treeview.h"
#include "tree/treeviewmodel.h"

using namespace qrv;
using Clock = std::chrono::steady_clock;

namespace {

void exec(sqlite3 *db, const QString &sql) {
  char *err = nullptr;
  if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::fprintf(stderr, "SQL error: %s\n", err ? err : "?");
    std::exit(1);
  }
}

qint64 scalar(sqlite3 *db, const char *sql) {
  sqlite3_stmt *st = nullptr;
  sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
  qint64 v = -1;
  if (sqlite3_step(st) == SQLITE_ROW) v = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  return v;
}

// The best of n runs of f, in milliseconds.
double best(int n, const std::function<void()> &f) {
  double b = 1e300;
  for (int i = 0; i < n; ++i) {
    const auto t0 = Clock::now();
    f();
    b = std::min(b, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  return b;
}

void figure(const char *name, double ratio, double target) {
  std::printf("%-58s %8.3f   (target <= %.1f)%s\n", name, ratio, target, ratio <= target ? "" : "   MISSED");
}

const QString kRoot = QStringLiteral("PostgreSQL > conn");

// Fills the tree: PostgreSQL > conn > db0..db3 > public > Tables > table_i > Columns > col0..col7.
void fill(sqlite3 *db, int tables) {
  exec(db, "BEGIN");
  exec(db, "INSERT INTO Tree VALUES ('PostgreSQL', 'PostgreSQL', 0, 0, 0, 0, ''), ('conn', 'PostgreSQL > conn', 0, 1, 1, 0, '')");
  for (int d = 0; d < 4; ++d) {
    const QString p = kRoot + QStringLiteral(" > db%1").arg(d);
    exec(db, QStringLiteral("INSERT INTO Tree VALUES ('db%1', '%2', 0, 2, 2, 0, ''), ('public', '%2 > public', 0, 3, 3, 0, ''),"
                            " ('Tables', '%2 > public > Tables', 0, -1, 4, 0, ' (%3)')")
                 .arg(d)
                 .arg(p)
                 .arg(tables / 4));
  }
  const QString tab = QStringLiteral("'%1 > db' || (i % 4) || ' > public > Tables > table_' || i").arg(kRoot);
  exec(db, QStringLiteral("WITH RECURSIVE t(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM t WHERE i < %1) "
                          "INSERT INTO Tree SELECT 'table_' || i, %2, 0, 4, 5, 0, ' (comment of table ' || i || ')' FROM t")
               .arg(tables - 1)
               .arg(tab));
  exec(db, QStringLiteral("WITH RECURSIVE t(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM t WHERE i < %1) "
                          "INSERT INTO Tree SELECT 'Columns', %2 || ' > Columns', 0, -1, 6, 0, ' (8)' FROM t")
               .arg(tables - 1)
               .arg(tab));
  exec(db, QStringLiteral("WITH RECURSIVE t(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM t WHERE i < %1), "
                          "c(j) AS (SELECT 0 UNION ALL SELECT j + 1 FROM c WHERE j < 7) "
                          "INSERT INTO Tree SELECT 'col' || j, %2 || ' > Columns > col' || j, 0, 9, 7, 0, "
                          "' (integer, not null)' FROM t, c")
               .arg(tables - 1)
               .arg(tab));
  exec(db, "COMMIT");
}

// Scrolls the view: jumps to random places, then page steps from there, painting each position.
double scroll(TTreeView *view, int steps) {
  std::mt19937 rng(42);
  QScrollBar *bar = view->verticalScrollBar();
  QImage frame(view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  return best(3, [&] {
    for (int i = 0; i < steps; ++i) {
      if (i % 10 == 0) bar->setValue(int(rng() % unsigned(std::max(1, bar->maximum()))));
      else bar->setValue(std::min(bar->maximum(), bar->value() + bar->pageStep()));
      view->viewport()->render(&frame);
    }
  });
}

}  // namespace

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int tables = argc > 1 ? std::max(1000, atoi(argv[1])) : 100000;

  QTemporaryDir dir;
  sqlite3 *db = nullptr;
  sqlite3_open((dir.path() + "/qrv.db").toUtf8().constData(), &db);
  TreeStore store(db);
  if (!store.ensureTables().isEmpty()) return 1;
  std::printf("Filling the tree with %d tables ...\n", tables);
  fill(db, tables);
  store.ResetVisibility();
  const qint64 rows = scalar(db, "SELECT COUNT(*) FROM Tree");
  std::printf("Tree rows: %lld\n\n", rows);

  const char *likeSql =
      "SELECT COUNT(*) FROM Tree WHERE Name || COALESCE(Info, '') LIKE '%table\\_4242%' ESCAPE '\\'";
  qint64 likeCount = 0;
  const double B = best(3, [&] { likeCount = scalar(db, likeSql); });
  std::printf("Baseline B (LIKE count over the tree, %lld matches): %.1f ms\n\n", likeCount, B);

  TTreeController tree(&store);
  QComboBox box;
  box.setEditable(true);
  QCheckBox cs, ww, skip, re;
  tree.AttachFilterControls(&box, &cs, &ww, &skip, &re);
  TTreeView *view = tree.View();
  view->resize(300, 600);
  view->show();
  tree.ReInitTree();

  // Expanding and collapsing, each with the reload of the view.
  auto toggleTwice = [&](const QString &item) {
    return best(5, [&] {
      for (int i = 0; i < 2; ++i) {
        const int row = tree.Model()->RowOf(item);
        if (row < 0) std::exit(2);
        tree.ToggleRow(row);
      }
    });
  };
  const QString db0 = kRoot + QStringLiteral(" > db0");
  const QString db1 = kRoot + QStringLiteral(" > db1");
  const QString tables0 = db0 + QStringLiteral(" > public > Tables");
  // From the start state (a few rows shown): a database with a quarter of the tree below it.
  const int shownStart = tree.Model()->rowCount();
  const double startToggle = toggleTwice(db1);
  // With a quarter of the tables shown: the same database, and a table with 9 rows below it.
  TreeRevealItem(db, tables0 + " > table_4 > Columns");
  tree.ReInitTree();
  const int shownWide = tree.Model()->rowCount();
  const double wideDbToggle = toggleTwice(db1);
  const double wideTableToggle = toggleTwice(tables0 + " > table_4");
  std::printf("Expand + collapse, each with its reload: %d rows shown: database (%lld rows below) %.2f ms; "
              "%d rows shown: the database %.2f ms, a table (9 rows below) %.2f ms\n",
              shownStart, rows / 4, startToggle, shownWide, wideDbToggle, wideTableToggle);
  figure("expand/collapse + reload, few rows shown / B", startToggle / B, 1.0);
  figure("expand/collapse + reload, 25,000 rows shown / B", std::max(wideDbToggle, wideTableToggle) / B, 1.0);
  figure("same rows shown: quarter of the tree below / 9 rows below", wideDbToggle / wideTableToggle, 2.0);

  // Expanding a category whose 25,000 children appear (collapsed first).
  tree.ToggleRow(tree.Model()->RowOf(tables0));
  const int shownBefore = tree.Model()->rowCount();
  double wideExpand = 0;
  {
    const auto t0 = Clock::now();
    tree.ToggleRow(tree.Model()->RowOf(tables0));
    wideExpand = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  }
  std::printf("Expand of a category with %d children + reload: %.1f ms (%d rows shown before, %d after)\n",
              tables / 4, wideExpand, shownBefore, tree.Model()->rowCount());
  figure("expand of 25,000 children + reload / B", wideExpand / B, 1.0);
  std::printf("\n");

  // The filters.
  auto filterRun = [&](bool regex) {
    re.setChecked(regex);
    return best(3, [&] {
      tree.ApplyFilter(QString());
      view->setCurrentIndex(QModelIndex());
      tree.ApplyFilter(QStringLiteral("table_4242"));
    });
  };
  const double likeFilter = filterRun(false);
  const qint64 likeFound = tree.LastFilterCount();
  const double regexFilter = filterRun(true);
  std::printf("LIKE filter %.1f ms (%lld found), regular-expression filter %.1f ms (%lld found)\n", likeFilter,
              likeFound, regexFilter, tree.LastFilterCount());
  figure("LIKE filter (start state, filter, reload) / B", likeFilter / B, 4.0);
  figure("regular-expression filter / LIKE filter", regexFilter / likeFilter, 3.0);
  re.setChecked(false);
  tree.ApplyFilter(QString());
  std::printf("\n");

  // Scrolling with 1,000 and with every row shown.
  const int steps = 400;
  exec(db, "UPDATE Tree SET Visible = 1 WHERE rowid IN (SELECT rowid FROM Tree ORDER BY rowid LIMIT 1000)");
  tree.ReInitTree();
  const int shown1k = tree.Model()->rowCount();
  QCoreApplication::processEvents();
  const double scroll1k = scroll(view, steps);
  exec(db, "UPDATE Tree SET Visible = 1");
  const auto t0 = Clock::now();
  tree.ReInitTree();
  const double reloadAll = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  const int shownAll = tree.Model()->rowCount();
  QCoreApplication::processEvents();
  const double scrollAll = scroll(view, steps);
  std::printf("Scrolling %d steps: %d rows shown %.1f ms, %d rows shown %.1f ms (reload of all: %.0f ms, %lld windows read)\n",
              steps, shown1k, scroll1k, shownAll, scrollAll, reloadAll, tree.Model()->WindowReads());
  figure("scrolling, 1,000,000 rows shown / 1,000 rows shown", scrollAll / scroll1k, 1.5);

  delete view;
  sqlite3_close(db);
  return 0;
}
