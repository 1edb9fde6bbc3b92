#include "editor/sqlformatter.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

namespace qrv {

namespace {

// The words the break rules look for.
enum Kw : quint8 {
  kwNone, kwSelect, kwWhere, kwGroup, kwBy, kwFrom, kwHaving, kwOrder, kwUse, kwValues, kwAlter, kwDeclare,
  kwInsert, kwIf, kwLeft, kwRight, kwFull, kwInner, kwOuter, kwCross, kwJoin, kwAnd, kwOr, kwGo, kwBegin,
  kwTransaction, kwCommit, kwRollback, kwSet, kwOn, kwOff, kwUnion, kwAll, kwTry, kwCatch, kwEnd
};

struct KwName {
  const char *name;
  Kw kw;
};

constexpr KwName kKeywords[] = {
    {"SELECT", kwSelect}, {"WHERE", kwWhere},   {"GROUP", kwGroup},   {"BY", kwBy},
    {"FROM", kwFrom},     {"HAVING", kwHaving}, {"ORDER", kwOrder},   {"USE", kwUse},
    {"VALUES", kwValues}, {"ALTER", kwAlter},   {"DECLARE", kwDeclare}, {"INSERT", kwInsert},
    {"IF", kwIf},         {"LEFT", kwLeft},     {"RIGHT", kwRight},   {"FULL", kwFull},
    {"INNER", kwInner},   {"OUTER", kwOuter},   {"CROSS", kwCross},   {"JOIN", kwJoin},
    {"AND", kwAnd},       {"OR", kwOr},         {"GO", kwGo},         {"BEGIN", kwBegin},
    {"TRANSACTION", kwTransaction}, {"COMMIT", kwCommit}, {"ROLLBACK", kwRollback}, {"SET", kwSet},
    {"ON", kwOn},         {"OFF", kwOff},       {"UNION", kwUnion},   {"ALL", kwAll},
    {"TRY", kwTry},       {"CATCH", kwCatch},   {"END", kwEnd},
};

// The key words by first letter, so a word is compared with a handful of names at most.
struct KeywordIndex {
  std::vector<const KwName *> byLetter[26];
  KeywordIndex() {
    for (const KwName &k : kKeywords) byLetter[k.name[0] - 'A'].push_back(&k);
  }
};

Kw Classify(QStringView w) {
  static const KeywordIndex index;
  const qsizetype n = w.size();
  if (n < 2 || n > 11) return kwNone;
  char up[12];
  for (qsizetype i = 0; i < n; ++i) {
    char16_t c = w[i].unicode();
    if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
    else if (c < u'A' || c > u'Z') return kwNone;
    up[i] = char(c);
  }
  for (const KwName *k : index.byLetter[up[0] - 'A'])
    if (qsizetype(std::strlen(k->name)) == n && std::memcmp(k->name, up, size_t(n)) == 0) return k->kw;
  return kwNone;
}

// The words after which an empty line separates statements (the first word of the following line).
bool StartsStatement(QStringView w) {
  static const char *const kWords[] = {"SELECT", "ALTER",    "INSERT", "IF",     "BEGIN", "COMMIT",
                                       "ROLLBACK", "UNION",  "CREATE", "DELETE", "UPDATE"};
  for (const char *k : kWords)
    if (w.compare(QLatin1StringView(k), Qt::CaseInsensitive) == 0) return true;
  return false;
}

bool IsLineBreak(char16_t c) { return c == u'\n' || c == u'\r'; }
// White space as a regular expression's \s sees it.
bool IsRegexSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == 0x0B || c == u'\f' || c == u'\r'; }

enum class IK : quint8 { Word, Number, Symbol, Opaque, Space, Lead, Break };
// What an opaque item is.
enum OpaqueSub : quint8 { oQuoted, oLineComment, oBlockComment, oCommand };

enum Flag : quint16 {
  fMasked = 1,          // matched by a rule or inside a handled group: no later rule looks at it
  fBrBefore = 2,        // a line break goes before the item
  fBrAfter = 4,         // a line break goes after the item
  fPlusAfter = 8,       // the break after it deepens the indentation (BEGIN, an expanded "(")
  fMinusBefore = 16,    // the break before it makes the indentation shallower (END, an expanded ")")
  fSpaceBefore = 32,    // one blank before the item
  fSpaceAfter = 64,     // one blank after the item
  fRemoved = 128,       // white space that is gone
  fMultiLine = 256,     // an opaque item with a line break inside
  fSmallAB = 512,       // "(": a group of nothing but white space, or of one bare token
  fSmall = 1024,        // "(": a group that is never broken
  fNewlineInMask = 2048, // "(": a handled group that still counts as holding a line break
  fOpen = 4096           // a string or comment that the end of the text leaves open
};

// One token (or a merged run of tokens) of the text.
struct Item {
  qint32 start = 0;
  qint32 len = 0;
  qint32 aux = -1;  // "(": index of its ")", or -1
  IK kind = IK::Symbol;
  quint8 kw = kwNone;
  quint8 sub = oQuoted;
  quint16 flags = 0;
  char16_t ch = 0;  // Symbol: the character
};

// The change an indentation marker, or a run of them, makes: r -> max(r + add, floor).
struct IndentOp {
  int add = 0;
  int floor = 0;
  int apply(int r) const { return std::max(r + add, floor); }
  // This op, then o.
  IndentOp then(const IndentOp &o) const { return IndentOp{add + o.add, std::max(floor + o.add, o.floor)}; }
};
constexpr IndentOp kDeeper{1, 0};
constexpr IndentOp kShallower{-1, 0};

enum LineFlag : quint16 {
  lfOrigStart = 1,         // begins where the text had a line break (or at its start)
  lfUnchanged = 2,         // starts with a line comment or a block comment over several lines
  lfMultiLine = 4,         // holds a token with a line break inside
  lfHasCommand = 8,        // holds a command line
  lfStartsCommand = 16,
  lfStartsClose = 32,      // its first token is ")"
  lfEndsOpen = 64,         // its last token is "("
  lfEndsJoiner = 128,      // its last token is "," or AND or OR written in capitals
  lfEndsLineComment = 256  // its last token is a line comment or a command line
};
constexpr quint16 kFirstFlags = lfOrigStart | lfUnchanged | lfStartsCommand | lfStartsClose;
constexpr quint16 kLastFlags = lfEndsOpen | lfEndsJoiner | lfEndsLineComment;
constexpr quint16 kNoJoin = lfUnchanged | lfMultiLine | lfHasCommand;

struct Line {
  qint32 begin = 0;  // first item after the break that starts it
  qint32 first = 0;  // first and last item that is not white space
  qint32 last = 0;
  IndentOp op;       // the markers of the breaks before it
  quint16 flags = 0;
};

struct OutLine {
  qsizetype start = 0;  // in the line buffer
  qsizetype len = 0;
  int tabs = 0;
  quint16 flags = 0;
};

class Formatter {
 public:
  Formatter(const QString &text, int baseTabs, const TSqlFormatWidth &width, const SqlDialect &dialect)
      : text_(text), s_(reinterpret_cast<const char16_t *>(text.utf16())), base_(std::max(0, baseTabs)), width_(width), dialect_(dialect) {}

  QString run() {
    lex();
    joinLeadingJoiners();
    breakGroups();
    pullUpSemicolons();
    splitLines();
    firstPass();
    return output();
  }

 private:
  QStringView view(const Item &x) const { return QStringView(text_).mid(x.start, x.len); }
  bool isWs(qint32 i) const {
    const IK k = items_[size_t(i)].kind;
    return k == IK::Space || k == IK::Lead || k == IK::Break;
  }
  bool isUnit(qint32 i) const {
    const Item &x = items_[size_t(i)];
    return x.kind == IK::Symbol && x.ch == u'(' && x.aux >= 0;
  }
  bool word(qint32 i, Kw kw) const {
    const Item &x = items_[size_t(i)];
    return x.kind == IK::Word && x.kw == kw && !(x.flags & fMasked);
  }

  void push(IK kind, qsizetype start, qsizetype len, quint8 sub = oQuoted) {
    Item x;
    x.kind = kind;
    x.start = qint32(start);
    x.len = qint32(len);
    x.sub = sub;
    items_.push_back(x);
  }

  bool hasLineBreak(qsizetype start, qsizetype len) const {
    for (qsizetype i = start; i < start + len; ++i)
      if (IsLineBreak(s_[i])) return true;
    return false;
  }

  // Tokens become items. "[...]" and "`...`" on one line are one opaque item even where the dialect does
  // not quote names with them: a key word in brackets is a name, and blanks inside are part of it.
  void lex() {
    items_.reserve(size_t(text_.size() / 3 + 16));
    SqlLexer lx(text_, dialect_);
    SqlToken t;
    qsizetype pendingOpen = -1;  // the item of an open "[" or "`"
    char16_t pendingClose = 0;
    while (lx.next(&t)) {
      switch (t.kind) {
        case SqlTokenKind::WhiteSpace: {
          qsizetype lastBreak = -1;
          for (qsizetype i = t.end() - 1; i >= t.start; --i)
            if (IsLineBreak(s_[i])) {
              lastBreak = i;
              break;
            }
          if (lastBreak < 0) {
            push(IK::Space, t.start, t.length);
          } else {
            pendingOpen = -1;
            push(IK::Break, t.start, lastBreak + 1 - t.start);
            if (lastBreak + 1 < t.end()) push(IK::Lead, lastBreak + 1, t.end() - lastBreak - 1);
          }
          break;
        }
        case SqlTokenKind::Word:
          push(IK::Word, t.start, t.length);
          items_.back().kw = Classify(QStringView(text_).mid(t.start, t.length));
          break;
        case SqlTokenKind::Number:
          push(IK::Number, t.start, t.length);
          break;
        case SqlTokenKind::Symbol: {
          const char16_t c = s_[t.start];
          if (pendingOpen >= 0 && c == pendingClose) {
            Item &open = items_[size_t(pendingOpen)];
            open.kind = IK::Opaque;
            open.sub = oQuoted;
            open.len = qint32(t.end() - open.start);
            items_.resize(size_t(pendingOpen + 1));
            pendingOpen = -1;
            break;
          }
          push(IK::Symbol, t.start, t.length);
          items_.back().ch = c;
          if (pendingOpen < 0 && ((c == u'[' && !dialect_.brackets) || (c == u'`' && !dialect_.backticks))) {
            pendingOpen = qsizetype(items_.size()) - 1;
            pendingClose = c == u'[' ? u']' : u'`';
          }
          break;
        }
        case SqlTokenKind::LineComment:
          push(IK::Opaque, t.start, t.length, oLineComment);
          pendingOpen = -1;
          break;
        case SqlTokenKind::CommandLine:
          push(IK::Opaque, t.start, t.length, oCommand);
          pendingOpen = -1;
          break;
        case SqlTokenKind::BlockComment:
        case SqlTokenKind::String:
        case SqlTokenKind::QuotedName:
        case SqlTokenKind::DollarBody:
          push(IK::Opaque, t.start, t.length,
               t.kind == SqlTokenKind::BlockComment ? quint8(oBlockComment) : quint8(oQuoted));
          if (t.open) items_.back().flags |= fOpen;
          if (hasLineBreak(t.start, t.length)) {
            items_.back().flags |= fMultiLine;
            pendingOpen = -1;
          }
          break;
      }
    }
  }

  // A line that starts with a comma, AND or OR is joined to the line before: " , " in place of the white
  // space. Never onto a line comment or a command line, which would swallow it.
  void joinLeadingJoiners() {
    const qint32 n = qint32(items_.size());
    for (qint32 i = 0; i < n; ++i) {
      Item &x = items_[size_t(i)];
      const bool joiner = (x.kind == IK::Symbol && x.ch == u',') ||
                          (x.kind == IK::Word && (x.kw == kwAnd || x.kw == kwOr));
      if (!joiner) continue;
      qint32 j = i - 1;
      bool sawBreak = false;
      while (j >= 0 && isWs(j)) {
        if (items_[size_t(j)].kind == IK::Break && !(items_[size_t(j)].flags & fRemoved)) sawBreak = true;
        --j;
      }
      if (!sawBreak) continue;
      if (j >= 0) {
        const Item &prev = items_[size_t(j)];
        if (prev.kind == IK::Opaque && (prev.sub == oLineComment || prev.sub == oCommand)) continue;
      }
      for (qint32 k = j + 1; k < i; ++k) items_[size_t(k)].flags |= fRemoved;
      x.flags |= fSpaceBefore | fSpaceAfter;
    }
  }

  // The items of one level: every item between first and last, an inner group standing as its "(".
  void level(qint32 first, qint32 last, std::vector<qint32> &lv) const {
    lv.clear();
    for (qint32 k = first; k <= last;) {
      lv.push_back(k);
      k = isUnit(k) ? items_[size_t(k)].aux + 1 : k + 1;
    }
  }

  // Groups, innermost first (each ")" closes the latest open "("), then the text outside all groups.
  void breakGroups() {
    std::vector<qint32> open;
    std::vector<qint32> lv;
    const qint32 n = qint32(items_.size());
    for (qint32 i = 0; i < n; ++i) {
      Item &x = items_[size_t(i)];
      if (x.kind != IK::Symbol) continue;
      if (x.ch == u'(') {
        open.push_back(i);
      } else if (x.ch == u')' && !open.empty()) {
        const qint32 o = open.back();
        open.pop_back();
        items_[size_t(o)].aux = i;
        closeGroup(o, i, lv);
      }
    }
    level(0, n - 1, lv);
    applyRules(lv);
  }

  bool isPairOfNumbers(const std::vector<qint32> &lv) const {
    size_t p = 0;
    auto skipWs = [&] {
      while (p < lv.size() && isWs(lv[p])) ++p;
    };
    auto digits = [&] {
      if (p >= lv.size()) return false;
      const Item &x = items_[size_t(lv[p])];
      if (x.kind != IK::Number) return false;
      for (QChar c : view(x))
        if (c < u'0' || c > u'9') return false;
      ++p;
      return true;
    };
    skipWs();
    if (!digits()) return false;
    skipWs();
    if (p >= lv.size() || items_[size_t(lv[p])].kind != IK::Symbol || items_[size_t(lv[p])].ch != u',') return false;
    ++p;
    skipWs();
    if (!digits()) return false;
    skipWs();
    return p == lv.size();
  }

  void closeGroup(qint32 o, qint32 c, std::vector<qint32> &lv) {
    level(o + 1, c - 1, lv);
    bool allWs = true;
    bool oneToken = !lv.empty();
    bool newline = false;
    for (qint32 idx : lv) {
      const Item &x = items_[size_t(idx)];
      if (isWs(idx)) {
        oneToken = false;
        if (x.kind == IK::Break && !(x.flags & fRemoved)) newline = true;
        continue;
      }
      allWs = false;
      if (isUnit(idx)) {
        if (!(x.flags & fSmallAB) || (x.flags & fNewlineInMask)) oneToken = false;
        if (x.flags & fNewlineInMask) newline = true;
      } else if (x.kind == IK::Opaque) {
        if (x.flags & fMultiLine) {
          newline = true;
          oneToken = false;
        }
      } else if (x.kind == IK::Symbol) {
        switch (x.ch) {
          case u'(': case u')': case u'=': case u'<': case u'>': case u',':
            oneToken = false;
            break;
          default:
            break;
        }
      }
    }
    Item &g = items_[size_t(o)];
    // Empty parentheses, groups of one bare token such as (100) or (max), and pairs of numbers such as
    // (10, 2) are never broken.
    if (allWs || oneToken || isPairOfNumbers(lv)) {
      g.flags |= fSmall | fMasked | ((allWs || oneToken) ? fSmallAB : 0) | (newline ? fNewlineInMask : 0);
      return;
    }
    if (applyRules(lv) > 0) {
      g.flags |= fBrAfter | fPlusAfter;
      items_[size_t(c)].flags |= fBrBefore | fMinusBefore;
    } else if (newline) {
      g.flags |= fNewlineInMask;
    }
    g.flags |= fMasked;
  }

  // The next word after lv[p] with white space between, or -1.
  qsizetype nextWord(const std::vector<qint32> &lv, qsizetype p) const {
    qsizetype q = p + 1;
    if (q >= qsizetype(lv.size()) || !isWs(lv[size_t(q)])) return -1;
    while (q < qsizetype(lv.size()) && isWs(lv[size_t(q)])) ++q;
    return q < qsizetype(lv.size()) ? q : -1;
  }
  qsizetype prevWord(const std::vector<qint32> &lv, qsizetype p) const {
    qsizetype q = p - 1;
    if (q < 0 || !isWs(lv[size_t(q)])) return -1;
    while (q >= 0 && isWs(lv[size_t(q)])) --q;
    return q;
  }
  // Word, white space, then one of two words: the position of the second, or -1.
  qsizetype followedBy(const std::vector<qint32> &lv, qsizetype p, Kw a, Kw b = kwNone) const {
    const qsizetype q = nextWord(lv, p);
    if (q < 0) return -1;
    return word(lv[size_t(q)], a) || (b != kwNone && word(lv[size_t(q)], b)) ? q : -1;
  }

  // One match of a rule over lv[p..q]: masked, with the breaks and markers around it.
  void hit(const std::vector<qint32> &lv, qsizetype p, qsizetype q, quint16 before, quint16 after) {
    for (qsizetype k = p; k <= q; ++k) items_[size_t(lv[size_t(k)])].flags |= fMasked;
    items_[size_t(lv[size_t(p)])].flags |= before;
    items_[size_t(lv[size_t(q)])].flags |= after;
  }

  // The ten break rules over one level, in order; each masks what it matched. Returns the number of
  // matches (each inserts at least one line break).
  int applyRules(const std::vector<qint32> &lv) {
    const qsizetype n = qsizetype(lv.size());
    int hits = 0;
    constexpr quint16 kBefore = fBrBefore, kAfter = fBrAfter;
    // 1. SELECT, WHERE, GROUP BY: a break before and after.
    for (qsizetype p = 0; p < n; ++p) {
      const qint32 i = lv[size_t(p)];
      qsizetype q = -1;
      if (word(i, kwSelect) || word(i, kwWhere)) q = p;
      else if (word(i, kwGroup)) q = followedBy(lv, p, kwBy);
      if (q < 0) continue;
      hit(lv, p, q, kBefore, kAfter);
      ++hits;
      p = q;
    }
    // 2. FROM, HAVING, ORDER BY, USE, VALUES, ALTER, DECLARE, INSERT, IF: a break before.
    for (qsizetype p = 0; p < n; ++p) {
      const qint32 i = lv[size_t(p)];
      qsizetype q = -1;
      if (word(i, kwFrom) || word(i, kwHaving) || word(i, kwUse) || word(i, kwValues) || word(i, kwAlter) ||
          word(i, kwDeclare) || word(i, kwInsert) || word(i, kwIf))
        q = p;
      else if (word(i, kwOrder)) q = followedBy(lv, p, kwBy);
      if (q < 0) continue;
      hit(lv, p, q, kBefore, 0);
      ++hits;
      p = q;
    }
    // 3. [LEFT|RIGHT|FULL|INNER|OUTER|CROSS ...] JOIN: a break before.
    for (qsizetype p = 0; p < n; ++p) {
      if (!word(lv[size_t(p)], kwJoin)) continue;
      qsizetype b = p;
      for (;;) {
        const qsizetype q = prevWord(lv, b);
        if (q < 0) break;
        const qint32 w = lv[size_t(q)];
        if (!(word(w, kwLeft) || word(w, kwRight) || word(w, kwFull) || word(w, kwInner) || word(w, kwOuter) ||
              word(w, kwCross)))
          break;
        b = q;
      }
      hit(lv, b, p, kBefore, 0);
      ++hits;
    }
    // 4. ",": a break after.
    for (qsizetype p = 0; p < n; ++p) {
      const Item &x = items_[size_t(lv[size_t(p)])];
      if (x.kind != IK::Symbol || x.ch != u',' || (x.flags & fMasked)) continue;
      hit(lv, p, p, 0, kAfter);
      ++hits;
    }
    // 5. AND, OR: a break after.
    for (qsizetype p = 0; p < n; ++p) {
      const qint32 i = lv[size_t(p)];
      if (!word(i, kwAnd) && !word(i, kwOr)) continue;
      hit(lv, p, p, 0, kAfter);
      ++hits;
    }
    // 6. GO, BEGIN/COMMIT/ROLLBACK TRANSACTION: a break before and after.
    for (qsizetype p = 0; p < n; ++p) {
      const qint32 i = lv[size_t(p)];
      qsizetype q = -1;
      if (word(i, kwGo)) q = p;
      else if (word(i, kwBegin) || word(i, kwCommit) || word(i, kwRollback)) q = followedBy(lv, p, kwTransaction);
      if (q < 0) continue;
      hit(lv, p, q, kBefore, kAfter);
      ++hits;
      p = q;
    }
    // 7. SET ... ON|OFF on one line: a break before and after.
    for (qsizetype p = 0; p < n; ++p) {
      if (!word(lv[size_t(p)], kwSet)) continue;
      qsizetype found = -1, resume = n;
      for (qsizetype q = p + 1; q < n; ++q) {
        const qint32 i = lv[size_t(q)];
        const Item &x = items_[size_t(i)];
        const bool unit = isUnit(i);
        if (!unit && (x.flags & fBrBefore)) {
          resume = q;
          break;
        }
        if (word(i, kwOn) || word(i, kwOff)) {
          found = q;
          break;
        }
        const bool newline = (x.kind == IK::Break && !(x.flags & fRemoved)) ||
                             (x.kind == IK::Opaque && (x.flags & fMultiLine)) || (unit && (x.flags & fNewlineInMask));
        if (newline) {
          resume = q;
          break;
        }
        if (!unit && (x.flags & fBrAfter)) {
          resume = q + 1;
          break;
        }
      }
      if (found >= 0) {
        hit(lv, p, found, kBefore, kAfter);
        ++hits;
        p = found;
      } else {
        // No SET between here and the end of the line finds an ON either.
        p = resume - 1;
      }
    }
    // 8. UNION [ALL]: a break before and after.
    for (qsizetype p = 0; p < n; ++p) {
      if (!word(lv[size_t(p)], kwUnion)) continue;
      qsizetype q = p;
      for (qsizetype r; (r = followedBy(lv, q, kwAll)) >= 0;) q = r;
      hit(lv, p, q, kBefore, kAfter);
      ++hits;
      p = q;
    }
    // 9. BEGIN [TRY|CATCH]: a break before; after it a break into a deeper level.
    for (qsizetype p = 0; p < n; ++p) {
      if (!word(lv[size_t(p)], kwBegin)) continue;
      qsizetype q = followedBy(lv, p, kwTry, kwCatch);
      if (q < 0) q = p;
      hit(lv, p, q, kBefore, fBrAfter | fPlusAfter);
      ++hits;
      p = q;
    }
    // 10. END [TRY|CATCH]: a break back to the outer level before; a break after.
    for (qsizetype p = 0; p < n; ++p) {
      if (!word(lv[size_t(p)], kwEnd)) continue;
      qsizetype q = followedBy(lv, p, kwTry, kwCatch);
      if (q < 0) q = p;
      hit(lv, p, q, fBrBefore | fMinusBefore, kAfter);
      ++hits;
      p = q;
    }
    return hits;
  }

  // A semicolon that starts a line goes to the end of the line before, as " ;". Not into a line comment
  // or a command line; and not past an indentation marker, which keeps it on the marker's line.
  void pullUpSemicolons() {
    const qint32 n = qint32(items_.size());
    for (qint32 i = 0; i < n; ++i) {
      Item &x = items_[size_t(i)];
      if (x.kind != IK::Symbol || x.ch != u';') continue;
      qint32 j = i - 1;
      bool sawBreak = false;
      while (j >= 0 && isWs(j)) {
        if (items_[size_t(j)].kind == IK::Break && !(items_[size_t(j)].flags & fRemoved)) sawBreak = true;
        --j;
      }
      if (j >= 0 && (items_[size_t(j)].flags & fBrAfter)) sawBreak = true;
      if (!sawBreak) continue;
      if (j >= 0) {
        const Item &prev = items_[size_t(j)];
        if (prev.kind == IK::Opaque && (prev.sub == oLineComment || prev.sub == oCommand)) continue;
      }
      for (qint32 k = j + 1; k < i; ++k) items_[size_t(k)].flags |= fRemoved;
      if (j >= 0 && (items_[size_t(j)].flags & fBrAfter) && !(items_[size_t(j)].flags & fPlusAfter))
        items_[size_t(j)].flags &= quint16(~fBrAfter);
      x.flags |= fSpaceBefore;
    }
  }

  // The lines between breaks; lines of nothing but white space are dropped, and their markers go to the
  // next line.
  void splitLines() {
    const qint32 n = qint32(items_.size());
    Line cur;
    cur.first = -1;
    cur.flags = lfOrigStart;
    auto lineBreak = [&](const IndentOp &op, bool original, qint32 begin) {
      if (cur.first >= 0) {
        lines_.push_back(cur);
        cur = Line();
        cur.first = -1;
      }
      cur.op = cur.op.then(op);
      cur.flags = original ? lfOrigStart : 0;
      cur.begin = begin;
    };
    for (qint32 i = 0; i < n; ++i) {
      const Item &x = items_[size_t(i)];
      if (x.flags & fBrBefore) lineBreak((x.flags & fMinusBefore) ? kShallower : IndentOp(), false, i);
      if (x.kind == IK::Break) {
        if (!(x.flags & fRemoved)) lineBreak(IndentOp(), true, i + 1);
      } else if (x.kind != IK::Space && x.kind != IK::Lead) {
        if (cur.first < 0) {
          cur.first = i;
          if (x.kind == IK::Opaque) {
            if (x.sub == oLineComment || (x.sub == oBlockComment && (x.flags & fMultiLine))) cur.flags |= lfUnchanged;
            if (x.sub == oCommand) cur.flags |= lfStartsCommand;
          } else if (x.kind == IK::Symbol && x.ch == u')') {
            cur.flags |= lfStartsClose;
          }
        }
        cur.last = i;
        if (x.kind == IK::Opaque) {
          if (x.flags & fMultiLine) cur.flags |= lfMultiLine;
          if (x.sub == oCommand) cur.flags |= lfHasCommand;
        }
      }
      if (x.flags & fBrAfter) lineBreak((x.flags & fPlusAfter) ? kDeeper : IndentOp(), false, i + 1);
    }
    if (cur.first >= 0) lines_.push_back(cur);
    for (Line &l : lines_) l.flags |= lastFlags(l.last);
  }

  quint16 lastFlags(qint32 last) const {
    const Item &x = items_[size_t(last)];
    if (x.kind == IK::Symbol) {
      if (x.ch == u'(') return lfEndsOpen;
      if (x.ch == u',') return lfEndsJoiner;
    } else if (x.kind == IK::Word && (x.kw == kwAnd || x.kw == kwOr)) {
      // Only AND and OR in capitals join the next line.
      const QStringView w = view(x);
      if (w == u"AND" || w == u"OR") return lfEndsJoiner;
    } else if (x.kind == IK::Opaque && (x.sub == oLineComment || x.sub == oCommand)) {
      return lfEndsLineComment;
    }
    return 0;
  }

  // Appends white space between two tokens; with collapse, runs of two or more blanks and TABs become one
  // blank.
  void appendGap(bool collapse) {
    if (!collapse) {
      buf_ += gap_;
      return;
    }
    const qsizetype n = gap_.size();
    for (qsizetype i = 0; i < n;) {
      const char16_t c = gap_.at(i).unicode();
      if (c != u' ' && c != u'\t') {
        buf_ += QChar(c);
        ++i;
        continue;
      }
      qsizetype j = i + 1;
      while (j < n && (gap_.at(j) == u' ' || gap_.at(j) == u'\t')) ++j;
      buf_ += j - i >= 2 ? QChar(u' ') : QChar(c);
      i = j;
    }
  }

  void render(qint32 first, qint32 last, bool collapse) {
    bool spaceAfter = false;
    gap_.resize(0);
    for (qint32 k = first; k <= last; ++k) {
      const Item &x = items_[size_t(k)];
      if (x.kind == IK::Space || x.kind == IK::Lead || x.kind == IK::Break) {
        if (!(x.flags & fRemoved)) gap_ += view(x);
        continue;
      }
      if (k != first) {
        if (spaceAfter) gap_.prepend(u' ');
        if (x.flags & fSpaceBefore) gap_ += u' ';
        if (gap_.size() == 1) buf_ += gap_.at(0);
        else if (!gap_.isEmpty()) appendGap(collapse);
      }
      gap_.resize(0);
      buf_ += view(x);
      spaceAfter = x.flags & fSpaceAfter;
    }
  }

  bool fits(int tabs, qsizetype start) {
    if (!width_.Measures()) return true;
    scratch_.resize(0);
    scratch_.append(QString(tabs, u'\t'));
    scratch_.append(QStringView(buf_).mid(start));
    return width_.Fits(scratch_);
  }

  // Indentation, joins of lines that end with a comma, AND or OR, and of a group's "(" / middle / ")".
  void firstPass() {
    buf_.reserve(text_.size() + text_.size() / 8 + 16);
    int r = base_;
    size_t li = 0;
    while (li < lines_.size()) {
      const Line &l = lines_[li++];
      r = l.op.apply(r);
      const qsizetype start = buf_.size();
      if (l.flags & lfUnchanged) {
        if (l.flags & lfOrigStart) {
          for (qint32 k = l.begin; k < l.first; ++k)
            if (!(items_[size_t(k)].flags & fRemoved)) buf_ += view(items_[size_t(k)]);
        }
        render(l.first, l.last, false);
        out_.push_back(OutLine{start, buf_.size() - start, 0, l.flags});
        continue;
      }
      render(l.first, l.last, true);
      quint16 flags = l.flags;
      bool joinedBack = false;
      bool mayCloseGroup = true;  // a line that ends with a joiner it could not join stays as it is
      while (flags & lfEndsJoiner) {
        if ((flags & kNoJoin) || li >= lines_.size() || (lines_[li].flags & (kNoJoin | lfStartsCommand))) {
          mayCloseGroup = false;
          break;
        }
        const Line &next = lines_[li];
        const qsizetype mark = buf_.size();
        buf_ += u' ';
        render(next.first, next.last, true);
        if (!fits(r, start)) {
          buf_.truncate(mark);
          mayCloseGroup = false;
          break;
        }
        r = next.op.apply(r);
        flags = quint16((flags & ~kLastFlags) | (next.flags & kLastFlags));
        ++li;
      }
      if (mayCloseGroup && (flags & lfStartsClose) && !(flags & kNoJoin) && out_.size() >= 2) {
        OutLine &open = out_[out_.size() - 2];
        const OutLine &middle = out_.back();
        if ((open.flags & lfEndsOpen) && !(open.flags & kNoJoin) && !(middle.flags & (kNoJoin | lfEndsLineComment)) &&
            fits(open.tabs, open.start)) {
          open.len = buf_.size() - open.start;
          open.flags = quint16((open.flags & ~kLastFlags) | (flags & kLastFlags));
          out_.pop_back();
          joinedBack = true;
        }
      }
      if (!joinedBack) out_.push_back(OutLine{start, buf_.size() - start, r, flags});
    }
  }

  // The first blank-separated word of a line (with its indentation), or an empty view when no blank
  // follows it.
  static QStringView firstWord(QStringView line) {
    qsizetype i = 0;
    while (i < line.size() && IsRegexSpace(line[i].unicode())) ++i;
    qsizetype j = i;
    while (j < line.size() && !IsRegexSpace(line[j].unicode())) ++j;
    return j < line.size() ? line.mid(i, j - i) : QStringView();
  }

  int tabCount(const OutLine &l) const {
    int n = l.tabs;
    for (QChar c : QStringView(buf_).mid(l.start, l.len))
      if (c == u'\t') ++n;
    return n;
  }

  // Every line followed by CR LF; an empty line before a statement that starts at the same indentation.
  QString output() {
    qsizetype size = buf_.size();
    for (const OutLine &l : out_) size += l.tabs + 4;
    QString result;
    result.reserve(size);
    int tabsHere = out_.empty() ? 0 : tabCount(out_[0]);
    for (size_t k = 0; k < out_.size(); ++k) {
      const OutLine &l = out_[k];
      for (int t = 0; t < l.tabs; ++t) result += u'\t';
      result += QStringView(buf_).mid(l.start, l.len);
      if (k + 1 >= out_.size()) {
        // A string or comment left open by the end of the text keeps its text: no line break goes into it.
        if (!(items_.back().flags & fOpen)) result += u"\r\n";
        break;
      }
      result += u"\r\n";
      const OutLine &next = out_[k + 1];
      const int tabsNext = tabCount(next);
      if (!(l.flags & lfUnchanged) && tabsHere == tabsNext) {
        // The TABs before the next line's text are white space, which the first word skips anyway.
        const QStringView w = firstWord(QStringView(buf_).mid(next.start, next.len));
        if (!w.isEmpty() && StartsStatement(w)) result += u"\r\n";
      }
      tabsHere = tabsNext;
    }
    return result;
  }

  const QString &text_;
  const char16_t *s_;
  int base_;
  const TSqlFormatWidth &width_;
  SqlDialect dialect_;
  std::vector<Item> items_;
  std::vector<Line> lines_;
  std::vector<OutLine> out_;
  QString buf_;
  QString gap_;
  QString scratch_;
};

}  // namespace

QString FormatSQL(const QString &AText, int ABaseTabs, const TSqlFormatWidth &AWidth, const SqlDialect &ADialect) {
  // Offsets are kept in 32 bits; no editor holds a text of two thousand million characters.
  if (AText.size() >= INT_MAX / 2) return AText;
  return Formatter(AText, ABaseTabs, AWidth, ADialect).run();
}

int LeadingTabs(QStringView ALine) {
  int n = 0;
  while (n < ALine.size() && ALine[n] == u'\t') ++n;
  return n;
}

}  // namespace qrv
