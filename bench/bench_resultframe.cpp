// Result frame (offscreen) over 1,000,000 and 1,000 rows of ten columns: showing a result (UpdateGrid and
// the first paint), painting a page deep in the result, painting with half a million rows selected and
// making the result available to local SQL. Each figure is a ratio against a baseline measured in the
// same run: the same work on 1,000 rows, at row 0, or with nothing selected. The ratios tell whether the
// frame's cost grows with the rows it holds (it should not).
#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "benchsupport.h"
#include "dal/rowset.h"
#include "grid/gridframe.h"
#include "library/kxgrid.h"
#include "library/kxgridselection.h"

using namespace qrv;

namespace {

constexpr int kColumns = 10;

dal::RowSetPtr MakeRows(int ARows) {
  using T = dal::FieldType;
  auto rs = std::make_shared<dal::RowSet>(qrvbench::FieldsOf({
      {"id", T::Integer}, {"amount", T::Float}, {"name", T::WideString}, {"comment", T::WideMemo},
      {"created", T::DateTime}, {"qty", T::Largeint}, {"price", T::FMTBcd}, {"flag", T::Boolean},
      {"code", T::WideString}, {"data", T::Blob}}));
  rs->reserve(ARows);
  const QByteArray blob(64, '\x7f');
  // Every row's texts are as long as any other's, so that pages at any depth paint the same glyphs' worth.
  for (int r = 0; r < ARows; ++r) {
    const int n = 1000000 + r;  // seven digits
    rs->appendInt(0, n);
    rs->appendDouble(1, n + 0.5);
    rs->appendText(2, QStringLiteral("Name %1").arg(n));
    if (r % 7 == 0) rs->appendNull(3);
    else rs->appendText(3, QStringLiteral("  A comment of some length for row number %1\r\nand a second line").arg(n));
    rs->appendText(4, QStringLiteral("2024-01-%1 12:00:00").arg(1 + r % 28, 2, 10, QLatin1Char('0')));
    rs->appendInt(5, qint64(n) * 1000);
    rs->appendText(6, QStringLiteral("%1.%2").arg(n).arg(r % 100, 2, 10, QLatin1Char('0')));
    rs->appendInt(7, r & 1);
    rs->appendText(8, QStringLiteral("C%1").arg(100 + r % 897));
    rs->appendBytes(9, blob.constData(), blob.size());
    rs->endRow();
  }
  return rs;
}

// The best of ARounds timings of AWork, each ARepeat runs long, in milliseconds per run.
double Best(int ARounds, int ARepeat, const std::function<void()> &AWork) {
  double best = 1e300;
  for (int i = 0; i < ARounds; ++i) {
    QElapsedTimer t;
    t.start();
    for (int k = 0; k < ARepeat; ++k) AWork();
    best = std::min(best, t.nsecsElapsed() / 1e6 / ARepeat);
  }
  return best;
}

struct ShownFrame {
  TfraGridFrame frame;
  dal::RowSetPtr rows;
  // A new frame on screen; with AFill it shows the rows already.
  explicit ShownFrame(dal::RowSetPtr ARows, bool AFill = true) : rows(std::move(ARows)) {
    frame.resize(1400, 900);
    frame.show();
    QApplication::processEvents();
    if (AFill) frame.ShowDataSet(rows, QStringLiteral("SELECT * FROM t"), QString());
    QApplication::processEvents();
  }
  TKxGrid *grid() const { return frame.Grid(); }
  void paint() const { grid()->viewport()->repaint(); }
  // UpdateGrid and the first paint of a result: the whole frame, as the user first sees it.
  void show() {
    frame.Query().setRows(rows);
    frame.UpdateGrid();
    frame.repaint();
  }
  // The local SQL connection made anew with the result as its table, and the first row read through it.
  void connectLocal() {
    frame.LocalSql().close();
    QString err;
    if (!frame.ConnectLocal(&err) || !frame.LocalSql().query(QStringLiteral("SELECT * FROM fdmtQuery LIMIT 1"), &err))
      std::fprintf(stderr, "local SQL failed: %s\n", qPrintable(err));
  }
};

// UpdateGrid and the first paint of ARows in a new frame on screen (the frame's creation is not counted).
double ShowInNewFrame(const dal::RowSetPtr &ARows) {
  ShownFrame f(ARows, false);
  QElapsedTimer t;
  t.start();
  f.show();
  return t.nsecsElapsed() / 1e6;
}

void Line(const char *AFigure, double AValue, double ABaseline, const char *ABaselineName, double ATarget) {
  const double ratio = AValue / ABaseline;
  std::printf("%-52s %9.3f ms / %-16s %9.3f ms = %5.2f  target <= %.1f %s\n", AFigure, AValue, ABaselineName,
              ABaseline, ratio, ATarget, ratio <= ATarget ? "ok" : "MISSED");
}

}  // namespace

int main(int argc, char **argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 15;
  ShownFrame small(MakeRows(1000));
  ShownFrame large(MakeRows(1000000));

  // Warm up fonts and caches on both.
  for (ShownFrame *f : {&small, &large}) {
    f->show();
    f->paint();
    f->connectLocal();
  }

  // 1. Showing a result in a new frame: UpdateGrid plus the first paint.
  double showSmall = 1e300, showLarge = 1e300;
  for (int i = 0; i < rounds; ++i) {
    showSmall = std::min(showSmall, ShowInNewFrame(small.rows));
    showLarge = std::min(showLarge, ShowInNewFrame(large.rows));
  }

  // 2. A page deep in the result against the first page.
  TKxGrid *g = large.grid();
  double pageTop = 1e300, pageDeep = 1e300;
  for (int i = 0; i < rounds; ++i) {
    g->SetTopRow(0);
    pageTop = std::min(pageTop, Best(1, 20, [&] { large.paint(); }));
    g->SetTopRow(999950);
    pageDeep = std::min(pageDeep, Best(1, 20, [&] { large.paint(); }));
  }
  const int deepTop = g->TopRow();

  // 3. Half a million rows selected (the rows on screen among them) against none.
  g->SetTopRow(0);
  g->SelectCell(0, 600000);  // the current row off screen: every row on screen is painted alike
  g->SetTopRow(0);
  double noneSelected = 1e300, manySelected = 1e300;
  for (int i = 0; i < rounds; ++i) {
    g->DoResetSelection();
    noneSelected = std::min(noneSelected, Best(1, 20, [&] { large.paint(); }));
    g->Selection()->ToggleRows(0, 499999, g->RowCount());
    manySelected = std::min(manySelected, Best(1, 20, [&] { large.paint(); }));
  }
  const qsizetype selected = g->SelectedRows().size();

  // 4. The result made available to local SQL.
  double localSmall = 1e300, localLarge = 1e300;
  for (int i = 0; i < rounds; ++i) {
    localSmall = std::min(localSmall, Best(1, 50, [&] { small.connectLocal(); }));
    localLarge = std::min(localLarge, Best(1, 50, [&] { large.connectLocal(); }));
  }

  std::printf("Result frame, %d columns, best of %d rounds\n", kColumns, rounds);
  Line("UpdateGrid + first paint, 1,000,000 rows", showLarge, showSmall, "1,000 rows", 1.5);
  Line("paint a page at row 999,950", pageDeep, pageTop, "at row 0", 1.2);
  Line("paint a page, 500,000 rows selected", manySelected, noneSelected, "none selected", 1.3);
  Line("local SQL over the result, 1,000,000 rows", localLarge, localSmall, "1,000 rows", 1.2);
  std::printf("top row of the deep page: %d; rows selected: %lld\n", deepTop, qint64(selected));
  return 0;
}
