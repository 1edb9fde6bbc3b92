// The completion list and the SQL editor's gutter, marks and change tracking at scale:
//   - the table list after "FROM " of a database of 20,000 tables in a tree of 1,000,000 rows, against a
//     direct query of the same rows through the index that serves them;
//   - the same list of a database of 2,000 tables in that tree against the same database in a tree of
//     10,000 rows;
//   - the filter per keystroke over 20,000 names against a bare starts-with loop;
//   - the gutter and the scroll-bar marks against the editor's paint alone, for 100,000 lines;
//   - a paste of 100,000 lines into a tracked editor against the paste into a plain one.
//
//   bench_completion [treeRows]
#include <sqlite3.h>

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextCursor>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

#include "editor/completionmodel.h"
#include "editor/sqlchangetracker.h"
#include "editor/sqleditorsetup.h"
#include "editor/sqlgutter.h"
#include "editor/sqlscrollmarks.h"
#include "library/kxmemo.h"
#include "tree/treekinds.h"
#include "tree/treestore.h"

using namespace qrv;
using Clock = std::chrono::steady_clock;

namespace {

// Runs f the given number of times and returns the fastest run in milliseconds. The minimum starts
// at 1e300, so any real run replaces it, and a count of zero returns 1e300 unchanged.
double best(int runs, const std::function<void()> &f) {
  double b = 1e300;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = Clock::now();
    f();
    b = std::min(b, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  return b;
}

// Pads the name to 66 columns and prints the value beside its target. It flags MISSED only when
// the value exceeds the target, so a ratio exactly equal to the target passes.
void report(const char *name, double value, double target) {
  std::printf("%-66s %6.2f   (target <= %.1f)%s\n", name, value, target, value <= target ? "" : "   MISSED");
}

// Any failing statement prints the engine's message, or "?" when there is none, and ends the whole
// benchmark with status 1, so a half-built tree is never measured.
void exec(sqlite3 *db, const char *sql) {
  char *err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::fprintf(stderr, "SQL error: %s\n", err ? err : "?");
    std::exit(1);
  }
}

// A database of `tables` tables with `columns` columns each.
void addDatabase(TreeStore &store, const QString &name, int tables, int columns) {
  // Each node's full name is its parent's path joined with " > ". The direct query's range bounds
  // depend on this separator.
  const QString db = "PostgreSQL > conn > " + name, schema = db + " > public";
  // The fifth argument grows by one with each " > " step of the path: 2 for the database, 3 for
  // the schema, 4 for the category, 5 for a table, 6 for Columns and 7 for a column.
  store.AppendRecordToTree(name, db, true, TreeKind::Database, 2, false, QString());
  store.AppendRecordToTree("public", schema, false, TreeKind::Schema, 3, false, QString());
  store.AppendRecordToTree("Tables", schema + " > Tables", false, TreeKind::Category, 4, false, QString());
  // Each table adds 2 + columns rows, so a database adds tables × (2 + columns) + 3 rows. For
  // example, 2,000 tables of 3 columns give 10,003 rows.
  for (int t = 0; t < tables; ++t) {
    // The stem is "order" when t is a multiple of 3 and "Table" otherwise. Both stems already fill
    // the width of 5, so only the number is zero-padded to six digits: t = 4 gives "Table_000004"
    // and t = 6 gives "order_000006".
    const QString tn = QStringLiteral("%1_%2").arg(t % 3 ? "Table" : "order", 5, QChar(u'0')).arg(t, 6, 10, QChar(u'0'));
    const QString path = schema + " > Tables > " + tn;
    store.AppendRecordToTree(tn, path, false, TreeKind::Table, 5, false, QString());
    store.AppendRecordToTree("Columns", path + " > Columns", false, TreeKind::Category, 6, false, QString());
    for (int c = 0; c < columns; ++c)
      store.AppendRecordToTree(QStringLiteral("col_%1").arg(c), path + QStringLiteral(" > Columns > col_%1").arg(c),
                               false, TreeKind::Column, 7, false, " (integer)");
  }
}

// All appends run inside one transaction on db, so the store must write through this same handle
// for the single COMMIT to cover them. The two top rows plus the small database give 10,005 rows.
void fillTree(TreeStore &store, sqlite3 *db, int bigTables, int bigColumns) {
  exec(db, "BEGIN");
  store.AppendRecordToTree("PostgreSQL", "PostgreSQL", true, TreeKind::Rdbms, 0, true, QString());
  store.AppendRecordToTree("conn", "PostgreSQL > conn", true, TreeKind::Connection, 1, true, QString());
  addDatabase(store, "small", 2000, 3);
  if (bigTables > 0) addDatabase(store, "db", bigTables, bigColumns);
  exec(db, "COMMIT");
}

// The same rows as the table list, read directly through the index on type and full name.
int directQuery(sqlite3 *db, const QString &path) {
  // Every descendant's full name starts with "path > ". Its character after '>' is ' ', which
  // sorts below '!', so [lo, hi) holds exactly the rows under path at any depth. The Type list
  // then keeps only the wanted kinds.
  const QString lo = path + " > ", hi = path + " >!";
  sqlite3_stmt *st = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT Name, Info FROM Tree INDEXED BY IX_Tree_TypeFullName WHERE Type IN (4, 5, 6, 7, 8, 12) AND FullName >= ?1 COLLATE NOCASE "
                     "AND FullName < ?2 COLLATE NOCASE",
                     -1, &st, nullptr);
  // The length is given in bytes, two per UTF-16 unit, so it is twice the QChar count.
  sqlite3_bind_text16(st, 1, lo.utf16(), int(lo.size() * 2), SQLITE_TRANSIENT);
  sqlite3_bind_text16(st, 2, hi.utf16(), int(hi.size() * 2), SQLITE_TRANSIENT);
  int n = 0;
  // Each row's Name and Info text is fetched, so the engine has to produce every value. The count
  // of non-null values (at most two per row) is returned so the work has a result.
  while (sqlite3_step(st) == SQLITE_ROW) {
    const void *a = sqlite3_column_text(st, 0);
    const void *b = sqlite3_column_text(st, 1);
    n += (a != nullptr) + (b != nullptr);
  }
  sqlite3_finalize(st);
  return n;
}

// Builds n numbered lines of the form "stem i FROM t WHERE x = 'a'". The reserve of 24 characters
// per line is only an estimate.
QString lines(int n, const char *stem) {
  QString s;
  s.reserve(n * 24);
  for (int i = 0; i < n; ++i) s += QStringLiteral("%1 %2 FROM t WHERE x = 'a'\n").arg(QLatin1String(stem)).arg(i);
  // Removes the final newline, so the text holds exactly n lines with no empty last line. For
  // example, n = 2 with "SELECT" gives "SELECT 0 FROM t WHERE x = 'a'\nSELECT 1 FROM t WHERE x =
  // 'a'".
  s.chop(1);
  return s;
}

}  // namespace

int main(int argc, char **argv) {
  // Uses the offscreen platform unless the caller has chosen one, so the widget figures run
  // without a display.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // A non-numeric argument becomes 0 through atoi. The std::max below then clamps the column count
  // to 0 instead of letting it go negative.
  const int treeRows = argc > 1 ? std::atoi(argv[1]) : 1000000;
  const int bigTables = 20000;
  // Sizes the big database so the whole tree comes close to treeRows. For 1,000,000 rows,
  // (1,000,000 − 10,010) / 20,000 = 49 in integer division, minus 2 gives 47 columns, so each
  // table has 49 rows and the tree about 990,000 in total.
  const int bigColumns = std::max(0, (treeRows - 2000 * 5 - 10) / bigTables - 2);

  QTemporaryDir dir;
  sqlite3 *big = nullptr, *small = nullptr;
  // Both database files live in the temporary directory, which QTemporaryDir deletes when main
  // returns.
  sqlite3_open((dir.path() + "/big.db").toUtf8().constData(), &big);
  sqlite3_open((dir.path() + "/small.db").toUtf8().constData(), &small);
  TreeStore bigStore(big), smallStore(small);
  bigStore.ensureTables();
  smallStore.ensureTables();
  std::printf("building trees...\n");
  fillTree(bigStore, big, bigTables, bigColumns);
  // The small tree: the same database of 2,000 tables, 10,000 rows in all.
  fillTree(smallStore, small, 0, 0);
  // Counts every row of the Tree table, so the printed sizes can be checked against the figures
  // the benchmark claims.
  auto count = [](sqlite3 *db) {
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM Tree", -1, &st, nullptr);
    sqlite3_step(st);
    const int n = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    return n;
  };
  std::printf("tree rows: %d and %d\n", count(big), count(small));

  TCompletionModel bigModel(big), smallModel(small);
  // The cursor position passed is the end of the text, right after the last "FROM ", where a table
  // list is offered.
  const QString text = "SELECT * FROM order_00003 o JOIN Table_00001 t ON o.id = t.id\r\nWHERE o.x IN (SELECT y FROM ";
  // Each call sets the path, invalidates the model and reloads it, so every timed round pays for a
  // full load rather than reusing the previous list.
  const auto showList = [&](TCompletionModel &m, const QString &path) {
    m.SetDatabasePath(path);
    m.Invalidate();
    m.LoadTables(CompletionGetAliases(text, text.size(), nullptr));
    return m.Count();
  };
  // Warm both databases' pages.
  showList(bigModel, "PostgreSQL > conn > db");
  directQuery(big, "PostgreSQL > conn > db");
  showList(smallModel, "PostgreSQL > conn > small");
  showList(bigModel, "PostgreSQL > conn > small");

  // Both figures are the best of 7 runs, and the target allows the list to take 1.5 times the bare
  // indexed read of the same rows.
  const double list20k = best(7, [&] { showList(bigModel, "PostgreSQL > conn > db"); });
  const double direct20k = best(7, [&] { directQuery(big, "PostgreSQL > conn > db"); });
  std::printf("list of %d rows: %.2f ms; direct query %.2f ms\n", bigModel.Count(), list20k, direct20k);
  report("table list after FROM (20k tables, 1M rows) / direct indexed query", list20k / direct20k, 1.5);

  // The same 2,000-table database is listed from both trees, so this ratio isolates the cost of
  // the larger surrounding tree.
  const double listBig = best(9, [&] { showList(bigModel, "PostgreSQL > conn > small"); });
  const double listSmall = best(9, [&] { showList(smallModel, "PostgreSQL > conn > small"); });
  std::printf("list of 2,000 tables: %.2f ms in the big tree, %.2f ms in the small one\n", listBig, listSmall);
  report("table list of 2k tables: 1M-row tree / 10k-row tree", listBig / listSmall, 2.0);

  // Filter per keystroke over the 20,000 names.
  showList(bigModel, "PostgreSQL > conn > db");
  std::vector<QString> names;
  for (int i = 0; i < bigModel.Count(); ++i) names.push_back(bigModel.Item(i).Name);
  // Eleven keystroke states in all. Per-keystroke times divide the round total by typing.size().
  const QStringList typing{"t", "ta", "tab", "tabl", "table", "table_", "table_0", "table_00", "o", "or", "ord"};
  // Accumulates every count and is printed (mod 7), so the loops' results are used.
  int sink = 0;
  const double filterMs = best(15, [&] {
    for (const QString &t : typing) {
      bigModel.Filter(t);
      sink += bigModel.Count();
    }
  });
  const double loopMs = best(15, [&] {
    for (const QString &t : typing) {
      int n = 0;
      for (const QString &s : names)
        if (s.startsWith(t, Qt::CaseInsensitive)) ++n;
      sink += n;
    }
  });
  std::printf("filter %.3f ms per keystroke, bare loop %.3f ms (%d)\n", filterMs / typing.size(), loopMs / typing.size(), sink % 7);
  report("filter per keystroke over 20k rows / bare starts-with loop", filterMs / loopMs, 2.0);

  // Gutter and marks against the editor's own paint.
  {
    // The host is 1000 px wide and the editor starts at x = 60, leaving a 60-px strip on the left
    // for the gutter.
    QWidget host;
    host.resize(1000, 700);
    TKxMemo *memo = new TKxMemo(&host);
    memo->setGeometry(60, 0, 940, 700);
    TSqlGutter *gutter = new TSqlGutter(memo, &host);
    gutter->setFixedHeight(700);
    memo->setPlainText(lines(100000, "SELECT"));
    TSqlScrollMarks *marks = new TSqlScrollMarks(memo);
    // Marks every 25th line as changed (4,000 lines) and adds a 6-character match at the start of
    // every 10th line (10,000 matches). Six characters covers the "SELECT" that begins each line.
    for (int l = 0; l < 100000; l += 25) memo->AddChangedLine(l, 0, false);
    QList<RegexMatch> matches;
    for (int l = 0; l < 100000; l += 10) {
      RegexMatch m;
      m.start = memo->PosToTextPos({l, 0});
      m.length = 6;
      matches.append(m);
    }
    memo->SetMatchColl(matches);
    // Shows the host and processes events so layout finishes first. It then scrolls to the middle
    // so the painted area lies mid-document rather than at the top.
    host.show();
    app.processEvents();
    memo->verticalScrollBar()->setValue(memo->verticalScrollBar()->maximum() / 2);
    app.processEvents();
    QImage editorImg(memo->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    QImage gutterImg(gutter->size() + QSize(60, 0), QImage::Format_ARGB32_Premultiplied);
    QImage marksImg(marks->size(), QImage::Format_ARGB32_Premultiplied);
    // Each part renders 30 times into its own preallocated image, and the fastest time counts.
    const double editorMs = best(30, [&] { memo->viewport()->render(&editorImg); });
    const double gutterMs = best(30, [&] { gutter->render(&gutterImg); });
    const double marksMs = best(30, [&] { marks->render(&marksImg); });
    const double extraMs = gutterMs + marksMs;
    std::printf("paint: editor %.3f ms, gutter %.3f ms, marks %.3f ms\n", editorMs, gutterMs, marksMs);
    // A target of 1.2 means the gutter and marks together may add at most 20% to the editor's own
    // paint.
    report("editor paint with gutter and marks / editor paint alone", (editorMs + extraMs) / editorMs, 1.2);
  }

  // Pasting 100,000 lines.
  {
    // The pasted text is built once, outside every timed interval.
    const QString paste = lines(100000, "INSERT");
    // Each call builds a fresh editor, so no run inherits another run's lines or marks. Only the
    // tracked variant attaches the change tracker, gutter and marks.
    const auto pasteInto = [&](bool tracked) {
      TKxMemo memo;
      memo.resize(800, 600);
      InitSQLMemoHighlights(&memo, QString());
      if (tracked) {
        new TSqlChangeTracker(&memo);
        new TSqlGutter(&memo);
        new TSqlScrollMarks(&memo);
      }
      memo.setPlainText(lines(1000, "SELECT"));
      memo.ClearChangedLines();
      memo.SetCaretPosition({500, 3});
      const auto t0 = Clock::now();
      memo.textCursor().insertText(paste);
      // The timing includes processing events, so work queued by the insert is counted as part of
      // the paste.
      app.processEvents();
      return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    };
    double plain = 1e300, tracked = 1e300;
    // Plain and tracked runs alternate, and each keeps its best of three.
    for (int i = 0; i < 3; ++i) {
      plain = std::min(plain, pasteInto(false));
      tracked = std::min(tracked, pasteInto(true));
    }
    std::printf("paste of 100,000 lines: plain %.1f ms, tracked %.1f ms\n", plain, tracked);
    report("paste of 100k lines, tracked / paste alone", tracked / plain, 2.0);
  }
  // Closes both handles once every measurement is done.
  sqlite3_close(big);
  sqlite3_close(small);
  return 0;
}
