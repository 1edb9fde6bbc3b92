#pragma once
// The files behind query tabs: automatic query files ("Query" + number + ".sql" in the settings
// directory) and the user's own files, read by their byte-order mark (else UTF-8, else Windows-1252)
// with their line breaks remembered, and written back through a temporary file with the same breaks.
#include <QString>
#include <QStringList>

namespace qrv {

// True when AFileName (a name without directory) is "Query" + digits + ".sql", ignoring case;
// ANumber receives the digits' value.
bool IsAutomaticQueryFileName(const QString &AFileName, int *ANumber = nullptr);

// The number for the next automatic file in ADir: above AAtLeast and above every automatic file there,
// and never the number of a file that exists.
int NextFreeQueryNumber(const QString &ADir, int AAtLeast);

// ADir + "Query" + ANumber + ".sql" (ADir ends with a path delimiter or gets one).
QString AutomaticQueryFilePath(const QString &ADir, int ANumber);

// True when AFileName lies directly in ADir (compared ignoring case, as the settings directory is).
bool IsInDirectory(const QString &AFileName, const QString &ADir);

// The automatic files of ADir, ordered by their number.
QStringList AutomaticQueryFiles(const QString &ADir);

// Recovery copies ("Recovery" + digits + ".sql") in ADir, ordered by number, and the next free one.
QStringList RecoveryFiles(const QString &ADir);
QString NextFreeRecoveryFile(const QString &ADir);

// One file's text for an editor: line breaks as "\n", the break the file used kept for writing.
struct TQueryFileText {
  QString Text;
  QString LineBreak = QStringLiteral("\n");
};

// Reads AFileName; false (with AError) when it cannot be read.
bool ReadQueryFile(const QString &AFileName, TQueryFileText &AResult, QString *AError = nullptr);

// Writes AText (breaks as "\n") with ALineBreak, UTF-8 without byte-order mark, through a temporary file
// renamed over AFileName; false with AError when it failed (the old file then stays as it was).
bool WriteQueryFile(const QString &AFileName, const QString &AText, const QString &ALineBreak,
                    QString *AError = nullptr);

}  // namespace qrv
