/*
 * Starts the program from the first command-line argument. It either runs a console script, hands
 * a start-up file to a running instance, or builds the data module and the main window and runs
 * the event loop. StartupFile is a shared slot that the window reads later.
 */
#include "core/programbody.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>
#include <memory>

#include "core/application.h"
#include "core/apppaths.h"
#include "core/consolerunner.h"
#include "core/datamodule.h"
#include "core/mainwindow.h"
#include "core/splash.h"
#include "core/treewiring.h"

namespace qrv {

// A function-local static, so every caller shares one string that is created on first use.
QString &StartupFile() {
  static QString file;
  return file;
}

StartupArgs ParseStartupArgs(const QStringList &args) {
  StartupArgs a;
  // Only argument 1 is looked at; with no arguments, every field keeps its default.
  if (args.size() < 2) return a;
  const QString &first = args.at(1);
  // An existing file wins, so a file named "-scriptfile" in the working directory is opened, not
  // run.
  if (!first.isEmpty() && QFileInfo(first).isFile()) {
    a.startupFile = first;
  } else if (first.compare(QStringLiteral("-scriptfile"), Qt::CaseInsensitive) == 0) {
    a.scriptMode = true;
    // consoleRun needs the exact lower-case spelling; "-ScriptFile" sets only scriptMode, which
    // runs windowed without the splash.
    a.consoleRun = first.trimmed() == QStringLiteral("-scriptfile");
  }
  return a;
}

int RunProgram(int argc, char **argv, const TMainWindowAttach &attach, const TStartupHandOver &handOver) {
  QStringList rawArgs;
  for (int i = 0; i < argc; ++i) rawArgs.append(QString::fromLocal8Bit(argv[i]));
  const StartupArgs sa = ParseStartupArgs(rawArgs);
  // A console run returns before any QApplication exists.
  if (sa.consoleRun) return RunConsoleScript(rawArgs);

  QrvApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromLatin1(kProductName));
  QApplication::setApplicationDisplayName(ApplicationTitle());
  StartupFile() = sa.startupFile;
  // The hand-over receives the absolute path of the file.
  if (handOver && !sa.startupFile.isEmpty() && handOver(QFileInfo(sa.startupFile).absoluteFilePath())) return 0;

  std::unique_ptr<TfrmLogo> splash;
  if (!sa.scriptMode) {
    splash = std::make_unique<TfrmLogo>();
    SetSplash(splash.get());
    splash->show();
    // processEvents lets the splash paint before the data module is created.
    app.processEvents();
  }

  auto dm = std::make_unique<TDM>();
  QString failure;
  // On failure the splash is unregistered before the unique_ptr destroys it on return.
  if (!dm->DataModuleCreate(&failure)) {
    SetSplash(nullptr);
    return 1;
  }

  int rc = 0;
  {
    // The window lives in this block so that it is destroyed before dm, whose settings file it was
    // given.
    TfrmQRV window(dm->FSettingsINI.get());
    QObject::connect(&window, &TfrmQRV::openUrlRequested, &window,
                     [](const QString &url) { QDesktopServices::openUrl(QUrl(url)); });
    AttachTree(window, *dm);
    if (attach) attach(window);
    window.show();
    // The main window frees the splash at the end of its creation.
    SetSplash(nullptr);
    splash.reset();
    rc = app.exec();
  }
  dm.reset();
  return rc;
}

}  // namespace qrv
