/*
 * Shows update information in the program's message dialog unless a test hook is set; setting an
 * empty hook brings the dialog back.
 */
#include "update/updatemessage.h"

#include "library/kxmessagedlg.h"

namespace qrv {

namespace {
TUpdateMessageHook &Hook() {
  static TUpdateMessageHook hook;
  return hook;
}
}  // namespace

void SetUpdateMessageHookForTesting(TUpdateMessageHook hook) { Hook() = std::move(hook); }

void ShowUpdateInformation(const QString &text) {
  if (Hook()) {
    Hook()(text);
    return;
  }
  ShowMessageDlg(text, TKxMsgDlgType::Information, TKxMsgDlgButtonSet::btsOk, mrOk);
}

}  // namespace qrv
