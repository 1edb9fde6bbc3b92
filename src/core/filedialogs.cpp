/*
 * Builds the program's open and save dialogs for SQL files. One "Name|pattern" filter string is
 * turned into Qt name filters by ToQtNameFilter, and both dialogs use those filters, Qt's own
 * dialog rather than the native one, and the default suffix "sql". Each dialog runs modally and
 * returns an empty result unless it is accepted.
 */
#include "core/filedialogs.h"

#include <QFileDialog>

namespace qrv {

QString FileDialogFilter() { return QStringLiteral("SQL Files (*.sql)|*.sql|All Files (*.*)|*.*"); }

QString ToQtNameFilter(const QString &filter) {
  // "Name|pattern|Name|pattern": Qt shows the names, which already carry their patterns.
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList out;
  // Reads name and pattern as pairs; a trailing name without a pattern is dropped. For example,
  // "SQL Files (*.sql)|*.sql|All Files (*.*)|*.*" gives "SQL Files (*.sql);;All Files (*.*)",
  // because both names already contain a bracket.
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    const QString name = parts[i].trimmed();
    // A pattern list such as "*.sql;*.txt" becomes "*.sql *.txt", which is how Qt separates the
    // patterns inside one filter.
    const QString patterns = QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' '));
    out << (name.contains(QLatin1Char('(')) ? name : name + QStringLiteral(" (") + patterns + QLatin1Char(')'));
  }
  return out.join(QStringLiteral(";;"));
}

QStringList ExecOpenDialog(QWidget *parent) {
  QFileDialog dlg(parent, QStringLiteral("Open File"));
  dlg.setObjectName(QStringLiteral("OpenDialog"));
  dlg.setOption(QFileDialog::DontUseNativeDialog);
  dlg.setFileMode(QFileDialog::ExistingFiles);
  dlg.setAcceptMode(QFileDialog::AcceptOpen);
  dlg.setDefaultSuffix(QStringLiteral("sql"));
  dlg.setNameFilter(ToQtNameFilter(FileDialogFilter()));
  if (dlg.exec() != QDialog::Accepted) return {};
  return dlg.selectedFiles();
}

QString ExecSaveDialog(QWidget *parent, const QString &proposedName) {
  QFileDialog dlg(parent, QStringLiteral("Save File As"));
  dlg.setObjectName(QStringLiteral("SaveDialog"));
  dlg.setOption(QFileDialog::DontUseNativeDialog);
  dlg.setFileMode(QFileDialog::AnyFile);
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  dlg.setDefaultSuffix(QStringLiteral("sql"));
  dlg.setNameFilter(ToQtNameFilter(FileDialogFilter()));
  if (!proposedName.isEmpty()) dlg.selectFile(proposedName);
  if (dlg.exec() != QDialog::Accepted) return {};
  const QStringList files = dlg.selectedFiles();
  return files.isEmpty() ? QString() : files.first();
}

}  // namespace qrv
