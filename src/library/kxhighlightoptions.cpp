/*
 * Holds the colouring rules. Every setter that changes a value, and every change to either word
 * list, goes through touch, which raises the generation and emits Changed. A word list keeps its
 * entries as given, plus a set of trimmed, case-folded copies used for look-up.
 */
#include "library/kxhighlightoptions.h"

namespace qrv {

namespace {

// The text without leading and trailing characters below 33.
QStringView TrimmedLow(QStringView s) {
  qsizetype a = 0, b = s.size();
  while (a < b && s[a].unicode() < 33) ++a;
  while (b > a && s[b - 1].unicode() < 33) --b;
  return s.mid(a, b - a);
}

bool DroppedEntry(const QString &AEntry) {
  const QStringView t = TrimmedLow(AEntry);
  // Catches blank entries and entries starting with ";" or "[".
  return t.isEmpty() || t.startsWith(u';') || t.startsWith(u'[');
}

}  // namespace

// --- TKxWordList -----------------------------------------------------------------------------------------

void TKxWordList::SetItems(const QStringList &AItems) {
  FItems = AItems;
  rebuild();
}

void TKxWordList::Add(const QString &AWord) {
  FItems.append(AWord);
  const QStringView t = TrimmedLow(AWord);
  // Adds only the new word instead of rebuilding. An entry that is blank after trimming stays in
  // FItems but never enters the look-up set.
  if (!t.isEmpty()) FFolded.insert(t.toString().toCaseFolded());
  if (FOwner) FOwner->touch();
}

void TKxWordList::Clear() {
  // Clearing an already empty list emits no Changed.
  if (FItems.isEmpty()) return;
  FItems.clear();
  rebuild();
}

bool TKxWordList::Contains(QStringView AWord) const {
  if (AWord.isEmpty() || FFolded.isEmpty()) return false;
  // Both sides are case-folded, so "SELECT" finds an entry " select ".
  return FFolded.contains(AWord.toString().toCaseFolded());
}

void TKxWordList::rebuild() {
  FFolded.clear();
  FFolded.reserve(FItems.size());
  for (const QString &w : FItems) {
    const QStringView t = TrimmedLow(w);
    if (!t.isEmpty()) FFolded.insert(t.toString().toCaseFolded());
  }
  if (FOwner) FOwner->touch();
}

// --- TKxHighlightOptions ---------------------------------------------------------------------------------

TKxHighlightOptions::TKxHighlightOptions(QObject *AOwner) : QObject(AOwner) {
  // Ties both lists to this object, so their edits raise the generation.
  FKeyWords.FOwner = this;
  FFunctions.FOwner = this;
}

void TKxHighlightOptions::touch() {
  // The generation is raised before the signal, so receivers already see the new value.
  ++FGeneration;
  emit Changed();
}

// set() ignores a value equal to the current one: no generation change and no signal.
void TKxHighlightOptions::SetWordDelims(const QString &AValue) { set(FWordDelims, AValue); }
void TKxHighlightOptions::SetStringConst(const QString &AValue) { set(FStringConst, AValue); }
void TKxHighlightOptions::SetSingleLineCommentRegEx(const QString &AValue) { set(FSingleLineCommentRegEx, AValue); }
void TKxHighlightOptions::SetMultiLineCommentStart(const QString &AValue) { set(FMultiLineCommentStart, AValue); }
void TKxHighlightOptions::SetMultiLineCommentEnd(const QString &AValue) { set(FMultiLineCommentEnd, AValue); }
void TKxHighlightOptions::SetMLCommOnSingleLineRegEx(const QString &AValue) { set(FMLCommOnSingleLineRegEx, AValue); }
void TKxHighlightOptions::SetMLStrConstOnSingleLineRegEx(const QString &AValue) {
  set(FMLStrConstOnSingleLineRegEx, AValue);
}
void TKxHighlightOptions::SetDialect(const SqlDialect &AValue) { set(FDialect, AValue); }
void TKxHighlightOptions::SetColorKeyWord(const QColor &AValue) { set(FColorKeyWord, AValue); }
void TKxHighlightOptions::SetColorFunction(const QColor &AValue) { set(FColorFunction, AValue); }
void TKxHighlightOptions::SetColorComment(const QColor &AValue) { set(FColorComment, AValue); }
void TKxHighlightOptions::SetColorStrConst(const QColor &AValue) { set(FColorStrConst, AValue); }
void TKxHighlightOptions::SetColorDigits(const QColor &AValue) { set(FColorDigits, AValue); }

void TKxHighlightOptions::ClearSyntaxHLList(QStringList *AList) {
  if (!AList) return;
  AList->removeIf(DroppedEntry);
}

void TKxHighlightOptions::ClearSyntaxHLList(TKxWordList *AList) {
  if (!AList) return;
  QStringList items = AList->Items();
  const qsizetype before = items.size();
  ClearSyntaxHLList(&items);
  // The list is replaced only when something was removed, so an unchanged list emits no Changed.
  if (items.size() != before) AList->SetItems(items);
}

}  // namespace qrv
