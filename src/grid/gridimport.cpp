#include "grid/gridimport.h"

#include <QFileDialog>
#include <QPointer>
#include <QProgressDialog>

#include "core/filedialogs.h"
#include "dal/drivertable.h"
#include "dal/storage_formats.h"
#include "grid/gridexport.h"
#include "grid/gridframe.h"
#include "grid/memtablegridmodel.h"
#include "library/kxgrid.h"
#include "library/kxgridstatusbar.h"
#include "library/kxmessagedlg.h"

namespace qrv {

namespace {

QString ProceedText(const QString &AHead, const QString &AError) {
  return AHead + NormalizeErrorText(AError) + QStringLiteral("\r\n") + QStringLiteral("Do you want to proceed?");
}

}  // namespace

TImportResult AppendImportedRecords(dal::MemTable &ATable, const QStringList &ATargetNames,
                                    const dal::RowSet &ALoaded,
                                    const std::function<int(const QString &AMessage)> &AAskProceed,
                                    const std::function<bool(qsizetype ADone, qsizetype ATotal)> &AProgress) {
  TImportResult res;
  if (!ATable.active()) {
    res.Error = QStringLiteral("The data set is not open");
    return res;
  }
  // Each loaded field's writable counterpart, or -1.
  const int nLoaded = ALoaded.fieldCount();
  std::vector<int> target(static_cast<size_t>(nLoaded), -1);
  bool any = false;
  for (int c = 0; c < nLoaded; ++c) {
    const QString &name = ALoaded.fields()[c].name;
    int t = -1;
    for (int i = 0; i < ATargetNames.size() && t < 0; ++i)
      if (ATargetNames[i].compare(name, Qt::CaseInsensitive) == 0) t = i;
    if (t < 0) t = ATable.fieldIndex(name);
    if (t >= 0 && t < ATable.fieldCount() && !ATable.fields()[t].readOnly) {
      target[size_t(c)] = t;
      any = true;
    }
  }
  if (!any) return res;  // no record could get a value

  const qsizetype total = ALoaded.rowCount();
  bool assigned = false;
  for (qsizetype r = 0; r < total; ++r) {
    if (AProgress && (r & 1023) == 0 && !AProgress(r, total)) {
      res.Ended = true;
      break;
    }
    QString err;
    // A record that got no value is dropped by the next append.
    if (!ATable.append(&err)) {
      res.Error = err;
      break;
    }
    assigned = false;
    for (int c = 0; c < nLoaded && !res.Ended; ++c) {
      const int t = target[size_t(c)];
      if (t < 0) continue;
      if (ATable.setValue(t, ALoaded.value(r, c), &err)) {
        assigned = true;
        continue;
      }
      const QString head = QStringLiteral("Column \"%1\", row #%2, value \"%3\"\r\n")
                               .arg(ALoaded.fields()[c].name)
                               .arg(ATable.recordCount())
                               .arg(ALoaded.text(r, c));
      if (AAskProceed(ProceedText(head, err)) != mrOk) res.Ended = true;
    }
    if (res.Ended) break;
    if (!assigned) continue;
    if (!ATable.post(&err)) {
      if (AAskProceed(ProceedText(QStringLiteral("Row #%1\r\n").arg(ATable.recNo()), err)) != mrOk) {
        res.Ended = true;
        break;
      }
      continue;
    }
    ++res.Appended;
  }
  // The last appended record with no value is never kept (saved, it would be a row of NULLs). A record
  // that got values and was left by an early end stays open for editing.
  if (ATable.state() == dal::DataSetState::Insert && !assigned) ATable.cancel();
  return res;
}

TImportUi DefaultImportUi(QWidget *AParent) {
  TImportUi ui;
  QPointer<QWidget> parent(AParent);
  ui.AskFileName = [parent](const QString &AFilter) {
    QFileDialog dlg(parent, QStringLiteral("Import"));
    dlg.setObjectName(QStringLiteral("dlgImport"));
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setNameFilter(ToQtNameFilter(AFilter));
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return QString();
    return dlg.selectedFiles().first();
  };
  ui.AskProceed = [](const QString &AMessage) {
    QString html = AMessage.toHtmlEscaped();
    html.replace(QLatin1String("\r\n"), QLatin1String("<br>"));
    return ShowMessageDlg(html, TKxMsgDlgType::Warning, TKxMsgDlgButtonSet::btsOkCancel, mrOk);
  };
  ui.ShowError = [](const QString &AMessage) { ShowMessageDlg(AMessage.toHtmlEscaped(), TKxMsgDlgType::Error); };
  return ui;
}

TImportResult ImportIntoGridFrame(TfraGridFrame &AFrame, const TImportUi &AUi) {
  const QString file = AUi.AskFileName ? AUi.AskFileName(ImportFilter()) : QString();
  if (file.isEmpty()) return TImportResult();
  return ImportFileIntoGridFrame(AFrame, file, AUi);
}

TImportResult ImportFileIntoGridFrame(TfraGridFrame &AFrame, const QString &AFileName, const TImportUi &AUi) {
  TImportResult res;
  QPointer<TfraGridFrame> frame(&AFrame);
  AFrame.SetShowProgressBar(true);
  dal::RowSetPtr loaded;
  bool stopped = false;
  RunWithProgress(&AFrame, QStringLiteral("dlgImportProgress"), QStringLiteral("Reading..."),
                  [&](const dal::WriteProgress &AProgress) {
                    loaded = dal::LoadFromFile(AFileName, dal::StorageFormatForFile(AFileName), &res.Error);
                    stopped = AProgress.cancelled();
                    return bool(loaded);
                  });
  if (!frame) return res;
  if (!loaded || stopped) {
    AFrame.SetShowProgressBar(false);
    if (!loaded && AUi.ShowError) AUi.ShowError(res.Error);
    res.Ended = stopped;
    return res;
  }

  TKxGrid *g = AFrame.Grid();
  g->BeginUpdate();
  {
    QProgressDialog dlg(QStringLiteral("Importing..."), QStringLiteral("Cancel"), 0, 1000, &AFrame);
    dlg.setObjectName(QStringLiteral("dlgImportProgress"));
    dlg.setWindowModality(Qt::ApplicationModal);
    dlg.setMinimumDuration(300);
    dlg.setAutoClose(false);
    dlg.setAutoReset(false);
    const std::function<int(const QString &)> ask = AUi.AskProceed ? AUi.AskProceed : [](const QString &) { return int(mrOk); };
    res = AppendImportedRecords(AFrame.Query(), AFrame.FieldNames(), *loaded, ask, [&](qsizetype ADone, qsizetype ATotal) {
      if (ATotal > 0) dlg.setValue(int(ADone * 1000 / ATotal));
      return !dlg.wasCanceled();
    });
  }
  if (!frame) return res;
  loaded.reset();  // the temporary table goes before the grid shows the records
  AFrame.SetShowProgressBar(false);
  if (auto *m = AFrame.findChild<TMemTableGridModel *>(QStringLiteral("fdmtQueryModel"))) m->Reset();
  AFrame.InvalidateFind();
  g->SetRowCount(int(AFrame.Query().recordCount()));
  AFrame.StatusBar()->SetRowCount(g->RowCount());
  g->EndUpdate();
  if (g->RowCount() > 0 && g->ColumnCount() > 0) {
    g->SelectCell(0, g->RowCount() - 1);
    g->ScrollToCurrent();
  }
  AFrame.UpdateActions();
  if (!res.Error.isEmpty() && AUi.ShowError) AUi.ShowError(res.Error);
  return res;
}

}  // namespace qrv
