#pragma once
// TTreeController: the behaviour of the database tree panel. It owns the view's model and the tree view
// (grTree, handed to the window's layout by whoever wires the program), keeps the current tree item, runs
// expanding and collapsing, the filter and the refresh of an item on a worker, and keeps them apart with
// one busy flag: while one of them runs, further requests are ignored.
//
// It knows nothing of the main window: it works on the filter controls it is handed and says what the
// window should show through its signals (status texts, the progress strip, errors).
#include <QObject>
#include <QPointer>
#include <QString>

#include "tree/treeline.h"
#include "tree/treerefresh.h"
#include "tree/treeview.h"

class QCheckBox;
class QComboBox;

namespace qrv {

class TreeStore;
class TTreeView;
class TTreeViewModel;

class TTreeController : public QObject {
  Q_OBJECT
 public:
  static const QString kFilterPrompt;  // "Search whole tree or click tree item to apply filter on..."
  static const QString kUpdatingText;  // the status text while a refresh runs

  // store: the tree table on the window's connection to the local database; not owned. The view is
  // created without a parent; the window's layout takes it.
  explicit TTreeController(TreeStore *store, QObject *parent = nullptr);
  ~TTreeController() override;

  TTreeView *View() const { return FView; }
  TTreeViewModel *Model() const { return FModel; }

  // The filter box and its four check boxes (any may be null). The box's Enter applies the filter, Esc
  // empties it, Up and Down move the tree's current row, and emptying it clears an applied filter.
  void AttachFilterControls(QComboBox *box, QCheckBox *caseSens, QCheckBox *wholeWords, QCheckBox *skipInfo,
                            QCheckBox *regEx);
  // How a refresh reaches the servers (connection definitions, paths, options, error log).
  void SetRefreshOptions(const TreeRefreshJob::Options &options) { FRefreshOptions = options; }

  // Reloads the view from the shown rows; the current item is emptied, then the row with this full name
  // (if any) is located. Returns the error text of the reading, empty on success.
  QString ReInitTree(const QString &locateFullName = QString());
  // Selects the row with this full name (ignoring case) and scrolls it into view; false when not shown.
  bool LocateTreeId(const QString &fullName);

  // Expands or collapses a row. Ignored while busy, on a negative row and for table columns. A
  // connection that has never been read is refreshed instead.
  void ToggleRow(int row);
  // Applies the filter with a text (empty: back to the start state), with the check boxes' options and
  // the current item as scope. Ignored while busy.
  void ApplyFilter(const QString &text);
  // The filter text was emptied: the start state comes back and the item that was current before the
  // first filter is shown again (its ancestors expanded) and selected.
  void ClearFilter();
  // Starts the refresh of an item on a worker; false while busy.
  bool RefreshItem(const QString &fullName);
  bool RefreshCurrentItem() { return RefreshItem(FCurrTreeId.FullName); }
  // Blocks until a running refresh has ended (its results are still handed over through the event loop).
  void WaitForRefresh();

  bool IsTreeBusy() const { return FIsTreeBusy; }
  bool TreeFiltered() const { return FTreeFiltered; }
  QString TreeIdBeforeFilter() const { return FTreeIdBeforeFilter; }
  const TTreeItem &CurrTreeId() const { return FCurrTreeId; }
  bool HasCurrentRow() const { return !FCurrTreeId.IsEmpty(); }
  bool ShowProgressBar() const { return FShowProgressBar; }
  void SetShowProgressBar(bool show);
  // The count of the last filter ("Items found: %d").
  qint64 LastFilterCount() const { return FLastFilterCount; }

  void SetDefaultDB(const QString &path);

 signals:
  // A status-bar message; seconds 0: until the next one.
  void statusTextRequested(const QString &text, int seconds);
  void showProgressBarChanged(bool show);
  // The current item changed (commands that depend on it are to be re-evaluated).
  void currentItemChanged();
  // An expand, collapse or filter statement failed: an unexpected error for the application's handler.
  void errorOccurred(const QString &text);
  // A refresh ended; errorText empty on success. The view has been reloaded and the tree is no longer busy.
  void refreshFinished(const QString &fullName, const QString &errorText, qint64 elapsedMs);

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  class BusyGuard;
  void onCurrentCellChanged(int row);
  void onRefreshDone(const QString &fullName, const QString &errorText, qint64 elapsedMs);
  void onFilterTextChanged(const QString &text);
  void updateHighlight();
  void setPrompt(const QString &text);
  void rememberFilterText(const QString &text);

  TreeStore *FStore;
  TTreeViewModel *FModel;
  QPointer<TTreeView> FView;
  TreeRefreshJob *FRefreshJob;
  TreeRefreshJob::Options FRefreshOptions;
  QPointer<QComboBox> FFilterBox;
  QPointer<QCheckBox> FCaseSens, FWholeWords, FSkipInfo, FRegEx;

  TTreeItem FCurrTreeId;
  bool FIsTreeBusy = false;
  bool FTreeFiltered = false;
  QString FTreeIdBeforeFilter;
  bool FShowProgressBar = false;
  qint64 FLastFilterCount = 0;
  bool FSettingFilterText = false;
};

}  // namespace qrv
