// A new user's first minutes with the database tree: the whole main window on a fresh settings
// directory, the delivered demo connection read at first start, the tree opened down to a demo table's
// columns by keys and clicks, and a filter typed into the filter box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPixmap>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "core/actions.h"
#include "core/application.h"
#include "core/apppaths.h"
#include "core/datamodule.h"
#include "core/mainwindow.h"
#include "core/treewiring.h"
#include "support/journey.h"
#include "testsupport.h"
#include "tree/treecontroller.h"
#include "tree/treeview.h"
#include "tree/treeviewmodel.h"

using namespace qrv;

namespace {

class TreeJourney : public ::testing::Test, protected qrvtest::JourneyWindow {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(qrvtest::UseDeliveredProgramFolder(prog));
    SetExceptionDisplayHook([this](const QString &t) { shownErrors << t; });
  }
  void TearDown() override {
    window.reset();
    dm.reset();
    SetExceptionDisplayHook(nullptr);
    SetProgramFolderForTesting(QString());
  }

  void start() {
    ASSERT_NO_FATAL_FAILURE(Create(false));
    window->show();
    grid = window->findChild<TTreeView *>(QStringLiteral("grTree"));
    ASSERT_NE(grid, nullptr);
  }
  void waitForRefresh() { ASSERT_NO_FATAL_FAILURE(qrvtest::WaitForTreeRefresh(tree)); }
  QString rowText(int row) const { return grid->TreeModel()->index(row, 0).data().toString(); }
  QString rowPath(int row) const {
    return grid->TreeModel()->index(row, 0).data(TTreeViewModel::FullNameRole).toString();
  }
  QStringList shownPaths() const {
    QStringList out;
    for (int r = 0; r < grid->RowCount(); ++r) out << rowPath(r);
    return out;
  }
  // Moves the current row down with the arrow key until a row whose path ends with the name is current.
  bool arrowDownTo(const QString &name) {
    grid->setFocus();
    for (int i = 0; i < 200; ++i) {
      if (grid->Row() >= 0 && rowPath(grid->Row()).endsWith(QStringLiteral(" > ") + name)) return true;
      const int before = grid->Row();
      QTest::keyClick(grid, Qt::Key_Down);
      if (grid->Row() == before) return false;
    }
    return false;
  }
  QString statusText() const { return window->findChild<QLabel *>(QStringLiteral("lbStatus0"))->text(); }

  qrvtest::TempConfigHome home;
  QTemporaryDir prog;
  TTreeView *grid = nullptr;
  QStringList shownErrors;
};

TEST_F(TreeJourney, NewUserOpensTheDemoDownToColumnsAndFilters) {
  start();
  // The demo connection is being read at first start; the strip below the tree shows it.
  EXPECT_TRUE(tree->IsTreeBusy());
  EXPECT_TRUE(window->findChild<QWidget *>(QStringLiteral("loTreePB"))->isVisible());
  waitForRefresh();
  EXPECT_FALSE(window->findChild<QWidget *>(QStringLiteral("loTreePB"))->isVisible());
  EXPECT_TRUE(statusText().contains(QStringLiteral("Database tree updated")));

  // A default database exists at once, shown below the tree, so New Query can use it.
  const QString db = window->DefaultDB();
  ASSERT_TRUE(db.startsWith(QStringLiteral("SQLite > Demo > "))) << db.toStdString();
  EXPECT_EQ(window->findChild<QLabel *>(QStringLiteral("lbDefaultDB"))->text(), QStringLiteral("DB: ") + db);
  const QStringList top = shownPaths();
  ASSERT_TRUE(top.contains(QStringLiteral("SQLite"))) << top.join(", ").toStdString();
  ASSERT_TRUE(top.contains(QStringLiteral("SQLite > Demo")));
  const int dbRow = top.indexOf(db);
  ASSERT_GE(dbRow, 0);

  // A click on the database row's chevron opens it.
  const int before = grid->RowCount();
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->ExpanderRect(dbRow).center());
  ASSERT_GT(grid->RowCount(), before);
  EXPECT_EQ(tree->CurrTreeId().FullName, db);

  // Down the levels with the keyboard: the schema, the tables, a table and its columns.
  grid->setFocus();
  QTest::keyClick(grid, Qt::Key_Down);
  const QString schema = rowPath(grid->Row());
  ASSERT_TRUE(schema.startsWith(db + QStringLiteral(" > "))) << schema.toStdString();
  QTest::keyClick(grid, Qt::Key_Return);
  ASSERT_TRUE(arrowDownTo(QStringLiteral("Tables"))) << shownPaths().join("\n").toStdString();
  QTest::keyClick(grid, Qt::Key_Return);
  ASSERT_TRUE(arrowDownTo(QStringLiteral("customers"))) << shownPaths().join("\n").toStdString();
  const QString customers = tree->CurrTreeId().FullName;
  QTest::keyClick(grid, Qt::Key_Return);
  ASSERT_TRUE(arrowDownTo(QStringLiteral("Columns"))) << shownPaths().join("\n").toStdString();
  QTest::keyClick(grid, Qt::Key_Return);
  QStringList columns;
  for (const QString &p : shownPaths())
    if (p.startsWith(customers + QStringLiteral(" > Columns > "))) columns << p.section(QStringLiteral(" > "), -1);
  EXPECT_TRUE(columns.contains(QStringLiteral("customer_id"))) << columns.join(", ").toStdString();
  EXPECT_TRUE(columns.contains(QStringLiteral("email")));
  EXPECT_TRUE(columns.contains(QStringLiteral("created_at")));
  // A picture of what the user sees now, for a look by eye (build folder, when the build names it).
  if (!qrvtest::BuildDir().isEmpty()) window->grab().save(qrvtest::BuildDir() + QStringLiteral("/journey_tree.png"));
  // The other tables stay closed.
  for (const QString &p : shownPaths()) EXPECT_FALSE(p.contains(QStringLiteral(" > orders > Columns"))) << p.toStdString();

  // The user selects a column and types a filter: the whole tree is searched from that column only,
  // so the filter is typed after Esc has removed the current row.
  ASSERT_TRUE(arrowDownTo(QStringLiteral("email")));
  const QString emailPath = tree->CurrTreeId().FullName;
  QTest::keyClick(grid, Qt::Key_Escape);
  EXPECT_TRUE(tree->CurrTreeId().IsEmpty());
  auto *box = window->findChild<QComboBox *>(QStringLiteral("ceTreeFilter"));
  ASSERT_NE(box, nullptr);
  box->setFocus();
  QTest::keyClicks(box->lineEdit(), QStringLiteral("unit_price"));
  QTest::keyClick(box->lineEdit(), Qt::Key_Return);
  EXPECT_TRUE(statusText().contains(QStringLiteral("Items found: 2"))) << statusText().toStdString();
  QStringList found;
  for (const QString &p : shownPaths())
    if (p.endsWith(QStringLiteral(" > unit_price"))) found << p;
  EXPECT_EQ(found.size(), 2) << shownPaths().join("\n").toStdString();
  EXPECT_FALSE(shownPaths().contains(emailPath));

  // Clearing the box brings the tree back as it was at start, with the database open again to the
  // column that was current before the filter... which was none here: the start state.
  QTest::keyClick(box->lineEdit(), Qt::Key_Escape);
  EXPECT_FALSE(tree->TreeFiltered());
  EXPECT_TRUE(shownPaths().contains(db));
  EXPECT_FALSE(shownPaths().contains(emailPath));
  EXPECT_TRUE(shownErrors.isEmpty()) << shownErrors.join("\n").toStdString();

  // Another theme: the tree takes its colours.
  window->SetDarkTheme(!window->IsDarkTheme());
  EXPECT_EQ(grid->Colors().background, window->Brushes().FTreeBrushBG.color());
  EXPECT_EQ(grid->Colors().text, window->Brushes().FTreeBrushText.color());
  window->SetDarkTheme(!window->IsDarkTheme());
  EXPECT_EQ(grid->Colors().background, window->Brushes().FTreeBrushBG.color());

  // A second start does not read the demo again: the tree keeps what it has.
  window.reset();
  dm.reset();
  start();
  EXPECT_FALSE(tree->IsTreeBusy());
  EXPECT_EQ(window->DefaultDB(), db);
}

}  // namespace
