/*
 * Registers the program as the user's handler for SQL files. It writes a desktop entry and an SVG
 * icon under the data home, and it sets the MIME type's default in mimeapps.list under the config
 * home. Each file is written through WriteFileAtomically, and the icon and the list are written
 * only when their contents change. The list is edited as text by SetDefaultApplication, so the
 * other sections and lines keep their layout. Afterwards update-desktop-database is run when it is
 * installed.
 */
#include "dialogs/fileassociation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>

#include "core/apppaths.h"

namespace qrv {

namespace {

// The same picture as the packaged icon (resources/desktop), for a program that runs uninstalled.
constexpr const char *kBuiltInIcon =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">
  <rect x="8" y="8" width="240" height="240" rx="48" fill="#2B333E"/>
  <g fill="none" stroke="#14A9F5" stroke-width="14" stroke-linecap="round">
    <ellipse cx="112" cy="74" rx="58" ry="20"/>
    <path d="M54 74v92c0 11 26 20 58 20"/>
    <path d="M170 74v34"/>
    <path d="M54 120c0 11 26 20 58 20"/>
    <circle cx="166" cy="166" r="38"/>
    <path d="M190 192l30 30"/>
  </g>
</svg>
)";

// QSaveFile writes to a temporary file and replaces the target only on commit. A short write or a
// failed commit leaves the old file as it was, and cancelWriting discards the partial data.
bool WriteFileAtomically(const QString &APath, const QByteArray &AData, QString *AError) {
  if (!QDir().mkpath(QFileInfo(APath).absolutePath())) {
    if (AError) *AError = QStringLiteral("Could not create the folder \"%1\"").arg(QFileInfo(APath).absolutePath());
    return false;
  }
  QSaveFile f(APath);
  if (!f.open(QIODevice::WriteOnly) || f.write(AData) != AData.size() || !f.commit()) {
    if (AError) *AError = QStringLiteral("Could not write \"%1\": %2").arg(APath, f.errorString());
    f.cancelWriting();
    return false;
  }
  return true;
}

// The variable counts only when it is set and absolute. For example, an unset XDG_DATA_HOME gives
// the home folder plus "/.local/share".
QString HomeOr(const char *AVar, const QString &AFallback) {
  const QString v = qEnvironmentVariable(AVar);
  // The base directory specification: a relative path is invalid and ignored.
  if (!v.isEmpty() && QDir::isAbsolutePath(v)) return v;
  return QDir::homePath() + AFallback;
}

bool IsSectionLine(const QString &ATrimmed) { return ATrimmed.startsWith(QLatin1Char('[')); }

}  // namespace

// Works in two passes. The first escapes the characters reserved inside a quoted Exec argument
// with a backslash and doubles '%'. The second applies the desktop file's general string escaping,
// which doubles each backslash. For example, a$b becomes a\$b and then "a\\$b", and /x/50%/p
// becomes "/x/50%%/p".
QString DesktopExecArgument(const QString &AArg) {
  QString quoted;
  quoted.reserve(AArg.size() + 8);
  for (const QChar c : AArg) {
    if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
      quoted += QLatin1Char('\\');
    else if (c == QLatin1Char('%'))
      quoted += QLatin1Char('%');
    quoted += c;
  }
  QString out = QStringLiteral("\"");
  for (const QChar c : quoted) {
    if (c == QLatin1Char('\\'))
      out += QStringLiteral("\\\\");
    else if (c == QLatin1Char('\n'))
      out += QStringLiteral("\\n");
    else if (c == QLatin1Char('\t'))
      out += QStringLiteral("\\t");
    else if (c == QLatin1Char('\r'))
      out += QStringLiteral("\\r");
    else
      out += c;
  }
  out += QLatin1Char('"');
  return out;
}

// "%f" in Exec makes the desktop hand the opened file's path to the program.
QString SqlDesktopEntry(const QString &AProgram) {
  QStringList l;
  l << QStringLiteral("[Desktop Entry]") << QStringLiteral("Type=Application")
    << QStringLiteral("Name=%1").arg(QString::fromLatin1(kProductName)) << QStringLiteral("GenericName=SQL Client")
    << QStringLiteral("Comment=Browse databases of many kinds, write and run SQL, work with the results")
    << QStringLiteral("Exec=%1 %f").arg(DesktopExecArgument(AProgram))
    << QStringLiteral("Icon=%1").arg(QString::fromLatin1(kIconName)) << QStringLiteral("Terminal=false")
    << QStringLiteral("Categories=Development;Database;")
    << QStringLiteral("MimeType=%1;").arg(QString::fromLatin1(kSqlMimeType));
  return l.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// The trailing empty item that a final newline produces is dropped, so it does not count as a
// line; the result always ends with exactly one newline. With empty contents, the result is the
// [Default Applications] section with its key line, a blank line, then [Added Associations] with
// the same key line.
QString SetDefaultApplication(const QString &AContents, const QString &AMimeType, const QString &ADesktopId) {
  QStringList lines;
  if (!AContents.isEmpty()) lines = AContents.split(QLatin1Char('\n'));
  const bool endedWithBreak = AContents.endsWith(QLatin1Char('\n'));
  if (endedWithBreak) lines.removeLast();
  const QString key = AMimeType + QLatin1Char('=');

  // Sets the key inside ASection: with AKeepOthers the id goes to the front of the existing list,
  // otherwise the value becomes the id alone.
  auto apply = [&](const QString &ASection, bool AKeepOthers) {
    int start = -1;
    for (int i = 0; i < lines.size(); ++i)
      if (lines.at(i).trimmed() == ASection) {
        start = i;
        break;
      }
    if (start < 0) {
      if (!lines.isEmpty() && !lines.last().trimmed().isEmpty()) lines.append(QString());
      lines.append(ASection);
      lines.append(key + ADesktopId + QLatin1Char(';'));
      return;
    }
    int end = start + 1;
    while (end < lines.size() && !IsSectionLine(lines.at(end).trimmed())) ++end;
    for (int i = start + 1; i < end; ++i) {
      const QString t = lines.at(i).trimmed();
      // Only a line with '=' right after the MIME type matches, so a key that merely starts with
      // the same letters is left alone.
      if (!t.startsWith(AMimeType)) continue;
      const QString rest = t.mid(AMimeType.size()).trimmed();
      if (!rest.startsWith(QLatin1Char('='))) continue;
      QStringList ids;
      ids << ADesktopId;
      // In [Added Associations] the id moves to the front and any earlier copy of it is dropped,
      // so "a;b;" with id b becomes "b;a;".
      if (AKeepOthers)
        for (const QString &id : rest.mid(1).split(QLatin1Char(';'), Qt::SkipEmptyParts))
          if (id.trimmed() != ADesktopId) ids << id.trimmed();
      lines[i] = key + ids.join(QLatin1Char(';')) + QLatin1Char(';');
      return;
    }
    // After the section's last non-empty line.
    int at = end;
    while (at > start + 1 && lines.at(at - 1).trimmed().isEmpty()) --at;
    lines.insert(at, key + ADesktopId + QLatin1Char(';'));
  };
  // The default is replaced outright, while the added associations keep the other handlers.
  apply(QStringLiteral("[Default Applications]"), false);
  apply(QStringLiteral("[Added Associations]"), true);
  return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

TAssociationPlaces TAssociationPlaces::FromEnvironment() {
  return {HomeOr("XDG_DATA_HOME", QStringLiteral("/.local/share")),
          HomeOr("XDG_CONFIG_HOME", QStringLiteral("/.config"))};
}

QByteArray ProgramIconSvg() {
  const QString rel = QStringLiteral("icons/hicolor/scalable/apps/%1.svg").arg(QString::fromLatin1(kIconName));
  // The icon is looked up first in the share folder beside the program, then in each standard data
  // location. A file is used only if it contains "<svg"; otherwise the built-in picture is used.
  QStringList candidates{ProgramFolder() + QStringLiteral("/../share/") + rel};
  for (const QString &d : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
    candidates << d + QLatin1Char('/') + rel;
  for (const QString &c : candidates) {
    QFile f(c);
    if (f.open(QIODevice::ReadOnly)) {
      const QByteArray data = f.readAll();
      if (data.contains("<svg")) return data;
    }
  }
  return QByteArray(kBuiltInIcon);
}

bool RegisterSqlAssociation(const QString &AProgram, const TAssociationPlaces &APlaces, QString *AError) {
  // Both folders are needed, since the entry and icon go under the data home and the list goes
  // under the config home.
  if (APlaces.dataHome.isEmpty() || APlaces.configHome.isEmpty()) {
    if (AError) *AError = QStringLiteral("No data or configuration folder is known for this user");
    return false;
  }
  const QString apps = APlaces.dataHome + QStringLiteral("/applications");
  const QString entryPath = apps + QLatin1Char('/') + QString::fromLatin1(kDesktopFileName);
  if (!WriteFileAtomically(entryPath, SqlDesktopEntry(AProgram).toUtf8(), AError)) return false;

  const QString iconPath = APlaces.dataHome + QStringLiteral("/icons/hicolor/scalable/apps/%1.svg")
                                                  .arg(QString::fromLatin1(kIconName));
  const QByteArray icon = ProgramIconSvg();
  QFile existingIcon(iconPath);
  // The icon is rewritten only when the stored file differs or cannot be read.
  const bool iconCurrent = existingIcon.open(QIODevice::ReadOnly) && existingIcon.readAll() == icon;
  existingIcon.close();
  if (!iconCurrent && !WriteFileAtomically(iconPath, icon, AError)) return false;

  const QString listPath = APlaces.configHome + QStringLiteral("/mimeapps.list");
  QString old;
  QFile listFile(listPath);
  // A missing list starts empty, but an existing list that cannot be read stops the registration,
  // so it is never overwritten blindly.
  if (listFile.exists()) {
    if (!listFile.open(QIODevice::ReadOnly)) {
      if (AError) *AError = QStringLiteral("Could not read \"%1\": %2").arg(listPath, listFile.errorString());
      return false;
    }
    old = QString::fromUtf8(listFile.readAll());
    listFile.close();
  }
  const QString updated = SetDefaultApplication(old, QString::fromLatin1(kSqlMimeType),
                                                QString::fromLatin1(kDesktopFileName));
  // An unchanged list is not written again.
  if (updated != old && !WriteFileAtomically(listPath, updated.toUtf8(), AError)) return false;

  // The desktop's cache of MIME types per application; a missing tool is not a failure.
  const QString tool = QStandardPaths::findExecutable(QStringLiteral("update-desktop-database"));
  if (!tool.isEmpty()) {
    QProcess p;
    p.start(tool, {apps});
    // The tool gets 30000 ms, then is killed and given 1000 ms more to end. Its result does not
    // affect the return value.
    if (!p.waitForFinished(30000)) p.kill();
    p.waitForFinished(1000);
  }
  return true;
}

}  // namespace qrv
