// The link label: how its mark-up is read (positions in UTF-16 units of the shown text, nesting, broken
// mark-up, colours, entities), escaping of outside texts, and the label on screen: links under the
// pointer, the hand cursor, clicks, and mouse input only while a click handler is connected.
#include <gtest/gtest.h>

#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include "library/htmllabel.h"
#include "library/htmltagutils.h"
#include "library/kxlinkopener.h"
#include "testsupport.h"

using namespace qrv;

namespace {

using O = THtmlParseOutcome;
using S = THtmlFontStyle;

// The link colour the parser applies when no THtmlParseOptions are passed. Every default-options
// row below expects it through kLink, and LinkColourAndStyleComeFromTheOptions shows that options
// replace it.
constexpr QRgb kDefaultLink = 0xFF1E90FF;

// Builds the attribute a range is expected to carry. Colour and HasColor are set separately, so
// Look(S::Bold) stands for a run with a style and no colour of its own, with Color left at 0.
TTextAttribute Look(THtmlFontStyles AStyles, QRgb AColor = 0, bool AHasColor = false) {
  TTextAttribute a;
  a.Styles = AStyles;
  a.HasColor = AHasColor;
  a.Color = AColor;
  return a;
}
// A font-tag colour always comes with HasColor set. Styles default to none, which is what a plain
// font tag yields in FontColourInEveryWrittenForm.
TTextAttribute Colour(QRgb AColor, THtmlFontStyles AStyles = {}) { return Look(AStyles, AColor, true); }
const TTextAttribute kBold = Look(S::Bold);
const TTextAttribute kItalic = Look(S::Italic);
// With default options a link run is underlined and coloured kDefaultLink.
const TTextAttribute kLink = Colour(kDefaultLink, S::Underline);

// Prints ranges as [start,end styles=N color=hex] after a failed comparison, so the differing span
// or look can be read off. The colour appears only when HasColor is set.
std::string Describe(const QList<TTextRange> &ARanges) {
  std::string s;
  for (const TTextRange &r : ARanges)
    s += "[" + std::to_string(r.StartPos) + "," + std::to_string(r.EndPos) + " styles=" +
         std::to_string(int(r.Attribute.Styles)) + (r.Attribute.HasColor ? " color=" + QString::number(r.Attribute.Color, 16).toStdString() : "") + "] ";
  return s;
}

std::string Describe(const QList<TLink> &ALinks) {
  std::string s;
  for (const TLink &l : ALinks)
    s += "[" + std::to_string(l.StartPos) + "," + std::to_string(l.EndPos) + " " + l.HRef.toStdString() + "] ";
  return s;
}

// One row of the mark-up table. stopPos keeps -1 for rows that are not StoppedAtText, because the
// loop compares it only for that outcome.
struct ParseCase {
  const char *name;
  QString markup;
  O outcome;
  QString text;
  QList<TTextRange> ranges;
  QList<TLink> links;
  int stopPos = -1;
};

// Positions count UTF-16 units of the shown text. In the update notice "New version is available.
// Click " is 32 units, so "here" spans [32,36). In the emoji row U+1F600 takes units 0 and 1 and
// the blank is 2, so "x" is bold at [3,4); after the blank at 4, "yz" is [5,7).
TEST(HtmlTagParse, TableOfMarkup) {
  const QString spec = QStringLiteral("New version is available. Click <a href=\"check_for_updates\">here</a> for update");
  // Broken mark-up (a mismatch, an unclosed tag, a stray end tag) gives Malformed and the whole
  // input back unread, with no ranges or links. An unknown tag or a bare less-than at top level
  // gives StoppedAtText: what came before is read and the rest is kept as written. StopPos is the
  // length of the read part, e.g. "a c" read from "<b>a</b> c" gives 3. Nested links are listed as
  // each ends, so the inner "2" at [1,2) comes before the outer "1".
  const ParseCase cases[] = {
      {"the update notice", spec, O::Complete, QStringLiteral("New version is available. Click here for update"),
       {{32, 36, kLink}}, {{32, 36, QStringLiteral("check_for_updates")}}},
      {"positions after an emoji count UTF-16 units",
       QStringLiteral(u"\U0001F600 <b>x</b> <a href=\"u\">yz</a>"), O::Complete, QStringLiteral(u"\U0001F600 x yz"),
       {{3, 4, kBold}, {5, 7, kLink}}, {{5, 7, QStringLiteral("u")}}},
      {"nested bold and italic", QStringLiteral("<b>bold <i>both</i> bold</b>"), O::Complete,
       QStringLiteral("bold both bold"), {{0, 5, kBold}, {5, 9, Look(S::Bold | S::Italic)}, {9, 14, kBold}}, {}},
      {"bold inside bold stays bold after the inner end", QStringLiteral("<b>a<b>b</b>c</b>"), O::Complete,
       QStringLiteral("abc"), {{0, 3, kBold}}, {}},
      {"names without regard to case, strong and em",
       QStringLiteral("<STRONG>a</strong><Em>b</EM><B>c</b><I>d</i>"), O::Complete, QStringLiteral("abcd"),
       {{0, 1, kBold}, {1, 2, kItalic}, {2, 3, kBold}, {3, 4, kItalic}}, {}},
      {"adjacent runs of one look are joined", QStringLiteral("<b>a</b><b>b</b>c"), O::Complete,
       QStringLiteral("abc"), {{0, 2, kBold}}, {}},
      {"mismatched end tag", QStringLiteral("<b>x</i>"), O::Malformed, QStringLiteral("<b>x</i>"), {}, {}},
      {"mismatched inside", QStringLiteral("a <b><i>x</b></i>"), O::Malformed, QStringLiteral("a <b><i>x</b></i>"),
       {}, {}},
      {"unclosed tag", QStringLiteral("<b>x"), O::Malformed, QStringLiteral("<b>x"), {}, {}},
      {"unclosed link after a closed one", QStringLiteral("<a href=\"u\">x</a><a href=\"v\">y"), O::Malformed,
       QStringLiteral("<a href=\"u\">x</a><a href=\"v\">y"), {}, {}},
      {"end tag without a start", QStringLiteral("x</b>"), O::Malformed, QStringLiteral("x</b>"), {}, {}},
      {"an unknown tag ends the mark-up: before it read, from it as written",
       QStringLiteral("<b>a</b> c<br>d <i>e</i>"), O::StoppedAtText, QStringLiteral("a c<br>d <i>e</i>"),
       {{0, 1, kBold}}, {}, 3},
      {"an unknown tag inside an open tag", QStringLiteral("<b>a<br>b</b>"), O::Malformed,
       QStringLiteral("<b>a<br>b</b>"), {}, {}},
      {"a less-than sign in prose", QStringLiteral("a < b and <b>c</b>"), O::StoppedAtText,
       QStringLiteral("a < b and <b>c</b>"), {}, {}, 2},
      {"a blank after the less-than sign", QStringLiteral("< b>x</b>"), O::StoppedAtText, QStringLiteral("< b>x</b>"),
       {}, {}, 0},
      {"entities decode once, others stay",
       QStringLiteral("&lt;b&gt;x&lt;/b&gt; &amp;lt; &quot;q&quot; &nbsp; &#60; & a>b"), O::Complete,
       QStringLiteral("<b>x</b> &lt; \"q\" &nbsp; &#60; & a>b"), {}, {}},
      {"positions after entities", QStringLiteral("&lt;&amp;<b>x</b>"), O::Complete, QStringLiteral("<&x"),
       {{2, 3, kBold}}, {}},
      {"an entity in an address", QStringLiteral("<a href=\"https://h/?a=1&amp;b=2\">l</a>"), O::Complete,
       QStringLiteral("l"), {{0, 1, kLink}}, {{0, 1, QStringLiteral("https://h/?a=1&b=2")}}},
      {"a link without an address is plain text", QStringLiteral("<a>x</a> <a name=\"n\">y</a>"), O::Complete,
       QStringLiteral("x y"), {}, {}},
      {"an address in single quotes is no attribute", QStringLiteral("<a href='u'>x</a>"), O::StoppedAtText,
       QStringLiteral("<a href='u'>x</a>"), {}, {}, 0},
      {"an address without its closing quote", QStringLiteral("ok <a href=\"u>x</a>"), O::StoppedAtText,
       QStringLiteral("ok <a href=\"u>x</a>"), {}, {}, 3},
      {"blanks around = and before >", QStringLiteral("<a  href = \"u\"  TITLE=\"t\" >x</a >"), O::Complete,
       QStringLiteral("x"), {{0, 1, kLink}}, {{0, 1, QStringLiteral("u")}}},
      {"a quoted > inside an address", QStringLiteral("<a href=\"a>b\">x</a>"), O::Complete, QStringLiteral("x"),
       {{0, 1, kLink}}, {{0, 1, QStringLiteral("a>b")}}},
      {"bold inside a colour keeps the colour", QStringLiteral("<font color=\"#FF0000\">r<b>rb</b></font>"),
       O::Complete, QStringLiteral("rrb"), {{0, 1, Colour(0xFFFF0000)}, {1, 3, Colour(0xFFFF0000, S::Bold)}}, {}},
      {"a colour inside a link wins over the link colour",
       QStringLiteral("<a href=\"u\">a<font color=\"$00FF00\">b</font></a>"), O::Complete, QStringLiteral("ab"),
       {{0, 1, kLink}, {1, 2, Colour(0xFF00FF00, S::Underline)}}, {{0, 2, QStringLiteral("u")}}},
      {"links are listed in the order they end", QStringLiteral("<a href=\"1\">x<a href=\"2\">y</a></a>"),
       O::Complete, QStringLiteral("xy"), {{0, 2, kLink}}, {{1, 2, QStringLiteral("2")}, {0, 2, QStringLiteral("1")}}},
      {"two links apart", QStringLiteral("<a href=\"a\">1</a>-<a href=\"b\">2</a>"), O::Complete,
       QStringLiteral("1-2"), {{0, 1, kLink}, {2, 3, kLink}},
       {{0, 1, QStringLiteral("a")}, {2, 3, QStringLiteral("b")}}},
      {"a colour that is no number", QStringLiteral("<font color=\"red\">x</font>"), O::Complete, QStringLiteral("x"),
       {}, {}},
      {"line breaks are text", QStringLiteral("a\r\n<b>b</b>\nc"), O::Complete, QStringLiteral("a\r\nb\nc"),
       {{3, 4, kBold}}, {}},
      {"empty text", QString(), O::Complete, QString(), {}, {}},
  };
  for (const ParseCase &c : cases) {
    SCOPED_TRACE(c.name);
    const THtmlParseResult r = ParseHtmlTags(c.markup);
    EXPECT_EQ(int(r.Outcome), int(c.outcome));
    EXPECT_EQ(r.Text, c.text);
    EXPECT_EQ(r.Ranges, c.ranges) << "got " << Describe(r.Ranges) << "\nwant " << Describe(c.ranges);
    EXPECT_EQ(r.Links, c.links) << "got " << Describe(r.Links) << "\nwant " << Describe(c.links);
    // StopPos is only meaningful for StoppedAtText; for other outcomes it is left unchecked.
    if (c.outcome == O::StoppedAtText) {
      EXPECT_EQ(r.StopPos, c.stopPos);
    }
  }
}

// The link attribute is exactly the options' LinkStyle and LinkColor with HasColor set. The third
// row shows that an empty style still carries the colour.
TEST(HtmlTagParse, LinkColourAndStyleComeFromTheOptions) {
  const QString markup = QStringLiteral("<a href=\"u\">x</a>");
  struct {
    THtmlFontStyles style;
    QRgb color;
  } const cases[] = {{S::Underline, 0xFF14A9F5}, {S::Bold | S::Italic, 0xFF000080}, {{}, 0xFF123456}};
  for (const auto &c : cases) {
    THtmlParseOptions o;
    o.LinkStyle = c.style;
    o.LinkColor = c.color;
    const THtmlParseResult r = ParseHtmlTags(markup, o);
    ASSERT_EQ(r.Ranges.size(), 1);
    EXPECT_EQ(r.Ranges[0].Attribute, Colour(c.color, c.style));
  }
}

// ParseFontColor accepts #, $, 0x or 0X hex and plain decimal. The top byte always becomes FF, so
// "#80FF0000" gives 0xFFFF0000, and "#FFF" is read as the number 0xFFF, not expanded. Values above
// 32 bits, signs, blanks, bare prefixes and bad digits fail, while extra leading zeros as in
// "#00000000FF" pass.
TEST(HtmlTagParse, FontColourInEveryWrittenForm) {
  const struct {
    const char *value;
    bool valid;
    QRgb color;
  } cases[] = {
      {"#FF0000", true, 0xFFFF0000},   {"#ff0000", true, 0xFFFF0000},   {"$FF0000", true, 0xFFFF0000},
      {"0xFF0000", true, 0xFFFF0000},  {"0X00ff00", true, 0xFF00FF00},  {"16711680", true, 0xFFFF0000},
      {"255", true, 0xFF0000FF},       {"#80FF0000", true, 0xFFFF0000}, {"#0000FF", true, 0xFF0000FF},
      {"#FFF", true, 0xFF000FFF},      {"4294967295", true, 0xFFFFFFFF}, {"#00000000FF", true, 0xFF0000FF},
      {"4294967296", false, 0},        {"$1FFFFFFFF", false, 0},        {"red", false, 0},
      {"", false, 0},                  {"#", false, 0},                 {"0x", false, 0},
      {"-1", false, 0},                {" #FF0000", false, 0},          {"#FF0000 ", false, 0},
      {"#GG0000", false, 0},           {"12ab", false, 0},              {"##FF0000", false, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.value);
    // rgb starts at a value no row expects, so a valid parse must overwrite it. After a failed
    // parse its value is not checked.
    QRgb rgb = 0x12345678;
    EXPECT_EQ(ParseFontColor(QString::fromLatin1(c.value), &rgb), c.valid);
    if (c.valid) {
      EXPECT_EQ(rgb, c.color);
    }
    // The same value in a font tag: the text takes the colour, or no look at all.
    const THtmlParseResult r = ParseHtmlTags(QStringLiteral("a<font color=\"%1\">bc</font>").arg(QLatin1String(c.value)));
    // A colour that fails to parse still leaves the mark-up Complete: the font tag is read, only
    // its colour is dropped, so no range is made.
    EXPECT_EQ(int(r.Outcome), int(O::Complete));
    EXPECT_EQ(r.Text, QStringLiteral("abc"));
    if (c.valid)
      EXPECT_EQ(r.Ranges, (QList<TTextRange>{{1, 3, Colour(c.color)}}));
    else
      EXPECT_TRUE(r.Ranges.isEmpty());
  }
}

// Each outside text, once escaped, must come back unchanged as plain text with no range or link.
// HtmlDecodeEntities must also undo HtmlEscape exactly, including for text that already holds
// entities and for UTF-16 pairs.
TEST(HtmlEscape, OutsideTextsShowAsWrittenAndNeverAsLinks) {
  const QString texts[] = {
      QStringLiteral("<a href=\"https://evil.example/\">click</a>"),
      QStringLiteral("ERROR: relation \"t<b>\" does not exist"),
      QStringLiteral("&lt; is already an entity &amp; so is this"),
      QStringLiteral("100% & more </b></a>"),
      QStringLiteral(u"\U0001F600 <i>x</i> \U0001F600"),
      QStringLiteral("C:\\data\\<font color=\"#FF0000\">red</font>.sql"),
      QStringLiteral("a\"b'c<>&"),
  };
  for (const QString &t : texts) {
    SCOPED_TRACE(t.toStdString());
    const THtmlParseResult r = ParseHtmlTags(HtmlEscape(t));
    EXPECT_EQ(int(r.Outcome), int(O::Complete));
    EXPECT_EQ(r.Text, t);
    EXPECT_TRUE(r.Links.isEmpty());
    EXPECT_TRUE(r.Ranges.isEmpty());
    EXPECT_EQ(HtmlDecodeEntities(HtmlEscape(t)), t);
  }
}

// Only %s and %% are special in the format: %% becomes one percent sign and each %s takes the next
// argument, escaped. A %s with no argument left stays as written, and forms such as %d or a lone %
// pass through. Inserted arguments are not scanned again, so an argument "%s" is not filled by the
// next one.
TEST(HtmlEscape, FormatMarkupEscapesOnlyTheArguments) {
  const struct {
    const char *name;
    QString format;
    QStringList args;
    QString expected;
  } cases[] = {
      {"arguments in order", QStringLiteral("<b>%s</b> in %s"), {QStringLiteral("a<b"), QStringLiteral("\"t\"")},
       QStringLiteral("<b>a&lt;b</b> in &quot;t&quot;")},
      {"a doubled percent sign", QStringLiteral("100%% of %s"), {QStringLiteral("x&y")},
       QStringLiteral("100% of x&amp;y")},
      {"more places than arguments", QStringLiteral("%s and %s"), {QStringLiteral("<")}, QStringLiteral("&lt; and %s")},
      {"other percent forms stay", QStringLiteral("%d %s %"), {QStringLiteral("a")}, QStringLiteral("%d a %")},
      {"an argument with a place of its own is not filled", QStringLiteral("%s|%s"), {QStringLiteral("%s"), QStringLiteral("b")},
       QStringLiteral("%s|b")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FormatMarkup(c.format, c.args), c.expected);
  }
}

TEST(HtmlEscape, AServerErrorWithALinkInsideShowsAsText) {
  const QString error = QStringLiteral("ERROR: syntax error at <a href=\"javascript:alert(1)\">here</a>");
  // The bold range [0,13) is "Query failed:", 13 units. The escaped error after it adds text only,
  // so the address inside it is never read as a link.
  const THtmlParseResult r = ParseHtmlTags(FormatMarkup(QStringLiteral("<b>Query failed:</b> %s"), {error}));
  EXPECT_EQ(int(r.Outcome), int(O::Complete));
  EXPECT_EQ(r.Text, QStringLiteral("Query failed: ") + error);
  EXPECT_TRUE(r.Links.isEmpty());
  EXPECT_EQ(r.Ranges, (QList<TTextRange>{{0, 13, kBold}}));
}

// Swaps in an opener that records addresses instead of opening them, so the test sees exactly what
// KxOpenLink hands on.
TEST(LinkOpener, OnlyWebAndMailAddressesOpen) {
  QStringList opened;
  SetKxUrlOpener([&](const QUrl &u) {
    opened << u.toString();
    return true;
  });
  const struct {
    const char *href;
    bool opens;
  } cases[] = {
      {"https://example.org/a?b=c", true}, {"http://example.org", true}, {"HTTPS://EXAMPLE.ORG/", true},
      {"mailto:someone@example.org", true}, {"file:///etc/passwd", false}, {"javascript:alert(1)", false},
      {"check_for_updates", false},         {"", false},                 {"http://", false},
      {"ftp://example.org/x", false},       {"/usr/bin/sh", false},       {"mailto:", false},
      {"data:text/html,<b>x</b>", false},   {"https://exa mple.org", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.href);
    opened.clear();
    // IsOpenableLink and KxOpenLink must agree, and the opener must run once for an openable
    // address and never otherwise. Only http and https (in either case) with a host, and mailto
    // with something after the scheme, open. Other schemes, bare words, paths and a host with a
    // blank are refused.
    EXPECT_EQ(IsOpenableLink(QString::fromLatin1(c.href)), c.opens);
    EXPECT_EQ(KxOpenLink(QString::fromLatin1(c.href)), c.opens);
    EXPECT_EQ(opened.size(), c.opens ? 1 : 0);
  }
  // The recording opener refers to the local list; clearing it keeps later tests from calling into
  // a list that no longer exists.
  SetKxUrlOpener(nullptr);
}

// A label shown offscreen inside a parent that counts the mouse presses that reach it.
class PressCounter : public QWidget {
 public:
  // Counts presses the label passes on, so tests can see which clicks the label kept.
  int presses = 0;

 protected:
  void mousePressEvent(QMouseEvent *) override { ++presses; }
};

// The label is created as a child of the stack-held parent, so destroying the parent deletes the
// label.
struct ShownLabel {
  PressCounter parent;
  THtmlLabel *label;
  explicit ShownLabel(const QString &AText) {
    label = new THtmlLabel(&parent);
    label->setObjectName(QStringLiteral("lbTest"));
    label->SetText(AText);
    // Label and parent share one 600 by 40 box at the origin, so label coordinates are also parent
    // coordinates. The test waits for exposure before any hit test.
    label->setGeometry(0, 0, 600, 40);
    parent.resize(600, 40);
    parent.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&parent));
  }
  // Turns a text position into a point inside its drawn character. An empty box is reported, so a
  // click at a meaningless point cannot pass unnoticed.
  QPoint CentreOf(int APos) const {
    const QRect r = label->CharacterRect(APos);
    EXPECT_FALSE(r.isEmpty()) << "no box for position " << APos;
    return r.center();
  }
  // Sends a move with no button held straight to the label, so the cursor logic runs without a
  // real pointer.
  void Hover(const QPoint &APoint) {
    QMouseEvent e(QEvent::MouseMove, APoint, label->mapToGlobal(APoint), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(label, &e);
  }
};

// The spy is itself a connection to OnLinkClick, so the label takes clicks on the link (compare
// WithoutAHandlerTheMouseGoesToTheParent).
TEST(HtmlLabel, ClickingTheUpdateLinkReportsItsAddress) {
  ShownLabel s(QStringLiteral("New version is available. Click <a href=\"check_for_updates\">here</a> for update"));
  QSignalSpy spy(s.label, &THtmlLabel::OnLinkClick);
  EXPECT_EQ(s.label->DisplayText(), QStringLiteral("New version is available. Click here for update"));
  ASSERT_EQ(s.label->Links().size(), 1);
  // Hit testing maps each character's centre back to its own position, from 31 (the blank before
  // "here") to 36 (the blank after).
  for (int pos = 31; pos <= 36; ++pos) {
    SCOPED_TRACE(pos);
    EXPECT_EQ(s.label->PositionAt(s.CentreOf(pos)), pos);
  }
  // Left clicks at 0, 31 and 36 miss the link, and the right click at 33 uses the wrong button, so
  // none of them signals. Only 32 and 35, inside [32,36), do.
  QTest::mouseClick(s.label, Qt::LeftButton, {}, s.CentreOf(0));
  QTest::mouseClick(s.label, Qt::LeftButton, {}, s.CentreOf(31));
  QTest::mouseClick(s.label, Qt::LeftButton, {}, s.CentreOf(36));
  QTest::mouseClick(s.label, Qt::RightButton, {}, s.CentreOf(33));
  EXPECT_EQ(spy.count(), 0);
  QTest::mouseClick(s.label, Qt::LeftButton, {}, s.CentreOf(32));
  QTest::mouseClick(s.label, Qt::LeftButton, {}, s.CentreOf(35));
  ASSERT_EQ(spy.count(), 2);
  EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("check_for_updates"));
  EXPECT_EQ(s.parent.presses, 4);  // the presses off the link, and the right click, went on to the parent
}

TEST(HtmlLabel, HandCursorOnlyOverALink) {
  // Each emoji is two units, so positions 0 to 3 are emoji and 4 is the blank. "link" spans 5 to
  // 8, 9 is a blank and 10 starts "tail", so the hand shows only for 5 to 8.
  ShownLabel s(QStringLiteral(u"\U0001F600\U0001F600 <a href=\"https://example.org\">link</a> tail"));
  QSignalSpy spy(s.label, &THtmlLabel::OnLinkClick);
  const struct {
    int pos;
    bool hand;
  } cases[] = {{0, false}, {2, false}, {4, false}, {5, true}, {8, true}, {9, false}, {10, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.pos);
    s.Hover(s.CentreOf(c.pos));
    EXPECT_EQ(s.label->cursor().shape(), c.hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
  }
  QTest::mouseClick(s.label, Qt::LeftButton, {}, s.CentreOf(7));
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("https://example.org"));
}

// With nothing connected to OnLinkClick the label treats its link as plain text: the cursor stays
// an arrow and the press reaches the parent.
TEST(HtmlLabel, WithoutAHandlerTheMouseGoesToTheParent) {
  ShownLabel s(QStringLiteral("<a href=\"u\">link</a>"));
  s.Hover(s.CentreOf(1));
  EXPECT_EQ(s.label->cursor().shape(), Qt::ArrowCursor);
  QTest::mouseClick(s.label, Qt::LeftButton, {}, s.CentreOf(1));
  EXPECT_EQ(s.parent.presses, 1);
  // Connecting a handler makes the label take the click; disconnecting gives it back.
  int clicks = 0;
  auto c = QObject::connect(s.label, &THtmlLabel::OnLinkClick, [&](const QString &) { ++clicks; });
  QTest::mouseClick(s.label, Qt::LeftButton, {}, s.CentreOf(1));
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(s.parent.presses, 1);
  QObject::disconnect(c);
  QTest::mouseClick(s.label, Qt::LeftButton, {}, s.CentreOf(1));
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(s.parent.presses, 2);
}

TEST(HtmlLabel, BrokenMarkupShowsAsWrittenWithoutLinks) {
  // A link ended by the wrong tag makes the mark-up Malformed, so the raw text is shown with no
  // links to click.
  ShownLabel s(QStringLiteral("<a href=\"u\">x</b>"));
  QSignalSpy spy(s.label, &THtmlLabel::OnLinkClick);
  EXPECT_EQ(s.label->DisplayText(), QStringLiteral("<a href=\"u\">x</b>"));
  EXPECT_TRUE(s.label->Links().isEmpty());
  // Position 12 is the "x" after the 12-unit start tag of the raw text, where the link would have
  // been.
  QTest::mouseClick(s.label, Qt::LeftButton, {}, s.CentreOf(12));
  EXPECT_EQ(spy.count(), 0);
  // New text, new links.
  s.label->SetText(QStringLiteral("<a href=\"v\">y</a>"));
  ASSERT_EQ(s.label->Links().size(), 1);
  QTest::mouseClick(s.label, Qt::LeftButton, {}, s.CentreOf(0));
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("v"));
}

// Pixels of exactly one colour inside a box of a rendered widget.
int CountColour(const QImage &AImage, const QRect &ABox, QRgb AColor) {
  int n = 0;
  for (int y = ABox.top(); y <= ABox.bottom(); ++y)
    for (int x = ABox.left(); x <= ABox.right(); ++x)
      if (AImage.rect().contains(x, y) && (AImage.pixel(x, y) | 0xFF000000u) == AColor) ++n;
  return n;
}

// Positions: "plain " is 0 to 5, "LINK" 6 to 9, a blank 10 and "GREEN" 11 to 15. Each probe box
// unites the boxes of a word's first and last character.
TEST(HtmlLabel, LinkAndFontColoursArePainted) {
  ShownLabel s(QStringLiteral("plain <a href=\"u\">LINK</a> <font color=\"#00C000\">GREEN</font>"));
  s.label->SetLinkColor(0xFF14A9F5);
  QPalette p = s.label->palette();
  // A white background and black text differ from both probe colours, so any probe pixel found
  // comes from the link or font colour.
  p.setColor(QPalette::Window, Qt::white);
  p.setColor(QPalette::WindowText, Qt::black);
  s.label->setPalette(p);
  s.label->setAutoFillBackground(true);
  const QImage img = s.label->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QRect link = s.label->CharacterRect(6).united(s.label->CharacterRect(9));
  const QRect green = s.label->CharacterRect(11).united(s.label->CharacterRect(15));
  const QRect plain = s.label->CharacterRect(0).united(s.label->CharacterRect(4));
  EXPECT_GT(CountColour(img, link, 0xFF14A9F5), 3);
  EXPECT_GT(CountColour(img, green, 0xFF00C000), 3);
  EXPECT_EQ(CountColour(img, plain, 0xFF14A9F5), 0);
  EXPECT_EQ(CountColour(img, link, 0xFF00C000), 0);
}

TEST(HtmlLabel, WrappedTextGrowsInHeightWhenNarrow) {
  THtmlLabel l;
  l.SetWordWrap(true);
  l.SetText(QStringLiteral("<b>words</b> and more words that need several lines when the label is narrow"));
  // With word wrap, heightForWidth grows as the width shrinks. At 80 pixels the text needs more
  // than twice its height at 2000.
  const int wide = l.heightForWidth(2000), narrow = l.heightForWidth(80);
  EXPECT_GT(narrow, 2 * wide);
  // Turning wrap off also turns off height-for-width.
  l.SetWordWrap(false);
  EXPECT_FALSE(l.hasHeightForWidth());
}

}  // namespace
