// The model of the shown tree rows: counts, order, duplicates, paging by anchors and look-up by name.
#include <gtest/gtest.h>

#include <random>

#include "tree/treeexpand.h"
#include "tree/treeviewmodel.h"
#include "treeview_fixture.h"

using namespace qrv;

namespace {

// Many shown rows: several anchors and windows apart.
void fillMany(qrvtest::TreeDb &t, int tables) {
  // All inserts run in one transaction.
  t.exec("BEGIN");
  t.store().AppendRecordToTree("PostgreSQL", "PostgreSQL", true, TreeKind::Rdbms, 0, true, QString());
  t.store().AppendRecordToTree("c", "PostgreSQL > c", true, TreeKind::Connection, 1, true, QString());
  for (int i = 0; i < tables; ++i) {
    // Zero-padded to five digits, so text order equals number order, for example t00007 before
    // t00010.
    const QString name = QStringLiteral("t%1").arg(i, 5, 10, QLatin1Char('0'));
    const QString full = QStringLiteral("PostgreSQL > c > ") + name;
    // Levels 0 to 2 are shown; the schema rows below them are hidden.
    t.store().AppendRecordToTree(name, full, true, TreeKind::Database, 2, false, QStringLiteral(" (%1)").arg(i));
    // Every seventh row twice, exactly alike; every eleventh with a second row of the same name but
    // another info (both are shown).
    if (i % 7 == 0) t.store().AppendRecordToTree(name, full, true, TreeKind::Database, 2, false, QStringLiteral(" (%1)").arg(i));
    if (i % 11 == 0) t.store().AppendRecordToTree(name, full, true, TreeKind::Database, 2, false, QStringLiteral(" (x)"));
    // Hidden rows between the shown ones.
    t.store().AppendRecordToTree("s", full + " > s", false, TreeKind::Schema, 3, false, QString());
  }
  t.exec("COMMIT");
}

TEST(TreeViewModel, EveryRowReadInAnyOrderEqualsTheDistinctShownRows) {
  qrvtest::TreeDb t;
  fillMany(t, 3000);
  // For 3000 tables the distinct shown rows are 2 + 3000 + 273, where 273 counts the multiples of
  // 11 from 0 to 2992.
  const QStringList expected = t.rows(
      "SELECT DISTINCT FullName, Name, Type, Level, Expanded, Info FROM Tree WHERE Visible = 1 "
      "ORDER BY FullName, Name, Type, Level, Expanded, Info");
  TTreeViewModel m;
  m.SetDatabase(t.db());
  ASSERT_EQ(m.Reload(), QString());
  ASSERT_EQ(m.rowCount(), expected.size());
  // More than three anchor spans, so the lookups have to cross anchors.
  ASSERT_GT(m.rowCount(), 3 * TTreeViewModel::kAnchorEvery);

  std::vector<int> order(size_t(m.rowCount()));
  for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
  // A fixed seed keeps the random order, and any failing row, reproducible.
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  for (int r : order) {
    const QModelIndex i = m.index(r, 0);
    // The six role values are joined with "|" the way rows() joins columns, so the strings compare
    // directly.
    const QString got = QStringList{i.data(TTreeViewModel::FullNameRole).toString(),
                                    i.data(TTreeViewModel::NameRole).toString(),
                                    i.data(TTreeViewModel::TypeRole).toString(),
                                    i.data(TTreeViewModel::LevelRole).toString(),
                                    i.data(TTreeViewModel::ExpandedRole).toBool() ? "1" : "0",
                                    i.data(TTreeViewModel::InfoRole).toString()}
                            .join(u'|');
    ASSERT_EQ(got, expected[r]) << "row " << r;
  }
  // Row by row from the top, as scrolling reads them, costs one window per window of rows.
  ASSERT_EQ(m.Reload(), QString());
  // Reading from the top in order may load a new window only after about three quarters of a
  // window of rows, plus two spare reads.
  for (int r = 0; r < m.rowCount(); ++r) ASSERT_TRUE(m.Line(r, nullptr));
  EXPECT_LE(m.WindowReads(), m.rowCount() / (TTreeViewModel::kWindowRows * 3 / 4) + 2);
}

TEST(TreeViewModel, RowOfFindsTheFirstRowOfANameIgnoringCase) {
  qrvtest::TreeDb t;
  fillMany(t, 1500);
  TTreeViewModel m;
  m.SetDatabase(t.db());
  ASSERT_EQ(m.Reload(), QString());
  for (int i : {0, 1, 11, 257, 700, 1499}) {
    const QString full = QStringLiteral("PostgreSQL > c > t%1").arg(i, 5, 10, QLatin1Char('0'));
    // The path is upper-cased except its first part, which is lower-cased, so no case matches the
    // stored name exactly.
    const int row = m.RowOf(full.toUpper().replace("POSTGRESQL", "postgresql"));
    ASSERT_GE(row, 0) << i;
    EXPECT_EQ(m.index(row, 0).data(TTreeViewModel::FullNameRole).toString(), full);
    if (row > 0) {
      // The row before has another name, so RowOf returned the first row of that name; tables 0
      // and 11 have two shown rows.
      EXPECT_NE(m.index(row - 1, 0).data(TTreeViewModel::FullNameRole).toString(), full);
    }
  }
  // Hidden rows are not found.
  EXPECT_EQ(m.RowOf(QStringLiteral("PostgreSQL > c > t00001 > s")), -1);  // hidden
  EXPECT_EQ(m.RowOf(QStringLiteral("nothing")), -1);
  EXPECT_EQ(m.FirstFullNameOfLevel(2), QStringLiteral("PostgreSQL > c > t00000"));
}

TEST(TreeViewModel, LineTextsAndTheCurrentItemRecord) {
  qrvtest::ViewTreeDb t;
  t.fill();
  ASSERT_EQ(TreeRevealItem(t.db(), qrvtest::kOrders + " > Columns > id"), QString());
  // The info gets a CR LF in the middle.
  t.exec("UPDATE Tree SET Info = ' (sales' || char(13) || char(10) || 'orders)' WHERE Name = 'orders'");
  TTreeViewModel m;
  m.SetDatabase(t.db());
  ASSERT_EQ(m.Reload(), QString());
  const int row = m.RowOf(qrvtest::kOrders);
  ASSERT_GE(row, 0);
  TTreeLine line;
  ASSERT_TRUE(m.Line(row, &line));
  // The line text joins the name and the info, with the CR and the LF each shown as a space.
  EXPECT_EQ(line.Name, QStringLiteral("orders (sales  orders)"));
  EXPECT_EQ(line.Level, 5);
  EXPECT_EQ(line.ItemType, TreeKind::Table);
  // Open because revealing the column opened its ancestors.
  EXPECT_TRUE(line.Expanded);

  // The item record splits the path into driver, connection, database and schema.
  const TTreeItem item = m.Item(row);
  EXPECT_EQ(item.Name, QStringLiteral("orders"));
  EXPECT_EQ(item.BaseDriverID, QStringLiteral("MSSQL"));
  EXPECT_EQ(item.Connection, QStringLiteral("prod"));
  EXPECT_EQ(item.Database, QStringLiteral("db1"));
  EXPECT_EQ(item.Schema, QStringLiteral("dbo"));
  // A row past the end yields an empty item with kNone as its level and type.
  const TTreeItem none = m.Item(m.rowCount());
  EXPECT_TRUE(none.IsEmpty());
  EXPECT_EQ(none.Level, TTreeItem::kNone);
  EXPECT_EQ(none.ItemType, TTreeItem::kNone);
}

}  // namespace
