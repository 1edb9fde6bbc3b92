/*
 * Finds a path in the window's database list and decides when a tab's database choice must connect
 * again.
 */
#include "workspace/databaseselection.h"

namespace qrv {

int DatabaseListIndex(const QStringList &AList, const QString &APath) {
  if (APath.isEmpty()) return -1;
  const qsizetype exact = AList.indexOf(APath);
  if (exact >= 0) return int(exact);
  // A case-insensitive match is tried only when no exact one exists; the first such entry wins.
  for (qsizetype i = 0; i < AList.size(); ++i)
    if (AList.at(i).compare(APath, Qt::CaseInsensitive) == 0) return int(i);
  return -1;
}

bool DatabaseChoiceNeedsConnect(const QString &AChosen, const QString &ACurrent, bool ADisconnected) {
  if (AChosen.isEmpty()) return false;
  return ADisconnected || AChosen.compare(ACurrent, Qt::CaseInsensitive) != 0;
}

}  // namespace qrv
