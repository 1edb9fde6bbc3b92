// The main window, driven as a real window on the offscreen platform.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>
#include <memory>
#include <stdexcept>

#include "core/actioncontext.h"
#include "core/filedialogs.h"
#include "core/flowlayout.h"
#include "core/mainwindow.h"
#include "core/programbody.h"
#include "core/statusbartexts.h"
#include "core/theme.h"
#include "library/icons.h"
#include "support/testsupport.h"
#include "util/inifile.h"

using namespace qrv;

namespace {

// A child of the window by its object name; a missing one fails the test.
template <class T = QWidget>
T *child(const QObject &w, const char *name) {
  // Throws rather than asserting, because GoogleTest's ASSERT macros need a void function.
  // GoogleTest reports an exception that escapes a test body as a failure of that test.
  T *c = w.findChild<T *>(QString::fromLatin1(name));
  if (!c) throw std::runtime_error(std::string("no child named ") + name);
  return c;
}

// The answers the owner of the tabs and the dialogs gives the window.
struct TestServices : TMainWindowServices {
  std::function<bool(bool)> closeAllTabs;
  std::function<bool()> showOptions;
  int resultPanelHeight = 0;
  bool CloseAllTabs(bool closingApp) override { return closeAllTabs ? closeAllTabs(closingApp) : true; }
  int ResultPanelHeight() const override { return resultPanelHeight; }
  bool ShowOptions() override { return showOptions ? showOptions() : false; }
};

// A settings directory of its own, and a window over its Settings.ini that can be closed and started again.
class MainWindowTest : public ::testing::Test {
 protected:
  // The settings folder is created before any window exists, and iniPath names the file inside it.
  void SetUp() override {
    QDir().mkpath(home.settingsDir());
    iniPath = home.settingsDir() + QStringLiteral("Settings.ini");
  }
  // The window goes first because it holds a raw pointer to the IniFile.
  void TearDown() override {
    win.reset();
    ini.reset();
  }

  // Called before start, so the window reads this text when it is built.
  void writeSettings(const QString &text) {
    IniFile f(iniPath);
    f.setText(text);
    ASSERT_TRUE(f.updateFile());
  }

  // Frees the previous window before its IniFile is replaced, which keeps the window-before-file
  // order of TearDown. Each start reads the file fresh from iniPath.
  TfrmQRV &start() {
    win.reset();
    ini = std::make_unique<IniFile>(iniPath);
    win = std::make_unique<TfrmQRV>(ini.get());
    return *win;
  }

  // The window is made active and waited for, because key clicks in these tests go to its focused
  // children and need an exposed, active window on the offscreen platform.
  TfrmQRV &startShown() {
    TfrmQRV &w = start();
    w.show();
    QApplication::setActiveWindow(&w);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
    return w;
  }

  // Closes the window the way the user does (close query and all) and frees it.
  void closeWindow() {
    ASSERT_TRUE(win);
    EXPECT_TRUE(win->close());
    win.reset();
    ini.reset();
  }

  // A new IniFile over the path, so it sees what the file holds rather than the window's copy in
  // memory.
  IniFile savedSettings() const { return IniFile(iniPath); }

  qrvtest::TempConfigHome home;
  QString iniPath;
  TestServices services;
  std::unique_ptr<IniFile> ini;
  std::unique_ptr<TfrmQRV> win;
};

// A stand-in for a query tab: an editor and one more control. It declares its keys in its own action
// context, the way a query tab does, and records what they asked of it.
class FakeQueryTab : public QWidget {
 public:
  // Builds the tab's action context. F5, Ctrl+R and Esc apply anywhere in the tab. The Tab key
  // gets the editor as its last argument and is left alone when another control has the focus.
  FakeQueryTab() {
    setObjectName(QStringLiteral("fraFakeTab"));
    editor = new QLineEdit(this);
    editor->setObjectName(QStringLiteral("edEditor"));
    other = new QLineEdit(this);
    other->setObjectName(QStringLiteral("edOther"));
    auto *l = new QVBoxLayout(this);
    l->addWidget(editor);
    l->addWidget(other);
    context = new TActionContext(this);
    context->SetFocusTarget(editor);
    context->AddAction(QStringLiteral("acExecuteSQL"), {QKeySequence(Qt::Key_F5)}, [this] { ++execute; });
    context->AddAction(QStringLiteral("acShowHideRS"), {QKeySequence(Qt::CTRL | Qt::Key_R)}, [this] { ++showHideRS; });
    // Tab belongs to the editor: with the completion list open it inserts the chosen item.
    context->AddAction(
        QStringLiteral("acEditorTab"), {QKeySequence(Qt::Key_Tab)},
        [this] { completion ? ++keyTab : ++insertTab; }, editor);
    // Esc serves the completion list before the find panel, and with neither open it does nothing.
    context->AddAction(QStringLiteral("acEscape"), {QKeySequence(Qt::Key_Escape)}, [this] {
      if (completion)
        ++hideCompletion;
      else if (findPanel)
        ++closeFind;
    });
  }
  // Clears states and counters so that each key case counts from zero.
  void reset() {
    completion = findPanel = false;
    keyTab = insertTab = hideCompletion = closeFind = showHideRS = execute = 0;
  }
  // The total of all handler counts; 0 means no key reached the tab.
  int calls() const { return keyTab + insertTab + hideCompletion + closeFind + showHideRS + execute; }

  QLineEdit *editor, *other;
  TActionContext *context;
  bool completion = false, findPanel = false;
  int keyTab = 0, insertTab = 0, hideCompletion = 0, closeFind = 0, showHideRS = 0, execute = 0;
};

// grab paints the widget into an image, so the middle pixel shows the colour actually drawn there.
QColor centerPixel(QWidget *w) {
  const QImage img = w->grab().toImage();
  return img.pixelColor(img.width() / 2, img.height() / 2);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// The command table

TEST_F(MainWindowTest, EveryCommandExistsWithItsCategoryTextShortcutAndHint) {
  // Expected name, category, text, shortcut and hint for each command, in the order the action
  // list holds them.
  struct Row {
    const char *name, *category, *text, *keys, *hint;
  };
  const Row rows[] = {
      {"acNewQuery", "Main", "", "Ctrl+N", "Create new SQL tab for default database"},
      {"acOpenFile", "Main", "Open File...", "Ctrl+O", ""},
      {"acNewConnection", "Tree", "New Connection...", "", ""},
      {"acEditConnection", "Tree", "Edit Connection...", "", ""},
      {"acDeleteConnection", "Tree", "Delete Connection", "", ""},
      {"acAddDBToTree", "Tree", "Add Database...", "", "Add new database item to the tree"},
      {"acDeleteDBFromTree", "Tree", "Delete Database", "", "Delete database from the tree"},
      {"acNewQueryByTree", "Tree", "New Query...", "", "Create new SQL tab for selected database"},
      {"acEditTable", "Tree", "Open Table...", "", "Open table for edit, import, or export data"},
      {"acSetDefaultDB", "Tree", "Set Database as Default", "", ""},
      {"acSaveFile", "Tabs", "Save File", "Ctrl+S", ""},
      {"acSaveFileAs", "Tabs", "Save File As...", "Ctrl+Shift+S", ""},
      {"acCloseCurrFrame", "Tabs", "Close Current", "Alt+C", "Close current tab"},
      {"acCopyTreeItemPath", "Tree", "Copy Full Path", "", "Copy the DB tree item path to use it in cross-DBMS queries"},
      {"acShowTablesCompletionList", "Other", "", "Ctrl+Space", ""},
      {"acCloseAllTabs", "Tabs", "Close All", "", "Close all tabs"},
      {"acCloseAllButThis", "Tabs", "Close All But This", "", "Close all tabs, other than current one"},
      {"acScriptCreate", "Tree", "CREATE", "", "Show DDL script"},
      {"acScriptSelect", "Tree", "SELECT", "", "Show DQL script (tables and views only)"},
      {"acZenMode", "Main", "Zen Mode", "F11", "Toggle Zen Mode"},
      {"acStayOnTop", "Main", "Stay on Top", "", "Check to pin the app above all other windows"},
      {"acScriptMapper", "Main", "Script Mapper...", "", "Tool for SQL script creation based upon your template"},
      {"acNewGUID", "Main", "Get New GUID", "", "Generate new GUID (UUID) and copy it to clipboard"},
      {"acOptions", "Main", "Options...", "F12", ""},
      {"acNextTab", "Other", "Next Tab", "Ctrl+Tab", ""},
      {"acDisconnectAll", "Tabs", "Disconnect All", "", "Close connection of every opened tab"},
      {"acAbout", "Main", "About...", "", ""},
      {"acExit", "Main", "Exit", "", ""},
      {"acRefreshTreeItem", "Tree", "Refresh", "", "Reload meta data from selected database"},
      {"acHelp", "Main", "Help...", "F1", ""},
      {"acFeedback", "Main", "Feedback...", "", ""},
  };
  TfrmQRV &w = start();
  // The counts must match, so a command added to the list fails here until a row is added for it.
  ASSERT_EQ(w.AL()->actions().size(), int(std::size(rows)));
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row &r = rows[i];
    SCOPED_TRACE(r.name);
    QAction *a = w.AL()->action(QString::fromLatin1(r.name));
    ASSERT_NE(a, nullptr);
    // Position i in the list must hold this row's action.
    EXPECT_EQ(w.AL()->actions().at(int(i)), a);
    EXPECT_EQ(TActionList::category(a), QString::fromLatin1(r.category));
    EXPECT_EQ(a->text(), QString::fromLatin1(r.text));
    // An empty keys string gives an empty QKeySequence, which is the value of an action without a
    // shortcut.
    EXPECT_EQ(a->shortcut(), QKeySequence(QString::fromLatin1(r.keys)));
    EXPECT_EQ(TActionList::hint(a), QString::fromLatin1(r.hint));
    // The action works wherever the focus is in the window.
    EXPECT_TRUE(w.actions().contains(a));
  }
  EXPECT_TRUE(w.AL()->acZenMode->isCheckable());
  EXPECT_TRUE(w.AL()->acStayOnTop->isCheckable());
}

// A shortcut value is a key code ORed with modifier flags.
TEST(ShortCutValues, EncodeKeyCodePlusModifierFlags) {
  struct Case {
    int value;
    const char *text;
    const char *keys;
  };
  // ShortCutToText writes Shift before Ctrl, while QKeySequence writes Ctrl+Shift; each pair names
  // the same keys. 0 means no shortcut: empty text and an empty sequence.
  const Case cases[] = {
      {scCtrl | 'N', "Ctrl+N", "Ctrl+N"},
      {scShift | scCtrl | 'S', "Shift+Ctrl+S", "Ctrl+Shift+S"},
      {scAlt | 'C', "Alt+C", "Alt+C"},
      {scCtrl | vkSpace, "Ctrl+Space", "Ctrl+Space"},
      {scCtrl | vkTab, "Ctrl+Tab", "Ctrl+Tab"},
      {vkF11, "F11", "F11"},
      {vkF12, "F12", "F12"},
      {0, "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ShortCutToText(c.value), QString::fromLatin1(c.text));
    EXPECT_EQ(ShortCutToKeySequence(c.value), QKeySequence(QString::fromLatin1(c.keys)));
  }
  // The values the table is written with.
  EXPECT_EQ(scShift | scCtrl | 'S', 0x6053);
  // With 'S' = 0x53 and 'C' = 0x43, Shift and Ctrl together make 0x6000 and Alt alone makes
  // 0x8000.
  EXPECT_EQ(scAlt | 'C', 0x8043);
}

TEST_F(MainWindowTest, ActionsWithoutTheirWorkStayDisabledAndSharedRulesSwitchTheirGroupTogether) {
  TfrmQRV &w = start();
  // Enabled states are read after UpdateAll, which applies each action's rule.
  w.AL()->UpdateAll();
  for (QAction *a : {w.AL()->acExit, w.AL()->acHelp, w.AL()->acFeedback, w.AL()->acZenMode, w.AL()->acStayOnTop})
    EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
  // These commands have no work attached in a bare window, so they stay disabled.
  for (QAction *a : {w.AL()->acNewQuery, w.AL()->acOpenFile, w.AL()->acSaveFile, w.AL()->acRefreshTreeItem, w.AL()->acAbout,
                     w.AL()->acOptions, w.AL()->acScriptMapper, w.AL()->acNextTab})
    EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();

  // About and Options come alive once their dialogs are attached.
  w.AL()->SetExecute(w.AL()->acAbout, [] {});
  // A newly attached handler shows in the enabled state only after the next update.
  w.AL()->UpdateAll();
  EXPECT_TRUE(w.AL()->acAbout->isEnabled());

  // One rule governs acSaveFileAs, acCloseCurrFrame and acCloseAllTabs.
  bool haveTab = false;
  const QList<QAction *> group = {w.AL()->acSaveFileAs, w.AL()->acCloseCurrFrame, w.AL()->acCloseAllTabs};
  for (QAction *a : group) w.AL()->SetExecute(a, [] {});
  // The rule is a function the list calls on update. Changing haveTab therefore has no effect
  // until UpdateAll runs.
  w.AL()->SetRule(TActionRule::CurrentTab, [&] { return haveTab; });
  for (QAction *a : group) EXPECT_FALSE(a->isEnabled());
  haveTab = true;
  w.AL()->UpdateAll();
  for (QAction *a : group) EXPECT_TRUE(a->isEnabled());
  EXPECT_FALSE(w.AL()->acSaveFile->isEnabled()) << "acSaveFile has a rule of its own";

  // A disabled action does nothing when triggered.
  int ran = 0;
  // The tree-item rule answers false, so triggering the command must not reach its handler.
  w.AL()->SetExecute(w.AL()->acCopyTreeItemPath, [&] { ++ran; });
  w.AL()->SetRule(TActionRule::TreeItem, [] { return false; });
  w.AL()->acCopyTreeItemPath->trigger();
  EXPECT_EQ(ran, 0);
}

// ---------------------------------------------------------------------------------------------------
// Layout, drop-down panels and menus

TEST_F(MainWindowTest, LayoutHasItsNamedPartsAndTheEmptyStateText) {
  TfrmQRV &w = startShown();
  for (const char *name : {"SB", "lbStatus0", "loStatusBarToolTip", "lbStatusBarToolTip", "sbCloseStatusBarToolTip",
                           "loLeft", "loDBTreeFilter", "ceTreeFilter", "sbToggleTreeFilter", "grTree", "sbDefaultDB",
                           "lbDefaultDB", "loTreePB", "splLeft", "loHide", "loClient", "floTabs", "sbMainMenu",
                           "sbRecentFiles", "TC", "pnMM", "pnRecentFiles", "pnFilterSettings", "lbxRecentFiles",
                           "sbxRecentFilesFilter", "cbFSCaseSens", "cbFSWholeWords", "cbFSSkipAddInfo", "cbFSRegEx",
                           "loBody", "imgStatusBarToolTip", "imgDefaultDB", "sbNewQuery", "lbEmptyState",
                           "miCheckForUpdates", "miOpenFile"})
    EXPECT_NE(w.findChild<QWidget *>(QString::fromLatin1(name)), nullptr) << name;
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Quorvane 64bit"));
  // Fixed sizes on a first start: a status bar 22 high and a tree panel 300 wide.
  EXPECT_EQ(child<QStatusBar>(w, "SB")->height(), 22);
  EXPECT_EQ(child<QWidget>(w, "loLeft")->width(), 300);
  EXPECT_EQ(child<QLabel>(w, "lbDefaultDB")->text(), QStringLiteral("DB:"));
  EXPECT_EQ(child<QComboBox>(w, "ceTreeFilter")->lineEdit()->placeholderText(),
            QStringLiteral("Search whole tree or click tree item to apply filter on..."));
  // Hidden at start: the three panels, the tool-tip area and the tree progress strip.
  for (QWidget *h : {(QWidget *)child<QWidget>(w, "pnMM"), (QWidget *)child<QWidget>(w, "pnRecentFiles"), (QWidget *)child<QWidget>(w, "pnFilterSettings"),
                     child<QWidget>(w, "loStatusBarToolTip"), (QWidget *)child<QWidget>(w, "loTreePB")})
    EXPECT_TRUE(h->isHidden()) << h->objectName().toStdString();

  // The empty-state text is shown exactly while TC holds no tab.
  EXPECT_TRUE(child<QLabel>(w, "lbEmptyState")->isVisible());
  EXPECT_TRUE(child<QLabel>(w, "lbEmptyState")->text().startsWith(
      QStringLiteral("Right-click the database tree and use the \"Connection\" menu to add new connection\n\n")));
  EXPECT_TRUE(child<QLabel>(w, "lbEmptyState")->text().endsWith(QStringLiteral("Drag and drop one or several *.SQL files to open them")));
  child<QTabWidget>(w, "TC")->addTab(new QWidget, QStringLiteral("Query1"));
  EXPECT_FALSE(child<QLabel>(w, "lbEmptyState")->isVisible());
  // Deleting the page also removes its tab from the QTabWidget, which brings the text back.
  delete child<QTabWidget>(w, "TC")->widget(0);
  EXPECT_TRUE(child<QLabel>(w, "lbEmptyState")->isVisible());

  // The filter is written as description|pattern pairs. ToQtNameFilter keeps the descriptions and
  // joins them with ";;".
  EXPECT_EQ(FileDialogFilter(), QStringLiteral("SQL Files (*.sql)|*.sql|All Files (*.*)|*.*"));
  EXPECT_EQ(ToQtNameFilter(FileDialogFilter()), QStringLiteral("SQL Files (*.sql);;All Files (*.*)"));
}

TEST_F(MainWindowTest, DropDownPanelsOpenBelowTheirButtonsAndCloseByTheirRules) {
  TfrmQRV &w = startShown();
  QTest::mouseClick(child<QToolButton>(w, "sbMainMenu"), Qt::LeftButton);
  ASSERT_TRUE(child<QWidget>(w, "pnMM")->isVisible());
  EXPECT_TRUE(child<QToolButton>(w, "sbMainMenu")->isChecked());
  EXPECT_EQ(child<QWidget>(w, "pnMM")->size(), QSize(250, 406));
  const QPoint b = child<QToolButton>(w, "sbMainMenu")->mapTo(&w, QPoint(0, 0));
  // The panel sits 4 pixels right of the button's left edge and 4 below its bottom edge. mapTo
  // gives the button's corner in window coordinates.
  EXPECT_EQ(child<QWidget>(w, "pnMM")->pos(), QPoint(b.x() + 4, b.y() + child<QToolButton>(w, "sbMainMenu")->height() + 4));

  // The items and captions in order, with their shortcut texts taken from the actions.
  QStringList texts;
  // Only direct children are taken, in creation order, so captions and items compare in the order
  // the panel shows them.
  for (QWidget *c : child<QWidget>(w, "pnMM")->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
    if (auto *l = qobject_cast<QLabel *>(c)) texts << l->text();
    if (auto *btn = qobject_cast<QAbstractButton *>(c)) texts << btn->text();
  }
  EXPECT_EQ(texts, QStringList({QStringLiteral("———————————— SQL Files ———————————"), "Save File", "Save File As...",
                                QStringLiteral("———————————— View ———————————"), "Zen Mode", "Stay on Top",
                                QStringLiteral("———————————— Tools ———————————"), "Script Mapper...", "Get New GUID",
                                "Options...", QStringLiteral("—————————————————————————"), "Help...",
                                "Check for Updates...", "Feedback...", "About...", "Exit"}));

  // The recent-files button hides the main menu and opens its own panel with the focus in the search box.
  QTest::mouseClick(child<QToolButton>(w, "sbRecentFiles"), Qt::LeftButton);
  // Opening a second panel hides the first one and unchecks its button.
  EXPECT_FALSE(child<QWidget>(w, "pnMM")->isVisible());
  EXPECT_FALSE(child<QToolButton>(w, "sbMainMenu")->isChecked());
  ASSERT_TRUE(child<QWidget>(w, "pnRecentFiles")->isVisible());
  EXPECT_TRUE(child<QLineEdit>(w, "sbxRecentFilesFilter")->hasFocus());
  EXPECT_GE(child<QWidget>(w, "pnRecentFiles")->width(), 350);
  EXPECT_GE(child<QWidget>(w, "pnRecentFiles")->height(), 200);

  // The filter settings panel closes when the focus moves on; the recent-files panel does not.
  QTest::mouseClick(child<QToolButton>(w, "sbToggleTreeFilter"), Qt::LeftButton);
  ASSERT_TRUE(child<QWidget>(w, "pnFilterSettings")->isVisible());
  // The focus change is delivered through the event loop, so processEvents runs before the panel's
  // state is checked.
  child<QComboBox>(w, "ceTreeFilter")->setFocus();
  QApplication::processEvents();
  EXPECT_FALSE(child<QWidget>(w, "pnFilterSettings")->isVisible());
  EXPECT_FALSE(child<QToolButton>(w, "sbToggleTreeFilter")->isChecked());
  EXPECT_TRUE(child<QWidget>(w, "pnRecentFiles")->isVisible());

  // A menu item runs its action and closes the panel.
  QTest::mouseClick(child<QToolButton>(w, "sbMainMenu"), Qt::LeftButton);
  // The Zen Mode item is looked up inside the main menu panel by its own object name.
  auto *zen = child<QWidget>(w, "pnMM")->findChild<QAbstractButton *>(QStringLiteral("miZenMode"));
  ASSERT_NE(zen, nullptr);
  QTest::mouseClick(zen, Qt::LeftButton);
  EXPECT_TRUE(w.ZenMode());
  EXPECT_FALSE(child<QWidget>(w, "pnMM")->isVisible());
}

TEST_F(MainWindowTest, RecentFilesSearchFiltersTheListAndMoveToTopKeepsOneEntryEach) {
  TfrmQRV &w = start();
  // AddRecentFile of an entry already in the list moves it to the front without a second copy:
  // People goes from second to first.
  w.SetRecentFiles({"/data/sales/report.sql", "/data/hr/People.sql", "/data/sales/Totals.sql"});
  w.AddRecentFile(QStringLiteral("/data/hr/People.sql"));
  EXPECT_EQ(w.RecentFiles(), QStringList({"/data/hr/People.sql", "/data/sales/report.sql", "/data/sales/Totals.sql"}));
  // The match ignores case, so SALES finds both /data/sales/ paths. The other entries are hidden,
  // not removed, so item indexes stay those of the whole list.
  child<QLineEdit>(w, "sbxRecentFilesFilter")->setText(QStringLiteral("SALES"));
  // Only the items left visible by the filter are collected.
  QStringList shown;
  for (int i = 0; i < child<QListWidget>(w, "lbxRecentFiles")->count(); ++i)
    if (!child<QListWidget>(w, "lbxRecentFiles")->item(i)->isHidden()) shown << child<QListWidget>(w, "lbxRecentFiles")->item(i)->text();
  EXPECT_EQ(shown, QStringList({"/data/sales/report.sql", "/data/sales/Totals.sql"}));

  QString opened;
  QObject::connect(&w, &TfrmQRV::openRecentFileRequested, [&](const QString &f) { opened = f; });
  // After the move, index 1 holds report.sql. A double click asks for that file by its text.
  QListWidgetItem *first = child<QListWidget>(w, "lbxRecentFiles")->item(1);
  emit child<QListWidget>(w, "lbxRecentFiles")->itemDoubleClicked(first);
  EXPECT_EQ(opened, QStringLiteral("/data/sales/report.sql"));
}

TEST_F(MainWindowTest, TreeContextMenuHasItsEntriesInOrder) {
  TfrmQRV &w = start();
  // Lists a menu's entries, with "-" for each separator.
  auto texts = [](QMenu *m) {
    QStringList t;
    for (QAction *a : m->actions()) t << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return t;
  };
  EXPECT_EQ(texts(child<QMenu>(w, "pmTree")), QStringList({"Connection", "New Query...", "Open Table...", "-", "Script", "-",
                                          "Set Database as Default", "Copy Full Path", "-", "Refresh"}));
  // Submenus are reached by their index in the top list, separators included: 0 is Connection and
  // 4 is Script.
  EXPECT_EQ(texts(child<QMenu>(w, "pmTree")->actions().at(0)->menu()),
            QStringList({"New Connection...", "Edit Connection...", "Delete Connection", "-", "Add Database...",
                         "Delete Database"}));
  EXPECT_EQ(texts(child<QMenu>(w, "pmTree")->actions().at(4)->menu()), QStringList({"CREATE", "SELECT"}));
}

// ---------------------------------------------------------------------------------------------------
// Global keys

TEST_F(MainWindowTest, KeysReachTheCurrentTabOnlyAsTheyShould) {
  // One key press, the focus and panel states before it, and the handler counts it should leave on
  // the fake tab.
  struct Case {
    const char *what;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    bool editorFocus, completion, findPanel;
    int keyTab, insertTab, hideCompletion, closeFind, showHideRS, execute;
  };
  const Case cases[] = {
      {"F5 runs the query", Qt::Key_F5, Qt::NoModifier, true, false, false, 0, 0, 0, 0, 0, 1},
      {"Ctrl+F5 does nothing", Qt::Key_F5, Qt::ControlModifier, true, false, false, 0, 0, 0, 0, 0, 0},
      {"Ctrl+R shows or hides results", Qt::Key_R, Qt::ControlModifier, true, false, false, 0, 0, 0, 0, 1, 0},
      {"R without Ctrl does nothing", Qt::Key_R, Qt::NoModifier, true, false, false, 0, 0, 0, 0, 0, 0},
      {"Esc with nothing open does nothing", Qt::Key_Escape, Qt::NoModifier, true, false, false, 0, 0, 0, 0, 0, 0},
      {"Esc hides the completion list first", Qt::Key_Escape, Qt::NoModifier, true, true, true, 0, 0, 1, 0, 0, 0},
      {"Esc closes the find panel", Qt::Key_Escape, Qt::NoModifier, true, false, true, 0, 0, 0, 1, 0, 0},
      {"Tab picks the completion item", Qt::Key_Tab, Qt::NoModifier, true, true, false, 1, 0, 0, 0, 0, 0},
      {"Tab goes to the editor", Qt::Key_Tab, Qt::NoModifier, true, false, false, 0, 1, 0, 0, 0, 0},
      {"Tab outside the editor is left alone", Qt::Key_Tab, Qt::NoModifier, false, true, false, 0, 0, 0, 0, 0, 0},
  };
  TfrmQRV &w = startShown();
  auto *frame = new FakeQueryTab;
  QLineEdit *editor = frame->editor;
  child<QTabWidget>(w, "TC")->addTab(frame, QStringLiteral("Query1"));
  QStringList urls;
  QObject::connect(&w, &TfrmQRV::openUrlRequested, [&](const QString &u) { urls << u; });
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts with zero counts and its own completion and find-panel states.
    frame->reset();
    frame->completion = c.completion;
    frame->findPanel = c.findPanel;
    // editorFocus picks either the editor or the tab's second control.
    QLineEdit *focused = c.editorFocus ? editor : frame->other;
    focused->setFocus();
    ASSERT_TRUE(focused->hasFocus());
    QTest::keyClick(focused, c.key, c.mods);
    EXPECT_EQ(frame->keyTab, c.keyTab);
    EXPECT_EQ(frame->insertTab, c.insertTab);
    EXPECT_EQ(frame->hideCompletion, c.hideCompletion);
    EXPECT_EQ(frame->closeFind, c.closeFind);
    EXPECT_EQ(frame->showHideRS, c.showHideRS);
    EXPECT_EQ(frame->execute, c.execute);
  }
  // None of the keys in the table asked for help or switched zen mode.
  EXPECT_TRUE(urls.isEmpty());
  EXPECT_FALSE(w.ZenMode());

  // F1 opens the help page; with Ctrl it does not.
  editor->setFocus();
  // With Ctrl, F1 asks for nothing. Plain F1 asks once for the help address.
  QTest::keyClick(editor, Qt::Key_F1, Qt::ControlModifier);
  EXPECT_TRUE(urls.isEmpty());
  QTest::keyClick(editor, Qt::Key_F1);
  EXPECT_EQ(urls, QStringList({TfrmQRV::HelpAddress()}));

  // F11, with any modifiers, toggles zen mode exactly once per press.
  QTest::keyClick(editor, Qt::Key_F11);
  // The window's mode and its zen action change together.
  EXPECT_TRUE(w.ZenMode());
  EXPECT_TRUE(w.AL()->acZenMode->isChecked());
  // Shift does not stop F11: this second press turns zen mode off.
  QTest::keyClick(editor, Qt::Key_F11, Qt::ShiftModifier);
  EXPECT_FALSE(w.ZenMode());
}

TEST_F(MainWindowTest, EscClosesAnOpenPanelBeforeTheTabSeesIt) {
  TfrmQRV &w = startShown();
  auto *tab = new FakeQueryTab;
  child<QTabWidget>(w, "TC")->addTab(tab, QStringLiteral("Query1"));
  tab->findPanel = true;
  tab->editor->setFocus();
  // The main menu opens while the focus stays in the tab's editor.
  w.ToggleMainMenu();
  ASSERT_TRUE(child<QWidget>(w, "pnMM")->isVisible());
  ASSERT_TRUE(tab->editor->hasFocus());
  QTest::keyClick(tab->editor, Qt::Key_Escape);
  EXPECT_FALSE(child<QWidget>(w, "pnMM")->isVisible());
  EXPECT_FALSE(child<QToolButton>(w, "sbMainMenu")->isChecked());
  // The window took the Esc that closed the panel, and the tab saw nothing.
  EXPECT_EQ(tab->calls(), 0);
  // With the panel closed the next Esc is the tab's.
  QTest::keyClick(tab->editor, Qt::Key_Escape);
  // With no panel open, Esc goes to the tab, which closes its find panel.
  EXPECT_EQ(tab->closeFind, 1);

  // The recent-files panel has the focus in its search box; Esc closes it there as well.
  w.ToggleRecentFiles();
  auto *search = child<QLineEdit>(w, "sbxRecentFilesFilter");
  ASSERT_TRUE(search->hasFocus());
  QTest::keyClick(search, Qt::Key_Escape);
  EXPECT_FALSE(child<QWidget>(w, "pnRecentFiles")->isVisible());
  EXPECT_FALSE(child<QToolButton>(w, "sbRecentFiles")->isChecked());
  // The count is still 1 from the earlier Esc, so the Esc that closed the recent-files panel did
  // not reach the tab.
  EXPECT_EQ(tab->calls(), 1);
}

// F1 gives help with any modifiers except Ctrl, and F11 flips zen mode with any modifiers. F12
// belongs to acOptions, which has no work in this window, so it does neither.
TEST_F(MainWindowTest, HelpAndZenModeKeysTakeTheirModifiers) {
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    int helps;
    bool zenFlips;
  };
  const Case cases[] = {
      {Qt::Key_F1, Qt::NoModifier, 1, false},
      {Qt::Key_F1, Qt::ShiftModifier, 1, false},
      {Qt::Key_F1, Qt::AltModifier, 1, false},
      {Qt::Key_F1, Qt::ShiftModifier | Qt::AltModifier, 1, false},
      {Qt::Key_F1, Qt::ControlModifier, 0, false},
      {Qt::Key_F1, Qt::ControlModifier | Qt::ShiftModifier, 0, false},
      {Qt::Key_F11, Qt::NoModifier, 0, true},
      {Qt::Key_F11, Qt::ControlModifier, 0, true},
      {Qt::Key_F11, Qt::ControlModifier | Qt::AltModifier, 0, true},
      {Qt::Key_F11, Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier, 0, true},
      {Qt::Key_F12, Qt::NoModifier, 0, false},
  };
  TfrmQRV &w = startShown();
  auto *tab = new FakeQueryTab;
  child<QTabWidget>(w, "TC")->addTab(tab, QStringLiteral("Query1"));
  QStringList urls;
  QObject::connect(&w, &TfrmQRV::openUrlRequested, [&](const QString &u) { urls << u; });
  for (const Case &c : cases) {
    // The trace names the key combination of each case.
    SCOPED_TRACE(QKeySequence(QKeyCombination(c.mods, c.key)).toString().toStdString());
    urls.clear();
    tab->editor->setFocus();
    // F11 cases leave zen mode switched for the next case, so only the change across this press is
    // compared.
    const bool zen = w.ZenMode();
    QTest::keyClick(tab->editor, c.key, c.mods);
    EXPECT_EQ(urls.size(), c.helps);
    EXPECT_EQ(w.ZenMode() != zen, c.zenFlips);
    // None of these keys reaches the tab.
    EXPECT_EQ(tab->calls(), 0);
  }
}

TEST_F(MainWindowTest, KeysOfATabDoNothingWithoutOne) {
  TfrmQRV &w = startShown();
  QStringList urls;
  QObject::connect(&w, &TfrmQRV::openUrlRequested, [&](const QString &u) { urls << u; });
  child<QComboBox>(w, "ceTreeFilter")->setFocus();
  // With no tab open, F5, Esc and Ctrl+R change nothing: no help request, no zen mode, the same
  // tree width, and the window stays open.
  const float treeWidth = w.TreePanelWidth();
  for (Qt::Key k : {Qt::Key_F5, Qt::Key_Escape}) QTest::keyClick(child<QComboBox>(w, "ceTreeFilter"), k);
  QTest::keyClick(child<QComboBox>(w, "ceTreeFilter"), Qt::Key_R, Qt::ControlModifier);
  EXPECT_TRUE(urls.isEmpty());
  EXPECT_FALSE(w.ZenMode());
  EXPECT_EQ(w.TreePanelWidth(), treeWidth);
  EXPECT_TRUE(w.isVisible());
}

// ---------------------------------------------------------------------------------------------------
// View modes

TEST_F(MainWindowTest, ZenModeHidesTheTreeAndRestoresItsWidth) {
  struct Case {
    float before;
    float after;
  };
  // 250 and 300 come back as they were. 5 and -3 come back as 300, the width a first start gives
  // the tree.
  const Case cases[] = {{250, 250}, {300, 300}, {5, 300}, {-3, 300}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.before);
    // Each case gets a fresh window, because start frees the previous one.
    TfrmQRV &w = startShown();
    w.SetTreePanelWidth(c.before);
    w.AL()->acZenMode->trigger();
    EXPECT_TRUE(w.ZenMode());
    EXPECT_TRUE(w.isFullScreen());
    EXPECT_TRUE(child<QStatusBar>(w, "SB")->isHidden());
    // Only a tree wider than 10 is hidden (and remembered); a narrower one stays as it is.
    EXPECT_EQ(child<QWidget>(w, "loLeft")->isHidden(), c.before > 10 || c.before < 1);
    // A tree wider than 10 is hidden, and its width reads -3 while zen mode lasts. A width of 5 is
    // neither hidden nor changed. A width of -3 is hidden, being below 1, and stays -3.
    EXPECT_EQ(w.TreePanelWidth(), c.before > 10 ? -3.f : c.before);
    w.AL()->acZenMode->trigger();
    EXPECT_FALSE(w.ZenMode());
    EXPECT_FALSE(w.isFullScreen());
    // Leaving zen mode brings back the maximised state that startShown opened with.
    EXPECT_TRUE(w.isMaximized());
    EXPECT_FALSE(child<QStatusBar>(w, "SB")->isHidden());
    EXPECT_EQ(w.TreePanelWidth(), c.after);
    EXPECT_EQ(child<QWidget>(w, "loLeft")->width(), int(c.after));
  }
}

TEST_F(MainWindowTest, TreeHandleHidesAndRestoresTheTree) {
  TfrmQRV &w = startShown();
  w.SetTreePanelWidth(260);
  // The click lands at (1, 5) inside the handle. The second click brings the tree back at its
  // width of 260.
  QTest::mouseClick(child<QWidget>(w, "loHide"), Qt::LeftButton, {}, QPoint(1, 5));
  EXPECT_TRUE(child<QWidget>(w, "loLeft")->isHidden());
  QTest::mouseClick(child<QWidget>(w, "loHide"), Qt::LeftButton, {}, QPoint(1, 5));
  EXPECT_EQ(w.TreePanelWidth(), 260.f);
  EXPECT_FALSE(child<QWidget>(w, "loLeft")->isHidden());
}

TEST_F(MainWindowTest, StayOnTopTogglesThePinAndLeavesMaximisedState) {
  TfrmQRV &w = startShown();
  ASSERT_TRUE(w.isMaximized());
  // Changing window flags in Qt hides a shown window, so the visibility checks confirm it is shown
  // again after each switch.
  w.AL()->acStayOnTop->trigger();
  EXPECT_TRUE(w.StaysOnTop());
  EXPECT_TRUE(w.AL()->acStayOnTop->isChecked());
  EXPECT_FALSE(w.isMaximized());
  EXPECT_TRUE(w.isVisible());
  w.AL()->acStayOnTop->trigger();
  EXPECT_FALSE(w.StaysOnTop());
  EXPECT_FALSE(w.AL()->acStayOnTop->isChecked());
  EXPECT_TRUE(w.isVisible());
}

// ---------------------------------------------------------------------------------------------------
// Status bar

TEST_F(MainWindowTest, StatusTextClearsWhenItsTimerFires) {
  TfrmQRV &w = start();
  // One time unit is 20 ms here, so a time-out of 2 units gives the 40 ms interval.
  w.StatusBarTexts()->SetTimeUnit(20);
  w.ShowStatusText(QStringLiteral("12 rows selected."), 2);
  EXPECT_EQ(child<QLabel>(w, "lbStatus0")->text(), QStringLiteral("12 rows selected."));
  EXPECT_TRUE(child<QTimer>(w, "tmrStatus")->isActive());
  EXPECT_EQ(child<QTimer>(w, "tmrStatus")->interval(), 40);
  // When the timer fires, the label is cleared and the timer stops.
  EXPECT_TRUE(QTest::qWaitFor([&] { return child<QLabel>(w, "lbStatus0")->text().isEmpty(); }, 5000));
  EXPECT_FALSE(child<QTimer>(w, "tmrStatus")->isActive());

  // A message without a time-out stays, also when an earlier one's timer was still running.
  w.ShowStatusText(QStringLiteral("passing"), 1);
  // A text without a time-out stops the earlier text's timer. After 100 ms, far beyond one 20 ms
  // unit, the text is still shown.
  w.ShowStatusText(QStringLiteral("Connected"));
  EXPECT_FALSE(child<QTimer>(w, "tmrStatus")->isActive());
  QTest::qWait(100);
  EXPECT_EQ(child<QLabel>(w, "lbStatus0")->text(), QStringLiteral("Connected"));
}

TEST_F(MainWindowTest, StatusLinkForUpdatesStartsTheCheck) {
  TfrmQRV &w = start();
  int checks = 0;
  QStringList urls;
  QObject::connect(&w, &TfrmQRV::checkForUpdatesRequested, [&] { ++checks; });
  QObject::connect(&w, &TfrmQRV::openUrlRequested, [&](const QString &u) { urls << u; });
  // The href check_for_updates is a command and starts the check. Any other link is passed on as a
  // URL to open.
  emit child<QLabel>(w, "lbStatus0")->linkActivated(QStringLiteral("check_for_updates"));
  emit child<QLabel>(w, "lbStatus0")->linkActivated(QStringLiteral("https://example.org/notes"));
  EXPECT_EQ(checks, 1);
  EXPECT_EQ(urls, QStringList({"https://example.org/notes"}));
}

TEST_F(MainWindowTest, ToolTipClosedOnceNeverShowsAgainAfterARestart) {
  {
    TfrmQRV &w = startShown();
    // 0 is an index into the table of tip texts. The label's tool tip repeats the text, so a
    // clipped text can still be read.
    w.ShowStatusBarToolTip(0);
    ASSERT_FALSE(child<QWidget>(w, "loStatusBarToolTip")->isHidden());
    EXPECT_EQ(child<QLabel>(w, "lbStatusBarToolTip")->text(),
              QStringLiteral("Press \"Ctrl + Space\" to show completion list, use \"Esc\" to hide it"));
    EXPECT_EQ(child<QLabel>(w, "lbStatusBarToolTip")->toolTip(), child<QLabel>(w, "lbStatusBarToolTip")->text());
    // Closing the tip marks index 0 as hidden, so asking for it again shows nothing.
    QTest::mouseClick(child<QToolButton>(w, "sbCloseStatusBarToolTip"), Qt::LeftButton);
    EXPECT_TRUE(child<QWidget>(w, "loStatusBarToolTip")->isHidden());
    w.ShowStatusBarToolTip(0);
    EXPECT_TRUE(child<QWidget>(w, "loStatusBarToolTip")->isHidden());
    // The window is closed inside the block, because w refers to the window that closeWindow
    // frees.
    closeWindow();
  }
  // The hidden index is saved as a key of the HiddenToolTips section.
  EXPECT_EQ(savedSettings().sectionKeys(QStringLiteral("HiddenToolTips")), QStringList({"0"}));
  TfrmQRV &w = startShown();
  w.ShowStatusBarToolTip(0);
  EXPECT_TRUE(child<QWidget>(w, "loStatusBarToolTip")->isHidden());
  w.ShowStatusBarToolTip(1);
  EXPECT_FALSE(child<QWidget>(w, "loStatusBarToolTip")->isHidden());
  EXPECT_EQ(child<QLabel>(w, "lbStatusBarToolTip")->text(),
            QStringLiteral("In case of SQL query error, try to run it with different options. Click 3-dots button "
                           "near to Execute button"));
}

TEST_F(MainWindowTest, HiddenToolTipKeysOutsideTheTableAreIgnored) {
  // Only 1 is kept. -1, abc and 2 are dropped, so tip 0 still shows, and saving writes back just
  // the key 1.
  writeSettings(QStringLiteral("[HiddenToolTips]\n-1=\nabc=\n2=\n1=\n"));
  TfrmQRV &w = startShown();
  EXPECT_FALSE(w.IsToolTipHidden(0));
  EXPECT_TRUE(w.IsToolTipHidden(1));
  w.ShowStatusBarToolTip(0);
  EXPECT_FALSE(child<QWidget>(w, "loStatusBarToolTip")->isHidden());
  closeWindow();
  EXPECT_EQ(savedSettings().sectionKeys(QStringLiteral("HiddenToolTips")), QStringList({"1"}));
}

// ---------------------------------------------------------------------------------------------------
// Theme

TEST_F(MainWindowTest, ThemeSwitchRecoloursTheOpenWindowAndLaterWindows) {
  // A first start is dark. The tree background brush and the painted tree pixel give the same
  // value.
  TfrmQRV &w = startShown();
  ASSERT_TRUE(w.IsDarkTheme()) << "dark is the theme of a first start";
  EXPECT_EQ(w.Brushes().FTreeBrushBG.color().rgba(), 0xFF20262Fu);
  EXPECT_EQ(centerPixel(child<QWidget>(w, "grTree")).rgba(), 0xFF20262Fu);
  EXPECT_EQ(centerPixel(child<QStatusBar>(w, "SB")).rgba(), ThemeColorsFor(true).statusBar.rgba());

  // processEvents lets the style change reach the widgets before they are grabbed.
  w.SetDarkTheme(false);
  QApplication::processEvents();
  EXPECT_EQ(w.Brushes().FTreeBrushBG.color().rgba(), 0xFFFFFFFFu);
  EXPECT_EQ(w.Brushes().FTreeBrushText.color().rgba(), 0xFF3F454Bu);
  EXPECT_EQ(w.Brushes().FTreeSelBrush.color().rgba(), 0xFF3B99FDu);
  EXPECT_EQ(w.Brushes().FTreeBrushBGAlt.color().rgba(), 0xFFF3F3F3u);
  EXPECT_EQ(w.Brushes().FGridHeaderBrush.color().rgba(), 0xFFFAFBFCu);
  EXPECT_EQ(centerPixel(child<QWidget>(w, "grTree")).rgba(), 0xFFFFFFFFu);
  EXPECT_EQ(centerPixel(child<QStatusBar>(w, "SB")).rgba(), ThemeColorsFor(false).statusBar.rgba());
  // The fixed brushes do not follow the theme.
  EXPECT_EQ(w.Brushes().FSearchResBrush.color().rgba(), 0xFFB8860Bu);
  EXPECT_EQ(w.Brushes().FChangeTrackBrush.color().rgba(), 0xFFFFFF00u);
  EXPECT_EQ(w.Brushes().FGrayBrush.color().rgba(), 0xFFA0A0A0u);

  // A dialog created afterwards takes the window's theme.
  QDialog later;
  // This dialog is made after the switch and never shown, yet it paints in the current theme.
  // After the switch back it follows again, so the theme is set for the whole application.
  later.resize(80, 60);
  EXPECT_EQ(centerPixel(&later).rgba(), ThemeColorsFor(false).window.rgba());

  // Back to dark: the same open window follows again.
  w.SetDarkTheme(true);
  QApplication::processEvents();
  EXPECT_EQ(centerPixel(child<QWidget>(w, "grTree")).rgba(), 0xFF20262Fu);
  EXPECT_EQ(centerPixel(&later).rgba(), ThemeColorsFor(true).window.rgba());
}

TEST_F(MainWindowTest, LightThemeChosenInOptionsSurvivesARestart) {
  {
    TfrmQRV &w = startShown();
    bool ok = false;
    // With services set, UpdateAll enables acOptions because it now has work.
    w.SetServices(&services);
    // The hook changes the setting before it answers. With ok false the change is not applied and
    // the theme stays dark; with ok true the window applies it at once.
    services.showOptions = [&] {
      w.Settings().darkTheme = false;
      return ok;
    };
    w.AL()->UpdateAll();
    ASSERT_TRUE(w.AL()->acOptions->isEnabled());
    w.AL()->acOptions->trigger();  // cancelled: the open window keeps its look
    EXPECT_TRUE(AppThemeIsDark());
    ok = true;
    w.AL()->acOptions->trigger();
    EXPECT_FALSE(AppThemeIsDark());
    EXPECT_EQ(centerPixel(child<QWidget>(w, "grTree")).rgba(), 0xFFFFFFFFu);
  }
  closeWindow();
  // The default passed is the opposite of the expected value, so a missing key fails the check.
  EXPECT_FALSE(savedSettings().readBool(QStringLiteral("Options"), QStringLiteral("DarkTheme"), true));
  TfrmQRV &w = startShown();
  EXPECT_FALSE(w.IsDarkTheme());
  EXPECT_FALSE(AppThemeIsDark());
  EXPECT_EQ(centerPixel(child<QWidget>(w, "grTree")).rgba(), 0xFFFFFFFFu);
}

TEST_F(MainWindowTest, ScreenshotOfEachThemeIsWrittenToTheBuildFolder) {
  const QString dir = qrvtest::BuildDir();
  ASSERT_FALSE(dir.isEmpty()) << "QRV_BUILD_DIR is not set";
  // The window opens at the stored bounds instead of maximised. BoundsRect is stored as upper-case
  // hex of the bytes from EncodeBoundsRect.
  writeSettings(QStringLiteral("[Options]\nIsMaximized=0\nBoundsRect=") +
                QString::fromLatin1(EncodeBoundsRect(QRect(40, 40, 1000, 600)).toHex().toUpper()) + QStringLiteral("\n"));
  TfrmQRV &w = startShown();
  child<QLabel>(w, "lbDefaultDB")->setText(QStringLiteral("DB: PostgreSQL > local > sales"));
  w.SetRecentFiles({"/home/dev/sql/monthly_report.sql", "/home/dev/sql/customers_by_region.sql",
                    "/home/dev/projects/warehouse/migrations/0042_add_indexes.sql"});
  struct Shot {
    bool dark;
    const char *file;
  };
  for (const Shot &s : {Shot{true, "mainwindow_dark.png"}, Shot{false, "mainwindow_light.png"}}) {
    SCOPED_TRACE(s.file);
    // Each shot starts without the previous shot's drop-down panel.
    w.HideDropDowns();
    w.SetDarkTheme(s.dark);
    // The status text carries bold markup and the update link, so the shots show the label's
    // rich-text formatting.
    w.ShowStatusText(QStringLiteral("Connected to <b>sales</b>. <a href=\"check_for_updates\">Check for updates</a>"));
    w.ShowStatusBarToolTip(s.dark ? 0 : 1);
    if (s.dark)
      w.ToggleMainMenu();
    else
      w.ToggleRecentFiles();
    QApplication::processEvents();
    const QImage img = w.grab().toImage();
    const QString path = QDir(dir).filePath(QString::fromLatin1(s.file));
    ASSERT_TRUE(img.save(path));
    // The image is read back from disk and must have the size of the grab, which shows the file
    // was written whole.
    const QImage back(path);
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(back.size(), img.size());
    // The grab covers the whole window, so the tree's centre is mapped into window coordinates.
    const QPoint tree = child<QWidget>(w, "grTree")->mapTo(&w, child<QWidget>(w, "grTree")->rect().center());
    EXPECT_EQ(back.pixelColor(tree).rgba(), s.dark ? 0xFF20262Fu : 0xFFFFFFFFu);
  }
}

// ---------------------------------------------------------------------------------------------------
// Window bounds, settings and closing

TEST_F(MainWindowTest, BoundsAreRestoredExactlyAfterUnmaximiseAndRestart) {
  const QRect bounds(130, 90, 880, 540);
  {
    TfrmQRV &w = startShown();
    ASSERT_TRUE(w.isMaximized()) << "a first start opens maximised";
    // showNormal comes first so that setGeometry sets the normal bounds. The geometry arrives
    // through window-system events, hence the wait.
    w.showNormal();
    w.setGeometry(bounds);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.geometry() == bounds; }, 5000));
    closeWindow();
  }
  IniFile saved = savedSettings();
  // Each default is the opposite of the expected value, so a missing key fails.
  EXPECT_FALSE(saved.readBool(QStringLiteral("Options"), QStringLiteral("IsMaximized"), true));
  EXPECT_EQ(DecodeBoundsRect(saved.readBinary(QStringLiteral("Options"), QStringLiteral("BoundsRect"))), bounds);

  TfrmQRV &w = startShown();
  EXPECT_FALSE(w.isMaximized());
  EXPECT_EQ(w.geometry(), bounds);

  // Maximised again and closed: the next start is maximised, and the normal bounds are kept.
  w.showMaximized();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.isMaximized(); }, 5000));
  closeWindow();
  saved = savedSettings();
  EXPECT_TRUE(saved.readBool(QStringLiteral("Options"), QStringLiteral("IsMaximized"), false));
  EXPECT_EQ(DecodeBoundsRect(saved.readBinary(QStringLiteral("Options"), QStringLiteral("BoundsRect"))), bounds);
  EXPECT_TRUE(startShown().isMaximized());
}

TEST_F(MainWindowTest, SettingsTheWindowOwnsRoundTripAndOthersAreKept) {
  // TreeWidth, FSSkipAddInfo and DefaultDB belong to the window. SQLFontSize, ConnTO and
  // GridCopyWithRowNum do not, yet they must survive its save.
  writeSettings(QStringLiteral("[Options]\nTreeWidth=240\nFSSkipAddInfo=0\nDefaultDB=SQLite > Demo > main\n"
                               "SQLFontSize=17\nConnTO=45\nGridCopyWithRowNum=1\n"));
  {
    TfrmQRV &w = start();
    EXPECT_EQ(w.TreePanelWidth(), 240.f);
    EXPECT_FALSE(child<QCheckBox>(w, "cbFSSkipAddInfo")->isChecked());
    EXPECT_EQ(w.DefaultDB(), QStringLiteral("SQLite > Demo > main"));
    w.SetTreePanelWidth(275);
    child<QCheckBox>(w, "cbFSSkipAddInfo")->setChecked(true);
    closeWindow();
  }
  IniFile s = savedSettings();
  const QString o = QStringLiteral("Options");
  EXPECT_EQ(s.readInteger(o, QStringLiteral("TreeWidth")), 275);
  EXPECT_TRUE(s.readBool(o, QStringLiteral("FSSkipAddInfo")));
  EXPECT_EQ(s.readString(o, QStringLiteral("DefaultDB")), QStringLiteral("SQLite > Demo > main"));
  // Keys of other windows pass through the window unchanged.
  EXPECT_EQ(s.readInteger(o, QStringLiteral("SQLFontSize")), 17);
  EXPECT_EQ(s.readInteger(o, QStringLiteral("ConnTO")), 45);
  EXPECT_TRUE(s.readBool(o, QStringLiteral("GridCopyWithRowNum")));
}

TEST_F(MainWindowTest, ZenModeClosedWindowStartsWithItsTreeAndMaximised) {
  {
    TfrmQRV &w = startShown();
    // Zen mode is on when the window closes. The next start shows the tree at 280, not the -3 that
    // zen mode holds, and it opens maximised and out of zen mode.
    w.SetTreePanelWidth(280);
    w.AL()->acZenMode->trigger();
    closeWindow();
  }
  TfrmQRV &w = startShown();
  EXPECT_EQ(w.TreePanelWidth(), 280.f);
  EXPECT_TRUE(w.isMaximized());
  EXPECT_FALSE(w.ZenMode());
}

TEST_F(MainWindowTest, ClosingRecordsTheTabsOnDiskAndARefusingTabKeepsTheWindowOpen) {
  // The old entry 1 must be gone after the close.
  writeSettings(QStringLiteral("[OpenedFiles]\n1=/old/Query1.sql\n"));
  TfrmQRV &w = startShown();
  bool agree = false;
  w.SetServices(&services);
  // The hook writes to the window's settings during the close query and answers with agree.
  services.closeAllTabs = [&](bool closingApp) {
    EXPECT_TRUE(closingApp);
    w.SettingsIni()->writeString(QStringLiteral("OpenedFiles"), QStringLiteral("3"), QStringLiteral("/new/Query3.sql"));
    return agree;
  };
  // The refused close keeps the window open. The second close is allowed.
  EXPECT_FALSE(w.close());
  EXPECT_TRUE(w.isVisible());
  agree = true;
  closeWindow();
  // Only the entry written during the accepted close remains.
  EXPECT_EQ(savedSettings().sectionValues(QStringLiteral("OpenedFiles")), QStringList({"3=/new/Query3.sql"}));
}

TEST_F(MainWindowTest, ExitCommandRunsTheCloseQuery) {
  TfrmQRV &w = startShown();
  int asked = 0;
  w.SetServices(&services);
  services.closeAllTabs = [&](bool) {
    ++asked;
    return false;
  };
  // Exit goes through the same close query: it asks once, and the refusal keeps the window shown.
  w.AL()->acExit->trigger();
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(w.isVisible());
}

// ---------------------------------------------------------------------------------------------------
// Idle handler

TEST_F(MainWindowTest, StartupFileOpensOnceAndFocusReturnsAfterATabChange) {
  TfrmQRV &w = startShown();
  QStringList opened;
  // StartupFile is a global that the idle handler reads.
  StartupFile() = QStringLiteral("/tmp/startup.sql");
  QObject::connect(&w, &TfrmQRV::openFileInNewTabRequested, [&](const QString &f) { opened << f; });
  // There are five idle passes with events processed between them, yet the file is asked for only
  // once and the global is cleared.
  for (int i = 0; i < 5; ++i) {
    w.DoIdle();
    QApplication::processEvents();
  }
  EXPECT_EQ(opened, QStringList({"/tmp/startup.sql"}));
  EXPECT_TRUE(StartupFile().isEmpty());

  // Two tabs with an editor each; the second tab remembers its last focused control.
  auto *ed1 = new QLineEdit;
  auto *page2 = new QWidget;
  auto *ed2 = new QLineEdit(page2);
  auto *other2 = new QLineEdit(page2);
  child<QTabWidget>(w, "TC")->addTab(ed1, QStringLiteral("Query1"));
  child<QTabWidget>(w, "TC")->addTab(page2, QStringLiteral("Query2"));
  // Each context is a child of its page. f1 sits on the editor, which is itself the first page.
  auto *f1 = new TActionContext(ed1);
  auto *f2 = new TActionContext(page2);
  f1->SetFocusTarget(ed1);
  f2->SetFocusTarget(ed2);
  // A remembered control wins over the focus target, so page 2 should give the focus to other2.
  f2->SetLastActiveControl(other2);
  // Switching tabs sets TabChanging. The next idle pass clears it and moves the focus, which
  // arrives through the event loop, hence the wait.
  child<QTabWidget>(w, "TC")->setCurrentIndex(1);
  EXPECT_TRUE(w.TabChanging());
  w.DoIdle();
  EXPECT_FALSE(w.TabChanging());
  EXPECT_TRUE(QTest::qWaitFor([&] { return other2->hasFocus(); }, 5000));
  // Without a remembered control the editor gets the focus.
  child<QTabWidget>(w, "TC")->setCurrentIndex(0);
  // Page 1 has no remembered control, so its focus target ed1 gets the focus.
  w.DoIdle();
  EXPECT_TRUE(QTest::qWaitFor([&] { return ed1->hasFocus(); }, 5000));
  // Otherwise the idle handler remembers the focused control.
  w.DoIdle();
  // An idle pass with ed1 focused records it as the context's last active control.
  EXPECT_EQ(f1->LastActiveControl(), ed1);
}

// ---------------------------------------------------------------------------------------------------
// Icons

TEST(KxIcons, RenderCrispAtEveryPixelRatioAndFollowTheThemeColour) {
  // Every named icon is drawn at 16 pixels and ratio 2 in pure red. The pixmap must be 32 by 32
  // native pixels, with more than 10 opaque pixels, each high in red and low in blue. An unknown
  // name gives a null icon.
  const QStringList names = KxIconNames();
  ASSERT_FALSE(names.isEmpty());
  EXPECT_TRUE(KxIcon(QStringLiteral("no-such-icon")).isNull());
  SetIconColor(QColor(0xFF, 0x00, 0x00));
  for (const QString &n : names) {
    SCOPED_TRACE(n.toStdString());
    const QPixmap pm = KxIcon(n).pixmap(QSize(16, 16), 2.0);
    EXPECT_EQ(pm.size(), QSize(32, 32)) << "drawn at the device's pixel ratio, not scaled up";
    EXPECT_EQ(pm.devicePixelRatio(), 2.0);
    const QImage img = pm.toImage();
    int inked = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        if (qAlpha(img.pixel(x, y)) > 200) {
          ++inked;
          EXPECT_GT(qRed(img.pixel(x, y)), 200);
          EXPECT_LT(qBlue(img.pixel(x, y)), 60);
        }
    EXPECT_GT(inked, 10);
  }
  // The same icon object repaints in the new colour; a fixed-colour icon does not change.
  const QIcon themed = KxIcon(QStringLiteral("save"));
  // An icon made with its own colour keeps it when the theme's icon colour changes.
  const QIcon fixed = KxIcon(QStringLiteral("save"), QColor(0x00, 0x00, 0xFF));
  SetIconColor(QColor(0x00, 0xFF, 0x00));
  // The RGB of the first opaque pixel, without alpha, or 0 when the icon draws nothing.
  auto dominant = [](const QIcon &i) {
    const QImage img = i.pixmap(QSize(24, 24), 1.0).toImage();
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        if (qAlpha(img.pixel(x, y)) > 200) return QColor(img.pixel(x, y)).rgb() & 0xFFFFFF;
    return 0u;
  };
  // The themed icon was made before SetIconColor, yet it paints green.
  EXPECT_EQ(dominant(themed), 0x00FF00u);
  EXPECT_EQ(dominant(fixed), 0x0000FFu);
  ApplyAppTheme(true);  // puts the theme's icon colour back
}

// ---------------------------------------------------------------------------------------------------
// The tab row and the style sheets

TEST_F(MainWindowTest, TabRowWrapsOntoFurtherRowsOfTheSameHeight) {
  TfrmQRV &w = startShown();
  QList<QWidget *> headers;
  for (int i = 0; i < 9; ++i) {
    auto *h = new QWidget;
    // Nine headers, each fixed at 120 by 26.
    h->setFixedSize(120, 26);
    w.TabRow()->addWidget(h);
    headers << h;
  }
  QApplication::processEvents();  // new children of a shown row are shown from the event loop
  // Three buttons of 28 and nine headers of 120, spacing 2: 4 headers fit beside the buttons in 600.
  EXPECT_EQ(w.TabRow()->heightForWidth(600), 3 * 32);
  // 3 × 30 + 9 × 122 = 1188, so at exactly that width everything fits on one row of 32.
  EXPECT_EQ(w.TabRow()->heightForWidth(3 * 30 + 9 * 122), 32);
  w.TabRow()->setGeometry(QRect(0, 0, 600, 96));
  // The first header starts after the three button slots of 30 each, and 3 below the row top,
  // since a row of 32 holds the 26-high header with 3 above and 3 below.
  EXPECT_EQ(headers[0]->geometry(), QRect(3 * 30, 3, 120, 26));
  // Index 3, the fourth header, is still on the first row.
  EXPECT_EQ(headers[3]->y(), 3);
  // The fifth header wraps: 90 + 4 × 122 = 578, and one more of 120 would end at 698, past 600.
  // Further rows start at x 0, not after the buttons.
  EXPECT_EQ(headers[4]->geometry(), QRect(0, 32 + 3, 120, 26));
  // The second row takes headers 4 to 7. Four need 486, but five would need 608, so header 8 opens
  // the third row at 64 + 3.
  EXPECT_EQ(headers[8]->y(), 64 + 3);
  // A row too narrow for even one item still shows it, one per row.
  EXPECT_EQ(w.TabRow()->heightForWidth(50), 12 * 32);
}

// For both themes: no '@' placeholder is left, the braces balance, the tree background colour
// appears, and the palette's Base and Highlight come from the theme colours.
TEST(Theme, StyleSheetsAreCompleteAndBuiltFromTheThemeColours) {
  for (bool dark : {true, false}) {
    SCOPED_TRACE(dark);
    const QString css = ThemeStyleSheet(dark);
    EXPECT_FALSE(css.contains(QLatin1Char('@'))) << "every colour name is filled in";
    EXPECT_EQ(css.count(QLatin1Char('{')), css.count(QLatin1Char('}')));
    const ThemeColors c = ThemeColorsFor(dark);
    EXPECT_TRUE(css.contains(c.treeBG.name())) << c.treeBG.name().toStdString();
    EXPECT_EQ(ThemePalette(dark).color(QPalette::Base), c.treeBG);
    EXPECT_EQ(ThemePalette(dark).color(QPalette::Highlight), c.treeSel);
    EXPECT_EQ(c.link.rgba(), 0xFF14A9F5u);
  }
  // The two themes must produce different sheets.
  EXPECT_NE(ThemeStyleSheet(true), ThemeStyleSheet(false));
}
