/*
 * Connection and tree-database commands of the tree. Free functions convert between the editor's
 * fields and the key=value definition lines of the connection manager, and check names and
 * parameter lines. TConnectionActions writes definitions through the manager first. Only after
 * that does it change the tree store rows, re-init the tree and emit signals. Its callback members
 * (Message, ShowEditor, AskDatabaseName, DefaultDB, DefaultDBRemoved, RunningQueryCaption) are the
 * UI hooks it calls; any of them may be left unset. SaveConnection records the saved path, which
 * afterConnectionShown then uses to offer a refresh.
 */
#include "tree/connectionactions.h"

#include <sqlite3.h>

#include "dal/conn_manager.h"
#include "dal/drivertable.h"
#include "library/htmltagutils.h"
#include "tree/treecontroller.h"
#include "tree/treeexpand.h"
#include "tree/treekinds.h"
#include "tree/treestore.h"
#include "tree/treeviewmodel.h"

namespace qrv {

namespace {

const QString kSep = QString::fromLatin1(kTreeSeparator);

bool hasLineBreak(const QString &t) { return t.contains(u'\r') || t.contains(u'\n'); }

bool isKey(const QString &key, const char *name) { return key.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; }

// The last level of a tree path.
QString lastLevel(const QString &path) {
  // For "MySQL > Local" this gives "Local"; a path with no separator is returned unchanged.
  const qsizetype at = path.lastIndexOf(kSep);
  return at < 0 ? path : path.mid(at + kSep.size());
}

// The full names of the connection rows called AName, under any RDBMS, ignoring case.
QStringList connectionRowsNamed(sqlite3 *db, const QString &name) {
  QStringList out;
  sqlite3_stmt *st = nullptr;
  // Connection rows sit at Level 1. A failed prepare yields an empty list, so no extra rows get
  // removed.
  if (sqlite3_prepare_v2(db, "SELECT FullName FROM Tree WHERE Level = 1 AND Name = ?1 COLLATE NOCASE", -1, &st,
                         nullptr) != SQLITE_OK)
    return out;
  const QByteArray n = name.toUtf8();
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the local buffer may go out of scope before
  // the step runs.
  sqlite3_bind_text(st, 1, n.constData(), int(n.size()), SQLITE_TRANSIENT);
  while (sqlite3_step(st) == SQLITE_ROW)
    out << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  return out;
}

// Shows one row (its ancestors expanded first), found ignoring case.
void showRow(sqlite3 *db, const QString &fullName) {
  // Ancestors are expanded first, then the row itself is made visible. Errors are ignored: this
  // only affects display.
  TreeRevealItem(db, fullName);
  sqlite3_stmt *st = nullptr;
  if (sqlite3_prepare_v2(db, "UPDATE Tree SET Visible = 1 WHERE FullName = ?1 COLLATE NOCASE", -1, &st, nullptr) !=
      SQLITE_OK)
    return;
  const QByteArray n = fullName.toUtf8();
  sqlite3_bind_text(st, 1, n.constData(), int(n.size()), SQLITE_TRANSIENT);
  sqlite3_step(st);
  sqlite3_finalize(st);
}

}  // namespace

// --- what the editor reads and writes ------------------------------------------------------------------

QStringList ConnectionDriverItems(const dal::ConnectionManager &AManager) {
  return ConnectionDriverItems(AManager.virtualDriverNames());
}

QStringList ConnectionDriverItems(const QStringList &AVirtualDrivers) {
  QStringList items;
  // Virtual drivers come first, in brackets; then comes the display name of each built-in driver.
  for (const QString &v : AVirtualDrivers) items << u'[' + v + u']';
  for (const auto &d : AllDrivers()) items << d.second;
  return items;
}

QString DriverItemDriverID(const QString &AItem) { return RDBMSNameToDriverID(AItem); }

QString DriverItemRDBMSName(const QString &AItem, const dal::ConnectionManager &AManager) {
  // A bracketed item is a virtual driver, named by its base driver's RDBMS. An unknown base falls
  // back to the virtual name itself, which may have no RDBMS name; SaveConnection refuses the save
  // in that case.
  if (AItem.startsWith(u'[')) {
    const QString name = DriverItemDriverID(AItem);
    QString base = AManager.virtualBaseDriver(name);
    if (base.isEmpty()) base = name;
    return DriverIDToRDBMSName(base);
  }
  return DriverIDToRDBMSName(DriverItemDriverID(AItem));
}

int DriverItemIndex(const QStringList &AItems, const QString &ADriverID) {
  const QString id = ADriverID.trimmed();
  if (id.isEmpty()) return -1;
  const QString display = DriverIDToRDBMSName(id);
  const QString bracketed = u'[' + id + u']';
  // The first item equal to the id's display name or to "[id]", ignoring case. For "PG" that is
  // its display name or "[PG]". A blank id or no match gives −1.
  for (int i = 0; i < AItems.size(); ++i) {
    if ((!display.isEmpty() && AItems[i].compare(display, Qt::CaseInsensitive) == 0) ||
        AItems[i].compare(bracketed, Qt::CaseInsensitive) == 0)
      return i;
  }
  return -1;
}

QString ConnectionNameProblem(const QString &AName) {
  const QString n = AName.trimmed();
  if (n.isEmpty()) return QStringLiteral("Connection name cannot be empty");
  if (hasLineBreak(n)) return QStringLiteral("Connection name cannot contain line breaks");
  // ">" would break the name into extra levels of the tree path.
  if (n.contains(u'>')) return QStringLiteral("Connection name cannot contain \">\"");
  if (n.startsWith(u']')) return QStringLiteral("Connection name cannot start with \"]\"");
  return QString();
}

QString DatabaseNameProblem(const QString &AName) {
  const QString n = AName.trimmed();
  if (n.isEmpty()) return QStringLiteral("Database name cannot be empty");
  if (hasLineBreak(n)) return QStringLiteral("Database name cannot contain line breaks");
  if (n.contains(u'>')) return QStringLiteral("Database name cannot contain \">\"");
  return QString();
}

QString ParamLinesProblem(const QStringList &ALines) {
  for (int i = 0; i < ALines.size(); ++i) {
    const QString line = ALines[i];
    if (line.trimmed().isEmpty()) continue;
    const QString key = line.left(line.indexOf(u'=') < 0 ? line.size() : line.indexOf(u'=')).trimmed();
    if (key.isEmpty() || key.startsWith(u'[') || key.startsWith(u';'))
      return QStringLiteral("Parameter line %1 (\"%2\") needs a name before \"=\" that does not start with "
                            "\"[\" or \";\"")
          .arg(i + 1)
          .arg(line.trimmed());
  }
  return QString();
}

// Key order: DriverID, Server, Port, User_Name, Password, Database, then the extra lines in their
// order. Port and Database are left out when blank. The password is kept untrimmed, and an extra
// line without "=" becomes a key with an empty value.
QList<QPair<QString, QString>> ConnectionDefKeys(const TConnectionDef &ADef) {
  QList<QPair<QString, QString>> keys;
  keys.append({QStringLiteral("DriverID"), DriverItemDriverID(ADef.DriverItem)});
  keys.append({QStringLiteral("Server"), ADef.Server.trimmed()});
  if (!ADef.Port.trimmed().isEmpty()) keys.append({QStringLiteral("Port"), ADef.Port.trimmed()});
  keys.append({QStringLiteral("User_Name"), ADef.User.trimmed()});
  keys.append({QStringLiteral("Password"), ADef.Password});
  if (!ADef.Database.trimmed().isEmpty()) keys.append({QStringLiteral("Database"), ADef.Database.trimmed()});
  for (const QString &line : ADef.Params) {
    if (line.trimmed().isEmpty()) continue;
    const qsizetype eq = line.indexOf(u'=');
    keys.append({(eq < 0 ? line : line.left(eq)).trimmed(), eq < 0 ? QString() : line.mid(eq + 1)});
  }
  return keys;
}

dal::ConnParams ConnectionTestParams(const TConnectionDef &ADef) {
  dal::ConnParams p;
  p.set(QStringLiteral("DriverID"), DriverItemDriverID(ADef.DriverItem));
  p.set(QStringLiteral("Server"), ADef.Server);
  if (!ADef.Port.trimmed().isEmpty()) p.set(QStringLiteral("Port"), ADef.Port.trimmed());
  p.set(QStringLiteral("User_Name"), ADef.User);
  p.set(QStringLiteral("Password"), ADef.Password);
  if (!ADef.Database.trimmed().isEmpty()) p.set(QStringLiteral("Database"), ADef.Database.trimmed());
  for (const QString &line : ADef.Params) {
    if (line.trimmed().isEmpty()) continue;
    const qsizetype eq = line.indexOf(u'=');
    // Unlike ConnectionDefKeys, this trims the values of the extra lines, while Server and User
    // are passed as typed.
    p.set((eq < 0 ? line : line.left(eq)).trimmed(), eq < 0 ? QString() : line.mid(eq + 1).trimmed());
  }
  return p;
}

TConnectionDef ReadConnectionDef(const dal::ConnectionManager &AManager, const QString &AName,
                                 const QStringList &AItems) {
  TConnectionDef d;
  d.Name = AName;
  d.Server.clear();
  // Keys are compared ignoring case, and values keep their text after "=". A DriverID that matches
  // no item leaves DriverItem empty. Lines without "=" or with other keys are kept whole in
  // Params.
  for (const QString &line : AManager.definitionLines(AName)) {
    const qsizetype eq = line.indexOf(u'=');
    const QString key = eq < 0 ? QString() : line.left(eq).trimmed();
    const QString value = eq < 0 ? QString() : line.mid(eq + 1);
    if (isKey(key, "DriverID")) {
      const int i = DriverItemIndex(AItems, value);
      if (i >= 0) d.DriverItem = AItems[i];
    } else if (isKey(key, "Server")) {
      d.Server = value;
    } else if (isKey(key, "Port")) {
      d.Port = value;
    } else if (isKey(key, "User_Name")) {
      d.User = value;
    } else if (isKey(key, "Password")) {
      d.Password = value;
    } else if (isKey(key, "Database")) {
      d.Database = value;
    } else {
      d.Params << line;
    }
  }
  return d;
}

// --- the commands --------------------------------------------------------------------------------------

TConnectionActions::TConnectionActions(TreeStore *AStore, TTreeController *ATree,
                                       dal::ConnectionManager *AManager, QObject *AParent)
    : QObject(AParent), FStore(AStore), FTree(ATree), FManager(AManager) {}

int TConnectionActions::ShowMessage(const QString &AText, TKxMsgDlgType AType, TKxMsgDlgButtonSet AButtons,
                                int AFocus) {
  // A hook gets the raw text; the dialog path HTML-escapes it so names containing "<" show as
  // typed.
  if (Message) return Message(AText, AType, AButtons, AFocus);
  return ShowMessageDlg(HtmlEscape(AText), AType, AButtons, AFocus);
}

bool TConnectionActions::CanReloadFDManager() {
  // Reloading is refused while a query runs or the tree is refreshing, after a warning saying
  // which of the two applies.
  const QString running = RunningQueryCaption ? RunningQueryCaption() : QString();
  if (!running.isEmpty()) {
    ShowMessage(QStringLiteral("Cannot change driver settings while an SQL query is running (tab \"%1\"). Please wait "
                           "until it is finished.")
                .arg(running),
            TKxMsgDlgType::Warning);
    return false;
  }
  if (FTree && FTree->IsTreeBusy()) {
    ShowMessage(QStringLiteral("Cannot change drivers settings while the DB tree updating is in progress. Please wait "
                           "until it is finished."),
            TKxMsgDlgType::Warning);
    return false;
  }
  return true;
}

void TConnectionActions::ReloadFDManager() {
  FManager->reload();
  // Listeners re-read the definitions after every reload.
  emit definitionsReloaded();
}

bool TConnectionActions::treeBusyRefused() {
  // Returns true when the change was refused: the warning has been shown and the caller must stop.
  if (!FTree || !FTree->IsTreeBusy()) return false;
  ShowMessage(QStringLiteral("Cannot change the database tree while its updating is in progress. Please wait until it "
                         "is finished."),
          TKxMsgDlgType::Warning);
  return true;
}

bool TConnectionActions::SaveConnection(const TConnectionDef &ADef, const QString &AEditedPath) {
  TConnectionDef def = ADef;
  def.Name = def.Name.trimmed();
  if (const QString p = ConnectionNameProblem(def.Name); !p.isEmpty()) {
    ShowMessage(p, TKxMsgDlgType::Error);
    return false;
  }
  if (def.DriverItem.isEmpty()) {
    ShowMessage(QStringLiteral("Please select a driver"), TKxMsgDlgType::Error);
    return false;
  }
  if (const QString p = ParamLinesProblem(def.Params); !p.isEmpty()) {
    ShowMessage(p, TKxMsgDlgType::Error);
    return false;
  }
  // Each value must stay on a single line of the definition file.
  for (const QString *v : {&def.Server, &def.Port, &def.User, &def.Password, &def.Database}) {
    if (hasLineBreak(*v)) {
      ShowMessage(QStringLiteral("Connection values cannot contain line breaks"), TKxMsgDlgType::Error);
      return false;
    }
  }
  // Connections.ini keeps values trimmed: such a password would be saved as another one.
  if (def.Password != def.Password.trimmed()) {
    ShowMessage(QStringLiteral("Password cannot begin or end with a blank: Connections.ini would not keep it"),
                TKxMsgDlgType::Error);
    return false;
  }
  if (!CanReloadFDManager()) return false;
  // Drivers.ini may have changed since the definitions were loaded: the base driver is read afresh.
  ReloadFDManager();
  // The reload happens before this lookup, so a base driver just edited in Drivers.ini is found.
  const QString rdbms = DriverItemRDBMSName(def.DriverItem, *FManager);
  if (rdbms.isEmpty()) {
    ShowMessage(QStringLiteral("Driver \"%1\" has no known base driver: its BaseDriverID in Drivers.ini is missing or "
                           "names no driver of this program.")
                .arg(DriverItemDriverID(def.DriverItem)),
            TKxMsgDlgType::Error);
    return false;
  }

  const QString editedName = AEditedPath.isEmpty() ? QString() : lastLevel(AEditedPath);
  // Editing "MySQL > Local" and saving it as "local" is not a new name, so no overwrite prompt
  // appears. A different name, or a new connection, is checked against the existing definitions.
  // The focus defaults to No.
  const bool isNewName = editedName.isEmpty() || def.Name.compare(editedName, Qt::CaseInsensitive) != 0;
  if (isNewName && FManager->hasDefinition(def.Name) &&
      ShowMessage(QStringLiteral("Connection \"%1\" already exists. Do you want to overwrite it?").arg(def.Name),
              TKxMsgDlgType::Confirmation, TKxMsgDlgButtonSet::btsYesNo, mrNo) != mrYes)
    return false;

  // The file first: when it cannot be written, the old definition and its tree rows stay as they were.
  QString err;
  // editedName lets the manager replace the edited definition; when the write fails, the tree is
  // not touched.
  if (!FManager->writeDefinition(def.Name, ConnectionDefKeys(def), editedName, &err)) {
    ShowMessage(err, TKxMsgDlgType::Error);
    return false;
  }
  emit definitionsReloaded();

  // The rows of the edited connection and of any connection of the new name (an overwritten one, under
  // whichever RDBMS) go, so that one clean subtree is left; RDBMS rows left empty go with them.
  QStringList removed;
  // The edited path and every connection row of the new name are collected once each, compared
  // ignoring case, and deleted together.
  if (!AEditedPath.isEmpty()) removed << AEditedPath;
  if (FStore) {
    for (const QString &p : connectionRowsNamed(FStore->db(), def.Name))
      if (!removed.contains(p, Qt::CaseInsensitive)) removed << p;
  }
  const QString path = rdbms + kSep + def.Name;
  if (FStore) {
    for (const QString &p : removed) FStore->DeleteFromTreeById(p);
    // The RDBMS row is created when missing, so the new connection has a parent.
    if (!FStore->FindTreeId(rdbms))
      FStore->AppendRecordToTree(rdbms, rdbms, true, TreeKind::Rdbms, TreeLevel::Rdbms, true, QString());
    const bool added =
        FStore->AppendRecordToTree(def.Name, path, true, TreeKind::Connection, TreeLevel::Connection, true, QString());
    TreeRevealItem(FStore->db(), path);
    // Level 0 is the RDBMS row. An RDBMS whose last connection moved elsewhere loses its row.
    for (const QString &p : removed) pruneEmptyRdbms(CutIdToLevel(p, 0));
    if (!added) ShowMessage(QStringLiteral("The tree row of connection \"%1\" could not be added").arg(path),
                        TKxMsgDlgType::Error);
  }
  // afterConnectionShown reads this path to offer a refresh after the editor closes.
  FLastSavedPath = path;
  if (FTree) FTree->ReInitTree(path);
  // databasesChanged and the default-database check happen only when some rows were removed.
  if (!removed.isEmpty()) {
    emit databasesChanged();
    for (const QString &p : removed) checkDefaultDB(p);
  }
  return true;
}

void TConnectionActions::pruneEmptyRdbms(const QString &ARdbms) {
  if (!FStore || ARdbms.isEmpty() || !FStore->FindTreeId(ARdbms)) return;
  // Only an RDBMS row with no children left is deleted.
  if (!TreeHasChildren(FStore->db(), ARdbms)) FStore->DeleteFromTreeById(ARdbms);
}

void TConnectionActions::checkDefaultDB(const QString &ARemovedPath) {
  if (!DefaultDB || !DefaultDBRemoved) return;
  const QString db = DefaultDB();
  if (db.isEmpty()) return;
  // The default database path is cut to the removed path's level and compared ignoring case. With
  // default "MySQL > Local > shop", removing "MySQL > Local" gives a match, and DefaultDBRemoved
  // runs.
  const QString cut = CutIdToLevel(db, TreeLevelOf(ARemovedPath));
  if (cut.compare(ARemovedPath, Qt::CaseInsensitive) == 0) DefaultDBRemoved();
}

void TConnectionActions::selectFirstRow() {
  if (!FTree || FTree->Model()->rowCount() == 0) return;
  FTree->LocateTreeId(FTree->Model()->Item(0).FullName);
}

// --- enabling --------------------------------------------------------------------------------------------

bool TConnectionActions::EditConnectionEnabled() const {
  // Any row below the RDBMS level belongs to a connection, so editing is enabled there.
  return FStore && FTree && FTree->HasCurrentRow() && FTree->CurrTreeId().Level > TreeLevel::Rdbms;
}

bool TConnectionActions::ChangeConnectionEnabled() const { return EditConnectionEnabled() && !FTree->IsTreeBusy(); }

bool TConnectionActions::DeleteDatabaseEnabled() const {
  return FStore && FTree && FTree->HasCurrentRow() && FTree->CurrTreeId().Level == TreeLevel::Database &&
         !FTree->IsTreeBusy();
}

// --- commands --------------------------------------------------------------------------------------------

void TConnectionActions::afterConnectionShown(int AAction, const QString &APath) {
  // The refresh offer needs the editor to report true and a save to have set FLastSavedPath. It is
  // skipped while the tree is refreshing; Yes is the default.
  if (!ShowEditor || !ShowEditor(AAction, APath)) return;
  if (!FTree || FTree->IsTreeBusy() || FLastSavedPath.isEmpty()) return;
  const QString path = FLastSavedPath;
  if (ShowMessage(QStringLiteral("Would you like to update database tree items for \"%1\" connection now?").arg(path),
              TKxMsgDlgType::Confirmation, TKxMsgDlgButtonSet::btsYesNo, mrYes) == mrYes)
    FTree->RefreshItem(path);
}

void TConnectionActions::acNewConnectionExecute() {
  // Cleared so that a save from an earlier editor session cannot trigger the refresh offer.
  FLastSavedPath.clear();
  afterConnectionShown(0, QString());
}

void TConnectionActions::acEditConnectionExecute() {
  if (!EditConnectionEnabled()) return;
  FLastSavedPath.clear();
  // The connection is fixed now: a refresh that ends while the editor is open cannot redirect it.
  afterConnectionShown(1, CutIdToLevel(FTree->CurrTreeId().FullName, TreeLevel::Connection));
}

void TConnectionActions::acDeleteConnectionExecute() {
  if (!ChangeConnectionEnabled()) return;
  // Any row inside a connection stands for its connection.
  const QString path = CutIdToLevel(FTree->CurrTreeId().FullName, TreeLevel::Connection);
  if (path.isEmpty()) return;
  if (ShowMessage(QStringLiteral("Are you sure you want to delete connection \"%1\"?").arg(path),
              TKxMsgDlgType::Confirmation, TKxMsgDlgButtonSet::btsOkCancel, mrOk) != mrOk)
    return;
  // Checked again after the confirmation, since a refresh may have started while the dialog was
  // open.
  if (treeBusyRefused()) return;
  QString err;
  // The definition is erased first; if that fails, the tree rows stay.
  if (!FManager->eraseDefinition(lastLevel(path), &err)) {
    ShowMessage(err, TKxMsgDlgType::Error);
    return;
  }
  emit definitionsReloaded();
  FStore->DeleteFromTreeById(path);
  pruneEmptyRdbms(CutIdToLevel(path, TreeLevel::Rdbms));
  FTree->ReInitTree();
  emit databasesChanged();
  selectFirstRow();
  checkDefaultDB(path);
}

void TConnectionActions::acAddDBToTreeExecute() {
  // Nothing happens without the name-asking hook. The connection path is taken before the dialog
  // opens, so it cannot change while the user types.
  if (!ChangeConnectionEnabled() || !AskDatabaseName) return;
  const QString connPath = CutIdToLevel(FTree->CurrTreeId().FullName, TreeLevel::Connection);
  QString name;
  if (!AskDatabaseName(name)) return;
  name = name.trimmed();
  if (const QString p = DatabaseNameProblem(name); !p.isEmpty()) {
    ShowMessage(p, TKxMsgDlgType::Error);
    return;
  }
  if (treeBusyRefused()) return;
  const QString path = connPath + kSep + name;
  // The store decides, not the rows shown: a hidden row of that name is shown instead of doubled.
  if (FStore->FindTreeId(path)) {
    ShowMessage(QStringLiteral("Database \"%1\" already exists for \"%2\" connection").arg(name, connPath),
            TKxMsgDlgType::Information);
    showRow(FStore->db(), path);
    FTree->ReInitTree(path);
    return;
  }
  // A failed insert leaves the tree as it was and emits no change signal.
  if (!FStore->AppendRecordToTree(name, path, true, TreeKind::Database, TreeLevel::Database, true, QString())) {
    ShowMessage(QStringLiteral("Database \"%1\" could not be added to the tree").arg(path), TKxMsgDlgType::Error);
    return;
  }
  TreeRevealItem(FStore->db(), path);
  FTree->ReInitTree(path);
  emit databasesChanged();
}

void TConnectionActions::acDeleteDBFromTreeExecute() {
  if (!DeleteDatabaseEnabled()) return;
  const QString path = CutIdToLevel(FTree->CurrTreeId().FullName, TreeLevel::Database);
  if (ShowMessage(QStringLiteral("Are you sure you want to delete database \"%1\" from the tree?\nPlease note: this "
                             "will not drop your physical database.")
                  .arg(path),
              TKxMsgDlgType::Confirmation, TKxMsgDlgButtonSet::btsOkCancel, mrOk) != mrOk)
    return;
  if (treeBusyRefused()) return;
  // Only the tree rows go, not the server database. The default database is checked afterwards in
  // case it was this one.
  FStore->DeleteFromTreeById(path);
  FTree->ReInitTree();
  emit databasesChanged();
  selectFirstRow();
  checkDefaultDB(path);
}

}  // namespace qrv
