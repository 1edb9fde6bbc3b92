#pragma once
// TKxHighlightOptions: the colouring rules of an editor (TKxMemo): the characters that end a word, the
// string and comment openers kept for the editor commands, the SQL dialect whose lexer finds strings and
// comments, the key-word and function lists with their colours, and TSpecialHL, one extra colouring rule
// given as a regular expression. A value holder with a change signal: no text, no painting.
#include <QColor>
#include <QObject>
#include <QPen>
#include <QSet>
#include <QStringList>

#include "util/sqllexer.h"

namespace qrv {

class TKxHighlightOptions;

// Font styles of a colouring rule, as a set of bits.
enum TKxTextStyle : unsigned { tsBold = 1, tsItalic = 2, tsUnderline = 4, tsStrikeOut = 8 };
using TKxTextStyles = unsigned;

// One extra colouring rule: every match of RegEx in a line (ignoring case, the dot matching line breaks)
// gets TextColor and TextStyle; with a RectBrush (a pen other than Qt::NoPen) the first rectangle of each
// match is outlined with it.
struct TSpecialHL {
  QString RegEx;
  QColor TextColor;
  TKxTextStyles TextStyle = 0;
  QPen RectBrush = QPen(Qt::NoPen);

  bool HasRect() const { return RectBrush.style() != Qt::NoPen; }
};

// A word list looked up ignoring case, in time independent of its size. Entries are kept as given; the
// look-up compares them without their surrounding blanks (a blank can never be part of a word).
class TKxWordList {
 public:
  const QStringList &Items() const { return FItems; }
  void SetItems(const QStringList &AItems);
  void Add(const QString &AWord);
  void Clear();
  int Count() const { return int(FItems.size()); }
  bool Contains(QStringView AWord) const;

 private:
  friend class TKxHighlightOptions;
  void rebuild();
  QStringList FItems;
  QSet<QString> FFolded;
  TKxHighlightOptions *FOwner = nullptr;
};

class TKxHighlightOptions : public QObject {
  Q_OBJECT
 public:
  explicit TKxHighlightOptions(QObject *AOwner = nullptr);

  // Characters that end a word in the key-word scan.
  QString WordDelims() const { return FWordDelims; }
  void SetWordDelims(const QString &AValue);
  // Opener of a string token ("'").
  QString StringConst() const { return FStringConst; }
  void SetStringConst(const QString &AValue);
  // The line-comment marker the toggle-comment command uses ("--"); the painter does not read it.
  QString SingleLineCommentRegEx() const { return FSingleLineCommentRegEx; }
  void SetSingleLineCommentRegEx(const QString &AValue);
  QString MultiLineCommentStart() const { return FMultiLineCommentStart; }
  void SetMultiLineCommentStart(const QString &AValue);
  QString MultiLineCommentEnd() const { return FMultiLineCommentEnd; }
  void SetMultiLineCommentEnd(const QString &AValue);
  // Patterns of a block comment and of a string that open and close on one line. Strings and comments
  // are coloured only when both are set (rules without them colour words and special rules only).
  QString MLCommOnSingleLineRegEx() const { return FMLCommOnSingleLineRegEx; }
  void SetMLCommOnSingleLineRegEx(const QString &AValue);
  QString MLStrConstOnSingleLineRegEx() const { return FMLStrConstOnSingleLineRegEx; }
  void SetMLStrConstOnSingleLineRegEx(const QString &AValue);
  bool ColourTokens() const { return !FMLCommOnSingleLineRegEx.isEmpty() && !FMLStrConstOnSingleLineRegEx.isEmpty(); }

  // How the text is lexed: which quotes and comments the database system knows.
  const SqlDialect &Dialect() const { return FDialect; }
  void SetDialect(const SqlDialect &AValue);

  TKxWordList *KeyWords() { return &FKeyWords; }
  const TKxWordList *KeyWords() const { return &FKeyWords; }
  TKxWordList *Functions() { return &FFunctions; }
  const TKxWordList *Functions() const { return &FFunctions; }

  QColor ColorKeyWord() const { return FColorKeyWord; }
  void SetColorKeyWord(const QColor &AValue);
  QColor ColorFunction() const { return FColorFunction; }
  void SetColorFunction(const QColor &AValue);
  QColor ColorComment() const { return FColorComment; }
  void SetColorComment(const QColor &AValue);
  QColor ColorStrConst() const { return FColorStrConst; }
  void SetColorStrConst(const QColor &AValue);
  // Numbers in the gutter and command text of the owner; the painter does not read it.
  QColor ColorDigits() const { return FColorDigits; }
  void SetColorDigits(const QColor &AValue);

  // Removes every entry that is empty after trimming (characters below 33 count as blanks) or whose
  // trimmed text begins with ";" or "["; kept entries are not altered.
  static void ClearSyntaxHLList(TKxWordList *AList);
  static void ClearSyntaxHLList(QStringList *AList);

  // Grows with every change of a rule; painted lines remember the generation they were coloured with.
  quint64 Generation() const { return FGeneration; }

 signals:
  void Changed();

 private:
  friend class TKxWordList;
  void touch();
  template <typename T>
  void set(T &AField, const T &AValue) {
    if (AField == AValue) return;
    AField = AValue;
    touch();
  }

  QString FWordDelims;
  QString FStringConst;
  QString FSingleLineCommentRegEx;
  QString FMultiLineCommentStart;
  QString FMultiLineCommentEnd;
  SqlDialect FDialect = SqlDialect::generic();
  TKxWordList FKeyWords;
  TKxWordList FFunctions;
  QColor FColorKeyWord = QColor(0xFF4169E1);
  QColor FColorFunction = QColor(0xFFFF00FF);
  QColor FColorComment = QColor(0xFF008000);
  QColor FColorStrConst = QColor(0xFFFF0000);
  QColor FColorDigits = QColor(0xFF008080);
  QString FMLCommOnSingleLineRegEx;
  QString FMLStrConstOnSingleLineRegEx;
  quint64 FGeneration = 1;
};

}  // namespace qrv
