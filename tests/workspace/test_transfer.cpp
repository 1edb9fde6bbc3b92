// Tables of other connections in a statement: finding the references, the temporary names, the copy
// into the tab's connection on the real servers (a join of SQLite, PostgreSQL and MariaDB tables in one
// statement), the clean-up after a stop, a failing source, and two tabs' workers transferring at once.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <unistd.h>

#include "dal/conn_manager.h"
#include "dal/dalutil.h"
#include "support/testsupport.h"
#include "util/regex.h"
#include "workspace/queryworker.h"
#include "workspace/transfer.h"

using namespace qrv;

namespace {

QString Q(const char *s) { return QString::fromUtf8(s); }
QString Env(const char *k) { return qrvtest::ServerEnv(k); }

// --- finding references ---------------------------------------------------------------------------------

TEST(CrossReferences, FoundOnlyWhereCodeStands) {
  // Holds one reference in the five-part form the finder accepts: after the @@@ marker come a
  // bracketed driver name, connection, database, schema and table, and the table part is what each
  // case lists.
  const QString ref = Q("@@@[PostgreSQL].[pg].[db].[public].[t]");
  struct Case {
    QString sql;
    SqlDialect dialect;
    QStringList tables;  // tables of the references found, in order
  } cases[] = {
      {Q("SELECT * FROM ") + ref, SqlDialect::postgres(), {Q("t")}},
      {Q("SELECT 1"), SqlDialect::postgres(), {}},
      {Q("SELECT '") + ref + Q("'"), SqlDialect::postgres(), {}},
      {Q("SELECT 1 -- ") + ref, SqlDialect::postgres(), {}},
      {Q("SELECT 1 /* ") + ref + Q(" */"), SqlDialect::postgres(), {}},
      {Q("SELECT \"") + ref + Q("\""), SqlDialect::postgres(), {}},
      {Q("SELECT * FROM @@@[MySQL].[my].[NO_DB_NAME].[NO_SCHEMA].[it's] a, ") + ref + Q(" b WHERE 'x' = 'x'"),
       SqlDialect::mysql(), {Q("it's"), Q("t")}},
      {Q("SELECT * FROM @@@[sqlite].[a].[b].[c].[d]\nJOIN @@@[SQLITE].[A].[B].[C].[D] USING (x)"), SqlDialect::sqlite(),
       {Q("d"), Q("D")}},
      {Q("SELECT * FROM @@@[a].[b].[c].[d]"), SqlDialect::postgres(), {}},  // four parts: no reference
  };
  // Each case checks two things: every reference found must have a start and length that cut
  // exactly its own text out of the statement, and the tables must match in order. The cases show
  // that references inside string literals, line and block comments and quoted identifiers are
  // skipped. They show that driver names match in any case, and that an apostrophe inside
  // brackets, as in [it's], does not open a string.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sql.toStdString());
    const QList<TCrossReference> refs = FindCrossReferences(c.sql, c.dialect);
    QStringList tables;
    for (const TCrossReference &r : refs) {
      tables << r.table;
      EXPECT_EQ(c.sql.mid(r.start, r.length), r.text);
    }
    EXPECT_EQ(tables, c.tables);
  }
}

// Runs 2000 calls, and every name must be a plain lower-case identifier of 20 characters
// containing _qrv_, with no repeats among them.
TEST(CrossReferences, TempNamesArePlainDistinctAndMarked) {
  const Regex plain(Q("^[a-z][a-z0-9_]*$"));
  QSet<QString> seen;
  for (int i = 0; i < 2000; ++i) {
    const QString n = GetTempTablename(Q("PG"));
    ASSERT_TRUE(plain.matches(n)) << n.toStdString();
    ASSERT_TRUE(n.contains(Q("_qrv_")));
    ASSERT_EQ(n.size(), 20);
    seen.insert(n);
  }
  EXPECT_EQ(seen.size(), 2000);
  // For mssql the name gains the ## prefix of a SQL Server global temporary table, so its length
  // is 22, which is 20 plus the two signs.
  const QString ms = GetTempTablename(Q("mssql"));
  EXPECT_TRUE(ms.startsWith(Q("##t_qrv_"))) << ms.toStdString();
  EXPECT_EQ(ms.size(), 22);
}

// --- transfers on the servers -----------------------------------------------------------------------------

class TransferTest : public ::testing::Test {
 protected:
  // Builds a Connections.ini in the temporary directory and loads it. lite and tgt are fresh
  // SQLite files, while pg, my and fb come from the server environment. dead points at port 1 with
  // LoginTimeout=2, so its failure is bounded by a short wait.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // The process id becomes part of the server table names, so test processes running at once
    // against the same servers use distinct tables.
    suffix = QString::number(getpid());
    QString ini = Q("[lite]\nDriverID=SQLite\nDatabase=%1\n\n[tgt]\nDriverID=SQLite\nDatabase=%2\n\n")
                      .arg(dir.filePath(Q("lite.db")), dir.filePath(Q("tgt.db")));
    ini += Q("[pg]\nDriverID=PG\nServer=%1\nPort=%2\nDatabase=%3\nUser_Name=%4\nPassword=%5\n\n")
               .arg(Env("QRV_PG_HOST"), Env("QRV_PG_PORT"), Env("QRV_PG_DB"), Env("QRV_PG_USER"), Env("QRV_PG_PASSWORD"));
    ini += Q("[my]\nDriverID=MySQL\nServer=%1\nPort=%2\nDatabase=%3\nUser_Name=%4\nPassword=%5\n\n")
               .arg(Env("QRV_MY_HOST"), Env("QRV_MY_PORT"), Env("QRV_MY_DB"), Env("QRV_MY_USER"), Env("QRV_MY_PASSWORD"));
    ini += Q("[fb]\nDriverID=FB\nServer=%1\nPort=%2\nDatabase=%3\nUser_Name=%4\nPassword=%5\n\n")
               .arg(Env("QRV_FB_HOST"), Env("QRV_FB_PORT"), Env("QRV_FB_DB"), Env("QRV_FB_USER"), Env("QRV_FB_PASSWORD"));
    ini += Q("[dead]\nDriverID=PG\nServer=127.0.0.1\nPort=1\nDatabase=x\nUser_Name=x\nPassword=x\nLoginTimeout=2\n\n");
    QFile f(dir.filePath(Q("Connections.ini")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(ini.toUtf8());
    f.close();
    manager.loadConnectionDefs(dir.filePath(Q("Connections.ini")));

    lite = open(Q("lite"));
    pg = open(Q("pg"));
    my = open(Q("my"));
    ASSERT_TRUE(lite && pg && my);
    ASSERT_TRUE(exec(*lite, {Q("CREATE TABLE qa (id INTEGER PRIMARY KEY, name TEXT)"),
                             Q("INSERT INTO qa VALUES (1, 'lite one'), (2, 'lite two'), (3, 'lite three')")}));
    // The server tables are dropped before creation in case an earlier run left them behind. The
    // SQLite table needs no drop because its file is new.
    ASSERT_TRUE(exec(*pg, {Q("DROP TABLE IF EXISTS qb_%1").arg(suffix),
                           Q("CREATE TABLE qb_%1 (id INTEGER PRIMARY KEY, name TEXT)").arg(suffix),
                           Q("INSERT INTO qb_%1 VALUES (1, 'pg one'), (2, 'pg two')").arg(suffix)}));
    ASSERT_TRUE(exec(*my, {Q("DROP TABLE IF EXISTS qc_%1").arg(suffix),
                           Q("CREATE TABLE qc_%1 (id INTEGER PRIMARY KEY, name VARCHAR(20))").arg(suffix),
                           Q("INSERT INTO qc_%1 VALUES (1, 'my one'), (2, 'my two'), (3, 'my three')").arg(suffix)}));
  }
  // Only the server tables need dropping here; the SQLite files go when the QTemporaryDir is
  // destroyed.
  void TearDown() override {
    if (pg) exec(*pg, {Q("DROP TABLE IF EXISTS qb_%1").arg(suffix)});
    if (my) exec(*my, {Q("DROP TABLE IF EXISTS qc_%1").arg(suffix)});
  }

  // Reports a failed open as a test failure but still returns the null pointer, so callers must
  // ASSERT on it themselves.
  dal::ConnectionPtr open(const QString &name) {
    dal::DbError err;
    dal::ConnectionPtr c = manager.openConnection(name, QString(), &err);
    EXPECT_TRUE(c) << name.toStdString() << ": " << err.message.toStdString();
    return c;
  }
  // Runs the statements in order, stops at the first that fails and names it in the failure.
  static bool exec(dal::Connection &c, const QStringList &sql) {
    for (const QString &s : sql) {
      dal::DbError err;
      if (!dal::ExecAll(c, s, &err)) {
        ADD_FAILURE() << s.toStdString() << ": " << err.message.toStdString();
        return false;
      }
    }
    return true;
  }
  // Flattens a result to one string per row with the cells joined by '|', for example "lite one|pg
  // one|my one". It returns an empty list when the query fails.
  static QStringList rows(dal::Connection &c, const QString &sql) {
    dal::DbError err;
    dal::RowSetPtr rs = dal::QueryRows(c, sql, &err);
    EXPECT_TRUE(rs) << sql.toStdString() << ": " << err.message.toStdString();
    QStringList out;
    if (!rs) return out;
    for (qsizetype r = 0; r < rs->rowCount(); ++r) {
      QStringList cells;
      for (int col = 0; col < rs->fieldCount(); ++col) cells << rs->text(r, col);
      out << cells.join(u'|');
    }
    return out;
  }
  QString pgRef() const { return Q("@@@[PostgreSQL].[pg].[%1].[public].[qb_%2]").arg(Env("QRV_PG_DB"), suffix); }
  QString myRef() const { return Q("@@@[MySQL].[my].[%1].[NO_SCHEMA].[qc_%2]").arg(Env("QRV_MY_DB"), suffix); }
  // SQLite has neither database nor schema parts, so it uses the NO_DB_NAME and NO_SCHEMA
  // placeholders; MySQL uses only NO_SCHEMA.
  static QString liteRef() { return Q("@@@[SQLite].[lite].[NO_DB_NAME].[NO_SCHEMA].[qa]"); }

  QTemporaryDir dir;
  QString suffix;
  dal::ConnectionManager manager;
  dal::ConnectionPtr lite, pg, my;
};

TEST_F(TransferTest, OneStatementJoinsSqlitePostgresAndMariadbTables) {
  dal::ConnectionPtr tab = open(Q("tgt"));
  ASSERT_TRUE(tab);
  TTableTransfer t(&manager);
  const QString original = Q("SELECT a.name, b.name, c.name FROM ") + liteRef() + Q(" a JOIN ") + pgRef() +
                           Q(" b ON b.id = a.id JOIN ") + myRef() + Q(" c ON c.id = a.id ORDER BY a.id");
  QString sql = original;
  // An empty string means success. The rewritten statement must keep the original's length and
  // contain no marker, and three copies must be listed as garbage.
  ASSERT_EQ(t.TransferTablesForQuery(*tab, sql), QString());
  EXPECT_EQ(sql.size(), original.size());
  EXPECT_FALSE(sql.contains(Q("@@@")));
  EXPECT_EQ(t.GarbageTables().size(), 3);
  // lite has ids 1 to 3 but pg has only 1 and 2, so the inner joins yield two rows.
  EXPECT_EQ(rows(*tab, sql), (QStringList{Q("lite one|pg one|my one"), Q("lite two|pg two|my two")}));

  t.DropGarbageTables(*tab);
  EXPECT_TRUE(t.GarbageTables().isEmpty());
  // After the drop, no table with qrv in its name may remain among the tab's SQLite temporary
  // tables.
  EXPECT_EQ(rows(*tab, Q("SELECT COUNT(*) FROM sqlite_temp_master WHERE name LIKE '%qrv%'")), QStringList{Q("0")});
}

TEST_F(TransferTest, SameReferenceTwiceInOtherCaseIsCopiedOnce) {
  dal::ConnectionPtr tab = open(Q("tgt"));
  ASSERT_TRUE(tab);
  TTableTransfer t(&manager);
  const QString upper = Q("@@@[SQLITE].[LITE].[no_db_name].[no_schema].[QA]");
  // Both references name the same table and differ only in case, so the transfer must make a
  // single copy and put its name in both places.
  QString sql = Q("SELECT x.id, y.id FROM ") + liteRef() + Q(" x JOIN ") + upper + Q(" y ON y.id = x.id ORDER BY 1");
  ASSERT_EQ(t.TransferTablesForQuery(*tab, sql), QString());
  ASSERT_EQ(t.GarbageTables().size(), 1);
  const QString name = t.GarbageTables().first();
  EXPECT_EQ(sql.count(name), 2) << sql.toStdString();
  EXPECT_EQ(rows(*tab, sql), (QStringList{Q("1|1"), Q("2|2"), Q("3|3")}));
  t.DropGarbageTables(*tab);
}

TEST_F(TransferTest, UnreachableSourceFailsWithItsTextAndLeavesTheStatement) {
  dal::ConnectionPtr tab = open(Q("tgt"));
  ASSERT_TRUE(tab);
  TTableTransfer t(&manager);
  const QString original = Q("SELECT * FROM @@@[PostgreSQL].[dead].[x].[public].[t]");
  QString sql = original;
  const QString err = t.TransferTablesForQuery(*tab, sql);
  // The error starts with the unreachable connection's name and ends with code 1002, and the
  // statement is left untouched.
  EXPECT_TRUE(err.startsWith(Q("Could not establish connection \"dead\":"))) << err.toStdString();
  EXPECT_TRUE(err.endsWith(Q("[Error Code: 1002]"))) << err.toStdString();
  EXPECT_EQ(sql, original);

  // A missing source table: the copy's error with its code, the statement unchanged as well.
  sql = Q("SELECT * FROM @@@[SQLite].[lite].[NO_DB_NAME].[NO_SCHEMA].[no_such_table]");
  const QString err2 = t.TransferTablesForQuery(*tab, sql);
  EXPECT_TRUE(err2.contains(Q("no_such_table"))) << err2.toStdString();
  EXPECT_TRUE(err2.endsWith(Q("[Error Code: 1001]"))) << err2.toStdString();
  EXPECT_TRUE(sql.contains(Q("@@@")));
}

// A stop in the middle of a copy leaves the started table listed; the next transfer drops it first.
TEST_F(TransferTest, StoppedCopyIsDroppedByTheNextTransfer) {
  // A 100000-row source, built with a recursive CTE, so that the copy is still running when the
  // stop arrives.
  ASSERT_TRUE(exec(*lite, {Q("CREATE TABLE big (a INTEGER)"),
                           Q("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
                             "INSERT INTO big SELECT i FROM n")}));
  // The same stop is tried with a PostgreSQL target and a SQLite target.
  for (const QString target : {Q("pg"), Q("tgt")}) {
    SCOPED_TRACE(target.toStdString());
    dal::ConnectionPtr tab = open(target);
    ASSERT_TRUE(tab);
    TTableTransfer t(&manager);
    int polls = 0;
    bool stop = true;
    // Because && short-circuits, polls counts only while stop is set, so the copy is stopped from
    // the third poll on; clearing stop later turns the stop off.
    t.Aborted = [&] { return stop && ++polls > 2; };
    const QString original = Q("SELECT COUNT(*) FROM @@@[SQLite].[lite].[NO_DB_NAME].[NO_SCHEMA].[big]");
    QString sql = original;
    // A stopped transfer reports no error and keeps the statement as it was. The table it had
    // started stays listed, with no rows in it.
    EXPECT_EQ(t.TransferTablesForQuery(*tab, sql), QString());
    EXPECT_EQ(sql, original);
    ASSERT_EQ(t.GarbageTables().size(), 1);
    const QString left = t.GarbageTables().first();
    EXPECT_EQ(rows(*tab, Q("SELECT COUNT(*) FROM %1").arg(left)), QStringList{Q("0")});

    stop = false;
    sql = Q("SELECT COUNT(*) FROM ") + liteRef();
    ASSERT_EQ(t.TransferTablesForQuery(*tab, sql), QString());
    EXPECT_FALSE(t.GarbageTables().contains(left));
    dal::DbError err;
    // The second transfer must have dropped the left table before copying, so a query on it fails
    // as object-not-found.
    EXPECT_FALSE(dal::ExecAll(*tab, Q("SELECT COUNT(*) FROM %1").arg(left), &err));
    EXPECT_EQ(err.kind, dal::DbErrorKind::ObjectNotFound) << err.message.toStdString();
    EXPECT_EQ(rows(*tab, sql), QStringList{Q("3")});
    t.DropGarbageTables(*tab);
    EXPECT_TRUE(t.GarbageTables().isEmpty());
  }
}

// --- through the tab's worker -----------------------------------------------------------------------------

// A tab's worker on its own thread, as the SQL frame runs it.
struct WorkerTab {
  // The worker lives on this thread from construction until close() deletes it there.
  QThread thread;
  std::shared_ptr<TQueryStop> stop = std::make_shared<TQueryStop>();
  TQueryWorker *worker;
  QList<TStatementOutcomePtr> outcomes;
  bool ended = false;

  // The slots use DirectConnection with the worker as context, so outcomes and ended are written
  // on the worker's thread as each signal is emitted. The test reads them only after wait().
  explicit WorkerTab(const dal::ConnectionManager *m) {
    worker = new TQueryWorker(m, stop);
    worker->moveToThread(&thread);
    QObject::connect(worker, &TQueryWorker::statementDone, worker,
                     [this](const TStatementOutcomePtr &o) { outcomes << o; }, Qt::DirectConnection);
    QObject::connect(worker, &TQueryWorker::runEnded, worker, [this] { ended = true; }, Qt::DirectConnection);
    thread.start();
  }
  ~WorkerTab() { close(); }
  void close() {
    if (!worker) return;
    // The worker is deleted on its own thread, and the call blocks until that is done; only then
    // is the thread told to quit and joined.
    QMetaObject::invokeMethod(worker, [w = worker] { delete w; }, Qt::BlockingQueuedConnection);
    worker = nullptr;
    thread.quit();
    thread.wait();
  }
  void connectTo(const QString &db) {
    QString err;
    // Capturing by reference is sound because the blocking call returns only after the lambda has
    // run.
    QMetaObject::invokeMethod(worker, [&] { err = worker->ConnectToDB(db); }, Qt::BlockingQueuedConnection);
    EXPECT_EQ(err, QString());
  }
  void start(const QStringList &statements) {
    TRunRequest r;
    r.runId = 1;
    r.statements = statements;
    // A queued call that does not block, so two tabs can be started and run at the same time.
    QMetaObject::invokeMethod(worker, [w = worker, r] { w->Run(r); }, Qt::QueuedConnection);
  }
  void wait() {
    // Both the run and the hand-over of its signals happen on the worker's thread.
    QMetaObject::invokeMethod(worker, [] {}, Qt::BlockingQueuedConnection);
    EXPECT_TRUE(ended);
  }
};

// Tab a copies into SQLite and tab b into PostgreSQL, both from the same MySQL and PostgreSQL
// tables at once.
TEST_F(TransferTest, TwoTabsTransferAtOnce) {
  WorkerTab a(&manager), b(&manager);
  a.connectTo(Q("SQLite > tgt > main"));
  b.connectTo(Q("PostgreSQL > pg > ") + Env("QRV_PG_DB"));
  const QString sql = Q("SELECT c.name FROM ") + myRef() + Q(" c JOIN ") + pgRef() + Q(" b ON b.id = c.id ORDER BY c.id");
  a.start({sql});
  b.start({sql});
  a.wait();
  b.wait();
  for (WorkerTab *t : {&a, &b}) {
    ASSERT_EQ(t->outcomes.size(), 1);
    const TStatementOutcome &o = *t->outcomes.first();
    EXPECT_EQ(o.error, QString());
    ASSERT_EQ(o.results.size(), 1);
    // The join on ids 1 and 2 gives two rows, so row 1 holds "my two".
    EXPECT_EQ(o.results.first()->rowCount(), 2);
    EXPECT_EQ(o.results.first()->text(1, 0), Q("my two"));
    QStringList left;
    // After a successful run, no copied table may remain listed on either worker.
    QMetaObject::invokeMethod(t->worker, [&] { left = t->worker->GarbageTables(); }, Qt::BlockingQueuedConnection);
    EXPECT_TRUE(left.isEmpty());
  }
}

// A transfer that fails half-way leaves its tables listed; closing the tab drops them, and the
// statement itself never ran.
TEST_F(TransferTest, ClosingTheTabDropsWhatAFailedTransferLeft) {
  dal::ConnectionPtr fb = open(Q("fb"));
  ASSERT_TRUE(fb);
  WorkerTab tab(&manager);
  tab.connectTo(Q("Firebird > fb > ") + Env("QRV_FB_DB"));
  // The lite copy succeeds before the dead connection fails, which leaves exactly one table in the
  // Firebird database and the statement unrun.
  tab.start({Q("SELECT * FROM ") + liteRef() + Q(" a, @@@[PostgreSQL].[dead].[x].[public].[t] b")});
  tab.wait();
  ASSERT_EQ(tab.outcomes.size(), 1);
  EXPECT_TRUE(tab.outcomes.first()->error.contains(Q("Could not establish connection \"dead\"")));
  EXPECT_TRUE(tab.outcomes.first()->results.isEmpty());
  QStringList left;
  QMetaObject::invokeMethod(tab.worker, [&] { left = tab.worker->GarbageTables(); }, Qt::BlockingQueuedConnection);
  ASSERT_EQ(left.size(), 1);
  // Firebird stores unquoted names in upper case in RDB$RELATIONS, so the lookup uses the
  // upper-cased name.
  const QString name = left.first().toUpper();
  auto exists = [&] {
    const QStringList r = rows(*fb, Q("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = '%1'").arg(name));
    return r == QStringList{Q("1")};
  };
  EXPECT_TRUE(exists());
  // Closing deletes the worker on its thread, and the test expects the listed table to be gone
  // afterwards.
  tab.close();
  fb = open(Q("fb"));  // a fresh transaction sees the drop
  EXPECT_FALSE(exists());
}

}  // namespace
