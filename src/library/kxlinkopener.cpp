/*
 * Lets only http and https links with a host, and mailto links with a path, reach an opener. The
 * opener is a function-local static that starts empty; while it is empty, addresses go to
 * QDesktopServices.
 */
#include "library/kxlinkopener.h"

#include <QDesktopServices>

namespace qrv {

namespace {

TKxUrlOpener &OpenerRef() {
  static TKxUrlOpener opener;
  return opener;
}

}  // namespace

bool IsOpenableLink(const QString &AHRef) {
  // Strict parsing rejects malformed addresses before any scheme check.
  const QUrl url(AHRef, QUrl::StrictMode);
  if (!url.isValid() || url.isRelative()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) return !url.host().isEmpty();
  if (scheme == QLatin1String("mailto")) return !url.path().isEmpty();
  return false;
}

bool KxOpenLink(const QString &AHRef) {
  if (!IsOpenableLink(AHRef)) return false;
  const QUrl url(AHRef, QUrl::StrictMode);
  if (const TKxUrlOpener &opener = OpenerRef()) return opener(url);
  return QDesktopServices::openUrl(url);
}

void SetKxUrlOpener(TKxUrlOpener AOpener) { OpenerRef() = std::move(AOpener); }

}  // namespace qrv
