// The editor driven with keys and the mouse (offscreen): Tab indentation, bracket marks, the block
// selection with its keys and clipboard operations, the change record and its undo, and the marks painted
// for find results and the caret's line.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMouseEvent>
#include <QRandomGenerator>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <vector>

#include "library/kxmemo.h"
#include "library/kxmemobrackets.h"
#include "library/kxmemochanges.h"
#include "testsupport.h"

using namespace qrv;

namespace qrv {
// Lets gtest print a caret as (line,pos) in failures.
void PrintTo(const TCaretPosition &p, std::ostream *os) { *os << "(" << p.Line << "," << p.Pos << ")"; }
// Prints a token mark as its caret position followed by its length.
void PrintTo(const TTokenSelectPos &t, std::ostream *os) {
  *os << "(" << t.CaretPosition.Line << "," << t.CaretPosition.Pos << ")x" << t.Length;
}
}  // namespace qrv

namespace {

// Builds a QString from a UTF-8 literal, so test texts read as plain strings.
QString Q(const char *s) { return QString::fromUtf8(s); }

// An editor on screen (offscreen), syntax colouring and block selection on.
struct Editor {
  TKxMemo m;
  // Block selection is allowed before the text is loaded. The window is then shown and waited on
  // until exposed, and repainted, so that cursor rectangles, layouts and synthetic mouse events
  // all act on a laid-out viewport.
  explicit Editor(const QString &AText, QSize ASize = QSize(700, 400)) {
    m.SetAllowBlockSelection(true);
    m.resize(ASize);
    m.setPlainText(AText);
    m.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&m));
    m.setFocus();
    m.viewport()->repaint();
  }
  // Selects from one caret position to another (the caret at the second).
  void select(TCaretPosition a, TCaretPosition b) {
    // Sets the anchor first and then moves with KeepAnchor, so b is where the caret ends,
    // whichever way the selection runs.
    QTextCursor c = m.textCursor();
    c.setPosition(int(pos(a)));
    c.setPosition(int(pos(b)), QTextCursor::KeepAnchor);
    m.setTextCursor(c);
  }
  // Document positions count one unit per line break. For example, (1,2) in "ab\ncd" is block 1's
  // position 3 plus 2, giving 5.
  qsizetype pos(TCaretPosition p) const { return m.document()->findBlockByNumber(p.Line).position() + p.Pos; }
  // The centre of the caret rectangle, in viewport coordinates, is where synthetic mouse events
  // land.
  QPoint at(TCaretPosition p) {
    QTextCursor c(m.document());
    c.setPosition(int(pos(p)));
    return m.cursorRect(c).center();
  }
  // A press or move holds the left button, and a release holds none. A move names no triggering
  // button, as Qt's move events do.
  void mouse(QEvent::Type t, TCaretPosition p, Qt::KeyboardModifiers mods) {
    const QPoint pt = at(p);
    const Qt::MouseButtons held = t == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(t, QPointF(pt), m.viewport()->mapToGlobal(QPointF(pt)),
                  t == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, mods);
    // Sent to the viewport, since a scroll area's viewport receives the mouse events.
    QApplication::sendEvent(m.viewport(), &e);
  }
  // Press at a, move through the given points, release at the last one (or at a when there are none).
  void drag(TCaretPosition a, const std::vector<TCaretPosition> &moves, Qt::KeyboardModifiers mods) {
    // The modifiers are repeated on every event, so an Alt drag stays Alt throughout.
    mouse(QEvent::MouseButtonPress, a, mods);
    for (const TCaretPosition &p : moves) mouse(QEvent::MouseMove, p, mods);
    mouse(QEvent::MouseButtonRelease, moves.empty() ? a : moves.back(), mods);
  }
  QString text() const { return m.toPlainText(); }
};

// --- Tab -------------------------------------------------------------------------------------------------

struct TabCase {
  const char *name;
  const char *text;
  // From and to may be given in either order, to test backward selections.
  TCaretPosition from, to;  // the selection (equal: only the caret)
  const char *result;
  // Expected in start-then-end order, whichever way the selection ran.
  TCaretPosition selFrom, selTo;  // selection after the key
};
void PrintTo(const TabCase &c, std::ostream *os) { *os << c.name; }

class MemoTab : public ::testing::TestWithParam<TabCase> {};

// Expects one Tab to give exactly one OnChange, even when several lines are indented, and to be
// undone by one Ctrl+Z.
TEST_P(MemoTab, IndentsAndKeepsTheSelection) {
  const TabCase &c = GetParam();
  Editor e(Q(c.text));
  e.select(c.from, c.to);
  int changes = 0;
  QObject::connect(&e.m, &TKxMemo::OnChange, [&] { ++changes; });
  QTest::keyClick(&e.m, Qt::Key_Tab);
  EXPECT_EQ(e.text(), Q(c.result));
  const QTextCursor cur = e.m.textCursor();
  EXPECT_EQ(cur.selectionStart(), e.pos(c.selFrom));
  EXPECT_EQ(cur.selectionEnd(), e.pos(c.selTo));
  // The caret goes to the end even for a backward selection, where it started at the front.
  EXPECT_EQ(cur.position(), e.pos(c.selTo)) << "the caret ends at the selection's end";
  EXPECT_EQ(changes, 1);
  // An editable editor asks for Tab, so the key is not used to move focus.
  EXPECT_TRUE(e.m.DoWantTab());
  // One undo step gives the text back.
  QTest::keyClick(&e.m, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(e.text(), Q(c.text));
}

// A caret alone gets a tab inserted, and a selection inside one line is replaced by it. Over
// several lines, the first line gets the tab at the selection start and later lines at column 0.
// In PartialLinesTwoToFour the end therefore moves from (3,3) to (3,4). A selection ending at
// column 0 of a line leaves that line alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, MemoTab,
    ::testing::Values(
        TabCase{"CaretOnly", "ab\ncd", {0, 1}, {0, 1}, "a\tb\ncd", {0, 2}, {0, 2}},
        TabCase{"SelectionInOneLineIsReplaced", "abcd\nef", {0, 1}, {0, 3}, "a\td\nef", {0, 2}, {0, 2}},
        TabCase{"PartialLinesTwoToFour", "l1\nline2\nline3\nline4\nl5", {1, 2}, {3, 3},
                "l1\nli\tne2\n\tline3\n\tline4\nl5", {1, 2}, {3, 4}},
        TabCase{"BackwardSelectionToo", "l1\nline2\nline3", {2, 3}, {1, 0}, "l1\n\tline2\n\tline3", {1, 0}, {2, 4}},
        TabCase{"BreakAtTheEndGetsNoTab", "a\nb\nc", {0, 0}, {2, 0}, "\ta\n\tb\nc", {0, 0}, {2, 0}}));

// Ctrl+Tab inserts nothing. In read-only mode a Tab event that carries the tab text still changes
// nothing, and the editor no longer asks for Tab.
TEST(MemoTabKey, ReadOnlyOrWithCtrlLeavesTheText) {
  Editor e(Q("abc"));
  e.m.SetCaretPosition({0, 1});
  QTest::keyClick(&e.m, Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(e.text(), Q("abc"));
  e.m.setReadOnly(true);
  QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
  QApplication::sendEvent(&e.m, &tab);
  EXPECT_EQ(e.text(), Q("abc"));
  EXPECT_FALSE(e.m.DoWantTab());
}

// --- bracket marks ---------------------------------------------------------------------------------------

TTokenSelectPos Tok(int l, int p) { return TTokenSelectPos{TCaretPosition{l, p}, 1}; }

// A text and a caret, with the opener and closer marks MatchBrackets should return.
struct BracketCase {
  const char *name;
  const char *text;
  TCaretPosition caret;
  TTokenSelectPos open, close;
};
void PrintTo(const BracketCase &c, std::ostream *os) { *os << c.name; }

class MemoBrackets : public ::testing::TestWithParam<BracketCase> {};

// MatchBrackets runs on a bare document, without any widget.
TEST_P(MemoBrackets, Marks) {
  const BracketCase &c = GetParam();
  QTextDocument doc(Q(c.text));
  const TBracketPair p = MatchBrackets(&doc, c.caret);
  EXPECT_EQ(p.Open, c.open);
  EXPECT_EQ(p.Close, c.close);
}

// The default mark, expected whenever no bracket sits beside the caret.
const TTokenSelectPos kNoMark;

// A caret just before an opener, or just after a closer, picks that bracket. In ")(x)" with the
// caret at 1, both apply, and the opener's pair wins. An unmatched bracket is given as both marks.
// CaretAtTheLineEndSeesNoOpener shows the opener must follow the caret on its own line, and a line
// break before the caret is not a closer.
INSTANTIATE_TEST_SUITE_P(
    Cases, MemoBrackets,
    ::testing::Values(
        BracketCase{"NestedFromTheOuterOpener", "a(b(c)d)e", {0, 1}, Tok(0, 1), Tok(0, 7)},
        BracketCase{"NestedFromTheInnerOpener", "a(b(c)d)e", {0, 3}, Tok(0, 3), Tok(0, 5)},
        BracketCase{"AfterTheOuterCloser", "a(b(c)d)e", {0, 8}, Tok(0, 1), Tok(0, 7)},
        BracketCase{"AfterTheInnerCloser", "a(b(c)d)e", {0, 6}, Tok(0, 3), Tok(0, 5)},
        BracketCase{"UnmatchedOpenerMarksItself", "x (a (b)", {0, 2}, Tok(0, 2), Tok(0, 2)},
        BracketCase{"UnmatchedCloserMarksItself", "a) (b)", {0, 2}, Tok(0, 1), Tok(0, 1)},
        BracketCase{"OpenerAtColumnZero", "(\na\n)", {0, 0}, Tok(0, 0), Tok(2, 0)},
        BracketCase{"CloserAtColumnZero", "(\na\n)", {2, 1}, Tok(0, 0), Tok(2, 0)},
        BracketCase{"LineBreakBeforeTheCaretIsNoBracket", "(a)\nb", {1, 0}, kNoMark, kNoMark},
        BracketCase{"CaretAtTheLineEndSeesNoOpener", "a(\n)", {0, 2}, kNoMark, kNoMark},
        BracketCase{"OpenerWinsOverCloser", ")(x)", {0, 1}, Tok(0, 1), Tok(0, 3)},
        BracketCase{"BracketsInStringsCountToo", "( ')' )", {0, 0}, Tok(0, 0), Tok(0, 3)},
        BracketCase{"NoBracketNoMark", "abc", {0, 1}, kNoMark, kNoMark},
        BracketCase{"CaretBeyondTheText", "()", {5, 0}, kNoMark, kNoMark}));

// The partner as found by erasing brackets one by one: for an opener, every "(" after it, in order, takes
// the first ")" left after it; the first ")" left over is the partner. For a closer, every ")" before it,
// from the last, takes the nearest "(" left before it; the last "(" left over is the partner.
TBracketPair ErasingPartner(QString t, int q) {
  TBracketPair r;
  // Opener case: the character right after the caret is "(".
  if (q < t.size() && t[q] == u'(') {
    r.Open = Tok(0, q);
    for (int i = q + 1; i < t.size(); ++i)
      if (t[i] == u'(') {
        // Each later opener erases the first ")" still left at or after it. In "(()" with q = 0,
        // the opener at 1 erases the ")" at 2, so none is left and Close equals Open.
        const int k = int(t.indexOf(u')', i));
        if (k >= 0) t[k] = u' ';
      }
    const int k = int(t.indexOf(u')', q + 1));
    r.Close = k >= 0 ? Tok(0, k) : r.Open;
  } else if (q > 0 && t[q - 1] == u')') {
    r.Close = Tok(0, q - 1);
    for (int i = q - 2; i >= 0; --i)
      if (t[i] == u')') {
        const int k = int(t.lastIndexOf(u'(', i));
        if (k >= 0) t[k] = u' ';
      }
    // The q >= 2 guard is needed because QString::lastIndexOf with a negative start counts from
    // the end and would search the whole string.
    const int k = q >= 2 ? int(t.lastIndexOf(u'(', q - 2)) : -1;
    r.Open = k >= 0 ? Tok(0, k) : r.Close;
  }
  return r;
}

// Seed 5 makes every run draw the same 3000 texts, of length 1 to 14 over "(", ")" and "x". Every
// caret from 0 to n is compared. ASSERT stops at the first disagreement.
TEST(MemoBracketPartner, AgreesWithErasingOnRandomTexts) {
  QRandomGenerator rnd(5);
  for (int round = 0; round < 3000; ++round) {
    QString t;
    const int n = 1 + int(rnd.bounded(14));
    for (int i = 0; i < n; ++i) t += QStringLiteral("()x")[int(rnd.bounded(3))];
    QTextDocument doc(t);
    for (int q = 0; q <= n; ++q) {
      const TBracketPair got = MatchBrackets(&doc, {0, q});
      const TBracketPair want = ErasingPartner(t, q);
      ASSERT_EQ(got.Open, want.Open) << t.toStdString() << " caret " << q;
      ASSERT_EQ(got.Close, want.Close) << t.toStdString() << " caret " << q;
    }
  }
}

// Checks depth 10000 in one line and across lines. In the one-line text of 20001 characters, caret
// 0 pairs with the ")" at 20000, and caret 20001 comes after it. Caret 9999 stands before the
// innermost opener, whose partner follows the "x" at 10001.
TEST(MemoBracketPartner, TenThousandDeep) {
  const int depth = 10000;
  const QString one = QString(depth, u'(') + u'x' + QString(depth, u')');
  QTextDocument doc(one);
  EXPECT_EQ(MatchBrackets(&doc, {0, 0}).Close, Tok(0, 2 * depth));
  EXPECT_EQ(MatchBrackets(&doc, {0, 2 * depth + 1}).Open, Tok(0, 0));
  EXPECT_EQ(MatchBrackets(&doc, {0, depth - 1}).Close, Tok(0, depth + 1));
  // One bracket per line.
  QStringList lines;
  for (int i = 0; i < depth; ++i) lines.append(QStringLiteral("("));
  for (int i = 0; i < depth; ++i) lines.append(QStringLiteral(")"));
  // 20000 lines. The last line, 19999, holds the final closer, and column 1 is just after it.
  QTextDocument tall(lines.join(u'\n'));
  EXPECT_EQ(MatchBrackets(&tall, {0, 0}).Close, Tok(2 * depth - 1, 0));
  EXPECT_EQ(MatchBrackets(&tall, {2 * depth - 1, 1}).Open, Tok(0, 0));
  // Unbalanced by one: the outermost opener has no partner.
  QTextDocument open(QString(depth, u'(') + QString(depth - 1, u')'));
  EXPECT_EQ(MatchBrackets(&open, {0, 0}).Close, Tok(0, 0));
}

// Right puts the caret before the "(" at 1, and End puts it after the ")" at 7, so both marks show
// the outer pair. Down reaches the line "x", which has no bracket. A click at (0,3) stands before
// the inner "(".
TEST(MemoBracketKeys, KeysAndClicksMarkBrackets) {
  Editor e(Q("f(a(b)c)\nx"));
  e.m.SetCaretPosition({0, 0});
  QTest::keyClick(&e.m, Qt::Key_Right);
  EXPECT_EQ(e.m.OpenToken(), Tok(0, 1));
  EXPECT_EQ(e.m.CloseToken(), Tok(0, 7));
  QTest::keyClick(&e.m, Qt::Key_End);
  EXPECT_EQ(e.m.OpenToken(), Tok(0, 1));
  EXPECT_EQ(e.m.CloseToken(), Tok(0, 7));
  QTest::keyClick(&e.m, Qt::Key_Down);
  EXPECT_EQ(e.m.OpenToken(), kNoMark);
  e.mouse(QEvent::MouseButtonPress, {0, 3}, Qt::NoModifier);
  e.mouse(QEvent::MouseButtonRelease, {0, 3}, Qt::NoModifier);
  EXPECT_EQ(e.m.OpenToken(), Tok(0, 3));
  EXPECT_EQ(e.m.CloseToken(), Tok(0, 5));
  e.m.SetUseSyntaxHighlight(false);
  // Moving left and back only refreshes the marks, which stay empty once syntax colouring is off.
  QTest::keyClick(&e.m, Qt::Key_Left);
  QTest::keyClick(&e.m, Qt::Key_Right);
  EXPECT_EQ(e.m.OpenToken(), kNoMark) << "no bracket marks without syntax colouring";
}

// --- block selection -------------------------------------------------------------------------------------

struct DragCase {
  // Shown as the test's name in its output and in failure messages, through PrintTo.
  const char *name;
  Qt::KeyboardModifiers mods;
  TCaretPosition press;
  // Mouse moves after the press. The release comes at the last of them, or at the press point when
  // there are none.
  std::vector<TCaretPosition> moves;
  bool selected;
  // The expected corners, or the no-caret value when no block results.
  TCaretPosition start, end;
};
void PrintTo(const DragCase &c, std::ostream *os) { *os << c.name; }

class MemoBlockDrag : public ::testing::TestWithParam<DragCase> {};

// After the release the block is no longer being drawn. With Alt a block replaces the ordinary
// selection, and without Alt only an ordinary selection remains.
TEST_P(MemoBlockDrag, Corners) {
  const DragCase &c = GetParam();
  Editor e(Q("0123456789\n0123456789\n0123456789\n0123456789\n0123456789"));
  e.drag(c.press, c.moves, c.mods);
  EXPECT_FALSE(e.m.BlockSelecting());
  EXPECT_EQ(e.m.BlockSelected(), c.selected);
  EXPECT_EQ(e.m.BlockSelectionStart(), c.start);
  EXPECT_EQ(e.m.BlockSelectionEnd(), c.end);
  if (c.mods & Qt::AltModifier) EXPECT_FALSE(e.m.textCursor().hasSelection()) << "a block leaves no ordinary selection";
  else EXPECT_TRUE(e.m.textCursor().hasSelection());
}

// The no-caret value, expected as both corners when no block results.
const TCaretPosition kNone = NoCaretPosition();

// An upward drag puts the corners in line order, but RightToLeftKeepsTheColumns shows the columns
// are not sorted: the start keeps column 7 and the end column 2. A press with no move, or a drag
// ending where it began, makes no block.
INSTANTIATE_TEST_SUITE_P(
    Cases, MemoBlockDrag,
    ::testing::Values(
        DragCase{"AltDragDown", Qt::AltModifier, {1, 2}, {{2, 3}, {3, 6}}, true, {1, 2}, {3, 6}},
        DragCase{"AltShiftDragToo", Qt::AltModifier | Qt::ShiftModifier, {1, 2}, {{3, 6}}, true, {1, 2}, {3, 6}},
        DragCase{"UpwardDragPutsTheCornersInLineOrder", Qt::AltModifier, {3, 6}, {{1, 2}}, true, {1, 2}, {3, 6}},
        DragCase{"RightToLeftKeepsTheColumns", Qt::AltModifier, {1, 7}, {{3, 2}}, true, {1, 7}, {3, 2}},
        DragCase{"AltClickWithoutAMoveMakesNoBlock", Qt::AltModifier, {1, 2}, {}, false, kNone, kNone},
        DragCase{"MoveBackToTheStartMakesNoBlock", Qt::AltModifier, {1, 2}, {{3, 4}, {1, 2}}, false, kNone, kNone},
        DragCase{"DragWithoutAltIsAnOrdinarySelection", Qt::NoModifier, {1, 2}, {{3, 6}}, false, kNone, kNone}));

// An Alt+click without a move leaves no block, so typing still reaches the caret at (0,1).
TEST(MemoBlockKeys, AltClickLeavesTypingAlone) {
  Editor e(Q("abc\ndef"));
  e.drag({0, 1}, {}, Qt::AltModifier);
  QTest::keyClicks(&e.m, QStringLiteral("xy"));
  EXPECT_EQ(e.text(), Q("axybc\ndef")) << "typing after an Alt+click goes to the caret";
}

// With a block, typed characters change neither the text nor the block. Delete removes columns 1
// and 2 of all three lines and ends the block, and one Ctrl+Z brings everything back.
TEST(MemoBlockKeys, TypedCharactersAreIgnoredNavigationAndUndoStillWork) {
  Editor e(Q("abcdef\nghijkl\nmnopqr"));
  e.m.SetBlockSelection({0, 1}, {2, 3});
  QTest::keyClicks(&e.m, QStringLiteral("xyz a"));
  EXPECT_EQ(e.text(), Q("abcdef\nghijkl\nmnopqr"));
  EXPECT_TRUE(e.m.BlockSelected());
  QTest::keyClick(&e.m, Qt::Key_Delete);
  EXPECT_EQ(e.text(), Q("adef\ngjkl\nmpqr"));
  EXPECT_FALSE(e.m.BlockSelected());
  QTest::keyClick(&e.m, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(e.text(), Q("abcdef\nghijkl\nmnopqr")) << "the whole block delete is one undo step";
  e.m.SetBlockSelection({0, 1}, {2, 3});
  QTest::keyClick(&e.m, Qt::Key_A, Qt::ControlModifier);
  // selectedText stands in one character for each line break, so a full selection has the same
  // length as toPlainText.
  EXPECT_EQ(e.m.textCursor().selectedText().size(), e.text().size()) << "Ctrl+A selects all";
  e.m.SetCaretPosition({0, 0});
  QTest::keyClick(&e.m, Qt::Key_Down);
  QTest::keyClick(&e.m, Qt::Key_Return);
  EXPECT_EQ(e.m.CaretPosition(), (TCaretPosition{2, 0}));
  EXPECT_EQ(e.text(), Q("abcdef\n\nghijkl\nmnopqr")) << "Enter still works";
}

// Backspace, Delete, Tab, Ctrl+X and Ctrl+V on a block all leave a read-only text unchanged.
// Ctrl+C still copies the block, with its lines joined by CR LF.
TEST(MemoBlockKeys, ReadOnlyRefusesEdits) {
  Editor e(Q("abcdef\nghijkl"));
  e.m.setReadOnly(true);
  e.m.SetBlockSelection({0, 1}, {1, 3});
  for (int key : {int(Qt::Key_Backspace), int(Qt::Key_Delete), int(Qt::Key_Tab)}) QTest::keyClick(&e.m, Qt::Key(key));
  QTest::keyClick(&e.m, Qt::Key_X, Qt::ControlModifier);
  QApplication::clipboard()->setText(QStringLiteral("zz"));
  QTest::keyClick(&e.m, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(e.text(), Q("abcdef\nghijkl"));
  QTest::keyClick(&e.m, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), Q("bc\r\nhi")) << "copying is still allowed";
}

struct PasteCase {
  const char *name;
  const char *clip;
  const char *result;
};
void PrintTo(const PasteCase &c, std::ostream *os) { *os << c.name; }

class MemoBlockPaste : public ::testing::TestWithParam<PasteCase> {};

// A five-line block over columns 2 to 5; line 3 ends inside it and line 4 before it.
const char *kFive = "aaAAAaa\nbbBBBbb\nccCCCcc\nddD\nd\neeEEEee";

// Ctrl+V on a block replaces it in one undo step and ends the block.
TEST_P(MemoBlockPaste, IntoAFiveLineBlock) {
  const PasteCase &c = GetParam();
  Editor e(Q(kFive));
  e.m.SetBlockSelection({0, 2}, {5, 5});
  EXPECT_EQ(e.m.BlockText(), Q("AAA\r\nBBB\r\nCCC\r\nD\r\n\r\nEEE"));
  QApplication::clipboard()->setText(Q(c.clip));
  QTest::keyClick(&e.m, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(e.text(), Q(c.result));
  EXPECT_FALSE(e.m.BlockSelected());
  QTest::keyClick(&e.m, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(e.text(), Q(kFive)) << "one undo step";
}

// A one-line clip goes on every block line, and a trailing CR LF does not add a line. With fewer
// lines, the other block lines are left with the block's columns removed. With more, the surplus
// is dropped: seven lines fill six. The line "d", shorter than column 2, gets its text at its end,
// as "d5".
INSTANTIATE_TEST_SUITE_P(
    Cases, MemoBlockPaste,
    ::testing::Values(
        PasteCase{"OneLineOnEveryLine", "12", "aa12aa\nbb12bb\ncc12cc\ndd12\nd12\nee12ee"},
        PasteCase{"OneLineWithABreakAtItsEnd", "12\r\n", "aa12aa\nbb12bb\ncc12cc\ndd12\nd12\nee12ee"},
        PasteCase{"ThreeLinesLeaveTheRestEmpty", "1\r\n22\n333", "aa1aa\nbb22bb\ncc333cc\ndd\nd\neeee"},
        PasteCase{"SevenLinesDropTheSurplus", "1\n2\n3\n4\n5\n6\n7", "aa1aa\nbb2bb\ncc3cc\ndd4\nd5\nee6ee"}));

// The corners are given bottom-up and come back in line order. The short line "ab" adds an empty
// line to the copy. Tab puts a tab at column 2 of every line, including the end of "ab", and keeps
// the block. Ctrl+X cuts "234" and leaves the caret at the block's start. Shift+Delete cuts "15",
// "b" and "15". Shift+Insert pastes.
TEST(MemoBlockOps, CopyCutAndIndent) {
  Editor e(Q("0123456\nab\n0123456"));
  e.m.SetBlockSelection({2, 5}, {0, 2});
  EXPECT_EQ(e.m.BlockSelectionStart(), (TCaretPosition{0, 2})) << "corners in line order";
  QTest::keyClick(&e.m, Qt::Key_Insert, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), Q("234\r\n\r\n234"));
  QTest::keyClick(&e.m, Qt::Key_Tab);
  EXPECT_EQ(e.text(), Q("01\t23456\nab\t\n01\t23456"));
  EXPECT_TRUE(e.m.BlockSelected()) << "the block stays after Tab";
  QTest::keyClick(&e.m, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(e.text(), Q("0123456\nab\n0123456"));
  e.m.SetBlockSelection({0, 2}, {2, 5});
  QTest::keyClick(&e.m, Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(e.text(), Q("0156\nab\n0156"));
  EXPECT_EQ(QApplication::clipboard()->text(), Q("234\r\n\r\n234"));
  EXPECT_EQ(e.m.CaretPosition(), (TCaretPosition{0, 2}));
  e.m.SetBlockSelection({0, 1}, {2, 3});
  QTest::keyClick(&e.m, Qt::Key_Delete, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), Q("15\r\nb\r\n15"));
  EXPECT_EQ(e.text(), Q("06\na\n06"));
  e.m.SetBlockSelection({0, 1}, {2, 1});
  QApplication::clipboard()->setText(QStringLiteral("x"));
  QTest::keyClick(&e.m, Qt::Key_Insert, Qt::ShiftModifier);
  EXPECT_EQ(e.text(), Q("0x6\nax\n0x6")) << "a block of no width takes the pasted text at its column";
}

TEST(MemoBlockOps, SurrogatePairsAreNeverSplit) {
  // U+1D11E (two UTF-16 units) at columns 1-2 of every line.
  const QString clef = QString::fromUcs4(U"\U0001D11E");
  const QString line = u'a' + clef + QStringLiteral("bc");
  Editor e(line + u'\n' + line);
  e.m.SetBlockSelection({0, 2}, {1, 4});  // the left edge falls between the two halves
  // The left edge moves back to take the whole pair into the block.
  EXPECT_EQ(e.m.BlockText(), clef + QStringLiteral("b\r\n") + clef + QStringLiteral("b"));
  e.m.SetBlockSelection({0, 0}, {1, 2});  // the right edge falls between them
  // The right edge moves on to take the whole pair into the block.
  EXPECT_EQ(e.m.BlockText(), u'a' + clef + QStringLiteral("\r\na") + clef);
  QTest::keyClick(&e.m, Qt::Key_Delete);
  // The deletion removes "a" and the whole pair, so no lone half remains.
  EXPECT_EQ(e.text(), QStringLiteral("bc\nbc"));
  for (const QChar ch : e.text()) EXPECT_FALSE(ch.isSurrogate());
  QTest::keyClick(&e.m, Qt::Key_Z, Qt::ControlModifier);
  // A block of no width at column 2, between the two halves.
  e.m.SetBlockSelection({0, 2}, {1, 2});
  e.m.PasteTextIntoBlock(clef);
  EXPECT_EQ(e.text(), u'a' + clef + clef + QStringLiteral("bc\na") + clef + clef + QStringLiteral("bc"))
      << "an insertion goes before the pair it would split";
}

// --- change record ---------------------------------------------------------------------------------------

struct RecordCase {
  const char *name;
  QList<int> before;
  // When true, the case calls Add with line, count and tail. When false, it calls Delete with line
  // and count.
  bool add;
  int line, count;
  bool tail;
  // The expected list of lines, in recording order.
  QList<int> after;
};
void PrintTo(const RecordCase &c, std::ostream *os) { *os << c.name; }

class MemoChangeRecord : public ::testing::TestWithParam<RecordCase> {};

TEST_P(MemoChangeRecord, AddAndDelete) {
  const RecordCase &c = GetParam();
  TKxChangeRecord r;
  r.Assign(c.before);
  if (c.add) r.Add(c.line, c.count, c.tail);
  else r.Delete(c.line, c.count);
  EXPECT_EQ(r.Lines(), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MemoChangeRecord,
    ::testing::Values(RecordCase{"AddKeepsRecordingOrder", {10, 3}, true, 7, 0, false, {10, 3, 7}},
                      RecordCase{"AddNoDuplicates", {3}, true, 3, 0, false, {3}},
                      RecordCase{"EnterMovesTheTailDown", {2, 9, 5}, true, 5, 1, true, {2, 10, 5, 6}},
                      RecordCase{"AddWithoutTailMovesNothing", {9}, true, 5, 2, false, {9, 5, 6, 7}},
                      RecordCase{"DeleteDropsAndMovesUp", {1, 5, 6, 7, 9, 12}, false, 5, 2, false, {1, 7, 10}},
                      RecordCase{"DeleteOneLine", {4, 5}, false, 4, 0, false, {5}},
                      RecordCase{"NegativeCountIsZero", {4, 5}, false, 4, -3, false, {5}}));

// A change tracker as the query tab keeps one: a line count and the caret's line before each change.
struct Tracker {
  // The editor being watched.
  TKxMemo &m;
  // Line count and caret line taken before the next change.
  int lines = 0, line = 0;
  // The text of the caret's line taken before the next change.
  QString text;
  explicit Tracker(TKxMemo &AMemo) : m(AMemo) {
    snap();
    // Each change-tracking signal is turned into record updates, and the snapshot is then taken
    // again.
    QObject::connect(&m, &TKxMemo::OnChangeTracking, [this] { track(); });
  }
  void snap() {
    lines = m.LineCount();
    line = m.CaretPosition().Line;
    text = m.Line(line);
  }
  // A grown line count marks the old caret line and that many lines after it, and moves the later
  // records down. A shrunk count drops the merged lines at the cursor's block and marks that
  // block. Otherwise the line is marked only if its text changed.
  void track() {
    const int d = m.LineCount() - lines;
    if (d >= 1) {
      m.AddChangedLine(line, d, true);
    } else if (d < 0) {
      const int at = m.textCursor().block().blockNumber();
      m.DeleteChangedLine(at, -d);
      m.AddChangedLine(at, 0, false);
    } else if (m.GetCurrentLine() != text) {
      m.AddChangedLine(line, 0, false);
    }
    snap();
  }
};

TEST(MemoChangeUndo, EveryBlockOperationIsOneStepThatRestoresTheRecord) {
  Editor e(Q("aaaa\nbbbb\ncccc\ndddd\neeee\nffff"));
  Tracker t(e.m);
  e.m.SetCaretPosition({4, 1});
  t.snap();
  QTest::keyClick(&e.m, Qt::Key_X);
  ASSERT_EQ(e.m.ChangedLines(), (QList<int>{4}));
  const QList<int> before = e.m.ChangedLines();
  struct Op {
    const char *name;
    std::function<void()> run;
  };
  const std::vector<Op> ops{
      {"delete", [&] { QTest::keyClick(&e.m, Qt::Key_Backspace); }},
      {"cut", [&] { QTest::keyClick(&e.m, Qt::Key_X, Qt::ControlModifier); }},
      {"paste", [&] {
         QApplication::clipboard()->setText(QStringLiteral("1\n2"));
         QTest::keyClick(&e.m, Qt::Key_V, Qt::ControlModifier);
       }},
      {"indent", [&] { QTest::keyClick(&e.m, Qt::Key_Tab); }},
  };
  for (const Op &op : ops) {
    const QString text = e.text();
    e.m.SetBlockSelection({0, 1}, {2, 3});
    e.m.SetCaretPosition({1, 0});
    t.snap();
    op.run();
    EXPECT_NE(e.text(), text) << op.name;
    const QList<int> after = e.m.ChangedLines();
    EXPECT_NE(after, before) << op.name << " records a change";
    e.m.ResetBlockSelection();
    QTest::keyClick(&e.m, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(e.text(), text) << op.name;
    EXPECT_EQ(e.m.ChangedLines(), before) << op.name << ": undo gives the record back";
    QTest::keyClick(&e.m, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(e.m.ChangedLines(), after) << op.name << ": redo gives the later record back";
    QTest::keyClick(&e.m, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(e.m.ChangedLines(), before) << op.name;
  }
}

TEST(MemoChangeUndo, TypingStepsAndLoadingANewText) {
  Editor e(Q("one\ntwo\nthree"));
  Tracker t(e.m);
  e.m.SetCaretPosition({2, 5});
  t.snap();
  QTest::keyClick(&e.m, Qt::Key_Return);
  EXPECT_EQ(e.m.ChangedLines(), (QList<int>{2, 3}));
  e.m.SetCaretPosition({0, 0});
  t.snap();
  QTest::keyClick(&e.m, Qt::Key_Y);
  EXPECT_EQ(e.m.ChangedLines(), (QList<int>{2, 3, 0}));
  QTest::keyClick(&e.m, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(e.m.ChangedLines(), (QList<int>{2, 3}));
  QTest::keyClick(&e.m, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(e.m.ChangedLines().isEmpty());
  // A new text empties the undo history; the record stays as the owner leaves it.
  e.m.AddChangedLine(1, 0, false);
  e.m.setPlainText(QStringLiteral("new"));
  QTest::keyClick(&e.m, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(e.text(), QStringLiteral("new"));
}

// --- positions -------------------------------------------------------------------------------------------

TEST(MemoPositions, OffsetsCountLineBreaksAsCrLf) {
  // Offsets count each line break as the two characters CR LF. (1,0) is 4 after "ab\r\n", (2,0) is
  // 6, and (2,3) is 9. Offsets before the start or past the end clamp to the text's ends.
  Editor e(Q("ab\n\ncde"));
  EXPECT_EQ(e.m.Text(), Q("ab\r\n\r\ncde"));
  const struct {
    TCaretPosition pos;
    qsizetype offset;
  } cases[] = {{{0, 0}, 0}, {{0, 2}, 2}, {{1, 0}, 4}, {{2, 0}, 6}, {{2, 3}, 9}};
  for (const auto &c : cases) {
    EXPECT_EQ(e.m.PosToTextPos(c.pos), c.offset);
    EXPECT_EQ(e.m.TextPosToPos(c.offset), c.pos);
  }
  EXPECT_EQ(e.m.TextPosToPos(-5), (TCaretPosition{0, 0}));
  EXPECT_EQ(e.m.TextPosToPos(3), (TCaretPosition{0, 2})) << "between CR and LF: the line's end";
  EXPECT_EQ(e.m.TextPosToPos(100), (TCaretPosition{2, 3}));
  e.m.SetCaretPosition({2, 1});
  EXPECT_EQ(e.m.GetCurrentLine(), Q("cde"));
}

// Twelve eight-letter words make a line of 107 characters in a 300-pixel window. RangeRects gives
// one rectangle per screen line, stacked downwards within half a pixel. A range that starts two
// characters before the second screen line spans two.
TEST(MemoPositions, WrappedLineGivesOneRectanglePerScreenLine) {
  QStringList words;
  for (char c = 'a'; c <= 'l'; ++c) words.append(QString(8, QLatin1Char(c)));
  const QString line = words.join(u' ');
  Editor e(line, QSize(300, 300));
  e.m.setLineWrapMode(QPlainTextEdit::WidgetWidth);
  e.m.viewport()->repaint();
  QTextLayout *layout = e.m.document()->firstBlock().layout();
  ASSERT_GT(layout->lineCount(), 1);
  const QList<QRectF> all = e.m.RangeRects(0, 0, int(line.size()));
  ASSERT_EQ(all.size(), layout->lineCount());
  for (int i = 1; i < all.size(); ++i) EXPECT_GE(all[i].top(), all[i - 1].bottom() - 0.5);
  const int second = layout->lineAt(1).textStart();
  EXPECT_EQ(e.m.RangeRects(0, second - 2, 4).size(), 2) << "a range across the wrap";
}

// --- painted marks ---------------------------------------------------------------------------------------

QColor Blend(const QColor &AFill, const QColor &ABase, qreal AOpacity) {
  // Mixes each channel as AOpacity parts fill and the rest base, and ignores alpha. This is the
  // colour expected where the editor paints a mark at that opacity.
  return QColor::fromRgbF(AFill.redF() * AOpacity + ABase.redF() * (1 - AOpacity),
                          AFill.greenF() * AOpacity + ABase.greenF() * (1 - AOpacity),
                          AFill.blueF() * AOpacity + ABase.blueF() * (1 - AOpacity));
}

bool Near(const QColor &a, const QColor &b) {
  // A tolerance of 2 per channel allows for rounding in the painted colours.
  return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 && std::abs(a.blue() - b.blue()) <= 2;
}

// Share of the pixels wholly inside a rectangle that have (nearly) a colour.
double NearShare(const QImage &AImage, const QRectF &ARect, const QColor &AColor) {
  // Shrinks the rectangle by one pixel on each side to skip its edge pixels, and clips it to the
  // image. An empty result gives 0.
  const QRect r = ARect.toAlignedRect().adjusted(1, 1, -1, -1).intersected(AImage.rect());
  if (r.isEmpty()) return 0;
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) n += Near(QColor(AImage.pixel(x, y)), AColor);
  return double(n) / (r.width() * r.height());
}

TEST(MemoPaint, FindMarksFollowTheCrLfOffsetsAcrossLines) {
  Editor e(Q("xx abc yy\nzz abc\nabc"));
  // A transparent caret-line colour keeps the line frame out of the sampled pixels.
  e.m.SetCurrLineColor(Qt::transparent);
  const QColor found(0xFF3050F0);
  e.m.SetFoundTextColor(found);
  // In "xx abc yy\r\nzz abc\r\nabc": "abc" at offset 3, "zz" at 11, and "c\r\na" at 16, across a line break.
  QList<RegexMatch> ms;
  for (auto [start, length] : {std::pair<int, int>{3, 3}, {11, 2}, {16, 4}}) {
    RegexMatch m;
    m.start = start;
    m.length = length;
    ms.append(m);
  }
  e.m.SetMatchColl(ms);
  e.m.viewport()->repaint();
  const QImage img = e.m.viewport()->grab().toImage();
  const QColor mark = Blend(found, e.m.palette().color(QPalette::Base), 0.7);
  // A share above 0.3 allows for glyph pixels that cover part of a mark.
  EXPECT_GT(NearShare(img, e.m.RangeRects(0, 3, 3).value(0), mark), 0.3);
  EXPECT_GT(NearShare(img, e.m.RangeRects(1, 0, 2).value(0), mark), 0.3);
  EXPECT_GT(NearShare(img, e.m.RangeRects(1, 5, 1).value(0), mark), 0.3) << "the first part of a match across lines";
  EXPECT_GT(NearShare(img, e.m.RangeRects(2, 0, 1).value(0), mark), 0.3) << "its part on the next line";
  EXPECT_EQ(NearShare(img, e.m.RangeRects(0, 0, 2).value(0), mark), 0);
  EXPECT_EQ(NearShare(img, e.m.RangeRects(1, 2, 3).value(0), mark), 0);
  EXPECT_EQ(NearShare(img, e.m.RangeRects(2, 1, 2).value(0), mark), 0);
}

TEST(MemoPaint, FrameAroundTheCaretsLineOnly) {
  Editor e(Q("one\ntwo\nthree"));
  const QColor frame(0xFFFF0000);
  e.m.SetCurrLineColor(frame);
  e.m.SetCaretPosition({1, 1});
  e.m.viewport()->repaint();
  const QImage img = e.m.viewport()->grab().toImage();
  // Counts strongly red pixels along the top pixel row of a line, skipping 10 pixels at each side.
  auto rowShare = [&](int ALine) {
    const QRectF r = e.m.RangeRects(ALine, 0, 3).value(0);
    int n = 0;
    for (int x = 10; x < img.width() - 10; ++x) n += QColor(img.pixel(x, int(r.top()))).red() > 200 &&
                                                      QColor(img.pixel(x, int(r.top()))).green() < 120;
    return double(n) / (img.width() - 20);
  };
  // Expects the frame across nearly the whole width of the caret's line, and no red at all on the
  // lines above and below.
  EXPECT_GT(rowShare(1), 0.9);
  EXPECT_EQ(rowShare(0), 0);
  EXPECT_EQ(rowShare(2), 0);
}

TEST(MemoPaint, BlockSelectionFillsItsColumns) {
  Editor e(Q("0123456789\n0123456789\n0123456789"));
  e.m.SetCurrLineColor(Qt::transparent);
  e.drag({0, 2}, {{1, 5}}, Qt::AltModifier);
  ASSERT_TRUE(e.m.BlockSelected());
  e.m.viewport()->repaint();
  const QImage img = e.m.viewport()->grab().toImage();
  const QColor fill = Blend(e.m.palette().color(QPalette::Highlight), e.m.palette().color(QPalette::Base), 0.7);
  EXPECT_GT(NearShare(img, e.m.RangeRects(0, 2, 3).value(0), fill), 0.4);
  EXPECT_GT(NearShare(img, e.m.RangeRects(1, 2, 3).value(0), fill), 0.4);
  EXPECT_EQ(NearShare(img, e.m.RangeRects(2, 2, 3).value(0), fill), 0);
  EXPECT_EQ(NearShare(img, e.m.RangeRects(0, 6, 3).value(0), fill), 0);
}

TEST(MemoText, IsBlankAgreesWithTheTrimmedText) {
  // These include a no-break space and an ideographic space, which QString::trimmed counts as
  // white space. The editor need not be shown for this check.
  const char16_t *texts[] = {u"", u" \n\t\n  ", u"\n\n\n  x", u"\u00A0\u3000\n", u"x", u"  \n\n;"};
  TKxMemo m;
  for (const char16_t *t : texts) {
    const QString text = QString::fromUtf16(t);
    m.setPlainText(text);
    EXPECT_EQ(m.IsBlank(), text.trimmed().isEmpty()) << text.toStdString();
  }
}

}  // namespace
