/*
 * Turns version texts and release headings into (major, minor, build) triples and walks the
 * version-history page, newest entry first, collecting the change lists of the entries newer than
 * the running release. ReadVersionHistory relies on ReleaseVersionFromHeading for each heading,
 * and the day-number helpers back the weekly automatic check.
 */
#include "update/releaseversion.h"

#include <QDate>

#include "core/apppaths.h"
#include "util/regex.h"

namespace qrv {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// Empty or non-numeric text, and numbers beyond int such as "99999999999", give nothing rather
// than 0, so the callers reject the whole version.
std::optional<int> ToInt(const QString &digits) {
  bool ok = false;
  const int v = digits.toInt(&ok);
  return ok ? std::optional<int>(v) : std::nullopt;
}

}  // namespace

QString TReleaseVersion::ToString() const {
  return QStringLiteral("%1.%2 Build %3").arg(major).arg(minor).arg(build);
}

std::optional<TReleaseVersion> ReleaseVersionFromText(const QString &versionText, int build) {
  static const Regex re(QStringLiteral("^(\\d+)\\.(\\d+)"));
  RegexMatch m;
  if (!re.match(versionText.trimmed(), &m)) return std::nullopt;
  const auto major = ToInt(m.captured(1)), minor = ToInt(m.captured(2));
  if (!major || !minor) return std::nullopt;
  return TReleaseVersion{*major, *minor, build};
}

TReleaseVersion LocalReleaseVersion() {
  // A version text that does not start with two numbers yields 0.0, so the running copy compares
  // older than any release with a higher major or minor.
  return ReleaseVersionFromText(VersionText(), kBuildNumber).value_or(TReleaseVersion{0, 0, kBuildNumber});
}

std::optional<TReleaseVersion> ReleaseVersionFromHeading(const QString &heading) {
  // The build number runs to the first character that is not a digit; the end of the heading ends it too.
  static const Regex re(QStringLiteral("v(\\d+)\\.(\\d+)\\sBuild\\s(\\d+)(?!\\d)"), ReCaseless);
  RegexMatch m;
  if (!re.match(heading, &m)) return std::nullopt;
  const auto major = ToInt(m.captured(1)), minor = ToInt(m.captured(2)), build = ToInt(m.captured(3));
  if (!major || !minor || !build) return std::nullopt;
  return TReleaseVersion{*major, *minor, *build};
}

TVersionHistory ReadVersionHistory(const QString &page, const TReleaseVersion &running) {
  static const Regex entryRe(QStringLiteral("<\\s*h2[^>]*?>(.*?)</h2>.*?<ul>(.*?)</ul>"),
                             ReCaseless | ReMultiline | ReDotAll);
  static const Regex liOpen(QStringLiteral("<li>"), ReCaseless);
  static const Regex liClose(QStringLiteral("</li>"), ReCaseless);
  static const Regex anyTag(QStringLiteral("<[^>]*?>"), ReCaseless);

  TVersionHistory h;
  std::optional<TReleaseVersion> release;  // the release of the entry being read
  // With running 1.5 Build 20 and headings "v1.7 Build 30", "Fixes" and "v1.5 Build 20", the first
  // is newer and copied. "Fixes" keeps 1.7/30 and is copied too, and the third stops the reading.
  bool reading = true;
  for (const RegexMatch &m : entryRe.matchAll(page)) {
    ++h.entries;
    const QString heading = m.captured(1);
    if (const auto named = ReleaseVersionFromHeading(heading)) {
      release = named;
      ++h.versionedEntries;
    }
    // After reading stops, the loop still counts entries, so versionedEntries covers the whole
    // page; the checker uses it to tell a real page from an error page.
    if (!reading) continue;
    if (!release || *release <= running) {
      reading = false;
      continue;
    }
    // <li> and </li> are rewritten before the catch-all tag removal, which would otherwise strip
    // them.
    QString list = liOpen.replace(m.captured(2), QStringLiteral("  \u2022 "));
    list = liClose.replace(list, kCrLf);
    list = anyTag.replace(list, QString());
    h.changes += heading + kCrLf + list + kCrLf;
  }
  return h;
}

// 30 December 1899 is day 0, so 31 December 1899 gives 1.
int DayNumber(const QDate &date) { return int(QDate(1899, 12, 30).daysTo(date)); }

// The sum is done in 64 bits so that subtracting 7 cannot overflow near the int minimum. With
// lastCheck 92, today 99 gives 92 > 92, which is false, and today 100 gives true.
bool UpdateCheckDue(int today, int lastCheck) { return qint64(today) - 7 > qint64(lastCheck); }

}  // namespace qrv
