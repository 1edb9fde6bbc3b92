#pragma once
// The program's one message dialog, for warnings, errors, information and questions: an icon, the
// message (mark-up of THtmlLabel, see htmllabel.h), an optional check box, a fixed set of buttons and an
// optional Help button that opens a link. Every question, warning and error of the program is shown with
// ShowMessageDlg.
//
// Texts from outside the program (server errors, file names, data) go into the message only escaped:
// HtmlEscape() or FormatMarkup() of htmltagutils.h. Links in the message and the Help link open only
// when they are web or mail addresses (kxlinkopener.h).
//
// Keys: Esc and the close box give Cancel (2), but only when Cancel is shown or the set is OK alone; a
// Yes/No question waits for Yes or No. Enter presses the focused button, F1 opens the help link, Ctrl+C
// copies "[caption]", CR LF and the message as given (mark-up included).
#include <QDialog>
#include <QString>

class QAction;
class QCheckBox;
class QPushButton;
class QScrollArea;
class QWidget;

namespace qrv {

class THtmlLabel;

// The results of the dialog's buttons.
enum TKxModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7, mrHelp = 9 };

enum class TKxMsgDlgType { Warning = 0, Error = 1, Information = 2, Confirmation = 3 };

enum class TKxMsgDlgButtonSet { btsOk, btsYesNo, btsOkCancel, btsYesNoCancel };

class TfMessageDlg : public QDialog {
  Q_OBJECT
 public:
  explicit TfMessageDlg(QWidget *AOwner = nullptr);
  ~TfMessageDlg() override;

  // The shared dialog, made on first use.
  static TfMessageDlg *Instance();

  // One showing: sets buttons, focus, message, check box, caption and icon, shows the dialog modally and
  // returns the result of the button pressed (mrOk, mrCancel, mrYes, mrNo). AFocusResult names the button
  // that gets the focus; none of the shown ones: the first shown. An empty ACheckBoxText hides the check
  // box row; an empty AHelpLink hides Help.
  int Execute(const QString &AMessage, TKxMsgDlgType AType, TKxMsgDlgButtonSet AButtons, int AFocusResult,
              const QString &AHelpLink, const QString &ACheckBoxText);

  // Whether the check box was checked when the dialog closed (unchecked at each showing).
  bool CustomChecked() const;
  TKxMsgDlgButtonSet Buttons() const { return FButtons; }
  int ImageIndex() const { return FImageIndex; }
  QString Message() const { return FMessage; }
  QString HelpLink() const { return FHelpLink; }
  // Whether Esc and the close box may close the dialog now.
  bool CanCancel() const;

  // Esc and the close box.
  void reject() override;

  static QString CaptionOf(TKxMsgDlgType AType);

 private:
  void acCancelExecute();
  void acHelpExecute();
  void acCopyExecute();
  void lbMessageLinkClick(const QString &AHRef);
  QPushButton *AddButton(const QString &AName, const QString &ACaption, int AResult);
  void FitSize();

  QWidget *PB = nullptr;
  QScrollArea *sbxMessage = nullptr;
  THtmlLabel *lbMessage = nullptr;
  QWidget *loCustomCheckbox = nullptr;
  QCheckBox *cbCustom = nullptr;
  QWidget *loButtons = nullptr;
  QPushButton *btYes = nullptr, *btNo = nullptr, *btOK = nullptr, *btCancel = nullptr, *btHelp = nullptr;
  QAction *acCancel = nullptr, *acHelp = nullptr, *acCopy = nullptr;

  TKxMsgDlgButtonSet FButtons = TKxMsgDlgButtonSet::btsOk;
  int FImageIndex = 0;
  QString FMessage;
  QString FHelpLink;
  QPushButton *FFocusButton = nullptr;

 protected:
  void showEvent(QShowEvent *AEvent) override;
};

// Shows AMessage (mark-up) in the shared message dialog and returns the result of the button pressed:
// mrOk, mrCancel, mrYes or mrNo. With a check box text, *ACustomChecked (if given) receives whether the
// box was checked. Called while the shared dialog is already up (a message during a question), the
// message gets a dialog of its own, so the open question is not disturbed.
int ShowMessageDlg(const QString &AMessage, TKxMsgDlgType AType,
                   TKxMsgDlgButtonSet AButtons = TKxMsgDlgButtonSet::btsOk, int AFocusResult = mrNone,
                   const QString &AHelpLink = QString(), const QString &ACheckBoxText = QString(),
                   bool *ACustomChecked = nullptr);

}  // namespace qrv
