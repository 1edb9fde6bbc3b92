#pragma once
// Connects the update check to the main window: "Check for Updates..." and the status link run the
// manual check, the automatic check's notice goes to the status bar, the update window's links open in
// the browser and a package handed to the installer ends the program. Starts the automatic check.
namespace qrv {

class TfrmQRV;
class TUpdateController;

// The controller is a child of the window.
TUpdateController *AttachUpdates(TfrmQRV &window);

}  // namespace qrv
