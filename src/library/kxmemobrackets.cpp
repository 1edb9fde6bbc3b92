/*
 * Finds the round-bracket pair for a caret by scanning the document's text blocks one character at
 * a time while counting nesting depth. MatchBrackets picks the side from the character at or
 * before the caret, and the two helpers walk forward or backward across lines until the depth
 * count finds the partner.
 */
#include "library/kxmemobrackets.h"

#include <QTextBlock>
#include <QTextDocument>

namespace qrv {

namespace {

TTokenSelectPos Token(int ALine, int APos) { return TTokenSelectPos{TCaretPosition{ALine, APos}, 1}; }

// The ")" that closes a "(" standing just before (ALine, AFrom); none gives Line -1.
TCaretPosition FindClose(const QTextDocument *ADoc, int ALine, int AFrom) {
  // Depth counts each "(" met since the start that is still open, and a ")" at depth 0 is the
  // partner. For "a(b(c)d)" searched from column 2, the ")" at 5 closes the inner "(" and the one
  // at 7 is returned.
  int depth = 0;
  for (QTextBlock b = ADoc->findBlockByNumber(ALine); b.isValid(); b = b.next(), AFrom = 0) {
    const QString t = b.text();
    const QChar *p = t.constData();
    for (qsizetype i = AFrom; i < t.size(); ++i) {
      if (p[i] == u'(') {
        ++depth;
      } else if (p[i] == u')') {
        if (depth == 0) return TCaretPosition{b.blockNumber(), int(i)};
        --depth;
      }
    }
  }
  return TCaretPosition{-1, -1};
}

// The "(" that a ")" standing at (ALine, ABefore) closes, searched from column ABefore - 1 backwards.
TCaretPosition FindOpen(const QTextDocument *ADoc, int ALine, int ABefore) {
  int depth = 0;
  // ABefore becomes -1 after the first line, so every earlier line is scanned from its end.
  for (QTextBlock b = ADoc->findBlockByNumber(ALine); b.isValid(); b = b.previous(), ABefore = -1) {
    const QString t = b.text();
    const QChar *p = t.constData();
    for (qsizetype i = (ABefore < 0 ? t.size() : ABefore) - 1; i >= 0; --i) {
      if (p[i] == u')') {
        ++depth;
      } else if (p[i] == u'(') {
        if (depth == 0) return TCaretPosition{b.blockNumber(), int(i)};
        --depth;
      }
    }
  }
  return TCaretPosition{-1, -1};
}

}  // namespace

TBracketPair MatchBrackets(const QTextDocument *ADocument, const TCaretPosition &AQ) {
  TBracketPair none;
  if (!ADocument || AQ.Line < 0 || AQ.Pos < 0) return none;
  const QTextBlock block = ADocument->findBlockByNumber(AQ.Line);
  if (!block.isValid()) return none;
  const QString line = block.text();
  // The "(" case is tested first, so a caret between ")(" marks the pair of the "(".
  if (AQ.Pos < line.size() && line.at(AQ.Pos) == u'(') {
    TBracketPair r;
    r.Open = Token(AQ.Line, AQ.Pos);
    const TCaretPosition c = FindClose(ADocument, AQ.Line, AQ.Pos + 1);
    r.Close = c.Line >= 0 ? Token(c.Line, c.Pos) : r.Open;
    return r;
  }
  if (AQ.Pos > 0 && AQ.Pos <= line.size() && line.at(AQ.Pos - 1) == u')') {
    TBracketPair r;
    r.Close = Token(AQ.Line, AQ.Pos - 1);
    const TCaretPosition o = FindOpen(ADocument, AQ.Line, AQ.Pos - 1);
    r.Open = o.Line >= 0 ? Token(o.Line, o.Pos) : r.Close;
    return r;
  }
  return none;
}

}  // namespace qrv
