/*
 * Keeps the lexer state at the end of each document line as that block's user state, with -1
 * meaning unknown. States are interned: FStates maps ids to states, FIds maps states back, and id
 * 0 is the default state. contentsChange moves the sorted resume marks in FBreaks and resets the
 * touched lines. EnsureStates, which StartStateId calls first, lexes from the first mark onward.
 */
#include "library/kxhighlighter.h"

#include <QTextDocument>
#include <algorithm>

namespace qrv {

size_t TKxHighlighter::StateHash::operator()(const SqlLexState &s) const {
  // Packs the small fields into separate bit ranges: in from bit 0, escapes at 4, alternative at
  // 5, hint at 6, quote from 8 and depth from 24. The tag's hash is then mixed in. Equal states
  // always hash equal; collisions fall back to the map's equality test.
  size_t h = size_t(s.in) | size_t(s.escapes) << 4 | size_t(s.alternative) << 5 | size_t(s.hint) << 6 |
             size_t(s.quote) << 8 | size_t(s.depth) << 24;
  return h ^ (qHash(s.tag) * 0x9E3779B97F4A7C15ull);
}

TKxHighlighter::TKxHighlighter(QTextDocument *ADocument, QObject *AParent) : QObject(AParent), FDocument(ADocument) {
  // Id 0 is reserved for the default state, so the fallbacks below that return 0 always name a
  // real entry.
  FStates.push_back(SqlLexState());
  FIds.emplace(SqlLexState(), 0);
  // A document reports its changes only once it has a layout.
  ADocument->documentLayout();
  FBlockCount = ADocument->blockCount();
  forgetAll();
  connect(ADocument, &QTextDocument::contentsChange, this, &TKxHighlighter::contentsChange);
}

void TKxHighlighter::SetDocument(QTextDocument *ADocument) {
  if (!ADocument || ADocument == FDocument) return;
  if (FDocument) disconnect(FDocument, nullptr, this, nullptr);
  FDocument = ADocument;
  ADocument->documentLayout();
  FBlockCount = ADocument->blockCount();
  // A line without a state says so (-1) already: nothing to forget line by line.
  FBreaks = {0};
  connect(ADocument, &QTextDocument::contentsChange, this, &TKxHighlighter::contentsChange);
}

void TKxHighlighter::SetActive(bool AValue) {
  if (FActive == AValue) return;
  FActive = AValue;
  forgetAll();
}

void TKxHighlighter::SetDialect(const SqlDialect &ADialect) {
  if (FDialect == ADialect) return;
  FDialect = ADialect;
  forgetAll();
}

void TKxHighlighter::forgetAll() {
  FBreaks.clear();
  if (!FDocument) return;
  // Setting -1 on every line makes each old==id test in EnsureStates fail, so no line is trusted.
  for (QTextBlock b = FDocument->firstBlock(); b.isValid(); b = b.next()) b.setUserState(-1);
  FBreaks.append(0);
}

int TKxHighlighter::intern(const SqlLexState &AState) {
  // Skips the hash lookup for the most common case, a line that ends between tokens.
  if (AState.in == SqlLexState::In::Code && AState == FStates[0]) return 0;
  const auto it = FIds.find(AState);
  if (it != FIds.end()) return it->second;
  const int id = int(FStates.size());
  FStates.push_back(AState);
  FIds.emplace(AState, id);
  return id;
}

void TKxHighlighter::addBreak(int ALine) {
  // Keeps FBreaks sorted and free of duplicates: {0,5} plus 3 gives {0,3,5}, and adding 5 again
  // leaves it unchanged.
  const auto it = std::lower_bound(FBreaks.begin(), FBreaks.end(), ALine);
  if (it == FBreaks.end() || *it != ALine) FBreaks.insert(it, ALine);
}

int TKxHighlighter::PendingFrom() const {
  const int count = FDocument ? FDocument->blockCount() : 0;
  // When lexing is off, nothing is pending, so this returns the line count.
  if (!FActive || FBreaks.isEmpty()) return count;
  return std::min(FBreaks.first(), count);
}

void TKxHighlighter::EnsureStates(int ALine) {
  if (!FActive || !FDocument) return;
  ALine = std::min(ALine, FDocument->blockCount() - 1);
  while (!FBreaks.isEmpty() && FBreaks.first() <= ALine) {
    int n = FBreaks.first();
    QTextBlock b = FDocument->findBlockByNumber(n);
    if (!b.isValid()) {
      FBreaks.clear();
      break;
    }
    // A previous line with -1 or an unknown id starts from the default state.
    const int prev = n == 0 ? 0 : b.previous().userState();
    SqlLexState st = prev >= 0 && size_t(prev) < FStates.size() ? FStates[size_t(prev)] : SqlLexState();
    for (;;) {
      const QString text = b.text();
      const int id = intern(LexSql(text, FDialect, st));
      ++FLexed;
      const int old = b.userState();
      b.setUserState(id);
      while (!FBreaks.isEmpty() && FBreaks.first() <= n) FBreaks.removeFirst();
      // The same end state as before: the lines after this one were lexed from it and are still right,
      // up to the next line a change touched.
      if (old == id) break;
      const QTextBlock next = b.next();
      if (!next.isValid()) break;
      if (n >= ALine) {
        addBreak(n + 1);
        break;
      }
      st = FStates[size_t(id)];
      b = next;
      ++n;
    }
  }
}

int TKxHighlighter::StartStateId(const QTextBlock &ABlock) {
  if (!FActive || !ABlock.isValid()) return 0;
  const int n = ABlock.blockNumber();
  if (n == 0) return 0;
  EnsureStates(n - 1);
  const int id = ABlock.previous().userState();
  // Returns 0 for a previous line whose state is still -1.
  return id >= 0 && size_t(id) < FStates.size() ? id : 0;
}

SqlLexState TKxHighlighter::StartState(const QTextBlock &ABlock) { return FStates[size_t(StartStateId(ABlock))]; }

void TKxHighlighter::contentsChange(int AFrom, int ARemoved, int AAdded) {
  Q_UNUSED(ARemoved);
  if (!FDocument) return;
  const int count = FDocument->blockCount();
  // The count is kept current even while inactive, so the next delta counts only this change.
  const int delta = count - FBlockCount;
  FBlockCount = count;
  if (!FActive) return;
  QTextBlock first = FDocument->findBlock(AFrom);
  if (!first.isValid()) first = FDocument->lastBlock();
  // A change that reaches the end of the text gives no block at AFrom + AAdded; the last line
  // stands in for it.
  QTextBlock last = FDocument->findBlock(AFrom + AAdded);
  if (!last.isValid()) last = FDocument->lastBlock();
  const int sb = first.blockNumber();
  const int eb = std::max(sb, last.blockNumber());
  // Lines sb to eb replaced the old lines sb to eb - delta; later marks move with their lines.
  const int oldEnd = eb - delta;
  QList<int> moved;
  moved.reserve(FBreaks.size() + 1);
  for (int br : std::as_const(FBreaks)) {
    if (br < sb) moved.append(br);
    else if (br > oldEnd) moved.append(br + delta);
  }
  FBreaks = moved;
  addBreak(sb);
  // Their old end states are no measure of the new text.
  for (QTextBlock b = first; b.isValid(); b = b.next()) {
    // Since intern never returns -1, EnsureStates cannot stop at a touched line just because its
    // new state happens to equal the old one.
    b.setUserState(-1);
    if (b == last) break;
  }
}

}  // namespace qrv
