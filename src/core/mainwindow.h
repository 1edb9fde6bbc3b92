#pragma once
// The main window as a shell: the layout (the database tree on the left, the tab row and the page
// control on the right, the status bar, the drop-down panels and the tree's context menu), the command
// table AL of the window-level commands, the theme and the window's own state (zen mode, stay on top,
// the tree panel's width, bounds). It does no work of the tabs, the tree or the dialogs: it says what the
// user asked for through its signals, asks TMainWindowServices where an answer must come back, and lets
// the owners of other commands attach them to AL. Parts of the window such as query tabs declare their
// own keys in a TActionContext; the window does not route keys into them.
//
// Child widgets are private; they all carry object names (tests find them with findChild).
#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <memory>

#include "core/actions.h"
#include "core/recentfiles.h"
#include "core/settings.h"
#include "core/theme.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QStatusBar;
class QTabWidget;
class QTimer;
class QToolButton;

namespace qrv {

class IniFile;
class TFlowLayout;
class TProgressStrip;
class TStatusBarTexts;
class TTreeSplitter;
struct TExceptionInfo;

// What the window asks of the parts that own the tabs and the dialogs where an answer must come back.
// The code that wires the program implements it and hands it to SetServices; the window does not own it.
// Without services every tab counts as closed, there is no result panel and acOptions stays disabled.
class TMainWindowServices {
 public:
  virtual ~TMainWindowServices() = default;
  // Closes every tab; closingApp: because the window closes. False when a tab refused (the user
  // cancelled): the remaining tabs stay and the window stays open.
  virtual bool CloseAllTabs(bool closingApp) = 0;
  // The height of the current tab's result panel, remembered for new tabs; 0 when there is no tab.
  virtual int ResultPanelHeight() const = 0;
  // Shows the options dialog modally; true when it was closed with OK (the window then applies the theme).
  virtual bool ShowOptions() = 0;
};

class TfrmQRV : public QMainWindow {
  Q_OBJECT
 public:
  // settingsIni: the INI object of Settings.ini; null takes the data module's. The window loads the
  // settings and applies the theme while it is created.
  explicit TfrmQRV(IniFile *settingsIni = nullptr, QWidget *parent = nullptr);
  ~TfrmQRV() override;

  // The command table. Commands whose work belongs elsewhere stay disabled until their owner attaches it
  // with SetExecute (acAbout: the About dialog's owner; acNewQuery: the tabs' owner ...).
  TActionList *AL() const { return FAL; }
  // Not owned; null detaches them.
  void SetServices(TMainWindowServices *services);

  // --- settings ---
  void LoadObligatoryParameters();
  void SaveObligatoryParameters();
  AppSettings &Settings() { return FSettings; }
  IniFile *SettingsIni() const { return FIni; }
  QString DefaultDB() const { return FDefaultDB; }
  // FActualDBList: every database path of the tree in FullName order, rebuilt after the tree changed;
  // a real list (a path holding a comma is one entry). Built: it has been read from the tree once.
  const QStringList &ActualDBList() const { return FActualDBList; }
  bool ActualDBListBuilt() const { return FActualDBListBuilt; }
  void SetActualDBList(const QStringList &AList);
  // lbDefaultDB shows the path ("DB:" while none is set); defaultDBChanged tells the tree.
  void SetDefaultDB(const QString &db);

  // --- status bar ---
  void ShowStatusText(const QString &text, int seconds = 0);
  void ShowStatusBarToolTip(int index);
  bool IsToolTipHidden(int index) const;
  int CurrentToolTip() const;
  TStatusBarTexts *StatusBarTexts() const { return FStatusTexts; }

  // --- theme ---
  void SetDarkTheme(bool dark);  // stores the option and applies it
  void ApplyTheme();
  bool IsDarkTheme() const { return FSettings.darkTheme; }
  // The theme brushes, rebuilt on every theme change, and the fixed brushes.
  const TThemeBrushes &Brushes() const { return FBrushes; }

  // --- tree panel ---
  float TreePanelWidth() const { return FTreePanelWidth; }
  void SetTreePanelWidth(float width);  // a width below 1 hides the panel completely
  void ToggleTreePanel();               // the splitter's handle
  // Puts the real tree grid in place of the empty area (the grid takes the name grTree).
  void SetTreeGrid(QWidget *grid);
  // The filter box and its check boxes, and the tree's progress strip, for whoever wires the tree.
  struct TTreeFilterControls {
    QComboBox *box;
    QCheckBox *caseSens, *wholeWords, *skipInfo, *regEx;
  };
  TTreeFilterControls TreeFilterControls() const {
    return {ceTreeFilter, cbFSCaseSens, cbFSWholeWords, cbFSSkipAddInfo, cbFSRegEx};
  }
  QWidget *TreeProgressStrip() const;

  // --- the tabs' places, for the owner of the tabs ---
  QTabWidget *PageControl() const { return TC; }
  TFlowLayout *TabRow() const { return floTabsLayout; }

  // --- view modes ---
  bool ZenMode() const { return FZenMode; }
  bool StaysOnTop() const;
  // Set while the current tab changes; the idle handler then gives the focus back to the new tab.
  bool TabChanging() const { return FTabChanging; }

  // --- drop-down panels ---
  void ToggleMainMenu();
  void ToggleRecentFiles();
  void ToggleFilterSettings();
  void HideDropDowns();
  QStringList RecentFiles() const { return FRecentFiles.files(); }
  void SetRecentFiles(const QStringList &files);
  void AddRecentFile(const QString &file);  // to the top of the list

  // --- the idle handler and the error handler ---
  void DoIdle();
  void HandleApplicationException(const TExceptionInfo &info);

  // --- window-level commands ---
  void acZenModeExecute();
  void acStayOnTopExecute();
  void acHelpExecute();
  void acFeedbackExecute();
  static QString HelpAddress();
  static QString FeedbackAddress();

 signals:
  // A double click in the recent-files list.
  void openRecentFileRequested(const QString &file);
  // The file named on the command line, once, at the first idle moment at which someone listens.
  void openFileInNewTabRequested(const QString &file);
  // "Check for Updates..." and the status link "check_for_updates"; the menu item is enabled while
  // someone listens.
  void checkForUpdatesRequested();
  // Help, Feedback and the other links of the status bar; the program opens them in the system's browser.
  void openUrlRequested(const QString &url);
  // An unexpected error: the unsaved automatic query files are to be written now (direct connections).
  void saveAutomaticFilesRequested();
  // The default database path changed (empty: none).
  void defaultDBChanged(const QString &path);
  // The database list was rebuilt: the current tab's database box follows.
  void actualDBListChanged();
  // The theme was applied (at start, on a switch, after a new SQL font): editors take colours and font.
  void themeApplied();

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void showEvent(QShowEvent *e) override;
  void closeEvent(QCloseEvent *e) override;
  void resizeEvent(QResizeEvent *e) override;

 private:
  void CreateLayout();
  void CreateStatusBar();
  void CreateLeftPanel();
  void CreateClientArea();
  void CreateMainMenuPanel();
  void CreateRecentFilesPanel();
  void CreateFilterSettingsPanel();
  void CreateTreeMenu();
  void ConnectActions();
  void ApplyWindowBounds();
  void PlaceDropDowns();
  void ResizeRecentFilesMenu();
  void FillRecentFilesList();
  void FilterRecentFiles(const QString &text);
  void HidePanel(QWidget *panel, QToolButton *button);
  bool DropDownVisible() const;
  void OnFocusChanged(QWidget *old, QWidget *now);
  void ScheduleIdle();
  void UpdateEmptyState();
  void UpdateCheckForUpdates();

  IniFile *FIni = nullptr;
  std::unique_ptr<IniFile> FOwnIni;
  AppSettings FSettings;
  TActionList *FAL = nullptr;
  TMainWindowServices *FServices = nullptr;
  TStatusBarTexts *FStatusTexts = nullptr;
  TRecentFiles FRecentFiles;
  TThemeBrushes FBrushes;
  QString FDefaultDB;
  QStringList FActualDBList;
  bool FActualDBListBuilt = false;
  float FTreePanelWidth = 300;
  float FTreeWidth = 0;       // the width zen mode or the handle hid
  float FDragStartWidth = 0;  // the width when a splitter drag started
  bool FZenMode = false;
  bool FTabChanging = false;
  QTimer *FIdleTimer = nullptr;

  // Components.
  QStatusBar *SB = nullptr;
  QLabel *lbStatus0 = nullptr;
  QWidget *loStatusBarToolTip = nullptr;
  QLabel *imgStatusBarToolTip = nullptr;
  QLabel *lbStatusBarToolTip = nullptr;
  QToolButton *sbCloseStatusBarToolTip = nullptr;

  QWidget *loBody = nullptr;
  QWidget *loLeft = nullptr;
  QWidget *loDBTreeFilter = nullptr;
  QComboBox *ceTreeFilter = nullptr;
  QToolButton *sbToggleTreeFilter = nullptr;
  QWidget *grTree = nullptr;
  QToolButton *sbDefaultDB = nullptr;
  QLabel *imgDefaultDB = nullptr;
  QLabel *lbDefaultDB = nullptr;
  TProgressStrip *loTreePB = nullptr;
  TTreeSplitter *splLeft = nullptr;

  QWidget *loClient = nullptr;
  QWidget *floTabs = nullptr;
  TFlowLayout *floTabsLayout = nullptr;
  QToolButton *sbMainMenu = nullptr;
  QToolButton *sbRecentFiles = nullptr;
  QToolButton *sbNewQuery = nullptr;
  QTabWidget *TC = nullptr;
  QLabel *lbEmptyState = nullptr;

  QFrame *pnMM = nullptr;
  QFrame *pnRecentFiles = nullptr;
  QLineEdit *sbxRecentFilesFilter = nullptr;
  QListWidget *lbxRecentFiles = nullptr;
  QFrame *pnFilterSettings = nullptr;
  QCheckBox *cbFSCaseSens = nullptr, *cbFSWholeWords = nullptr, *cbFSSkipAddInfo = nullptr, *cbFSRegEx = nullptr;
  QAbstractButton *miCheckForUpdates = nullptr;

  QMenu *pmTree = nullptr;
};

}  // namespace qrv
