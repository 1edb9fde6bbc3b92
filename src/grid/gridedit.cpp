/*
 * Handles cell editing and the data commands of a result frame. TGridCellEditor is the line editor
 * the grid opens on a cell. TGridEdit connects the frame's actions to its handlers, becomes the
 * grid's editor factory and the model's text setter, and writes edits into the frame's MemTable.
 * Every change ends in RowsChanged, which brings the grid's row count, the status bar, the record
 * view and the actions back in line. Saves, refreshes and catalog queries run through FRun and
 * finish in callbacks guarded by a QPointer; while a save or refresh runs, SetBusy stops painting
 * and each command checks Busy().
 */
#include "grid/gridedit.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPointer>

#include "dal/drivertable.h"
#include "dal/fieldtypes.h"
#include "grid/gridcopy.h"
#include "grid/gridframe.h"
#include "grid/memtablegridmodel.h"
#include "library/kxgrid.h"
#include "library/kxgridstatusbar.h"

namespace qrv {

namespace {

// Texts longer than this are cut and opened read-only in EditText.
constexpr int kMaxEditLength = 100000;

TMemTableGridModel *ModelOf(const TfraGridFrame *AFrame) {
  return qobject_cast<TMemTableGridModel *>(AFrame->Grid()->DataModel());
}

void ToClipboard(const QString &AText) { QApplication::clipboard()->setText(AText); }

}  // namespace

// --- the editor ------------------------------------------------------------------------------------------

TGridCellEditor::TGridCellEditor(QWidget *AParent) : QLineEdit(AParent) {
  setObjectName(QStringLiteral("edGridCell"));
  setFrame(false);
}

bool TGridCellEditor::event(QEvent *AEvent) {
  // Accepting the override keeps Undo and Redo from being taken as shortcuts, so the keys reach
  // the editor as key presses.
  if (AEvent->type() == QEvent::ShortcutOverride) {
    // Undo inside the editor is the editor's own, even while it is read-only.
    auto *k = static_cast<QKeyEvent *>(AEvent);
    if (k->matches(QKeySequence::Undo) || k->matches(QKeySequence::Redo)) {
      AEvent->accept();
      return true;
    }
  }
  return QLineEdit::event(AEvent);
}

void TGridCellEditor::keyPressEvent(QKeyEvent *AEvent) {
  // Up and Down without Ctrl or Alt move to the neighbouring row through OnMoveRow; when no
  // handler is set, the line edit handles them.
  if ((AEvent->key() == Qt::Key_Up || AEvent->key() == Qt::Key_Down) && OnMoveRow &&
      !(AEvent->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
    OnMoveRow(AEvent->key() == Qt::Key_Up ? -1 : 1);
    return;
  }
  // Undo is swallowed in a read-only editor, so its text cannot change.
  if (AEvent->matches(QKeySequence::Undo) && isReadOnly()) return;
  QLineEdit::keyPressEvent(AEvent);
}

// --- the commands ----------------------------------------------------------------------------------------

TGridEdit::TGridEdit(TfraGridFrame *AFrame) : QObject(AFrame), FFrame(AFrame) {
  setObjectName(QStringLiteral("GridEdit"));
  // Connects the triggered signal of the frame action with that object name to a handler run on
  // this object.
  auto on = [this](const char *AName, auto AWork) {
    connect(FFrame->Action(QString::fromLatin1(AName)), &QAction::triggered, this, AWork);
  };
  on("acCopy", [this] { Copy(); });
  on("acCopyRows", [this] { CopyRows(); });
  on("acCopyCols", [this] { CopyCols(); });
  on("acCopyColName", [this] { CopyColName(); });
  on("acNewRecord", [this] { NewRecord(); });
  on("acDeleteRecord", [this] { DeleteRecords(); });
  on("acUndoLastChange", [this] { UndoLastChange(); });
  on("acRefreshTable", [this] { RefreshTable(); });
  on("acSaveTable", [this] { SaveTable(true); });
  on("acPostRecord", [this] { PostRecord(); });
  // The grid calls this factory each time it opens a cell editor.
  FFrame->Grid()->OnCreateCellEditor = [this](TKxGrid *AGrid, TKxColumn *AColumn, int ARow, QWidget *AParent) {
    return CreateEditor(AGrid, AColumn, ARow, AParent);
  };
  // Edited texts pass through SetCellText only when the grid's model is a TMemTableGridModel.
  if (TMemTableGridModel *m = ModelOf(FFrame))
    m->OnSetText = [this](int ARow, int AField, const QString &AText) { return SetCellText(ARow, AField, AText); };
}

int TGridEdit::Ask(const QString &AMessage, TKxMsgDlgType AType, TKxMsgDlgButtonSet AButtons) const {
  // FMessage, when set, replaces the dialog; otherwise the message is HTML-escaped before it is
  // shown.
  if (FMessage) return FMessage(AMessage, AType, AButtons);
  return ShowMessageDlg(AMessage.toHtmlEscaped(), AType, AButtons);
}

void TGridEdit::ShowError(const QString &AMessage) const {
  Ask(NormalizeErrorText(AMessage), TKxMsgDlgType::Error, TKxMsgDlgButtonSet::btsOk);
}

void TGridEdit::UpdateActions() {
  const TKxGrid *g = FFrame->CurrentGrid();
  const dal::MemTable &t = FFrame->Query();
  // Focus in a child of the grid, such as an open cell editor, also counts as focused.
  const bool focused = g->hasFocus() || (QApplication::focusWidget() && g->isAncestorOf(QApplication::focusWidget()));
  const bool tabular = FFrame->GridViewMode() == gvmRegular;
  // While a save or refresh runs the table is the worker's: nothing changes it and nothing asks it.
  const bool open = !Busy() && t.active();
  const bool editing = open && t.state() != dal::DataSetState::Browse;
  FFrame->Action(QStringLiteral("acCopy"))->setEnabled(focused);
  FFrame->Action(QStringLiteral("acCopyRows"))->setEnabled(!FFrame->Grid()->SelectedRows().isEmpty());
  FFrame->Action(QStringLiteral("acCopyCols"))->setEnabled(!FFrame->Grid()->SelectedCols().isEmpty());
  FFrame->Action(QStringLiteral("acCopyColName"))->setEnabled(g->Col() >= 0 && g->ColumnCount() > 0);
  FFrame->Action(QStringLiteral("acNewRecord"))->setEnabled(open && tabular);
  FFrame->Action(QStringLiteral("acDeleteRecord"))->setEnabled(open && tabular && t.recordCount() > 0);
  FFrame->Action(QStringLiteral("acRefreshTable"))->setEnabled(open && tabular);
  // Undo and Save are offered while updates are pending or a record is in edit state.
  const bool pending = open && (t.updatesPending() || editing);
  FFrame->Action(QStringLiteral("acUndoLastChange"))->setEnabled(tabular && pending);
  FFrame->Action(QStringLiteral("acSaveTable"))->setEnabled(tabular && pending);
  FFrame->Action(QStringLiteral("acPostRecord"))->setEnabled(open && tabular && editing);
}

void TGridEdit::RowsChanged(bool ACountChanged) {
  TKxGrid *g = FFrame->Grid();
  TMemTableGridModel *m = ModelOf(FFrame);
  const dal::MemTable &t = FFrame->Query();
  FFrame->InvalidateFind();
  // A changed count rebuilds the model and the row count; otherwise only the existing rows are
  // refreshed.
  if (ACountChanged) {
    if (m) m->Reset();
    g->SetRowCount(int(t.recordCount()));
    FFrame->StatusBar()->SetRowCount(g->RowCount());
  } else if (m && g->RowCount() > 0) {
    m->RowsChanged(0, g->RowCount() - 1);
  }
  g->Invalidate();
  if (FFrame->GridViewMode() == gvmRecord) FFrame->UpdateRecordGrid();
  FFrame->UpdateActions();
}

// --- copy ------------------------------------------------------------------------------------------------

void TGridEdit::Copy() {
  const TGridFrameOptions o = FFrame->Options();
  ToClipboard(GridCopyText(*FFrame, FFrame->CurrentGrid(), o.CopyWithHeaders, o.CopyWithRowNum));
}

void TGridEdit::CopyRows() {
  const TGridFrameOptions o = FFrame->Options();
  ToClipboard(GridCopyRowsText(*FFrame, o.CopyWithHeaders, o.CopyWithRowNum));
}

void TGridEdit::CopyCols() {
  const TGridFrameOptions o = FFrame->Options();
  ToClipboard(GridCopyColumnsText(*FFrame, o.CopyWithHeaders, o.CopyWithRowNum));
}

void TGridEdit::CopyColName() { ToClipboard(GridCopyColumnName(*FFrame, FFrame->CurrentGrid())); }

// --- editing ---------------------------------------------------------------------------------------------

QString TGridEdit::EditText(int ARow, int AField, bool *AReadOnly) const {
  const dal::MemTable &t = FFrame->Query();
  bool readOnly = false;
  QString text;
  if (t.active() && AField >= 0 && AField < t.fieldCount()) {
    const dal::FieldDef &f = t.fields()[AField];
    // The record in edit state at this row is read from the edit buffer rather than from the
    // stored row.
    const bool buffered = t.state() != dal::DataSetState::Browse && t.recNo() == ARow + 1;
    const QVariant v = buffered ? t.value(AField) : t.rowValue(t.rowOfRecNo(ARow + 1), AField);
    // A NULL gives an empty, editable text.
    if (v.isValid()) {
      readOnly = v.typeId() == QMetaType::QByteArray || dal::IsBinaryType(f.type);
      text = dal::MemTable::ValueText(f, v);
      if (text.size() > kMaxEditLength) {
        readOnly = true;
        // The cut never splits a surrogate pair: when character 99999 is a high surrogate, the
        // text keeps 99999 characters instead of 100000.
        text.truncate(text.at(kMaxEditLength - 1).isHighSurrogate() ? kMaxEditLength - 1 : kMaxEditLength);
      }
      // A single-line editor cannot hold line breaks, so such values are shown but not edited.
      if (text.contains(u'\n') || text.contains(u'\r')) readOnly = true;
    }
  }
  if (AReadOnly) *AReadOnly = readOnly;
  return text;
}

QWidget *TGridEdit::CreateEditor(TKxGrid *AGrid, TKxColumn *AColumn, int ARow, QWidget *AParent) {
  auto *ed = new TGridCellEditor(AParent);
  QPalette p = ed->palette();
  p.setColor(QPalette::Text, AGrid->TextColor());
  ed->setPalette(p);
  bool readOnly = false;
  ed->setText(EditText(ARow, FFrame->FieldOfColumn(AColumn), &readOnly));
  // While a save or refresh runs, every editor is read-only, and the update table is resolved only
  // when the table is not busy.
  ed->setReadOnly(readOnly || Busy());
  if (!Busy()) EnsureUpdateTable();
  ed->selectAll();  // the caret at the end, the whole text selected
  ed->OnMoveRow = [this, AGrid](int ADelta) {
    const int col = AGrid->Col(), row = AGrid->Row() + ADelta;
    if (row < 0 || row >= AGrid->RowCount()) return;
    // Closes the open editor before the selection moves one row; a move past the first or last row
    // is ignored.
    AGrid->CloseCellEditor(true);
    AGrid->SelectCell(col, row);
    AGrid->ScrollToCurrent();
  };
  return ed;
}

void TGridEdit::EnsureUpdateTable() {
  dal::MemTable &t = FFrame->Query();
  // The update table is worked out once for each row set and generation; repeated editor openings
  // return at once.
  if (!t.active() || !FRun || (FResolvedRows == t.rows().get() && FResolvedGeneration == t.generation())) return;
  // Fields the result names by ids only need a catalog query: it runs on the lent connection on a copy
  // of the fields, which are taken in when the answer is back. Until then every field may be edited;
  // the save works the table out again before it writes.
  bool askServer = false;
  for (const dal::FieldDef &f : t.fields())
    if (f.originTableId && f.originTable.isEmpty()) askServer = true;
  // No field needs the catalog, so the update table is resolved at once; a failure is not reported
  // here.
  if (!askServer) {
    FResolvedRows = t.rows().get();
    FResolvedGeneration = t.generation();
    QString err;
    dal::ResolveUpdateTable(t, FDriverId, FSelectSql, &err);
    return;
  }
  // Only one catalog query runs at a time, and none runs while busy.
  if (FResolving || Busy()) return;
  struct TResolve {
    dal::FieldDefs fields;
    bool ok = false;
  };
  auto job = std::make_shared<TResolve>();
  // The worker fills a copy of the fields, so the table's own fields are untouched until the
  // answer is back.
  job->fields = t.fields();
  const void *rows = t.rows().get();
  QPointer<TGridEdit> self(this);
  FResolving = true;
  QString err;
  const bool queued = FRun(
      [job](dal::Connection &AConn, const TFetchRows &) {
        dal::DbError e;
        job->ok = AConn.resolveOrigins(job->fields, &e);
      },
      [self, job, rows](const QString &ANotRun) {
        if (!self) return;
        self->FResolving = false;
        dal::MemTable &t = self->FFrame->Query();
        // The answer is dropped when it did not run, it failed, the table closed or got new rows,
        // or a save or refresh started.
        if (!ANotRun.isEmpty() || !job->ok || !t.active() || t.rows().get() != rows || self->Busy()) return;
        dal::FieldDefs &fields = t.rows()->fields();
        for (qsizetype i = 0; i < fields.size() && i < job->fields.size(); ++i) {
          dal::FieldDef &f = fields[i];
          const dal::FieldDef &g = job->fields[i];
          // Only fields that still have no origin table take the answer's origin, nullability and
          // auto-increment.
          if (!f.originTable.isEmpty() || g.originTable.isEmpty()) continue;
          f.originCatalog = g.originCatalog;
          f.originSchema = g.originSchema;
          f.originTable = g.originTable;
          f.originColumn = g.originColumn;
          f.nullable = g.nullable;
          f.autoInc = g.autoInc;
        }
        self->FResolvedRows = rows;
        self->FResolvedGeneration = t.generation();
        QString err;
        dal::ResolveUpdateTable(t, self->FDriverId, self->FSelectSql, &err);
        self->FFrame->Grid()->Invalidate();  // the headers' writable marks
      },
      &err);
  // When nothing was queued the flag is cleared, so a later call can try again.
  if (!queued) FResolving = false;
}

bool TGridEdit::SetCellText(int ARow, int AField, const QString &AText) {
  dal::MemTable &t = FFrame->Query();
  // Returning false rejects the text: while busy, with no active table, or for a field or row out
  // of range.
  if (Busy() || !t.active() || AField < 0 || AField >= t.fieldCount() || ARow < 0 || ARow >= t.recordCount()) return false;
  const dal::FieldDef f = t.fields()[AField];
  const bool buffered = t.state() != dal::DataSetState::Browse && t.recNo() == ARow + 1;
  const QVariant now = buffered ? t.value(AField) : t.rowValue(t.rowOfRecNo(ARow + 1), AField);
  // Unchanged: a NULL left empty, the same text, or a text that stands for the same value.
  if (!now.isValid()) {
    if (AText.isEmpty()) return false;
  } else {
    if (dal::MemTable::ValueText(f, now) == AText) return false;
    QVariant converted;
    // For example, the text "1.0" for a stored 1 may convert to an equal value and then changes
    // nothing.
    if (!AText.isEmpty() && dal::MemTable::ConvertValue(f, AText, &converted, nullptr) && converted == now)
      return false;
  }
  EnsureUpdateTable();
  if (t.recNo() != ARow + 1) {
    // Posting the record being edited may move it in the sort order, and the records between its old
    // and new place with it: the record to change is fixed by its row first.
    const qsizetype target = t.rowOfRecNo(ARow + 1);
    if (t.state() != dal::DataSetState::Browse) {
      QString err;
      if (!t.post(&err)) {
        ShowError(err);
        return false;
      }
    }
    // After the post, the record is found again by its physical row; in a sorted table, row 4
    // (record 5) may become record 3, and the grid then moves to row 2.
    const qsizetype recNo = t.recordNumberOfRow(target);
    if (recNo <= 0) return false;
    t.setRecNo(recNo);
    if (recNo != ARow + 1) {
      // The cell the user is on is this record's cell at its new row.
      TKxGrid *g = FFrame->Grid();
      RowsChanged(false);
      if (g->Row() == ARow) g->SelectCell(g->Col(), int(recNo - 1));
    }
  }
  // A deleted record is not edited and gives no message.
  if (t.state() == dal::DataSetState::Browse && t.updateStatus() == dal::UpdateStatus::Deleted) return false;
  if (t.fields()[AField].readOnly) {
    ShowError(QStringLiteral("Cannot modify \"%1\" field. Perhaps, it belongs to joined table").arg(f.name));
    return false;
  }
  QString err;
  // setText converts the text to the field's type; a conversion error is shown and the text
  // rejected.
  if (!t.setText(AField, AText, &err)) {
    ShowError(err);
    return false;
  }
  RowsChanged(false);
  return true;
}

bool TGridEdit::PostRecord() {
  if (Busy()) return false;
  TKxGrid *g = FFrame->Grid();
  if (g->IsEditing()) g->CloseCellEditor(true);
  dal::MemTable &t = FFrame->Query();
  if (t.state() == dal::DataSetState::Browse) return true;
  // In a sorted table the post puts the record at its place: the grid's current record stays current.
  const bool sorted = !t.sortOrder().empty();
  const bool onPosted = g->Row() == t.recNo() - 1;
  // The physical row of the grid's current record is kept when it is not the posted one, so it can
  // be found again after the post re-sorts the table.
  const qsizetype current = sorted && !onPosted && g->Row() >= 0 ? t.rowOfRecNo(g->Row() + 1) : -1;
  QString err;
  if (!t.post(&err)) {
    ShowError(err);
    return false;
  }
  RowsChanged(true);
  if (sorted && g->Row() >= 0) {
    // Follows the posted record itself, or else the remembered row, and moves the grid to its new
    // shown position.
    const qsizetype recNo = onPosted ? t.recNo() : t.recordNumberOfRow(current);
    if (recNo > 0 && recNo - 1 != g->Row()) {
      g->SelectCell(std::max(0, g->Col()), int(recNo - 1));
      g->ScrollToCurrent();
    }
  }
  return true;
}

void TGridEdit::NewRecord() {
  dal::MemTable &t = FFrame->Query();
  // Any record in edit state is posted first; when that post fails, no new record is appended.
  if (Busy() || !t.active() || !PostRecord()) return;
  QString err;
  if (!t.append(&err)) {
    ShowError(err);
    return;
  }
  RowsChanged(true);
  TKxGrid *g = FFrame->Grid();
  g->SelectCell(std::max(0, g->Col()), g->RowCount() - 1);
  g->ScrollToCurrent();
}

QList<int> TGridEdit::RowsToDelete() const {
  const TKxGrid *g = FFrame->Grid();
  const int n = g->RowCount();
  // One flag per shown row joins Select All, the selected rows, the block's rows clamped to the
  // grid and the picked cells' rows; the result is ascending and has no repeats.
  std::vector<char> take(size_t(std::max(0, n)), 0);
  if (g->SelectedAll()) std::fill(take.begin(), take.end(), 1);
  for (int r : g->SelectedRows())
    if (r >= 0 && r < n) take[size_t(r)] = 1;
  const TKxGridSelection *sel = g->Selection();
  if (sel->BlockSelected()) {
    const int r1 = std::max(0, std::min(sel->BlockSelectionStart().Y, sel->BlockSelectionEnd().Y));
    const int r2 = std::min(n - 1, std::max(sel->BlockSelectionStart().Y, sel->BlockSelectionEnd().Y));
    for (int r = r1; r <= r2; ++r) take[size_t(r)] = 1;
  }
  for (const TCellCoord &c : sel->SelectedCells())
    if (c.Y >= 0 && c.Y < n) take[size_t(c.Y)] = 1;
  QList<int> rows;
  for (int r = 0; r < n; ++r)
    if (take[size_t(r)]) rows << r;
  return rows;
}

bool TGridEdit::DeleteRecords() {
  dal::MemTable &t = FFrame->Query();
  TKxGrid *g = FFrame->Grid();
  if (Busy() || !t.active() || t.recordCount() == 0) return false;
  if (g->IsEditing()) g->CloseCellEditor(false);
  QList<int> rows = RowsToDelete();
  const QString question = rows.isEmpty()
                               ? QStringLiteral("Are you sure you want to delete current row?")
                               : QStringLiteral("Are you sure you want to delete %1 selected rows?").arg(rows.size());
  if (Ask(question, TKxMsgDlgType::Confirmation, TKxMsgDlgButtonSet::btsYesNo) != mrYes) return false;
  // With nothing selected, the grid's current row is deleted, if there is one.
  if (rows.isEmpty() && g->Row() >= 0) rows << g->Row();
  // The records are fixed before any is deleted: removing an appended one renumbers those after it.
  std::vector<qsizetype> physical;
  physical.reserve(size_t(rows.size()));
  for (int r : rows) physical.push_back(t.rowOfRecNo(r + 1));
  g->BeginUpdate();
  t.deleteRows(physical);
  RowsChanged(true);
  g->EndUpdate();
  return true;
}

void TGridEdit::UndoLastChange() {
  if (Busy()) return;
  dal::MemTable &t = FFrame->Query();
  TKxGrid *g = FFrame->Grid();
  if (g->IsEditing()) g->CloseCellEditor(false);
  g->BeginUpdate();
  // A record in edit state is cancelled first; only otherwise is the last logged change undone.
  if (t.state() != dal::DataSetState::Browse) t.cancel();
  else t.undoLastChange();
  RowsChanged(true);
  if (g->RowCount() > 0) {
    // The grid moves to the table's current record after the undo.
    g->SelectCell(std::max(0, g->Col()), int(std::max<qsizetype>(0, t.recNo() - 1)));
    g->ScrollToCurrent();
  }
  g->EndUpdate();
}

void TGridEdit::SetBusy(TBusy AValue) {
  // Setting the same value does nothing; busyChanged fires only when Busy() itself changes.
  if (FBusy == AValue) return;
  const bool was = Busy();
  FBusy = AValue;
  // The views keep what they show until the work is over: painting would read the table the worker
  // reads and, at the end of a save, marks.
  for (TKxGrid *g : {FFrame->Grid(), FFrame->RecordGrid()}) g->viewport()->setUpdatesEnabled(!Busy());
  FFrame->UpdateActions();
  if (was != Busy()) emit busyChanged(Busy());
}

bool TGridEdit::DoSave(std::function<void(bool AOk)> AThen) {
  dal::MemTable &t = FFrame->Query();
  FLastSaveError.clear();
  // A failed post returns false without calling AThen.
  if (!PostRecord()) return false;
  // With nothing pending, AThen runs at once and succeeds.
  if (!t.updatesPending()) {
    AThen(true);
    return true;
  }
  if (!FRun) {
    FinishSave(QStringLiteral("There is no connection to save the changes with"), AThen);
    return true;
  }
  // The work reads the table on the worker (the frame keeps its hands off until it is over); the outcome
  // is marked in the table back on this thread.
  struct TSave {
    std::shared_ptr<dal::MemTable> table;
    QString sql;
    QString err;
    dal::ApplyResult res;
    bool applied = false;
  };
  auto job = std::make_shared<TSave>();
  // The worker holds the table through a shared pointer for as long as the job runs.
  job->table = FFrame->QueryShared();
  job->sql = FSelectSql;
  SetBusy(TBusy::Save);
  QPointer<TGridEdit> self(this);
  QString err;
  const bool queued = FRun(
      [job](dal::Connection &AConn, const TFetchRows &) {
        dal::MemTable &t = *job->table;
        // The update table is worked out again on the worker's connection before anything is
        // written.
        if (!dal::ResolveUpdateTable(t, AConn, job->sql, &job->err)) return;
        if (dal::IsTempTableName(t.updateTable())) {
          job->err = QStringLiteral("Cannot save changes to cross-DBMS referenced table");
          return;
        }
        dal::ApplyOptions o;
        // The change log is not merged on the worker; the completion merges it on this thread and
        // keeps failed rows pending.
        o.keepFailed = true;
        o.mergeLog = false;
        job->res = dal::ApplyUpdates(t, AConn, o);
        job->applied = true;
      },
      [self, job, AThen](const QString &ANotRun) {
        // The merge runs before the QPointer check, so the table is marked even if this object is
        // gone.
        if (job->applied) job->table->mergeChangeLog(job->res.failedRows, true);
        if (!self) return;
        // Whichever comes first is reported: the reason the job did not run, the job's error, then
        // the apply summary; an empty text means success.
        QString err = !ANotRun.isEmpty() ? ANotRun : !job->err.isEmpty() ? job->err : job->res.summary();
        self->FinishSave(err, AThen);
      },
      &err);
  // When the job could not be queued, the save finishes at once with the error.
  if (!queued) FinishSave(err.isEmpty() ? QStringLiteral("There is no connection to save the changes with") : err, AThen);
  return true;
}

void TGridEdit::FinishSave(const QString &AError, const std::function<void(bool AOk)> &AThen) {
  TKxGrid *g = FFrame->Grid();
  // Busy is cleared before RowsChanged, so painting and the actions come back with the refreshed
  // rows.
  SetBusy(TBusy::None);
  g->BeginUpdate();
  FFrame->DoResetSelection();
  RowsChanged(true);
  g->EndUpdate();
  FLastSaveError = AError;
  if (!AError.isEmpty()) ShowError(AError);
  AThen(AError.isEmpty());
}

bool TGridEdit::SaveTable(bool AAsk) {
  if (!FFrame->Query().active() || Busy()) return false;
  if (AAsk && Ask(QStringLiteral("Do you want to save your changes to current table?"), TKxMsgDlgType::Confirmation,
                  TKxMsgDlgButtonSet::btsOkCancel) != mrOk)
    return false;
  QPointer<TGridEdit> self(this);
  // saveFinished is emitted only while this object still exists.
  return DoSave([self](bool AOk) {
    if (self) emit self->saveFinished(AOk);
  });
}

bool TGridEdit::RefreshTable() {
  dal::MemTable &t = FFrame->Query();
  if (Busy() || !t.active() || !PostRecord()) return false;
  if (t.updatesPending()) {
    const int r = Ask(QStringLiteral("Do you want to save your changes to current table?"),
                      TKxMsgDlgType::Confirmation, TKxMsgDlgButtonSet::btsYesNoCancel);
    if (r == mrYes) {
      QPointer<TGridEdit> self(this);
      return DoSave([self](bool AOk) {
        if (!self) return;
        // Changes the server refused stay pending: fetching now would throw them away.
        if (!AOk || self->FFrame->Query().updatesPending() || !self->StartFetch()) emit self->refreshFinished(false);
      });
    }
    // Cancel stops here; No throws away the pending changes and then fetches.
    if (r != mrNo) return false;
    FFrame->Grid()->BeginUpdate();
    t.cancelUpdates();
    RowsChanged(true);
    FFrame->Grid()->EndUpdate();
  }
  return StartFetch();
}

bool TGridEdit::StartFetch() {
  if (!FRun) {
    ShowError(QStringLiteral("There is no connection to fetch the records with"));
    return false;
  }
  struct TFetch {
    QString sql;
    QString err;
    dal::RowSetPtr rows;
  };
  auto job = std::make_shared<TFetch>();
  job->sql = FSelectSql;
  SetBusy(TBusy::Refresh);
  QPointer<TGridEdit> self(this);
  QString err;
  const bool queued = FRun(
      [job](dal::Connection &AConn, const TFetchRows &AFetch) {
        // The fetch function is used when one is supplied; otherwise the statement runs on the
        // connection and every row is fetched (-1).
        if (AFetch) {
          job->rows = AFetch(job->sql, &job->err);
          return;
        }
        dal::DbError e;
        std::unique_ptr<dal::Cursor> cur = AConn.execute(job->sql, &e);
        if (cur && !e.isError() && cur->hasRows()) {
          auto fetched = std::make_shared<dal::RowSet>(cur->fields());
          if (cur->fetch(*fetched, -1, &e) >= 0 && !e.isError()) job->rows = fetched;
        }
        // A statement that returns no result set counts as an error.
        if (e.isError()) job->err = e.message;
        else if (!job->rows) job->err = QStringLiteral("The statement returned no records");
      },
      [self, job](const QString &ANotRun) {
        if (!self) return;
        self->SetBusy(TBusy::None);
        if (!job->rows) {
          self->ShowError(!ANotRun.isEmpty() ? ANotRun : job->err);
          emit self->refreshFinished(false);
          return;
        }
        QString localErr;
        TfraGridFrame *f = self->FFrame;
        // The fetched rows go to the frame with the same SQL and the status bar's current text.
        f->ShowDataSet(job->rows, self->FSelectSql, f->StatusBar()->SimpleText(), &localErr);
        emit self->refreshFinished(true);
      },
      &err);
  // When the job could not be queued, busy is cleared again and the refresh reports failure.
  if (!queued) {
    SetBusy(TBusy::None);
    ShowError(err.isEmpty() ? QStringLiteral("There is no connection to fetch the records with") : err);
    return false;
  }
  return true;
}

}  // namespace qrv
