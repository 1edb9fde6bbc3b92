#pragma once
// Positions of the editor (TKxMemo): a caret position is a 0-based pair of line and column, the column
// counted in UTF-16 units of the line's text.
#include <QtGlobal>

namespace qrv {

struct TCaretPosition {
  int Line = 0;
  int Pos = 0;

  bool IsValid() const { return Line >= 0 && Pos >= 0; }
  friend bool operator==(const TCaretPosition &a, const TCaretPosition &b) { return a.Line == b.Line && a.Pos == b.Pos; }
  friend bool operator!=(const TCaretPosition &a, const TCaretPosition &b) { return !(a == b); }
  friend bool operator<(const TCaretPosition &a, const TCaretPosition &b) {
    return a.Line < b.Line || (a.Line == b.Line && a.Pos < b.Pos);
  }
};

// No position: the corners of an absent block selection.
inline constexpr TCaretPosition NoCaretPosition() { return TCaretPosition{-1, -1}; }

// A marked run of characters: its first character and its length. (0, 0) with length 0 marks nothing.
struct TTokenSelectPos {
  TCaretPosition CaretPosition;
  int Length = 0;

  friend bool operator==(const TTokenSelectPos &a, const TTokenSelectPos &b) {
    return a.CaretPosition == b.CaretPosition && a.Length == b.Length;
  }
};

}  // namespace qrv
