/*
 * Supplies the completion list's rows and the text rules around it. Table and column names are
 * read from the Tree table of the tree store as ranges of full names under the tab's database
 * path, then merged into one case-insensitive order with duplicates removed. The table list is
 * cached until the path, the internal flag, the database or its write stamp changes. Each load
 * puts the aliases (head) before the names (body) and clears the filter. Filter then keeps indexes
 * of matching rows in FShown, comparing against case-folded copies of the names that are built
 * once per list. The free functions read the caret's line or statement: aliases, the trigger word,
 * the column owner, the typed length and whether the caret is in code.
 */
#include "editor/completionmodel.h"

#include <sqlite3.h>

#include <QSet>
#include <algorithm>
#include <functional>

#include "library/kxhighlightoptions.h"
#include "util/regex.h"

namespace qrv {

namespace {

// Item kinds of the table list and of the column list (Tree.Type).
constexpr const char *kTableTypes = "4, 5, 6, 7, 8, 12";
// The numbers here and in kTableTypes are spliced unquoted into the IN list of the query.
constexpr const char *kColumnTypes = "9, 16, 19";

// Null and zero-length values both give an empty string. The byte count gives the length, so no
// terminator is needed.
QString columnText(sqlite3_stmt *st, int col) {
  // The local database keeps UTF-8: read as stored and decoded once.
  const unsigned char *p = sqlite3_column_text(st, col);
  if (!p) return QString();
  const int n = sqlite3_column_bytes(st, col);
  return n == 0 ? QString() : QString::fromUtf8(reinterpret_cast<const char *>(p), n);
}

// The rows of the Tree whose full name starts with APrefix (ignoring case) and whose type is one of
// ATypes: read through the index on type and full name, as a range of full names.
bool readRange(sqlite3 *db, const char *types, const QString &APrefix, bool AWithFullName,
               const std::function<void(const QString &, const QString &, const QString &)> &AEach,
               QString *AError) {
  // The prefix ends with " > ": the range ends before the same text with ">!".
  QString upper = APrefix;
  // Callers always end APrefix with " > ". Changing its final space to '!', the next character,
  // gives an exclusive upper bound. For "db > " the range is ["db > ", "db >!"), which holds every
  // "db > ..." row. "db2 > x" sorts after "db >!" ('2' is above ' ') and is left out.
  upper.back() = u'!';
  // Through the index of type and full name, which the planner would not always choose over the one of
  // full names alone (that one reads every row of the database); without it, as the planner likes.
  const auto sqlFor = [&](bool indexed) {
    // Both bounds are bound parameters, so a path or a table name is never spliced into the SQL
    // text.
    return QByteArray("SELECT Name, Info") + (AWithFullName ? ", FullName" : "") + " FROM Tree" +
           (indexed ? " INDEXED BY IX_Tree_TypeFullName" : "") + " WHERE Type IN (" + types +
           ") AND FullName >= ?1 COLLATE NOCASE AND FullName < ?2 COLLATE NOCASE";
  };
  sqlite3_stmt *st = nullptr;
  // INDEXED BY fails at prepare when the index is missing (ensureIndex may not have created it).
  // The statement is then prepared again without the hint.
  if (sqlite3_prepare_v2(db, sqlFor(true).constData(), -1, &st, nullptr) != SQLITE_OK) {
    sqlite3_finalize(st);
    st = nullptr;
  }
  if (!st && sqlite3_prepare_v2(db, sqlFor(false).constData(), -1, &st, nullptr) != SQLITE_OK) {
    if (AError) *AError = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(st);
    return false;
  }
  // The lengths are in bytes: two per UTF-16 unit. SQLITE_TRANSIENT lets SQLite copy the text, so
  // the temporary `upper` may go away after binding.
  sqlite3_bind_text16(st, 1, APrefix.utf16(), int(APrefix.size() * 2), SQLITE_TRANSIENT);
  sqlite3_bind_text16(st, 2, upper.utf16(), int(upper.size() * 2), SQLITE_TRANSIENT);
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW)
    AEach(columnText(st, 0), columnText(st, 1), AWithFullName ? columnText(st, 2) : QString());
  // Any result other than SQLITE_DONE means stepping stopped on an error. Rows already passed to
  // AEach stay with the caller.
  const bool ok = rc == SQLITE_DONE;
  if (!ok && AError) *AError = QString::fromUtf8(sqlite3_errmsg(db));
  sqlite3_finalize(st);
  return ok;
}

// The name without what follows its first " (".
QString nameOnly(const QString &AName) {
  // "orders (view)" gives "orders". A name without " (" is returned whole.
  const qsizetype i = AName.indexOf(QLatin1String(" ("));
  return i < 0 ? AName : AName.left(i);
}

// Names in the order of SQLite's NOCASE (ASCII letters folded), exact text between names equal so.
int compareNoCase(const QString &a, const QString &b) {
  // Only A–Z are folded, and only when the two characters differ. "Abc" against "abd": A and a
  // fold equal, b equals b, c < d gives -1.
  const qsizetype n = std::min(a.size(), b.size());
  const char16_t *pa = reinterpret_cast<const char16_t *>(a.constData());
  const char16_t *pb = reinterpret_cast<const char16_t *>(b.constData());
  for (qsizetype i = 0; i < n; ++i) {
    char16_t x = pa[i], y = pb[i];
    if (x == y) continue;
    if (x >= u'A' && x <= u'Z') x = char16_t(x + 32);
    if (y >= u'A' && y <= u'Z') y = char16_t(y + 32);
    if (x != y) return x < y ? -1 : 1;
  }
  // Among names equal under folding, the shorter comes first. Then exact UTF-16 order decides
  // ("ABC" before "abc"), so 0 means exactly equal text.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a < b ? -1 : (b < a ? 1 : 0);
}

bool itemLess(const TCompletionItem &a, const TCompletionItem &b) { return compareNoCase(a.Name, b.Name) < 0; }

// The rows come from the index in runs already in order (one per item kind and schema): the runs are
// merged instead of sorting the whole list.
void sortUnique(std::vector<TCompletionItem> *AItems) {
  // A run ends where an item is less than the one before it. Each finished run is merged into the
  // sorted part before it. For [a, c, b, d]: at b the run [a, c] ends, and at the end [a, c] is
  // merged with [b, d] to give a, b, c, d.
  auto &v = *AItems;
  size_t runStart = 0;
  for (size_t i = 1; i <= v.size(); ++i) {
    if (i < v.size() && !itemLess(v[i], v[i - 1])) continue;
    if (runStart > 0) std::inplace_merge(v.begin(), v.begin() + runStart, v.begin() + i, itemLess);
    runStart = i;
  }
  // Because only identical texts compare equal, duplicates end up next to each other, and unique
  // removes all but the first of each.
  v.erase(std::unique(v.begin(), v.end(),
                      [](const TCompletionItem &a, const TCompletionItem &b) { return a.Name == b.Name; }),
          v.end());
}

bool isDelimiter(QChar c) {
  return c.isSpace() || QStringView(u".,;()=<>+-*/|!^%&'\"[]{}").contains(c);
}

}  // namespace

// Nothing is read here: the index and the names wait for the first LoadTables or LoadColumns.
TCompletionModel::TCompletionModel(sqlite3 *ADb) : FDb(ADb) {}

// A new database needs its own index and its own names, so both flags are reset.
void TCompletionModel::SetTreeDatabase(sqlite3 *ADb) {
  if (ADb == FDb) return;
  FDb = ADb;
  FIndexed = false;
  FTablesRead = false;
}

void TCompletionModel::ensureIndex() {
  // FIndexed is set even when creation fails. readRange then falls back to the query without the
  // index hint.
  if (FIndexed || !FDb) return;
  // Made on the first list, not with the tree: every row a tree refresh writes pays for this index, so
  // only a program whose lists are used keeps it.
  sqlite3_exec(FDb, "CREATE INDEX IF NOT EXISTS IX_Tree_TypeFullName ON Tree (Type, FullName COLLATE NOCASE)",
               nullptr, nullptr, nullptr);
  FIndexed = true;
}

qint64 TCompletionModel::treeStamp() const {
  if (!FDb) return 0;
  // Writes through this connection, and those of other connections to the same file (data_version).
  qint64 version = 0;
  sqlite3_stmt *st = nullptr;
  if (sqlite3_prepare_v2(FDb, "PRAGMA data_version", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
    version = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  // Both counters only grow, so any write to the file changes the combined number.
  return qint64(sqlite3_total_changes64(FDb)) * 1000003 + version;
}

void TCompletionModel::SetDatabasePath(const QString &APath) {
  if (APath == FPath) return;
  FPath = APath;
  FTablesRead = false;
}

void TCompletionModel::SetInternal(bool AValue) {
  if (AValue == FInternal) return;
  FInternal = AValue;
  FTablesRead = false;
}

bool TCompletionModel::LoadTables(const QList<TCompletionAlias> &AAliases, QString *AError) {
  // With FInternal the stamp is fixed at 0, so the MemTable list is never re-read because of tree
  // writes.
  const qint64 stamp = FInternal ? 0 : treeStamp();
  if (FTablesRead && stamp != FTreeStamp) FTablesRead = false;
  if (!FTablesRead) {
    ensureIndex();
    // The stamp is taken again after ensureIndex, so whatever that step writes is counted in the
    // stored stamp and not seen as a change next time.
    FTreeStamp = FInternal ? 0 : treeStamp();
    std::vector<TCompletionItem> tables;
    if (FInternal) {
      tables.push_back({QStringLiteral("MemTable"), QStringLiteral("MemTable"), 0});
    } else if (!FPath.isEmpty() && FDb) {
      if (!readRange(FDb, kTableTypes, FPath + QLatin1String(" > "), false,
                     [&](const QString &name, const QString &info, const QString &) {
                       // The shown text is the name with its info appended. The inserted text is
                       // the bare name.
                       tables.push_back({info.isEmpty() ? name : name + info, nameOnly(name), 0});
                     },
                     AError)) {
        // After a failed read nothing is cached. The next call reads again, and the list shows no
        // rows meanwhile.
        FTablesRead = false;
        FTables.clear();
        setItems({}, nullptr);
        return false;
      }
      sortUnique(&tables);
    }
    FTables = std::move(tables);
    FTablesRead = true;
  }
  std::vector<TCompletionItem> items;
  QSet<QString> seen;
  for (const TCompletionAlias &a : AAliases) {
    // Aliases are deduplicated by exact text: the first occurrence wins and later ones are dropped
    // even if they name another table.
    if (seen.contains(a.Alias)) continue;
    seen.insert(a.Alias);
    items.push_back({a.Alias, a.Alias, -1});
  }
  std::sort(items.begin(), items.end(), itemLess);
  // FTables is passed by pointer, not copied. The body therefore stays valid only until the next
  // LoadTables or LoadColumns replaces it.
  setItems(std::move(items), &FTables);
  return true;
}

bool TCompletionModel::LoadColumns(const QString &ATable, QString *AError) {
  std::vector<TCompletionItem> columns;
  // With no database, no path, a MemTable frame or an empty table name, the list comes out empty
  // and the call still succeeds.
  if (FDb && !FPath.isEmpty() && !FInternal && !ATable.isEmpty()) {
    ensureIndex();
    QStringList owners;
    // The table may live in any schema: every full name ending in " > " + ATable (ignoring case)
    // is an owner. "db > main > Orders" matches ATable "orders".
    const QString tail = QLatin1String(" > ") + ATable;
    if (!readRange(FDb, kTableTypes, FPath + QLatin1String(" > "), true,
                   [&](const QString &, const QString &, const QString &full) {
                     if (full.endsWith(tail, Qt::CaseInsensitive)) owners.append(full);
                   },
                   AError)) {
      setItems({}, nullptr);
      return false;
    }
    for (const QString &owner : owners) {
      if (!readRange(FDb, kColumnTypes, owner + QLatin1String(" > Columns > "), false,
                     [&](const QString &name, const QString &info, const QString &) {
                       columns.push_back({info.isEmpty() ? name : name + info, nameOnly(name), 0});
                     },
                     AError)) {
        setItems({}, nullptr);
        return false;
      }
    }
    sortUnique(&columns);
  }
  FColumns = std::move(columns);
  // Columns have no head, so aliases are not part of a column list.
  setItems({}, &FColumns);
  return true;
}

void TCompletionModel::setItems(std::vector<TCompletionItem> AHead, const std::vector<TCompletionItem> *ABody) {
  FHead = std::move(AHead);
  FBody = ABody;
  // Folded copies belong to the previous list and are rebuilt on the next non-empty filter.
  FFolded = false;
  // A list shown anew is never filtered.
  FTyped.clear();
  FTypedFolded.clear();
  refilter();
}

void TCompletionModel::SetFromStart(bool AValue) {
  FFromStart = AValue;
  refilter();
}

void TCompletionModel::SetSkipAddInfo(bool AValue) {
  FSkipAddInfo = AValue;
  refilter();
}

void TCompletionModel::Filter(const QString &ATyped) {
  FTyped = ATyped;
  FTypedFolded = ATyped.toCaseFolded();
  refilter();
}

void TCompletionModel::fold() {
  if (FFolded) return;
  const size_t n = loadedCount();
  FFoldedName.resize(n);
  FFoldedNameOnly.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const TCompletionItem &item = itemAt(i);
    FFoldedName[i] = item.Name.toCaseFolded();
    // Most names are their bare names: the folded text is shared.
    FFoldedNameOnly[i] = item.NameOnly.size() == item.Name.size() ? FFoldedName[i] : item.NameOnly.toCaseFolded();
  }
  FFolded = true;
}

void TCompletionModel::refilter() {
  FShown.clear();
  const QString &t = FTypedFolded;
  // An empty filter shows every loaded row in order, without folding anything.
  if (t.isEmpty()) {
    FShown.resize(loadedCount());
    for (size_t i = 0; i < FShown.size(); ++i) FShown[i] = int(i);
    return;
  }
  FShown.reserve(loadedCount());
  fold();
  // The typed text is compared as plain folded text, so wildcard or pattern characters match only
  // themselves.
  const std::vector<QString> &names = FSkipAddInfo ? FFoldedNameOnly : FFoldedName;
  if (FFromStart) {
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i].startsWith(t)) FShown.push_back(int(i));
  } else {
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i].contains(t)) FShown.push_back(int(i));
  }
}

// --- text rules --------------------------------------------------------------------------------------------

QList<TCompletionAlias> CompletionGetAliases(const QString &AText, qsizetype ACaret, const TKxWordList *AKeyWords) {
  // A statement starts at a statement key word or at a blank line, which is a line break followed
  // by whitespace and another line break.
  static const Regex starts(QStringLiteral("(?:\\bSELECT\\b)|(?:\\bUPDATE\\b)|(?:\\bDELETE\\b)|(?:\\bINSERT\\b)|"
                                           "(?:\\bCREATE\\b)|(?:\\bALTER\\b)|(?:\\bDROP\\b)|(?:\\bTRUNCATE\\b)|"
                                           "(?:\\r\\n*\\r\\n*)|(?:\\n\\s*\\n)"),
                            ReCaseless);
  static const Regex as(QStringLiteral("\\s+AS\\s+"), ReCaseless);
  static const Regex aliases(QStringLiteral("(?:(?:\\bFROM\\b)|(?:\\bJOIN\\b))\\s+(\\w+)\\s+(\\w+)"), ReCaseless);
  static const QSet<QString> clauseWords{"WHERE", "ON", "JOIN", "INNER", "LEFT", "RIGHT", "FULL", "CROSS",
                                         "OUTER", "NATURAL", "GROUP", "ORDER", "HAVING", "UNION", "EXCEPT",
                                         "INTERSECT", "LIMIT", "OFFSET", "SET", "USING", "WINDOW", "FETCH",
                                         "FOR", "VALUES", "SELECT", "AS", "RETURNING"};
  const qsizetype s = std::clamp<qsizetype>(ACaret, 0, AText.size());
  // The statement: from the last start before the caret to the first one from the character before it.
  qsizetype from = 0;
  {
    const QString before = AText.left(s);
    RegexMatch m;
    qsizetype at = 0;
    // The loop keeps the last match before the caret. When a match is empty, `at` still moves
    // forward by one, so the loop cannot stall.
    while (at <= before.size() && starts.match(before, &m, at, true)) {
      from = m.start;
      at = m.end() > m.start ? m.end() : m.start + 1;
    }
  }
  qsizetype to = AText.size();
  {
    RegexMatch m;
    if (starts.match(AText, &m, s, true)) to = m.start;
  }
  // " AS " becomes a single space, so "JOIN t AS a" matches the same pattern as "FROM t a".
  const QString statement = as.replace(AText.mid(from, std::max<qsizetype>(to - from, 0)), QStringLiteral(" "));
  QList<TCompletionAlias> out;
  for (const RegexMatch &m : aliases.matchAll(statement)) {
    const QString alias = m.captured(2);
    // With a non-empty key word list, an alias in that list is skipped. An alias that is a clause
    // word is skipped either way. "FROM t WHERE" gives no alias, while "FROM orders o" gives
    // {orders, o}.
    const bool keyWord = (AKeyWords && AKeyWords->Count() > 0) ? AKeyWords->Contains(alias)
                                                               : clauseWords.contains(alias.toUpper());
    if (!keyWord && !clauseWords.contains(alias.toUpper())) out.append({m.captured(1), alias});
  }
  return out;
}

QString CompletionWordBeforeSpace(QStringView ALinePrefix) {
  if (ALinePrefix.isEmpty()) return QString();
  // Only spaces and tabs separate words here. "a," stays one word, and its final comma makes it a
  // trigger.
  QStringView before = ALinePrefix.left(ALinePrefix.size() - 1);  // without the typed space
  while (!before.isEmpty() && (before.back() == u' ' || before.back() == u'\t')) before.chop(1);
  qsizetype i = before.size();
  while (i > 0 && before[i - 1] != u' ' && before[i - 1] != u'\t') --i;
  return before.mid(i).toString();
}

bool IsCompletionTrigger(QStringView AWord) {
  static const QStringList words{"SELECT", "FROM", "JOIN", "ON", "WHERE", "AND", "OR", "=", "<", ">", "<>", ">=",
                                 "<=", ",", "UPDATE", "SET", "TABLE", "INTO", "BY", "HAVING", "TRUNCATE", "DISTINCT"};
  // A word ending in a comma, such as "col1,", always opens the list.
  if (AWord.endsWith(u',')) return true;
  for (const QString &w : words)
    if (AWord.compare(w, Qt::CaseInsensitive) == 0) return true;
  return false;
}

QString CompletionColumnOwner(QStringView ALinePrefix) {
  // "WHERE o." gives "o", and "x=t." gives "t" because '=' is a delimiter. A prefix whose last
  // character is not "." gives an empty string.
  if (!ALinePrefix.endsWith(u'.')) return QString();
  QStringView before = ALinePrefix.left(ALinePrefix.size() - 1);
  qsizetype i = before.size();
  while (i > 0 && !isDelimiter(before[i - 1])) --i;
  return before.mid(i).toString();
}

qsizetype CompletionTypedLength(QStringView ALinePrefix) {
  qsizetype i = ALinePrefix.size();
  while (i > 0 && !isDelimiter(ALinePrefix[i - 1])) --i;
  return ALinePrefix.size() - i;
}

TCaretPlace CompletionCaretPlace(const SqlLexState &AStart, QStringView ALinePrefix, const SqlDialect &ADialect) {
  SqlLexer lx(ALinePrefix, ADialect, AStart);
  SqlToken t, last;
  bool any = false;
  while (lx.next(&t)) {
    last = t;
    any = true;
  }
  // If the lexer ends the prefix inside a construct that spans lines, that construct decides the
  // answer. Otherwise the last token on the line does.
  switch (lx.state().in) {
    case SqlLexState::In::String:
    case SqlLexState::In::QuotedName:
    case SqlLexState::In::DollarBody:
      return TCaretPlace::String;
    case SqlLexState::In::BlockComment:
      return TCaretPlace::Comment;
    case SqlLexState::In::Code:
      break;
  }
  if (any && last.kind == SqlTokenKind::LineComment) return TCaretPlace::Comment;
  if (any && last.open && (last.kind == SqlTokenKind::String || last.kind == SqlTokenKind::QuotedName))
    return TCaretPlace::String;
  return TCaretPlace::Code;
}

}  // namespace qrv
