#pragma once
// The database of a query tab, without widgets: where a path stands in the window's list, when a
// choice in a tab's database box needs a new connect, and the numbering of choices that lets the newest
// win. The list itself and the default database are read from the tree (tree/treedatabases.h).
//
// A database path is "RDBMS > connection > database". The list is a real list: a path that holds a
// comma stays one entry.
#include <QString>
#include <QStringList>
#include <atomic>

namespace qrv {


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

// The index of APath in AList (exactly as written, then ignoring case); -1 when it is not there.
int DatabaseListIndex(const QStringList &AList, const QString &APath);

// A choice of AChosen in the database box of a tab on ACurrent: a connect is due when the choice
// differs (ignoring case) or the tab is disconnected.
bool DatabaseChoiceNeedsConnect(const QString &AChosen, const QString &ACurrent, bool ADisconnected);

}  // namespace qrv
