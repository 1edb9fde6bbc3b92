/*
 * Sets up an editor for SQL: word lists read from files whose encoding comes from a byte-order
 * mark, with a UTF-8 or Latin-1 fallback; highlighting markers and word lists; and per-theme
 * colours along with two extra regular-expression rules that replace their own earlier copies. The
 * text of the position line and the total line is also built, counting each line break as CR LF so
 * the offsets match the memo's Text().
 */
#include "editor/sqleditorsetup.h"

#include <QFile>
#include <QStringDecoder>
#include <QTextCursor>

#include "library/kxhighlightoptions.h"
#include "library/kxmemo.h"

namespace qrv {

namespace {

QString decodeWordList(const QByteArray &bytes) {
  // Byte-order marks are tested first, and their bytes are cut off before decoding.
  if (bytes.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(bytes.mid(3));
  if (bytes.startsWith("\xFF\xFE")) {
    QStringDecoder d(QStringDecoder::Utf16LE, QStringDecoder::Flag::Stateless);
    return d.decode(bytes.mid(2));
  }
  if (bytes.startsWith("\xFE\xFF")) {
    QStringDecoder d(QStringDecoder::Utf16BE, QStringDecoder::Flag::Stateless);
    return d.decode(bytes.mid(2));
  }
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = utf8.decode(bytes);
  // A stateless UTF-8 decode that reports an error sends the whole file to Latin-1, which maps
  // each byte to one character.
  if (!utf8.hasError()) return text;
  return QString::fromLatin1(bytes);
}

}  // namespace

QStringList LoadSqlWordList(const QString &path, QString *error) {
  if (error) error->clear();
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    if (error) *error = QStringLiteral("Cannot read \"%1\": %2").arg(path, f.errorString());
    return {};
  }
  const QString text = decodeWordList(f.readAll());
  QStringList words;
  qsizetype i = 0;
  const qsizetype n = text.size();
  // The bound i <= n lets a last line with no break, or an empty file, still be visited; "a\r\nb"
  // yields "a" at i 0, skips the LF as part of the CR LF pair, then yields "b" at i 3.
  while (i <= n) {
    qsizetype e = i;
    while (e < n && text[e] != u'\n' && text[e] != u'\r') ++e;
    QStringView line = QStringView(text).mid(i, e - i);
    qsizetype b = 0;
    while (b < line.size() && line[b].unicode() < 33) ++b;
    // Blank lines and lines starting with ";" or "[" are left out.
    if (b < line.size() && line[b] != u';' && line[b] != u'[') words.append(line.toString());
    if (e < n && text[e] == u'\r' && e + 1 < n && text[e + 1] == u'\n') ++e;
    i = e + 1;
  }
  return words;
}

QString InitSQLMemoHighlights(TKxMemo *memo, const QString &settingsDir) {
  TKxHighlightOptions *o = memo->HighlightOptions();
  o->SetWordDelims(QStringLiteral(" '/*(),=;:^\t"));
  o->SetStringConst(QStringLiteral("'"));
  o->SetSingleLineCommentRegEx(QStringLiteral("--"));
  o->SetMultiLineCommentStart(QStringLiteral("/*"));
  o->SetMultiLineCommentEnd(QStringLiteral("*/"));
  o->SetMLCommOnSingleLineRegEx(QStringLiteral("/\\*.*?\\*/"));
  o->SetMLStrConstOnSingleLineRegEx(QStringLiteral("'.*?'"));
  memo->SetAllowBlockSelection(true);

  QStringList errors;
  // A file that cannot be read adds its error and still sets its list, to an empty one.
  const auto load = [&](const char *name, TKxWordList *list) {
    QString error;
    QStringList words = LoadSqlWordList(settingsDir + u'/' + QLatin1String(name), &error);
    if (!error.isEmpty()) errors.append(error);
    TKxHighlightOptions::ClearSyntaxHLList(&words);
    list->SetItems(words);
  };
  load("Keywords.ini", o->KeyWords());
  load("Functions.ini", o->Functions());
  return errors.join(u'\n');
}

TSqlMemoColors SqlMemoColorsFor(bool dark) {
  // The order of the colours follows the fields of TSqlMemoColors: keyword, function, comment,
  // string, digits, found text, current line, text.
  if (dark)
    return {QColor(0xFF1E90FF), QColor(0xFFFF00FF), QColor(0xFF228B22), QColor(0xFFE33758),
            QColor(0xFF008080), QColor(0xFFB8860B), QColor(0xFF808080), QColor(0xFFF8F8FF)};
  return {QColor(0xFF4169E1), QColor(0xFFFF00FF), QColor(0xFF008000), QColor(0xFFFF0000),
          QColor(0xFF008080), QColor(0xFFFFD700), QColor(0xFFD3D3D3), QColor(0xFF000000)};
}

QString CrossDbReferenceRegEx() {
  // Captures the five bracketed parts after "@@@", each holding any characters but "]".
  return QStringLiteral("@@@\\[([^\\]]+)\\]\\.\\[([^\\]]+)\\]\\.\\[([^\\]]+)\\]\\.\\[([^\\]]+)\\]\\.\\[([^\\]]+)\\]");
}

// The greedy .* captures everything after $CMD and its blanks up to the last "}" on the line.
QString CommandLineRegEx() { return QStringLiteral("{\\$CMD\\s+(.*)}"); }

QColor ApplySQLMemoTheme(TKxMemo *memo, bool dark) {
  const TSqlMemoColors c = SqlMemoColorsFor(dark);
  TKxHighlightOptions *o = memo->HighlightOptions();
  o->SetColorKeyWord(c.ColorKeyWord);
  o->SetColorFunction(c.ColorFunction);
  o->SetColorComment(c.ColorComment);
  o->SetColorStrConst(c.ColorStrConst);
  o->SetColorDigits(c.ColorDigits);
  memo->SetFoundTextColor(c.FoundTextColor);
  memo->SetCurrLineColor(c.CurrLineColor);
  QPalette pal = memo->palette();
  pal.setColor(QPalette::Text, c.TextColor);
  memo->setPalette(pal);

  // Our two rules are replaced; any other rule of the editor keeps its place.
  QList<TSpecialHL> rules;
  // Rules are matched by their regular-expression text, so running this again drops the rules of
  // the previous run before appending fresh ones.
  for (const TSpecialHL &r : memo->SpecialHL())
    if (r.RegEx != CrossDbReferenceRegEx() && r.RegEx != CommandLineRegEx()) rules.append(r);
  TSpecialHL ref;
  ref.RegEx = CrossDbReferenceRegEx();
  ref.TextColor = c.ColorFunction;
  ref.RectBrush = QPen(c.ColorFunction, 1, Qt::DashLine);
  rules.append(ref);
  TSpecialHL cmd;
  cmd.RegEx = CommandLineRegEx();
  cmd.TextColor = c.ColorDigits;
  rules.append(cmd);
  memo->SetSpecialHL(rules);
  // The marks of a search are drawn again in the new colour.
  if (!memo->MatchColl().isEmpty()) memo->SetMatchColl(QList<RegexMatch>(memo->MatchColl()));
  return c.FoundTextColor;
}

QString MemoPositionText(const TKxMemo *memo) {
  const TCaretPosition p = memo->CaretPosition();
  // Line and column are 0-based in TCaretPosition and shown 1-based.
  QString s = QStringLiteral("Ln: %1    Col: %2    Pos: %3")
                  .arg(p.Line + 1)
                  .arg(p.Pos + 1)
                  .arg(memo->PosToTextPos(p) + 1);
  const QTextCursor cur = memo->textCursor();
  if (cur.hasSelection()) {
    // Offsets of Text(): every line break counts as CR LF.
    const QTextDocument *doc = memo->document();
    const auto textPos = [&](int docPos) {
      const QTextBlock b = doc->findBlock(docPos);
      // A document position is split into block and column, then mapped to an offset in Text().
      return memo->PosToTextPos(TCaretPosition{b.blockNumber(), docPos - b.position()});
    };
    const qsizetype a = textPos(cur.selectionStart()), b = textPos(cur.selectionEnd());
    const QString sel = memo->Text().mid(a, b - a);
    const qsizetype lf = sel.count(u'\n');
    // Example: "a\r\nb" has one LF and gives 2 lines; "a\r\n" ends with its break and gives 1.
    const qsizetype lines = lf == 0 ? 1 : lf + (sel.endsWith(QLatin1String("\r\n")) ? 0 : 1);
    s += QStringLiteral("    Sel: %1 | %2").arg(b - a).arg(lines);
  }
  return s;
}

QString MemoTotalText(const TKxMemo *memo) {
  const QTextDocument *doc = memo->document();
  // characterCount counts one paragraph separator per line and one more at the end.
  const qsizetype length = qsizetype(doc->characterCount()) - 1 + (memo->LineCount() - 1);
  return QStringLiteral("Length: %1    Lines: %2").arg(length).arg(memo->LineCount());
}

}  // namespace qrv
