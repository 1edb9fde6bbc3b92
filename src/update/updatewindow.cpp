/*
 * Builds the update dialog: the change list in a read-only memo, a "Full Changelog" link, Update
 * and Cancel buttons, and a thin progress strip along the bottom. Update starts the owned
 * TInstallerDownload. Its progress drives the strip, and its finish either shows an error in the
 * memo, leaves the window open after a cancel, or hands the package to the opener and closes the
 * window. done, btCancelClick and FAbortDonwloading make any close during a download a cancel
 * first.
 */
#include "update/updatewindow.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "core/theme.h"
#include "library/htmllabel.h"
#include "library/htmltagutils.h"
#include "library/kxmemo.h"
#include "update/updatemessage.h"

namespace qrv {

namespace {
// The bar counts in thousandths of the announced length.
constexpr int kProgressSteps = 1000;
const QByteArray kUserAgent = QByteArrayLiteral("Quorvane Update Dialog");

// HexRgb drops the alpha channel, giving a #rrggbb name for the style sheet.
QString LinkColorName() { return QColor::fromRgba(kLinkColor).name(QColor::HexRgb); }
}  // namespace

bool OpenWithDesktop(const QString &path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }

QString TfrmUpdate::PortableCopyText(const QString &downloadPageAddress) {
  // The address is escaped before it goes into the href attribute.
  return QStringLiteral("Looks like you're using portable version. Please <a href=\"%1\">update it manually</a>.")
      .arg(HtmlEscape(downloadPageAddress));
}

TfrmUpdate::TfrmUpdate(const TUpdateWindowSetup &setup, QWidget *parent) : QDialog(parent), FSetup(setup) {
  setObjectName(QStringLiteral("frmUpdate"));
  setWindowTitle(QStringLiteral("Update"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint);
  resize(600, 400);

  lbNewVersion = new QLabel(QStringLiteral("New version changes:"), this);
  lbNewVersion->setObjectName(QStringLiteral("lbNewVersion"));
  lbHelp = new THtmlLabel(this);
  lbHelp->setObjectName(QStringLiteral("lbHelp"));
  lbHelp->SetWordWrap(false);
  lbHelp->SetAlignment(Qt::AlignRight | Qt::AlignVCenter);
  lbHelp->SetLinkColor(kLinkColor);
  lbHelp->SetText(QStringLiteral("<a href=\"%1\">Full Changelog</a>").arg(HtmlEscape(FSetup.historyAddress)));
  connect(lbHelp, &THtmlLabel::OnLinkClick, this, &TfrmUpdate::lbHelpLinkClick);

  memChanges = new TKxMemo(this);
  memChanges->setObjectName(QStringLiteral("memChanges"));
  memChanges->SetUseSyntaxHighlight(false);
  memChanges->setReadOnly(true);
  memChanges->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  memChanges->SetAllowBlockSelection(false);
  memChanges->setTabChangesFocus(true);
  memChanges->SetCurrLineColor(QColor(Qt::transparent));
  memChanges->SetFoundTextColor(QColor(Qt::transparent));

  btUpdate = new QPushButton(QStringLiteral("Update"), this);
  btUpdate->setObjectName(QStringLiteral("btUpdate"));
  btUpdate->setDefault(true);
  btUpdate->setAutoDefault(true);
  btCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btCancel->setObjectName(QStringLiteral("btCancel"));
  btCancel->setAutoDefault(false);
  connect(btUpdate, &QPushButton::clicked, this, &TfrmUpdate::btUpdateClick);
  connect(btCancel, &QPushButton::clicked, this, &TfrmUpdate::btCancelClick);

  // The 4-pixel strip sits in the outer layout, which has no margins, so the bar spans the full
  // width below the buttons.
  loPB = new QWidget(this);
  loPB->setObjectName(QStringLiteral("loPB"));
  loPB->setFixedHeight(4);
  rectPB = new QProgressBar(loPB);
  rectPB->setObjectName(QStringLiteral("rectPB"));
  rectPB->setTextVisible(false);
  rectPB->setRange(0, kProgressSteps);
  rectPB->setValue(0);
  rectPB->setStyleSheet(QStringLiteral("QProgressBar { border: none; background: transparent; }"
                                       "QProgressBar::chunk { background: %1; }")
                            .arg(LinkColorName()));
  auto *pbLayout = new QHBoxLayout(loPB);
  pbLayout->setContentsMargins(0, 0, 0, 0);
  pbLayout->addWidget(rectPB);
  loPB->hide();

  auto *top = new QHBoxLayout;
  top->addWidget(lbNewVersion);
  top->addStretch(1);
  top->addWidget(lbHelp);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btUpdate);
  buttons->addWidget(btCancel);
  auto *body = new QVBoxLayout;
  body->setContentsMargins(10, 10, 10, 10);
  body->addLayout(top);
  body->addWidget(memChanges, 1);
  body->addLayout(buttons);
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  outer->addLayout(body, 1);
  outer->addWidget(loPB);

  THttpPolicy policy = FSetup.policy;
  // The user agent set here replaces whatever the checker's policy carried.
  policy.userAgent = kUserAgent;
  FDownload = new TInstallerDownload(FSetup.network, policy, this);
  connect(FDownload, &TInstallerDownload::progress, this, &TfrmUpdate::HCReceiveData);
  connect(FDownload, &TInstallerDownload::finished, this, &TfrmUpdate::OnDownloadFinished);
}

TfrmUpdate::~TfrmUpdate() = default;

void TfrmUpdate::SetChanges(const QString &text) { memChanges->setPlainText(text); }
QString TfrmUpdate::Changes() const { return memChanges->toPlainText(); }
bool TfrmUpdate::Downloading() const { return FDownload->IsRunning(); }

void TfrmUpdate::showEvent(QShowEvent *e) {
  QDialog::showEvent(e);
  FormShow();
}

void TfrmUpdate::FormShow() {
  // The window takes the application's theme by itself; the strip shows only during a download.
  if (!Downloading()) loPB->hide();
}

void TfrmUpdate::done(int r) {
  // Esc and the close box stop a running download; the window stays open until it has stopped.
  if (Downloading()) {
    btCancelClick();
    return;
  }
  QDialog::done(r);
}

void TfrmUpdate::btUpdateClick() {
  if (Downloading()) return;
  // A copy that the package did not install gets only the message, and the window closes as
  // accepted without a download.
  if (!FSetup.installedCopy) {
    ShowUpdateInformation(PortableCopyText(FSetup.downloadPageAddress));
    QDialog::done(QDialog::Accepted);
    return;
  }
  // Both resets undo an earlier run: a cancel left the flag set, and a download of unknown length
  // left the bar at the range 0 to 0.
  FAbortDonwloading = false;
  rectPB->setRange(0, kProgressSteps);
  rectPB->setValue(0);
  loPB->show();
  btUpdate->setEnabled(false);
  FDownload->Start(FSetup.download);
}

void TfrmUpdate::btCancelClick() {
  // Set before Cancel so that progress signals still arriving from the stopping download no longer
  // move the bar.
  FAbortDonwloading = true;
  if (Downloading()) {
    FDownload->Cancel();
    return;
  }
  QDialog::done(QDialog::Rejected);
}

void TfrmUpdate::HCReceiveData(qint64 received, qint64 total) {
  if (FAbortDonwloading) return;
  if (total <= 0) {
    // No announced length: a running bar instead of a width.
    rectPB->setRange(0, 0);
    return;
  }
  rectPB->setRange(0, kProgressSteps);
  // A quarter of the total gives 250. With the package capped at 2^30 bytes, received * 1000 stays
  // well inside qint64, and the clamp holds a body longer than announced at 1000.
  rectPB->setValue(int(std::clamp<qint64>(received * kProgressSteps / total, 0, kProgressSteps)));
}

void TfrmUpdate::OnDownloadFinished(const QString &error, bool cancelled) {
  loPB->hide();
  btUpdate->setEnabled(true);
  // A cancelled download leaves the window open with its change list.
  if (cancelled) return;
  if (!error.isEmpty()) {
    // The error replaces the change list, and Update is enabled again for another try.
    SetChanges(error);
    return;
  }
  const QString path = FSetup.download.targetPath;
  const bool opened = FSetup.opener ? FSetup.opener(path) : OpenWithDesktop(path);
  if (!opened) {
    // The verified package stays at the target path, and the window stays open with this text.
    SetChanges(QStringLiteral("The package was downloaded to %1, but the desktop could not open it. "
                              "Please install it with your package manager.")
                   .arg(path));
    return;
  }
  // done runs first, so the window is closed before the program is asked to end.
  QDialog::done(QDialog::Accepted);
  emit closeProgramRequested();
}

void TfrmUpdate::lbHelpLinkClick(const QString &href) { emit openUrlRequested(href); }

}  // namespace qrv
