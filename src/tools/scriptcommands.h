#pragma once
// The two commands of the tree's "Script" menu for the current tree item:
//   acScriptCreate  "CREATE", hint "Show DDL script": asks for a new query tab on the item's database
//                   that runs the item's DDL query (GenerateDdl, ddlrunner.h) and shows the text;
//   acScriptSelect  "SELECT", hint "Show DQL script (tables and views only)": a new query tab on the
//                   item's database with the item's SELECT, not run.
// The controller reads the item from the tree store and says what is to be opened through its signals;
// the window connects them to the tabs. An item without a script opens nothing: statusText says why.
#include <QObject>
#include <QString>

#include "tools/scriptitem.h"

struct sqlite3;

namespace qrv {

class ScriptCommands : public QObject {
  Q_OBJECT
 public:
  // treeDb: the local database with the Tree table, read on the calling thread.
  explicit ScriptCommands(sqlite3 *treeDb, QObject *parent = nullptr);

  // Both commands are enabled while the tree's query is open and the current item's type is above 1
  // (below the connection level).
  static bool IsEnabled(bool treeOpen, int itemType);

 public slots:
  void acScriptCreateExecute(const QString &fullName);
  void acScriptSelectExecute(const QString &fullName);

 signals:
  // A new tab bound to databasePath is to run the DDL query of the item on its connection
  // (GenerateDdl) and show the text it gathers, or the error.
  void ddlRequested(const QString &databasePath, const qrv::ScriptItem &item);
  // A new tab bound to databasePath is to show sqlText in its editor without running it.
  void scriptReady(const QString &databasePath, const QString &sqlText);
  // A passing note for the status bar.
  void statusText(const QString &text);

 private:
  bool readItem(const QString &fullName, ScriptItem *item);

  sqlite3 *db_;
};

}  // namespace qrv
