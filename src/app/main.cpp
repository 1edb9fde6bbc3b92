#include <QApplication>
#include <QTabWidget>
#include <cstdio>

#include "core/application.h"
#include "core/apppaths.h"
#include "core/datamodule.h"
#include "core/programbody.h"
#include "dialogs/connection.h"
#include "dialogs/dialogswiring.h"
#include "library/htmltagutils.h"
#include "library/kxmessagedlg.h"
#include "tools/scriptmapperwiring.h"
#include "tools/scriptwiring.h"
#include "tree/treecontroller.h"
#include "tree/treestore.h"
#include "workspace/querytabs.h"
#include "workspace/sqlframe.h"
#include "workspace/singleinstance.h"
#include "update/updatewiring.h"

namespace {

// Errors of the program are shown in its message dialog. Their texts come from outside (servers, files,
// the system), so they are escaped and show exactly as written. Without a screen they go to stderr.
void ShowErrorText(const QString &AText) {
  if (qobject_cast<QApplication *>(QCoreApplication::instance()) &&
      QGuiApplication::platformName() != QLatin1String("offscreen")) {
    qrv::ShowMessageDlg(qrv::HtmlEscape(AText), qrv::TKxMsgDlgType::Error);
    return;
  }
  std::fprintf(stderr, "%s\n", qPrintable(AText));
}

}  // namespace

int main(int argc, char **argv) {
  qrv::SetExceptionDisplayHook(ShowErrorText);
  qrv::SetPlatformErrorHook(ShowErrorText);
  // A file opened while the program runs on the same settings directory goes to that window's tabs.
  const auto handOver = [](const QString &file) {
    try {
      qrv::InitAppPaths();
    } catch (const qrv::SettingsDirError &) {
      return false;  // the start reports it
    }
    return qrv::HandFilesToRunningInstance(qrv::SettingsDir(), {file});
  };
  return qrv::RunProgram(
      argc, argv,
      [](qrv::TfrmQRV &window) {
        qrv::AttachUpdates(window);
        qrv::TQueryTabs *tabs = qrv::AttachQueryTabs(window, &qrv::DM()->FDManager);
        if (auto *tree = window.findChild<qrv::TTreeController *>()) {
          qrv::AttachScriptCommands(window, *tree, *tabs,
                                    qrv::DM()->FTreeStore ? qrv::DM()->FTreeStore->db() : nullptr);
          qrv::AttachOpenTable(window, *tree, *tabs);
        }
        qrv::AttachDialogs(window);
        qrv::AttachScriptMapper(window, *tabs);
        // Driver settings are not reloaded while a tab runs a query: the caption of such a tab.
        qrv::AttachConnectionEditor(window, [tabs, w = &window] {
          for (qrv::TfraSQLFrame *f : tabs->Frames())
            if (f && f->QueryInProgress()) return w->PageControl()->tabText(w->PageControl()->indexOf(f));
          return QString();
        });
      },
      handOver);
}
