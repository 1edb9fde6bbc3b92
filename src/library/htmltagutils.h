#pragma once
// The small mark-up of the link label, read without any widget: <b>/<strong>, <i>/<em>,
// <font color="...">, <a href="..."> and the entities &lt; &gt; &amp; &quot;. Pure text: no widgets, no
// fonts, no painting; THtmlLabel turns the result into a text layout.
//
// Positions are UTF-16 code units in the displayed text (the text with its tags removed and its entities
// decoded), end exclusive. One pass over the text: the work grows linearly with its length.
//
// Texts that come from outside the program (server messages, file names, data) go into mark-up only
// through HtmlEscape() or FormatMarkup(), so that they always show as text and never as tags or links.
#include <QFlags>
#include <QList>
#include <QRgb>
#include <QString>
#include <QStringList>

namespace qrv {

enum class THtmlFontStyle { Bold = 0x1, Italic = 0x2, Underline = 0x4, StrikeOut = 0x8 };
Q_DECLARE_FLAGS(THtmlFontStyles, THtmlFontStyle)
Q_DECLARE_OPERATORS_FOR_FLAGS(THtmlFontStyles)

enum class TTagKind { Unsupported, Bold, Italic, Font, Link };

struct TLink {
  int StartPos = 0;
  int EndPos = 0;  // exclusive
  QString HRef;
  bool operator==(const TLink &) const = default;
};

struct TAttribute {
  QString Name;   // lower case
  QString Value;  // entities decoded
  bool operator==(const TAttribute &) const = default;
};

// What a piece of text looks like: the styles of every tag around it and the colour of the innermost tag
// that gives one (none: the label's own text colour).
struct TTextAttribute {
  THtmlFontStyles Styles;
  bool HasColor = false;
  QRgb Color = 0;
  bool operator==(const TTextAttribute &) const = default;
};

// One tag as read from the text. StartPos is where the tag stood in the displayed text.
struct TTag {
  bool IsStartTag = true;
  TTagKind Kind = TTagKind::Unsupported;
  TLink Link;
  int StartPos = 0;
  QList<TAttribute> Attributes;
  TTextAttribute TextAttribute;  // the tag's own contribution to the text it encloses
  bool HasTextAttribute = false;
};

// A run of displayed text with one look. Runs do not overlap, are in text order and cover only text
// inside at least one tag that gives it a look; adjacent runs with the same look are joined.
struct TTextRange {
  int StartPos = 0;
  int EndPos = 0;  // exclusive
  TTextAttribute Attribute;
  bool operator==(const TTextRange &) const = default;
};

enum class THtmlParseOutcome {
  Complete,       // every tag read and closed
  StoppedAtText,  // a "<" that opens no supported tag ends the mark-up: the rest is shown as it stands
  Malformed,      // a mismatched or stray end tag, or tags left open: nothing is applied
};

struct THtmlParseResult {
  THtmlParseOutcome Outcome = THtmlParseOutcome::Complete;
  // The text to show. Complete: without tags, entities decoded. StoppedAtText: the part before the stop
  // read that way, followed by the rest of the text unchanged. Malformed: the whole text unchanged.
  QString Text;
  QList<TTextRange> Ranges;  // empty when Malformed
  QList<TLink> Links;        // in the order their end tags appear; empty when Malformed
  int StopPos = -1;          // StoppedAtText: the position in Text where the unchanged rest begins
};

struct THtmlParseOptions {
  THtmlFontStyles LinkStyle = THtmlFontStyle::Underline;
  QRgb LinkColor = 0xFF1E90FF;
};

// The tag kind of a tag name, compared without regard to case; Unsupported for any other name.
TTagKind TagKindOf(QStringView AName);

// The colour of a font tag's color attribute: "#" reads as "$"; "$" or "0x" start hexadecimal digits,
// otherwise decimal digits; the value must fit in 32 bits unsigned. The alpha byte becomes FF. False for
// anything else ("red", "", "-1", "#", "$1FFFFFFFF", blanks).
bool ParseFontColor(QStringView AValue, QRgb *AColor);

// Reads AText's mark-up (see THtmlParseResult).
THtmlParseResult ParseHtmlTags(const QString &AText, const THtmlParseOptions &AOptions = {});

// AText as mark-up that shows exactly AText: & < > " become &amp; &lt; &gt; &quot;.
QString HtmlEscape(const QString &AText);

// The entities &lt; &gt; &amp; &quot; of AText decoded, in one pass (so "&amp;lt;" gives "&lt;"). Other
// "&" sequences stay as they are.
QString HtmlDecodeEntities(QStringView AText);

// AFormat (mark-up) with each "%s" replaced, in order, by the next of AArgs escaped with HtmlEscape();
// "%%" gives "%". A "%s" without an argument left, and any other "%", stays as it is.
QString FormatMarkup(const QString &AFormat, const QStringList &AArgs);

}  // namespace qrv
