#pragma once
// Finding and replacing in an editor's text: the pattern built from the find panel's options, all matches
// of it, the match that go-to-next and go-to-previous land on, and the texts Replace Next and Replace All
// put in. Pure text: no widgets. Offsets are UTF-16 units of the text handed in.
//
// One set of rules for everything the panel does: the marks, F3, Replace Next and Replace All search with
// the same pattern and the same options (the dot matches line breaks, ^ and $ match at line breaks, case
// ignored unless case-sensitive), skip empty matches, and expand group references the same way.
#include <QList>
#include <QString>

#include "util/regex.h"

namespace qrv {

// The options of the find panel.
struct TFindOptions {
  bool CaseSensitive = false;
  bool RegEx = false;
  bool WholeWord = false;
  bool WrapAround = true;
};

// With ARegEx the text itself. Otherwise the text with every metacharacter escaped and, with AWholeWord,
// required not to touch a letter, digit or "_" on either side: "id" finds "id" but not "idx", and "@id"
// finds "@id" but not "@idx" (a word that starts or ends with another character works too). The
// whole-word flag has no effect on a regular expression.
QString PreparePattern(const QString &AText, bool ARegEx, bool AWholeWord);

// The regular-expression options every search of the panel uses.
unsigned FindRegexOptions(bool ACaseSensitive);

// Every non-empty match of the find text in the text, in order. An empty find text finds nothing; an
// invalid regular expression finds nothing and gives its error in AError (empty otherwise). With ARegEx each
// match carries its captured texts, for ReplacementFor; a plain find text gives the places only.
QList<RegexMatch> DoFindRegEx(const QString &AFind, const QString &AText, const TFindOptions &AOptions,
                              QString *AError = nullptr);

// "\t" becomes a TAB, then "\r" a CR, then "\n" an LF.
QString UnescapeFindText(const QString &AText);

// The text that replaces one match: in regular-expression mode the replace text unescaped and with its
// group references expanded ("$1", "${1}", "$$" for "$"; a reference to a group that took no part gives
// nothing); otherwise the replace text as it stands.
QString ReplacementFor(const QString &AReplace, const RegexMatch &AMatch, bool ARegEx);

// Where go-to-next and go-to-previous land, for a caret at offset ACaret.
struct TFindStep {
  int Index = -1;        // the match, or -1 when there is none to go to
  bool Wrapped = false;  // the search went round the end (or the start) of the text
};
// The first match that starts at or after the caret; with wrap-around, the first match when the last one
// starts before the caret.
TFindStep NextMatch(const QList<RegexMatch> &AMatches, qsizetype ACaret, bool AWrapAround);
// The last match that starts before the caret; with wrap-around, the last match when the first one starts
// at or after the caret.
TFindStep PrevMatch(const QList<RegexMatch> &AMatches, qsizetype ACaret, bool AWrapAround);

// The outcome of a replacement over a text.
struct TReplaceResult {
  bool Replaced = false;
  QString Text;       // the whole text afterwards (unchanged when nothing was replaced)
  qsizetype Start = -1;   // Replace Next: where the replacement went in
  qsizetype Length = 0;   // Replace Next: its length
  QString Error;      // an invalid regular expression: its error, and nothing is replaced
};

// Replace Next from a selection starting at ASelStart: the match go-to-next finds from there is
// replaced.
TReplaceResult ReplaceNextInText(const QString &AText, qsizetype ASelStart, const QString &AFind,
                                 const QString &AReplace, const TFindOptions &AOptions);
// Replace All: every match replaced, each by ReplacementFor.
TReplaceResult ReplaceAllText(const QString &AText, const QString &AFind, const QString &AReplace,
                              const TFindOptions &AOptions);

}  // namespace qrv
