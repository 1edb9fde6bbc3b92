// Copy and edit in the result frame over 1,000,000 rows of ten columns, each figure a ratio against a
// baseline measured in the same run:
//   Copy Rows of every row against sqlite3 concatenating the same rows of a native table;
//   Copy Rows of 500,000 selected rows against copying every row;
//   deleting 100,000 selected rows against deleting 10,000;
//   posting an edit in a sorted result of 1,000,000 rows against one of 1,000 rows;
//   saving 10,000 updates (SQLite, PostgreSQL) against a prepared statement run in a loop in one
//   transaction.
// Usage: bench_copyedit [rows | save]  -- rows of the copy, delete and post figures (default 1000000; the
// delete figure needs at least 300,000); "save" gives the save figures alone, which always use 10,000
// updates.
#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mysql.h>
#include <sqlite3.h>
#include <string>

#include "benchsupport.h"
#include "dal/applyupdates.h"
#include "dal/driver_mysql.h"
#include "dal/driver_pg.h"
#include "dal/driver_sqlite.h"
#include "dal/memtable.h"
#include "dal/rowset.h"
#include "grid/gridcopy.h"
#include "grid/gridedit.h"
#include "grid/gridframe.h"
#include "library/kxgrid.h"

using namespace qrv;

namespace {

// Matches the ten fields of MakeRows and the ten columns of SqliteConcat's table.
constexpr int kColumns = 10;

// Values are appended column by column and each row is closed with endRow. With n = 1,000,000 + r,
// row 0 gives id 1000000, amount 1000000.5, name "Name 1000000", a null comment, qty 1000000000,
// price "1000000.00", flag 0, code "C100" and note "n".
dal::RowSetPtr MakeRows(int ARows) {
  using T = dal::FieldType;
  auto rs = std::make_shared<dal::RowSet>(qrvbench::FieldsOf({
      {"id", T::Integer}, {"amount", T::Float}, {"name", T::WideString}, {"comment", T::WideString},
      {"created", T::WideString}, {"qty", T::Largeint}, {"price", T::WideString}, {"flag", T::Integer},
      {"code", T::WideString}, {"note", T::WideString}}));
  rs->reserve(ARows);
  for (int r = 0; r < ARows; ++r) {
    const int n = 1000000 + r;
    rs->appendInt(0, n);
    rs->appendDouble(1, n + 0.5);
    rs->appendText(2, QStringLiteral("Name %1").arg(n));
    // Rows 0, 7, 14 and so on get a null comment, so copy and concatenation must handle nulls.
    if (r % 7 == 0) rs->appendNull(3);
    else rs->appendText(3, QStringLiteral("A comment of some length for row %1").arg(n));
    rs->appendText(4, QStringLiteral("2024-01-%1 12:00:00").arg(1 + r % 28, 2, 10, QLatin1Char('0')));
    rs->appendInt(5, qint64(n) * 1000);
    rs->appendText(6, QStringLiteral("%1.%2").arg(n).arg(r % 100, 2, 10, QLatin1Char('0')));
    rs->appendInt(7, r & 1);
    // r % 897 runs from 0 to 896, so the codes cycle through C100 to C996.
    rs->appendText(8, QStringLiteral("C%1").arg(100 + r % 897));
    rs->appendText(9, QStringLiteral("n"));
    rs->endRow();
  }
  return rs;
}

// The optional reset runs before each round, outside the timed interval. It restores the state
// that the work consumes.
double Best(int ARounds, const std::function<void()> &AWork, const std::function<void()> &AReset = {}) {
  double best = 1e300;
  for (int i = 0; i < ARounds; ++i) {
    if (AReset) AReset();
    QElapsedTimer t;
    t.start();
    AWork();
    best = std::min(best, t.nsecsElapsed() / 1e6);
  }
  return best;
}

void Print(const char *AWhat, double ARatio, double ATarget) {
  std::printf("%-62s ratio %7.2f  (target <= %.1f)%s\n", AWhat, ARatio, ATarget, ARatio <= ATarget ? "" : "  MISSED");
  // Flushes so each figure appears at once even when output is piped.
  std::fflush(stdout);
}

// Holds a 1200 × 800 result frame showing the rows. The message handler answers every confirmation
// with mrYes, so a delete never blocks on a dialog.
struct Frame {
  TfraGridFrame frame;
  explicit Frame(const dal::RowSetPtr &ARows) {
    frame.resize(1200, 800);
    frame.ShowDataSet(ARows, QStringLiteral("SELECT"), QString());
    frame.Edit()->SetMessageHandler([](const QString &, TKxMsgDlgType, TKxMsgDlgButtonSet) { return int(mrYes); });
  }
  // Clears the selection and adds ACount rows starting at AFrom, AStep apart. For example, (1,
  // 500000, 2) selects the odd rows 1 to 999,999.
  void selectRows(int AFrom, int ACount, int AStep = 1) {
    TKxGrid *g = frame.Grid();
    g->DoResetSelection();
    for (int i = 0, r = AFrom; i < ACount; ++i, r += AStep) g->AddOrRemoveSelectedRowNum(r);
  }
};

// The native baseline: the same rows in an sqlite3 table, concatenated by SQL and read into one text.
double SqliteConcat(const dal::RowSet &ARows) {
  // Loads the rows into an in-memory table inside one transaction. Only the final SELECT is timed,
  // not the load.
  sqlite3 *db = nullptr;
  sqlite3_open(":memory:", &db);
  sqlite3_exec(db, "CREATE TABLE t (id INTEGER, amount REAL, name TEXT, comment TEXT, created TEXT, qty INTEGER, "
                   "price TEXT, flag INTEGER, code TEXT, note TEXT)", nullptr, nullptr, nullptr);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt *ins = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?,?,?,?,?,?,?,?,?,?)", -1, &ins, nullptr);
  for (qsizetype r = 0; r < ARows.rowCount(); ++r) {
    for (int c = 0; c < kColumns; ++c) {
      if (ARows.isNull(r, c)) {
        sqlite3_bind_null(ins, c + 1);
        continue;
      }
      // Each non-null value is bound as UTF-8 text, and SQLite's column affinity converts numeric
      // text in the INTEGER and REAL columns.
      const QByteArray t = ARows.text(r, c).toUtf8();
      sqlite3_bind_text(ins, c + 1, t.constData(), int(t.size()), SQLITE_TRANSIENT);
    }
    sqlite3_step(ins);
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  // COALESCE turns each NULL into an empty string; without it the whole concatenation of a row
  // with a null comment would be NULL. char(9) is a tab between fields.
  const char *sql =
      "SELECT COALESCE(id,'')||char(9)||COALESCE(amount,'')||char(9)||COALESCE(name,'')||char(9)||"
      "COALESCE(comment,'')||char(9)||COALESCE(created,'')||char(9)||COALESCE(qty,'')||char(9)||"
      "COALESCE(price,'')||char(9)||COALESCE(flag,'')||char(9)||COALESCE(code,'')||char(9)||COALESCE(note,'') FROM t";
  // The timed part prepares the query, steps through every row and appends it plus CRLF to one
  // QString.
  const double ms = Best(3, [&] {
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    QString out;
    while (sqlite3_step(st) == SQLITE_ROW) {
      out += QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)), sqlite3_column_bytes(st, 0));
      out += QLatin1String("\r\n");
    }
    sqlite3_finalize(st);
    // Using the result keeps the built text from being unused.
    if (out.isEmpty()) std::printf("?");
  });
  sqlite3_close(db);
  return ms;
}

// The rows of ASelect with every row's name changed, ready to be saved (not timed).
std::unique_ptr<dal::MemTable> EditedTable(dal::Connection &AConn, const QString &ASelect, int ARound) {
  // Runs the select and fetches every row (-1). The cursor is released before the rows move into a
  // MemTable bound to its update table.
  dal::DbError e;
  auto cur = AConn.execute(ASelect, &e);
  auto rows = std::make_shared<dal::RowSet>(cur->fields());
  cur->fetch(*rows, -1, &e);
  cur.reset();
  auto t = std::make_unique<dal::MemTable>(rows);
  QString err;
  dal::ResolveUpdateTable(*t, AConn, ASelect, &err);
  // Record numbers run from 1 to recordCount.
  for (qsizetype r = 1; r <= t->recordCount(); ++r) {
    t->setRecNo(r);
    // Column 1 (name) gets a value that includes the round, so each round's save changes every row
    // again. For example, round 2, record 5 becomes "saved 2 5".
    t->setText(1, QStringLiteral("saved %1 %2").arg(ARound).arg(r));
  }
  t->post();
  return t;
}

// Saving 10,000 updates through ApplyUpdates against a prepared UPDATE run in a loop in one transaction.
void SaveFigure(const char *AName, dal::Connection &AConn, const std::function<double()> &ARawLoop,
                const QString &AFill = QStringLiteral(
                    "INSERT INTO qrv_bench_save SELECT g, 'name ' || g, g FROM generate_series(1, %1) g")) {
  constexpr int kUpdates = 10000;
  auto exec = [&](const QString &sql) {
    dal::DbError e;
    AConn.execute(sql, &e);
    if (e.isError()) std::printf("%s: %s\n", qPrintable(sql), qPrintable(e.message));
  };
  // Drops and recreates the table so each call starts from the same 10,000 rows.
  exec(QStringLiteral("DROP TABLE IF EXISTS qrv_bench_save"));
  exec(QStringLiteral("CREATE TABLE qrv_bench_save (id INTEGER PRIMARY KEY, name VARCHAR(40), qty INTEGER)"));
  exec(AFill.arg(kUpdates));
  const QString select = QStringLiteral("SELECT id, name, qty FROM qrv_bench_save ORDER BY id");
  int round = 0;
  std::unique_ptr<dal::MemTable> t;
  // Each round's reset builds a fresh edited table untimed, so only ApplyUpdates is measured.
  const double ours = Best(
      3,
      [&] {
        const dal::ApplyResult res = dal::ApplyUpdates(*t, AConn);
        if (res.failed) std::printf("%d failed: %s\n", res.failed, qPrintable(res.errors.value(0)));
      },
      [&] { t = EditedTable(AConn, select, ++round); });
  // The raw loop is measured after our saves, on the same table.
  const double raw = ARawLoop();
  char what[128];
  std::snprintf(what, sizeof what, "Save 10,000 updates, %s, vs a prepared loop", AName);
  Print(what, ours / raw, 2.0);
  exec(QStringLiteral("DROP TABLE qrv_bench_save"));
}

}  // namespace

int main(int argc, char **argv) {
  // Sets the offscreen platform unconditionally, before the application is created.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const bool saveOnly = argc > 1 && qstrcmp(argv[1], "save") == 0;
  // With "save" no rows are built. A numeric argument is raised to at least 300,000, and a
  // non-numeric one reads as 0 and becomes 300,000. Without an argument the count is 1,000,000.
  const int kRows = saveOnly ? 0 : argc > 1 ? std::max(300000, QByteArray(argv[1]).toInt()) : 1000000;
  const dal::RowSetPtr big = saveOnly ? nullptr : MakeRows(kRows);

  // Copy Rows.
  if (!saveOnly) {
    Frame f(big);
    // Selects every row, so the first copy covers the whole result.
    f.selectRows(0, kRows);
    const double all = Best(3, [&] { GridCopyRowsText(f.frame, true, true); });
    const double native = SqliteConcat(*big);
    Print(qPrintable(QStringLiteral("Copy Rows of %1 rows vs sqlite3 concatenation").arg(kRows)), all / native, 2.0);
    // Every other row from row 1 is selected, which is kRows / 2 rows.
    f.selectRows(1, kRows / 2, 2);
    const double half = Best(3, [&] { GridCopyRowsText(f.frame, true, true); });
    Print(qPrintable(QStringLiteral("Copy Rows of %1 selected rows vs all rows").arg(kRows / 2)), half / all, 1.5);
  }

  // Delete.
  if (!saveOnly) {
    Frame f(big);
    // The reset cancels the previous round's deletions and then selects ACount rows, every third
    // from row 0. Deleting 100,000 reaches row 299,997, which is why the row count is never below
    // 300,000.
    auto del = [&](int ACount) {
      return Best(3, [&] { f.frame.Edit()->DeleteRecords(); },
                  [&] {
                    f.frame.Query().cancelUpdates();
                    f.selectRows(0, ACount, 3);
                  });
    };
    const double small = del(10000), large = del(100000);
    // Ten times the rows with a target of 12 allows only slightly more than linear growth.
    Print("Delete 100,000 selected rows vs 10,000", large / small, 12.0);
  }

  // Post an edit of the sort key in a sorted result: the record moves 100 places and stays current.
  if (!saveOnly) {
    auto post = [&](const dal::RowSetPtr &ARows) {
      dal::MemTable t(ARows);
      // Sorts the table by name, descending.
      t.setIndexFieldNames(QStringLiteral("name:D"));
      const qsizetype n = t.recordCount();
      int k = 0;
      bool moved = true;
      const double ms = Best(5, [&] {
        for (int i = 0; i < 100; ++i, ++k) {
          // Keeps the start record within [200, n − 201], so a shift of 100 in either direction
          // stays inside the table. For example, with n = 1000 and k = 1: 200 + 7919 % 600 = 319.
          const qsizetype from = 200 + (qsizetype(k) * 7919) % (n - 400);
          t.setRecNo(from);
          // Skips the five characters of "Name " to read the number. All keys from MakeRows have
          // seven digits, so text order matches numeric order.
          const qint64 key = t.text(2).mid(5).toLongLong();
          const qint64 id = t.value(0).toLongLong();
          // Alternates +100 and −100, so the record moves in both directions. The edits accumulate
          // across rounds because the table persists.
          t.setText(2, QStringLiteral("Name %1").arg(k % 2 ? key + 100 : key - 100));
          t.post();
          // After posting, the current record must still be the one with the same id, and its
          // record number must differ from where it started.
          moved = moved && t.value(0).toLongLong() == id && t.recNo() != from;
        }
      });
      if (!moved) std::printf("the edited record did not move with its sort key\n");
      return ms;
    };
    // Both results use the same 100 edits per round, so the ratio shows how post cost grows from
    // 1,000 to 1,000,000 rows.
    const double small = post(MakeRows(1000)), large = post(big);
    Print("posting an edit in a sorted 1M-row result re-positions in O(log n) (1M vs 1k <= 10)", large / small, 10.0);
  }

  // Save on SQLite.
  {
    dal::ConnectionPtr c = dal::CreateSqliteConnection();
    dal::ConnParams p;
    p.set(QStringLiteral("Database"), QStringLiteral(":memory:"));
    dal::DbError e;
    // If the in-memory connection does not open, the SQLite figure is silently skipped.
    if (c->open(p, &e)) {
      // generate_series is not built in: a recursive query fills the table.
      c->execute(QStringLiteral("CREATE TABLE qrv_gen AS WITH RECURSIVE s(g) AS (SELECT 1 UNION ALL SELECT g + 1 FROM s "
                                "WHERE g < 10000) SELECT g FROM s"),
                 &e);
      // The baseline: the same table in an sqlite3 database of its own, a prepared UPDATE in a loop.
      auto raw = [&] {
        // Each round uses a fresh database, and the fill is untimed. The timer covers BEGIN
        // through COMMIT.
        double best = 1e300;
        for (int round = 0; round < 3; ++round) {
          sqlite3 *db = nullptr;
          sqlite3_open(":memory:", &db);
          sqlite3_exec(db, "CREATE TABLE x (id INTEGER PRIMARY KEY, name TEXT, qty INTEGER)", nullptr, nullptr, nullptr);
          sqlite3_exec(db, "WITH RECURSIVE s(g) AS (SELECT 1 UNION ALL SELECT g + 1 FROM s WHERE g < 10000) "
                           "INSERT INTO x SELECT g, 'name ' || g, g FROM s", nullptr, nullptr, nullptr);
          QElapsedTimer t;
          t.start();
          sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
          sqlite3_stmt *st = nullptr;
          // The WHERE tests the id together with the old name and qty, not the id alone.
          sqlite3_prepare_v2(db, "UPDATE x SET name = ? WHERE id = ? AND name = ? AND qty = ?", -1, &st, nullptr);
          for (int r = 1; r <= 10000; ++r) {
            // Row r changes from "name r" to "saved r". Its qty equals r, which fills the fourth
            // parameter.
            const QByteArray v = QStringLiteral("saved %1").arg(r).toUtf8(), old = QStringLiteral("name %1").arg(r).toUtf8();
            sqlite3_bind_text(st, 1, v.constData(), int(v.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int(st, 2, r);
            sqlite3_bind_text(st, 3, old.constData(), int(old.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int(st, 4, r);
            sqlite3_step(st);
            sqlite3_reset(st);
          }
          sqlite3_finalize(st);
          sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
          best = std::min(best, t.nsecsElapsed() / 1e6);
          sqlite3_close(db);
        }
        return best;
      };
      {
        // Written out here rather than through SaveFigure, whose default fill uses
        // generate_series; the table is filled from qrv_gen instead.
        c->execute(QStringLiteral("CREATE TABLE qrv_bench_save (id INTEGER PRIMARY KEY, name VARCHAR(40), qty INTEGER)"), &e);
        c->execute(QStringLiteral("INSERT INTO qrv_bench_save SELECT g, 'name ' || g, g FROM qrv_gen"), &e);
        const QString select = QStringLiteral("SELECT id, name, qty FROM qrv_bench_save ORDER BY id");
        int round = 0;
        std::unique_ptr<dal::MemTable> t;
        const double ours = Best(
            3,
            [&] {
              const dal::ApplyResult res = dal::ApplyUpdates(*t, *c);
              if (res.failed) std::printf("%d failed: %s\n", res.failed, qPrintable(res.errors.value(0)));
            },
            [&] { t = EditedTable(*c, select, ++round); });
        // The raw loop runs only after our three rounds.
        Print("Save 10,000 updates, SQLite, vs a prepared loop", ours / raw(), 2.0);
      }
    }
  }

  // Save on PostgreSQL.
  {
    dal::ConnectionPtr c = dal::CreatePgConnection();
    const dal::ConnParams p = qrvbench::ServerParams("QRV_PG");
    dal::DbError e;
    // An unreachable server prints a note and skips the figure without changing the exit status.
    if (!c->open(p, &e)) {
      std::printf("PostgreSQL not reachable: %s\n", qPrintable(e.message));
    } else {
      // The baseline sends the same kind of UPDATE through this connection with text parameters,
      // inside one transaction.
      SaveFigure("PostgreSQL", *c, [&] {
        return Best(3, [&] {
          dal::DbError e2;
          c->execute(QStringLiteral("BEGIN"), &e2);
          for (int r = 1; r <= 10000; ++r)
            c->executeParams(QStringLiteral("UPDATE qrv_bench_save SET name = $1 WHERE id = $2 AND qty = $3"),
                             {QStringLiteral("raw %1").arg(r), QString::number(r), QString::number(r)}, &e2);
          c->execute(QStringLiteral("COMMIT"), &e2);
        });
      });
    }
  }
  // Save on MariaDB, against a prepared UPDATE run through the client library in one transaction.
  {
    dal::ConnectionPtr c = dal::CreateMySqlConnection();
    const dal::ConnParams p = qrvbench::ServerParams("QRV_MY");
    dal::DbError e;
    if (!c->open(p, &e)) {
      std::printf("MariaDB not reachable: %s\n", qPrintable(e.message));
    } else {
      SaveFigure(
          "MariaDB",
          *c,
          [&] {
            // Opens a connection of its own through the client library, separate from c. On
            // failure it returns 1.0, so the printed ratio becomes our time in milliseconds.
            const QByteArray host = qrvbench::ServerSetting("QRV_MY_HOST").toUtf8(),
                             user = qrvbench::ServerSetting("QRV_MY_USER").toUtf8(),
                             pwd = qrvbench::ServerSetting("QRV_MY_PASSWORD").toUtf8(),
                             db = qrvbench::ServerSetting("QRV_MY_DB").toUtf8();
            MYSQL *m = mysql_init(nullptr);
            if (!mysql_real_connect(m, host.constData(), user.constData(), pwd.constData(), db.constData(),
                                    qrvbench::ServerSetting("QRV_MY_PORT").toUInt(), nullptr, 0)) {
              std::printf("raw MariaDB connection failed: %s\n", mysql_error(m));
              return 1.0;
            }
            const double best = Best(3, [&] {
              // The statement is prepared fresh in each round and closed at the end of that round.
              mysql_query(m, "START TRANSACTION");
              MYSQL_STMT *st = mysql_stmt_init(m);
              const char *sql = "UPDATE qrv_bench_save SET name = ? WHERE id = ? AND qty = ?";
              mysql_stmt_prepare(st, sql, static_cast<unsigned long>(std::strlen(sql)));
              for (int r = 1; r <= 10000; ++r) {
                QByteArray name = "raw " + QByteArray::number(r);
                unsigned long len = static_cast<unsigned long>(name.size());
                long long id = r, qty = r;
                // The bindings are rebuilt for each row. len and the name buffer stay alive until
                // the execute call that reads them.
                MYSQL_BIND b[3] = {};
                b[0].buffer_type = MYSQL_TYPE_STRING;
                b[0].buffer = name.data();
                b[0].buffer_length = len;
                b[0].length = &len;
                b[1].buffer_type = b[2].buffer_type = MYSQL_TYPE_LONGLONG;
                b[1].buffer = &id;
                b[2].buffer = &qty;
                mysql_stmt_bind_param(st, b);
                mysql_stmt_execute(st);
              }
              mysql_stmt_close(st);
              mysql_query(m, "COMMIT");
            });
            mysql_close(m);
            return best;
          },
          QStringLiteral("INSERT INTO qrv_bench_save SELECT seq, CONCAT('name ', seq), seq FROM seq_1_to_%1"));
    }
  }
  return 0;
}
