#pragma once
// Puts the tree's "Script" commands into the main window: CREATE and SELECT run on the tree's current
// item, a generated SELECT opens in a new query tab on the item's database, a DDL request opens a new tab
// that runs the item's DDL query on its own connection and shows the script, and the commands' notes go
// to the window's status bar.
struct sqlite3;

namespace qrv {

class ScriptCommands;
class TfrmQRV;
class TQueryTabs;
class TTreeController;

// treeDb: the local tree store (may be null: the commands stay disabled). The controller is a child of
// the window.
ScriptCommands *AttachScriptCommands(TfrmQRV &window, TTreeController &tree, TQueryTabs &tabs, sqlite3 *treeDb);

}  // namespace qrv
