// Fuzz target of the regular-expression wrapper. The input is UTF-16 (unpaired surrogates included): its
// first byte picks the options and where the text is cut into a pattern part and a subject part.
//   - The escape of any text is a valid pattern that matches the text itself, whole, from its start.
//   - A pattern the engine accepts gives matches inside the subject whose captured text is the subject's,
//     as many when counted as when listed; replacing every match by "$0" gives the subject back.
#include <QList>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "util/regex.h"

using qrv::Regex;
using qrv::RegexMatch;

namespace {
[[noreturn]] void Fail(const char *what, const QString &pattern) {
  std::fprintf(stderr, "fuzz_regex: %s (pattern of %lld units)\n", what, static_cast<long long>(pattern.size()));
  std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const unsigned options = data[0] & 7;
  const size_t units = (size - 1) / 2;
  QString all(qsizetype(units), Qt::Uninitialized);
  for (size_t i = 0; i < units; ++i) all[qsizetype(i)] = QChar(char16_t(data[1 + 2 * i] | (data[2 + 2 * i] << 8)));
  const qsizetype cut = qsizetype(units * (data[0] >> 3) / 31);
  // Short pieces keep every run quick: a backtracking pattern costs at most its match limit per start.
  const QString text = all.left(std::min<qsizetype>(cut, 96));
  const QString subject = all.mid(cut, 384);

  const Regex literal(Regex::escape(text), options);
  if (!literal.isValid()) Fail("the escape of a text is no valid pattern", literal.pattern());
  RegexMatch m;
  if (!literal.match(text, &m) || m.start != 0 || m.length != text.size() || m.captured() != text)
    Fail("the escape of a text does not match the text", literal.pattern());
  // Behind other text, unless the two join into a surrogate pair there.
  const bool joined = !subject.isEmpty() && !text.isEmpty() && subject.back().isHighSurrogate() &&
                      text.front().isLowSurrogate();
  if (!joined && (!literal.match(subject + text, &m, subject.size()) || m.start != subject.size()))
    Fail("the escape of a text does not find it behind other text", literal.pattern());

  const Regex re(text, options);
  if (!re.isValid()) return 0;
  const QList<RegexMatch> found = re.matchAll(subject);
  qsizetype matched = 0;
  for (const RegexMatch &f : found) {
    if (f.start < 0 || f.length < 0 || f.end() > subject.size()) Fail("a match outside the subject", text);
    if (f.captured() != subject.mid(f.start, f.length)) Fail("a captured text that is not the subject's", text);
    for (int g = 1; g < f.groupCount(); ++g) {
      const qsizetype at = f.capturedStart(g);
      if (at >= 0 && (at > subject.size() || f.captured(g) != subject.mid(at, f.captured(g).size())))
        Fail("a group that is not the subject's", text);
    }
    matched += f.length;
  }
  if (re.countMatches(subject) != found.size()) Fail("counting and listing the matches disagree", text);
  if (re.replace(subject, QStringLiteral("$0"), true) != subject) Fail("replacing matches by themselves changes the subject", text);
  if (re.replace(subject, QString()).size() != subject.size() - matched) Fail("removing the matches removes something else", text);
  return 0;
}
