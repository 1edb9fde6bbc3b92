#pragma once
// The commands of a query tab's editor: the find panel (find all with marks, F3 and Shift+F3 with wrap
// around, Replace Next and Replace All), comment toggling, case change, quoting, the program-string form
// of the selection, SQL formatting, jumps between changed lines, the clipboard commands, undo and word
// wrap, and three additions to the editor's keys: Enter keeps the line's indentation, Down on the last line
// adds a line, and a double click finds the word under the pointer.
//
// The commands are declared in the owner's action context (TActionContext): their shortcuts work while
// the focus is in the owner (the clipboard and selection commands only while it is in the editor). Every
// change of the text is one undo step. Whether a command is enabled follows the editor's signals
// (selection, undo availability, text changes), the clipboard's and the focus; nothing polls.
//
// The text work itself is in findtext.h, edittext.h and sqlformatter.h.
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include "editor/findtext.h"
#include "util/regex.h"
#include "util/sqllexer.h"

class QAbstractButton;
class QKeyEvent;
class QAction;
class QMenu;
class QTextCursor;
class QWidget;

namespace qrv {

class TActionContext;
class TFindPanel;
class TKxMemo;
struct TSqlFormatWidth;

class TEditorCommands : public QObject {
  Q_OBJECT
 public:
  // Declares the commands in AOwner's action context (made when AOwner has none of its own) and makes the
  // find panel, hidden, as a child of AOwner. AMemo must be inside AOwner.
  TEditorCommands(TKxMemo *AMemo, QWidget *AOwner);

  TKxMemo *Memo() const;
  TFindPanel *FindPanel() const;
  // The editor's context menu (pmMemo).
  QMenu *ContextMenu() const { return FMenu; }
  // A command by its name, e.g. "acGoToNextFoundMemoCode".
  QAction *Action(const QString &AName) const;

  // The dialect the formatter reads the SQL in (that of the tab's database system).
  void SetDialect(const SqlDialect &ADialect) { FDialect = ADialect; }
  // The button that opens and closes the find panel (sbFRDialog); the panel's home is below its right
  // edge. Without one the panel sits at the editor's top right corner.
  void SetFindDialogButton(QAbstractButton *AButton);
  // The completion list: while it is shown, Enter and Down are left to it.
  void SetCompletionPopup(QWidget *APopup) { FCompletion = APopup; }

  // The matches marked now, offsets into the editor's Text().
  const QList<RegexMatch> &Matches() const { return FMatches; }

  // The commands.
  void FindReplace();
  void ToggleFindPanel();
  void PlaceFindPanel();
  void FindAllInMemo();
  void ClearFindResults();
  void GoToNextFound();
  void GoToPrevFound();
  void ReplaceNext();
  void ReplaceAll();
  void Undo();
  void Cut();
  void Copy();
  void Paste();
  void SelectAll();
  void ToggleComment();
  void FormatSQLText();
  void ToUpper();
  void ToLower();
  void Quote();
  void DeQuote();
  void SQL2Delphi();
  void NextChange();
  void PrevChange();
  void WordWrap();

  // The width measure of the editor: its visible width and its font, TABs at its tab stops.
  TSqlFormatWidth EditorWidth() const;

 protected:
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

 private:
  void declare(const QString &AName, const QString &AText, const QString &AHint, const QList<QKeySequence> &AKeys,
               void (TEditorCommands::*ARun)(), QWidget *AScope);
  void buildMenu();
  void updateActions();
  void setEnabled(const char *AName, bool AEnabled);
  bool memoFocused() const;
  bool memoKey(QKeyEvent *e);
  void wordUnderPointer(const QPoint &APoint);
  int docPos(qsizetype ATextOffset) const;
  qsizetype caretOffset() const;
  // The offset into Text() of a position of the document.
  qsizetype offsetOf(int ADocPos) const;
  void selectMatch(const RegexMatch &AMatch, bool ACaretAtEnd);
  // Replaces the selection (or nothing when there is none) by AText in one undo step; with ASelect the new
  // text is selected afterwards, else the caret stands after it.
  void replaceSelection(const QString &AText, bool ASelect);
  void stepFound(bool ANext);

  QPointer<TKxMemo> FMemo;
  QPointer<QWidget> FOwner;
  TActionContext *FContext;
  QPointer<TFindPanel> FPanel;
  QMenu *FMenu;
  QPointer<QAbstractButton> FFindButton;
  QPointer<QWidget> FCompletion;
  SqlDialect FDialect;
  QList<RegexMatch> FMatches;
  int FCurrent = -1;  // the match the last go-to selected
  bool FDoubleClicked = false;
  bool FPassingRelease = false;
};

}  // namespace qrv
