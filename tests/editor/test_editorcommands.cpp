/*
 * Tests of the editor commands over a real editor: find marks, F3 navigation, replace, when
 * actions are enabled, text commands that each undo in one step, Enter indentation, Down on the
 * last line, double-click search, change navigation and the context menu. The fixture places the
 * editor 40 pixels down in a 900x600 owner and creates the commands with the owner as parent, so
 * the find panel's widgets can be looked up by name from the owner. The window is activated and
 * the editor focused because several actions are enabled only while the editor has focus.
 * Parameterized suites reuse this fixture, and each PrintTo gives a case its readable name.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>
#include <memory>

#include "editor/editorcommands.h"
#include "editor/findpanel.h"
#include "library/kxmemo.h"
#include "testsupport.h"

using namespace qrv;

namespace {

// Converts UTF-8 literals so the case tables below can hold plain char strings.
QString Q(const char *s) { return QString::fromUtf8(s); }

class EditorCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    owner = std::make_unique<QWidget>();
    owner->resize(900, 600);
    memo = new TKxMemo(owner.get());
    // The top 40 pixels stay free; the panel test puts its find button there.
    memo->setGeometry(0, 40, 900, 560);
    cmds = new TEditorCommands(memo, owner.get());
    owner->show();
    // Activation is waited on and asserted, so focus-dependent checks never run against an
    // inactive window.
    QApplication::setActiveWindow(owner.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(owner.get()));
    memo->setFocus();
  }

  QComboBox *combo(const char *name) const { return owner->findChild<QComboBox *>(QLatin1StringView(name)); }
  QToolButton *button(const char *name) const { return owner->findChild<QToolButton *>(QLatin1StringView(name)); }
  QString status() const { return owner->findChild<QLabel *>(QStringLiteral("laFRStatusBar"))->text(); }
  // Actions are fetched from the commands by object name, the same names the context menu lists.
  QAction *action(const char *name) const { return cmds->Action(QLatin1StringView(name)); }
  QString text() const { return memo->toPlainText(); }
  // Focus is restored after the text is set, because editor commands are disabled without it.
  void setText(const char *t) {
    memo->setPlainText(Q(t));
    memo->setFocus();
  }
  // The anchor goes at from and the caret at to; selectionStart is the smaller of the two.
  void select(int from, int to) {
    QTextCursor c = memo->textCursor();
    c.setPosition(from);
    c.setPosition(to, QTextCursor::KeepAnchor);
    memo->setTextCursor(c);
  }
  void caretTo(int pos) { select(pos, pos); }
  // Setting the edit text alone is enough to mark matches, with no Enter needed.
  void find(const char *what) { combo("ceFind")->setEditText(Q(what)); }

  std::unique_ptr<QWidget> owner;
  TKxMemo *memo = nullptr;
  TEditorCommands *cmds = nullptr;
};

TEST_F(EditorCommandsTest, TypingInFindBoxMarksAllAndClearingRemovesThem) {
  // "id" occurs four times, once inside "idx". Whole-word matching drops that one, leaving 3, and
  // empty search text clears both the marks and the status.
  setText("id idx id\nid");
  find("id");
  EXPECT_EQ(memo->MatchColl().size(), 4);
  EXPECT_EQ(status(), Q("Items found: 4"));
  button("sbFRSWholeWord")->click();
  EXPECT_EQ(memo->MatchColl().size(), 3);
  find("");
  EXPECT_TRUE(memo->MatchColl().isEmpty());
  EXPECT_EQ(status(), QString());
}

TEST_F(EditorCommandsTest, MarksFollowTheTextWhilePanelIsOpen) {
  setText("ab ab");
  cmds->FindReplace();
  find("ab");
  ASSERT_EQ(memo->MatchColl().size(), 2);
  QTextCursor c = memo->textCursor();
  c.movePosition(QTextCursor::End);
  // Marks are recounted when the text changes while the panel is open.
  c.insertText(QStringLiteral(" ab"));
  EXPECT_EQ(memo->MatchColl().size(), 3);
}

struct WrapCase {
  const char *name;
  bool wrap;
  // Start of the selection left by F3, or -1 when F3 must leave nothing selected.
  int selStart;  // after F3 from the end of the text; -1: no selection
};

void PrintTo(const WrapCase &c, std::ostream *os) { *os << c.name; }

class EditorCommandsWrapTest : public EditorCommandsTest, public ::testing::WithParamInterface<WrapCase> {};

TEST_P(EditorCommandsWrapTest, F3AfterLastMatch) {
  setText("ab ab ab");
  cmds->FindReplace();
  find("ab");
  // Wrap-around starts on, so one click on its button turns it off.
  if (!GetParam().wrap) button("sbFRSWrapAround")->click();
  memo->setFocus();
  // Position 8 is the end of "ab ab ab", after the last match. With wrap on, F3 goes to the match
  // at 0, "Item: 1 of 3".
  caretTo(8);
  QTest::keyClick(memo, Qt::Key_F3);
  const QTextCursor c = memo->textCursor();
  if (GetParam().selStart < 0) {
    EXPECT_FALSE(c.hasSelection());
  } else {
    EXPECT_EQ(c.selectionStart(), GetParam().selStart);
    EXPECT_EQ(c.selectedText(), Q("ab"));
    EXPECT_EQ(status(), Q("Item: 1 of 3"));
  }
}

INSTANTIATE_TEST_SUITE_P(Wrap, EditorCommandsWrapTest,
                         ::testing::Values(WrapCase{"WrapOnJumpsToFirst", true, 0},
                                           WrapCase{"WrapOffDoesNothing", false, -1}));

TEST_F(EditorCommandsTest, F3AndShiftF3WalkTheMatches) {
  setText("ab ab ab");
  cmds->FindReplace();
  find("ab");
  memo->setFocus();
  caretTo(0);
  // From position 0, two F3 presses reach the second match at 3. Shift+F3 goes back to 0 and
  // leaves the caret at the start of the selection.
  QTest::keyClick(memo, Qt::Key_F3);
  QTest::keyClick(memo, Qt::Key_F3);
  EXPECT_EQ(memo->textCursor().selectionStart(), 3);
  EXPECT_EQ(status(), Q("Item: 2 of 3"));
  QTest::keyClick(memo, Qt::Key_F3, Qt::ShiftModifier);
  EXPECT_EQ(memo->textCursor().selectionStart(), 0);
  EXPECT_EQ(memo->textCursor().position(), 0);  // the caret at the start of the match
}

TEST_F(EditorCommandsTest, InvalidPatternShowsErrorAndReplacesNothing) {
  setText("a(b a(b");
  cmds->FindReplace();
  button("sbFRSRegEx")->click();
  // "a(" has an unbalanced parenthesis, so nothing is marked. Neither replace command changes the
  // text, and the error stays in the status.
  find("a(");
  EXPECT_TRUE(memo->MatchColl().isEmpty());
  EXPECT_TRUE(status().startsWith(Q("Invalid regular expression"))) << status().toStdString();
  combo("ceReplace")->setEditText(Q("x"));
  cmds->ReplaceAll();
  cmds->ReplaceNext();
  EXPECT_EQ(text(), Q("a(b a(b"));
  EXPECT_TRUE(status().startsWith(Q("Invalid regular expression")));
}

struct ReplaceCase {
  const char *name;
  bool regex;
  const char *find;
  const char *with;
  const char *afterNext;
  const char *afterAll;
};

void PrintTo(const ReplaceCase &c, std::ostream *os) { *os << c.name; }

class EditorCommandsReplaceTest : public EditorCommandsTest, public ::testing::WithParamInterface<ReplaceCase> {};

// Replace Next and Replace All must each undo in a single step back to the original text.
TEST_P(EditorCommandsReplaceTest, NextAndAllThenOneUndoEach) {
  const ReplaceCase &c = GetParam();
  setText("k=1 k=2");
  cmds->FindReplace();
  if (c.regex) button("sbFRSRegEx")->click();
  find(c.find);
  combo("ceReplace")->setEditText(Q(c.with));
  caretTo(0);
  ASSERT_TRUE(action("acReplaceNext")->isEnabled());
  action("acReplaceNext")->trigger();
  EXPECT_EQ(text(), Q(c.afterNext));
  memo->undo();
  EXPECT_EQ(text(), Q("k=1 k=2"));
  action("acReplaceAll")->trigger();
  EXPECT_EQ(text(), Q(c.afterAll));
  memo->undo();
  EXPECT_EQ(text(), Q("k=1 k=2"));
}

INSTANTIATE_TEST_SUITE_P(
    Replacements, EditorCommandsReplaceTest,
    ::testing::Values(ReplaceCase{"RegexGroupsAndTab", true, "(\\w)=(\\d)", "$2\\t$1", "1\tk k=2", "1\tk 2\tk"},
                      ReplaceCase{"PlainTextLiteral", false, "k=", "$1\\t", "$1\\t1 k=2", "$1\\t1 $1\\t2"}));

// Go-to-next needs only matches; both replace actions also need the panel visible.
TEST_F(EditorCommandsTest, ReplaceNeedsVisiblePanelWithMatches) {
  setText("abc");
  EXPECT_FALSE(action("acReplaceNext")->isEnabled());
  EXPECT_FALSE(action("acGoToNextFoundMemoCode")->isEnabled());
  find("b");
  EXPECT_TRUE(action("acGoToNextFoundMemoCode")->isEnabled());
  EXPECT_FALSE(action("acReplaceAll")->isEnabled());  // the panel is hidden
  cmds->FindReplace();
  EXPECT_TRUE(action("acReplaceAll")->isEnabled());
  find("zzz");
  EXPECT_FALSE(action("acReplaceAll")->isEnabled());
}

TEST_F(EditorCommandsTest, SelectionAndUndoEnableCommandsAtOnce) {
  setText("abc");
  EXPECT_FALSE(action("acMemoCopy")->isEnabled());
  EXPECT_FALSE(action("acMemoToUpper")->isEnabled());
  select(0, 2);
  EXPECT_TRUE(action("acMemoCopy")->isEnabled());
  EXPECT_TRUE(action("acMemoCut")->isEnabled());
  EXPECT_TRUE(action("acMemoToUpper")->isEnabled());
  // Read-only disables cut even with a selection.
  memo->setReadOnly(true);
  select(0, 1);
  EXPECT_FALSE(action("acMemoCut")->isEnabled());
  memo->setReadOnly(false);
  EXPECT_FALSE(action("acMemoUndo")->isEnabled());
  memo->textCursor().insertText(QStringLiteral("x"));
  EXPECT_TRUE(action("acMemoUndo")->isEnabled());
  // Formatting is disabled on empty text.
  setText("");
  EXPECT_FALSE(action("acFormatSQLText")->isEnabled());
}

TEST_F(EditorCommandsTest, FocusOutsideTheEditorDisablesItsCommands) {
  setText("abc");
  select(0, 2);
  ASSERT_TRUE(action("acMemoCopy")->isEnabled());
  // With focus in the find box, copy and select all turn off, while toggle comment stays enabled.
  cmds->FindReplace();  // the find box takes the focus
  QApplication::processEvents();
  EXPECT_FALSE(action("acMemoCopy")->isEnabled());
  EXPECT_FALSE(action("acMemoSelectAll")->isEnabled());
  EXPECT_TRUE(action("acMemoToggleComment")->isEnabled());
  memo->setFocus();
  QApplication::processEvents();
  EXPECT_TRUE(action("acMemoCopy")->isEnabled());
}

TEST_F(EditorCommandsTest, PanelHomeIsBelowTheFindButtonAndTheButtonToggles) {
  auto *sbFRDialog = new QToolButton(owner.get());
  sbFRDialog->setGeometry(860, 5, 30, 30);
  sbFRDialog->show();
  cmds->SetFindDialogButton(sbFRDialog);
  sbFRDialog->click();
  TFindPanel *panel = cmds->FindPanel();
  ASSERT_TRUE(panel->isVisible());
  EXPECT_TRUE(sbFRDialog->isChecked());
  const int bar = memo->verticalScrollBar()->isVisible() ? memo->verticalScrollBar()->width() : 0;
  // 890 is the button's right edge (860 + 30). The panel's right edge sits 8 pixels in from it,
  // less any visible scroll bar, and its top sits 4 pixels below the button's bottom at 35.
  EXPECT_EQ(panel->geometry().right() + 1, 890 - bar - 8);
  EXPECT_EQ(panel->y(), 35 + 4);
  // The button hides the panel again, and its checked state follows the panel.
  sbFRDialog->click();
  EXPECT_FALSE(panel->isVisible());
  EXPECT_FALSE(sbFRDialog->isChecked());
}

struct EditCase {
  const char *name;
  const char *action;
  const char *text;
  // The selection from selFrom to selTo is set before the action is triggered.
  int selFrom, selTo;
  const char *after;
};

void PrintTo(const EditCase &c, std::ostream *os) { *os << c.name; }

class EditorCommandsEditTest : public EditorCommandsTest, public ::testing::WithParamInterface<EditCase> {};

// Each command changes the text in one undo step.
TEST_P(EditorCommandsEditTest, TextAndOneUndo) {
  const EditCase &c = GetParam();
  setText(c.text);
  select(c.selFrom, c.selTo);
  ASSERT_TRUE(action(c.action)->isEnabled()) << c.action;
  action(c.action)->trigger();
  EXPECT_EQ(text(), Q(c.after));
  memo->undo();
  EXPECT_EQ(text(), Q(c.text));
}

INSTANTIATE_TEST_SUITE_P(
    Commands, EditorCommandsEditTest,
    ::testing::Values(
        EditCase{"ToggleCommentMixedLines", "acMemoToggleComment", "a\n-- b\nc", 0, 8, "-- a\n-- b\n-- c"},
        EditCase{"ToggleCommentCaretLine", "acMemoToggleComment", "a\n-- b\nc", 3, 3, "a\nb\nc"},
        EditCase{"ToggleCommentDashesOnlyLine", "acMemoToggleComment", "-- --\n-- x", 0, 10, "--\nx"},
        EditCase{"DeQuote", "acMemoDeQuote", "x 'it''s' y", 2, 9, "x it's y"},
        EditCase{"Quote", "acMemoQuote", "it's", 0, 4, "'it''s'"},
        EditCase{"Upper", "acMemoToUpper", "select a", 0, 6, "SELECT a"},
        EditCase{"Lower", "acMemoToLower", "SELECT A", 7, 8, "SELECT a"},
        EditCase{"ProgramString", "acSQL2Delphi", "SELECT *\nFROM t", 0, 15,
                 "'SELECT * '#13#10 +\n'FROM t '#13#10 +\n"},
        EditCase{"FormatWholeText", "acFormatSQLText", "select a,b from t", 0, 0, "select\na, b\nfrom t\n"},
        EditCase{"FormatSelectionKeepsItsTabs", "acFormatSQLText", "x\n\t\tSELECT a FROM t", 4, 19,
                 "x\n\t\tSELECT\n\t\ta\n\t\tFROM t\n"},
        EditCase{"FormatSelectionFromLineStart", "acFormatSQLText", "x\n\t\tSELECT a FROM t", 2, 19,
                 "x\n\t\tSELECT\n\t\ta\n\t\tFROM t\n"},
        EditCase{"FormatSelectionInsideLine", "acFormatSQLText", "x = (SELECT a FROM t)", 5, 20,
                 "x = (SELECT\na\nFROM t\n)"}));

TEST_F(EditorCommandsTest, EnterKeepsIndentationAndUndoesStepByStep) {
  setText("");
  QTest::keyClick(memo, Qt::Key_Tab);
  QTest::keyClick(memo, Qt::Key_Tab);
  QTest::keyClicks(memo, QStringLiteral("ab"));
  ASSERT_EQ(text(), Q("\t\tab"));
  QTest::keyClick(memo, Qt::Key_Return);
  EXPECT_EQ(text(), Q("\t\tab\n\t\t"));
  EXPECT_EQ(memo->CaretPosition().Line, 1);
  EXPECT_EQ(memo->CaretPosition().Pos, 2);
  // The first undo removes the newline and the indent together. The second undoes only part of the
  // typing.
  QTest::keyClick(memo, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(text(), Q("\t\tab"));
  QTest::keyClick(memo, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(Q("\t\tab").startsWith(text())) << text().toStdString();
  EXPECT_NE(text(), Q("\t\tab"));
}

TEST_F(EditorCommandsTest, EnterWithoutIndentationIsTheEditorsOwn) {
  setText("ab");
  caretTo(2);
  QTest::keyClick(memo, Qt::Key_Return);
  // With no indentation, Return is left to the editor's own handling.
  EXPECT_EQ(text(), Q("ab\n"));
}

TEST_F(EditorCommandsTest, DownOnLastLineAddsALineThatUndoRemoves) {
  setText("x\nabc");
  // Position 5 is the end of "abc" on the last line. Down there appends a line and moves the caret
  // to it, and one undo removes it.
  caretTo(5);
  QTest::keyClick(memo, Qt::Key_Down);
  EXPECT_EQ(text(), Q("x\nabc\n"));
  EXPECT_EQ(memo->CaretPosition().Line, 2);
  memo->undo();
  EXPECT_EQ(text(), Q("x\nabc"));
  // Not on an empty last line.
  setText("abc\n");
  // On an empty last line, Down adds nothing.
  caretTo(4);
  QTest::keyClick(memo, Qt::Key_Down);
  EXPECT_EQ(text(), Q("abc\n"));
}

struct ClickCase {
  const char *name;
  int column;   // the character clicked
  bool leftHalf;
};

void PrintTo(const ClickCase &c, std::ostream *os) { *os << c.name; }

class EditorCommandsClickTest : public EditorCommandsTest, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(EditorCommandsClickTest, DoubleClickFindsTheWord) {
  setText("select col_1, x from col_1");
  QTextCursor at = memo->textCursor();
  at.setPosition(GetParam().column);
  const QRect left = memo->cursorRect(at);
  at.setPosition(GetParam().column + 1);
  const QRect right = memo->cursorRect(at);
  // Columns 7 and 11 are the first and last characters of the first "col_1". The click lands a
  // quarter of the character width in from its left or right edge.
  const int x = GetParam().leftHalf ? left.x() + (right.x() - left.x()) / 4 : right.x() - (right.x() - left.x()) / 4;
  // What a double click is made of: a click, then a double-click press and its release.
  const QPoint p(x, left.center().y());
  QTest::mouseClick(memo->viewport(), Qt::LeftButton, Qt::NoModifier, p);
  QTest::mouseDClick(memo->viewport(), Qt::LeftButton, Qt::NoModifier, p);
  QTest::mouseRelease(memo->viewport(), Qt::LeftButton, Qt::NoModifier, p);
  // The double-clicked word is selected, copied into the find box and marked at both occurrences.
  EXPECT_EQ(memo->textCursor().selectedText(), Q("col_1"));
  EXPECT_EQ(combo("ceFind")->currentText(), Q("col_1"));
  EXPECT_EQ(memo->MatchColl().size(), 2);
}

INSTANTIATE_TEST_SUITE_P(Halves, EditorCommandsClickTest,
                         ::testing::Values(ClickCase{"FirstCharLeftHalf", 7, true},
                                           ClickCase{"FirstCharRightHalf", 7, false},
                                           ClickCase{"LastCharLeftHalf", 11, true},
                                           ClickCase{"LastCharRightHalf", 11, false}));

TEST_F(EditorCommandsTest, NextChangeFollowsTheOrderOfRecording) {
  QString t;
  for (int i = 0; i < 12; ++i) t += QStringLiteral("line\n");
  memo->setPlainText(t);
  memo->setFocus();
  memo->AddChangedLine(10, 0, false);
  memo->AddChangedLine(3, 0, false);
  memo->SetCaretPosition(TCaretPosition{1, 0});
  QApplication::processEvents();  // enabling follows the change record after the change was handled
  ASSERT_TRUE(action("acMemoNextChange")->isEnabled());
  action("acMemoNextChange")->trigger();
  EXPECT_EQ(memo->CaretPosition().Line, 10);
  action("acMemoPrevChange")->trigger();
  EXPECT_EQ(memo->CaretPosition().Line, 3);
}

TEST_F(EditorCommandsTest, ContextMenuInOrder) {
  QStringList names;
  // Separators are recorded as "-", so the expected list shows where the menu is divided.
  for (QAction *a : cmds->ContextMenu()->actions()) names << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
  EXPECT_EQ(names, (QStringList{"acMemoUndo", "-", "acMemoCut", "acMemoCopy", "acMemoPaste", "acMemoSelectAll", "-",
                                "acMemoToggleComment", "acFormatSQLText", "acMemoToUpper", "acMemoToLower",
                                "acMemoQuote", "acMemoDeQuote", "-", "acMemoNextChange", "acMemoPrevChange", "-",
                                "acMemoWordWrap"}));
}

TEST_F(EditorCommandsTest, FindReplaceCopiesSelectionAndEscCloses) {
  setText("select abc from t");
  select(7, 10);
  // Ctrl+F copies the selection into the find box, focuses it and marks the one match.
  QTest::keyClick(memo, Qt::Key_F, Qt::ControlModifier);
  TFindPanel *panel = cmds->FindPanel();
  ASSERT_TRUE(panel->isVisible());
  EXPECT_EQ(combo("ceFind")->currentText(), Q("abc"));
  EXPECT_TRUE(combo("ceFind")->hasFocus() || combo("ceFind")->lineEdit()->hasFocus());
  EXPECT_EQ(memo->MatchColl().size(), 1);
  // Escape in the find box hides the panel and clears the marks.
  QTest::keyClick(combo("ceFind")->lineEdit(), Qt::Key_Escape);
  EXPECT_FALSE(panel->isVisible());
  EXPECT_TRUE(memo->MatchColl().isEmpty());
}

}  // namespace
