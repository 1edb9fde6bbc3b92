#pragma once
// TfrmFontDialog: a modal chooser of a font family and size with a preview. The family list shows each
// family in its own font; its rows are all one height, so only the rows in view are ever measured or
// painted. A search box above the list filters it as the user types.
#include <QDialog>
#include <QString>
#include <QStringList>

class QLineEdit;
class QListWidget;
class QPushButton;

namespace qrv {

// The family names sorted ignoring case, without duplicates (compared ignoring case; the first stays).
QStringList SortedFontFamilies(const QStringList &AFamilies);
// The entry of AFamilies to select for AWanted: AWanted itself (ignoring case), else "Courier New", else
// the system's fixed-width family, else the first entry; empty only for an empty list.
QString ResolveFontFamily(const QStringList &AFamilies, const QString &AWanted, const QString &AFixedFamily);
// The family of the system's fixed-width font.
QString SystemFixedFontFamily();
// The sizes offered: 8, 10 to 26, 28, 32, 48, 64.
QStringList FontDialogSizes();

class TfrmFontDialog : public QDialog {
  Q_OBJECT
 public:
  // AFamilies: the families to offer; empty takes the ones installed on the system.
  explicit TfrmFontDialog(QWidget *AOwner = nullptr, const QStringList &AFamilies = {});
  ~TfrmFontDialog() override;

  // Selects the family (with the fallbacks of ResolveFontFamily) and the size item equal to ASize.
  void SetInitialFont(const QString &AFamily, int ASize);
  // Shows the window modally; true for OK.
  bool Execute(const QString &AFamily, int ASize);

  QString SelectedFamily() const;
  int SelectedSize() const;  // 0 when no size is selected

 protected:
  void showEvent(QShowEvent *AEvent) override;

 private:
  void FilterFamilies(const QString &AText);

  QLineEdit *edFontSearch = nullptr;
  QListWidget *lbxFontFamily = nullptr;
  QListWidget *lbxSize = nullptr;
  QWidget *pbPreview = nullptr;
  QPushButton *btOK = nullptr;
  QPushButton *btCancel = nullptr;
  QStringList FFamilies;
};

}  // namespace qrv
