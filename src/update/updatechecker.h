#pragma once
// Finding newer releases: fetches the version-history page, reads which releases are newer than the
// running one and remembers the day of the last real answer (LastUpdateCheck). A check runs on the
// window thread's event loop; asking again while one runs joins it instead of fetching twice.
#include <QObject>
#include <QString>
#include <optional>

#include "update/httpget.h"
#include "update/releaseversion.h"

class QNetworkAccessManager;

namespace qrv {

class IniFile;

enum class TUpdateCheckOutcome {
  Newer,     // text: the change list of the newer releases
  UpToDate,  // text: empty
  Failed,    // text: the error text; LastUpdateCheck is not written
};

struct TUpdateCheckResult {
  TUpdateCheckOutcome outcome = TUpdateCheckOutcome::Failed;
  QString text;
};

class TUpdateChecker : public QObject {
  Q_OBJECT
 public:
  // settingsIni: Settings.ini, where LastUpdateCheck is written (not owned; may be null).
  explicit TUpdateChecker(IniFile *settingsIni, QObject *parent = nullptr);

  QNetworkAccessManager *Network() const { return FNetwork; }
  void SetBaseUrl(const QString &url) { FBaseUrl = url; }
  const QString &BaseUrl() const { return FBaseUrl; }
  void SetPolicy(const THttpPolicy &policy) { FPolicy = policy; }
  const THttpPolicy &Policy() const { return FPolicy; }
  void SetRunningVersion(const TReleaseVersion &v) { FRunning = v; }
  // The day number used as today; without one, the current date.
  void SetToday(std::optional<int> day) { FToday = day; }
  int Today() const;

  // LastUpdateCheck (-1 when never).
  int LastUpdateCheck() const;
  // Starts the check, or joins the running one. checkFinished() follows.
  void NewVersionAvailable();
  bool IsChecking() const { return FGet != nullptr; }

 signals:
  void checkFinished(const TUpdateCheckResult &result);

 private:
  void OnPageFinished();

  IniFile *FIni;
  QNetworkAccessManager *FNetwork;
  QString FBaseUrl;
  THttpPolicy FPolicy;
  TReleaseVersion FRunning;
  std::optional<int> FToday;
  THttpGet *FGet = nullptr;
};

}  // namespace qrv
