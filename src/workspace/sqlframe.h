#pragma once
// TfraSQLFrame: the page of one query tab. The editor (MemoCode) with the database bar, the run options
// and the progress overlay above; the result panel (loBottom, resultpanel.h) below, behind the splitter
// SplitterClient with its handle loHide.
//
// Running: ExecuteSQL cuts the editor's selection (or its whole text) by the run mode, asks before any
// statement that deletes a whole table, and hands the statements to the tab's worker (queryworker.h),
// which owns the tab's server connection on its own thread. Each outcome comes back by a queued signal
// and is shown here (ShowStatementResult): messages, up to five result frames, row counts and run
// times. The window thread never waits on a server. StopSQL cancels the running command on the server;
// the tab stays busy until the worker has really ended the run.
//
// The frame declares its commands in its own action context: acExecuteSQL (F5), acStopSQL and
// acShowHideRS (Ctrl+R).
//
// The editor is set up for SQL (editor/sqleditorsetup.h): colouring with the word lists, the theme's
// colours, the line-number gutter with its change strip, the marks on the scroll bar, the change record
// and the position line below it. Its completion list reads the tree store for the tab's database; its
// commands (find panel, comments, case, formatting ...) live in the editor area's own action context,
// so that F3 or Ctrl+F in a result grid stay the grid's.
#include <QDateTime>
#include <QKeySequence>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

#include <QHash>

#include "core/settings.h"
#include "grid/gridedit.h"
#include "workspace/queryworker.h"
#include "workspace/resultpanel.h"

struct sqlite3;
class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QRadioButton;
class QThread;
class QTimer;
class QToolButton;

namespace qrv {

class TActionContext;
class TCompletionModel;
class TCompletionPopup;
class TEditorCommands;
class TKxMemo;
class TSqlChangeTracker;
class TSqlGutter;
class TSqlScrollMarks;
class TDBStateIndicator;
class TClientSplitter;

class TfraSQLFrame : public QWidget {
  Q_OBJECT
 public:
  // AManager: the connection definitions, outliving the frame. ASettings: the options the frame takes
  // (time-outs, font, the result panel's height).
  TfraSQLFrame(const dal::ConnectionManager *AManager, const AppSettings &ASettings, QWidget *AParent = nullptr);
  ~TfraSQLFrame() override;

  // --- database ---
  // Makes the tab an in-memory tab over a local copy of a data set: the database box shows AName alone
  // and the connection is opened through AFactory on the worker, also when the tab connects again.
  void SetLocalDatabase(const QString &AName, std::function<dal::ConnectionPtr(QString *AError)> AFactory);
  bool IsInternal() const { return bool(FLocalFactory); }
  // Makes AValue the tab's database (shown in the database box, added to its items when the list lacks
  // it) and, with ADoConnect, queues the connect on the tab's worker; its outcome arrives through the
  // connection state (DBConnState, DBStateHint) whichever AConnectInSepThread says: the window never
  // waits for a server. Every connect is numbered: of quick choices the newest wins, and a run started
  // after a choice runs on the chosen database. Returns an empty text (kept for callers).
  QString SetDatabase(const QString &AValue, bool ADoConnect = true, bool AConnectInSepThread = true);
  QString Database() const { return FDatabase; }
  QString BaseDriverID() const { return FBaseDriverID; }
  // Refills the database box from the window's list (AList, then kept) and selects APath, or the
  // item selected now when APath is empty. When the tab's database is no longer in the list, the box
  // shows no selection and the tab's connection is closed, after a running statement has ended.
  void UpdateDBList(const QStringList &AList, const QString &APath = QString());
  const QStringList &DBList() const { return FDBList; }
  // Takes the window's list for the box without touching the selection or the connection.
  void SetDBList(const QStringList &AList) { FDBList = AList; }
  bool SetDBInProgress() const { return FSetDBInProgress; }
  TDBConnState DBConnState() const { return FDBConnState; }
  QString DBStateHint() const;

  // --- running ---
  void ExecuteSQL();
  void StopSQL();
  // Runs the statements of ASQLText (cut at "{$CMD DELIMITER}") and appends one field of their results to
  // the emptied editor: AFieldIndex, or (negative) the first field named like "create " or "sql original";
  // values joined by ARowDelim. The tab stays busy until its last statement has run.
  void ExecuteSQLReturnData(const QString &ASQLText, int AFieldIndex, const QString &ARowDelim);
  // Runs AJob on the tab's connection (connecting first when needed) and puts the text it gathered into
  // the emptied editor, followed by its error on a line of its own. Busy until the job has ended.
  void ExecuteConnectionJob(const TConnectionJob &AJob);
  bool QueryInProgress() const { return FQueryInProgress; }
  bool AbortingQuery() const { return FAbortingQuery; }
  TRunMode RunMode() const;
  void SetRunMode(TRunMode AMode);
  bool HideDeleteAllWarning() const { return FHideDeleteAllWarning; }
  // The text of the editor's status label (limit of data sets).
  QString StatusText() const;

  // --- the result panel ---
  TResultPanel *ResultPanel() const { return loBottom; }
  void ShowRSPanel();
  void HideRSPanel();
  void acShowHideRSExecute();
  int RSPanelHeight() const { return FRSPanelHeight; }
  void SetRSPanelHeight(int AHeight);  // as dragging the splitter does
  float BotPanelHeight() const { return FBotPanelHeight; }
  bool SplitterDisabled() const { return FSplitterDisabled; }
  void SetSplitterDisabled(bool AValue);
  // Asks Save / Discard / Cancel for unsaved edits of the result frames; true when the tab may close.
  // False with SavingBeforeClose() when Save was chosen: closeAfterSaveRequested follows once stored.
  bool CanClose();
  bool SavingBeforeClose() const { return FDropSavesLeft > 0; }
  // Saves and refreshes of result frames running (or queued) on the tab's worker. While any runs, the
  // tab runs no statement (the frames' tables are the worker's) and Stop cancels them.
  int EditJobsRunning() const { return FEditJobs; }
  // The copy settings of every result frame of the tab, now and later (see copyOptionsChanged).
  void SetCopyOptions(bool AWithHeaders, bool AWithRowNum);

  TKxMemo *MemoCode() const { return FMemo; }
  TActionContext *Actions() const { return FAL; }
  void UpdateActions();

  // --- the editor ---
  TEditorCommands *EditorCommands() const { return FCommands; }
  TCompletionPopup *CompletionPopup() const { return loCompletion; }
  TCompletionModel *CompletionModel() const { return FCompletion.get(); }
  TSqlChangeTracker *ChangeTracker() const { return FTracker; }
  // The local database whose tree the completion list reads (the data module's when there is one).
  void SetTreeDatabase(sqlite3 *ADb);
  // The theme's colours and the SQL font of the options; run again on every change of either (the
  // theme's two extra rules are replaced, never added twice).
  void ApplyEditorLook(bool ADark, const QString &AFontFamily, int AFontSize);
  // The keys that open the table list in the editor (none: a command of the window does it).
  void SetCompletionShortcut(const QKeySequence &AKeys);
  // Opens the table list at the caret when the editor has the focus; true when it is shown.
  bool ShowTablesCompletionList();
  // The position line below the editor ("Ln: ..." and "Length: ...").
  void UpdateMemoStatus();
  QString MemoPositionLine() const;
  QString MemoTotalLine() const;

 signals:
  // Tool tip 1 of the main window (other run options) is to be shown.
  void toolTipRequested(int AIndex);
  // A run ended (the tab is idle again).
  void runFinished();
  void statusTextChanged(const QString &AText);
  // "Query This Dataset..." of one of the tab's result frames.
  void intQueryRequested(qrv::TfraGridFrame *AFrame);
  // The user resized the completion list: the size every new list takes.
  void completionListSizeChanged(const QSize &ASize);
  // The Selection panel of one of the tab's result frames changed the copy settings.
  void copyOptionsChanged(bool AWithHeaders, bool AWithRowNum);
  // The edits saved before a tab close were saved: the tab may be closed now.
  void closeAfterSaveRequested();

 protected:
  void resizeEvent(QResizeEvent *AEvent) override;

 private:
  void CreateComponents();
  void CreateEditorParts();
  void Relayout();
  void SetQueryInProgress(bool AValue);
  void PrepareRun();
  bool ConfirmDeleteAll(const QStringList &AStatements);
  void StartRun(TRunRequest ARequest);
  void QueueConnect();
  void OnDatabaseChosen(int AIndex);
  void SetDatabaseBox(const QString &APath);
  void OnConnState(int AState, const QString &AHint);
  void OnStatementDone(const TStatementOutcomePtr &AOutcome);
  void ShowStatementResult(const TStatementOutcome &AOutcome);
  void ShowReturnData(const TStatementOutcome &AOutcome);
  void OnScriptLine(quint64 ARunId, const QString &ALine, bool AError);
  void OnRunEnded(quint64 ARunId, bool AAborted);
  void OnJobDone(quint64 ARunId, const QString &AError, const QString &AText);
  // The work of a result frame on the worker, and its end.
  bool RunEditWork(const TGridEdit::TConnectionWork &AWork, const TGridEdit::TThen &AThen, QString *AErr);
  void OnEditJobDone(quint64 AJobId, bool ARan, bool AAborted);
  // Save chosen before result frames go: every frame with edits saves; what was asked goes on when all
  // are saved.
  enum class TAfterSave { CloseFrame, Run, CloseTab };
  bool SaveBeforeDrop(TfraGridFrame *AFrame);
  void UpdateBusyLook();
  QString QueryRuntimeStats(const QString &AText, qint64 AMsecs);
  void SetStatusText(const QString &AText);
  void QueryTimerTick();

  const dal::ConnectionManager *FManager;
  AppSettings FSettings;

  // The worker and its thread.
  QThread *FThread = nullptr;
  TQueryWorker *FWorker = nullptr;
  std::shared_ptr<TQueryStop> FStop;

  // Components.
  QWidget *loEditorArea = nullptr;
  QWidget *loDBBar = nullptr;
  TDBStateIndicator *pbDBState = nullptr;
  QComboBox *cbDatabase = nullptr;
  QToolButton *sbExecute = nullptr;
  QToolButton *sbQueryPanel = nullptr;
  QFrame *pnSQLRunAs = nullptr;
  QRadioButton *rbNormal = nullptr, *rbBatch = nullptr, *rbScript = nullptr;
  QLineEdit *edQueryDelimiter = nullptr;
  TKxMemo *FMemo = nullptr;  // MemoCode
  TSqlGutter *pbGutter = nullptr;
  TSqlScrollMarks *FScrollMarks = nullptr;
  TSqlChangeTracker *FTracker = nullptr;
  std::unique_ptr<TCompletionModel> FCompletion;
  TCompletionPopup *loCompletion = nullptr;
  TEditorCommands *FCommands = nullptr;
  QToolButton *sbFRDialog = nullptr;
  QLabel *lbMemoCurrPos = nullptr;
  QLabel *lbMemoTotal = nullptr;
  QWidget *loQueryInProgress = nullptr;
  QLabel *lbQueryInProgress = nullptr;
  QLabel *lbSBMemoSimpleText = nullptr;
  QTimer *QueryTimer = nullptr;
  TClientSplitter *SplitterClient = nullptr;
  TResultPanel *loBottom = nullptr;
  TActionContext *FAL = nullptr;
  QAction *acExecuteSQL = nullptr, *acStopSQL = nullptr, *acShowHideRS = nullptr;

  // State.
  QString FDatabase;
  QString FBaseDriverID;
  QStringList FDBList;  // the window's database paths
  bool FSetDBInProgress = false;
  std::shared_ptr<TConnectGeneration> FGeneration = std::make_shared<TConnectGeneration>();
  QAction *miCopyDBPath = nullptr;
  std::function<dal::ConnectionPtr(QString *AError)> FLocalFactory;  // an in-memory tab's connection
  TDBConnState FDBConnState = dbcsConnecting;
  QString FDBStateHint;
  bool FQueryInProgress = false;
  qint64 FQueryStart = 0;
  bool FAbortingQuery = false;
  bool FHideDeleteAllWarning = false;
  quint64 FRunId = 0;
  TRunMode FRunMode = TRunMode::Normal;
  bool FRunHadError = false;
  int FEditJobs = 0;
  quint64 FEditJobId = 0;
  QHash<quint64, TGridEdit::TThen> FEditThen;
  TAfterSave FAfterSave = TAfterSave::CloseFrame;
  int FDropSavesLeft = 0;
  bool FDropSavesOk = true;
  int FScrollPos = 0;
  quint32 FQueryTextHash = 0;
  bool FHasStats = false;
  qint64 FQueryRTMin = 0, FQueryRTMax = 0;
  float FBotPanelHeight = 0;
  int FRSPanelHeight = 0;
  bool FSplitterDisabled = true;
  // ExecuteSQLReturnData
  bool FReturnData = false;
  int FReturnFieldIndex = -1;
  QString FReturnRowDelim;

  friend class TClientSplitter;
};

// The connection indicator: a filled circle, green connected, gold connecting, red disconnected.
class TDBStateIndicator : public QWidget {
  Q_OBJECT
 public:
  explicit TDBStateIndicator(QWidget *AParent);
  void SetState(TDBConnState AState);
  TDBConnState State() const { return FState; }

 signals:
  void clicked();

 protected:
  void paintEvent(QPaintEvent *AEvent) override;
  void mouseReleaseEvent(QMouseEvent *AEvent) override;

 private:
  TDBConnState FState = dbcsConnecting;
};

// The splitter above the result panel with its handle loHide: a click on the handle shows or hides the
// panel; dragging elsewhere changes the panel's height.
class TClientSplitter : public QWidget {
  Q_OBJECT
 public:
  explicit TClientSplitter(TfraSQLFrame *AFrame);

 protected:
  void paintEvent(QPaintEvent *AEvent) override;
  void mousePressEvent(QMouseEvent *AEvent) override;
  void mouseMoveEvent(QMouseEvent *AEvent) override;

 private:
  TfraSQLFrame *FFrame;
  QWidget *loHide;
  int FStartY = 0;
  int FStartHeight = 0;
};

}  // namespace qrv
