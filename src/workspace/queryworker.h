#pragma once
// TQueryWorker: the one worker of a query tab. It lives on the tab's own thread and owns the tab's server
// connection; every server call of the tab (connecting, runs of statements, scripts, the follow-up of a
// stop) is queued to it and runs there, one after the other. What it finds goes back to the window thread
// through its signals only (queued, since the receiver lives on the window thread).
//
// A stop is asked from any thread through TQueryStop: it sets the stop flag and cancels the running
// command on the server through the driver's cancel; the worker then runs no further statement and ends
// the run. No thread is ever killed.
//
// Not a widget: the SQL frame (sqlframe.h) shows what the worker reports.
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "dal/conn_manager.h"
#include "dal/connection.h"
#include "dal/rowset.h"
#include "workspace/databaseselection.h"
#include "workspace/transfer.h"

namespace qrv {

namespace dal {
class ScriptEngine;
}

enum TDBConnState { dbcsConnected, dbcsConnecting, dbcsDisconnected };

// How a run cuts and shows its text.
enum class TRunMode { Normal, Batch, Script };

// The most result frames one run shows.
constexpr int kMaxResultSets = 5;

// What one statement of a run gave.
struct TStatementOutcome {
  quint64 runId = 0;
  int index = 0;  // in the run, 0-based
  int count = 0;  // statements in the run
  QString text;
  bool isCommand = false;
  QString error;        // empty on success; a command's answer text otherwise
  qint64 elapsedMs = 0;  // since the run started
  QStringList serverMessages;
  bool hasRows = false;                 // the statement returned at least one data set
  QList<dal::RowSetPtr> results;        // the data sets fetched (at most kMaxResultSets in a run)
  bool limitExceeded = false;           // a data set was left unread because of the limit
  QString nextResultError;              // Batch: moving to the next data set failed
  qint64 rowsAffected = -1;
  QString driverId;  // of the connection the statement ran on
};
using TStatementOutcomePtr = std::shared_ptr<const TStatementOutcome>;

// One run as the SQL frame asks it.
struct TRunRequest {
  quint64 runId = 0;
  TRunMode mode = TRunMode::Normal;
  QStringList statements;   // Normal / Batch: the statement list; Script: the pieces
  qint64 startMsecs = 0;    // the run's start (QDateTime msecs since the epoch)
  int commandTimeoutMs = 0; // the command execution time-out; 0 none
  bool returnData = false;  // ExecuteSQLReturnData: rows of every statement, no limit, no commands
};

// Work that needs the tab's open connection and gathers a text: returns the error text (empty on
// success) and puts what it gathered into *AText.
using TConnectionJob = std::function<QString(dal::Connection &AConn, QString *AText)>;

// Fetches the first data set of a statement the way a run does: tables of other connections copied in
// first and dropped again afterwards. Null with AErr on failure.
using TFetchRows = std::function<dal::RowSetPtr(const QString &ASql, QString *AErr)>;
// Work of a result frame (a save, a re-fetch) on the tab's open connection.
using TEditJob = std::function<void(dal::Connection &AConn, const TFetchRows &AFetch)>;

// The stop of a tab's runs, shared by the worker and the frame; any thread may call Stop.
class TQueryStop {
 public:
  // Sets the stop flag and cancels the running command and script on the server.
  void Stop();
  void Clear() { FAborting.store(false); }
  bool Aborting() const { return FAborting.load(); }
  // The source connection a table copy reads from while it does (nullptr when none): a stop cancels
  // its command as well.
  void SetSource(dal::Connection *ASource) {
    std::lock_guard<std::mutex> lock(FMx);
    FSource = ASource;
  }
  // While the work of a result frame runs, a stop cancels every command it starts until it has ended:
  // a save goes on to further statements after the one cancelled.
  void SetEditJobRunning(bool AValue) { FEditJob.store(AValue); }
  bool EditJobRunning() const { return FEditJob.load(); }

 private:
  friend class TQueryWorker;
  std::atomic<bool> FAborting{false};
  std::atomic<bool> FEditJob{false};
  std::mutex FMx;
  dal::Connection *FConn = nullptr;    // guarded by FMx
  dal::Connection *FSource = nullptr;  // guarded by FMx
  dal::ScriptEngine *FEngine = nullptr;  // guarded by FMx
};

class TQueryWorker : public QObject {
  Q_OBJECT
 public:
  // manager: the connection definitions (must outlive the worker; read from this thread only).
  TQueryWorker(const dal::ConnectionManager *AManager, std::shared_ptr<TQueryStop> AStop);
  ~TQueryWorker() override;

  // --- called on the worker's thread (queued by the frame) ---
  // Closes the connection and opens it on a database path "RDBMS > connection > database".
  // Reports connStateChanged; returns the error text (empty on success). With a generation (see
  // SetGeneration): skipped when a newer choice is waiting, silent when one came while connecting.
  QString ConnectToDB(const QString &ADatabase, quint64 AGeneration = 0);
  void Disconnect();
  // Opens the tab's connection through AFactory instead of a definition (a local copy of a data set);
  // AName is the database named in the indicator's hint. Reports connStateChanged like ConnectToDB.
  QString ConnectWith(const std::function<dal::ConnectionPtr(QString *AError)> &AFactory, const QString &AName);
  void Run(const TRunRequest &ARequest);
  // Runs a job on the tab's connection (a DDL script's gathering); reports jobDone.
  void RunJob(quint64 ARunId, const TConnectionJob &AJob);
  // Runs the work of a result frame on the tab's connection; reports editJobDone (ARan false when the
  // tab was not connected or the work was stopped before it began).
  void RunEditJob(quint64 AJobId, const TEditJob &AJob);
  // The first data set of ASql as a run fetches it (see TFetchRows).
  dal::RowSetPtr FetchRows(const QString &ASql, QString *AErr);

  // The numbering of the tab's database choices (shared with the frame); set before the thread starts.
  void SetGeneration(std::shared_ptr<TConnectGeneration> AGeneration) { FGeneration = std::move(AGeneration); }
  // The temporary tables of cross-connection references not dropped yet (worker's thread).
  QStringList GarbageTables() const { return FTransfer.GarbageTables(); }

 signals:
  void connStateChanged(int AState, const QString &AHint);
  // A CONNECT command changed the tab's database.
  void databaseChanged(const QString &ADatabase);
  void statementDone(qrv::TStatementOutcomePtr AOutcome);
  // Script mode: one line of the script's output.
  void scriptLine(quint64 ARunId, const QString &ALine, bool AError);
  void shellExecRequested(const QString &ATarget);
  // The run has really ended: nothing of it runs any more.
  void runEnded(quint64 ARunId, bool AAborted);
  void jobDone(quint64 ARunId, const QString &AError, const QString &AText);
  void editJobDone(quint64 AJobId, bool ARan, bool AAborted);

 private:
  void SetConnection(dal::ConnectionPtr AConn);
  QString DoRunCommand(const QString &ACmdText);
  void RunStatements(const TRunRequest &ARequest);
  void RunScript(const TRunRequest &ARequest);
  // Runs one statement into AOutcome; shownSets: data sets fetched so far in the run.
  void DoRunQuery(const TRunRequest &ARequest, TStatementOutcome &AOutcome, int &AShownSets);

  const dal::ConnectionManager *FManager;
  std::shared_ptr<TQueryStop> FStop;
  std::shared_ptr<TConnectGeneration> FGeneration;
  dal::ConnectionPtr FConn;
  TTableTransfer FTransfer;
};

// "nn:ss:zzz" of a run time; with the hours in front ("h:nn:ss:zzz") from one hour on.
QString FormatRunTime(qint64 AMsecs);
// "nn:ss" of the progress label; with the hours in front from one hour on.
QString FormatProgressTime(qint64 AMsecs);
// The little-endian lookup3 hash (hashlittle) of the text's UTF-16 bytes, initial value 0.
quint32 QueryTextHash(const QString &AText);

}  // namespace qrv

Q_DECLARE_METATYPE(qrv::TStatementOutcomePtr)
