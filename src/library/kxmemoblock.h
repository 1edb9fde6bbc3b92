#pragma once
// TKxBlockSelection: a rectangular ("block") selection of an editor and what can be done with it on the
// document: its text, deleting it, pasting into it and indenting it. The block is given by two corners
// (caret positions); its lines run from the first corner's line to the second's, its columns from the
// smaller to the larger corner column, as far as each line has them. A column never falls inside a
// surrogate pair: a left edge inside one moves before it, a right edge after it. Every edit of the
// document is one undo step. No widget, no clipboard.
#include <QList>
#include <QString>
#include <QStringList>
#include <algorithm>

#include "library/kxmemotypes.h"

class QTextDocument;

namespace qrv {

class TKxBlockSelection {
 public:
  // The part of one line the block covers: columns [Left, Right).
  struct Span {
    int Line = 0;
    int Left = 0;
    int Right = 0;
  };

  TCaretPosition Start() const { return FStart; }
  TCaretPosition End() const { return FEnd; }
  bool Selecting() const { return FSelecting; }
  bool Selected() const { return FSelected; }
  bool Present() const { return (FSelecting || FSelected) && FStart.Line >= 0 && FEnd.Line >= 0; }

  // No block: both corners (-1, -1), neither dragging nor selected.
  void Reset();
  // A drag begins at ACorner: the end corner stays (-1, -1) until the pointer moves.
  void BeginDrag(const TCaretPosition &ACorner);
  void DragTo(const TCaretPosition &ACorner);
  // The drag ends: with an end corner other than the start the block is selected, its corners in line
  // order; a press without a move (or back to the start) leaves no block. True when a block is selected.
  bool EndDrag();
  // A selected block between two corners (put in line order).
  void Select(const TCaretPosition &AStart, const TCaretPosition &AEnd);

  int LeftColumn() const { return std::min(FStart.Pos, FEnd.Pos); }
  int RightColumn() const { return std::max(FStart.Pos, FEnd.Pos); }
  int FirstLine() const { return std::min(FStart.Line, FEnd.Line); }
  int LastLine() const { return std::max(FStart.Line, FEnd.Line); }

  // The covered part of every block line that the document has.
  QList<Span> Spans(const QTextDocument *ADocument) const;
  // The covered characters of every line, each followed by CR LF but the last.
  QString Text(const QTextDocument *ADocument) const;
  // Deletes the covered characters of every line. True when the text changed.
  bool Delete(QTextDocument *ADocument) const;
  // Replaces the covered characters of every line: with the text itself when it is one line, else the
  // k-th block line with the k-th line of the text (nothing for lines the text lacks; surplus text lines
  // are dropped). Lines shorter than the block get the text at their end.
  bool Paste(QTextDocument *ADocument, const QString &AText) const;
  // Inserts a TAB at the left column of every line (at the end of a shorter line).
  bool Indent(QTextDocument *ADocument) const;

  // The lines of a clipboard text: CR LF, LF or CR break it; a break at its very end opens no line.
  static QStringList ClipboardLines(const QString &AText);

 private:
  TCaretPosition FStart = NoCaretPosition();
  TCaretPosition FEnd = NoCaretPosition();
  bool FSelecting = false;
  bool FSelected = false;
};

}  // namespace qrv
