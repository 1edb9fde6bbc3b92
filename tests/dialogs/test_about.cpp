// The About window and the GUID command: the version line, the window's parts found by name, the
// home-page link going to the opener, and GUIDs in their 36-character form, random and on the clipboard.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTextBrowser>
#include <QUrl>

#include "core/apppaths.h"
#include "dialogs/about.h"
#include "dialogs/newguid.h"
#include "library/htmllabel.h"
#include "library/kxlinkopener.h"
#include "testsupport.h"

using namespace qrv;

namespace {

// Only digits and upper-case A to F pass, so a GUID written in lower case fails IsGuidText.
bool IsUpperHex(QChar c) { return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F')); }

// The 8-4-4-4-12 form: hyphens at 8, 13, 18, 23 and upper-case hexadecimal digits elsewhere.
::testing::AssertionResult IsGuidText(const QString &s) {
  // The length is checked first so that the loop below can index every position from 0 to 35
  // without going past the end; the failure message carries both the length and the text.
  if (s.size() != 36) return ::testing::AssertionFailure() << "length " << s.size() << " of " << s.toStdString();
  for (int i = 0; i < s.size(); ++i) {
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    // For example, in "12345678-9ABC-…" index 8 must be '-' and index 9 must be a hex digit; one
    // wrong character stops the scan and reports its index.
    if (hyphen ? s.at(i) != QLatin1Char('-') : !IsUpperHex(s.at(i)))
      return ::testing::AssertionFailure() << "character " << i << " of " << s.toStdString();
  }
  return ::testing::AssertionSuccess();
}

}  // namespace

// Fifty GUIDs are made, and each must have the right form, the right version and variant digits,
// and differ from all the others.
TEST(NewGuid, TextIsVersionFourUpperCaseWithoutBraces) {
  QSet<QString> seen;
  for (int i = 0; i < 50; ++i) {
    const QString g = NewGuidText();
    ASSERT_TRUE(IsGuidText(g));
    // Index 14 is the first character of the third group, just after the hyphen at 13.
    EXPECT_EQ(g.at(14), QLatin1Char('4')) << g.toStdString();  // version nibble
    // Index 19 opens the fourth group; its top two bits are 10, so the hex digit is 8, 9, A or B.
    EXPECT_TRUE(QStringLiteral("89AB").contains(g.at(19))) << g.toStdString();  // RFC variant
    seen.insert(g);
  }
  // The set drops duplicates, so a size of 50 means all 50 texts were distinct.
  EXPECT_EQ(seen.size(), 50) << "two calls gave the same GUID";
}

TEST(NewGuid, CommandPutsTheGuidOnTheClipboard) {
  // The clipboard is filled first so that the test shows the command replaced the text rather than
  // finding it already there.
  QGuiApplication::clipboard()->setText(QStringLiteral("before"));
  const QString first = CopyNewGuidToClipboard();
  ASSERT_TRUE(IsGuidText(first));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), first);
  const QString second = CopyNewGuidToClipboard();
  EXPECT_NE(first, second);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), second);
  EXPECT_FALSE(QGuiApplication::clipboard()->text().contains(QLatin1Char('{')));
}

TEST(About, VersionLineUsesMajorAndMinorNumbers) {
  const struct {
    const char *version;
    int build;
    const char *expected;
  } cases[] = {
      {"1.0.0.5", 5, "Version 1.0 (Build 5)"},
      {"2.13.4.0", 117, "Version 2.13 (Build 117)"},
      {"3.1", 0, "Version 3.1 (Build 0)"},
      {"7", 2, "Version 7 (Build 2)"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(AboutVersionLine(QString::fromLatin1(c.version), c.build), QString::fromLatin1(c.expected)) << c.version;
}

TEST(About, WindowShowsTitleVersionLinkAndLicences) {
  QUrl opened;
  // The opener is swapped for a lambda that records the URL and reports success, so clicking the
  // link starts no browser.
  SetKxUrlOpener([&opened](const QUrl &u) {
    opened = u;
    return true;
  });
  TfrmAbout dlg;
  dlg.show();
  auto *name = dlg.findChild<QLabel *>(QStringLiteral("lbAppName"));
  auto *version = dlg.findChild<QLabel *>(QStringLiteral("lbVersion"));
  auto *link = dlg.findChild<THtmlLabel *>(QStringLiteral("llHomepage"));
  auto *licences = dlg.findChild<QTextBrowser *>(QStringLiteral("memLicences"));
  auto *close = dlg.findChild<QPushButton *>(QStringLiteral("btClose"));
  // This is an assertion, so the test stops before any of the pointers below is dereferenced while
  // null.
  ASSERT_TRUE(name && version && link && licences && close);
  EXPECT_EQ(dlg.size(), QSize(500, 300));
  EXPECT_EQ(name->text(), ApplicationTitle());
  EXPECT_EQ(version->text(), AboutVersionLine(VersionText(), kBuildNumber));
  EXPECT_TRUE(link->DisplayText().startsWith(QStringLiteral("Home Page: ")));
  ASSERT_EQ(link->Links().size(), 1);
  // Emitting the signal with the link's own HRef acts out a click on the only link.
  emit link->OnLinkClick(link->Links().first().HRef);
  EXPECT_EQ(opened, QUrl(HomePageAddress()));
  for (const char *lib : {"Qt", "PCRE2", "SQLite", "libpq", "MariaDB", "Firebird", "unixODBC"})
    EXPECT_TRUE(licences->toPlainText().contains(QString::fromLatin1(lib))) << lib;
  EXPECT_TRUE(close->isDefault());
  close->click();
  EXPECT_FALSE(dlg.isVisible());
  // Closing with the Close button ends the dialog as Rejected, not Accepted.
  EXPECT_EQ(dlg.result(), QDialog::Rejected);
  // The opener is reset because the lambda holds a reference to the local variable opened, which
  // goes away when the test ends.
  SetKxUrlOpener({});
}
