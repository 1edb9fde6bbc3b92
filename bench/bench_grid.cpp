// Grid over a large memory table (offscreen): the time to show it, to page through it and to fit its
// column widths, for 1,000 and 1,000,000 rows, and the model requests per painted frame against the cells
// on screen. Both row counts are measured for TKxGrid and, as the baseline, for a plain QTableView over
// the same model set up alike (fixed row height, no row header). The ratios tell whether the grid's cost
// depends on the row count (it should not) and what it costs over the plain view.
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTableView>
#include <cstdio>
#include <memory>

#include "benchsupport.h"
#include "dal/memtable.h"
#include "dal/rowset.h"
#include "grid/memtablegridmodel.h"
#include "library/kxgrid.h"

using namespace qrv;

namespace {

std::shared_ptr<dal::RowSet> MakeRows(int ARows) {
  using T = dal::FieldType;
  auto rs = std::make_shared<dal::RowSet>(qrvbench::FieldsOf({
      {"id", T::Integer}, {"amount", T::Float}, {"name", T::WideString}, {"comment", T::WideString},
      {"created", T::DateTime}, {"qty", T::Largeint}, {"code", T::String}, {"flag", T::Boolean}}));
  rs->reserve(ARows);
  for (int r = 0; r < ARows; ++r) {
    rs->appendInt(0, r + 1);
    rs->appendDouble(1, r * 1.25);
    rs->appendText(2, QStringLiteral("Name %1").arg(r));
    if (r % 7 == 0) rs->appendNull(3);
    else rs->appendText(3, QStringLiteral("A comment of some length for row number %1").arg(r));
    rs->appendText(4, QStringLiteral("2024-01-%1 12:00:00").arg(1 + r % 28, 2, 10, QLatin1Char('0')));
    rs->appendInt(5, qint64(r) * 1000);
    rs->appendText(6, QStringLiteral("C%1").arg(r % 997));
    rs->appendInt(7, r & 1);
    rs->endRow();
  }
  return rs;
}

// The table's model, counting the cells asked for (one count per cell request, whatever its roles).
class CountingModel : public TMemTableGridModel {
 public:
  mutable long long requests = 0;
  QVariant data(const QModelIndex &index, int role) const override {
    ++requests;
    return TMemTableGridModel::data(index, role);
  }
  void multiData(const QModelIndex &index, QModelRoleDataSpan roleDataSpan) const override {
    ++requests;
    TMemTableGridModel::multiData(index, roleDataSpan);
  }
};

struct Result {
  double showMs = 0;
  double frameMs = 0;
  double fitMs = 0;
  double requestsPerCell = 0;
  long long frames = 0;
};

enum class View { Grid, Plain };

Result Run(const std::shared_ptr<dal::RowSet> &ARows, int APages, View AView) {
  Result res;
  dal::MemTable table(ARows);
  CountingModel model;
  QElapsedTimer t;
  t.start();
  model.SetTable(&table);
  std::unique_ptr<QTableView> view;
  TKxGrid *grid = nullptr;
  if (AView == View::Grid) {
    grid = new TKxGrid;
    view.reset(grid);
    grid->resize(1000, 700);
    grid->SetDataModel(&model);
    for (const dal::FieldDef &f : table.fields()) grid->AddColumn(f.name, f.name);
    grid->SetRowCount(model.rowCount());
  } else {
    view = std::make_unique<QTableView>();
    view->resize(1000, 700);
    QHeaderView *vh = view->verticalHeader();
    vh->setSectionResizeMode(QHeaderView::Fixed);
    vh->setDefaultSectionSize(std::max(1, int(std::lround(QFontMetrics(view->font()).height() * 1.2))));
    vh->hide();
    view->setWordWrap(false);
    view->setModel(&model);
    view->horizontalHeader()->setResizeContentsPrecision(0);  // the rows on screen, as the grid does
  }
  view->show();
  QApplication::processEvents();
  // Fitted once shown: a hidden QTableView measures every row.
  if (grid) grid->AdjustColWidthsByVisibleRows();
  else view->resizeColumnsToContents();
  view->setCurrentIndex(model.index(0, 0));
  view->viewport()->repaint();
  res.showMs = t.nsecsElapsed() / 1e6;

  // Page down APages times with the keyboard, then jump through the table with the scroll bar.
  model.requests = 0;
  long long visible = 0;
  t.restart();
  auto frame = [&] {
    view->viewport()->repaint();
    ++res.frames;
    const int top = view->rowAt(0), bottom = view->rowAt(view->viewport()->height() - 1);
    const int rows = (bottom < 0 ? model.rowCount() - 1 : bottom) - top + 1;
    int cols = 0;
    for (int c = 0; c < model.columnCount(); ++c) {
      const int x = view->columnViewportPosition(c);
      if (x + view->columnWidth(c) > 0 && x < view->viewport()->width()) ++cols;
    }
    visible += qint64(cols) * rows;
  };
  for (int i = 0; i < APages; ++i) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &press);
    frame();
  }
  QScrollBar *sb = view->verticalScrollBar();
  for (int i = 0; i <= 100; ++i) {
    sb->setValue(int(qint64(sb->maximum()) * i / 100));
    frame();
  }
  res.frameMs = t.nsecsElapsed() / 1e6 / res.frames;
  res.requestsPerCell = double(model.requests) / double(visible);

  // Fit the widths at the bottom of the table.
  t.restart();
  const int fits = 50;
  for (int i = 0; i < fits; ++i) {
    if (grid) grid->AdjustColWidthsByVisibleRows();
    else view->resizeColumnsToContents();
  }
  res.fitMs = t.nsecsElapsed() / 1e6 / fits;
  return res;
}

void Line(const char *AFigure, double AValue, double ABaseline, const char *ABaselineName, double ATarget) {
  const double ratio = AValue / ABaseline;
  std::printf("%-44s %10.3f / %-22s %10.3f = %6.2f  target <= %.2f %s\n", AFigure, AValue, ABaselineName, ABaseline,
              ratio, ATarget, ratio <= ATarget ? "ok" : "MISSED");
}

}  // namespace

int main(int argc, char **argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int pages = 300;
  auto small = MakeRows(1000);
  auto large = MakeRows(1000000);
  Run(small, 10, View::Grid);  // warm up fonts and caches
  Run(small, 10, View::Plain);
  const Result gs = Run(small, pages, View::Grid), ps = Run(small, pages, View::Plain);
  const Result gl = Run(large, pages, View::Grid), pl = Run(large, pages, View::Plain);

  std::printf("Row-count independence: TKxGrid at 1,000,000 rows against TKxGrid at 1,000 rows\n");
  Line("show grid (ms)", gl.showMs, gs.showMs, "1,000 rows", 4.0);
  Line("paint one page (ms)", gl.frameMs, gs.frameMs, "1,000 rows", 1.5);
  Line("fit column widths (ms)", gl.fitMs, gs.fitMs, "1,000 rows", 1.5);
  Line("model requests per visible cell", gl.requestsPerCell, gs.requestsPerCell, "1,000 rows", 1.05);
  std::printf("Against a plain QTableView over the same model, 1,000,000 rows\n");
  Line("show grid (ms)", gl.showMs, pl.showMs, "QTableView", 2.0);
  Line("paint one page (ms)", gl.frameMs, pl.frameMs, "QTableView", 2.0);
  Line("fit column widths (ms)", gl.fitMs, pl.fitMs, "QTableView", 2.0);
  Line("model requests per visible cell", gl.requestsPerCell, pl.requestsPerCell, "QTableView", 1.0);
  std::printf("Against a plain QTableView over the same model, 1,000 rows\n");
  Line("paint one page (ms)", gs.frameMs, ps.frameMs, "QTableView", 2.0);
  std::printf("frames painted per run: %lld\n", gl.frames);
  return 0;
}
