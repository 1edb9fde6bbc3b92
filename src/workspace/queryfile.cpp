/*
 * Names, finds and numbers the automatic "Query" and "Recovery" files of a directory, all through
 * IsNumberedName, and reads and writes query files. Reading decodes the bytes, keeps the first
 * line break the file uses and turns every break into "\n". Writing turns "\n" back into that
 * break before the atomic write.
 */
#include "workspace/queryfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "util/textfile.h"

namespace qrv {

// At least one digit must stand between the prefix and ".sql". "query012.SQL" gives 12; digits
// beyond int's range fail toInt and reject the name.
static bool IsNumberedName(const QString &AFileName, QLatin1String kPrefix, int *ANumber) {
  static const QLatin1String kExt(".sql");
  if (AFileName.size() <= kPrefix.size() + kExt.size()) return false;
  if (!AFileName.startsWith(kPrefix, Qt::CaseInsensitive) || !AFileName.endsWith(kExt, Qt::CaseInsensitive))
    return false;
  const QStringView digits = QStringView(AFileName).mid(kPrefix.size(), AFileName.size() - kPrefix.size() - kExt.size());
  for (QChar c : digits)
    if (c < u'0' || c > u'9') return false;
  bool ok = false;
  const int n = digits.toInt(&ok);
  if (!ok) return false;  // too many digits for a number
  if (ANumber) *ANumber = n;
  return true;
}

bool IsAutomaticQueryFileName(const QString &AFileName, int *ANumber) {
  return IsNumberedName(AFileName, QLatin1String("Query"), ANumber);
}

static QString WithDelimiter(const QString &ADir) {
  return ADir.endsWith(u'/') ? ADir : ADir + u'/';
}

QString AutomaticQueryFilePath(const QString &ADir, int ANumber) {
  return WithDelimiter(ADir) + QStringLiteral("Query%1.sql").arg(ANumber);
}

// Both patterns are listed because the filter is case-sensitive. Where the file system ignores
// case, one file can match both, and its repeated path is dropped below. Sorting the pairs orders
// by number first, so Query2 comes before Query10.
static QStringList NumberedFiles(const QString &ADir, QLatin1String APrefix) {
  QList<QPair<int, QString>> found;
  const QStringList names = QDir(ADir).entryList({QStringLiteral("*.sql"), QStringLiteral("*.SQL")},
                                                 QDir::Files | QDir::Hidden | QDir::CaseSensitive);
  for (const QString &name : names) {
    int n = 0;
    if (IsNumberedName(name, APrefix, &n)) found.append({n, WithDelimiter(ADir) + name});
  }
  std::sort(found.begin(), found.end());
  QStringList r;
  for (const auto &p : found)
    if (!r.contains(p.second)) r.append(p.second);
  return r;
}

QStringList AutomaticQueryFiles(const QString &ADir) { return NumberedFiles(ADir, QLatin1String("Query")); }

QStringList RecoveryFiles(const QString &ADir) { return NumberedFiles(ADir, QLatin1String("Recovery")); }

// Counts up from 1, so a gap left by a removed copy is reused.
QString NextFreeRecoveryFile(const QString &ADir) {
  int n = 1;
  while (QFileInfo::exists(WithDelimiter(ADir) + QStringLiteral("Recovery%1.sql").arg(n))) ++n;
  return WithDelimiter(ADir) + QStringLiteral("Recovery%1.sql").arg(n);
}

// Starts above the larger of AAtLeast and the highest existing number, then skips any path that
// exists. With Query1, Query3 and AAtLeast 2, n becomes 3 and the result is 4.
int NextFreeQueryNumber(const QString &ADir, int AAtLeast) {
  int n = std::max(AAtLeast, 0);
  for (const QString &f : AutomaticQueryFiles(ADir)) {
    int k = 0;
    if (IsAutomaticQueryFileName(QFileInfo(f).fileName(), &k)) n = std::max(n, k);
  }
  ++n;
  while (QFileInfo::exists(AutomaticQueryFilePath(ADir, n))) ++n;
  return n;
}

bool IsInDirectory(const QString &AFileName, const QString &ADir) {
  if (AFileName.isEmpty() || ADir.isEmpty()) return false;
  // Compares the file's cleaned absolute parent with the directory, so a file in a subdirectory
  // does not count.
  const QString dir = QDir::cleanPath(QFileInfo(AFileName).absolutePath());
  return dir.compare(QDir::cleanPath(QFileInfo(ADir).absoluteFilePath()), Qt::CaseInsensitive) == 0;
}

// CR LF and lone CR become LF in one pass over the text. (Replacing them with QString::replace works
// through the matches in small groups and moves the whole rest of a long text for each group, which
// for a file of many short lines costs far more than reading it.)
static void NormaliseLineBreaks(QString &AText) {
  // Writes at w never pass reads at r, so the change happens in place: "a\r\nb\rc" becomes
  // "a\nb\nc".
  const qsizetype n = AText.size();
  QChar *d = AText.data();
  qsizetype w = 0;
  for (qsizetype r = 0; r < n; ++r) {
    if (d[r] == u'\r') {
      d[w++] = u'\n';
      if (r + 1 < n && d[r + 1] == u'\n') ++r;
    } else {
      d[w++] = d[r];
    }
  }
  AText.truncate(w);
}

bool ReadQueryFile(const QString &AFileName, TQueryFileText &AResult, QString *AError) {
  QFile f(AFileName);
  if (!f.open(QIODevice::ReadOnly)) {
    if (AError) *AError = f.errorString();
    return false;
  }
  QString text = DecodeText(f.readAll());
  AResult.LineBreak = QStringLiteral("\n");
  // The kept break is the first one in the text: a "\r" before any "\n" means "\r\n" or "\r".
  // Mixed breaks further on still all become "\n", and text without "\r" is left untouched.
  const qsizetype i = text.indexOf(u'\n');
  const qsizetype j = text.indexOf(u'\r');
  if (j >= 0 && (i < 0 || j < i))
    AResult.LineBreak = (j + 1 < text.size() && text[j + 1] == u'\n') ? QStringLiteral("\r\n") : QStringLiteral("\r");
  if (j >= 0) NormaliseLineBreaks(text);
  AResult.Text = text;
  return true;
}

bool WriteQueryFile(const QString &AFileName, const QString &AText, const QString &ALineBreak, QString *AError) {
  if (ALineBreak.isEmpty() || ALineBreak == QLatin1String("\n")) return WriteTextFileAtomic(AFileName, AText, AError);
  // Built in one pass, for the same reason as above.
  QString text;
  // Each "\n" grows by the break's length minus one, so the buffer is sized once.
  text.reserve(AText.size() + AText.count(u'\n') * (ALineBreak.size() - 1));
  qsizetype from = 0;
  for (qsizetype at = AText.indexOf(u'\n'); at >= 0; at = AText.indexOf(u'\n', from)) {
    text.append(QStringView(AText).mid(from, at - from));
    text.append(ALineBreak);
    from = at + 1;
  }
  text.append(QStringView(AText).mid(from));
  return WriteTextFileAtomic(AFileName, text, AError);
}

}  // namespace qrv
