#pragma once
// The program's open and save dialogs for SQL files.
#include <QString>
#include <QStringList>

class QWidget;

namespace qrv {

// "SQL Files (*.sql)|*.sql|All Files (*.*)|*.*"
QString FileDialogFilter();
// A "Name|pattern|Name|pattern" filter as Qt name filters ("Name (pattern);;..."); a name that carries
// no pattern in brackets gets its pattern appended.
QString ToQtNameFilter(const QString &filter);
// The open dialog (several existing files, default extension "sql"); empty when cancelled.
QStringList ExecOpenDialog(QWidget *parent);
// The save dialog (default extension "sql", asks before overwriting); empty when cancelled.
QString ExecSaveDialog(QWidget *parent, const QString &proposedName);

}  // namespace qrv
