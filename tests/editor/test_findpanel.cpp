/*
 * Drives a TFindPanel inside a shown host widget: its starting size and the details toggle, the
 * keys that request the next or previous match, the case-insensitive history of the find box, and
 * the resize handle on its left edge. The fixture owns the host, the host owns the panel through
 * its Qt parent, and every test reaches child widgets by object name, so renaming a child breaks
 * these tests.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <memory>

#include "editor/findpanel.h"
#include "testsupport.h"

using namespace qrv;

namespace {

class FindPanelTest : public ::testing::Test {
 protected:
  // The host must be shown and exposed before any keys or mouse events are sent. The panel is
  // placed at x 400 so that the drag cases have room to widen it to the left.
  void SetUp() override {
    host = std::make_unique<QWidget>();
    host->resize(900, 500);
    panel = new TFindPanel(host.get());
    host->show();
    panel->show();
    panel->move(400, 50);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
  }
  template <typename T>
  T *child(const char *name) const {
    // findChild returns null when no child of that type has the name.
    return panel->findChild<T *>(QLatin1StringView(name));
  }

  std::unique_ptr<QWidget> host;
  // Deleted by the host, which is its Qt parent.
  TFindPanel *panel = nullptr;
};

// Collapsed, the panel is 20 + 44 pixels high; showing the details adds 71, and a second click
// returns to the collapsed height.
TEST_F(FindPanelTest, StartsSmallAndDetailsGrowIt) {
  EXPECT_EQ(panel->objectName(), QStringLiteral("pnMemoCodeFind"));
  EXPECT_EQ(panel->width(), 321);
  EXPECT_EQ(panel->height(), 20 + 44);
  EXPECT_FALSE(panel->DetailsShown());
  EXPECT_TRUE(panel->Options().WrapAround);
  child<QToolButton>("sbFRDetails")->click();
  EXPECT_TRUE(panel->DetailsShown());
  EXPECT_EQ(panel->height(), 20 + 44 + 71);
  child<QToolButton>("sbFRDetails")->click();
  EXPECT_EQ(panel->height(), 20 + 44);
}

// Return and F3 in the find box's line edit each emit nextRequested once, and Shift+Return emits
// prevRequested.
TEST_F(FindPanelTest, EnterAndF3InFindBoxGoNextShiftGoesBack) {
  QSignalSpy next(panel, &TFindPanel::nextRequested), prev(panel, &TFindPanel::prevRequested);
  QLineEdit *box = child<QComboBox>("ceFind")->lineEdit();
  QTest::keyClick(box, Qt::Key_Return);
  QTest::keyClick(box, Qt::Key_F3);
  QTest::keyClick(box, Qt::Key_Return, Qt::ShiftModifier);
  EXPECT_EQ(next.count(), 2);
  EXPECT_EQ(prev.count(), 1);
}

// "ALPHA" matches "Alpha" when case is ignored, so it is not added. The older spelling keeps its
// place below "beta", which went on top when it was added.
TEST_F(FindPanelTest, HistoryIgnoresCaseAndPutsNewTextOnTop) {
  QComboBox *find = child<QComboBox>("ceFind");
  panel->AddFindHistory(QStringLiteral("Alpha"));
  panel->AddFindHistory(QStringLiteral("beta"));
  panel->AddFindHistory(QStringLiteral("ALPHA"));
  ASSERT_EQ(find->count(), 2);
  EXPECT_EQ(find->itemText(0), QStringLiteral("beta"));
  EXPECT_EQ(find->itemText(1), QStringLiteral("Alpha"));
}

// The handle is on the left edge. Moving it left by 30 widens the panel by 30 and moves its left
// edge by -30, so the right edge stays put. At the 200-pixel minimum, a move to the right changes
// neither the width nor the position.
struct DragCase {
  const char *name;
  int startWidth;
  int dx;          // pointer movement on the handle
  int width;       // afterwards
  int xShift;      // of the panel's left edge
};

void PrintTo(const DragCase &c, std::ostream *os) { *os << c.name; }

class FindPanelDragTest : public FindPanelTest, public ::testing::WithParamInterface<DragCase> {};

TEST_P(FindPanelDragTest, ResizeHandle) {
  const DragCase &c = GetParam();
  panel->resize(c.startWidth, panel->height());
  const int x0 = panel->x();
  QWidget *grip = child<QWidget>("splFRResize");
  const QPoint at(10, grip->height() / 2);
  QTest::mousePress(grip, Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseMove(grip, at + QPoint(c.dx, 0));
  QTest::mouseRelease(grip, Qt::LeftButton, Qt::NoModifier, at + QPoint(c.dx, 0));
  EXPECT_EQ(panel->width(), c.width);
  EXPECT_EQ(panel->x(), x0 + c.xShift);
}

INSTANTIATE_TEST_SUITE_P(Handle, FindPanelDragTest,
                         ::testing::Values(DragCase{"LeftWidens", 321, -30, 351, -30},
                                           DragCase{"RightNarrows", 321, 30, 291, 30},
                                           DragCase{"NoNarrowerThanTwoHundred", 200, 30, 200, 0}));

}  // namespace
