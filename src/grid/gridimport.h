#pragma once
// Import into a result frame's data set (acImport): a data set file (JSON, XML or binary by its
// extension, storage_formats.h) is read on a worker, then each of its records is appended to the frame's
// memory table as an inserted record of the change log, so it reaches the database only through Save.
//
// Fields are matched by name, ignoring case (the grid's unique names first, then the fields' own
// names); loaded fields without a writable counterpart are skipped. A value the target field rejects
// asks "Do you want to proceed?" (OK goes on with the next field, anything else ends the import); a
// record to which no value could be given is dropped, the last one included, so an import never leaves
// an all-NULL record behind.
//
// The file is untrusted: a cut, damaged or foreign file ends in an error message, nothing appended.
#include <QString>
#include <QStringList>
#include <functional>

#include "dal/memtable.h"

class QWidget;

namespace qrv {

class TfraGridFrame;

struct TImportResult {
  qsizetype Appended = 0;  // records posted
  bool Ended = false;      // ended early by the user
  QString Error;           // the file could not be read
};

// Appends the records of ALoaded to ATable, the fields matched against ATargetNames (one per field of
// ATable, the grid's names) and then the fields' own names. AAskProceed gets the warning text and
// returns mrOk to go on. AProgress (optional) gets the records done and may return false to stop.
TImportResult AppendImportedRecords(dal::MemTable &ATable, const QStringList &ATargetNames,
                                    const dal::RowSet &ALoaded,
                                    const std::function<int(const QString &AMessage)> &AAskProceed,
                                    const std::function<bool(qsizetype ADone, qsizetype ATotal)> &AProgress = {});

// The import command of a frame.
struct TImportUi {
  // The filter in, the chosen file out; empty: cancelled.
  std::function<QString(const QString &AFilter)> AskFileName;
  std::function<int(const QString &AMessage)> AskProceed;  // warning with OK / Cancel
  std::function<void(const QString &AMessage)> ShowError;
};
TImportUi DefaultImportUi(QWidget *AParent);
// Asks for the file, reads it on a worker (progress window with Cancel), appends its records and shows
// them: the grid's row count and status bar follow, the last row's first cell becomes current.
TImportResult ImportIntoGridFrame(TfraGridFrame &AFrame, const TImportUi &AUi);
// The same with a file already chosen.
TImportResult ImportFileIntoGridFrame(TfraGridFrame &AFrame, const QString &AFileName, const TImportUi &AUi);

}  // namespace qrv
