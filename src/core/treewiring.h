#pragma once
// Puts the database tree into the main window: the tree view in the window's left panel, its filter
// controls, status texts, progress strip and default database, the Refresh command, and the refresh
// options taken from the data module. On a tree without any database the delivered demo connection is
// read at once, so that a new user has a default database to start from.
#include <QString>

namespace qrv {

class TDM;
class TfrmQRV;
class TTreeController;

// The connection delivered with the program, read on a first start.
QString DemoConnectionPath();

// Creates the tree's controller (owned by the window) and wires it. The data module must outlive the
// window. Returns the controller.
TTreeController *AttachTree(TfrmQRV &window, TDM &dm);

// The window's default database checked against the tree: a set one that the tree lacks is replaced
// by the first database shown; an unset one becomes that database.
void GetDefaultDB(TfrmQRV &window, TTreeController &tree);

// Reads the window's database list (FActualDBList) from the tree; the current tab's box follows.
void BuildWindowDatabaseList(TfrmQRV &window, TTreeController &tree);

}  // namespace qrv
