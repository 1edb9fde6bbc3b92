// Texts of floating-point values in a fetched result: the fewest digits that read back as the same
// value, whether read from the rows, from an edited value of the memory table, or fetched from the
// PostgreSQL test server.
#include <gtest/gtest.h>

#include <QtMath>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "dal/dalutil.h"
#include "dal/driver_pg.h"
#include "dal/memtable.h"
#include "dal/rowset.h"
#include "meta_fixtures.h"
#include "support/testsupport.h"

using namespace qrv::dal;

namespace {

struct FloatCase {
  double value;
  FieldType type;
  const char *text;
};

const FloatCase kFloatCases[] = {
    {0.1, FieldType::Float, "0.1"},
    {1e-300, FieldType::Float, "1e-300"},
    {1.0 / 3, FieldType::Float, "0.3333333333333333"},
    {-0.0, FieldType::Float, "-0"},
    {9007199254740993.0, FieldType::Float, "9007199254740992"},  // 2^53 + 1 is 2^53 as a double
    {0.1 + 0.2, FieldType::Float, "0.30000000000000004"},
    {123456789.125, FieldType::Float, "123456789.125"},
    {1e22, FieldType::Float, "1e+22"},
    {-2.5e-7, FieldType::Extended, "-2.5e-07"},
    {std::numeric_limits<double>::max(), FieldType::Float, "1.7976931348623157e+308"},
    {std::numeric_limits<double>::denorm_min(), FieldType::Float, "5e-324"},
    {double(0.1f), FieldType::Single, "0.1"},  // a float's digits, not its double's 0.10000000149011612
    {double(16777217.0f), FieldType::Single, "16777216"},
    {std::numeric_limits<double>::infinity(), FieldType::Float, "inf"},
    {-std::numeric_limits<double>::infinity(), FieldType::Float, "-inf"},
    {std::numeric_limits<double>::quiet_NaN(), FieldType::Float, "nan"},
};

TEST(RowSetFloatText, ShortestTextThatReadsBackTheSameValue) {
  for (const FloatCase &c : kFloatCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FloatText(c.value, c.type), QString::fromLatin1(c.text));
    // The same text from the rows, from a value given to the memory table, and in a text column.
    FieldDef f;
    f.name = QStringLiteral("v");
    f.type = c.type;
    FieldDef t;
    t.name = QStringLiteral("t");
    t.type = FieldType::WideString;
    auto rs = std::make_shared<RowSet>(FieldDefs{f, t});
    rs->appendDouble(0, c.value);
    rs->appendDouble(1, c.value);
    rs->endRow();
    EXPECT_EQ(rs->text(0, 0), QString::fromLatin1(c.text));
    if (c.type != FieldType::Single) {
      EXPECT_EQ(rs->text(0, 1), QString::fromLatin1(c.text)) << "a double put into a text column";
    }
    EXPECT_EQ(MemTable::ValueText(f, QVariant(c.value)), QString::fromLatin1(c.text));
    // Reading the text back gives the value stored (as a float for Single fields).
    if (std::isfinite(c.value)) {
      const QByteArray b = QByteArray(c.text);
      double back = 0;
      std::from_chars(b.constData(), b.constData() + b.size(), back);
      if (c.type == FieldType::Single) { EXPECT_EQ(float(back), float(c.value)); }
      else EXPECT_EQ(back, c.value);
      EXPECT_EQ(std::signbit(back), std::signbit(c.value));
    }
  }
}

// The server's float texts reach the rows as the same doubles, and their texts are the shortest ones.
TEST(RowSetFloatText, ValuesOfThePostgreSqlServer) {
  ConnectionPtr c = qrvtest::OpenOrFail(CreatePgConnection(), qrvtest::PgParams(), QStringLiteral("PG"));
  ASSERT_TRUE(c);
  const struct {
    const char *expr;
    const char *text;
  } cases[] = {
      {"0.1::float8", "0.1"},
      {"1e-300::float8", "1e-300"},
      {"(1::float8 / 3)", "0.3333333333333333"},
      {"'-0'::float8", "-0"},
      {"9007199254740993::float8", "9007199254740992"},
      {"0.1::float4", "0.1"},
      {"'Infinity'::float8", "inf"},
  };
  QStringList exprs;
  for (const auto &k : cases) exprs << QString::fromLatin1(k.expr);
  DbError e;
  RowSetPtr rs = qrvtest::QueryAll(*c, QStringLiteral("SELECT ") + exprs.join(u','), &e);
  ASSERT_TRUE(rs) << e.message.toStdString();
  ASSERT_EQ(rs->rowCount(), 1);
  for (int i = 0; i < int(std::size(cases)); ++i) {
    SCOPED_TRACE(cases[i].expr);
    EXPECT_EQ(rs->text(0, i), QString::fromLatin1(cases[i].text));
  }
}

// A money value keeps the text it came in (a double cannot hold every amount, and the text carries the
// server's formatting); the number beside it orders and computes. A value given as a number shows its
// shortest text. Copies of the row keep the text.
TEST(RowSetMoneyText, TheServersTextIsKept) {
  const struct {
    const char *in;  // nullptr: appended as the number below
    double number;
    const char *text;
  } cases[] = {
      {"$1,234.50", 1234.5, "$1,234.50"},
      {"-$92,233,720,368,547,758.08", -92233720368547758.08, "-$92,233,720,368,547,758.08"},
      {"$90,071,992,547,409.93", 90071992547409.93, "$90,071,992,547,409.93"},
      {nullptr, 0.1, "0.1"},
      {"12.5", 12.5, "12.5"},
  };
  FieldDef m;
  m.name = QStringLiteral("m");
  m.type = FieldType::Currency;
  auto rs = std::make_shared<RowSet>(FieldDefs{m});
  for (const auto &c : cases) {
    if (c.in) rs->appendFromText(0, c.in, qsizetype(strlen(c.in)));
    else rs->appendDouble(0, c.number);
    rs->endRow();
  }
  rs->appendNull(0);
  rs->endRow();
  RowSet copy(FieldDefs{m});
  for (qsizetype r = rs->rowCount() - 1; r >= 0; --r) copy.appendRowFrom(*rs, r);
  MemTable t(rs);
  for (int i = 0; i < int(std::size(cases)); ++i) {
    SCOPED_TRACE(cases[i].text);
    EXPECT_EQ(rs->text(i, 0), QString::fromUtf8(cases[i].text));
    EXPECT_DOUBLE_EQ(rs->doubleValue(i, 0), cases[i].number);
    EXPECT_EQ(t.rowText(i, 0), QString::fromUtf8(cases[i].text));
    EXPECT_EQ(copy.text(copy.rowCount() - 1 - i, 0), QString::fromUtf8(cases[i].text)) << "a copied row";
  }
  EXPECT_TRUE(rs->isNull(int(std::size(cases)), 0));
  EXPECT_TRUE(copy.isNull(0, 0));
  // Ordered by the amount, not by the text.
  ASSERT_TRUE(t.setSortOrder({{0, false}}));
  std::vector<QString> order;
  for (t.first(); !t.eof(); t.next()) order.push_back(t.rowText(t.currentRow(), 0));
  EXPECT_EQ(order, (std::vector<QString>{QString(), "-$92,233,720,368,547,758.08", "0.1", "12.5", "$1,234.50",
                                         "$90,071,992,547,409.93"}));
}

// PostgreSQL money: the amount as the server writes it, every digit of it.
TEST(RowSetMoneyText, PostgreSqlMoneyShowsTheServersText) {
  ConnectionPtr c = qrvtest::OpenOrFail(CreatePgConnection(), qrvtest::PgParams(), QStringLiteral("PG"));
  ASSERT_TRUE(c);
  DbError e;
  RowSetPtr rs = qrvtest::QueryAll(
      *c, QStringLiteral("SELECT m, m::text AS t FROM (VALUES ('1234.5'::money), ('-92233720368547758.08'::money), "
                         "('90071992547409.93'::money), (NULL::money)) v(m)"),
      &e);
  ASSERT_TRUE(rs) << e.message.toStdString();
  ASSERT_EQ(rs->rowCount(), 4);
  EXPECT_EQ(rs->fields()[0].type, FieldType::Currency);
  for (int r = 0; r < 3; ++r) {
    SCOPED_TRACE(r);
    EXPECT_FALSE(rs->text(r, 1).isEmpty());
    EXPECT_EQ(rs->text(r, 0), rs->text(r, 1)) << "the same text as the server's cast to text";
  }
  EXPECT_TRUE(rs->text(1, 0).contains(QStringLiteral("92,233,720,368,547,758.08")) ||
              rs->text(1, 0).contains(QStringLiteral("92233720368547758.08")))
      << rs->text(1, 0).toStdString();
  EXPECT_TRUE(rs->isNull(3, 0));
}

}  // namespace
