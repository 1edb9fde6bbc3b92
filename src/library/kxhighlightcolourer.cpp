/*
 * Assigns every character of a line a kind (none, comment, string, keyword, function or one
 * special-highlight rule) and turns runs of equal kinds into text formats. Prepare copies the
 * options and compiles the special rules, and must run before Kinds or Colour. Kinds lexes the
 * line from the caller's lexer state and blanks strings and comments so later passes skip them. It
 * then scans words between delimiters and applies the special rules, whose kinds overwrite the
 * syntax ones. Colour merges the result into format ranges and collects outline rectangles.
 */
#include "library/kxhighlightcolourer.h"

#include <QFont>

namespace qrv {

namespace {

QTextCharFormat ColourFormat(const QColor &AColor, TKxTextStyles AStyle = 0) {
  QTextCharFormat f;
  f.setForeground(AColor);
  if (AStyle & tsBold) f.setFontWeight(QFont::Bold);
  if (AStyle & tsItalic) f.setFontItalic(true);
  if (AStyle & tsUnderline) f.setFontUnderline(true);
  if (AStyle & tsStrikeOut) f.setFontStrikeOut(true);
  return f;
}

void Blank(QString &AText, qsizetype AFrom, qsizetype ALength) {
  QChar *p = AText.data();
  // Overwrites in place, so every later index stays the same.
  for (qsizetype i = AFrom; i < AFrom + ALength; ++i) p[i] = u' ';
}

}  // namespace

void TKxLineColourer::Prepare(const TKxHighlightOptions &AOptions, const QList<TSpecialHL> &ASpecial, bool ASyntax) {
  FSyntax = ASyntax;
  FTokens = AOptions.ColourTokens();
  FDialect = AOptions.Dialect();
  FWordDelims = AOptions.WordDelims();
  FKeyWords = AOptions.KeyWords();
  FFunctions = AOptions.Functions();
  FComment = ColourFormat(AOptions.ColorComment());
  FString = ColourFormat(AOptions.ColorStrConst());
  FKeyWord = ColourFormat(AOptions.ColorKeyWord());
  FFunction = ColourFormat(AOptions.ColorFunction());
  // Rules are rebuilt on every call; a rule's kind is SpecialBase plus its position in ASpecial.
  FRules.clear();
  FRules.reserve(size_t(ASpecial.size()));
  for (const TSpecialHL &h : ASpecial) {
    Rule r;
    r.Re = Regex(h.RegEx, ReCaseless | ReDotAll);
    r.Format = ColourFormat(h.TextColor, h.TextStyle);
    r.Pen = h.RectBrush;
    r.Outline = h.HasRect();
    FRules.push_back(std::move(r));
  }
}

QTextCharFormat TKxLineColourer::Format(quint16 AKind) const {
  switch (AKind) {
    case Comment: return FComment;
    case String: return FString;
    case KeyWord: return FKeyWord;
    case Function: return FFunction;
    default: break;
  }
  // A kind past the last rule gives an empty format.
  if (AKind >= SpecialBase && size_t(AKind - SpecialBase) < FRules.size()) return FRules[AKind - SpecialBase].Format;
  return QTextCharFormat();
}

std::vector<quint16> TKxLineColourer::Kinds(QStringView ALine, const SqlLexState &AStart,
                                            QList<TKxOutline> *AOutlines) const {
  const qsizetype n = ALine.size();
  std::vector<quint16> kinds(size_t(n), None);
  // The text the special rules see (strings and comments blanked) and the one the word scan sees (quoted
  // names blanked as well), each with trailing blanks dropped and one space after it, which ends the
  // last word.
  qsizetype used = n;
  while (used > 0 && ALine[used - 1].unicode() < 33) --used;
  QString ruleText = ALine.left(used).toString() + u' ';
  if (FSyntax) {
    QString wordText = ruleText;
    if (FTokens) {
      SqlLexer lx(ALine, FDialect, AStart);
      SqlToken t;
      while (lx.next(&t)) {
        quint16 k = None;
        switch (t.kind) {
          case SqlTokenKind::LineComment:
          case SqlTokenKind::BlockComment: k = Comment; break;
          case SqlTokenKind::String:
          case SqlTokenKind::DollarBody: k = String; break;
          case SqlTokenKind::QuotedName:
            // Quoted names get no colour and are blanked from the word text only, so their
            // contents are never taken for keywords while the special rules still see them.
            if (t.start < used) Blank(wordText, t.start, std::min(t.end(), used) - t.start);
            continue;
          default: continue;
        }
        std::fill(kinds.begin() + t.start, kinds.begin() + t.end(), k);
        if (t.start < used) {
          const qsizetype len = std::min(t.end(), used) - t.start;
          Blank(ruleText, t.start, len);
          Blank(wordText, t.start, len);
        }
      }
    }
    if (FKeyWords->Count() > 0 || FFunctions->Count() > 0) {
      const QChar *p = wordText.constData();
      const qsizetype m = wordText.size();
      qsizetype a = 0;
      for (qsizetype c = 0; c < m; ++c) {
        if (!FWordDelims.contains(p[c])) continue;
        if (c > a) {
          const QStringView word(p + a, c - a);
          quint16 k = None;
          // Keywords win over functions when a word is in both lists.
          if (FKeyWords->Contains(word)) k = KeyWord;
          else if (FFunctions->Contains(word)) k = Function;
          if (k != None) std::fill(kinds.begin() + a, kinds.begin() + c, k);
        }
        a = c + 1;
      }
    }
  }
  for (size_t i = 0; i < FRules.size(); ++i) {
    const Rule &r = FRules[i];
    if (!r.Re.isValid()) continue;
    const QList<RegexMatch> ms = r.Re.matchAll(ruleText, true);
    for (const RegexMatch &m : ms) {
      // A match reaching into the appended space is cut at the line's end.
      const qsizetype a = m.start, b = std::min(m.end(), n);
      if (b <= a) continue;  // nothing of the line (only the space after it)
      if (r.Outline && AOutlines) AOutlines->append(TKxOutline{int(a), int(b - a), r.Pen});
      // Later rules overwrite any kind set before, special or syntax.
      std::fill(kinds.begin() + a, kinds.begin() + b, quint16(SpecialBase + i));
    }
    // Blanking each rule's matches after it runs keeps later rules from matching the same text
    // again.
    for (const RegexMatch &m : ms) Blank(ruleText, m.start, m.length);
  }
  return kinds;
}

TKxLineColours TKxLineColourer::Colour(QStringView ALine, const SqlLexState &AStart) const {
  TKxLineColours out;
  const std::vector<quint16> kinds = Kinds(ALine, AStart, &out.Outlines);
  const qsizetype n = qsizetype(kinds.size());
  for (qsizetype i = 0; i < n;) {
    const quint16 k = kinds[size_t(i)];
    qsizetype j = i + 1;
    while (j < n && kinds[size_t(j)] == k) ++j;
    // Runs of None produce no range.
    if (k != None) {
      QTextLayout::FormatRange r;
      r.start = int(i);
      r.length = int(j - i);
      r.format = Format(k);
      out.Formats.append(r);
    }
    i = j;
  }
  return out;
}

}  // namespace qrv
