#pragma once
// The tree filter: which rows of the Tree table match a filter text, shown together with their
// ancestors so that every match can be reached, and the FilterRes table of the shown rows. SQL over the
// local database only: no widgets. The filter text and the scope are always bound as parameters.
//
// Two SQL functions of the filter are registered on the local database by RegisterTreeFilterFunctions:
//   TreeLike(pattern, text, caseSensitive)   LIKE with "\" as escape character; the case is folded
//                                            through Unicode (Ä matches ä) unless caseSensitive. The
//                                            case rule belongs to the call: no connection-wide pragma.
//   TreeParentOf(fullName)                   the full name cut before its last " > ", NULL for a root.
#include <QString>

struct sqlite3;

namespace qrv {

class TreeStore;

struct TTreeFilterOptions {
  QString text;                    // empty: back to the start state
  bool caseSensitive = false;      // Case Sensitive
  bool wholeWords = false;         // Whole Words: the whole searched text must equal the filter text
  bool skipInfo = false;           // Skip Additional Info: names only, category rows never match
  bool regularExpression = false;  // Regular Expression: DoFindRegEx with the text as its pattern
  QString scope;                   // full name of the item searched in (itself and the rows below it); empty: all
};

struct TTreeFilterResult {
  QString error;      // empty on success
  qint64 count = 0;   // the matching rows among the shown ones ("Items found: %d")
};

// Registers TreeLike and TreeParentOf on the handle (harmless when already done).
void RegisterTreeFilterFunctions(sqlite3 *db);

// Applies a filter: every row hidden and collapsed, FilterRes emptied; then, with a text, the matching
// rows and all their ancestors are shown, the ancestors expanded, FilterRes filled with the distinct
// shown rows and the matches among them counted; without a text the start state of visibility comes
// back. On an error nothing of the tree's state changes.
TTreeFilterResult ApplyTreeFilter(TreeStore &store, const TTreeFilterOptions &options);

// The LIKE pattern of a filter text: "\", "%" and "_" escaped with "\", enclosed in "%" unless the
// whole text must match.
QString TreeLikePattern(const QString &text, bool wholeText);
// The same test as the SQL function TreeLike.
bool TreeLike(const QString &pattern, const QString &text, bool caseSensitive);
// The full name cut before its last " > "; a null string for a name without separator.
QString TreeParentOf(const QString &fullName);

}  // namespace qrv
