#include "update/updatemessage.h"

#include <QMessageBox>

namespace qrv {

namespace {
TUpdateMessageHook &Hook() {
  static TUpdateMessageHook hook;
  return hook;
}
}  // namespace

void SetUpdateMessageHookForTesting(TUpdateMessageHook hook) { Hook() = std::move(hook); }

void ShowUpdateInformation(QWidget *parent, const QString &text) {
  if (Hook()) {
    Hook()(text);
    return;
  }
  QMessageBox box(QMessageBox::Information, QStringLiteral("Information"), text, QMessageBox::Ok, parent);
  box.setTextFormat(Qt::RichText);
  box.setTextInteractionFlags(Qt::TextBrowserInteraction);
  box.setDefaultButton(QMessageBox::Ok);
  box.exec();
}

}  // namespace qrv
