/*
 * Binds the main window's About, New GUID and Options actions to their handlers. The dialogs are
 * found by object name as the window's children and are created only on the first call. Saving and
 * then loading the window's obligatory parameters after an accepted Options dialog makes the
 * changes take effect.
 */
#include "dialogs/dialogswiring.h"

#include "core/actions.h"
#include "core/mainwindow.h"
#include "dialogs/about.h"
#include "dialogs/newguid.h"
#include "dialogs/options.h"

namespace qrv {

void AttachDialogs(TfrmQRV &AWindow) {
  TActionList *al = AWindow.AL();
  TfrmQRV *w = &AWindow;
  // Dialogs are made on first use and live as long as the window.
  al->SetExecute(al->acAbout, [w] {
    auto *dlg = w->findChild<TfrmAbout *>(QStringLiteral("frmAbout"));
    if (!dlg) dlg = new TfrmAbout(w);
    dlg->exec();
  });
  al->SetExecute(al->acNewGUID, [w] {
    // The status text appears only when a GUID was actually copied.
    if (!CopyNewGuidToClipboard().isEmpty()) w->ShowStatusText(QStringLiteral("New GUID copied to clipboard"), 5);
  });
  al->SetExecute(al->acOptions, [w] {
    auto *dlg = w->findChild<TfrmOptions *>(QStringLiteral("frmOptions"));
    if (!dlg) dlg = new TfrmOptions(w, w);
    // Saving and then loading the parameters makes the window take up the settings that Options
    // changed.
    if (dlg->Execute()) {
      w->SaveObligatoryParameters();
      w->LoadObligatoryParameters();
    }
  });
  // Options is always enabled.
  al->SetUpdate(al->acOptions, [] { return true; });
}

}  // namespace qrv
