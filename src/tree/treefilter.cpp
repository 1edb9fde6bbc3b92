/*
 * Implements the tree filter: a LIKE matcher with Unicode case folding and a parent-of function,
 * both also registered as SQL functions, and the routine that shows matching rows with their
 * ancestors. A pattern is compiled into code-point tokens and classified, so that the common
 * shapes skip the general matcher. Inside SQL the compiled pattern is cached as auxiliary data of
 * the pattern argument. ApplyTreeFilter runs all of its statements inside one savepoint, skips
 * each statement once an error has occurred, and rolls back when any step fails.
 */
#include "tree/treefilter.h"

#include <sqlite3.h>

#include <QChar>
#include <QVariant>
#include <string>
#include <utility>
#include <vector>

#include "tree/treestore.h"

namespace qrv {

namespace {

// Pattern tokens beyond the range of code points.
constexpr char32_t kAnySeq = 0xFFFFFFFFu;  // "%"
// Both tokens lie above the highest code point 0x10FFFF, so no character decoded from a pattern or
// a text can equal them.
constexpr char32_t kAnyOne = 0xFFFFFFFEu;  // "_"

// ASCII letters are lowered directly; every other code point goes through Qt's Unicode case
// folding, so 'Ä' and 'ä' end up equal.
inline char32_t foldChar(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
  return QChar::toCaseFolded(c);
}

// Decodes UTF-8 into code points (a broken sequence reads as U+FFFD), folding the case when asked.
void decodeUtf8(const unsigned char *s, int n, bool fold, std::u32string &out) {
  out.clear();
  out.reserve(size_t(n));
  int i = 0;
  while (i < n) {
    const unsigned char b = s[i];
    if (b < 0x80) {
      out.push_back(fold && b >= 'A' && b <= 'Z' ? char32_t(b + 32) : char32_t(b));
      ++i;
      continue;
    }
    // The lead byte gives the sequence length. A continuation byte (0x80 to 0xBF) in lead position
    // gives 0 and is treated as broken. Example: C3 A9 has length 2, start bits 0x03, and (0x03 <<
    // 6) | 0x29 = 0xE9.
    int len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
    char32_t c = len == 4 ? (b & 0x07) : len == 3 ? (b & 0x0F) : (b & 0x1F);
    // A sequence cut off by the end of the text is also broken.
    bool ok = len > 0 && i + len <= n;
    for (int k = 1; ok && k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) ok = false;
      else c = (c << 6) | (s[i + k] & 0x3F);
    }
    // A broken sequence advances only one byte, so the bytes after it are read again as new
    // starts.
    if (!ok) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    out.push_back(fold ? foldChar(c) : c);
    i += len;
  }
}

// A LIKE pattern made ready for matching: the tokens with the case folded, and the common shapes
// ("%text%", "text") recognised so that they run as a plain search or comparison.
struct LikePattern {
  enum Kind { Exact, Contains, Generic } kind = Generic;
  std::u32string tokens;
  std::u32string literal;  // Exact and Contains
};

// Runs of '%' collapse into one token. For example, "%ab%" becomes [any-seq, a, b, any-seq] and is
// classified as Contains "ab". "a_b" stays Generic. An escaped "\%" is a literal character, so
// "50\%" is Exact.
LikePattern compileLike(const QString &pattern, bool caseSensitive) {
  LikePattern p;
  const QList<uint> ucs = pattern.toUcs4();
  for (qsizetype i = 0; i < ucs.size(); ++i) {
    char32_t c = ucs[i];
    if (c == '\\') {
      // The escape makes the next character literal; a lone one at the end stands for itself.
      if (i + 1 < ucs.size()) c = ucs[++i];
    } else if (c == '%') {
      if (p.tokens.empty() || p.tokens.back() != kAnySeq) p.tokens.push_back(kAnySeq);
      continue;
    } else if (c == '_') {
      p.tokens.push_back(kAnyOne);
      continue;
    }
    p.tokens.push_back(caseSensitive ? c : foldChar(c));
  }
  size_t wild = 0;
  for (char32_t c : p.tokens) wild += (c == kAnySeq || c == kAnyOne) ? 1 : 0;
  const size_t n = p.tokens.size();
  if (wild == 0) {
    p.kind = LikePattern::Exact;
    p.literal = p.tokens;
  } else if (n >= 1 && p.tokens.front() == kAnySeq && p.tokens.back() == kAnySeq && wild == (n == 1 ? 1 : 2)) {
    p.kind = LikePattern::Contains;
    p.literal = n == 1 ? std::u32string() : p.tokens.substr(1, n - 2);
  }
  return p;
}

// Greedy matching that backtracks to the last '%': on a mismatch that '%' takes one more text
// character and the rest is tried again. Example: "a%c" against "abcc" first matches c at index 2,
// runs out of pattern at index 3, backtracks, matches the final c and succeeds. With an empty
// text, the pattern matches only when it is all '%'.
bool matchGeneric(const std::u32string &pat, const std::u32string &text) {
  size_t p = 0, t = 0, star = std::u32string::npos, mark = 0;
  const size_t m = pat.size(), n = text.size();
  while (t < n) {
    if (p < m && pat[p] == kAnySeq) {
      star = p++;
      mark = t;
    } else if (p < m && (pat[p] == kAnyOne || pat[p] == text[t])) {
      ++p;
      ++t;
    } else if (star != std::u32string::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < m && pat[p] == kAnySeq) ++p;
  return p == m;
}

bool matchLike(const LikePattern &p, const std::u32string &text) {
  switch (p.kind) {
    case LikePattern::Exact: return text == p.literal;
    // An empty literal comes only from the pattern "%", which matches every text, including an
    // empty one.
    case LikePattern::Contains: return p.literal.empty() || text.find(p.literal) != std::u32string::npos;
    case LikePattern::Generic: break;
  }
  return matchGeneric(p.tokens, text);
}

// The compiled pattern of a statement, kept by SQLite as auxiliary data of the pattern argument.
struct CachedLike {
  // The case flag is part of the key, so the same pattern under the other case rule is compiled
  // again.
  QByteArray key;  // pattern bytes and the case flag
  LikePattern pattern;
  bool caseSensitive = false;
};

// Handed to SQLite as the destructor of the auxiliary data; SQLite owns each kept CachedLike from
// then on.
void deleteCachedLike(void *p) { delete static_cast<CachedLike *>(p); }

void treeLikeFunc(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  // A NULL pattern or text gives 0 rather than NULL, so such rows do not match.
  if (argc != 3 || sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
    sqlite3_result_int(ctx, 0);
    return;
  }
  const bool caseSensitive = sqlite3_value_int64(argv[2]) != 0;
  const auto *pat = sqlite3_value_text(argv[0]);
  const int patBytes = sqlite3_value_bytes(argv[0]);
  QByteArray key(reinterpret_cast<const char *>(pat), patBytes);
  key.append(caseSensitive ? '1' : '0');
  auto *cached = static_cast<CachedLike *>(sqlite3_get_auxdata(ctx, 0));
  // Used when SQLite does not keep the auxiliary data. It is thread_local because connections on
  // different threads can call this function at the same time.
  thread_local CachedLike scratch;
  if (!cached || cached->key != key) {
    // The pattern text is taken as the first patBytes bytes of the key, leaving out the appended
    // flag character.
    auto *fresh = new CachedLike{key, compileLike(QString::fromUtf8(key.constData(), patBytes), caseSensitive),
                                 caseSensitive};
    sqlite3_set_auxdata(ctx, 0, fresh, deleteCachedLike);
    cached = static_cast<CachedLike *>(sqlite3_get_auxdata(ctx, 0));
    if (cached != fresh) {
      // Not kept (the argument changes from row to row): compiled for this call only.
      scratch.key = key;
      scratch.pattern = compileLike(QString::fromUtf8(key.constData(), patBytes), caseSensitive);
      cached = &scratch;
    }
  }
  // The decode buffer is reused from row to row. The text is folded only when the case is ignored,
  // the same rule compileLike applies to the pattern.
  thread_local std::u32string text;
  decodeUtf8(sqlite3_value_text(argv[1]), sqlite3_value_bytes(argv[1]), !caseSensitive, text);
  sqlite3_result_int(ctx, matchLike(cached->pattern, text) ? 1 : 0);
}

// The byte offset of the last " > " in a UTF-8 text, -1 when there is none.
int lastSeparator(const unsigned char *s, int n) {
  // Scans backwards from the last possible start, so a text shorter than three bytes gives -1. In
  // "a > b > c" the result is 5.
  for (int i = n - 3; i >= 0; --i)
    if (s[i] == ' ' && s[i + 1] == '>' && s[i + 2] == ' ') return i;
  return -1;
}

// A name without a separator gives NULL, which ends the ancestor recursion in ApplyTreeFilter.
void treeParentOfFunc(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  if (argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  const auto *s = sqlite3_value_text(argv[0]);
  const int at = lastSeparator(s, sqlite3_value_bytes(argv[0]));
  if (at < 0) sqlite3_result_null(ctx);
  else sqlite3_result_text(ctx, reinterpret_cast<const char *>(s), at, SQLITE_TRANSIENT);
}

using Params = std::vector<std::pair<const char *, QVariant>>;

// Runs one statement with named parameters (names the statement lacks are skipped). The first column
// of the first row goes to scalar when given. Returns the error text, empty on success.
QString run(sqlite3 *db, const QString &sql, const Params &params = {}, qint64 *scalar = nullptr) {
  sqlite3_stmt *st = nullptr;
  const QByteArray text = sql.toUtf8();
  if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &st, nullptr) != SQLITE_OK) {
    const QString err = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(st);
    return err;
  }
  for (const auto &[name, value] : params) {
    // Index 0 means the statement has no parameter of that name, so one Params list can serve
    // statements that use only some of the names.
    const int i = sqlite3_bind_parameter_index(st, name);
    if (i == 0) continue;
    // Bool and Int values are bound as integers; every other value is bound as the UTF-8 of its
    // string form.
    if (value.typeId() == QMetaType::Bool || value.typeId() == QMetaType::Int) {
      sqlite3_bind_int(st, i, value.toInt());
    } else {
      const QByteArray v = value.toString().toUtf8();
      sqlite3_bind_text(st, i, v.constData(), int(v.size()), SQLITE_TRANSIENT);
    }
  }
  int rc = sqlite3_step(st);
  // Only the first column of the first row is stored; the remaining rows are stepped past so the
  // statement runs to completion.
  if (rc == SQLITE_ROW && scalar) *scalar = sqlite3_column_int64(st, 0);
  while (rc == SQLITE_ROW) rc = sqlite3_step(st);
  QString err;
  if (rc != SQLITE_DONE) err = QString::fromUtf8(sqlite3_errmsg(db));
  sqlite3_finalize(st);
  return err;
}

}  // namespace

void RegisterTreeFilterFunctions(sqlite3 *db) {
  if (!db) return;
  // Registering the same name and argument count again replaces the earlier definition, so calling
  // this for every filter is harmless.
  const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  sqlite3_create_function_v2(db, "TreeLike", 3, flags, nullptr, treeLikeFunc, nullptr, nullptr, nullptr);
  sqlite3_create_function_v2(db, "TreeParentOf", 1, flags, nullptr, treeParentOfFunc, nullptr, nullptr, nullptr);
}

// Example: "50%_a" gives "%50\%\_a%", or "50\%\_a" when the whole text must match.
QString TreeLikePattern(const QString &text, bool wholeText) {
  QString e;
  e.reserve(text.size() + 4);
  for (const QChar c : text) {
    if (c == u'\\' || c == u'%' || c == u'_') e += u'\\';
    e += c;
  }
  return wholeText ? e : QStringLiteral("%") + e + QStringLiteral("%");
}

bool TreeLike(const QString &pattern, const QString &text, bool caseSensitive) {
  const LikePattern p = compileLike(pattern, caseSensitive);
  const QByteArray utf8 = text.toUtf8();
  std::u32string t;
  decodeUtf8(reinterpret_cast<const unsigned char *>(utf8.constData()), int(utf8.size()), !caseSensitive, t);
  return matchLike(p, t);
}

QString TreeParentOf(const QString &fullName) {
  const qsizetype at = fullName.lastIndexOf(QStringLiteral(" > "));
  return at < 0 ? QString() : fullName.left(at);
}

TTreeFilterResult ApplyTreeFilter(TreeStore &store, const TTreeFilterOptions &o) {
  TTreeFilterResult res;
  sqlite3 *db = store.db();
  if (!db) {
    res.error = QStringLiteral("The local database is not open");
    return res;
  }
  RegisterTreeFilterFunctions(db);

  // With skipInfo only Name is searched, and the skip clause below also excludes rows of Type -1.
  const QString searched = o.skipInfo ? QStringLiteral("Name") : QStringLiteral("Name || COALESCE(Info, '')");
  const QString match = o.regularExpression
                            ? QStringLiteral("DoFindRegEx(:search, %1, :cs, 1, :ww)").arg(searched)
                            : QStringLiteral("TreeLike(:pattern, %1, :cs)").arg(searched);
  // The item itself and the rows under "X > ": a range of the NOCASE index ('!' follows the blank).
  const QString scope = o.scope.isEmpty()
                            ? QString()
                            : QStringLiteral(" AND (FullName = :scope COLLATE NOCASE OR (FullName >= :scopeFrom "
                                             "COLLATE NOCASE AND FullName < :scopeTo COLLATE NOCASE))");
  const QString skip = o.skipInfo ? QStringLiteral(" AND Type <> -1") : QString();
  const QString condition = match + scope + skip;
  // Every statement gets the whole list, and run drops the names a statement does not use. :search
  // is the raw text used by the regular-expression call; :pattern is its escaped LIKE form.
  const Params params = {{":search", o.text},
                         {":pattern", TreeLikePattern(o.text, o.wholeWords)},
                         {":cs", QVariant(o.caseSensitive ? 1 : 0)},
                         {":ww", QVariant(o.wholeWords ? 1 : 0)},
                         {":scope", o.scope},
                         {":scopeFrom", o.scope + QStringLiteral(" > ")},
                         {":scopeTo", o.scope + QStringLiteral(" >!")}};

  QString err = run(db, QStringLiteral("SAVEPOINT tree_filter"));
  if (!err.isEmpty()) {
    res.error = err;
    return res;
  }
  auto step = [&](const QString &sql, const Params &p = {}, qint64 *scalar = nullptr) {
    if (err.isEmpty()) err = run(db, sql, p, scalar);
  };
  // FilterRes is emptied and every row hidden before either branch, so both start from the same
  // state.
  step(QStringLiteral("DELETE FROM FilterRes"));
  // Only the rows that are shown or expanded change (read through the index of those rows).
  step(QStringLiteral("UPDATE Tree SET Visible = 0, Expanded = 0 WHERE Visible IS NOT 0 OR Expanded IS NOT 0"));
  if (o.text.isEmpty()) {
    if (err.isEmpty()) err = store.ResetVisibility();
  } else {
    // FullName is the primary key of this work table, so the INSERT from the GROUP BY adds each
    // name once.
    step(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS tree_filter_names (FullName TEXT PRIMARY KEY, Parent INT) "
                        "WITHOUT ROWID"));
    step(QStringLiteral("DELETE FROM temp.tree_filter_names"));
    // The matches, then their ancestors level by level; Parent tells the rows that lead to a match,
    // which are shown expanded.
    step(QStringLiteral("WITH RECURSIVE split(fullname, parent) AS ("
                        " SELECT FullName, 0 FROM Tree WHERE FullName IS NOT NULL AND %1"
                        " UNION SELECT TreeParentOf(fullname), 1 FROM split WHERE TreeParentOf(fullname) IS NOT NULL)"
                        " INSERT INTO temp.tree_filter_names SELECT fullname, MAX(parent) FROM split GROUP BY fullname")
             .arg(condition),
         params);
    // Expanded takes Parent, which is 1 for a row that leads to a match and 0 for a match that is
    // not itself an ancestor. MAX(parent) in the grouping makes a match that is also the ancestor
    // of another match come out expanded. The join compares ignoring case to use the full-name
    // index, then keeps only names that are equal byte for byte.
    step(QStringLiteral("UPDATE Tree SET Visible = 1, Expanded = (SELECT n.Parent FROM temp.tree_filter_names n "
                        "WHERE n.FullName = Tree.FullName) "
                        "WHERE rowid IN (SELECT t.rowid FROM temp.tree_filter_names n JOIN Tree t "
                        "ON t.FullName = n.FullName COLLATE NOCASE WHERE t.FullName = n.FullName)"));
    // The work table is emptied after use, so it holds no rows between calls.
    step(QStringLiteral("DELETE FROM temp.tree_filter_names"));
    step(QStringLiteral("INSERT INTO FilterRes (FullName, Type, Name, Info) "
                        "SELECT DISTINCT FullName, Type, Name, Info FROM Tree WHERE Visible = 1"));
    // The condition is applied again over FilterRes, so ancestors that are shown only to lead to
    // matches are not counted.
    step(QStringLiteral("SELECT COUNT(*) FROM FilterRes WHERE %1").arg(condition), params, &res.count);
  }
  if (err.isEmpty()) err = run(db, QStringLiteral("RELEASE tree_filter"));
  // On any failure the savepoint is rolled back and released, leaving visibility, expansion and
  // FilterRes as they were before the call, and the count is reported as 0.
  if (!err.isEmpty()) {
    run(db, QStringLiteral("ROLLBACK TO tree_filter"));
    run(db, QStringLiteral("RELEASE tree_filter"));
    res.error = err;
    res.count = 0;
  }
  return res;
}

}  // namespace qrv
