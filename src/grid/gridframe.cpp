/*
 * Shows a memory table (FQuery) in a TKxGrid through TMemTableGridModel, with two other views of
 * the current row: a record grid (grRecord, backed by the two-field table FRecord and rebuilt from
 * the current row) and a flow-cells panel (pbGrid) painted in eventFilter. The commands come from
 * kActions in a TActionContext. They are created disabled; UpdateActions enables the frame's own
 * commands, and TGridEdit handles the copy and editing ones. ShowDataSet puts new rows in,
 * UpdateGrid rebuilds the columns, and ConnectLocal registers the table with FLocal. Find keeps a
 * sorted list of matching record numbers, built on a worker thread for large results and keyed by
 * FindSignature, and walks cell by cell between those records. While FEdit is Busy, handlers that
 * would move the current record or reorder rows leave the table alone.
 */
#include "grid/gridframe.h"

#include <QAction>
#include <QCollator>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <cmath>
#include <sqlite3.h>

#include "core/actioncontext.h"
#include "core/settings.h"
#include "dal/applyupdates.h"
#include "dal/fieldtypes.h"
#include "dal/sqlite_functions.h"
#include "grid/gridexport.h"
#include "grid/gridimport.h"
#include "grid/gridedit.h"
#include "grid/gridmatcher.h"
#include "library/icons.h"
#include "library/kxgrid.h"
#include "library/kxgridheader.h"
#include "library/kxgridstatusbar.h"

namespace qrv {

namespace {

// The frame's commands: name, category, text, shortcut, hint.
struct TActionDef {
  const char *name;
  const char *category;
  const char *text;
  QKeySequence key;
  const char *hint;
};

// The actions are created in table order. An entry with an empty text gets no caption, but its
// hint still becomes the tool tip and status tip. Entries without a key get no shortcut.
const TActionDef kActions[] = {
    {"acGoToNextFoundGrid", "Search", "", QKeySequence(Qt::Key_F3), "Go to next found"},
    {"acGoToPrevFoundGrid", "Search", "", QKeySequence(Qt::SHIFT | Qt::Key_F3), "Go to previous found"},
    {"acImport", "Other", "Import...", QKeySequence(), "Import data"},
    {"acExport", "Other", "Export...", QKeySequence(), "Export data to a file"},
    {"acIntQuery", "Other", "Query This Dataset...", QKeySequence(), "Open the dataset in a separate tab"},
    {"acNewRecord", "EditTable", "", QKeySequence(Qt::CTRL | Qt::Key_I), "Append new record"},
    {"acDeleteRecord", "EditTable", "", QKeySequence(Qt::CTRL | Qt::Key_Delete),
     "Delete current record or selected records, if any"},
    {"acRefreshTable", "EditTable", "", QKeySequence(), "Re-fetch records from the database"},
    {"acUndoLastChange", "EditTable", "", QKeySequence(Qt::CTRL | Qt::Key_Z), "Undo last change"},
    {"acSaveTable", "EditTable", "", QKeySequence(), "Save changes to the table"},
    {"acPostRecord", "EditTable", "", QKeySequence(), "Post record"},
    {"acCopyColName", "Header", "Copy Column Name", QKeySequence(), ""},
    {"acOrderColsAlphabet", "Header", "Columns in Alphabetical Order", QKeySequence(),
     "Re-arrange columns in alphabetical order"},
    {"acOrderColsOriginal", "Header", "Restore Original Order", QKeySequence(), "Restore original column order"},
    {"acGoToNextCol", "GoTo", "", QKeySequence(), "Go to next found column"},
    {"acGoToPrevCol", "GoTo", "", QKeySequence(), "Go to previously found column"},
    {"acShowGoToPanel", "GoTo", "", QKeySequence(Qt::CTRL | Qt::Key_G), ""},
    {"acGoToRow", "GoTo", "", QKeySequence(), "Go to row number"},
    {"acResetSelection", "Other", "Reset Selection", QKeySequence(Qt::Key_Escape), ""},
    {"acGridSelectAll", "Selection", "Select All", QKeySequence(Qt::CTRL | Qt::Key_A), ""},
    {"acCopy", "Other", "Copy", QKeySequence(Qt::CTRL | Qt::Key_C), "Copy current cell or selected cells, if any"},
    {"acCopyRows", "Selection", "Copy Rows", QKeySequence(), "Copy selected rows"},
    {"acCopyCols", "Selection", "Copy Columns", QKeySequence(), "Copy selected columns"},
    {"acFitColWidths", "Other", "Fit Column Widths", QKeySequence(Qt::CTRL | Qt::Key_W), ""},
    {"acNavFirst", "Navigator", "", QKeySequence(), "Go to the first record"},
    {"acNavLast", "Navigator", "", QKeySequence(), "Go to the last record"},
    {"acNavNext", "Navigator", "", QKeySequence(), "Go to the next record"},
    {"acNavPrev", "Navigator", "", QKeySequence(), "Go to the previous record"},
    {"acFind", "Other", "Find...", QKeySequence(Qt::CTRL | Qt::Key_F), ""},
};

// The name under which ConnectLocal registers the memory table with FLocal.
const QString kLocalTable = QStringLiteral("fdmtQuery");

// Builds a field definition for the record view's two fields.
dal::FieldDef recordField(const char *AName, dal::FieldType AType, int ASize, bool AReadOnly) {
  dal::FieldDef f;
  f.name = QString::fromLatin1(AName);
  f.type = AType;
  f.size = ASize;
  f.readOnly = AReadOnly;
  return f;
}

// True when the focused widget is AWidget or lies inside it, so a grid whose cell editor has the
// focus still counts as focused.
bool hasFocusInside(const QWidget *AWidget) {
  for (const QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget())
    if (w == AWidget) return true;
  return false;
}

}  // namespace

// The defaults take the default font family and the size from a default-constructed AppSettings.
TGridFrameOptions::TGridFrameOptions() : SqlFont(DefaultSqlFontFamily(), AppSettings().sqlFontSize) {}

TGridFrameOptions TGridFrameOptions::FromSettings(const AppSettings &ASettings) {
  TGridFrameOptions o;
  // An empty family in the settings falls back to the default family.
  o.SqlFont = QFont(ASettings.sqlFontFamily.isEmpty() ? DefaultSqlFontFamily() : ASettings.sqlFontFamily,
                    ASettings.sqlFontSize);
  o.CopyWithHeaders = ASettings.gridCopyWithHeaders;
  o.CopyWithRowNum = ASettings.gridCopyWithRowNum;
  return o;
}

// --- creation --------------------------------------------------------------------------------------------

TfraGridFrame::TfraGridFrame(QWidget *AParent, const TGridFrameOptions &AOptions)
    : QWidget(AParent), FOptions(AOptions), FQuery(std::make_shared<dal::MemTable>()),
      FRecord(std::make_unique<dal::MemTable>()) {
  setObjectName(QStringLiteral("fraGridFrame"));
  FModel = new TMemTableGridModel(this);
  FModel->setObjectName(QStringLiteral("fdmtQueryModel"));
  // FQuery is shared, so a running save or refresh can keep the table after CloseGridFrame gives
  // the frame a new one.
  FModel->SetTable(FQuery.get());
  FRecordModel = new TMemTableGridModel(this);
  FRecordModel->setObjectName(QStringLiteral("fdmtRecordModel"));
  FRecordModel->SetTable(FRecord.get());

  auto *lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  CreateToolBar();
  CreateGrids();
  // The table grid, the record grid and the flow panel share stretch 1. Only one of them is shown
  // at a time (SetGridViewMode).
  lay->addWidget(ToolBar);
  lay->addWidget(loPB);
  lay->addWidget(FGrid, 1);
  lay->addWidget(grRecord, 1);
  lay->addWidget(pbGrid, 1);
  lay->addWidget(FStatusBar);
  // The actions exist before TGridEdit, which attaches work to the editing ones, and before the
  // menus, which are filled with them by name.
  CreateActions();
  FEdit = new TGridEdit(this);
  CreatePanels();
  CreateMenus();
  ApplyTheme(AppThemeIsDark());
  UpdateGrid();
  // Every focus change in the application updates the actions, because Select All and Reset
  // Selection depend on the grid having the focus.
  connect(qApp, &QApplication::focusChanged, this, [this] { UpdateActions(); });
}

TfraGridFrame::~TfraGridFrame() {
  // The grids outlive this body (they are children): they must no longer call back into the frame.
  for (TKxGrid *g : {FGrid, grRecord}) {
    g->OnDrawColumnCell = nullptr;
    g->OnDrawColumnHeader = nullptr;
    g->OnHeaderMouseDown = nullptr;
    g->OnSelectCell = nullptr;
    g->OnSelChanged = nullptr;
    g->OnCellHover = nullptr;
    g->removeEventFilter(this);
    g->viewport()->removeEventFilter(this);
  }
  // Removes the focusChanged connection so it cannot call UpdateActions on a frame being
  // destroyed.
  disconnect(qApp, nullptr, this, nullptr);
  CancelFind();
  // The join waits until the find worker has ended. The job it holds is its own, and a queued
  // MatchBuildDone for this frame is dropped once the frame is destroyed.
  if (FFindThread.joinable()) FFindThread.join();
  // If FEdit is busy, CloseGridFrame gives the frame an empty table and leaves the shared one to
  // the running work.
  CloseGridFrame();
  // The models let go of the tables before the members that own them are destroyed.
  FModel->SetTable(nullptr);
  FRecordModel->SetTable(nullptr);
}

void TfraGridFrame::CreateToolBar() {
  ToolBar = new QWidget(this);
  ToolBar->setObjectName(QStringLiteral("ToolBar"));
  ToolBar->setFixedHeight(34);
  auto *tl = new QHBoxLayout(ToolBar);
  tl->setContentsMargins(2, 1, 2, 1);
  tl->setSpacing(2);
  // The tool bar's panels are placed here.
  loToolbarPanels = new QWidget(ToolBar);
  loToolbarPanels->setObjectName(QStringLiteral("loToolbarPanels"));
  auto *pl = new QHBoxLayout(loToolbarPanels);
  pl->setContentsMargins(0, 0, 0, 0);
  pl->setSpacing(2);
  loToolbarHint = new QLabel(ToolBar);
  loToolbarHint->setObjectName(QStringLiteral("loToolbarHint"));
  loToolbarHint->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  sbCloseGridFrame = new QToolButton(ToolBar);
  sbCloseGridFrame->setObjectName(QStringLiteral("sbCloseGridFrame"));
  sbCloseGridFrame->setToolTip(QStringLiteral("Close dataset"));
  sbCloseGridFrame->setIcon(KxIcon(QStringLiteral("close")));
  sbCloseGridFrame->setAutoRaise(true);
  sbCloseGridFrame->setVisible(false);
  connect(sbCloseGridFrame, &QToolButton::clicked, this, [this] { emit closeRequested(); });
  tl->addWidget(loToolbarPanels);
  tl->addWidget(loToolbarHint, 1);
  tl->addWidget(sbCloseGridFrame);

  // The progress strip: a bar in the link colour that runs across the frame.
  loPB = new QWidget(this);
  loPB->setObjectName(QStringLiteral("loPB"));
  loPB->setFixedHeight(4);
  rectPB = new QWidget(loPB);
  rectPB->setObjectName(QStringLiteral("rectPB"));
  // The starting size is replaced by StartProgressAnimation, which sizes the bar to the strip.
  rectPB->setGeometry(0, 0, 160, 4);
  rectPB->setAutoFillBackground(true);
  QPalette p = rectPB->palette();
  p.setColor(QPalette::Window, QColor::fromRgba(kLinkColor));
  rectPB->setPalette(p);
  // The bar's position is animated over ten seconds, with a loop count of -1, so it repeats until
  // stopped.
  aniPB = new QPropertyAnimation(rectPB, "pos", this);
  aniPB->setDuration(10000);
  aniPB->setLoopCount(-1);
  loPB->setVisible(false);
}

void TfraGridFrame::CreateGrids() {
  FGrid = new TKxGrid(this);
  FGrid->setObjectName(QStringLiteral("Grid"));
  FGrid->SetDataModel(FModel);
  grRecord = new TKxGrid(this);
  grRecord->setObjectName(QStringLiteral("grRecord"));
  grRecord->SetDataModel(FRecordModel);
  grRecord->setVisible(false);
  pbGrid = new QWidget(this);
  pbGrid->setObjectName(QStringLiteral("pbGrid"));
  pbGrid->setFocusPolicy(Qt::StrongFocus);
  pbGrid->setVisible(false);
  // The frame's eventFilter paints the flow cells on pbGrid.
  pbGrid->installEventFilter(this);
  FStatusBar = new TKxGridStatusBar(this);
  FStatusBar->setObjectName(QStringLiteral("StatusBar"));

  // Both grids get the same style and handlers. The handlers tell the grids apart by ASender.
  for (TKxGrid *g : {FGrid, grRecord}) {
    StyleGrid(g);
    g->OnDrawColumnCell = [this](TKxGrid *s, QPainter *c, TKxColumn *col, const QRect &b, int r, const TCellVal &v,
                                 const QStyleOptionViewItem &st) { GridDrawColumnCell(s, c, col, b, r, v, st); };
    g->OnDrawColumnHeader = [this](TKxGrid *s, QPainter *c, TKxColumn *col, const QRect &b) {
      GridDrawColumnHeader(s, c, col, b);
    };
    g->OnHeaderMouseDown = [this](TKxGrid *s, TKxColumn *col, Qt::MouseButton b, Qt::KeyboardModifiers m,
                                  const QPoint &p) { GridHeaderMouseDown(s, col, b, m, p); };
    g->OnSelectCell = [this](TKxGrid *s, int c, int r, bool &can) { GridSelectCell(s, c, r, can); };
    g->OnSelChanged = [this](TKxGrid *s) { GridSelChanged(s); };
    g->installEventFilter(this);
    g->viewport()->installEventFilter(this);
  }
  // Only the table shows cell hints.
  FGrid->OnCellHover = [this](TKxGrid *s, int c, int r, const QPoint &p) { GridCellHover(s, c, r, p); };

  // The record view: one row per field of the table's current record.
  FRecord->createDataSet({recordField("Column", dal::FieldType::String, 128, true),
                          recordField("Value", dal::FieldType::WideMemo, 0, false)});
  // Reset lets the model pick up the two new fields before the columns are added.
  FRecordModel->Reset();
  TKxColumn *c = grRecord->AddColumn(QStringLiteral("Column"), QStringLiteral("Column"));
  c->SetWidth(150);
  c->SetReadOnly(true);
  grRecord->AddColumn(QStringLiteral("Value"), QStringLiteral("Value"))->SetWidth(300);
  // Values typed into the record view would not reach the data: its editor only shows the text, which
  // can still be selected and copied.
  grRecord->OnCreateCellEditor = [](TKxGrid *, TKxColumn *, int, QWidget *AParent) -> QWidget * {
    auto *e = new QLineEdit(AParent);
    e->setObjectName(QStringLiteral("edRecordValue"));
    e->setReadOnly(true);
    return e;
  };

  // The status bar follows Grid. SetGridViewMode detaches it in the record view, where
  // UpdateRecordGrid sets its counts.
  FStatusBar->Watch(FGrid);
}

void TfraGridFrame::StyleGrid(TKxGrid *AGrid) {
  AGrid->setFont(FOptions.SqlFont);
  AGrid->Header()->setFont(FOptions.SqlFont);
  const QFontMetrics fm(FOptions.SqlFont);
  // Rows are 1.2 times the font height, and at least 1: a font height of 15 gives 18.
  const int h = std::max(1, int(std::lround(fm.height() * 1.2)));
  AGrid->SetRowHeight(h);
  AGrid->Header()->setFixedHeight(h);
}

void TfraGridFrame::CreateActions() {
  FAL = new TActionContext(this);
  for (const TActionDef &d : kActions) {
    QList<QKeySequence> keys;
    if (!d.key.isEmpty()) keys << d.key;
    QAction *a = FAL->AddAction(QString::fromLatin1(d.name), keys, nullptr);
    a->setText(QString::fromLatin1(d.text));
    a->setToolTip(QString::fromLatin1(d.hint));
    a->setStatusTip(QString::fromLatin1(d.hint));
    // Each action keeps its category as the "category" property.
    a->setProperty("category", QString::fromLatin1(d.category));
    // Disabled until the work of the command is attached to it.
    a->setEnabled(false);
  }
  connect(Action(QStringLiteral("acGridSelectAll")), &QAction::triggered, this, [this] { acGridSelectAllExecute(); });
  connect(Action(QStringLiteral("acResetSelection")), &QAction::triggered, this, [this] { acResetSelectionExecute(); });
  connect(Action(QStringLiteral("acFitColWidths")), &QAction::triggered, this, [this] { acFitColWidthsExecute(); });
  connect(Action(QStringLiteral("acOrderColsAlphabet")), &QAction::triggered, this, [this] { OrderColsAlphabet(); });
  connect(Action(QStringLiteral("acOrderColsOriginal")), &QAction::triggered, this, [this] { OrderColsOriginal(); });
  connect(Action(QStringLiteral("acNavFirst")), &QAction::triggered, this, [this] { NavigateTo(0); });
  // NavigateTo ignores rows out of range: Prev on row 0 asks for -1 and does nothing.
  connect(Action(QStringLiteral("acNavPrev")), &QAction::triggered, this, [this] { NavigateTo(FGrid->Row() - 1); });
  connect(Action(QStringLiteral("acNavNext")), &QAction::triggered, this, [this] { NavigateTo(FGrid->Row() + 1); });
  connect(Action(QStringLiteral("acNavLast")), &QAction::triggered, this,
          [this] { NavigateTo(FGrid->RowCount() - 1); });
  connect(Action(QStringLiteral("acExport")), &QAction::triggered, this,
          [this] { ExportGridFrame(*this, DefaultExportUi(this)); });
  connect(Action(QStringLiteral("acImport")), &QAction::triggered, this,
          [this] { ImportIntoGridFrame(*this, DefaultImportUi(this)); });
  connect(Action(QStringLiteral("acIntQuery")), &QAction::triggered, this, [this] { emit intQueryRequested(this); });
}

void TfraGridFrame::CreateMenus() {
  pmGrid = new QMenu(this);
  pmGrid->setObjectName(QStringLiteral("pmGrid"));
  for (const char *n : {"acCopy", "acCopyRows", "acCopyCols", "acGridSelectAll", "acResetSelection", "-", "acFind",
                        "acFitColWidths", "-", "acIntQuery"}) {
    // A "-" entry becomes a separator.
    if (n[0] == '-') pmGrid->addSeparator();
    else pmGrid->addAction(Action(QString::fromLatin1(n)));
  }
  pmHeader = new QMenu(this);
  pmHeader->setObjectName(QStringLiteral("pmHeader"));
  for (const char *n : {"acCopyColName", "-", "acOrderColsAlphabet", "acOrderColsOriginal"}) {
    if (n[0] == '-') pmHeader->addSeparator();
    else pmHeader->addAction(Action(QString::fromLatin1(n)));
  }
}

QAction *TfraGridFrame::Action(const QString &AName) const { return FAL->action(AName); }

void TfraGridFrame::UpdateActions() {
  TKxGrid *g = CurrentGrid();
  // The selection commands need the focus on the current grid or on a child of it, such as its
  // cell editor.
  const bool gridFocused = g->hasFocus() || hasFocusInside(g);
  Action(QStringLiteral("acGridSelectAll"))->setEnabled(gridFocused);
  Action(QStringLiteral("acResetSelection"))->setEnabled(gridFocused);
  Action(QStringLiteral("acFitColWidths"))->setEnabled(g->RowCount() > 0);
  const bool tabularOpen = FQuery->active() && FGridViewMode == gvmRegular;
  Action(QStringLiteral("acExport"))->setEnabled(tabularOpen && g->RowCount() > 0);
  // Import is off while FEdit is busy, because the worker reads the table.
  Action(QStringLiteral("acImport"))->setEnabled(tabularOpen && !(FEdit && FEdit->Busy()));
  Action(QStringLiteral("acIntQuery"))->setEnabled(g->RowCount() > 0);
  const bool tabular = FGridViewMode == gvmRegular;
  Action(QStringLiteral("acOrderColsAlphabet"))->setEnabled(tabular);
  Action(QStringLiteral("acOrderColsOriginal"))->setEnabled(tabular);
  const bool open = FQuery->active();
  // Navigation always uses Grid's row, whatever the view. With 10 rows and row 9 current, Next and
  // Last are off; with no rows, last is -1 and every navigation command is off.
  const int row = FGrid->Row(), last = FGrid->RowCount() - 1;
  Action(QStringLiteral("acNavFirst"))->setEnabled(open && row > 0);
  Action(QStringLiteral("acNavPrev"))->setEnabled(open && row > 0);
  Action(QStringLiteral("acNavNext"))->setEnabled(open && row < last);
  Action(QStringLiteral("acNavLast"))->setEnabled(open && row < last);
  UpdatePanelActions();
  if (FEdit) FEdit->UpdateActions();
}

void TfraGridFrame::ApplyTheme(bool ADark) {
  FRenderer.SetBrushes(ThemeBrushesFor(ADark));
  // The flow view takes the eight theme colours; FlowCells draws nothing unless there are exactly
  // eight.
  ArrFlowCellColors = FlowCellColors(ADark);
  pbGrid->update();
  const TThemeBrushes &b = FRenderer.Brushes();
  for (TKxGrid *g : {FGrid, grRecord}) {
    g->SetTextColor(b.FTreeBrushText.color());
    g->Renderer().SetNullColor(b.FGrayBrush.color());
    g->Renderer().SetErrorColor(QColor::fromRgba(TGridFrameRenderer::ErrorColor));
    // Existing columns take the new text colour here; UpdateGrid gives the same colour to the
    // columns it makes.
    for (int i = 0; i < g->ColumnCount(); ++i) g->GetColumn(i)->SetFontColor(b.FTreeBrushText.color());
    QPalette p = g->palette();
    p.setColor(QPalette::Base, b.FTreeBrushBG.color());
    p.setColor(QPalette::AlternateBase, b.FTreeBrushBGAlt.color());
    g->setPalette(p);
    g->Invalidate();
  }
}

// --- the data set ----------------------------------------------------------------------------------------

bool TfraGridFrame::ShowDataSet(const dal::RowSetPtr &ARows, const QString &AStatementText, const QString &ARunInfo,
                                QString *AErr) {
  // The rows are set before UpdateGrid so that the columns are built from the new fields.
  FQuery->setRows(ARows);
  loToolbarHint->setToolTip(AStatementText);
  UpdateGrid();
  // A failed registration is reported through AErr and the return value, but the new rows stay
  // shown.
  const bool ok = ConnectLocal(AErr);
  FStatusBar->SetSimpleText(ARunInfo);
  return ok;
}

void TfraGridFrame::UpdateGrid() {
  // The match table refers to the old rows and columns, so it is dropped.
  InvalidateFind();
  // While FFilling is above zero, GridSelectCell does not move the focus to the grid.
  ++FFilling;
  FGrid->BeginUpdate();
  FModel->Reset();
  // No rows, no columns, no selection; then the new rows in one step.
  FGrid->ResetGrid(FModel->rowCount());
  FStatusBar->SetFieldType(QString());
  if (FQuery->active()) {
    const QStringList names = FModel->FieldNames();
    const QColor text = FRenderer.Brushes().FTreeBrushText.color();
    for (int i = 0; i < FQuery->fieldCount(); ++i) {
      const dal::FieldDef &f = FQuery->fields()[i];
      TKxColumn *c = FGrid->AddColumn(f.name, names.value(i));
      c->SetWidth(80);
      c->SetEnabled(true);
      // Types that IsRightAlignedType picks are aligned to the trailing edge, and all others to
      // the leading edge.
      c->SetHorzAlign(dal::IsRightAlignedType(f.type) ? taTrailing : taLeading);
      c->SetReadOnly(false);
      c->SetVisible(true);
      c->SetFontColor(text);
    }
    // Widths are capped at the grid's width: let a frame not shown yet lay out its grid first, and fit
    // again once it is shown.
    if (!isVisible() && layout()) {
      layout()->invalidate();
      layout()->activate();
      FFitOnShow = true;
    }
    // A data set without a sort order drops the frame's sort keys, so ApplySortMarks clears every
    // header mark.
    if (FQuery->sortOrder().empty()) FSortKeys.clear();
    ApplySortMarks();
    FGrid->AdjustColWidthsByVisibleRows();
    // The first cell becomes current only when there are both rows and columns.
    if (FGrid->RowCount() > 0 && FGrid->ColumnCount() > 0) {
      FGrid->SelectCell(0, 0);
      FGrid->ScrollToCurrent();
    }
  }
  FStatusBar->SetRowCount(FGrid->RowCount());
  FStatusBar->SetFieldCount(FGrid->ColumnCount());
  FillGoToColList();
  FGrid->EndUpdate();
  // The record view or the flow panel follows the new rows.
  if (FGridViewMode == gvmRecord) UpdateRecordGrid();
  else if (FGridViewMode == gvmFlowCells) pbGrid->update();
  --FFilling;
  UpdateActions();
}

void TfraGridFrame::UpdateRecordGrid() {
  ++FFilling;
  grRecord->BeginUpdate();
  grRecord->Clear();
  // A new row set is built each time, with one row per column of Grid in display order, holding
  // the column's header and its value in the current row.
  auto rows = std::make_shared<dal::RowSet>(FRecord->fields());
  if (FQuery->active()) {
    const int r = FGrid->Row();
    for (int i = 0; i < FGrid->ColumnCount(); ++i) {
      const TKxColumn *c = FGrid->GetColumn(i);
      rows->appendText(0, c->Header());
      const int field = FieldOfColumn(c);
      // When there is no current row (-1) or the column has no field, the value is NULL.
      const TCellVal v = r >= 0 && field >= 0 ? FModel->CellVal(r, field) : TCellVal();
      if (r < 0 || field < 0 || v.IsNull) rows->appendNull(1);
      else rows->appendText(1, v.Value);
      rows->endRow();
    }
  }
  FRecord->setRows(rows);
  // The record view's own sort is applied again to each record that is shown.
  if (!FRecordSortKeys.empty()) FRecord->setSortOrder(FRecordSortKeys);
  FRecordModel->Reset();
  grRecord->SetRowCount(FRecordModel->rowCount());
  if (grRecord->RowCount() > 0) {
    // Grid's current column, clamped to the record rows (-1 becomes 0), is mapped to its shown
    // row.
    grRecord->SelectCell(0, RecordRowOfColumn(std::clamp(FGrid->Col(), 0, grRecord->RowCount() - 1)));
    grRecord->ScrollToCurrent();
  }
  if (FGridViewMode == gvmRecord) {
    // In the record view the status bar shows Grid's record and the field of the current record
    // row, both 1-based.
    FStatusBar->SetRowCount(FGrid->RowCount());
    FStatusBar->SetRow(FGrid->Row() + 1);
    FStatusBar->SetFieldCount(FGrid->ColumnCount());
    FStatusBar->SetField(ColumnOfRecordRow(grRecord->Row()) + 1);
  }
  grRecord->EndUpdate();
  --FFilling;
}

bool TfraGridFrame::ConnectLocal(QString *AErr) {
  if (!FQuery->active()) {
    if (AErr) *AErr = QStringLiteral("The data set is not open");
    return false;
  }
  // FLocal is opened once, and each data set is registered again under kLocalTable.
  // FLocalRegistered is false when the registration fails.
  if (!FLocal.isOpen() && !FLocal.open(AErr)) return false;
  FLocalRegistered = FLocal.registerTable(kLocalTable, *FQuery, AErr);
  return FLocalRegistered;
}

void TfraGridFrame::CloseGridFrame() {
  InvalidateFind();
  FSortKeys.clear();
  FLocal.close();
  if (FEdit && FEdit->Busy()) {
    // A save or refresh still reads the table on the tab's worker: it keeps the table; the frame takes
    // an empty one.
    FQuery = std::make_shared<dal::MemTable>();
    FModel->SetTable(FQuery.get());
  } else {
    // When no work holds the table, it is closed in place and the frame keeps the same object.
    FQuery->close();
  }
  FRecord->close();
  FLocalRegistered = false;
  FModel->Reset();
  FRecordModel->Reset();
  FGrid->Clear();
  grRecord->Clear();
}

int TfraGridFrame::FieldOfColumn(const TKxColumn *AColumn) const {
  // Returns -1 for a null column or a column without a field name.
  if (!AColumn || AColumn->Fieldname().isEmpty()) return -1;
  // Columns of the record grid are resolved against the record table, not the data set.
  if (AColumn->Grid() == grRecord) return FRecordModel->FieldIndex(AColumn->Fieldname());
  return FModel->FieldIndex(AColumn->Fieldname());
}

// --- views and state -------------------------------------------------------------------------------------

TKxGrid *TfraGridFrame::CurrentGrid() const { return FGridViewMode == gvmRecord ? grRecord : FGrid; }

void TfraGridFrame::SetGridViewMode(TGridViewMode AMode) {
  const TGridViewMode prev = FGridViewMode;
  FGridViewMode = AMode;
  // The view that comes is shown first and takes the focus of the one that goes: a focused item view
  // that is hidden passes the focus on as Tab would, moving its current cell.
  QWidget *views[] = {FGrid, grRecord, pbGrid};
  QWidget *shown = views[AMode == gvmRecord ? 1 : AMode == gvmFlowCells ? 2 : 0];
  shown->setVisible(true);
  // The new view takes the focus only when an outgoing view had it.
  for (QWidget *v : views)
    if (v != shown && (v->hasFocus() || v->isAncestorOf(QApplication::focusWidget()))) shown->setFocus();
  for (QWidget *v : views)
    if (v != shown) v->setVisible(false);
  if (AMode == gvmRecord) {
    FStatusBar->Watch(nullptr);
    UpdateRecordGrid();
  } else {
    // When leaving the record view, Grid's current column becomes the one whose record row was
    // current, and the row stays (0 when there was none).
    if (prev == gvmRecord && grRecord->Row() >= 0 && FGrid->RowCount() > 0) {
      FGrid->SelectCell(ColumnOfRecordRow(grRecord->Row()), std::max(0, FGrid->Row()));
      FGrid->ScrollToCurrent();
    }
    FStatusBar->Watch(FGrid);
    if (AMode == gvmFlowCells) pbGrid->update();
  }
  UpdateActions();
}

void TfraGridFrame::SetUseInSQLFrame(bool AValue) {
  FUseInSQLFrame = AValue;
  // The close button is shown only in this use, and clicking it emits closeRequested.
  sbCloseGridFrame->setVisible(AValue);
}

void TfraGridFrame::SetShowProgressBar(bool AValue) {
  FShowProgressBar = AValue;
  loPB->setVisible(AValue);
  if (AValue) {
    // The animation is restarted so that the bar fits the strip's current width.
    StartProgressAnimation();
  } else {
    aniPB->stop();
  }
  ToolBar->update();
}

void TfraGridFrame::StartProgressAnimation() {
  // The bar is as wide as the strip and slides from -w to w, entering at the left and leaving at
  // the right.
  const int w = std::max(1, loPB->width());
  rectPB->resize(w, loPB->height());
  aniPB->stop();
  aniPB->setStartValue(QPoint(-w, 0));
  aniPB->setEndValue(QPoint(w, 0));
  aniPB->start();
}

void TfraGridFrame::showEvent(QShowEvent *AEvent) {
  QWidget::showEvent(AEvent);
  // The fit that UpdateGrid put off while the frame was hidden is done once, now that the grid has
  // its real width.
  if (FFitOnShow) {
    FFitOnShow = false;
    FGrid->AdjustColWidthsByVisibleRows();
  }
}

void TfraGridFrame::resizeEvent(QResizeEvent *AEvent) {
  QWidget::resizeEvent(AEvent);
  // The bar is resized and restarted to match the new width.
  if (FShowProgressBar) StartProgressAnimation();
}

void TfraGridFrame::DoResetSelection() { CurrentGrid()->DoResetSelection(); }

bool TfraGridFrame::SelectedAll() const { return CurrentGrid()->SelectedAll(); }

void TfraGridFrame::SetRowSelectionMode(bool AValue) {
  FRowSelectionMode = AValue;
  FGrid->SetRowSelectionMode(AValue);
  grRecord->SetRowSelectionMode(AValue);
}

void TfraGridFrame::SetCellSearch(const QString &AText, bool ACaseSensitive, bool AWholeWord, bool ARegularExpression) {
  // The renderer highlights cells that match the text. Both grids are repainted.
  FRenderer.SetCellSearch(AText, ACaseSensitive, AWholeWord, ARegularExpression);
  FGrid->Invalidate();
  grRecord->Invalidate();
}

void TfraGridFrame::SetColumnSearch(const QString &AText) {
  FRenderer.SetColumnSearch(AText);
  FGrid->Invalidate();
  grRecord->Invalidate();
}

void TfraGridFrame::SetShowWritableMarks(bool AValue) {
  FShowWritableMarks = AValue;
  // The writable marks are drawn by the header painter through THeaderMarks.
  FGrid->Invalidate();
  grRecord->Invalidate();
}

// --- cells, headers and hints ----------------------------------------------------------------------------

void TfraGridFrame::GridDrawColumnCell(TKxGrid *ASender, QPainter *ACanvas, TKxColumn *AColumn, const QRect &ABounds,
                                       int ARow, const TCellVal &AValue, const QStyleOptionViewItem &AState) {
  // The renderer is told whether the painted cell is on the grid's current row, and whether it is
  // the current cell.
  const bool currentRow = ASender->Row() == ARow;
  const bool currentCell = currentRow && ASender->Col() == AColumn->Index();
  FRenderer.DrawCell(ASender, ACanvas, AColumn, AState.rect, ABounds, ARow, AValue, currentRow, currentCell,
                     AState.state & QStyle::State_Selected, !ToolBar->isHidden());
}

void TfraGridFrame::GridDrawColumnHeader(TKxGrid *ASender, QPainter *ACanvas, TKxColumn *AColumn, const QRect &ABounds) {
  // The read-only mark and the sort marks come from the table behind the grid that is painting.
  const dal::MemTable &table = ASender == grRecord ? *FRecord : *FQuery;
  TGridFrameRenderer::THeaderMarks marks;
  marks.WritableMark = FShowWritableMarks;
  const int field = FieldOfColumn(AColumn);
  marks.ReadOnly = field >= 0 && table.active() && table.fields()[field].readOnly;
  // The sort index is drawn only when more than one key sorts the table.
  marks.ShowSortIndex = table.active() && table.sortOrder().size() > 1;
  FRenderer.DrawHeader(ASender, ACanvas, AColumn, ABounds, marks);
}

void TfraGridFrame::GridHeaderMouseDown(TKxGrid *ASender, TKxColumn *AColumn, Qt::MouseButton AButton,
                                        Qt::KeyboardModifiers AModifiers, const QPoint &AGlobalPos) {
  if (AButton == Qt::RightButton) {
    // A right click moves the current column to the clicked one only when there are rows, then
    // shows the header menu with up-to-date actions.
    if (ASender->ColumnCount() == 0 || !AColumn) return;
    if (ASender->RowCount() > 0) {
      ASender->SetCol(AColumn->Index());
      ASender->ScrollToCurrent();
    }
    UpdateActions();
    pmHeader->popup(AGlobalPos);
  } else if (AButton == Qt::LeftButton && !FRowSelectionMode) {
    if (ASender == FGrid && AColumn) SortByColumn(AColumn, AModifiers & Qt::ControlModifier);
    else if (ASender == grRecord && AColumn) SortRecordGrid(AColumn, AModifiers & Qt::ControlModifier);
    emit headerClicked(ASender, AColumn, AModifiers);
  }
}

void TfraGridFrame::GridSelectCell(TKxGrid *ASender, int ACol, int ARow, bool &ACanSelect) {
  // An open cell editor is closed before the current cell moves.
  if (ASender->IsEditing()) ASender->CloseCellEditor(true);
  // A cell chosen by the user brings the focus to its grid; showing a new result takes no focus away.
  if (FFilling == 0 && ASender->isVisible()) ASender->setFocus();
  // While a save or refresh runs the table is the worker's: the current record stays where it is.
  if (FEdit && FEdit->Busy()) return;
  if (!FQuery->active() || ACol < 0 || ARow < 0) return;
  int field = -1;
  if (ASender == FGrid) {
    // Leaving a record that is being edited or appended posts it; one that cannot be posted is kept.
    if (FQuery->state() != dal::DataSetState::Browse && ARow != FGrid->Row()) {
      // In a sorted table the post puts the record at its place and shifts the rows between: the
      // record chosen is fixed by its row first and made current at its row after the post.
      const qsizetype chosen = FQuery->rowOfRecNo(ARow + 1);
      QString err;
      // A record that cannot be posted keeps the cell where it is, and the reason is shown in the
      // status bar.
      if (!FQuery->post(&err)) {
        ACanSelect = false;
        FStatusBar->SetSimpleText(err);
        return;
      }
      // The post may reorder the rows, so every row is repainted.
      FModel->RowsChanged(0, FGrid->RowCount() - 1);
      InvalidateFind();  // its record numbers are those before the post
      const qsizetype recNo = chosen >= 0 ? FQuery->recordNumberOfRow(chosen) : 0;
      // For example, in a sorted table the edited record is posted and moves from row 2 to row 9.
      // The clicked row 5 now holds its record at row 4, so the click is refused and row 4 is
      // selected. The SelectCell call re-enters this handler, now in Browse state.
      if (recNo > 0 && recNo != ARow + 1) {
        ACanSelect = false;
        ARow = int(recNo - 1);
        FGrid->SelectCell(ACol, ARow);
      }
    }
    // The table's record number is 1-based, one more than the grid row.
    if (FQuery->recNo() != ARow + 1) FQuery->setRecNo(ARow + 1);
    field = FieldOfColumn(FGrid->GetColumn(ACol));
  } else {
    // In the record view a row stands for a column of Grid, and the field type shown is that
    // column's.
    field = FieldOfColumn(FGrid->GetColumn(ColumnOfRecordRow(ARow)));
  }
  FStatusBar->SetFieldType(field >= 0 ? dal::FieldTypeStatusText(FQuery->fields()[field]) : QString());
}

void TfraGridFrame::GridSelChanged(TKxGrid *ASender) {
  if (FGridViewMode == gvmRecord) {
    FStatusBar->SetRow(FGrid->Row() + 1);
    FStatusBar->SetField(ColumnOfRecordRow(grRecord->Row()) + 1);
  }
  // A change in Grid rebuilds the record view or repaints the flow panel, except while FEdit is
  // busy.
  if (ASender == FGrid && !(FEdit && FEdit->Busy())) {
    if (FGridViewMode == gvmRecord) UpdateRecordGrid();
    else if (FGridViewMode == gvmFlowCells) pbGrid->update();
  }
}

QString TfraGridFrame::CellHint(const TKxGrid *AGrid, int ACol, int ARow) const {
  const TKxColumn *c = AGrid ? AGrid->GetColumn(ACol) : nullptr;
  // A column or row that does not exist gives no hint.
  if (!c || ARow < 0 || ARow >= AGrid->RowCount()) return {};
  const TMemTableGridModel *m = AGrid == grRecord ? FRecordModel : FModel;
  const int field = m->FieldIndex(c->Fieldname());
  QString text;
  if (field < 0 || !m->HintText(ARow, field, text) || text.isEmpty()) return {};
  // Measured as the cell shows it: on one line.
  QString oneLine = text;
  oneLine.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
  const int width = QFontMetrics(AGrid->font()).horizontalAdvance(oneLine);
  // The hint is shown only when the one-line text needs at least the column width minus 4. In an
  // 80 px column, a 90 px text gets a hint and a 60 px text does not.
  return width >= c->Width() - 4 ? text : QString();
}

void TfraGridFrame::GridCellHover(TKxGrid *ASender, int ACol, int ARow, const QPoint &AGlobalPos) {
  const bool busy = FEdit && FEdit->Busy();  // the table is the worker's
  const QString hint = ACol < 0 || ARow < 0 || busy ? QString() : CellHint(ASender, ACol, ARow);
  // The tool tip is touched only when the hint changes, not on every mouse move over the same
  // cell.
  if (hint == FCellHint) return;
  FCellHint = hint;
  if (hint.isEmpty()) QToolTip::hideText();
  else QToolTip::showText(AGlobalPos, hint, ASender->viewport());
}

// --- mouse and keys --------------------------------------------------------------------------------------

bool TfraGridFrame::eventFilter(QObject *AWatched, QEvent *AEvent) {
  if (AWatched == pbGrid && AEvent->type() == QEvent::Paint) {
    // Outside the flow view the panel's paint event is swallowed, so nothing is drawn.
    if (FGridViewMode != gvmFlowCells) return true;
    QPainter p(pbGrid);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(FGrid->font());
    const QColor text = FRenderer.Brushes().FTreeBrushText.color();
    // The boxes are laid out for the panel's current width, and their text is inset 6 px on each
    // side.
    for (const TFlowCell &c : FlowCells(pbGrid->width())) {
      p.setPen(Qt::NoPen);
      p.setBrush(c.Color);
      p.drawRoundedRect(c.Box, 6, 6);
      p.setPen(text);
      p.drawText(c.Box.adjusted(6, 0, -6, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, c.Text);
    }
    return true;
  }
  TKxGrid *grid = nullptr;
  for (TKxGrid *g : {FGrid, grRecord})
    if (AWatched == g || AWatched == g->viewport()) grid = g;
  // Events for anything that is not a grid or its viewport go to the base class.
  if (!grid) return QWidget::eventFilter(AWatched, AEvent);
  switch (AEvent->type()) {
    case QEvent::ContextMenu: {
      auto *e = static_cast<QContextMenuEvent *>(AEvent);
      // A menu asked for from the keyboard opens at the current cell.
      if (e->reason() == QContextMenuEvent::Keyboard) {
        GridContextMenu(grid, true, QPoint());
      } else {
        // Delivered to the viewport or, from the grid's frame, to the grid itself.
        const QPoint global = e->globalPos();
        const QPoint inViewport = grid->viewport()->mapFromGlobal(global);
        // Clicks on the header or the scroll bars open no menu.
        if (grid->viewport()->rect().contains(inViewport)) GridContextMenu(grid, false, global);
      }
      // The context menu event is consumed in every case, so the grid's own menu never appears.
      return true;
    }
    case QEvent::MouseButtonPress:
      // Only presses on the cells are reported, not presses on the frame or the header.
      if (AWatched == grid->viewport()) GridMousePressed(grid);
      break;
    default: break;
  }
  return QWidget::eventFilter(AWatched, AEvent);
}

void TfraGridFrame::GridContextMenu(TKxGrid *ASender, bool AKeyboard, const QPoint &AGlobalPos) {
  // An empty grid gets no menu.
  if (ASender->RowCount() == 0 || ASender->ColumnCount() == 0) return;
  QPoint at = AGlobalPos;
  if (AKeyboard) {
    const QRect r = ASender->CellRect(ASender->Col(), ASender->Row());
    // When the current cell has no valid rectangle, no menu is shown.
    if (!r.isValid()) return;
    at = ASender->viewport()->mapToGlobal(r.bottomLeft());
  } else {
    const TCellCoord c = ASender->CellAt(ASender->viewport()->mapFromGlobal(AGlobalPos));
    if (!c.IsValid()) return;
    // A right click moves the current cell to the clicked cell before the menu opens.
    if (c.X != ASender->Col() || c.Y != ASender->Row()) ASender->SelectCell(c.X, c.Y);
  }
  UpdateActions();
  pmGrid->popup(at);
}

void TfraGridFrame::GridMousePressed(TKxGrid *ASender) {
  // Nothing is recorded while the data set has no records.
  if (!FQuery->active() || FQuery->recordCount() == 0) return;
  // The query tab around the frame gives the focus back to the grid the user worked in.
  if (TActionContext *owner = parentWidget() ? TActionContext::of(parentWidget()) : nullptr)
    owner->SetLastActiveControl(ASender);
}

// --- commands --------------------------------------------------------------------------------------------

void TfraGridFrame::acGridSelectAllExecute() {
  CurrentGrid()->SelectAll();
}

void TfraGridFrame::acResetSelectionExecute() {
  // Escape also cancels a match table being built in the background.
  if (MatchTableBuilding()) CancelFind();
  TKxGrid *g = CurrentGrid();
  g->DoResetSelection();
  // The "select all" flag is cleared as well as the selected cells.
  g->Selection()->SetSelectedAll(false);
}

void TfraGridFrame::acFitColWidthsExecute() { CurrentGrid()->AdjustColWidthsByVisibleRows(); }

// --- sort ------------------------------------------------------------------------------------------------

QString TfraGridFrame::SortListText() const {
  QStringList parts;
  // Keys are written as "field:A" or "field:D", joined by ';', for example "NAME:A;ID:D".
  for (const TSortKey &k : FSortKeys) parts << k.Field + (k.Desc ? QStringLiteral(":D") : QStringLiteral(":A"));
  return parts.join(u';');
}

bool TfraGridFrame::SortByColumn(TKxColumn *AColumn, bool AMultiple) {
  if (!AColumn || !FQuery->active() || AColumn->Fieldname().isEmpty()) return false;
  if (FEdit && FEdit->Busy()) return false;  // the worker reads the table in its order
  // The match table depends on the row order.
  InvalidateFind();
  const QString field = AColumn->Fieldname();
  QList<TSortKey> keys = FSortKeys;
  qsizetype at = -1;
  // Names are compared without case, and the last matching key is used.
  for (qsizetype i = 0; i < keys.size(); ++i)
    if (keys[i].Field.compare(field, Qt::CaseInsensitive) == 0) at = i;
  // With Ctrl, a new column is added ascending and an existing key is turned around. A plain click
  // on the only ascending key gives [A desc]; a click on a descending key, or on another column,
  // gives that column ascending alone.
  if (AMultiple) {
    if (at < 0) keys << TSortKey{field, false};
    else keys[at].Desc = !keys[at].Desc;
  } else {
    const bool wasAscAlone = at >= 0 && !keys[at].Desc;
    keys = {TSortKey{field, wasAscAlone}};
  }
  // The grid's unique names map to the memory table's fields by position, whatever the names hold.
  std::vector<dal::MemTable::SortKey> order;
  for (const TSortKey &k : keys) {
    const int f = FModel->FieldIndex(k.Field);
    // A name that the model cannot resolve stops the sort, and the keys stay as they were.
    if (f < 0) {
      FStatusBar->SetSimpleText(QStringLiteral("Cannot sort by \"%1\"").arg(k.Field));
      return false;
    }
    order.push_back({f, k.Desc});
  }
  // A record being edited is posted first, so that it takes its place in the new order.
  if (FQuery->state() != dal::DataSetState::Browse) {
    QString err;
    if (!FQuery->post(&err)) {
      FStatusBar->SetSimpleText(err);
      return false;
    }
  }
  const int col = FGrid->Col();
  QString err;
  FGrid->BeginUpdate();
  // If the table refuses the order, the frame's keys and marks are not changed.
  if (!FQuery->setSortOrder(order, &err)) {
    FGrid->EndUpdate();
    FStatusBar->SetSimpleText(err);
    return false;
  }
  FSortKeys = keys;
  ApplySortMarks();
  FModel->Reset();
  if (FGrid->RowCount() > 0 && col >= 0) {
    // The current record keeps its column and moves to its row in the new order (recNo is
    // 1-based).
    FGrid->SelectCell(col, int(FQuery->recNo()) - 1);
    FGrid->ScrollToCurrent();
  }
  FGrid->EndUpdate();
  if (FGridViewMode == gvmFlowCells) pbGrid->update();
  return true;
}

// The record view's rows (one per column of Grid) in an order of their own.
bool TfraGridFrame::SortRecordGrid(TKxColumn *AColumn, bool AMultiple) {
  // Only the record table is sorted. FRecordSortKeys stays set and UpdateRecordGrid applies it
  // again to each record that is shown.
  const int f = AColumn ? FRecordModel->FieldIndex(AColumn->Fieldname()) : -1;
  if (f < 0 || !FRecord->active()) return false;
  std::vector<dal::MemTable::SortKey> keys = FRecordSortKeys;
  auto at = std::find_if(keys.begin(), keys.end(), [f](const dal::MemTable::SortKey &k) { return k.field == f; });
  if (AMultiple) {
    if (at == keys.end()) keys.push_back({f, false});
    else at->desc = !at->desc;
  } else {
    const bool wasAsc = at != keys.end() && !at->desc;
    keys = {{f, wasAsc}};
  }
  // Remembers the Grid column of the current record row, so the same column can be selected again
  // at its new row.
  const int column = ColumnOfRecordRow(grRecord->Row());
  grRecord->BeginUpdate();
  if (!FRecord->setSortOrder(keys)) {
    grRecord->EndUpdate();
    return false;
  }
  FRecordSortKeys = keys;
  for (int i = 0; i < grRecord->ColumnCount(); ++i) {
    TKxColumn *c = grRecord->GetColumn(i);
    const int cf = FRecordModel->FieldIndex(c->Fieldname());
    // Marks are cleared first, then set from the key list, with the index being the key's place in
    // it.
    c->SetSortDirection(sdNone);
    c->SetSortIndex(0);
    for (size_t k = 0; k < keys.size(); ++k)
      if (keys[k].field == cf) {
        c->SetSortDirection(keys[k].desc ? sdDesc : sdAsc);
        c->SetSortIndex(int(k));
      }
  }
  FRecordModel->Reset();
  if (column >= 0 && grRecord->RowCount() > 0) {
    grRecord->SelectCell(std::max(0, grRecord->Col()), RecordRowOfColumn(column));
    grRecord->ScrollToCurrent();
  }
  grRecord->EndUpdate();
  return true;
}

int TfraGridFrame::RecordRowOfColumn(int ACol) const {
  // The record table's rows are stored in Grid's column order, so when the view is unsorted the
  // row and the column are the same. When column 0's row is shown fourth, RecordRowOfColumn(0) is
  // 3 and ColumnOfRecordRow(3) is 0. A failed lookup falls back to the same number.
  if (FRecordSortKeys.empty() || !FRecord->active() || ACol < 0) return ACol;
  const qsizetype r = FRecord->recordNumberOfRow(ACol) - 1;
  return r < 0 ? ACol : int(r);
}

int TfraGridFrame::ColumnOfRecordRow(int ARow) const {
  if (FRecordSortKeys.empty() || !FRecord->active() || ARow < 0) return ARow;
  const qsizetype c = FRecord->rowOfRecNo(ARow + 1);
  return c < 0 ? ARow : int(c);
}

QString TfraGridFrame::SortOrderKey(const std::vector<dal::MemTable::SortKey> &AKeys) {
  QStringList parts;
  // Field 2 ascending then field 0 descending gives "2A,0D", which becomes part of FindSignature.
  for (const dal::MemTable::SortKey &k : AKeys) parts << QString::number(k.field) + (k.desc ? u'D' : u'A');
  return parts.join(u',');
}

void TfraGridFrame::ApplySortMarks() {
  for (int i = 0; i < FGrid->ColumnCount(); ++i) {
    TKxColumn *c = FGrid->GetColumn(i);
    c->SetSortDirection(sdNone);
    c->SetSortIndex(0);
    // Marks are found by name without case. The index is the key's 0-based place, and when names
    // repeat the later key wins.
    for (qsizetype k = 0; k < FSortKeys.size(); ++k)
      if (FSortKeys[k].Field.compare(c->Fieldname(), Qt::CaseInsensitive) == 0) {
        c->SetSortDirection(FSortKeys[k].Desc ? sdDesc : sdAsc);
        c->SetSortIndex(int(k));
      }
  }
}

// --- search ----------------------------------------------------------------------------------------------

void TfraGridFrame::InvalidateFind() {
  // Cancels a build in progress and forgets the match table, so the next find builds it again.
  CancelFind();
  FFindOpen = false;
  FFindSignature.clear();
  FMatchIds.clear();
}

// The job that builds the match table away from the window.
struct TfraGridFrame::TMatchJob {
  // The snapshot belongs to the job, so the table may change while the worker reads it.
  std::shared_ptr<TMatchSnapshot> Snapshot;
  TMatchSearch Search;
  QString Signature;
  // Set by CancelFind. BuildMatches polls it and then returns with Ok false.
  std::atomic<bool> Cancel{false};
  std::vector<qint64> Ids;
  bool Ok = false;
};

bool TfraGridFrame::MatchTableBuilding() const { return FFindJob != nullptr; }

void TfraGridFrame::CancelFind() {
  // A find that was waiting for the match table is dropped with it.
  FPendingFind = 0;
  if (!FFindJob) return;
  FFindJob->Cancel = true;
  // Only the frame's reference is dropped. The worker holds its own reference to the job, and its
  // late result fails the check in MatchBuildDone.
  FFindJob.reset();
  // The worker sees the flag within a thousand rows; its result is dropped.
  if (FStatusBar->SimpleText() == QLatin1String("Searching all matches...")) FStatusBar->SetSimpleText(QString());
  UpdatePanelActions();
}

void TfraGridFrame::MatchBuildDone(const std::shared_ptr<TMatchJob> &AJob) {
  // The worker has posted this call and is ending. The join reaps it, so the next build can reuse
  // FFindThread.
  if (FFindThread.joinable()) FFindThread.join();
  if (AJob != FFindJob || !AJob->Ok) return;  // cancelled or replaced
  FFindJob.reset();
  FMatchIds = std::move(AJob->Ids);
  FFindOpen = true;
  FFindSignature = AJob->Signature;
  ++FFindBuilds;
  const int dir = FPendingFind;
  FPendingFind = 0;
  UpdatePanelActions();
  // Runs the find that waited for this table, in the direction last asked.
  if (dir != 0) FindStep(FPendingText, FPendingOptions, dir > 0);
}

// What the match table depends on: the search, the data (its generation, change log and record
// count), the row order and the column order.
QString TfraGridFrame::FindSignature(const QString &AText, const TFindOptions &AOptions) const {
  QStringList cols;
  for (int i = 0; i < FGrid->ColumnCount(); ++i) cols << FGrid->GetColumn(i)->Fieldname();
  return QStringLiteral("%1|%2%3%4|%5|%6|%7|%8|%9")
      .arg(AText)
      .arg(int(AOptions.CaseSensitive))
      .arg(int(AOptions.WholeWord))
      .arg(int(AOptions.RegEx))
      .arg(FQuery->generation())
      .arg(FQuery->changeCount())
      .arg(FQuery->recordCount())
      .arg(SortOrderKey(FQuery->sortOrder()))
      .arg(cols.join(QChar(0x1f)));
}

// The columns of Grid in display order that the row text holds (binary fields left out).
std::vector<int> TfraGridFrame::MatchFields() const {
  std::vector<int> fields;
  for (int i = 0; i < FGrid->ColumnCount(); ++i) {
    const int f = FieldOfColumn(FGrid->GetColumn(i));
    // Binary fields are left out, as in CellMatches.
    if (f >= 0 && !dal::IsBinaryType(FQuery->fields()[f].type)) fields.push_back(f);
  }
  return fields;
}

bool TfraGridFrame::BuildMatchTable(const QString &AText, const TFindOptions &AOptions, QString *) {
  // The previous table and any job are dropped before the new ones are started.
  InvalidateFind();
  // The snapshot is taken on the window thread, before any worker reads it.
  const std::shared_ptr<TMatchSnapshot> snap = TMatchSnapshot::Take(*FQuery, MatchFields());
  const TMatchSearch search{AText, AOptions.CaseSensitive, AOptions.WholeWord, AOptions.RegEx};
  // Results with more rows than FBackgroundFindRows are matched on a worker thread; smaller ones
  // are matched right here.
  if (snap->Count() > FBackgroundFindRows) {
    // A large result is matched on a worker over its own snapshot; the window goes on, and the find
    // waiting for it runs when it is done.
    if (FFindThread.joinable()) FFindThread.join();
    auto job = std::make_shared<TMatchJob>();
    job->Snapshot = snap;
    job->Search = search;
    job->Signature = FindSignature(AText, AOptions);
    FFindJob = job;
    FFindThread = std::thread([this, job] {
      bool ok = false;
      job->Ids = BuildMatches(*job->Snapshot, job->Search, job->Cancel, &ok);
      job->Ok = ok;
      // The result comes back to the window thread through a queued call. MatchBuildDone keeps it
      // only if the job is still FFindJob and finished.
      QMetaObject::invokeMethod(this, [this, job] { MatchBuildDone(job); }, Qt::QueuedConnection);
    });
    UpdatePanelActions();
    // True with FFindJob set tells FindWalk that the find must wait.
    return true;
  }
  const std::atomic<bool> never{false};
  // A small result is matched at once, with a cancel flag that is never set.
  FMatchIds = BuildMatches(*snap, search, never);
  FFindOpen = true;
  FFindSignature = FindSignature(AText, AOptions);
  ++FFindBuilds;
  return true;
}

// The nearest matching record after (before) ARecNo; 0 when there is none. ARecNo 0 (or beyond the last
// record) asks for the first (last) one.
qint64 TfraGridFrame::LookupMatch(qint64 ARecNo, bool AForward) {
  // FMatchIds is sorted ascending, which the binary searches need. With ids {3,7,12}: forward from
  // 7 gives 12 and from 12 gives 0; backward from 7 gives 3, from 3 gives 0, and from 0 or 20
  // gives 12.
  if (AForward) {
    const auto it = std::upper_bound(FMatchIds.begin(), FMatchIds.end(), ARecNo);
    return it == FMatchIds.end() ? 0 : *it;
  }
  if (ARecNo <= 0) return FMatchIds.empty() ? 0 : FMatchIds.back();
  const auto it = std::lower_bound(FMatchIds.begin(), FMatchIds.end(), ARecNo);
  return it == FMatchIds.begin() ? 0 : *(it - 1);
}

bool TfraGridFrame::CellMatches(int ACol, int ARow, const QString &AText, const TFindOptions &AOptions) const {
  const int field = FieldOfColumn(FGrid->GetColumn(ACol));
  if (field < 0 || dal::IsBinaryType(FQuery->fields()[field].type)) return false;
  // The text is matched in the model's edit form, the form the editor shows.
  const QString text = FModel->data(FModel->index(ARow, field), Qt::EditRole).toString();
  return dal::DoFindRegEx(AText, text, AOptions.CaseSensitive, AOptions.RegEx, AOptions.WholeWord);
}

void TfraGridFrame::SelectFound(int ACol, int ARow) {
  FGrid->SelectCell(ACol, ARow);
  FGrid->ScrollToCurrent();
  // In the record view the rows are rebuilt for the found record, and the found column's record
  // row is selected.
  if (FGridViewMode == gvmRecord) {
    UpdateRecordGrid();
    if (grRecord->RowCount() > ACol) {
      grRecord->SelectCell(std::max(0, grRecord->Col()), RecordRowOfColumn(ACol));
      grRecord->ScrollToCurrent();
    }
  }
}

void TfraGridFrame::AddHistory(QStringList &AList, const QString &AText) {
  // A text already in the list, compared without case, leaves the list unchanged. A new text goes
  // to the front.
  for (const QString &s : AList)
    if (s.compare(AText, Qt::CaseInsensitive) == 0) return;
  AList.prepend(AText);
}

bool TfraGridFrame::FindNext(const QString &AText, const TFindOptions &AOptions) { return FindStep(AText, AOptions, true); }
bool TfraGridFrame::FindPrev(const QString &AText, const TFindOptions &AOptions) { return FindStep(AText, AOptions, false); }

bool TfraGridFrame::FindStep(const QString &AText, const TFindOptions &AOptions, bool AForward) {
  // A walk already running, an empty text or a closed data set refuses the find.
  if (AText.isEmpty() || FSearchInProgress || !FQuery->active()) return false;
  // While the match table is being built for this search, the find waits for it (the last one asked).
  if (FFindJob && FFindJob->Signature == FindSignature(AText, AOptions)) {
    FPendingFind = AForward ? 1 : -1;
    FPendingText = AText;
    FPendingOptions = AOptions;
    // No findFinished is emitted here. The replay from MatchBuildDone emits it when it ends.
    return false;
  }
  bool deferred = false;
  const bool found = FindWalk(AText, AOptions, AForward, deferred);
  // A find deferred by a background build is remembered, and its findFinished comes from the
  // replay.
  if (deferred) {
    FPendingFind = AForward ? 1 : -1;
    FPendingText = AText;
    FPendingOptions = AOptions;
  } else {
    emit findFinished(found, AText);
  }
  return found;
}

bool TfraGridFrame::FindWalk(const QString &AText, const TFindOptions &AOptions, bool AForward, bool &ADeferred) {
  FSearchInProgress = true;
  // The guard clears FSearchInProgress on every return.
  struct Guard {
    bool &f;
    ~Guard() { f = false; }
  } guard{FSearchInProgress};
  const QString notFound = QStringLiteral("Not found");
  const int ncols = FGrid->ColumnCount();
  const qint64 nrecs = FGrid->RowCount();
  if (ncols == 0 || nrecs == 0) {
    FStatusBar->SetSimpleText(notFound);
    return false;
  }
  // A record being edited is posted first, so the search sees the posted values and the final row
  // order.
  if (FQuery->state() != dal::DataSetState::Browse) {
    QString err;
    if (!FQuery->post(&err)) {
      FStatusBar->SetSimpleText(err);
      return false;
    }
    FModel->RowsChanged(0, int(nrecs) - 1);
  }
  // The walk starts one cell after (or before) the current one. rec is 1-based. With 5 columns and
  // column 4 current on row 4 going forward, i becomes 0 and rec becomes 6.
  qint64 rec = std::max(0, FGrid->Row()) + 1;
  int i = std::max(-1, FGrid->Col()) + (AForward ? 1 : -1);
  if (AForward && i >= ncols) {
    i = 0;
    // Stepping past the last record wraps to the first only with WrapAround; backward past the
    // first wraps to the last.
    if (++rec > nrecs) {
      if (!AOptions.WrapAround) return FStatusBar->SetSimpleText(notFound), false;
      rec = 1;
    }
  } else if (!AForward && i < 0) {
    i = ncols - 1;
    if (--rec < 1) {
      if (!AOptions.WrapAround) return FStatusBar->SetSimpleText(notFound), false;
      rec = nrecs;
    }
  }
  // The match table is rebuilt when there is none or when the search, the data or an order has
  // changed.
  if (!FFindOpen || FFindSignature != FindSignature(AText, AOptions)) {
    FStatusBar->SetSimpleText(QStringLiteral("Searching all matches..."));
    QString err;
    if (!BuildMatchTable(AText, AOptions, &err)) {
      FStatusBar->SetSimpleText(err.isEmpty() ? notFound : err);
      return false;
    }
    // A background build has started, so this find waits for it.
    if (FFindJob) {
      ADeferred = true;
      return false;
    }
    // No record matches at all: the table is dropped and the search ends as not found.
    if (LookupMatch(0, true) == 0) {
      InvalidateFind();
      FStatusBar->SetSimpleText(notFound);
      return false;
    }
  }
  FStatusBar->SetSimpleText(AForward ? QStringLiteral("Searching next match...")
                                     : QStringLiteral("Searching previous match..."));
  bool wrapped = false;
  // Cells are checked one by one within a row. At the end of a row the walk jumps straight to the
  // next record in FMatchIds instead of scanning the rows in between.
  for (;;) {
    if (CellMatches(i, int(rec - 1), AText, AOptions)) {
      SelectFound(i, int(rec - 1));
      FStatusBar->SetSimpleText(QStringLiteral("Found"));
      AddHistory(FFindHistory, AText);
      return true;
    }
    // Forward from the last column, the walk goes to the next matching record. If there is none,
    // it wraps once to record 1; wrapped stops a second wrap, so the loop ends. i = -1 becomes 0
    // after the step below.
    if (AForward && i == ncols - 1) {
      const qint64 next = LookupMatch(rec, true);
      if (next > 0) {
        rec = next;
      } else {
        if (!AOptions.WrapAround || wrapped) return FStatusBar->SetSimpleText(notFound), false;
        rec = 1;
        wrapped = true;
      }
      i = -1;
    } else if (!AForward && i == 0) {
      const qint64 prev = LookupMatch(rec, false);
      if (prev > 0) {
        rec = prev;
      } else {
        if (!AOptions.WrapAround || wrapped) return FStatusBar->SetSimpleText(notFound), false;
        rec = nrecs;
        wrapped = true;
      }
      i = ncols;
    }
    i += AForward ? 1 : -1;
  }
}

// --- go to -----------------------------------------------------------------------------------------------

bool TfraGridFrame::GoToColumn(const QString &AText, bool AForward) {
  const int ncols = FGrid->ColumnCount();
  if (AText.isEmpty() || ncols == 0) return false;
  // The search starts one column past the current one, wrapping at either end.
  int start = FGrid->Col() + (AForward ? 1 : -1);
  if (start >= ncols) start = 0;
  if (start < 0) start = ncols - 1;
  // The second pass scans again from the first (or last) column, so a match before the start is
  // still found.
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = start; AForward ? i < ncols : i >= 0; i += AForward ? 1 : -1) {
      // Field names are matched by substring, without case.
      if (!FGrid->GetColumn(i)->Fieldname().contains(AText, Qt::CaseInsensitive)) continue;
      // In the record view Grid's column is set, and that column's record row is selected.
      if (FGridViewMode == gvmRecord) {
        FGrid->SetCol(i);
        if (grRecord->RowCount() > i) {
          grRecord->SelectCell(std::max(0, grRecord->Col()), RecordRowOfColumn(i));
          grRecord->ScrollToCurrent();
        }
      } else if (FGrid->RowCount() > 0) {
        FGrid->SelectCell(i, FGrid->Row());
        FGrid->ScrollToCurrent();
      } else {
        // Without rows only the current column is moved.
        FGrid->SetCol(i);
      }
      FStatusBar->SetSimpleText(QStringLiteral("Found"));
      AddHistory(FGoToColHistory, AText);
      return true;
    }
    start = AForward ? 0 : ncols - 1;
  }
  FStatusBar->SetSimpleText(QStringLiteral("Not found"));
  return false;
}

bool TfraGridFrame::GoToRow(const QString &ARowText) {
  TKxGrid *g = CurrentGrid();
  bool ok = false;
  // The text is trimmed and must be a whole integer: "12 " is accepted, "1,000" is refused.
  const qlonglong n = ARowText.trimmed().toLongLong(&ok);
  if (!ok) {
    FStatusBar->SetSimpleText(QStringLiteral("Incorrect row number"));
    return false;
  }
  const qlonglong count = g->RowCount();
  // The range is that of the current grid, which in the record view is the number of Grid's
  // columns.
  if (n < 1 || n > count) {
    FStatusBar->SetSimpleText(QStringLiteral("Row number is out of range (1 - %1)").arg(QLocale().toString(count)));
    return false;
  }
  g->SelectCell(std::max(0, g->Col()), int(n - 1));
  g->ScrollToCurrent();
  AddHistory(FGoToRowHistory, ARowText);
  FStatusBar->SetSimpleText(QString());
  return true;
}

// --- column order and navigation -------------------------------------------------------------------------

void TfraGridFrame::OrderColsAlphabet() {
  QStringList names;
  // Each field name is taken once; repeated names are sorted as one.
  for (int i = 0; i < FGrid->ColumnCount(); ++i)
    if (!names.contains(FGrid->GetColumn(i)->Fieldname())) names << FGrid->GetColumn(i)->Fieldname();
  QCollator coll;
  coll.setCaseSensitivity(Qt::CaseInsensitive);
  // A stable sort with a collator that ignores case.
  std::stable_sort(names.begin(), names.end(), [&](const QString &a, const QString &b) { return coll.compare(a, b) < 0; });
  FGrid->BeginUpdate();
  for (int p = 0; p < names.size(); ++p)
    for (int i = p; i < FGrid->ColumnCount(); ++i)
      if (FGrid->GetColumn(i)->Fieldname() == names[p]) {
        FGrid->GetColumn(i)->SetIndex(p);
        break;
      }
  FGrid->EndUpdate();
  // The column order is part of the find signature.
  InvalidateFind();
}

void TfraGridFrame::OrderColsOriginal() {
  FGrid->BeginUpdate();
  for (int p = 0; p < FGrid->ColumnCount(); ++p)
    for (int i = p; i < FGrid->ColumnCount(); ++i)
      if (FGrid->GetColumn(i)->CreationIndex() == p) {
        FGrid->GetColumn(i)->SetIndex(p);
        break;
      }
  FGrid->EndUpdate();
  InvalidateFind();
}

void TfraGridFrame::NavigateTo(int ARow) {
  // Rows out of range and the current row are ignored, so Prev on row 0 does nothing.
  if (!FQuery->active() || ARow < 0 || ARow >= FGrid->RowCount() || ARow == FGrid->Row()) return;
  FGrid->SelectCell(std::max(0, FGrid->Col()), ARow);
  FGrid->ScrollToCurrent();
  if (FGridViewMode == gvmRecord) UpdateRecordGrid();
  else if (FGridViewMode == gvmFlowCells) pbGrid->update();
  UpdateActions();
}

// --- flow cells view -------------------------------------------------------------------------------------

QList<QColor> TfraGridFrame::FlowCellColors(bool ADark) {
  // Two sets of eight colours, one per theme; FlowCells draws only when it has exactly eight.
  static const QRgb dark[] = {0xFF58A05F, 0xFFE75669, 0xFF448F91, 0xFFE69412,
                              0xFF6083D6, 0xFFA6AB16, 0xFF795DC1, 0xFF3E96BB};
  static const QRgb light[] = {0xFFA6E0AD, 0xFFFCB7C0, 0xFFA6DBE0, 0xFFFFC669,
                               0xFFBBCDED, 0xFFE6E993, 0xFFD3C7F2, 0xFFA5D5EA};
  QList<QColor> r;
  for (QRgb c : ADark ? dark : light) r << QColor::fromRgba(c);
  return r;
}

QList<TfraGridFrame::TFlowCell> TfraGridFrame::FlowCells(int AWidth) const {
  QList<TFlowCell> cells;
  const int row = FGrid->Row();
  // Nothing is drawn without a current row, or when the palette does not hold eight colours.
  if (!FQuery->active() || row < 0 || row >= FGrid->RowCount() || ArrFlowCellColors.size() != 8) return cells;
  const QFontMetrics fm(FGrid->font());
  // Boxes are the font height plus 6 tall, with 6 px margins and gaps.
  const int h = fm.height() + 6;
  int x = 6, y = 6;
  for (int i = 0; i < FGrid->ColumnCount(); ++i) {
    const TKxColumn *c = FGrid->GetColumn(i);
    const int field = FieldOfColumn(c);
    QString value;
    if (field >= 0) {
      const TCellVal v = FModel->CellVal(row, field);
      // Binary values show a fixed text, and other values are shortened by ShownText with a limit
      // of 300.
      value = v.IsBinary ? QStringLiteral("BINARY DATA") : TMemTableGridModel::ShownText(v.Value, 300);
    }
    const QString text = c->Fieldname() + QStringLiteral(" = ") + value;
    const int w = fm.horizontalAdvance(text);
    // The box is the text width plus 12, which leaves room for the 6 px inset on each side when it
    // is painted.
    int right = x + w + 12;
    // With a width of 400, a box 150 wide starting at x = 300 would end at 450, so it moves to the
    // next line at x = 6.
    if (right > AWidth && x > 6) {  // a box too wide for any line stays on the line it starts
      y += h + 6;
      x = 6;
      right = x + w + 12;
    }
    // The right edge is clipped to 6 px inside the panel, so a box too wide for any line still
    // fits on screen.
    cells << TFlowCell{QRect(QPoint(x, y), QPoint(std::min(right, AWidth - 6), y + h)),
                       ArrFlowCellColors[i % 8], text};
    x = right + 6;
  }
  return cells;
}

}  // namespace qrv
