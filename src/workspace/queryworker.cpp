/*
 * Runs a query tab's server work on the worker's thread and reports each result back through
 * queued signals. TQueryStop is shared with the frame and guards, under one mutex, raw pointers to
 * whatever can be cancelled right now: the tab connection, a table-copy source and a running
 * script engine. The worker keeps those pointers current as it swaps connections or starts
 * engines, and checks the stop flag between steps. A run goes through Run, then RunStatements
 * (with DoRunQuery for each statement) or RunScript. Each path ends with runEnded.
 * Cross-connection table copies made by FTransfer are dropped after every statement or fetch that
 * used them.
 */
#include "workspace/queryworker.h"

#include <QDateTime>
#include <chrono>
#include <thread>

#include "core/scripttext.h"
#include "dal/dalutil.h"
#include "dal/drivertable.h"
#include "dal/scriptengine.h"

namespace qrv {

namespace {

// Registering at static initialisation, under the qualified name the signals use, lets queued
// statementDone signals carry this pointer type across threads; the constructor names the constant
// so it is kept.
const int kOutcomeMetaType = qRegisterMetaType<TStatementOutcomePtr>("qrv::TStatementOutcomePtr");

// Puts the normalised message first, then the statement text on its own lines, each block ending
// in CRLF.
QString SqlErrorText(const QString &AMessage, const QString &ASQLText) {
  return NormalizeErrorText(AMessage) + QStringLiteral("\r\nSQL:\r\n") + ASQLText + QStringLiteral("\r\n");
}

// Rotates left by k bits; k must stay within 1..31, and every call here uses 4 to 25.
inline quint32 Rot(quint32 x, int k) { return (x << k) | (x >> (32 - k)); }

}  // namespace

// ---------------------------------------------------------------------------------------------------------

void TQueryStop::Stop() {
  // The flag is set before anything is cancelled, so the worker's next check between steps already
  // sees the stop.
  FAborting.store(true);
  {
    std::lock_guard<std::mutex> lock(FMx);
    // Cancels are made under FMx, so none of these pointers can be swapped or cleared by the
    // worker halfway through.
    if (FEngine) FEngine->abort();
    if (FConn) FConn->cancel();
    if (FSource) FSource->cancel();
  }
  // The work of a result frame does not look at the stop between its statements: each one it starts
  // is cancelled in turn, for as long as the work runs (a minute at most).
  for (int i = 0; i < 1200 && FEditJob.load() && FAborting.load(); ++i) {
    // The loop stops early once the edit job has ended or Clear has reset the flag. Each pass
    // re-takes the lock because the worker may have changed FConn meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::lock_guard<std::mutex> lock(FMx);
    // FEditJob is read again under the lock so that a cancel never lands on a statement issued
    // after the job has ended.
    if (FConn && FEditJob.load()) FConn->cancel();
  }
}

// ---------------------------------------------------------------------------------------------------------

TQueryWorker::TQueryWorker(const dal::ConnectionManager *AManager, std::shared_ptr<TQueryStop> AStop)
    : FManager(AManager), FStop(std::move(AStop)), FTransfer(AManager) {
  // References the registration constant so the static initialiser stays linked in.
  Q_UNUSED(kOutcomeMetaType);
  // The lambdas capture the shared stop by value, so they stay valid even if the transfer outlives
  // this worker's own FStop member.
  FTransfer.Aborted = [stop = FStop] { return stop->Aborting(); };
  FTransfer.SourceChanged = [stop = FStop](dal::Connection *ASource) { stop->SetSource(ASource); };
}

// Drops leftover temporary tables and closes the connection on the worker's thread before
// destruction.
TQueryWorker::~TQueryWorker() { SetConnection(nullptr); }

// Every connection change passes through here, which keeps TQueryStop's raw pointer matching
// FConn.
void TQueryWorker::SetConnection(dal::ConnectionPtr AConn) {
  // The temporary tables of references go before the connection they live on.
  if (FConn && FConn->isOpen()) FTransfer.DropGarbageTables(*FConn);
  // The list is forgotten even when the connection was already closed, since those tables vanished
  // with it.
  FTransfer.ForgetGarbageTables();
  dal::ConnectionPtr old;
  {
    // The swap is done under the stop's lock, so Stop can never cancel a connection that is being
    // replaced.
    std::lock_guard<std::mutex> lock(FStop->FMx);
    old = std::move(FConn);
    FConn = std::move(AConn);
    FStop->FConn = FConn.get();
  }
  // The old connection is closed outside the lock, so a slow close cannot hold up a concurrent
  // Stop.
  if (old) old->close();
}

// With AGeneration 0, or with no generation set, stale() is always false and every step reports as
// usual.
QString TQueryWorker::ConnectToDB(const QString &ADatabase, quint64 AGeneration) {
  // A choice made after this one is waiting: this one is over already.
  auto stale = [&] { return AGeneration && FGeneration && !FGeneration->IsNewest(AGeneration); };
  // Checked once before connecting and again after, because a newer choice may arrive while the
  // connection is opening.
  if (stale()) return QString();
  const DatabasePath p = SplitDatabasePath(ADatabase);
  if (p.connection.trimmed().isEmpty()) {
    SetConnection(nullptr);
    emit connStateChanged(dbcsDisconnected, QStringLiteral("Empty connection name is not allowed"));
    return QString();
  }
  emit connStateChanged(dbcsConnecting, QStringLiteral("Connecting..."));
  // The old connection is closed before the new one opens, so a failed connect leaves the tab
  // disconnected.
  SetConnection(nullptr);
  QString error;
  dal::ConnectionPtr conn = FManager ? FManager->createConnection(RDBMSNameToDriverID(p.rdbms), p.connection,
                                                                  p.database, &error)
                                     : nullptr;
  if (!conn) {
    if (error.isEmpty()) error = QStringLiteral("Could not establish connection \"%1\"").arg(p.connection);
    error = NormalizeErrorText(error);
    if (!stale()) emit connStateChanged(dbcsDisconnected, error);
    return error;
  }
  // A stale connect still installs its connection but stays silent, leaving the newer request
  // queued behind it to replace it.
  SetConnection(std::move(conn));
  if (!stale()) emit connStateChanged(dbcsConnected, QStringLiteral("Connected. Click to disconnect."));
  return QString();
}

// Works like ConnectToDB but has no generation check, so it always reports its outcome.
QString TQueryWorker::ConnectWith(const std::function<dal::ConnectionPtr(QString *AError)> &AFactory,
                                  const QString &AName) {
  emit connStateChanged(dbcsConnecting, QStringLiteral("Connecting..."));
  SetConnection(nullptr);
  QString error;
  dal::ConnectionPtr conn = AFactory ? AFactory(&error) : nullptr;
  if (!conn) {
    if (error.isEmpty()) error = QStringLiteral("Could not establish connection \"%1\"").arg(AName);
    error = NormalizeErrorText(error);
    emit connStateChanged(dbcsDisconnected, error);
    return error;
  }
  SetConnection(std::move(conn));
  emit connStateChanged(dbcsConnected, QStringLiteral("Connected. Click to disconnect."));
  return QString();
}

void TQueryWorker::Disconnect() {
  SetConnection(nullptr);
  emit connStateChanged(dbcsDisconnected, QStringLiteral("Disconnected. Click to connect."));
}

QString TQueryWorker::DoRunCommand(const QString &ACmdText) {
  CommandActions actions;
  // CONNECT reports databaseChanged only when it succeeds and a connection is present.
  actions.connect = [this](const QString &APath) {
    const QString err = ConnectToDB(APath);
    if (err.isEmpty() && FConn) emit databaseChanged(APath);
    return err;
  };
  actions.disconnect = [this] { Disconnect(); };
  actions.shellExec = [this](const QString &ATarget) { emit shellExecRequested(ATarget); };
  return RunCommandLine(ACmdText, actions);
}

void TQueryWorker::Run(const TRunRequest &ARequest) {
  if (ARequest.mode == TRunMode::Script)
    RunScript(ARequest);
  else
    RunStatements(ARequest);
  // Sent after either path returns, carrying whether the stop flag was set by then.
  emit runEnded(ARequest.runId, FStop->Aborting());
}

void TQueryWorker::RunJob(quint64 ARunId, const TConnectionJob &AJob) {
  QString error, text;
  // A closed connection gives the "Connection timeout" error. A stop before the job starts gives
  // empty error and text.
  if (!FConn || !FConn->isOpen())
    error = QStringLiteral("Connection timeout");
  else if (!FStop->Aborting())
    error = AJob(*FConn, &text);
  emit jobDone(ARunId, error, text);
  emit runEnded(ARunId, FStop->Aborting());
}

void TQueryWorker::RunEditJob(quint64 AJobId, const TEditJob &AJob) {
  bool ran = false;
  if (FConn && FConn->isOpen() && !FStop->Aborting() && AJob) {
    ran = true;
    // The flag stays set while the job runs, so Stop keeps cancelling each statement the job
    // issues, not only the current one.
    FStop->SetEditJobRunning(true);
    // The job fetches through FetchRows, so its queries get the same table copying and clean-up
    // that a run gets.
    AJob(*FConn, [this](const QString &ASql, QString *AErr) { return FetchRows(ASql, AErr); });
    FStop->SetEditJobRunning(false);
  }
  emit editJobDone(AJobId, ran, FStop->Aborting());
}

dal::RowSetPtr TQueryWorker::FetchRows(const QString &ASql, QString *AErr) {
  auto fail = [AErr](const QString &AText) {
    if (AErr) *AErr = AText;
    return dal::RowSetPtr();
  };
  if (!FConn || !FConn->isOpen()) return fail(QStringLiteral("Connection timeout"));
  QString sql = ASql;
  const QString transferError = FTransfer.TransferTablesForQuery(*FConn, sql);
  if (!transferError.isEmpty()) return fail(transferError);
  // Declared after a successful transfer, so the temporary tables are dropped on every return from
  // here on, failures included.
  struct DropAfter {
    TQueryWorker *w;
    ~DropAfter() {
      if (w->FConn && w->FConn->isOpen()) w->FTransfer.DropGarbageTables(*w->FConn);
    }
  } dropAfter{this};
  if (FStop->Aborting()) return fail(dal::CancelledText());
  dal::DbError e;
  std::unique_ptr<dal::Cursor> cur = FConn->execute(sql, &e);
  // Server messages from this fetch are taken and discarded so they do not show up in a later
  // statement's outcome.
  FConn->takeMessages();
  if (!cur || e.isError()) return fail(e.isError() ? e.message : QStringLiteral("Unknown error"));
  if (!cur->hasRows()) return fail(QStringLiteral("The statement returned no records"));
  auto rows = std::make_shared<dal::RowSet>(cur->fields());
  // A negative fetch result or a set error both count as failure; only the first data set is read.
  if (cur->fetch(*rows, -1, &e) < 0 || e.isError()) return fail(e.message);
  return rows;
}

void TQueryWorker::RunStatements(const TRunRequest &ARequest) {
  // The time-out is set once per run. A command can replace the connection, which is why it is set
  // again after each command.
  if (FConn) FConn->setCommandTimeout(ARequest.commandTimeoutMs);
  int shownSets = 0;
  const int n = int(ARequest.statements.size());
  for (int i = 0; i < n; ++i) {
    if (FStop->Aborting()) break;
    auto o = std::make_shared<TStatementOutcome>();
    o->runId = ARequest.runId;
    o->index = i;
    o->count = n;
    o->text = ARequest.statements.at(i);
    const SqlDialect dialect =
        FConn ? dal::SqlDialectOfDriver(FConn->driverId()) : SqlDialect::generic();
    // With returnData, text that would be a command is run as SQL instead.
    o->isCommand = !ARequest.returnData && TextIsQRVCommand(o->text, dialect);
    if (o->isCommand) {
      o->error = DoRunCommand(o->text);
      // A CONNECT command opens a new connection, which needs the run's time-out applied again.
      if (FConn) FConn->setCommandTimeout(ARequest.commandTimeoutMs);
    } else {
      DoRunQuery(ARequest, *o, shownSets);
    }
    // Measured from the run's start, not the statement's, so it grows across the run.
    o->elapsedMs = QDateTime::currentMSecsSinceEpoch() - ARequest.startMsecs;
    // A statement cut by the stop is not shown; one that had completed before it is.
    if (FStop->Aborting() && !o->error.isEmpty()) break;
    emit statementDone(o);
    if (FStop->Aborting()) break;
  }
}

// AShownSets is shared across the whole run: with kMaxResultSets 5, if earlier statements showed 4
// sets, this one fetches one more, and any further set only sets limitExceeded.
void TQueryWorker::DoRunQuery(const TRunRequest &ARequest, TStatementOutcome &AOutcome, int &AShownSets) {
  if (!FConn || !FConn->isOpen()) {
    AOutcome.error = SqlErrorText(QStringLiteral("Connection timeout"), AOutcome.text);
    return;
  }
  // Tables of other connections are copied in first; the statement runs on the rewritten text.
  QString sql = AOutcome.text;
  AOutcome.driverId = FConn->driverId();
  // ExecuteSQLReturnData runs the text as given, with no table copying.
  if (!ARequest.returnData) {
    const QString transferError = FTransfer.TransferTablesForQuery(*FConn, sql);
    if (!transferError.isEmpty()) {
      AOutcome.error = SqlErrorText(transferError, AOutcome.text);
      return;
    }
    if (FStop->Aborting()) {
      AOutcome.error = SqlErrorText(dal::CancelledText(), AOutcome.text);
      return;
    }
  }
  // Whatever way the statement ends, its temporary tables are dropped after it.
  struct DropAfter {
    TQueryWorker *w;
    ~DropAfter() {
      if (w->FConn && w->FConn->isOpen()) w->FTransfer.DropGarbageTables(*w->FConn);
    }
  } dropAfter{this};
  dal::DbError err;
  std::unique_ptr<dal::Cursor> cur = FConn->execute(sql, &err);
  AOutcome.serverMessages = FConn->takeMessages();
  // The driver's error takes precedence. A null cursor with no error reports "Unknown error".
  if (!cur || err) {
    AOutcome.error = SqlErrorText(err ? err.message : QStringLiteral("Unknown error"), AOutcome.text);
    return;
  }
  const bool batch = ARequest.mode == TRunMode::Batch;
  // Normal mode reads only the first result. Batch walks every result through nextResult until one
  // fails, none remain, or the run is stopped.
  for (;;) {
    if (cur->hasRows()) {
      AOutcome.hasRows = true;
      // The limit does not apply to returnData runs, which fetch without a cap.
      if (!ARequest.returnData && AShownSets >= kMaxResultSets) {
        AOutcome.limitExceeded = true;
        break;
      }
      auto rows = std::make_shared<dal::RowSet>(cur->fields());
      if (cur->fetch(*rows, -1, &err) < 0) {
        AOutcome.error = SqlErrorText(err.message, AOutcome.text);
        // Sets fetched earlier in this statement are discarded so that an outcome with an error
        // carries no partial data.
        AOutcome.results.clear();
        return;
      }
      AOutcome.results.append(rows);
      ++AShownSets;
      // Even in Batch, returnData takes only the first data set of each statement.
      if (!batch || ARequest.returnData) break;
    } else if (!AOutcome.hasRows) {
      AOutcome.rowsAffected = cur->rowsAffected();
      if (!batch) break;
    }
    if (!batch || FStop->Aborting()) break;
    dal::DbError nerr;
    if (!cur->nextResult(&nerr)) {
      // The failure to move on is kept separately from error, so the sets already fetched are
      // still shown.
      if (nerr) AOutcome.nextResultError = NormalizeErrorText(nerr.message);
      break;
    }
  }
  // Messages the server sent while the results were being read are appended after those from
  // execution.
  const QStringList more = FConn->takeMessages();
  AOutcome.serverMessages += more;
}

void TQueryWorker::RunScript(const TRunRequest &ARequest) {
  if (FConn) FConn->setCommandTimeout(ARequest.commandTimeoutMs);
  // Each piece gets its own engine. Commands are answered as plain lines, and a missing connection
  // gives an error line per piece.
  for (const QString &piece : ARequest.statements) {
    if (FStop->Aborting()) break;
    const SqlDialect dialect = FConn ? dal::SqlDialectOfDriver(FConn->driverId()) : SqlDialect::generic();
    if (TextIsQRVCommand(piece, dialect)) {
      const QString answer = DoRunCommand(piece);
      // A command's answer is emitted as a non-error line, even when it reports a failure.
      emit scriptLine(ARequest.runId, NormalizeErrorText(answer), false);
      continue;
    }
    if (!FConn || !FConn->isOpen()) {
      emit scriptLine(ARequest.runId, QStringLiteral("Connection timeout"), true);
      continue;
    }
    const quint64 runId = ARequest.runId;
    dal::ScriptEngine engine(FConn.get(), [this, runId](dal::ScriptOutputKind AKind, const QString &ALine) {
      emit scriptLine(runId, NormalizeErrorText(ALine), AKind == dal::ScriptOutputKind::Error);
    });
    // The engine's default options are read and only these three are overridden.
    dal::ScriptEngine::Options opt = engine.options();
    opt.echoLimit = 200;
    opt.pageSize = 100;
    opt.largeValueBytes = 30;
    engine.setOptions(opt);
    {
      std::lock_guard<std::mutex> lock(FStop->FMx);
      // Publishing the engine lets Stop abort it from another thread while run() blocks here.
      FStop->FEngine = &engine;
    }
    // The flag is checked again after the engine is published, so a stop that arrived in between
    // still skips the piece.
    if (!FStop->Aborting()) engine.run(piece);
    {
      std::lock_guard<std::mutex> lock(FStop->FMx);
      // Cleared before the local engine is destroyed at the end of the iteration, so Stop never
      // reaches a dead engine.
      FStop->FEngine = nullptr;
    }
  }
}

// ---------------------------------------------------------------------------------------------------------

QString FormatRunTime(qint64 AMsecs) {
  // Negative times show as zero.
  if (AMsecs < 0) AMsecs = 0;
  // 3,723,456 ms gives h=1, m=2, s=3, z=456, formatted as "1:02:03:456"; 61,500 ms gives
  // "01:01:500".
  const qint64 h = AMsecs / 3600000, m = AMsecs / 60000 % 60, s = AMsecs / 1000 % 60, z = AMsecs % 1000;
  const QString rest = QStringLiteral("%1:%2:%3")
                           .arg(m, 2, 10, QLatin1Char('0'))
                           .arg(s, 2, 10, QLatin1Char('0'))
                           .arg(z, 3, 10, QLatin1Char('0'));
  return h > 0 ? QStringLiteral("%1:").arg(h) + rest : rest;
}

QString FormatProgressTime(qint64 AMsecs) {
  if (AMsecs < 0) AMsecs = 0;
  const qint64 h = AMsecs / 3600000, m = AMsecs / 60000 % 60, s = AMsecs / 1000 % 60;
  // Same split as FormatRunTime without milliseconds: 61,500 ms gives "01:01".
  const QString rest = QStringLiteral("%1:%2").arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
  return h > 0 ? QStringLiteral("%1:").arg(h) + rest : rest;
}

quint32 QueryTextHash(const QString &AText) {
  // Hashes the raw UTF-16 code units, two bytes per character, read byte by byte in little-endian
  // order.
  const auto *k = reinterpret_cast<const unsigned char *>(AText.utf16());
  size_t length = size_t(AText.size()) * 2;
  quint32 a, b, c;
  a = b = c = 0xdeadbeefu + quint32(length) + 0u;
  auto mix = [&] {
    a -= c; a ^= Rot(c, 4);  c += b;
    b -= a; b ^= Rot(a, 6);  a += c;
    c -= b; c ^= Rot(b, 8);  b += a;
    a -= c; a ^= Rot(c, 16); c += b;
    b -= a; b ^= Rot(a, 19); a += c;
    c -= b; c ^= Rot(b, 4);  b += a;
  };
  // Uses strictly greater than, so 1 to 12 bytes always remain for the tail: 52 bytes (26
  // characters) take four rounds and leave 4.
  while (length > 12) {
    a += k[0] + (quint32(k[1]) << 8) + (quint32(k[2]) << 16) + (quint32(k[3]) << 24);
    b += k[4] + (quint32(k[5]) << 8) + (quint32(k[6]) << 16) + (quint32(k[7]) << 24);
    c += k[8] + (quint32(k[9]) << 8) + (quint32(k[10]) << 16) + (quint32(k[11]) << 24);
    mix();
    length -= 12;
    k += 12;
  }
  // Each case adds its byte and falls through to the lower ones, so a tail of n bytes adds bytes n
  // down to 1.
  switch (length) {
    case 12: c += quint32(k[11]) << 24; [[fallthrough]];
    case 11: c += quint32(k[10]) << 16; [[fallthrough]];
    case 10: c += quint32(k[9]) << 8; [[fallthrough]];
    case 9: c += k[8]; [[fallthrough]];
    case 8: b += quint32(k[7]) << 24; [[fallthrough]];
    case 7: b += quint32(k[6]) << 16; [[fallthrough]];
    case 6: b += quint32(k[5]) << 8; [[fallthrough]];
    case 5: b += k[4]; [[fallthrough]];
    case 4: a += quint32(k[3]) << 24; [[fallthrough]];
    case 3: a += quint32(k[2]) << 16; [[fallthrough]];
    case 2: a += quint32(k[1]) << 8; [[fallthrough]];
    case 1: a += k[0]; break;
    // Empty text returns the seed value without any mixing.
    case 0: return c;
  }
  // The final mix runs only when at least one tail byte was added.
  c ^= b; c -= Rot(b, 14);
  a ^= c; a -= Rot(c, 11);
  b ^= a; b -= Rot(a, 25);
  c ^= b; c -= Rot(b, 16);
  a ^= c; a -= Rot(c, 4);
  b ^= a; b -= Rot(a, 14);
  c ^= b; c -= Rot(b, 24);
  return c;
}

}  // namespace qrv
