/*
 * Checks that LoadSettings fills AppSettings from an IniFile and that SaveSettings writes every
 * field back, so a reload gives equal values. Missing or unparsable keys fall back to defaults,
 * and integers are clamped to their ranges. Tests use either an IniFile with no path or one on a
 * file in a QTemporaryDir, filled by setText or by SaveSettings, and then load it. The options
 * passed to SaveSettings decide whether TCRSHeight is written. A failed write shows in
 * SaveSettings' return value and an optional error string.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "core/settings.h"

using namespace qrv;

TEST(Settings, FirstStartDefaults) {
  IniFile ini;
  // An IniFile built with no arguments holds no keys, so every field checked below is the load
  // default.
  const AppSettings s = LoadSettings(ini, {2, 1080, true});
  EXPECT_TRUE(s.isMaximized);
  EXPECT_TRUE(s.boundsRect.isEmpty());
  EXPECT_TRUE(s.darkTheme);
  EXPECT_EQ(s.treeWidth, 300);
  EXPECT_EQ(s.tcrsHeight, 270);
  EXPECT_EQ(s.sqlFontSize, 14);
  EXPECT_EQ(s.sqlFontFamily, DefaultSqlFontFamily());
  EXPECT_EQ(s.connTO, 20);
  EXPECT_EQ(s.queryExecTO, 3600);
  EXPECT_TRUE(s.fsSkipAddInfo);
  EXPECT_TRUE(s.gridCopyWithHeaders);
  EXPECT_FALSE(s.gridCopyWithRowNum);
  EXPECT_EQ(s.completionListHeight, 200);
  EXPECT_EQ(s.completionListWidth, 360);
  EXPECT_TRUE(s.restoreConnsOnStart);
  EXPECT_FALSE(s.showSystemObjects);
  EXPECT_EQ(s.lastUpdateCheck, -1);
  EXPECT_TRUE(s.defaultDB.isEmpty());
}

TEST(Settings, RoundTripOfEveryKey) {
  QTemporaryDir d;
  // The recent-file entry must name a file that exists, because loading drops entries whose file
  // is gone.
  QFile keep(d.filePath("kept.sql"));
  ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
  keep.close();
  AppSettings s;
  s.boundsRect = EncodeBoundsRect(QRect(-8, 30, 1024, 700));
  s.isMaximized = false;
  s.defaultDB = "PostgreSQL > local > shop";
  s.treeWidth = 321;
  s.tcrsHeight = 222;
  s.fsSkipAddInfo = false;
  s.darkTheme = false;
  s.gridCopyWithHeaders = false;
  s.gridCopyWithRowNum = true;
  s.completionListHeight = 250;
  s.completionListWidth = 410;
  s.sqlFontFamily = "Noto Mono";
  s.sqlFontSize = 17;
  s.connTO = 1200;
  s.queryExecTO = 4294967;
  s.restoreConnsOnStart = false;
  s.showSystemObjects = true;
  s.recentFiles = {keep.fileName()};
  s.hiddenToolTips = {0, 1};
  IniFile ini(d.filePath("Settings.ini"));
  // Passing true makes SaveSettings write TCRSHeight, which this round trip needs; with false the
  // key is left out.
  ASSERT_TRUE(SaveSettings(ini, s, {true}));

  // A second IniFile on the same path reads what the save put on disk, not the object that was
  // saved.
  const IniFile again(d.filePath("Settings.ini"));
  // The stored form of the bounds rectangle is pinned character for character, so the format
  // written by EncodeBoundsRect cannot change unnoticed.
  EXPECT_EQ(again.readString("Options", "BoundsRect"), "F8FFFFFF1E000000F8030000DA020000");
  const AppSettings r = LoadSettings(again, {2, 1080, true});
  EXPECT_EQ(DecodeBoundsRect(r.boundsRect), QRect(-8, 30, 1024, 700));
  EXPECT_EQ(r.isMaximized, s.isMaximized);
  EXPECT_EQ(r.defaultDB, s.defaultDB);
  EXPECT_EQ(r.treeWidth, s.treeWidth);
  EXPECT_EQ(r.tcrsHeight, s.tcrsHeight);
  EXPECT_EQ(r.fsSkipAddInfo, s.fsSkipAddInfo);
  EXPECT_EQ(r.darkTheme, s.darkTheme);
  EXPECT_EQ(r.gridCopyWithHeaders, s.gridCopyWithHeaders);
  EXPECT_EQ(r.gridCopyWithRowNum, s.gridCopyWithRowNum);
  EXPECT_EQ(r.completionListHeight, s.completionListHeight);
  EXPECT_EQ(r.completionListWidth, s.completionListWidth);
  EXPECT_EQ(r.sqlFontFamily, s.sqlFontFamily);
  EXPECT_EQ(r.sqlFontSize, s.sqlFontSize);
  EXPECT_EQ(r.connTO, s.connTO);
  EXPECT_EQ(r.queryExecTO, s.queryExecTO);
  EXPECT_EQ(r.restoreConnsOnStart, s.restoreConnsOnStart);
  EXPECT_EQ(r.showSystemObjects, s.showSystemObjects);
  EXPECT_EQ(r.recentFiles, s.recentFiles);
  EXPECT_EQ(r.hiddenToolTips, s.hiddenToolTips);
}

TEST(Settings, TcrsHeightIsWrittenOnlyWhenAsked) {
  IniFile ini;
  AppSettings s;
  s.tcrsHeight = 99;
  // With the flag false, the field's value does not matter; the key is never written.
  SaveSettings(ini, s, {false});
  EXPECT_FALSE(ini.valueExists("Options", "TCRSHeight"));
}

TEST(Settings, BadValuesYieldDefaults) {
  IniFile ini;
  // Each Options value is malformed: a word for an integer, a non-boolean word, an empty value, a
  // bounds text far shorter than the encoded form, and a fraction for an integer.
  ini.setText(
      "[Options]\nTreeWidth=wide\nDarkTheme=yes\nConnTO=\nBoundsRect=ABC\nSQLFontSize=12.5\n"
      "[HiddenToolTips]\n-1=\nabc=\n2=\n1=\n");
  const AppSettings s = LoadSettings(ini, {2, 800, true});
  EXPECT_EQ(s.treeWidth, 300);
  EXPECT_TRUE(s.darkTheme);
  EXPECT_EQ(s.connTO, 20);
  EXPECT_TRUE(s.boundsRect.isEmpty());
  EXPECT_EQ(s.sqlFontSize, 14);
  // Of the HiddenToolTips keys -1, abc, 2 and 1, only 1 is kept, so negative, non-numeric and the
  // index 2 are all dropped.
  EXPECT_EQ(s.hiddenToolTips, QSet<int>{1});
}

// Integers beyond any sensible size are held to their range when loaded, at the nearer end; values
// inside the range load unchanged.
struct RangeCase {
  const char *key;
  const char *text;
  // A pointer to member lets one case table check a different int field of AppSettings in each
  // row, read back as s.*c.field.
  int AppSettings::*field;
  int expected;
};

class SettingsRanges : public ::testing::TestWithParam<RangeCase> {};

TEST_P(SettingsRanges, ClampedWhenLoaded) {
  const RangeCase &c = GetParam();
  IniFile ini;
  // Only the key under test is present, so every other field keeps its default.
  ini.setText(QString("[Options]\n%1=%2\n").arg(c.key, c.text));
  const AppSettings s = LoadSettings(ini, {2, 1080, true});
  EXPECT_EQ(s.*c.field, c.expected) << c.key << "=" << c.text;
}

// From the cases: the low end of TreeWidth is -3 and that of TCRSHeight is 0, ConnTO is held to
// 1..1200 and QueryExecTO to 1..4294967. So ConnTO=86400 loads as 1200 and ConnTO=0 loads as 1,
// while TreeWidth=250 loads unchanged.
INSTANTIATE_TEST_SUITE_P(
    Keys, SettingsRanges,
    ::testing::Values(RangeCase{"TreeWidth", "2147483647", &AppSettings::treeWidth, kTreeWidthRange.max},
                      RangeCase{"TreeWidth", "-2147483648", &AppSettings::treeWidth, -3},
                      RangeCase{"TreeWidth", "-3", &AppSettings::treeWidth, -3},
                      RangeCase{"TreeWidth", "250", &AppSettings::treeWidth, 250},
                      RangeCase{"TCRSHeight", "-50", &AppSettings::tcrsHeight, 0},
                      RangeCase{"TCRSHeight", "99999999", &AppSettings::tcrsHeight, kTcrsHeightRange.max},
                      RangeCase{"CompletionListHeight", "0", &AppSettings::completionListHeight, kCompletionListRange.min},
                      RangeCase{"CompletionListWidth", "1000000", &AppSettings::completionListWidth, kCompletionListRange.max},
                      RangeCase{"SQLFontSize", "0", &AppSettings::sqlFontSize, kSqlFontSizeRange.min},
                      RangeCase{"SQLFontSize", "5000", &AppSettings::sqlFontSize, kSqlFontSizeRange.max},
                      RangeCase{"ConnTO", "0", &AppSettings::connTO, 1},
                      RangeCase{"ConnTO", "-7", &AppSettings::connTO, 1},
                      RangeCase{"ConnTO", "86400", &AppSettings::connTO, 1200},
                      RangeCase{"ConnTO", "1200", &AppSettings::connTO, 1200},
                      RangeCase{"QueryExecTO", "0", &AppSettings::queryExecTO, 1},
                      RangeCase{"QueryExecTO", "2147483647", &AppSettings::queryExecTO, 4294967},
                      RangeCase{"QueryExecTO", "4294967", &AppSettings::queryExecTO, 4294967}));

TEST(Settings, RecentFilesSkipDuplicatesAndDeletedFilesWhichVanishOnSave) {
  QTemporaryDir d;
  const QString a = d.filePath("a.sql"), gone = d.filePath("gone.sql");
  QFile f(a);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  IniFile ini(d.filePath("Settings.ini"));
  // Entries 1 and 3 name the same existing file and entry 2 names a file never created, so only
  // one entry survives loading.
  ini.setText(QString("[RecentFiles]\n1=%1\n2=%2\n3=%1\n").arg(a, gone));
  const AppSettings s = LoadSettings(ini);
  EXPECT_EQ(s.recentFiles, QStringList{a});
  ASSERT_TRUE(SaveSettings(ini, s));
  // Saving rewrites the section from the loaded list, so the surviving file is numbered 1 and the
  // dropped entries are gone from disk.
  EXPECT_EQ(IniFile(d.filePath("Settings.ini")).sectionValues("RecentFiles"), QStringList{"1=" + a});
}

TEST(Settings, SaveReportsAnUnwritableFile) {
  // No folder can be created under /proc, so the write must fail.
  IniFile ini("/proc/qrv/none/Settings.ini");
  QString err;
  EXPECT_FALSE(SaveSettings(ini, AppSettings{}, {}, &err));
  EXPECT_FALSE(err.isEmpty());
}
