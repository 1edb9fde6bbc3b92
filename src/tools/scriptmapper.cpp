/*
 * A modeless dialog that turns a pasted spreadsheet table into a script. Clipboard text goes
 * through ReadSpreadsheetText into the grid frame's dataset, which then holds the data for later
 * generations. Generate expands the template in the memo once per grid record through
 * TMapperTemplate and hands the result out through scriptReady. Every failure goes through
 * ShowError, and the grid and template are restyled on each showing so they follow the current
 * theme.
 */
#include "tools/scriptmapper.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QVBoxLayout>

#include "core/apppaths.h"
#include "core/settings.h"
#include "core/theme.h"
#include "editor/sqleditorsetup.h"
#include "grid/gridframe.h"
#include "library/htmllabel.h"
#include "library/icons.h"
#include "library/kxlinkopener.h"
#include "library/kxmemo.h"
#include "library/kxmessagedlg.h"
#include "library/htmltagutils.h"
#include "tools/mapperlogic.h"

namespace qrv {

namespace {

// The %1 is filled with the product's web address plus "/script-mapper", and the label renders the
// bold placeholder example and the link; a clicked link is opened through KxOpenLink.
QString HelpText() {
  return QStringLiteral(
             "1. Copy your data with column names from spreadsheet, then click \"Paste Data from Clipboard\" "
             "button. \n"
             "2. Provide your script template in the \"Script Template\" text editor. Use <b>{$COLUMN_NAME}</b> "
             "placeholders to mark places for data substitution.\n"
             "3. Click \"Generate\" button to see the result script. More info is available <a href=\"%1\">here</a>.")
      .arg(ProductWebAddress() + QStringLiteral("/script-mapper"));
}

}  // namespace

TfrmScriptMapper::TfrmScriptMapper(QWidget *AOwner, const AppSettings *ASettings, const QString &ASettingsDir)
    : QDialog(AOwner), FSettings(ASettings) {
  setObjectName(QStringLiteral("frmScriptMapper"));
  setWindowTitle(QStringLiteral("Script Mapper"));
  setModal(false);
  resize(1050, 600);
  // The text is escaped because the message dialog takes markup, so a column name holding "<" or
  // "&" shows as written; afterwards focus goes back to this modeless window.
  ShowError = [this](const QString &AText) {
    ShowMessageDlg(HtmlEscape(AText), TKxMsgDlgType::Error);
    activateWindow();
  };

  auto *main = new QVBoxLayout(this);

  auto *top = new QHBoxLayout;
  btPaste = new QPushButton(QStringLiteral("Paste Data from Clipboard"), this);
  btPaste->setObjectName(QStringLiteral("btPaste"));
  // None of the buttons is auto-default, so Enter pressed while a button has focus does not click
  // it by default.
  btPaste->setAutoDefault(false);
  connect(btPaste, &QPushButton::clicked, this, [this] { btPasteClick(); });
  top->addWidget(btPaste, 0, Qt::AlignTop);
  top->addStretch(1);
  lbHelp = new THtmlLabel(this);
  lbHelp->setObjectName(QStringLiteral("lbHelp"));
  lbHelp->SetLinkColor(kLinkColor);
  lbHelp->SetWordWrap(true);
  lbHelp->SetText(HelpText());
  connect(lbHelp, &THtmlLabel::OnLinkClick, this, [](const QString &AHRef) { KxOpenLink(AHRef); });
  top->addWidget(lbHelp, 3);
  Image1 = new QLabel(this);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setFixedSize(48, 48);
  Image1->setPixmap(KxIcon(QStringLiteral("mapper")).pixmap(48, 48));
  top->addWidget(Image1, 0, Qt::AlignTop);
  main->addLayout(top);

  Splitter1 = new QSplitter(Qt::Vertical, this);
  Splitter1->setObjectName(QStringLiteral("Splitter1"));
  Splitter1->setChildrenCollapsible(false);
  loGrid = new QWidget(Splitter1);
  loGrid->setObjectName(QStringLiteral("loGrid"));
  loGrid->setMinimumHeight(20);
  auto *gridLay = new QVBoxLayout(loGrid);
  gridLay->setContentsMargins(0, 0, 0, 0);
  // Grid options come from the settings when they are given, else from the defaults.
  FGridFrame = new TfraGridFrame(loGrid, ASettings ? TGridFrameOptions::FromSettings(*ASettings) : TGridFrameOptions());
  FGridFrame->setObjectName(QStringLiteral("GridFrame"));
  FGridFrame->SetUseInSQLFrame(false);
  gridLay->addWidget(FGridFrame);

  auto *templ = new QWidget(Splitter1);
  templ->setMinimumHeight(20);
  auto *templLay = new QVBoxLayout(templ);
  templLay->setContentsMargins(0, 0, 0, 0);
  lbTemplate = new QLabel(QStringLiteral("Script Template:"), templ);
  lbTemplate->setObjectName(QStringLiteral("lbTemplate"));
  templLay->addWidget(lbTemplate);
  memTemplate = new TKxMemo(templ);
  memTemplate->setObjectName(QStringLiteral("memTemplate"));
  // The highlight rules are read from ASettingsDir, or from the application's settings folder when
  // it is empty.
  InitSQLMemoHighlights(memTemplate, ASettingsDir.isEmpty() ? SettingsDir() : ASettingsDir);
  memTemplate->SetUseSyntaxHighlight(true);
  memTemplate->SetAllowBlockSelection(false);
  // Tab moves focus instead of typing a tab character into the template.
  memTemplate->setTabChangesFocus(true);
  templLay->addWidget(memTemplate);
  Splitter1->addWidget(loGrid);
  Splitter1->addWidget(templ);
  // The grid gets 600 − 262 − 120 = 218 and the template 262; QSplitter shares its real height in
  // that ratio when the total differs.
  Splitter1->setSizes({600 - 262 - 120, 262});
  main->addWidget(Splitter1, 1);

  auto *bottom = new QHBoxLayout;
  bottom->addStretch(1);
  btGenerate = new QPushButton(QStringLiteral("Generate"), this);
  btGenerate->setObjectName(QStringLiteral("btGenerate"));
  btGenerate->setAutoDefault(false);
  connect(btGenerate, &QPushButton::clicked, this, [this] { Generate(); });
  bottom->addWidget(btGenerate);
  Button2 = new QPushButton(QStringLiteral("Close"), this);
  Button2->setObjectName(QStringLiteral("Button2"));
  Button2->setAutoDefault(false);
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);  // Esc does the same
  bottom->addWidget(Button2);
  main->addLayout(bottom);

  // The dialog's centre is put on the centre of the primary screen's free area; with no primary
  // screen the position is left to Qt.
  if (QScreen *s = QGuiApplication::primaryScreen()) move(s->availableGeometry().center() - rect().center());
}

TfrmScriptMapper::~TfrmScriptMapper() = default;

void TfrmScriptMapper::showEvent(QShowEvent *AEvent) {
  // The theme is applied again on every showing, so a change made while the dialog was hidden is
  // picked up.
  ApplyThemeToContainer(this);
  FGridFrame->ApplyTheme(AppThemeIsDark());
  ApplyTemplateStyle();
  QDialog::showEvent(AEvent);
}

void TfrmScriptMapper::ApplyTemplateStyle() {
  const bool dark = AppThemeIsDark();
  ApplySQLMemoTheme(memTemplate, dark);
  // No marks of found text and no frame of the caret's line in the template.
  memTemplate->SetFoundTextColor(Qt::transparent);
  memTemplate->SetCurrLineColor(Qt::transparent);
  // The font is set only when settings were given, and an empty family falls back to the default
  // SQL font.
  if (FSettings)
    memTemplate->setFont(QFont(FSettings->sqlFontFamily.isEmpty() ? DefaultSqlFontFamily() : FSettings->sqlFontFamily,
                               FSettings->sqlFontSize));
  // Placeholders in the function colour inside a dashed frame; the rule of an earlier showing goes.
  const QColor fn = SqlMemoColorsFor(dark).ColorFunction;
  QList<TSpecialHL> rules;
  for (const TSpecialHL &r : memTemplate->SpecialHL())
    if (r.RegEx != PlaceholderRegEx()) rules.append(r);
  TSpecialHL placeholder;
  placeholder.RegEx = PlaceholderRegEx();
  placeholder.TextColor = fn;
  placeholder.RectBrush = QPen(fn, 1, Qt::DashLine);
  rules.append(placeholder);
  memTemplate->SetSpecialHL(rules);
}

void TfrmScriptMapper::btPasteClick() { PasteText(QGuiApplication::clipboard()->text()); }

void TfrmScriptMapper::PasteText(const QString &AText) {
  // Empty or blank clipboard text does nothing and leaves the shown table alone.
  if (IsBlankText(AText)) return;
  // The text is read in full first: a header that cannot be a table leaves the shown data alone.
  TMapperTable table = ReadSpreadsheetText(AText);
  // Blank text returned earlier, so a null Rows here always comes with an Error.
  if (!table.Rows) {
    ShowError(table.Error);
    return;
  }
  // The old dataset is closed before the new one is shown, and the theme is applied again to the
  // freshly shown data.
  FGridFrame->CloseGridFrame();
  QString err;
  if (!FGridFrame->ShowDataSet(table.Rows, QString(), QString(), &err)) ShowError(err);
  FGridFrame->ApplyTheme(AppThemeIsDark());
}

void TfrmScriptMapper::Generate() {
  const QString text = memTemplate->toPlainText();
  if (IsBlankText(text)) return;
  // The grid's query stays inactive until a paste has succeeded.
  if (!FGridFrame->Query().active()) {
    ShowError(QStringLiteral("There is no data yet: paste a table with its column names first"));
    return;
  }
  QString out, err;
  // The copies follow the grid's current order, so a sort set in the grid decides their order; an
  // unknown placeholder gives "Field 'X' not found" and emits nothing.
  if (!TMapperTemplate(text).Expand(FGridFrame->Query(), &out, &err)) {
    ShowError(err);
    return;
  }
  // The dialog stays open after handing out the script, so the template can be changed and
  // generated again.
  emit scriptReady(out);
}

}  // namespace qrv
