// The font dialog: the family list sorted and without duplicates, the fallbacks for families this system
// lacks, the preselected size, the search box, each family drawn in its own font, and OK and Cancel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "dialogs/fontdialog.h"
#include "testsupport.h"

using namespace qrv;

// Both duplicate pairs keep the spelling that comes first in the input ("Alpha" over "ALPHA",
// "beta" over "Beta"), the empty name is dropped, and the rest come back in alphabetical order.
TEST(FontDialog, FamiliesSortedIgnoringCaseWithoutDuplicates) {
  EXPECT_EQ(SortedFontFamilies({"zeta", "Alpha", "beta", "ALPHA", "", "Beta", "gamma"}),
            QStringList({"Alpha", "beta", "gamma", "zeta"}));
}

// The cases trace the fallback order. First the wanted family, matched without case and returned
// in the list's own spelling. Then "Courier New". Then the given fixed family, also matched
// without case, so "dejavu sans mono" comes back as listed. Then the first family. An empty list
// gives an empty name. The empty wish lands on the fixed family here because this list has no
// "Courier New".
TEST(FontDialog, MissingFamiliesFallBack) {
  // The fixed family is passed in, so these cases do not depend on the fonts installed.
  const QString fixed = QStringLiteral("DejaVu Sans Mono");
  const struct {
    const char *name;
    QStringList families;
    QString wanted, expected;
  } cases[] = {
      {"present, other case", {"consolas", "Courier New", "DejaVu Sans Mono"}, "Consolas", "consolas"},
      {"missing: Courier New", {"Courier New", "DejaVu Sans Mono"}, "Consolas", "Courier New"},
      {"missing, no Courier New: fixed font", {"Arial", "dejavu sans mono"}, "Consolas", "dejavu sans mono"},
      {"no fixed font either: first", {"Arial", "Noto Sans"}, "Consolas", "Arial"},
      {"empty wish", {"Arial", "DejaVu Sans Mono"}, "", "DejaVu Sans Mono"},
      {"no families", {}, "Consolas", ""},
  };
  for (const auto &c : cases) EXPECT_EQ(ResolveFontFamily(c.families, c.wanted, fixed), c.expected) << c.name;
}

// "alpha mono" and "ALPHA MONO" are one family, so the five names give four rows. The system's
// fixed family is among them so the dialog can preselect it.
class FontDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixed = SystemFixedFontFamily();
    dlg = std::make_unique<TfrmFontDialog>(nullptr, QStringList{"Zeta Sans", "alpha mono", fixed, "Beta Serif", "ALPHA MONO"});
    search = dlg->findChild<QLineEdit *>(QStringLiteral("edFontSearch"));
    families = dlg->findChild<QListWidget *>(QStringLiteral("lbxFontFamily"));
    sizes = dlg->findChild<QListWidget *>(QStringLiteral("lbxSize"));
    ASSERT_TRUE(search && families && sizes);
  }
  // Filtering hides rows instead of removing them, so count() stays at four. Shown collects only
  // the visible texts, in list order.
  QStringList Shown() const {
    QStringList l;
    for (int i = 0; i < families->count(); ++i)
      if (!families->item(i)->isHidden()) l << families->item(i)->text();
    return l;
  }
  QString fixed;
  std::unique_ptr<TfrmFontDialog> dlg;
  QLineEdit *search = nullptr;
  QListWidget *families = nullptr, *sizes = nullptr;
};

TEST_F(FontDialogTest, OpensOnFixedFontAtFourteenWhenConsolasIsMissing) {
  EXPECT_EQ(dlg->SelectedFamily(), fixed);
  EXPECT_EQ(dlg->SelectedSize(), 14);
  EXPECT_EQ(sizes->currentItem()->text(), QStringLiteral("14"));
  EXPECT_EQ(sizes->count(), 22);
  dlg->SetInitialFont(QStringLiteral("BETA serif"), 27);  // 27 is not offered
  // The family is matched without case and reported in the list's spelling.
  EXPECT_EQ(dlg->SelectedFamily(), QStringLiteral("Beta Serif"));
  // With a size missing from the list, SelectedSize reads 0 rather than the requested 27.
  EXPECT_EQ(dlg->SelectedSize(), 0);
}

TEST_F(FontDialogTest, RowsUseTheirOwnFontAndOneHeight) {
  EXPECT_TRUE(families->uniformItemSizes());
  ASSERT_EQ(families->count(), 4);
  for (int i = 0; i < families->count(); ++i) {
    const QFont f = families->item(i)->data(Qt::FontRole).value<QFont>();
    EXPECT_EQ(f.family(), families->item(i)->text());
  }
}

TEST_F(FontDialogTest, SearchFiltersAndKeepsAVisibleSelection) {
  dlg->SetInitialFont(QStringLiteral("Zeta Sans"), 12);
  QTest::keyClicks(search, QStringLiteral("MONO"));
  QStringList expected{"alpha mono"};
  // Whether the fixed family passes the case-insensitive "MONO" filter depends on the machine. The
  // expectation is therefore built from its real name and sorted by the same function.
  if (fixed.contains(QStringLiteral("mono"), Qt::CaseInsensitive)) expected << fixed;
  expected = SortedFontFamilies(expected);
  EXPECT_EQ(Shown(), expected);
  // The preselected "Zeta Sans" is hidden by the filter, so the selection moves to the first
  // visible row.
  EXPECT_EQ(dlg->SelectedFamily(), expected.first());
  search->clear();
  EXPECT_EQ(Shown().size(), 4);
}

TEST_F(FontDialogTest, OkGivesTheChoiceAndCancelRejects) {
  // The handler runs once Execute's modal loop is spinning, since Execute blocks until a button
  // closes the dialog. The last rows are "Zeta Sans" and the largest size, 64.
  QTimer::singleShot(0, qApp, [this] {
    families->setCurrentRow(families->count() - 1);
    sizes->setCurrentRow(sizes->count() - 1);
    dlg->findChild<QPushButton *>(QStringLiteral("btOK"))->click();
  });
  EXPECT_TRUE(dlg->Execute(QStringLiteral("alpha mono"), 10));
  EXPECT_EQ(dlg->SelectedFamily(), QStringLiteral("Zeta Sans"));
  EXPECT_EQ(dlg->SelectedSize(), 64);
  // This runs at show time and checks that the second Execute selects its arguments again instead
  // of keeping the previous OK's choice.
  QTimer::singleShot(0, qApp, [this] {
    EXPECT_EQ(dlg->SelectedFamily(), QStringLiteral("alpha mono"));
    EXPECT_EQ(dlg->SelectedSize(), 10);
    dlg->findChild<QPushButton *>(QStringLiteral("btCancel"))->click();
  });
  EXPECT_FALSE(dlg->Execute(QStringLiteral("alpha mono"), 10));
}
