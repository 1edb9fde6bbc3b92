// A user's tabs through the whole main window on a fresh settings directory: three new queries from the
// tab row's button, the last header dragged to the front, one tab closed by its header, the program
// closed and started again: the tabs come back in the order the user left them, each with its text.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <memory>

#include "core/apppaths.h"
#include "core/datamodule.h"
#include "core/mainwindow.h"
#include "core/treewiring.h"
#include "library/kxmemo.h"
#include "library/kxmessagedlg.h"
#include "support/testsupport.h"
#include "tree/treecontroller.h"
#include "workspace/querytabs.h"
#include "workspace/sqlframe.h"
#include "workspace/sqltab.h"
#include "workspace/tabrow.h"

using namespace qrv;

namespace {

const QStringList kDelivered = {"qrv.db", "Keywords.ini", "Functions.ini", "Drivers.ini", "Connections.ini",
                                "QuorvaneDemo.db"};

struct Program {
  std::unique_ptr<TDM> dm;
  std::unique_ptr<TfrmQRV> window;
  TQueryTabs *tabs = nullptr;
  QList<int> answers;

  bool start() {
    dm = std::make_unique<TDM>();
    if (!dm->DataModuleCreate()) return false;
    window = std::make_unique<TfrmQRV>(dm->FSettingsINI.get());
    TTreeController *tree = AttachTree(*window, *dm);
    tabs = AttachQueryTabs(*window, &dm->FDManager);
    tabs->AskSaveChanges = [this](const QString &) { return answers.isEmpty() ? int(mrCancel) : answers.takeFirst(); };
    window->resize(1000, 700);
    window->show();
    for (int i = 0; i < 600 && window->DefaultDB().isEmpty(); ++i) QTest::qWait(100);
    if (tree->IsTreeBusy()) tree->WaitForRefresh();
    QApplication::processEvents();
    return true;
  }
  bool close() {
    if (!window->close()) return false;
    window.reset();
    dm.reset();
    return true;
  }
  QStringList headers() const {
    QStringList r;
    for (TfraSQLTab *h : tabs->TabRow()->Tabs()) r.append(h->Caption());
    return r;
  }
};

TEST(TabsJourney, DraggedHeadersComeBackInTheirOrderAfterARestart) {
  qrvtest::TempConfigHome home;
  QTemporaryDir prog;
  ASSERT_TRUE(prog.isValid());
  for (const QString &f : kDelivered)
    ASSERT_TRUE(QFile::copy(qrvtest::BinDir() + "/" + f, prog.filePath(f))) << f.toStdString();
  SetProgramFolderForTesting(prog.path());

  Program p;
  ASSERT_TRUE(p.start());
  ASSERT_FALSE(p.window->DefaultDB().isEmpty());
  auto *newQuery = p.window->findChild<QToolButton *>(QStringLiteral("sbNewQuery"));
  ASSERT_NE(newQuery, nullptr);
  for (int i = 1; i <= 3; ++i) {
    p.window->AL()->UpdateAll();
    QTest::mouseClick(newQuery, Qt::LeftButton);
    ASSERT_EQ(p.tabs->Frames().size(), i);
    TKxMemo *memo = p.tabs->CurrentFrame()->MemoCode();
    memo->setFocus();
    QTest::keyClicks(memo, QStringLiteral("select %1").arg(i));
  }
  QApplication::processEvents();
  ASSERT_EQ(p.headers(), (QStringList{"Query1", "Query2", "Query3"}));
  for (TfraSQLTab *h : p.tabs->TabRow()->Tabs()) EXPECT_EQ(h->CloseGlyph(), TfraSQLTab::TCloseGlyph::Asterisk);

  // The third header dragged onto the first.
  TfraSQLTab *third = p.tabs->TabRow()->Tabs()[2], *first = p.tabs->TabRow()->Tabs()[0];
  QTest::mousePress(third, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_EQ(p.tabs->CurrentFrame(), p.tabs->Frames()[2]);
  const QPoint global = first->mapToGlobal(first->rect().center());
  QMouseEvent move(QEvent::MouseMove, QPointF(third->mapFromGlobal(global)), QPointF(global), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(third, &move);
  QTest::mouseRelease(third, Qt::LeftButton, Qt::NoModifier, third->mapFromGlobal(global));
  EXPECT_EQ(p.headers(), (QStringList{"Query3", "Query2", "Query1"}));

  // The first tab closed by its header's close area; No drops its file.
  p.answers = {mrNo};
  QWidget *area = first->CloseArea();
  QTest::mouseClick(area, Qt::LeftButton, Qt::NoModifier, area->rect().center());
  EXPECT_EQ(p.headers(), (QStringList{"Query3", "Query2"}));
  EXPECT_FALSE(QFile::exists(home.settingsDir() + "Query1.sql"));

  ASSERT_TRUE(p.close());
  ASSERT_TRUE(p.start());
  EXPECT_EQ(p.headers(), (QStringList{"Query3", "Query2"}));
  QStringList texts;
  for (TfraSQLFrame *f : p.tabs->FramesInRowOrder()) texts.append(f->MemoCode()->toPlainText());
  EXPECT_EQ(texts, (QStringList{"select 3", "select 2"}));
  // Restored tabs carry no unsaved changes; the next new tab numbers past them.
  for (TfraSQLTab *h : p.tabs->TabRow()->Tabs()) EXPECT_EQ(h->CloseGlyph(), TfraSQLTab::TCloseGlyph::Cross);
  p.window->AL()->UpdateAll();
  QTest::mouseClick(p.window->findChild<QToolButton *>(QStringLiteral("sbNewQuery")), Qt::LeftButton);
  EXPECT_EQ(p.headers(), (QStringList{"Query3", "Query2", "Query4"}));
  ASSERT_TRUE(p.close());
  SetProgramFolderForTesting(QString());
}

}  // namespace
