#pragma once
// TfraGridFrame: the result frame. It shows one data set returned by a query: a tool bar area above, the
// progress strip, three interchangeable views of the data (the table Grid, the single-record view
// grRecord and the flow-cells view pbGrid) and a status bar below, with the frame's commands (AL) and
// its two pop-up menus. Behind them sits a private in-memory SQLite connection (fdcLocal) on which the
// frame's data set is the table "fdmtQuery", for the copy, export and local query that read it (the
// search matches a snapshot of the rows itself, gridmatcher.h).
//
// One copy of the data: fdmtQuery is a memory table over the rows it is given (shared, never copied),
// and the local SQL table "fdmtQuery" is a virtual table over that memory table (rowid = load index).
// Painting, hints and width fitting read values by row through TMemTableGridModel and never move the
// table's current record; only a change of the current cell does.
//
// Columns: one per field, its header the field's name as the server gave it and its Fieldname the
// field's unique name (dal::UniqueFieldNames), so fields of equal names keep their own columns.
//
// It works standing alone (a preview, a test) or inside a query tab (UseInSQLFrame: the close button).
// What later parts add has its place here: the tool bar's panels go into loToolbarPanels; search, sort,
// copy, editing, export and the views' switches attach to the commands of AL, which are declared here
// and stay disabled until their work is attached; the search and column boxes hand their texts to
// SetCellSearch / SetColumnSearch, the Edit Table panel to SetShowWritableMarks, the Selection panel to
// SetRowSelectionMode; a left click on a header outside row-selection mode is headerClicked (the sort).
#include <QFont>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <thread>

#include "dal/localsql.h"
#include "dal/memtable.h"
#include "grid/gridframerenderer.h"
#include "grid/memtablegridmodel.h"
#include "library/kxgrid.h"
#include "library/kxgridstatusbar.h"

class QAction;
class QComboBox;
class QLineEdit;
class QLabel;
class QMenu;
class QPropertyAnimation;
class QToolButton;

namespace qrv {

class TActionContext;
class TGridEdit;
struct AppSettings;

enum TGridViewMode { gvmRegular, gvmRecord, gvmFlowCells };

// What a frame takes from the program's options when it is created.
struct TGridFrameOptions {
  QFont SqlFont;               // the grids' font
  bool CopyWithHeaders = true;  // GridCopyWithHeaders
  bool CopyWithRowNum = false;  // GridCopyWithRowNum
  TGridFrameOptions();          // the options' defaults
  static TGridFrameOptions FromSettings(const AppSettings &ASettings);
};

class TfraGridFrame : public QWidget {
  Q_OBJECT
 public:
  explicit TfraGridFrame(QWidget *AParent = nullptr, const TGridFrameOptions &AOptions = TGridFrameOptions());
  ~TfraGridFrame() override;

  // --- the data set ---
  // The memory table the frame shows (fdmtQuery); a caller fills it and then calls UpdateGrid and
  // ConnectLocal, or hands the rows to ShowDataSet, which does all of it.
  dal::MemTable &Query() { return *FQuery; }
  const dal::MemTable &Query() const { return *FQuery; }
  // The same table shared: work on another thread keeps it alive after the frame has let it go.
  std::shared_ptr<dal::MemTable> QueryShared() const { return FQuery; }
  // Shows a result: fdmtQuery becomes a second cursor over ARows (they are shared, not copied), the
  // hint area's tool tip the statement text; UpdateGrid; the local SQL connection opened with
  // fdmtQuery registered; ARunInfo in the status bar's simple text. False with AErr when the local SQL
  // connection could not be made (the grid shows the rows all the same).
  bool ShowDataSet(const dal::RowSetPtr &ARows, const QString &AStatementText, const QString &ARunInfo,
                   QString *AErr = nullptr);
  // Shows the data set of fdmtQuery: columns anew, row count, fitted widths, row 0 current, the status
  // bar's counts. A closed data set shows no columns and no rows.
  void UpdateGrid();
  // Refills the record view from Grid's current row.
  void UpdateRecordGrid();
  // Opens fdcLocal (in memory) and makes fdmtQuery one of its tables; a connection already open is
  // reused. False with AErr on failure.
  bool ConnectLocal(QString *AErr = nullptr);
  // The local SQL connection over the data set (open after ConnectLocal).
  dal::LocalSql &LocalSql() { return FLocal; }
  // Closes Grid's and grRecord's data sets and the local SQL connection; the grids show nothing.
  void CloseGridFrame();

  // The grid names of the data set's fields (one per field, see above) and the field a column shows
  // (-1 for none).
  QStringList FieldNames() const { return FModel->FieldNames(); }
  int FieldOfColumn(const TKxColumn *AColumn) const;

  // --- views and grids ---
  TKxGrid *Grid() const { return FGrid; }
  TKxGrid *RecordGrid() const { return grRecord; }
  // The grid the commands act on: grRecord in the record view, Grid otherwise.
  TKxGrid *CurrentGrid() const;
  TKxGridStatusBar *StatusBar() const { return FStatusBar; }
  TGridViewMode GridViewMode() const { return FGridViewMode; }
  // Shows the view: Grid in the tabular and flow-cells views, grRecord (refilled) in the record view,
  // pbGrid in the flow-cells view. Back from the record view, Grid's current column is the field that
  // was current there.
  void SetGridViewMode(TGridViewMode AMode);

  bool UseInSQLFrame() const { return FUseInSQLFrame; }
  void SetUseInSQLFrame(bool AValue);  // shows the close button
  bool ShowProgressBar() const { return FShowProgressBar; }
  void SetShowProgressBar(bool AValue);

  TGridFrameOptions Options() const { return FOptions; }
  // The copy settings as the program holds them now: the Selection panel's boxes follow, without
  // copyOptionsChanged.
  void SetCopyOptions(bool AWithHeaders, bool AWithRowNum);

  // --- selection (the rules themselves are the grid's) ---
  void DoResetSelection();
  bool SelectedAll() const;
  // Row-selection mode: clicks select rows and headers select columns (while the Selection panel is
  // expanded); otherwise clicks select cells and blocks and header clicks sort.
  bool RowSelectionMode() const { return FRowSelectionMode; }
  void SetRowSelectionMode(bool AValue);

  // --- what cells and headers show besides the values ---
  void SetCellSearch(const QString &AText, bool ACaseSensitive, bool AWholeWord, bool ARegularExpression);
  void SetColumnSearch(const QString &AText);
  void SetShowWritableMarks(bool AValue);
  bool ShowWritableMarks() const { return FShowWritableMarks; }
  // The theme's colours (the frame takes the current theme when it is created).
  void ApplyTheme(bool ADark);
  const TGridFrameRenderer &Renderer() const { return FRenderer; }

  // The hint of a cell of a grid of the frame: the value (leading blanks and control characters
  // removed, at most 1000 characters) when it is at least as wide as its column less 4; empty when it
  // fits, when there is no value or when the value cannot be read.
  QString CellHint(const TKxGrid *AGrid, int ACol, int ARow) const;
  // The hint shown last (empty: none).
  QString CurrentCellHint() const { return FCellHint; }

  // --- sort ---
  // One entry of the sort order: a grid field name (matched ignoring case, never as a part of another
  // name) and its direction, in priority order.
  struct TSortKey {
    QString Field;
    bool Desc = false;
    bool operator==(const TSortKey &) const = default;
  };
  const QList<TSortKey> &SortKeys() const { return FSortKeys; }
  // A left click on a header of Grid: without AMultiple the column alone orders the rows (ascending,
  // or descending when it was ascending); with it the column is added to the order ascending, or its
  // direction is flipped. The rows keep their current record; the match table is dropped. False with
  // a status text when the data set cannot be ordered so.
  bool SortByColumn(TKxColumn *AColumn, bool AMultiple);
  // The sort order written as the memory table takes it ("A:A;B:D").
  QString SortListText() const;

  // --- search and go-to ---
  struct TFindOptions {
    bool CaseSensitive = false;
    bool WholeWord = false;
    bool RegEx = false;
    bool WrapAround = true;
  };
  // Finds the next (previous) cell of Grid's data whose text holds AText, from the current cell, in the
  // shown order; the found cell becomes current (in the record view too, whose record follows). The
  // rows to visit come from the match table (gridmatcher.h), built once per search over a snapshot of
  // the rows and dropped on any change of the data, the order of rows or columns, or the search itself.
  // True when found; the status bar tells "Found" or "Not found". False at once while the match table
  // of a large result is being built: the find then runs when it is ready.
  bool FindNext(const QString &AText, const TFindOptions &AOptions);
  bool FindPrev(const QString &AText, const TFindOptions &AOptions);
  // Drops the match table (the next find builds it anew).
  void InvalidateFind();
  bool MatchTableOpen() const { return FFindOpen; }
  // A result of more than this many records gets its match table built on a worker: the window stays
  // responsive, a find asked meanwhile waits for it and runs when it is done (findFinished), and Esc or
  // CancelFind drops it.
  void SetBackgroundFindRows(qsizetype ARows) { FBackgroundFindRows = ARows; }
  bool MatchTableBuilding() const;
  void CancelFind();
  // How many times the match table was built (for tests and diagnostics).
  int MatchTableBuilds() const { return FFindBuilds; }
  // The next (previous) column of Grid whose field name holds AText, ignoring case, going round once.
  bool GoToColumn(const QString &AText, bool AForward);
  // Makes row ARowText (1-based) of the current grid current, in the current column.
  bool GoToRow(const QString &ARowText);
  // The boxes' histories, most recent first.
  QStringList FindHistory() const { return FFindHistory; }
  QStringList GoToColHistory() const { return FGoToColHistory; }
  QStringList GoToRowHistory() const { return FGoToRowHistory; }

  // --- column order and navigation (Grid) ---
  // Columns by their field names in a case-insensitive, locale-aware order; back in creation order.
  void OrderColsAlphabet();
  void OrderColsOriginal();
  // The navigator: Grid's first, previous, next and last row (the record view follows).
  void NavigateTo(int ARow);

  // --- flow cells view ---
  // One box of the flow cells view: where it is painted, its fill and its text.
  struct TFlowCell {
    QRect Box;
    QColor Color;
    QString Text;
  };
  // The boxes of the current record for a paint box of AWidth: "name = value" per column of Grid in
  // display order, laid out left to right and wrapped, each in the next of the eight colours.
  QList<TFlowCell> FlowCells(int AWidth) const;
  // The eight fills of the boxes (ArrFlowCellColors) of the theme.
  static QList<QColor> FlowCellColors(bool ADark);

  // --- tool bar panels ---
  // Expands (collapses) a panel of the tool bar by its toggle's name (sbSearchPanel, sbGoToPanel, ...):
  // its controls shown, its first box focused; collapsed, the current grid takes the focus.
  void SetPanelExpanded(const QString &AToggleName, bool AExpanded);
  bool PanelExpanded(const QString &AToggleName) const;
  // The search panel's toggles as a find takes them.
  TFindOptions FindOptions() const;

  // --- copy and editing (gridedit.h): the commands' work, the cell editor, save and refresh ---
  TGridEdit *Edit() const { return FEdit; }

  // --- commands ---
  // The frame's command table: every command of the frame by its name (acCopy, acFind, ...), its
  // shortcuts active while the focus is inside the frame.
  TActionContext *AL() const { return FAL; }
  QAction *Action(const QString &AName) const;
  // Enables or disables the commands after a change of focus, data or view.
  void UpdateActions();

 signals:
  // The close button was used; the owner removes the frame (whose destructor runs CloseGridFrame).
  void closeRequested();
  // The Selection panel's "Headers" or "Row #" changed the frame's copy settings.
  void copyOptionsChanged(bool AWithHeaders, bool AWithRowNum);
  // A find next or previous has ended (at once, or after the match table it waited for).
  void findFinished(bool AFound, const QString &AText);
  // A left click on a column header outside row-selection mode (the sort's).
  void headerClicked(qrv::TKxGrid *AGrid, qrv::TKxColumn *AColumn, Qt::KeyboardModifiers AModifiers);
  // "Query This Dataset...": the owner opens a local query tab over a copy of the frame's data set.
  void intQueryRequested(qrv::TfraGridFrame *AFrame);

 protected:
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override;
  void resizeEvent(QResizeEvent *AEvent) override;
  void showEvent(QShowEvent *AEvent) override;

 private:
  void CreateToolBar();
  void CreatePanels();
  void SearchChanged();
  // ceGoToCol's list: the field names of Grid's columns in display order.
  void FillGoToColList();
  void FindFromBox(bool AForward);
  void UpdatePanelActions();
  void CreateGrids();
  void CreateActions();
  void CreateMenus();
  void StyleGrid(TKxGrid *AGrid);
  void StartProgressAnimation();

  // Grid events, for both grids.
  void GridDrawColumnCell(TKxGrid *ASender, QPainter *ACanvas, TKxColumn *AColumn, const QRect &ABounds, int ARow,
                          const TCellVal &AValue, const QStyleOptionViewItem &AState);
  void GridDrawColumnHeader(TKxGrid *ASender, QPainter *ACanvas, TKxColumn *AColumn, const QRect &ABounds);
  void GridHeaderMouseDown(TKxGrid *ASender, TKxColumn *AColumn, Qt::MouseButton AButton,
                           Qt::KeyboardModifiers AModifiers, const QPoint &AGlobalPos);
  void GridSelectCell(TKxGrid *ASender, int ACol, int ARow, bool &ACanSelect);
  void GridSelChanged(TKxGrid *ASender);
  void GridCellHover(TKxGrid *ASender, int ACol, int ARow, const QPoint &AGlobalPos);
  void GridContextMenu(TKxGrid *ASender, bool AKeyboard, const QPoint &AGlobalPos);
  void GridMousePressed(TKxGrid *ASender);

  void acGridSelectAllExecute();
  void acResetSelectionExecute();
  void acFitColWidthsExecute();

  bool FindStep(const QString &AText, const TFindOptions &AOptions, bool AForward);
  bool FindWalk(const QString &AText, const TFindOptions &AOptions, bool AForward, bool &ADeferred);
  struct TMatchJob;
  void MatchBuildDone(const std::shared_ptr<TMatchJob> &AJob);
  std::vector<int> MatchFields() const;
  bool BuildMatchTable(const QString &AText, const TFindOptions &AOptions, QString *AErr);
  qint64 LookupMatch(qint64 ARecNo, bool AForward);
  QString FindSignature(const QString &AText, const TFindOptions &AOptions) const;
  bool CellMatches(int ACol, int ARow, const QString &AText, const TFindOptions &AOptions) const;
  void SelectFound(int ACol, int ARow);
  void ApplySortMarks();
  // A header click in the record view: its rows ordered by the column, as a click on Grid orders Grid.
  bool SortRecordGrid(TKxColumn *AColumn, bool AMultiple);
  // The record view's row showing Grid's column ACol, and back (they differ while it is sorted).
  int RecordRowOfColumn(int ACol) const;
  int ColumnOfRecordRow(int ARow) const;
  static QString SortOrderKey(const std::vector<dal::MemTable::SortKey> &AKeys);
  static void AddHistory(QStringList &AList, const QString &AText);

  TGridFrameOptions FOptions;
  TGridFrameRenderer FRenderer;

  // Sort and search.
  QList<TSortKey> FSortKeys;
  std::vector<dal::MemTable::SortKey> FRecordSortKeys;  // the record view's own order
  QList<QColor> ArrFlowCellColors;
  bool FFindOpen = false;           // FMatchIds holds the matching record numbers of FFindSignature
  QString FFindSignature;
  int FFindBuilds = 0;
  std::vector<qint64> FMatchIds;    // the matching record numbers in the shown order, ascending
  std::shared_ptr<TMatchJob> FFindJob;  // the build on the worker, while it runs
  std::thread FFindThread;
  qsizetype FBackgroundFindRows = 50000;
  int FPendingFind = 0;  // a find waiting for the build: 1 next, -1 previous
  QString FPendingText;
  TFindOptions FPendingOptions;
  QStringList FFindHistory, FGoToColHistory, FGoToRowHistory;

  // The data: the shown table, the record view's table, their models and the local SQL connection.
  std::shared_ptr<dal::MemTable> FQuery;   // fdmtQuery
  std::unique_ptr<dal::MemTable> FRecord;  // fdmtRecord
  TMemTableGridModel *FModel = nullptr;
  TMemTableGridModel *FRecordModel = nullptr;
  dal::LocalSql FLocal;                    // fdcLocal, with fdmtQuery registered (FDLocalSQL1)
  bool FLocalRegistered = false;

  // Components.
  QWidget *ToolBar = nullptr;
  QWidget *loToolbarPanels = nullptr;
  QComboBox *ceFind = nullptr;
  QComboBox *ceGoToCol = nullptr;
  QLineEdit *ceGoToRow = nullptr;
  QToolButton *sbFRSCaseSens = nullptr, *sbFRSWholeWord = nullptr, *sbFRSRegEx = nullptr,
              *sbFRSWrapAround = nullptr;
  QLabel *loToolbarHint = nullptr;
  QToolButton *sbCloseGridFrame = nullptr;
  QWidget *loPB = nullptr;
  QWidget *rectPB = nullptr;
  QPropertyAnimation *aniPB = nullptr;
  TKxGrid *FGrid = nullptr;  // Grid
  TKxGrid *grRecord = nullptr;
  QWidget *pbGrid = nullptr;
  TKxGridStatusBar *FStatusBar = nullptr;  // StatusBar
  QMenu *pmGrid = nullptr;
  QMenu *pmHeader = nullptr;
  TActionContext *FAL = nullptr;
  TGridEdit *FEdit = nullptr;

  // State.
  bool FUseInSQLFrame = false;
  bool FShowProgressBar = false;
  bool FRowSelectionMode = false;
  bool FShowWritableMarks = false;
  bool FSearchInProgress = false;
  int FFilling = 0;
  bool FFitOnShow = false;  // the widths were fitted before the frame was shown  // inside UpdateGrid or UpdateRecordGrid
  TGridViewMode FGridViewMode = gvmRegular;
  QString FCellHint;
};

}  // namespace qrv
