// A result leaves the program and is queried on its own: the whole main window on a fresh settings
// directory, a SELECT on the delivered demo database, Export... of its result frame to a CSV file with
// the save dialog answered (a name typed without extension under the CSV filter), the file read back, and
// Query This Dataset... opening a "Local ..." tab that shows the same rows from MemTable.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

#include "core/actioncontext.h"
#include "core/apppaths.h"
#include "core/datamodule.h"
#include "core/mainwindow.h"
#include "core/treewiring.h"
#include "grid/gridframe.h"
#include "library/kxmemo.h"
#include "support/journey.h"
#include "support/testsupport.h"
#include "tree/treecontroller.h"
#include "workspace/querytabs.h"
#include "workspace/sqlframe.h"

using namespace qrv;

namespace {

using qrvtest::WaitForResults;

TEST(ExportJourney, ResultExportedToCsvAndQueriedAsALocalDataset) {
  qrvtest::TempConfigHome home;
  QTemporaryDir prog, out;
  ASSERT_TRUE(prog.isValid() && out.isValid());
  ASSERT_NO_FATAL_FAILURE(qrvtest::UseDeliveredProgramFolder(prog));

  qrvtest::JourneyWindow j;
  ASSERT_NO_FATAL_FAILURE(j.Create());
  std::unique_ptr<TDM> &dm = j.dm;
  std::unique_ptr<TfrmQRV> &window = j.window;
  TQueryTabs *tabs = j.tabs;
  // At the end the program closes; a tab that asks about its changes is answered No.
  tabs->AskSaveChanges = [](const QString &) { return int(mrNo); };
  ASSERT_NO_FATAL_FAILURE(j.ShowOnDemoDatabase());

  TfraSQLFrame *frame = tabs->NewQuery();
  ASSERT_NE(frame, nullptr);
  frame->MemoCode()->setPlainText(
      QStringLiteral("select customer_id, name from customers order by customer_id limit 10"));
  frame->ExecuteSQL();
  const QList<TfraGridFrame *> grids = WaitForResults(frame);
  ASSERT_EQ(grids.size(), 1) << frame->ResultPanel()->Messages()->toPlainText().toStdString();
  TfraGridFrame *grid = grids.first();
  const dal::MemTable &t = grid->Query();
  ASSERT_EQ(t.recordCount(), 10);

  // Export...: the save dialog proposes the tab's name; the user types "customers" under the CSV filter.
  const QString caption = window->PageControl()->tabText(window->PageControl()->indexOf(frame));
  qrvtest::FileDialogAnswer answer(QStringLiteral("dlgExport"), out.filePath(QStringLiteral("customers")),
                                   QStringLiteral("CSV Files (*.csv)"));
  grid->UpdateActions();
  QAction *acExport = grid->Action(QStringLiteral("acExport"));
  ASSERT_TRUE(acExport->isEnabled());
  acExport->trigger();
  ASSERT_TRUE(answer.answered) << answer.seen.toStdString();
  const QString proposed = answer.proposed;
  EXPECT_TRUE(proposed.endsWith(u'/' + caption)) << proposed.toStdString() << " / " << caption.toStdString();

  QFile csv(out.filePath(QStringLiteral("customers.csv")));
  ASSERT_TRUE(csv.open(QIODevice::ReadOnly)) << QDir(out.path()).entryList(QDir::Files).join(u' ').toStdString();
  const QList<QByteArray> lines = csv.readAll().split('\n');
  ASSERT_EQ(lines.size(), 12);  // header, ten rows, and nothing after the last CR LF
  EXPECT_EQ(lines[0], QByteArray("customer_id,name\r"));
  for (int r = 1; r <= 10; ++r) {
    const qsizetype row = t.rowOfRecNo(r);
    QString name = t.rowText(row, 1);
    if (name.contains(u',') || name.contains(u'"')) name = u'"' + name.replace(u'"', QLatin1String("\"\"")) + u'"';
    EXPECT_EQ(lines[r], (t.rowText(row, 0) + u',' + name + u'\r').toUtf8()) << r;
  }
  EXPECT_TRUE(lines[11].isEmpty());

  // Query This Dataset...: a tab "Local <caption>" over a copy, running SELECT * FROM MemTable at once.
  grid->UpdateActions();
  QAction *acIntQuery = grid->Action(QStringLiteral("acIntQuery"));
  ASSERT_TRUE(acIntQuery->isEnabled());
  acIntQuery->trigger();
  TfraSQLFrame *local = tabs->CurrentFrame();
  ASSERT_NE(local, frame);
  EXPECT_EQ(window->PageControl()->tabText(window->PageControl()->indexOf(local)), QStringLiteral("Local ") + caption);
  EXPECT_EQ(local->MemoCode()->toPlainText(), QStringLiteral("SELECT * FROM MemTable"));
  const QList<TfraGridFrame *> localGrids = WaitForResults(local);
  ASSERT_EQ(localGrids.size(), 1) << local->ResultPanel()->Messages()->toPlainText().toStdString();
  EXPECT_EQ(local->DBConnState(), dbcsConnected) << local->DBStateHint().toStdString();
  const dal::MemTable &lt = localGrids.first()->Query();
  ASSERT_EQ(lt.recordCount(), 10);
  ASSERT_EQ(lt.fieldCount(), 2);
  for (int r = 1; r <= 10; ++r)
    for (int c = 0; c < 2; ++c) EXPECT_EQ(lt.rowText(lt.rowOfRecNo(r), c), t.rowText(t.rowOfRecNo(r), c)) << r;

  // The copy is the tab's own: a second run there after the source tab ran again shows the same rows.
  frame->MemoCode()->setPlainText(QStringLiteral("select 1"));
  frame->ExecuteSQL();
  WaitForResults(frame);
  // A refresh of the tree hands every tab the database list; the local tab's own database is never in
  // it and its connection stays.
  local->UpdateDBList({QStringLiteral("SQLite > Demo > main")});
  EXPECT_EQ(local->DBConnState(), dbcsConnected) << local->DBStateHint().toStdString();
  local->MemoCode()->setPlainText(QStringLiteral("SELECT count(*), min(customer_id) FROM MemTable"));
  local->ExecuteSQL();
  const QList<TfraGridFrame *> again = WaitForResults(local);
  ASSERT_EQ(again.size(), 1);
  EXPECT_EQ(again.first()->Query().rowText(again.first()->Query().rowOfRecNo(1), 0), QStringLiteral("10"));

  window->close();
  window.reset();
  dm.reset();
  SetProgramFolderForTesting(QString());
}

}  // namespace
