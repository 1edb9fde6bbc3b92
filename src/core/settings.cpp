/*
 * Converts between the INI sections and an AppSettings value. LoadSettings reads each key with a
 * default and holds the sized numbers to their ranges; SaveSettings writes them back and then
 * flushes the file. Window bounds travel as 16 bytes of four little-endian 32-bit integers through
 * EncodeBoundsRect and DecodeBoundsRect. Recent files and hidden tool tips live in their own
 * sections, which are erased and rewritten on each save. TimeoutMs turns seconds into milliseconds
 * under a limit.
 */
#include "core/settings.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QtEndian>
#include <algorithm>

namespace qrv {

// Built once at static initialization and shared by every read and write of the options section.
static const QString kOpt = QString::fromLatin1(kOptionsSection);

QString DefaultSqlFontFamily() { return QStringLiteral("DejaVu Sans Mono"); }

QString DefaultUpdateBaseUrl() { return QStringLiteral("https://www.quorvane.com/"); }

int PrimaryScreenHeight() {
  // Screens are only asked of a GUI application; otherwise, or with no primary screen, 1024 is
  // used.
  if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
    if (QScreen *s = QGuiApplication::primaryScreen()) return s->geometry().height();
  return 1024;
}

QByteArray EncodeBoundsRect(const QRect &r) {
  QByteArray b(16, '\0');
  // Right and bottom are stored as x + width and y + height, one past the edge: QRect(10, 20, 300,
  // 200) gives 10, 20, 310, 220, which DecodeBoundsRect turns back into width 300 and height 200.
  const qint32 v[4] = {qint32(r.left()), qint32(r.top()), qint32(r.x() + r.width()), qint32(r.y() + r.height())};
  for (int i = 0; i < 4; ++i) qToLittleEndian<qint32>(v[i], b.data() + 4 * i);
  return b;
}

QRect DecodeBoundsRect(const QByteArray &b) {
  // Shorter data gives a null QRect; bytes past the sixteenth are ignored.
  if (b.size() < 16) return QRect();
  qint32 v[4];
  for (int i = 0; i < 4; ++i) v[i] = qFromLittleEndian<qint32>(b.constData() + 4 * i);
  return QRect(v[0], v[1], v[2] - v[0], v[3] - v[1]);
}

AppSettings LoadSettings(const IniFile &ini, const SettingsLoadOptions &opt) {
  AppSettings s;
  auto str = [&](const char *k, const QString &d) { return ini.readString(kOpt, QString::fromLatin1(k), d); };
  auto num = [&](const char *k, int d) { return ini.readInteger(kOpt, QString::fromLatin1(k), d); };
  // Read in 64 bits so that a number too large for an int is held to the range too, not replaced.
  auto ranged = [&](const char *k, int d, SettingRange r) {
    return int(std::clamp<qint64>(ini.readInt64(kOpt, QString::fromLatin1(k), d), r.min, r.max));
  };
  auto flag = [&](const char *k, bool d) { return ini.readBool(kOpt, QString::fromLatin1(k), d); };

  s.boundsRect = ini.readBinary(kOpt, QStringLiteral("BoundsRect"));
  // Any other size is dropped, so damaged bytes leave the bounds empty instead of being decoded.
  if (s.boundsRect.size() != 16) s.boundsRect.clear();
  s.isMaximized = flag("IsMaximized", true);
  s.defaultDB = str("DefaultDB", QString());
  s.treeWidth = ranged("TreeWidth", 300, kTreeWidthRange);
  // A negative screenHeight option means the primary screen is asked.
  const int screenH = opt.screenHeight >= 0 ? opt.screenHeight : PrimaryScreenHeight();
  // The default follows the screen: 1024 pixels high gives 256, after which the range applies.
  s.tcrsHeight = ranged("TCRSHeight", screenH / 4, kTcrsHeightRange);
  s.fsSkipAddInfo = flag("FSSkipAddInfo", true);
  s.darkTheme = flag("DarkTheme", true);
  s.gridCopyWithHeaders = flag("GridCopyWithHeaders", true);
  s.gridCopyWithRowNum = flag("GridCopyWithRowNum", false);
  s.completionListHeight = ranged("CompletionListHeight", 200, kCompletionListRange);
  s.completionListWidth = ranged("CompletionListWidth", 360, kCompletionListRange);
  s.sqlFontFamily = str("SQLFontFamily", DefaultSqlFontFamily());
  s.sqlFontSize = ranged("SQLFontSize", 14, kSqlFontSizeRange);
  s.connTO = ranged("ConnTO", 20, kConnTORange);
  s.queryExecTO = ranged("QueryExecTO", 3600, kQueryExecTORange);
  s.restoreConnsOnStart = flag("RestoreConnsOnStart", true);
  s.showSystemObjects = flag("ShowSystemObjects", false);
  s.lastUpdateCheck = num("LastUpdateCheck", -1);
  s.checkForUpdates = flag("CheckForUpdates", true);
  s.updateBaseUrl = str("UpdateBaseUrl", QString()).trimmed();
  if (s.updateBaseUrl.isEmpty()) s.updateBaseUrl = DefaultUpdateBaseUrl();

  // Only the part after the first "=" is used, and a line without "=" is taken whole; empty and
  // repeated paths are skipped, so the first place is kept.
  for (const QString &line : ini.sectionValues(QString::fromLatin1(kRecentFilesSection))) {
    const qsizetype eq = line.indexOf(u'=');
    const QString path = eq >= 0 ? line.mid(eq + 1) : line;
    if (path.isEmpty() || s.recentFiles.contains(path)) continue;
    // A file that no longer exists is dropped only when the caller asks for it.
    if (opt.dropMissingRecentFiles && !QFileInfo::exists(path)) continue;
    s.recentFiles.append(path);
  }
  // Only the keys matter: each must be an index from 0 to toolTipCount - 1, and other keys and all
  // values are ignored.
  for (const QString &key : ini.sectionKeys(QString::fromLatin1(kHiddenToolTipsSection))) {
    bool ok = false;
    const int i = key.trimmed().toInt(&ok);
    if (ok && i >= 0 && i < opt.toolTipCount) s.hiddenToolTips.insert(i);
  }
  return s;
}

static void writeSettingKeys(IniFile &ini, const AppSettings &s, const SettingsSaveOptions &opt);

// Returns whether updateFile succeeded; on an exception, the flush result is ignored and the
// exception is passed on.
bool SaveSettings(IniFile &ini, const AppSettings &s, const SettingsSaveOptions &opt, QString *error) {
  // The flush runs even when writing a key throws (for example out of memory).
  try {
    writeSettingKeys(ini, s, opt);
  } catch (...) {
    ini.updateFile(error);
    throw;
  }
  return ini.updateFile(error);
}

static void writeSettingKeys(IniFile &ini, const AppSettings &s, const SettingsSaveOptions &opt) {
  auto setStr = [&](const char *k, const QString &v) { ini.writeString(kOpt, QString::fromLatin1(k), v); };
  auto setNum = [&](const char *k, qint64 v) { ini.writeInteger(kOpt, QString::fromLatin1(k), v); };
  auto setFlag = [&](const char *k, bool v) { ini.writeBool(kOpt, QString::fromLatin1(k), v); };

  // Bounds of any other size are not written, so the file keeps the bounds it had.
  if (s.boundsRect.size() == 16) ini.writeBinary(kOpt, QStringLiteral("BoundsRect"), s.boundsRect);
  setFlag("IsMaximized", s.isMaximized);
  setStr("DefaultDB", s.defaultDB);
  setNum("TreeWidth", s.treeWidth);
  // Without this option the stored TCRSHeight is left as it is.
  if (opt.writeTcrsHeight) setNum("TCRSHeight", s.tcrsHeight);
  setFlag("FSSkipAddInfo", s.fsSkipAddInfo);
  setFlag("DarkTheme", s.darkTheme);
  setFlag("GridCopyWithHeaders", s.gridCopyWithHeaders);
  setFlag("GridCopyWithRowNum", s.gridCopyWithRowNum);
  setNum("CompletionListHeight", s.completionListHeight);
  setNum("CompletionListWidth", s.completionListWidth);
  // An empty font family or update URL is written as its default, so neither is stored empty.
  setStr("SQLFontFamily", s.sqlFontFamily.isEmpty() ? DefaultSqlFontFamily() : s.sqlFontFamily);
  setNum("SQLFontSize", s.sqlFontSize);
  setNum("ConnTO", s.connTO);
  setNum("QueryExecTO", s.queryExecTO);
  setFlag("RestoreConnsOnStart", s.restoreConnsOnStart);
  setFlag("ShowSystemObjects", s.showSystemObjects);
  setFlag("CheckForUpdates", s.checkForUpdates);
  setStr("UpdateBaseUrl", s.updateBaseUrl.isEmpty() ? DefaultUpdateBaseUrl() : s.updateBaseUrl);

  // Erasing first removes entries beyond the current list; the files are then written as keys 1,
  // 2, ... in list order.
  ini.eraseSection(QString::fromLatin1(kRecentFilesSection));
  for (int i = 0; i < s.recentFiles.size(); ++i)
    ini.writeString(QString::fromLatin1(kRecentFilesSection), QString::number(i + 1), s.recentFiles[i]);
  ini.eraseSection(QString::fromLatin1(kHiddenToolTipsSection));
  QList<int> hidden(s.hiddenToolTips.begin(), s.hiddenToolTips.end());
  // Sorted so that every save lists the indices in ascending order, whatever order the set holds
  // them in.
  std::sort(hidden.begin(), hidden.end());
  for (int i : hidden) ini.writeString(QString::fromLatin1(kHiddenToolTipsSection), QString::number(i), QString());
}

qint64 TimeoutMs(qint64 ASeconds, qint64 ALimitMs) {
  // Zero or negative seconds or limit give 0, read as no timeout by the callers of this helper.
  if (ASeconds <= 0 || ALimitMs <= 0) return 0;
  // Clamp the seconds first, so the product cannot overflow even for the largest 64-bit input.
  const qint64 limitSeconds = ALimitMs / 1000 + 1;
  // Example: 20 seconds under a 3600000 ms limit gives 20000; the largest 64-bit seconds under a
  // 5000 ms limit is cut to 6 seconds, 6000 ms, then held to 5000.
  return qMin<qint64>(qMin(ASeconds, limitSeconds) * 1000, ALimitMs);
}

}  // namespace qrv
