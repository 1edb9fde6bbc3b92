#pragma once
// Export of a result frame's data set to a file (acExport): the format by the file name's extension, a
// snapshot of the rows taken on the window thread and written on a worker with progress and Cancel, the
// file written through a temporary file renamed over the old one at the end (a cancelled or failed
// export leaves the old file as it was).
//
// Formats: ".json", ".xml" and anything else but ".txt" and ".csv" the data set file formats
// (storage_formats.h, field names made unique); ".txt" delimited text as Copy Rows builds it
// (delimitedtext.h) with the export's separator, header and row number options; ".csv" comma separated
// values with fields quoted where they need it. Text files are UTF-8 without a byte-order mark, lines
// ended by CR LF. Rows are written in the grid's shown order, numbered as shown; records marked deleted
// are left out.
//
// Not the dialogs' look: the file dialog and the progress window are plain Qt dialogs found by name.
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "dal/storage_formats.h"

class QIODevice;
class QWidget;

namespace qrv {

class TfraGridFrame;

enum class TExportFormat { Json, Xml, Text, Csv, Binary };

// By the extension, ignoring case: ".json", ".xml", ".txt", ".csv"; anything else binary.
TExportFormat ExportFormatForFile(const QString &AFileName);

// The frame's export options (the Import/Export panel's boxes; their defaults where the frame has none).
struct TExportOptions {
  bool WithHeader = true;
  bool WithRowNum = false;
  bool PrettyPrint = false;
  QString Separator = QStringLiteral("\\t");  // as typed: "\t" (either case) stands for a tab
};
TExportOptions ExportOptionsOf(const TfraGridFrame &AFrame);

// The save dialog's filter ("Name|pattern|..."), and the open dialog's of an import.
QString ExportFilter();
QString ImportFilter();
// The name the save dialog proposes: the caption of the query tab the frame sits in, without ".sql";
// empty outside a tab.
QString ProposedExportName(const TfraGridFrame &AFrame);
// The chosen name with the extension of the chosen filter ("XML Files (*.xml)") added when the name
// has none; a filter of all files adds nothing.
QString WithFilterExtension(const QString &AFileName, const QString &ANameFilter);

// What an export writes, taken from the frame on the window thread. It shares the rows with the frame
// (edited and appended records are copied), so the frame may change or go while the file is written.
struct TExportJob {
  dal::RowView View;            // rows in the shown order
  std::vector<qint64> RecNos;   // the shown number of each written row
  QStringList Names;            // text formats: the columns in display order
  QList<int> Fields;            // and their fields (-1: none)
  TExportOptions Options;
  TExportFormat Format = TExportFormat::Binary;
  QString FileName;
};
TExportJob MakeExportJob(const TfraGridFrame &AFrame, const QString &AFileName, const TExportOptions &AOptions);

// Writes the job's file; any thread. False with AErr on failure, or with AErr = dal::kWriteCancelled
// when stopped; the file that was there is then unchanged.
bool RunExport(const TExportJob &AJob, const dal::WriteProgress &AProgress, QString *AErr = nullptr);

// The text formats into a device (pieces of about a megabyte).
bool WriteDelimitedText(const TExportJob &AJob, QIODevice &ADev, const dal::WriteProgress &AProgress);
bool WriteCsv(const TExportJob &AJob, QIODevice &ADev, const dal::WriteProgress &AProgress);

// The export command of a frame: asks for the file (AskFileName, the save dialog by default), writes it
// on a worker while a progress window with Cancel is up and the frame's progress strip runs, and reports
// a failure in the message dialog. True when the file was written.
struct TExportUi {
  // Proposed name and filter in; the chosen file and the chosen filter's name out. Empty: cancelled.
  std::function<QString(const QString &AProposed, const QString &AFilter, QString *ANameFilter)> AskFileName;
  std::function<void(const QString &AMessage)> ShowError;
};
TExportUi DefaultExportUi(QWidget *AParent);
bool ExportGridFrame(TfraGridFrame &AFrame, const TExportUi &AUi, QString *AFileName = nullptr);

// Runs AWork on a worker thread while the window thread keeps processing events; a modal progress
// window named AName with Cancel sets the stop flag. Returns when the work has ended.
bool RunWithProgress(QWidget *AParent, const QString &AName, const QString &ALabel,
                     const std::function<bool(const dal::WriteProgress &)> &AWork);

}  // namespace qrv
