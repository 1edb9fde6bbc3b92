/*
 * A single shared modal dialog that asks for one line of text. It strips a chosen forbidden
 * character as soon as it enters the edit box. Execute sets caption, prompt and forbidden
 * character, cleans the text left from the previous call, and runs the dialog. InputQueryDlg wraps
 * it and copies the edit text back to the caller.
 */
#include "dialogs/kxinputquery.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "library/kxdialogstyle.h"

namespace qrv {

TfrmKxInputQuery::TfrmKxInputQuery(QWidget *AOwner) : QDialog(AOwner) {
  setObjectName(QStringLiteral("frmKxInputQuery"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setModal(true);
  auto *root = new QVBoxLayout(this);
  root->setContentsMargins(12, 10, 12, 10);
  lbPrompt = new QLabel(this);
  lbPrompt->setObjectName(QStringLiteral("lbPrompt"));
  root->addWidget(lbPrompt);
  edValue = new QLineEdit(this);
  edValue->setObjectName(QStringLiteral("edValue"));
  lbPrompt->setBuddy(edValue);
  root->addWidget(edValue);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  btOK = new QPushButton(QStringLiteral("OK"), this);
  btOK->setObjectName(QStringLiteral("btOK"));
  btOK->setDefault(true);
  btCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btCancel->setObjectName(QStringLiteral("btCancel"));
  btCancel->setAutoDefault(false);
  buttons->addWidget(btOK);
  buttons->addWidget(btCancel);
  root->addLayout(buttons);
  connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(edValue, &QLineEdit::textChanged, this, &TfrmKxInputQuery::edValueChange);
  setFixedSize(400, 100);
}

TfrmKxInputQuery *TfrmKxInputQuery::Instance() {
  // QPointer becomes null if the window is deleted, so the next call makes a fresh one. The window
  // has no owner, so it lives until something deletes it.
  static QPointer<TfrmKxInputQuery> instance;
  if (!instance) instance = new TfrmKxInputQuery;
  return instance;
}

void TfrmKxInputQuery::edValueChange(const QString &AText) {
  if (FForbiddenChar.isNull() || !AText.contains(FForbiddenChar)) return;
  // The caret stays after the same character it followed before the removal.
  const int caret = edValue->cursorPosition();
  // For "ab/c/d" with the caret at 4 (after "ab/c"), one '/' lies before the caret, so the caret
  // goes to 3, still after "c" in "abcd".
  const int before = int(AText.left(caret).count(FForbiddenChar));
  QString clean = AText;
  clean.remove(FForbiddenChar);
  // setText emits textChanged again, but the cleaned text no longer contains the character, so the
  // nested call returns at once.
  edValue->setText(clean);
  edValue->setCursorPosition(caret - before);
}

bool TfrmKxInputQuery::Execute(const QString &ACaption, const QString &APrompt, QChar AForbiddenChar) {
  setWindowTitle(ACaption);
  lbPrompt->setText(APrompt);
  FForbiddenChar = AForbiddenChar;
  if (AForbiddenChar.isNull())
    edValue->setToolTip(QString());
  else
    edValue->setToolTip(QStringLiteral("Character \"%1\" is not allowed").arg(AForbiddenChar));
  // The text kept from the previous call may contain the newly forbidden character, so it is
  // cleaned before showing.
  edValueChange(edValue->text());
  KxPrepareDialogShowing(this);
  const bool ok = exec() == QDialog::Accepted;
  FValue = edValue->text();
  return ok;
}

void TfrmKxInputQuery::showEvent(QShowEvent *AEvent) {
  QDialog::showEvent(AEvent);
  edValue->setFocus(Qt::ActiveWindowFocusReason);
}

bool InputQueryDlg(const QString &ACaption, const QString &APrompt, QString &AValue, QChar AForbiddenChar) {
  TfrmKxInputQuery *dlg = TfrmKxInputQuery::Instance();
  // The guard detects a window deleted while exec runs. Then AValue is left unchanged and false is
  // returned even if OK was pressed.
  QPointer<TfrmKxInputQuery> guard(dlg);
  const bool ok = dlg->Execute(ACaption, APrompt, AForbiddenChar);
  if (guard) AValue = guard->Value();
  return ok && guard;
}

}  // namespace qrv
