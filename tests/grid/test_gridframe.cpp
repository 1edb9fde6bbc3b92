// The result frame over results read through the program's drivers: cell values (NULL, the text
// NULL, empty text, binary, unreadable), fields of equal names, exact numbers and ISO dates from every
// server, the status bar's field type, the drawing of cells and headers, the cell hint, the record view,
// an empty result, the frame standing alone, and that the data set is one copy read without moving its
// current record.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QToolButton>
#include <climits>
#include <vector>

#include "core/actioncontext.h"
#include "dal/fieldtypes.h"
#include "grid/gridframe.h"
#include "gridframe_fixtures.h"
#include "library/kxgrid.h"
#include "library/kxgridheader.h"
#include "library/kxgridstatusbar.h"
#include "support/testsupport.h"

using namespace qrv;
using gridtest::Server;

namespace {

// A frame showing a result, on screen.
struct ShownFrame {
  // The frame under test, held by value, so it is destroyed with the helper at the end of each
  // test or loop pass. Every case therefore starts from a freshly built frame.
  TfraGridFrame frame;
  // The frame is sized before the result is shown and before it is mapped, so column fitting and
  // cell rectangles are computed at a known size (1000 by 500 unless given). A failing ShowDataSet
  // is reported with its error text, but only as a non-fatal check, so the test keeps running.
  explicit ShownFrame(const dal::RowSetPtr &ARows, QSize ASize = QSize(1000, 500)) {
    frame.resize(ASize);
    QString err;
    EXPECT_TRUE(frame.ShowDataSet(ARows, QStringLiteral("SELECT ..."), QStringLiteral("done"), &err))
        << err.toStdString();
    // Showing the frame and waiting until it is exposed comes before any pixel grab, mouse event
    // or visibility check in the tests.
    frame.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&frame));
  }
  TKxGrid *grid() const { return frame.Grid(); }
  // Reads a cell through the grid's own GetCellValue. A false return is recorded with the cell's
  // column and row, and a default TCellVal is returned, so the caller's own checks then fail on
  // it.
  TCellVal cell(int ACol, int ARow) const {
    TCellVal v;
    EXPECT_TRUE(frame.Grid()->GetCellValue(ACol, ARow, v)) << "cell " << ACol << "," << ARow;
    return v;
  }
  // Only the grid's viewport is grabbed. The tests index this image with CellRect rectangles and
  // header-section positions.
  QImage image() const { return frame.Grid()->viewport()->grab().toImage(); }
  QImage headerImage() const { return frame.Grid()->Header()->viewport()->grab().toImage(); }
  // Any name other than "rows", "fields" or "type" gives the simple-text label. The tests ask for
  // it as "text", and it shows the message passed to ShowDataSet.
  QString StatusLabel(const char *ALabel) const {
    TKxGridStatusBar *sb = frame.StatusBar();
    if (!qstrcmp(ALabel, "rows")) return sb->lbRows->text();
    if (!qstrcmp(ALabel, "fields")) return sb->lbFields->text();
    if (!qstrcmp(ALabel, "type")) return sb->lbFieldType->text();
    return sb->lbSimpleText->text();
  }
};

// Pixels of a rectangle whose colour lies within ATolerance of AColor in every channel.
int CountColor(const QImage &AImage, const QRect &ARect, const QColor &AColor, int ATolerance = 12) {
  // Counts pixels inclusively on both edges and compares red, green and blue only; alpha is
  // ignored.
  int n = 0;
  // Clipping to the image keeps a rectangle that reaches past the grab from reading pixels outside
  // it.
  const QRect r = ARect.intersected(AImage.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      const QColor c = AImage.pixelColor(x, y);
      if (std::abs(c.red() - AColor.red()) <= ATolerance && std::abs(c.green() - AColor.green()) <= ATolerance &&
          std::abs(c.blue() - AColor.blue()) <= ATolerance)
        ++n;
    }
  return n;
}

// AOver laid over ABase with AOpacity.
QColor Blend(const QColor &ABase, const QColor &AOver, float AOpacity) {
  // Each channel is mixed linearly and rounded, and the alpha of both colours is dropped. Example:
  // base 240, over 0, opacity 0.2 gives lround(240 * 0.8) = 192.
  auto mix = [&](int b, int o) { return int(std::lround(b * (1 - AOpacity) + o * AOpacity)); };
  return QColor(mix(ABase.red(), AOver.red()), mix(ABase.green(), AOver.green()), mix(ABase.blue(), AOver.blue()));
}

// The colour of a cell's ink: of all its pixels the one farthest from the cell's background (sampled at
// its right end, where no left-aligned text reaches).
QColor Ink(const QImage &AImage, const QRect &ACell) {
  // The background sample is taken one pixel in from the cell's right edge, at mid-height. A cell
  // whose text reached that far would give a wrong reference.
  const QColor bg = AImage.pixelColor(ACell.right() - 1, ACell.center().y());
  auto dist = [&](const QColor &c) {
    return std::abs(c.red() - bg.red()) + std::abs(c.green() - bg.green()) + std::abs(c.blue() - bg.blue());
  };
  // Starting from the background sample means a cell with no ink returns the background itself;
  // the empty-text check relies on this. On ties, the first pixel found is kept.
  QColor best = bg;
  for (int y = ACell.top(); y <= ACell.bottom(); ++y)
    for (int x = ACell.left(); x <= ACell.right(); ++x)
      if (dist(AImage.pixelColor(x, y)) > dist(best)) best = AImage.pixelColor(x, y);
  return best;
}

// The default tolerance of 3 per channel allows for rounding in blending. The callers that read
// anti-aliased glyph pixels pass a wider tolerance.
bool Near(const QColor &a, const QColor &b, int ATolerance = 3) {
  return std::abs(a.red() - b.red()) <= ATolerance && std::abs(a.green() - b.green()) <= ATolerance &&
         std::abs(a.blue() - b.blue()) <= ATolerance;
}

// Gives the colour as "#rrggbb", used only in failure messages.
std::string Str(const QColor &c) { return c.name().toStdString(); }

// Lists headers in the grid's column index order, so a column moved by SetIndex shows at its new
// place.
QStringList Headers(const TKxGrid *AGrid) {
  QStringList h;
  for (int i = 0; i < AGrid->ColumnCount(); ++i) h << AGrid->GetColumn(i)->Header();
  return h;
}

// The event is sent directly rather than simulating a button press. Its Mouse reason and local
// position are what the frame's menu handling receives.
void RightClick(QWidget *AWidget, const QPoint &APos) {
  QContextMenuEvent e(QContextMenuEvent::Mouse, APos, AWidget->mapToGlobal(APos));
  QApplication::sendEvent(AWidget, &e);
}

}  // namespace

// --- values ----------------------------------------------------------------------------------------------

TEST(GridFrame, NullTheTextNullAndEmptyTextDifferOnEveryServer) {
  // One query per server, each yielding a real NULL, the four-letter text NULL and an empty string
  // as text-typed columns. Firebird needs FROM RDB$DATABASE because its SELECT always needs a
  // table.
  const struct {
    Server server;
    QStringList sql;
  } cases[] = {
      {Server::SQLite,
       {"CREATE TABLE t (a TEXT, b TEXT, c TEXT)", "INSERT INTO t VALUES (NULL, 'NULL', '')", "SELECT a, b, c FROM t"}},
      {Server::PG, {"SELECT NULL::text AS a, 'NULL'::text AS b, ''::text AS c"}},
      {Server::MariaDB, {"SELECT CAST(NULL AS CHAR(10)) AS a, 'NULL' AS b, '' AS c"}},
      {Server::Firebird,
       {"SELECT CAST(NULL AS VARCHAR(10)) AS a, CAST('NULL' AS VARCHAR(10)) AS b, CAST('' AS VARCHAR(10)) AS c "
        "FROM RDB$DATABASE"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(gridtest::ServerName(c.server));
    auto conn = gridtest::Open(c.server);
    // A server that cannot be opened is skipped without failing. The test then checks only the
    // servers that are available.
    if (!conn) continue;
    auto rows = gridtest::Rows(*conn, c.sql);
    // An ASSERT here ends the whole test, not just this server's pass.
    ASSERT_TRUE(rows);
    ShownFrame f(rows);
    f.grid()->SelectCell(0, 0);
    const TCellVal a = f.cell(0, 0), b = f.cell(1, 0), e = f.cell(2, 0);
    EXPECT_TRUE(a.IsNull);
    EXPECT_FALSE(b.IsNull);
    EXPECT_EQ(b.Value, "NULL");
    EXPECT_FALSE(e.IsNull);
    EXPECT_EQ(e.Value, "");
    // A NULL is drawn in gray, the text NULL in the text colour; the empty text draws no text at all.
    const QImage img = f.image();
    // The reference colours come from the frame's own renderer brushes, so the check follows the
    // active theme rather than fixed colours.
    const QColor gray = f.frame.Renderer().Brushes().FGrayBrush.color();
    const QColor text = f.frame.Renderer().Brushes().FTreeBrushText.color();
    const QRect ra = f.grid()->CellRect(0, 0), rb = f.grid()->CellRect(1, 0), rc = f.grid()->CellRect(2, 0);
    // A tolerance of 24 allows for the anti-aliased edge pixels of glyphs around the ink colour.
    EXPECT_TRUE(Near(Ink(img, ra), gray, 24)) << Str(Ink(img, ra));
    EXPECT_TRUE(Near(Ink(img, rb), text, 24)) << Str(Ink(img, rb));
    // For the empty text, Ink finds no pixel differing from the background sample and returns the
    // sample itself. Equality with that pixel therefore means nothing was drawn.
    EXPECT_EQ(Ink(img, rc), img.pixelColor(rc.right() - 1, rc.center().y()));
  }
}

// Each expected string is the server's own text for the value. 0.1 + 0.2 as a double shows all 17
// significant digits, 0.30000000000000004, and a 4-byte real 0.1 shows as "0.1". So values are
// neither reformatted to fewer digits nor widened from float.
TEST(GridFrame, NumbersAreShownAsTheServerSentThemAndDatesInIsoForm) {
  const struct {
    Server server;
    QString sql;
    QStringList shown;
  } cases[] = {
      {Server::SQLite, "SELECT 0.1 + 0.2 AS f, DATE('2024-02-29') AS d, -7 AS i",
       {"0.30000000000000004", "2024-02-29", "-7"}},
      {Server::PG,
       "SELECT 12345678901234567890.123456789::numeric AS n, 0.1::float8 + 0.2::float8 AS f, "
       "DATE '2024-02-29' AS d, TIMESTAMP '2024-02-29 13:45:01.5' AS ts, 0.1::float4 AS r, -7 AS i",
       {"12345678901234567890.123456789", "0.30000000000000004", "2024-02-29", "2024-02-29 13:45:01.5", "0.1", "-7"}},
      {Server::MariaDB,
       "SELECT CAST('12345678901234567890.1234567890' AS DECIMAL(30,10)) AS n, 0.1e0 + 0.2e0 AS f, "
       "DATE '2024-02-29' AS d, TIMESTAMP '2024-02-29 13:45:01' AS ts, -7 AS i",
       {"12345678901234567890.1234567890", "0.30000000000000004", "2024-02-29", "2024-02-29 13:45:01", "-7"}},
      {Server::Firebird,
       "SELECT CAST(123456789012345.6789 AS NUMERIC(18,4)) AS n, CAST(0.1 AS DOUBLE PRECISION) + "
       "CAST(0.2 AS DOUBLE PRECISION) AS f, DATE '2024-02-29' AS d, TIMESTAMP '2024-02-29 13:45:01.5' AS ts, "
       "CAST(0.1 AS FLOAT) AS r, -7 AS i FROM RDB$DATABASE",
       {"123456789012345.6789", "0.30000000000000004", "2024-02-29", "2024-02-29 13:45:01.5", "0.1", "-7"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(gridtest::ServerName(c.server));
    auto conn = gridtest::Open(c.server);
    if (!conn) continue;
    auto rows = gridtest::Rows(*conn, {c.sql});
    ASSERT_TRUE(rows);
    ShownFrame f(rows);
    // The count is asserted first, so the loop below never reads a column the result does not
    // have.
    ASSERT_EQ(f.grid()->ColumnCount(), c.shown.size());
    for (int i = 0; i < c.shown.size(); ++i) EXPECT_EQ(f.cell(i, 0).Value, c.shown[i]) << "column " << i;
  }
}

TEST(GridFrame, ABlobShowsAsBinaryDataAndIsNeverTurnedIntoText) {
  // The first row carries a 20,000,000-byte zero blob. Turning it into text would be slow and
  // would make a very wide column. The third row's NULL blob must stay NULL rather than become the
  // placeholder.
  auto rows = gridtest::SqliteRows({"CREATE TABLE t (id INTEGER, data BLOB)",
                                    "INSERT INTO t VALUES (1, zeroblob(20000000)), (2, x'00ff'), (3, NULL)",
                                    "SELECT id, data FROM t ORDER BY id"});
  ASSERT_TRUE(rows);
  ShownFrame f(rows);
  for (int r : {0, 1}) {
    const TCellVal v = f.cell(1, r);
    EXPECT_TRUE(v.IsBinary);
    EXPECT_FALSE(v.IsNull);
    EXPECT_EQ(v.Value, "BINARY DATA");
  }
  EXPECT_TRUE(f.cell(1, 2).IsNull);
  // Width fitting, the hint and the record view see the placeholder, not the bytes.
  const QFontMetrics fm(f.grid()->font());
  // The width is fitted to the placeholder text plus FitMargin, which shows that fitting measured
  // "BINARY DATA" and not the blob's bytes.
  EXPECT_EQ(f.grid()->GetColumn(1)->Width(), fm.horizontalAdvance("BINARY DATA") + TKxGrid::FitMargin);
  // Narrowing the column to 20 pixels makes the placeholder wider than its column, which is the
  // condition for a hint to be offered.
  f.grid()->GetColumn(1)->SetWidth(20);
  EXPECT_EQ(f.frame.CellHint(f.grid(), 1, 0), "BINARY DATA");
  // The model is looked up by object name. An invalid EditRole value means the model gives no
  // editable value for a binary cell.
  auto *model = f.frame.findChild<TMemTableGridModel *>(QStringLiteral("fdmtQueryModel"));
  ASSERT_TRUE(model);
  EXPECT_FALSE(model->data(model->index(0, 1), Qt::EditRole).isValid());
  f.grid()->SelectCell(1, 0);
  // In the record view, row 1 is the second field (data) and column 1 holds the value, so this
  // reads the placeholder for record 1.
  f.frame.SetGridViewMode(gvmRecord);
  TCellVal rv;
  ASSERT_TRUE(f.frame.RecordGrid()->GetCellValue(1, 1, rv));
  EXPECT_EQ(rv.Value, "BINARY DATA");
}

TEST(GridFrame, AnUnreadableValueShowsErrorInItsCellOnly) {
  // Text that is not UTF-8 cannot be read as text.
  auto rows = gridtest::SqliteRows({"CREATE TABLE t (id INTEGER, name TEXT, note TEXT)",
                                    "INSERT INTO t VALUES (1, 'fine', 'ok'), (2, CAST(x'41ff42' AS TEXT), 'ok too'), "
                                    "(3, 'also fine', NULL)",
                                    "SELECT id, name, note FROM t ORDER BY id"});
  ASSERT_TRUE(rows);
  ShownFrame f(rows);
  // Row 1's name holds bytes that are not valid UTF-8. Only that cell is flagged; the rest of its
  // row and column read normally.
  const TCellVal bad = f.cell(1, 1);
  EXPECT_TRUE(bad.IsError);
  EXPECT_EQ(bad.Value, "ERROR");
  const struct {
    int col, row;
    const char *value;
  } fine[] = {{0, 1, "2"}, {2, 1, "ok too"}, {1, 0, "fine"}, {1, 2, "also fine"}};
  for (const auto &c : fine) {
    const TCellVal v = f.cell(c.col, c.row);
    EXPECT_FALSE(v.IsError) << c.col << "," << c.row;
    EXPECT_EQ(v.Value, c.value);
  }
  // Drawn in red; no hint for it.
  f.grid()->SelectCell(0, 2);
  const QImage img = f.image();
  // A tolerance of 40 catches anti-aliased red glyph pixels. The healthy cell above it must have
  // none.
  EXPECT_GT(CountColor(img, f.grid()->CellRect(1, 1), QColor(0xFF0000), 40), 0);
  EXPECT_EQ(CountColor(img, f.grid()->CellRect(1, 0), QColor(0xFF0000), 40), 0);
  // At 10 pixels both names are wider than the column. The healthy cell therefore gets a hint and
  // the error cell shows that it gets none.
  f.grid()->GetColumn(1)->SetWidth(10);
  EXPECT_EQ(f.frame.CellHint(f.grid(), 1, 1), "");
  EXPECT_NE(f.frame.CellHint(f.grid(), 1, 0), "");
}

TEST(GridFrame, FieldsOfEqualNamesEachShowTheirOwnData) {
  // Headers keep the server's names, while field names are made unique case-insensitively with a
  // numeric suffix. In the SQLite case "ID" becomes "ID_1", and the later "id_1" clashes with
  // "ID_1", so it becomes "id_1_1".
  const struct {
    Server server;
    QString sql;
    QStringList headers, names, values;
  } cases[] = {
      {Server::SQLite, "SELECT 1 AS id, 2 AS ID, 3 AS Id, 'x' AS name, 4 AS id_1",
       {"id", "ID", "Id", "name", "id_1"},
       {"id", "ID_1", "Id_2", "name", "id_1_1"},
       {"1", "2", "3", "x", "4"}},
      {Server::PG, "SELECT 1 AS a, 2 AS a, 3 AS \"A\"", {"a", "a", "A"}, {"a", "a_1", "A_2"}, {"1", "2", "3"}},
      {Server::MariaDB, "SELECT 1 AS a, 2 AS a, 3 AS A", {"a", "a", "A"}, {"a", "a_1", "A_2"}, {"1", "2", "3"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(gridtest::ServerName(c.server));
    auto conn = gridtest::Open(c.server);
    if (!conn) continue;
    auto rows = gridtest::Rows(*conn, {c.sql});
    ASSERT_TRUE(rows);
    ShownFrame f(rows);
    EXPECT_EQ(Headers(f.grid()), c.headers);
    EXPECT_EQ(f.frame.FieldNames(), c.names);
    for (int i = 0; i < c.values.size(); ++i) {
      EXPECT_EQ(f.grid()->GetColumn(i)->Fieldname(), c.names[i]);
      EXPECT_EQ(f.cell(i, 0).Value, c.values[i]) << "column " << i;
    }
    // Local SQL names the columns alike, so a column's name reaches its own field there too.
    QString err;
    auto info = f.frame.LocalSql().query(QStringLiteral("SELECT name FROM pragma_table_info('fdmtQuery')"), &err);
    ASSERT_TRUE(info) << err.toStdString();
    QStringList local;
    for (qsizetype r = 0; r < info->rowCount(); ++r) local << info->text(r, 0);
    EXPECT_EQ(local, c.names);
    for (int i = 0; i < c.names.size(); ++i) {
      // Each name is quoted as an identifier, so a name that differs only in case reaches its own
      // column.
      const QVariant v = f.frame.LocalSql().scalar(QStringLiteral("SELECT \"%1\" FROM fdmtQuery").arg(c.names[i]), &err);
      EXPECT_EQ(v.toString(), c.values[i]) << c.names[i].toStdString() << " " << err.toStdString();
    }
    // The headers draw the server's names, not the grid's.
    EXPECT_EQ(f.grid()->GetColumn(1)->Header(), c.headers[1]);
  }
}

// --- the status bar's field type ----------------------------------------------------------------------

TEST(GridFrame, FieldTypeTexts) {
  // Builds a field definition from type, size, precision and scale only.
  auto def = [](dal::FieldType t, int size, int precision = 0, int scale = 0) {
    dal::FieldDef f;
    f.type = t;
    f.size = size;
    f.precision = precision;
    f.scale = scale;
    return f;
  };
  const struct {
    dal::FieldDef field;
    const char *text;
  } cases[] = {
      {def(dal::FieldType::String, 20), "String (20)"},
      {def(dal::FieldType::WideString, 1), "WideString (1)"},
      {def(dal::FieldType::WideString, INT_MAX), "WideString (MAX)"},
      {def(dal::FieldType::WideString, 0), "WideString"},
      {def(dal::FieldType::Blob, 0), "Blob"},
      {def(dal::FieldType::Blob, INT_MAX), "Blob (MAX)"},
      {def(dal::FieldType::VarBytes, 16), "VarBytes (16)"},
      {def(dal::FieldType::Memo, 5), "Memo (5)"},
      {def(dal::FieldType::WideMemo, 100), "WideMemo"},  // no length shown for it
      {def(dal::FieldType::FixedWideChar, 3), "FixedWideChar"},
      {def(dal::FieldType::FMTBcd, 0, 10, 2), "FMTBcd (X, 2)"},
      {def(dal::FieldType::BCD, 0, 18, 0), "BCD (X, 0)"},
      {def(dal::FieldType::Integer, 4), "Integer"},
      {def(dal::FieldType::Largeint, 0), "Largeint"},
      {def(dal::FieldType::Date, 0), "Date"},
      {def(dal::FieldType::TimeStampOffset, 0), "TimeStampOffset"},
      {def(dal::FieldType::Guid, 38), "Guid"},
  };
  for (const auto &c : cases) EXPECT_EQ(dal::FieldTypeStatusText(c.field), c.text);
}

TEST(GridFrame, TheStatusBarShowsTheCurrentFieldsTypeAndPosition) {
  // Through the SQLite driver, VARCHAR(20) reads as WideString (20), DECIMAL(10,2) as FMTBcd (X,
  // 2) and INTEGER as Largeint, as the expected type texts below show.
  auto rows = gridtest::SqliteRows({"CREATE TABLE t (name VARCHAR(20), price DECIMAL(10,2), data BLOB, n INTEGER)",
                                    "INSERT INTO t VALUES ('a', 1.5, x'01', 1), ('b', 2, NULL, 2), ('c', 3, NULL, 3)",
                                    "SELECT name, price, data, n FROM t"});
  ASSERT_TRUE(rows);
  ShownFrame f(rows);
  EXPECT_EQ(f.StatusLabel("rows"), "Row 1 of 3");
  EXPECT_EQ(f.StatusLabel("fields"), "Col 1 of 4");
  EXPECT_EQ(f.StatusLabel("type"), "WideString (20)");
  // "done" is the message ShownFrame passes to ShowDataSet.
  EXPECT_EQ(f.StatusLabel("text"), "done");
  const struct {
    int col, row;
    const char *type, *rows, *fields;
  } moves[] = {{1, 0, "FMTBcd (X, 2)", "Row 1 of 3", "Col 2 of 4"},
               {2, 2, "Blob", "Row 3 of 3", "Col 3 of 4"},
               {3, 1, "Largeint", "Row 2 of 3", "Col 4 of 4"}};
  for (const auto &m : moves) {
    f.grid()->SelectCell(m.col, m.row);
    EXPECT_EQ(f.StatusLabel("type"), m.type);
    EXPECT_EQ(f.StatusLabel("rows"), m.rows);
    EXPECT_EQ(f.StatusLabel("fields"), m.fields);
    // The data set's record number is 1-based while grid rows are 0-based, so grid row 2 is record
    // 3.
    EXPECT_EQ(f.frame.Query().recNo(), m.row + 1) << "choosing a cell makes its record current";
  }
}

// --- drawing ---------------------------------------------------------------------------------------------

TEST(GridFrame, CellsShowStripesChangesSelectionAndSearchMatches) {
  // Seven rows let the current cell be put on row 6, away from rows 0 to 4 whose colours are
  // checked.
  auto rows = gridtest::SqliteRows({"CREATE TABLE t (name TEXT, n INTEGER)",
                                    "INSERT INTO t VALUES ('abcd', 1), ('xyz', 2), ('zbcz', 3), ('q', 4), ('r', 5), "
                                    "('s', 6), ('t', 7)",
                                    "SELECT name, n FROM t"});
  ASSERT_TRUE(rows);
  ShownFrame f(rows);
  const TThemeBrushes &b = f.frame.Renderer().Brushes();
  const QColor bg = b.FTreeBrushBG.color(), alt = b.FTreeBrushBGAlt.color(), sel = b.FTreeSelBrush.color();
  f.grid()->SelectCell(0, 6);
  // A point of a cell that no text reaches: its right end (names are left-aligned).
  auto plain = [&](int ARow) {
    const QRect r = f.grid()->CellRect(0, ARow);
    return f.image().pixelColor(r.right() - 2, r.center().y());
  };
  // Stripes start with the plain background on row 0 and the alternate one on row 1.
  EXPECT_TRUE(Near(plain(0), bg)) << Str(plain(0)) << " " << Str(bg);
  EXPECT_TRUE(Near(plain(1), alt)) << Str(plain(1)) << " " << Str(alt);

  // A changed record is tinted; so is a selected row.
  f.frame.Query().setRecNo(4);
  ASSERT_TRUE(f.frame.Query().setText(0, QStringLiteral("changed")));
  ASSERT_TRUE(f.frame.Query().post());
  f.grid()->AddOrRemoveSelectedRowNum(4);
  const struct {
    int row;
    QColor expected;
  } tints[] = {{3, Blend(alt, QColor::fromRgba(0xFFFFFF00), 0.2f)},
               {4, Blend(bg, sel, 0.2f)},
               {2, bg}};
  for (const auto &t : tints) EXPECT_TRUE(Near(plain(t.row), t.expected)) << t.row << ": " << Str(plain(t.row));

  // Search matches are underlaid while the tool bar shows; a cell without a match has none.
  const QColor found = b.FSearchResBrush.color();
  // A tolerance of 2 counts only pixels of the search-result colour itself. Before any search, no
  // cell has them.
  EXPECT_EQ(CountColor(f.image(), f.grid()->CellRect(0, 0), found, 2), 0);
  // A case-insensitive "BC" matches 'abcd' (row 0) and 'zbcz' (row 2) but not 'xyz' (row 1).
  f.frame.SetCellSearch(QStringLiteral("BC"), false, false, false);
  QImage img = f.image();
  EXPECT_GT(CountColor(img, f.grid()->CellRect(0, 0), found, 2), 0);
  EXPECT_GT(CountColor(img, f.grid()->CellRect(0, 2), found, 2), 0);
  EXPECT_EQ(CountColor(img, f.grid()->CellRect(0, 1), found, 2), 0);
  f.frame.SetCellSearch(QStringLiteral("BC"), true, false, false);  // case-sensitive: no match
  EXPECT_EQ(CountColor(f.image(), f.grid()->CellRect(0, 0), found, 2), 0);
  // With the last flag set, "b[c]" matches 'abcd' as a regular expression would.
  f.frame.SetCellSearch(QStringLiteral("b[c]"), false, false, true);
  EXPECT_GT(CountColor(f.image(), f.grid()->CellRect(0, 0), found, 2), 0);
  // The underlay depends on the tool bar being shown. Hiding it removes the marks even though the
  // search text is unchanged.
  f.frame.findChild<QWidget *>(QStringLiteral("ToolBar"))->hide();
  EXPECT_EQ(CountColor(f.image(), f.grid()->CellRect(0, 0), found, 2), 0);
}

TEST(GridFrame, HeadersShowSortMarksAndWritableMarks) {
  auto rows = gridtest::SqliteRows({"CREATE TABLE t (a TEXT, b TEXT, c TEXT)", "INSERT INTO t VALUES ('1', '2', '3')",
                                    "SELECT a, b, c FROM t"});
  ASSERT_TRUE(rows);
  ShownFrame f(rows);
  TKxGrid *g = f.grid();
  // At 200 pixels, the arrow box and the number box fit inside each section without reaching the
  // next one. Processing events lets the new widths reach the header before it is grabbed.
  for (int i = 0; i < 3; ++i) g->GetColumn(i)->SetWidth(200);
  QApplication::processEvents();
  const QColor text = f.frame.Renderer().Brushes().FTreeBrushText.color();
  const int h = g->Header()->height();
  auto section = [&](int ACol) {
    return QRect(g->Header()->sectionViewportPosition(ACol), 0, g->Header()->sectionSize(ACol), h);
  };
  // The arrow sits at the right end, the position number just left of it (inside the filled part,
  // which leaves out the section's border).
  auto arrowBox = [&](int ACol) {
    const QRect s = section(ACol);
    // The arrow box is a header-high square ending h/5 before the section's right edge. Example: h
    // = 24 gives a box from right - 28, 24 wide, from y = 2, 20 high.
    return QRect(s.right() - h - h / 5, 2, h, h - 4);
  };
  auto numberBox = [&](int ACol) {
    const QRect s = section(ACol);
    const int w = QFontMetrics(g->font()).horizontalAdvance("00");
    // The number box is two digits wide and sits directly left of the arrow box.
    return QRect(s.right() - h - h / 5 - w, 2, w, h - 4);
  };
  EXPECT_EQ(CountColor(f.headerImage(), arrowBox(0), text, 60), 0);

  // The column's sort marks and the data set's index fields are set separately, and both are set
  // so that the header and the data agree.
  g->GetColumn(0)->SetSortDirection(sdAsc);
  g->GetColumn(0)->SetSortIndex(0);
  ASSERT_TRUE(f.frame.Query().setIndexFieldNames(QStringLiteral("a:A")));
  QImage img = f.headerImage();
  EXPECT_GT(CountColor(img, arrowBox(0), text, 60), 0);
  // With a single sort field, only the arrow is drawn and no position number.
  EXPECT_EQ(CountColor(img, numberBox(0), text, 60), 0) << "one sort field: no position";

  g->GetColumn(2)->SetSortDirection(sdDesc);
  g->GetColumn(2)->SetSortIndex(1);
  // "a:A;c:D" sorts by a ascending, then c descending. Invalidate repaints the header with the new
  // marks.
  ASSERT_TRUE(f.frame.Query().setIndexFieldNames(QStringLiteral("a:A;c:D")));
  g->Invalidate();
  img = f.headerImage();
  EXPECT_GT(CountColor(img, numberBox(0), text, 60), 0);
  EXPECT_GT(CountColor(img, numberBox(2), text, 60), 0);
  // Column 1 takes no part in the sort, so it has no arrow.
  EXPECT_EQ(CountColor(img, arrowBox(1), text, 60), 0);

  // While the table is edited: red for a read-only field, green for a writable one.
  f.frame.Query().setFieldReadOnly(1, true);
  // A 3-by-3 box one pixel inside the section's top-left corner, where the writable mark is looked
  // for.
  auto corner = [&](int ACol) { return QRect(section(ACol).left() + 1, 1, 3, 3); };
  EXPECT_EQ(CountColor(f.headerImage(), corner(1), QColor(0xFF0000), 10), 0);
  f.frame.SetShowWritableMarks(true);
  img = f.headerImage();
  EXPECT_GT(CountColor(img, corner(1), QColor(0xFF0000), 10), 0);
  EXPECT_GT(CountColor(img, corner(0), QColor(0x008000), 10), 0);
}

// --- hints, record view, empty results -------------------------------------------------------------------

TEST(GridFrame, TheCellHintShowsValuesWiderThanTheirColumn) {
  // A 1500-character value shows that the hint is cut to its first 1000 characters.
  const QString longText = QString(1500, QLatin1Char('w'));
  auto rows = gridtest::SqliteRows({"CREATE TABLE t (v TEXT)",
                                    QStringLiteral("INSERT INTO t VALUES ('short'), (' \t a long value here'), "
                                                   "('%1'), (NULL), ('line one' || char(13, 10) || 'line two')")
                                        .arg(longText),
                                    "SELECT v FROM t"});
  ASSERT_TRUE(rows);
  ShownFrame f(rows);
  // The width fits "a long value" plus 4 pixels. "short" fits, so it has no hint, while row 1's
  // longer text does not.
  f.grid()->GetColumn(0)->SetWidth(QFontMetrics(f.grid()->font()).horizontalAdvance("a long value") + 4);
  const struct {
    int row;
    QString hint;
  } cases[] = {{0, ""},
               {1, "a long value here"},
               {2, longText.left(1000)},
               {3, ""},
               {4, "line one\r\nline two"}};
  for (const auto &c : cases) EXPECT_EQ(f.frame.CellHint(f.grid(), 0, c.row), c.hint) << "row " << c.row;
  // Hovering shows it; leaving the cells clears it.
  QTest::mouseMove(f.grid()->viewport(), f.grid()->CellRect(0, 1).center());
  EXPECT_EQ(f.frame.CurrentCellHint(), "a long value here");
  QTest::mouseMove(f.grid()->viewport(), f.grid()->CellRect(0, 0).center());
  EXPECT_EQ(f.frame.CurrentCellHint(), "");
}

TEST(GridFrame, TheRecordViewShowsTheCurrentRecordFieldByField) {
  auto rows = gridtest::SqliteRows({"CREATE TABLE t (id INTEGER, name TEXT, note TEXT, data BLOB)",
                                    "INSERT INTO t VALUES (1, 'one', NULL, x'01'), (2, '  two' || char(10) || 'x', "
                                    "'', NULL)",
                                    "SELECT id, name, note, data FROM t"});
  ASSERT_TRUE(rows);
  ShownFrame f(rows);
  TKxGrid *rec = f.frame.RecordGrid();
  EXPECT_FALSE(rec->isVisible());
  // Column 2 of row 1 makes the second record current and puts the record view on field 2.
  f.grid()->SelectCell(2, 1);
  f.frame.SetGridViewMode(gvmRecord);

  EXPECT_TRUE(rec->isVisible());
  EXPECT_FALSE(f.grid()->isVisible());
  EXPECT_EQ(f.frame.CurrentGrid(), rec);
  EXPECT_EQ(Headers(rec), QStringList({"Column", "Value"}));
  ASSERT_EQ(rec->RowCount(), 4);
  EXPECT_EQ(rec->Row(), 2) << "the field that was current in the table";
  const struct {
    const char *column;
    const char *value;  // nullptr: NULL
  } expected[] = {{"id", "2"}, {"name", "two x"}, {"note", ""}, {"data", nullptr}};
  for (int r = 0; r < 4; ++r) {
    TCellVal c, v;
    ASSERT_TRUE(rec->GetCellValue(0, r, c));
    ASSERT_TRUE(rec->GetCellValue(1, r, v));
    EXPECT_EQ(c.Value, expected[r].column);
    EXPECT_EQ(v.IsNull, expected[r].value == nullptr) << r;
    if (expected[r].value) { EXPECT_EQ(v.Value, expected[r].value) << r; }
  }
  // The row label still counts table records (record 2 of 2), and the field label gives the
  // current field.
  EXPECT_EQ(f.StatusLabel("rows"), "Row 2 of 2");
  EXPECT_EQ(f.StatusLabel("fields"), "Col 3 of 4");
  // Moving in the record view: the field's type and place; the table's record stays.
  rec->SelectCell(1, 0);
  EXPECT_EQ(f.StatusLabel("type"), "Largeint");
  EXPECT_EQ(f.StatusLabel("fields"), "Col 1 of 4");
  EXPECT_EQ(f.frame.Query().recNo(), 2);
  // Another record of the table refills the view.
  f.grid()->SelectCell(0, 0);
  TCellVal v;
  ASSERT_TRUE(rec->GetCellValue(1, 1, v));
  EXPECT_EQ(v.Value, "one");
  // Back in the table, the field that was current in the record view is the current column.
  rec->SelectCell(1, 3);
  f.frame.SetGridViewMode(gvmRegular);
  EXPECT_EQ(f.grid()->Col(), 3);
  EXPECT_EQ(f.frame.CurrentGrid(), f.grid());
  EXPECT_EQ(f.StatusLabel("fields"), "Col 4 of 4");
}

TEST(GridFrame, AResultWithoutRowsShowsItsHeadersAndTakesKeysAndClicks) {
  // The table has no rows, so the result carries only its field list.
  auto rows = gridtest::SqliteRows({"CREATE TABLE t (id INTEGER, name TEXT)", "SELECT id, name FROM t"});
  ASSERT_TRUE(rows);
  ShownFrame f(rows);
  TKxGrid *g = f.grid();
  EXPECT_EQ(Headers(g), QStringList({"id", "name"}));
  EXPECT_EQ(g->RowCount(), 0);
  // With no rows, both positions read 0, but the totals are still given.
  EXPECT_EQ(f.StatusLabel("rows"), "Row 0 of 0");
  EXPECT_EQ(f.StatusLabel("fields"), "Col 0 of 2");
  g->setFocus();
  // Movement, selection, search, copy, width-fitting and confirm keys are all sent to the grid
  // with no rows. The current row must stay -1 throughout.
  const QList<QKeyCombination> keys = {
      Qt::Key_Down, Qt::Key_Up, Qt::Key_PageDown, Qt::Key_PageUp, Qt::Key_Right, Qt::Key_Home, Qt::Key_End,
      Qt::SHIFT | Qt::Key_Down, Qt::SHIFT | Qt::Key_PageDown, Qt::CTRL | Qt::Key_A, Qt::Key_Escape, Qt::Key_F3,
      Qt::CTRL | Qt::Key_C, Qt::CTRL | Qt::Key_W, Qt::Key_Return};
  for (const QKeyCombination k : keys) QTest::keyClick(g, k.key(), k.keyboardModifiers());
  EXPECT_EQ(g->Row(), -1);
  // Clicks at these points hit no cell, since there are no rows.
  QTest::mouseClick(g->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 5));
  QTest::mouseClick(g->viewport(), Qt::LeftButton, Qt::ShiftModifier, QPoint(40, 5));
  RightClick(g->viewport(), QPoint(20, 5));
  EXPECT_FALSE(f.frame.findChild<QMenu *>(QStringLiteral("pmGrid"))->isVisible());
  // A keyboard-originated context menu is refused just as a mouse one is.
  QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(), g->mapToGlobal(QPoint()));
  QApplication::sendEvent(g, &key);
  EXPECT_FALSE(f.frame.findChild<QMenu *>(QStringLiteral("pmGrid"))->isVisible());
  QTest::mouseMove(g->viewport(), QPoint(30, 10));
  EXPECT_EQ(f.frame.CurrentCellHint(), "");
  // The header still has its menu.
  QMenu *pmHeader = f.frame.findChild<QMenu *>(QStringLiteral("pmHeader"));
  // The header's menu does not depend on rows and still opens.
  QTest::mousePress(g->Header()->viewport(), Qt::RightButton, Qt::NoModifier, QPoint(20, 5));
  EXPECT_TRUE(pmHeader->isVisible());
  pmHeader->hide();
  f.frame.SetGridViewMode(gvmRecord);
  // The record view has one row per field, each with a NULL value, since there is no record.
  EXPECT_EQ(f.frame.RecordGrid()->RowCount(), 2);
  TCellVal v;
  ASSERT_TRUE(f.frame.RecordGrid()->GetCellValue(1, 0, v));
  EXPECT_TRUE(v.IsNull);
  // Painting the empty grid must still produce an image.
  EXPECT_FALSE(f.image().isNull());
}

// --- the frame and its data set --------------------------------------------------------------------------

TEST(GridFrame, TheDataSetIsOneCopyReadWithoutMovingItsCurrentRecord) {
  auto rows = gridtest::SqliteRows({"CREATE TABLE t (id INTEGER, name TEXT)",
                                    "INSERT INTO t VALUES (1, 'c'), (2, 'a'), (3, 'b'), (4, 'a long name that is wide')",
                                    "SELECT id, name FROM t"});
  ASSERT_TRUE(rows);
  ShownFrame f(rows);
  // The frame's data set holds the very row set it was given, compared by pointer.
  EXPECT_EQ(f.frame.Query().rows().get(), rows.get()) << "the rows are shared, not copied";

  // Local SQL: rowid is the load index, whatever the grid's order.
  ASSERT_TRUE(f.frame.Query().setIndexFieldNames(QStringLiteral("name:A")));
  f.frame.UpdateGrid();
  EXPECT_EQ(f.cell(1, 0).Value, "a");
  QString err;
  auto local = f.frame.LocalSql().query(QStringLiteral("SELECT rowid, id FROM fdmtQuery ORDER BY rowid"), &err);
  ASSERT_TRUE(local) << err.toStdString();
  ASSERT_EQ(local->rowCount(), 4);
  // Local rowids still follow load order: rowid 0 is id 1, although grid row 0 shows id 2.
  for (int r = 0; r < 4; ++r) EXPECT_EQ(local->text(r, 0) + "|" + local->text(r, 1), QString("%1|%2").arg(r).arg(r + 1));

  // A record being edited stays current and unposted through painting, width fitting, hints and local SQL.
  f.grid()->SelectCell(1, 2);
  ASSERT_EQ(f.frame.Query().recNo(), 3);
  ASSERT_TRUE(f.frame.Query().setText(1, QStringLiteral("typed")));
  f.grid()->AdjustColWidthsByVisibleRows();
  f.grid()->GetColumn(1)->SetWidth(10);
  // The hints, grab and query below are run only for their effect on the data set; their results
  // are not used. They must neither move the current record nor post the edit.
  for (int r = 0; r < 4; ++r) f.frame.CellHint(f.grid(), 1, r);
  f.image();
  f.frame.LocalSql().query(QStringLiteral("SELECT * FROM fdmtQuery"), &err);
  EXPECT_EQ(f.frame.Query().recNo(), 3);
  EXPECT_EQ(f.frame.Query().state(), dal::DataSetState::Edit);
  EXPECT_EQ(f.cell(1, 2).Value, "typed");
  // Leaving the row posts it, and the record takes its place in the sort order (after "c").
  f.grid()->SelectCell(1, 0);
  EXPECT_EQ(f.frame.Query().state(), dal::DataSetState::Browse);
  EXPECT_EQ(f.cell(1, 3).UpdateStatus, usModified);
  EXPECT_EQ(f.cell(1, 3).Value, "typed");
  EXPECT_EQ(f.cell(1, 2).Value, "c");
  EXPECT_EQ(f.frame.Query().recNo(), 1);

  // Closed, the frame shows nothing and local SQL has no table.
  f.frame.CloseGridFrame();
  EXPECT_EQ(f.grid()->RowCount(), 0);
  EXPECT_FALSE(f.frame.LocalSql().isOpen());
  TCellVal v;
  EXPECT_FALSE(f.grid()->GetCellValue(0, 0, v));
  f.image();
}

TEST(GridFrame, StandingAloneOrInAQueryTab) {
  auto rows = gridtest::SqliteRows({"CREATE TABLE t (id INTEGER)", "INSERT INTO t VALUES (1), (2)", "SELECT id FROM t"});
  ASSERT_TRUE(rows);
  {
    // Alone: no close button, and a click needs no tab around it.
    ShownFrame f(rows);
    QToolButton *close = f.frame.findChild<QToolButton *>(QStringLiteral("sbCloseGridFrame"));
    ASSERT_TRUE(close);
    EXPECT_FALSE(f.frame.UseInSQLFrame());
    EXPECT_FALSE(close->isVisible());
    QTest::mouseClick(f.grid()->viewport(), Qt::LeftButton, Qt::NoModifier, f.grid()->CellRect(0, 1).center());
    EXPECT_EQ(f.grid()->Row(), 1);
    // The tool bar hint's tooltip carries the SQL text passed to ShowDataSet by ShownFrame.
    EXPECT_EQ(f.frame.findChild<QLabel *>(QStringLiteral("loToolbarHint"))->toolTip(), "SELECT ...");
  }
  // In a query tab: the close button asks to be closed, and a click makes the grid the tab's last control.
  QWidget tab;
  // Both are children of the tab and are deleted with it.
  auto *ctx = new TActionContext(&tab);
  auto *frame = new TfraGridFrame(&tab);
  tab.resize(800, 400);
  frame->resize(800, 400);
  // The return value is not checked here. The result matters only as something to click on.
  frame->ShowDataSet(rows, QString(), QString());
  frame->SetUseInSQLFrame(true);
  tab.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
  QToolButton *close = frame->findChild<QToolButton *>(QStringLiteral("sbCloseGridFrame"));
  EXPECT_TRUE(close->isVisible());
  int closes = 0;
  QObject::connect(frame, &TfraGridFrame::closeRequested, [&] { ++closes; });
  // Clicking the close button emits closeRequested once and does not make any control the last
  // active one.
  QTest::mouseClick(close, Qt::LeftButton);
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(ctx->LastActiveControl(), nullptr);
  // A click on a cell then makes the grid the context's last active control.
  QTest::mouseClick(frame->Grid()->viewport(), Qt::LeftButton, Qt::NoModifier, frame->Grid()->CellRect(0, 1).center());
  EXPECT_EQ(ctx->LastActiveControl(), frame->Grid());
  frame->SetUseInSQLFrame(false);
  EXPECT_FALSE(close->isVisible());

  // The progress strip runs across the frame while it is shown.
  QWidget *loPB = frame->findChild<QWidget *>(QStringLiteral("loPB"));
  QWidget *rectPB = frame->findChild<QWidget *>(QStringLiteral("rectPB"));
  ASSERT_TRUE(loPB && rectPB);
  EXPECT_FALSE(loPB->isVisible());
  // Processing events lets the layout place the strip before its visibility and width are read.
  // The second width check, after the resize, shows that the strip keeps pace with the frame's
  // width.
  frame->SetShowProgressBar(true);
  QApplication::processEvents();
  EXPECT_TRUE(loPB->isVisible());
  EXPECT_EQ(rectPB->width(), loPB->width());
  frame->resize(600, 400);
  QApplication::processEvents();
  EXPECT_EQ(rectPB->width(), loPB->width()) << "the strip follows the frame's width";
  frame->SetShowProgressBar(false);
  EXPECT_FALSE(loPB->isVisible());
}

TEST(GridFrame, CommandsMenusAndTheirKeys) {
  auto rows = gridtest::SqliteRows({"CREATE TABLE t (a INTEGER, b TEXT)", "INSERT INTO t VALUES (1, 'x'), (2, 'y'), (3, 'z')",
                                    "SELECT a, b FROM t"});
  ASSERT_TRUE(rows);
  ShownFrame f(rows);
  const struct {
    // Each action is checked for its text, shortcut and status tip. An empty string means the
    // action has none of that item.
    const char *name, *text, *key, *hint;
  } actions[] = {{"acGoToNextFoundGrid", "", "F3", "Go to next found"},
                 {"acGoToPrevFoundGrid", "", "Shift+F3", "Go to previous found"},
                 {"acDeleteRecord", "", "Ctrl+Del", "Delete current record or selected records, if any"},
                 {"acIntQuery", "Query This Dataset...", "", "Open the dataset in a separate tab"},
                 {"acResetSelection", "Reset Selection", "Esc", ""},
                 {"acGridSelectAll", "Select All", "Ctrl+A", ""},
                 {"acCopy", "Copy", "Ctrl+C", "Copy current cell or selected cells, if any"},
                 {"acFitColWidths", "Fit Column Widths", "Ctrl+W", ""},
                 {"acFind", "Find...", "Ctrl+F", ""}};
  for (const auto &a : actions) {
    QAction *act = f.frame.Action(QString::fromLatin1(a.name));
    ASSERT_TRUE(act) << a.name;
    EXPECT_EQ(act->text(), a.text) << a.name;
    EXPECT_EQ(act->shortcut().toString(), a.key) << a.name;
    EXPECT_EQ(act->statusTip(), a.hint) << a.name;
  }
  // The action list holds 29 actions in all, more than the ones checked above.
  EXPECT_EQ(f.frame.AL()->actions().size(), 29);

  // Ctrl+A selects every column, Esc clears it, in the grid with the focus.
  TKxGrid *g = f.grid();
  g->setFocus();
  QApplication::processEvents();
  // The key clicks below act on the grid that has the focus, so the test stops if the grid could
  // not take it.
  ASSERT_TRUE(g->hasFocus());
  QTest::keyClick(g, Qt::Key_A, Qt::ControlModifier);
  EXPECT_TRUE(f.frame.SelectedAll());
  EXPECT_EQ(g->SelectedCols(), QStringList({"a", "b"}));
  QTest::keyClick(g, Qt::Key_Escape);
  EXPECT_TRUE(g->SelectedCols().isEmpty());
  EXPECT_FALSE(f.frame.SelectedAll());

  // The cell menu opens on a cell, which becomes current; the header menu on a header.
  QMenu *pmGrid = f.frame.findChild<QMenu *>(QStringLiteral("pmGrid"));
  QStringList items;
  // Separators are listed as "-", so the menu's grouping is checked along with its order.
  for (QAction *a : pmGrid->actions()) items << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
  EXPECT_EQ(items, QStringList({"acCopy", "acCopyRows", "acCopyCols", "acGridSelectAll", "acResetSelection", "-",
                                "acFind", "acFitColWidths", "-", "acIntQuery"}));
  // A right-click on a cell opens the cell menu and first makes that cell current.
  RightClick(g->viewport(), g->CellRect(1, 2).center());
  EXPECT_TRUE(pmGrid->isVisible());
  EXPECT_EQ(g->Col(), 1);
  EXPECT_EQ(g->Row(), 2);
  pmGrid->hide();
  // The viewport's bottom-right corner lies below the three rows, and there no menu opens.
  RightClick(g->viewport(), QPoint(g->viewport()->width() - 2, g->viewport()->height() - 2));
  EXPECT_FALSE(pmGrid->isVisible()) << "no menu below the rows";
  QMenu *pmHeader = f.frame.findChild<QMenu *>(QStringLiteral("pmHeader"));
  // A right press on header section 0 opens the header menu and makes column 0 current.
  QTest::mousePress(g->Header()->viewport(), Qt::RightButton, Qt::NoModifier,
                    QPoint(g->Header()->sectionViewportPosition(0) + 10, 5));
  EXPECT_TRUE(pmHeader->isVisible());
  EXPECT_EQ(g->Col(), 0);
  pmHeader->hide();

  // A header click sorts outside row-selection mode and selects columns in it.
  int sorts = 0;
  // Counts header clicks. Any click that reaches the signal must be on column b.
  QObject::connect(&f.frame, &TfraGridFrame::headerClicked, [&](TKxGrid *, TKxColumn *c, Qt::KeyboardModifiers) {
    ++sorts;
    EXPECT_EQ(c->Fieldname(), "b");
  });
  const QPoint onB(g->Header()->sectionViewportPosition(1) + 10, 5);
  QTest::mousePress(g->Header()->viewport(), Qt::LeftButton, Qt::NoModifier, onB);
  QTest::mouseRelease(g->Header()->viewport(), Qt::LeftButton, Qt::NoModifier, onB);
  EXPECT_EQ(sorts, 1);
  // In row-selection mode, a header click selects the column instead of emitting headerClicked, so
  // the count stays at 1.
  f.frame.SetRowSelectionMode(true);
  QTest::mousePress(g->Header()->viewport(), Qt::LeftButton, Qt::NoModifier, onB);
  QTest::mouseRelease(g->Header()->viewport(), Qt::LeftButton, Qt::NoModifier, onB);
  EXPECT_EQ(sorts, 1);
  EXPECT_EQ(g->SelectedCols(), QStringList({"b"}));
}

TEST(GridFrame, ANewResultReplacesColumnsRowsAndSelection) {
  auto first = gridtest::SqliteRows({"CREATE TABLE t (a TEXT, b TEXT, c TEXT)",
                                     "INSERT INTO t VALUES ('1', '2', '3'), ('4', '5', '6'), ('7', '8', '9')",
                                     "SELECT a, b, c FROM t"});
  auto second = gridtest::SqliteRows({"CREATE TABLE u (x TEXT, y TEXT, z TEXT)",
                                      "INSERT INTO u VALUES ('a much longer value than before', 'p', 'q')",
                                      "SELECT x, y, z FROM u"});
  ASSERT_TRUE(first && second);
  ShownFrame f(first);
  TKxGrid *g = f.grid();
  // Selects a cell, a row and all, moves column a to index 2 and widens column 1. All of this
  // state must be dropped when the second result arrives.
  g->SelectCell(2, 2);
  g->AddOrRemoveSelectedRowNum(1);
  g->SelectAll();
  g->GetColumn(0)->SetIndex(2);  // the user moved a column
  g->GetColumn(1)->SetWidth(300);
  ASSERT_EQ(Headers(g), QStringList({"b", "c", "a"}));

  // The new result resets columns to the query's order, clears all selections, makes cell (0, 0)
  // current and fits widths anew.
  f.frame.ShowDataSet(second, QString(), QString());
  EXPECT_EQ(Headers(g), QStringList({"x", "y", "z"}));
  EXPECT_EQ(g->RowCount(), 1);
  EXPECT_EQ(g->Row(), 0);
  EXPECT_EQ(g->Col(), 0);
  EXPECT_TRUE(g->SelectedRows().isEmpty());
  EXPECT_TRUE(g->SelectedCols().isEmpty());
  EXPECT_FALSE(f.frame.SelectedAll());
  const QFontMetrics fm(g->font());
  EXPECT_EQ(g->GetColumn(0)->Width(), fm.horizontalAdvance("a much longer value than before") + TKxGrid::FitMargin);
  // Column 1 is fitted to the wider of its header "y" and its value "p" plus FitMargin, not the
  // 300 pixels set on the old column.
  EXPECT_EQ(g->GetColumn(1)->Width(), std::max(fm.horizontalAdvance("y"), fm.horizontalAdvance("p")) + TKxGrid::FitMargin)
      << "fitted anew, not the width the old column had";
  EXPECT_EQ(f.cell(0, 0).Value, "a much longer value than before");
  EXPECT_EQ(f.StatusLabel("rows"), "Row 1 of 1");
  EXPECT_EQ(f.StatusLabel("fields"), "Col 1 of 3");
}
