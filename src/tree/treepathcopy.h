#pragma once
// Copy Full Path of the tree (acCopyTreeItemPath): the bracket path of a tree item, the form in which
// a statement names a table of another connection ("[RDBMS].[connection].[database].[schema].[table]",
// to be written after "@@@"), put on the clipboard.
#include <QString>

namespace qrv {

// The bracket path of an item's full name (TreeFullNameToPath) placed on the clipboard as text; the
// text placed is returned. An empty name places nothing and returns an empty text.
QString CopyTreeItemPath(const QString &AFullName);

}  // namespace qrv
