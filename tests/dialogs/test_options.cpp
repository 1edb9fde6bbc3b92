// The options dialog on a real main window offscreen: the time-out ranges and the 64-bit conversion,
// Save writing the controls into the settings and Cancel leaving them (and the controls) as they were,
// the live theme buttons, the SQL font through the font dialog, the pages, the association button, and
// the commands attached to the window.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <climits>
#include <memory>

#include "core/actions.h"
#include "core/mainwindow.h"
#include "core/settings.h"
#include "dialogs/dialogswiring.h"
#include "dialogs/fontdialog.h"
#include "dialogs/options.h"
#include "library/kxmessagedlg.h"
#include "testsupport.h"
#include "util/inifile.h"

using namespace qrv;

namespace {

// Looks a child up by object name. A missing one is recorded as a non-fatal failure that names it,
// and the null pointer is still returned.
template <class T>
T *Find(QWidget *AIn, const char *AName) {
  T *w = AIn->findChild<T *>(QString::fromLatin1(AName));
  EXPECT_NE(w, nullptr) << AName;
  return w;
}

// Each test writes its own Settings.ini with out-of-range time-outs and dark theme on, then builds
// the main window over it. The options dialog is built once, so every Run in a test reopens the
// same dialog object.
class OptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    QFile f(dir.path() + QStringLiteral("/Settings.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Values out of range are held to the range when loaded.
    f.write("[Options]\nQueryExecTO=99999999999\nConnTO=-99999999999\nShowSystemObjects=1\nDarkTheme=1\n");
    f.close();
    ini = std::make_unique<IniFile>(dir.path() + QStringLiteral("/Settings.ini"));
    win = std::make_unique<TfrmQRV>(ini.get());
    dlg = new TfrmOptions(win.get(), win.get());
  }
  // The window is destroyed before the IniFile it was given a raw pointer to.
  void TearDown() override {
    win.reset();
    ini.reset();
  }
  // Runs AAct when the dialog is up, then presses the named button; returns Execute's result.
  bool Run(std::function<void()> AAct, const char *AButton) {
    // Queued with zero delay, so the act and the click run inside Execute's modal loop while the
    // dialog is shown. In these tests Execute returns true for btSave and false for btCancel.
    QTimer::singleShot(0, qApp, [this, AAct, AButton] {
      AAct();
      Find<QPushButton>(dlg, AButton)->click();
    });
    return dlg->Execute();
  }
  QTemporaryDir dir;
  qrvtest::TempConfigHome home;
  std::unique_ptr<IniFile> ini;
  std::unique_ptr<TfrmQRV> win;
  TfrmOptions *dlg = nullptr;
};

}  // namespace

// TimeoutMs turns seconds into milliseconds held to [0, limit]. 4294967 s is 4294967000 ms: above
// INT_MAX (2147483647), but within a 4294967295 limit. 2147483 s gives 2147483000, which fits;
// 2147484 s goes over. LLONG_MAX / 10 seconds times 1000 would overflow qint64, so the expected
// INT_MAX shows the clamp is reached without that product.
TEST(Timeouts, MillisecondsInSixtyFourBitsHeldToTheLimit) {
  const struct {
    qint64 seconds, limit, expected;
  } cases[] = {
      {20, INT_MAX, 20000},
      {4294967, INT_MAX, INT_MAX},             // 4294967000 does not fit an int
      {2147483, INT_MAX, 2147483000},
      {2147484, INT_MAX, INT_MAX},
      {4294967, 4294967295LL, 4294967000LL},   // a driver that takes 32-bit unsigned milliseconds
      {LLONG_MAX / 10, INT_MAX, INT_MAX},      // no overflow before the clamp
      {0, INT_MAX, 0},
      {-5, INT_MAX, 0},
      {30, 0, 0},
  };
  for (const auto &c : cases) EXPECT_EQ(TimeoutMs(c.seconds, c.limit), c.expected) << c.seconds << " s, limit " << c.limit;
}

TEST_F(OptionsTest, RangesAndLoadedValuesHeldToThem) {
  auto *conn = Find<QSpinBox>(dlg, "sbConnTO");
  auto *query = Find<QSpinBox>(dlg, "sbQueryExecTO");
  EXPECT_EQ(conn->minimum(), 1);
  EXPECT_EQ(conn->maximum(), 1200);
  EXPECT_EQ(query->minimum(), 1);
  // 4294967 is the largest whole number of seconds whose milliseconds (4294967000) stay within
  // 4294967295.
  EXPECT_EQ(query->maximum(), 4294967);
  EXPECT_EQ(win->Settings().queryExecTO, 4294967);
  EXPECT_EQ(win->Settings().connTO, 1);
  // The controls show the clamped values, and cbRestoreConnsOnStart is hidden even while the
  // dialog is on screen.
  EXPECT_TRUE(Run([&] {
    EXPECT_EQ(query->value(), 4294967);
    EXPECT_EQ(conn->value(), 1);
    EXPECT_FALSE(Find<QCheckBox>(dlg, "cbRestoreConnsOnStart")->isVisible());
  }, "btSave"));
}

// Save copies the controls into the settings. Cancel makes Execute return false and leaves the
// settings at the saved values.
TEST_F(OptionsTest, SaveStoresAndCancelRestoresTheShownValues) {
  auto *conn = Find<QSpinBox>(dlg, "sbConnTO");
  auto *query = Find<QSpinBox>(dlg, "sbQueryExecTO");
  auto *sys = Find<QCheckBox>(dlg, "cbShowSystemObjects");
  EXPECT_TRUE(Run([&] {
    conn->setValue(45);
    query->setValue(120);
    sys->setChecked(false);
  }, "btSave"));
  EXPECT_EQ(win->Settings().connTO, 45);
  EXPECT_EQ(win->Settings().queryExecTO, 120);
  EXPECT_FALSE(win->Settings().showSystemObjects);

  EXPECT_FALSE(Run([&] {
    conn->setValue(900);
    query->setValue(7);
    sys->setChecked(true);
  }, "btCancel"));
  EXPECT_EQ(win->Settings().connTO, 45);
  EXPECT_EQ(win->Settings().queryExecTO, 120);
  EXPECT_FALSE(win->Settings().showSystemObjects);
  // The next opening shows the kept values, not the cancelled ones.
  EXPECT_TRUE(Run([&] {
    EXPECT_EQ(conn->value(), 45);
    EXPECT_EQ(query->value(), 120);
    EXPECT_FALSE(sys->isChecked());
  }, "btSave"));
}

// DarkTheme=1 in the file means btDark is pressed on opening. The two buttons act as an exclusive
// pair that changes the window's theme on each click, and clicking the pressed one keeps it
// pressed.
TEST_F(OptionsTest, ThemeButtonsActAtOnceAndStayAfterCancel) {
  auto *dark = Find<QPushButton>(dlg, "btDark");
  auto *light = Find<QPushButton>(dlg, "btLight");
  EXPECT_FALSE(Run([&] {
    EXPECT_TRUE(dark->isChecked());
    dark->click();  // already pressed: stays pressed, dark stays on
    EXPECT_TRUE(dark->isChecked());
    EXPECT_FALSE(light->isChecked());
    EXPECT_TRUE(win->IsDarkTheme());
    light->click();
    EXPECT_TRUE(light->isChecked());
    EXPECT_FALSE(dark->isChecked());
    EXPECT_FALSE(win->IsDarkTheme());
    light->click();
    EXPECT_TRUE(light->isChecked());
  }, "btCancel"));
  // Cancel does not undo a theme change: both the window and the application-wide state stay
  // light.
  EXPECT_FALSE(win->IsDarkTheme());
  EXPECT_FALSE(AppThemeIsDark());
}

TEST_F(OptionsTest, SqlFontComesFromTheFontDialogAndStaysAfterCancel) {
  auto *label = Find<QLabel>(dlg, "lbSQLFont");
  QFont seen;
  QObject::connect(dlg, &TfrmOptions::sqlFontChanged, [&seen](const QFont &f) { seen = f; });
  QString chosen;
  EXPECT_FALSE(Run([&] {
    // The font dialog's modal loop blocks inside the label click, so its handler is queued before
    // the click and runs inside that loop.
    QTimer::singleShot(0, qApp, [&] {
      auto *fd = dlg->findChild<TfrmFontDialog *>();
      ASSERT_NE(fd, nullptr);
      auto *sizes = Find<QListWidget>(fd, "lbxSize");
      sizes->setCurrentItem(sizes->findItems(QStringLiteral("17"), Qt::MatchExactly).first());
      chosen = fd->SelectedFamily();
      Find<QPushButton>(fd, "btOK")->click();
    });
    QTest::mouseClick(label, Qt::LeftButton);
  }, "btCancel"));
  ASSERT_FALSE(chosen.isEmpty());
  // The choice takes effect at once. The label, the settings and the sqlFontChanged signal all
  // carry it, though the options dialog was then cancelled.
  EXPECT_EQ(label->text(), chosen + QStringLiteral(" 17"));
  EXPECT_EQ(label->font().family(), chosen);
  EXPECT_EQ(label->font().pointSize(), 17);
  EXPECT_EQ(win->Settings().sqlFontFamily, chosen);
  EXPECT_EQ(win->Settings().sqlFontSize, 17);
  EXPECT_EQ(seen.pointSize(), 17);
}

TEST_F(OptionsTest, MenuShowsTheClickedPage) {
  auto *menu = Find<QListWidget>(dlg, "lbMenu");
  auto *tc = Find<QStackedWidget>(dlg, "TC");
  EXPECT_TRUE(Run([&] {
    EXPECT_EQ(tc->currentWidget()->objectName(), QStringLiteral("tiGeneral"));
    const char *pages[] = {"tiGeneral", "tiConnection", "tiAppearance"};
    for (int i : {2, 1, 0, 2}) {
      // Mouse events go to the list's viewport, at the centre of each row's rectangle. Row 2 is
      // visited twice to show switching back after other pages.
      QTest::mouseClick(menu->viewport(), Qt::LeftButton, {}, menu->visualItemRect(menu->item(i)).center());
      EXPECT_EQ(tc->currentWidget()->objectName(), QString::fromLatin1(pages[i]));
      EXPECT_EQ(dlg->CurrentPage(), i);
    }
  }, "btSave"));
}

TEST_F(OptionsTest, AssociateWritesTheEntryOrShowsTheReason) {
  QTemporaryDir homes;
  // The executable path holds a space. The desktop entry and the mime list are written under the
  // two given folders.
  dlg->SetAssociationTarget(QStringLiteral("/opt/q app/quorvane"),
                            {homes.path() + QStringLiteral("/data"), homes.path() + QStringLiteral("/config")});
  EXPECT_TRUE(Run([&] { Find<QPushButton>(dlg, "btAssociate")->click(); }, "btSave"));
  EXPECT_TRUE(QFile::exists(homes.path() + QStringLiteral("/data/applications/quorvane.desktop")));
  EXPECT_TRUE(QFile::exists(homes.path() + QStringLiteral("/config/mimeapps.list")));

  // A configuration folder that is a file: the message with the reason.
  QFile blocker(homes.path() + QStringLiteral("/blocked"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  // With a plain file as the configuration folder, nothing can be created under it.
  dlg->SetAssociationTarget(QStringLiteral("/usr/bin/quorvane"), {homes.path() + QStringLiteral("/data"), blocker.fileName()});
  QString message;
  EXPECT_TRUE(Run([&] {
    // The message box is answered from a handler queued before the click, since the click blocks
    // in the message box's modal loop.
    QTimer::singleShot(0, qApp, [&] {
      TfMessageDlg *m = TfMessageDlg::Instance();
      message = m->Message();
      m->findChild<QAbstractButton *>(QStringLiteral("btOK"))->click();
    });
    Find<QPushButton>(dlg, "btAssociate")->click();
  }, "btSave"));
  // Run still ends with true through btSave, so the failed association leaves the options dialog
  // open.
  EXPECT_TRUE(message.startsWith(QStringLiteral("Could not create file associations. Administrator privileges required")))
      << message.toStdString();
  EXPECT_TRUE(message.contains(blocker.fileName())) << message.toStdString();  // the reason
}

// AttachDialogs links the window's commands to the dialogs. UpdateAll refreshes their enabled
// state before it is checked.
TEST_F(OptionsTest, WindowCommandsReachTheDialogs) {
  AttachDialogs(*win);
  TActionList *al = win->AL();
  al->UpdateAll();
  EXPECT_TRUE(al->acOptions->isEnabled());
  EXPECT_EQ(al->acOptions->shortcut(), QKeySequence(Qt::Key_F12));
  QGuiApplication::clipboard()->clear();
  al->acNewGUID->trigger();
  const QString guid = QGuiApplication::clipboard()->text();
  // 36 is the length of a GUID written with hyphens and without braces.
  EXPECT_EQ(guid.size(), 36);
  EXPECT_EQ(guid, guid.toUpper());

  // Options through the command: Save writes Settings.ini.
  QTimer::singleShot(0, qApp, [this] {
    auto *d = win->findChild<TfrmOptions *>(QStringLiteral("frmOptions"));
    ASSERT_NE(d, nullptr);
    d->findChild<QSpinBox *>(QStringLiteral("sbConnTO"))->setValue(77);
    d->findChild<QPushButton *>(QStringLiteral("btSave"))->click();
  });
  delete dlg;  // the command makes its own
  dlg = nullptr;
  al->acOptions->trigger();
  // A fresh IniFile reads the file back, so the check sees what Save wrote to disk and not only
  // the settings held in memory.
  EXPECT_EQ(IniFile(dir.path() + QStringLiteral("/Settings.ini")).readInteger(QStringLiteral("Options"), QStringLiteral("ConnTO"), 0), 77);
  EXPECT_EQ(win->Settings().connTO, 77);

  QTimer::singleShot(0, qApp, [this] {
    auto *about = win->findChild<QDialog *>(QStringLiteral("frmAbout"));
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->isVisible());
    about->findChild<QPushButton *>(QStringLiteral("btClose"))->click();
  });
  al->acAbout->trigger();
  EXPECT_NE(win->findChild<QDialog *>(QStringLiteral("frmAbout")), nullptr);
}
