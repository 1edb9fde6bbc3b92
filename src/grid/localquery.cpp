#include "grid/localquery.h"

#include <QCoreApplication>
#include <atomic>
#include <sqlite3.h>

#include "dal/applyupdates.h"
#include "dal/driver_sqlite.h"
#include "dal/localsql.h"
#include "dal/storage_formats.h"
#include "grid/gridframe.h"

namespace qrv {

namespace {

std::atomic<int> GDatasetCounter{0};

QString SqliteMessage(sqlite3 *ADb) { return QString::fromUtf8(ADb ? sqlite3_errmsg(ADb) : "out of memory"); }

}  // namespace

TLocalDataset::~TLocalDataset() {
  if (FKeeper) sqlite3_close_v2(FKeeper);
}

std::shared_ptr<TLocalDataset> TLocalDataset::FromFrame(const TfraGridFrame &AFrame, QString *AErr) {
  return Create(AFrame.Query(), AFrame.FieldNames(), AErr);
}

std::shared_ptr<TLocalDataset> TLocalDataset::Create(const dal::MemTable &ATable, const QStringList &ANames,
                                                     QString *AErr) {
  auto fail = [&](const QString &AWhy) -> std::shared_ptr<TLocalDataset> {
    if (AErr) *AErr = QStringLiteral("Cannot copy the data set: %1").arg(AWhy);
    return nullptr;
  };
  if (!ATable.active()) return fail(QStringLiteral("the data set is not open"));
  // The copy's exact-number columns name the decimal collation: every connection that opens it, the
  // query tab's own among them, must know it.
  dal::RegisterDecimalCollationOnEveryConnection();
  std::shared_ptr<TLocalDataset> ds(new TLocalDataset);
  // A named in-memory database with a shared cache: the tab's own connection opens the same database.
  ds->FUri = QStringLiteral("file:qrvlocal%1_%2?mode=memory&cache=shared")
                 .arg(QCoreApplication::applicationPid())
                 .arg(++GDatasetCounter);
  if (sqlite3_open_v2(ds->FUri.toUtf8().constData(), &ds->FKeeper,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK)
    return fail(SqliteMessage(ds->FKeeper));
  sqlite3 *db = ds->FKeeper;
  // A database in memory needs no rollback journal of its own for a copy made in one go.
  sqlite3_exec(db, "PRAGMA journal_mode=OFF", nullptr, nullptr, nullptr);

  const dal::RowView view = dal::ViewOfTable(ATable, false);
  const dal::FieldDefs &fields = view.fields;
  const int nc = fields.size();
  QStringList cols, marks;
  bool moneyText = false;
  for (int c = 0; c < nc; ++c) {
    const QString name = c < ANames.size() && !ANames[c].isEmpty() ? ANames[c] : fields[c].name;
    // Exact numbers and money keep their text digit for digit (money as the server wrote it, "$1,234.50");
    // the decimal collation compares and sorts them by value.
    QString type = dal::SqliteDeclaredType(fields[c]);
    if (fields[c].type == dal::FieldType::Currency) {
      type = QStringLiteral("Currency TEXT");
      moneyText = true;
    }
    if (fields[c].type == dal::FieldType::BCD || fields[c].type == dal::FieldType::FMTBcd ||
        fields[c].type == dal::FieldType::Currency)
      type += dal::DecimalCollationClause();
    cols << dal::QuoteIdentifier(QStringLiteral("SQLite"), name) + u' ' + type;
    marks << QStringLiteral("?");
  }
  if (nc == 0) return fail(QStringLiteral("the data set has no fields"));
  QString err = dal::ExecSql(db, QStringLiteral("CREATE TABLE MemTable (%1)").arg(cols.join(QStringLiteral(", "))));
  if (!err.isEmpty()) return fail(err);

  // Without pending changes the rows are copied by SQLite itself from the table registered for the copy.
  // (Local SQL hands money out as a number, so money columns take the row by row way below.)
  if (!ATable.updatesPending() && ATable.state() == dal::DataSetState::Browse && !moneyText) {
    const QString source = QStringLiteral("qrv_copy_source");
    if (!dal::RegisterMemTable(db, source, ATable, &err)) return fail(err);
    err = dal::ExecSql(db, QStringLiteral("INSERT INTO MemTable SELECT * FROM temp.%1").arg(source));
    QString unregisterErr;
    dal::UnregisterMemTable(db, source, &unregisterErr);
    if (!err.isEmpty()) return fail(err);
    ds->FRows = ATable.recordCount();
    return ds;
  }
  sqlite3_stmt *ins = nullptr;
  const QByteArray sql = QStringLiteral("INSERT INTO MemTable VALUES (%1)").arg(marks.join(u',')).toUtf8();
  if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &ins, nullptr) != SQLITE_OK)
    return fail(SqliteMessage(db));
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  const qsizetype n = view.count();
  bool ok = true;
  for (qsizetype pos = 0; pos < n && ok; ++pos) {
    qsizetype r = 0;
    const dal::RowSet &rows = view.rowAt(pos, &r);
    for (int c = 0; c < nc; ++c) {
      if (rows.isNull(r, c)) {
        sqlite3_bind_null(ins, c + 1);
        continue;
      }
      if (fields[c].type == dal::FieldType::Currency) {
        const QByteArray t = rows.text(r, c).toUtf8();
        sqlite3_bind_text64(ins, c + 1, t.constData(), sqlite3_uint64(t.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
        continue;
      }
      switch (rows.storage(c)) {
        case dal::StorageKind::Int64: sqlite3_bind_int64(ins, c + 1, rows.intValue(r, c)); break;
        case dal::StorageKind::Double: sqlite3_bind_double(ins, c + 1, rows.doubleValue(r, c)); break;
        case dal::StorageKind::Bytes: {
          const QByteArrayView b = rows.bytes(r, c);
          sqlite3_bind_blob64(ins, c + 1, b.data(), sqlite3_uint64(b.size()), SQLITE_STATIC);
          break;
        }
        default: {
          const QByteArrayView t = rows.utf8(r, c);
          sqlite3_bind_text64(ins, c + 1, t.data(), sqlite3_uint64(t.size()), SQLITE_STATIC, SQLITE_UTF8);
        }
      }
    }
    ok = sqlite3_step(ins) == SQLITE_DONE;
    sqlite3_reset(ins);
  }
  if (!ok) err = SqliteMessage(db);
  sqlite3_finalize(ins);
  if (!ok) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return fail(err);
  }
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return fail(SqliteMessage(db));
  ds->FRows = n;
  return ds;
}

dal::ConnectionPtr TLocalDataset::Connect(QString *AErr) const {
  dal::ConnectionPtr conn = dal::CreateSqliteConnection();
  dal::ConnParams p;
  p.set(QStringLiteral("Database"), FUri);
  dal::DbError e;
  if (!conn->open(p, &e)) {
    if (AErr) *AErr = e.message;
    return nullptr;
  }
  return conn;
}

QString LocalQueryCaption(const QString &ATabCaption) {
  return ATabCaption.isEmpty() ? QStringLiteral("Local Query") : QStringLiteral("Local ") + ATabCaption;
}

}  // namespace qrv
