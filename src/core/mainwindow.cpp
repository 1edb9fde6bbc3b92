/*
 * Builds and runs the main window: a status bar, a left tree panel (filter row, tree grid,
 * default-database button, progress strip), a splitter, and a client area with a wrapping row of
 * buttons above a tab widget. Three drop-down panels (main menu, recent files, filter settings)
 * are children of the window and float over it. Settings are loaded from an IniFile when the
 * window is built and written back when it closes. Most work beyond the window itself goes out
 * through signals and the TMainWindowServices pointer. A zero-interval single-shot timer batches
 * idle work, and an application-wide event filter closes drop-downs on Esc or on an outside click.
 */
#include "core/mainwindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMetaMethod>
#include <QScreen>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/actioncontext.h"
#include "core/application.h"
#include "core/apppaths.h"
#include "core/barsbutton.h"
#include "core/datamodule.h"
#include "core/flowlayout.h"
#include "core/panelmenuitem.h"
#include "core/programbody.h"
#include "core/progressstrip.h"
#include "core/statusbartexts.h"
#include "core/treesplitter.h"
#include "core/windowstate.h"
#include "library/icons.h"

namespace qrv {

namespace {

// The starting client size; the window is centred on its screen at this size before any saved
// bounds are applied.
constexpr int kClientWidth = 1000;
constexpr int kClientHeight = 600;
constexpr int kStatusBarHeight = 22;
constexpr int kToolTipAreaWidth = 550;
constexpr int kFilterRowHeight = 32;
// The smallest tree width while the splitter is dragged, and also the margin kept free at the
// right: the tree can grow to at most window width minus twice this value.
constexpr int kSplitterMinSize = 20;
constexpr int kTabRowHeight = 32;
// ResizeRecentFilesMenu adds these heights up to find the header of the recent-files panel, so
// they have to match the heights the caption, menu item and search box really get.
constexpr int kMenuItemHeight = 25;
constexpr int kCaptionHeight = 22;
constexpr int kPanelPadding = 6;
constexpr int kSearchBoxHeight = 28;

// Shown centred over the tab widget while it has no tabs.
const QString kEmptyStateText = QStringLiteral(
    "Right-click the database tree and use the \"Connection\" menu to add new connection\n\n"
    "Click \"New Query\" button (Ctrl + N) to create new SQL code\n\n"
    "Click \"Open File\" menu item (Ctrl + O) to open existing SQL file\n\n"
    "Drag and drop one or several *.SQL files to open them");

QLabel *makeCaption(const QString &text, QWidget *parent) {
  auto *l = new QLabel(text, parent);
  l->setProperty("qrvCaption", true);
  l->setAlignment(Qt::AlignCenter);
  l->setFixedHeight(kCaptionHeight);
  // The dashes may be wider than the panel: clip them evenly on both sides.
  l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  return l;
}

QToolButton *makeToolButton(const QString &name, const QString &icon, const QString &hint, QWidget *parent) {
  auto *b = new QToolButton(parent);
  b->setObjectName(name);
  if (!icon.isEmpty()) b->setIcon(KxIcon(icon));
  b->setIconSize(QSize(18, 18));
  b->setFixedSize(28, 28);
  b->setToolTip(hint);
  // Without focus, clicking a button leaves keyboard focus where it was.
  b->setFocusPolicy(Qt::NoFocus);
  b->setAutoRaise(true);
  return b;
}

// Walks up the parent chain from o. The result is true when o is the ancestor itself or lies
// inside it, and false for null or for an object that is not a widget.
bool isInside(const QWidget *ancestor, const QObject *o) {
  for (auto *w = qobject_cast<const QWidget *>(o); w; w = w->parentWidget())
    if (w == ancestor) return true;
  return false;
}

}  // namespace

// -----------------------------------------------------------------------------------------------------
// Creation

TfrmQRV::TfrmQRV(IniFile *settingsIni, QWidget *parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("frmQRV"));
  // The settings file is taken from the caller first, then from the data module, and otherwise is
  // an empty IniFile owned by the window through FOwnIni.
  FIni = settingsIni;
  if (!FIni && DM() && DM()->FSettingsINI) FIni = DM()->FSettingsINI.get();
  if (!FIni) {
    FOwnIni = std::make_unique<IniFile>();
    FIni = FOwnIni.get();
  }
  FStatusTexts = new TStatusBarTexts(this);

  setWindowTitle(ApplicationTitle());
  setWindowIcon(KxIcon(QStringLiteral("database"), QColor::fromRgba(kLinkColor)));
  // Uses the theme flag in FSettings before any settings are loaded; LoadObligatoryParameters sets
  // the brushes again through ApplyTheme.
  FBrushes = ThemeBrushesFor(FSettings.darkTheme);

  // The action list has to exist before CreateLayout, which hands its actions to buttons, menu
  // items and the tree menu.
  FAL = new TActionList(this);
  CreateLayout();
  ConnectActions();

  resize(kClientWidth, kClientHeight);
  // Falls back to the primary screen when the window has no screen yet.
  if (QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen())
    move(s->availableGeometry().center() - QPoint(kClientWidth / 2, kClientHeight / 2));

  FIdleTimer = new QTimer(this);
  FIdleTimer->setObjectName(QStringLiteral("tmrIdle"));
  FIdleTimer->setSingleShot(true);
  // A zero interval makes DoIdle run once the pending events are processed; because the timer is
  // single-shot and ScheduleIdle does not restart it while it is waiting, several requests merge
  // into one pass.
  FIdleTimer->setInterval(0);
  connect(FIdleTimer, &QTimer::timeout, this, &TfrmQRV::DoIdle);

  // Runs after CreateLayout because loading settings changes widgets such as lbDefaultDB, loLeft
  // and cbFSSkipAddInfo.
  LoadObligatoryParameters();
  SetApplicationExceptionHandler([this](const TExceptionInfo &info) { HandleApplicationException(info); });
  // Installed on the application, so eventFilter sees key and mouse events for every widget; this
  // is what Esc handling and closing on an outside click rely on.
  qApp->installEventFilter(this);
  connect(qApp, &QApplication::focusChanged, this, &TfrmQRV::OnFocusChanged);

  ShowStatusText(QString());
  ceTreeFilter->lineEdit()->setPlaceholderText(
      QStringLiteral("Search whole tree or click tree item to apply filter on..."));
  // The floating panels are children of the window and would show with it; they stay hidden until
  // their buttons are used.
  pnMM->hide();
  pnRecentFiles->hide();
  pnFilterSettings->hide();
  loStatusBarToolTip->hide();
  loTreePB->hide();
  // Comes after the centring above, so saved bounds replace the centred default.
  ApplyWindowBounds();
  FAL->UpdateAll();
  ScheduleIdle();
}

TfrmQRV::~TfrmQRV() {
  // Hiding the children below would report focus changes to a window that is already half gone.
  disconnect(qApp, &QApplication::focusChanged, this, &TfrmQRV::OnFocusChanged);
  // Clears the handler so a later exception is not passed to a destroyed window.
  SetApplicationExceptionHandler(nullptr);
  if (qApp) qApp->removeEventFilter(this);
}

void TfrmQRV::SetServices(TMainWindowServices *services) {
  FServices = services;
  // acOptions is enabled only while services are set, so its state is updated as soon as they
  // change.
  FAL->UpdateAction(FAL->acOptions);
}

// -----------------------------------------------------------------------------------------------------
// Layout

void TfrmQRV::CreateLayout() {
  // FStatusTexts already exists at this point, which the status bar's connections need.
  CreateStatusBar();
  loBody = new QWidget(this);
  loBody->setObjectName(QStringLiteral("loBody"));
  loBody->setAttribute(Qt::WA_StyledBackground);
  auto *h = new QHBoxLayout(loBody);
  h->setContentsMargins(4, 0, 4, 4);
  h->setSpacing(0);
  CreateLeftPanel();
  splLeft = new TTreeSplitter(this);
  connect(splLeft, &TTreeSplitter::handleClicked, this, &TfrmQRV::ToggleTreePanel);
  // A hidden tree has a negative width; counting it as 0 makes a drag from the hidden state start
  // at zero.
  connect(splLeft, &TTreeSplitter::dragStarted, this, [this] { FDragStartWidth = std::max(0.f, FTreePanelWidth); });
  connect(splLeft, &TTreeSplitter::dragged, this, [this](qreal dx) {
    // The width is kept between kSplitterMinSize and the window width minus twice that value. The
    // outer max keeps the upper bound at least kSplitterMinSize on a tiny window, which std::clamp
    // needs. Example: window 1000, start 250, dx 900 gives 1150, clamped to 960.
    const float maxW = float(width() - 2 * kSplitterMinSize);
    SetTreePanelWidth(std::clamp(FDragStartWidth + float(dx), float(kSplitterMinSize),
                                 std::max(float(kSplitterMinSize), maxW)));
  });
  CreateClientArea();
  h->addWidget(loLeft);
  h->addWidget(splLeft);
  h->addWidget(loClient, 1);
  setCentralWidget(loBody);
  // These panels are created after the central widget. As later children of the window they lie
  // above it, and showing them also calls raise().
  CreateMainMenuPanel();
  CreateRecentFilesPanel();
  CreateFilterSettingsPanel();
  // The tree's context-menu handler reads pmTree only when a menu is requested, so creating it
  // last is enough.
  CreateTreeMenu();
}

void TfrmQRV::CreateStatusBar() {
  SB = new QStatusBar(this);
  SB->setObjectName(QStringLiteral("SB"));
  SB->setSizeGripEnabled(true);
  SB->setFixedHeight(kStatusBarHeight);
  lbStatus0 = new QLabel(SB);
  lbStatus0->setObjectName(QStringLiteral("lbStatus0"));
  lbStatus0->setTextFormat(Qt::RichText);
  lbStatus0->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  // Links are not opened by the label; linkActivated is handled below.
  lbStatus0->setOpenExternalLinks(false);
  lbStatus0->setMinimumWidth(50);
  // An Ignored width lets long status text be clipped instead of widening the status bar.
  lbStatus0->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  connect(lbStatus0, &QLabel::linkActivated, this, [this](const QString &href) {
    // The href "check_for_updates" asks for an update check; every other href is passed on as an
    // address to open.
    if (href == QLatin1String("check_for_updates"))
      emit checkForUpdatesRequested();
    else
      emit openUrlRequested(href);
  });
  connect(FStatusTexts, &TStatusBarTexts::statusTextChanged, lbStatus0, &QLabel::setText);
  SB->addWidget(lbStatus0, 1);

  loStatusBarToolTip = new QWidget(SB);
  loStatusBarToolTip->setObjectName(QStringLiteral("loStatusBarToolTip"));
  loStatusBarToolTip->setFixedWidth(kToolTipAreaWidth);
  auto *tl = new QHBoxLayout(loStatusBarToolTip);
  tl->setContentsMargins(0, 0, 4, 0);
  tl->setSpacing(6);
  imgStatusBarToolTip = new QLabel(loStatusBarToolTip);
  imgStatusBarToolTip->setObjectName(QStringLiteral("imgStatusBarToolTip"));
  imgStatusBarToolTip->setFixedSize(16, 16);
  lbStatusBarToolTip = new QLabel(loStatusBarToolTip);
  lbStatusBarToolTip->setObjectName(QStringLiteral("lbStatusBarToolTip"));
  lbStatusBarToolTip->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  sbCloseStatusBarToolTip = new QToolButton(loStatusBarToolTip);
  sbCloseStatusBarToolTip->setObjectName(QStringLiteral("sbCloseStatusBarToolTip"));
  sbCloseStatusBarToolTip->setIcon(KxIcon(QStringLiteral("close")));
  sbCloseStatusBarToolTip->setIconSize(QSize(12, 12));
  sbCloseStatusBarToolTip->setFixedSize(18, 18);
  sbCloseStatusBarToolTip->setFocusPolicy(Qt::NoFocus);
  sbCloseStatusBarToolTip->setToolTip(QStringLiteral("Do not show this tip again"));
  // The close button only notifies FStatusTexts; the tip area is hidden only through
  // toolTipClosed.
  connect(sbCloseStatusBarToolTip, &QToolButton::clicked, FStatusTexts, &TStatusBarTexts::CloseToolTip);
  connect(FStatusTexts, &TStatusBarTexts::toolTipShown, this, [this](const QString &text) {
    lbStatusBarToolTip->setText(text);
    // The label can be clipped, so the full text is also given as its tooltip.
    lbStatusBarToolTip->setToolTip(text);
    loStatusBarToolTip->show();
  });
  connect(FStatusTexts, &TStatusBarTexts::toolTipClosed, loStatusBarToolTip, &QWidget::hide);
  tl->addWidget(imgStatusBarToolTip);
  tl->addWidget(lbStatusBarToolTip, 1);
  tl->addWidget(sbCloseStatusBarToolTip);
  SB->addPermanentWidget(loStatusBarToolTip);
  setStatusBar(SB);
}

void TfrmQRV::CreateLeftPanel() {
  loLeft = new QWidget(this);
  loLeft->setObjectName(QStringLiteral("loLeft"));
  loLeft->setAttribute(Qt::WA_StyledBackground);
  auto *v = new QVBoxLayout(loLeft);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);

  loDBTreeFilter = new QWidget(loLeft);
  loDBTreeFilter->setObjectName(QStringLiteral("loDBTreeFilter"));
  loDBTreeFilter->setAttribute(Qt::WA_StyledBackground);
  loDBTreeFilter->setFixedHeight(kFilterRowHeight);
  auto *fh = new QHBoxLayout(loDBTreeFilter);
  fh->setContentsMargins(0, 2, 0, 2);
  fh->setSpacing(4);
  ceTreeFilter = new QComboBox(loDBTreeFilter);
  ceTreeFilter->setObjectName(QStringLiteral("ceTreeFilter"));
  ceTreeFilter->setEditable(true);
  // NoInsert stops typed filter text from being added as a list entry.
  ceTreeFilter->setInsertPolicy(QComboBox::NoInsert);
  ceTreeFilter->setMaxVisibleItems(20);
  ceTreeFilter->lineEdit()->setObjectName(QStringLiteral("edTreeFilter"));
  ceTreeFilter->lineEdit()->setClearButtonEnabled(true);
  ceTreeFilter->lineEdit()->addAction(KxIcon(QStringLiteral("search")), QLineEdit::LeadingPosition);
  ceTreeFilter->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  sbToggleTreeFilter = new TBarsButton(loDBTreeFilter);
  sbToggleTreeFilter->setObjectName(QStringLiteral("sbToggleTreeFilter"));
  // The checked state follows the panel's visibility, which ToggleFilterSettings and HidePanel
  // set.
  sbToggleTreeFilter->setCheckable(true);
  sbToggleTreeFilter->setFixedSize(21, 21);
  sbToggleTreeFilter->setFocusPolicy(Qt::NoFocus);
  sbToggleTreeFilter->setToolTip(QStringLiteral("Filter settings"));
  connect(sbToggleTreeFilter, &QToolButton::clicked, this, &TfrmQRV::ToggleFilterSettings);
  fh->addWidget(ceTreeFilter, 1);
  fh->addWidget(sbToggleTreeFilter);
  v->addWidget(loDBTreeFilter);

  grTree = new QWidget(loLeft);
  grTree->setObjectName(QStringLiteral("grTree"));
  grTree->setAttribute(Qt::WA_StyledBackground);
  grTree->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(grTree, &QWidget::customContextMenuRequested, this,
          [this](const QPoint &pos) { pmTree->popup(grTree->mapToGlobal(pos)); });
  v->addWidget(grTree, 1);

  sbDefaultDB = new QToolButton(loLeft);
  sbDefaultDB->setObjectName(QStringLiteral("sbDefaultDB"));
  sbDefaultDB->setFocusPolicy(Qt::NoFocus);
  sbDefaultDB->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  sbDefaultDB->setFixedHeight(28);
  sbDefaultDB->setToolTip(QStringLiteral("Current database to run SQL on"));
  auto *dh = new QHBoxLayout(sbDefaultDB);
  dh->setContentsMargins(6, 0, 6, 0);
  dh->setSpacing(6);
  imgDefaultDB = new QLabel(sbDefaultDB);
  imgDefaultDB->setObjectName(QStringLiteral("imgDefaultDB"));
  imgDefaultDB->setFixedSize(16, 16);
  // The icon and label let mouse events through, so a click anywhere on the row reaches the
  // button.
  imgDefaultDB->setAttribute(Qt::WA_TransparentForMouseEvents);
  lbDefaultDB = new QLabel(QStringLiteral("DB:"), sbDefaultDB);
  lbDefaultDB->setObjectName(QStringLiteral("lbDefaultDB"));
  lbDefaultDB->setToolTip(QStringLiteral("Current database to run SQL on"));
  lbDefaultDB->setAttribute(Qt::WA_TransparentForMouseEvents);
  lbDefaultDB->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  dh->addWidget(imgDefaultDB);
  dh->addWidget(lbDefaultDB, 1);
  v->addWidget(sbDefaultDB);

  // Hidden in the constructor until a tree load shows it.
  loTreePB = new TProgressStrip(loLeft);
  loTreePB->setObjectName(QStringLiteral("loTreePB"));
  v->addWidget(loTreePB);
}

void TfrmQRV::CreateClientArea() {
  loClient = new QWidget(this);
  loClient->setObjectName(QStringLiteral("loClient"));
  loClient->setAttribute(Qt::WA_StyledBackground);
  auto *v = new QVBoxLayout(loClient);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);

  floTabs = new QWidget(loClient);
  floTabs->setObjectName(QStringLiteral("floTabs"));
  floTabs->setAttribute(Qt::WA_StyledBackground);
  floTabsLayout = new TFlowLayout(floTabs, kTabRowHeight, 2);
  floTabsLayout->setObjectName(QStringLiteral("floTabsLayout"));
  QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // With height-for-width, the vertical layout gives floTabs as many rows as TFlowLayout needs at
  // its current width.
  sp.setHeightForWidth(true);
  floTabs->setSizePolicy(sp);
  sbMainMenu = makeToolButton(QStringLiteral("sbMainMenu"), QStringLiteral("menu"), QStringLiteral("Main menu"), floTabs);
  sbMainMenu->setCheckable(true);
  connect(sbMainMenu, &QToolButton::clicked, this, &TfrmQRV::ToggleMainMenu);
  sbRecentFiles = makeToolButton(QStringLiteral("sbRecentFiles"), QStringLiteral("folder-open"),
                                 QStringLiteral("Open a file (Ctrl+O)"), floTabs);
  sbRecentFiles->setCheckable(true);
  connect(sbRecentFiles, &QToolButton::clicked, this, &TfrmQRV::ToggleRecentFiles);
  sbNewQuery = makeToolButton(QStringLiteral("sbNewQuery"), QString(), QString(), floTabs);
  // The default action gives the button the icon, text and tooltip of acNewQuery.
  sbNewQuery->setDefaultAction(FAL->acNewQuery);
  floTabsLayout->addWidget(sbMainMenu);
  floTabsLayout->addWidget(sbRecentFiles);
  floTabsLayout->addWidget(sbNewQuery);
  v->addWidget(floTabs);

  TC = new QTabWidget(loClient);
  TC->setObjectName(QStringLiteral("TC"));
  // With its bar hidden, the tab widget only shows the current page.
  TC->tabBar()->hide();
  TC->setDocumentMode(false);
  lbEmptyState = new QLabel(kEmptyStateText, TC);
  lbEmptyState->setObjectName(QStringLiteral("lbEmptyState"));
  lbEmptyState->setAlignment(Qt::AlignCenter);
  lbEmptyState->setWordWrap(true);
  // The label is a child of TC and is placed by UpdateEmptyState; mouse events pass through it to
  // the pages.
  lbEmptyState->setAttribute(Qt::WA_TransparentForMouseEvents);
  // Sends TC's resize events through eventFilter, which keeps the empty-state label fitted.
  TC->installEventFilter(this);
  connect(TC, &QTabWidget::currentChanged, this, [this](int) {
    // Tells the next DoIdle pass to restore the new page's focus instead of recording the control
    // that has focus now.
    FTabChanging = true;
    UpdateEmptyState();
    ScheduleIdle();
  });
  v->addWidget(TC, 1);
}

void TfrmQRV::CreateMainMenuPanel() {
  pnMM = new QFrame(this);
  pnMM->setObjectName(QStringLiteral("pnMM"));
  pnMM->setFixedSize(250, 406);
  auto *v = new QVBoxLayout(pnMM);
  v->setContentsMargins(kPanelPadding, kPanelPadding, kPanelPadding, kPanelPadding);
  v->setSpacing(0);
  auto item = [&](QAction *a, const QString &sc = QString()) {
    auto *b = new TPanelMenuItem(a, sc, pnMM);
    // The item's name is "mi" plus the action name without its first two characters: "acSaveFile"
    // gives "miSaveFile". Clicking an item hides the panel and unchecks sbMainMenu.
    b->setObjectName(QStringLiteral("mi") + a->objectName().mid(2));
    connect(b, &QAbstractButton::clicked, this, [this] { HidePanel(pnMM, sbMainMenu); });
    v->addWidget(b);
    return b;
  };
  int caption = 0;
  auto addCaption = [&](const QString &text) {
    QLabel *l = makeCaption(text, pnMM);
    // Captions are numbered in order: lbMMCaption1 to lbMMCaption4.
    l->setObjectName(QStringLiteral("lbMMCaption%1").arg(++caption));
    v->addWidget(l);
  };
  addCaption(QStringLiteral("———————————— SQL Files ———————————"));
  item(FAL->acSaveFile, QStringLiteral("Ctrl+S"));
  item(FAL->acSaveFileAs, QStringLiteral("Shift+Ctrl+S"));
  addCaption(QStringLiteral("———————————— View ———————————"));
  item(FAL->acZenMode, QStringLiteral("F11"));
  item(FAL->acStayOnTop);
  addCaption(QStringLiteral("———————————— Tools ———————————"));
  item(FAL->acScriptMapper);
  item(FAL->acNewGUID);
  item(FAL->acOptions, QStringLiteral("F12"));
  addCaption(QStringLiteral("—————————————————————————"));
  item(FAL->acHelp, QStringLiteral("F1"));
  auto *upd = new TPanelMenuItem(QStringLiteral("Check for Updates..."), KxIcon(QStringLiteral("update")), pnMM);
  upd->setObjectName(QStringLiteral("miCheckForUpdates"));
  // Starts disabled; UpdateCheckForUpdates enables it only while something is connected to
  // checkForUpdatesRequested.
  upd->setEnabled(false);
  connect(upd, &QAbstractButton::clicked, this, [this] {
    HidePanel(pnMM, sbMainMenu);
    emit checkForUpdatesRequested();
  });
  miCheckForUpdates = upd;
  v->addWidget(upd);
  item(FAL->acFeedback);
  item(FAL->acAbout);
  item(FAL->acExit);
  v->addStretch(1);
}

void TfrmQRV::CreateRecentFilesPanel() {
  pnRecentFiles = new QFrame(this);
  pnRecentFiles->setObjectName(QStringLiteral("pnRecentFiles"));
  // Only a starting size; ResizeRecentFilesMenu sets the real size each time the panel opens.
  pnRecentFiles->resize(350, 200);
  auto *v = new QVBoxLayout(pnRecentFiles);
  v->setContentsMargins(kPanelPadding, kPanelPadding, kPanelPadding, kPanelPadding);
  v->setSpacing(4);
  QLabel *caption = makeCaption(QStringLiteral("———————————— Recent Files ———————————"), pnRecentFiles);
  caption->setObjectName(QStringLiteral("lbRecentFilesCaption"));
  v->addWidget(caption);
  auto *open = new TPanelMenuItem(FAL->acOpenFile, QStringLiteral("Ctrl+O"), pnRecentFiles);
  open->setObjectName(QStringLiteral("miOpenFile"));
  connect(open, &QAbstractButton::clicked, this, [this] { HidePanel(pnRecentFiles, sbRecentFiles); });
  v->addWidget(open);
  sbxRecentFilesFilter = new QLineEdit(pnRecentFiles);
  sbxRecentFilesFilter->setObjectName(QStringLiteral("sbxRecentFilesFilter"));
  sbxRecentFilesFilter->setPlaceholderText(QStringLiteral("Search recent files"));
  sbxRecentFilesFilter->setClearButtonEnabled(true);
  sbxRecentFilesFilter->addAction(KxIcon(QStringLiteral("search")), QLineEdit::LeadingPosition);
  sbxRecentFilesFilter->setFixedHeight(kSearchBoxHeight);
  connect(sbxRecentFilesFilter, &QLineEdit::textChanged, this, &TfrmQRV::FilterRecentFiles);
  v->addWidget(sbxRecentFilesFilter);
  lbxRecentFiles = new QListWidget(pnRecentFiles);
  lbxRecentFiles->setObjectName(QStringLiteral("lbxRecentFiles"));
  lbxRecentFiles->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  lbxRecentFiles->setTextElideMode(Qt::ElideMiddle);
  connect(lbxRecentFiles, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *it) {
    // The path is read from UserRole, where FillRecentFilesList stores it. The panel is hidden
    // before the signal is emitted.
    const QString file = it->data(Qt::UserRole).toString();
    HidePanel(pnRecentFiles, sbRecentFiles);
    emit openRecentFileRequested(file);
  });
  v->addWidget(lbxRecentFiles, 1);
}

void TfrmQRV::CreateFilterSettingsPanel() {
  pnFilterSettings = new QFrame(this);
  pnFilterSettings->setObjectName(QStringLiteral("pnFilterSettings"));
  auto *v = new QVBoxLayout(pnFilterSettings);
  v->setContentsMargins(kPanelPadding + 2, kPanelPadding, kPanelPadding + 2, kPanelPadding);
  v->setSpacing(2);
  auto box = [&](QCheckBox *&cb, const char *name, const char *text, const char *hint) {
    cb = new QCheckBox(QString::fromUtf8(text), pnFilterSettings);
    cb->setObjectName(QString::fromLatin1(name));
    cb->setToolTip(QString::fromUtf8(hint));
    v->addWidget(cb);
  };
  box(cbFSCaseSens, "cbFSCaseSens", "Case Sensitive", "Search is case-sensitive");
  box(cbFSWholeWords, "cbFSWholeWords", "Whole Words", "Match whole words only");
  box(cbFSSkipAddInfo, "cbFSSkipAddInfo", "Skip Additional Info (field types, comments, etc.)",
      "Turn on to search the text only in items names, skipping types, categories, comments, etc.");
  box(cbFSRegEx, "cbFSRegEx", "Regular Expression", "Search text is a regular expression");
  // The panel has no fixed size, so it takes the size its check boxes need.
  pnFilterSettings->adjustSize();
}

void TfrmQRV::CreateTreeMenu() {
  pmTree = new QMenu(this);
  pmTree->setObjectName(QStringLiteral("pmTree"));
  QMenu *conn = pmTree->addMenu(KxIcon(QStringLiteral("connection")), QStringLiteral("Connection"));
  conn->setObjectName(QStringLiteral("miConnection"));
  conn->addAction(FAL->acNewConnection);
  conn->addAction(FAL->acEditConnection);
  conn->addAction(FAL->acDeleteConnection);
  conn->addSeparator();
  conn->addAction(FAL->acAddDBToTree);
  conn->addAction(FAL->acDeleteDBFromTree);
  pmTree->addAction(FAL->acNewQueryByTree);
  pmTree->addAction(FAL->acEditTable);
  pmTree->addSeparator();
  QMenu *script = pmTree->addMenu(KxIcon(QStringLiteral("script")), QStringLiteral("Script"));
  script->setObjectName(QStringLiteral("miScript"));
  script->addAction(FAL->acScriptCreate);
  script->addAction(FAL->acScriptSelect);
  pmTree->addSeparator();
  pmTree->addAction(FAL->acSetDefaultDB);
  pmTree->addAction(FAL->acCopyTreeItemPath);
  pmTree->addSeparator();
  pmTree->addAction(FAL->acRefreshTreeItem);
  // Enabled states are refreshed just before the menu appears.
  connect(pmTree, &QMenu::aboutToShow, FAL, &TActionList::UpdateAll);
}

void TfrmQRV::ConnectActions() {
  FAL->SetExecute(FAL->acExit, [this] { close(); });
  FAL->SetExecute(FAL->acHelp, [this] { acHelpExecute(); });
  FAL->SetExecute(FAL->acFeedback, [this] { acFeedbackExecute(); });
  FAL->SetExecute(FAL->acZenMode, [this] { acZenModeExecute(); });
  FAL->SetExecute(FAL->acStayOnTop, [this] { acStayOnTopExecute(); });
  FAL->SetExecute(FAL->acOptions, [this] {
    // The theme is applied again only when ShowOptions returns true; without services nothing
    // runs.
    if (FServices && FServices->ShowOptions()) ApplyTheme();
  });
  FAL->SetUpdate(FAL->acOptions, [this] { return FServices != nullptr; });
}

// -----------------------------------------------------------------------------------------------------
// Settings

void TfrmQRV::LoadObligatoryParameters() {
  SettingsLoadOptions opt;
  // LoadSettings receives the number of tips FStatusTexts has.
  opt.toolTipCount = FStatusTexts->ToolTipCount();
  FSettings = LoadSettings(*FIni, opt);
  // SetDefaultDB and SetTreePanelWidth update the widgets along with the fields, which is why they
  // are used instead of plain assignment.
  SetDefaultDB(FSettings.defaultDB);
  SetTreePanelWidth(float(FSettings.treeWidth));
  cbFSSkipAddInfo->setChecked(FSettings.fsSkipAddInfo);
  ApplyTheme();
  SetRecentFiles(FSettings.recentFiles);
  FStatusTexts->SetHiddenToolTips(FSettings.hiddenToolTips);
}

void TfrmQRV::SaveObligatoryParameters() {
  // The window's geometry, maximized, full-screen and zen states and both tree widths are gathered
  // first and then stored into FSettings together.
  TWindowState st;
  st.geometry = geometry();
  st.normalGeometry = normalGeometry();
  st.maximized = isMaximized();
  st.fullScreen = isFullScreen();
  st.zenMode = FZenMode;
  st.treePanelWidth = FTreePanelWidth;
  st.treeWidth = FTreeWidth;
  st.StoreInto(FSettings);
  FSettings.defaultDB = FDefaultDB;
  FSettings.fsSkipAddInfo = cbFSSkipAddInfo->isChecked();
  FSettings.recentFiles = FRecentFiles.files();
  FSettings.hiddenToolTips = FStatusTexts->HiddenToolTips();
  SettingsSaveOptions opt;
  const int rsHeight = FServices ? FServices->ResultPanelHeight() : 0;
  // The result panel height is written only when it is above 10 pixels; without services, or at 10
  // or less, opt.writeTcrsHeight stays false.
  if (rsHeight > 10) {
    FSettings.tcrsHeight = rsHeight;
    opt.writeTcrsHeight = true;
  }
  sbxRecentFilesFilter->clear();
  SaveSettings(*FIni, FSettings, opt);
}

void TfrmQRV::ApplyWindowBounds() {
  const TWindowPlacement p = PlacementFrom(FSettings);
  // Maximized wins over saved bounds; null bounds keep the centred default size.
  if (p.maximized)
    setWindowState(windowState() | Qt::WindowMaximized);
  else if (!p.bounds.isNull())
    setGeometry(p.bounds);
}

// -----------------------------------------------------------------------------------------------------
// Status bar

void TfrmQRV::ShowStatusText(const QString &text, int seconds) { FStatusTexts->ShowStatusText(text, seconds); }
// These pass straight to FStatusTexts, which keeps the tip state.
void TfrmQRV::ShowStatusBarToolTip(int index) { FStatusTexts->ShowStatusBarToolTip(index); }
bool TfrmQRV::IsToolTipHidden(int index) const { return FStatusTexts->IsToolTipHidden(index); }
int TfrmQRV::CurrentToolTip() const { return FStatusTexts->CurrentToolTip(); }

// -----------------------------------------------------------------------------------------------------
// Theme

void TfrmQRV::SetDarkTheme(bool dark) {
  FSettings.darkTheme = dark;
  ApplyTheme();
}

// Sets the brushes, the application theme and the two status pixmaps at the current device pixel
// ratio, themes the window's widgets, and then signals themeApplied so others can follow.
void TfrmQRV::ApplyTheme() {
  FBrushes = ThemeBrushesFor(FSettings.darkTheme);
  ApplyAppTheme(FSettings.darkTheme);
  imgStatusBarToolTip->setPixmap(KxIcon(QStringLiteral("info"), QColor::fromRgba(kLinkColor))
                                     .pixmap(QSize(16, 16), devicePixelRatioF()));
  imgDefaultDB->setPixmap(KxIcon(QStringLiteral("database")).pixmap(QSize(16, 16), devicePixelRatioF()));
  ApplyThemeToContainer(this);
  emit themeApplied();
}

// -----------------------------------------------------------------------------------------------------
// Tree panel

void TfrmQRV::SetTreePanelWidth(float width) {
  FTreePanelWidth = width;
  // A width below 1 hides the panel. The recorded width stays negative (ToggleTreePanel uses -3),
  // while FTreeWidth keeps the last width that was shown.
  if (width < 1) {
    loLeft->hide();
  } else {
    loLeft->setFixedWidth(int(width));
    loLeft->show();
  }
  // The filter-settings panel is anchored to a button inside the tree panel, so the drop-downs are
  // placed again.
  PlaceDropDowns();
}

void TfrmQRV::ToggleTreePanel() {
  // A tree wider than kTreeHiddenBelow has its width remembered and is hidden; otherwise it is
  // shown again at ShownTreeWidth of the remembered width.
  if (FTreePanelWidth > kTreeHiddenBelow) {
    FTreeWidth = FTreePanelWidth;
    SetTreePanelWidth(-3);
  } else {
    SetTreePanelWidth(ShownTreeWidth(FTreeWidth));
  }
}

void TfrmQRV::SetTreeGrid(QWidget *grid) {
  // A null grid, or the grid already in place, changes nothing.
  if (!grid || grid == grTree) return;
  auto *v = qobject_cast<QVBoxLayout *>(loLeft->layout());
  const int at = v->indexOf(grTree);
  grid->setParent(loLeft);
  grid->setObjectName(QStringLiteral("grTree"));
  // The new grid takes the old one's place and stretch in the layout and inherits its object name.
  // The old grid is hidden at once and deleted later by the event loop.
  v->insertWidget(at, grid, 1);
  grTree->hide();
  grTree->deleteLater();
  grTree = grid;
  grTree->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(grTree, &QWidget::customContextMenuRequested, this,
          [this](const QPoint &pos) { pmTree->popup(grTree->mapToGlobal(pos)); });
}

QWidget *TfrmQRV::TreeProgressStrip() const { return loTreePB; }

void TfrmQRV::SetActualDBList(const QStringList &AList) {
  FActualDBList = AList;
  // Marks the list as built even when it is empty.
  FActualDBListBuilt = true;
  emit actualDBListChanged();
}

void TfrmQRV::SetDefaultDB(const QString &db) {
  // The label always shows the value; defaultDBChanged is emitted only on a real change.
  const bool changed = db != FDefaultDB;
  FDefaultDB = db;
  lbDefaultDB->setText(db.isEmpty() ? QStringLiteral("DB:") : QStringLiteral("DB: ") + db);
  lbDefaultDB->setToolTip(db.isEmpty() ? QStringLiteral("Current database to run SQL on")
                                       : QStringLiteral("Default DB: %1").arg(db));
  if (changed) emit defaultDBChanged(db);
}

// -----------------------------------------------------------------------------------------------------
// View modes and the window's own commands

void TfrmQRV::acZenModeExecute() {
  FZenMode = !FZenMode;
  FAL->acZenMode->setChecked(FZenMode);
  // Entering zen mode hides a shown tree and remembers its width. Leaving it shows the tree again
  // only while the tree is hidden.
  if (FZenMode && FTreePanelWidth > kTreeHiddenBelow) {
    FTreeWidth = FTreePanelWidth;
    SetTreePanelWidth(-3);
  } else if (!FZenMode && FTreePanelWidth < kTreeHiddenBelow) {
    SetTreePanelWidth(ShownTreeWidth(FTreeWidth));
  }
  SB->setVisible(!FZenMode);
  if (FZenMode) {
    // Entering zen mode drops the maximized state for full screen; leaving it always ends in the
    // maximized state.
    setWindowState((windowState() & ~Qt::WindowMaximized) | Qt::WindowFullScreen);
  } else {
    setWindowState((windowState() & ~Qt::WindowFullScreen) | Qt::WindowMaximized);
  }
  if (isVisible()) show();
}

bool TfrmQRV::StaysOnTop() const { return windowFlags().testFlag(Qt::WindowStaysOnTopHint); }

void TfrmQRV::acStayOnTopExecute() {
  const bool wasVisible = isVisible();
  if (StaysOnTop()) {
    setWindowFlag(Qt::WindowStaysOnTopHint, false);
  } else {
    // Before the window is pinned on top, the maximized and full-screen states are dropped.
    setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen));
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
  }
  // Changing the flags hides a shown window; bring it back with its border.
  if (wasVisible) show();
  // The check mark is read back from the actual window flags.
  FAL->acStayOnTop->setChecked(StaysOnTop());
}

QString TfrmQRV::HelpAddress() { return ProductWebAddress() + QStringLiteral("/help"); }
QString TfrmQRV::FeedbackAddress() { return ProductWebAddress() + QStringLiteral("/contact"); }

void TfrmQRV::acHelpExecute() { emit openUrlRequested(HelpAddress()); }
void TfrmQRV::acFeedbackExecute() { emit openUrlRequested(FeedbackAddress()); }

// -----------------------------------------------------------------------------------------------------
// Drop-down panels

void TfrmQRV::PlaceDropDowns() {
  auto place = [this](QWidget *panel, QWidget *button) {
    if (!panel || !button) return;
    const QPoint at = button->mapTo(this, QPoint(0, 0));
    // Each panel opens 4 pixels right of and below its button, clamped inside the window width.
    // Example: a button at x 900, a panel 250 wide and a window 1000 wide give x 904, clamped to
    // 750.
    int x = at.x() + 4;
    const int y = at.y() + button->height() + 4;
    x = std::max(0, std::min(x, width() - panel->width()));
    panel->move(x, y);
  };
  place(pnMM, sbMainMenu);
  place(pnRecentFiles, sbRecentFiles);
  place(pnFilterSettings, sbToggleTreeFilter);
}

void TfrmQRV::HidePanel(QWidget *panel, QToolButton *button) {
  panel->hide();
  button->setChecked(false);
}

bool TfrmQRV::DropDownVisible() const {
  return pnMM->isVisible() || pnRecentFiles->isVisible() || pnFilterSettings->isVisible();
}

void TfrmQRV::UpdateCheckForUpdates() {
  // The item is enabled only while a receiver is connected to the signal it emits.
  miCheckForUpdates->setEnabled(isSignalConnected(QMetaMethod::fromSignal(&TfrmQRV::checkForUpdatesRequested)));
}

void TfrmQRV::ToggleMainMenu() {
  // Opening or closing the main menu closes the recent-files panel; the filter settings panel is
  // left as it is.
  HidePanel(pnRecentFiles, sbRecentFiles);
  const bool show = !pnMM->isVisible();
  if (show) {
    // Actions are updated before showing, so the menu items show current enabled and checked
    // states.
    FAL->UpdateAll();
    UpdateCheckForUpdates();
    PlaceDropDowns();
    pnMM->raise();
  }
  pnMM->setVisible(show);
  sbMainMenu->setChecked(show);
}

void TfrmQRV::ToggleRecentFiles() {
  const bool show = !pnRecentFiles->isVisible();
  if (show) {
    FAL->UpdateAll();
    PlaceDropDowns();
    // Runs after PlaceDropDowns because the size limits depend on the panel's new position.
    ResizeRecentFilesMenu();
    pnRecentFiles->raise();
    pnRecentFiles->show();
    sbxRecentFilesFilter->setFocus();
  } else {
    pnRecentFiles->hide();
  }
  sbRecentFiles->setChecked(show);
}

void TfrmQRV::ToggleFilterSettings() {
  const bool show = !pnFilterSettings->isVisible();
  if (show) {
    PlaceDropDowns();
    pnFilterSettings->raise();
  }
  pnFilterSettings->setVisible(show);
  sbToggleTreeFilter->setChecked(show);
}

void TfrmQRV::HideDropDowns() {
  HidePanel(pnMM, sbMainMenu);
  HidePanel(pnRecentFiles, sbRecentFiles);
  HidePanel(pnFilterSettings, sbToggleTreeFilter);
}

void TfrmQRV::ResizeRecentFilesMenu() {
  // Clearing the filter fires textChanged, so every recent file is visible before the size is
  // measured.
  sbxRecentFilesFilter->clear();
  const QMargins m = pnRecentFiles->layout()->contentsMargins();
  const int spacing = pnRecentFiles->layout()->spacing();
  // With margins 6, caption 22, spacing 4, menu item 25 and search box 28 the header is
  // 6+22+4+25+4+28+4 = 93.
  const int header = m.top() + kCaptionHeight + spacing + kMenuItemHeight + spacing + kSearchBoxHeight + spacing;
  int rowH = lbxRecentFiles->count() > 0 ? lbxRecentFiles->sizeHintForRow(0) : 0;
  // An empty list, or a row hint of 0 or less, falls back to the font height plus 8.
  if (rowH <= 0) rowH = lbxRecentFiles->fontMetrics().height() + 8;
  // One spare row is added to the file rows. With 5 files, rows of 20 and a frame of 1 the height
  // is 93 + 120 + 2 + 6 = 221. It is then raised to at least 200 and cut to the space below the
  // panel's top.
  int h = header + (lbxRecentFiles->count() + 1) * rowH + 2 * lbxRecentFiles->frameWidth() + m.bottom();
  h = std::max(h, 200);
  h = std::min(h, std::max(0, height() - pnRecentFiles->y()));
  int widest = 0;
  const QFontMetrics fm(lbxRecentFiles->font());
  for (int i = 0; i < lbxRecentFiles->count(); ++i)
    widest = std::max(widest, fm.horizontalAdvance(lbxRecentFiles->item(i)->text()));
  // The width is at least 350, or the widest file name plus margins and frame. It is capped at the
  // room right of the panel, but never below 350.
  int w = std::max(widest + 4 * m.left() + 2 * lbxRecentFiles->frameWidth(), 350);
  w = std::min(w, std::max(350, width() - pnRecentFiles->x()));
  pnRecentFiles->resize(w, h);
}

void TfrmQRV::SetRecentFiles(const QStringList &files) {
  FRecentFiles.Set(files);
  FillRecentFilesList();
}

void TfrmQRV::AddRecentFile(const QString &file) {
  FRecentFiles.Add(file);
  FillRecentFilesList();
}

void TfrmQRV::FillRecentFilesList() {
  lbxRecentFiles->clear();
  for (const QString &f : FRecentFiles.files()) {
    auto *it = new QListWidgetItem(KxIcon(QStringLiteral("new-query")), f, lbxRecentFiles);
    it->setData(Qt::UserRole, f);
    it->setToolTip(f);
  }
  // The list is filled from FRecentFiles again, and the current search text is applied to the new
  // items.
  FilterRecentFiles(sbxRecentFilesFilter->text());
}

void TfrmQRV::FilterRecentFiles(const QString &text) {
  for (int i = 0; i < lbxRecentFiles->count(); ++i) {
    QListWidgetItem *it = lbxRecentFiles->item(i);
    it->setHidden(!TRecentFiles::Matches(it->text(), text));
  }
}

// -----------------------------------------------------------------------------------------------------
// Idle handler and events

void TfrmQRV::ScheduleIdle() {
  // Does nothing while a pass is already pending, so bursts of events cause one idle pass.
  if (FIdleTimer && !FIdleTimer->isActive()) FIdleTimer->start();
}

void TfrmQRV::DoIdle() {
  FAL->UpdateAll();
  UpdateCheckForUpdates();
  // The file named on the command line opens once, as soon as someone can open tabs.
  if (!StartupFile().isEmpty() && isSignalConnected(QMetaMethod::fromSignal(&TfrmQRV::openFileInNewTabRequested))) {
    const QString file = StartupFile();
    // Cleared before the signal is emitted, so the file is handed over only once.
    StartupFile().clear();
    emit openFileInNewTabRequested(file);
  }
  QWidget *page = TC->currentWidget();
  // The current tab's context: the page's own or that of the part it holds.
  TActionContext *current = page ? page->findChild<TActionContext *>() : nullptr;
  if (!current) return;
  // After a tab change, the new page gets back its remembered control. Otherwise the focused
  // control is recorded as the page's last active one, but only when it belongs to this window.
  if (FTabChanging) {
    current->RestoreFocus();
    FTabChanging = false;
  } else if (QWidget *fw = QApplication::focusWidget()) {
    if (fw->window() == this) current->SetLastActiveControl(fw);
  }
}

bool TfrmQRV::eventFilter(QObject *watched, QEvent *event) {
  switch (event->type()) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress: {
      // Esc closes the open drop-down panels before any control or command sees it.
      auto *w = qobject_cast<QWidget *>(watched);
      // Only keys aimed at this window while it is active are considered.
      if (!w || w->window() != this || !isActiveWindow()) break;
      auto *ke = static_cast<QKeyEvent *>(event);
      if (ke->key() != Qt::Key_Escape || !DropDownVisible()) break;
      // ShortcutOverride is accepted too, so a shortcut cannot take Esc, but the panels are hidden
      // only on KeyPress, so this happens once.
      if (event->type() == QEvent::KeyPress) {
        HideDropDowns();
        ScheduleIdle();
      }
      ke->accept();
      return true;
    }
    case QEvent::MouseButtonPress: {
      auto *w = qobject_cast<QWidget *>(watched);
      if (!w || w->window() != this) break;
      // A click outside the main menu or the filter settings (and outside their buttons) closes them; the
      // recent-files panel stays until its button or Esc closes it.
      if (pnMM->isVisible() && !isInside(pnMM, w) && !isInside(sbMainMenu, w)) HidePanel(pnMM, sbMainMenu);
      if (pnFilterSettings->isVisible() && !isInside(pnFilterSettings, w) && !isInside(sbToggleTreeFilter, w))
        HidePanel(pnFilterSettings, sbToggleTreeFilter);
      // The click still reaches its widget after the panels close.
      break;
    }
    case QEvent::KeyRelease:
    case QEvent::MouseButtonRelease:
      // Releases schedule an idle pass, so action states follow the input.
      ScheduleIdle();
      break;
    case QEvent::Resize:
      if (watched == TC) UpdateEmptyState();
      break;
    default:
      break;
  }
  return QMainWindow::eventFilter(watched, event);
}

void TfrmQRV::OnFocusChanged(QWidget *, QWidget *now) {
  // Focus moving out of the main menu or the filter settings closes them, even when it goes to
  // their own button; a null widget counts as outside.
  if (pnMM->isVisible() && !isInside(pnMM, now)) HidePanel(pnMM, sbMainMenu);
  if (pnFilterSettings->isVisible() && !isInside(pnFilterSettings, now)) HidePanel(pnFilterSettings, sbToggleTreeFilter);
  ScheduleIdle();
}

void TfrmQRV::UpdateEmptyState() {
  // The label is inset 24 pixels from the tab widget's edges, uses the tree's font, is shown only
  // when there are no tabs, and is raised above the pages.
  lbEmptyState->setGeometry(TC->rect().adjusted(24, 24, -24, -24));
  lbEmptyState->setFont(grTree->font());
  lbEmptyState->setVisible(TC->count() == 0);
  lbEmptyState->raise();
}

void TfrmQRV::showEvent(QShowEvent *e) {
  QMainWindow::showEvent(e);
  // The drop-down positions depend on the buttons' places, which are known only once the window is
  // shown.
  PlaceDropDowns();
  UpdateEmptyState();
  ScheduleIdle();
}

void TfrmQRV::resizeEvent(QResizeEvent *e) {
  QMainWindow::resizeEvent(e);
  PlaceDropDowns();
  // An open recent-files panel is sized again so it fits the new window.
  if (pnRecentFiles && pnRecentFiles->isVisible()) ResizeRecentFilesMenu();
}

void TfrmQRV::closeEvent(QCloseEvent *e) {
  // Settings first, then every tab records itself under OpenedFiles as it closes.
  SaveObligatoryParameters();
  // Erasing the section first keeps entries of earlier sessions from mixing with those of the tabs
  // closed now.
  FIni->eraseSection(QString::fromLatin1(kOpenedFilesSection));
  // CloseAllTabs returning false means some tab was not closed; without services the close goes
  // ahead.
  const bool allClosed = FServices ? FServices->CloseAllTabs(true) : true;
  // The erased section and the entries of the closed tabs have to reach the disk as well.
  FIni->updateFile();
  if (!allClosed) {
    e->ignore();
    return;
  }
  // The drop-downs are hidden only when the close is accepted.
  HideDropDowns();
  e->accept();
}

// -----------------------------------------------------------------------------------------------------
// Application-wide error handler

void TfrmQRV::HandleApplicationException(const TExceptionInfo &info) {
  // Each step has its own try, so a failure in one still lets the others run and the message
  // appear.
  try {
    emit saveAutomaticFilesRequested();
  } catch (...) {
  }
  try {
    SaveObligatoryParameters();
  } catch (...) {
  }
  const QString text = FormatExceptionText(info);
  // The text is logged first and then shown.
  AddToErrorLogDebug(text);
  ShowExceptionText(text);
}

}  // namespace qrv
