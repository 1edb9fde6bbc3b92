#pragma once
// The one place where the update check informs the user in a dialog (information, OK alone, the text
// with link mark-up). Tests install a hook that receives the text instead.
#include <QString>
#include <functional>

class QWidget;

namespace qrv {

void ShowUpdateInformation(QWidget *parent, const QString &text);

using TUpdateMessageHook = std::function<void(const QString &text)>;
void SetUpdateMessageHookForTesting(TUpdateMessageHook hook);

}  // namespace qrv
