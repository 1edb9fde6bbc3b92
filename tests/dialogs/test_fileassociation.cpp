// The .sql association in temporary XDG folders: the Exec key survives the Desktop Entry unescaping for
// program paths with spaces, quotes, dollars and percent signs; mimeapps.list keeps every other line and
// a second run changes nothing; the system's own tools accept the result when they are installed.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "dialogs/fileassociation.h"
#include "testsupport.h"

using namespace qrv;

namespace {

// The reading side of the Desktop Entry rules, written from the rules and not from our writer: the
// string escapes first, then the quoting of one argument; %% gives %.
QString UnescapeExecArgument(const QString &AValue, bool *AOk) {
  // The first pass undoes the string escapes: \s, \n, \t and \r become their characters, any other
  // escaped character stands for itself, and a lone final backslash is kept as it is.
  QString s;
  for (int i = 0; i < AValue.size(); ++i) {
    const QChar c = AValue.at(i);
    if (c == QLatin1Char('\\') && i + 1 < AValue.size()) {
      const QChar n = AValue.at(++i);
      s += n == QLatin1Char('n') ? QChar('\n') : n == QLatin1Char('t') ? QChar('\t') : n == QLatin1Char('r') ? QChar('\r') : n == QLatin1Char('s') ? QChar(' ') : n;
    } else {
      s += c;
    }
  }
  *AOk = false;
  // ok stays false unless the whole argument parses; it must be wrapped in double quotes.
  if (s.size() < 2 || !s.startsWith(QLatin1Char('"')) || !s.endsWith(QLatin1Char('"'))) return QString();
  QString arg;
  // The second pass works inside the quotes. For example, the file text "/a\\"b" becomes "/a\"b"
  // after the first pass and /a"b after this one.
  for (int i = 1; i < s.size() - 1; ++i) {
    QChar c = s.at(i);
    if (c == QLatin1Char('\\')) {
      // A backslash just before the closing quote has nothing left to escape.
      if (i + 1 >= s.size() - 1) return QString();
      c = s.at(++i);
      // Inside quotes only ", `, $ and backslash may follow a backslash.
      if (!QStringLiteral("\"`$\\").contains(c)) return QString();
    } else if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$')) {
      return QString();  // must have been escaped
    } else if (c == QLatin1Char('%')) {
      // A single % would start a field code, so it must be doubled; %% gives one %.
      if (i + 1 >= s.size() - 1 || s.at(i + 1) != QLatin1Char('%')) return QString();
      ++i;
    }
    arg += c;
  }
  *AOk = true;
  return arg;
}

QString ReadAll(const QString &APath) {
  QFile f(APath);
  // A file that cannot be read gives "<missing>", which none of the expected texts equals.
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<missing>");
}

void WriteAll(const QString &APath, const QByteArray &AData) {
  // Parent folders are made first; the same call is used to put a plain file where a folder is
  // expected.
  QDir().mkpath(QFileInfo(APath).absolutePath());
  QFile f(APath);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(AData);
}

QString ExecValue(const QString &AEntry) {
  for (const QString &l : AEntry.split(QLatin1Char('\n')))
    if (l.startsWith(QStringLiteral("Exec="))) return l.mid(5);
  return QString();
}

// Each path tests one rule: spaces, quotes, the shell characters $ and `, percent signs including
// %f and %u, backslashes, tab and line break, and non-ASCII letters.
const QString kPaths[] = {
    QStringLiteral("/usr/bin/quorvane"),
    QStringLiteral("/opt/My Apps/quorvane"),
    QStringLiteral("/tmp/a \"quoted\" dir/quorvane"),
    QStringLiteral("/tmp/$HOME/`id`/quorvane"),
    QStringLiteral("/tmp/100%/%f %u/quorvane"),
    QStringLiteral("/tmp/back\\slash\\\\two/quorvane"),
    QStringLiteral("/tmp/tab\there/line\nbreak/quorvane"),
    QStringLiteral("/tmp/Ümlaut ünd 漢字/quorvane"),
};

}  // namespace

TEST(FileAssociation, ExecArgumentGivesBackTheProgramPath) {
  for (const QString &path : kPaths) {
    const QString exec = ExecValue(SqlDesktopEntry(path));
    // The program argument is followed by the %f field code; chopped(3) removes " %f".
    ASSERT_TRUE(exec.endsWith(QStringLiteral(" %f"))) << exec.toStdString();
    const QString arg = exec.chopped(3);
    EXPECT_FALSE(arg.contains(QLatin1Char('\n'))) << "a raw line break ends the key";
    bool ok = false;
    EXPECT_EQ(UnescapeExecArgument(arg, &ok), path) << arg.toStdString();
    EXPECT_TRUE(ok) << arg.toStdString();
  }
}

// These are C++ literals. The path /a\b becomes "/a\\\\b" in the file: the quoting doubles the
// backslash, and the string escaping doubles it again.
TEST(FileAssociation, ExecArgumentExactForms) {
  const struct {
    QString in, out;
  } cases[] = {
      {QStringLiteral("/usr/bin/q"), QStringLiteral("\"/usr/bin/q\"")},
      {QStringLiteral("/a b/q"), QStringLiteral("\"/a b/q\"")},
      {QStringLiteral("/a\"b"), QStringLiteral("\"/a\\\\\"b\"")},   // \\" in the file
      {QStringLiteral("/a$b"), QStringLiteral("\"/a\\\\$b\"")},
      {QStringLiteral("/a%b"), QStringLiteral("\"/a%%b\"")},
      {QStringLiteral("/a\\b"), QStringLiteral("\"/a\\\\\\\\b\"")},  // four backslashes
  };
  for (const auto &c : cases) EXPECT_EQ(DesktopExecArgument(c.in), c.out) << c.in.toStdString();
}

TEST(FileAssociation, MimeAppsListKeepsOtherLinesAndIsIdempotent) {
  const QString id = QStringLiteral("quorvane.desktop");
  const QString mime = QStringLiteral("application/sql");
  const struct {
    const char *name;
    QString in, out;
  } cases[] = {
      {"empty file", QString(),
       QStringLiteral("[Default Applications]\napplication/sql=quorvane.desktop;\n\n"
                      "[Added Associations]\napplication/sql=quorvane.desktop;\n")},
      {"other sections and keys",
       QStringLiteral("# mine\n[Default Applications]\ntext/plain=gedit.desktop;\n\n[Removed Associations]\n"
                      "image/png=gimp.desktop;\n"),
       QStringLiteral("# mine\n[Default Applications]\ntext/plain=gedit.desktop;\napplication/sql=quorvane.desktop;\n\n"
                      "[Removed Associations]\nimage/png=gimp.desktop;\n\n"
                      "[Added Associations]\napplication/sql=quorvane.desktop;\n")},
      {"another default and added list",
       QStringLiteral("[Added Associations]\napplication/sql=other.desktop;\ntext/x-c=vim.desktop;\n"
                      "[Default Applications]\napplication/sql=other.desktop;\ntext/x-sql=other.desktop;\n"),
       QStringLiteral("[Added Associations]\napplication/sql=quorvane.desktop;other.desktop;\ntext/x-c=vim.desktop;\n"
                      "[Default Applications]\napplication/sql=quorvane.desktop;\ntext/x-sql=other.desktop;\n")},
      {"no final line break, similar key",
       QStringLiteral("[Default Applications]\napplication/sqlx=a.desktop;"),
       QStringLiteral("[Default Applications]\napplication/sqlx=a.desktop;\napplication/sql=quorvane.desktop;\n\n"
                      "[Added Associations]\napplication/sql=quorvane.desktop;\n")},
  };
  for (const auto &c : cases) {
    // The cases show the rules: the id becomes the default and is added to Added Associations;
    // missing sections are added at the end after a blank line; an existing added list gets the id
    // at the front; a similar key such as application/sqlx is left alone; and a missing final line
    // break is added.
    const QString once = SetDefaultApplication(c.in, mime, id);
    EXPECT_EQ(once, c.out) << c.name;
    // Feeding the result back must give the same text, so repeated runs never stack entries.
    EXPECT_EQ(SetDefaultApplication(once, mime, id), once) << c.name << ": a second run changed the list";
  }
}

class AssociationInTempHomes : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // Both homes are inside the temporary folder, so nothing is written to the user's real
    // folders.
    places.dataHome = dir.path() + QStringLiteral("/data");
    places.configHome = dir.path() + QStringLiteral("/config");
  }
  QString EntryPath() const { return places.dataHome + QStringLiteral("/applications/quorvane.desktop"); }
  QString ListPath() const { return places.configHome + QStringLiteral("/mimeapps.list"); }
  QProcessEnvironment Env() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), places.dataHome);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), places.configHome);
    // The system-wide folders point at a path that does not exist, so installed entries and lists
    // cannot change what the tools report.
    env.insert(QStringLiteral("XDG_DATA_DIRS"), dir.path() + QStringLiteral("/none"));
    env.insert(QStringLiteral("XDG_CONFIG_DIRS"), dir.path() + QStringLiteral("/none"));
    // The desktop variables are removed so that the tools take their generic path.
    env.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
    env.remove(QStringLiteral("DESKTOP_SESSION"));
    return env;
  }
  QString Run(const QString &AProgram, const QStringList &AArgs, int *ARc) const {
    QProcess p;
    p.setProcessEnvironment(Env());
    p.start(AProgram, AArgs);
    p.waitForFinished(60000);
    *ARc = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
  }
  QTemporaryDir dir;
  TAssociationPlaces places;
};

TEST_F(AssociationInTempHomes, WritesEntryIconAndDefaultKeepingTheUsersList) {
  const QString before = QStringLiteral("[Default Applications]\ntext/html=firefox.desktop;\n# keep me\n");
  WriteAll(ListPath(), before.toUtf8());
  // A space, quotes, a dollar and a percent sign in one path.
  const QString program = QStringLiteral("/opt/odd \"dir\" $x 50%/quorvane");
  QString error;
  ASSERT_TRUE(RegisterSqlAssociation(program, places, &error)) << error.toStdString();

  const QString entry = ReadAll(EntryPath());
  EXPECT_TRUE(entry.contains(QStringLiteral("\nMimeType=application/sql;\n")));
  bool ok = false;
  EXPECT_EQ(UnescapeExecArgument(ExecValue(entry).chopped(3), &ok), program);
  EXPECT_TRUE(ok);
  // The icon goes into the user's hicolor scalable apps folder.
  EXPECT_TRUE(ReadAll(places.dataHome + QStringLiteral("/icons/hicolor/scalable/apps/quorvane.svg")).contains(QStringLiteral("<svg")));
  const QString list = ReadAll(ListPath());
  // Every non-empty line of the user's list, the comment included, must still be there.
  for (const QString &line : before.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
    EXPECT_TRUE(list.contains(line)) << line.toStdString();
  EXPECT_TRUE(list.contains(QStringLiteral("application/sql=quorvane.desktop;")));

  // A second run leaves every file as it was.
  const QString entry1 = entry, list1 = list;
  ASSERT_TRUE(RegisterSqlAssociation(program, places, &error)) << error.toStdString();
  EXPECT_EQ(ReadAll(EntryPath()), entry1);
  EXPECT_EQ(ReadAll(ListPath()), list1);
  // Hidden files are listed too, so a dot-named leftover would make the count more than the one
  // mimeapps.list.
  EXPECT_TRUE(QDir(places.configHome).entryList(QDir::Files | QDir::Hidden).size() == 1)
      << "a temporary file was left: " << QDir(places.configHome).entryList(QDir::Files | QDir::Hidden).join(',').toStdString();

  // The system tools are used only when installed; without them this part is skipped.
  const QString validate = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
  if (!validate.isEmpty()) {
    int rc = 0;
    const QString out = Run(validate, {EntryPath()}, &rc);
    EXPECT_EQ(rc, 0) << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("error"))) << out.toStdString();
  }
  const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
  if (!xdgMime.isEmpty()) {
    int rc = 0;
    const QString out = Run(xdgMime, {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("application/sql")}, &rc);
    EXPECT_EQ(rc, 0) << out.toStdString();
    EXPECT_EQ(out, QStringLiteral("quorvane.desktop"));
  }
}

TEST_F(AssociationInTempHomes, FailureGivesTheReasonAndLeavesTheListIntact) {
  // A configuration folder that is a plain file cannot hold mimeapps.list.
  WriteAll(places.configHome, "not a folder");
  QString error;
  EXPECT_FALSE(RegisterSqlAssociation(QStringLiteral("/usr/bin/quorvane"), places, &error));
  EXPECT_FALSE(error.isEmpty());
  // The file standing in the folder's place is left as it was.
  EXPECT_EQ(ReadAll(places.configHome), QStringLiteral("not a folder"));

  // An applications folder that is a plain file: nothing gets further than the entry.
  TAssociationPlaces other{dir.path() + QStringLiteral("/d2"), dir.path() + QStringLiteral("/c2")};
  WriteAll(other.dataHome + QStringLiteral("/applications"), "x");
  error.clear();
  EXPECT_FALSE(RegisterSqlAssociation(QStringLiteral("/usr/bin/quorvane"), other, &error));
  EXPECT_TRUE(error.contains(QStringLiteral("applications"))) << error.toStdString();
  // Since the entry could not be written, the list was never created: the entry is written before
  // the list.
  EXPECT_FALSE(QFile::exists(other.configHome + QStringLiteral("/mimeapps.list")));
}
