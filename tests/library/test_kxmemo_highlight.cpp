// Colouring of the editor: strings and comments across lines, key words and functions, the special rules,
// and the line states kept incrementally: a change relexes only until the states agree again, and only
// lines about to be shown are coloured.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPointer>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <thread>
#include <vector>

#include "library/kxhighlighter.h"
#include "library/kxhighlightoptions.h"
#include "library/kxmemo.h"
#include "testsupport.h"
#include "util/sqllexer.h"

using namespace qrv;

namespace {

const QColor kKeyWord(0xFF0000C0), kFunction(0xFFC000C0), kComment(0xFF008000), kString(0xFFC00000);
const QColor kSpecial(0xFF00A0A0);

// The SQL rules of a query tab's editor, with small word lists.
void SetSqlRules(TKxMemo &m) {
  TKxHighlightOptions *o = m.HighlightOptions();
  o->SetWordDelims(QStringLiteral(" '/*(),=;:^\t"));
  o->SetStringConst(QStringLiteral("'"));
  o->SetSingleLineCommentRegEx(QStringLiteral("--"));
  o->SetMultiLineCommentStart(QStringLiteral("/*"));
  o->SetMultiLineCommentEnd(QStringLiteral("*/"));
  o->SetMLCommOnSingleLineRegEx(QStringLiteral("/\\*.*?\\*/"));
  o->SetMLStrConstOnSingleLineRegEx(QStringLiteral("'.*?'"));
  o->KeyWords()->SetItems({"SELECT", "FROM", "WHERE", "AND", "Orders", "; a comment", "[section]", "  "});
  TKxHighlightOptions::ClearSyntaxHLList(o->KeyWords());
  o->Functions()->SetItems({"COUNT", "dbo.fn"});
  o->SetColorKeyWord(kKeyWord);
  o->SetColorFunction(kFunction);
  o->SetColorComment(kComment);
  o->SetColorStrConst(kString);
  m.SetUseSyntaxHighlight(true);
}

// An editor on screen (offscreen) with the SQL rules.
struct Shown {
  TKxMemo m;
  explicit Shown(const QString &AText, QSize ASize = QSize(700, 400)) {
    SetSqlRules(m);
    m.resize(ASize);
    m.setPlainText(AText);
    m.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&m));
    paint();
  }
  void paint() { m.viewport()->repaint(); }
  // One letter per character of a line from the formats its layout got: k key word, f function, c comment,
  // s string, x special rule, . none.
  QString kinds(int ALine) {
    const QTextBlock b = m.document()->findBlockByNumber(ALine);
    QString out(b.text().size(), u'.');
    for (const QTextLayout::FormatRange &r : b.layout()->formats()) {
      const QColor c = r.format.foreground().color();
      const QChar k = c == kKeyWord ? u'k' : c == kFunction ? u'f' : c == kComment ? u'c' : c == kString ? u's' : u'x';
      for (int i = r.start; i < r.start + r.length && i < out.size(); ++i) out[i] = k;
    }
    return out;
  }
  void scrollTo(int ALine) {
    QTextCursor c(m.document()->findBlockByNumber(ALine));
    m.setTextCursor(c);
    m.centerCursor();
    paint();
  }
  void typeAt(int ALine, int ACol, const QString &AText) {
    QTextCursor c(m.document()->findBlockByNumber(ALine));
    c.setPosition(c.position() + ACol);
    m.setTextCursor(c);
    QTest::keyClicks(&m, AText);
  }
};

struct KindCase {
  const char *name;
  const char *text;
  int line;
  const char *kinds;
};
void PrintTo(const KindCase &c, std::ostream *os) { *os << c.name; }

class MemoColours : public ::testing::TestWithParam<KindCase> {};

TEST_P(MemoColours, LineKinds) {
  const KindCase &c = GetParam();
  Shown s(QString::fromUtf8(c.text));
  EXPECT_EQ(s.kinds(c.line), QString::fromUtf8(c.kinds)) << "text: " << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    CrossLine, MemoColours,
    ::testing::Values(
        KindCase{"UnclosedBlockCommentColoursLaterLines", "SELECT 1 /* open\nSELECT x FROM t\n'a' -- b", 2,
                 "cccccccc"},
        KindCase{"UnclosedBlockCommentFromItsOpener", "SELECT 1 /* open\nx", 0, "kkkkkk...ccccccc"},
        KindCase{"LaterCloseEndsTheComment", "/* a\nb */ SELECT x\nFROM", 1, "cccc.kkkkkk.."},
        KindCase{"LineAfterTheCloseIsCode", "/* a\nb */ SELECT x\nFROM", 2, "kkkk"},
        KindCase{"DashesInsideAStringAreString", "SELECT '--' FROM t", 0, "kkkkkk.ssss.kkkk.."},
        KindCase{"QuoteInsideALineCommentIsComment", "-- it's\nSELECT 1", 0, "ccccccc"},
        KindCase{"QuoteInsideALineCommentOpensNothing", "-- it's\nSELECT 1", 1, "kkkkkk.."},
        KindCase{"QuoteInsideABlockCommentOpensNothing", "/* it's */ 'x'\nSELECT 1", 1, "kkkkkk.."},
        KindCase{"CommentThenStringOnOneLine", "/* it's */ 'x'\nSELECT 1", 0, "cccccccccc.sss"},
        KindCase{"StringAcrossLines", "SELECT 'a\nb' FROM", 1, "ss.kkkk"},
        KindCase{"DoubledQuoteStaysInTheString", "'it''s' FROM", 0, "sssssss.kkkk"},
        KindCase{"KeyWordInsideAStringKeepsStringColour", "'SELECT' AND", 0, "ssssssss.kkk"},
        KindCase{"DollarBodyAcrossLines", "$$ SELECT\n' FROM $$ SELECT", 1, "sssssssss.kkkkkk"},
        KindCase{"TaggedDollarBodyIgnoresOtherTags", "$fn$ a $x$\n$x$ b $fn$ FROM", 1, "ssssssssss.kkkk"},
        KindCase{"QuotedNameIsNoKeyWord", "\"from\" FROM", 0, ".......kkkk"},
        KindCase{"QuotedNameHidesItsWords", "\"a from b\" FROM", 0, "...........kkkk"}));

INSTANTIATE_TEST_SUITE_P(
    Words, MemoColours,
    ::testing::Values(KindCase{"KeyWordsInAnyCase", "select SeLeCt SELECT", 0, "kkkkkk.kkkkkk.kkkkkk"},
                      KindCase{"QualifiedNameIsOneWord", "dbo.Orders Orders", 0, "...........kkkkkk"},
                      KindCase{"QualifiedFunctionLookedUpWhole", "dbo.fn(x) fn(x)", 0, "ffffff........."},
                      KindCase{"DelimitersEndWords", "COUNT(*),FROM;WHERE:AND=x", 0, "fffff....kkkk.kkkkk.kkk.."},
                      KindCase{"FullStopIsNoDelimiter", "FROM.x x.FROM", 0, "............."},
                      KindCase{"CommentAndSectionEntriesAreDropped", "; a comment [section]", 0,
                               "....................."},
                      KindCase{"TrailingBlanksDoNotHideTheLastWord", "x FROM   ", 0, "..kkkk..."}));

TEST(MemoColourRules, WordListsIgnoreEntriesClearSyntaxDrops) {
  QStringList l{"SELECT", "  ", "\t;x", " [a]", "FROM ", "", "x;y"};
  TKxHighlightOptions::ClearSyntaxHLList(&l);
  EXPECT_EQ(l, (QStringList{"SELECT", "FROM ", "x;y"}));
}

TEST(MemoColourRules, WithoutTokenRulesOnlyWordsAndSpecialRulesColour) {
  // The text-file editor's rules: no string or comment patterns.
  Shown s(QStringLiteral("[Sec] 'FROM' /* FROM"));
  s.m.HighlightOptions()->SetMLCommOnSingleLineRegEx(QString());
  s.m.AddSpecialHL(TSpecialHL{QStringLiteral("\\[.*?\\]"), kSpecial, tsBold});
  s.paint();
  // Without string rules the quotes are word delimiters like any other.
  EXPECT_EQ(s.kinds(0), QStringLiteral("xxxxx..kkkk.....kkkk"));
  EXPECT_FALSE(s.m.Highlighter()->Active());
}

TEST(MemoColourRules, SyntaxOffLeavesOnlySpecialRules) {
  Shown s(QStringLiteral("SELECT {$CMD CONNECT x} 'a'"));
  s.m.AddSpecialHL(TSpecialHL{QStringLiteral("{\\$CMD\\s+(.*)}"), kSpecial});
  s.m.SetUseSyntaxHighlight(false);
  s.paint();
  EXPECT_EQ(s.kinds(0), QStringLiteral(".......xxxxxxxxxxxxxxxx...."));
}

// --- special rules ---------------------------------------------------------------------------------------

const char *kRef = "@@@\\[([^\\]]+)\\]\\.\\[([^\\]]+)\\]\\.\\[([^\\]]+)\\]\\.\\[([^\\]]+)\\]\\.\\[([^\\]]+)\\]";

// Pixels of a colour on the top edge of a rectangle.
int EdgePixels(const QImage &AImage, const QRectF &ARect, const QColor &AColor) {
  int n = 0;
  const int y = int(ARect.top());
  for (int x = int(ARect.left()) + 1; x < int(ARect.right()); ++x)
    for (int dy = -1; dy <= 1; ++dy)
      if (AImage.valid(x, y + dy) && QColor(AImage.pixel(x, y + dy)) == AColor) {
        ++n;
        break;
      }
  return n;
}

TEST(MemoSpecialRules, CrossReferenceColouredAndOutlined) {
  const QString ref = QStringLiteral("@@@[PG].[c].[db].[s].[t]");
  // On the second line, away from the caret's frame.
  Shown s(QStringLiteral("\nSELECT * FROM ") + ref + QStringLiteral(" x"));
  const QColor pen(0xFF00FF00);
  s.m.AddSpecialHL(TSpecialHL{QString::fromLatin1(kRef), kSpecial, 0, QPen(pen, 1)});
  s.paint();
  EXPECT_EQ(s.kinds(1), QStringLiteral("kkkkkk...kkkk.") + QString(ref.size(), u'x') + QStringLiteral(".."));
  const QList<QRectF> rects = s.m.RangeRects(1, 14, int(ref.size()));
  ASSERT_EQ(rects.size(), 1);
  const QImage img = s.m.viewport()->grab().toImage();
  EXPECT_GT(EdgePixels(img, rects.first(), pen), int(rects.first().width() * 0.8));
  // The same reference inside a string is string text: no colour of the rule, no outline.
  s.m.setPlainText(QStringLiteral("\nSELECT '") + ref + QStringLiteral("'"));
  s.paint();
  EXPECT_EQ(s.kinds(1), QStringLiteral("kkkkkk.") + QString(ref.size() + 2, u's'));
  const QList<QRectF> inString = s.m.RangeRects(1, 8, int(ref.size()));
  ASSERT_EQ(inString.size(), 1);
  const QImage img2 = s.m.viewport()->grab().toImage();
  EXPECT_EQ(EdgePixels(img2, inString.first(), pen), 0);
}

TEST(MemoSpecialRules, LaterRuleSeesEarlierMatchesBlanked) {
  Shown s(QStringLiteral("abc abc"));
  s.m.AddSpecialHL(TSpecialHL{QStringLiteral("b"), kSpecial});
  s.m.AddSpecialHL(TSpecialHL{QStringLiteral("abc"), kFunction});
  s.paint();
  // "abc" no longer matches once its "b" is blanked, so the second rule colours nothing.
  EXPECT_EQ(s.kinds(0), QStringLiteral(".x...x."));
}

TEST(MemoSpecialRules, StyleOfTheRuleReachesTheFormat) {
  Shown s(QStringLiteral("[Sec]"));
  s.m.AddSpecialHL(TSpecialHL{QStringLiteral("\\[.*?\\]"), kSpecial, tsBold | tsItalic});
  s.paint();
  const QList<QTextLayout::FormatRange> f = s.m.document()->firstBlock().layout()->formats();
  ASSERT_EQ(f.size(), 1);
  EXPECT_EQ(f[0].format.fontWeight(), QFont::Bold);
  EXPECT_TRUE(f[0].format.fontItalic());
  EXPECT_FALSE(f[0].format.fontUnderline());
}

// --- incremental and lazy colouring ----------------------------------------------------------------------

QString LongScript(int ALines) {
  QStringList l;
  l.reserve(ALines);
  for (int i = 0; i < ALines; ++i)
    l.append(QStringLiteral("SELECT a%1, 'text %1' FROM t WHERE x = %1 -- note").arg(i));
  return l.join(u'\n');
}

TEST(MemoIncremental, CommentOpenedAtTheTopColoursOnlyWhatIsShown) {
  const int n = 20000;
  Shown s(LongScript(n));
  const qint64 lexed0 = s.m.Highlighter()->LexedLines();
  EXPECT_LT(lexed0, 200) << "loading lexes only the lines on screen";
  s.typeAt(0, 0, QStringLiteral("/*"));
  s.paint();
  EXPECT_EQ(s.kinds(5), QString(s.m.Line(5).size(), u'c'));
  EXPECT_LT(s.m.Highlighter()->LexedLines() - lexed0, 200) << "typing /* lexes the lines on screen only";
  EXPECT_LT(s.m.Highlighter()->PendingFrom(), n);
  // Far below, the comment reaches too, once the line is shown.
  s.scrollTo(n - 3);
  EXPECT_EQ(s.kinds(n - 3), QString(s.m.Line(n - 3).size(), u'c'));
  // Closing the comment gives the later lines their colours back.
  s.scrollTo(0);
  s.typeAt(0, 2, QStringLiteral("*/"));
  s.paint();
  EXPECT_EQ(s.kinds(5).left(6), QStringLiteral("kkkkkk"));
  s.scrollTo(n - 3);
  EXPECT_EQ(s.kinds(n - 3).left(6), QStringLiteral("kkkkkk"));
}

TEST(MemoIncremental, KeystrokeRelexesAndRecoloursFewLinesAnywhere) {
  const int n = 20000;
  Shown s(LongScript(n));
  for (int line : {10, n - 10}) {
    s.scrollTo(line);
    const qint64 lexed = s.m.Highlighter()->LexedLines(), coloured = s.m.ColouredLines();
    s.typeAt(line, 7, QStringLiteral("x"));
    s.paint();
    EXPECT_LE(s.m.Highlighter()->LexedLines() - lexed, 2) << "line " << line;
    EXPECT_LE(s.m.ColouredLines() - coloured, 2) << "line " << line;
    EXPECT_EQ(s.kinds(line).left(6), QStringLiteral("kkkkkk"));
  }
}

TEST(MemoIncremental, RepaintWithoutChangesColoursNothing) {
  Shown s(LongScript(500));
  const qint64 coloured = s.m.ColouredLines(), lexed = s.m.Highlighter()->LexedLines();
  for (int i = 0; i < 5; ++i) s.paint();
  EXPECT_EQ(s.m.ColouredLines(), coloured);
  EXPECT_EQ(s.m.Highlighter()->LexedLines(), lexed);
}

TEST(MemoIncremental, LinesOffScreenGiveUpTheirGlyphsAndComeBackAlike) {
  const int n = 3000;
  Shown s(LongScript(n));
  s.m.setCursorWidth(0);  // no blinking caret in the pictures
  s.paint();
  const QImage before = s.m.viewport()->grab().toImage();
  for (int line = 0; line < n; line += 200) s.scrollTo(line);
  s.scrollTo(n - 1);
  int keeping = 0;
  for (QTextBlock b = s.m.document()->firstBlock(); b.isValid(); b = b.next()) keeping += b.layout()->cacheEnabled();
  EXPECT_LE(keeping, 2 * s.m.viewport()->height() / s.m.fontMetrics().lineSpacing() + 2)
      << "only lines on screen keep their glyphs";
  s.scrollTo(0);
  s.m.SetCaretPosition({0, 0});
  s.paint();
  EXPECT_EQ(s.m.viewport()->grab().toImage(), before) << "lines laid out again look the same";
}

// The states the highlighter keeps, checked against lexing every line from the start.
void ExpectStatesLikeAFullLex(TKxHighlighter &h, QTextDocument &doc, const char *when) {
  h.EnsureStates(doc.blockCount() - 1);
  SqlLexState st;
  for (QTextBlock b = doc.firstBlock(); b.isValid(); b = b.next()) {
    ASSERT_EQ(h.StartState(b), st) << when << ", line " << b.blockNumber();
    st = LexSql(b.text(), h.Dialect(), st);
  }
}

TEST(MemoIncremental, StatesAfterRandomEditsEqualAFullLex) {
  // Edits that open and close every kind of token, anywhere; states are asked for now near an edit, now at
  // the end, so that edits land above, inside and below lines not lexed yet.
  const QStringList pieces{"/*", "*/", "'", "''", "$$", "$f$", "--", "\n", "x", "\"", "\n/* a */\n", "E'\\'"};
  QTextDocument doc;
  QStringList lines;
  for (int i = 0; i < 300; ++i) lines.append(QStringLiteral("SELECT %1 'a' /* b */ $$c$$ -- d").arg(i));
  doc.setPlainText(lines.join(u'\n'));
  TKxHighlighter h(&doc);
  h.SetDialect(SqlDialect::postgres());
  QRandomGenerator rnd(17);
  for (int step = 0; step < 400; ++step) {
    QTextCursor c(&doc);
    c.setPosition(int(rnd.bounded(doc.characterCount() - 1)));
    if (rnd.bounded(3) == 0) c.setPosition(std::min(doc.characterCount() - 1, c.position() + int(rnd.bounded(40))),
                                           QTextCursor::KeepAnchor);
    c.insertText(pieces[int(rnd.bounded(pieces.size()))]);
    const int r = int(rnd.bounded(4));
    if (r == 0) h.EnsureStates(c.blockNumber() + int(rnd.bounded(30)));
    else if (r == 1) h.EnsureStates(int(rnd.bounded(doc.blockCount())));
    if (step % 50 == 49) ExpectStatesLikeAFullLex(h, doc, "random edits");
  }
  ExpectStatesLikeAFullLex(h, doc, "end");
  // Undo goes back through all of them and the states follow.
  while (doc.isUndoAvailable()) doc.undo();
  ExpectStatesLikeAFullLex(h, doc, "after undo");
}

TEST(MemoIncremental, DialectDecidesWhatOpensAString) {
  Shown s(QStringLiteral("SELECT \"a\" FROM\n[x y] FROM"));
  EXPECT_EQ(s.kinds(0), QStringLiteral("kkkkkk.....kkkk"));
  SqlDialect my = SqlDialect::mysql();
  s.m.HighlightOptions()->SetDialect(my);
  s.paint();
  EXPECT_EQ(s.kinds(0), QStringLiteral("kkkkkk.sss.kkkk")) << "double quotes are strings in MySQL";
  s.m.HighlightOptions()->SetDialect(SqlDialect::mssql());
  s.paint();
  EXPECT_EQ(s.kinds(1), QStringLiteral("......kkkk")) << "a bracketed name hides its words";
}

// A document built on a worker and handed to the editor is coloured as the same text set in the editor,
// only the lines on screen are lexed, later edits colour as ever, and undo never takes the text away; the
// editor drops the document it showed before, its undo steps, changed lines and block selection with it.
TEST(MemoHandover, ADocumentBuiltOnAWorkerColoursLikeTheSameTextSet) {
  const int n = 20000;
  const QString text = LongScript(n);
  Shown ref(text);
  Shown s(QStringLiteral("SELECT 1"));
  s.typeAt(0, 0, QStringLiteral("x"));
  s.m.AddChangedLine(0, 0, false);
  s.m.SetBlockSelection({0, 0}, {0, 2});
  const QPointer<QTextDocument> before = s.m.document();
  const TKxDocumentLook look = s.m.DocumentLook();
  QTextDocument *doc = nullptr;
  std::thread worker([&] {
    doc = TKxMemo::BuildDocument(text, look);
    doc->moveToThread(QCoreApplication::instance()->thread());
  });
  worker.join();
  ASSERT_NE(doc, nullptr);
  const qint64 lexed0 = s.m.Highlighter()->LexedLines();
  s.m.SetDocument(doc);
  EXPECT_TRUE(before.isNull());
  EXPECT_EQ(s.m.document(), doc);
  EXPECT_EQ(s.m.LineCount(), n);
  EXPECT_FALSE(doc->isUndoAvailable());
  EXPECT_TRUE(s.m.ChangedLines().isEmpty());
  EXPECT_FALSE(s.m.BlockSelected());
  s.paint();
  for (int line : {0, 1, 5}) EXPECT_EQ(s.kinds(line), ref.kinds(line)) << "line " << line;
  EXPECT_LT(s.m.Highlighter()->LexedLines() - lexed0, 200) << "the lines on screen only";

  s.typeAt(0, 0, QStringLiteral("/*"));
  s.paint();
  EXPECT_EQ(s.kinds(5), QString(s.m.Line(5).size(), u'c'));
  while (s.m.document()->isUndoAvailable()) s.m.undo();
  EXPECT_EQ(s.m.toPlainText(), text);
  s.paint();
  EXPECT_EQ(s.kinds(5), ref.kinds(5));

  const QPointer<QTextDocument> handed = doc;
  s.m.SetDocument(TKxMemo::BuildDocument(QStringLiteral("SELECT 2"), s.m.DocumentLook()));
  EXPECT_TRUE(handed.isNull());
  EXPECT_EQ(s.m.toPlainText(), QStringLiteral("SELECT 2"));
  s.paint();
  EXPECT_EQ(s.kinds(0), QStringLiteral("kkkkkk.."));
}

}  // namespace
