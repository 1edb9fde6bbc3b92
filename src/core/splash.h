#pragma once
// The splash window shown while the program starts: a borderless 470 x 270 window in the centre of the
// screen, a client rectangle inset by 10 with a thin dark gray outline, the product logo (a dark and a
// light variant, one shown), the version line, a 4-pixel progress strip (pbPB) along the bottom of the
// client rectangle and the web-site link (lbURL) above it. Its theme comes from Settings.ini, read
// directly: the settings of the program are not loaded yet when it shows.
#include <QString>
#include <QWidget>

class QLabel;

namespace qrv {

// "Version %s (Build %d)" with the first two numbers of the version text ("1.0.0.5" gives "1.0"), the
// line the About window shows as well.
QString SplashVersionLine(const QString &AVersionText, int ABuild);

// The strip pbPB: the background colour, then from the left progress / 100 of the width (truncated) in
// the link colour; more than 100 fills it.
class TSplashProgressStrip : public QWidget {
 public:
  TSplashProgressStrip(QWidget *AParent, const QColor &ABackground);
  void SetProgress(int AProgress);
  int Progress() const { return FProgress; }
  // The filled width for a strip AWidth wide.
  static int FilledWidth(int AProgress, int AWidth);

 protected:
  void paintEvent(QPaintEvent *AEvent) override;

 private:
  QColor FBackground;
  int FProgress = 0;
};

class TfrmLogo : public QWidget {
  Q_OBJECT
 public:
  explicit TfrmLogo(QWidget *parent = nullptr);
  // 0..100; larger values simply fill the strip. Repaints the strip at once.
  void SetProgress(int progress);
  int progress() const { return FProgress; }
  bool isDark() const { return FDark; }
  QString versionText() const;

 protected:
  void paintEvent(QPaintEvent *e) override;

 private:
  int FProgress = 0;
  bool FDark = true;
  QWidget *imgLogoDark = nullptr;
  QWidget *imgLogoLight = nullptr;
  QLabel *lbVersion = nullptr;
  TSplashProgressStrip *pbPB = nullptr;
  QLabel *lbURL = nullptr;
};

// The splash of this run, or null (console runs and starts without one).
TfrmLogo *Splash();
void SetSplash(TfrmLogo *splash);

}  // namespace qrv
