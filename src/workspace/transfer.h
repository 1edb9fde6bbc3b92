#pragma once
// Tables of other connections inside a statement: a reference
// "@@@[RDBMS].[connection].[database].[schema].[table]" is copied, before the statement runs, into a
// temporary table on the tab's own connection, and the reference in the text is replaced by the
// temporary table's name (padded with blanks, so the text keeps its length). After the statement the
// temporary tables are dropped again.
//
// No widget and no thread of its own: the tab's worker (queryworker.h) calls it on its thread, the one
// that owns the tab's connection; each source gets a connection of its own for the copy.
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

#include "dal/conn_manager.h"
#include "dal/connection.h"
#include "util/sqllexer.h"

namespace qrv {

struct TCrossReference {
  qsizetype start = 0;   // in the statement, UTF-16 units
  qsizetype length = 0;
  QString text;          // the whole reference, "@@@" included
  QString rdbms, connection, database, schema, table;
};

// The references of a statement in text order. Only where code stands: a reference written inside a
// string, a quoted name or a comment (as the dialect reads them) is text, not a reference.
QList<TCrossReference> FindCrossReferences(const QString &ASQL, const SqlDialect &ADialect);

// A new name for a temporary table: "t_qrv_" and 14 letters and digits (process, a counter of the
// process and a random part), so that no two tabs or program instances ever make the same name; "##"
// in front on MSSQL (global temporary tables). A plain lower-case identifier that every system takes
// unquoted (Firebird refuses unquoted names that start with "_").
QString GetTempTablename(const QString &ABaseDriverID);

class TTableTransfer {
 public:
  explicit TTableTransfer(const dal::ConnectionManager *AManager) : FManager(AManager) {}

  // Polled between the batches of a copy and after each copy: the tab's stop.
  std::function<bool()> Aborted;
  // Told the source connection a copy reads from while it does (nullptr afterwards), so that a stop
  // can cancel the read on its server.
  std::function<void(dal::Connection *)> SourceChanged;

  // Copies every referenced table of ASQL into a temporary table of ATarget and rewrites ASQL.
  // Returns the error text, empty on success (ASQL is then rewritten). On an error or a stop ASQL is
  // left as it was; tables already created stay listed for the next drop. A statement without
  // references is left alone and nothing is dropped before it.
  QString TransferTablesForQuery(dal::Connection &ATarget, QString &ASQL);

  // Drops the temporary tables this transfer made on ATarget ("DROP TABLE name", no terminator); a
  // table that is gone already counts as dropped, one whose drop fails stays listed.
  void DropGarbageTables(dal::Connection &ATarget);
  const QStringList &GarbageTables() const { return FGarbageTables; }
  // The tables belong to a connection that is closed: they went with its session or stay listed
  // only for that connection; the list starts empty.
  void ForgetGarbageTables() { FGarbageTables.clear(); }

 private:
  const dal::ConnectionManager *FManager;
  QStringList FGarbageTables;
};

}  // namespace qrv
