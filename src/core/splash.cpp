/*
 * Builds the start-up splash window and keeps a process-wide pointer to it. The constructor reads
 * DarkTheme straight from Settings.ini, picks its colours from it, creates both logo variants but
 * shows one, and places the version label, link label and progress strip inside a client rectangle
 * inset by kInset. Callers then drive SetProgress, which forwards to the strip, and the strip
 * turns the percentage into a filled width when it paints. The constructor does not register the
 * window: SetSplash stores whatever pointer it is given, and Splash returns it.
 */
#include "core/splash.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QStringList>
#include <algorithm>

#include "core/apppaths.h"
#include "core/theme.h"
#include "library/kxlinkopener.h"
#include "util/inifile.h"

namespace qrv {

namespace {

TfrmLogo *g_splash = nullptr;
constexpr QRgb kDarkBg = 0xFF2B333E;
constexpr QRgb kLightText = 0xFF3F454B;
// The client rectangle is (10, 10) with size 450 x 250, so its bottom() is 259; the strip and the
// link label are placed from that edge.
constexpr int kWidth = 470, kHeight = 270, kInset = 10;

// The product logo: two overlapping rings, the first in the link colour, and the product name. The dark
// variant is drawn for a dark background, the light one for a light background.
class TSplashLogo : public QWidget {
 public:
  TSplashLogo(QWidget *AParent, bool ADark) : QWidget(AParent), FDark(ADark) {
    setObjectName(ADark ? QStringLiteral("imgLogoDark") : QStringLiteral("imgLogoLight"));
    setFixedSize(400, 110);
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Two rings of radius 22 are centred at (36, 48) and (60, 48). They are 24 apart, less than
    // the 44 diameter, so they overlap. The name starts at x 96, to the right of the second ring.
    const QPointF c(48, 48);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor::fromRgba(kLinkColor), 5));
    p.drawEllipse(c + QPointF(-12, 0), 22, 22);
    const QColor second = FDark ? QColor(0xE8, 0xEC, 0xF1) : QColor::fromRgba(kLightText);
    p.setPen(QPen(second, 5));
    p.drawEllipse(c + QPointF(12, 0), 22, 22);
    QFont f = font();
    f.setPointSizeF(30);
    f.setWeight(QFont::DemiBold);
    p.setFont(f);
    p.setPen(FDark ? QColor(Qt::white) : QColor::fromRgba(kLightText));
    p.drawText(QRectF(96, 16, 300, 64), Qt::AlignVCenter | Qt::AlignLeft, QString::fromLatin1(kProductName));
  }

 private:
  bool FDark;
};

}  // namespace

QString SplashVersionLine(const QString &AVersionText, int ABuild) {
  const QStringList parts = AVersionText.split(QLatin1Char('.'));
  const QString shown = parts.size() < 2 ? AVersionText : parts.at(0) + QLatin1Char('.') + parts.at(1);
  return QStringLiteral("Version %1 (Build %2)").arg(shown).arg(ABuild);
}

TfrmLogo *Splash() { return g_splash; }
void SetSplash(TfrmLogo *splash) { g_splash = splash; }

// ---- progress strip ----

TSplashProgressStrip::TSplashProgressStrip(QWidget *AParent, const QColor &ABackground)
    : QWidget(AParent), FBackground(ABackground) {
  setObjectName(QStringLiteral("pbPB"));
  setFixedHeight(4);
}

int TSplashProgressStrip::FilledWidth(int AProgress, int AWidth) {
  if (AProgress <= 0 || AWidth <= 0) return 0;
  // The product is computed in 64 bits so it cannot overflow an int, and min caps any overfill.
  // For a width of 448, progress 50 gives 224, progress 150 gives 672 capped to 448, and zero or
  // less gives 0.
  return int(std::min<qint64>(qint64(AProgress) * AWidth / 100, AWidth));
}

void TSplashProgressStrip::SetProgress(int AProgress) {
  FProgress = AProgress;
  // repaint() paints at once instead of queuing an update, so the strip advances even while
  // start-up work keeps the event loop busy.
  repaint();
}

void TSplashProgressStrip::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.fillRect(rect(), FBackground);
  const int w = FilledWidth(FProgress, width());
  if (w > 0) p.fillRect(QRect(0, 0, w, height()), QColor::fromRgba(kLinkColor));
}

// ---- window ----

TfrmLogo::TfrmLogo(QWidget *parent) : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("frmLogo"));
  setFixedSize(kWidth, kHeight);
  // The theme comes from the settings file before anything else of the program exists.
  try {
    const QString folder = QString::fromLatin1(kProductName) + BitnessSuffix();
    const IniFile ini(GetSettingsDir(folder) + QStringLiteral("Settings.ini"));
    // A missing key gives the dark default; a SettingsDirError while locating the folder also
    // leaves the theme dark.
    FDark = ini.readBool(QStringLiteral("Options"), QStringLiteral("DarkTheme"), true);
  } catch (const SettingsDirError &) {
    FDark = true;
  }
  const QColor bg = FDark ? QColor::fromRgba(kDarkBg) : QColor(Qt::white);
  const QColor text = FDark ? QColor(Qt::white) : QColor::fromRgba(kLightText);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, bg);
  pal.setColor(QPalette::WindowText, text);
  setPalette(pal);
  setAutoFillBackground(true);

  const QRect client(kInset, kInset, kWidth - 2 * kInset, kHeight - 2 * kInset);
  imgLogoDark = new TSplashLogo(this, true);
  imgLogoLight = new TSplashLogo(this, false);
  for (QWidget *logo : {imgLogoDark, imgLogoLight}) logo->move(client.left() + 24, client.top() + 30);
  imgLogoDark->setVisible(FDark);
  imgLogoLight->setVisible(!FDark);

  lbVersion = new QLabel(versionText(), this);
  lbVersion->setObjectName(QStringLiteral("lbVersion"));
  lbVersion->setStyleSheet(QStringLiteral("color: %1; font-size: 10pt; background: transparent;").arg(text.name()));
  // x 130 is the logo's x of 34 plus its text offset of 96, so the version line lines up under the
  // product name.
  lbVersion->setGeometry(client.left() + 24 + 96, client.top() + 120, 300, 24);

  const QString url = ProductWebAddress();
  lbURL = new QLabel(this);
  lbURL->setObjectName(QStringLiteral("lbURL"));
  lbURL->setTextFormat(Qt::RichText);
  lbURL->setText(QStringLiteral("<a href=\"%1\" style=\"color:#14A9F5; text-decoration:none\">%1</a>").arg(url));
  lbURL->setStyleSheet(QStringLiteral("font-size: 15px; background: transparent;"));
  lbURL->setAlignment(Qt::AlignCenter);
  // The label does not open links itself; linkActivated hands them to KxOpenLink.
  lbURL->setOpenExternalLinks(false);
  lbURL->setGeometry(client.left(), client.bottom() - 4 - 40, client.width(), 32);
  connect(lbURL, &QLabel::linkActivated, this, [](const QString &l) { KxOpenLink(l); });

  pbPB = new TSplashProgressStrip(this, bg);
  // The strip sits at y 255 (bottom 259 minus 4) and one pixel in from each side, so x is 11 and
  // width is 448. Its background is the window colour, so the unfilled part blends in.
  pbPB->setGeometry(client.left() + 1, client.bottom() - 4, client.width() - 2, 4);

  if (QScreen *s = QGuiApplication::primaryScreen()) move(s->availableGeometry().center() - rect().center());
}

QString TfrmLogo::versionText() const { return SplashVersionLine(VersionText(), kBuildNumber); }

void TfrmLogo::SetProgress(int progress) {
  FProgress = progress;
  pbPB->SetProgress(progress);
}

void TfrmLogo::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Window));
  // The client rectangle, inset by 10, with a thin dark gray outline.
  p.setPen(QPen(QColor(Qt::darkGray), 1));
  p.setBrush(Qt::NoBrush);
  // Width and height are reduced by 1 because a 1-pixel pen covers both edges, so the outline
  // spans x 10..459 and y 10..259, matching the client rectangle.
  p.drawRect(QRect(kInset, kInset, kWidth - 2 * kInset - 1, kHeight - 2 * kInset - 1));
}

}  // namespace qrv
