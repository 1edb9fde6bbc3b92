#pragma once
// Attaches the dialogs to the main window's commands: About, Get New GUID and Options (F12).
namespace qrv {

class TfrmQRV;

void AttachDialogs(TfrmQRV &AWindow);

}  // namespace qrv
