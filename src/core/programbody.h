#pragma once
// The program body: chooses between the windowed program, opening a file and the console script run.
#include <QString>
#include <QStringList>
#include <functional>

namespace qrv {

struct StartupArgs {
  bool scriptMode = false;   // argument 1 equals "-scriptfile" ignoring case
  bool consoleRun = false;   // argument 1 equals "-scriptfile" exactly
  QString startupFile;       // argument 1 when it names an existing file
};

StartupArgs ParseStartupArgs(const QStringList &args);

// The start-up file, opened by the main window at its first idle moment and then cleared.
QString &StartupFile();

class TfrmQRV;

// Attaches the parts of the program that live outside the core (updates, ...) to the main window at the
// end of its creation, before the splash goes.
using TMainWindowAttach = std::function<void(TfrmQRV &window)>;

// Asked once the application exists and before the splash and the data module, when the command line
// names a start-up file: true when a program already running on the same settings directory took the
// file, and this start ends at once (exit code 0).
using TStartupHandOver = std::function<bool(const QString &startupFile)>;

// The whole program: returns the process exit code.
int RunProgram(int argc, char **argv, const TMainWindowAttach &attach = {}, const TStartupHandOver &handOver = {});

}  // namespace qrv
