/*
 * Carries out the tree's two Script commands. Each slot reads the item by its full name from the
 * tree store. It then emits a tab request, or on any failure a statusText note with the reason.
 */
#include "tools/scriptcommands.h"

#include "tools/ddlquery.h"
#include "tools/selectscript.h"

namespace qrv {

ScriptCommands::ScriptCommands(sqlite3 *treeDb, QObject *parent) : QObject(parent), db_(treeDb) {
  // Registering the type lets a ScriptItem travel as the ddlRequested argument through queued
  // connections.
  qRegisterMetaType<qrv::ScriptItem>();
}

bool ScriptCommands::IsEnabled(bool treeOpen, int itemType) { return treeOpen && itemType > 1; }

bool ScriptCommands::readItem(const QString &fullName, ScriptItem *item) {
  QString error;
  if (!ReadScriptItem(db_, fullName, item, &error)) {
    emit statusText(error);
    return false;
  }
  return true;
}

void ScriptCommands::acScriptCreateExecute(const QString &fullName) {
  ScriptItem item;
  if (!readItem(fullName, &item)) return;
  // The menu's type test is repeated here with the tree taken as open; an item whose DDL query
  // comes out empty also counts as having no script.
  if (!IsEnabled(true, item.itemType) || BuildDdlQuery(item).isEmpty()) {
    emit statusText(NoDdlScriptText(item));
    return;
  }
  emit ddlRequested(item.databasePath(), item);
}

void ScriptCommands::acScriptSelectExecute(const QString &fullName) {
  ScriptItem item;
  if (!readItem(fullName, &item)) return;
  QString sql, error;
  if (!SelectScriptFromTree(db_, item, &sql, &error)) {
    emit statusText(error);
    return;
  }
  emit scriptReady(item.databasePath(), sql);
}

}  // namespace qrv
