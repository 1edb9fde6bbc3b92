/*
 * The options dialog: a side menu of three items switches a stacked widget between the General,
 * Connection and Appearance pages. The menu's delegate asks the dialog for the current page to
 * draw the bold item and its bar. LoadControls and StoreControls copy values between the controls
 * and the window's AppSettings. The theme buttons and the font label act on the window at once,
 * outside that copy. The association button calls RegisterSqlAssociation with the program path and
 * XDG places, which SetAssociationTarget can replace.
 */
#include "dialogs/options.h"

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "core/mainwindow.h"
#include "core/settings.h"
#include "core/theme.h"
#include "dialogs/fontdialog.h"
#include "library/htmltagutils.h"
#include "library/kxmessagedlg.h"

namespace qrv {

namespace {

// Each menu item stores its page index under this role, and that index is also the page's index in
// the stacked widget.
constexpr int kPageRole = Qt::UserRole + 1;

// The menu items: the tree's background, the current page's item bold with a bar at its left edge.
class TOptionsMenuDelegate : public QStyledItemDelegate {
 public:
  TOptionsMenuDelegate(QObject *AOwner, const TfrmOptions *ADialog) : QStyledItemDelegate(AOwner), FDialog(ADialog) {}

  void paint(QPainter *p, const QStyleOptionViewItem &opt, const QModelIndex &index) const override {
    const TThemeBrushes b = ThemeBrushesFor(AppThemeIsDark());
    // The delegate paints the whole background itself, so the style's selection highlight is never
    // drawn. The item marked current is the one whose page is showing, not the list's selection.
    p->fillRect(opt.rect, b.FTreeBrushBG);
    const bool current = index.data(kPageRole).toInt() == FDialog->CurrentPage();
    QFont f = opt.font;
    f.setBold(current);
    p->setFont(f);
    p->setPen(b.FTreeBrushText.color());
    p->drawText(opt.rect.adjusted(10, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, index.data().toString());
    // The bar is filled after the text so it lies on top at the left edge, four pixels wide.
    if (current) p->fillRect(QRect(opt.rect.left(), opt.rect.top(), 4, opt.rect.height()), b.FTreeSelBrush);
  }
  QSize sizeHint(const QStyleOptionViewItem &opt, const QModelIndex &index) const override {
    // Only the height is fixed, at 32; the width comes from the base delegate.
    return QSize(QStyledItemDelegate::sizeHint(opt, index).width(), 32);
  }

 private:
  const TfrmOptions *FDialog;
};

}  // namespace

TfrmOptions::TfrmOptions(TfrmQRV *AWindow, QWidget *AOwner)
    : QDialog(AOwner, Qt::Dialog | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      FWindow(AWindow),
      FProgram(QCoreApplication::applicationFilePath()),
      FPlaces(TAssociationPlaces::FromEnvironment()) {
  setObjectName(QStringLiteral("frmOptions"));
  setWindowTitle(QStringLiteral("Options"));
  resize(640, 480);

  auto *outer = new QVBoxLayout(this);
  auto *body = new QHBoxLayout;
  lbMenu = new QListWidget(this);
  lbMenu->setObjectName(QStringLiteral("lbMenu"));
  lbMenu->setFixedWidth(120);
  lbMenu->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  lbMenu->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  lbMenu->setUniformItemSizes(true);
  // The delegate is owned by the list and keeps a pointer back to this dialog, so it must not
  // outlive it.
  lbMenu->setItemDelegate(new TOptionsMenuDelegate(lbMenu, this));
  const char *names[] = {"General", "Connection", "Appearance"};
  // The items and the addWidget calls below follow the same order, which keeps kPageRole equal to
  // the stack index.
  for (int i = 0; i < 3; ++i) {
    auto *item = new QListWidgetItem(QString::fromLatin1(names[i]), lbMenu);
    item->setData(kPageRole, i);
  }
  body->addWidget(lbMenu);
  TC = new QStackedWidget(this);
  TC->setObjectName(QStringLiteral("TC"));
  body->addWidget(TC, 1);
  outer->addLayout(body, 1);

  // General.
  tiGeneral = new QWidget(TC);
  tiGeneral->setObjectName(QStringLiteral("tiGeneral"));
  auto *g = new QVBoxLayout(tiGeneral);
  lbDBTreeGroup = new QLabel(QStringLiteral("Database Tree Options:"), tiGeneral);
  lbDBTreeGroup->setObjectName(QStringLiteral("lbDBTreeGroup"));
  g->addWidget(lbDBTreeGroup);
  cbShowSystemObjects = new QCheckBox(QStringLiteral("Show System Objects"), tiGeneral);
  cbShowSystemObjects->setObjectName(QStringLiteral("cbShowSystemObjects"));
  g->addWidget(cbShowSystemObjects);
  btAssociate = new QPushButton(QStringLiteral("Associate to *.SQL"), tiGeneral);
  btAssociate->setObjectName(QStringLiteral("btAssociate"));
  btAssociate->setAutoDefault(false);
  g->addWidget(btAssociate, 0, Qt::AlignLeft);
  g->addStretch(1);
  TC->addWidget(tiGeneral);

  // Connection.
  tiConnection = new QWidget(TC);
  tiConnection->setObjectName(QStringLiteral("tiConnection"));
  auto *c = new QFormLayout(tiConnection);
  sbConnTO = new QSpinBox(tiConnection);
  sbConnTO->setObjectName(QStringLiteral("sbConnTO"));
  sbConnTO->setRange(kConnTORange.min, kConnTORange.max);
  c->addRow(QStringLiteral("Connection Timeout, sec."), sbConnTO);
  sbQueryExecTO = new QSpinBox(tiConnection);
  sbQueryExecTO->setObjectName(QStringLiteral("sbQueryExecTO"));
  sbQueryExecTO->setRange(kQueryExecTORange.min, kQueryExecTORange.max);
  c->addRow(QStringLiteral("Query Execution Timeout, sec."), sbQueryExecTO);
  cbRestoreConnsOnStart = new QCheckBox(QStringLiteral("Restore Connections on App. Start"), tiConnection);
  cbRestoreConnsOnStart->setObjectName(QStringLiteral("cbRestoreConnsOnStart"));
  c->addRow(cbRestoreConnsOnStart);
  // The check box stays hidden but is still loaded and stored, so its setting is carried through
  // unchanged.
  cbRestoreConnsOnStart->hide();
  TC->addWidget(tiConnection);

  // Appearance.
  tiAppearance = new QWidget(TC);
  tiAppearance->setObjectName(QStringLiteral("tiAppearance"));
  auto *a = new QFormLayout(tiAppearance);
  auto *themeRow = new QHBoxLayout;
  btDark = new QPushButton(QStringLiteral("Dark"), tiAppearance);
  btDark->setObjectName(QStringLiteral("btDark"));
  btLight = new QPushButton(QStringLiteral("Light"), tiAppearance);
  btLight->setObjectName(QStringLiteral("btLight"));
  for (QPushButton *b : {btDark, btLight}) {
    b->setCheckable(true);
    b->setAutoDefault(false);
    themeRow->addWidget(b);
  }
  themeRow->addStretch(1);
  a->addRow(QStringLiteral("Theme"), themeRow);
  lbSQLFont = new QLabel(tiAppearance);
  lbSQLFont->setObjectName(QStringLiteral("lbSQLFont"));
  lbSQLFont->setCursor(Qt::PointingHandCursor);
  // A QLabel has no click signal; eventFilter turns a left-button release on it into
  // lbSQLFontClick.
  lbSQLFont->installEventFilter(this);
  a->addRow(QStringLiteral("SQL Font"), lbSQLFont);
  TC->addWidget(tiAppearance);

  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  btSave = new QPushButton(QStringLiteral("Save"), this);
  btSave->setObjectName(QStringLiteral("btSave"));
  btSave->setDefault(true);
  btCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btCancel->setObjectName(QStringLiteral("btCancel"));
  btCancel->setAutoDefault(false);
  buttons->addWidget(btSave);
  buttons->addWidget(btCancel);
  outer->addLayout(buttons);

  connect(btSave, &QPushButton::clicked, this, &QDialog::accept);
  connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(lbMenu, &QListWidget::itemClicked, this,
          [this](QListWidgetItem *item) { ShowPage(item->data(kPageRole).toInt()); });
  // The delegate's bold item depends on the page, not the list's selection, so the menu is
  // repainted on every page change.
  connect(TC, &QStackedWidget::currentChanged, lbMenu->viewport(), qOverload<>(&QWidget::update));
  connect(btDark, &QPushButton::clicked, this, &TfrmOptions::btDarkClick);
  connect(btLight, &QPushButton::clicked, this, &TfrmOptions::btLightClick);
  connect(btAssociate, &QPushButton::clicked, this, &TfrmOptions::btAssociateClick);

  ShowPage(0);
  LoadControls();
}

TfrmOptions::~TfrmOptions() = default;

void TfrmOptions::SetAssociationTarget(const QString &AProgram, const TAssociationPlaces &APlaces) {
  FProgram = AProgram;
  FPlaces = APlaces;
}

void TfrmOptions::ShowPage(int APage) {
  // Out-of-range pages are ignored, leaving the current page and menu as they were.
  if (APage < 0 || APage >= TC->count()) return;
  TC->setCurrentIndex(APage);
  lbMenu->setCurrentRow(APage);
  lbMenu->viewport()->update();
}

int TfrmOptions::CurrentPage() const { return TC->currentIndex(); }

void TfrmOptions::LoadControls() {
  // Without a window the controls keep their default values.
  if (!FWindow) return;
  const AppSettings &s = FWindow->Settings();
  cbShowSystemObjects->setChecked(s.showSystemObjects);
  sbConnTO->setValue(s.connTO);
  sbQueryExecTO->setValue(s.queryExecTO);
  cbRestoreConnsOnStart->setChecked(s.restoreConnsOnStart);
  btDark->setChecked(s.darkTheme);
  btLight->setChecked(!s.darkTheme);
  // An empty stored family falls back to DefaultSqlFontFamily; a size of 0 or less is handled by
  // ShowSQLFont.
  ShowSQLFont(s.sqlFontFamily.isEmpty() ? DefaultSqlFontFamily() : s.sqlFontFamily, s.sqlFontSize);
}

void TfrmOptions::StoreControls() {
  if (!FWindow) return;
  // Theme and SQL font are not written here, because their click handlers already changed the
  // settings and the window.
  AppSettings &s = FWindow->Settings();
  s.showSystemObjects = cbShowSystemObjects->isChecked();
  s.connTO = sbConnTO->value();
  s.queryExecTO = sbQueryExecTO->value();
  s.restoreConnsOnStart = cbRestoreConnsOnStart->isChecked();
}

void TfrmOptions::ShowSQLFont(const QString &AFamily, int ASize) {
  QFont f = lbSQLFont->font();
  f.setFamily(AFamily);
  // A stored size of 0 or less shows as 14 points, for example "Consolas 14".
  f.setPointSize(ASize > 0 ? ASize : 14);
  lbSQLFont->setFont(f);
  // The application's style sheet sets label fonts; the label's own sheet keeps the SQL font on it.
  lbSQLFont->setStyleSheet(QStringLiteral("font-family: \"%1\"; font-size: %2pt;").arg(AFamily).arg(f.pointSize()));
  lbSQLFont->setText(AFamily + QLatin1Char(' ') + QString::number(f.pointSize()));
}

bool TfrmOptions::Execute() {
  LoadControls();
  // On Cancel, StoreControls is skipped, so the next LoadControls shows the stored settings again.
  if (exec() != QDialog::Accepted) return false;
  StoreControls();
  return true;
}

void TfrmOptions::showEvent(QShowEvent *AEvent) {
  // The dialog is moved to the centre of its screen's available area before the base show.
  if (QScreen *s = screen()) move(s->availableGeometry().center() - rect().center());
  QDialog::showEvent(AEvent);
  lbMenu->setFocus();
}

void TfrmOptions::btDarkClick() {
  // Clicking a checked checkable button unchecks it, so both buttons are set explicitly to keep
  // exactly one checked.
  btDark->setChecked(true);
  btLight->setChecked(false);
  if (FWindow) FWindow->SetDarkTheme(true);
  // The menu delegate takes its brushes from the current theme, so the menu is repainted.
  lbMenu->viewport()->update();
}

void TfrmOptions::btLightClick() {
  btLight->setChecked(true);
  btDark->setChecked(false);
  if (FWindow) FWindow->SetDarkTheme(false);
  lbMenu->viewport()->update();
}

void TfrmOptions::lbSQLFontClick() {
  // The font dialog is made once and owned by this dialog, so later openings reuse it.
  if (!FFontDialog) FFontDialog = new TfrmFontDialog(this);
  if (!FFontDialog->Execute(lbSQLFont->font().family(), lbSQLFont->font().pointSize())) return;
  const QString family = FFontDialog->SelectedFamily();
  const int size = FFontDialog->SelectedSize();
  // Nothing changes when the font dialog returns no family, for example when the search hides the
  // current row, or no size.
  if (family.isEmpty() || size <= 0) return;
  ShowSQLFont(family, size);
  if (FWindow) {
    // The settings are written here rather than in StoreControls, so the new font stays even if
    // Options is then cancelled.
    FWindow->Settings().sqlFontFamily = family;
    FWindow->Settings().sqlFontSize = size;
    FWindow->ApplyTheme();
  }
  // The signal is emitted even without a window, carrying the label's font, which now holds the
  // chosen family and size.
  emit sqlFontChanged(lbSQLFont->font());
}

void TfrmOptions::btAssociateClick() {
  QString error;
  // Success is silent; only a failure shows a message.
  if (RegisterSqlAssociation(FProgram, FPlaces, &error)) return;
  // The message is HTML because of the line breaks, so the error text is escaped before it is
  // inserted.
  ShowMessageDlg(QStringLiteral("Could not create file associations. Administrator privileges required") +
                     QStringLiteral("<br><br>") + HtmlEscape(error),
                 TKxMsgDlgType::Error);
}

bool TfrmOptions::eventFilter(QObject *AWatched, QEvent *AEvent) {
  // Only a left-button release on the font label is consumed; every other event goes to the base
  // filter.
  if (AWatched == lbSQLFont && AEvent->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent *>(AEvent)->button() == Qt::LeftButton) {
    lbSQLFontClick();
    return true;
  }
  return QDialog::eventFilter(AWatched, AEvent);
}

}  // namespace qrv
