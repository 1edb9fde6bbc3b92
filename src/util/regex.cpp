#include "util/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <algorithm>
#include <vector>

namespace qrv {

struct Regex::Code {
  pcre2_code_16 *code = nullptr;
  bool jit = false;
  bool plain = false;  // the pattern is plain characters (see isPlainText): its subjects need no scan
  ~Code() { pcre2_code_free_16(code); }
};

namespace {
PCRE2_SPTR16 sp(const QString &s) { return reinterpret_cast<PCRE2_SPTR16>(s.utf16()); }

struct MatchData {
  pcre2_match_data_16 *md;
  explicit MatchData(const pcre2_code_16 *c) : md(pcre2_match_data_create_from_pattern_16(c, nullptr)) {}
  ~MatchData() { pcre2_match_data_free_16(md); }
};

constexpr char16_t kReplacementChar = 0xFFFD;

bool isSurrogate(char16_t c) { return (c & 0xF800) == 0xD800; }
bool isHigh(char16_t c) { return (c & 0xFC00) == 0xD800; }
bool isLow(char16_t c) { return (c & 0xFC00) == 0xDC00; }

// Index of the first surrogate that is not half of a pair, or -1.
qsizetype firstLoneSurrogate(QStringView s) {
  const char16_t *p = s.utf16();
  const qsizetype n = s.size();
  qsizetype i = 0;
  // Most texts hold no surrogate at all: look for one a block at a time, without branches inside (a
  // block of fixed length and a count of 16 bits, so that the compiler runs it on vector registers).
  while (i + 256 <= n) {
    uint16_t hits = 0;
    for (int j = 0; j < 256; ++j) hits += isSurrogate(p[i + j]);
    if (hits) break;
    i += 256;
  }
  for (; i < n; ++i) {
    if (!isSurrogate(p[i])) continue;
    if (isHigh(p[i]) && i + 1 < n && isLow(p[i + 1])) {
      ++i;
      continue;
    }
    return i;
  }
  return -1;
}

// The text as PCRE2 is given it: every unpaired surrogate becomes U+FFFD, which keeps every offset.
// A well-formed text is shared, not copied.
QString wellFormed(const QString &s) {
  qsizetype i = firstLoneSurrogate(s);
  if (i < 0) return s;
  QString out = s;
  char16_t *p = reinterpret_cast<char16_t *>(out.data());
  const qsizetype n = out.size();
  for (; i < n; ++i) {
    if (!isSurrogate(p[i])) continue;
    if (isHigh(p[i]) && i + 1 < n && isLow(p[i + 1])) ++i;
    else p[i] = kReplacementChar;
  }
  return out;
}

// True when the pattern is nothing but characters that stand for themselves (escaped metacharacters
// included), none of them U+FFFD or a lone surrogate. Such a pattern neither matches the U+FFFD that a
// lone surrogate reads as nor looks at the characters beside a match, so it finds the same matches in a
// subject with lone surrogates as in its well-formed copy: the engine, told that the subject may hold
// invalid units, passes over them safely. Its subjects are searched without the scan.
bool isPlainText(const QString &pattern) {
  static const QString meta = QStringLiteral("\\^$.|?*+()[]{}/#-");
  const char16_t *p = reinterpret_cast<const char16_t *>(pattern.utf16());
  const qsizetype n = pattern.size();
  if (n == 0) return false;  // the empty pattern matches between any two units
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = p[i];
    if (c == u'\\') {
      if (i + 1 >= n || !meta.contains(QChar(p[i + 1]))) return false;
      ++i;
    } else if (meta.contains(QChar(c)) || c == kReplacementChar) {
      return false;
    } else if (isSurrogate(c)) {
      if (!(isHigh(c) && i + 1 < n && isLow(p[i + 1]))) return false;
      ++i;
    }
  }
  return true;
}

// The subject as the engine is given it.
QString matchSubject(bool plainPattern, const QString &s) { return plainPattern ? s : wellFormed(s); }

// The offset after an empty match at pos: the next code point, never the middle of a pair.
qsizetype stepOver(const QString &s, qsizetype pos) {
  ++pos;
  if (pos < s.size() && s.at(pos - 1).isHighSurrogate() && s.at(pos).isLowSurrogate()) ++pos;
  return pos;
}

// One search from pos in the well-formed text, straight into the JIT code when there is some; the
// ovector of d holds the match.
int find(const pcre2_code_16 *code, bool jit, MatchData &d, const QString &valid, PCRE2_SIZE pos, uint32_t mopts) {
  const PCRE2_SIZE len = PCRE2_SIZE(valid.size());
  return jit ? pcre2_jit_match_16(code, sp(valid), len, pos, mopts, d.md, nullptr)
             : pcre2_match_16(code, sp(valid), len, pos, mopts, d.md, nullptr);
}

// One match of a compiled pattern in the well-formed text; groups are cut from the original (of the
// same length).
bool runMatch(pcre2_code_16 *code, MatchData &d, const QString &valid, const QString &original, qsizetype offset,
              bool notEmpty, RegexMatch *m) {
  const uint32_t mopts = notEmpty ? PCRE2_NOTEMPTY : 0;
  const int rc = pcre2_match_16(code, sp(valid), PCRE2_SIZE(valid.size()), PCRE2_SIZE(offset), mopts, d.md, nullptr);
  if (rc < 0) return false;
  if (m) {
    PCRE2_SIZE *ov = pcre2_get_ovector_pointer_16(d.md);
    uint32_t n = pcre2_get_ovector_count_16(d.md);
    // Trailing unset groups are reported too, so group indexes stay stable.
    uint32_t capCount = 0;
    pcre2_pattern_info_16(code, PCRE2_INFO_CAPTURECOUNT, &capCount);
    auto *caps = new RegexCaptures;
    m->captures = QExplicitlySharedDataPointer<RegexCaptures>(caps);
    const uint32_t total = std::max(n, capCount + 1);
    caps->texts.reserve(total);
    caps->starts.reserve(total);
    for (uint32_t i = 0; i < n; ++i) {
      if (ov[2 * i] == PCRE2_UNSET) {
        caps->texts.append(QString());
        caps->starts.append(-1);
      } else {
        caps->texts.append(original.mid(qsizetype(ov[2 * i]), qsizetype(ov[2 * i + 1] - ov[2 * i])));
        caps->starts.append(qsizetype(ov[2 * i]));
      }
    }
    while (uint32_t(caps->texts.size()) < total) {
      caps->texts.append(QString());
      caps->starts.append(-1);
    }
    m->start = qsizetype(ov[0]);
    m->length = qsizetype(ov[1] - ov[0]);
  }
  return true;
}
}  // namespace

Regex::Regex(const QString &pattern, unsigned options) : pattern_(pattern), options_(options) {
  uint32_t flags = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
  if (options & ReCaseless) flags |= PCRE2_CASELESS;
  if (options & ReMultiline) flags |= PCRE2_MULTILINE;
  if (options & ReDotAll) flags |= PCRE2_DOTALL;
  int errCode = 0;
  PCRE2_SIZE errOffset = 0;
  const QString valid = wellFormed(pattern);
  pcre2_code_16 *c = pcre2_compile_16(sp(valid), PCRE2_SIZE(valid.size()), flags, &errCode, &errOffset, nullptr);
  if (!c) {
    PCRE2_UCHAR16 buf[256];
    int n = pcre2_get_error_message_16(errCode, buf, 256);
    error_ = QStringLiteral("Invalid regular expression at offset %1: %2")
                 .arg(qsizetype(errOffset))
                 .arg(n > 0 ? QString::fromUtf16(reinterpret_cast<const char16_t *>(buf), n) : QString::number(errCode));
    errorOffset_ = qsizetype(errOffset);
    return;
  }
  code_ = std::make_shared<Code>();
  code_->code = c;
  code_->jit = pcre2_jit_compile_16(c, PCRE2_JIT_COMPLETE) == 0;
  code_->plain = isPlainText(pattern);
}

bool Regex::match(const QString &subject, RegexMatch *m, qsizetype offset, bool notEmpty) const {
  if (!code_ || offset < 0 || offset > subject.size()) return false;
  MatchData d(code_->code);
  return runMatch(code_->code, d, matchSubject(code_->plain, subject), subject, offset, notEmpty, m);
}

QList<RegexMatch> Regex::matchAll(const QString &subject, bool notEmpty, qsizetype maxCount) const {
  QList<RegexMatch> out;
  if (!code_) return out;
  MatchData d(code_->code);
  const QString valid = matchSubject(code_->plain, subject);
  qsizetype pos = 0;
  while (pos <= subject.size() && (maxCount < 0 || out.size() < maxCount)) {
    RegexMatch m;
    if (!runMatch(code_->code, d, valid, subject, pos, notEmpty, &m)) break;
    out.append(m);
    // After an empty match the search goes on at the next code point (a whole surrogate pair).
    pos = m.length == 0 ? stepOver(subject, m.start) : m.end();
  }
  return out;
}

qsizetype Regex::countMatches(const QString &subject, bool notEmpty) const {
  if (!code_) return 0;
  MatchData d(code_->code);
  const QString valid = matchSubject(code_->plain, subject);
  const uint32_t mopts = notEmpty ? PCRE2_NOTEMPTY : 0;
  qsizetype count = 0;
  PCRE2_SIZE pos = 0;
  const PCRE2_SIZE len = PCRE2_SIZE(valid.size());
  while (pos <= len) {
    int rc = pcre2_match_16(code_->code, sp(valid), len, pos, mopts, d.md, nullptr);
    if (rc < 0) break;
    ++count;
    PCRE2_SIZE *ov = pcre2_get_ovector_pointer_16(d.md);
    pos = ov[1] > ov[0] ? ov[1] : PCRE2_SIZE(stepOver(valid, qsizetype(ov[0])));
  }
  return count;
}

namespace {
// Every match from the start of the subject, its start and end handed to AEmit (which returns false to
// stop): the one loop of matchSpans and matchPlaces, straight into the JIT code.
template <typename F>
void forEachPlace(const pcre2_code_16 *code, bool jit, bool plain, const QString &subject, bool notEmpty, F &&AEmit) {
  MatchData d(code);
  const QString valid = matchSubject(plain, subject);
  const uint32_t mopts = notEmpty ? PCRE2_NOTEMPTY : 0;
  const PCRE2_SIZE *ov = pcre2_get_ovector_pointer_16(d.md);
  PCRE2_SIZE pos = 0;
  const PCRE2_SIZE len = PCRE2_SIZE(valid.size());
  while (pos <= len && find(code, jit, d, valid, pos, mopts) >= 0) {
    if (!AEmit(qsizetype(ov[0]), qsizetype(ov[1]))) break;
    // As in matchAll: after an empty match the search goes on at the next code point.
    pos = ov[1] > ov[0] ? ov[1] : PCRE2_SIZE(stepOver(valid, qsizetype(ov[0])));
  }
}
}  // namespace

QList<RegexSpan> Regex::matchSpans(const QString &subject, bool notEmpty, qsizetype maxCount) const {
  QList<RegexSpan> out;
  if (!code_ || maxCount == 0) return out;
  forEachPlace(code_->code, code_->jit, code_->plain, subject, notEmpty, [&](qsizetype start, qsizetype end) {
    out.append(RegexSpan{start, end - start});
    return maxCount < 0 || out.size() < maxCount;
  });
  return out;
}

QList<RegexMatch> Regex::matchPlaces(const QString &subject, bool notEmpty, qsizetype maxCount) const {
  QList<RegexMatch> out;
  if (!code_ || maxCount == 0) return out;
  forEachPlace(code_->code, code_->jit, code_->plain, subject, notEmpty, [&](qsizetype start, qsizetype end) {
    out.emplaceBack().start = start;
    out.back().length = end - start;
    return maxCount < 0 || out.size() < maxCount;
  });
  return out;
}

namespace {
// A replacement read once: literal texts and group references in turn. A group reference names any
// number; one that is no group of the pattern, or a group that took no part, gives nothing.
struct ReplacementPiece {
  QString text;         // a literal: its text
  int group = -1;       // a group reference: the group's number, as written
  bool literal = true;
};

// The replacement's pieces by the rules of ExpandReplacement below, for a pattern with groupCount groups
// (the whole match included).
std::vector<ReplacementPiece> parseReplacement(const QString &rep, qsizetype groupCount) {
  std::vector<ReplacementPiece> pieces;
  QString lit;
  auto group = [&](int g) {
    if (!lit.isEmpty()) pieces.push_back({lit, -1, true});
    lit.clear();
    pieces.push_back({QString(), g, false});
  };
  for (qsizetype i = 0; i < rep.size(); ++i) {
    const QChar c = rep.at(i);
    if (c == u'$' && i + 1 < rep.size()) {
      const QChar n = rep.at(i + 1);
      if (n == u'$') {
        lit += u'$';
        ++i;
        continue;
      }
      if (n.isDigit()) {
        qsizetype j = i + 1;
        int g = 0;
        while (j < rep.size() && rep.at(j).isDigit() && g * 10 + rep.at(j).digitValue() < groupCount) {
          g = g * 10 + rep.at(j).digitValue();
          ++j;
        }
        if (j > i + 1) {
          group(g);
          i = j - 1;
          continue;
        }
      }
      if (n == u'{') {
        const qsizetype close = rep.indexOf(u'}', i + 2);
        if (close > 0) {
          bool ok = false;
          const int g = rep.mid(i + 2, close - i - 2).toInt(&ok);
          if (ok) {
            group(g);
            i = close;
            continue;
          }
        }
      }
    }
    lit += c;
  }
  if (!lit.isEmpty()) pieces.push_back({lit, -1, true});
  return pieces;
}
}  // namespace

QString Regex::replaceAll(const QString &subject, const QString &replacement, bool expandGroups,
                          bool notEmpty) const {
  if (!code_) return subject;
  MatchData d(code_->code);
  const QString valid = matchSubject(code_->plain, subject);
  const uint32_t mopts = notEmpty ? PCRE2_NOTEMPTY : 0;
  const PCRE2_SIZE *ov = pcre2_get_ovector_pointer_16(d.md);
  const qsizetype ovCount = qsizetype(pcre2_get_ovector_count_16(d.md));
  uint32_t capCount = 0;
  pcre2_pattern_info_16(code_->code, PCRE2_INFO_CAPTURECOUNT, &capCount);
  const std::vector<ReplacementPiece> pieces =
      expandGroups ? parseReplacement(replacement, qsizetype(capCount) + 1)
                   : std::vector<ReplacementPiece>{{replacement, -1, true}};
  const QChar *from = subject.constData();
  QString out;
  bool matched = false;
  qsizetype last = 0;
  PCRE2_SIZE pos = 0;
  const PCRE2_SIZE len = PCRE2_SIZE(valid.size());
  while (pos <= len && find(code_->code, code_->jit, d, valid, pos, mopts) >= 0) {
    if (!matched) {
      out.reserve(subject.size());
      matched = true;
    }
    const qsizetype start = qsizetype(ov[0]), end = qsizetype(ov[1]);
    out.append(from + last, start - last);
    for (const ReplacementPiece &p : pieces) {
      if (p.literal) out.append(p.text);
      else if (p.group >= 0 && p.group < ovCount && ov[2 * p.group] != PCRE2_UNSET)
        out.append(from + ov[2 * p.group], qsizetype(ov[2 * p.group + 1] - ov[2 * p.group]));
    }
    last = end;
    pos = end > start ? PCRE2_SIZE(end) : PCRE2_SIZE(stepOver(valid, start));
  }
  if (!matched) return subject;
  out.append(from + last, subject.size() - last);
  return out;
}

QString ExpandReplacement(const QString &rep, const RegexMatch &m) {
  QString out;
  out.reserve(rep.size());
  for (qsizetype i = 0; i < rep.size(); ++i) {
    QChar c = rep.at(i);
    if (c == u'$' && i + 1 < rep.size()) {
      QChar n = rep.at(i + 1);
      if (n == u'$') {
        out += u'$';
        ++i;
        continue;
      }
      if (n.isDigit()) {
        qsizetype j = i + 1;
        int g = 0;
        while (j < rep.size() && rep.at(j).isDigit() && g * 10 + rep.at(j).digitValue() < m.groupCount()) {
          g = g * 10 + rep.at(j).digitValue();
          ++j;
        }
        if (j > i + 1) {
          out += m.captured(g);
          i = j - 1;
          continue;
        }
      }
      if (n == u'{') {
        qsizetype close = rep.indexOf(u'}', i + 2);
        if (close > 0) {
          bool ok = false;
          int g = rep.mid(i + 2, close - i - 2).toInt(&ok);
          if (ok) {
            out += m.captured(g);
            i = close;
            continue;
          }
        }
      }
    }
    out += c;
  }
  return out;
}

QString Regex::replace(const QString &subject, const QString &replacement, bool expandGroups, bool notEmpty,
                       qsizetype maxCount) const {
  if (!code_) return subject;
  const QList<RegexMatch> all = matchAll(subject, notEmpty, maxCount);
  if (all.isEmpty()) return subject;
  QString out;
  out.reserve(subject.size());
  qsizetype last = 0;
  for (const RegexMatch &m : all) {
    out += QStringView(subject).mid(last, m.start - last);
    out += expandGroups ? ExpandReplacement(replacement, m) : replacement;
    last = m.end();
  }
  out += QStringView(subject).mid(last);
  return out;
}

QString Regex::escape(const QString &text) {
  static const QString meta = QStringLiteral("\\^$.|?*+()[]{}/#-");
  QString out;
  out.reserve(text.size() * 2);
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (meta.contains(c)) {
      out += u'\\';
      out += c;
    } else if (c == u'\r') {
      out += QStringLiteral("\\r");
    } else if (c == u'\n') {
      out += QStringLiteral("\\n");
    } else if (c == u'\t') {
      out += QStringLiteral("\\t");
    } else if (c == QChar(0)) {
      out += QStringLiteral("\\x{0}");
    } else if (c.isSurrogate()) {
      // A pair stays as it is; an unpaired surrogate is matched as the U+FFFD it reads as in a subject.
      if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
        out += c;
        out += text.at(++i);
      } else {
        out += QStringLiteral("\\x{fffd}");
      }
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace qrv
