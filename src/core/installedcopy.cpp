/*
 * Decides whether the running executable is one that the Debian package installed. It reads dpkg's
 * file lists for the package and compares each listed path that has the executable's name with the
 * executable, as canonical paths. It also names the build's Debian architecture, which is part of
 * one of those list file names.
 */
#include "core/installedcopy.h"

#include <QFile>
#include <QFileInfo>

namespace qrv {

bool IsInstalledCopy(const QString &exePath, const QString &dpkgInfoDir) {
  const QString exe = QFileInfo(exePath).canonicalFilePath();
  // A path that cannot be resolved (for example, one that does not exist) canonicalizes to an
  // empty string and counts as not installed.
  if (exe.isEmpty()) return false;
  const QString name = QFileInfo(exe).fileName();
  const QString pkg = QString::fromLatin1(kPackageName);
  // Both the plain list name and the architecture-qualified one are tried; a list that cannot be
  // opened is skipped.
  for (const QString &list : {pkg + QStringLiteral(".list"), pkg + u':' + DebianArchitecture() + QStringLiteral(".list")}) {
    QFile f(dpkgInfoDir + u'/' + list);
    if (!f.open(QIODevice::ReadOnly)) continue;
    while (!f.atEnd()) {
      const QString line = QString::fromUtf8(f.readLine()).trimmed();
      // Only entries with the executable's name are worth resolving.
      if (!line.startsWith(u'/') || QFileInfo(line).fileName() != name) continue;
      // Comparing canonical paths lets a listed path that goes through a symbolic link still match
      // the real executable.
      if (QFileInfo(line).canonicalFilePath() == exe) return true;
    }
  }
  return false;
}

QString DebianArchitecture() {
#if defined(__x86_64__)
  return QStringLiteral("amd64");
#elif defined(__aarch64__)
  return QStringLiteral("arm64");
#elif defined(__i386__)
  return QStringLiteral("i386");
#elif defined(__arm__)
  return QStringLiteral("armhf");
#elif defined(__powerpc64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return QStringLiteral("ppc64el");
#elif defined(__s390x__)
  return QStringLiteral("s390x");
#elif defined(__riscv) && __riscv_xlen == 64
  return QStringLiteral("riscv64");
#elif defined(__mips__) && defined(__LP64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return QStringLiteral("mips64el");
#else
  return QStringLiteral("unknown");
#endif
}

}  // namespace qrv
