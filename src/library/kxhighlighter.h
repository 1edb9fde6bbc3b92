#pragma once
// TKxHighlighter: the lexer state at the end of every line of a document, kept incrementally and lazily.
// A change marks the lines it touched; their states are worked out again only when a line at or below them
// is asked for, from the first marked line on until a line ends in the same state as before (the lines
// after it are then still right) or the asked-for line is passed (the rest waits for the next request).
// So a keystroke costs the lexing of a few lines, and typing "/*" at the top of a long text costs the
// lines on screen, not the text below them.
//
// The document keeps the states: each line's end state is interned and stored as the line's user state
// (no memory per line beyond the document's own). Document side only: no colours, no painting.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTextBlock>
#include <unordered_map>
#include <vector>

#include "util/sqllexer.h"

class QTextDocument;

namespace qrv {

class TKxHighlighter : public QObject {
  Q_OBJECT
 public:
  explicit TKxHighlighter(QTextDocument *ADocument, QObject *AParent = nullptr);

  QTextDocument *Document() const { return FDocument; }
  // Follows another document, whose lines carry no states yet (a new document): all are lexed anew.
  void SetDocument(QTextDocument *ADocument);

  // Lexing on or off, and the dialect lexed with. Either change forgets every state.
  bool Active() const { return FActive; }
  void SetActive(bool AValue);
  const SqlDialect &Dialect() const { return FDialect; }
  void SetDialect(const SqlDialect &ADialect);

  // Makes the end states of every line up to ALine right.
  void EnsureStates(int ALine);
  // The state at the start of a line (the end state of the line before), after making it right. Its id
  // is the same for equal states.
  SqlLexState StartState(const QTextBlock &ABlock);
  int StartStateId(const QTextBlock &ABlock);
  const SqlLexState &StateOf(int AId) const { return FStates[size_t(AId)]; }

  // The first line whose end state is not known to be right; the line count when all are.
  int PendingFrom() const;
  // Lines lexed since the highlighter was made (a measure of the work done, for tests and benchmarks).
  qint64 LexedLines() const { return FLexed; }

 private slots:
  void contentsChange(int AFrom, int ARemoved, int AAdded);

 private:
  struct StateHash {
    size_t operator()(const SqlLexState &s) const;
  };
  int intern(const SqlLexState &AState);
  void forgetAll();
  void addBreak(int ALine);

  QPointer<QTextDocument> FDocument;
  bool FActive = true;
  SqlDialect FDialect = SqlDialect::generic();
  std::vector<SqlLexState> FStates;  // id -> state; 0 is the state between tokens
  std::unordered_map<SqlLexState, int, StateHash> FIds;
  QList<int> FBreaks;  // sorted lines where lexing must resume
  int FBlockCount = 0;
  qint64 FLexed = 0;
};

}  // namespace qrv
