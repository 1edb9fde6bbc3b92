/*
 * Hooks the Script Mapper action to a single mapper window kept as a child of the main window, and
 * sends each script the mapper generates to a new query tab opened with an empty database path.
 */
#include "tools/scriptmapperwiring.h"

#include "core/actions.h"
#include "core/apppaths.h"
#include "core/mainwindow.h"
#include "tools/scriptmapper.h"
#include "workspace/querytabs.h"

namespace qrv {

void AttachScriptMapper(TfrmQRV &AWindow, TQueryTabs &ATabs) {
  TActionList *al = AWindow.AL();
  TfrmQRV *w = &AWindow;
  TQueryTabs *tabs = &ATabs;
  al->SetExecute(al->acScriptMapper, [w, tabs] {
    // A mapper made on an earlier run is looked up among the window's children by object name;
    // only a newly made one is connected, so each generated script opens one tab.
    auto *dlg = w->findChild<TfrmScriptMapper *>(QStringLiteral("frmScriptMapper"));
    if (!dlg) {
      dlg = new TfrmScriptMapper(w, &w->Settings(), SettingsDir());
      QObject::connect(dlg, &TfrmScriptMapper::scriptReady, tabs,
                       [tabs](const QString &AText) { tabs->OpenScript(QString(), AText); });
    }
    dlg->show();
    dlg->raise();
    dlg->activateWindow();
  });
  // The command is always enabled.
  al->SetUpdate(al->acScriptMapper, [] { return true; });
  al->UpdateAll();
}

}  // namespace qrv
