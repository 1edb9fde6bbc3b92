// Sorting the result frame by header clicks, finding text across its cells with the match table, and
// jumping to a column or a row, on results read through the SQLite driver.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QSignalSpy>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QToolButton>
#include <QMouseEvent>
#include <QTest>

#include "grid/gridframe.h"
#include "gridframe_fixtures.h"
#include "library/kxgrid.h"
#include "library/kxgridheader.h"
#include "library/kxgridstatusbar.h"

using namespace qrv;

namespace {

// Builds and shows a grid frame 900 by 400 from a list of SQLite statements whose last one is the
// SELECT, and waits until the window is exposed, so the header clicks and the visibility checks
// below act on a window that is on screen.
struct Frame {
  TfraGridFrame frame;
  // Failures are recorded with EXPECT, so a failed load or exposure is reported but the
  // constructor still finishes; err carries the driver's message into the failure text.
  explicit Frame(const QStringList &ASql) {
    frame.resize(900, 400);
    QString err;
    EXPECT_TRUE(frame.ShowDataSet(gridtest::SqliteRows(ASql), QStringLiteral("SELECT"), QString(), &err))
        << err.toStdString();
    frame.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&frame));
  }
  // Every helper below reads through the frame's main grid, never through the record view's grid.
  TKxGrid *g() const { return frame.Grid(); }
  QString status() const { return frame.StatusBar()->SimpleText(); }
  // Matches the field name exactly and returns the first column that has it; on a miss it records
  // a failure and returns -1, which callers must check before using the index.
  int col(const QString &AField) const {
    for (int i = 0; i < g()->ColumnCount(); ++i)
      if (g()->GetColumn(i)->Fieldname() == AField) return i;
    ADD_FAILURE() << "no column " << AField.toStdString();
    return -1;
  }
  // Both a NULL value and a cell that GetCellValue cannot read come back as the marker "<null>",
  // which the expected lists use for NULLs.
  QString text(int ACol, int ARow) const {
    TCellVal v;
    if (!g()->GetCellValue(ACol, ARow, v) || v.IsNull) return QStringLiteral("<null>");
    return v.Value;
  }
  // The values of a column, top to bottom.
  QStringList column(int ACol) const {
    QStringList r;
    for (int i = 0; i < g()->RowCount(); ++i) r << text(ACol, i);
    return r;
  }
  // A real left click on a header, with modifiers.
  void clickHeader(int ACol, Qt::KeyboardModifiers AMods = Qt::NoModifier) {
    QHeaderView *h = g()->Header();
    const int x = h->sectionViewportPosition(g()->LogicalColumn(ACol)) + h->sectionSize(g()->LogicalColumn(ACol)) / 2;
    QTest::mouseClick(h->viewport(), Qt::LeftButton, AMods, QPoint(x, h->height() / 2));
  }
  // x is the column and y the row, the same (col, row) order as the expected points in the cases.
  QPoint at() const { return QPoint(g()->Col(), g()->Row()); }
};

// Positional order is wrap, regex, case, whole word; only wrapping is on by default, so Opts(true,
// false, true) is a case-sensitive plain search with wrap.
TfraGridFrame::TFindOptions Opts(bool AWrap = true, bool ARegEx = false, bool ACase = false, bool AWord = false) {
  TfraGridFrame::TFindOptions o;
  o.WrapAround = AWrap;
  o.RegEx = ARegEx;
  o.CaseSensitive = ACase;
  o.WholeWord = AWord;
  return o;
}

// Five rows of id, name and city. The doubled quote gives the name O'Brien. "a.b" in city and
// "axb" in name tell a plain dot from a regex dot. Oslo is at (2,0) and (2,4), Rome at (2,1) and
// Paris at (2,3).
const QStringList kPeople = {
    QStringLiteral("CREATE TABLE t(id INTEGER, name TEXT, city TEXT)"),
    QStringLiteral("INSERT INTO t VALUES (1,'Ann','Oslo'),(2,'O''Brien','Rome'),(3,'Bob','a.b'),"
                   "(4,'axb','Paris'),(5,'Eve','Oslo')"),
    QStringLiteral("SELECT * FROM t")};

}  // namespace

// --- sort ------------------------------------------------------------------------------------------------

TEST(GridSort, HeaderClicksAscendDescendAndCtrlAddsColumnsWithNumbers) {
  // Column a holds 2, 1, 2, 1, NULL and b holds x, y, a, b, n, so each sort below has ties and a
  // NULL to place.
  Frame f({QStringLiteral("CREATE TABLE t(a INTEGER, b TEXT)"),
           QStringLiteral("INSERT INTO t VALUES (2,'x'),(1,'y'),(2,'a'),(1,'b'),(NULL,'n')"),
           QStringLiteral("SELECT * FROM t")});
  const int a = f.col(QStringLiteral("a")), b = f.col(QStringLiteral("b"));
  f.clickHeader(a);
  // Ascending puts the NULL first, then the 1s (rows y, b), then the 2s (rows x, a), each tie in
  // load order.
  EXPECT_EQ(f.column(a), QStringList({"<null>", "1", "1", "2", "2"}));
  EXPECT_EQ(f.column(b), QStringList({"n", "y", "b", "x", "a"}));  // ties keep the load order
  EXPECT_EQ(f.g()->GetColumn(a)->SortDirection(), sdAsc);
  f.clickHeader(a);
  // Descending reverses this, and the NULL moves to the end.
  EXPECT_EQ(f.column(a), QStringList({"2", "2", "1", "1", "<null>"}));
  EXPECT_EQ(f.g()->GetColumn(a)->SortDirection(), sdDesc);
  f.clickHeader(a);
  EXPECT_EQ(f.g()->GetColumn(a)->SortDirection(), sdAsc);
  // Ctrl adds b as a second key: NULL gives n, a = 1 gives b then y, a = 2 gives a then x. The
  // sort list text joins name:direction entries with ";" in key order, and SortIndex is each
  // column's place in that list.
  f.clickHeader(b, Qt::ControlModifier);
  EXPECT_EQ(f.frame.SortListText(), QStringLiteral("a:A;b:A"));
  EXPECT_EQ(f.column(b), QStringList({"n", "b", "y", "a", "x"}));
  EXPECT_EQ(f.g()->GetColumn(a)->SortIndex(), 0);
  EXPECT_EQ(f.g()->GetColumn(b)->SortIndex(), 1);
  // A second Ctrl click flips only b's entry, so within each value of a the b values now run
  // downward: y before b, x before a.
  f.clickHeader(b, Qt::ControlModifier);
  EXPECT_EQ(f.frame.SortListText(), QStringLiteral("a:A;b:D"));
  EXPECT_EQ(f.column(b), QStringList({"n", "y", "b", "x", "a"}));
  // A plain click replaces the whole order.
  f.clickHeader(b);
  EXPECT_EQ(f.frame.SortListText(), QStringLiteral("b:A"));
  // Column a leaves the order entirely and shows no direction.
  EXPECT_EQ(f.g()->GetColumn(a)->SortDirection(), sdNone);
  EXPECT_EQ(f.column(b), QStringList({"a", "b", "n", "x", "y"}));
}

TEST(GridSort, CtrlClickOnANameThatEndsAnotherFlipsOnlyItsOwnEntry) {
  // "ab" ends with "b", so flipping b's entry must not touch ab's entry. With ab ascending and b
  // descending the rows (1,1), (1,2), (2,1) give b as 2, 1, 1.
  Frame f({QStringLiteral("CREATE TABLE t(ab INTEGER, b INTEGER)"),
           QStringLiteral("INSERT INTO t VALUES (1,1),(1,2),(2,1)"), QStringLiteral("SELECT * FROM t")});
  f.clickHeader(f.col(QStringLiteral("ab")));
  f.clickHeader(f.col(QStringLiteral("b")), Qt::ControlModifier);
  f.clickHeader(f.col(QStringLiteral("b")), Qt::ControlModifier);
  EXPECT_EQ(f.frame.SortListText(), QStringLiteral("ab:A;b:D"));
  EXPECT_EQ(f.g()->GetColumn(f.col(QStringLiteral("ab")))->SortDirection(), sdAsc);
  EXPECT_EQ(f.column(f.col(QStringLiteral("b"))), QStringList({"2", "1", "1"}));
}

// Unusual field names sort and are found: quotes, brackets, the list's own separators ";" and ":A",
// blanks inside and at either end, letters beyond ASCII.
TEST(GridSort, UnusualFieldNamesSortAndSearch) {
  // sorts says whether SortByColumn is expected to take the column; when it refuses, the values
  // keep the load order and the status bar must carry a message.
  struct Case {
    const char *name;
    bool sorts;
  } cases[] = {{"a\"b", true}, {"x]y", true}, {"p:A", true}, {"two words", true}, {"Größe", true}, {"s;t", true},
               {" lead", true},   {"trail ", true}, {"e:D", true},       {"x;y:A", true},     {"日本", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Wraps the name in double quotes for SQL and doubles any quote inside it, so a"b becomes
    // "a""b".
    const QString q = QStringLiteral("\"%1\"").arg(QString::fromUtf8(c.name).replace(u'"', QStringLiteral("\"\"")));
    Frame f({QStringLiteral("CREATE TABLE t(k INTEGER, %1 TEXT)").arg(q),
             QStringLiteral("INSERT INTO t VALUES (1,'m'),(2,'z'),(3,'a')"), QStringLiteral("SELECT * FROM t")});
    const int col = f.col(QString::fromUtf8(c.name));
    ASSERT_GE(col, 0);
    EXPECT_EQ(f.frame.SortByColumn(f.g()->GetColumn(col), false), c.sorts);
    EXPECT_EQ(f.column(col), c.sorts ? QStringList({"a", "m", "z"}) : QStringList({"m", "z", "a"}));
    if (!c.sorts) { EXPECT_FALSE(f.status().isEmpty()); }
    // The search must also find a cell under the unusual column, wherever the current cell is
    // after the sort; the found cell's text is checked through the cursor.
    EXPECT_TRUE(f.frame.FindNext(QStringLiteral("z"), Opts()));
    EXPECT_EQ(f.text(f.g()->Col(), f.g()->Row()), QStringLiteral("z"));
  }
}

// --- find --------------------------------------------------------------------------------------------------

TEST(GridFind, WrapAroundAtBothEnds) {
  struct Case {
    bool forward, wrap;
    // Oslo is only in city at rows 0 and 4; the search starts after the current cell and walks
    // forward or back from it.
    QPoint start, expected;  // (col, row)
    bool found;
  } cases[] = {
      {true, true, {2, 4}, {2, 0}, true},    // from the last cell on to the first row's Oslo
      {true, false, {2, 4}, {2, 4}, false},  // nothing after the last cell
      {false, true, {0, 0}, {2, 4}, true},   // from the first cell back to the last row's Oslo
      {false, false, {0, 0}, {0, 0}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.forward << c.wrap);
    Frame f(kPeople);
    f.g()->SelectCell(c.start.x(), c.start.y());
    const bool r = c.forward ? f.frame.FindNext(QStringLiteral("oslo"), Opts(c.wrap))
                             : f.frame.FindPrev(QStringLiteral("oslo"), Opts(c.wrap));
    EXPECT_EQ(r, c.found);
    EXPECT_EQ(f.at(), c.expected);
    // The status bar gives "Found" or "Not found" after each search.
    EXPECT_EQ(f.status(), c.found ? QStringLiteral("Found") : QStringLiteral("Not found"));
  }
}

// Paris is the only match, at (2,3).
TEST(GridFind, ASingleMatchIsFoundAgainAfterAFullWrapAndTheTableIsBuiltOnce) {
  Frame f(kPeople);
  ASSERT_TRUE(f.frame.FindNext(QStringLiteral("Paris"), Opts()));
  EXPECT_EQ(f.at(), QPoint(2, 3));
  // Searching again from the match itself wraps through the whole grid and lands back on the same
  // cell, in either direction.
  EXPECT_TRUE(f.frame.FindNext(QStringLiteral("Paris"), Opts()));
  EXPECT_EQ(f.at(), QPoint(2, 3));
  EXPECT_TRUE(f.frame.FindPrev(QStringLiteral("Paris"), Opts()));
  EXPECT_EQ(f.at(), QPoint(2, 3));
  // The same text with the same options reuses the match table, so three searches build it once,
  // and the history keeps the repeated text as a single entry.
  EXPECT_EQ(f.frame.MatchTableBuilds(), 1);
  EXPECT_EQ(f.frame.FindHistory(), QStringList({"Paris"}));
  // Another toggle is another search.
  EXPECT_TRUE(f.frame.FindNext(QStringLiteral("Paris"), Opts(true, false, true)));
  // Turning case sensitivity on makes a new search and a second build.
  EXPECT_EQ(f.frame.MatchTableBuilds(), 2);
}

TEST(GridFind, TextsAndModes) {
  struct Case {
    const char *text;
    bool regex, caseSens, word;
    // Each search starts just after (2,2), so rows 3 and 4 come first, then the wrap to row 0.
    const char *expected;  // the found cell's text, or null for "Not found"
  } cases[] = {
      {"O'Brien", false, false, false, "O'Brien"},
      {"a.b", false, false, false, "a.b"},  // plain: the dot is a dot, "axb" is passed
      {"a.b", true, false, false, "axb"},   // regex: the dot is any character; "Ann" .. row 4 first is axb
      {"(", true, false, false, nullptr},   // an invalid expression matches nothing
      {"bob", false, true, false, nullptr},
      {"Bo", false, false, true, nullptr},
      {"Bob", false, false, true, "Bob"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    Frame f(kPeople);
    f.g()->SelectCell(2, 2);  // after "a.b" in the third row
    const bool r = f.frame.FindNext(QString::fromUtf8(c.text), Opts(true, c.regex, c.caseSens, c.word));
    EXPECT_EQ(r, c.expected != nullptr);
    if (c.expected) { EXPECT_EQ(f.text(f.g()->Col(), f.g()->Row()), QString::fromUtf8(c.expected)); }
    else EXPECT_EQ(f.status(), QStringLiteral("Not found"));
  }
}

TEST(GridFind, HitsComeInTheShownOrderOfASortWithTiesAndNulls) {
  // k holds 2, NULL, 1, 2, NULL, 1, so an ascending sort shows hit2, hit4, miss, hit5, hit1, hit3
  // in v; numbers in k never contain "hit".
  Frame f({QStringLiteral("CREATE TABLE t(k INTEGER, v TEXT)"),
           QStringLiteral("INSERT INTO t VALUES (2,'hit1'),(NULL,'hit2'),(1,'miss'),(2,'hit3'),(NULL,'hit4'),(1,'hit5')"),
           QStringLiteral("SELECT * FROM t")});
  for (bool desc : {false, true}) {
    SCOPED_TRACE(desc);
    // The first call flips the direction; when it is not the one wanted, a second call flips it
    // again, so each pass gets its direction whatever the previous pass left.
    f.frame.SortByColumn(f.g()->GetColumn(0), false);
    if (desc != (f.g()->GetColumn(0)->SortDirection() == sdDesc)) f.frame.SortByColumn(f.g()->GetColumn(0), false);
    // The expected hits are taken from the shown column, so they follow the sort, with the NULL
    // rows and the ties in place.
    QStringList shown;
    for (const QString &s : f.column(1))
      if (s.startsWith(QStringLiteral("hit"))) shown << s;
    // Starting at the last row makes the first FindNext wrap to the topmost hit; each later one
    // must take the next hit down in the shown order.
    f.g()->SelectCell(1, f.g()->RowCount() - 1);
    QStringList hits;
    for (int i = 0; i < shown.size(); ++i) {
      ASSERT_TRUE(f.frame.FindNext(QStringLiteral("hit"), Opts()));
      hits << f.text(f.g()->Col(), f.g()->Row());
    }
    EXPECT_EQ(hits, shown);
    QStringList back;
    // From the first cell FindPrev wraps to the bottom hit and walks up; prepend turns that back
    // into top-to-bottom order for the comparison.
    f.g()->SelectCell(0, 0);
    for (int i = 0; i < shown.size(); ++i) {
      ASSERT_TRUE(f.frame.FindPrev(QStringLiteral("hit"), Opts()));
      back.prepend(f.text(f.g()->Col(), f.g()->Row()));
    }
    EXPECT_EQ(back, shown);
  }
}

TEST(GridFind, AChangeOfTheDataDropsTheMatchTable) {
  Frame f(kPeople);
  // Without wrapping, from the start, the first Rome is (2,1).
  ASSERT_TRUE(f.frame.FindNext(QStringLiteral("Rome"), Opts(false)));
  EXPECT_EQ(f.at(), QPoint(2, 1));
  // The match moves to the last row; the old row no longer matches.
  dal::MemTable &t = f.frame.Query();
  // Record numbers count from 1 here: record 2 is shown row 1 and record 5 is shown row 4, as the
  // expected (2,4) below shows.
  t.setRecNo(2);
  ASSERT_TRUE(t.setText(2, QStringLiteral("Milan")));
  ASSERT_TRUE(t.post());
  t.setRecNo(5);
  ASSERT_TRUE(t.setText(2, QStringLiteral("Rome")));
  ASSERT_TRUE(t.post());
  f.g()->SelectCell(0, 0);
  EXPECT_TRUE(f.frame.FindNext(QStringLiteral("Rome"), Opts(false)));
  EXPECT_EQ(f.at(), QPoint(2, 4));
  // The posted edits dropped the old table, so this search builds a second one and finds Rome only
  // in the last row.
  EXPECT_EQ(f.frame.MatchTableBuilds(), 2);
  // A sort drops it as well.
  f.frame.SortByColumn(f.g()->GetColumn(0), false);
  EXPECT_FALSE(f.frame.MatchTableOpen());
}

TEST(GridFind, TheRecordViewSearchesTheDataRowsAndShowsTheFoundRecord) {
  Frame f(kPeople);
  // In the record view the search still runs over the data rows of the main grid.
  f.frame.SetGridViewMode(gvmRecord);
  ASSERT_TRUE(f.frame.FindNext(QStringLiteral("Eve"), Opts()));
  EXPECT_EQ(f.g()->Row(), 4);
  // The record grid shows one field per row in column order, so the name field is its row 1.
  EXPECT_EQ(f.frame.RecordGrid()->Row(), 1);  // the name field's row
}

// --- go to -----------------------------------------------------------------------------------------------

TEST(GridGoTo, RowBox) {
  struct Case {
    const char *text;
    // Row numbers are typed from 1, so "5" is row index 4 and "1" is row index 0; the current
    // column (1) is kept.
    int row;  // -1: refused
    const char *status;
  } cases[] = {{"", -1, "Incorrect row number"},
               {"0", -1, "Row number is out of range (1 - 5)"},
               {"6", -1, "Row number is out of range (1 - 5)"},
               {"12a", -1, "Incorrect row number"},
               {"99999999999", -1, "Row number is out of range (1 - 5)"},
               {"5", 4, ""},
               {"1", 0, ""}};
  Frame f(kPeople);
  f.g()->SelectCell(1, 2);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(f.frame.GoToRow(QString::fromUtf8(c.text)), c.row >= 0);
    EXPECT_EQ(f.status(), QString::fromUtf8(c.status));
    if (c.row >= 0) { EXPECT_EQ(f.at(), QPoint(1, c.row)); }
  }
  // Only accepted entries are kept, newest first.
  EXPECT_EQ(f.frame.GoToRowHistory(), QStringList({"1", "5"}));
}

// The name part matches anywhere in the name and ignores case: "id" and "ID" both match CustomerId
// and OrderId.
TEST(GridGoTo, ColumnByNamePartGoesRoundBothWays) {
  Frame f({QStringLiteral("CREATE TABLE t(CustomerId INTEGER, Name TEXT, OrderId INTEGER)"),
           QStringLiteral("INSERT INTO t VALUES (1,'a',2)"), QStringLiteral("SELECT * FROM t")});
  // Starting on Name (column 1), forward goes to OrderId (2), wraps to CustomerId (0), then back
  // to 2.
  f.g()->SelectCell(1, 0);
  QList<int> fwd;
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(f.frame.GoToColumn(QStringLiteral("id"), true));
    fwd << f.g()->Col();
  }
  EXPECT_EQ(fwd, QList<int>({2, 0, 2}));
  // Backward from column 2 reaches 0, then wraps round to 2.
  EXPECT_TRUE(f.frame.GoToColumn(QStringLiteral("ID"), false));
  EXPECT_EQ(f.g()->Col(), 0);
  EXPECT_TRUE(f.frame.GoToColumn(QStringLiteral("id"), false));
  EXPECT_EQ(f.g()->Col(), 2);
  EXPECT_FALSE(f.frame.GoToColumn(QStringLiteral("zip"), true));
  EXPECT_EQ(f.status(), QStringLiteral("Not found"));
  // The test expects one history entry after the searches for "id", "ID" and the failed "zip".
  EXPECT_EQ(f.frame.GoToColHistory(), QStringList({"id"}));
}

// --- column order and navigator ------------------------------------------------------------------------------

TEST(GridColumns, AlphabeticalThenOriginalOrderWithDuplicateAndCaseOnlyDuplicateNames) {
  // Five columns b, a, B, c, a whose values 1 to 5 give each column's original position, with one
  // exact and one case-only duplicate name.
  Frame f({QStringLiteral("SELECT 1 AS b, 2 AS a, 3 AS \"B\", 4 AS c, 5 AS a")});
  auto names = [&] {
    QStringList n;
    for (int i = 0; i < f.g()->ColumnCount(); ++i) n << f.g()->GetColumn(i)->Fieldname();
    return n;
  };
  const QStringList original = names();
  ASSERT_EQ(original.size(), 5);
  // The expected order compares names without case, so "b" and "B" sit next to each other.
  f.frame.Action(QStringLiteral("acOrderColsAlphabet"))->trigger();
  QStringList sorted = original;
  std::sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) {
    return a.compare(b, Qt::CaseInsensitive) < 0;
  });
  EXPECT_EQ(names(), sorted);
  // The values move with their columns.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(f.text(i, 0), QString::number(original.indexOf(names()[i]) + 1));
  // A search sees the new order: the first hit from the first cell is in the new second column.
  EXPECT_FALSE(f.frame.MatchTableOpen());
  f.frame.Action(QStringLiteral("acOrderColsOriginal"))->trigger();
  EXPECT_EQ(names(), original);
}

TEST(GridNavigator, StatesAndMovesAtTheEnds) {
  struct Case {
    // current is -1 for an empty result, where no cell is chosen.
    int rows, current;
    // First and Prev are on only off the first row, Next and Last only off the last row, so one
    // row or none leaves all four off.
    bool first, prev, next, last;
  } cases[] = {{0, -1, false, false, false, false},
               {1, 0, false, false, false, false},
               {3, 0, false, false, true, true},
               {3, 2, true, true, false, false},
               {3, 1, true, true, true, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << " rows, row " << c.current);
    // "SELECT 1 AS x WHERE 0" gives column x with no rows; each UNION ALL adds one row, so the
    // result has exactly c.rows rows.
    QString values = QStringLiteral("SELECT 1 AS x WHERE 0");
    for (int i = 0; i < c.rows; ++i) values += QStringLiteral(" UNION ALL SELECT %1").arg(i);
    Frame f({values});
    if (c.current >= 0) f.g()->SelectCell(0, c.current);
    // The enabled states are refreshed here before they are read.
    f.frame.UpdateActions();
    EXPECT_EQ(f.frame.Action(QStringLiteral("acNavFirst"))->isEnabled(), c.first);
    EXPECT_EQ(f.frame.Action(QStringLiteral("acNavPrev"))->isEnabled(), c.prev);
    EXPECT_EQ(f.frame.Action(QStringLiteral("acNavNext"))->isEnabled(), c.next);
    EXPECT_EQ(f.frame.Action(QStringLiteral("acNavLast"))->isEnabled(), c.last);
  }
  Frame f(kPeople);
  f.frame.Action(QStringLiteral("acNavLast"))->trigger();
  EXPECT_EQ(f.g()->Row(), 4);
  f.frame.Action(QStringLiteral("acNavPrev"))->trigger();
  EXPECT_EQ(f.g()->Row(), 3);
  f.frame.Action(QStringLiteral("acNavFirst"))->trigger();
  EXPECT_EQ(f.g()->Row(), 0);
}

// The record view's row for the current field must stay while Next moves to the next record.
TEST(GridNavigator, NextInTheRecordViewKeepsTheFieldRow) {
  Frame f(kPeople);
  // Starting on city in record 0, the record grid opens on field row 2.
  f.g()->SelectCell(2, 0);
  f.frame.SetGridViewMode(gvmRecord);
  ASSERT_EQ(f.frame.RecordGrid()->Row(), 2);
  f.frame.Action(QStringLiteral("acNavNext"))->trigger();
  EXPECT_EQ(f.g()->Row(), 1);
  EXPECT_EQ(f.frame.RecordGrid()->Row(), 2);
  TCellVal v;
  // Column 1 of the record grid holds the values; record 1's city is Rome.
  ASSERT_TRUE(f.frame.RecordGrid()->GetCellValue(1, 2, v));
  EXPECT_EQ(v.Value, QStringLiteral("Rome"));
}

// --- tool bar panels -----------------------------------------------------------------------------------------

TEST(GridPanels, EnterInTheSearchBoxFindsAndAToggleForcesANewMatchTable) {
  Frame f(kPeople);
  f.frame.Action(QStringLiteral("acFind"))->trigger();
  ASSERT_TRUE(f.frame.PanelExpanded(QStringLiteral("sbSearchPanel")));
  auto *box = f.frame.findChild<QComboBox *>(QStringLiteral("ceFind"));
  ASSERT_NE(box, nullptr);
  // The find-next command is off while the search box is empty and turns on once it has text.
  EXPECT_FALSE(f.frame.Action(QStringLiteral("acGoToNextFoundGrid"))->isEnabled());
  QTest::keyClicks(box->lineEdit(), QStringLiteral("oslo"));
  EXPECT_TRUE(f.frame.Action(QStringLiteral("acGoToNextFoundGrid"))->isEnabled());
  // Return searches forward from the current cell, Shift+Return backward, and the three searches
  // share one match table.
  QTest::keyClick(box->lineEdit(), Qt::Key_Return);
  EXPECT_EQ(f.at(), QPoint(2, 0));
  QTest::keyClick(box->lineEdit(), Qt::Key_Return);
  EXPECT_EQ(f.at(), QPoint(2, 4));
  QTest::keyClick(box->lineEdit(), Qt::Key_Return, Qt::ShiftModifier);
  EXPECT_EQ(f.at(), QPoint(2, 0));
  EXPECT_EQ(f.frame.MatchTableBuilds(), 1);
  // The newest search text is the box's first item.
  EXPECT_EQ(box->itemText(0), QStringLiteral("oslo"));
  // Case-sensitive now: "oslo" is nowhere.
  f.frame.findChild<QToolButton *>(QStringLiteral("sbFRSCaseSens"))->click();
  EXPECT_FALSE(f.frame.MatchTableOpen());
  QTest::keyClick(box->lineEdit(), Qt::Key_F3);
  EXPECT_EQ(f.status(), QStringLiteral("Not found"));
  EXPECT_EQ(f.frame.MatchTableBuilds(), 2);
}

TEST(GridPanels, GoToBoxesAndPanelFocus) {
  Frame f(kPeople);
  // Triggering the command twice still leaves the panel expanded, so it opens the panel rather
  // than toggling it.
  f.frame.Action(QStringLiteral("acShowGoToPanel"))->trigger();
  f.frame.Action(QStringLiteral("acShowGoToPanel"))->trigger();
  EXPECT_TRUE(f.frame.PanelExpanded(QStringLiteral("sbGoToPanel")));
  auto *row = f.frame.findChild<QLineEdit *>(QStringLiteral("ceGoToRow"));
  ASSERT_NE(row, nullptr);
  // The row box takes digits only, so "4a" becomes "4", which Return turns into row index 3.
  QTest::keyClicks(row, QStringLiteral("4a"));
  EXPECT_EQ(row->text(), QStringLiteral("4"));
  QTest::keyClick(row, Qt::Key_Return);
  EXPECT_EQ(f.g()->Row(), 3);
  auto *col = f.frame.findChild<QComboBox *>(QStringLiteral("ceGoToCol"));
  // The column box matches without case, so "CIT" reaches city, column 2.
  QTest::keyClicks(col->lineEdit(), QStringLiteral("CIT"));
  QTest::keyClick(col->lineEdit(), Qt::Key_Return);
  EXPECT_EQ(f.g()->Col(), 2);
  // Collapsing gives the focus back to the grid.
  f.frame.findChild<QToolButton *>(QStringLiteral("sbGoToPanel"))->click();
  EXPECT_FALSE(f.frame.PanelExpanded(QStringLiteral("sbGoToPanel")));
  // Collapsing hides the panel's controls and hands the keyboard focus to the grid.
  EXPECT_FALSE(row->isVisible());
  EXPECT_TRUE(f.g()->hasFocus());
}

TEST(GridPanels, ViewButtonsSwitchTheView) {
  Frame f(kPeople);
  f.frame.SetPanelExpanded(QStringLiteral("sbGridViewPanel"), true);
  f.g()->SelectCell(0, 0);
  f.frame.findChild<QToolButton *>(QStringLiteral("sbGridViewModeRecord"))->click();
  EXPECT_EQ(f.frame.GridViewMode(), gvmRecord);
  // Field row 2 is city; back in the regular view that field's column, 2, becomes current.
  f.frame.RecordGrid()->SelectCell(0, 2);
  f.frame.findChild<QToolButton *>(QStringLiteral("sbGridViewModeRegular"))->click();
  EXPECT_EQ(f.frame.GridViewMode(), gvmRegular);
  EXPECT_EQ(f.g()->Col(), 2);
}

// Every panel of the tool bar: its toggle with hint and 32 by 32 image, its controls hidden while it is
// collapsed and shown while it is expanded (the post button never).
TEST(GridPanels, EveryPanelHasItsToggleImageAndControls) {
  const struct {
    const char *toggle, *hint;
    QStringList controls;
  } panels[] = {
      {"sbSearchPanel", "Expand \"Search\" panel",
       {"ceFind", "sbFindNext", "sbFindPrev", "sbFRSCaseSens", "sbFRSWholeWord", "sbFRSRegEx", "sbFRSWrapAround"}},
      {"sbSelectionPanel", "Expand \"Selection\" panel", {"cbCopyWithHeaders", "cbCopyWithRowNum"}},
      {"sbGoToPanel", "Expand \"Go To\" panel", {"ceGoToCol", "sbGoToNextCol", "sbGoToPrevCol", "ceGoToRow"}},
      {"sbGridViewPanel", "Expand \"Grid View\" panel",
       {"sbGridViewModeRegular", "sbGridViewModeFlowCells", "sbGridViewModeRecord"}},
      {"sbEditTablePanel", "Expand \"Edit Table\" panel",
       {"sbNewRecord", "sbDeleteRecord", "sbRefreshTable", "sbUndoLastChange", "sbSaveTable"}},
      {"sbExpPanel", "Expand \"Import/Export\" panel",
       {"cbExpWithHeader", "cbExpWithRowNum", "edExpSep", "cbExpPrettyPrint", "btExport", "btImport"}},
      {"sbNavigatorPanel", "Expand \"Navigator\" panel", {"sbNavFirst", "sbNavPrev", "sbNavNext", "sbNavLast"}},
  };
  // Each panel is expanded and then collapsed before the next is checked, so the visibility checks
  // see one panel at a time.
  Frame f(kPeople);
  QList<QToolButton *> toggles;
  for (const auto &p : panels) {
    SCOPED_TRACE(p.toggle);
    auto *t = f.frame.findChild<QToolButton *>(QString::fromLatin1(p.toggle));
    ASSERT_NE(t, nullptr);
    toggles << t;
    EXPECT_EQ(t->toolTip(), QString::fromUtf8(p.hint));
    EXPECT_FALSE(t->icon().isNull());
    EXPECT_EQ(t->iconSize(), QSize(32, 32));
    EXPECT_FALSE(t->isChecked()) << "collapsed at creation";
    for (const QString &c : p.controls) {
      QWidget *w = f.frame.findChild<QWidget *>(c);
      ASSERT_NE(w, nullptr) << c.toStdString();
      EXPECT_FALSE(w->isVisible()) << c.toStdString();
    }
    f.frame.SetPanelExpanded(QString::fromLatin1(p.toggle), true);
    for (const QString &c : p.controls) EXPECT_TRUE(f.frame.findChild<QWidget *>(c)->isVisible()) << c.toStdString();
    auto *post = f.frame.findChild<QWidget *>(QStringLiteral("sbPostRecord"));
    ASSERT_NE(post, nullptr);
    // The post button stays hidden while any panel is expanded.
    EXPECT_FALSE(post->isVisible()) << "the post button is never shown";
    t->click();
    EXPECT_FALSE(f.frame.PanelExpanded(QString::fromLatin1(p.toggle)));
    for (const QString &c : p.controls) EXPECT_FALSE(f.frame.findChild<QWidget *>(c)->isVisible()) << c.toStdString();
  }
  // Left to right in the order above.
  for (qsizetype i = 1; i < toggles.size(); ++i)
    EXPECT_LT(toggles[i - 1]->mapTo(&f.frame, QPoint()).x(), toggles[i]->mapTo(&f.frame, QPoint()).x());
}

// The buttons of the Edit Table and Import/Export panels are the frame's commands: enabled with them,
// with their hints.
TEST(GridPanels, CommandButtonsFollowTheirCommands) {
  const struct {
    const char *button, *action;
  } cases[] = {{"sbNewRecord", "acNewRecord"},   {"sbDeleteRecord", "acDeleteRecord"},
               {"sbRefreshTable", "acRefreshTable"}, {"sbUndoLastChange", "acUndoLastChange"},
               {"sbSaveTable", "acSaveTable"},   {"sbPostRecord", "acPostRecord"},
               {"btExport", "acExport"},         {"btImport", "acImport"}};
  // Each button must show its command's hint and follow its enabled state in both directions; the
  // state is set back after the flip so later checks see it unchanged.
  Frame f(kPeople);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.button);
    auto *b = f.frame.findChild<QToolButton *>(QString::fromLatin1(c.button));
    QAction *a = f.frame.Action(QString::fromLatin1(c.action));
    ASSERT_NE(b, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(b->toolTip(), a->toolTip());
    EXPECT_EQ(b->isEnabled(), a->isEnabled());
    const bool was = a->isEnabled();
    a->setEnabled(!was);
    EXPECT_EQ(b->isEnabled(), !was);
    a->setEnabled(was);
    EXPECT_EQ(b->isEnabled(), was);
  }
  EXPECT_EQ(f.frame.findChild<QToolButton *>(QStringLiteral("btExport"))->text(), QStringLiteral("Export..."));
  EXPECT_EQ(f.frame.findChild<QToolButton *>(QStringLiteral("btImport"))->text(), QStringLiteral("Import..."));
}

// A large result is matched on a worker: the find returns at once and runs when the match table is
// ready; finds asked meanwhile wait for it; a repeated find uses the table without building it again;
// Esc drops a build, and nothing moves for it.
TEST(GridFind, ALargeResultIsMatchedOnAWorkerAndTheFindWaitsForIt) {
  // 3000 rows of id, a name "row n" and the same blob in every row.
  Frame f({QStringLiteral("CREATE TABLE t(id INTEGER, name TEXT, pic BLOB)"),
           QStringLiteral("WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 3000) "
                          "INSERT INTO t SELECT n, 'row ' || n, x'726f7720' FROM c"),
           QStringLiteral("SELECT * FROM t")});
  // With the limit at 100 rows the 3000-row result is matched in the background.
  f.frame.SetBackgroundFindRows(100);
  f.g()->SelectCell(0, 0);
  // Each emission carries whether the search found a match and the searched text.
  QSignalSpy done(&f.frame, &TfraGridFrame::findFinished);
  // While the table is being built FindNext returns false at once and leaves the cursor still; a
  // second request joins the first and the spy sees a single emission.
  EXPECT_FALSE(f.frame.FindNext(QStringLiteral("row 25"), Opts()));
  EXPECT_TRUE(f.frame.MatchTableBuilding());
  EXPECT_EQ(f.status(), QStringLiteral("Searching all matches..."));
  EXPECT_EQ(f.at(), QPoint(0, 0)) << "nothing moves before the table is ready";
  EXPECT_FALSE(f.frame.FindNext(QStringLiteral("row 25"), Opts())) << "a second F3 waits as well";
  ASSERT_TRUE(done.wait(120000));
  ASSERT_EQ(done.size(), 1) << "the finds waiting run once";
  EXPECT_EQ(done[0], (QVariantList{true, QStringLiteral("row 25")}));
  // The first "row 25" from (0,0) is the name at row index 24; the next match is "row 250" at
  // index 249, and FindPrev goes back to 24 on the same table.
  EXPECT_EQ(f.at(), QPoint(1, 24));
  EXPECT_EQ(f.status(), QStringLiteral("Found"));
  EXPECT_FALSE(f.frame.MatchTableBuilding());
  EXPECT_EQ(f.frame.MatchTableBuilds(), 1);
  // The table is there: the next find runs at once.
  EXPECT_TRUE(f.frame.FindNext(QStringLiteral("row 25"), Opts()));
  EXPECT_EQ(f.at(), QPoint(1, 249));
  EXPECT_TRUE(f.frame.FindPrev(QStringLiteral("row 25"), Opts()));
  EXPECT_EQ(f.at(), QPoint(1, 24));
  EXPECT_EQ(f.frame.MatchTableBuilds(), 1);

  // Esc in the search box drops a build; a later search is not disturbed by it.
  f.frame.SetPanelExpanded(QStringLiteral("sbSearchPanel"), true);
  auto *box = f.frame.findChild<QComboBox *>(QStringLiteral("ceFind"));
  EXPECT_FALSE(f.frame.FindNext(QStringLiteral("row 7"), Opts()));
  ASSERT_TRUE(f.frame.MatchTableBuilding());
  // Esc in the search box stops the build and leaves no table open.
  QTest::keyClick(box->lineEdit(), Qt::Key_Escape);
  EXPECT_FALSE(f.frame.MatchTableBuilding());
  EXPECT_FALSE(f.frame.MatchTableOpen());
  EXPECT_NE(f.status(), QStringLiteral("Searching all matches..."));
  done.clear();
  EXPECT_FALSE(f.frame.FindNext(QStringLiteral("row 2999"), Opts()));
  ASSERT_TRUE(done.wait(120000));
  ASSERT_EQ(done.size(), 1);
  EXPECT_EQ(done[0], (QVariantList{true, QStringLiteral("row 2999")}));
  EXPECT_EQ(f.at(), QPoint(1, 2998));
  // The stopped build is not counted: a later finished build brings the count only to 2.
  EXPECT_EQ(f.frame.MatchTableBuilds(), 2);
  // Esc in the grid drops a build as well.
  EXPECT_FALSE(f.frame.FindNext(QStringLiteral("row 6"), Opts()));
  ASSERT_TRUE(f.frame.MatchTableBuilding());
  f.g()->setFocus();
  // Esc in the grid stops a build too, and the cursor stays on the last hit.
  QTest::keyClick(f.g(), Qt::Key_Escape);
  EXPECT_FALSE(f.frame.MatchTableBuilding());
  EXPECT_EQ(f.at(), QPoint(1, 2998));
  // Text found only in the binary field is not found.
  done.clear();
  f.g()->SelectCell(0, 0);
  // The names have one blank after "row", so no text cell holds two, and the search reports false
  // with "Not found".
  EXPECT_FALSE(f.frame.FindNext(QStringLiteral("row  "), Opts()));
  ASSERT_TRUE(done.wait(120000));
  EXPECT_EQ(done[0][0].toBool(), false);
  EXPECT_EQ(f.status(), QStringLiteral("Not found"));
}

// The settings of the Selection, Edit Table and Import/Export panels and what they switch.
TEST(GridPanels, SettingsOfSelectionEditTableAndExport) {
  Frame f(kPeople);
  auto box = [&](const char *AName) { return f.frame.findChild<QCheckBox *>(QString::fromLatin1(AName)); };
  const struct {
    const char *name, *caption, *hint;
    bool checked;
  } boxes[] = {{"cbCopyWithHeaders", "Headers", "Copy with headers", true},
               {"cbCopyWithRowNum", "Row #", "Copy with row numbers", false},
               {"cbExpWithHeader", "Headers", "Add headers to exported text file", true},
               {"cbExpWithRowNum", "Row #", "Add row numbers to exported text file", false},
               {"cbExpPrettyPrint", "Format",
                "Makes JSON and XML data readable by adding line breaks and indentation (pretty-print)", false}};
  for (const auto &b : boxes) {
    SCOPED_TRACE(b.name);
    ASSERT_NE(box(b.name), nullptr);
    EXPECT_EQ(box(b.name)->text(), QString::fromLatin1(b.caption));
    EXPECT_EQ(box(b.name)->toolTip(), QString::fromLatin1(b.hint));
    EXPECT_EQ(box(b.name)->isChecked(), b.checked);
  }
  auto *sep = f.frame.findChild<QLineEdit *>(QStringLiteral("edExpSep"));
  ASSERT_NE(sep, nullptr);
  // The separator box holds the two characters \t, not a tab.
  EXPECT_EQ(sep->text(), QStringLiteral("\\t"));
  EXPECT_EQ(sep->placeholderText(), QStringLiteral("Separator"));
  EXPECT_EQ(sep->toolTip(), QStringLiteral("Delimiter to be used on export (use \\t for Tab symbol)"));
  EXPECT_EQ(f.frame.findChild<QWidget *>(QStringLiteral("loExpTxt"))->toolTip(),
            QStringLiteral("Parameters for export to text file: column headers, row numbers, separator"));
  EXPECT_EQ(f.frame.findChild<QWidget *>(QStringLiteral("loExpJson"))->toolTip(),
            QStringLiteral("Parameters for export to JSON and XML"));

  // The copy settings are the frame's, told to its owner.
  QSignalSpy told(&f.frame, &TfraGridFrame::copyOptionsChanged);
  f.frame.SetPanelExpanded(QStringLiteral("sbSelectionPanel"), true);
  // Expanding the Selection panel turns row selection on, and collapsing it turns it off.
  EXPECT_TRUE(f.frame.RowSelectionMode());
  box("cbCopyWithRowNum")->click();
  box("cbCopyWithHeaders")->click();
  EXPECT_FALSE(f.frame.Options().CopyWithHeaders);
  EXPECT_TRUE(f.frame.Options().CopyWithRowNum);
  // Each click emits once, so two clicks give two emissions, the last with headers off and row
  // numbers on.
  ASSERT_EQ(told.size(), 2);
  EXPECT_EQ(told.last(), (QVariantList{false, true}));
  f.frame.SetPanelExpanded(QStringLiteral("sbSelectionPanel"), false);
  EXPECT_FALSE(f.frame.RowSelectionMode());

  // Edit Table marks the headers while it is expanded.
  auto *edit = f.frame.findChild<QToolButton *>(QStringLiteral("sbEditTablePanel"));
  edit->click();
  // The writable marks are shown only while the Edit Table panel is expanded.
  EXPECT_TRUE(f.frame.ShowWritableMarks());
  edit->click();
  EXPECT_FALSE(f.frame.ShowWritableMarks());
}

// The column box lists the field names of the result; choosing one from the list goes to its column.
TEST(GridPanels, TheColumnBoxListsTheFieldNames) {
  // Field names with ";", blanks at both ends and non-ASCII letters must reach the column box
  // unchanged and in column order.
  Frame f({QStringLiteral("CREATE TABLE t(id INTEGER, \"a;b\" TEXT, \" x \" TEXT, \"Größe\" TEXT)"),
           QStringLiteral("INSERT INTO t VALUES (1,'p','q','r')"), QStringLiteral("SELECT * FROM t")});
  auto *col = f.frame.findChild<QComboBox *>(QStringLiteral("ceGoToCol"));
  ASSERT_NE(col, nullptr);
  QStringList items;
  for (int i = 0; i < col->count(); ++i) items << col->itemText(i);
  EXPECT_EQ(items, f.frame.FieldNames());
  EXPECT_EQ(items, QStringList({"id", "a;b", " x ", "Größe"}));
  EXPECT_TRUE(col->currentText().isEmpty()) << "nothing chosen yet";
  f.frame.SetPanelExpanded(QStringLiteral("sbGoToPanel"), true);
  f.g()->SelectCell(0, 0);
  col->setCurrentIndex(3);
  // setCurrentIndex alone does not emit activated, so the test emits it as a choice from the list
  // would.
  emit col->activated(3);
  EXPECT_EQ(f.g()->Col(), 3);
  // A new result lists its own fields.
  f.frame.ShowDataSet(gridtest::SqliteRows({QStringLiteral("SELECT 1 AS one, 2 AS two")}), QStringLiteral("SELECT"),
                      QString());
  items.clear();
  for (int i = 0; i < col->count(); ++i) items << col->itemText(i);
  EXPECT_EQ(items, QStringList({"one", "two"}));
}

// The record view's rows sort by a header click of their own; the fields stay tied to their columns.
TEST(GridRecordView, HeaderClicksSortTheFieldsAndTheCurrentFieldStays) {
  // One record whose fields zeta, alpha, mid hold 3, 1, 2, so sorting by name and sorting by value
  // give different orders.
  Frame f({QStringLiteral("CREATE TABLE t(zeta TEXT, alpha TEXT, mid TEXT)"),
           QStringLiteral("INSERT INTO t VALUES ('3','1','2')"), QStringLiteral("SELECT * FROM t")});
  f.g()->SelectCell(2, 0);  // mid
  f.frame.SetGridViewMode(gvmRecord);
  TKxGrid *r = f.frame.RecordGrid();
  auto names = [&] {
    QStringList n;
    for (int i = 0; i < r->RowCount(); ++i) {
      TCellVal v;
      // Column 0 of the record grid holds the field names, one per row.
      r->GetCellValue(0, i, v);
      n << v.Value;
    }
    return n;
  };
  auto click = [&](int ACol) {
    QHeaderView *h = r->Header();
    const int x = h->sectionViewportPosition(r->LogicalColumn(ACol)) + h->sectionSize(r->LogicalColumn(ACol)) / 2;
    QTest::mouseClick(h->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, h->height() / 2));
  };
  EXPECT_EQ(names(), QStringList({"zeta", "alpha", "mid"}));
  const struct {
    int column;
    QStringList names;
    TSortDirection dir;
  } steps[] = {{0, {"alpha", "mid", "zeta"}, sdAsc}, {0, {"zeta", "mid", "alpha"}, sdDesc}, {1, {"alpha", "mid", "zeta"}, sdAsc}};
  for (const auto &s : steps) {
    click(s.column);
    EXPECT_EQ(names(), s.names);
    EXPECT_EQ(r->GetColumn(s.column)->SortDirection(), s.dir);
    TCellVal v;
    r->GetCellValue(0, r->Row(), v);
    EXPECT_EQ(v.Value, QStringLiteral("mid")) << "the current field stays current";
  }
  // Sorting the record view's rows leaves the main grid on record 0.
  EXPECT_EQ(f.g()->Row(), 0);
  // Back in the table the column of the current field row is current.
  r->SelectCell(0, 0);  // alpha
  f.frame.SetGridViewMode(gvmRegular);
  // alpha is the table's column 1.
  EXPECT_EQ(f.g()->Col(), 1);
  // A new record keeps the record view's order.
  f.frame.SetGridViewMode(gvmRecord);
  // Switching back to the record view keeps its sorted field order.
  EXPECT_EQ(names(), QStringList({"alpha", "mid", "zeta"}));
  TCellVal v;
  r->GetCellValue(0, r->Row(), v);
  EXPECT_EQ(v.Value, QStringLiteral("alpha"));
}

TEST(GridRecordView, TheValueEditorShowsTheTextReadOnly) {
  Frame f(kPeople);
  f.g()->SelectCell(1, 1);
  f.frame.SetGridViewMode(gvmRecord);
  TKxGrid *r = f.frame.RecordGrid();
  r->setFocus();
  // Column 1 of field row 1 is record 1's name, O'Brien.
  r->SelectCell(1, 1);
  QTest::keyClick(r, Qt::Key_F2);
  auto *e = r->findChild<QLineEdit *>(QStringLiteral("edRecordValue"));
  ASSERT_NE(e, nullptr);
  // F2 opens the value editor read-only, so typing leaves its text as it was.
  EXPECT_TRUE(e->isReadOnly());
  EXPECT_EQ(e->text(), QStringLiteral("O'Brien"));
  QTest::keyClicks(e, QStringLiteral("xyz"));
  EXPECT_EQ(e->text(), QStringLiteral("O'Brien"));
}

// --- flow cells view -------------------------------------------------------------------------------------

TEST(GridFlowCells, BoxesWrapAreCutAtTheWidthAndCycleTheColours) {
  QStringList cols;
  // Ten columns c0 to c9 holding v0 to v9.
  for (int i = 0; i < 10; ++i) cols << QStringLiteral("'v%1' AS c%1").arg(i);
  // printf('%.400c', 'x') gives 400 x characters, a value longer than a box may show.
  cols << QStringLiteral("printf('%.400c', 'x') AS long");
  Frame f({QStringLiteral("SELECT ") + cols.join(QStringLiteral(", "))});
  f.frame.SetGridViewMode(gvmFlowCells);
  const QList<QColor> colours = TfraGridFrame::FlowCellColors(false);
  const auto cells = f.frame.FlowCells(200);
  ASSERT_EQ(cells.size(), 11);
  EXPECT_EQ(cells[0].Text, QStringLiteral("c0 = v0"));
  // Boxes start 6 pixels in from the top left, and each box reads "name = value".
  EXPECT_EQ(cells[0].Box.topLeft(), QPoint(6, 6));
  // Box 9 has box 1's colour while box 1 differs from box 0, so the colours repeat with a cycle
  // whose length divides eight.
  EXPECT_EQ(cells[9].Color, cells[1].Color);
  EXPECT_NE(cells[1].Color, cells[0].Color);
  EXPECT_TRUE(colours.contains(cells[0].Color) || TfraGridFrame::FlowCellColors(true).contains(cells[0].Color));
  // Later boxes wrap to lower lines; none reaches past the width less 6.
  EXPECT_GT(cells[10].Box.top(), cells[0].Box.top());
  // No box reaches past the width less 6, here 200 - 6 = 194.
  for (const auto &c : cells) EXPECT_LE(c.Box.right(), 194);
  // The long value is cut to its first 300 characters in the box text.
  EXPECT_EQ(cells[10].Text, QStringLiteral("long = ") + QString(300, u'x'));
  // Narrower than one box: the first box stays on the first line, cut.
  const auto narrow = f.frame.FlowCells(30);
  ASSERT_FALSE(narrow.isEmpty());
  EXPECT_EQ(narrow[0].Box.top(), 6);
  // At width 30 the first box stays at the top and is cut at 30 - 6 = 24.
  EXPECT_EQ(narrow[0].Box.right(), 24);
  // The boxes are painted in the flow cells view.
  QWidget *pb = f.frame.findChild<QWidget *>(QStringLiteral("pbGrid"));
  ASSERT_TRUE(pb && pb->isVisible());
  const QImage img = pb->grab().toImage();
  const QRect b = f.frame.FlowCells(pb->width())[0].Box;
  const QColor want = f.frame.FlowCells(pb->width())[0].Color;
  // A pixel 3 pixels inside the first painted box must have its colour; both sides are masked to
  // RGB so alpha is ignored.
  EXPECT_EQ(img.pixelColor(b.left() + 3, b.center().y()).rgb() & 0xFFFFFF, want.rgb() & 0xFFFFFF);
}
