/*
 * Builds a fixed-size modal message dialog once and reuses it. The constructor lays out an icon, a
 * scrolling HTML label, a check-box row and five buttons, and registers the Esc, F1 and Ctrl+C
 * actions. Execute reconfigures all of these for one message, sizes the window with FitSize and
 * runs exec(), whose result is the code a button passes to done(). ShowMessageDlg uses the shared
 * instance, or a fresh one when the shared one is already showing, and reads the check box after
 * exec() returns.
 */
#include "library/kxmessagedlg.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <memory>

#include "library/htmllabel.h"
#include "library/kxdialogstyle.h"
#include "library/kxlinkopener.h"

namespace qrv {

namespace {

constexpr int kClientWidth = 450;
constexpr int kClientHeight = 187;
constexpr int kIconWidth = 48;
constexpr int kCheckRowHeight = 32;
constexpr int kButtonRowHeight = 38;
constexpr int kMargin = 12;
constexpr QRgb kMessageLinkColor = 0xFF14A9F5;

// The icon area: image 0 information, 1 confirmation, 2 warning, 3 error, drawn at 48 by 48.
class TKxMsgIcon : public QWidget {
 public:
  explicit TKxMsgIcon(QWidget *AOwner) : QWidget(AOwner) { setFixedWidth(kIconWidth); }
  void SetImageIndex(int AIndex) {
    FIndex = AIndex;
    update();
  }

 protected:
  // Index 2 draws a triangle and every other index a circle in the same 44-pixel box; any index
  // other than 1, 2 or 3 paints like 0.
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(2, 2, 44, 44);
    QColor fill;
    QString glyph;
    switch (FIndex) {
      case 1: fill = QColor(0x14, 0xA9, 0xF5); glyph = QStringLiteral("?"); break;
      case 2: fill = QColor(0xF2, 0xA9, 0x00); glyph = QStringLiteral("!"); break;
      case 3: fill = QColor(0xE0, 0x40, 0x40); glyph = QString(QChar(0x00D7)); break;
      default: fill = QColor(0x14, 0xA9, 0xF5); glyph = QStringLiteral("i"); break;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    if (FIndex == 2) {
      QPainterPath tri;
      tri.moveTo(box.center().x(), box.top() + 2);
      tri.lineTo(box.right(), box.bottom() - 2);
      tri.lineTo(box.left(), box.bottom() - 2);
      tri.closeSubpath();
      p.drawPath(tri);
    } else {
      p.drawEllipse(box);
    }
    QFont f = font();
    f.setBold(true);
    f.setPixelSize(FIndex == 3 ? 34 : 26);
    p.setFont(f);
    p.setPen(Qt::white);
    // The triangle is wider at the bottom, so the glyph box is pushed 8 pixels down to sit in its
    // broad part.
    p.drawText(FIndex == 2 ? box.adjusted(0, 8, 0, 0) : box, Qt::AlignCenter, glyph);
  }

 private:
  int FIndex = 0;
};

}  // namespace

TfMessageDlg::TfMessageDlg(QWidget *AOwner) : QDialog(AOwner) {
  setObjectName(QStringLiteral("fMessageDlg"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setModal(true);

  auto *root = new QVBoxLayout(this);
  root->setContentsMargins(kMargin, kMargin, kMargin, 4);
  root->setSpacing(4);

  auto *top = new QHBoxLayout;
  top->setSpacing(kMargin);
  auto *icon = new TKxMsgIcon(this);
  // PB is typed QWidget, so Execute casts it back to TKxMsgIcon to set the image.
  PB = icon;
  PB->setObjectName(QStringLiteral("PB"));
  PB->setFixedHeight(kIconWidth);
  top->addWidget(PB, 0, Qt::AlignTop);

  sbxMessage = new QScrollArea(this);
  sbxMessage->setObjectName(QStringLiteral("sbxMessage"));
  sbxMessage->setFrameShape(QFrame::NoFrame);
  // With a resizable widget and no horizontal scroll bar, the label wraps to the area's width and
  // only scrolls vertically.
  sbxMessage->setWidgetResizable(true);
  sbxMessage->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  sbxMessage->setBackgroundRole(QPalette::Window);
  lbMessage = new THtmlLabel;
  lbMessage->setObjectName(QStringLiteral("lbMessage"));
  lbMessage->SetLinkColor(kMessageLinkColor);
  lbMessage->SetWordWrap(true);
  lbMessage->SetAlignment(Qt::AlignLeft | Qt::AlignTop);
  lbMessage->setToolTip(QStringLiteral("Press \"Ctrl+C\" to copy the message"));
  sbxMessage->setWidget(lbMessage);
  top->addWidget(sbxMessage, 1);
  root->addLayout(top, 1);

  loCustomCheckbox = new QWidget(this);
  loCustomCheckbox->setObjectName(QStringLiteral("loCustomCheckbox"));
  loCustomCheckbox->setFixedHeight(kCheckRowHeight);
  auto *checkRow = new QHBoxLayout(loCustomCheckbox);
  // The left margin equals the icon width plus the spacing, so the check box lines up with the
  // message text.
  checkRow->setContentsMargins(kIconWidth + kMargin, 0, 0, 0);
  cbCustom = new QCheckBox(loCustomCheckbox);
  cbCustom->setObjectName(QStringLiteral("cbCustom"));
  checkRow->addWidget(cbCustom);
  checkRow->addStretch(1);
  root->addWidget(loCustomCheckbox);

  loButtons = new QWidget(this);
  loButtons->setObjectName(QStringLiteral("loButtons"));
  loButtons->setFixedHeight(kButtonRowHeight);
  auto *buttonRow = new QHBoxLayout(loButtons);
  buttonRow->setContentsMargins(0, 0, 0, 0);
  buttonRow->addStretch(1);
  btYes = AddButton(QStringLiteral("btYes"), QStringLiteral("Yes"), mrYes);
  btNo = AddButton(QStringLiteral("btNo"), QStringLiteral("No"), mrNo);
  btOK = AddButton(QStringLiteral("btOK"), QStringLiteral("OK"), mrOk);
  btCancel = AddButton(QStringLiteral("btCancel"), QStringLiteral("Cancel"), mrCancel);
  btHelp = AddButton(QStringLiteral("btHelp"), QStringLiteral("Help"), mrHelp);
  root->addWidget(loButtons);

  acCancel = new QAction(this);
  acCancel->setObjectName(QStringLiteral("acCancel"));
  acCancel->setShortcut(QKeySequence(Qt::Key_Escape));
  // With WidgetWithChildrenShortcut the keys act only while the focus is inside this dialog.
  acCancel->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(acCancel, &QAction::triggered, this, &TfMessageDlg::acCancelExecute);
  acHelp = new QAction(this);
  acHelp->setObjectName(QStringLiteral("acHelp"));
  acHelp->setShortcut(QKeySequence(Qt::Key_F1));
  acHelp->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(acHelp, &QAction::triggered, this, &TfMessageDlg::acHelpExecute);
  acCopy = new QAction(this);
  acCopy->setObjectName(QStringLiteral("acCopy"));
  acCopy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
  acCopy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(acCopy, &QAction::triggered, this, &TfMessageDlg::acCopyExecute);
  addActions({acCancel, acHelp, acCopy});

  connect(lbMessage, &THtmlLabel::OnLinkClick, this, &TfMessageDlg::lbMessageLinkClick);
  resize(kClientWidth, kClientHeight);
}

TfMessageDlg::~TfMessageDlg() = default;

QPushButton *TfMessageDlg::AddButton(const QString &AName, const QString &ACaption, int AResult) {
  auto *b = new QPushButton(ACaption, loButtons);
  b->setObjectName(AName);
  b->setAutoDefault(true);
  b->setMinimumWidth(80);
  loButtons->layout()->addWidget(b);
  // Help opens the link and leaves the dialog open; every other button ends exec() with its result
  // code.
  if (AResult == mrHelp)
    connect(b, &QPushButton::clicked, this, &TfMessageDlg::acHelpExecute);
  else
    connect(b, &QPushButton::clicked, this, [this, AResult] { done(AResult); });
  return b;
}

TfMessageDlg *TfMessageDlg::Instance() {
  // QPointer turns null if the dialog is deleted, so the next call builds a new one.
  static QPointer<TfMessageDlg> instance;
  if (!instance) instance = new TfMessageDlg;
  return instance;
}

QString TfMessageDlg::CaptionOf(TKxMsgDlgType AType) {
  switch (AType) {
    case TKxMsgDlgType::Warning: return QStringLiteral("Warning");
    case TKxMsgDlgType::Error: return QStringLiteral("Error");
    case TKxMsgDlgType::Information: return QStringLiteral("Information");
    case TKxMsgDlgType::Confirmation: return QStringLiteral("Confirmation");
  }
  return QString();
}

int TfMessageDlg::Execute(const QString &AMessage, TKxMsgDlgType AType, TKxMsgDlgButtonSet AButtons,
                          int AFocusResult, const QString &AHelpLink, const QString &ACheckBoxText) {
  using S = TKxMsgDlgButtonSet;
  // Updates stay off while buttons and texts change, so the changes below are painted once.
  setUpdatesEnabled(false);
  for (QPushButton *b : {btYes, btNo, btOK, btCancel, btHelp}) {
    b->setVisible(false);
    b->setDefault(false);
  }
  // Each button set shows at least one of OK, Yes and No, so the focus search below always finds a
  // button.
  btOK->setVisible(AButtons == S::btsOk || AButtons == S::btsOkCancel);
  btCancel->setVisible(AButtons == S::btsOkCancel || AButtons == S::btsYesNoCancel);
  btYes->setVisible(AButtons == S::btsYesNo || AButtons == S::btsYesNoCancel);
  btNo->setVisible(AButtons == S::btsYesNo || AButtons == S::btsYesNoCancel);
  FHelpLink = AHelpLink;
  btHelp->setVisible(!AHelpLink.isEmpty());
  btHelp->setToolTip(AHelpLink);
  acHelp->setEnabled(!AHelpLink.isEmpty());

  FFocusButton = nullptr;
  const std::pair<QPushButton *, int> results[] = {
      {btYes, mrYes}, {btNo, mrNo}, {btOK, mrOk}, {btCancel, mrCancel}};
  for (const auto &[b, r] : results) {
    // isVisibleTo asks about the button's own visibility within this dialog, whereas isVisible
    // would be false for every button while the dialog itself is not yet shown.
    if (!b->isVisibleTo(this)) continue;
    // The first shown button in the order Yes, No, OK, Cancel is kept as the fallback until the
    // button for AFocusResult is found. For example, btsYesNoCancel with mrCancel puts the focus
    // on Cancel.
    if (!FFocusButton) FFocusButton = b;
    if (r == AFocusResult) {
      FFocusButton = b;
      break;
    }
  }
  FFocusButton->setDefault(true);
  FFocusButton->setFocus(Qt::OtherFocusReason);

  FMessage = AMessage;
  lbMessage->SetText(AMessage);
  loCustomCheckbox->setVisible(!ACheckBoxText.isEmpty());
  cbCustom->setText(ACheckBoxText);
  cbCustom->setChecked(false);

  setWindowTitle(CaptionOf(AType));
  switch (AType) {
    case TKxMsgDlgType::Information: FImageIndex = 0; break;
    case TKxMsgDlgType::Confirmation: FImageIndex = 1; break;
    case TKxMsgDlgType::Warning: FImageIndex = 2; break;
    case TKxMsgDlgType::Error: FImageIndex = 3; break;
  }
  static_cast<TKxMsgIcon *>(PB)->SetImageIndex(FImageIndex);
  setUpdatesEnabled(true);

  FButtons = AButtons;
  FitSize();
  KxPrepareDialogShowing(this);
  setResult(mrNone);
  return exec();
}

void TfMessageDlg::FitSize() {
  // The client is 450 wide and at least 187 high; a longer message makes it higher, up to most of the
  // screen, and scrolls beyond that.
  const int labelWidth = kClientWidth - 2 * kMargin - kIconWidth - kMargin;
  // The label gets 450 - 24 - 48 - 12 = 366 pixels of width, and the text is never counted as
  // lower than the 48-pixel icon.
  const int textHeight = qMax(kIconWidth, lbMessage->heightForWidth(labelWidth));
  // The sum adds 12 for the top margin, 8 for spacing and 4 for the bottom margin. A one-line
  // message gives 110, which the bound lifts to 187; a visible check row adds 36.
  int height = kMargin + textHeight + 8 + kButtonRowHeight + 4;
  if (!loCustomCheckbox->isHidden()) height += kCheckRowHeight + 4;
  int maxHeight = 600;
  if (const QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen())
    maxHeight = qMax(kClientHeight, s->availableGeometry().height() * 4 / 5);
  setFixedSize(kClientWidth, qBound(kClientHeight, height, maxHeight));
}

void TfMessageDlg::showEvent(QShowEvent *AEvent) {
  QDialog::showEvent(AEvent);
  // The focus set in Execute came before the window was shown, so it is set again now that the
  // window is up.
  if (FFocusButton) FFocusButton->setFocus(Qt::ActiveWindowFocusReason);
}

bool TfMessageDlg::CustomChecked() const { return cbCustom->isChecked(); }

bool TfMessageDlg::CanCancel() const {
  // OK alone may be closed by Esc even though it has no Cancel button; a Yes/No set cannot.
  return FButtons == TKxMsgDlgButtonSet::btsOk || btCancel->isVisibleTo(this);
}

void TfMessageDlg::reject() {
  // When CanCancel is false, the request is ignored and the dialog stays open.
  if (CanCancel()) done(mrCancel);
}

void TfMessageDlg::acCancelExecute() { reject(); }

void TfMessageDlg::acHelpExecute() {
  if (!FHelpLink.isEmpty()) KxOpenLink(FHelpLink);
}

void TfMessageDlg::acCopyExecute() {
  // The copied text is the caption in brackets, then CR LF, then the message with its mark-up.
  QApplication::clipboard()->setText(QLatin1Char('[') + windowTitle() + QStringLiteral("]\r\n") + FMessage);
}

void TfMessageDlg::lbMessageLinkClick(const QString &AHRef) { KxOpenLink(AHRef); }

int ShowMessageDlg(const QString &AMessage, TKxMsgDlgType AType, TKxMsgDlgButtonSet AButtons, int AFocusResult,
                   const QString &AHelpLink, const QString &ACheckBoxText, bool *ACustomChecked) {
  TfMessageDlg *shared = TfMessageDlg::Instance();
  std::unique_ptr<TfMessageDlg> own;
  TfMessageDlg *dlg = shared;
  // A second message while the shared dialog runs its exec() gets its own dialog, so the shared
  // dialog's settings and result are not overwritten.
  if (shared->isVisible()) {
    own = std::make_unique<TfMessageDlg>();
    dlg = own.get();
  }
  QPointer<TfMessageDlg> guard(dlg);
  const int result = dlg->Execute(AMessage, AType, AButtons, AFocusResult, AHelpLink, ACheckBoxText);
  // The check box is read only through the guard, since the dialog can be gone when exec()
  // returns. Without check box text the answer is false.
  if (ACustomChecked) *ACustomChecked = guard && !ACheckBoxText.isEmpty() && guard->CustomChecked();
  // Releasing keeps the unique_ptr from deleting a dialog that is already deleted. For the shared
  // dialog own is empty, and this does nothing.
  if (!guard) own.release();  // deleted with its main window while it was up
  return result;
}

}  // namespace qrv
