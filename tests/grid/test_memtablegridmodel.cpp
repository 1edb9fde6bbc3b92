// A memory table as the model a grid reads: the roles of its cells, and that reading them (painting,
// width fitting) never moves the table's current record nor posts the record being edited.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "dal/memtable.h"
#include "dal/rowset.h"
#include "grid/memtablegridmodel.h"
#include "library/kxgrid.h"

using namespace qrv;

namespace {

// Column positions in the order MakeTable defines the fields.
constexpr int kId = 0, kName = 1, kData = 2;

// id (Integer), name (WideString), data (Blob); a NULL where a text is null.
std::unique_ptr<dal::MemTable> MakeTable(const QList<std::tuple<qint64, const char *, const char *>> &ARows) {
  dal::FieldDefs defs;
  const struct {
    const char *name;
    dal::FieldType type;
  } fields[] = {{"id", dal::FieldType::Integer}, {"name", dal::FieldType::WideString}, {"data", dal::FieldType::Blob}};
  for (const auto &f : fields) {
    dal::FieldDef d;
    d.name = QString::fromLatin1(f.name);
    d.type = f.type;
    defs.append(d);
  }
  auto rs = std::make_shared<dal::RowSet>(defs);
  for (const auto &[id, name, data] : ARows) {
    rs->appendInt(kId, id);
    if (name) rs->appendText(kName, QString::fromUtf8(name));
    else rs->appendNull(kName);
    // Blob bytes end at the first NUL because of qstrlen, so these test blobs cannot contain NUL
    // bytes.
    if (data) rs->appendBytes(kData, data, qsizetype(qstrlen(data)));
    else rs->appendNull(kData);
    rs->endRow();
  }
  return std::make_unique<dal::MemTable>(rs);
}

struct CellCase {
  int row, field;
  // The cells are read through KxGridCellVal, the way the grid reads them. A NULL cell must have
  // an empty Value, and no cell may be flagged as an error.
  const char *value;  // nullptr: NULL
  bool binary;
  TUpdateStatus status;
};

void ExpectCells(const TMemTableGridModel &AModel, std::initializer_list<CellCase> ACases, const char *AWhen) {
  for (const CellCase &c : ACases) {
    const TCellVal v = KxGridCellVal(AModel.index(c.row, c.field));
    const QString where = QString("%1: row %2 field %3").arg(AWhen).arg(c.row).arg(c.field);
    EXPECT_EQ(v.IsNull, c.value == nullptr) << qPrintable(where);
    EXPECT_EQ(v.Value, c.value ? QString::fromUtf8(c.value) : QString()) << qPrintable(where);
    EXPECT_EQ(v.IsBinary, c.binary) << qPrintable(where);
    EXPECT_FALSE(v.IsError) << qPrintable(where);
    EXPECT_EQ(v.UpdateStatus, c.status) << qPrintable(where);
  }
}

}  // namespace

TEST(MemTableGridModel, CellsShowTheirValuesAsTheGridDrawsThem) {
  auto t = MakeTable({{1, "  lead\r\nnext", "\x01\x02"}, {2, nullptr, nullptr}, {3, "NULL", "x"}});
  TMemTableGridModel m;
  m.SetTable(t.get());
  ASSERT_EQ(m.rowCount(), 3);
  ASSERT_EQ(m.columnCount(), 3);
  EXPECT_EQ(m.headerData(kName, Qt::Horizontal).toString(), "name");
  ExpectCells(m,
              {{0, kId, "1", false, usUnmodified},
               {0, kName, "lead  next", false, usUnmodified},  // leading blanks go, CR and LF become spaces
               {0, kData, "BINARY DATA", true, usUnmodified},
               {1, kName, nullptr, false, usUnmodified},
               {1, kData, nullptr, false, usUnmodified},  // a NULL binary is a NULL
               {2, kName, "NULL", false, usUnmodified}},  // the text NULL is no NULL
              "fetched");
  // The editor gets the whole value; NULLs and binary values have no edit text.
  EXPECT_EQ(m.data(m.index(0, kName), Qt::EditRole).toString(), "  lead\r\nnext");
  // A NULL text has no edit text.
  EXPECT_FALSE(m.data(m.index(1, kName), Qt::EditRole).isValid());
  // A binary value has no edit text either.
  EXPECT_FALSE(m.data(m.index(0, kData), Qt::EditRole).isValid());
  // The table has rows 0 to 2 only, so row 3 gives an invalid index.
  EXPECT_FALSE(m.index(3, kId).isValid());
}

// Leading blanks and control characters such as the tab and \x01 are removed, while trailing
// blanks stay. Trimming happens before the length cap: two blanks plus 100005 'y' gives exactly
// 100000 'y'. The cap counts UTF-16 units. With 99999 'z', the two-unit smile would make 100001,
// so the smile is dropped; with 99998 'z' it fits exactly. The CJK case is 100000 units but 250000
// UTF-8 bytes, yet the byte form gives the same result.
TEST(MemTableGridModel, ShownTextIsTrimmedOnTheLeftCutAndOnOneLine) {
  const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");  // one character, two UTF-16 units
  const struct {
    QString in, out;
  } cases[] = {
      {"\t\x01  abc  ", "abc  "},
      {"a\r\nb", "a  b"},
      {"a\rb\nc", "a b c"},
      {" \r\n", ""},
      {"", ""},
      {" NULL", "NULL"},
      {QString::fromUtf8("\xC2\xA0x"), QString::fromUtf8("\xC2\xA0x")},  // a no-break space is no blank
      {QString(100005, QLatin1Char('x')), QString(100000, QLatin1Char('x'))},
      {"  " + QString(100005, QLatin1Char('y')), QString(100000, QLatin1Char('y'))},
      // The cap never splits a surrogate pair: the whole character goes.
      {QString(99999, QLatin1Char('z')) + smile + "tail", QString(99999, QLatin1Char('z'))},
      {QString(99998, QLatin1Char('z')) + smile + "tail", QString(99998, QLatin1Char('z')) + smile},
      {QString(99999, QLatin1Char('z')) + smile, QString(99999, QLatin1Char('z'))},
      {QString(99998, QLatin1Char('z')) + smile, QString(99998, QLatin1Char('z')) + smile},
      {QString(50000, QChar(0x65E5)) + QString(60000, QLatin1Char('e')),
       QString(50000, QChar(0x65E5)) + QString(50000, QLatin1Char('e'))},
  };
  for (const auto &c : cases) {
    // From text, and from the UTF-8 bytes a result holds: the same rules.
    EXPECT_EQ(TMemTableGridModel::ShownText(c.in), c.out) << qPrintable(c.in.left(20));
    // Starting at true makes sure the call writes false itself.
    bool invalid = true;
    EXPECT_EQ(TMemTableGridModel::ShownText(c.in.toUtf8(), TMemTableGridModel::MaxTextLength, true, &invalid), c.out)
        << qPrintable(c.in.left(20));
    EXPECT_FALSE(invalid);
  }
  // Hints keep their line breaks and are cut shorter.
  EXPECT_EQ(TMemTableGridModel::ShownText(QString("  a\r\nb"), 1000, false), "a\r\nb");
  EXPECT_EQ(TMemTableGridModel::ShownText(QByteArray(" a\nb"), 1000, false, nullptr), "a\nb");
  EXPECT_EQ(TMemTableGridModel::ShownText(QString(2000, QLatin1Char('h')), 1000, false).size(), 1000);
  // Bytes that are not UTF-8 are told apart, in the part shown; beyond it they are never decoded.
  const struct {
    QByteArray in;
    bool invalid;
  } bytes[] = {{"abc", false},
               {"a\xff" "b", true},
               {"\xC3", true},           // a character cut short
               {"\xED\xA0\x80", true},  // a lone surrogate
               {QByteArray(400010, 'x') + "\xff", false}};
  for (const auto &b : bytes) {
    // Each flag starts out opposite to the expected result, so a call that writes nothing cannot
    // pass. The last input's \xff sits after 400010 bytes, far past the shown part, so it is never
    // flagged.
    bool invalid = !b.invalid;
    TMemTableGridModel::ShownText(b.in, TMemTableGridModel::MaxTextLength, true, &invalid);
    EXPECT_EQ(invalid, b.invalid) << b.in.left(10).toHex().toStdString();
  }
}

// Each value shows the shortest text that reads back as the same number. A Single is formatted at
// float precision, so 0.1f shows "0.1" and 1/3f shows "0.33333334", not the longer digits of its
// double form.
TEST(MemTableGridModel, FloatingPointValuesKeepEveryDigitTheyHave) {
  dal::FieldDefs defs(3);
  defs[0].name = "f";
  defs[0].type = dal::FieldType::Float;
  defs[1].name = "s";
  defs[1].type = dal::FieldType::Single;
  defs[2].name = "m";
  defs[2].type = dal::FieldType::Currency;
  auto rs = std::make_shared<dal::RowSet>(defs);
  const struct {
    double f;
    float s;
    double m;
    const char *ftext, *stext, *mtext;
  } cases[] = {{0.1 + 0.2, 0.1f, 1234.5, "0.30000000000000004", "0.1", "1234.5"},
               {2.5, 1.0f / 3.0f, -0.01, "2.5", "0.33333334", "-0.01"},
               {1e20, 16777216.0f, 0, "1e+20", "16777216", "0"},
               {-123456789.125, -2.5e-8f, 92233720368547.75, "-123456789.125", "-2.5e-08", "92233720368547.75"}};
  for (const auto &c : cases) {
    rs->appendDouble(0, c.f);
    rs->appendDouble(1, double(c.s));
    rs->appendDouble(2, c.m);
    rs->endRow();
  }
  dal::MemTable t(rs);
  TMemTableGridModel m;
  m.SetTable(&t);
  for (int r = 0; r < int(std::size(cases)); ++r) {
    EXPECT_EQ(m.CellVal(r, 0).Value, cases[r].ftext);
    EXPECT_EQ(m.CellVal(r, 1).Value, cases[r].stext);
    EXPECT_EQ(m.CellVal(r, 2).Value, cases[r].mtext);
  }
  // An edited value shows the same way.
  t.setRecNo(1);
  ASSERT_TRUE(t.setValue(0, 0.1 + 0.7));
  EXPECT_EQ(m.CellVal(0, 0).Value, "0.7999999999999999");
  ASSERT_TRUE(t.post());
  EXPECT_EQ(m.CellVal(0, 0).Value, "0.7999999999999999");
}

// Duplicate names are found case-insensitively and given a numeric suffix. A generated name is
// itself checked again. In {"id","ID","Id"} the third becomes Id_2 because Id_1 would clash with
// ID_1. An empty name becomes Column plus its 1-based position. That name can clash too:
// {"Column2",""} gives Column2_1.
TEST(MemTableGridModel, FieldsOfEqualNamesGetNamesOfTheirOwn) {
  const struct {
    QStringList fields, names;
  } cases[] = {
      {{"id", "name"}, {"id", "name"}},
      {{"id", "ID", "Id"}, {"id", "ID_1", "Id_2"}},
      {{"a", "a_1", "a"}, {"a", "a_1", "a_2"}},
      {{"x", "", "X", ""}, {"x", "Column2", "X_1", "Column4"}},
      {{"Column2", ""}, {"Column2", "Column2_1"}},
  };
  for (const auto &c : cases) {
    dal::FieldDefs defs;
    for (const QString &n : c.fields) {
      dal::FieldDef d;
      d.name = n;
      d.type = dal::FieldType::Integer;
      defs.append(d);
    }
    EXPECT_EQ(dal::UniqueFieldNames(defs), c.names);
    auto rs = std::make_shared<dal::RowSet>(defs);
    for (int i = 0; i < defs.size(); ++i) rs->appendInt(i, i * 10);
    rs->endRow();
    dal::MemTable t(rs);
    TMemTableGridModel m;
    m.SetTable(&t);
    // A grid finds every field by its own name, and the header keeps the server's.
    TKxGrid g;
    g.SetDataModel(&m);
    for (int i = 0; i < defs.size(); ++i) {
      EXPECT_EQ(m.headerData(i, Qt::Horizontal).toString(), c.names[i]);
      EXPECT_EQ(m.headerData(i, Qt::Horizontal, Qt::ToolTipRole).toString(), c.fields[i]);
      // FieldIndex matches the upper-cased name, so lookup ignores case.
      EXPECT_EQ(m.FieldIndex(c.names[i].toUpper()), i);
      g.AddColumn(m.ServerName(i), m.FieldName(i));
    }
    g.SetRowCount(1);
    for (int i = 0; i < defs.size(); ++i) {
      TCellVal v;
      ASSERT_TRUE(g.GetCellValue(i, 0, v));
      EXPECT_EQ(v.Value, QString::number(i * 10)) << qPrintable(c.names[i]);
    }
  }
}

TEST(MemTableGridModel, PendingChangesAndTheEditBufferWithoutMovingTheRecord) {
  auto t = MakeTable({{1, "a", nullptr}, {2, "b", nullptr}, {3, "c", nullptr}, {4, "d", nullptr}});
  TMemTableGridModel m;
  m.SetTable(t.get());
  t->setRecNo(1);
  ASSERT_TRUE(t->setText(kName, "changed"));
  ASSERT_TRUE(t->post());
  t->setRecNo(3);
  ASSERT_TRUE(t->deleteRecord());
  ASSERT_TRUE(t->append());
  ASSERT_TRUE(t->setText(kId, "9"));
  ASSERT_TRUE(t->post());
  // Record 2 is being edited: its row shows what was typed, unposted.
  t->setRecNo(2);
  ASSERT_TRUE(t->setText(kName, "typing"));
  ASSERT_EQ(t->state(), dal::DataSetState::Edit);
  // Five rows: the four originals, with the deleted one still listed under usDeleted, plus the
  // posted append. Record 2 shows the typed text but stays usUnmodified until posted.
  ASSERT_EQ(m.rowCount(), 5);
  ExpectCells(m,
              {{0, kName, "changed", false, usModified},
               {1, kName, "typing", false, usUnmodified},
               {2, kName, "c", false, usDeleted},
               {3, kName, "d", false, usUnmodified},
               {4, kId, "9", false, usInserted},
               {4, kName, nullptr, false, usInserted}},
              "changed");
  EXPECT_EQ(m.data(m.index(1, kName), Qt::EditRole).toString(), "typing");
  EXPECT_EQ(t->recNo(), 2);
  EXPECT_EQ(t->state(), dal::DataSetState::Edit) << "reading posted nothing";

  // A record being appended lives in the buffer too.
  ASSERT_TRUE(t->append());
  ASSERT_TRUE(t->setText(kName, "new"));
  ASSERT_EQ(m.rowCount(), 6);
  ExpectCells(m, {{5, kName, "new", false, usInserted}, {5, kId, nullptr, false, usInserted}}, "appending");
  EXPECT_EQ(t->state(), dal::DataSetState::Insert);
}

TEST(MemTableGridModel, FittingAndPaintingAGridLeaveTheCurrentRecordAndItsEdit) {
  auto t = MakeTable({{1, "short", nullptr}, {22, "a somewhat longer text", nullptr}, {333, "x", nullptr}});
  TMemTableGridModel m;
  m.SetTable(t.get());
  TKxGrid g;
  g.resize(900, 300);
  g.SetDataModel(&m);
  for (const dal::FieldDef &f : t->fields()) g.AddColumn(f.name, f.name);
  g.SetRowCount(m.rowCount());
  // Fitting narrows this 300-pixel column as well, to the width of the edit buffer's text.
  g.GetColumn(kId)->SetWidth(300);
  t->setRecNo(2);
  ASSERT_TRUE(t->setText(kId, "4444"));  // typed into record 2, not posted
  g.AdjustColWidthsByVisibleRows();
  g.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&g));
  g.viewport()->repaint();

  const QFontMetrics fm(g.font());
  // Each fitted width is the widest text's advance plus 10. A NULL cell is measured as "NULL",
  // against the header "data".
  EXPECT_EQ(g.GetColumn(kId)->Width(), fm.horizontalAdvance("4444") + 10) << "the edit buffer is what shows";
  EXPECT_EQ(g.GetColumn(kName)->Width(), fm.horizontalAdvance("a somewhat longer text") + 10);
  EXPECT_EQ(g.GetColumn(kData)->Width(), std::max(fm.horizontalAdvance("data"), fm.horizontalAdvance("NULL")) + 10);
  EXPECT_EQ(t->recNo(), 2);
  EXPECT_EQ(t->state(), dal::DataSetState::Edit);
  // The stored row still holds 22, which shows the fitting read the buffer but did not post it.
  EXPECT_EQ(t->rowText(t->rowOfRecNo(2), kId), "22") << "nothing was posted";
  TCellVal v;
  ASSERT_TRUE(g.GetCellValue(kId, 1, v));
  EXPECT_EQ(v.Value, "4444");
}

TEST(MemTableGridModel, ATableThatGoesLeavesNoRowsAndANewOneResetsViews) {
  auto t = MakeTable({{1, "a", nullptr}});
  TMemTableGridModel m;
  QSignalSpy resets(&m, &QAbstractItemModel::modelReset);
  // Setting a table resets the model once, so views read it again.
  m.SetTable(t.get());
  EXPECT_EQ(resets.count(), 1);
  EXPECT_EQ(m.Table(), t.get());
  TKxGrid g;
  g.SetDataModel(&m);
  g.AddColumn("id", "ID");
  g.SetRowCount(1);
  TCellVal v;
  ASSERT_TRUE(g.GetCellValue(0, 0, v));
  EXPECT_EQ(v.Value, "1");

  // Destroying the table empties the model: it no longer holds the table, and it reports no rows
  // or columns.
  t.reset();
  EXPECT_EQ(m.Table(), nullptr);
  EXPECT_EQ(m.rowCount(), 0);
  EXPECT_EQ(m.columnCount(), 0);
  EXPECT_FALSE(g.GetCellValue(0, 0, v));
  // A cell of an invalid index is not flagged as NULL.
  EXPECT_FALSE(KxGridCellVal(m.index(0, 0)).IsNull);

  auto other = MakeTable({{7, "b", nullptr}, {8, "c", nullptr}});
  // A new table gives a second reset, and the grid reads the new rows.
  m.SetTable(other.get());
  EXPECT_EQ(resets.count(), 2);
  ASSERT_TRUE(g.GetCellValue(0, 0, v));
  EXPECT_EQ(v.Value, "7");
}
