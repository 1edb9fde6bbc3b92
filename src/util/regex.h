#pragma once
// The one regular-expression engine of the program: PCRE2 (16-bit) over QString.
// A surrogate that is not half of a pair (text cut in the middle of a character, or bytes of a server
// read as UTF-16) reads as U+FFFD, the replacement character, in patterns and subjects alike; match
// offsets and captured texts still refer to the subject as given.
#include <QList>
#include <QSharedData>
#include <QString>
#include <QStringList>
#include <memory>

namespace qrv {

enum RegexOption : unsigned {
  ReNone = 0,
  ReCaseless = 1,   // ignore case
  ReMultiline = 2,  // ^ and $ at line breaks
  ReDotAll = 4,     // dot matches line breaks
};

// The texts a match captured, shared by every copy of the match.
struct RegexCaptures : QSharedData {
  QStringList texts;         // texts[0] is the whole match; an unset group is a null QString
  QList<qsizetype> starts;   // -1 for an unset group
};

// One match: where it lies and, when it was asked for, what its groups captured. A match made from a
// place alone (a find of many matches) holds no texts: 24 bytes, so long lists of matches stay small.
struct RegexMatch {
  qsizetype start = -1;   // of the whole match, in UTF-16 units
  qsizetype length = 0;
  QExplicitlySharedDataPointer<RegexCaptures> captures;  // null for a match without texts

  // Group n's text (0: the whole match); a null QString for an unset group or a match without texts.
  QString captured(int n = 0) const {
    return captures && n >= 0 && n < captures->texts.size() ? captures->texts[n] : QString();
  }
  qsizetype capturedStart(int n = 0) const {
    return captures && n >= 0 && n < captures->starts.size() ? captures->starts[n] : -1;
  }
  // The number of groups with the whole match (0 for a match without texts).
  int groupCount() const { return captures ? int(captures->texts.size()) : 0; }
  qsizetype end() const { return start + length; }
};

// Where a match lies, without its texts.
struct RegexSpan {
  qsizetype start = -1;  // in UTF-16 units
  qsizetype length = 0;
  qsizetype end() const { return start + length; }
  friend bool operator==(const RegexSpan &, const RegexSpan &) = default;
};

// The replacement text for one match: "$$" is "$", "$n" takes the longest number that names a group,
// "${n}" any number (a group that did not take part gives ""); everything else is copied.
QString ExpandReplacement(const QString &replacement, const RegexMatch &m);

class Regex {
 public:
  Regex() = default;
  explicit Regex(const QString &pattern, unsigned options = ReNone);

  // False for an invalid pattern; errorText() then says why, and every match fails.
  bool isValid() const { return bool(code_); }
  QString errorText() const { return error_; }
  qsizetype errorOffset() const { return errorOffset_; }
  const QString &pattern() const { return pattern_; }
  unsigned options() const { return options_; }

  // First match at or after offset. notEmpty refuses empty matches.
  bool match(const QString &subject, RegexMatch *m = nullptr, qsizetype offset = 0, bool notEmpty = false) const;
  bool matches(const QString &subject, bool notEmpty = false) const { return match(subject, nullptr, 0, notEmpty); }
  QList<RegexMatch> matchAll(const QString &subject, bool notEmpty = false, qsizetype maxCount = -1) const;
  qsizetype countMatches(const QString &subject, bool notEmpty = false) const;
  // The places of the matches matchAll finds, in the same order, without cutting out any text: the way
  // to list many matches quickly.
  QList<RegexSpan> matchSpans(const QString &subject, bool notEmpty = false, qsizetype maxCount = -1) const;
  // The same places as matches without texts (captured() gives nothing): for a list of many matches that
  // goes where matches are taken, built without a second list.
  QList<RegexMatch> matchPlaces(const QString &subject, bool notEmpty = false, qsizetype maxCount = -1) const;

  // Replaces matches (all, or the first maxCount). With expandGroups, "$1", "${name}" and "$$" in
  // the replacement are expanded; otherwise it is inserted literally.
  QString replace(const QString &subject, const QString &replacement, bool expandGroups = false,
                  bool notEmpty = false, qsizetype maxCount = -1) const;
  // The text replace() gives for every match, built in one pass over the subject: the replacement is
  // read once, and group references are filled in from the subject without a text per match. Nothing
  // matched: the subject itself is handed back (shared, not copied).
  QString replaceAll(const QString &subject, const QString &replacement, bool expandGroups = false,
                     bool notEmpty = false) const;

  // The text with every metacharacter escaped: always a valid pattern, and one that matches the text
  // itself (with any option), unpaired surrogates included.
  static QString escape(const QString &text);

 private:
  struct Code;
  std::shared_ptr<Code> code_;
  QString pattern_;
  QString error_;
  qsizetype errorOffset_ = -1;
  unsigned options_ = ReNone;
};

}  // namespace qrv

// A match holds only numbers and a shared pointer: a list of matches may move it in memory as it grows.
Q_DECLARE_TYPEINFO(qrv::RegexMatch, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(qrv::RegexSpan, Q_PRIMITIVE_TYPE);
