#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "testsupport.h"
#include "update/installedcopy.h"

using namespace qrv;

namespace {

// A program file and a package database folder in a temporary place.
class InstalledCopyTest : public ::testing::Test {
 protected:
  InstalledCopyTest() {
    QDir(tmp.path()).mkpath(QStringLiteral("usr/lib/quorvane"));
    QDir(tmp.path()).mkpath(QStringLiteral("usr/bin"));
    QDir(tmp.path()).mkpath(QStringLiteral("info"));
    exe = tmp.path() + QStringLiteral("/usr/lib/quorvane/quorvane");
    QFile f(exe);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    QFile::link(QStringLiteral("../lib/quorvane/quorvane"), tmp.path() + QStringLiteral("/usr/bin/quorvane"));
    info = tmp.path() + QStringLiteral("/info");
  }
  void WriteList(const QString &name, const QStringList &lines) {
    QFile f(info + u'/' + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(lines.join(u'\n').toUtf8() + '\n');
  }

  QTemporaryDir tmp;
  QString exe, info;
};

TEST_F(InstalledCopyTest, ListedProgramIsTheInstalledCopy) {
  WriteList(QStringLiteral("quorvane.list"),
            {QStringLiteral("/."), tmp.path() + QStringLiteral("/usr/lib/quorvane"), exe});
  EXPECT_TRUE(IsInstalledCopy(exe, info));
  // Started through the link in the search path: the same file.
  EXPECT_TRUE(IsInstalledCopy(tmp.path() + QStringLiteral("/usr/bin/quorvane"), info));
}

TEST_F(InstalledCopyTest, ListedLinkToTheProgramCountsToo) {
  WriteList(QStringLiteral("quorvane:") + DebianArchitecture() + QStringLiteral(".list"),
            {tmp.path() + QStringLiteral("/usr/bin/quorvane")});
  EXPECT_TRUE(IsInstalledCopy(exe, info));
}

TEST_F(InstalledCopyTest, OtherCopiesAreNot) {
  // No package database entry at all.
  EXPECT_FALSE(IsInstalledCopy(exe, info));
  // The package is installed, but this is a copy elsewhere (a build directory, a copied folder).
  WriteList(QStringLiteral("quorvane.list"), {QStringLiteral("/usr/lib/quorvane/quorvane")});
  QDir(tmp.path()).mkpath(QStringLiteral("copy"));
  const QString copy = tmp.path() + QStringLiteral("/copy/quorvane");
  ASSERT_TRUE(QFile::copy(exe, copy));
  EXPECT_FALSE(IsInstalledCopy(copy, info));
  // Another package's list naming the program does not count.
  WriteList(QStringLiteral("other.list"), {copy});
  EXPECT_FALSE(IsInstalledCopy(copy, info));
  // A program file that does not exist.
  EXPECT_FALSE(IsInstalledCopy(tmp.path() + QStringLiteral("/nowhere/quorvane"), info));
}

TEST(PackageNames, ArchitectureAndFileName) {
  EXPECT_FALSE(DebianArchitecture().isEmpty());
  EXPECT_NE(DebianArchitecture(), QStringLiteral("unknown"));
  EXPECT_EQ(PackageFileName(QStringLiteral("arm64")), QStringLiteral("quorvane_arm64.deb"));
  EXPECT_EQ(UpdateDownloadFolder(QStringLiteral("/home/u/.config/Quorvane 64bit/")),
            QStringLiteral("/home/u/.config/Quorvane 64bit/updates/"));
  EXPECT_EQ(UpdateDownloadFolder(QStringLiteral("/s")), QStringLiteral("/s/updates/"));
}

}  // namespace
