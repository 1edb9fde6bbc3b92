#pragma once
// The About window: the logo, the application's name and version, the home-page link and the licence
// notices of the libraries the program ships with. Borderless, closed with its Close button or Esc.
#include <QDialog>
#include <QString>

class QFrame;
class QLabel;
class QPushButton;
class QTextBrowser;

namespace qrv {

class THtmlLabel;

// "Version %s (Build %d)" for a release version text ("1.0.0.5" gives "1.0") and build number: the
// splash's line.
QString AboutVersionLine(const QString &AVersionText, int ABuild);
// The notices of the libraries the program is linked with (plain text, one paragraph per library).
QString LibraryLicenceNotices();
// The home page shown by the About window.
QString HomePageAddress();

class TfrmAbout : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmAbout(QWidget *AOwner = nullptr);
  ~TfrmAbout() override;

  // dark: the client rectangle's fill follows the theme (FF2B333E dark, white light).
  void ApplyLook(bool ADark);

 protected:
  void showEvent(QShowEvent *AEvent) override;

 private:
  void llHomepageLinkClick(const QString &AHRef);

  QFrame *rectClient = nullptr;
  QLabel *imgLogo = nullptr;
  QLabel *lbAppName = nullptr;
  QLabel *lbVersion = nullptr;
  THtmlLabel *llHomepage = nullptr;
  QTextBrowser *memLicences = nullptr;
  QWidget *loClose = nullptr;
  QPushButton *btClose = nullptr;
};

}  // namespace qrv
