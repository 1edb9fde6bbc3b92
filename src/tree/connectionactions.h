#pragma once
// The management of connections and databases in the tree: what the connection editor writes and reads
// (TConnectionDef and the helpers around it), and TConnectionActions, the window commands New, Edit and
// Delete Connection, Add and Delete Database with their enabling rules.
//
// No widgets of its own: the editor dialog, the database name question and the message dialog are hooks
// that whoever wires the window sets, so the commands run headless as well. A definition is a section of
// Connections.ini (written by the connection manager) plus its rows in the tree store; a database added by
// hand is only a tree row. Every name reaches the tree store as a bound parameter.
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>

#include "dal/connection.h"
#include "library/kxmessagedlg.h"

namespace qrv {

namespace dal {
class ConnectionManager;
}
class TreeStore;
class TTreeController;

// What the connection editor holds.
struct TConnectionDef {
  QString Name;
  QString DriverItem;  // an item of the driver list: a display name, or "[virtual driver]"
  QString Server = QStringLiteral("localhost");
  QString Port;
  QString User;
  QString Password;
  QString Database;
  QStringList Params;  // further parameters, one "name=value" line each
};

// The driver list: every virtual driver of Drivers.ini in brackets, in file order, then the display names
// of the driver table, in table order.
QStringList ConnectionDriverItems(const dal::ConnectionManager &AManager);
// The same over the virtual driver names given (as Drivers.ini on disk has them now).
QStringList ConnectionDriverItems(const QStringList &AVirtualDrivers);
// The driver ID a driver item stands for (a bracketed virtual driver gives its name).
QString DriverItemDriverID(const QString &AItem);
// The RDBMS display name a driver item goes under: its own, or for a virtual driver that of its
// BaseDriverID (the section name itself when the key is missing). Empty when there is no known base driver.
QString DriverItemRDBMSName(const QString &AItem, const dal::ConnectionManager &AManager);
// The first item that stands for a DriverID value (its display name or "[" + value + "]", ignoring
// case); -1 when none does.
int DriverItemIndex(const QStringList &AItems, const QString &ADriverID);

// Why a name cannot be used, empty when it can. A connection name is a section of Connections.ini and a
// level of tree paths: it must not be empty, start with "]", hold a line break or hold ">". A database
// name is a level of tree paths: not empty, no line break, no ">".
QString ConnectionNameProblem(const QString &AName);
QString DatabaseNameProblem(const QString &AName);
// Why the parameter lines cannot be written, empty when they can: every non-blank line needs a name
// before its "=" that does not start with "[" or ";" (such a line would read back as a section header
// or a comment).
QString ParamLinesProblem(const QStringList &ALines);

// The keys of the section written for a definition, in order: DriverID, Server, Port (when given),
// User_Name, Password, Database (when given), then one key per non-blank parameter line (the text before
// the first "=" as name, the rest as value).
QList<QPair<QString, QString>> ConnectionDefKeys(const TConnectionDef &ADef);
// The parameters of a test: DriverID, Server, Port, User_Name, Password, Database, then the lines.
dal::ConnParams ConnectionTestParams(const TConnectionDef &ADef);
// A definition read for editing: DriverID selects its item of AItems, Server, Port, User_Name, Password
// and Database (keys ignoring case) fill their boxes, every other line is a parameter line as it stands.
TConnectionDef ReadConnectionDef(const dal::ConnectionManager &AManager, const QString &AName,
                                 const QStringList &AItems);

class TConnectionActions : public QObject {
  Q_OBJECT
 public:
  // All three must outlive the object; none is owned.
  TConnectionActions(TreeStore *AStore, TTreeController *ATree, dal::ConnectionManager *AManager,
                     QObject *AParent = nullptr);

  dal::ConnectionManager *Manager() const { return FManager; }

  // --- hooks ---
  // A message or question (plain text); returns the button pressed. Default: the message dialog.
  std::function<int(const QString &AMessage, TKxMsgDlgType AType, TKxMsgDlgButtonSet AButtons, int AFocus)>
      Message;
  // Shows the editor: AAction 0 new, 1 edit the connection AConnectionPath ("RDBMS > name"). True when it
  // closed with OK (it saves through SaveConnection). Unset: the commands do nothing.
  std::function<bool(int AAction, const QString &AConnectionPath)> ShowEditor;
  // Asks for a database name; false on Cancel.
  std::function<bool(QString &AName)> AskDatabaseName;
  // The caption of a query tab whose run is in progress, empty when none runs.
  std::function<QString()> RunningQueryCaption;
  // The window's default database, and what to do when the item it names was removed.
  std::function<QString()> DefaultDB;
  std::function<void()> DefaultDBRemoved;

  // Shows a message through the hook (or the message dialog); returns the button pressed.
  int ShowMessage(const QString &AText, TKxMsgDlgType AType, TKxMsgDlgButtonSet AButtons = TKxMsgDlgButtonSet::btsOk,
                  int AFocus = mrNone);

  // Whether the definitions may be reloaded now; a warning says why not.
  bool CanReloadFDManager();
  void ReloadFDManager();

  // The editor's OK: validates, asks before overwriting, writes the definition, reloads the definitions
  // and puts the connection's rows into the tree (the new row current). AEditedPath: the connection being
  // edited ("RDBMS > name", fixed when the editor opened), empty for a new one. False keeps the editor
  // open: a message has said why, and nothing has changed.
  bool SaveConnection(const TConnectionDef &ADef, const QString &AEditedPath);
  // The path of the connection the last SaveConnection wrote.
  QString LastSavedPath() const { return FLastSavedPath; }

  // Edit Connection: the tree has a current item below the RDBMS level. Delete Connection and Add
  // Database also need the tree not busy; Delete Database needs a current database row and the tree not busy.
  bool EditConnectionEnabled() const;
  bool ChangeConnectionEnabled() const;
  bool DeleteDatabaseEnabled() const;

  void acNewConnectionExecute();
  void acEditConnectionExecute();
  void acDeleteConnectionExecute();
  void acAddDBToTreeExecute();
  void acDeleteDBFromTreeExecute();

 signals:
  // Databases were added to or removed from the tree (the tabs' database lists are to be rebuilt).
  void databasesChanged();
  // Connections.ini or Drivers.ini was written or reloaded.
  void definitionsReloaded();

 private:
  bool treeBusyRefused();
  void afterConnectionShown(int AAction, const QString &APath);
  void pruneEmptyRdbms(const QString &ARdbms);
  void checkDefaultDB(const QString &ARemovedPath);
  void selectFirstRow();

  TreeStore *FStore;
  TTreeController *FTree;
  dal::ConnectionManager *FManager;
  QString FLastSavedPath;
};

}  // namespace qrv
