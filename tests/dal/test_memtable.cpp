// Memory table: navigation, field access, sort order and cached updates.
#include <gtest/gtest.h>

#include <random>

#include "dal/memtable.h"
#include "meta_fixtures.h"

using namespace qrv::dal;
using qrvtest::Fld;

namespace {

// id, name, amount (FMTBcd), score (Float), flag (Boolean); null written as "~".
struct Row {
  // A row of test data; every cell but id is given as text, with "~" marking NULL.
  qint64 id;
  const char *name;
  const char *amount;
  const char *score;
  const char *flag;
};

// id goes in as an integer. The other four cells go through appendFromText, which reads each text
// as its column's type. So the flag "f" later reads back as "False", and the score "1e3" sorts as
// 1000.
RowSetPtr MakeRows(const std::vector<Row> &rows) {
  auto rs = std::make_shared<RowSet>(FieldDefs{Fld("id", FieldType::Integer), Fld("Name", FieldType::WideString),
                                               Fld("amount", FieldType::FMTBcd), Fld("score", FieldType::Float),
                                               Fld("flag", FieldType::Boolean)});
  for (const Row &r : rows) {
    rs->appendInt(0, r.id);
    for (int c = 1; c <= 4; ++c) {
      // Picks the text for column c, taking the Row members in field order 1 to 4.
      const char *v = c == 1 ? r.name : c == 2 ? r.amount : c == 3 ? r.score : r.flag;
      if (QByteArray(v) == "~") rs->appendNull(c);
      else rs->appendFromText(c, v, qsizetype(strlen(v)));
    }
    rs->endRow();
  }
  return rs;
}

// Ties on name (b twice, null twice) keep their load order; code point order puts "B" before "a".
const std::vector<Row> kRows = {
    {1, "b", "10.5", "2.5", "t"},  {2, "~", "9.75", "~", "f"}, {3, "a", "-3", "-1", "~"},
    {4, "B", "~", "2.5", "t"},     {5, "b", "-10", "1e3", "f"}, {6, "~", "9.750", "0", "t"},
    {7, "\xc3\xa9", "0.00", "-1e3", "f"},  // é after every ASCII letter
};

// Walks from the first record to eof in the current sort order and collects the id column. It
// leaves the cursor at eof, so callers reposition before reading a record.
std::vector<qint64> Ids(MemTable &t) {
  std::vector<qint64> ids;
  for (t.first(); !t.eof(); t.next()) ids.push_back(t.value(0).toLongLong());
  return ids;
}

}  // namespace

// Record numbers are 1-based in the current order. setRecNo clamps a too-large number to the last
// record, and next() on the last record sets eof without moving recNo.
TEST(MemTableNavigation, RecordNumbersEndOfDataAndFieldsByName) {
  MemTable t(MakeRows(kRows));
  EXPECT_EQ(t.recordCount(), 7);
  EXPECT_EQ(t.recNo(), 1);
  EXPECT_TRUE(t.bof());
  t.setRecNo(100);  // past the end: the last record
  EXPECT_EQ(t.recNo(), 7);
  EXPECT_EQ(t.value(0).toLongLong(), 7);
  t.next();
  EXPECT_TRUE(t.eof());
  EXPECT_EQ(t.recNo(), 7);
  t.setRecNo(2);
  // Record 2 is id 2, whose name is NULL and whose amount is 9.75.
  EXPECT_TRUE(t.isNull(QStringLiteral("NAME")));  // names ignore case
  EXPECT_EQ(t.text(QStringLiteral("amount")), "9.75");
  EXPECT_EQ(t.text(QStringLiteral("flag")), "False");
  // A field name that matches nothing reads as NULL rather than failing.
  EXPECT_TRUE(t.isNull(QStringLiteral("no such field")));
  // Stepping back past record 1 stays on record 1 with bof set.
  t.prior();
  t.prior();
  EXPECT_TRUE(t.bof());
  EXPECT_EQ(t.recNo(), 1);
  EXPECT_EQ(Ids(t), (std::vector<qint64>{1, 2, 3, 4, 5, 6, 7}));

  // An empty table has recNo 0 and is at eof, and setRecNo cannot move it off 0.
  MemTable empty(std::make_shared<RowSet>(FieldDefs{Fld("x", FieldType::Integer)}));
  EXPECT_EQ(empty.recNo(), 0);
  EXPECT_TRUE(empty.eof());
  empty.setRecNo(3);
  EXPECT_EQ(empty.recNo(), 0);
}

// Each case starts from a fresh table already sorted by id:D, so the empty list must bring back
// load order. For "amount" (ascending without a suffix) the order is: the NULL of id 4, -10 (5),
// -3 (3), 0.00 (7), 9.75 (2) and 9.750 (6) tied in load order, then 10.5 (1).
TEST(MemTableSort, OrdersByIndexFieldList) {
  struct Case {
    const char *list;
    std::vector<qint64> ids;
  } cases[] = {
      {"Name:A", {2, 6, 4, 3, 1, 5, 7}},     // nulls first, stable ties, code point order
      {"name:D", {7, 1, 5, 3, 4, 2, 6}},     // nulls last, ties still in load order
      {"amount", {4, 5, 3, 7, 2, 6, 1}},     // decimals by value, 9.75 = 9.750 keeps order
      {"amount:D", {1, 2, 6, 7, 3, 5, 4}},
      {"score:A;id:D", {2, 7, 3, 6, 4, 1, 5}},  // numbers numerically (1e3 is the largest)
      {"", {1, 2, 3, 4, 5, 6, 7}},
  };
  for (const Case &c : cases) {
    MemTable t(MakeRows(kRows));
    t.setIndexFieldNames(QStringLiteral("id:D"));
    QString err;
    ASSERT_TRUE(t.setIndexFieldNames(QString::fromUtf8(c.list), &err)) << err.toStdString();
    EXPECT_EQ(Ids(t), c.ids) << c.list;
  }
  // Booleans: true after false; descending puts the null last; ties by name, nulls first.
  MemTable t(MakeRows(kRows));
  // flag:D puts the true records first: 6, 4, 1, with the NULL name first and "B" before "b". The
  // false records follow (2, 5, 7), and the NULL flag of id 3 comes last.
  ASSERT_TRUE(t.setIndexFieldNames(QStringLiteral("flag:D;name:A")));
  EXPECT_EQ(Ids(t), (std::vector<qint64>{6, 4, 1, 2, 5, 7, 3}));
}

// A list naming an unknown field fails with that name in err and keeps the earlier id:D order and
// its text. Under id:D, record 1 is id 7 at unsorted row 6 and record 7 is row 0: rowOfRecNo maps
// a record number to its 0-based unsorted row.
TEST(MemTableSort, UnknownFieldKeepsOrderAndRecordNumbersFollowSort) {
  MemTable t(MakeRows(kRows));
  ASSERT_TRUE(t.setIndexFieldNames(QStringLiteral("id:D")));
  QString err;
  EXPECT_FALSE(t.setIndexFieldNames(QStringLiteral("id:A;nope:D"), &err));
  EXPECT_TRUE(err.contains(QLatin1String("nope")));
  EXPECT_EQ(t.indexFieldNames(), "id:D");
  t.setRecNo(1);
  EXPECT_EQ(t.value(0).toLongLong(), 7);
  EXPECT_EQ(t.rowOfRecNo(1), 6);
  EXPECT_EQ(t.rowOfRecNo(7), 0);
}

// The order given by field indices: the same rows as the text form, for any field name, and an index
// out of range refused with the order kept.
TEST(MemTableSort, OrderByFieldIndicesTakesAnyFieldName) {
  // A SortKey is a field index plus a flag that is true for descending, as {2, true} matches
  // "amount:D". Both ways of setting the order must give the same records and report the same
  // sortOrder(). indexFieldNames() is empty only for the empty order.
  const struct {
    std::vector<MemTable::SortKey> keys;
    const char *same;  // the text form of the same order
    std::vector<qint64> ids;
  } cases[] = {
      {{{1, false}}, "Name:A", {2, 6, 4, 3, 1, 5, 7}},
      {{{2, true}}, "amount:D", {1, 2, 6, 7, 3, 5, 4}},
      {{{3, false}, {0, true}}, "score:A;id:D", {2, 7, 3, 6, 4, 1, 5}},
      {{}, "", {1, 2, 3, 4, 5, 6, 7}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.same);
    MemTable byIndex(MakeRows(kRows)), byText(MakeRows(kRows));
    QString err;
    ASSERT_TRUE(byIndex.setSortOrder(c.keys, &err)) << err.toStdString();
    ASSERT_TRUE(byText.setIndexFieldNames(QString::fromLatin1(c.same)));
    EXPECT_EQ(Ids(byIndex), c.ids);
    EXPECT_EQ(Ids(byText), c.ids);
    EXPECT_EQ(byIndex.sortOrder(), c.keys);
    EXPECT_EQ(byText.sortOrder(), c.keys);
    EXPECT_EQ(byIndex.indexFieldNames().isEmpty(), c.keys.empty());
  }
  // Names the text form cannot carry.
  for (const char *name : {"s;t", "p:A", " lead", "trail ", "x;y:D", "Gr\xc3\xb6\xc3\x9f" "e"}) {
    SCOPED_TRACE(name);
    // Each pass builds a two-field table whose second field has such a name. Sorting its texts m,
    // z, a descending gives ids 2, 1, 3.
    auto rs = std::make_shared<RowSet>(FieldDefs{Fld("id", FieldType::Integer), Fld(QString::fromUtf8(name), FieldType::WideString)});
    const char *texts[] = {"m", "z", "a"};
    for (int i = 0; i < 3; ++i) {
      rs->appendInt(0, i + 1);
      rs->appendText(1, QString::fromLatin1(texts[i]));
      rs->endRow();
    }
    MemTable t(rs);
    ASSERT_TRUE(t.setSortOrder({{1, true}}));
    EXPECT_EQ(Ids(t), (std::vector<qint64>{2, 1, 3}));
    QString err;
    // Field index 2 does not exist in a two-field table, so the call fails with an error and the
    // earlier order and keys stay in place.
    EXPECT_FALSE(t.setSortOrder({{0, false}, {2, false}}, &err)) << "no third field";
    EXPECT_FALSE(err.isEmpty());
    EXPECT_EQ(Ids(t), (std::vector<qint64>{2, 1, 3})) << "the order stays";
    EXPECT_EQ(t.sortOrder(), (std::vector<MemTable::SortKey>{{1, true}}));
  }
}

TEST(MemTableSort, MillionRowsMixedKeysAreOrdered) {
  const int n = 1000000;
  auto rs = std::make_shared<RowSet>(FieldDefs{Fld("k", FieldType::Integer), Fld("s", FieldType::WideString)});
  rs->reserve(n);
  // The seeded generator makes the rows identical on every run. Every 97th k is NULL and the
  // values repeat often, so ties on k are common and the second key decides.
  std::mt19937 rng(7);
  for (int i = 0; i < n; ++i) {
    if (i % 97 == 0) rs->appendNull(0);
    else rs->appendInt(0, rng() % 1000);
    const QByteArray s = QByteArray::number(rng() % 5000);
    rs->appendUtf8(1, s.constData(), s.size());
    rs->endRow();
  }
  MemTable t(rs);
  ASSERT_TRUE(t.setIndexFieldNames(QStringLiteral("k:D;s:A")));
  ASSERT_EQ(t.recordCount(), n);
  // Walks consecutive record numbers and checks each pair against the sort. In a descending sort
  // NULLs follow values, and unequal values must fall. Equal keys (both NULL or the same value)
  // fall back to s ascending by bytes, with equal s kept in load order (lower row first).
  qsizetype prev = t.rowOfRecNo(1);
  for (qsizetype r = 2; r <= n; ++r) {
    const qsizetype cur = t.rowOfRecNo(r);
    const bool pn = rs->isNull(prev, 0), cn = rs->isNull(cur, 0);
    ASSERT_FALSE(pn && !cn) << "null before a value in a descending sort at " << r;
    if (!pn && !cn && rs->intValue(prev, 0) != rs->intValue(cur, 0)) {
      ASSERT_GT(rs->intValue(prev, 0), rs->intValue(cur, 0)) << r;
    } else if (pn == cn) {
      const QByteArrayView a = rs->utf8(prev, 1), b = rs->utf8(cur, 1);
      ASSERT_TRUE(a < b || (a == b && prev < cur)) << "tie order at " << r;
    }
    prev = cur;
  }
}

// ---- Cached updates ----

class MemTableEdits : public ::testing::Test {
 protected:
  // Three rows: the second has a NULL name, and the first has amount "1.50" so its exact text can
  // be checked later.
  void SetUp() override { t.setRows(MakeRows({{1, "a", "1.50", "1", "t"}, {2, "~", "2", "2", "f"}, {3, "c", "3", "3", "t"}})); }
  MemTable t;
};

// setText opens an edit on the current record without a call to edit(). Posting an empty text onto
// a NULL cell, or the id it already has, records no change.
TEST_F(MemTableEdits, EditPostAndUnchangedValuesLeaveRecordUnmodified) {
  t.setRecNo(2);
  ASSERT_TRUE(t.setText(1, QString()));  // a NULL cell left empty
  ASSERT_TRUE(t.post());
  EXPECT_EQ(t.updateStatus(), UpdateStatus::Unmodified);
  EXPECT_TRUE(t.isNull(1));
  EXPECT_FALSE(t.updatesPending());

  t.setRecNo(1);
  ASSERT_TRUE(t.setValue(0, 1));  // the same value
  ASSERT_TRUE(t.post());
  EXPECT_EQ(t.updateStatus(), UpdateStatus::Unmodified);

  // This edit is never posted explicitly; next() posts it, giving one change. rows() still holds
  // the fetched "a" and originalValue returns it, so edits are kept apart from the fetched rows.
  ASSERT_TRUE(t.setText(1, QStringLiteral("x")));
  EXPECT_EQ(t.text(1), "x");  // the edit buffer is shown while editing
  t.next();                   // moving posts
  EXPECT_EQ(t.changeCount(), 1);
  t.setRecNo(1);
  EXPECT_EQ(t.updateStatus(), UpdateStatus::Modified);
  EXPECT_EQ(t.text(1), "x");
  EXPECT_EQ(t.originalValue(t.currentRow(), 1).toString(), "a");
  EXPECT_EQ(t.rows()->text(0, 1), "a");  // the fetched rows are untouched
}

// Each case edits record 1, and cancel() drops the buffer so the next case starts from stored
// values. For the Integer id, text is trimmed, 3000000000 exceeds 2147483647 and 2.5 has a
// fraction. The Float field takes "1e-3" and shows "0.001"; the Boolean takes "yes" as "True".
TEST_F(MemTableEdits, ConversionErrorsAndReadOnlyFields) {
  struct Case {
    int field;
    QVariant value;
    bool ok;
    QString stored;
  } cases[] = {
      {0, QStringLiteral("abc"), false, {}},    {0, QStringLiteral(" 42 "), true, "42"},
      {0, QStringLiteral("3000000000"), false, {}},  // beyond a 32-bit Integer
      {0, 2.5, false, {}},                       {2, QStringLiteral("12.3x"), false, {}},
      {2, QStringLiteral("-0.125"), true, "-0.125"}, {3, QStringLiteral("1e-3"), true, "0.001"},
      {3, QStringLiteral("one"), false, {}},     {4, QStringLiteral("yes"), true, "True"},
      {4, QStringLiteral("maybe"), false, {}},
  };
  for (const Case &c : cases) {
    t.setRecNo(1);
    QString err;
    EXPECT_EQ(t.setValue(c.field, c.value, &err), c.ok) << c.value.toString().toStdString();
    if (c.ok) EXPECT_EQ(t.text(c.field), c.stored);
    else EXPECT_FALSE(err.isEmpty());
    t.cancel();
  }
  // A read-only field refuses edits with an error naming the field, and the refused edit leaves
  // nothing pending.
  t.setFieldReadOnly(1, true);
  QString err;
  EXPECT_FALSE(t.setText(1, QStringLiteral("z"), &err));
  EXPECT_TRUE(err.contains(QLatin1String("Name")));
  EXPECT_FALSE(t.updatesPending());
}

// The first append adds record 4. Appending again while that record is untouched drops it, so the
// count stays 4 until a value is set and posted.
TEST_F(MemTableEdits, AppendDeleteUndoAndDiscard) {
  ASSERT_TRUE(t.append());
  EXPECT_EQ(t.recordCount(), 4);
  EXPECT_EQ(t.recNo(), 4);
  ASSERT_TRUE(t.append());  // an untouched appended record is dropped
  EXPECT_EQ(t.recordCount(), 4);
  ASSERT_TRUE(t.setValue(0, 9));
  ASSERT_TRUE(t.post());
  EXPECT_EQ(t.updateStatus(), UpdateStatus::Inserted);
  EXPECT_EQ(t.recordCount(), 4);

  // A deleted loaded record stays visible with status Deleted. It can no longer be deleted, edited
  // or given a value.
  t.setRecNo(2);
  ASSERT_TRUE(t.deleteRecord());
  EXPECT_EQ(t.recordCount(), 4);  // deleted records stay visible
  EXPECT_EQ(t.updateStatus(), UpdateStatus::Deleted);
  EXPECT_FALSE(t.deleteRecord());
  EXPECT_FALSE(t.edit());
  EXPECT_FALSE(t.setText(1, QStringLiteral("q")));

  t.setRecNo(3);
  ASSERT_TRUE(t.setText(1, QStringLiteral("cc")));
  ASSERT_TRUE(t.post());
  // Three changes are now logged: the insert, the delete and the edit of record 3.
  EXPECT_EQ(t.changeCount(), 3);

  // undoLastChange works back from the newest change and makes the restored record current,
  // whichever record was current before.
  t.setRecNo(1);
  ASSERT_TRUE(t.undoLastChange());  // the edit of record 3
  EXPECT_EQ(t.recNo(), 3);
  EXPECT_EQ(t.text(1), "c");
  EXPECT_EQ(t.updateStatus(), UpdateStatus::Unmodified);
  ASSERT_TRUE(t.undoLastChange());  // the delete
  EXPECT_EQ(t.recNo(), 2);
  EXPECT_EQ(t.updateStatus(), UpdateStatus::Unmodified);

  // Moving to record 4 posts the edit of record 1. Deleting the inserted record 4 removes it at
  // once, and cancelUpdates then drops every change left, so record 1 reads "a" again.
  t.setRecNo(1);
  ASSERT_TRUE(t.setText(1, QStringLiteral("aa")));
  t.setRecNo(4);
  ASSERT_TRUE(t.deleteRecord());  // an inserted record disappears when deleted
  EXPECT_EQ(t.recordCount(), 3);
  t.cancelUpdates();
  EXPECT_FALSE(t.updatesPending());
  EXPECT_EQ(t.recordCount(), 3);
  EXPECT_EQ(Ids(t), (std::vector<qint64>{1, 2, 3}));
  t.first();
  EXPECT_EQ(t.text(1), "a");
}

TEST_F(MemTableEdits, MergeKeepsAppliedChangesAndDropsFailedOnes) {
  ASSERT_TRUE(t.setText(1, QStringLiteral("applied")));  // record 1 modified
  t.setRecNo(2);
  ASSERT_TRUE(t.setText(1, QStringLiteral("fails")));     // record 2 modified, will fail
  t.setRecNo(3);
  ASSERT_TRUE(t.deleteRecord());                          // record 3 deleted, applied
  ASSERT_TRUE(t.append());
  ASSERT_TRUE(t.setValue(0, 10));
  ASSERT_TRUE(t.post());                                  // applied insert
  ASSERT_TRUE(t.append());
  ASSERT_TRUE(t.setValue(0, 11));
  ASSERT_TRUE(t.post());                                  // failed insert

  // The log holds the five changes in the order made: edit of 1, edit of 2, delete of 3, insert of
  // 10, insert of 11.
  const auto changes = t.pendingChanges();
  ASSERT_EQ(changes.size(), 5u);
  EXPECT_EQ(changes[2].kind, UpdateStatus::Deleted);
  EXPECT_EQ(changes[3].kind, UpdateStatus::Inserted);
  // mergeChangeLog takes the rows of the changes that failed, here the edit of record 2 and the
  // insert of 11. The others become the stored data: name "applied", record 3 gone, 10 kept. The
  // failed ones are dropped, so record 2 is NULL again and 11 disappears.
  t.mergeChangeLog({changes[1].row, changes[4].row});

  EXPECT_FALSE(t.updatesPending());
  EXPECT_EQ(Ids(t), (std::vector<qint64>{1, 2, 10}));
  t.setRecNo(1);
  EXPECT_EQ(t.text(1), "applied");
  EXPECT_EQ(t.updateStatus(), UpdateStatus::Unmodified);
  t.setRecNo(2);
  EXPECT_TRUE(t.isNull(1));  // the stored value again
  t.setRecNo(3);
  EXPECT_EQ(t.updateStatus(), UpdateStatus::Unmodified);
  // Undo has nothing left and a new edit starts from the applied values.
  EXPECT_FALSE(t.undoLastChange());
  t.setRecNo(1);
  ASSERT_TRUE(t.setText(1, QStringLiteral("again")));
  ASSERT_TRUE(t.post());
  EXPECT_EQ(t.originalValue(t.currentRow(), 1).toString(), "applied");
}

TEST_F(MemTableEdits, SecondCursorSharesRowsButNotEditsAndCopyTakesPostedData) {
  // second shares t's RowSet but not its edits, delete or sort, so it still shows "a" and all
  // three rows.
  MemTable second(t.rows());
  t.setRecNo(1);
  ASSERT_TRUE(t.setText(1, QStringLiteral("mine")));
  ASSERT_TRUE(t.post());
  t.setRecNo(3);
  ASSERT_TRUE(t.deleteRecord());
  ASSERT_TRUE(t.setIndexFieldNames(QStringLiteral("id:D")));
  EXPECT_EQ(second.text(1), "a");
  EXPECT_EQ(second.recordCount(), 3);

  MemTable copy;
  // copyFrom builds a separate RowSet from t's posted state, so the edited name and the untouched
  // amount text "1.50" both come through.
  copy.copyFrom(t);
  EXPECT_EQ(copy.recordCount(), 2);  // deleted record left out, unsorted order
  EXPECT_EQ(Ids(copy), (std::vector<qint64>{1, 2}));
  copy.first();
  EXPECT_EQ(copy.text(1), "mine");
  EXPECT_EQ(copy.text(2), "1.50");
  EXPECT_NE(copy.rows(), t.rows());
}

TEST(MemTableSort, SortSeesPostedEditsAndInsertsTakeTheirPlace) {
  // Record 2's name becomes "0", which sorts before "a" and "b" by code point, giving 2, 3, 1 once
  // sorted by Name.
  MemTable t(MakeRows({{1, "b", "1", "1", "t"}, {2, "c", "2", "2", "t"}, {3, "a", "3", "3", "t"}}));
  t.setRecNo(2);
  ASSERT_TRUE(t.setText(1, QStringLiteral("0")));
  ASSERT_TRUE(t.post());
  ASSERT_TRUE(t.setIndexFieldNames(QStringLiteral("Name")));
  EXPECT_EQ(Ids(t), (std::vector<qint64>{2, 3, 1}));
  ASSERT_TRUE(t.append());
  ASSERT_TRUE(t.setValue(0, 4));
  // The appended name "\x01" sorts before "0", and the post alone places it first; sorting again
  // must give the same order.
  ASSERT_TRUE(t.setText(1, QStringLiteral("\x01")));
  ASSERT_TRUE(t.post());
  EXPECT_EQ(Ids(t), (std::vector<qint64>{4, 2, 3, 1}));
  ASSERT_TRUE(t.setIndexFieldNames(QStringLiteral("Name")));
  EXPECT_EQ(Ids(t), (std::vector<qint64>{4, 2, 3, 1}));
}

// A posted edit of a sort field moves its record to the place the sort gives it (ties after the
// records loaded before it), the record stays current, and undo takes it back to where it was.
TEST(MemTableSort, PostedEditTakesItsPlaceInTheSortOrderAndUndoPutsItBack) {
  // Each case edits one record under one sort and gives the order expected after the post. In
  // TieGoesBetweenByLoadOrder, id 3 changes from "a" to "b" and lands between the other "b"
  // records 1 and 5 by load order. In IntegerKeyItself, the id itself becomes 100 and moves to the
  // end.
  struct Case {
    const char *name;
    const char *list;
    qint64 id;     // the record edited
    int field;
    const char *text;  // "" = NULL
    std::vector<qint64> ids;  // by the id field after the post
    qint64 newId;  // the id field after the post
  } cases[] = {
      {"AscendingMovesUp", "Name:A", 7, 1, "A", {2, 6, 7, 4, 3, 1, 5}, 7},
      {"AscendingToTheLastPlace", "Name:A", 2, 1, "\xc3\xbc", {6, 4, 3, 1, 5, 7, 2}, 2},
      {"NullToTheFirstPlaceBeforeLaterNulls", "Name:A", 1, 1, "", {1, 2, 6, 4, 3, 5, 7}, 1},
      {"TieGoesBetweenByLoadOrder", "Name:A", 3, 1, "b", {2, 6, 4, 1, 3, 5, 7}, 3},
      {"DescendingMovesUp", "name:D", 4, 1, "c", {7, 4, 1, 5, 3, 2, 6}, 4},
      {"DescendingNullToTheLastPlace", "name:D", 7, 1, "", {1, 5, 3, 4, 2, 6, 7}, 7},
      {"DescendingToTheFirstPlace", "name:D", 6, 1, "\xc3\xbc", {6, 7, 1, 5, 3, 4, 2}, 6},
      {"SecondFieldBreaksTheTie", "score:A;id:D", 1, 3, "-1", {2, 7, 3, 1, 6, 4, 5}, 1},
      {"EqualDecimalsKeepLoadOrder", "amount", 1, 2, "9.7500", {4, 5, 3, 7, 1, 2, 6}, 1},
      {"IntegerKeyItself", "id", 1, 0, "100", {2, 3, 4, 5, 6, 7, 100}, 100},
      {"ValueInPlaceStays", "Name:A", 3, 1, "aa", {2, 6, 4, 3, 1, 5, 7}, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    MemTable t(MakeRows(kRows));
    ASSERT_TRUE(t.setIndexFieldNames(QString::fromLatin1(c.list)));
    const std::vector<qint64> before = Ids(t);
    // Steps through the sorted records until the one with the wanted id is current.
    for (t.first(); !t.eof() && t.value(0).toLongLong() != c.id; t.next()) {
    }
    ASSERT_FALSE(t.eof());
    ASSERT_TRUE(t.setText(c.field, QString::fromUtf8(c.text)));
    ASSERT_TRUE(t.post());
    const auto at = std::find(c.ids.begin(), c.ids.end(), c.newId);
    ASSERT_NE(at, c.ids.end());
    // The edited record stays current, so its record number is its place in the expected order
    // plus one.
    EXPECT_EQ(t.recNo(), qsizetype(at - c.ids.begin()) + 1) << "the edited record stays current";
    EXPECT_EQ(t.value(0).toLongLong(), c.newId);
    EXPECT_EQ(Ids(t), c.ids);
    ASSERT_TRUE(t.setIndexFieldNames(QString::fromLatin1(c.list)));
    EXPECT_EQ(Ids(t), c.ids) << "sorting again gives the same order";
    // Undo restores the value and puts the record back at its old place, still current, which the
    // position in before locates.
    ASSERT_TRUE(t.undoLastChange());
    EXPECT_EQ(t.value(0).toLongLong(), c.id) << "the record undone is current";
    EXPECT_EQ(t.recNo(), qsizetype(std::find(before.begin(), before.end(), c.id) - before.begin()) + 1);
    EXPECT_EQ(Ids(t), before);
  }
}

// An appended record is posted at its place (after equal records loaded before it); deleting it and
// undoing the delete, or undoing the append, keep the order right.
TEST(MemTableSort, AppendedRecordTakesItsPlaceAndUndoKeepsTheOrder) {
  // The appended "a" (id 8) stays at record 8, the end, while unposted. Posting puts it after the
  // loaded "a" of id 3, at record 5.
  MemTable t(MakeRows(kRows));
  ASSERT_TRUE(t.setIndexFieldNames(QStringLiteral("Name:A")));
  ASSERT_TRUE(t.append());
  ASSERT_TRUE(t.setValue(0, 8));
  ASSERT_TRUE(t.setText(1, QStringLiteral("a")));
  EXPECT_EQ(t.recNo(), 8) << "appended at the end while it is being edited";
  ASSERT_TRUE(t.post());
  EXPECT_EQ(t.recNo(), 5);
  EXPECT_EQ(t.value(0).toLongLong(), 8);
  const std::vector<qint64> placed{2, 6, 4, 3, 8, 1, 5, 7};
  EXPECT_EQ(Ids(t), placed);
  t.setRecNo(5);
  // Deleting the posted insert takes it out of the order altogether. Undoing that delete brings it
  // back at record 5, and undoing the append removes it again.
  ASSERT_TRUE(t.deleteRecord());
  EXPECT_EQ(Ids(t), (std::vector<qint64>{2, 6, 4, 3, 1, 5, 7}));
  ASSERT_TRUE(t.undoLastChange());
  EXPECT_EQ(t.recNo(), 5);
  EXPECT_EQ(Ids(t), placed);
  ASSERT_TRUE(t.undoLastChange());
  EXPECT_EQ(Ids(t), (std::vector<qint64>{2, 6, 4, 3, 1, 5, 7}));
}

// Random edits, appends, deletes and undos on two sort fields with repeated values and nulls: after
// each step the order equals a full sort of the same data, and cancelling every change gives the
// first order back.
TEST(MemTableSort, OrderAfterEachChangeEqualsAFullSort) {
  std::mt19937 rnd(7);
  std::vector<Row> rows;
  std::vector<QByteArray> names;
  // The rows get names "0" to "11", roughly one name in nine and one score in seven NULL, so both
  // sort fields repeat and contain NULLs.
  for (int i = 0; i < 150; ++i) names.push_back(QByteArray::number(int(rnd() % 12)));
  for (int i = 0; i < 150; ++i)
    rows.push_back({i + 1, rnd() % 9 == 0 ? "~" : names[size_t(i)].constData(), "1", rnd() % 7 == 0 ? "~" : "2", "t"});
  const char *lists[] = {"Name:A;id:D", "score:D;Name:D"};
  for (const char *list : lists) {
    SCOPED_TRACE(list);
    MemTable t(MakeRows(rows));
    // check is refilled from t by copyFrom after each step and then sorted from scratch.
    MemTable check(MakeRows(rows));
    ASSERT_TRUE(t.setIndexFieldNames(QString::fromLatin1(list)));
    const std::vector<qint64> first = Ids(t);
    for (int step = 0; step < 300; ++step) {
      const int what = int(rnd() % 10);
      // Picks a random record from 1 to recordCount. Loaded records stay visible even when
      // deleted, so the count never falls below 150 and the modulo never divides by zero.
      t.setRecNo(1 + qsizetype(rnd() % quint32(t.recordCount())));
      if (what < 6) {
        // Edits hit either the name or the score field, and an empty QString sets NULL. setText
        // can be refused, for example on a deleted record; only a successful edit is posted.
        const int field = rnd() % 2 ? 1 : 3;
        const QString text = rnd() % 6 == 0 ? QString() : QString::number(rnd() % 12);
        if (t.setText(field, text)) {
          ASSERT_TRUE(t.post());
        }
      } else if (what == 6) {
        ASSERT_TRUE(t.append());
        // Ids 1000 + step cannot clash with the loaded 1 to 150, and the appended record must
        // still be current after the post.
        ASSERT_TRUE(t.setValue(0, 1000 + step));
        ASSERT_TRUE(t.setText(1, QString::number(rnd() % 12)));
        ASSERT_TRUE(t.post());
        EXPECT_EQ(t.value(0).toLongLong(), 1000 + step);
      } else if (what == 7) {
        // A delete or undo may be refused, say on an already deleted record or an empty log. The
        // result is ignored, since the order check below applies either way.
        t.deleteRecord();
      } else {
        t.undoLastChange();
      }
      std::vector<qint64> now;  // records marked deleted are left out of a copy
      for (t.first(); !t.eof(); t.next())
        if (t.updateStatus() != UpdateStatus::Deleted) now.push_back(t.value(0).toLongLong());
      // A stable full sort of the copy breaks ties by its unsorted order, so the check also covers
      // where the incremental placement puts equal keys.
      check.copyFrom(t);
      ASSERT_TRUE(check.setIndexFieldNames(QString::fromLatin1(list)));
      ASSERT_EQ(now, Ids(check)) << "step " << step;
    }
    // cancelUpdates must undo every change of the 300 steps and give the first sorted order back.
    t.cancelUpdates();
    EXPECT_EQ(Ids(t), first);
  }
}

// The record numbers of the unsorted rows in one pass equal the look-up of each row, sorted or not,
// with a deleted row (0: not shown) and a posted insert.
TEST(MemTableSort, RecordNumbersInNaturalOrderMatchTheLookUpPerRow) {
  MemTable t(MakeRows({{1, "b", "1", "1", "t"}, {2, "c", "2", "2", "t"}, {3, "a", "3", "3", "t"},
                       {4, "d", "4", "4", "t"}}));
  // perRow looks up each unsorted row's record number one row at a time, the counterpart to the
  // one-pass recordNumbersInNaturalOrder.
  auto perRow = [&t] {
    std::vector<qint64> v;
    for (qsizetype pos = 0; pos < t.naturalCount(); ++pos) v.push_back(t.recordNumberOfRow(t.naturalRow(pos)));
    return v;
  };
  EXPECT_EQ(t.recordNumbersInNaturalOrder(), (std::vector<qint64>{1, 2, 3, 4}));
  ASSERT_TRUE(t.setIndexFieldNames(QStringLiteral("Name:D")));
  // Under Name:D the records run d, c, b, a, so the unsorted rows b, c, a, d get record numbers 3,
  // 2, 4, 1.
  EXPECT_EQ(t.recordNumbersInNaturalOrder(), (std::vector<qint64>{3, 2, 4, 1}));
  t.setRecNo(2);  // "c"
  ASSERT_TRUE(t.deleteRecord());
  ASSERT_TRUE(t.append());
  ASSERT_TRUE(t.setValue(0, 5));
  ASSERT_TRUE(t.setText(1, QStringLiteral("e")));
  ASSERT_TRUE(t.post());
  // After the delete, the insert and a resort by Name, the one-pass result must equal the per-row
  // look-up. It must also cover all five unsorted rows, the deleted one included.
  ASSERT_TRUE(t.setIndexFieldNames(QStringLiteral("Name")));
  const std::vector<qint64> fast = t.recordNumbersInNaturalOrder();
  EXPECT_EQ(fast, perRow());
  EXPECT_EQ(qsizetype(fast.size()), t.naturalCount());
  for (qint64 n : fast) EXPECT_GT(n, 0) << "every row of the unsorted order is shown";
}

// The values differ only past a double's digits or only in trailing zeros. Sorted ascending:
// -0.10000000000000000001 (5), -0.1 (2), -0 (7), 0.1 (3) and 0.100 (6) tied in load order,
// 0.10000000000000000001 (1), then the two 23-digit integers 4 and 0.
TEST(MemTableSort, DecimalsBeyondDoublePrecisionKeepTheirOrder) {
  auto rs = std::make_shared<RowSet>(FieldDefs{Fld("id", FieldType::Integer), Fld("d", FieldType::FMTBcd)});
  const char *vals[] = {"12345678901234567890124", "0.10000000000000000001", "-0.1", "0.1",
                        "12345678901234567890123", "-0.10000000000000000001", "0.100", "-0"};
  for (int i = 0; i < 8; ++i) {
    rs->appendInt(0, i);
    rs->appendUtf8(1, vals[i], qsizetype(strlen(vals[i])));
    rs->endRow();
  }
  MemTable t(rs);
  ASSERT_TRUE(t.setIndexFieldNames(QStringLiteral("d")));
  EXPECT_EQ(Ids(t), (std::vector<qint64>{5, 2, 7, 3, 6, 1, 4, 0}));
  // CompareDecimalText returns -1, 0 or 1, and trailing zeros do not change a value.
  EXPECT_EQ(CompareDecimalText("1.50", "1.5"), 0);
  EXPECT_EQ(CompareDecimalText("-2", "1"), -1);
}
