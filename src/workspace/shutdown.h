#pragma once
// The shutdown path without questions: on SIGTERM, SIGHUP or SIGINT, and when the desktop session ends,
// the automatic query files and the settings are written and every user file with unsaved changes is
// kept in a recovery copy beside the automatic files (the user's file itself is never touched). The
// next start opens the recovery copies as new tabs.
namespace qrv {

class TfrmQRV;
class TQueryTabs;

// Installs the signal handlers (once per process; a later call moves them to this window) and the
// session's end. The signals are turned into a queued call on the window thread.
void InstallShutdownHandlers(TfrmQRV &AWindow, TQueryTabs &ATabs);

// The shutdown path itself; AQuit: end the event loop afterwards.
void RunQuietShutdown(TfrmQRV &AWindow, TQueryTabs &ATabs, bool AQuit);

}  // namespace qrv
