#pragma once
// TGridEdit: the copy and edit commands of a result frame (TfraGridFrame). It attaches the work of the
// frame's commands acCopy, acCopyRows, acCopyCols, acCopyColName, acNewRecord, acDeleteRecord,
// acUndoLastChange, acRefreshTable, acSaveTable and acPostRecord, gives the table grid its in-place
// editor and takes the editor's text back into the memory table.
//
// Edits are cached in the memory table (its change log) and reach the server only through Save, which
// runs on the connection the owner lends (SetRunOnConnection: the query tab's worker). Leaving a cell
// never changes it: the same text handed back writes nothing, a NULL left empty stays NULL, and values
// the single-line editor cannot hold whole (binary, longer than 100000 characters, several lines) open
// read-only. A save whose changes fail keeps them pending and marked, and tells "k of n changes failed"
// with the first server message; a refresh after it does not fetch over them.
//
// Save and Refresh never make the window wait: the work goes to the owner's connection thread and its
// answer comes back to this thread, where the flow ends (marks, messages, the new rows) and
// saveFinished / refreshFinished are emitted. Meanwhile the result is locked (Busy): the worker reads
// the memory table, so nothing may change it; the grid does not edit, the editing commands are off and
// a second Save or Refresh is refused. An answer that arrives after the frame is gone is dropped; the
// memory table stays alive as long as the work needs it.
#include <QLineEdit>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "dal/applyupdates.h"
#include "dal/rowset.h"
#include "library/kxmessagedlg.h"

namespace qrv {

class TfraGridFrame;
class TKxGrid;
class TKxColumn;

// The in-place editor of the table grid: one line of text. Up and Down move to the row above or below
// (through OnMoveRow); Ctrl+Z undoes typing inside it and never reaches the frame's undo. The text it
// hands back is its CellText property: invalid while it is read-only.
class TGridCellEditor : public QLineEdit {
  Q_OBJECT
  Q_PROPERTY(QVariant cellText READ CellText WRITE SetCellText USER true)
 public:
  explicit TGridCellEditor(QWidget *AParent = nullptr);
  QVariant CellText() const { return isReadOnly() ? QVariant() : QVariant(text()); }
  // The text is given when the editor is made; later writes (the view refreshing an editor after a
  // repaint of its row) would throw the typing away and are ignored.
  void SetCellText(const QVariant &) {}
  std::function<void(int ADelta)> OnMoveRow;

 protected:
  bool event(QEvent *AEvent) override;
  void keyPressEvent(QKeyEvent *AEvent) override;
};

class TGridEdit : public QObject {
  Q_OBJECT
 public:
  explicit TGridEdit(TfraGridFrame *AFrame);

  // --- what the owner gives ---
  // Fetches the first data set of a statement on the lent connection, as a run of the tab does it.
  using TFetchRows = std::function<dal::RowSetPtr(const QString &ASql, QString *AErr)>;
  using TConnectionWork = std::function<void(dal::Connection &AConn, const TFetchRows &AFetch)>;
  // Queues AWork for the connection the result came from and returns at once; AThen is called on this
  // thread when the work is over, with an error text when it could not run (not connected, stopped
  // before it began). False with AErr when the work cannot be queued (no connection, a query running).
  using TThen = std::function<void(const QString &ANotRun)>;
  using TRunOnConnection = std::function<bool(const TConnectionWork &AWork, const TThen &AThen, QString *AErr)>;
  void SetRunOnConnection(TRunOnConnection ARun) { FRun = std::move(ARun); }
  // The system of that connection (how the statement text is read when the table is worked out).
  void SetDriverId(const QString &ADriverId) { FDriverId = ADriverId; }
  // The statement whose rows the frame shows: what Refresh runs again and where Save finds its table.
  void SetSelectSql(const QString &ASql) { FSelectSql = ASql; }
  QString SelectSql() const { return FSelectSql; }
  // Asks or tells through the message dialog; a test may answer instead.
  using TMessageHandler = std::function<int(const QString &AMessage, TKxMsgDlgType AType, TKxMsgDlgButtonSet AButtons)>;
  void SetMessageHandler(TMessageHandler AHandler) { FMessage = std::move(AHandler); }

  // --- copy ---
  void Copy();
  void CopyRows();
  void CopyCols();
  void CopyColName();

  // --- editing ---
  // The editor's text for a cell of the table grid and whether it opens read-only.
  QString EditText(int ARow, int AField, bool *AReadOnly) const;
  // The editor hands AText back for (ARow, AField): false when nothing was changed (same value, a
  // deleted record, a read-only field or a value the field refuses; the last two tell why).
  bool SetCellText(int ARow, int AField, const QString &AText);
  // Posts a record being edited or appended (the open editor's text first).
  bool PostRecord();
  void NewRecord();
  // The rows Delete works on: every row after "Select All", else the selected rows, the rows of a
  // completed block and of the picked cells; each once, ascending.
  QList<int> RowsToDelete() const;
  // Asks, then marks the rows deleted; false when the user said no or there was nothing to delete.
  bool DeleteRecords();
  void UndoLastChange();
  // Save: asks (with AAsk), posts and starts applying the changes. True when the save was started or
  // there was nothing to save; saveFinished tells the end in either case. False when it was refused
  // at once (cancelled, busy, nothing open, no connection; the last tells why).
  bool SaveTable(bool AAsk = true);
  // Refresh: posts, asks about pending changes (Yes saves, No discards) and starts fetching the rows
  // again. True when it was started; refreshFinished tells the end (true: the new rows are shown).
  bool RefreshTable();
  // A save or refresh is running: the result must not change.
  bool Busy() const { return FBusy != TBusy::None; }
  // The text of the last save's failure (empty when it saved everything).
  QString LastSaveError() const { return FLastSaveError; }

  void UpdateActions();

 signals:
  // A save has ended; true when every change was saved.
  void saveFinished(bool AOk);
  // A refresh has ended; true when the new rows are shown.
  void refreshFinished(bool AOk);
  // A save or refresh started or ended.
  void busyChanged(bool ABusy);

 private:
  enum class TBusy { None, Save, Refresh };
  int Ask(const QString &AMessage, TKxMsgDlgType AType, TKxMsgDlgButtonSet AButtons) const;
  void ShowError(const QString &AMessage) const;
  QWidget *CreateEditor(TKxGrid *AGrid, TKxColumn *AColumn, int ARow, QWidget *AParent);
  // The rows or their states changed: the model, the grid's row count and the status bar follow.
  void RowsChanged(bool ACountChanged);
  // Works out (once per data set) the table the rows are written to and the read-only fields.
  void EnsureUpdateTable();
  // Starts the save; AThen(ok) ends the flow. False when it did not start (AThen not called).
  bool DoSave(std::function<void(bool AOk)> AThen);
  void FinishSave(const QString &AError, const std::function<void(bool AOk)> &AThen);
  bool StartFetch();
  void SetBusy(TBusy AValue);

  TfraGridFrame *FFrame;
  TRunOnConnection FRun;
  QString FDriverId;
  TBusy FBusy = TBusy::None;
  bool FResolving = false;
  QString FSelectSql;
  TMessageHandler FMessage;
  QString FLastSaveError;
  quint64 FResolvedGeneration = ~quint64(0);
  const void *FResolvedRows = nullptr;
};

}  // namespace qrv
