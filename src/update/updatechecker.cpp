/*
 * Fetches the version-history page through one THttpGet at a time, reads it against the running
 * release and reports one TUpdateCheckResult per fetch. A call while a fetch runs adds no request,
 * so every caller gets the same checkFinished. LastUpdateCheck in the options section is written
 * only for a page that names a release.
 */
#include "update/updatechecker.h"

#include <QDate>
#include <QNetworkAccessManager>
#include <algorithm>

#include "core/settings.h"
#include "update/installedcopy.h"
#include "util/inifile.h"

namespace qrv {

static const QString kLastUpdateCheck = QStringLiteral("LastUpdateCheck");
// The limit is 4 MiB. NewVersionAvailable only lowers the policy's limit to this value and never
// raises it.
constexpr qint64 kMaxPageBytes = 4 << 20;

TUpdateChecker::TUpdateChecker(IniFile *settingsIni, QObject *parent)
    : QObject(parent),
      FIni(settingsIni),
      FNetwork(new QNetworkAccessManager(this)),
      FBaseUrl(DefaultUpdateBaseUrl()),
      FRunning(LocalReleaseVersion()) {}

int TUpdateChecker::Today() const { return FToday ? *FToday : DayNumber(QDate::currentDate()); }

int TUpdateChecker::LastUpdateCheck() const {
  return FIni ? FIni->readInteger(QString::fromLatin1(kOptionsSection), kLastUpdateCheck, -1) : -1;
}

void TUpdateChecker::NewVersionAvailable() {
  if (FGet) return;
  // The page is a few pages of text; a larger answer is not it.
  THttpPolicy policy = FPolicy;
  policy.maxBodyBytes = std::min<qint64>(policy.maxBodyBytes, kMaxPageBytes);
  FGet = HttpGetText(FNetwork, VersionHistoryAddress(FBaseUrl), policy, this);
  connect(FGet, &THttpGet::finished, this, &TUpdateChecker::OnPageFinished);
}

void TUpdateChecker::OnPageFinished() {
  THttpGet *get = FGet;
  // FGet is cleared before anything is emitted, so a slot may start the next check at once;
  // deleteLater keeps get readable for the rest of this method.
  FGet = nullptr;
  get->deleteLater();
  TUpdateCheckResult r;
  if (!get->ErrorText().isEmpty()) {
    r.text = get->ErrorText();
    emit checkFinished(r);
    return;
  }
  // The result's outcome stays Failed on both early returns above; only this path sets UpToDate or
  // Newer.
  const TVersionHistory h = ReadVersionHistory(get->Text(), FRunning);
  // A page that names no release is no answer: an error page, a moved page or a changed layout.
  if (h.versionedEntries == 0) {
    r.text = HttpFailureText(get->Address(), QStringLiteral("The page lists no releases"));
    emit checkFinished(r);
    return;
  }
  if (FIni) {
    FIni->writeInteger(QString::fromLatin1(kOptionsSection), kLastUpdateCheck, Today());
    FIni->updateFile();
  }
  r.outcome = h.changes.isEmpty() ? TUpdateCheckOutcome::UpToDate : TUpdateCheckOutcome::Newer;
  r.text = h.changes;
  emit checkFinished(r);
}

}  // namespace qrv
