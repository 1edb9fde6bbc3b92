#pragma once
// The one place where the update check informs the user in a dialog: the program's message dialog, kind
// Information, OK alone with the focus on it; the text may hold link mark-up. Tests install a hook that
// receives the text instead.
#include <QString>
#include <functional>

namespace qrv {

void ShowUpdateInformation(const QString &text);

using TUpdateMessageHook = std::function<void(const QString &text)>;
void SetUpdateMessageHookForTesting(TUpdateMessageHook hook);

}  // namespace qrv
