/*
 * Scans the text once, copying comments, quoted text and blanks as they stand and rewriting each
 * $n in range as "?" while recording n - 1 in order. Any failure resets the whole result, so
 * callers get a complete rewrite or an empty one.
 */
#include "dal/placeholders.h"

namespace qrv::dal {

PositionalSql ToPositional(const QString &sql, qsizetype count, bool backslashEscapes) {
  PositionalSql out;
  QString &text = out.sql;
  text.reserve(sql.size());
  const qsizetype n = sql.size();
  bool ended = false;  // a ";" was seen: only blanks and comments may follow
  auto fail = [&] {
    out = PositionalSql();
    return out;
  };
  for (qsizetype i = 0; i < n; ++i) {
    const QChar ch = sql[i];
    const QChar next = i + 1 < n ? sql[i + 1] : QChar();
    // Comments are copied as they stand.
    const bool lineComment = (ch == u'-' && next == u'-' && (i + 2 >= n || sql[i + 2].isSpace())) ||
                             (backslashEscapes && ch == u'#');
    if (lineComment) {
      qsizetype end = sql.indexOf(u'\n', i);
      if (end < 0) end = n - 1;
      text += QStringView(sql).sliced(i, end - i + 1);
      i = end;
      continue;
    }
    if (ch == u'/' && next == u'*') {
      qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
      end = end < 0 ? n - 1 : end + 1;
      text += QStringView(sql).sliced(i, end - i + 1);
      i = end;
      continue;
    }
    if (ch.isSpace()) {
      text += ch;
      continue;
    }
    if (ended) return fail();
    if (ch == u'\'' || ch == u'"' || ch == u'`') {
      qsizetype j = i + 1;
      for (; j < n; ++j) {
        // The escaped character is skipped, so \' does not close the quote; backticks never
        // escape.
        if (backslashEscapes && ch != u'`' && sql[j] == u'\\') {
          ++j;
          continue;
        }
        if (sql[j] == ch) break;
      }
      if (j >= n) j = n - 1;
      text += QStringView(sql).sliced(i, j - i + 1);
      i = j;
      continue;
    }
    if (ch == u'?') return fail();
    if (ch == u';') {
      ended = true;
      continue;  // a single statement goes without its closing ";"
    }
    if (ch == u'$' && next.isDigit()) {
      qsizetype end = i + 1;
      while (end < n && sql[end].isDigit()) ++end;
      bool ok = false;
      const int k = QStringView(sql).sliced(i + 1, end - i - 1).toInt(&ok);
      // Numbers out of range or too long for int are copied as written: with count 2, "$2 $1 $2
      // $3" becomes "? ? ? $3" with order {1, 0, 1}.
      if (ok && k >= 1 && k <= count) {
        text += u'?';
        out.order.push_back(k - 1);
        i = end - 1;
        continue;
      }
    }
    text += ch;
  }
  return out;
}

}  // namespace qrv::dal
