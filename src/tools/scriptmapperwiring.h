#pragma once
// Puts the script mapper into the main window: "Script Mapper..." makes the mapper window on first use
// and shows it (not modal; later uses show the same window with its data and template), and each script
// it generates opens in a new query tab on the window's default database.

namespace qrv {

class TfrmQRV;
class TQueryTabs;

void AttachScriptMapper(TfrmQRV &AWindow, TQueryTabs &ATabs);

}  // namespace qrv
