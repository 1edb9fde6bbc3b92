#include "grid/gridimport.h"

#include <QFileDialog>
#include <QPointer>
#include <QProgressDialog>
#include <algorithm>

#include "core/filedialogs.h"
#include "dal/drivertable.h"
#include "dal/storage_formats.h"
#include "grid/gridexport.h"
#include "grid/gridedit.h"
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

// Digits at s[at .. at + n) as a number, or -1.
int Digits(QStringView s, qsizetype at, int n) {
  int v = 0;
  for (int i = 0; i < n; ++i) {
    const char16_t ch = s[at + i].unicode();
    if (ch < u'0' || ch > u'9') return -1;
    v = v * 10 + (ch - u'0');
  }
  return v;
}

bool IsoDateAt(QStringView s) {  // "yyyy-MM-dd" at the start of s
  if (s.size() < 10 || s[4] != u'-' || s[7] != u'-') return false;
  const int y = Digits(s, 0, 4), m = Digits(s, 5, 2), d = Digits(s, 8, 2);
  if (y < 1 || m < 1 || m > 12 || d < 1) return false;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= kDays[m - 1] + (m == 2 && leap ? 1 : 0);
}

bool IsoTimeAt(QStringView s) {  // "HH:mm:ss" with an optional ".zzz", the whole of s
  if ((s.size() != 8 && s.size() != 12) || s[2] != u':' || s[5] != u':') return false;
  const int h = Digits(s, 0, 2), mi = Digits(s, 3, 2), se = Digits(s, 6, 2);
  if (h < 0 || h > 23 || mi < 0 || mi > 59 || se < 0 || se > 59) return false;
  return s.size() == 8 || (s[8] == u'.' && Digits(s, 9, 3) >= 0);
}

// A loaded date or time text already in the form the field stores, checked without the general
// parser (which is what an import of a million rows spends its time on). False only means "not
// decided here": the value then goes through MemTable::ConvertValue.
bool IsStoredDateText(dal::FieldType AType, QStringView s) {
  switch (AType) {
    case dal::FieldType::Date: return s.size() == 10 && IsoDateAt(s);
    case dal::FieldType::Time: return IsoTimeAt(s);
    case dal::FieldType::DateTime: case dal::FieldType::TimeStamp: case dal::FieldType::OraTimeStamp:
      return (s.size() == 10 && IsoDateAt(s)) ||
             (s.size() > 10 && IsoDateAt(s) && (s[10] == u' ' || s[10] == u'T') && IsoTimeAt(s.mid(11)));
    default: return false;
  }
}

// The loaded value in the storage of the target field: values of the target's own type pass as they
// are where that is plainly right, the rest is converted (and may be rejected with err set).
bool ImportedValue(const dal::FieldDef &ATarget, dal::FieldType ASourceType, const QVariant &AIn, QVariant *AOut,
                   QString *AErr) {
  if (!AIn.isValid() || AIn.isNull()) {
    *AOut = QVariant();
    return true;
  }
  if (ASourceType == ATarget.type) {
    switch (ATarget.type) {
      case dal::FieldType::Largeint: case dal::FieldType::Float:
        *AOut = AIn;  // the whole range of the storage: nothing to check
        return true;
      case dal::FieldType::WideString: case dal::FieldType::String: case dal::FieldType::WideMemo:
      case dal::FieldType::Memo:
        if (AIn.typeId() == QMetaType::QString) {
          *AOut = AIn;
          return true;
        }
        break;
      default:
        if (AIn.typeId() == QMetaType::QString && IsStoredDateText(ATarget.type, AIn.toString())) {
          *AOut = AIn;
          return true;
        }
    }
  }
  return dal::MemTable::ConvertValue(ATarget, AIn, AOut, AErr);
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
  const int nTarget = ATable.fieldCount();
  const dal::FieldDefs &targetFields = ATable.fields();
  ATable.reserveAppends(total);
  QVector<QVariant> values;
  bool assigned = false, leftOpen = false;
  QString err;
  // Each record is converted here and appended whole; a value a field rejects asks whether to go on.
  for (qsizetype r = 0; r < total; ++r) {
    if (AProgress && (r & 1023) == 0 && !AProgress(r, total)) {
      res.Ended = true;
      break;
    }
    values = QVector<QVariant>(nTarget);
    assigned = false;
    for (int c = 0; c < nLoaded && !res.Ended; ++c) {
      const int t = target[size_t(c)];
      if (t < 0) continue;
      const QVariant in = ALoaded.value(r, c);
      if (ImportedValue(targetFields[t], ALoaded.fields()[c].type, in, &values[t], &err)) {
        assigned = true;
        continue;
      }
      values[t] = QVariant();
      // The record being built counts as the one after the last.
      const QString head = QStringLiteral("Column \"%1\", row #%2, value \"%3\"\r\n")
                               .arg(ALoaded.fields()[c].name)
                               .arg(ATable.recordCount() + 1)
                               .arg(ALoaded.text(r, c));
      if (AAskProceed(ProceedText(head, err)) != mrOk) res.Ended = true;
    }
    if (res.Ended) {
      leftOpen = std::any_of(values.cbegin(), values.cend(), [](const QVariant &v) { return v.isValid(); });
      break;
    }
    // A record that got no value is dropped, the last one included: an import never leaves an
    // all-NULL record behind.
    if (!assigned) continue;
    if (!ATable.appendRecord(std::move(values), &err)) {
      if (AAskProceed(ProceedText(QStringLiteral("Row #%1\r\n").arg(ATable.recordCount() + 1), err)) != mrOk) {
        res.Ended = true;
        break;
      }
      continue;
    }
    ++res.Appended;
  }
  // A record that got values and was left by an early end stays open for editing, as it was filled;
  // one with nothing but NULLs is dropped like any record without values.
  if (leftOpen && ATable.append(&err)) {
    for (int t = 0; t < nTarget; ++t)
      if (values.value(t).isValid()) ATable.setValue(t, values[t]);
  }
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

namespace {
// A save or refresh works on the result on the tab's worker: nothing may be appended meanwhile.
bool RefuseWhileBusy(TfraGridFrame &AFrame, const TImportUi &AUi, TImportResult *ARes) {
  if (!AFrame.Edit() || !AFrame.Edit()->Busy()) return false;
  ARes->Error = QStringLiteral("The result is being saved or refreshed; import when it is done");
  if (AUi.ShowError) AUi.ShowError(ARes->Error);
  return true;
}
}  // namespace

TImportResult ImportFileIntoGridFrame(TfraGridFrame &AFrame, const QString &AFileName, const TImportUi &AUi) {
  TImportResult res;
  if (RefuseWhileBusy(AFrame, AUi, &res)) return res;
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
  if (RefuseWhileBusy(AFrame, AUi, &res)) {  // started while the file was read
    AFrame.SetShowProgressBar(false);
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
