/*
 * Reads a small tag mark-up into displayed text, look ranges and links in one left-to-right pass.
 * Plain runs and entities are copied straight into the output. Each tag that ReadTag accepts
 * closes the pending segment with the current look. A start tag then pushes its look, merged with
 * the enclosing one, onto a stack; an end tag pops the matching entry and, for a link, records it.
 * Text that stops being readable mark-up with no tag open keeps what was read and shows the rest
 * as it stands, while a mismatched or unclosed tag makes the whole text plain. HtmlEscape and
 * FormatMarkup go the other way.
 */
#include "library/htmltagutils.h"

namespace qrv {

namespace {

bool IsAsciiLetter(QChar c) {
  const char16_t u = c.unicode();
  return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

bool IsBlank(QChar c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

struct TEntity {
  QStringView Name;  // with "&" and ";"
  QChar Value;
};

// Only these four are decoded, and their names match case-sensitively; "&nbsp;", "&AMP;" or
// numeric references stay as literal text.
constexpr TEntity kEntities[] = {
    {u"&lt;", u'<'}, {u"&gt;", u'>'}, {u"&amp;", u'&'}, {u"&quot;", u'"'}};

// The entity at AText[APos] (which is "&"): its length, with the decoded character in *AValue; 0 if none.
int EntityAt(QStringView AText, qsizetype APos, QChar *AValue) {
  const QStringView rest = AText.mid(APos);
  for (const TEntity &e : kEntities) {
    if (rest.startsWith(e.Name)) {
      *AValue = e.Value;
      return int(e.Name.size());
    }
  }
  return 0;
}

bool HasLook(const TTextAttribute &A) { return A.Styles || A.HasColor; }

// An open tag: its kind, its link (if it has one) and the look of the text inside it, all enclosing tags
// included.
struct TOpenTag {
  // Effective already merges all enclosing looks, so popping an entry brings back the outer look
  // without recomputing it.
  TTextAttribute Effective;
  TTagKind Kind;
  int LinkStart;
  int HRef;  // index into the addresses of open links; -1 for no link
};

// Reads the tag that starts at AText[APos] ("<"). On success fills ATag (without positions or looks) and
// *AEnd (the index after ">"). Fails for an unsupported name or a tag that does not end where it must.
bool ReadTag(QStringView AText, qsizetype APos, TTag *ATag, qsizetype *AEnd) {
  const qsizetype n = AText.size();
  qsizetype j = APos + 1;
  // A "/" right after "<" marks an end tag, and the name starts after it.
  ATag->IsStartTag = !(j < n && AText[j] == u'/');
  if (!ATag->IsStartTag) ++j;
  const qsizetype nameStart = j;
  while (j < n && IsAsciiLetter(AText[j])) ++j;
  // The name is the run of ASCII letters, so "<b1>" reads "b" and then fails on "1", and "<h1>"
  // fails as an unsupported "h".
  ATag->Kind = TagKindOf(AText.mid(nameStart, j - nameStart));
  if (ATag->Kind == TTagKind::Unsupported) return false;
  if (ATag->IsStartTag) {
    // Attributes: blanks, a name of letters, optional blanks, "=", optional blanks, a value in double
    // quotes. Anything else ends the list where the last whole attribute ended.
    for (;;) {
      const qsizetype before = j;
      qsizetype k = j;
      while (k < n && IsBlank(AText[k])) ++k;
      // Each attribute must follow at least one blank, so "<ahref=...>" reads the name "ahref" and
      // fails.
      if (k == before) break;
      const qsizetype attrStart = k;
      while (k < n && IsAsciiLetter(AText[k])) ++k;
      if (k == attrStart) break;
      QString name = AText.mid(attrStart, k - attrStart).toString();
      // Names are lowered, so HREF and href both match the lower-case lookups.
      name = std::move(name).toLower();
      while (k < n && IsBlank(AText[k])) ++k;
      // A break leaves j after the last whole attribute. In <a href=x>, the unquoted value breaks
      // the loop with j after "a"; the blank skip below then reaches "h", not ">", and the tag
      // fails.
      if (k >= n || AText[k] != u'=') break;
      ++k;
      while (k < n && IsBlank(AText[k])) ++k;
      if (k >= n || AText[k] != u'"') break;
      const qsizetype valueStart = k + 1;
      // The value runs to the next double quote, so a ">" inside quotes belongs to the value;
      // entities in it are decoded.
      const qsizetype close = AText.indexOf(u'"', valueStart);
      if (close < 0) break;
      ATag->Attributes.append({name, HtmlDecodeEntities(AText.mid(valueStart, close - valueStart))});
      j = close + 1;
    }
  }
  while (j < n && IsBlank(AText[j])) ++j;
  if (j >= n || AText[j] != u'>') return false;
  *AEnd = j + 1;
  return true;
}

const TAttribute *FindAttribute(const TTag &ATag, QStringView AName) {
  for (const TAttribute &a : ATag.Attributes)
    if (a.Name == AName) return &a;
  return nullptr;
}

// The tag's own look (and link), from its kind and attributes.
void GiveTextAttribute(TTag *ATag, const THtmlParseOptions &AOptions) {
  switch (ATag->Kind) {
    case TTagKind::Bold:
      // Styles are assigned, not or'ed: this is the tag's own look, and merging happens in
      // ParseHtmlTags.
      ATag->TextAttribute.Styles = THtmlFontStyle::Bold;
      ATag->HasTextAttribute = true;
      break;
    case TTagKind::Italic:
      ATag->TextAttribute.Styles = THtmlFontStyle::Italic;
      ATag->HasTextAttribute = true;
      break;
    case TTagKind::Font:
      // A font tag without a readable color gets no look, but it still nests and must be closed.
      if (const TAttribute *c = FindAttribute(*ATag, u"color")) {
        QRgb rgb = 0;
        if (ParseFontColor(c->Value, &rgb)) {
          ATag->TextAttribute.HasColor = true;
          ATag->TextAttribute.Color = rgb;
          ATag->HasTextAttribute = true;
        }
      }
      break;
    case TTagKind::Link:
      // An <a> without href is no link and gets no look, yet it must still be closed. StartPos was
      // set by the caller before this call.
      if (const TAttribute *h = FindAttribute(*ATag, u"href")) {
        ATag->Link.HRef = h->Value;
        ATag->Link.StartPos = ATag->StartPos;
        ATag->TextAttribute.Styles = AOptions.LinkStyle;
        ATag->TextAttribute.HasColor = true;
        ATag->TextAttribute.Color = AOptions.LinkColor;
        ATag->HasTextAttribute = true;
      }
      break;
    case TTagKind::Unsupported:
      break;
  }
}

void AddRange(QList<TTextRange> *ARanges, int AStart, int AEnd, const TTextAttribute &ALook) {
  // Empty segments and segments without a look give no range, so text outside every tag has none.
  if (AEnd <= AStart || !HasLook(ALook)) return;
  // A segment that touches the last range with the same look extends it: "<b>a</b><b>b</b>" gives
  // one bold range, 0..2.
  if (!ARanges->isEmpty() && ARanges->last().EndPos == AStart && ARanges->last().Attribute == ALook) {
    ARanges->last().EndPos = AEnd;
    return;
  }
  ARanges->append({AStart, AEnd, ALook});
}

}  // namespace

TTagKind TagKindOf(QStringView AName) {
  // Names match case-insensitively, so "<B>" and "<Strong>" are read.
  auto is = [&](QStringView n) { return AName.compare(n, Qt::CaseInsensitive) == 0; };
  if (is(u"a")) return TTagKind::Link;
  if (is(u"b") || is(u"strong")) return TTagKind::Bold;
  if (is(u"i") || is(u"em")) return TTagKind::Italic;
  if (is(u"font")) return TTagKind::Font;
  return TTagKind::Unsupported;
}

bool ParseFontColor(QStringView AValue, QRgb *AColor) {
  QStringView digits = AValue;
  int base = 10;
  // "#", "$" or "0x" select hex, anything else decimal. "#FF0000" gives 0xFFFF0000; "255" gives
  // 0xFF0000FF, which QRgb reads as blue.
  if (digits.startsWith(u'#') || digits.startsWith(u'$')) {
    digits = digits.mid(1);
    base = 16;
  } else if (digits.startsWith(u"0x", Qt::CaseInsensitive)) {
    digits = digits.mid(2);
    base = 16;
  }
  if (digits.isEmpty()) return false;
  quint64 v = 0;
  for (QChar c : digits) {
    const char16_t u = c.unicode();
    int d;
    if (u >= u'0' && u <= u'9')
      d = u - u'0';
    else if (base == 16 && u >= u'a' && u <= u'f')
      d = u - u'a' + 10;
    else if (base == 16 && u >= u'A' && u <= u'F')
      d = u - u'A' + 10;
    else
      return false;
    v = v * base + d;
    // Checked after every digit, so v never exceeds 32 bits before it is multiplied, and the
    // quint64 cannot overflow.
    if (v > 0xFFFFFFFFull) return false;
  }
  *AColor = QRgb(v) | 0xFF000000u;
  return true;
}

THtmlParseResult ParseHtmlTags(const QString &AText, const THtmlParseOptions &AOptions) {
  THtmlParseResult r;
  const QStringView s(AText);
  const qsizetype n = s.size();
  QString &out = r.Text;
  out.reserve(n);
  QList<TOpenTag> stack;
  QStringList hrefs;  // addresses of the open links, innermost last
  int segStart = 0;  // start of the displayed text not yet given a look
  stack.reserve(16);
  auto currentLook = [&]() { return stack.isEmpty() ? TTextAttribute{} : stack.constLast().Effective; };
  // A malformed text keeps the input unchanged, with no ranges and no links.
  auto malformed = [&]() {
    THtmlParseResult m;
    m.Outcome = THtmlParseOutcome::Malformed;
    m.Text = AText;
    return m;
  };

  qsizetype i = 0;
  while (i < n) {
    const QChar c = s[i];
    if (c == u'&') {
      QChar decoded;
      // An "&" that starts no known entity stays as a literal character.
      if (const int len = EntityAt(s, i, &decoded)) {
        out += decoded;
        i += len;
      } else {
        out += c;
        ++i;
      }
      continue;
    }
    if (c != u'<') {
      qsizetype j = i + 1;
      while (j < n && s[j] != u'<' && s[j] != u'&') ++j;
      // The whole plain run up to the next "<" or "&" is appended at once.
      out += s.mid(i, j - i);
      i = j;
      continue;
    }
    TTag tag;
    qsizetype end = 0;
    if (!ReadTag(s, i, &tag, &end)) {
      // Not our mark-up: the rest of the text is shown as it stands. With tags open nothing can apply.
      if (!stack.isEmpty()) return malformed();
      AddRange(&r.Ranges, segStart, int(out.size()), currentLook());
      r.Outcome = THtmlParseOutcome::StoppedAtText;
      // StopPos is the display position where the raw rest starts: "<b>x</b> 1<2" displays "x 1<2"
      // with StopPos 3, since "<2" has an empty, unsupported name.
      r.StopPos = int(out.size());
      out += s.mid(i);
      return r;
    }
    const int here = int(out.size());
    // Every tag boundary closes the pending segment with the look of the tags open before it, so
    // looks change exactly at tag positions.
    AddRange(&r.Ranges, segStart, here, currentLook());
    segStart = here;
    tag.StartPos = here;
    if (tag.IsStartTag) {
      GiveTextAttribute(&tag, AOptions);
      TTextAttribute eff = currentLook();
      if (tag.HasTextAttribute) {
        // Styles accumulate, while the innermost tag that has a color replaces any outer color.
        eff.Styles |= tag.TextAttribute.Styles;
        if (tag.TextAttribute.HasColor) {
          eff.HasColor = true;
          eff.Color = tag.TextAttribute.Color;
        }
      }
      int href = -1;
      if (tag.Kind == TTagKind::Link && tag.HasTextAttribute) {
        // hrefs is a stack alongside the link entries; the entry keeps its index, and the matching
        // end pops the last address.
        href = int(hrefs.size());
        hrefs.append(std::move(tag.Link.HRef));
      }
      stack.append({eff, tag.Kind, tag.Link.StartPos, href});
    } else {
      // An end tag must match the kind of the innermost open tag, so "</strong>" closes "<b>", and
      // "<b><i></b></i>" is malformed.
      if (stack.isEmpty() || stack.constLast().Kind != tag.Kind) return malformed();
      const TOpenTag open = stack.takeLast();
      // A link spans from its start tag to its end tag, and an empty link is still recorded.
      if (open.HRef >= 0) r.Links.append({open.LinkStart, here, hrefs.takeLast()});
    }
    i = end;
  }
  // Any tag left open makes the whole text plain.
  if (!stack.isEmpty()) return malformed();
  AddRange(&r.Ranges, segStart, int(out.size()), currentLook());
  return r;
}

QString HtmlEscape(const QString &AText) {
  QString out;
  out.reserve(AText.size() + AText.size() / 8);
  for (QChar c : AText) {
    switch (c.unicode()) {
      case u'&': out += QLatin1String("&amp;"); break;
      case u'<': out += QLatin1String("&lt;"); break;
      case u'>': out += QLatin1String("&gt;"); break;
      case u'"': out += QLatin1String("&quot;"); break;
      default: out += c;
    }
  }
  return out;
}

QString HtmlDecodeEntities(QStringView AText) {
  // Text without "&" is returned as a copy, without the scan below.
  if (!AText.contains(u'&')) return AText.toString();
  QString out;
  out.reserve(AText.size());
  qsizetype i = 0;
  while (i < AText.size()) {
    QChar decoded;
    if (AText[i] == u'&') {
      if (const int len = EntityAt(AText, i, &decoded)) {
        out += decoded;
        i += len;
        continue;
      }
    }
    out += AText[i++];
  }
  return out;
}

QString FormatMarkup(const QString &AFormat, const QStringList &AArgs) {
  QString out;
  out.reserve(AFormat.size());
  qsizetype next = 0;
  const qsizetype n = AFormat.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = AFormat[i];
    // A "%" at the very end stays literal.
    if (c == u'%' && i + 1 < n) {
      const QChar d = AFormat[i + 1];
      if (d == u'%') {
        out += u'%';
        ++i;
        continue;
      }
      // Each argument is escaped so that it shows as text: "<b>%s</b>" with "a<b" gives
      // "<b>a&lt;b</b>". A "%s" beyond the last argument, or any other "%x", stays as written.
      if (d == u's' && next < AArgs.size()) {
        out += HtmlEscape(AArgs.at(next++));
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

}  // namespace qrv
