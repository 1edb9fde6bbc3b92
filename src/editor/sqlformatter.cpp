#include "editor/sqlformatter.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <string>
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
  qsizetype length() const { return qsizetype(std::char_traits<char>::length(name)); }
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
  struct Entry {
    const char *name;
    qsizetype length;
    Kw kw;
  };
  std::vector<Entry> byLetter[26];
  KeywordIndex() {
    for (const KwName &k : kKeywords) byLetter[k.name[0] - 'A'].push_back(Entry{k.name, k.length(), k.kw});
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
  for (const KeywordIndex::Entry &k : index.byLetter[up[0] - 'A'])
    if (k.length == n && std::memcmp(k.name, up, size_t(n)) == 0) return k.kw;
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

// Tokens other than white space; the white space before a token belongs to it as its gap.
enum class IK : quint8 { Word, Number, Symbol, Opaque };
// What an opaque item is.
enum OpaqueSub : quint8 { oQuoted, oLineComment, oBlockComment, oCommand };

enum Flag : quint16 {
  fGap = 1,              // white space stands before the item
  fGapBreak = 2,         // ... with a line break in it
  fGapRemoved = 4,       // ... that is gone
  fBrBefore = 8,         // a line break goes before the item
  fBrAfter = 16,         // a line break goes after the item
  fPlusAfter = 32,       // the break after it deepens the indentation (BEGIN, an expanded "(")
  fMinusBefore = 64,     // the break before it makes the indentation shallower (END, an expanded ")")
  fSpaceBefore = 128,    // one blank before the item
  fSpaceAfter = 256,     // one blank after the item
  fMultiLine = 512,      // an opaque item with a line break inside
  fSmallAB = 1024,       // "(": a group of nothing but white space, or of one bare token
  fNewlineInMask = 2048, // "(": a handled group that still counts as holding a line break
  fOpen = 4096,          // a string or comment that the end of the text leaves open
  fUnit = 8192           // "(" that has its ")": lenOrClose holds the index of the ")"
};

// One token (or a merged run of tokens) of the text.
struct Item {
  qint32 start = 0;
  qint32 lenOrClose = 0;  // the length; for a "(" that has its ")" (fUnit), the index of the ")"
  quint16 flags = 0;
  IK kind = IK::Symbol;
  quint8 kw = kwNone;     // Word: the key word; Opaque: its OpaqueSub
  qint32 len() const { return (flags & fUnit) ? 1 : lenOrClose; }
  qint32 close() const { return (flags & fUnit) ? lenOrClose : -1; }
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
constexpr quint16 kLastFlags = lfEndsOpen | lfEndsJoiner | lfEndsLineComment;
constexpr quint16 kNoJoin = lfUnchanged | lfMultiLine | lfHasCommand;

struct Line {
  qint32 first = 0;  // first and last item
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
      : text_(text), s_(reinterpret_cast<const char16_t *>(text.utf16())), base_(std::max(0, baseTabs)),
        width_(width), dialect_(dialect) {}

  QString run() {
    lex();
    breakGroups();
    pullUpSemicolons();
    firstPass();
    return result_;
  }

 private:
  QStringView view(const Item &x) const { return QStringView(text_).mid(x.start, x.len()); }
  char16_t ch(const Item &x) const { return s_[x.start]; }
  bool isSymbol(const Item &x, char16_t c) const { return x.kind == IK::Symbol && s_[x.start] == c; }
  bool isUnit(qint32 i) const {
    const Item &x = items_[size_t(i)];
    return x.flags & fUnit;
  }
  bool isLineEnder(const Item &x) const {
    return x.kind == IK::Opaque && (x.kw == oLineComment || x.kw == oCommand);
  }
  qsizetype gapStart(qint32 i) const {
    if (i <= 0) return 0;
    const Item &p = items_[size_t(i - 1)];
    return qsizetype(p.start) + p.len();
  }

  bool hasLineBreak(qsizetype start, qsizetype len) const {
    for (qsizetype i = start; i < start + len; ++i)
      if (IsLineBreak(s_[i])) return true;
    return false;
  }

  // Tokens become items. "[...]" and "`...`" on one line are one opaque item even where the dialect does
  // not quote names with them: a key word in brackets is a name, and blanks inside are part of it.
  void lex() {
    items_.reserve(size_t(text_.size() / 4 + 16));
    SqlLexer lx(text_, dialect_);
    SqlToken t;
    qsizetype pendingOpen = -1;  // the item of an open "[" or "`"
    char16_t pendingClose = 0;
    quint16 gap = 0;             // the flags the white space just read gives the next item
    auto push = [&](IK kind, quint8 kw) {
      Item x;
      x.start = qint32(t.start);
      x.lenOrClose = qint32(t.length);
      x.kind = kind;
      x.kw = kw;
      x.flags = gap;
      gap = 0;
      // A line that starts with a comma, AND or OR is joined to the line before: " , " in place of the
      // white space. Never onto a line comment or a command line, which would swallow it.
      if ((x.flags & fGapBreak) && (kind == IK::Word ? (kw == kwAnd || kw == kwOr) : (kind == IK::Symbol && s_[t.start] == u',')) &&
          !(!items_.empty() && isLineEnder(items_.back())))
        x.flags = quint16((x.flags & ~fGapBreak) | fGapRemoved | fSpaceBefore | fSpaceAfter);
      if (kind == IK::Symbol && s_[t.start] == u';') semicolons_.push_back(qint32(items_.size()));
      items_.push_back(x);
    };
    while (lx.next(&t)) {
      switch (t.kind) {
        case SqlTokenKind::WhiteSpace:
          gap = fGap;
          if (hasLineBreak(t.start, t.length)) {
            gap |= fGapBreak;
            pendingOpen = -1;
          }
          break;
        case SqlTokenKind::Word:
          push(IK::Word, Classify(QStringView(text_).mid(t.start, t.length)));
          break;
        case SqlTokenKind::Number:
          push(IK::Number, 0);
          break;
        case SqlTokenKind::Symbol: {
          const char16_t c = s_[t.start];
          if (pendingOpen >= 0 && c == pendingClose) {
            Item &open = items_[size_t(pendingOpen)];
            open.kind = IK::Opaque;
            open.kw = oQuoted;
            open.lenOrClose = qint32(t.end() - open.start);
            items_.resize(size_t(pendingOpen + 1));
            pendingOpen = -1;
            gap = 0;
            break;
          }
          push(IK::Symbol, 0);
          if (pendingOpen < 0 && ((c == u'[' && !dialect_.brackets) || (c == u'`' && !dialect_.backticks))) {
            pendingOpen = qsizetype(items_.size()) - 1;
            pendingClose = c == u'[' ? u']' : u'`';
          }
          break;
        }
        case SqlTokenKind::LineComment:
          push(IK::Opaque, oLineComment);
          pendingOpen = -1;
          break;
        case SqlTokenKind::CommandLine:
          push(IK::Opaque, oCommand);
          pendingOpen = -1;
          break;
        case SqlTokenKind::BlockComment:
        case SqlTokenKind::String:
        case SqlTokenKind::QuotedName:
        case SqlTokenKind::DollarBody:
          push(IK::Opaque, t.kind == SqlTokenKind::BlockComment ? quint8(oBlockComment) : quint8(oQuoted));
          if (t.open) items_.back().flags |= fOpen;
          if (hasLineBreak(t.start, t.length)) {
            items_.back().flags |= fMultiLine;
            pendingOpen = -1;
          }
          break;
      }
    }
  }

  // The items of one level: every item between first and last, an inner group standing as its "(".
  void level(qint32 first, qint32 last, std::vector<qint32> &lv) const {
    lv.clear();
    for (qint32 k = first; k <= last;) {
      lv.push_back(k);
      k = isUnit(k) ? items_[size_t(k)].close() + 1 : k + 1;
    }
  }

  // Groups, innermost first (each ")" closes the latest open "("), then the text outside all groups.
  void breakGroups() {
    std::vector<qint32> open;
    std::vector<qint32> lv;
    const qint32 n = qint32(items_.size());
    codes_.reserve(size_t(n));
    lv.reserve(size_t(n));
    for (qint32 i = 0; i < n; ++i) {
      const Item &x = items_[size_t(i)];
      if (x.kind != IK::Symbol) continue;
      const char16_t c = ch(x);
      if (c == u'(') {
        open.push_back(i);
      } else if (c == u')' && !open.empty()) {
        const qint32 o = open.back();
        open.pop_back();
        Item &g = items_[size_t(o)];
        g.flags |= fUnit;
        g.lenOrClose = i;
        closeGroup(o, i, lv);
      }
    }
    applyRules(lv, codeTopLevel(lv));
  }

  bool isPairOfNumbers(const std::vector<qint32> &lv) const {
    if (lv.size() != 3 || !isSymbol(items_[size_t(lv[1])], u',')) return false;
    for (qint32 i : {lv[0], lv[2]}) {
      const Item &x = items_[size_t(i)];
      if (x.kind != IK::Number) return false;
      for (QChar c : view(x))
        if (c < u'0' || c > u'9') return false;
    }
    return true;
  }

  void closeGroup(qint32 o, qint32 c, std::vector<qint32> &lv) {
    level(o + 1, c - 1, lv);
    const quint16 closeFlags = items_[size_t(c)].flags;
    bool oneToken = !lv.empty() && !(closeFlags & fGap);
    bool newline = (closeFlags & fGapBreak) != 0;
    for (qint32 idx : lv) {
      const Item &x = items_[size_t(idx)];
      if (x.flags & fGap) oneToken = false;
      if (x.flags & fGapBreak) newline = true;
      if (isUnit(idx)) {
        if (!(x.flags & fSmallAB) || (x.flags & fNewlineInMask)) oneToken = false;
        if (x.flags & fNewlineInMask) newline = true;
      } else if (x.kind == IK::Opaque) {
        if (x.flags & fMultiLine) {
          newline = true;
          oneToken = false;
        }
      } else if (x.kind == IK::Symbol) {
        switch (ch(x)) {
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
    const bool empty = lv.empty();
    if (empty || oneToken || isPairOfNumbers(lv)) {
      g.flags |= ((empty || oneToken) ? fSmallAB : 0) | (newline ? fNewlineInMask : 0);
      return;
    }
    if (applyRules(lv, codeLevel(lv)) > 0) {
      g.flags |= fBrAfter | fPlusAfter;
      items_[size_t(c)].flags |= fBrBefore | fMinusBefore;
    } else if (newline) {
      g.flags |= fNewlineInMask;
    }
  }

  // What each item of a level is to the rules, one byte each, so that the ten passes read a small array
  // in order: its key word (while no rule has taken it) or one of the codes below, with two bits for the
  // white space before it.
  enum Code : quint8 {
    cOther = 0,
    cComma = 40,
    cNewline = 43,     // a token, or a handled group, that holds a line break the rules cannot pass
    cMask = 0x3F,
    cGap = 0x40,       // white space before it
    cGapBreak = 0x80,  // ... with a line break
  };

  quint8 codeOf(const Item &x, quint64 *present) const {
    quint8 c = cOther;
    if (x.kind == IK::Word) c = x.kw;
    else if (x.flags & fUnit) c = (x.flags & fNewlineInMask) ? cNewline : cOther;
    else if (x.kind == IK::Symbol && ch(x) == u',') c = cComma;
    else if (x.kind == IK::Opaque && (x.flags & fMultiLine)) c = cNewline;
    *present |= quint64(1) << c;
    if (x.flags & fGap) c |= cGap;
    if (x.flags & fGapBreak) c |= cGapBreak;
    return c;
  }

  quint64 codeLevel(const std::vector<qint32> &lv) {
    codes_.resize(lv.size());
    quint64 present = 0;
    for (size_t p = 0; p < lv.size(); ++p) codes_[p] = codeOf(items_[size_t(lv[p])], &present);
    return present;
  }

  // The level outside all groups, its items and their codes in one go.
  quint64 codeTopLevel(std::vector<qint32> &lv) {
    const qint32 n = qint32(items_.size());
    lv.clear();
    codes_.clear();
    quint64 present = 0;
    for (qint32 k = 0; k < n;) {
      const Item &x = items_[size_t(k)];
      lv.push_back(k);
      codes_.push_back(codeOf(x, &present));
      k = (x.flags & fUnit) ? x.close() + 1 : k + 1;
    }
    return present;
  }

  quint8 code(qsizetype p) const { return codes_[size_t(p)] & cMask; }
  bool gapBefore(qsizetype p) const { return codes_[size_t(p)] & cGap; }

  // A word, white space, then one of two words: the position of the second, or -1.
  qsizetype followedBy(qsizetype p, quint8 a, quint8 b = kwNone) const {
    const qsizetype q = p + 1;
    if (q >= qsizetype(codes_.size()) || !gapBefore(q)) return -1;
    const quint8 c = code(q);
    return c == a || (b != kwNone && c == b) ? q : -1;
  }

  // One match of a rule over positions p..q: taken (no later rule sees it), with the breaks and markers
  // around it.
  void hit(const std::vector<qint32> &lv, qsizetype p, qsizetype q, quint16 before, quint16 after) {
    for (qsizetype k = p; k <= q; ++k) codes_[size_t(k)] &= quint8(~cMask);
    items_[size_t(lv[size_t(p)])].flags |= before;
    items_[size_t(lv[size_t(q)])].flags |= after;
  }

  static constexpr quint64 bit(quint8 c) { return quint64(1) << c; }

  // The ten break rules over one level, in order; each takes what it matched. Returns the number of
  // matches (each inserts at least one line break).
  //
  // Rules 1 to 6 and 8 to 10 each start at words no other rule starts at, and look ahead only at the next
  // word, so each group of them runs as one pass; the only words two rules want (BEGIN of rules 6 and 9)
  // are tried in the order of the rules. Rule 7 needs the breaks of rules 1 to 6 and keeps its matches
  // from rules 8 to 10, so it runs between the two passes. A pass the level has no word for is skipped.
  int applyRules(const std::vector<qint32> &lv, quint64 present) {
    const qsizetype n = qsizetype(codes_.size());
    int hits = 0;
    constexpr quint16 kBefore = fBrBefore, kAfter = fBrAfter;
    constexpr quint64 kRule2 = bit(kwFrom) | bit(kwHaving) | bit(kwUse) | bit(kwValues) | bit(kwAlter) |
                               bit(kwDeclare) | bit(kwInsert) | bit(kwIf);
    constexpr quint64 kPrefix = bit(kwLeft) | bit(kwRight) | bit(kwFull) | bit(kwInner) | bit(kwOuter) | bit(kwCross);
    constexpr quint64 kFirstPass = bit(kwSelect) | bit(kwWhere) | bit(kwGroup) | kRule2 | bit(kwOrder) | bit(kwJoin) |
                                   bit(cComma) | bit(kwAnd) | bit(kwOr) | bit(kwGo) | bit(kwBegin) | bit(kwCommit) |
                                   bit(kwRollback);
    if (present & kFirstPass) {
      for (qsizetype p = 0; p < n; ++p) {
        const quint8 c = code(p);
        if (!(kFirstPass & bit(c))) continue;
        qsizetype q = -1;
        quint16 before = 0, after = 0;
        qsizetype from = p;
        switch (c) {
          case kwSelect:  // 1. SELECT, WHERE, GROUP BY: a break before and after.
          case kwWhere:
            q = p;
            before = kBefore;
            after = kAfter;
            break;
          case kwGroup:
            q = followedBy(p, kwBy);
            before = kBefore;
            after = kAfter;
            break;
          case kwOrder:  // 2. FROM, HAVING, ORDER BY, USE, VALUES, ALTER, DECLARE, INSERT, IF: a break before.
            q = followedBy(p, kwBy);
            before = kBefore;
            break;
          case kwJoin:  // 3. [LEFT|RIGHT|FULL|INNER|OUTER|CROSS ...] JOIN: a break before.
            while (from > 0 && gapBefore(from) && (kPrefix & bit(code(from - 1)))) --from;
            q = p;
            before = kBefore;
            break;
          case cComma:  // 4. ",": a break after.
          case kwAnd:   // 5. AND, OR: a break after.
          case kwOr:
            q = p;
            after = kAfter;
            break;
          case kwGo:  // 6. GO, BEGIN/COMMIT/ROLLBACK TRANSACTION: a break before and after.
            q = p;
            before = kBefore;
            after = kAfter;
            break;
          case kwBegin:
          case kwCommit:
          case kwRollback:
            q = followedBy(p, kwTransaction);
            before = kBefore;
            after = kAfter;
            break;
          default:  // the rest of rule 2
            q = p;
            before = kBefore;
            break;
        }
        if (q < 0) continue;
        hit(lv, from, q, before, after);
        ++hits;
        p = q;
      }
    }
    // 7. SET ... ON|OFF on one line: a break before and after.
    if (present & bit(kwSet)) {
      for (qsizetype p = 0; p < n; ++p) {
        if (code(p) != kwSet) continue;
        qsizetype found = -1, resume = n;
        for (qsizetype q = p + 1; q < n; ++q) {
          const quint8 c = code(q);
          const qint32 i = lv[size_t(q)];
          const quint16 flags = items_[size_t(i)].flags;
          const bool unit = flags & fUnit;
          if ((codes_[size_t(q)] & cGapBreak) || (!unit && (flags & fBrBefore))) {
            resume = q;
            break;
          }
          if (c == kwOn || c == kwOff) {
            found = q;
            break;
          }
          if (c == cNewline) {
            resume = q;
            break;
          }
          if (!unit && (flags & fBrAfter)) {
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
    }
    constexpr quint64 kLastPass = bit(kwUnion) | bit(kwBegin) | bit(kwEnd);
    if (present & kLastPass) {
      for (qsizetype p = 0; p < n; ++p) {
        const quint8 c = code(p);
        if (!(kLastPass & bit(c))) continue;
        qsizetype q = p;
        if (c == kwUnion) {
          // 8. UNION [ALL]: a break before and after.
          for (qsizetype r; (r = followedBy(q, kwAll)) >= 0;) q = r;
          hit(lv, p, q, kBefore, kAfter);
        } else {
          // 9. BEGIN [TRY|CATCH]: a break before; after it a break into a deeper level.
          // 10. END [TRY|CATCH]: a break back to the outer level before; a break after.
          const qsizetype r = followedBy(p, kwTry, kwCatch);
          if (r >= 0) q = r;
          if (c == kwBegin) hit(lv, p, q, kBefore, fBrAfter | fPlusAfter);
          else hit(lv, p, q, fBrBefore | fMinusBefore, kAfter);
        }
        ++hits;
        p = q;
      }
    }
    return hits;
  }

  // A semicolon that starts a line goes to the end of the line before, as " ;". Not into a line comment
  // or a command line; and not past an indentation marker, which keeps it on the marker's line.
  void pullUpSemicolons() {
    for (qint32 i : semicolons_) {
      // A ";" that went into a bracketed name left its index to another item.
      if (i == 0 || i >= qint32(items_.size()) || !isSymbol(items_[size_t(i)], u';')) continue;
      Item &x = items_[size_t(i)];
      Item &prev = items_[size_t(i - 1)];
      if (!(x.flags & fGapBreak) && !(prev.flags & fBrAfter)) continue;
      if (isLineEnder(prev)) continue;
      x.flags = quint16((x.flags & ~fGapBreak) | fGapRemoved | fSpaceBefore);
      if ((prev.flags & fBrAfter) && !(prev.flags & fPlusAfter)) prev.flags &= quint16(~fBrAfter);
    }
  }

  // The lines between breaks, read one at a time; lines of nothing but white space are dropped, and their
  // markers go to the next line.
  bool readLine(Line *l) {
    const qint32 n = qint32(items_.size());
    if (next_ >= n) return false;
    l->first = -1;
    l->op = carry_;
    quint16 start = carryStart_;
    carry_ = IndentOp();
    carryStart_ = 0;
    while (next_ < n) {
      const Item &x = items_[size_t(next_)];
      if (l->first >= 0 && (x.flags & (fGapBreak | fBrBefore))) break;  // a line break before x
      if (l->first < 0) {
        if (x.flags & fGapBreak) start = lfOrigStart;
        if (x.flags & fBrBefore) {
          if (x.flags & fMinusBefore) l->op = l->op.then(kShallower);
          start = 0;
        }
        l->first = next_;
        l->flags = start;
        if (x.kind == IK::Opaque) {
          if (x.kw == oLineComment || (x.kw == oBlockComment && (x.flags & fMultiLine))) l->flags |= lfUnchanged;
          if (x.kw == oCommand) l->flags |= lfStartsCommand;
        } else if (isSymbol(x, u')')) {
          l->flags |= lfStartsClose;
        }
      }
      l->last = next_++;
      if (x.kind == IK::Opaque) {
        if (x.flags & fMultiLine) l->flags |= lfMultiLine;
        if (x.kw == oCommand) l->flags |= lfHasCommand;
      }
      if (x.flags & fBrAfter) {
        if (x.flags & fPlusAfter) carry_ = kDeeper;
        break;
      }
    }
    l->flags |= lastFlags(l->last);
    return true;
  }

  // The next line without taking it; null at the end.
  const Line *peekLine() {
    if (!peeked_) peeked_ = readLine(&peek_) ? 1 : -1;
    return peeked_ > 0 ? &peek_ : nullptr;
  }
  bool takeLine(Line *l) {
    if (peekLine() == nullptr) return false;
    *l = peek_;
    peeked_ = 0;
    return true;
  }

  quint16 lastFlags(qint32 last) const {
    const Item &x = items_[size_t(last)];
    if (x.kind == IK::Symbol) {
      const char16_t c = ch(x);
      if (c == u'(') return lfEndsOpen;
      if (c == u',') return lfEndsJoiner;
    } else if (x.kind == IK::Word && (x.kw == kwAnd || x.kw == kwOr)) {
      // Only AND and OR in capitals join the next line.
      const QStringView w = view(x);
      if (w == u"AND" || w == u"OR") return lfEndsJoiner;
    } else if (isLineEnder(x)) {
      return lfEndsLineComment;
    }
    return 0;
  }

  // Appends the white space before item k (none when it is gone), with the blanks that go around it; with
  // collapse, runs of two or more blanks and TABs become one blank.
  void appendGap(qint32 k, bool collapse) {
    const Item &x = items_[size_t(k)];
    const bool before = items_[size_t(k - 1)].flags & fSpaceAfter, after = x.flags & fSpaceBefore;
    QStringView gap;
    if ((x.flags & fGap) && !(x.flags & fGapRemoved)) {
      const qsizetype from = gapStart(k);
      gap = QStringView(text_).mid(from, x.start - from);
    }
    if (!before && !after) {
      if (gap.size() == 1) {
        buf_ += gap[0];
        return;
      }
      if (!collapse) {
        buf_ += gap;
        return;
      }
    }
    gap_.resize(0);
    if (before) gap_ += u' ';
    gap_ += gap;
    if (after) gap_ += u' ';
    if (!collapse) {
      buf_ += gap_;
      return;
    }
    const qsizetype n = gap_.size();
    for (qsizetype i = 0; i < n;) {
      const QChar c = gap_.at(i);
      if (c != u' ' && c != u'\t') {
        buf_ += c;
        ++i;
        continue;
      }
      qsizetype j = i + 1;
      while (j < n && (gap_.at(j) == u' ' || gap_.at(j) == u'\t')) ++j;
      buf_ += j - i >= 2 ? QChar(u' ') : c;
      i = j;
    }
  }

  void render(qint32 first, qint32 last, bool collapse) {
    buf_ += view(items_[size_t(first)]);
    for (qint32 k = first + 1; k <= last; ++k) {
      appendGap(k, collapse);
      buf_ += view(items_[size_t(k)]);
    }
  }

  static void appendTabs(QString &s, int n) {
    static const QString kTabs(64, u'\t');
    for (; n > 64; n -= 64) s += kTabs;
    if (n > 0) s += QStringView(kTabs).left(n);
  }

  bool fits(int tabs, qsizetype start) {
    if (!width_.Measures()) return true;
    scratch_.resize(0);
    appendTabs(scratch_, tabs);
    scratch_.append(QStringView(buf_).mid(start));
    return width_.Fits(scratch_);
  }

  // Indentation, joins of lines that end with a comma, AND or OR, and of a group's "(" / middle / ")".
  // Lines wait in the line buffer until no join can reach them any more, then go to the result.
  void firstPass() {
    result_.reserve(text_.size() + text_.size() / 8 + 16);
    int r = base_;
    Line l;
    while (takeLine(&l)) {
      if (out_.size() >= 64) flush(2);
      r = l.op.apply(r);
      const qsizetype start = buf_.size();
      if (l.flags & lfUnchanged) {
        // Its own indentation, when it begins where the text had a line break.
        if (l.flags & lfOrigStart) {
          const Item &x = items_[size_t(l.first)];
          qsizetype from = x.start;
          const qsizetype gapFrom = gapStart(l.first);
          while (from > gapFrom && !IsLineBreak(s_[from - 1])) --from;
          buf_ += QStringView(text_).mid(from, x.start - from);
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
        const Line *next = peekLine();
        if ((flags & kNoJoin) || !next || (next->flags & (kNoJoin | lfStartsCommand))) {
          mayCloseGroup = false;
          break;
        }
        const qsizetype mark = buf_.size();
        buf_ += u' ';
        render(next->first, next->last, true);
        if (!fits(r, start)) {
          buf_.truncate(mark);
          mayCloseGroup = false;
          break;
        }
        r = next->op.apply(r);
        flags = quint16((flags & ~kLastFlags) | (next->flags & kLastFlags));
        takeLine(&l);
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
    flush(0);
  }

  // The first blank-separated word of a line, or an empty view when no blank follows it.
  static QStringView firstWord(QStringView line) {
    qsizetype i = 0;
    while (i < line.size() && IsRegexSpace(line[i].unicode())) ++i;
    qsizetype j = i;
    while (j < line.size() && !IsRegexSpace(line[j].unicode())) ++j;
    return j < line.size() ? line.mid(i, j - i) : QStringView();
  }

  QStringView textOf(const OutLine &l) const { return QStringView(buf_).mid(l.start, l.len); }

  // The depth a line starts at: its indentation and the TABs that begin its text.
  int indentOf(const OutLine &l) const {
    const QStringView t = textOf(l);
    qsizetype i = 0;
    while (i < t.size() && t[i] == u'\t') ++i;
    return l.tabs + int(i);
  }

  // Writes every waiting line but the last AKeep ones (whose starts a join may still take away) to the
  // result, each followed by CR LF, and an empty line before a statement that starts at the same depth.
  void flush(size_t AKeep) {
    if (out_.size() <= AKeep) return;
    const size_t count = out_.size() - AKeep;
    for (size_t k = 0; k < count; ++k) {
      const OutLine &l = out_[k];
      appendTabs(result_, l.tabs);
      result_ += textOf(l);
      if (k + 1 >= out_.size()) {
        // A string or comment left open by the end of the text keeps its text: no line break goes into it.
        if (!(items_.back().flags & fOpen)) result_ += u"\r\n";
        break;
      }
      result_ += u"\r\n";
      const OutLine &next = out_[k + 1];
      if (!(l.flags & lfUnchanged) && indentOf(l) == indentOf(next)) {
        const QStringView w = firstWord(textOf(next));
        if (!w.isEmpty() && StartsStatement(w)) result_ += u"\r\n";
      }
    }
    out_.erase(out_.begin(), out_.begin() + qsizetype(count));
    const qsizetype cut = out_.empty() ? buf_.size() : out_.front().start;
    buf_.remove(0, cut);
    for (OutLine &l : out_) l.start -= cut;
  }

  const QString &text_;
  const char16_t *s_;
  int base_;
  const TSqlFormatWidth &width_;
  SqlDialect dialect_;
  std::vector<Item> items_;
  std::vector<OutLine> out_;
  QString result_;
  qint32 next_ = 0;                  // the line reader: the next item
  IndentOp carry_;                   // the marker of the break after the last line read
  quint16 carryStart_ = lfOrigStart; // the next line begins where the text had a line break
  Line peek_;
  int peeked_ = 0;                   // 1: peek_ holds the next line; -1: there is none
  std::vector<quint8> codes_;
  std::vector<qint32> semicolons_;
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
