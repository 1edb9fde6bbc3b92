#include "editor/findtext.h"

#include <limits>

namespace qrv {

QString PreparePattern(const QString &AText, bool ARegEx, bool AWholeWord) {
  if (ARegEx) return AText;
  const QString escaped = Regex::escape(AText);
  if (!AWholeWord) return escaped;
  // Not glued to a word character on either side, whatever the text's own first and last characters are
  // (a "\b" before "@id" would ask for a word character before the "@").
  return QStringLiteral("(?<![\\p{L}\\p{N}_])") + escaped + QStringLiteral("(?![\\p{L}\\p{N}_])");
}

unsigned FindRegexOptions(bool ACaseSensitive) {
  return ReMultiline | ReDotAll | (ACaseSensitive ? 0u : unsigned(ReCaseless));
}

QList<RegexMatch> DoFindRegEx(const QString &AFind, const QString &AText, const TFindOptions &AOptions,
                              QString *AError) {
  if (AError) AError->clear();
  if (AFind.isEmpty()) return {};
  const Regex re(PreparePattern(AFind, AOptions.RegEx, AOptions.WholeWord), FindRegexOptions(AOptions.CaseSensitive));
  if (!re.isValid()) {
    if (AError) *AError = re.errorText();
    return {};
  }
  // Empty matches are skipped: a pattern such as "x*" would otherwise keep F3 on the same spot.
  // A regular expression keeps its captured texts, which Replace Next expands group references from;
  // a plain text needs only the places, and a text of many matches is listed far quicker without them.
  if (AOptions.RegEx) return re.matchAll(AText, true);
  return re.matchPlaces(AText, true);
}

QString UnescapeFindText(const QString &AText) {
  QString s = AText;
  s.replace(QStringLiteral("\\t"), QStringLiteral("\t"));
  s.replace(QStringLiteral("\\r"), QStringLiteral("\r"));
  s.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
  return s;
}

QString ReplacementFor(const QString &AReplace, const RegexMatch &AMatch, bool ARegEx) {
  return ARegEx ? ExpandReplacement(UnescapeFindText(AReplace), AMatch) : AReplace;
}

TFindStep NextMatch(const QList<RegexMatch> &AMatches, qsizetype ACaret, bool AWrapAround) {
  TFindStep step;
  if (AMatches.isEmpty()) return step;
  qsizetype a = ACaret;
  if (AWrapAround && AMatches.last().start < a) {
    a = 0;
    step.Wrapped = true;
  }
  // The matches are in order: the first that starts at or after a.
  qsizetype lo = 0, hi = AMatches.size();
  while (lo < hi) {
    const qsizetype mid = (lo + hi) / 2;
    if (AMatches[mid].start < a) lo = mid + 1;
    else hi = mid;
  }
  if (lo < AMatches.size()) step.Index = int(lo);
  return step;
}

TFindStep PrevMatch(const QList<RegexMatch> &AMatches, qsizetype ACaret, bool AWrapAround) {
  TFindStep step;
  if (AMatches.isEmpty()) return step;
  qsizetype a = ACaret;
  if (AWrapAround && AMatches.first().start >= a) {
    a = std::numeric_limits<qsizetype>::max();
    step.Wrapped = true;
  }
  // The last that starts before a.
  qsizetype lo = 0, hi = AMatches.size();
  while (lo < hi) {
    const qsizetype mid = (lo + hi) / 2;
    if (AMatches[mid].start < a) lo = mid + 1;
    else hi = mid;
  }
  if (lo > 0) step.Index = int(lo - 1);
  return step;
}

TReplaceResult ReplaceNextInText(const QString &AText, qsizetype ASelStart, const QString &AFind,
                                 const QString &AReplace, const TFindOptions &AOptions) {
  TReplaceResult r;
  r.Text = AText;
  const QList<RegexMatch> matches = DoFindRegEx(AFind, AText, AOptions, &r.Error);
  const TFindStep step = NextMatch(matches, ASelStart, AOptions.WrapAround);
  if (step.Index < 0) return r;
  const RegexMatch &m = matches[step.Index];
  const QString with = ReplacementFor(AReplace, m, AOptions.RegEx);
  r.Text.replace(m.start, m.length, with);
  r.Replaced = true;
  r.Start = m.start;
  r.Length = with.size();
  return r;
}

TReplaceResult ReplaceAllText(const QString &AText, const QString &AFind, const QString &AReplace,
                              const TFindOptions &AOptions) {
  TReplaceResult r;
  r.Text = AText;
  if (AFind.isEmpty()) return r;
  const Regex re(PreparePattern(AFind, AOptions.RegEx, AOptions.WholeWord), FindRegexOptions(AOptions.CaseSensitive));
  if (!re.isValid()) {
    r.Error = re.errorText();
    return r;
  }
  const QString with = AOptions.RegEx ? UnescapeFindText(AReplace) : AReplace;
  r.Text = re.replaceAll(AText, with, AOptions.RegEx, true);
  // The wrapper hands the subject itself back when nothing matched.
  r.Replaced = !r.Text.isSharedWith(AText);
  return r;
}

}  // namespace qrv
