// The clipboard texts of the result frame: Copy over the current cell, blocks, picked cells and Select
// All; Copy Rows and Copy Columns in the shown order; awkward names and values.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <functional>

#include "grid/delimitedtext.h"
#include "grid/gridcopy.h"
#include "grid/gridedit.h"
#include "grid/gridframe.h"
#include "gridframe_fixtures.h"
#include "library/kxgrid.h"
#include "support/testsupport.h"

using namespace qrv;

namespace {

const QStringList kTable = {
    QStringLiteral("CREATE TABLE t (id INTEGER, name TEXT, note TEXT)"),
    QStringLiteral("INSERT INTO t VALUES (1, 'one', NULL), (2, 'two', 'x'), (3, 'three', 'y')"),
    QStringLiteral("SELECT * FROM t")};

// Frame puts the rows into a frame of fixed size with the two copy options set per case, shows it
// and waits until the window is exposed before any selection or copy is tried.
struct Frame {
  TfraGridFrame frame;
  Frame(const QStringList &ASql, bool AHeaders, bool ARowNum) : frame(nullptr, Options(AHeaders, ARowNum)) {
    frame.resize(800, 300);
    QString err;
    EXPECT_TRUE(frame.ShowDataSet(gridtest::SqliteRows(ASql), QStringLiteral("SELECT"), QString(), &err))
        << err.toStdString();
    frame.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&frame));
  }
  static TGridFrameOptions Options(bool AHeaders, bool ARowNum) {
    TGridFrameOptions o;
    o.CopyWithHeaders = AHeaders;
    o.CopyWithRowNum = ARowNum;
    return o;
  }
  TKxGrid *g() const { return frame.Grid(); }
  // Finds the column index by comparing each column's field name; when no name matches, it records
  // a test failure and returns -1.
  int col(const QString &AField) const {
    for (int i = 0; i < g()->ColumnCount(); ++i)
      if (g()->GetColumn(i)->Fieldname() == AField) return i;
    ADD_FAILURE() << "no column " << AField.toStdString();
    return -1;
  }
  // Runs a command through its action and returns what it put on the clipboard.
  QString run(const char *AAction) {
    // The marker stays on the clipboard when a command writes nothing, so that case fails the
    // comparison instead of matching text left over from an earlier copy.
    QApplication::clipboard()->setText(QStringLiteral("<untouched>"));
    // Refreshes the enabled state after the case changed the selection, so the check and the
    // trigger below see the current state.
    frame.UpdateActions();
    QAction *a = frame.Action(QString::fromLatin1(AAction));
    EXPECT_TRUE(a->isEnabled()) << AAction;
    a->trigger();
    return QApplication::clipboard()->text();
  }
};

// The flags headers and rowNum become CopyWithHeaders and CopyWithRowNum. The select step runs
// after the selection is reset, and expected is the whole clipboard text.
struct CopyCase {
  const char *name;
  const char *action;
  bool headers, rowNum;
  std::function<void(Frame &)> select;
  QString expected;
};

class GridCopyCases : public ::testing::TestWithParam<CopyCase> {};

// Cells are given as (column, row), so SelectCell(1, 1) is the name in the second row, "two". A
// single cell copies without header or number even with both options on. Blocks end without a
// final CRLF, while Select All and Copy Rows end with one.
const CopyCase kCases[] = {
    {"CurrentCellOnlyWithoutHeaderOrNumber", "acCopy", true, true,
     [](Frame &f) { f.g()->SelectCell(1, 1); }, QStringLiteral("two")},
    {"TwoByTwoBlockWithHeaderAndRowNumbers", "acCopy", true, true,
     [](Frame &f) { f.g()->Selection()->SetBlockSelection({0, 0}, {1, 1}, false, true); },
     QStringLiteral("#\tid\tname\r\n1\t1\tone\r\n2\t2\ttwo")},
    {"BlockDrawnUpwardsWithoutHeader", "acCopy", false, false,
     [](Frame &f) { f.g()->Selection()->SetBlockSelection({2, 2}, {1, 1}, false, true); },
     QStringLiteral("two\tx\r\nthree\ty")},
    {"BlockPlusPickedCellsInPickedOrder", "acCopy", false, false,
     [](Frame &f) {
       // The block covers the id column in rows 0 and 1, giving "1" and "2". Then (2, 2) adds the
       // note "y" and (1, 0) adds the name "one", each on its own line in the order picked.
       f.g()->Selection()->SetBlockSelection({0, 0}, {0, 1}, false, true);
       f.g()->Selection()->AddSelectedCell({2, 2});
       f.g()->Selection()->AddSelectedCell({1, 0});
     },
     QStringLiteral("1\r\n2\r\ny\r\none")},
    {"NullCellCopiesAsEmpty", "acCopy", true, false, [](Frame &f) { f.g()->SelectCell(2, 0); }, QString()},
    {"SelectAllCopiesEveryColumnAndRow", "acCopy", true, true, [](Frame &f) { f.g()->SelectAll(); },
     QStringLiteral("#\tid\tname\tnote\r\n1\t1\tone\t\r\n2\t2\ttwo\tx\r\n3\t3\tthree\ty\r\n")},
    {"CopyRowsInShownOrderEndingWithCrLf", "acCopyRows", true, false,
     [](Frame &f) {
       // Rows are picked as 2 and then 0 but are copied as 0 and then 2, in the order shown.
       f.g()->AddOrRemoveSelectedRowNum(2);
       f.g()->AddOrRemoveSelectedRowNum(0);
     },
     QStringLiteral("id\tname\tnote\r\n1\tone\t\r\n3\tthree\ty\r\n")},
    {"CopyRowsNumberedWithoutHeader", "acCopyRows", false, true,
     [](Frame &f) { f.g()->AddOrRemoveSelectedRowNum(1); }, QStringLiteral("2\t2\ttwo\tx\r\n")},
    {"CopyColumnsInSelectionOrderAllRows", "acCopyCols", true, false,
     [](Frame &f) { f.g()->Selection()->SelectColumns({QStringLiteral("note"), QStringLiteral("id")}); },
     QStringLiteral("note\tid\r\n\t1\r\nx\t2\r\ny\t3\r\n")},
    {"CopyColumnName", "acCopyColName", true, true, [](Frame &f) { f.g()->SelectCell(2, 1); },
     QStringLiteral("note")},
};

TEST_P(GridCopyCases, ClipboardText) {
  const CopyCase &c = GetParam();
  Frame f(kTable, c.headers, c.rowNum);
  f.g()->setFocus();
  f.frame.activateWindow();
  f.g()->DoResetSelection();
  c.select(f);
  if (QString::fromLatin1(c.action) == QLatin1String("acCopy")) {
    // Copy needs the focus in the grid; the text is checked either way.
    QApplication::clipboard()->setText(QStringLiteral("<untouched>"));
    f.frame.Edit()->Copy();
    EXPECT_EQ(QApplication::clipboard()->text(), c.expected);
  } else {
    // Other commands go through their actions, so run also checks that each action is enabled.
    EXPECT_EQ(f.run(c.action), c.expected);
  }
}

// The fourth argument names each instance after its case, so every name must be unique and use
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Copy, GridCopyCases, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(GridCopy, DescendingSortKeepsShownOrderAndNumbers) {
  Frame f(kTable, true, true);
  TKxColumn *id = f.g()->GetColumn(f.col(QStringLiteral("id")));
  // The first call sorts ascending.
  ASSERT_TRUE(f.frame.SortByColumn(id, false));
  ASSERT_TRUE(f.frame.SortByColumn(id, false));  // the second click orders descending
  ASSERT_EQ(f.frame.SortKeys().value(0).Desc, true);
  // The descending view shows ids 3, 2, 1. Shown rows 1 and 0 copy ids 3 and 2 in screen order,
  // numbered 1 and 2 by position, not by id.
  f.g()->AddOrRemoveSelectedRowNum(1);
  f.g()->AddOrRemoveSelectedRowNum(0);
  EXPECT_EQ(f.run("acCopyRows"), QStringLiteral("#\tid\tname\tnote\r\n1\t3\tthree\ty\r\n2\t2\ttwo\tx\r\n"));
  // A block in the sorted view copies what it covers on screen.
  f.g()->DoResetSelection();
  // Columns 0 to 1 of shown rows 1 and 2 hold ids 2 and 1, numbered 2 and 3.
  f.g()->Selection()->SetBlockSelection({0, 1}, {1, 2}, false, true);
  f.frame.Edit()->Copy();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("#\tid\tname\r\n2\t2\ttwo\r\n3\t1\tone"));
  // The whole text export builder follows the same order.
  EXPECT_EQ(BuildDelimitedText(f.frame, QStringLiteral(";"), false, true, false),
            QStringLiteral("1;3;three;y\r\n2;2;two;x\r\n3;1;one;\r\n"));
}

TEST(GridCopy, MovedColumnCopiesItsOwnField) {
  Frame f(kTable, true, false);
  // After the move, GetColumn(0) gives the field shown first, as the check below proves.
  f.g()->horizontalHeader()->moveSection(f.g()->LogicalColumn(2), 0);  // note first on screen
  ASSERT_EQ(f.g()->GetColumn(0)->Fieldname(), QStringLiteral("note"));
  f.g()->AddOrRemoveSelectedRowNum(1);
  // The copied row follows the screen order: note, id, name.
  EXPECT_EQ(f.run("acCopyRows"), QStringLiteral("note\tid\tname\r\nx\t2\ttwo\r\n"));
}

TEST(GridCopy, NamesWithBracketsAndQuotesAndSeparators) {
  // The column names hold a bracket, an escaped double quote and a single quote, and the values
  // hold an apostrophe and a semicolon. All of them are copied as they are, without quoting.
  Frame f({QStringLiteral("SELECT 1 AS \"a]b\", 'it''s' AS \"c\"\"d\", 'semi;colon' AS \"x'y\"")}, true, true);
  f.g()->SelectAll();
  f.frame.Edit()->Copy();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("#\ta]b\tc\"d\tx'y\r\n1\t1\tit's\tsemi;colon\r\n"));
  f.g()->DoResetSelection();
  f.g()->AddOrRemoveSelectedRowNum(0);
  EXPECT_EQ(f.run("acCopyRows"), QStringLiteral("#\ta]b\tc\"d\tx'y\r\n1\t1\tit's\tsemi;colon\r\n"));
  // The separator "\T" comes out as a tab in the text.
  EXPECT_EQ(BuildDelimitedText(f.frame, QStringLiteral("\\T"), false, false, false),
            QStringLiteral("1\tit's\tsemi;colon\r\n"));
  // The separator "';" is written literally, and the value "semi;colon" is left unquoted even
  // though it contains part of the separator.
  EXPECT_EQ(BuildDelimitedText(f.frame, QStringLiteral("';"), true, false, false),
            QStringLiteral("a]b';c\"d';x'y\r\n1';it's';semi;colon\r\n"));
  // Column 1 is the one named c"d.
  f.g()->SelectCell(1, 0);
  EXPECT_EQ(f.run("acCopyColName"), QStringLiteral("c\"d"));
}

TEST(GridCopy, BinaryValuesAndNulBytesAreCopiedWhole) {
  // One blob, one text with a NUL character inside, and one text with a CR LF inside.
  Frame f({QStringLiteral("SELECT X'00FF10' AS b, 'a' || char(0) || 'b' AS t, 'line1' || char(13, 10) || 'line2' AS m")},
          false, false);
  f.g()->SelectCell(0, 0);
  f.frame.Edit()->Copy();
  // The blob copies as its hex digits.
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("00FF10"));
  f.g()->AddOrRemoveSelectedRowNum(0);
  // In the expected text, the NUL survives because the view is given length 3. The inner CR LF
  // stays unquoted, so the single row reads as two lines.
  const QString rows = GridCopyRowsText(f.frame, false, false);
  EXPECT_EQ(rows, QStringLiteral("00FF10\t") + QStringView(u"a\0b", 3).toString() + QStringLiteral("\tline1\r\nline2\r\n"));
}

}  // namespace
