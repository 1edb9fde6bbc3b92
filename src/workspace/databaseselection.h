#pragma once
// The database of a query tab and the window's list of databases, without widgets: the list read from
// the tree store, the check of the default database against it, where a path stands in the list, when
// a choice in a tab's database box needs a new connect, and the numbering of choices that lets the
// newest win.
//
// A database path is "RDBMS > connection > database". The list is a real list: a path that holds a
// comma stays one entry.
#include <QString>
#include <QStringList>
#include <atomic>

namespace qrv {

class TreeStore;

// Database choices of one tab, numbered. A connect started for a choice that is no longer the newest
// is skipped or, when it had begun already, does not report its outcome; so two quick choices end on
// the last one. Shared by the tab and its worker thread.
class TConnectGeneration {
 public:
  // A new choice: its number, now the newest.
  quint64 Next() { return FNewest.fetch_add(1) + 1; }
  bool IsNewest(quint64 AGeneration) const { return FNewest.load() == AGeneration; }
  quint64 Newest() const { return FNewest.load(); }

 private:
  std::atomic<quint64> FNewest{0};
};

// Every database path of the tree (items of the database kind), in FullName order. On a database error
// the list is empty and AError (optional) gets the text.
QStringList BuildDatabaseList(TreeStore &AStore, QString *AError = nullptr);

// The default database checked against the tree: ADefault when the tree has that database (ignoring
// case; the result takes the tree's letter case), whether a filter shows it or not; else the first
// database of the tree; empty when the tree has none. Looked up with bound values, never by text
// pasted into SQL.
QString ValidateDefaultDB(TreeStore &AStore, const QString &ADefault);

// The index of APath in AList (exactly as written, then ignoring case); -1 when it is not there.
int DatabaseListIndex(const QStringList &AList, const QString &APath);

// A choice of AChosen in the database box of a tab on ACurrent: a connect is due when the choice
// differs (ignoring case) or the tab is disconnected.
bool DatabaseChoiceNeedsConnect(const QString &AChosen, const QString &ACurrent, bool ADisconnected);

}  // namespace qrv
