// The units the main window is wired from: window state, status-bar texts, recent files and the action
// context of a part of the window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "core/actioncontext.h"
#include "core/recentfiles.h"
#include "core/statusbartexts.h"
#include "core/windowstate.h"
#include "testsupport.h"

using namespace qrv;

// ---------------------------------------------------------------------------------------------------
// Window state

TEST(WindowState, StoredBoundsMaximisedFlagAndTreeWidth) {
  // "now" plays the window's current frame and "normal" its restored bounds. The cases show which
  // one StoreInto writes: the current frame only for a plain window, and the restored bounds
  // whenever the window is maximised or full screen.
  const QRect now(10, 20, 1920, 1040), normal(130, 90, 880, 540);
  struct Case {
    const char *what;
    bool maximized, fullScreen, zen;
    // panel is the live tree panel width, where a negative value such as -3 marks a tree the
    // handle hid; remembered is the width kept from before it was hidden.
    float panel, remembered;
    QRect bounds;
    bool isMaximized;
    int treeWidth;
  };
  // Zen mode is stored as maximised although the window is full screen, and a hidden tree (-3) is
  // stored with its remembered width 280. A remembered 7 is not used, so -3 stays. Outside zen
  // mode a hidden tree keeps -3 even with 260 remembered.
  const Case cases[] = {
      {"normal window", false, false, false, 240, 0, now, false, 240},
      {"maximised keeps its normal bounds", true, false, false, 300, 0, normal, true, 300},
      {"full screen keeps its normal bounds", false, true, false, 300, 0, normal, false, 300},
      {"zen mode starts maximised with the tree it hid", false, true, true, -3, 280, normal, true, 280},
      {"zen mode leaves a narrow tree as it is", false, true, true, 5, 0, normal, true, 5},
      {"zen mode without a usable remembered width", false, true, true, -3, 7, normal, true, -3},
      {"a tree the handle hid stays hidden", false, false, false, -3, 260, now, false, -3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TWindowState st;
    st.geometry = now;
    st.normalGeometry = normal;
    st.maximized = c.maximized;
    st.fullScreen = c.fullScreen;
    st.zenMode = c.zen;
    st.treePanelWidth = c.panel;
    st.treeWidth = c.remembered;
    AppSettings s;
    // Seeding the opposite of the expected flag proves StoreInto writes isMaximized every time
    // instead of leaving the old value in place.
    s.isMaximized = !c.isMaximized;
    st.StoreInto(s);
    // The bounds go through the encoded byte record, so this also checks that DecodeBoundsRect
    // reads back what StoreInto encoded.
    EXPECT_EQ(DecodeBoundsRect(s.boundsRect), c.bounds);
    EXPECT_EQ(s.isMaximized, c.isMaximized);
    EXPECT_EQ(s.treeWidth, c.treeWidth);
  }
}

TEST(WindowState, PlacementAtStart) {
  struct Case {
    const char *what;
    bool isMaximized;
    QByteArray record;
    bool maximized;
    QRect bounds;
  };
  const QRect r(130, 90, 880, 540);
  // PlacementFrom gives empty bounds, meaning the default place, when the flag says maximised,
  // when the record is missing or too short (8 bytes here), or when it decodes to an empty
  // rectangle such as one 0 wide. Only a valid record of a normal window yields its rectangle.
  const Case cases[] = {
      {"maximised wins over bounds", true, EncodeBoundsRect(r), true, QRect()},
      {"stored bounds", false, EncodeBoundsRect(r), false, r},
      {"no record keeps the default place", false, QByteArray(), false, QRect()},
      {"a short record keeps the default place", false, QByteArray(8, '\x01'), false, QRect()},
      {"an empty rectangle keeps the default place", false, EncodeBoundsRect(QRect(50, 50, 0, 300)), false, QRect()},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    AppSettings s;
    s.isMaximized = c.isMaximized;
    s.boundsRect = c.record;
    const TWindowPlacement p = PlacementFrom(s);
    EXPECT_EQ(p.maximized, c.maximized);
    EXPECT_EQ(p.bounds, c.bounds);
  }
}

TEST(WindowState, AHiddenTreeComesBackWithItsWidthOr300) {
  // Widths of 10 and above come back unchanged. Anything below, including 9.5, zero and the hidden
  // marker -3, falls back to 300.
  const std::pair<float, float> cases[] = {{250, 250}, {10, 10}, {9.5f, 300}, {0, 300}, {-3, 300}};
  for (auto [remembered, shown] : cases) EXPECT_EQ(ShownTreeWidth(remembered), shown) << remembered;
}

// ---------------------------------------------------------------------------------------------------
// Status-bar texts

TEST(StatusBarTexts, MessageWithATimeOutClearsAndOneWithoutStays) {
  TStatusBarTexts t;
  QSignalSpy texts(&t, &TStatusBarTexts::statusTextChanged);
  // One time unit is 5 ms here, so a time-out of 3 units arms the timer at 3 × 5 = 15 ms, short
  // enough for the wait below.
  t.SetTimeUnit(5);
  t.ShowStatusText(QStringLiteral("12 rows selected."), 3);
  EXPECT_EQ(t.StatusText(), QStringLiteral("12 rows selected."));
  ASSERT_TRUE(t.StatusTimer()->isActive());
  EXPECT_EQ(t.StatusTimer()->interval(), 15);
  EXPECT_EQ(t.StatusTimer()->objectName(), QStringLiteral("tmrStatus"));
  // The timer firing clears the text and stops itself, which is why the spy ends with exactly two
  // signals: the message and then an empty string.
  ASSERT_TRUE(QTest::qWaitFor([&] { return t.StatusText().isEmpty(); }, 5000));
  EXPECT_FALSE(t.StatusTimer()->isActive());
  ASSERT_EQ(texts.size(), 2);
  EXPECT_EQ(texts.at(1).at(0).toString(), QString());

  // A message without a time-out stops the running timer of the one before it.
  t.ShowStatusText(QStringLiteral("passing"), 1);
  // A time-out of 0 stops the timer started by "passing" with its 1 unit, so "Connected" is not
  // cleared by it; the negative -4 is treated the same way.
  t.ShowStatusText(QStringLiteral("Connected"), 0);
  EXPECT_FALSE(t.StatusTimer()->isActive());
  t.ShowStatusText(QStringLiteral("Connected again"), -4);
  EXPECT_FALSE(t.StatusTimer()->isActive());
  EXPECT_EQ(texts.last().at(0).toString(), QStringLiteral("Connected again"));
}

TEST(StatusBarTexts, TipsShowUnlessHiddenOrOutsideTheTable) {
  TStatusBarTexts t;
  QSignalSpy shown(&t, &TStatusBarTexts::toolTipShown);
  QSignalSpy closed(&t, &TStatusBarTexts::toolTipClosed);
  // The tip table holds two entries, so only 0 and 1 are valid; -1, 2 and 100 are refused without
  // a signal and never count as hidden.
  ASSERT_EQ(t.ToolTipCount(), 2);
  for (int bad : {-1, 2, 100}) {
    EXPECT_FALSE(t.ShowStatusBarToolTip(bad)) << bad;
    EXPECT_FALSE(t.IsToolTipHidden(bad)) << bad;
  }
  EXPECT_EQ(shown.size(), 0);
  // -1 means that no tip is current.
  EXPECT_EQ(t.CurrentToolTip(), -1);

  // Closing before any tip was shown hides the area and marks nothing.
  t.CloseToolTip();
  EXPECT_EQ(closed.size(), 1);
  EXPECT_TRUE(t.HiddenToolTips().isEmpty());

  ASSERT_TRUE(t.ShowStatusBarToolTip(1));
  EXPECT_EQ(shown.last().at(0).toString(), TStatusBarTexts::DefaultToolTips().at(1).text);
  EXPECT_EQ(t.CurrentToolTip(), 1);
  // Closing the current tip marks it hidden for good: the next request for tip 1 is refused and no
  // second toolTipShown signal follows, while tip 0 stays unmarked.
  t.CloseToolTip();
  EXPECT_TRUE(t.IsToolTipHidden(1));
  EXPECT_FALSE(t.IsToolTipHidden(0));
  EXPECT_FALSE(t.ShowStatusBarToolTip(1));
  EXPECT_EQ(shown.size(), 1);
  EXPECT_EQ(t.HiddenToolTips(), QSet<int>({1}));

  // Loaded indexes outside the table are ignored; the set replaces the earlier marks.
  t.SetHiddenToolTips({0, -1, 2, 7});
  // Of {0, -1, 2, 7} only 0 lies inside the two-entry table, and the old mark on 1 is dropped, so
  // tip 1 shows again and tip 0 is refused.
  EXPECT_EQ(t.HiddenToolTips(), QSet<int>({0}));
  EXPECT_TRUE(t.ShowStatusBarToolTip(1));
  EXPECT_FALSE(t.ShowStatusBarToolTip(0));
}

// ---------------------------------------------------------------------------------------------------
// Recent files

TEST(RecentFiles, OneEntryEachNewestFirst) {
  TRecentFiles r;
  // Set drops the empty entry and every repeat, keeping each path at its first position, so six
  // inputs leave three.
  r.Set({"/a.sql", "", "/b.sql", "/a.sql", "/c.sql", "/b.sql"});
  EXPECT_EQ(r.files(), QStringList({"/a.sql", "/b.sql", "/c.sql"}));
  // Adding a path already listed moves it to the front rather than listing it twice; a new path
  // also goes to the front, and an empty one is ignored.
  r.Add(QStringLiteral("/c.sql"));
  EXPECT_EQ(r.files(), QStringList({"/c.sql", "/a.sql", "/b.sql"}));
  r.Add(QStringLiteral("/d.sql"));
  EXPECT_EQ(r.files(), QStringList({"/d.sql", "/c.sql", "/a.sql", "/b.sql"}));
  r.Add(QString());
  EXPECT_EQ(r.files().size(), 4);
  r.Set({});
  EXPECT_TRUE(r.files().isEmpty());
}

TEST(RecentFiles, SearchTextMatchesAnyPartIgnoringCase) {
  struct Case {
    const char *file, *text;
    bool shown;
  };
  const Case cases[] = {
      {"/data/Sales/report.sql", "", true},       {"/data/Sales/report.sql", "sales", true},
      {"/data/Sales/report.sql", "REPORT.SQL", true}, {"/data/Sales/report.sql", "/data/s", true},
      {"/data/Sales/report.sql", "hr", false},    {"/data/Sales/report.sql", "report.sql ", false},
  };
  // Matching is a case-insensitive substring test over the whole path. An empty text matches
  // everything, and the text is not trimmed, so "report.sql " with its trailing space finds
  // nothing.
  for (const Case &c : cases)
    EXPECT_EQ(TRecentFiles::Matches(QString::fromUtf8(c.file), QString::fromUtf8(c.text)), c.shown)
        << c.file << " / '" << c.text << "'";
}

// ---------------------------------------------------------------------------------------------------
// Action context

namespace {

// A part with an editor and one command on F5 in its own context.
struct Part {
  // Each part's context belongs to its owner widget, so two parts bound to the same keys stay
  // apart; runs counts how often the part's command ran.
  explicit Part(QWidget *parent, const QString &name) {
    owner = new QWidget(parent);
    owner->setObjectName(name);
    editor = new QLineEdit(owner);
    editor->setObjectName(name + QStringLiteral("Editor"));
    (new QHBoxLayout(owner))->addWidget(editor);
    context = new TActionContext(owner);
    // Two key sequences are given; shortcut() reports the first, F5, and the second, Ctrl+E,
    // triggers the command too.
    context->AddAction(QStringLiteral("acExecuteSQL"), {QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_E)},
                       [this] { ++runs; });
  }
  QWidget *owner;
  QLineEdit *editor;
  TActionContext *context;
  int runs = 0;
};

}  // namespace

TEST(ActionContext, KeysWorkOnlyWhileTheFocusIsInsideTheirOwner) {
  QWidget window;
  window.setObjectName(QStringLiteral("wndParts"));
  auto *outside = new QLineEdit(&window);
  outside->setObjectName(QStringLiteral("edOutside"));
  Part a(&window, QStringLiteral("fraA")), b(&window, QStringLiteral("fraB"));
  auto *l = new QHBoxLayout(&window);
  l->addWidget(outside);
  l->addWidget(a.owner);
  l->addWidget(b.owner);
  window.show();
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

  // of finds the context of the given widget or of a widget above it, so the editor resolves to
  // its owner's context and a widget outside every part resolves to null.
  EXPECT_EQ(TActionContext::of(a.editor), a.context);
  EXPECT_EQ(TActionContext::of(b.owner), b.context);
  EXPECT_EQ(TActionContext::of(outside), nullptr);
  EXPECT_EQ(a.context->action(QStringLiteral("acExecuteSQL"))->shortcut(), QKeySequence(Qt::Key_F5));
  EXPECT_EQ(a.context->action(QStringLiteral("acMissing")), nullptr);

  struct Case {
    const char *what;
    QLineEdit *focus;
    QKeySequence keys;
    int aRuns, bRuns;
  };
  const Case cases[] = {
      {"F5 in the first part", a.editor, QKeySequence(Qt::Key_F5), 1, 0},
      {"F5 in the second part", b.editor, QKeySequence(Qt::Key_F5), 0, 1},
      {"the second shortcut", b.editor, QKeySequence(Qt::CTRL | Qt::Key_E), 0, 1},
      {"F5 outside both parts", outside, QKeySequence(Qt::Key_F5), 0, 0},
      {"another key", a.editor, QKeySequence(Qt::SHIFT | Qt::Key_F5), 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    a.runs = b.runs = 0;
    c.focus->setFocus();
    ASSERT_TRUE(c.focus->hasFocus());
    // A context counts as active exactly when the focus sits inside its owner. That is why the
    // same F5 runs only the focused part's command, and no command at all when the focus is
    // outside both parts.
    EXPECT_EQ(a.context->isActive(), c.focus == a.editor);
    EXPECT_EQ(b.context->isActive(), c.focus == b.editor);
    QTest::keySequence(c.focus, c.keys);
    EXPECT_EQ(a.runs, c.aRuns);
    EXPECT_EQ(b.runs, c.bRuns);
  }

  // A disabled command lets its key pass; declaring an id again replaces the command.
  a.editor->setFocus();
  a.runs = 0;
  // A disabled action neither runs nor claims the key.
  a.context->action(QStringLiteral("acExecuteSQL"))->setEnabled(false);
  QTest::keyClick(a.editor, Qt::Key_F5);
  EXPECT_EQ(a.runs, 0);
  int replaced = 0;
  // Declaring acExecuteSQL again replaces the action: the count stays at 1, and only the new
  // function runs.
  a.context->AddAction(QStringLiteral("acExecuteSQL"), {QKeySequence(Qt::Key_F5)}, [&] { ++replaced; });
  EXPECT_EQ(a.context->actions().size(), 1);
  QTest::keyClick(a.editor, Qt::Key_F5);
  EXPECT_EQ(replaced, 1);
  EXPECT_EQ(a.runs, 0);
}

TEST(ActionContext, RestoreFocusPrefersTheLastControlThatCanTakeIt) {
  QWidget window;
  Part p(&window, QStringLiteral("fraP"));
  auto *grid = new QLineEdit(p.owner);
  grid->setObjectName(QStringLiteral("grResult"));
  p.owner->layout()->addWidget(grid);
  auto *outside = new QLineEdit(&window);
  outside->setObjectName(QStringLiteral("edOutside"));
  auto *l = new QHBoxLayout(&window);
  l->addWidget(outside);
  l->addWidget(p.owner);
  window.show();
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

  // With no remembered control and no target, RestoreFocus has nothing to move the focus to, so it
  // returns null.
  EXPECT_EQ(p.context->RestoreFocus(), nullptr) << "nothing remembered and no focus target";
  p.context->SetFocusTarget(p.editor);
  struct Case {
    const char *what;
    std::function<void()> prepare;
    QWidget *expected;
  };
  // The preparations build on each other. grid stays remembered from the second case on, and each
  // later case changes one more thing about it, so a control that is disabled, hidden or refuses
  // focus is passed over for the focus target.
  const Case cases[] = {
      {"no control remembered", [&] { p.context->SetLastActiveControl(nullptr); }, p.editor},
      {"the remembered control", [&] { p.context->SetLastActiveControl(grid); }, grid},
      {"a disabled control", [&] { grid->setEnabled(false); }, p.editor},
      {"a hidden control", [&] { grid->setEnabled(true), grid->hide(); }, p.editor},
      {"a control that takes no focus", [&] { grid->show(), grid->setFocusPolicy(Qt::NoFocus); }, p.editor},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    c.prepare();
    EXPECT_EQ(p.context->RestoreFocus(), c.expected);
    // RestoreFocus both returns the widget and gives it the focus.
    EXPECT_EQ(QApplication::focusWidget(), c.expected);
    // Move the focus away so the next case shows where it goes.
    outside->setFocus();
    ASSERT_TRUE(outside->hasFocus());
  }
  // A remembered control that is gone falls back to the target.
  grid->setFocusPolicy(Qt::StrongFocus);
  p.context->SetLastActiveControl(grid);
  delete grid;
  // The context notices the deletion, so LastActiveControl reads null instead of pointing at a
  // freed widget.
  EXPECT_EQ(p.context->LastActiveControl(), nullptr);
  EXPECT_EQ(p.context->RestoreFocus(), p.editor);
}
