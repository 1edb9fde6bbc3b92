/*
 * Declares the SQL editor's commands (find and replace, clipboard, case, quoting, formatting,
 * comments, change stepping, word wrap) as named actions in the owner's action context and builds
 * the editor's context menu from them. The constructor connects the find panel's requests to the
 * search steps, and connects editor, clipboard and focus signals to updateActions, which
 * recomputes every action's enabling. FMatches holds the last FindAllInMemo result and is shared
 * by the editor's marks, stepping and ReplaceNext. Match offsets count in the editor's Text() and
 * are turned into document positions through caret positions. An event filter on the editor and
 * its viewport adds Enter indentation, Down on the last line, and double-click word search.
 */
#include "editor/editorcommands.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <cmath>

#include "core/actioncontext.h"
#include "editor/edittext.h"
#include "editor/findpanel.h"
#include "editor/sqlformatter.h"
#include "library/kxmemo.h"

namespace qrv {

namespace {

// The selected text with CR LF between its lines, as the editor's Text() writes them.
QString SelectedText(const QTextCursor &c) {
  QString s = c.selectedText();
  // QTextCursor::selectedText() returns block breaks as U+2029 paragraph separators, so two
  // selected lines "a" and "b" arrive as a, U+2029, b and leave as "a\r\nb".
  s.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
  return s;
}

}  // namespace

TEditorCommands::TEditorCommands(TKxMemo *AMemo, QWidget *AOwner)
    : QObject(AOwner), FMemo(AMemo), FOwner(AOwner), FDialect(AMemo->HighlightOptions()->Dialect()) {
  setObjectName(QStringLiteral("EditorCommands"));
  // An action context that is already a direct child of AOwner is reused; only when none exists is
  // one created, parented to AOwner, and either way the editor becomes its focus target.
  FContext = AOwner->findChild<TActionContext *>(QString(), Qt::FindDirectChildrenOnly);
  if (!FContext) FContext = new TActionContext(AOwner);
  FContext->SetFocusTarget(FMemo);

  // The panel is a child of the owner, not of the editor, and so floats over it; the menu belongs
  // to the editor.
  FPanel = new TFindPanel(AOwner);
  FMenu = new QMenu(FMemo);
  FMenu->setObjectName(QStringLiteral("pmMemo"));

  QWidget *memo = FMemo;
  QWidget *owner = nullptr;  // the context's owner
  using C = TEditorCommands;
  // Find, comment, format and wrap commands get the owner's scope, while the plain editing
  // commands are scoped to the editor widget.
  declare("acFindReplace", QString(), QString(), {QKeySequence(Qt::CTRL | Qt::Key_F)}, &C::FindReplace, owner);
  declare("acGoToNextFoundMemoCode", QString(), tr("Go to next found"), {QKeySequence(Qt::Key_F3)}, &C::GoToNextFound,
          owner);
  declare("acGoToPrevFoundMemoCode", QString(), tr("Go to previous found"), {QKeySequence(Qt::SHIFT | Qt::Key_F3)},
          &C::GoToPrevFound, owner);
  declare("acReplaceNext", QString(), tr("Replace next occurrence"), {QKeySequence(Qt::ALT | Qt::Key_R)},
          &C::ReplaceNext, owner);
  declare("acReplaceAll", QString(), tr("Replace all occurrences"), {}, &C::ReplaceAll, owner);
  declare("acMemoUndo", tr("Undo"), QString(), {QKeySequence(Qt::CTRL | Qt::Key_Z)}, &C::Undo, memo);
  declare("acMemoCut", tr("Cut"), QString(), {QKeySequence(Qt::CTRL | Qt::Key_X)}, &C::Cut, memo);
  declare("acMemoCopy", tr("Copy"), QString(), {QKeySequence(Qt::CTRL | Qt::Key_C)}, &C::Copy, memo);
  declare("acMemoPaste", tr("Paste"), QString(), {QKeySequence(Qt::CTRL | Qt::Key_V)}, &C::Paste, memo);
  declare("acMemoSelectAll", tr("Select All"), QString(), {QKeySequence(Qt::CTRL | Qt::Key_A)}, &C::SelectAll, memo);
  declare("acMemoToggleComment", tr("Toggle Comment"), QString(), {QKeySequence(Qt::CTRL | Qt::Key_Slash)},
          &C::ToggleComment, owner);
  declare("acFormatSQLText", tr("Format SQL Text"), QString(), {}, &C::FormatSQLText, owner);
  declare("acMemoToUpper", tr("UPPERCASE"), QString(), {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_U)}, &C::ToUpper,
          memo);
  declare("acMemoToLower", tr("lowercase"), QString(), {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L)}, &C::ToLower,
          memo);
  declare("acMemoQuote", tr("Quote"),
          tr("Doubles all the occurrences of a single quote characters (apostrophes) and adds it to the edges of "
             "the selected text"),
          {}, &C::Quote, memo);
  declare("acMemoDeQuote", tr("DeQuote"),
          tr("Removes the single quote characters (apostrophes) from the beginning and end of a quoted text, and "
             "reduces pairs of quote characters within the quoted text to a single character. First and last "
             "characters of the text must be a sigle quote"),
          {}, &C::DeQuote, memo);
  declare("acSQL2Delphi", QString(), QString(), {QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Q)}, &C::SQL2Delphi, memo);
  declare("acMemoNextChange", tr("Go To Next Change"), QString(), {QKeySequence(Qt::ALT | Qt::Key_Down)},
          &C::NextChange, memo);
  declare("acMemoPrevChange", tr("Go To Previous Change"), QString(), {QKeySequence(Qt::ALT | Qt::Key_Up)},
          &C::PrevChange, memo);
  declare("acMemoWordWrap", tr("Word Wrap"), tr("Sets 'Word Wrap' option for current SQL tab"), {}, &C::WordWrap,
          owner);
  // Word wrap is the only checkable action, and its first check state is read from the editor's
  // current wrap mode.
  QAction *wrap = Action(QStringLiteral("acMemoWordWrap"));
  wrap->setCheckable(true);
  wrap->setChecked(FMemo->lineWrapMode() != QPlainTextEdit::NoWrap);
  buildMenu();

  // The panel says what the user asked for; the commands do it.
  connect(FPanel, &TFindPanel::findTextChanged, this, [this] {
    FindAllInMemo();
    updateActions();
  });
  connect(FPanel, &TFindPanel::optionsChanged, this, &TEditorCommands::FindAllInMemo);
  connect(FPanel, &TFindPanel::nextRequested, this, &TEditorCommands::GoToNextFound);
  connect(FPanel, &TFindPanel::prevRequested, this, &TEditorCommands::GoToPrevFound);
  connect(FPanel, &TFindPanel::replaceNextRequested, this, &TEditorCommands::ReplaceNext);
  connect(FPanel, &TFindPanel::replaceAllRequested, this, &TEditorCommands::ReplaceAll);
  // Closing toggles only a visible panel, so a close request on a hidden one cannot reopen it.
  connect(FPanel, &TFindPanel::closeRequested, this, [this] {
    if (FPanel->isVisible()) ToggleFindPanel();
  });

  // Enabling follows the editor, the clipboard and the focus.
  connect(FMemo, &QPlainTextEdit::selectionChanged, this, &TEditorCommands::updateActions);
  connect(FMemo, &QPlainTextEdit::undoAvailable, this, &TEditorCommands::updateActions);
  // While the panel is shown with a find text, every edit reruns the search so the marks and
  // counts follow the text.
  connect(FMemo, &QPlainTextEdit::textChanged, this, [this] {
    if (FPanel->isVisible() && !FPanel->FindText().isEmpty()) FindAllInMemo();
    updateActions();
  });
  // The editor gives the change record back after the handlers of an undo ran: look at it afterwards.
  connect(FMemo, &TKxMemo::OnChangeTracking, this, &TEditorCommands::updateActions, Qt::QueuedConnection);
  connect(QApplication::clipboard(), &QClipboard::dataChanged, this, &TEditorCommands::updateActions);
  // Queued: the focus also moves while the editor is being destroyed, when it must not be read.
  connect(qApp, &QApplication::focusChanged, this, &TEditorCommands::updateActions, Qt::QueuedConnection);

  FMemo->setContextMenuPolicy(Qt::CustomContextMenu);
  // Scroll areas report custom context menu positions in viewport coordinates, which is why the
  // viewport maps them to global.
  connect(FMemo, &QWidget::customContextMenuRequested, this,
          [this](const QPoint &p) { FMenu->popup(FMemo->viewport()->mapToGlobal(p)); });
  // Key presses reach the editor itself and mouse presses reach its viewport, so both are watched.
  FMemo->installEventFilter(this);
  FMemo->viewport()->installEventFilter(this);
  updateActions();
}

TKxMemo *TEditorCommands::Memo() const { return FMemo.data(); }
TFindPanel *TEditorCommands::FindPanel() const { return FPanel.data(); }

// Each action runs its member function on this object. An empty text falls back to the hint, so
// acGoToNextFoundMemoCode is titled "Go to next found", and a tooltip is set only when a hint is
// given.
void TEditorCommands::declare(const QString &AName, const QString &AText, const QString &AHint,
                              const QList<QKeySequence> &AKeys, void (TEditorCommands::*ARun)(), QWidget *AScope) {
  QAction *a = FContext->AddAction(AName, AKeys, [this, ARun] { (this->*ARun)(); }, AScope);
  a->setText(AText.isEmpty() ? AHint : AText);
  if (!AHint.isEmpty()) a->setToolTip(AHint);
}

QAction *TEditorCommands::Action(const QString &AName) const { return FContext->action(AName); }

void TEditorCommands::buildMenu() {
  // Menu entries are the context's own actions, so enabling and check state match the shortcuts;
  // the order below is the menu's order.
  auto add = [this](const char *name) { FMenu->addAction(Action(QLatin1StringView(name))); };
  add("acMemoUndo");
  FMenu->addSeparator();
  for (const char *n : {"acMemoCut", "acMemoCopy", "acMemoPaste", "acMemoSelectAll"}) add(n);
  FMenu->addSeparator();
  for (const char *n : {"acMemoToggleComment", "acFormatSQLText", "acMemoToUpper", "acMemoToLower", "acMemoQuote",
                        "acMemoDeQuote"})
    add(n);
  FMenu->addSeparator();
  add("acMemoNextChange");
  add("acMemoPrevChange");
  FMenu->addSeparator();
  add("acMemoWordWrap");
}

// The button's check state mirrors the panel's visibility: FindReplace checks it, and
// ToggleFindPanel sets it from visibility. A null button makes PlaceFindPanel align to the editor
// instead.
void TEditorCommands::SetFindDialogButton(QAbstractButton *AButton) {
  FFindButton = AButton;
  if (!AButton) return;
  AButton->setCheckable(true);
  connect(AButton, &QAbstractButton::clicked, this, [this] { ToggleFindPanel(); });
}

// --- enabling --------------------------------------------------------------------------------------------

bool TEditorCommands::memoFocused() const { return FMemo->hasFocus(); }

void TEditorCommands::setEnabled(const char *AName, bool AEnabled) {
  if (QAction *a = Action(QLatin1StringView(AName))) a->setEnabled(AEnabled);
}

void TEditorCommands::updateActions() {
  // The editor and panel are held by guarded pointers, so a queued call that arrives after either
  // is destroyed does nothing.
  if (!FMemo || !FPanel) return;
  const bool focused = memoFocused();
  const bool selection = FMemo->textCursor().hasSelection();
  const bool writable = !FMemo->isReadOnly();
  const QMimeData *clip = QApplication::clipboard()->mimeData();
  // Any clipboard format at all counts as pasteable, not only text.
  const bool clipboard = clip && !clip->formats().isEmpty();
  const bool findText = !FPanel->FindText().isEmpty();
  // Replacing needs the panel shown and at least one match from the last search.
  const bool replaceable = FPanel->isVisible() && !FMatches.isEmpty();
  setEnabled("acGoToNextFoundMemoCode", findText);
  setEnabled("acGoToPrevFoundMemoCode", findText);
  setEnabled("acReplaceNext", replaceable);
  setEnabled("acReplaceAll", replaceable);
  setEnabled("acMemoUndo", focused && FMemo->document()->isUndoAvailable());
  setEnabled("acMemoCut", focused && selection && writable);
  setEnabled("acMemoCopy", focused && selection);
  setEnabled("acMemoPaste", focused && clipboard && writable);
  setEnabled("acMemoSelectAll", focused);
  // Formatting only needs a non-empty document and is enabled without focus.
  setEnabled("acFormatSQLText", !FMemo->document()->isEmpty());
  for (const char *n : {"acMemoToUpper", "acMemoToLower", "acMemoQuote", "acMemoDeQuote", "acSQL2Delphi"})
    setEnabled(n, focused && selection);
  setEnabled("acMemoNextChange", focused && !FMemo->ChangedLines().isEmpty());
  setEnabled("acMemoPrevChange", focused && !FMemo->ChangedLines().isEmpty());
}

// --- positions -------------------------------------------------------------------------------------------

int TEditorCommands::docPos(qsizetype ATextOffset) const {
  const TCaretPosition p = FMemo->TextPosToPos(ATextOffset);
  return FMemo->document()->findBlockByNumber(p.Line).position() + p.Pos;
}

qsizetype TEditorCommands::caretOffset() const { return FMemo->PosToTextPos(FMemo->CaretPosition()); }

// Converts a document position back into a Text() offset via the block's number and the column
// within it.
qsizetype TEditorCommands::offsetOf(int ADocPos) const {
  const QTextBlock b = FMemo->document()->findBlock(ADocPos);
  return FMemo->PosToTextPos(TCaretPosition{b.blockNumber(), ADocPos - b.position()});
}

// When ACaretAtEnd is true the anchor sits at the match's start and the caret at its end, so a
// forward step resumes after it; when false the caret sits at the start.
void TEditorCommands::selectMatch(const RegexMatch &AMatch, bool ACaretAtEnd) {
  QTextCursor c = FMemo->textCursor();
  const int a = docPos(AMatch.start), z = docPos(AMatch.end());
  c.setPosition(ACaretAtEnd ? a : z);
  c.setPosition(ACaretAtEnd ? z : a, QTextCursor::KeepAnchor);
  FMemo->setTextCursor(c);
  FMemo->ensureCursorVisible();
}

// The selection start is read before inserting. The single edit block makes the replacement one
// undo step, and ASelect reselects exactly the inserted text.
void TEditorCommands::replaceSelection(const QString &AText, bool ASelect) {
  QTextCursor c = FMemo->textCursor();
  const int start = c.selectionStart();
  c.beginEditBlock();
  c.insertText(AText);
  c.endEditBlock();
  if (ASelect) {
    const int end = c.position();
    c.setPosition(start);
    c.setPosition(end, QTextCursor::KeepAnchor);
  }
  FMemo->setTextCursor(c);
}

// --- find and replace ------------------------------------------------------------------------------------

void TEditorCommands::PlaceFindPanel() {
  // The panel's right edge is aligned to the find button's bottom-right corner, or else to the
  // editor's top-right corner, 4 px lower and 8 px further in, left of a visible vertical scroll
  // bar. With a right edge at 600, a 16 px bar and a 300 px panel, x is 276.
  QWidget *parent = FPanel->parentWidget();
  if (!parent) return;
  int right, top;
  if (FFindButton && FFindButton->isVisible()) {
    const QPoint br = FFindButton->mapTo(parent, QPoint(FFindButton->width(), FFindButton->height()));
    right = br.x();
    top = br.y() + 4;
  } else {
    const QPoint tr = FMemo->mapTo(parent, QPoint(FMemo->width(), 0));
    right = tr.x();
    top = tr.y() + 4;
  }
  const QScrollBar *bar = FMemo->verticalScrollBar();
  if (bar && bar->isVisible()) right -= bar->width();
  right -= 8;
  FPanel->move(right - FPanel->width(), top);
  FPanel->raise();
}

void TEditorCommands::FindReplace() {
  FPanel->SetStatusText(QString());
  const bool wasHidden = !FPanel->isVisible();
  FPanel->show();
  PlaceFindPanel();
  const QTextCursor c = FMemo->textCursor();
  // The selection, with CR LF line ends, becomes the find text; without a selection the previous
  // find text stays.
  if (c.hasSelection()) FPanel->SetFindText(SelectedText(c));
  FPanel->FocusFindBox();
  if (FFindButton) FFindButton->setChecked(true);
  // Only showing the panel changes replace enabling, so an already shown panel skips the update.
  if (wasHidden) updateActions();
}

void TEditorCommands::ToggleFindPanel() {
  FPanel->setVisible(!FPanel->isVisible());
  PlaceFindPanel();
  if (FFindButton) FFindButton->setChecked(FPanel->isVisible());
  if (FPanel->isVisible()) {
    FPanel->FocusFindBox();
  } else {
    // Hiding drops the marks and the selection and gives the focus back to the editor, which the
    // find box had taken.
    ClearFindResults();
    FMemo->setFocus();
  }
  updateActions();
}

void TEditorCommands::ClearFindResults() {
  FMatches.clear();
  FMemo->SetMatchColl(FMatches);
  QTextCursor c = FMemo->textCursor();
  if (c.hasSelection()) {
    c.clearSelection();
    FMemo->setTextCursor(c);
  }
  FPanel->SetStatusText(QString());
  updateActions();
}

void TEditorCommands::FindAllInMemo() {
  const QString find = FPanel->FindText();
  if (find.isEmpty()) {
    ClearFindResults();
    return;
  }
  FMemo->BeginUpdate();
  QString error;
  // The pattern runs over the whole Text(), so match offsets count CR LF line ends.
  FMatches = DoFindRegEx(find, FMemo->Text(), FPanel->Options(), &error);
  FMemo->SetMatchColl(FMatches);
  // An invalid pattern says why instead of reporting nothing found.
  FPanel->SetStatusText(error.isEmpty() ? tr("Items found: %1").arg(FMatches.size()) : error);
  FMemo->EndUpdate();
  updateActions();
}

void TEditorCommands::stepFound(bool ANext) {
  // Each step reruns the search on the current text, and FCurrent is reset so that a failed step
  // leaves no match chosen.
  if (!FPanel->isVisible()) FindReplace();
  FindAllInMemo();
  FCurrent = -1;
  const TFindOptions o = FPanel->Options();
  // Going back starts before the match selected now, not at its end where going forward left the caret.
  const QTextCursor c = FMemo->textCursor();
  const qsizetype from = ANext ? caretOffset()
                               : offsetOf(std::min(c.anchor(), c.position()));
  const TFindStep step = ANext ? NextMatch(FMatches, from, o.WrapAround) : PrevMatch(FMatches, from, o.WrapAround);
  // When no match is found, the selection, status and history stay as they were.
  if (step.Index < 0) return;
  selectMatch(FMatches[step.Index], ANext);
  FCurrent = step.Index;
  // Numbering starts at 1, so index 2 of 7 matches reads "Item: 3 of 7"; only a successful step
  // records the find text in the history.
  FPanel->SetStatusText(tr("Item: %1 of %2").arg(step.Index + 1).arg(FMatches.size()));
  FPanel->AddFindHistory(FPanel->FindText());
}

void TEditorCommands::GoToNextFound() { stepFound(true); }
void TEditorCommands::GoToPrevFound() { stepFound(false); }

void TEditorCommands::ReplaceNext() {
  if (FMemo->isReadOnly()) return;
  QTextCursor c = FMemo->textCursor();
  // Collapsing to the selection's start makes the next search begin at the start of the match the
  // previous step selected, rather than after it.
  c.setPosition(c.selectionStart());
  FMemo->setTextCursor(c);
  GoToNextFound();
  if (!FMemo->textCursor().hasSelection()) return;
  // The match just selected, from the same search as the marks.
  if (FCurrent < 0 || FCurrent >= FMatches.size()) return;
  const RegexMatch *match = &FMatches[FCurrent];
  // The replacement is built from the match the step just selected, from the same match list the
  // editor marks, with the RegEx option passed along.
  const QString with = ReplacementFor(FPanel->ReplaceText(), *match, FPanel->Options().RegEx);
  replaceSelection(with, false);
  FPanel->AddReplaceHistory(FPanel->ReplaceText());
  // The second step searches the changed text again and selects the following match.
  GoToNextFound();
}

void TEditorCommands::ReplaceAll() {
  if (FMemo->isReadOnly()) return;
  // All replacements are computed on the full text outside the document, and a pattern error is
  // only shown in the status.
  const TReplaceResult r = ReplaceAllText(FMemo->Text(), FPanel->FindText(), FPanel->ReplaceText(), FPanel->Options());
  if (!r.Error.isEmpty()) {
    FPanel->SetStatusText(r.Error);
    return;
  }
  // Zero replacements leave the document and its undo history untouched.
  if (!r.Replaced) return;
  FMemo->BeginUpdate();
  QTextCursor c(FMemo->document());
  // Replacing the whole document in one edit block lets a single undo take back every replacement;
  // the caret ends at the document's end.
  c.beginEditBlock();
  c.select(QTextCursor::Document);
  c.insertText(r.Text);
  c.endEditBlock();
  FMemo->setTextCursor(c);
  FMemo->EndUpdate();
  // Searching again refreshes the marks and the count for the new text.
  FindAllInMemo();
}

// --- editing ---------------------------------------------------------------------------------------------

void TEditorCommands::Undo() { FMemo->undo(); }
void TEditorCommands::Cut() { FMemo->cut(); }
void TEditorCommands::Copy() { FMemo->copy(); }

void TEditorCommands::Paste() {
  // The view stays where it was.
  FMemo->BeginUpdate();
  // Both scroll positions are read before pasting and restored afterwards, undoing any scroll the
  // paste caused.
  const int h = FMemo->horizontalScrollBar()->value(), v = FMemo->verticalScrollBar()->value();
  FMemo->paste();
  FMemo->horizontalScrollBar()->setValue(h);
  FMemo->verticalScrollBar()->setValue(v);
  FMemo->EndUpdate();
}

void TEditorCommands::SelectAll() {
  const QTextCursor c = FMemo->textCursor();
  // characterCount() includes one final paragraph separator, hence the minus one; when everything
  // is already selected nothing is done.
  if (c.selectionStart() == 0 && c.selectionEnd() == FMemo->document()->characterCount() - 1) return;
  FMemo->selectAll();
}

void TEditorCommands::ToggleComment() {
  if (FMemo->isReadOnly()) return;
  QTextCursor c = FMemo->textCursor();
  const bool selection = c.hasSelection();
  // Without a selection the caret's whole line is selected and then replaced without reselecting.
  // A selection is reselected after toggling, so the command can be repeated on it.
  if (!selection) {
    c.movePosition(QTextCursor::StartOfBlock);
    c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    FMemo->setTextCursor(c);
  }
  FMemo->BeginUpdate();
  replaceSelection(qrv::ToggleComment(SelectedText(c)), selection);
  FMemo->EndUpdate();
}

TSqlFormatWidth TEditorCommands::EditorWidth() const {
  TSqlFormatWidth w;
  // The usable width is the viewport's width minus the document margin on both sides.
  w.VisibleWidth = FMemo->viewport()->width() - 2 * FMemo->document()->documentMargin();
  const QFontMetricsF fm(FMemo->font());
  // A zero tab stop falls back to eight space widths.
  const qreal tab = FMemo->tabStopDistance() > 0 ? FMemo->tabStopDistance() : fm.horizontalAdvance(u' ') * 8;
  w.TextWidth = [fm, tab](QStringView line) {
    qreal x = 0;
    qsizetype from = 0;
    // Runs between tabs are measured, and each tab jumps to the next multiple of the tab width;
    // the loop goes one past the end to measure the last run. With a 40 px tab, "ab" measuring 14
    // moves to 40 at the tab, and a run of exactly 40 moves to 80.
    for (qsizetype i = 0; i <= line.size(); ++i) {
      if (i < line.size() && line[i] != u'\t') continue;
      x += fm.horizontalAdvance(line.mid(from, i - from).toString());
      if (i < line.size()) x = (std::floor(x / tab) + 1) * tab;
      from = i + 1;
    }
    return x;
  };
  return w;
}

void TEditorCommands::FormatSQLText() {
  if (FMemo->isReadOnly() || FMemo->document()->isEmpty()) return;
  QTextCursor c = FMemo->textCursor();
  QString formatted;
  if (!c.hasSelection()) {
    // Without a selection the whole text is formatted with no indentation and replaces the whole
    // document.
    formatted = FormatSQL(FMemo->Text(), 0, EditorWidth(), FDialect);
    c.select(QTextCursor::Document);
  } else {
    const QTextBlock first = FMemo->document()->findBlock(c.selectionStart());
    const int tabs = LeadingTabs(first.text());
    // A selection that starts inside the line's indentation takes the whole of it: the formatted text
    // brings the indentation along, and the line would otherwise carry it twice.
    if (c.selectionStart() - first.position() <= tabs) {
      const int end = c.selectionEnd();
      c.setPosition(first.position());
      c.setPosition(end, QTextCursor::KeepAnchor);
    }
    formatted = FormatSQL(SelectedText(c), tabs, EditorWidth(), FDialect);
  }
  FMemo->BeginUpdate();
  FMemo->setTextCursor(c);
  replaceSelection(formatted, false);
  FMemo->EndUpdate();
}

void TEditorCommands::ToUpper() {
  const QTextCursor c = FMemo->textCursor();
  if (FMemo->isReadOnly() || !c.hasSelection()) return;
  replaceSelection(SelectedText(c).toUpper(), false);
}

void TEditorCommands::ToLower() {
  const QTextCursor c = FMemo->textCursor();
  if (FMemo->isReadOnly() || !c.hasSelection()) return;
  replaceSelection(SelectedText(c).toLower(), false);
}

void TEditorCommands::Quote() {
  const QTextCursor c = FMemo->textCursor();
  if (FMemo->isReadOnly() || !c.hasSelection()) return;
  replaceSelection(QuoteText(SelectedText(c)), false);
}

void TEditorCommands::DeQuote() {
  const QTextCursor c = FMemo->textCursor();
  if (FMemo->isReadOnly() || !c.hasSelection()) return;
  const QString s = SelectedText(c), d = DeQuoteText(s);
  // Only changed text is written back, and the selection is dropped in both cases.
  if (d != s) replaceSelection(d, false);
  QTextCursor after = FMemo->textCursor();
  after.clearSelection();
  FMemo->setTextCursor(after);
}

void TEditorCommands::SQL2Delphi() {
  const QTextCursor c = FMemo->textCursor();
  if (FMemo->isReadOnly() || !c.hasSelection()) return;
  replaceSelection(SqlToProgramString(SelectedText(c)), false);
}

void TEditorCommands::NextChange() {
  // The search starts from the caret's line; -1 means no changed line in that direction, and the
  // caret is left where it was.
  const int line = NextChangeLine(FMemo->ChangedLines(), FMemo->CaretPosition().Line);
  if (line >= 0) FMemo->SetCaretPosition(TCaretPosition{line, 0});
}

void TEditorCommands::PrevChange() {
  const int line = PrevChangeLine(FMemo->ChangedLines(), FMemo->CaretPosition().Line);
  if (line >= 0) FMemo->SetCaretPosition(TCaretPosition{line, 0});
}

void TEditorCommands::WordWrap() {
  // Any mode other than NoWrap counts as wrapped and switches to NoWrap; the action's check
  // follows.
  const bool wrap = FMemo->lineWrapMode() == QPlainTextEdit::NoWrap;
  FMemo->setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
  Action(QStringLiteral("acMemoWordWrap"))->setChecked(wrap);
}

// --- keys and mouse --------------------------------------------------------------------------------------

bool TEditorCommands::memoKey(QKeyEvent *e) {
  // Returning false lets the editor handle the key as usual. The filter stays out of the way in
  // read-only editors, while the completion list is shown, and during a block selection.
  if (FMemo->isReadOnly() || (FCompletion && FCompletion->isVisible()) || FMemo->BlockSelected()) return false;
  // Removing the keypad flag lets the keypad's Enter behave like Return.
  const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
  if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
    QTextCursor c = FMemo->textCursor();
    const QString indent = EnterIndentation(c.block().text(), c.positionInBlock());
    // An empty indentation leaves the line break to the editor.
    if (indent.isEmpty()) return false;
    // An undo step of its own: undo takes back exactly this line break and its indentation.
    c.beginEditBlock();
    c.insertText(u'\n' + indent);
    c.endEditBlock();
    FMemo->setTextCursor(c);
    FMemo->ensureCursorVisible();
    return true;
  }
  if (e->key() == Qt::Key_Down && mods == Qt::NoModifier) {
    const QTextCursor caret = FMemo->textCursor();
    const QTextBlock b = caret.block();
    // Down on a last line that has text first appends an empty line, so the editor's own Down,
    // which still runs because false is returned, has a line to move to.
    if (!b.next().isValid() && !b.text().isEmpty()) {
      QTextCursor end(FMemo->document());
      end.movePosition(QTextCursor::End);
      end.beginEditBlock();
      end.insertText(QStringLiteral("\n"));
      end.endEditBlock();
      // The caret stays where it was; the editor then moves it down onto the new line.
      FMemo->setTextCursor(caret);
    }
    return false;
  }
  return false;
}

void TEditorCommands::wordUnderPointer(const QPoint &APoint) {
  QTextCursor c = FMemo->cursorForPosition(APoint);
  int index = c.positionInBlock();
  // The nearest caret position may lie on either side of the character under the pointer.
  if (APoint.x() < FMemo->cursorRect(c).x() && index > 0) --index;
  const QString line = c.block().text();
  int start = 0, length = 0;
  if (!WordAt(line, index, &start, &length)) return;
  c.setPosition(c.block().position() + start);
  c.setPosition(c.block().position() + start + length, QTextCursor::KeepAnchor);
  FMemo->setTextCursor(c);
  // The word's selection becomes the find text, the search marks every occurrence, and the focus
  // goes back from the find box to the editor.
  FindReplace();
  FindAllInMemo();
  FMemo->setFocus();
}

bool TEditorCommands::eventFilter(QObject *AWatched, QEvent *AEvent) {
  if (AWatched == FMemo && AEvent->type() == QEvent::KeyPress) return memoKey(static_cast<QKeyEvent *>(AEvent));
  if (AWatched == FMemo->viewport()) {
    if (AEvent->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent *>(AEvent)->button() == Qt::LeftButton && !FDoubleClicked) {
      FDoubleClicked = true;
      FMemo->BeginUpdate();
    } else if (AEvent->type() == QEvent::MouseButtonRelease && FDoubleClicked && !FPassingRelease) {
      FDoubleClicked = false;
      // The editor handles the release first; then the word under the pointer is taken.
      FPassingRelease = true;
      // The release is re-sent so the editor handles it first; FPassingRelease lets that nested
      // delivery pass through this filter untouched.
      QCoreApplication::sendEvent(FMemo->viewport(), AEvent);
      FPassingRelease = false;
      wordUnderPointer(static_cast<QMouseEvent *>(AEvent)->position().toPoint());
      FMemo->EndUpdate();
      // The original release was already delivered, so it is consumed here, and EndUpdate pairs
      // the BeginUpdate of the double-click.
      return true;
    }
  }
  return QObject::eventFilter(AWatched, AEvent);
}

}  // namespace qrv
