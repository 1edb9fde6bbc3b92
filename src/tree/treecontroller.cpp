/*
 * Drives the database tree panel. The constructor wires the view's signals to handlers that track
 * the current item, toggle rows and focus the filter box, and key presses in that box are
 * intercepted to apply the filter, empty it or move the tree's current row. Toggling, filtering
 * and revealing after a clear run on the calling thread under a BusyGuard, then rebuild the view
 * through ReInitTree, which reloads the model and locates a row by full name. A refresh sets the
 * busy flag by hand and hands the work to a TreeRefreshJob. The flag is cleared only in
 * onRefreshDone, when the job's finished signal arrives.
 */
#include "tree/treecontroller.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>

#include "tree/treeexpand.h"
#include "tree/treefilter.h"
#include "tree/treekinds.h"
#include "tree/treestore.h"
#include "tree/treeview.h"
#include "tree/treeviewmodel.h"

namespace qrv {

const QString TTreeController::kFilterPrompt =
    QStringLiteral("Search whole tree or click tree item to apply filter on...");
const QString TTreeController::kUpdatingText = QStringLiteral(
    "Updating database tree, this may take a while. It depends on database(s) size and connection speed...");

// Sets the busy flag for a scope and clears it at the end, whatever happens.
class TTreeController::BusyGuard {
 public:
  // The flag is a plain bool, not a count, so guards must not be nested. That is why ClearFilter
  // takes its own guard only after ApplyFilter, with its guard, has returned.
  explicit BusyGuard(TTreeController *c) : c_(c) { c_->FIsTreeBusy = true; }
  ~BusyGuard() { c_->FIsTreeBusy = false; }
  BusyGuard(const BusyGuard &) = delete;
  BusyGuard &operator=(const BusyGuard &) = delete;

 private:
  TTreeController *c_;
};

// The model is parented to the controller. The filter functions are registered on the store's
// database before any filter can run; with a null store the model gets no database.
TTreeController::TTreeController(TreeStore *store, QObject *parent) : QObject(parent), FStore(store) {
  FModel = new TTreeViewModel(this);
  if (FStore) {
    FModel->SetDatabase(FStore->db());
    RegisterTreeFilterFunctions(FStore->db());
  }
  FView = new TTreeView();
  FView->SetTreeModel(FModel);
  FRefreshJob = new TreeRefreshJob(this);
  connect(FRefreshJob, &TreeRefreshJob::finished, this, &TTreeController::onRefreshDone);
  // The signal's second argument is the row; the column is ignored.
  connect(FView, &TKxGrid::currentCellChanged, this, [this](int, int row) { onCurrentCellChanged(row); });
  connect(FView, &TTreeView::toggleRequested, this, &TTreeController::ToggleRow);
  connect(FView, &TTreeView::currentRowCleared, this, [this] {
    FCurrTreeId.SetZero();
    setPrompt(kFilterPrompt);
    emit currentItemChanged();
  });
  connect(FView, &TTreeView::filterFocusRequested, this, [this] {
    if (FFilterBox) FFilterBox->setFocus(Qt::ShortcutFocusReason);
  });
}

TTreeController::~TTreeController() {
  // The view belongs to the window's layout once placed; one that never was goes with the controller.
  if (FView && !FView->parent()) delete FView;
}

void TTreeController::AttachFilterControls(QComboBox *box, QCheckBox *caseSens, QCheckBox *wholeWords,
                                           QCheckBox *skipInfo, QCheckBox *regEx) {
  FFilterBox = box;
  FCaseSens = caseSens;
  FWholeWords = wholeWords;
  FSkipInfo = skipInfo;
  FRegEx = regEx;
  for (QCheckBox *cb : {caseSens, wholeWords, skipInfo, regEx})
    if (cb) connect(cb, &QCheckBox::toggled, this, &TTreeController::updateHighlight);
  if (!box) return;
  box->installEventFilter(this);
  if (QLineEdit *ed = box->lineEdit()) {
    ed->installEventFilter(this);
    ed->setPlaceholderText(kFilterPrompt);
    connect(ed, &QLineEdit::textChanged, this, &TTreeController::onFilterTextChanged);
  }
}

// Only key presses on the box or its line edit are handled. The keys below return true, so the
// combo box never acts on them itself.
bool TTreeController::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() != QEvent::KeyPress || !FFilterBox ||
      (watched != FFilterBox && watched != FFilterBox->lineEdit()))
    return QObject::eventFilter(watched, event);
  auto *ke = static_cast<QKeyEvent *>(event);
  switch (ke->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // The item the user comes back to when the filter is cleared is the one before the first filter.
      if (!FTreeFiltered) FTreeIdBeforeFilter = FCurrTreeId.FullName;
      ApplyFilter(FFilterBox->currentText());
      return true;
    case Qt::Key_Escape:
      // Emptying the text fires textChanged, and onFilterTextChanged then clears an applied
      // filter.
      FFilterBox->clearEditText();
      return true;
    case Qt::Key_Up:
    case Qt::Key_Down: {
      const int n = FView->RowCount();
      if (n > 0) {
        const int cur = FView->Row();
        int row = ke->key() == Qt::Key_Up ? cur - 1 : cur + 1;
        // With 5 rows and no current row (cur -1), Up selects row 4 and Down selects row 0. With
        // cur 4, Down gives 5, which is clamped back to 4.
        if (cur < 0) row = ke->key() == Qt::Key_Up ? n - 1 : 0;
        row = std::clamp(row, 0, n - 1);
        FView->SelectCell(0, row);
        FView->ScrollToCurrent();
      }
      return true;
    }
    default: break;
  }
  return QObject::eventFilter(watched, event);
}

void TTreeController::onFilterTextChanged(const QString &text) {
  updateHighlight();
  // rememberFilterText sets FSettingFilterText while it rewrites the box, so its own text changes
  // never clear the filter.
  if (FSettingFilterText) return;
  if (text.isEmpty() && FTreeFiltered) ClearFilter();
}

void TTreeController::updateHighlight() {
  const QString text = FFilterBox ? FFilterBox->currentText() : QString();
  FView->SetHighlight(text, FCaseSens && FCaseSens->isChecked(), FWholeWords && FWholeWords->isChecked(),
                      FRegEx && FRegEx->isChecked());
}

void TTreeController::setPrompt(const QString &text) {
  if (FFilterBox && FFilterBox->lineEdit()) FFilterBox->lineEdit()->setPlaceholderText(text);
}

void TTreeController::SetShowProgressBar(bool show) {
  if (show == FShowProgressBar) return;
  FShowProgressBar = show;
  emit showProgressBarChanged(show);
}

void TTreeController::SetDefaultDB(const QString &path) { FView->SetDefaultDB(path); }

// --- reloading and locating --------------------------------------------------------------------------

QString TTreeController::ReInitTree(const QString &locateFullName) {
  // The current item is emptied before the reload, so a failed locate leaves no row selected. The
  // open cell editor is closed first because the rows change underneath it.
  FView->BeginUpdate();
  FView->ClearHint();
  if (FView->IsEditing()) FView->CloseCellEditor(false);
  FView->setCurrentIndex(QModelIndex());
  FCurrTreeId.SetZero();
  const QString err = FModel->Reload();
  FView->SetRowCount(FModel->rowCount());
  bool located = false;
  if (!locateFullName.isEmpty()) located = LocateTreeId(locateFullName);
  // When the locate succeeded, LocateTreeId has already set the prompt and emitted
  // currentItemChanged.
  if (!located) {
    setPrompt(kFilterPrompt);
    emit currentItemChanged();
  }
  FView->EndUpdate();
  FView->ApplyResizeRule();
  return err;
}

bool TTreeController::LocateTreeId(const QString &fullName) {
  // A negative row means the item is not among the shown rows, for example when it is collapsed
  // away or filtered out.
  const int row = FModel->RowOf(fullName);
  if (row < 0) return false;
  FView->SelectCell(0, row);
  // Selecting the row it already had does not report a change: the selection handling runs anyway.
  onCurrentCellChanged(row);
  FView->ScrollToCurrent();
  return true;
}

void TTreeController::onCurrentCellChanged(int row) {
  if (row < 0 || FModel->rowCount() == 0) {
    FCurrTreeId.SetZero();
  } else {
    FCurrTreeId = FModel->Item(row);
    setPrompt(QStringLiteral("Search in ") + FCurrTreeId.Name + QStringLiteral("..."));
  }
  emit currentItemChanged();
}

// --- expanding and collapsing ----------------------------------------------------------------------------

void TTreeController::ToggleRow(int row) {
  if (FIsTreeBusy || !FStore) return;
  TTreeLine line;
  {
    BusyGuard busy(this);
    if (FModel->rowCount() == 0 || row < 0 || !FModel->Line(row, &line)) return;
    if (line.ItemType == TreeKind::Column) return;
    QString err;
    // A connection that was never read has nothing to show: it is read instead.
    const bool unread = line.Level == TreeLevel::Connection && !TreeHasChildren(FStore->db(), line.FullName, &err);
    if (!unread) {
      if (err.isEmpty()) err = TreeSetExpanded(FStore->db(), line.FullName, line.Level, !line.Expanded);
      // The view keeps its place: the same top row and the toggled row current.
      const int top = FView->TopRow();
      const QString reloadErr = ReInitTree();
      FView->SetTopRow(top);
      LocateTreeId(line.FullName);
      // An error from the toggle itself wins over one from the reload; at most one error is
      // emitted.
      if (err.isEmpty()) err = reloadErr;
      if (!err.isEmpty()) emit errorOccurred(err);
      return;
    }
    if (!err.isEmpty()) {
      emit errorOccurred(err);
      return;
    }
  }
  // This call runs after the guard's scope has ended, because RefreshItem refuses to start while
  // the busy flag is set.
  RefreshItem(line.FullName);
}

// --- the filter ------------------------------------------------------------------------------------------

void TTreeController::ApplyFilter(const QString &text) {
  if (FIsTreeBusy || !FStore) return;
  BusyGuard busy(this);
  emit statusTextRequested(QString(), 0);
  TTreeFilterOptions o;
  o.text = text;
  o.caseSensitive = FCaseSens && FCaseSens->isChecked();
  o.wholeWords = FWholeWords && FWholeWords->isChecked();
  o.skipInfo = FSkipInfo && FSkipInfo->isChecked();
  o.regularExpression = FRegEx && FRegEx->isChecked();
  // The current item's full name; it is empty when no item is current.
  o.scope = FCurrTreeId.FullName;
  const TTreeFilterResult res = ApplyTreeFilter(*FStore, o);
  if (res.error.isEmpty()) {
    // FTreeFiltered and the count change only on success. A failed filter keeps the previous
    // state, though the view is still reloaded.
    FTreeFiltered = !text.isEmpty();
    FLastFilterCount = res.count;
    if (!text.isEmpty()) {
      emit statusTextRequested(QStringLiteral("Items found: %1").arg(res.count), 0);
      rememberFilterText(text);
    }
  }
  const QString reloadErr = ReInitTree();
  if (!res.error.isEmpty()) emit errorOccurred(res.error);
  else if (!reloadErr.isEmpty()) emit errorOccurred(reloadErr);
}

void TTreeController::rememberFilterText(const QString &text) {
  if (!FFilterBox) return;
  FSettingFilterText = true;
  // The lookup is exact and case-sensitive. A new text is inserted at the top, while a known one
  // is only selected, so the list holds no duplicates.
  int at = FFilterBox->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (at < 0) {
    FFilterBox->insertItem(0, text);
    at = 0;
  }
  FFilterBox->setCurrentIndex(at);
  FFilterBox->setEditText(text);
  FSettingFilterText = false;
}

void TTreeController::ClearFilter() {
  if (FIsTreeBusy) return;
  const QString back = FTreeIdBeforeFilter;
  ApplyFilter(QString());
  // FTreeFiltered still set means clearing failed, since ApplyFilter changes the flag only on
  // success. Either that or no remembered item ends the work here.
  if (FTreeFiltered || back.isEmpty()) return;
  {
    BusyGuard busy(this);
    // The store expands the item's ancestors so that ReInitTree can find and select its row.
    const QString err = TreeRevealItem(FStore->db(), back);
    ReInitTree(back);
    if (!err.isEmpty()) emit errorOccurred(err);
  }
}

// --- refresh ---------------------------------------------------------------------------------------------

bool TTreeController::RefreshItem(const QString &fullName) {
  if (FIsTreeBusy || fullName.isEmpty() || FRefreshJob->isRunning()) return false;
  emit statusTextRequested(kUpdatingText, 0);
  SetShowProgressBar(true);
  // The flag is set by hand rather than by a guard because it must stay set until the job's
  // finished signal reaches onRefreshDone. If the start fails, it is reset at once.
  FIsTreeBusy = true;
  if (!FRefreshJob->start(FRefreshOptions, fullName)) {
    FIsTreeBusy = false;
    SetShowProgressBar(false);
    return false;
  }
  return true;
}

void TTreeController::WaitForRefresh() { FRefreshJob->waitForFinished(); }

void TTreeController::onRefreshDone(const QString &fullName, const QString &errorText, qint64 elapsedMs) {
  // The refreshed item is located before the busy flag is cleared. refreshFinished comes last, so
  // its listeners see a tree that is reloaded and free. A success message stays 5 seconds.
  ReInitTree(fullName);
  SetShowProgressBar(false);
  if (errorText.isEmpty()) emit statusTextRequested(QStringLiteral("Database tree updated"), 5);
  else emit statusTextRequested(QString(), 0);
  FIsTreeBusy = false;
  emit refreshFinished(fullName, errorText, elapsedMs);
}

}  // namespace qrv
