/*
 * Builds and runs a query tab: a database bar and SQL editor with gutter and status row on top, a
 * hand-placed client splitter, and the result panel loBottom below, all positioned by Relayout.
 * Statements and result-edit jobs run on a TQueryWorker that lives on its own thread. The frame
 * sends it work with queued invokeMethod calls and gets back statement outcomes, script lines, run
 * ends and edit-job ends through signals, dropping answers whose run id is not the current FRunId.
 * FQueryInProgress and FEditJobs together decide which controls are enabled, and the shared
 * TQueryStop cancels whichever of the two is running. Result edits that are not yet saved are
 * saved or dropped through SaveBeforeDrop before a run, a frame close or a tab close.
 */
#include "workspace/sqlframe.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <QScrollBar>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "core/actioncontext.h"
#include "core/apppaths.h"
#include "core/datamodule.h"
#include "core/scripttext.h"
#include "dal/dalutil.h"
#include "dal/drivertable.h"
#include "dal/scriptengine.h"
#include "editor/completionmodel.h"
#include "editor/completionpopup.h"
#include "editor/editorcommands.h"
#include "editor/findpanel.h"
#include "editor/sqlchangetracker.h"
#include "editor/sqleditorsetup.h"
#include "editor/sqlgutter.h"
#include "editor/sqlscrollmarks.h"
#include "library/kxhighlightoptions.h"
#include "library/htmltagutils.h"
#include "library/kxmemo.h"
#include "library/kxmessagedlg.h"
// The result frames' save and refresh.
#include "grid/gridedit.h"
#include "util/regex.h"

namespace qrv {

namespace {

// The height of the splitter between the editor and the results while it is enabled; Relayout uses
// 0 while it is disabled.
constexpr int kClientSplitterHeight = 4;

// The statement text as a hint: without leading blanks and control characters, at most 1000 characters.
QString HintText(const QString &AText) {
  // Every character up to and including 0x20 is skipped, so "\n  SELECT 1" becomes "SELECT 1".
  qsizetype i = 0;
  while (i < AText.size() && AText.at(i).unicode() <= 0x20) ++i;
  return AText.mid(i, 1000);
}

// Swallows every key press of the database box, so that arrow keys never change the tab's database.
class TKeyEater : public QObject {
 public:
  using QObject::QObject;
  // Only key events are swallowed; mouse events still pass, so the list can be opened and chosen
  // from with the mouse.
  bool eventFilter(QObject *, QEvent *AEvent) override {
    return AEvent->type() == QEvent::KeyPress || AEvent->type() == QEvent::KeyRelease;
  }
};

const Regex &DeleteAllPattern() {
  // Matches text that ends in "DELETE FROM <word>" followed only by blanks and semicolons, in any
  // letter case. A statement with a WHERE clause after the table name therefore does not match,
  // and capture 1 is the table name. The pattern is built once.
  static const Regex re(QStringLiteral("DELETE\\s+FROM\\s+(\\w+)\\s*;*$"), ReCaseless);
  return re;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------

TfraSQLFrame::TfraSQLFrame(const dal::ConnectionManager *AManager, const AppSettings &ASettings, QWidget *AParent)
    : QWidget(AParent), FManager(AManager), FSettings(ASettings), FStop(std::make_shared<TQueryStop>()) {
  setObjectName(QStringLiteral("fraSQL"));
  CreateComponents();

  // The thread has no parent; the destructor deletes it, or lets it delete itself when it is still
  // busy.
  FThread = new QThread;
  FThread->setObjectName(QStringLiteral("QueryWorker"));
  // The worker and the frame share one TQueryStop, so a stop asked on the window thread reaches a
  // statement running on the worker.
  FWorker = new TQueryWorker(FManager, FStop);
  FWorker->moveToThread(FThread);
  // The worker is deleted on its own thread once that thread's event loop has ended.
  connect(FThread, &QThread::finished, FWorker, &QObject::deleteLater);
  connect(FWorker, &TQueryWorker::connStateChanged, this, &TfraSQLFrame::OnConnState);
  connect(FWorker, &TQueryWorker::statementDone, this, &TfraSQLFrame::OnStatementDone);
  connect(FWorker, &TQueryWorker::scriptLine, this, &TfraSQLFrame::OnScriptLine);
  connect(FWorker, &TQueryWorker::runEnded, this, &TfraSQLFrame::OnRunEnded);
  connect(FWorker, &TQueryWorker::jobDone, this, &TfraSQLFrame::OnJobDone);
  connect(FWorker, &TQueryWorker::editJobDone, this, &TfraSQLFrame::OnEditJobDone);
  // The worker gets the same generation counter that QueueConnect advances for each connect it
  // queues.
  FWorker->SetGeneration(FGeneration);
  // A database reported by the worker is taken over the same way SetDatabase takes one, but no
  // connect is queued.
  connect(FWorker, &TQueryWorker::databaseChanged, this, [this](const QString &ADatabase) {
    FDatabase = ADatabase;
    FBaseDriverID = RDBMSNameToDriverID(SplitDatabasePath(ADatabase).rdbms);
    if (FCompletion) FCompletion->SetDatabasePath(ADatabase);
    SetDatabaseBox(ADatabase);
  });
  connect(FWorker, &TQueryWorker::shellExecRequested, this,
          [](const QString &ATarget) { QDesktopServices::openUrl(QUrl::fromUserInput(ATarget)); });
  FThread->start();

  // The panel's height from the settings, by default a quarter of the screen; a new tab shows no panel
  // until its first run.
  FBotPanelHeight = float(FSettings.tcrsHeight > 0 ? FSettings.tcrsHeight : PrimaryScreenHeight() / 4);
  // Height 0 means the result panel stays hidden until ShowRSPanel runs.
  FRSPanelHeight = 0;
  // The splitter is disabled, and so 0 high in Relayout, until the panel is first shown.
  SetSplitterDisabled(true);
  // Sets the idle look: the progress label is hidden, the timer is stopped and Execute is the
  // default action.
  SetQueryInProgress(false);
}

TfraSQLFrame::~TfraSQLFrame() {
  // The completion list reads the model this frame owns: it goes first.
  delete loCompletion;
  loCompletion = nullptr;
  // The running command is cancelled on the server; the worker ends by itself and frees itself.
  std::shared_ptr<TQueryStop> stop = FStop;
  // Stop may block while it talks to the server, so it runs on a pool thread. The lambda holds its
  // own shared_ptr, so the stop object outlives this frame.
  QThreadPool::globalInstance()->start([stop] { stop->Stop(); });
  FThread->quit();
  // If the thread ends within 5 seconds it is deleted here; otherwise it deletes itself when it
  // finishes.
  if (FThread->wait(5000)) {
    delete FThread;
  } else {
    QThread *t = FThread;
    QObject::connect(t, &QThread::finished, t, &QObject::deleteLater);
  }
}

void TfraSQLFrame::CreateComponents() {
  FAL = new TActionContext(this);

  loEditorArea = new QWidget(this);
  loEditorArea->setObjectName(QStringLiteral("loEditorArea"));
  auto *ev = new QVBoxLayout(loEditorArea);
  ev->setContentsMargins(0, 0, 0, 0);
  ev->setSpacing(0);

  loDBBar = new QWidget(loEditorArea);
  loDBBar->setObjectName(QStringLiteral("loDBBar"));
  auto *bar = new QHBoxLayout(loDBBar);
  bar->setContentsMargins(4, 2, 4, 2);
  pbDBState = new TDBStateIndicator(loDBBar);
  pbDBState->setObjectName(QStringLiteral("pbDBState"));
  bar->addWidget(pbDBState);
  cbDatabase = new QComboBox(loDBBar);
  cbDatabase->setObjectName(QStringLiteral("cbDatabase"));
  cbDatabase->setMinimumContentsLength(30);
  cbDatabase->setMaxVisibleItems(30);
  // No focus plus the key eater installed next means the database changes only through a mouse
  // choice, which fires activated.
  cbDatabase->setFocusPolicy(Qt::NoFocus);
  cbDatabase->installEventFilter(new TKeyEater(cbDatabase));
  cbDatabase->setContextMenuPolicy(Qt::CustomContextMenu);
  miCopyDBPath = new QAction(QStringLiteral("Copy Database Path"), cbDatabase);
  miCopyDBPath->setObjectName(QStringLiteral("miCopyDBPath"));
  miCopyDBPath->setToolTip(QStringLiteral("Copy the database path to use it in scripts"));
  connect(miCopyDBPath, &QAction::triggered, this,
          [this] { QApplication::clipboard()->setText(cbDatabase->currentIndex() >= 0 ? cbDatabase->currentText() : QString()); });
  connect(cbDatabase, &QWidget::customContextMenuRequested, this, [this](const QPoint &APos) {
    QMenu menu(cbDatabase);
    menu.addAction(miCopyDBPath);
    menu.exec(cbDatabase->mapToGlobal(APos));
  });
  // activated fires only for user choices; programmatic refills also run under a QSignalBlocker.
  connect(cbDatabase, &QComboBox::activated, this, &TfraSQLFrame::OnDatabaseChosen);
  bar->addWidget(cbDatabase, 1);
  sbQueryPanel = new QToolButton(loDBBar);
  sbQueryPanel->setObjectName(QStringLiteral("sbQueryPanel"));
  sbQueryPanel->setText(QStringLiteral("..."));
  sbQueryPanel->setToolTip(QStringLiteral("SQL execution options (press F1 for Help)"));
  bar->addWidget(sbQueryPanel);
  sbExecute = new QToolButton(loDBBar);
  sbExecute->setObjectName(QStringLiteral("sbExecute"));
  sbExecute->setToolTip(QStringLiteral("Run SQL code"));
  bar->addWidget(sbExecute);
  ev->addWidget(loDBBar);

  sbFRDialog = new QToolButton(loDBBar);
  sbFRDialog->setObjectName(QStringLiteral("sbFRDialog"));
  sbFRDialog->setText(QStringLiteral("Find"));
  sbFRDialog->setToolTip(QStringLiteral("Find and replace"));
  sbFRDialog->setFocusPolicy(Qt::NoFocus);
  bar->addWidget(sbFRDialog);

  auto *memoRow = new QHBoxLayout;
  memoRow->setContentsMargins(0, 0, 0, 0);
  memoRow->setSpacing(0);
  FMemo = new TKxMemo(loEditorArea);
  FMemo->setObjectName(QStringLiteral("MemoCode"));
  FMemo->setFont(QFont(FSettings.sqlFontFamily.isEmpty() ? DefaultSqlFontFamily() : FSettings.sqlFontFamily,
                       FSettings.sqlFontSize));
  pbGutter = new TSqlGutter(FMemo, loEditorArea);
  memoRow->addWidget(pbGutter);
  memoRow->addWidget(FMemo, 1);
  ev->addLayout(memoRow, 1);
  auto *statusRow = new QHBoxLayout;
  statusRow->setContentsMargins(4, 0, 4, 0);
  statusRow->setSpacing(16);
  lbSBMemoSimpleText = new QLabel(loEditorArea);
  lbSBMemoSimpleText->setObjectName(QStringLiteral("lbSBMemoSimpleText"));
  statusRow->addWidget(lbSBMemoSimpleText, 1);
  lbMemoCurrPos = new QLabel(loEditorArea);
  lbMemoCurrPos->setObjectName(QStringLiteral("lbMemoCurrPos"));
  statusRow->addWidget(lbMemoCurrPos);
  lbMemoTotal = new QLabel(loEditorArea);
  lbMemoTotal->setObjectName(QStringLiteral("lbMemoTotal"));
  statusRow->addWidget(lbMemoTotal);
  ev->addLayout(statusRow);

  // The progress label is a child of the editor, not part of a layout, and floats over its
  // lower-left corner; Relayout places it.
  loQueryInProgress = new QWidget(FMemo);
  loQueryInProgress->setObjectName(QStringLiteral("loQueryInProgress"));
  auto *pl = new QHBoxLayout(loQueryInProgress);
  pl->setContentsMargins(4, 2, 4, 2);
  lbQueryInProgress = new QLabel(QStringLiteral("Executing query:"), loQueryInProgress);
  lbQueryInProgress->setObjectName(QStringLiteral("lbQueryInProgress"));
  pl->addWidget(lbQueryInProgress);
  loQueryInProgress->hide();
  QueryTimer = new QTimer(this);
  QueryTimer->setObjectName(QStringLiteral("QueryTimer"));
  // The elapsed time on the label is refreshed every 900 ms.
  QueryTimer->setInterval(900);
  connect(QueryTimer, &QTimer::timeout, this, &TfraSQLFrame::QueryTimerTick);

  // The run-as panel is a child of the frame with no layout, so it floats over the editor;
  // sbQueryPanel shows and hides it.
  pnSQLRunAs = new QFrame(this);
  pnSQLRunAs->setObjectName(QStringLiteral("pnSQLRunAs"));
  pnSQLRunAs->setFrameShape(QFrame::StyledPanel);
  pnSQLRunAs->setAutoFillBackground(true);
  auto *rl = new QVBoxLayout(pnSQLRunAs);
  rl->addWidget(new QLabel(QStringLiteral("———————————— Run as: ———————————"), pnSQLRunAs));
  // The button group makes the three run modes exclusive.
  auto *group = new QButtonGroup(pnSQLRunAs);
  group->setObjectName(QStringLiteral("runas"));
  auto *normalRow = new QHBoxLayout;
  rbNormal = new QRadioButton(QStringLiteral("Separate queries split by"), pnSQLRunAs);
  rbNormal->setObjectName(QStringLiteral("rbNormal"));
  rbNormal->setToolTip(
      QStringLiteral("Queries run one by one (split by the delimiter). Datasets returned, data editing allowed"));
  rbNormal->setChecked(true);
  edQueryDelimiter = new QLineEdit(QStringLiteral(";"), pnSQLRunAs);
  edQueryDelimiter->setObjectName(QStringLiteral("edQueryDelimiter"));
  edQueryDelimiter->setPlaceholderText(QStringLiteral("Qry delimiter"));
  // The delimiter is passed on as typed; Batch ignores it and splits with an empty delimiter.
  edQueryDelimiter->setToolTip(QStringLiteral("Delimiter to be used to split queries (use \\n for line break)"));
  normalRow->addWidget(rbNormal);
  normalRow->addWidget(edQueryDelimiter);
  rl->addLayout(normalRow);
  rbBatch = new QRadioButton(QStringLiteral("Batch"), pnSQLRunAs);
  rbBatch->setObjectName(QStringLiteral("rbBatch"));
  rbBatch->setToolTip(QStringLiteral(
      "Use it to return multiple datasets (cursors) from a single query, SQL text is not being split by the "
      "delimiter. Saving edited data to the database's table is not allowed."));
  rl->addWidget(rbBatch);
  rbScript = new QRadioButton(QStringLiteral("Script"), pnSQLRunAs);
  rbScript->setObjectName(QStringLiteral("rbScript"));
  rbScript->setToolTip(QStringLiteral("Datasets are not returned, SQL text is not being split by the delimiter"));
  rl->addWidget(rbScript);
  group->addButton(rbNormal);
  group->addButton(rbBatch);
  group->addButton(rbScript);
  // The panel is sized now so that its width is known when it is placed next to the button.
  pnSQLRunAs->adjustSize();
  pnSQLRunAs->hide();
  connect(sbQueryPanel, &QToolButton::clicked, this, [this] {
    if (pnSQLRunAs->isVisible()) {
      pnSQLRunAs->hide();
      return;
    }
    const QPoint p = sbQueryPanel->mapTo(this, QPoint(0, 0));
    // x is clamped so the panel stays inside the frame. Example: frame width 500, panel width 200,
    // button at x 400: qMin(404, 300) gives 300.
    pnSQLRunAs->move(qMax(0, qMin(p.x() + 4, width() - pnSQLRunAs->width())), p.y() + sbQueryPanel->height() + 4);
    pnSQLRunAs->raise();
    pnSQLRunAs->show();
  });

  SplitterClient = new TClientSplitter(this);
  SplitterClient->setObjectName(QStringLiteral("SplitterClient"));
  loBottom = new TResultPanel(TGridFrameOptions::FromSettings(FSettings), this);
  // Choosing Save in the panel's question comes here; SaveBeforeDrop always returns false, so the
  // frames stay until the saves end.
  loBottom->SetSaveHandler([this](TfraGridFrame *AFrame) { return SaveBeforeDrop(AFrame); });
  // Closing the only frame goes through the toggle, which hides the panel while it is at least 10
  // high.
  connect(loBottom, &TResultPanel::hideRequested, this, &TfraSQLFrame::acShowHideRSExecute);

  acExecuteSQL = FAL->AddAction(QStringLiteral("acExecuteSQL"), {QKeySequence(Qt::Key_F5)}, [this] { ExecuteSQL(); });
  acExecuteSQL->setText(QStringLiteral("Execute"));
  acExecuteSQL->setToolTip(QStringLiteral("Run SQL text, splitting it by delimiter (semicolon by default)"));
  acStopSQL = FAL->AddAction(QStringLiteral("acStopSQL"), {}, [this] { StopSQL(); });
  acStopSQL->setText(QStringLiteral("Stop"));
  // Stop is enabled by UpdateActions only while a run or an edit job is going.
  acStopSQL->setEnabled(false);
  acShowHideRS = FAL->AddAction(QStringLiteral("acShowHideRS"), {QKeySequence(Qt::CTRL | Qt::Key_R)},
                                [this] { acShowHideRSExecute(); });
  FAL->SetFocusTarget(FMemo);
  sbExecute->setDefaultAction(acExecuteSQL);
  CreateEditorParts();

  connect(FMemo, &QPlainTextEdit::textChanged, this, &TfraSQLFrame::UpdateActions);
  connect(FMemo, &QPlainTextEdit::selectionChanged, this, &TfraSQLFrame::UpdateActions);
  // A click disconnects when connected and connects when disconnected; while connecting it does
  // nothing.
  connect(pbDBState, &TDBStateIndicator::clicked, this, [this] {
    if (FDBConnState == dbcsConnected)
      QMetaObject::invokeMethod(FWorker, [w = FWorker] { w->Disconnect(); }, Qt::QueuedConnection);
    else if (FDBConnState == dbcsDisconnected)
      QueueConnect();
  });
}

void TfraSQLFrame::CreateEditorParts() {
  // Colouring rules and word lists; a list that cannot be read only means no colouring of its words
  // (start-up creates both files).
  FMemo->SetUseSyntaxHighlight(true);
  // With no settings directory the word lists are not loaded.
  if (!SettingsDir().isEmpty()) InitSQLMemoHighlights(FMemo, SettingsDir());
  FTracker = new TSqlChangeTracker(FMemo);
  FScrollMarks = new TSqlScrollMarks(FMemo);

  // The completion model reads the data module's internal database when a data module exists.
  FCompletion = std::make_unique<TCompletionModel>(DM() ? DM()->fdcIntDB : nullptr);
  FCompletion->SetDatabasePath(FDatabase);
  // The stored list size is used only when both of its sides are positive.
  if (FSettings.completionListWidth > 0 && FSettings.completionListHeight > 0)
    TCompletionPopup::SetListSize(QSize(FSettings.completionListWidth, FSettings.completionListHeight));
  loCompletion = new TCompletionPopup(FMemo, FCompletion.get());
  connect(loCompletion, &TCompletionPopup::ListSizeChanged, this, &TfraSQLFrame::completionListSizeChanged);
  connect(loCompletion, &TCompletionPopup::CaretMoved, this, &TfraSQLFrame::UpdateMemoStatus);

  // The editor's commands live in the editor area's context: their keys (F3, Ctrl+F ...) work in the
  // editor and its find panel, never in a result grid, whose frame has keys of its own.
  FCommands = new TEditorCommands(FMemo, loEditorArea);
  FCommands->SetFindDialogButton(sbFRDialog);
  FCommands->SetCompletionPopup(loCompletion);
  // The find panel is looked up, and only renamed when it exists.
  if (TFindPanel *panel = FCommands->FindPanel()) panel->setObjectName(QStringLiteral("pnMemoCodeFind"));

  connect(FMemo, &QPlainTextEdit::cursorPositionChanged, this, &TfraSQLFrame::UpdateMemoStatus);
  connect(FMemo, &QPlainTextEdit::selectionChanged, this, &TfraSQLFrame::UpdateMemoStatus);
  connect(FMemo, &QPlainTextEdit::blockCountChanged, this, &TfraSQLFrame::UpdateMemoStatus);
  connect(FTracker, &TSqlChangeTracker::Changed, this, [this] {
    pbGutter->update();
    FScrollMarks->update();
  });
  ApplyEditorLook(FSettings.darkTheme, FSettings.sqlFontFamily, FSettings.sqlFontSize);
  UpdateMemoStatus();
}

// Nothing is forwarded while the completion model does not exist.
void TfraSQLFrame::SetTreeDatabase(sqlite3 *ADb) {
  if (FCompletion) FCompletion->SetTreeDatabase(ADb);
}

void TfraSQLFrame::ApplyEditorLook(bool ADark, const QString &AFontFamily, int AFontSize) {
  ApplySQLMemoTheme(FMemo, ADark);
  // An empty family falls back to the default family, and a size of 0 or less falls back to 14.
  const QFont font(AFontFamily.isEmpty() ? DefaultSqlFontFamily() : AFontFamily, AFontSize > 0 ? AFontSize : 14);
  // The font is set only when it differs, which avoids a needless relayout of the editor.
  if (FMemo->font() != font) FMemo->setFont(font);
  if (QWidget *list = loCompletion ? loCompletion->findChild<QWidget *>(QStringLiteral("grCompletion")) : nullptr)
    list->setFont(font);
  // Marks of a search are painted in the new found-text colour.
  if (FCommands && !FMemo->MatchColl().isEmpty()) FCommands->FindAllInMemo();
  // The gutter's width depends on the editor font, so it is recomputed here.
  pbGutter->UpdateWidth();
  pbGutter->update();
  FScrollMarks->update();
}

void TfraSQLFrame::SetCompletionShortcut(const QKeySequence &AKeys) {
  if (loCompletion) loCompletion->SetShowShortcut(AKeys);
}

bool TfraSQLFrame::ShowTablesCompletionList() {
  // The table list is shown only while the editor has focus; false otherwise.
  if (!loCompletion || !FMemo->hasFocus()) return false;
  return loCompletion->ShowTables();
}

QString TfraSQLFrame::MemoPositionLine() const { return lbMemoCurrPos->text(); }
QString TfraSQLFrame::MemoTotalLine() const { return lbMemoTotal->text(); }

void TfraSQLFrame::UpdateMemoStatus() {
  // Returns while the status labels do not exist yet.
  if (!lbMemoCurrPos) return;
  lbMemoCurrPos->setText(MemoPositionText(FMemo));
  lbMemoTotal->setText(MemoTotalText(FMemo));
}

// --- layout -----------------------------------------------------------------------------------------------

void TfraSQLFrame::resizeEvent(QResizeEvent *AEvent) {
  QWidget::resizeEvent(AEvent);
  // The panel never leaves the editor less than 32: it then gets half the frame.
  if (FRSPanelHeight > height() - 32) FRSPanelHeight = height() / 2;
  // Example: a frame 300 high with a panel of 290: 290 > 268, so the panel becomes 150 before the
  // layout.
  Relayout();
}

void TfraSQLFrame::Relayout() {
  const int w = width(), h = height();
  // Example: h 600, panel 150, splitter enabled: editor 446, splitter at 446 and 4 high, panel at
  // 450 and 150 high.
  const int panel = qBound(0, FRSPanelHeight, h);
  const int split = FSplitterDisabled ? 0 : kClientSplitterHeight;
  const int editor = qMax(0, h - panel - split);
  loEditorArea->setGeometry(0, 0, w, editor);
  SplitterClient->setGeometry(0, editor, w, split);
  SplitterClient->setEnabled(!FSplitterDisabled);
  loBottom->setGeometry(0, editor + split, w, panel);
  // A panel of height 0 is hidden, not merely squeezed.
  loBottom->setVisible(panel > 0);
  // While shown, the progress label sits at the editor's lower left with a 4 px margin.
  if (loQueryInProgress->isVisible()) {
    loQueryInProgress->adjustSize();
    loQueryInProgress->move(4, qMax(0, FMemo->height() - loQueryInProgress->height() - 4));
  }
}

void TfraSQLFrame::SetRSPanelHeight(int AHeight) {
  // Negative heights, from dragging the splitter past the bottom, become 0, which hides the panel.
  FRSPanelHeight = qMax(0, AHeight);
  Relayout();
}

void TfraSQLFrame::SetSplitterDisabled(bool AValue) {
  FSplitterDisabled = AValue;
  Relayout();
}

void TfraSQLFrame::ShowRSPanel() {
  // The remembered height, held to the frame so that the editor keeps at least 32.
  int hgt = int(FBotPanelHeight);
  // The limit applies only to frames taller than 64. Example: frame 400, remembered 390: 390 >
  // 368, so the panel opens at 200.
  if (height() > 64 && hgt > height() - 32) hgt = height() / 2;
  FRSPanelHeight = hgt;
  SetSplitterDisabled(false);
}

void TfraSQLFrame::HideRSPanel() {
  // A panel under 10 counts as hidden; leaving here keeps the remembered height from being
  // overwritten by a tiny one.
  if (FRSPanelHeight < 10) return;
  // The current height is remembered for the next ShowRSPanel; the splitter stays enabled.
  FBotPanelHeight = float(FRSPanelHeight);
  FRSPanelHeight = 0;
  Relayout();
}

void TfraSQLFrame::acShowHideRSExecute() {
  // Uses the same threshold of 10 as HideRSPanel.
  if (FRSPanelHeight < 10)
    ShowRSPanel();
  else
    HideRSPanel();
}

bool TfraSQLFrame::CanClose() {
  // SaveBeforeDrop reads FAfterSave when Save is chosen: CloseTab makes it emit
  // closeAfterSaveRequested once every save has ended. CloseFrame is restored afterwards because a
  // frame's own close button asks with that value in force.
  FAfterSave = TAfterSave::CloseTab;
  const bool may = loBottom->ConfirmDropEdits();
  FAfterSave = TAfterSave::CloseFrame;
  return may;
}

bool TfraSQLFrame::SaveBeforeDrop(TfraGridFrame *AFrame) {
  // The saves run on the worker; the frames stay until every one has ended, and what was asked (run,
  // close the frame, close the tab) goes on only when all changes reached the server.
  if (FDropSavesLeft > 0) return false;
  // Copied now because the caller resets FAfterSave as soon as ConfirmDropEdits returns.
  const TAfterSave after = FAfterSave;
  // A QPointer, because the frame may be freed before the saves end.
  const QPointer<TfraGridFrame> closing(AFrame);
  QList<TfraGridFrame *> saving;
  for (TfraGridFrame *f : loBottom->Frames())
    if (f->Query().updatesPending() && (after != TAfterSave::CloseFrame || f == AFrame)) saving.append(f);
  // The count is set before any save starts, and each saveFinished or immediate refusal lowers it.
  FDropSavesLeft = int(saving.size());
  FDropSavesOk = true;
  for (TfraGridFrame *f : saving) {
    connect(
        f->Edit(), &TGridEdit::saveFinished, this,
        [this, after, closing](bool AOk) {
          FDropSavesOk = FDropSavesOk && AOk;
          if (--FDropSavesLeft > 0) return;
          // The continuation runs only after the last answer, when every save succeeded and, for a
          // run or a tab close, no frame holds edits any more.
          if (!FDropSavesOk || (loBottom->HasPendingEdits() && after != TAfterSave::CloseFrame)) return;
          switch (after) {
            case TAfterSave::Run: ExecuteSQL(); break;
            case TAfterSave::CloseFrame:
              // The frame is closed again only if its edits are gone, so CloseFrame finds nothing
              // to ask about.
              if (closing && !closing->Query().updatesPending()) loBottom->CloseFrame(closing);
              break;
            case TAfterSave::CloseTab: emit closeAfterSaveRequested(); break;
          }
        },
        Qt::SingleShotConnection);
    if (!f->Edit()->SaveTable(false)) {
      // Refused at once (its table is busy): the others go on, what was asked does not.
      FDropSavesOk = false;
      // If every save is refused at once, the count reaches 0 here and nothing asked goes on.
      --FDropSavesLeft;
    }
  }
  // Always false: the frames stay for now, and the continuation above repeats what was asked.
  return false;
}

void TfraSQLFrame::SetCopyOptions(bool AWithHeaders, bool AWithRowNum) {
  // Stored in the frame's settings, so frames created later start with these options
  // (ShowStatementResult).
  FSettings.gridCopyWithHeaders = AWithHeaders;
  FSettings.gridCopyWithRowNum = AWithRowNum;
  for (TfraGridFrame *f : loBottom->Frames()) f->SetCopyOptions(AWithHeaders, AWithRowNum);
}

// --- database ---------------------------------------------------------------------------------------------

QString TfraSQLFrame::SetDatabase(const QString &AValue, bool ADoConnect, bool AConnectInSepThread) {
  FDatabase = AValue;
  if (FCompletion) FCompletion->SetDatabasePath(AValue);
  FBaseDriverID = RDBMSNameToDriverID(SplitDatabasePath(AValue).rdbms);
  SetDatabaseBox(AValue);
  // Without a connect, only the path, the completion model and the box change; the result is
  // always an empty string.
  if (!ADoConnect) return QString();
  // Both ways the connect is queued: the worker connects after what it is doing, and its answer comes
  // back through connStateChanged. A run started meanwhile runs on the new connection.
  Q_UNUSED(AConnectInSepThread);
  QueueConnect();
  return QString();
}

void TfraSQLFrame::SetDatabaseBox(const QString &APath) {
  // Blocking signals keeps the refill from firing activated and so from choosing a database.
  const QSignalBlocker block(cbDatabase);
  cbDatabase->clear();
  cbDatabase->addItems(FDBList);
  int index = DatabaseListIndex(FDBList, APath);
  // A path missing from the list is appended so the box still shows it; an empty path leaves the
  // box with no selection (index -1).
  if (index < 0 && !APath.isEmpty()) {
    cbDatabase->addItem(APath);
    index = cbDatabase->count() - 1;
  }
  cbDatabase->setCurrentIndex(index);
}

void TfraSQLFrame::UpdateDBList(const QStringList &AList, const QString &APath) {
  // A local tab's database is its own in-memory one, never in the tree: the list does not concern it.
  if (FLocalFactory) return;
  FDBList = AList;
  // Selection order: the given path, then the box's current text, then FDatabase.
  const QString select = !APath.isEmpty() ? APath : cbDatabase->currentIndex() >= 0 ? cbDatabase->currentText() : FDatabase;
  const QSignalBlocker block(cbDatabase);
  cbDatabase->clear();
  cbDatabase->addItems(FDBList);
  const int index = DatabaseListIndex(FDBList, select);
  cbDatabase->setCurrentIndex(index);
  // The database is gone from the tree: the connection closes on the worker, so after a running
  // statement has ended, never under it.
  if (index < 0 && !FDatabase.isEmpty() && FDBConnState != dbcsDisconnected)
    QMetaObject::invokeMethod(FWorker, [w = FWorker] { w->Disconnect(); }, Qt::QueuedConnection);
}

void TfraSQLFrame::OnDatabaseChosen(int AIndex) {
  // -1 means no item was chosen.
  if (AIndex < 0) return;
  const QString chosen = cbDatabase->itemText(AIndex);
  // When DatabaseChoiceNeedsConnect reports no connect is needed for this choice, the current
  // state, this returns.
  if (!DatabaseChoiceNeedsConnect(chosen, FDatabase, FDBConnState == dbcsDisconnected)) return;
  // The flag disables Execute while SetDatabase runs; SetDatabase only queues the connect, so the
  // flag is cleared right after.
  FSetDBInProgress = true;
  UpdateActions();
  SetDatabase(chosen, true, true);
  FSetDBInProgress = false;
  UpdateActions();
}

QString TfraSQLFrame::DBStateHint() const { return FDBStateHint; }

void TfraSQLFrame::SetLocalDatabase(const QString &AName,
                                   std::function<dal::ConnectionPtr(QString *AError)> AFactory) {
  // From now on UpdateDBList ignores the tree's list, and the box holds only this name.
  FLocalFactory = std::move(AFactory);
  FDatabase = AName;
  cbDatabase->clear();
  cbDatabase->addItem(AName);
  QueueConnect();
}

void TfraSQLFrame::QueueConnect() {
  // A local tab connects through its factory and name; no generation is advanced for it.
  if (FLocalFactory) {
    OnConnState(dbcsConnecting, QStringLiteral("Connecting..."));
    QMetaObject::invokeMethod(
        FWorker, [w = FWorker, f = FLocalFactory, name = FDatabase] { w->ConnectWith(f, name); },
        Qt::QueuedConnection);
    return;
  }
  // The indicator shows connecting at once; the worker's answer through connStateChanged replaces
  // it.
  OnConnState(dbcsConnecting, QStringLiteral("Connecting..."));
  const QString db = FDatabase;
  // Each connect to a tree database takes the next generation number.
  const quint64 generation = FGeneration->Next();
  QMetaObject::invokeMethod(FWorker, [w = FWorker, db, generation] { w->ConnectToDB(db, generation); },
                            Qt::QueuedConnection);
}

void TfraSQLFrame::OnConnState(int AState, const QString &AHint) {
  // The state comes from the worker as an int and is cast back to TDBConnState.
  FDBConnState = TDBConnState(AState);
  FDBStateHint = AHint;
  pbDBState->SetState(FDBConnState);
  pbDBState->setToolTip(AHint);
}

// --- running ----------------------------------------------------------------------------------------------

TRunMode TfraSQLFrame::RunMode() const {
  // Script is checked first, then Batch; Normal is the fallback and the initial choice.
  if (rbScript->isChecked()) return TRunMode::Script;
  if (rbBatch->isChecked()) return TRunMode::Batch;
  return TRunMode::Normal;
}

void TfraSQLFrame::SetRunMode(TRunMode AMode) {
  (AMode == TRunMode::Script ? rbScript : AMode == TRunMode::Batch ? rbBatch : rbNormal)->setChecked(true);
}

QString TfraSQLFrame::StatusText() const { return lbSBMemoSimpleText->text(); }

void TfraSQLFrame::SetStatusText(const QString &AText) {
  lbSBMemoSimpleText->setText(AText);
  emit statusTextChanged(AText);
}

void TfraSQLFrame::UpdateActions() {
  // Execute needs no run, no edit job, no database change in progress, and an editor that is not
  // blank. Stop is enabled during a run or an edit job until a stop has been asked.
  acExecuteSQL->setEnabled(!FQueryInProgress && FEditJobs == 0 && !FSetDBInProgress &&
                           !FMemo->IsBlank());
  acStopSQL->setEnabled((FQueryInProgress || FEditJobs > 0) && !FAbortingQuery);
}

void TfraSQLFrame::UpdateBusyLook() {
  if (FQueryInProgress) return;  // the run's look stays
  const bool busy = FEditJobs > 0;
  // While edit jobs run, the database box and the indicator are locked, and the run button becomes
  // Stop.
  cbDatabase->setEnabled(!busy);
  pbDBState->setEnabled(!busy);
  sbExecute->setDefaultAction(busy ? acStopSQL : acExecuteSQL);
  UpdateActions();
}

bool TfraSQLFrame::RunEditWork(const TGridEdit::TConnectionWork &AWork, const TGridEdit::TThen &AThen, QString *AErr) {
  // Result edits and a run never share the connection at the same time.
  if (FQueryInProgress) {
    if (AErr) *AErr = QStringLiteral("A query is running in this tab");
    return false;
  }
  // An empty work item is refused without a message.
  if (!AWork) return false;
  // Only the first job of a busy spell clears the stop flag, so a stop already asked is not undone
  // by a job joining later.
  if (FEditJobs == 0) {
    FStop->Clear();
    FAbortingQuery = false;
  }
  ++FEditJobs;
  // Ids only grow; FEditThen keeps each job's continuation until OnEditJobDone takes it.
  const quint64 id = ++FEditJobId;
  FEditThen.insert(id, AThen);
  const TEditJob job = [AWork](dal::Connection &AConn, const TFetchRows &AFetch) { AWork(AConn, AFetch); };
  QMetaObject::invokeMethod(FWorker, [w = FWorker, id, job] { w->RunEditJob(id, job); }, Qt::QueuedConnection);
  UpdateBusyLook();
  return true;
}

void TfraSQLFrame::OnEditJobDone(quint64 AJobId, bool ARan, bool AAborted) {
  // take removes the entry; an unknown id gives an empty continuation.
  const TGridEdit::TThen then = FEditThen.take(AJobId);
  if (FEditJobs > 0) --FEditJobs;
  // The abort flag is cleared only when the last job has ended.
  if (FEditJobs == 0) FAbortingQuery = false;
  UpdateBusyLook();
  if (!then) return;
  QString notRun;
  // The text says why the job did not run, cancelled or not connected; it stays empty when the job
  // ran.
  if (!ARan)
    notRun = AAborted ? dal::CancelledText() : QStringLiteral("The tab is not connected");
  // The frame that asked may be gone: the continuation checks that itself.
  then(notRun);
}

void TfraSQLFrame::SetQueryInProgress(bool AValue) {
  FQueryInProgress = AValue;
  // The start time is reset both ways; StartRun hands it to the worker as the run's start.
  FQueryStart = QDateTime::currentMSecsSinceEpoch();
  lbQueryInProgress->setText(QStringLiteral("Executing query: %1 sec.").arg(FormatProgressTime(0)));
  loQueryInProgress->setVisible(AValue);
  if (AValue)
    QueryTimer->start();
  else
    QueryTimer->stop();
  cbDatabase->setEnabled(!AValue);
  pbDBState->setEnabled(!AValue);
  pnSQLRunAs->setEnabled(!AValue);
  if (AValue) {
    if (loCompletion) loCompletion->HideList();
    pnSQLRunAs->hide();
    sbExecute->setDefaultAction(acStopSQL);
    // Starting a run hides the results; HideRSPanel remembers their height for ShowRSPanel.
    HideRSPanel();
  } else {
    sbExecute->setDefaultAction(acExecuteSQL);
  }
  Relayout();
  UpdateActions();
}

void TfraSQLFrame::QueryTimerTick() {
  // Elapsed time since SetQueryInProgress(true); after Stop the label reads "Interrupting".
  const QString t = FormatProgressTime(QDateTime::currentMSecsSinceEpoch() - FQueryStart);
  lbQueryInProgress->setText(FAbortingQuery ? QStringLiteral("Interrupting query: %1 sec.").arg(t)
                                            : QStringLiteral("Executing query: %1 sec.").arg(t));
}

void TfraSQLFrame::PrepareRun() {
  loBottom->ClearMessages();
  SetStatusText(QString());
  FRunHadError = false;
}

bool TfraSQLFrame::ConfirmDeleteAll(const QStringList &AStatements) {
  // Each matching statement asks separately until the user ticks the box. Example: "delete from
  // orders;" asks about orders. Any answer other than OK cancels the whole run.
  for (const QString &s : AStatements) {
    RegexMatch m;
    if (!DeleteAllPattern().match(s, &m)) continue;
    if (FHideDeleteAllWarning) continue;
    bool hide = false;
    const int r = ShowMessageDlg(
        FormatMarkup(QStringLiteral("Are you sure you want to delete ALL records from %s table?"), {m.captured(1)}),
        TKxMsgDlgType::Warning, TKxMsgDlgButtonSet::btsOkCancel, mrCancel, QString(),
        QStringLiteral("Don't show for this tab again"), &hide);
    if (r != mrOk) return false;
    // The tick is taken only after OK, so a Cancel does not hide later warnings.
    FHideDeleteAllWarning = hide;
  }
  return true;
}

void TfraSQLFrame::ExecuteSQL() {
  if (FQueryInProgress) return;
  if (FEditJobs > 0) {
    // The result frames' tables are the worker's until their save or refresh has ended.
    SetStatusText(QStringLiteral("A save or refresh of a result is running: wait for it or stop it"));
    return;
  }
  // Edits not yet saved in the result frames are never dropped silently; Save runs first and the
  // statements after it.
  FAfterSave = TAfterSave::Run;
  const bool mayDrop = loBottom->ConfirmDropEdits();
  FAfterSave = TAfterSave::CloseFrame;
  if (!mayDrop) return;
  PrepareRun();
  // The old result frames are freed before the new run, so frame indices start again.
  loBottom->DestroyRSComponents();

  QString text = FMemo->textCursor().selectedText();
  // selectedText marks line breaks with U+2029; they become '\n' so splitting sees real line
  // breaks.
  text.replace(QChar(0x2029), QLatin1Char('\n'));
  if (text.isEmpty()) text = FMemo->toPlainText();
  const QString rdbms = SplitDatabasePath(FDatabase).rdbms;
  const SqlDialect dialect = dal::SqlDialectOfDriver(RDBMSNameToDriverID(rdbms));

  TRunRequest req;
  req.mode = RunMode();
  FRunMode = req.mode;
  FReturnData = false;
  // Seconds become milliseconds, capped at INT_MAX. Example: 3000000 s would be 3000000000 ms,
  // above 2147483647, so INT_MAX is used.
  req.commandTimeoutMs = int(qMin<qint64>(qint64(FSettings.queryExecTO) * 1000, INT_MAX));
  // OnRunEnded puts the editor back at this scroll position.
  FScrollPos = FMemo->verticalScrollBar()->value();
  // A script is split with an empty delimiter, gets no DELETE warning, and starts even with no
  // statements.
  if (req.mode == TRunMode::Script) {
    req.statements = SplitCommandText(text, QString(), dialect);
    // No connect is queued when the script's first statement is a CONNECT command.
    if (FDBConnState == dbcsDisconnected &&
        !(!req.statements.isEmpty() && TextIsQRVCommand(req.statements.first(), dialect) &&
          QRVCommandIs(req.statements.first(), QStringLiteral("CONNECT"))))
      QueueConnect();
    SetQueryInProgress(true);
    StartRun(req);
    return;
  }
  const QString delim = req.mode == TRunMode::Batch ? QString() : edQueryDelimiter->text();
  req.statements = SplitCommandText(text, delim, dialect);
  // Nothing to run: no run starts, although the old frames and messages are already cleared.
  if (req.statements.isEmpty()) return;
  if (!ConfirmDeleteAll(req.statements)) return;
  const QString &first = req.statements.first();
  const bool firstIsConnect = TextIsQRVCommand(first, dialect) && QRVCommandIs(first, QStringLiteral("CONNECT"));
  if (!firstIsConnect && FDBConnState == dbcsDisconnected) QueueConnect();
  SetQueryInProgress(true);
  StartRun(req);
}

// The statements' output replaces the editor text; the field index and row delimiter are kept for
// ShowReturnData.
void TfraSQLFrame::ExecuteSQLReturnData(const QString &ASQLText, int AFieldIndex, const QString &ARowDelim) {
  if (FQueryInProgress || FEditJobs > 0) return;
  PrepareRun();
  FMemo->clear();
  const SqlDialect dialect = dal::SqlDialectOfDriver(RDBMSNameToDriverID(SplitDatabasePath(FDatabase).rdbms));
  TRunRequest req;
  req.mode = TRunMode::Normal;
  req.returnData = true;
  req.commandTimeoutMs = int(qMin<qint64>(qint64(FSettings.queryExecTO) * 1000, INT_MAX));
  // Split on CommandDelimiterMarker, not on the user's delimiter.
  req.statements = SplitCommandText(ASQLText, CommandDelimiterMarker(), dialect);
  if (req.statements.isEmpty()) return;
  FRunMode = req.mode;
  FReturnData = true;
  FReturnFieldIndex = AFieldIndex;
  FReturnRowDelim = ARowDelim;
  if (FDBConnState == dbcsDisconnected) QueueConnect();
  SetQueryInProgress(true);
  StartRun(req);
}

void TfraSQLFrame::ExecuteConnectionJob(const TConnectionJob &AJob) {
  if (FQueryInProgress || FEditJobs > 0 || !AJob) return;
  PrepareRun();
  FMemo->clear();
  FRunMode = TRunMode::Normal;
  FReturnData = true;  // the outcome goes to the editor, not to the result panel
  if (FDBConnState == dbcsDisconnected) QueueConnect();
  SetQueryInProgress(true);
  // A new run id makes answers from any earlier run stale.
  const quint64 runId = ++FRunId;
  FStop->Clear();
  FAbortingQuery = false;
  QMetaObject::invokeMethod(FWorker, [w = FWorker, runId, AJob] { w->RunJob(runId, AJob); }, Qt::QueuedConnection);
}

void TfraSQLFrame::OnJobDone(quint64 ARunId, const QString &AError, const QString &AText) {
  // Answers from an older run are ignored.
  if (ARunId != FRunId) return;
  QString text = AText;
  // CRLF becomes LF before the text goes into the editor; an error is appended after the text.
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  FMemo->setPlainText(text);
  if (!AError.isEmpty()) FMemo->appendPlainText(AError);
}

void TfraSQLFrame::StartRun(TRunRequest ARequest) {
  // The run id is given here; OnStatementDone, OnScriptLine and OnRunEnded drop answers that carry
  // another id.
  ARequest.runId = ++FRunId;
  // Callers call SetQueryInProgress(true) just before this, so FQueryStart is this run's start.
  ARequest.startMsecs = FQueryStart;
  FStop->Clear();
  FAbortingQuery = false;
  QMetaObject::invokeMethod(FWorker, [w = FWorker, ARequest] { w->Run(ARequest); }, Qt::QueuedConnection);
}

void TfraSQLFrame::StopSQL() {
  // Does nothing when idle or when a stop is already underway.
  if ((!FQueryInProgress && FEditJobs == 0) || FAbortingQuery) return;
  FAbortingQuery = true;
  UpdateActions();
  // The cancel goes to the server from a pool thread; the window thread does not wait for it.
  std::shared_ptr<TQueryStop> stop = FStop;
  QThreadPool::globalInstance()->start([stop] { stop->Stop(); });
}

void TfraSQLFrame::OnStatementDone(const TStatementOutcomePtr &AOutcome) {
  // Empty outcomes and outcomes of another run are dropped.
  if (!AOutcome || AOutcome->runId != FRunId) return;
  if (FReturnData)
    ShowReturnData(*AOutcome);
  else
    ShowStatementResult(*AOutcome);
}

QString TfraSQLFrame::QueryRuntimeStats(const QString &AText, qint64 AMsecs) {
  const quint32 hash = QueryTextHash(AText);
  // Min and Max are kept only while the same text, by hash, runs again. Example: runs of 120 then
  // 80 msec: the second gives Min 80, Max 120. New text resets and returns empty.
  if (FHasStats && hash == FQueryTextHash) {
    FQueryRTMin = qMin(FQueryRTMin, AMsecs);
    FQueryRTMax = qMax(FQueryRTMax, AMsecs);
    return QStringLiteral(" (Min: %1 msec. Max: %2 msec.)").arg(FormatRunTime(FQueryRTMin), FormatRunTime(FQueryRTMax));
  }
  FHasStats = true;
  FQueryTextHash = hash;
  FQueryRTMin = FQueryRTMax = AMsecs;
  return QString();
}

void TfraSQLFrame::ShowStatementResult(const TStatementOutcome &AOutcome) {
  if (!AOutcome.serverMessages.isEmpty()) {
    // Each server message goes into the messages after NormalizeErrorText, followed by a blank
    // line after the group.
    for (const QString &m : AOutcome.serverMessages) loBottom->AddMessage(NormalizeErrorText(m) + QLatin1Char('\n'));
    loBottom->AddMessage(QStringLiteral("\n"));
  }
  const bool batch = FRunMode == TRunMode::Batch;
  const QString limitText = QStringLiteral("The limit of %1 returned datasets has been exceeded").arg(kMaxResultSets);
  QString error = AOutcome.error;
  if (!error.isEmpty()) {
    loBottom->AddMessage(error.endsWith(QLatin1Char('\n')) ? error : error + QLatin1Char('\n'));
    FRunHadError = true;
    emit toolTipRequested(1);
  } else if (AOutcome.hasRows) {
    // Rows were reported but no result set came back, which means the limit was already reached.
    if (AOutcome.results.isEmpty()) SetStatusText(limitText);
    const QString runInfo = AOutcome.results.isEmpty()
                                ? QString()
                                : QStringLiteral("Query runtime: %1 msec.").arg(FormatRunTime(AOutcome.elapsedMs)) +
                                      QueryRuntimeStats(AOutcome.text, AOutcome.elapsedMs);
    // True for the last statement of the run.
    const bool lastStatement = AOutcome.index >= AOutcome.count - 1;
    for (int j = 0; j < AOutcome.results.size(); ++j) {
      const dal::RowSetPtr &rows = AOutcome.results.at(j);
      // Indices only grow within a run, even after frames are closed.
      const int idx = loBottom->NextIndex();
      TfraGridFrame *f = loBottom->CreateNewGrid(idx);
      connect(f, &TfraGridFrame::intQueryRequested, this, &TfraSQLFrame::intQueryRequested);
      f->SetCopyOptions(FSettings.gridCopyWithHeaders, FSettings.gridCopyWithRowNum);
      connect(f, &TfraGridFrame::copyOptionsChanged, this, [this](bool AWithHeaders, bool AWithRowNum) {
        SetCopyOptions(AWithHeaders, AWithRowNum);
        emit copyOptionsChanged(AWithHeaders, AWithRowNum);
      });
      f->ShowDataSet(rows, HintText(AOutcome.text), runInfo);
      // Save and Refresh of the result run on this tab's connection, on its worker; their answers come
      // back here.
      f->Edit()->SetSelectSql(AOutcome.text);
      f->Edit()->SetDriverId(AOutcome.driverId);
      f->Edit()->SetRunOnConnection(
          [this](const TGridEdit::TConnectionWork &AWork, const TGridEdit::TThen &AThen, QString *AErr) {
            return RunEditWork(AWork, AThen, AErr);
          });
      loBottom->AddMessage(QStringLiteral("%1 rows selected. ").arg(rows->rowCount()) + runInfo + QLatin1Char('\n'));
      // A splitter is added when another frame follows: a later set of this outcome, further sets
      // past the limit in Batch, or a later statement outside Batch. Example: second of three
      // Normal statements: moreLater is true. The frame without a splitter fills the page.
      const bool moreHere = j < AOutcome.results.size() - 1 || (batch && AOutcome.limitExceeded);
      const bool moreLater = !batch && !lastStatement;
      // No splitter is added once kMaxResultSets frames exist.
      if ((moreHere || moreLater) && loBottom->ResultSetsCount() < kMaxResultSets) loBottom->CreateNewSplitter(idx);
    }
    if (!AOutcome.results.isEmpty() && AOutcome.limitExceeded) SetStatusText(limitText);
    // An error while fetching a further result set is shown after the frames and counts as the
    // run's error.
    if (!AOutcome.nextResultError.isEmpty()) {
      error = AOutcome.nextResultError;
      loBottom->AddMessage(error + QLatin1Char('\n'));
      FRunHadError = true;
    }
  } else if (!AOutcome.isCommand) {
    // Statements without rows that are not commands report rows affected; a negative count shows
    // as 0.
    loBottom->AddMessage(QStringLiteral("%1 rows affected. Query runtime: %2 msec.\n")
                             .arg(qMax<qint64>(0, AOutcome.rowsAffected))
                             .arg(FormatRunTime(AOutcome.elapsedMs)));
  }
  // The panel is shown and laid out after every statement, not only at the end.
  ShowRSPanel();
  loBottom->AdjustRSGridHeights();
  // Once a statement of the run has failed, the messages stay in front.
  if (loBottom->ResultSetsCount() == 0 || !error.isEmpty() || FRunHadError)
    loBottom->SelectMessages();
  else
    loBottom->SelectDatasets();
  loBottom->SetTCRSTabsSize();
}

void TfraSQLFrame::ShowReturnData(const TStatementOutcome &AOutcome) {
  // Server messages still go into the result panel; the statement's error goes into the editor
  // instead.
  for (const QString &m : AOutcome.serverMessages) loBottom->AddMessage(NormalizeErrorText(m) + QLatin1Char('\n'));
  if (!AOutcome.error.isEmpty()) {
    FMemo->appendPlainText(AOutcome.error);
    return;
  }
  if (AOutcome.results.isEmpty()) return;
  // Only the first result set is used, and an empty set adds nothing.
  const dal::RowSet &rows = *AOutcome.results.first();
  if (rows.rowCount() == 0) return;
  int field = FReturnFieldIndex;
  // With no field given, the first field whose name matches "create " or "sql original" in any
  // case is used. It is remembered for the rest of the run; if none matches, the search repeats
  // for the next statement.
  if (field < 0) {
    static const Regex re(QStringLiteral("create |sql original"), ReCaseless);
    for (int i = 0; i < rows.fieldCount(); ++i)
      if (re.matches(rows.fields().at(size_t(i)).name)) {
        field = i;
        break;
      }
    FReturnFieldIndex = field;
  }
  if (field < 0 || field >= rows.fieldCount()) return;
  QStringList values;
  values.reserve(rows.rowCount());
  for (qsizetype r = 0; r < rows.rowCount(); ++r) values.append(rows.text(r, field));
  // Rows are joined with the delimiter, and each statement's output is appended as a new
  // paragraph.
  QString text = values.join(FReturnRowDelim);
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  FMemo->appendPlainText(text);
}

void TfraSQLFrame::OnScriptLine(quint64 ARunId, const QString &ALine, bool AError) {
  if (ARunId != FRunId) return;
  loBottom->AddMessage(ALine + QLatin1Char('\n'));
  // An error line raises the tool tip.
  if (AError) emit toolTipRequested(1);
}

void TfraSQLFrame::OnRunEnded(quint64 ARunId, bool AAborted) {
  if (ARunId != FRunId) return;
  // An aborted run always ends with the panel open on Messages.
  if (AAborted) {
    loBottom->AddMessage(QStringLiteral("Query execution aborted\n"));
    ShowRSPanel();
    loBottom->AdjustRSGridHeights();
    loBottom->SelectMessages();
    loBottom->SetTCRSTabsSize();
  } else if (FRunMode == TRunMode::Script && !FReturnData) {
    ShowRSPanel();
    loBottom->AdjustRSGridHeights();
    loBottom->SelectMessages();
    loBottom->SetTCRSTabsSize();
  }
  FReturnData = false;
  FAbortingQuery = false;
  SetQueryInProgress(false);
  // Puts the editor back where it was scrolled when the run started.
  FMemo->verticalScrollBar()->setValue(FScrollPos);
  emit runFinished();
}

// ---------------------------------------------------------------------------------------------------------

TDBStateIndicator::TDBStateIndicator(QWidget *AParent) : QWidget(AParent) {
  // A fixed 14 by 14 dot that can be clicked.
  setFixedSize(14, 14);
  setCursor(Qt::PointingHandCursor);
}

void TDBStateIndicator::SetState(TDBConnState AState) {
  FState = AState;
  update();
}

void TDBStateIndicator::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // One colour for connected, another for connecting, a third for any other state.
  const QColor c = FState == dbcsConnected    ? QColor(0xFF008000u)
                   : FState == dbcsConnecting ? QColor(0xFFFFD700u)
                                              : QColor(0xFFFF0000u);
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawEllipse(rect());
}

void TDBStateIndicator::mouseReleaseEvent(QMouseEvent *AEvent) {
  // A click counts only when the left button is released inside the dot.
  if (AEvent->button() == Qt::LeftButton && rect().contains(AEvent->position().toPoint())) emit clicked();
}

// ---------------------------------------------------------------------------------------------------------

TClientSplitter::TClientSplitter(TfraSQLFrame *AFrame) : QWidget(AFrame), FFrame(AFrame) {
  setCursor(Qt::SizeVerCursor);
  // The hide handle is a 20 px wide child centred on the splitter.
  loHide = new QWidget(this);
  loHide->setObjectName(QStringLiteral("loHide"));
  loHide->setCursor(Qt::PointingHandCursor);
  loHide->setToolTip(QStringLiteral("Click to hide or show datasets"));
  loHide->setAttribute(Qt::WA_TransparentForMouseEvents, false);
  loHide->installEventFilter(this);
}

void TClientSplitter::paintEvent(QPaintEvent *) {
  // The handle is placed on each paint: centred, at most 5 high. A disabled splitter draws no
  // line.
  loHide->setGeometry((width() - 20) / 2, 0, 20, qMin(5, height()));
  if (FFrame->SplitterDisabled()) return;
  QPainter p(this);
  p.setPen(palette().color(QPalette::WindowText));
  // A line at y 2 across the handle's width.
  p.drawLine(loHide->x(), 2, loHide->x() + loHide->width(), 2);
}

void TClientSplitter::mousePressEvent(QMouseEvent *AEvent) {
  FStartY = int(AEvent->globalPosition().y());
  FStartHeight = FFrame->RSPanelHeight();
  const QRect handle((width() - 20) / 2, 0, 20, height());
  // A press in the middle 20 px column toggles the panel, and FStartY -1 turns the move into no
  // drag. Example: width 400 gives the column 190 to 209.
  if (handle.contains(AEvent->position().toPoint())) {
    FFrame->acShowHideRSExecute();
    FStartY = -1;
  }
}

void TClientSplitter::mouseMoveEvent(QMouseEvent *AEvent) {
  if (FStartY < 0 || !(AEvent->buttons() & Qt::LeftButton)) return;
  // Moving up makes the panel taller. Example: start height 200, moved up 50, new height 250;
  // SetRSPanelHeight turns negative heights into 0.
  FFrame->SetRSPanelHeight(FStartHeight - (int(AEvent->globalPosition().y()) - FStartY));
}

}  // namespace qrv
