/*
 * Turns an item's full name into its bracket path and puts it on the application clipboard; the
 * path is returned even when no clipboard is available.
 */
#include "tree/treepathcopy.h"

#include <QClipboard>
#include <QGuiApplication>

#include "tree/treestore.h"

namespace qrv {

QString CopyTreeItemPath(const QString &AFullName) {
  if (AFullName.isEmpty()) return QString();
  const QString path = TreeFullNameToPath(AFullName);
  if (QClipboard *c = QGuiApplication::clipboard()) c->setText(path);
  return path;
}

}  // namespace qrv
