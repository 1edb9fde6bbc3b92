/*
 * Creates the tree controller on the data module's tree store and wires it into the main window in
 * one call. The wiring covers theme colours and font, filter controls, refresh options, status and
 * error signals, the progress strip, and the tree and connection actions of the window's action
 * list. Window and controller each keep the default database, so every place that changes it sets
 * both. Once wired, the tree is reinitialised, the window's database list is filled and the
 * default database settled, and each finished refresh repeats the last two steps.
 */
#include "core/treewiring.h"

#include <QApplication>
#include <QVariantAnimation>

#include "core/actions.h"
#include "core/application.h"
#include "core/apppaths.h"
#include "core/datamodule.h"
#include "core/mainwindow.h"
#include "core/progressstrip.h"
#include "library/kxmessagedlg.h"
#include "tree/connectionactions.h"
#include "tree/treecontroller.h"
#include "tree/treedatabases.h"
#include "tree/treeexpand.h"
#include "tree/treepathcopy.h"
#include "tree/treestore.h"
#include "tree/treeview.h"
#include "tree/treeviewmodel.h"

namespace qrv {

namespace {

// Copies five colours from the window's current theme brushes; it runs again on every palette
// change of the view, so the tree follows a theme switch.
TTreeColors treeColors(const TfrmQRV &window) {
  const TThemeBrushes &b = window.Brushes();
  TTreeColors c;
  c.background = b.FTreeBrushBG.color();
  c.alternate = b.FTreeBrushBGAlt.color();
  c.text = b.FTreeBrushText.color();
  c.selection = b.FTreeSelBrush.color();
  c.searchResult = b.FSearchResBrush.color();
  return c;
}

// An error of a tree statement goes to the application's error handler, as any unexpected error does.
void raiseToHandler(const QString &text) {
  // HandleCurrentException works on the exception in flight, so the text is thrown as an EAppError
  // only to be caught at once; nothing leaves this function.
  try {
    throw EAppError(text);
  } catch (...) {
    HandleCurrentException();
  }
}

}  // namespace

// The connection's full name in the tree, in the form that FindTreeId, TreeHasChildren and
// RefreshItem take it below.
QString DemoConnectionPath() { return QStringLiteral("SQLite > Demo"); }

void GetDefaultDB(TfrmQRV &window, TTreeController &tree) {
  // Looked up in the tree table itself: a default database that a filter hides is still valid.
  const QString db = ValidateDefaultDB(tree.Model()->Database(), window.DefaultDB());
  // Both holders are set together so that the window and the controller cannot disagree about the
  // default.
  window.SetDefaultDB(db);
  tree.SetDefaultDB(db);
}

void BuildWindowDatabaseList(TfrmQRV &window, TTreeController &tree) {
  QString error;
  const QStringList list = BuildDatabaseList(tree.Model()->Database(), &error);
  // A build error is only logged; the window gets whatever list BuildDatabaseList returned.
  if (!error.isEmpty()) AddToErrorLogDebug(error);
  window.SetActualDBList(list);
}

TTreeController *AttachTree(TfrmQRV &window, TDM &dm) {
  // Parented to the window, so the window deletes the returned controller, not the caller.
  auto *tree = new TTreeController(dm.FTreeStore.get(), &window);
  window.SetTreeGrid(tree->View());
  tree->View()->SetColors(treeColors(window));
  // The view is the connection's context object, so the lambda is dropped together with the view.
  QObject::connect(tree->View(), &TTreeView::paletteChanged, tree->View(),
                   [w = &window, v = tree->View()] { v->SetColors(treeColors(*w)); });
  tree->View()->setFont(window.font());

  const TfrmQRV::TTreeFilterControls fc = window.TreeFilterControls();
  tree->AttachFilterControls(fc.box, fc.caseSens, fc.wholeWords, fc.skipInfo, fc.regEx);

  TreeRefreshJob::Options opt;
  opt.manager = &dm.FDManager;
  // The path is SettingsDir joined directly to the file name, so it relies on SettingsDir ending
  // in a separator.
  opt.localDbPath = SettingsDir() + QStringLiteral("qrv.db");
  opt.settingsDir = SettingsDir();
  opt.showSystemObjects = window.Settings().showSystemObjects;
  opt.errorLog = [](const QString &text) { AddToErrorLogDebug(text); };
  tree->SetRefreshOptions(opt);

  QObject::connect(tree, &TTreeController::statusTextRequested, &window,
                   [w = &window](const QString &text, int seconds) { w->ShowStatusText(text, seconds); });
  QObject::connect(tree, &TTreeController::errorOccurred, &window, &raiseToHandler);
  // A new current item re-evaluates every action, since the rules set below depend on the current
  // row.
  QObject::connect(tree, &TTreeController::currentItemChanged, window.AL(), &TActionList::UpdateAll);
  QObject::connect(&window, &TfrmQRV::defaultDBChanged, tree, &TTreeController::SetDefaultDB);

  // The progress strip shows while a refresh runs, its bar passing along it every 10 seconds.
  QWidget *strip = window.TreeProgressStrip();
  // Parented to the strip, so it goes with it; a loop count of -1 repeats until
  // showProgressBarChanged(false) stops it.
  auto *pass = new QVariantAnimation(strip);
  pass->setStartValue(0);
  pass->setEndValue(100);
  pass->setDuration(10000);
  pass->setLoopCount(-1);
  // Only a TProgressStrip receives the values; any other strip widget is just shown and hidden.
  if (auto *ps = qobject_cast<TProgressStrip *>(strip))
    QObject::connect(pass, &QVariantAnimation::valueChanged, ps, [ps](const QVariant &v) { ps->SetProgress(v.toInt()); });
  QObject::connect(tree, &TTreeController::showProgressBarChanged, strip, [strip, pass](bool show) {
    strip->setVisible(show);
    if (show) pass->start();
    else pass->stop();
  });

  // The list is rebuilt before GetDefaultDB so the default is chosen from the refreshed tree, and
  // a default is sought only when none is set; the error text is HTML-escaped before the dialog
  // shows it.
  QObject::connect(tree, &TTreeController::refreshFinished, &window,
                   [w = &window, tree](const QString &, const QString &errorText, qint64 elapsedMs) {
                     BuildWindowDatabaseList(*w, *tree);
                     if (w->DefaultDB().isEmpty()) GetDefaultDB(*w, *tree);
                     if (elapsedMs > 9000) QApplication::beep();
                     if (!errorText.isEmpty()) ShowMessageDlg(errorText.toHtmlEscaped(), TKxMsgDlgType::Error);
                   });

  TActionList *al = window.AL();
  al->SetExecute(al->acRefreshTreeItem, [tree] { tree->RefreshCurrentItem(); });
  // Tree item actions stay disabled while a refresh runs, not only when there is no current row.
  al->SetRule(TActionRule::TreeItem, [tree] { return tree->HasCurrentRow() && !tree->IsTreeBusy(); });
  al->SetExecute(al->acCopyTreeItemPath, [tree] { CopyTreeItemPath(tree->CurrTreeId().FullName); });
  // Set Database as Default: the current item's database (its first three levels).
  al->SetRule(TActionRule::DatabaseItem, [tree] {
    // An empty cut means the current item lies above the database level, which disables the
    // action.
    return tree->HasCurrentRow() && !CutIdToLevel(tree->CurrTreeId().FullName, TreeLevel::Database).isEmpty();
  });
  al->SetExecute(al->acSetDefaultDB, [w = &window, tree] {
    const QString db = CutIdToLevel(tree->CurrTreeId().FullName, TreeLevel::Database);
    if (db.isEmpty()) return;
    w->SetDefaultDB(db);
    tree->SetDefaultDB(db);
    tree->View()->update();
  });

  // New, Edit and Delete Connection, Add and Delete Database. The editor and the name question are
  // hooked in by the dialogs' wiring.
  auto *conns = new TConnectionActions(dm.FTreeStore.get(), tree, &dm.FDManager, &window);
  conns->setObjectName(QStringLiteral("connectionActions"));
  // The connection actions ask the window for the default through this callback instead of holding
  // their own copy.
  conns->DefaultDB = [w = &window] { return w->DefaultDB(); };
  // Clearing first makes GetDefaultDB treat the default as unset and pick a database from the
  // tree, rather than validating the removed name.
  conns->DefaultDBRemoved = [w = &window, tree] {
    w->SetDefaultDB(QString());
    GetDefaultDB(*w, *tree);
  };
  QObject::connect(conns, &TConnectionActions::databasesChanged, &window,
                   [w = &window, tree] { BuildWindowDatabaseList(*w, *tree); });
  // Either INI file may be absent; only the ones present are reloaded.
  QObject::connect(conns, &TConnectionActions::definitionsReloaded, &window, [d = &dm] {
    if (d->FDriversINI) d->FDriversINI->reload();
    if (d->FConnDefsINI) d->FConnDefsINI->reload();
  });
  al->SetExecute(al->acNewConnection, [conns] { conns->acNewConnectionExecute(); });
  al->SetExecute(al->acEditConnection, [conns] { conns->acEditConnectionExecute(); });
  al->SetExecute(al->acDeleteConnection, [conns] { conns->acDeleteConnectionExecute(); });
  al->SetExecute(al->acAddDBToTree, [conns] { conns->acAddDBToTreeExecute(); });
  al->SetExecute(al->acDeleteDBFromTree, [conns] { conns->acDeleteDBFromTreeExecute(); });
  al->SetRule(TActionRule::ConnectionItem, [conns] { return conns->EditConnectionEnabled(); });
  al->SetUpdate(al->acDeleteConnection, [conns] { return conns->ChangeConnectionEnabled(); });
  al->SetUpdate(al->acAddDBToTree, [conns] { return conns->ChangeConnectionEnabled(); });
  al->SetUpdate(al->acDeleteDBFromTree, [conns] { return conns->DeleteDatabaseEnabled(); });
  // A refresh starting or ending changes what may be changed in the tree.
  QObject::connect(tree, &TTreeController::showProgressBarChanged, al, &TActionList::UpdateAll);

  // Start-up order matters: the tree is built first, then the list, then the default, which
  // ValidateDefaultDB checks against the built tree; a ReInitTree error is only logged.
  const QString err = tree->ReInitTree();
  if (!err.isEmpty()) AddToErrorLogDebug(err);
  BuildWindowDatabaseList(window, *tree);
  GetDefaultDB(window, *tree);

  // A tree without any database: the delivered demo connection is read, if it is there and unread.
  if (dm.FTreeStore && tree->Model()->FirstFullNameOfLevel(TreeLevel::Database).isEmpty() &&
      dm.FTreeStore->FindTreeId(DemoConnectionPath()) &&
      !TreeHasChildren(dm.FTreeStore->db(), DemoConnectionPath()))
    tree->RefreshItem(DemoConnectionPath());
  // One final UpdateAll so every action reflects the finished wiring and any demo refresh just
  // started.
  al->UpdateAll();
  return tree;
}

}  // namespace qrv
