#pragma once
// TfrmOptions: the settings dialog of the main window (F12): tree options and the .sql association,
// the connection and query time-outs, the theme and the SQL font. Its controls are filled from the
// window's settings each time it opens; Save writes them back, Cancel leaves the settings as they were
// (the next opening shows them again). Theme and SQL font take effect at once, before the dialog closes,
// and stay when it is cancelled.
#include <QDialog>
#include <QFont>
#include <QString>

#include "dialogs/fileassociation.h"

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSpinBox;
class QStackedWidget;

namespace qrv {

class TfrmFontDialog;
class TfrmQRV;

class TfrmOptions : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmOptions(TfrmQRV *AWindow, QWidget *AOwner = nullptr);
  ~TfrmOptions() override;

  // Fills the controls from the window's settings and shows the dialog modally; with Save the controls'
  // values go into the window's settings and true is returned.
  bool Execute();

  // Where "Associate to *.SQL" registers the program; by default the running program and the user's
  // XDG folders.
  void SetAssociationTarget(const QString &AProgram, const TAssociationPlaces &APlaces);

  void ShowPage(int APage);
  int CurrentPage() const;

 signals:
  // The SQL font was changed with the font dialog (the window's settings already hold it).
  void sqlFontChanged(const QFont &AFont);

 protected:
  void showEvent(QShowEvent *AEvent) override;

 private:
  void LoadControls();
  void StoreControls();
  void ShowSQLFont(const QString &AFamily, int ASize);
  void btDarkClick();
  void btLightClick();
  void lbSQLFontClick();
  void btAssociateClick();
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

  TfrmQRV *FWindow;
  QString FProgram;
  TAssociationPlaces FPlaces;
  TfrmFontDialog *FFontDialog = nullptr;

  QListWidget *lbMenu = nullptr;
  QStackedWidget *TC = nullptr;
  QWidget *tiGeneral = nullptr, *tiConnection = nullptr, *tiAppearance = nullptr;
  QLabel *lbDBTreeGroup = nullptr;
  QCheckBox *cbShowSystemObjects = nullptr;
  QPushButton *btAssociate = nullptr;
  QSpinBox *sbConnTO = nullptr;
  QSpinBox *sbQueryExecTO = nullptr;
  QCheckBox *cbRestoreConnsOnStart = nullptr;
  QPushButton *btDark = nullptr, *btLight = nullptr;
  QLabel *lbSQLFont = nullptr;
  QPushButton *btSave = nullptr, *btCancel = nullptr;
};

}  // namespace qrv
