#pragma once
// The rows of the completion list of an SQL editor and the text rules around them: which names a tab's
// database offers (tables, views, synonyms and routines, or the columns of one table), the table aliases
// of the statement at the caret, the filter of what the user typed, the trigger words, the word that an
// inserted name replaces, and whether the caret stands in a string or a comment. No widgets: the pop-up
// (TCompletionPopup) shows what this model holds.
//
// The names come from the local tree store (the Tree table), read with bound parameters: a database path
// and a table name are values, never SQL text, and a path "db" never reaches the rows of "db2".
#include <QList>
#include <QString>
#include <QStringList>
#include <vector>

#include "util/sqllexer.h"

struct sqlite3;

namespace qrv {

class TKxWordList;

struct TCompletionItem {
  QString Name;      // shown: the name followed by the tree item's additional information
  QString NameOnly;  // inserted into the text
  int SortOrder = 0; // -1 for the aliases of the statement, 0 for the names of the database
};

struct TCompletionAlias {
  QString Table;
  QString Alias;
};

class TCompletionModel {
 public:
  // The tree store's database (null: no names but MemTable and the aliases). The first list read adds
  // the index its queries read (type and full name).
  explicit TCompletionModel(sqlite3 *ADb);
  void SetTreeDatabase(sqlite3 *ADb);

  // The tab's database path ("RDBMS > connection > database"); empty while the tab has none.
  void SetDatabasePath(const QString &APath);
  QString DatabasePath() const { return FPath; }
  // A frame over a result set offers its one table, MemTable.
  void SetInternal(bool AValue);
  // The tree changed (a refresh): the next list is read anew. A change of the tree's rows is also seen
  // by itself: the names are read again when the database was written since they were read.
  void Invalidate() { FTablesRead = false; }

  // The tables, views, synonyms and routines of the database, sorted by name ignoring the case of ASCII
  // letters, after the aliases (sorted the same way, each once). Unfiltered. False with the error text when the tree could not be read.
  bool LoadTables(const QList<TCompletionAlias> &AAliases, QString *AError = nullptr);
  // The columns of every table of the database named ATable (ignoring case), sorted as the tables.
  // Unfiltered.
  bool LoadColumns(const QString &ATable, QString *AError = nullptr);

  // Match options of the filter.
  void SetFromStart(bool AValue);
  bool FromStart() const { return FFromStart; }
  void SetSkipAddInfo(bool AValue);
  bool SkipAddInfo() const { return FSkipAddInfo; }
  // Keeps the rows whose name (or bare name, with SkipAddInfo) starts with (or, without FromStart,
  // contains) the typed text, ignoring case; every character of the text stands for itself. An empty
  // text shows every row.
  void Filter(const QString &ATyped);
  QString Typed() const { return FTyped; }

  // The rows shown, in order.
  int Count() const { return int(FShown.size()); }
  const TCompletionItem &Item(int ARow) const { return itemAt(size_t(FShown[size_t(ARow)])); }
  // All rows read, filtered or not.
  int LoadedCount() const { return int(loadedCount()); }

 private:
  // The rows: the head (aliases) followed by the body (the database's names, kept between showings, or
  // the columns).
  void setItems(std::vector<TCompletionItem> AHead, const std::vector<TCompletionItem> *ABody);
  size_t loadedCount() const { return FHead.size() + (FBody ? FBody->size() : 0); }
  const TCompletionItem &itemAt(size_t AIndex) const {
    return AIndex < FHead.size() ? FHead[AIndex] : (*FBody)[AIndex - FHead.size()];
  }
  void refilter();
  void fold();

  sqlite3 *FDb;
  QString FPath;
  bool FInternal = false;
  bool FFromStart = true;
  bool FSkipAddInfo = false;
  QString FTyped;
  QString FTypedFolded;
  // The database's names, kept between showings until the path changes or the tree does.
  bool FTablesRead = false;
  qint64 FTreeStamp = -1;  // the database's write count when the names were read
  qint64 treeStamp() const;
  bool FIndexed = false;
  void ensureIndex();
  std::vector<TCompletionItem> FTables;
  std::vector<TCompletionItem> FHead;
  std::vector<TCompletionItem> FColumns;
  const std::vector<TCompletionItem> *FBody = nullptr;
  std::vector<QString> FFoldedName, FFoldedNameOnly;  // made on the first filter of a list
  bool FFolded = false;
  std::vector<int> FShown;
};

// The table aliases of the statement around the caret (a 0-based offset into text, whose lines are
// separated by CR LF or LF): every "FROM t a", "JOIN t AS a", in order, without aliases that are key
// words of the list (or SQL clause words when the list lacks them).
QList<TCompletionAlias> CompletionGetAliases(const QString &AText, qsizetype ACaret, const TKxWordList *AKeyWords);

// The word before a typed space: ALinePrefix is the caret's line up to the caret, the space included.
QString CompletionWordBeforeSpace(QStringView ALinePrefix);
// Whether that word opens the table list: a key word after which a name follows, a comparison, or a
// word ending with ",".
bool IsCompletionTrigger(QStringView AWord);
// The table or alias before a typed ".": ALinePrefix ends with it. Empty when there is none.
QString CompletionColumnOwner(QStringView ALinePrefix);
// The length of the word typed just before the caret: what the filter uses and what an inserted name
// replaces. 0 right after a delimiter (space, ".", ",", operators, parentheses...).
qsizetype CompletionTypedLength(QStringView ALinePrefix);

enum class TCaretPlace { Code, String, Comment };
// Where the caret stands: AStart is the lexer state at the start of the caret's line (the editor's),
// ALinePrefix the line up to the caret.
TCaretPlace CompletionCaretPlace(const SqlLexState &AStart, QStringView ALinePrefix, const SqlDialect &ADialect);

}  // namespace qrv
