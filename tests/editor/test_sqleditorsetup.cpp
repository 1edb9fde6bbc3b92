// The SQL set-up of the editor: word lists in every encoding, the theme's rules, the gutter, the change
// strip and the exact record of changed lines.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

#include "editor/sqleditorsetup.h"
#include "library/kxhighlightoptions.h"
#include "library/kxmemo.h"
#include "testsupport.h"

using namespace qrv;

namespace {

// Writes the bytes exactly as given, with no encoding or line-break conversion; the file is closed
// when f goes out of scope.
void writeBytes(const QString &path, const QByteArray &bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// Writes the byte-order mark for the chosen order (FE FF big-endian, FF FE little-endian), then
// each UTF-16 unit of s by hand, so the reader must detect the encoding from the mark alone.
QByteArray utf16(const QString &s, bool bigEndian) {
  QByteArray out = bigEndian ? QByteArray("\xFE\xFF", 2) : QByteArray("\xFF\xFE", 2);
  for (QChar c : s) {
    const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
    if (bigEndian) out.append(hi).append(lo);
    else out.append(lo).append(hi);
  }
  return out;
}

}  // namespace

TEST(SqlWordList, EveryEncodingGivesTheSameEntries) {
  QTemporaryDir dir;
  // A single body covers ";" comments, a section header, empty and whitespace-only lines, a
  // non-ASCII word, leading spaces that are kept, a lone LF and a last line with no break. Every
  // encoding must give the same four word lines, in order.
  const QString body = QStringLiteral("; comment\r\n[Section]\r\nSELECT\r\n\r\n  \r\nGRÖSSE\r\n  indented\nlast");
  const QStringList expected{"SELECT", QStringLiteral("GRÖSSE"), "  indented", "last"};
  struct Case {
    const char *name;
    QByteArray bytes;
  };
  const QList<Case> cases{
      {"utf8 bom", QByteArray("\xEF\xBB\xBF") + body.toUtf8()},
      {"utf8 without bom", body.toUtf8()},
      {"utf16 le bom", utf16(body, false)},
      {"utf16 be bom", utf16(body, true)},
  };
  for (const Case &c : cases) {
    const QString path = dir.filePath(c.name);
    writeBytes(path, c.bytes);
    // Starts non-empty, so the check below shows that a successful load clears it.
    QString error = "stale";
    EXPECT_EQ(LoadSqlWordList(path, &error), expected) << c.name;
    EXPECT_TRUE(error.isEmpty()) << c.name;
  }
}

// Bytes that are not valid UTF-8 and come with no byte-order mark are read one character per byte,
// 0xC9 as É and 0xFF as ÿ, without an error. A file that cannot be opened gives an empty list and
// a message.
TEST(SqlWordList, InvalidBytesAreReadOneCharacterEachAndAMissingFileIsAnError) {
  QTemporaryDir dir;
  const QString bad = dir.filePath("bad.ini");
  writeBytes(bad, QByteArray("CAF\xC9\r\nNEXT\xFF\r\n"));
  QString error;
  EXPECT_EQ(LoadSqlWordList(bad, &error), (QStringList{QStringLiteral("CAFÉ"), QStringLiteral("NEXTÿ")}));
  EXPECT_TRUE(error.isEmpty());

  EXPECT_TRUE(LoadSqlWordList(dir.filePath("missing.ini"), &error).isEmpty());
  EXPECT_FALSE(error.isEmpty());
}

TEST(SqlEditorSetup, RulesAndWordListsAreSet) {
  QTemporaryDir dir;
  // The keyword file has a UTF-8 mark and the function file is UTF-16 LE with a section line.
  // Dropping the ";from" comment leaves two keywords, and lookups ignore case, as "where" and
  // "Upper" show.
  writeBytes(dir.filePath("Keywords.ini"), QByteArray("\xEF\xBB\xBFselect\r\n;from\r\nWHERE\r\n"));
  writeBytes(dir.filePath("Functions.ini"), utf16(QStringLiteral("count\r\n[x]\r\nupper"), false));
  TKxMemo memo;
  EXPECT_TRUE(InitSQLMemoHighlights(&memo, dir.path()).isEmpty());
  const TKxHighlightOptions *o = memo.HighlightOptions();
  // Twelve delimiters: space, quote, slash, star, both parentheses, comma, equals, semicolon,
  // colon, caret and tab.
  EXPECT_EQ(o->WordDelims(), QStringLiteral(" '/*(),=;:^\t"));
  EXPECT_EQ(o->WordDelims().size(), 12);
  EXPECT_EQ(o->StringConst(), "'");
  EXPECT_EQ(o->SingleLineCommentRegEx(), "--");
  EXPECT_EQ(o->MultiLineCommentStart(), "/*");
  EXPECT_EQ(o->MultiLineCommentEnd(), "*/");
  EXPECT_TRUE(o->ColourTokens());
  EXPECT_TRUE(memo.AllowBlockSelection());
  EXPECT_TRUE(o->KeyWords()->Contains(u"SELECT"));
  EXPECT_TRUE(o->KeyWords()->Contains(u"where"));
  EXPECT_FALSE(o->KeyWords()->Contains(u"from"));
  EXPECT_EQ(o->KeyWords()->Count(), 2);
  EXPECT_TRUE(o->Functions()->Contains(u"COUNT"));
  EXPECT_TRUE(o->Functions()->Contains(u"Upper"));
  EXPECT_EQ(o->Functions()->Count(), 2);
}

// With an empty folder, the message names both missing files, the keyword list filled beforehand
// ends up empty rather than kept, and the other settings are still applied.
TEST(SqlEditorSetup, MissingListsLeaveTheWordsEmptyAndSayWhich) {
  QTemporaryDir dir;
  TKxMemo memo;
  memo.HighlightOptions()->KeyWords()->SetItems({"OLD"});
  const QString error = InitSQLMemoHighlights(&memo, dir.path());
  EXPECT_TRUE(error.contains("Keywords.ini"));
  EXPECT_TRUE(error.contains("Functions.ini"));
  EXPECT_EQ(memo.HighlightOptions()->KeyWords()->Count(), 0);
  EXPECT_TRUE(memo.HighlightOptions()->ColourTokens());
}

// The user rule added first stays first. Each theme call replaces its own two rules, the
// cross-database reference and the command line, instead of adding to them, so the count stays
// three through dark, light and dark again. The returned colour is the found-text colour, and the
// digits colour is the same in both themes.
TEST(SqlEditorSetup, ThemeSwitchesReplaceTheirRulesAndKeepOthers) {
  TKxMemo memo;
  TSpecialHL own;
  own.RegEx = "TODO";
  own.TextColor = Qt::red;
  memo.AddSpecialHL(own);
  struct Step {
    bool dark;
    QRgb keyWord, found, digits;
  };
  const QList<Step> steps{{true, 0xFF1E90FF, 0xFFB8860B, 0xFF008080},
                          {false, 0xFF4169E1, 0xFFFFD700, 0xFF008080},
                          {true, 0xFF1E90FF, 0xFFB8860B, 0xFF008080}};
  for (const Step &s : steps) {
    EXPECT_EQ(ApplySQLMemoTheme(&memo, s.dark).rgba(), s.found);
    EXPECT_EQ(memo.HighlightOptions()->ColorKeyWord().rgba(), s.keyWord);
    EXPECT_EQ(memo.FoundTextColor().rgba(), s.found);
    const QList<TSpecialHL> &rules = memo.SpecialHL();
    ASSERT_EQ(rules.size(), 3) << "dark " << s.dark;
    EXPECT_EQ(rules[0].RegEx, "TODO");
    EXPECT_EQ(rules[1].RegEx, CrossDbReferenceRegEx());
    // The cross-database rule draws a dashed box in the function colour; the command-line rule
    // draws no box.
    EXPECT_TRUE(rules[1].HasRect());
    EXPECT_EQ(rules[1].RectBrush.style(), Qt::DashLine);
    EXPECT_EQ(rules[1].TextColor, memo.HighlightOptions()->ColorFunction());
    EXPECT_EQ(rules[2].RegEx, CommandLineRegEx());
    EXPECT_FALSE(rules[2].HasRect());
    EXPECT_EQ(rules[2].TextColor.rgba(), s.digits);
  }
}

TEST(SqlEditorSetup, SpecialRulesMatchWhatTheyOutline) {
  struct Case {
    QString pattern, text;
    bool match;
  };
  // The five-part bracketed reference matches while the four-part one does not, and "{$CMD}" with
  // nothing after it does not match.
  const QList<Case> cases{
      {CrossDbReferenceRegEx(), "select * from @@@[PostgreSQL].[pg].[db].[public].[t] x", true},
      {CrossDbReferenceRegEx(), "@@@[PostgreSQL].[pg].[db].[public]", false},
      {CommandLineRegEx(), "{$CMD CONNECT a > b > c}", true},
      {CommandLineRegEx(), "{$CMD}", false},
  };
  for (const Case &c : cases) EXPECT_EQ(Regex(c.pattern, ReCaseless).matches(c.text), c.match) << c.text.toStdString();
}

TEST(SqlEditorSetup, PositionAndTotalTexts) {
  TKxMemo memo;
  memo.setPlainText("select 1\nfrom t\nwhere x");
  memo.SetCaretPosition({1, 2});
  // Caret {1, 2} is zero-based, so it shows as Ln 2, Col 3. Pos 13 counts each line break as two
  // characters and starts from one: 10 for "select 1" with its break, plus 2, plus 1.
  EXPECT_EQ(MemoPositionText(&memo), "Ln: 2    Col: 3    Pos: 13");
  // With two-character breaks the length is 8 + 2 + 6 + 2 + 7 = 25.
  EXPECT_EQ(MemoTotalText(&memo), "Length: 25    Lines: 3");
  QTextCursor c = memo.textCursor();
  c.setPosition(0);
  c.setPosition(9, QTextCursor::KeepAnchor);  // "select 1\n": ends with the line break
  memo.setTextCursor(c);
  // The nine selected characters count as 10 because the break counts twice, and a selection that
  // ends just after a break spans one line.
  EXPECT_TRUE(MemoPositionText(&memo).endsWith("    Sel: 10 | 1")) << MemoPositionText(&memo).toStdString();
  c.setPosition(2);
  // Offsets 2 to 11 cover "lect 1", the break and "fr": again 10 with the doubled break, this time
  // over two lines.
  c.setPosition(11, QTextCursor::KeepAnchor);
  memo.setTextCursor(c);
  EXPECT_TRUE(MemoPositionText(&memo).endsWith("    Sel: 10 | 2")) << MemoPositionText(&memo).toStdString();
}

// --- change tracking ---------------------------------------------------------------------------------------

#include <set>

#include "editor/sqlchangetracker.h"
#include "editor/sqlgutter.h"
#include "editor/sqlscrollmarks.h"

namespace {

std::set<int> recorded(const TKxMemo &memo) {
  // A set, so the checks ignore the order of recording and any duplicates.
  return std::set<int>(memo.ChangedLines().begin(), memo.ChangedLines().end());
}

QString numberedLines(int n) {
  QStringList l;
  for (int i = 0; i < n; ++i) l << QStringLiteral("line %1").arg(i);
  // Joined by LF with no break after the last line, so the document has exactly n blocks.
  return l.join(u'\n');
}

// An editor of ten lines whose lines 2 and 8 are recorded as changed.
struct TrackedMemo : ::testing::Test {
  TKxMemo memo;
  TSqlChangeTracker *tracker = nullptr;
  void SetUp() override {
    delete tracker;  // a case of a table starts over on the same editor
    tracker = new TSqlChangeTracker(&memo);
    // Tracking is suspended and the record cleared while the text loads, so only the two typed
    // letters count as changes.
    tracker->SetSuspended(true);
    memo.setPlainText(numberedLines(10));
    memo.ClearChangedLines();
    tracker->SetSuspended(false);
    typeAt(2, 0, "x");
    typeAt(8, 0, "y");
    ASSERT_EQ(recorded(memo), (std::set<int>{2, 8}));
  }
  QTextCursor at(int line, int col) {
    // A cursor at column col of the zero-based line, reached through that line's block.
    QTextCursor c(memo.document()->findBlockByNumber(line));
    c.setPosition(c.position() + col);
    return c;
  }
  void typeAt(int line, int col, const QString &s) {
    // The caret is moved first so that the insertion happens at the caret.
    memo.SetCaretPosition({line, col});
    memo.textCursor().insertText(s);
  }
};

}  // namespace

TEST_F(TrackedMemo, EnterAndDeletingLinesKeepTheRecordInPlace) {
  memo.SetCaretPosition({5, 3});
  memo.textCursor().insertText("\n");  // Enter on line 5
  EXPECT_EQ(recorded(memo), (std::set<int>{2, 5, 6, 9}));

  // Lines 5 and 6 removed with their line breaks: the record of 5..7 goes, 9 moves up to 7, 5 is the caret's.
  QTextCursor c = at(5, 0);
  c.setPosition(at(7, 0).position(), QTextCursor::KeepAnchor);
  c.removeSelectedText();
  EXPECT_EQ(recorded(memo), (std::set<int>{2, 5, 7}));
}

TEST_F(TrackedMemo, EditsThatKeepTheLineCountMarkExactlyTheChangedLines) {
  struct Case {
    const char *name;
    std::function<void(TrackedMemo &)> edit;
    std::set<int> expected;
  };
  const QList<Case> cases{
      {"comment two far lines in one step",
       [](TrackedMemo &t) {
         QTextCursor c = t.at(0, 0);
         c.beginEditBlock();
         c.insertText("--");
         t.at(6, 0).insertText("--");
         c.endEditBlock();
       },
       {0, 2, 6, 8}},
      {"replace three lines where only the middle one differs",
       [](TrackedMemo &t) {
         QTextCursor c = t.at(3, 0);
         c.setPosition(t.at(5, 6).position(), QTextCursor::KeepAnchor);
         c.insertText("line 3\nLINE 4\nline 5");
       },
       {2, 4, 8}},
      {"an edit far from the caret",
       [](TrackedMemo &t) {
         t.memo.SetCaretPosition({0, 0});
         t.at(7, 2).insertText("zz");
       },
       {2, 7, 8}},
      {"a paste of lines in the middle of line 4",
       [](TrackedMemo &t) { t.at(4, 2).insertText("a\nb\nc"); },
       {2, 4, 5, 6, 10}},
  };
  for (const Case &c : cases) {
    SetUp();
    c.edit(*this);
    EXPECT_EQ(recorded(memo), c.expected) << c.name;
  }
}

TEST_F(TrackedMemo, UndoGivesTheMarksBackAndSavingClearsThem) {
  int changed = 0;
  QObject::connect(tracker, &TSqlChangeTracker::Changed, [&] { ++changed; });
  at(4, 2).insertText("a\nb");
  EXPECT_EQ(recorded(memo), (std::set<int>{2, 4, 5, 9}));
  memo.undo();
  EXPECT_EQ(recorded(memo), (std::set<int>{2, 8}));
  memo.redo();
  EXPECT_EQ(recorded(memo), (std::set<int>{2, 4, 5, 9}));
  EXPECT_GE(changed, 3);
  // Saving empties the record.
  tracker->Saved();
  EXPECT_TRUE(memo.ChangedLines().isEmpty());
}

TEST_F(TrackedMemo, SettingTheWholeTextIsNoChangeAndTrackingGoesOnAfterIt) {
  // Setting the whole text clears the record and marks nothing, and later edits on the new text
  // are recorded as usual.
  memo.setPlainText(numberedLines(6));
  EXPECT_TRUE(memo.ChangedLines().isEmpty());
  typeAt(3, 0, "z");
  EXPECT_EQ(recorded(memo), (std::set<int>{3}));
  memo.SetCaretPosition({5, 0});
  memo.textCursor().insertText("\n");
  EXPECT_EQ(recorded(memo), (std::set<int>{3, 5, 6}));
}

// A whole document handed to the editor (a file loaded on a worker) is no change, and tracking goes on
// with it exactly: an edit that keeps the line count records only the lines whose text changed, which
// takes the right hash of every line, whether the worker worked the hashes out or the tracker did.
TEST_F(TrackedMemo, AHandedOverDocumentIsNoChangeAndItsLineHashesAgreeWithTheTracker) {
  struct Case {
    const char *name;
    QString text;
    bool workerHashes;
    QString hashedText;  // the text the worker hashed, when it is another one
  };
  const QString sixLines = numberedLines(6);
  const QList<Case> cases{
      {"hashes from the worker", sixLines, true, QString()},
      {"no hashes: the tracker reads the lines", sixLines, false, QString()},
      {"hashes of another text are not taken", sixLines, true, numberedLines(3)},
      {"lines cut at a lone CR and a paragraph separator as the document cuts them",
       QStringLiteral("line 0\rline 1\nline 2\u2029line 3\nline 4\nline 5"), true, QString()},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // Built apart from the editor, as a worker would build it, and installed with SetDocument
    // below.
    QTextDocument *doc = TKxMemo::BuildDocument(c.text, memo.DocumentLook());
    ASSERT_EQ(doc->blockCount(), 6);
    if (c.workerHashes)
      tracker->SetNextLineHashes(TSqlChangeTracker::LineHashes(c.hashedText.isEmpty() ? c.text : c.hashedText));
    memo.SetDocument(doc);
    EXPECT_TRUE(memo.ChangedLines().isEmpty());
    // The installed document has no undo history, so the undo below takes back only the
    // replacement.
    EXPECT_FALSE(memo.document()->isUndoAvailable());
    QTextCursor sel = at(3, 0);
    sel.setPosition(at(5, 6).position(), QTextCursor::KeepAnchor);
    sel.insertText("line 3\nLINE 4\nline 5");
    EXPECT_EQ(recorded(memo), (std::set<int>{4}));
    memo.undo();
    // Undo restores the old text, and with it the empty record.
    EXPECT_TRUE(memo.ChangedLines().isEmpty());
    EXPECT_EQ(memo.Line(4), "line 4");
  }
}

// The gutter takes the width of the lines a new document shows first before the editor shows it, so the
// editor's width does not change once the long text is there (which would lay all of it out again).
TEST(SqlGutter, TakesItsWidthBeforeANewDocumentIsShown) {
  QWidget host;
  auto *row = new QHBoxLayout(&host);
  TKxMemo *memo = new TKxMemo;
  TSqlGutter *gutter = new TSqlGutter(memo);
  row->addWidget(gutter);
  row->addWidget(memo, 1);
  host.resize(500, 300);
  host.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  const QFontMetrics fm(memo->font());
  int widthAtHandover = -1, resizes = 0;
  // Stores the editor's width at the moment the document is replaced, before any later layout.
  QObject::connect(memo, &TKxMemo::documentReplaced, [&] { widthAtHandover = memo->width(); });
  QTextDocument *doc = TKxMemo::BuildDocument(numberedLines(5000), memo->DocumentLook());
  memo->SetDocument(doc);
  // Counts Resize events on the editor from here on; returning false lets every event through.
  struct ResizeCount : QObject {
    int *count;
    explicit ResizeCount(int *c) : count(c) {}
    bool eventFilter(QObject *, QEvent *e) override {
      if (e->type() == QEvent::Resize) ++*count;
      return false;
    }
  } filter(&resizes);
  memo->installEventFilter(&filter);
  QApplication::processEvents();
  memo->viewport()->repaint();
  gutter->repaint();
  QApplication::processEvents();
  // Once the events are handled, the gutter fits the last line number on screen, while the editor
  // keeps the width it had at the handover and is never resized.
  EXPECT_EQ(gutter->width(), TSqlGutter::GutterWidthFor(fm, gutter->LastShownLine()));
  EXPECT_EQ(memo->width(), widthAtHandover);
  EXPECT_EQ(resizes, 0);
  EXPECT_TRUE(memo->verticalScrollBar()->isVisible());
}

TEST(SqlGutter, WidthFollowsTheLastLineOnScreen) {
  struct Case {
    int lines;
    bool wrap;
  };
  // Each view is scrolled to the end, so the last shown line is the document's last and the width
  // follows its digit count. The wrapped case uses 200-character lines so that each line takes
  // several rows.
  for (const Case &c : QList<Case>{{10, false}, {100, false}, {1000, false}, {40, true}}) {
    QWidget host;
    TKxMemo *memo = new TKxMemo(&host);
    TSqlGutter *gutter = new TSqlGutter(memo, &host);
    memo->setGeometry(60, 0, 300, 200);
    gutter->move(0, 0);
    gutter->setFixedHeight(200);
    if (c.wrap) {
      memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
      QStringList l;
      for (int i = 0; i < c.lines; ++i) l << QString(200, u'w') + QStringLiteral(" %1").arg(i);
      memo->setPlainText(l.join(u'\n'));
    } else {
      memo->setPlainText(numberedLines(c.lines));
    }
    host.resize(400, 200);
    host.show();
    QApplication::processEvents();
    memo->verticalScrollBar()->setValue(memo->verticalScrollBar()->maximum());
    QApplication::processEvents();
    gutter->UpdateWidth();
    const QFontMetrics fm(memo->font());
    const int last = gutter->LastShownLine();
    EXPECT_EQ(gutter->width(), TSqlGutter::GutterWidthFor(fm, last)) << c.lines;
    // 22 pixels is the minimum width, which GutterWidthFor keeps even for short documents.
    EXPECT_GE(gutter->width(), 22);
    if (!c.wrap) {
      EXPECT_EQ(last, c.lines);
    } else {
      // Wrapped lines take several rows each: fewer numbers than rows are on screen.
      const int rows = memo->viewport()->height() / fm.height();
      EXPECT_LT(last - gutter->FirstShownLine() + 1, rows);
      EXPECT_EQ(last, c.lines);
    }
    gutter->grab();
    ASSERT_FALSE(gutter->PaintedLines().isEmpty());
    EXPECT_EQ(gutter->PaintedLines().last(), last);
    EXPECT_EQ(gutter->PaintedLines().first(), gutter->FirstShownLine());
    // Each number stands beside its own line: at the top of the line's caret rectangle.
    const QList<int> &tops = gutter->PaintedTops();
    // Moves viewport coordinates into the gutter's coordinates, so each painted top can be
    // compared with the caret rectangle of its line.
    const int offset = gutter->mapFromGlobal(memo->viewport()->mapToGlobal(QPoint(0, 0))).y();
    for (int i = 0; i < tops.size(); ++i) {
      // Painted numbers start at one, while findBlockByNumber counts from zero.
      const QTextBlock block = memo->document()->findBlockByNumber(gutter->PaintedLines()[i] - 1);
      EXPECT_EQ(tops[i], memo->cursorRect(QTextCursor(block)).top() + offset) << c.lines << " line " << i;
    }
  }
  QFontMetrics fm(QFont("Monospace", 14));
  EXPECT_GT(TSqlGutter::GutterWidthFor(fm, 10000), TSqlGutter::GutterWidthFor(fm, 1000));
  EXPECT_EQ(TSqlGutter::GutterWidthFor(fm, 1), std::max(22, fm.horizontalAdvance("10")));
}

TEST(SqlGutter, ChangeStripAndScrollMarksShowTheRecordedLines) {
  QWidget host;
  TKxMemo *memo = new TKxMemo(&host);
  TSqlGutter *gutter = new TSqlGutter(memo, &host);
  new TSqlChangeTracker(memo);
  TSqlScrollMarks *marks = new TSqlScrollMarks(memo);
  memo->setGeometry(60, 0, 300, 200);
  gutter->setFixedHeight(200);
  memo->setPlainText(numberedLines(400));
  // Starts from an empty record, so only the two insertions below count.
  memo->ClearChangedLines();
  host.resize(400, 200);
  host.show();
  QApplication::processEvents();
  QTextCursor(memo->document()->findBlockByNumber(1)).insertText("x");
  QTextCursor(memo->document()->findBlockByNumber(399)).insertText("x");
  RegexMatch m;
  m.start = memo->PosToTextPos({200, 0});
  m.length = 4;
  memo->SetMatchColl({m});
  gutter->grab();
  EXPECT_EQ(gutter->PaintedChanges(), QList<int>{2});
  marks->grab();
  const QRect track = marks->Track();
  const double k = double(track.height()) / 400;
  EXPECT_EQ(marks->ChangeRows(), (QList<int>{track.top() + int(1 * k), track.top() + int(399 * k)}));
  EXPECT_EQ(marks->MatchRows(), QList<int>{track.top() + int(200 * k)});
}
