// Saving the cached changes of a result the way the result frame does (failed changes kept pending), on
// PostgreSQL, MariaDB and SQLite: one change the server refuses among others, values that need quoting,
// and a table without a key holding duplicate rows.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "dal/applyupdates.h"
#include "dal/drivers.h"
#include "meta_fixtures.h"
#include "support/testsupport.h"

using namespace qrv::dal;

namespace {

struct SaveCase {
  const char *name;
  const char *driver;
};

class SaveOnServer : public ::testing::TestWithParam<SaveCase> {
 protected:
  void SetUp() override {
    const QString driver = QString::fromLatin1(GetParam().driver);
    DbError e;
    ConnectionPtr c = CreateDriverConnection(driver, &e);
    ASSERT_TRUE(c) << e.message.toStdString();
    ConnParams p;
    if (driver == u"SQLite") p.set(QStringLiteral("Database"), dir_.filePath(QStringLiteral("save.db")));
    else p = driver == u"PG" ? qrvtest::PgParams() : qrvtest::MyParams();
    conn_ = qrvtest::OpenOrFail(std::move(c), p, driver);
    ASSERT_TRUE(conn_);
    qrvtest::ExecQuiet(*conn_, {"DROP TABLE qrv_save_t", "DROP TABLE qrv_save_k"});
    ASSERT_TRUE(qrvtest::ExecAll(
        *conn_, {"CREATE TABLE qrv_save_t (id INTEGER PRIMARY KEY, name VARCHAR(40), qty INTEGER CHECK (qty >= 0))",
                 "CREATE TABLE qrv_save_k (id INTEGER, label VARCHAR(20))",
                 "INSERT INTO qrv_save_t VALUES (1, 'one', 1), (2, 'two', 2), (3, 'three', 3)",
                 "INSERT INTO qrv_save_k VALUES (9, 'same'), (9, 'same'), (8, 'other')"}));
  }
  void TearDown() override {
    if (conn_) qrvtest::ExecQuiet(*conn_, {"DROP TABLE qrv_save_t", "DROP TABLE qrv_save_k"});
  }
  std::unique_ptr<MemTable> Load(const QString &ASql) {
    DbError e;
    RowSetPtr rows = qrvtest::QueryAll(*conn_, ASql, &e);
    EXPECT_TRUE(rows) << e.message.toStdString();
    auto t = std::make_unique<MemTable>(rows);
    QString err;
    EXPECT_TRUE(ResolveUpdateTable(*t, *conn_, ASql, &err)) << err.toStdString();
    return t;
  }
  QStringList Rows(const QString &ASql) {
    RowSetPtr r = qrvtest::QueryAll(*conn_, ASql);
    QStringList out;
    for (qsizetype i = 0; r && i < r->rowCount(); ++i) {
      QStringList cells;
      for (int c = 0; c < r->fieldCount(); ++c) cells << (r->isNull(i, c) ? QStringLiteral("<null>") : r->text(i, c));
      out << cells.join(u'|');
    }
    return out;
  }

  QTemporaryDir dir_;
  ConnectionPtr conn_;
};

}  // namespace

TEST_P(SaveOnServer, RefusedChangeStaysPendingWhileTheOthersAreSaved) {
  std::unique_ptr<MemTable> t = Load(QStringLiteral("SELECT id, name, qty FROM qrv_save_t ORDER BY id"));
  ASSERT_EQ(t->recordCount(), 3);
  const QString awkward = QStringLiteral("it's a \\ \"quoted\" $1 value");
  t->setRecNo(1);
  ASSERT_TRUE(t->setText(1, awkward));
  t->setRecNo(2);
  ASSERT_TRUE(t->setText(2, QStringLiteral("-5")));  // the CHECK refuses it
  t->setRecNo(3);
  ASSERT_TRUE(t->deleteRecord());
  ApplyOptions keep;
  keep.keepFailed = true;
  const ApplyResult res = ApplyUpdates(*t, *conn_, keep);
  EXPECT_EQ(res.applied, 2);
  ASSERT_EQ(res.failed, 1);
  EXPECT_TRUE(res.summary().startsWith(QStringLiteral("1 of 3 changes failed\r\nRecord 2: "))) << res.summary().toStdString();
  EXPECT_EQ(Rows(QStringLiteral("SELECT id, name, qty FROM qrv_save_t ORDER BY id")),
            (QStringList{QStringLiteral("1|") + awkward + QStringLiteral("|1"), QStringLiteral("2|two|2")}));
  // The refused change is still there, marked, with the value typed; the saved ones are not.
  EXPECT_EQ(t->changeCount(), 1);
  EXPECT_EQ(t->recordCount(), 2);
  t->setRecNo(2);
  EXPECT_EQ(t->updateStatus(), UpdateStatus::Modified);
  EXPECT_EQ(t->text(2), QStringLiteral("-5"));
  t->setRecNo(1);
  EXPECT_EQ(t->updateStatus(), UpdateStatus::Unmodified);
  // Mended, it saves.
  t->setRecNo(2);
  ASSERT_TRUE(t->setText(2, QStringLiteral("7")));
  const ApplyResult res2 = ApplyUpdates(*t, *conn_, keep);
  EXPECT_EQ(res2.failed, 0) << res2.errorText().toStdString();
  EXPECT_TRUE(res2.summary().isEmpty());
  EXPECT_FALSE(t->updatesPending());
  EXPECT_EQ(Rows(QStringLiteral("SELECT qty FROM qrv_save_t WHERE id = 2")), QStringList{"7"});
}

TEST_P(SaveOnServer, KeylessDuplicateRowIsRefusedAndKept) {
  std::unique_ptr<MemTable> t = Load(QStringLiteral("SELECT id, label FROM qrv_save_k ORDER BY id DESC"));
  ASSERT_EQ(t->recordCount(), 3);
  t->setRecNo(1);  // (9, same), twice on the server
  ASSERT_TRUE(t->setText(1, QStringLiteral("first only")));
  t->setRecNo(3);  // (8, other), alone
  ASSERT_TRUE(t->setText(1, QStringLiteral("changed")));
  ApplyOptions keep;
  keep.keepFailed = true;
  const ApplyResult res = ApplyUpdates(*t, *conn_, keep);
  EXPECT_EQ(res.applied, 1);
  EXPECT_EQ(res.failed, 1);
  EXPECT_TRUE(res.summary().contains(QStringLiteral("2 records"))) << res.summary().toStdString();
  EXPECT_EQ(Rows(QStringLiteral("SELECT id, label FROM qrv_save_k ORDER BY id, label")),
            (QStringList{"8|changed", "9|same", "9|same"}));
  EXPECT_EQ(t->changeCount(), 1);
  t->setRecNo(1);
  EXPECT_EQ(t->text(1), QStringLiteral("first only"));
}

INSTANTIATE_TEST_SUITE_P(Databases, SaveOnServer,
                         ::testing::Values(SaveCase{"SQLite", "SQLite"}, SaveCase{"PostgreSQL", "PG"},
                                           SaveCase{"MariaDB", "MySQL"}),
                         [](const auto &info) { return std::string(info.param.name); });
