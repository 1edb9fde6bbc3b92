/*
 * Builds the tree's script command object and ties it into the main window. Its scriptReady and
 * ddlRequested signals open query tabs, and its statusText signal goes to the status bar. The
 * CREATE and SELECT actions call it with the tree's current item. Enabling depends both on whether
 * a tree store was given and on the current item's type.
 */
#include "tools/scriptwiring.h"

#include "core/actions.h"
#include "core/mainwindow.h"
#include "tools/ddlrunner.h"
#include "tools/scriptcommands.h"
#include "tree/treecontroller.h"
#include "workspace/querytabs.h"

namespace qrv {

ScriptCommands *AttachScriptCommands(TfrmQRV &window, TTreeController &tree, TQueryTabs &tabs, sqlite3 *treeDb) {
  // The window is the parent, so the command object lives as long as the main window and needs no
  // other owner.
  auto *cmds = new ScriptCommands(treeDb, &window);
  cmds->setObjectName(QStringLiteral("ScriptCommands"));

  QObject::connect(cmds, &ScriptCommands::scriptReady, &tabs,
                   [t = &tabs](const QString &databasePath, const QString &sqlText) {
                     t->OpenScript(databasePath, sqlText);
                   });
  // The DDL is not built here: the tab runs the job on its own connection, and GenerateDdl fills
  // the text the tab then shows.
  QObject::connect(cmds, &ScriptCommands::ddlRequested, &tabs,
                   [t = &tabs](const QString &databasePath, const ScriptItem &item) {
                     // The item travels by value: the job runs later, on the tab's worker thread.
                     t->OpenConnectionJob(databasePath, [item](dal::Connection &conn, QString *text) {
                       return GenerateDdl(conn, item, text);
                     });
                   });
  QObject::connect(cmds, &ScriptCommands::statusText, &window,
                   [w = &window](const QString &text) { w->ShowStatusText(text); });

  TActionList *al = window.AL();
  // This is read once, when the commands are attached; a store opened later does not enable them.
  const bool storeOpen = treeDb != nullptr;
  // The rule is evaluated at each action update, so it reads whatever item is current at that
  // moment, not the item current at attach time.
  al->SetRule(TActionRule::ScriptItem, [t = &tree, storeOpen] {
    return ScriptCommands::IsEnabled(storeOpen, t->CurrTreeId().ItemType);
  });
  // The item is read when the command runs: a refresh in between may have changed it.
  al->SetExecute(al->acScriptCreate, [cmds, t = &tree] { cmds->acScriptCreateExecute(t->CurrTreeId().FullName); });
  al->SetExecute(al->acScriptSelect, [cmds, t = &tree] { cmds->acScriptSelectExecute(t->CurrTreeId().FullName); });
  // Applies the new rule and handlers at once, instead of waiting for the next update pass.
  al->UpdateAll();
  // The caller receives the pointer for direct use, but the window owns the object.
  return cmds;
}

}  // namespace qrv
