#pragma once
// Opening a link's address: only web pages (http and https with a host) and mail addresses (mailto) are
// handed to the desktop's URL handler; anything else (file:, javascript:, a program's own words such as
// "check_for_updates", a bare path) is refused and nothing happens.
#include <QString>
#include <QUrl>
#include <functional>

namespace qrv {

// Whether KxOpenLink would open AHRef.
bool IsOpenableLink(const QString &AHRef);

// Opens AHRef through the URL handler when IsOpenableLink(AHRef); returns whether it was handed over and
// the handler accepted it.
bool KxOpenLink(const QString &AHRef);

// The handler that receives the addresses KxOpenLink lets through: the desktop's by default. Tests put
// their own; an empty function restores the desktop's.
using TKxUrlOpener = std::function<bool(const QUrl &AUrl)>;
void SetKxUrlOpener(TKxUrlOpener AOpener);

}  // namespace qrv
