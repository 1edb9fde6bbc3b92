// Result frame sort and search over 1,000,000 rows x 10 columns (offscreen), each figure a ratio against
// a baseline measured in the same run on the same data copied into a native table of the frame's own
// in-memory SQLite database:
//   sort by an integer / a text column      vs sqlite3 ORDER BY of the native table       target <= 1.5
//   building the match table                vs an instr() scan of the native table        target <= 3
//   a regular expression that is a word     vs the same word in plain-text mode           target <= 1.5
//   F3 with 1% of rows matching, 1M rows    vs the same at 10k rows                       target <= 2
#include <QApplication>
#include <QElapsedTimer>
#include <limits>
#include <cstdio>
#include <memory>

#include "dal/rowset.h"
#include "grid/gridframe.h"
#include "library/kxgrid.h"

using namespace qrv;

namespace {

dal::RowSetPtr MakeRows(int ARows) {
  dal::FieldDefs defs;
  for (int c = 0; c < 10; ++c) {
    dal::FieldDef d;
    d.name = QStringLiteral("c%1").arg(c);
    d.type = c < 2 ? dal::FieldType::Integer : dal::FieldType::WideString;
    defs.append(d);
  }
  auto rs = std::make_shared<dal::RowSet>(defs);
  rs->reserve(ARows);
  quint32 seed = 12345;
  auto rnd = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8); };
  for (int r = 0; r < ARows; ++r) {
    rs->appendInt(0, r);
    rs->appendInt(1, rnd() % 100000);
    for (int c = 2; c < 10; ++c) {
      // One row in a hundred holds the word "needle" in its last column.
      if (c == 9 && r % 100 == 50) rs->appendText(c, QStringLiteral("a needle here"));
      else rs->appendText(c, QStringLiteral("w%1 v%2").arg(rnd() % 50000).arg(c));
    }
    rs->endRow();
  }
  return rs;
}

double Ms(const std::function<void()> &AWork) {
  QElapsedTimer t;
  t.start();
  AWork();
  return t.nsecsElapsed() / 1e6;
}

void Figure(const char *AName, double AValue, double ABase, double ATarget) {
  std::printf("%-44s %9.1f ms / %9.1f ms = %5.2f  (target <= %.1f)\n", AName, AValue, ABase, AValue / ABase, ATarget);
}

// Time of AFinds find-next steps after the match table is built.
double F3Time(TfraGridFrame &AFrame, int AFinds) {
  TfraGridFrame::TFindOptions o;
  AFrame.Grid()->SelectCell(0, 0);
  AFrame.FindNext(QStringLiteral("needle"), o);
  return Ms([&] {
    for (int i = 0; i < AFinds; ++i) AFrame.FindNext(QStringLiteral("needle"), o);
  });
}

}  // namespace

int main(int argc, char **argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int n = 1000000;
  TfraGridFrame frame;
  frame.resize(1000, 600);
  frame.ShowDataSet(MakeRows(n), QString(), QString());
  dal::LocalSql &sql = frame.LocalSql();
  sql.exec(QStringLiteral("CREATE TABLE n AS SELECT * FROM fdmtQuery"));

  for (int col : {1, 2}) {
    const double ours = Ms([&] { frame.SortByColumn(frame.Grid()->GetColumn(col), false); });
    const double base = Ms([&] {
      sql.exec(QStringLiteral("CREATE TEMP TABLE s AS SELECT rowid FROM n ORDER BY c%1; DROP TABLE s").arg(col));
    });
    Figure(col == 1 ? "sort by an integer column" : "sort by a text column", ours, base, 1.5);
  }

  TfraGridFrame::TFindOptions plain, regex;
  regex.RegEx = true;
  // The build itself, measured on the window thread (a result this large is matched on a worker).
  frame.SetBackgroundFindRows(std::numeric_limits<qsizetype>::max());
  frame.Grid()->SelectCell(0, 0);
  frame.InvalidateFind();
  const double build = Ms([&] { frame.FindNext(QStringLiteral("needle"), plain); });
  QStringList pieces;
  for (int c = 0; c < 10; ++c) pieces << QStringLiteral("COALESCE(c%1, '')").arg(c);
  const double instr = Ms([&] {
    sql.scalar(QStringLiteral("SELECT count(*) FROM n WHERE instr(%1, 'needle') > 0").arg(pieces.join(" || ' ' || ")));
  });
  Figure("building the match table (first find)", build, instr, 3);

  frame.Grid()->SelectCell(0, 0);
  frame.InvalidateFind();
  const double re = Ms([&] { frame.FindNext(QStringLiteral("needle"), regex); });
  frame.Grid()->SelectCell(0, 0);
  frame.InvalidateFind();
  const double pl = Ms([&] { frame.FindNext(QStringLiteral("needle"), plain); });
  Figure("regular expression that is a plain word", re, pl, 1.5);

  const double big = F3Time(frame, 2000);
  TfraGridFrame small;
  small.resize(1000, 600);
  small.ShowDataSet(MakeRows(10000), QString(), QString());
  const double little = F3Time(small, 2000);
  Figure("F3 x2000 at 1M rows vs 10k rows (1% match)", big, little, 2);

  // The window's share of a first find on a million rows when the worker builds the table: taking the
  // snapshot; against building the table of ten thousand rows outright.
  frame.SetBackgroundFindRows(50000);
  frame.Grid()->SelectCell(0, 0);
  frame.InvalidateFind();
  const double start = Ms([&] { frame.FindNext(QStringLiteral("needle"), plain); });
  const bool building = frame.MatchTableBuilding();
  QElapsedTimer wait;
  wait.start();
  while (frame.MatchTableBuilding()) QApplication::processEvents(QEventLoop::AllEvents, 50);
  const double worker = wait.nsecsElapsed() / 1e6;
  small.Grid()->SelectCell(0, 0);
  small.InvalidateFind();
  const double smallBuild = Ms([&] { small.FindNext(QStringLiteral("needle"), plain); });
  Figure("first find at 1M rows, window thread (worker builds)", start, smallBuild, 1.0);
  std::printf("built on the worker: %s, in %.1f ms; found after it: %s\n", building ? "yes" : "NO", worker,
              frame.Grid()->Row() > 0 ? "yes" : "NO");
  return 0;
}
