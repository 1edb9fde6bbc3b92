/*
 * Keeps the recent-file list newest first and without repeats: Set filters a loaded list, Add
 * moves a file to the top, and Matches tests search text.
 */
#include "core/recentfiles.h"

namespace qrv {

void TRecentFiles::Set(const QStringList &files) {
  FFiles.clear();
  for (const QString &f : files)
    if (!f.isEmpty() && !FFiles.contains(f)) FFiles.append(f);
}

void TRecentFiles::Add(const QString &file) {
  if (file.isEmpty()) return;
  FFiles.removeAll(file);
  FFiles.insert(0, file);
}

bool TRecentFiles::Matches(const QString &file, const QString &searchText) {
  return searchText.isEmpty() || file.contains(searchText, Qt::CaseInsensitive);
}

}  // namespace qrv
