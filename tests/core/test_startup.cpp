/*
 * Drives the data module's start against a throwaway program folder and config home. StartupTest
 * copies the build's delivered files into its own folder, points the program folder there and
 * collects every platform error message. Each start() builds a new TDM, so repeated calls act as
 * later program starts on the files the earlier ones left. The tests check how the delivered files
 * reach the settings folder, which missing or broken files are reported, recreated or end the
 * start, and the tree and demo database afterwards. Separate tests cover the settings-folder
 * error, command-line parsing and the real program's exit code.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <sqlite3.h>

#include "core/apppaths.h"
#include "core/datamodule.h"
#include "core/programbody.h"
#include "tree/treestore.h"
#include "testsupport.h"

using namespace qrv;

namespace {

const QStringList kDelivered = {"qrv.db", "Keywords.ini", "Functions.ini", "Drivers.ini", "Connections.ini",
                                "QuorvaneDemo.db"};

// A copy of the program folder's delivered files in a folder of the test's own.
class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(prog.isValid());
    for (const QString &f : kDelivered)
      ASSERT_TRUE(QFile::copy(qrvtest::BinDir() + "/" + f, prog.filePath(f))) << f.toStdString();
    SetProgramFolderForTesting(prog.path());
    // Every message the start would show is appended to messages, so the tests can count and
    // compare them.
    SetPlatformErrorHook([this](const QString &m) { messages.append(m); });
  }
  void TearDown() override {
    // Both globals are reset so that later tests see the normal program folder and no hook.
    SetPlatformErrorHook(nullptr);
    SetProgramFolderForTesting(QString());
  }
  bool start(QString *failure = nullptr) {
    TDM dm;
    return dm.DataModuleCreate(failure);
  }
  qrvtest::TempConfigHome home;
  QTemporaryDir prog;
  QStringList messages;
};

}  // namespace

TEST_F(StartupTest, FirstStartMovesDeliveredFilesAndSecondStartFindsThemInPlace) {
  // The first start moves the files: each one is now in the settings folder and no longer in the
  // program folder.
  ASSERT_TRUE(start());
  for (const QString &f : kDelivered) {
    EXPECT_TRUE(QFile::exists(home.settingsDir() + f)) << f.toStdString();
    EXPECT_FALSE(QFile::exists(prog.filePath(f))) << f.toStdString() << " still in the program folder";
  }
  EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
  // The second start finds the moved files in place and raises no message.
  ASSERT_TRUE(start());
  EXPECT_TRUE(messages.isEmpty());
  EXPECT_EQ(SettingsDir(), home.settingsDir());
  EXPECT_EQ(ErrorLogPath(), home.settingsDir() + "qrv_error.log");
}

TEST_F(StartupTest, InstalledProgramFolderKeepsItsDeliveredFiles) {
  // The installed folder is shared by every user: the first start of each copies, nothing is taken away.
  const QString source = prog.filePath("Keywords.ini");
  const QString target = home.settingsDir() + "Keywords.ini";
  ASSERT_TRUE(QDir().mkpath(home.settingsDir()));
  // With keepSource true the file is copied instead of moved, so the source stays for the next
  // user.
  ASSERT_TRUE(EnsureUserFile(target, source, QString(), false, /*keepSource=*/true));
  EXPECT_TRUE(QFile::exists(source)) << "the delivered file left the installed folder";
  ASSERT_TRUE(QFile::exists(target));
  QFile a(source), b(target);
  ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
  EXPECT_EQ(a.readAll(), b.readAll());
  EXPECT_TRUE(QFileInfo(target).permissions() & QFileDevice::WriteOwner) << "the user's copy must be writable";
}

TEST_F(StartupTest, DeletedKeywordsIsReportedOnceAndRecreatedEmpty) {
  ASSERT_TRUE(start());
  // Keywords.ini already left the program folder on the first start, so after this removal there
  // is no copy to bring back.
  ASSERT_TRUE(QFile::remove(home.settingsDir() + "Keywords.ini"));
  ASSERT_TRUE(start());
  ASSERT_EQ(messages.size(), 1);
  EXPECT_EQ(messages[0], QString("File \"%1\" not found. Syntax highlight will not be supported.")
                             .arg(home.settingsDir() + "Keywords.ini"));
  // The recreated file is empty. The third start finds it and reports nothing, so the message
  // count stays at one.
  EXPECT_EQ(QFileInfo(home.settingsDir() + "Keywords.ini").size(), 0);
  ASSERT_TRUE(start());
  EXPECT_EQ(messages.size(), 1);
}

TEST_F(StartupTest, MissingDefinitionFilesAreCreatedSilently) {
  // Unlike Keywords.ini, missing driver and connection definitions are created without a message.
  QFile::remove(prog.filePath("Drivers.ini"));
  QFile::remove(prog.filePath("Connections.ini"));
  ASSERT_TRUE(start());
  EXPECT_TRUE(messages.isEmpty());
  EXPECT_TRUE(QFile::exists(home.settingsDir() + "Drivers.ini"));
  EXPECT_TRUE(QFile::exists(home.settingsDir() + "Connections.ini"));
}

TEST_F(StartupTest, MissingLocalDatabaseEndsTheStart) {
  QFile::remove(prog.filePath("qrv.db"));
  QString failure;
  EXPECT_FALSE(start(&failure));
  ASSERT_EQ(messages.size(), 1);
  EXPECT_EQ(messages[0], QString("File \"%1\" not found. Please reinstall the application.").arg(home.settingsDir() + "qrv.db"));
  EXPECT_FALSE(QFile::exists(home.settingsDir() + "qrv.db")) << "no empty database may be created";
}

TEST_F(StartupTest, CorruptLocalDatabaseEndsTheStartWithTheMessage) {
  QFile f(prog.filePath("qrv.db"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  // 4096 bytes of one letter are not a database, so the file reaches the settings folder and the
  // connection to it then fails.
  f.write(QByteArray(4096, 'x'));
  f.close();
  EXPECT_FALSE(start());
  ASSERT_EQ(messages.size(), 1);
  // Only the first line with the path and the closing advice are checked; the text between them is
  // not.
  EXPECT_TRUE(messages[0].startsWith(QString("Could not connect to the internal database \"%1\".\n").arg(home.settingsDir() + "qrv.db")))
      << messages[0].toStdString();
  EXPECT_TRUE(messages[0].endsWith("\nPlease reinstall the application"));
}

TEST_F(StartupTest, TreeVisibilityIsResetToTheStartState) {
  ASSERT_TRUE(start());
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open((home.settingsDir() + "qrv.db").toUtf8().constData(), &db), SQLITE_OK);
  const char *rows =
      "INSERT INTO Tree VALUES ('SQLite','SQLite',0,0,0,0,''),('c','SQLite > c',0,1,1,0,''),"
      "('d','SQLite > c > d',0,2,2,1,''),('s','SQLite > c > d > s',1,3,3,1,'');";
  ASSERT_EQ(sqlite3_exec(db, rows, nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  ASSERT_TRUE(start());
  ASSERT_EQ(sqlite3_open((home.settingsDir() + "qrv.db").toUtf8().constData(), &db), SQLITE_OK);
  sqlite3_stmt *st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT Level, Visible, Expanded FROM Tree ORDER BY Level", -1, &st, nullptr), SQLITE_OK);
  // Indexed by level: levels 0 and 1 come back visible and expanded, level 2 visible but
  // collapsed, and level 3 hidden and collapsed.
  const int expected[4][2] = {{1, 1}, {1, 1}, {1, 0}, {0, 0}};
  int n = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    const int level = sqlite3_column_int(st, 0);
    // Deeper rows are skipped so that level stays a valid index into expected.
    if (level > 3) continue;
    EXPECT_EQ(sqlite3_column_int(st, 1), expected[level][0]) << "level " << level;
    EXPECT_EQ(sqlite3_column_int(st, 2), expected[level][1]) << "level " << level;
    ++n;
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  // At least the four inserted rows must be seen; any rows the start adds at these levels are held
  // to the same flags.
  EXPECT_GE(n, 4);
}

TEST_F(StartupTest, DefinedConnectionsGetTheirTreeRowsAndTheDemoDatabaseOpens) {
  ASSERT_TRUE(start());
  TDM dm;
  ASSERT_TRUE(dm.DataModuleCreate());
  ASSERT_TRUE(dm.FTreeStore);
  EXPECT_TRUE(dm.FTreeStore->FindTreeId("sqlite"));
  EXPECT_TRUE(dm.FTreeStore->FindTreeId("SQLite > Demo"));
  // The demo's relative database path is taken from the settings directory.
  qrv::dal::DbError err;
  auto conn = dm.FDManager.openConnection("Demo", QString(), &err);
  ASSERT_TRUE(conn) << err.message.toStdString();
  auto cur = conn->execute("SELECT COUNT(*) FROM order_totals", &err);
  ASSERT_TRUE(cur) << err.message.toStdString();
  qrv::dal::RowSet rows(cur->fields());
  // The single COUNT(*) row comes back, and its first column holds the count from the delivered
  // demo database.
  ASSERT_EQ(cur->fetch(rows, -1, &err), 1);
  EXPECT_EQ(rows.intValue(0, 0), 2000);
}

TEST_F(StartupTest, ProgramFolderThatForbidsRemovalGetsCopies) {
  // An immutable folder keeps even root from moving files out of it.
  if (QProcess::execute("chattr", {"+i", prog.path()}) != 0) GTEST_SKIP() << "chattr +i is not available on this file system";
  const bool ok = start();
  // The flag is cleared before any assertion, because a failed ASSERT would return early and leave
  // a folder that QTemporaryDir cannot delete.
  QProcess::execute("chattr", {"-i", prog.path()});
  ASSERT_TRUE(ok);
  for (const QString &f : kDelivered) {
    EXPECT_TRUE(QFile::exists(home.settingsDir() + f)) << f.toStdString();
    // With removal forbidden, the start falls back to copying, so every file exists in both
    // folders.
    EXPECT_TRUE(QFile::exists(prog.filePath(f))) << f.toStdString() << " left in place";
  }
  EXPECT_TRUE(messages.isEmpty());
}

TEST(SettingsDir, UnwritableRootRaisesTheError) {
  // No folder can be created under /proc, so building the settings path must fail.
  qputenv("XDG_CONFIG_HOME", "/proc/qrv-no-such-dir");
  try {
    GetSettingsDir("Quorvane 64bit");
    ADD_FAILURE() << "no error raised";
  } catch (const SettingsDirError &e) {
    EXPECT_EQ(e.message, "Could not create settings directory \"/proc/qrv-no-such-dir/Quorvane 64bit/\"");
  }
  // The checks above are non-fatal, so control reaches this line and clears the variable for later
  // tests.
  qunsetenv("XDG_CONFIG_HOME");
}

struct ArgsCase {
  QStringList args;
  bool scriptMode;
  bool consoleRun;
  bool hasStartupFile;
};

TEST(ProgramBody, CommandLineForms) {
  QTemporaryDir d;
  const QString file = d.filePath("a.sql");
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  // The script option is matched regardless of case, and a console run needs the tree path after
  // the script file. Only an existing regular file becomes the startup file.
  const ArgsCase cases[] = {
      {{"q"}, false, false, false},
      {{"q", file}, false, false, true},
      {{"q", "-scriptfile", "s.sql", "A > b > c"}, true, true, false},
      {{"q", "-SCRIPTFILE", "s.sql"}, true, false, false},
      {{"q", "/no/such/file.sql"}, false, false, false},
      {{"q", d.path()}, false, false, false},  // a folder is not a file
  };
  for (const ArgsCase &c : cases) {
    const StartupArgs a = ParseStartupArgs(c.args);
    EXPECT_EQ(a.scriptMode, c.scriptMode) << c.args.join(' ').toStdString();
    EXPECT_EQ(a.consoleRun, c.consoleRun) << c.args.join(' ').toStdString();
    EXPECT_EQ(!a.startupFile.isEmpty(), c.hasStartupFile) << c.args.join(' ').toStdString();
  }
}

TEST(ProgramBody, CorruptLocalDatabaseEndsTheProgramWithAnErrorCode) {
  qrvtest::TempConfigHome home;
  // The unreadable qrv.db sits directly in the settings folder, where the child program will look
  // for its local database.
  QDir().mkpath(home.settingsDir());
  QFile f(home.settingsDir() + "qrv.db");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QByteArray(2048, 'z'));
  f.close();
  // A copy of the program, so that the delivered files of the build stay where they are.
  QTemporaryDir prog;
  ASSERT_TRUE(QFile::copy(qrvtest::BinDir() + "/quorvane", prog.filePath("quorvane")));
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_CONFIG_HOME", home.root());
  // The child gets the temporary config home and the offscreen platform, so it needs no display.
  env.insert("QT_QPA_PLATFORM", "offscreen");
  p.setProcessEnvironment(env);
  p.start(prog.filePath("quorvane"), {});
  p.closeWriteChannel();
  // The program has up to 30 seconds to fail and exit.
  ASSERT_TRUE(p.waitForFinished(30000));
  EXPECT_NE(p.exitCode(), 0);
  EXPECT_TRUE(p.readAllStandardError().contains("Could not connect to the internal database"));
}
