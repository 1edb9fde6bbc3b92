#pragma once
// Expanding and collapsing items of the Tree table: SQL updates of Visible and Expanded over the local
// database, no widgets. Each costs in proportion to the rows it shows or hides, not to the size of the
// subtree or of the table: collapsing reads only the shown rows below the item (through the index of the
// shown rows), expanding seeks from one direct child to the next over the full-name index, stepping
// over each child's subtree.
#include <QString>

struct sqlite3;

namespace qrv {

// Sets the item's Expanded flag. Collapsing hides every shown row below the item, at any depth;
// expanding shows its direct children (level + 1), collapsed. The item is found ignoring case.
// Returns the error text, empty on success.
QString TreeSetExpanded(sqlite3 *db, const QString &fullName, int level, bool expand);

// Expands every collapsed ancestor of the item, from the top, so that the item is shown. Returns the
// error text, empty on success.
QString TreeRevealItem(sqlite3 *db, const QString &fullName);

// Whether any row lies below the item (its full name followed by " > ", ignoring case).
bool TreeHasChildren(sqlite3 *db, const QString &fullName, QString *error = nullptr);

}  // namespace qrv
