#pragma once
// Which copy of the program runs, and where the package of a new release comes from and goes to.
// The installed copy is the one the Debian package put in place; any other copy (a build directory, a
// copied folder) is a portable one that is not updated by the program.
#include <QString>

#include "core/installedcopy.h"

namespace qrv {

// "quorvane_<arch>.deb": the newest package for this architecture in the downloads folder; its SHA-256
// sum is beside it with ".sha256" appended.
QString PackageFileName(const QString &arch = DebianArchitecture());

// The addresses below the base address (UpdateBaseUrl; a missing final "/" is added).
QString VersionHistoryAddress(const QString &baseUrl);
QString DownloadsAddress(const QString &baseUrl);     // ends with "/"; the package name is appended
QString DownloadPageAddress(const QString &baseUrl);  // for copies the program does not update

// settingsDir + "updates/": the folder that only the user may read, where downloads are written.
QString UpdateDownloadFolder(const QString &settingsDir);

}  // namespace qrv
