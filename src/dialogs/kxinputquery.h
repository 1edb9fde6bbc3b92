#pragma once
// The one-line input dialog: a prompt, an edit box, OK and Cancel. It may forbid one character, which is
// then removed from the edit box as soon as it is typed or pasted. One window serves every call, and the
// edit box keeps what was typed at the previous call.
#include <QChar>
#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace qrv {

class TfrmKxInputQuery : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmKxInputQuery(QWidget *AOwner = nullptr);

  // The shared window, made on first use.
  static TfrmKxInputQuery *Instance();

  // Sets caption, prompt and forbidden character (a null QChar: none), shows the window modally and
  // returns true exactly when OK closed it. Value() then holds the edit box's text, whichever button.
  bool Execute(const QString &ACaption, const QString &APrompt, QChar AForbiddenChar);

  QString Value() const { return FValue; }
  QChar ForbiddenChar() const { return FForbiddenChar; }

 protected:
  void showEvent(QShowEvent *AEvent) override;

 private:
  void edValueChange(const QString &AText);

  QLabel *lbPrompt = nullptr;
  QLineEdit *edValue = nullptr;
  QPushButton *btOK = nullptr;
  QPushButton *btCancel = nullptr;
  QChar FForbiddenChar;
  QString FValue;
};

// Asks for one line of text. AValue receives the edit box's text whether the user pressed OK or Cancel;
// the result is true exactly for OK. AForbiddenChar (a null QChar: none) cannot be entered.
bool InputQueryDlg(const QString &ACaption, const QString &APrompt, QString &AValue, QChar AForbiddenChar = QChar());

}  // namespace qrv
