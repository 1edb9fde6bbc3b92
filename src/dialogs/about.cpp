/*
 * Builds the frameless modal About dialog: a painted logo with a drop shadow, the application
 * name, the version line, a home page link, the library licence notices and a Close button.
 * ApplyLook sets the colours in the constructor. showEvent runs it again and sets the title each
 * time the dialog opens, so a theme change between openings is picked up. Link clicks go to
 * KxOpenLink.
 */
#include "dialogs/about.h"

#include <QApplication>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "core/apppaths.h"
#include "core/splash.h"
#include "core/theme.h"
#include "library/htmllabel.h"
#include "library/htmltagutils.h"
#include "library/kxlinkopener.h"

namespace qrv {

namespace {

// Fill of the client rectangle under the dark theme.
constexpr QRgb kAboutDarkBg = 0xFF2B333E;

// The product mark: two overlapping rings, the first in the link colour.
class TAboutLogo : public QWidget {
 public:
  explicit TAboutLogo(QWidget *AOwner) : QWidget(AOwner) { setFixedSize(72, 64); }

 protected:
  // Two rings of radius 20 with 5-pixel pens, centred 11 pixels left and right of the middle. They
  // span 62 pixels plus half a pen on each side, about 67 by 45, which fits the fixed 72 by 64.
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(width() / 2.0, height() / 2.0);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor::fromRgba(kLinkColor), 5));
    p.drawEllipse(c + QPointF(-11, 0), 20, 20);
    // The second ring's colour is read from the theme at each paint, so it follows a theme change.
    p.setPen(QPen(AppThemeIsDark() ? QColor(0xE8, 0xEC, 0xF1) : QColor(0x3F, 0x45, 0x4B), 5));
    p.drawEllipse(c + QPointF(11, 0), 20, 20);
  }
};

}  // namespace

QString AboutVersionLine(const QString &AVersionText, int ABuild) { return SplashVersionLine(AVersionText, ABuild); }

QString HomePageAddress() { return ProductWebAddress(); }

QString LibraryLicenceNotices() {
  // %1 is filled with the Qt version reported at run time by qVersion().
  return QStringLiteral(
      "This program uses the following libraries:\n\n"
      "Qt %1 - The Qt Company Ltd. and other contributors; used under the GNU Lesser General Public "
      "License version 3.\n\n"
      "PCRE2 - University of Cambridge; BSD licence.\n\n"
      "SQLite - in the public domain.\n\n"
      "libpq - PostgreSQL Global Development Group; PostgreSQL Licence.\n\n"
      "MariaDB Connector/C - MariaDB Corporation Ab and others; GNU Lesser General Public License "
      "version 2.1.\n\n"
      "Firebird client library - Firebird Project; Initial Developer's Public License version 1.0.\n\n"
      "unixODBC - the unixODBC Project; GNU Lesser General Public License version 2.1.\n\n"
      "The libraries are linked dynamically; each can be replaced by a compatible build of its own.")
      .arg(QString::fromLatin1(qVersion()));
}

// Without a window frame, the dialog draws its own border (see ApplyLook).
TfrmAbout::TfrmAbout(QWidget *AOwner) : QDialog(AOwner, Qt::Dialog | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("frmAbout"));
  setWindowTitle(QStringLiteral("About"));
  setFixedSize(500, 300);
  setModal(true);

  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(1, 1, 1, 1);
  rectClient = new QFrame(this);
  rectClient->setObjectName(QStringLiteral("rectClient"));
  outer->addWidget(rectClient);

  auto *v = new QVBoxLayout(rectClient);
  v->setContentsMargins(16, 14, 16, 10);
  v->setSpacing(6);

  auto *top = new QHBoxLayout;
  imgLogo = new QLabel(rectClient);
  imgLogo->setObjectName(QStringLiteral("imgLogo"));
  // The logo is a child of imgLogo, and the label takes its size, so the drop shadow on the label
  // also covers the logo.
  auto *logo = new TAboutLogo(imgLogo);
  imgLogo->setFixedSize(logo->size());
  auto *shadow = new QGraphicsDropShadowEffect(imgLogo);
  shadow->setBlurRadius(12);
  shadow->setOffset(2, 2);
  shadow->setColor(QColor(0, 0, 0, 120));
  imgLogo->setGraphicsEffect(shadow);
  top->addWidget(imgLogo, 0, Qt::AlignTop);

  auto *titles = new QVBoxLayout;
  lbAppName = new QLabel(rectClient);
  lbAppName->setObjectName(QStringLiteral("lbAppName"));
  QFont nameFont(QStringLiteral("Square721 Cn BT"));
  nameFont.setPointSize(30);
  lbAppName->setFont(nameFont);
  lbAppName->setWordWrap(false);
  titles->addWidget(lbAppName);
  lbVersion = new QLabel(AboutVersionLine(VersionText(), kBuildNumber), rectClient);
  lbVersion->setObjectName(QStringLiteral("lbVersion"));
  titles->addWidget(lbVersion);
  llHomepage = new THtmlLabel(rectClient);
  llHomepage->setObjectName(QStringLiteral("llHomepage"));
  llHomepage->SetLinkColor(kLinkColor);
  // The same escaped address serves as both the link target and its visible text.
  llHomepage->SetText(QStringLiteral("Home Page: <a href=\"%1\">%2</a>")
                          .arg(HtmlEscape(HomePageAddress()), HtmlEscape(HomePageAddress())));
  connect(llHomepage, &THtmlLabel::OnLinkClick, this, &TfrmAbout::llHomepageLinkClick);
  titles->addWidget(llHomepage);
  top->addLayout(titles, 1);
  v->addLayout(top);

  memLicences = new QTextBrowser(rectClient);
  memLicences->setObjectName(QStringLiteral("memLicences"));
  // Plain text, so nothing in the notices is read as markup.
  memLicences->setPlainText(LibraryLicenceNotices());
  memLicences->setFrameShape(QFrame::NoFrame);
  v->addWidget(memLicences, 1);

  loClose = new QWidget(rectClient);
  loClose->setObjectName(QStringLiteral("loClose"));
  auto *row = new QHBoxLayout(loClose);
  row->setContentsMargins(0, 0, 0, 0);
  row->addStretch(1);
  btClose = new QPushButton(QStringLiteral("Close"), loClose);
  btClose->setObjectName(QStringLiteral("btClose"));
  btClose->setDefault(true);
  // Close rejects the dialog, as Escape does for any QDialog.
  connect(btClose, &QPushButton::clicked, this, &QDialog::reject);
  row->addWidget(btClose);
  v->addWidget(loClose);

  ApplyLook(AppThemeIsDark());
}

TfrmAbout::~TfrmAbout() = default;

void TfrmAbout::ApplyLook(bool ADark) {
  // The one-pixel frame is the dialog's own background showing around the client rectangle.
  QPalette outer = palette();
  outer.setColor(QPalette::Window, QColor(0x69, 0x69, 0x69));
  setPalette(outer);
  setAutoFillBackground(true);
  const QColor fill = ADark ? QColor::fromRgba(kAboutDarkBg) : QColor(Qt::white);
  // The selector is limited to the object named rectClient, so child frames such as memLicences
  // keep their own background.
  rectClient->setStyleSheet(QStringLiteral("QFrame#rectClient { background: %1; }").arg(fill.name()));
  rectClient->setAutoFillBackground(true);
}

void TfrmAbout::showEvent(QShowEvent *AEvent) {
  // The title is set here rather than in the constructor, so each opening shows the current title.
  lbAppName->setText(ApplicationTitle());
  ApplyLook(AppThemeIsDark());
  // Focus starts on Close, so Enter closes the dialog.
  btClose->setFocus();
  QDialog::showEvent(AEvent);
}

void TfrmAbout::llHomepageLinkClick(const QString &AHRef) { KxOpenLink(AHRef); }

}  // namespace qrv
