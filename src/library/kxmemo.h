#pragma once
// TKxMemo: the program's text editor control, a plain-text editor with syntax colouring, marks for find
// results, bracket matching, a frame around the caret's line, a rectangular ("block") selection made with
// Alt+drag (or Alt+Shift+drag, since many window managers take Alt+drag), Tab indentation of a selection,
// extra colouring rules given as regular expressions, and a record of changed lines that undo restores.
//
// Caret movement, typing, undo, the clipboard commands, scrolling and line layout are the plain text
// editor's. The document keeps the text and the lexer state of every line (TKxHighlighter); the colours of
// a line come from TKxLineColourer and are worked out only for lines about to be shown, again only when
// the line, its start state or the rules changed. Positions are caret positions (0-based line and column
// in UTF-16 units); text offsets count a line break as CR LF, as Text() gives the text.
#include <QColor>
#include <QFont>
#include <QList>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextBlock>
#include <QTextOption>

#include "library/kxhighlightcolourer.h"
#include "library/kxhighlightoptions.h"
#include "library/kxmemoblock.h"
#include "library/kxmemochanges.h"
#include "library/kxmemotypes.h"
#include "util/regex.h"

namespace qrv {

class TKxHighlighter;

// What a document needs to be shown by an editor without being laid out anew when it gets there: the
// editor's font, text options and margin.
struct TKxDocumentLook {
  QFont Font;
  QTextOption Option;
  qreal Margin = 4;
};

class TKxMemo : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit TKxMemo(QWidget *AOwner = nullptr);
  ~TKxMemo() override;

  // Colour strings, comments, key words and functions, and mark brackets.
  bool UseSyntaxHighlight() const { return FUseSyntaxHighlight; }
  void SetUseSyntaxHighlight(bool AValue);
  // The colouring rules, owned by the editor.
  TKxHighlightOptions *HighlightOptions() const { return FHighlightOptions; }
  // The line-number gutter beside the editor; the owner paints it. Repainted when the view scrolls.
  QWidget *Gutter() const { return FGutter; }
  void SetGutter(QWidget *AGutter);
  // Alt+drag makes a block selection.
  bool AllowBlockSelection() const { return FAllowBlockSelection; }
  void SetAllowBlockSelection(bool AValue);
  // Set after a Tab key was handled; the next paint gives the focus back to the editor and clears it.
  bool DoWantTab() const { return FDoWantTab; }

  // Find results to mark: each match's start is a 0-based offset into Text(), its length counted the same
  // way. Setting the list copies it.
  const QList<RegexMatch> &MatchColl() const { return FMatchColl; }
  void SetMatchColl(const QList<RegexMatch> &AMatches);
  // Counts the settings of the find results (for painters that keep a picture of them).
  int MatchCollRevision() const { return FMatchCollRevision; }
  QColor FoundTextColor() const { return FFoundTextColor; }
  void SetFoundTextColor(const QColor &AColor);
  QColor CurrLineColor() const { return FCurrLineColor; }
  void SetCurrLineColor(const QColor &AColor);

  // Extra colouring rules, applied in list order after strings, comments and words.
  const QList<TSpecialHL> &SpecialHL() const { return FSpecialHL; }
  void SetSpecialHL(const QList<TSpecialHL> &ARules);
  void AddSpecialHL(const TSpecialHL &ARule);
  void ClearSpecialHL();

  // Block selection.
  bool BlockSelecting() const { return FBlock.Selecting(); }
  bool BlockSelected() const { return FBlock.Selected(); }
  TCaretPosition BlockSelectionStart() const { return FBlock.Start(); }
  TCaretPosition BlockSelectionEnd() const { return FBlock.End(); }
  const TKxBlockSelection &Block() const { return FBlock; }
  // Selects the block between two corners (as a finished Alt+drag does).
  void SetBlockSelection(const TCaretPosition &AStart, const TCaretPosition &AEnd);
  void ResetBlockSelection();
  // The block's text: its part of every line, lines joined with CR LF.
  QString BlockText() const;
  void CopyBlock();
  void CutBlock();
  void DeleteBlock();
  // Pastes the clipboard's text into the block; nothing when the clipboard holds no text.
  void PasteIntoBlock();
  void PasteTextIntoBlock(const QString &AText);
  void IndentBlock();

  // Bracket marks: recomputed after every key the editor passes on and every mouse press.
  TTokenSelectPos OpenToken() const { return FOpenToken; }
  TTokenSelectPos CloseToken() const { return FCloseToken; }
  void MarkBrackets(const TCaretPosition &AQ);

  // Changed lines (0-based, in the order recorded, no duplicates).
  const QList<int> &ChangedLines() const { return FChanges.Lines(); }
  // With AReCalcTail every recorded line after ALine moves down by ACount; then the lines ALine to
  // ALine + ACount that are not recorded yet are appended.
  void AddChangedLine(int ALine, int ACount, bool AReCalcTail);
  // The lines ALine to ALine + ACount are dropped; then every recorded line after ALine moves up by ACount.
  void DeleteChangedLine(int ALine, int ACount);
  void ClearChangedLines();

  // Lines, caret and positions.
  int LineCount() const;
  // The first line on screen (as the view keeps it, no hit test) and the top of a line's first row in the
  // viewport's coordinates: for painting beside the text.
  QTextBlock FirstShownBlock() const { return firstVisibleBlock(); }
  qreal ShownBlockTop(const QTextBlock &ABlock) const {
    return blockBoundingGeometry(ABlock).translated(contentOffset()).top();
  }
  QString Line(int ALine) const;
  // The whole text with CR LF between lines and none after the last.
  QString Text() const;
  // The text of the caret's line.
  QString GetCurrentLine() const;
  TCaretPosition CaretPosition() const;
  void SetCaretPosition(const TCaretPosition &APos);
  // Offset into Text() of a caret position (clamped to the text), and back; an offset below 0 gives (0, 0).
  qsizetype PosToTextPos(const TCaretPosition &APos) const;
  TCaretPosition TextPosToPos(qsizetype AOffset) const;
  // The caret position under a point of the viewport.
  TCaretPosition PositionAt(const QPoint &APoint) const;
  // Rectangles (viewport coordinates) covering columns [AStart, AStart + ALength) of a line shown now; a
  // zero length gives a one-pixel-wide rectangle at the column. Empty for a line not on screen.
  QList<QRectF> RangeRects(int ALine, int AStart, int ALength) const;

  // A whole text at once, for a big file: BuildDocument makes the document on any thread (a worker), the
  // editor takes it over on the window thread with SetDocument, which costs one pass of the plain text
  // layout over the lines instead of the many passes and the line-by-line insertion of setPlainText.
  TKxDocumentLook DocumentLook() const;
  // A new document of AText (lines at "\n") for an editor of ALook: its layout made, every line's layout
  // object made, nothing to undo. No parent; it belongs to the thread that called.
  static QTextDocument *BuildDocument(const QString &AText, const TKxDocumentLook &ALook);
  // Shows ADocument (from BuildDocument, moved to this editor's thread, no parent) instead of the text
  // shown so far, which is dropped. The editor owns it. Nothing to undo, no changed lines, no find or
  // bracket marks, no block selection; the caret at the start. The lines are coloured as they are shown.
  // documentReplaced() tells the parts watching the old document to watch the new one.
  void SetDocument(QTextDocument *ADocument);
  // True when the text holds only white space; stops at the first other character.
  bool IsBlank() const;

  // Changes between BeginUpdate and the matching EndUpdate repaint once, at the end.
  void BeginUpdate();
  void EndUpdate();

  TKxHighlighter *Highlighter() const { return FHighlighter; }
  // Lines whose colours were worked out since the editor was made (a measure of the work done).
  qint64 ColouredLines() const { return FColouredLines; }

 signals:
  // After the editor handled a key.
  void OnChange();
  // After every change of the text, undo and redo included; on undo and redo the change record is given
  // back after the handlers ran.
  void OnChangeTracking();
  // SetDocument is about to show ADocument: whatever changes the editor's width for it (a gutter that
  // widens with the line numbers) should do so now, while the old text is cheap to lay out again.
  void documentComing(const QTextDocument *ADocument);
  // SetDocument put a new document in place of the old one.
  void documentReplaced();

 protected:
  void keyPressEvent(QKeyEvent *e) override;
  void mousePressEvent(QMouseEvent *e) override;
  void mouseMoveEvent(QMouseEvent *e) override;
  void mouseReleaseEvent(QMouseEvent *e) override;
  void paintEvent(QPaintEvent *e) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  struct Shown {
    QTextBlock Block;
    QRectF Rect;  // viewport coordinates
  };
  QList<Shown> shownBlocks(int AExtraLines = 0) const;
  int lastShownLine() const;
  void attachDocument();
  void rulesChanged();
  void recolour(bool AInsideChange, QRect *AOutside = nullptr);
  void dropGlyphs(int AFirst, int ALast);
  void contentsChange(int AFrom, int ARemoved, int AAdded);
  void contentsChanged();
  void caretMoved();
  void updateLine(int ALine);
  void updateTokenLines(const TTokenSelectPos &A, const TTokenSelectPos &B);
  void passKeyOn(QKeyEvent *e);
  void blockKey(QKeyEvent *e);
  void tabKey();
  void afterBlockEdit(bool AResetBlock);
  void collapseSelection();
  void paintUnderText(QPainter &p, const QList<Shown> &AShown);
  void paintOverText(QPainter &p, const QList<Shown> &AShown);
  QList<QRectF> rangeRects(const Shown &AShown, int AStart, int ALength) const;

  bool FUseSyntaxHighlight = true;
  TKxHighlightOptions *FHighlightOptions = nullptr;
  QPointer<QWidget> FGutter;
  bool FAllowBlockSelection = false;
  bool FDoWantTab = false;
  QList<RegexMatch> FMatchColl;
  int FMatchCollRevision = 0;
  QColor FFoundTextColor = QColor(0xFFFFD700);
  QColor FCurrLineColor = QColor(0xFFD3D3D3);
  TKxBlockSelection FBlock;
  TTokenSelectPos FOpenToken;
  TTokenSelectPos FCloseToken;
  QList<TSpecialHL> FSpecialHL;
  TKxChangeRecord FChanges;

  TKxHighlighter *FHighlighter = nullptr;
  TKxLineColourer FColourer;
  quint64 FRulesGeneration = 1;   // grows with every change of what colours a line
  quint64 FPreparedGeneration = 0;
  qint64 FColouredLines = 0;
  int FCaretLine = -1;
  int FBlockCount = 1;
  int FCachedFirst = -1;  // lines whose layouts may keep their shaped glyphs
  int FCachedLast = -1;
  int FUpdateCount = 0;
};

}  // namespace qrv
