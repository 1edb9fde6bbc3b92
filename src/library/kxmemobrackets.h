#pragma once
// Bracket matching of the editor: the pair of round brackets at a caret position. Works on the document
// line by line, in time linear in the distance between the two brackets; brackets inside strings and
// comments count like any other.
#include "library/kxmemotypes.h"

class QTextDocument;

namespace qrv {

struct TBracketPair {
  TTokenSelectPos Open;
  TTokenSelectPos Close;
  friend bool operator==(const TBracketPair &a, const TBracketPair &b) { return a.Open == b.Open && a.Close == b.Close; }
};

// The brackets to mark for a caret at AQ:
// - "(" just after AQ: it and its partner, the first ")" after it that no "(" between them takes; without
//   a partner both marks fall on that "(".
// - otherwise ")" just before AQ: it and its partner, the nearest "(" before it that no ")" between them
//   takes; without a partner both marks fall on that ")".
// - otherwise nothing ((0, 0), length 0, twice).
TBracketPair MatchBrackets(const QTextDocument *ADocument, const TCaretPosition &AQ);

}  // namespace qrv
