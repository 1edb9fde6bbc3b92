// The splash window: its theme read from Settings.ini, the version line as the About window shows it and
// as the build's project version gives it, and the progress strip's painting.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QRegularExpression>

#include "core/apppaths.h"
#include "core/splash.h"
#include "core/theme.h"
#include "dialogs/about.h"
#include "support/testsupport.h"

using namespace qrv;

namespace {

// Writes the bytes as the whole Settings.ini of the temporary config home, creating the settings
// folder first so that the open can succeed. A failing ASSERT here ends only this helper, not the
// calling test.
void WriteSettings(const qrvtest::TempConfigHome &AHome, const QByteArray &AContent) {
  QDir().mkpath(AHome.settingsDir());
  QFile f(AHome.settingsDir() + QStringLiteral("Settings.ini"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(AContent);
}

// Renders the widget with grab and reads one pixel, so colors are checked as they are painted
// rather than as they are set.
QColor ColorAt(QWidget *AWidget, int AX, int AY) { return AWidget->grab().toImage().pixelColor(AX, AY); }

}  // namespace

TEST(Splash, ThemeComesFromTheSettingsFile) {
  struct Case {
    const char *name;
    QByteArray settings;  // empty: no settings file
    bool dark;
  };
  const Case cases[] = {
      {"no settings file: dark", QByteArray(), true},
      {"dark theme", "[Options]\r\nDarkTheme=1\r\n", true},
      {"light theme", "[Options]\r\nDarkTheme=0\r\n", false},
      {"unreadable value: dark", "[Options]\r\nDarkTheme=maybe\r\n", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    qrvtest::TempConfigHome home;
    // An empty case writes nothing, so the first case really has no Settings.ini. An unreadable
    // DarkTheme value gives the same dark result as a missing file.
    if (!c.settings.isEmpty()) WriteSettings(home, c.settings);
    // The settings file must be in place before the splash is built, since its theme is checked
    // right after construction.
    TfrmLogo logo;
    EXPECT_EQ(logo.isDark(), c.dark);
    EXPECT_EQ(logo.size(), QSize(470, 270));
    EXPECT_TRUE(logo.windowFlags() & Qt::FramelessWindowHint);
    const QColor bg = c.dark ? QColor::fromRgba(0xFF2B333E) : QColor(Qt::white);
    EXPECT_EQ(ColorAt(&logo, 30, 200), bg);
    // Outside the client rectangle the background shows too; its outline is dark gray.
    EXPECT_EQ(ColorAt(&logo, 5, 5), bg);
    // Ten pixels in from the left edge falls on the outline, while (5,5) lies outside the client
    // rectangle.
    EXPECT_EQ(ColorAt(&logo, 10, 100), QColor(Qt::darkGray));
    auto *dark = logo.findChild<QWidget *>(QStringLiteral("imgLogoDark"));
    auto *light = logo.findChild<QWidget *>(QStringLiteral("imgLogoLight"));
    ASSERT_NE(dark, nullptr);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(dark->isVisibleTo(&logo), c.dark);
    EXPECT_EQ(light->isVisibleTo(&logo), !c.dark);
    auto *version = logo.findChild<QLabel *>(QStringLiteral("lbVersion"));
    ASSERT_NE(version, nullptr);
    // The theme's text color is only part of the label's style sheet, so it is looked for within
    // the sheet instead of comparing the whole text.
    EXPECT_TRUE(version->styleSheet().contains(c.dark ? QStringLiteral("#ffffff") : QStringLiteral("#3f454b")))
        << version->styleSheet().toStdString();
    auto *url = logo.findChild<QLabel *>(QStringLiteral("lbURL"));
    ASSERT_NE(url, nullptr);
    EXPECT_TRUE(url->text().contains(ProductWebAddress()));
    EXPECT_TRUE(url->text().contains(QStringLiteral("#14A9F5")));
  }
}

TEST(Splash, VersionLineIsTheAboutWindowsOneFromTheProjectVersion) {
  struct Case {
    const char *version;
    int build;
    const char *line;
  };
  const Case cases[] = {
      {"1.0.0.5", 5, "Version 1.0 (Build 5)"},
      {"2.13.4.77", 77, "Version 2.13 (Build 77)"},
      {"3", 1, "Version 3 (Build 1)"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(SplashVersionLine(QString::fromLatin1(c.version), c.build), QString::fromLatin1(c.line)) << c.version;
    EXPECT_EQ(SplashVersionLine(QString::fromLatin1(c.version), c.build),
              AboutVersionLine(QString::fromLatin1(c.version), c.build));
  }

  // The program's version text is the project version the build declares, and its last number the build.
  QFile cmake(qrvtest::SourceDir() + QStringLiteral("/CMakeLists.txt"));
  ASSERT_TRUE(cmake.open(QIODevice::ReadOnly));
  const QRegularExpression re(QStringLiteral("project\\(\\s*Quorvane\\s+VERSION\\s+([0-9.]+)"));
  const QRegularExpressionMatch m = re.match(QString::fromUtf8(cmake.readAll()));
  ASSERT_TRUE(m.hasMatch());
  EXPECT_EQ(VersionText(), m.captured(1));
  EXPECT_EQ(QString::number(kBuildNumber), m.captured(1).section(QLatin1Char('.'), -1));

  qrvtest::TempConfigHome home;
  TfrmLogo logo;
  auto *version = logo.findChild<QLabel *>(QStringLiteral("lbVersion"));
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->text(), AboutVersionLine(VersionText(), kBuildNumber));
  // The label keeps only two version parts, so the full version text cannot appear in it as long
  // as the declared version has more than two parts.
  EXPECT_FALSE(version->text().contains(VersionText()));
}

TEST(Splash, ProgressStripFillsItsShareOfTheWidth) {
  struct Case {
    int progress, width, filled;
  };
  // FilledWidth scales the percentage to the width, drops the fraction and clamps the result to
  // 0..width. So 33 of 448 is 147.84, giving 147; 99 of 7 is 6.93, giving 6; -5 gives 0; and 150
  // gives all 448.
  const Case cases[] = {{0, 448, 0},     {-5, 448, 0},    {1, 448, 4},     {33, 448, 147},
                        {50, 448, 224},  {100, 448, 448}, {150, 448, 448}, {99, 7, 6}};
  for (const Case &c : cases)
    EXPECT_EQ(TSplashProgressStrip::FilledWidth(c.progress, c.width), c.filled) << c.progress << " of " << c.width;

  for (const QByteArray &settings : {QByteArray("[Options]\nDarkTheme=1\n"), QByteArray("[Options]\nDarkTheme=0\n")}) {
    qrvtest::TempConfigHome home;
    WriteSettings(home, settings);
    TfrmLogo logo;
    const QColor bg = logo.isDark() ? QColor::fromRgba(0xFF2B333E) : QColor(Qt::white);
    auto *strip = logo.findChild<QWidget *>(QStringLiteral("pbPB"));
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->height(), 4);
    // Along the bottom of the client rectangle, inside its outline.
    EXPECT_EQ(strip->geometry().bottom(), 270 - 10 - 2);
    EXPECT_GE(strip->width(), 440);

    const int w = strip->width();
    for (int progress : {0, 25, 100, 180}) {
      // 180 is past 100, so the painted strip is clamped to the full width while progress() still
      // reports 180.
      logo.SetProgress(progress);
      EXPECT_EQ(logo.progress(), progress);
      const QImage img = strip->grab().toImage();
      const int filled = TSplashProgressStrip::FilledWidth(progress, w);
      // Row 2 lies within the 4-pixel strip. The last filled column must show the link color and
      // the first unfilled one the background.
      if (filled > 0) { EXPECT_EQ(img.pixelColor(filled - 1, 2), QColor::fromRgba(kLinkColor)) << progress; }
      if (filled < w) { EXPECT_EQ(img.pixelColor(filled, 2), bg) << progress; }
      EXPECT_EQ(img.pixelColor(w - 1, 0), filled >= w ? QColor::fromRgba(kLinkColor) : bg) << progress;
    }
  }
}
