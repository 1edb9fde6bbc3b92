/*
 * Holds the program's process-wide paths and names, and prepares user files on first start.
 * InitAppPaths fills the settings directory and the error-log path; readers get those strings,
 * which stay empty until then. Errors go to a test hook when one is set, else to a dialog under a
 * visible GUI, else to standard error. EnsureUserFile reports this way when it cannot provide a
 * user file.
 */
#include "core/apppaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QApplication>

#include "library/htmltagutils.h"
#include "library/kxmessagedlg.h"

namespace qrv {

namespace {
QString g_settingsDir;
QString g_errorLogPath;
QString g_programFolder;
PlatformErrorHook g_errorHook;
}  // namespace

QString BitnessSuffix(const QString &exeFileName) {
  QString name = exeFileName;
  if (name.isEmpty() && QCoreApplication::instance())
    name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
  // Any "32" in the file name counts, so "tool32" gives " 32bit". With no name and no application,
  // the result is " 64bit".
  return name.contains(QStringLiteral("32")) ? QStringLiteral(" 32bit") : QStringLiteral(" 64bit");
}

QString ApplicationTitle() { return QString::fromLatin1(kProductName) + QStringLiteral(" 64bit"); }

QString VersionText() { return QStringLiteral("1.0.0.%1").arg(kBuildNumber); }

QString ProductWebAddress() { return QStringLiteral("https://www.quorvane.com"); }

QString GetSettingsDir(const QString &folderName) {
  QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.config");
  if (!base.endsWith(u'/')) base += u'/';
  const QString dir = base + folderName + u'/';
  // mkpath also succeeds when the folder already exists. With XDG_CONFIG_HOME set to "/cfg" and
  // folder name "X", the result is "/cfg/X/".
  if (!QDir().mkpath(dir)) throw SettingsDirError(QStringLiteral("Could not create settings directory \"%1\"").arg(dir));
  return dir;
}

void InitAppPaths() {
  // GetSettingsDir may throw SettingsDirError out of this call, which leaves both paths as they
  // were.
  g_settingsDir = GetSettingsDir(QString::fromLatin1(kProductName) + QStringLiteral(" 64bit"));
  g_errorLogPath = g_settingsDir + QStringLiteral("qrv_error.log");
  // The display name is set only under a GUI application; a console run has a plain
  // QCoreApplication.
  if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
    QGuiApplication::setApplicationDisplayName(ApplicationTitle());
  QCoreApplication::setApplicationName(QString::fromLatin1(kProductName));
}

const QString &SettingsDir() { return g_settingsDir; }
const QString &ErrorLogPath() { return g_errorLogPath; }

QString ProgramFolder() {
  if (!g_programFolder.isEmpty()) return g_programFolder;
  return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() + u'/' : QString();
}

void SetProgramFolderForTesting(const QString &folder) {
  // Adds a trailing slash; an empty folder clears the override.
  g_programFolder = folder.isEmpty() || folder.endsWith(u'/') ? folder : folder + u'/';
}

void SetPlatformErrorHook(PlatformErrorHook hook) { g_errorHook = std::move(hook); }

void ShowPlatformError(const QString &text) {
  if (g_errorHook) {
    g_errorHook(text);
    return;
  }
  if (qobject_cast<QApplication *>(QCoreApplication::instance()) &&
      QGuiApplication::platformName() != QLatin1String("offscreen")) {
    ShowMessageDlg(HtmlEscape(text), TKxMsgDlgType::Error);
  } else {
    fprintf(stderr, "%s\n", qPrintable(text));
  }
}

bool EnsureUserFile(const QString &targetPath, const QString &sourcePath, const QString &message, bool createEmpty,
                    bool keepSource) {
  // An existing target is never overwritten, whatever the source holds.
  if (QFileInfo::exists(targetPath)) return true;
  if (QFileInfo::exists(sourcePath)) {
    // A rename fails across file systems and in a folder without write access: copy then, and remove
    // the source only where that is allowed.
    if (!keepSource && QFile::rename(sourcePath, targetPath)) return true;
    if (QFile::copy(sourcePath, targetPath)) {
      // A copy keeps the source's permissions, which may be read-only, so the owner is given read
      // and write access.
      QFile::setPermissions(targetPath, QFile::permissions(targetPath) | QFileDevice::WriteOwner | QFileDevice::ReadOwner);
      // A failed remove is ignored, because the copy has already succeeded.
      if (!keepSource) QFile::remove(sourcePath);
      return true;
    }
  }
  if (!message.isEmpty()) ShowPlatformError(message);
  // The empty file is created even though false is still returned.
  if (createEmpty) {
    QFile f(targetPath);
    if (f.open(QIODevice::WriteOnly)) f.close();
  }
  return false;
}

void AddToErrorLogDebug(const QString &text) { Q_UNUSED(text); }

}  // namespace qrv
