#pragma once
// Release numbers and the version-history page: which releases listed there are newer than the running
// one, and their change lists as one plain text. Pure text: no network, no settings, no widgets.
#include <QDate>
#include <QString>
#include <compare>
#include <optional>

namespace qrv {

// A release as (major, minor, build), compared field by field: 1.10 build 12 is older than 2.0 build 13
// and newer than 1.9 build 30.
struct TReleaseVersion {
  int major = 0;
  int minor = 0;
  int build = 0;
  auto operator<=>(const TReleaseVersion &) const = default;
  bool operator==(const TReleaseVersion &) const = default;
  // "1.10 Build 12".
  QString ToString() const;
};

// The running program: the first two numbers of its version text and its build number.
TReleaseVersion LocalReleaseVersion();
// Major and minor from a version text such as "1.0.0.5" and the given build number; nothing when the
// text does not start with two numbers.
std::optional<TReleaseVersion> ReleaseVersionFromText(const QString &versionText, int build);

// The release named in a heading: "v<major>.<minor> Build <build>" (ignoring case, any white space
// between the words), the build number ending at the first character that is not a digit or at the end
// of the heading. Nothing when the heading names no release or a number does not fit an int.
std::optional<TReleaseVersion> ReleaseVersionFromHeading(const QString &heading);

struct TVersionHistory {
  int entries = 0;          // release entries (a second-level heading followed by a list) on the page
  int versionedEntries = 0; // of them, those whose heading names a release
  QString changes;          // the entries newer than the running release, CR LF between lines; empty when none
};

// Reads the entries of the page, newest first: each is a second-level heading (attributes allowed) and
// the first list after it that opens with a bare <ul>. An entry whose heading names no release counts
// as the release of the entry before it (before the first named one: older than everything). Reading
// stops at the first entry that is not newer than `running`. Each newer entry gives its heading's inner
// mark-up as it stands and a line, then its list with every <li> as "  • ", every </li> as a line break
// and every other tag removed, and a line.
TVersionHistory ReadVersionHistory(const QString &page, const TReleaseVersion &running);

// Days since 30 December 1899 (the form in which LastUpdateCheck is stored).
int DayNumber(const QDate &date);
// The automatic check runs when more than seven days have passed since lastCheck: not on days
// lastCheck to lastCheck + 7, from lastCheck + 8 on, always with the default -1.
bool UpdateCheckDue(int today, int lastCheck);

}  // namespace qrv
