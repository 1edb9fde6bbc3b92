#pragma once
// Whether the running program is the copy the Debian package installed. The installed program folder is
// shared by every user of the machine and owned by the package manager: nothing may be moved out of it
// or written into it. Any other copy (a build directory, a copied folder) is a portable one.
#include <QString>

namespace qrv {

constexpr const char *kPackageName = "quorvane";
constexpr const char *kDpkgInfoDir = "/var/lib/dpkg/info";

// True when the package's file list (dpkgInfoDir/quorvane.list or quorvane:<arch>.list) names the
// executable, compared as canonical paths. Only reads files.
bool IsInstalledCopy(const QString &exePath, const QString &dpkgInfoDir = QString::fromLatin1(kDpkgInfoDir));

// The Debian architecture the program was built for ("amd64", "arm64", ...).
QString DebianArchitecture();

}  // namespace qrv
