/*
 * Builds the package file name, the addresses under the update base address, and the download
 * folder path from plain strings.
 */
#include "update/installedcopy.h"

#include <QUrl>

namespace qrv {

QString PackageFileName(const QString &arch) {
  return QString::fromLatin1(kPackageName) + u'_' + arch + QStringLiteral(".deb");
}

// The final "/" matters because resolved() replaces the last path segment. With a base path /app,
// "download.html" would become /download.html instead of /app/download.html.
static QUrl BaseUrl(const QString &baseUrl) {
  QString b = baseUrl.trimmed();
  if (!b.endsWith(u'/')) b += u'/';
  return QUrl(b);
}

QString VersionHistoryAddress(const QString &baseUrl) {
  return BaseUrl(baseUrl).resolved(QUrl(QStringLiteral("version-history.html"))).toString();
}

QString DownloadsAddress(const QString &baseUrl) {
  return BaseUrl(baseUrl).resolved(QUrl(QStringLiteral("downloads/"))).toString();
}

QString DownloadPageAddress(const QString &baseUrl) {
  return BaseUrl(baseUrl).resolved(QUrl(QStringLiteral("download.html"))).toString();
}

QString UpdateDownloadFolder(const QString &settingsDir) {
  QString d = settingsDir;
  if (!d.endsWith(u'/')) d += u'/';
  return d + QStringLiteral("updates/");
}

}  // namespace qrv
