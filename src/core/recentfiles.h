#pragma once
// The recent-files list as a value: the files in order, newest first, each once. No widgets, no disk:
// the window shows the list and the settings store it.
#include <QString>
#include <QStringList>

namespace qrv {

class TRecentFiles {
 public:
  QStringList files() const { return FFiles; }
  // Replaces the list; empty names and repeats (after their first place) are left out.
  void Set(const QStringList &files);
  // Puts file at the top, removing its earlier place; an empty name changes nothing.
  void Add(const QString &file);
  // Whether the search text shows the file: an empty text shows every file; otherwise the file's name
  // must contain the text, ignoring case.
  static bool Matches(const QString &file, const QString &searchText);

 private:
  QStringList FFiles;
};

}  // namespace qrv
