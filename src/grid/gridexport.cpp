/*
 * Writes a result frame's rows to a file. ExportGridFrame asks for a name, adds the chosen
 * filter's extension when the name has none, and takes a TExportJob from the frame on the window
 * thread. RunWithProgress then runs RunExport on a worker thread while a modal progress dialog
 * polls atomic counters that the worker updates. RunExport passes JSON, XML and binary to
 * dal::SaveViewToFile and writes text and CSV itself through a QSaveFile, so the target file is
 * replaced only on commit. Both text writers share WriteDelimitedRows, which walks the view row by
 * row, writes the row number and separators, and calls a cell writer for each format.
 */
#include "grid/gridexport.h"

#include <QCheckBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QProgressDialog>
#include <QSaveFile>
#include <QStackedWidget>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <array>
#include <atomic>
#include <charconv>

#include "core/filedialogs.h"
#include "grid/delimitedtext.h"
#include "grid/gridframe.h"
#include "library/kxmessagedlg.h"

namespace qrv {

// The suffix is what follows the last dot, compared without case: "data.JSON" gives Json, while
// "data.tar.gz" and a name with no dot give Binary.
TExportFormat ExportFormatForFile(const QString &AFileName) {
  const QString suffix = QFileInfo(AFileName).suffix();
  auto is = [&](const char *AExt) { return suffix.compare(QLatin1String(AExt), Qt::CaseInsensitive) == 0; };
  if (is("json")) return TExportFormat::Json;
  if (is("xml")) return TExportFormat::Xml;
  if (is("txt")) return TExportFormat::Text;
  if (is("csv")) return TExportFormat::Csv;
  return TExportFormat::Binary;
}

// An option keeps its TExportOptions default when the frame has no child of that object name. A
// frame without the panel therefore exports with a header, without row numbers and with the typed
// tab separator.
TExportOptions ExportOptionsOf(const TfraGridFrame &AFrame) {
  TExportOptions o;
  if (auto *cb = AFrame.findChild<QCheckBox *>(QStringLiteral("cbExpWithHeader"))) o.WithHeader = cb->isChecked();
  if (auto *cb = AFrame.findChild<QCheckBox *>(QStringLiteral("cbExpWithRowNum"))) o.WithRowNum = cb->isChecked();
  if (auto *cb = AFrame.findChild<QCheckBox *>(QStringLiteral("cbExpPrettyPrint"))) o.PrettyPrint = cb->isChecked();
  if (auto *ed = AFrame.findChild<QLineEdit *>(QStringLiteral("edExpSep"))) o.Separator = ed->text();
  return o;
}

// The format is "name|pattern" pairs joined by '|'. DefaultExportUi passes it through
// ToQtNameFilter before the file dialog gets it.
QString ExportFilter() {
  return QStringLiteral(
      "JSON Files (*.json)|*.json|XML Files (*.xml)|*.xml|Text Files (*.txt)|*.txt|CSV Files (*.csv)|*.csv|"
      "Binary Files (*.bin)|*.bin|All Files (*.*)|*.*");
}

QString ImportFilter() {
  return QStringLiteral("JSON Files (*.json)|*.json|XML Files (*.xml)|*.xml|Binary Files (*.bin)|*.bin");
}

QString ProposedExportName(const TfraGridFrame &AFrame) {
  // The page of the outermost tab widget that holds the frame (the query tab, not the result panel's
  // own pages): its tab's caption.
  QString caption;
  // Every ancestor is checked, and a later match overwrites an earlier one. The caption that
  // remains is the one from the outermost QTabWidget whose page (a child of its QStackedWidget)
  // holds the frame.
  for (const QWidget *w = &AFrame; w && w->parentWidget(); w = w->parentWidget()) {
    const auto *stack = qobject_cast<const QStackedWidget *>(w->parentWidget());
    const auto *tabs = stack ? qobject_cast<const QTabWidget *>(stack->parentWidget()) : nullptr;
    const int i = tabs ? tabs->indexOf(const_cast<QWidget *>(w)) : -1;
    if (i >= 0) caption = tabs->tabText(i);
  }
  // "Query1.SQL" becomes "Query1"; a caption without the suffix is returned as it is.
  if (caption.endsWith(QLatin1String(".sql"), Qt::CaseInsensitive)) caption.chop(4);
  return caption;
}

QString WithFilterExtension(const QString &AFileName, const QString &ANameFilter) {
  // An empty name (a cancelled dialog) or a name that already has any suffix is returned
  // unchanged, so "report.v2" stays as typed.
  if (AFileName.isEmpty() || !QFileInfo(AFileName).suffix().isEmpty()) return AFileName;
  // "XML Files (*.xml)": the first pattern's extension, unless it is a wildcard.
  const qsizetype open = ANameFilter.indexOf(QLatin1String("(*."));
  if (open < 0) return AFileName;
  qsizetype end = open + 3;
  while (end < ANameFilter.size() && (ANameFilter[end].isLetterOrNumber() || ANameFilter[end] == u'_')) ++end;
  const QString ext = ANameFilter.mid(open + 3, end - open - 3);
  if (ext.isEmpty()) return AFileName;
  return AFileName + u'.' + ext;
}

TExportJob MakeExportJob(const TfraGridFrame &AFrame, const QString &AFileName, const TExportOptions &AOptions) {
  TExportJob job;
  job.FileName = AFileName;
  job.Format = ExportFormatForFile(AFileName);
  job.Options = AOptions;
  job.View = dal::ViewOfTable(AFrame.Query(), true, &job.RecNos);
  // Fields of equal names are written under their grid names, so a file loads back into distinct fields.
  const QStringList unique = AFrame.FieldNames();
  // Renames by position, for as many fields as both lists have.
  for (int i = 0; i < job.View.fields.size() && i < unique.size(); ++i) job.View.fields[i].name = unique[i];
  // The text formats write the columns in display order. Fields holds each column's field index,
  // and -1 marks a column with no field, which is written empty.
  const TDelimitedColumns cols = GridDelimitedColumns(AFrame);
  job.Names = cols.Names;
  job.Fields = cols.Fields;
  return job;
}

namespace {

// RunExport never sends Text or Csv here, so the default case covers Binary.
dal::StorageFormat StorageFormatOf(TExportFormat AFormat) {
  switch (AFormat) {
    case TExportFormat::Json: return dal::StorageFormat::Json;
    case TExportFormat::Xml: return dal::StorageFormat::Xml;
    default: return dal::StorageFormat::Binary;
  }
}

// Appends text as UTF-8: bytes that are not UTF-8 become U+FFFD, so the file is UTF-8 throughout.
void AppendUtf8(QByteArray &AOut, QByteArrayView AText) {
  // Pure ASCII is appended without any check. At the first byte from 0x80 the whole text is
  // validated once: valid text leaves the loop and is appended as it is; invalid text is passed
  // through QString, which replaces each bad sequence with U+FFFD.
  for (const char ch : AText) {
    if (static_cast<unsigned char>(ch) >= 0x80) {
      if (QUtf8StringView(AText.data(), AText.size()).isValidUtf8()) break;
      AOut += QString::fromUtf8(AText).toUtf8();
      return;
    }
  }
  AOut.append(AText.data(), AText.size());
}

// Appends text with every line break (CR LF, a lone CR or LF) written as CR LF.
void AppendCrLfLines(QByteArray &AOut, QByteArrayView AText) {
  // run marks the first byte not yet copied. "a\r\nb\nc" becomes "a\r\nb\r\nc".
  qsizetype run = 0;
  for (qsizetype i = 0; i < AText.size(); ++i) {
    const char ch = AText[i];
    if (ch != '\r' && ch != '\n') continue;
    AOut.append(AText.data() + run, i - run);
    AOut += "\r\n";
    // The LF of a CR LF pair is skipped so that the pair does not become two line breaks.
    if (ch == '\r' && i + 1 < AText.size() && AText[i + 1] == '\n') ++i;
    run = i + 1;
  }
  AOut.append(AText.data() + run, AText.size() - run);
}

// Appends bytes as upper-case hexadecimal.
void AppendHex(QByteArray &AOut, QByteArrayView ABytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const qsizetype at = AOut.size();
  // The buffer grows once, by two characters per byte, and the digits are then written through a
  // pointer. The byte 0xA5 becomes "A5".
  AOut.resize(at + 2 * ABytes.size());
  char *q = AOut.data() + at;
  for (const char ch : ABytes) {
    const auto b = static_cast<unsigned char>(ch);
    *q++ = kDigits[b >> 4];
    *q++ = kDigits[b & 15];
  }
}

// The text of a cell as the grid's copy gives it (numbers in C locale, Booleans True/False, binary
// values in hexadecimal), as UTF-8 into AOut.
void AppendCellText(QByteArray &AOut, const dal::RowSet &ARows, qsizetype ARow, int ACol) {
  // The buffer holds the longest int64 (20 characters) and a double in general format with 15
  // significant digits.
  char num[64];
  switch (ARows.storage(ACol)) {
    case dal::StorageKind::Int64: {
      const qint64 v = ARows.intValue(ARow, ACol);
      // Booleans are stored as Int64, and any nonzero value is written as "True".
      if (ARows.fields()[ACol].type == dal::FieldType::Boolean) {
        AOut += v ? "True" : "False";
        return;
      }
      const auto res = std::to_chars(num, num + sizeof num, v);
      AOut.append(num, res.ptr - num);
      return;
    }
    case dal::StorageKind::Double: {
      // General format with 15 significant digits: 0.1 is written "0.1" and 1e20 is written
      // "1e+20".
      const auto res = std::to_chars(num, num + sizeof num, ARows.doubleValue(ARow, ACol), std::chars_format::general, 15);
      AOut.append(num, res.ptr - num);
      return;
    }
    case dal::StorageKind::Bytes: AppendHex(AOut, ARows.bytes(ARow, ACol)); return;
    // Every other storage kind is read through utf8() and repaired to valid UTF-8.
    default: AppendUtf8(AOut, ARows.utf8(ARow, ACol));
  }
}

// What a byte asks of a CSV field: quoting (comma, line break), quoting with doubling (quote), a check
// of the UTF-8 (bytes from 0x80).
enum : quint8 { kCsvQuote = 1, kCsvDoubleQuote = 2, kCsvHigh = 4 };
constexpr std::array<quint8, 256> MakeCsvClasses() {
  std::array<quint8, 256> t{};
  // Each of the 256 entries gets the classes of its byte, so OR-ing the entries over a field
  // gives, in one pass, everything the field needs.
  t[','] = t['\r'] = t['\n'] = kCsvQuote;
  t['"'] = kCsvQuote | kCsvDoubleQuote;
  for (int b = 0x80; b < 0x100; ++b) t[size_t(b)] = kCsvHigh;
  return t;
}
constexpr std::array<quint8, 256> kCsvClasses = MakeCsvClasses();

// Appends one CSV field: quoted when it holds a comma, a quote or a line break, or is empty (an empty
// unquoted field is a NULL), quotes inside doubled. One scan of the bytes decides all of that; text
// that is not valid UTF-8 has its bad bytes written as U+FFFD.
void AppendCsvField(QByteArray &AOut, QByteArrayView AField) {
  // seen collects the union of the classes of every byte in the field.
  quint8 seen = 0;
  const auto *p = reinterpret_cast<const unsigned char *>(AField.data());
  for (qsizetype i = 0; i < AField.size(); ++i) seen |= kCsvClasses[p[i]];
  // UTF-8 is validated only when a byte from 0x80 was seen. The repaired bytes are valid, so the
  // recursive call ends after one level.
  if ((seen & kCsvHigh) && !QUtf8StringView(AField.data(), AField.size()).isValidUtf8()) {
    AppendCsvField(AOut, QString::fromUtf8(AField).toUtf8());
    return;
  }
  // A field is written bare only when it has no byte that needs quoting and is not empty. An empty
  // text is written as "" so that it differs from a NULL, which WriteDelimitedRows leaves as
  // nothing.
  if (!(seen & kCsvQuote) && !AField.isEmpty()) {
    AOut.append(AField.data(), AField.size());
    return;
  }
  AOut += '"';
  if (seen & kCsvDoubleQuote) {
    qsizetype run = 0;
    for (qsizetype i = 0; i < AField.size(); ++i)
      if (AField[i] == '"') {
        // Each part is copied up to and including its quote, and a second quote follows: a"b is
        // written as "a""b".
        AOut.append(AField.data() + run, i + 1 - run);
        AOut += '"';
        run = i + 1;
      }
    AOut.append(AField.data() + run, AField.size() - run);
  } else {
    AOut.append(AField.data(), AField.size());
  }
  AOut += '"';
}

// The record number of a position of the job's view (its place when the job has no numbers).
void AppendRecNo(QByteArray &AOut, const TExportJob &AJob, qsizetype APos) {
  // When RecNos has no entry for the position, the 1-based place is used instead, so position 0
  // gets the number 1.
  const qint64 no = size_t(APos) < AJob.RecNos.size() ? AJob.RecNos[size_t(APos)] : APos + 1;
  char num[32];
  const auto res = std::to_chars(num, num + sizeof num, no);
  AOut.append(num, res.ptr - num);
}

// The rows of a delimited export: the record number first when asked for, the fields apart by ASep (a
// NULL or a missing field left empty), each line ended by CR LF. APutCell writes one value that is there.
template <typename PutCell>
bool WriteDelimitedRows(const TExportJob &AJob, dal::storage::ChunkSink &ASink, QByteArrayView ASep,
                        PutCell APutCell) {
  // The writers append directly into the sink's buffer, and the sink writes it out in pieces.
  QByteArray &out = ASink.buf;
  const qsizetype n = AJob.View.count();
  const int nc = int(AJob.Fields.size());
  for (qsizetype pos = 0; pos < n; ++pos) {
    qsizetype r = 0;
    // rowAt gives the row set and the row within it that hold the view's position.
    const dal::RowSet &rows = AJob.View.rowAt(pos, &r);
    if (AJob.Options.WithRowNum) {
      AppendRecNo(out, AJob, pos);
      out.append(ASep);
    }
    for (int c = 0; c < nc; ++c) {
      // A separator goes before every column but the first. A row of three columns has two
      // separators, plus one after the record number when that is written.
      if (c) out.append(ASep);
      const int f = AJob.Fields[c];
      // A column with no field, or a NULL, leaves the slot between two separators empty.
      if (f < 0 || rows.isNull(r, f)) continue;
      APutCell(rows, r, f);
    }
    out += "\r\n";
    // false stops the export. RunExport then uses AProgress.cancelled() to tell a cancel from a
    // write failure.
    if (!ASink.rowDone()) return false;
  }
  // After the last row, tick reports the progress and flush writes what is left in the buffer.
  return ASink.tick() && ASink.flush();
}

}  // namespace

bool WriteDelimitedText(const TExportJob &AJob, QIODevice &ADev, const dal::WriteProgress &AProgress) {
  const qsizetype n = AJob.View.count();
  dal::storage::ChunkSink sink(ADev, AProgress, n);
  QByteArray &out = sink.buf;
  QByteArray sep;
  // The typed separator is resolved by DelimitedSeparator, and any line break in it is turned into
  // CR LF to match the file's line ends.
  AppendCrLfLines(sep, DelimitedSeparator(AJob.Options.Separator).toUtf8());
  if (AJob.Options.WithHeader) {
    // '#' heads the record-number column.
    if (AJob.Options.WithRowNum) out += '#' + sep;
    QByteArray names;
    for (int i = 0; i < AJob.Names.size(); ++i) {
      if (i) names += sep;
      names += AJob.Names[i].toUtf8();
    }
    // The names are joined first and converted as a whole, so a line break inside a name is also
    // written as CR LF.
    AppendCrLfLines(out, names);
    out += "\r\n";
  }
  QByteArray cell;
  // Text with a CR or LF is repaired into the reused scratch buffer cell and then has its line
  // breaks converted. Every other value is written the same way the copy commands write it.
  return WriteDelimitedRows(AJob, sink, sep, [&](const dal::RowSet &rows, qsizetype r, int f) {
    if (rows.storage(f) == dal::StorageKind::Text) {
      const QByteArrayView t = rows.utf8(r, f);
      if (t.contains('\r') || t.contains('\n')) {
        cell.resize(0);
        AppendUtf8(cell, t);
        AppendCrLfLines(out, cell);
        return;
      }
    }
    AppendCellText(out, rows, r, f);
  });
}

bool WriteCsv(const TExportJob &AJob, QIODevice &ADev, const dal::WriteProgress &AProgress) {
  const qsizetype n = AJob.View.count();
  dal::storage::ChunkSink sink(ADev, AProgress, n);
  QByteArray &out = sink.buf;
  if (AJob.Options.WithHeader) {
    // "#," heads the record-number column.
    if (AJob.Options.WithRowNum) out += "#,";
    for (int i = 0; i < AJob.Names.size(); ++i) {
      if (i) out += ',';
      AppendCsvField(out, AJob.Names[i].toUtf8());
    }
    out += "\r\n";
  }
  // Each value goes straight into the piece being written. Numbers, Booleans and hexadecimal never
  // need quotes; only empty binary values do.
  return WriteDelimitedRows(AJob, sink, ",", [&](const dal::RowSet &rows, qsizetype r, int f) {
    switch (rows.storage(f)) {
      case dal::StorageKind::Text: AppendCsvField(out, rows.utf8(r, f)); return;
      case dal::StorageKind::Bytes:
        // An empty binary value would otherwise look like a NULL, so it is written as "". A
        // non-empty value falls through to the hexadecimal form.
        if (rows.bytes(r, f).isEmpty()) {
          out += "\"\"";
          return;
        }
        [[fallthrough]];
      default: AppendCellText(out, rows, r, f);
    }
  });
}

bool RunExport(const TExportJob &AJob, const dal::WriteProgress &AProgress, QString *AErr) {
  // RunExport requires a view that has a base table.
  if (!AJob.View.base) {
    if (AErr) *AErr = QStringLiteral("The data set is not open");
    return false;
  }
  // Every format but Text and Csv goes to the data set file writer, with its storage format and
  // the pretty-print option.
  if (AJob.Format != TExportFormat::Text && AJob.Format != TExportFormat::Csv)
    return dal::SaveViewToFile(AJob.View, AJob.FileName, StorageFormatOf(AJob.Format), AJob.Options.PrettyPrint,
                               AProgress, AErr);
  // QSaveFile writes to a temporary file. commit replaces the target, and cancelWriting discards
  // the temporary file, so the old file stays as it was.
  QSaveFile f(AJob.FileName);
  auto fail = [&](const QString &AWhy) {
    f.cancelWriting();
    if (AErr) *AErr = QStringLiteral("Cannot write file \"%1\": %2").arg(AJob.FileName, AWhy);
    return false;
  };
  if (!f.open(QIODevice::WriteOnly)) return fail(f.errorString());
  const bool ok = AJob.Format == TExportFormat::Text ? WriteDelimitedText(AJob, f, AProgress)
                                                     : WriteCsv(AJob, f, AProgress);
  // A cancel is reported with dal::kWriteCancelled, which ExportGridFrame recognises and does not
  // show.
  if (!ok && AProgress.cancelled()) {
    f.cancelWriting();
    if (AErr) *AErr = dal::kWriteCancelled;
    return false;
  }
  if (!ok) return fail(f.errorString());
  if (!f.commit()) return fail(f.errorString());
  return true;
}

bool RunWithProgress(QWidget *AParent, const QString &AName, const QString &ALabel,
                     const std::function<bool(const dal::WriteProgress &)> &AWork) {
  // The worker writes done and total through relaxed atomics. cancel is read through
  // progress.cancel. These locals are captured by reference and must outlive the worker thread.
  std::atomic<bool> cancel{false};
  std::atomic<qint64> done{0}, total{0};
  dal::WriteProgress progress;
  progress.cancel = &cancel;
  progress.report = [&](qint64 ADone, qint64 ATotal) {
    done.store(ADone, std::memory_order_relaxed);
    total.store(ATotal, std::memory_order_relaxed);
  };
  // The range is 0 to 1000, a per-mille scale: done 250 of total 1000 sets the value 250.
  QProgressDialog dlg(ALabel, QStringLiteral("Cancel"), 0, 1000, AParent);
  dlg.setObjectName(AName);
  dlg.setWindowModality(Qt::ApplicationModal);
  // With auto close and auto reset off, reaching the maximum does not hide or reset the dialog; it
  // stays up until this function returns.
  dlg.setAutoClose(false);
  dlg.setAutoReset(false);
  // The dialog appears only when the work takes longer than 300 ms.
  dlg.setMinimumDuration(300);
  // Cancel only sets the flag; the work ends when the writer sees it.
  QObject::connect(&dlg, &QProgressDialog::canceled, &dlg, [&] { cancel.store(true); });
  QTimer tick;
  tick.setInterval(100);
  QObject::connect(&tick, &QTimer::timeout, &dlg, [&] {
    const qint64 t = total.load(std::memory_order_relaxed);
    // A total of 0 leaves the value unchanged, which avoids dividing by zero before the first
    // report.
    if (t > 0) dlg.setValue(int(std::min<qint64>(1000, done.load(std::memory_order_relaxed) * 1000 / t)));
  });
  bool result = false;
  QEventLoop loop;
  QThread *worker = QThread::create([&] { result = AWork(progress); });
  // finished is emitted on the worker thread, so the quit is queued to the window thread's loop.
  QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
  tick.start();
  worker->start();
  dlg.setValue(0);
  // The loop is entered only when the work has not already ended. While it runs, the window thread
  // keeps processing events and the modal dialog blocks input to other windows.
  if (!worker->isFinished()) loop.exec();
  // wait makes sure the thread has stopped before it is deleted and before the captured locals go
  // out of scope. After it, result is safe to read.
  worker->wait();
  delete worker;
  tick.stop();
  return result;
}

TExportUi DefaultExportUi(QWidget *AParent) {
  TExportUi ui;
  // The QPointer gives the dialog a null parent if the parent is deleted before the lambda runs.
  QPointer<QWidget> parent(AParent);
  ui.AskFileName = [parent](const QString &AProposed, const QString &AFilter, QString *ANameFilter) {
    QFileDialog dlg(parent, QStringLiteral("Export"));
    dlg.setObjectName(QStringLiteral("dlgExport"));
    // Qt's own dialog is used, so it can be found by its object name.
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setFileMode(QFileDialog::AnyFile);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setNameFilter(ToQtNameFilter(AFilter));
    if (!AProposed.isEmpty()) dlg.selectFile(AProposed);
    // A rejected dialog, or one with no file chosen, returns an empty name, which ExportGridFrame
    // treats as a cancel.
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return QString();
    if (ANameFilter) *ANameFilter = dlg.selectedNameFilter();
    return dlg.selectedFiles().first();
  };
  ui.ShowError = [](const QString &AMessage) {
    ShowMessageDlg(AMessage.toHtmlEscaped(), TKxMsgDlgType::Error);
  };
  return ui;
}

bool ExportGridFrame(TfraGridFrame &AFrame, const TExportUi &AUi, QString *AFileName) {
  QString nameFilter;
  QString file = AUi.AskFileName(ProposedExportName(AFrame), ExportFilter(), &nameFilter);
  if (file.isEmpty()) return false;
  file = WithFilterExtension(file, nameFilter);
  if (AFileName) *AFileName = file;
  // The job is taken before the worker starts and shares the rows, so it does not depend on the
  // frame while it is being written.
  const TExportJob job = MakeExportJob(AFrame, file, ExportOptionsOf(AFrame));
  // The frame may be destroyed while RunWithProgress processes events. The progress strip is
  // turned off only if the frame still exists.
  QPointer<TfraGridFrame> frame(&AFrame);
  AFrame.SetShowProgressBar(true);
  QString err;
  const bool ok = RunWithProgress(&AFrame, QStringLiteral("dlgExportProgress"), QStringLiteral("Exporting..."),
                                  [&](const dal::WriteProgress &AProgress) { return RunExport(job, AProgress, &err); });
  if (frame) frame->SetShowProgressBar(false);
  // A cancel is not reported; any other failure is shown when a ShowError is set.
  if (!ok && err != dal::kWriteCancelled && AUi.ShowError) AUi.ShowError(err);
  return ok;
}

}  // namespace qrv
