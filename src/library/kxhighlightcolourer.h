#pragma once
// TKxLineColourer: the colours of one line of an editor, worked out from the line's text, the lexer state
// at its start and the colouring rules. Strings and comments come from the SQL lexer of the rules' dialect
// (the one scanner the script splitter uses too), key words and functions from the word scan, then the
// special rules. Pure: no document, no widget; the editor applies the result to a line's layout.
#include <QList>
#include <QPen>
#include <QTextLayout>
#include <vector>

#include "library/kxhighlightoptions.h"
#include "util/regex.h"
#include "util/sqllexer.h"

namespace qrv {

// A run of a line to outline: its first rectangle gets the pen's outline.
struct TKxOutline {
  int Start = 0;
  int Length = 0;
  QPen Pen;
};

struct TKxLineColours {
  QList<QTextLayout::FormatRange> Formats;  // ordered, not overlapping
  QList<TKxOutline> Outlines;
};

class TKxLineColourer {
 public:
  // Kinds of colour a character can take; special rule i is SpecialBase + i.
  enum Kind : quint16 { None = 0, Comment, String, KeyWord, Function, SpecialBase };

  // Takes the rules as they stand now. ASyntax colours strings, comments, key words and functions;
  // special rules apply either way.
  void Prepare(const TKxHighlightOptions &AOptions, const QList<TSpecialHL> &ASpecial, bool ASyntax);

  // Whether the line states of the text matter: strings and comments are coloured.
  bool LexesTokens() const { return FSyntax && FTokens; }
  const SqlDialect &Dialect() const { return FDialect; }

  // The kind of every character of the line (ALine.size() entries).
  std::vector<quint16> Kinds(QStringView ALine, const SqlLexState &AStart, QList<TKxOutline> *AOutlines = nullptr) const;
  TKxLineColours Colour(QStringView ALine, const SqlLexState &AStart) const;
  // The format of a kind.
  QTextCharFormat Format(quint16 AKind) const;

 private:
  struct Rule {
    Regex Re;
    QTextCharFormat Format;
    QPen Pen;
    bool Outline = false;
  };
  bool FSyntax = false;
  bool FTokens = false;
  SqlDialect FDialect;
  QString FWordDelims;
  const TKxWordList *FKeyWords = nullptr;
  const TKxWordList *FFunctions = nullptr;
  QTextCharFormat FComment, FString, FKeyWord, FFunction;
  std::vector<Rule> FRules;
};

}  // namespace qrv
