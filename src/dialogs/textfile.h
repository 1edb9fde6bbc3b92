#pragma once
// TfrmTextFile: a modal editor for a configuration file in INI form (Drivers.ini). Section headers and
// equal signs are coloured, Save is enabled by the first change, closing with changes asks first, and
// the file is written as UTF-8 without a byte-order mark through a temporary file renamed over the old
// one: when writing fails the window stays open with the reason and the old file is untouched.
#include <QDialog>
#include <QFont>
#include <QString>
#include <QStringList>
#include <functional>

class QPushButton;

namespace qrv {

class TKxMemo;

// The lines of a text as the editor shows them (a final line break adds no empty line).
QStringList TextFileLines(const QString &AText);
// The bytes written for ALines: an empty line first when the first line holds "[", every line followed
// by a line break, UTF-8 without a byte-order mark.
QByteArray TextFileContents(const QStringList &ALines);
// Writes AData to APath through a temporary file in the same folder; false with the reason on failure,
// and the old file is then as it was.
bool SaveFileAtomically(const QString &APath, const QByteArray &AData, QString *AError);

class TfrmTextFile : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmTextFile(QWidget *AOwner = nullptr);
  ~TfrmTextFile() override;

  // Asked before each save whether the file may be changed now; false refuses (the asker shows why).
  // None set: saving is always allowed.
  void SetSaveGuard(std::function<bool()> AGuard) { FSaveGuard = std::move(AGuard); }

  // Sets the file, loads it when it exists (else an empty text) and shows the window modally; true
  // exactly when the file was saved.
  bool Execute(const QString &AFilename);

  QString Filename() const { return FFilename; }
  void SetFilename(const QString &AFilename) { FFilename = AFilename; }
  void LoadFile();
  bool CanSave() const { return FCanSave; }
  void SetCanSave(bool AValue);

  // The colours of the theme, the two rules for headers and equal signs (replacing earlier ones) and the
  // SQL font. Called at creation and whenever the theme or the font changes.
  void ApplyStyle(bool ADark, const QFont &AFont);

  // Writes the editor's lines; false when the guard refused or writing failed (the reason is shown).
  bool SaveTextFile();

  void done(int r) override;

 protected:
  void showEvent(QShowEvent *AEvent) override;

 private:
  void btSaveClick();

  QString FFilename;
  bool FCanSave = false;
  bool FLoading = false;
  std::function<bool()> FSaveGuard;
  TKxMemo *memFile = nullptr;
  QPushButton *btSave = nullptr;
  QPushButton *btCancel = nullptr;
};

}  // namespace qrv
