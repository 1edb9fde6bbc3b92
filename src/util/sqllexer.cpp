/*
 * Cuts SQL text into gapless tokens, one per next() call, under the flags of a SqlDialect from the
 * presets here. Each call either finishes the construct that the carried SqlLexState says is open,
 * or classifies the character at pos_ by a fixed order of checks. The scanners for strings, names,
 * block comments and dollar bodies reset state_ to Code at their closer. At the end of the text
 * they leave state_ as it is, so it can start the next run.
 */
#include "util/sqllexer.h"

namespace qrv {

SqlDialect SqlDialect::standard() { return SqlDialect(); }

SqlDialect SqlDialect::generic() {
  SqlDialect d;
  d.dollarBodies = true;
  return d;
}

SqlDialect SqlDialect::postgres() {
  SqlDialect d;
  d.escapeStrings = true;
  d.dollarBodies = true;
  d.nestedComments = true;
  return d;
}

SqlDialect SqlDialect::mysql(bool noBackslashEscapes) {
  SqlDialect d;
  d.backslashEscapes = !noBackslashEscapes;
  d.doubleQuoteStrings = true;
  d.hashComments = true;
  d.dashDashNeedsSpace = true;
  d.backticks = true;
  d.hintComments = true;
  return d;
}

SqlDialect SqlDialect::mssql() {
  SqlDialect d;
  d.brackets = true;
  d.nestedComments = true;
  return d;
}

SqlDialect SqlDialect::sqlite() {
  SqlDialect d;
  d.brackets = true;
  d.backticks = true;
  return d;
}

SqlDialect SqlDialect::firebird() { return SqlDialect(); }

SqlDialect SqlDialect::oracle() {
  SqlDialect d;
  d.alternativeQuotes = true;
  d.hintComments = true;
  return d;
}

namespace {

// Code units up to 32 count as blank, so control characters join white-space tokens.
bool IsBlank(QChar c) { return c.unicode() <= 32 || c.isSpace(); }
bool IsLineBreak(QChar c) { return c == u'\n' || c == u'\r'; }
bool IsWordStart(QChar c) {
  const char16_t u = c.unicode();
  if (u < 128) return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_';
  return c.isLetter();
}
bool IsWordChar(QChar c) {
  const char16_t u = c.unicode();
  // "$" continues a word but cannot start one, so "a$1" is one Word.
  if (u < 128) return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '$';
  return c.isLetterOrNumber();
}
bool IsDigit(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }
bool IsTagStart(QChar c) { return IsWordStart(c); }
bool IsTagChar(QChar c) { return c != u'$' && IsWordChar(c); }
// White space that may follow "{$CMD" on the same line.
bool IsCommandSpace(QChar c) { return c == u' ' || c == u'\t' || c == u'\f' || c == u'\v'; }

// Only bracket openers map to a mirror; any other delimiter closes itself, as in q'!...!'.
char16_t AlternativeCloser(char16_t open) {
  switch (open) {
    case u'[': return u']';
    case u'{': return u'}';
    case u'(': return u')';
    case u'<': return u'>';
    default: return open;
  }
}

}  // namespace

SqlLexer::SqlLexer(QStringView text, const SqlDialect &dialect, const SqlLexState &start)
    : s_(text), d_(dialect), state_(start) {}

void SqlLexer::setUnclosedCommentIsCode(bool on) {
  unclosedCommentIsCode_ = on;
  lastCommentClose_ = -1;
  if (!on) return;
  for (qsizetype j = s_.size() - 1; j > 0; --j)
    if (s_[j] == u'/' && s_[j - 1] == u'*') {
      lastCommentClose_ = j - 1;
      break;
    }
}

// For "$fn$" j stops at 3 and the length is 4, and "$$" gives 2. "$1$" gives 0, because a digit
// cannot start a tag and no "$" follows at 1.
qsizetype SqlLexer::dollarTagLength(qsizetype i) const {
  const qsizetype n = s_.size();
  if (i > 0 && IsWordChar(s_[i - 1])) return 0;  // "a$1$" is a name
  qsizetype j = i + 1;
  if (j < n && IsTagStart(s_[j])) {
    ++j;
    while (j < n && IsTagChar(s_[j])) ++j;
  }
  return j < n && s_[j] == u'$' ? j - i + 1 : 0;
}

// Scans a string or quoted name from i (inside it) to its end; leaves the state in Code when it closes.
qsizetype SqlLexer::lexQuoted(qsizetype i) {
  const qsizetype n = s_.size();
  const char16_t q = state_.quote;
  const bool escapes = state_.in == SqlLexState::In::String && state_.escapes;
  const bool alternative = state_.in == SqlLexState::In::String && state_.alternative;
  while (i < n) {
    const char16_t c = s_[i].unicode();
    if (escapes && c == u'\\') {
      i += 2;  // at the end of the text the escape takes the line break
      continue;
    }
    if (c == q) {
      // The closer counts only before "'" and nothing is doubled: q'[a]]' has the body a] and ends
      // after its last quote.
      if (alternative) {
        if (i + 1 < n && s_[i + 1] == u'\'') {
          state_ = SqlLexState();
          return i + 2;
        }
      } else if (i + 1 < n && s_[i + 1] == q) {
        i += 2;  // a doubled quote stands for one
        continue;
      } else {
        state_ = SqlLexState();
        return i + 1;
      }
    }
    ++i;
  }
  // The text ended inside: state_ stays as it was, so the next run resumes in the same string or
  // name.
  return n;
}

qsizetype SqlLexer::lexBlockComment(qsizetype i) {
  const qsizetype n = s_.size();
  while (i + 1 < n) {
    const QChar c = s_[i];
    if (c == u'*' && s_[i + 1] == u'/') {
      i += 2;
      if (--state_.depth == 0) {
        state_ = SqlLexState();
        return i;
      }
    } else if (d_.nestedComments && c == u'/' && s_[i + 1] == u'*') {
      i += 2;
      if (state_.depth < 0xFFFF) ++state_.depth;
    } else {
      ++i;
    }
  }
  return n;
}

qsizetype SqlLexer::lexDollarBody(qsizetype i) {
  // The opener passes the position after its tag, so the tag never matches itself; when nothing is
  // found, state_ keeps holding the tag.
  const qsizetype close = s_.indexOf(QStringView(state_.tag), i);
  if (close < 0) return s_.size();
  const qsizetype end = close + state_.tag.size();
  state_ = SqlLexState();
  return end;
}

// The end of a command line starting at i, or -1 when none starts there.
qsizetype SqlLexer::commandLineEnd(qsizetype i) {
  static constexpr char16_t head[] = u"{$CMD";
  const qsizetype n = s_.size();
  // Needs the head and one space. A start before noCommandBefore_ would scan the same stretch up
  // to the same break or "--" without finding a "}", so each stretch is searched once.
  if (i + 6 > n || i < noCommandBefore_) return -1;
  const Qt::CaseSensitivity cs =
      d_.commands == SqlDialect::Commands::IgnoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive;
  if (s_.mid(i, 5).compare(QStringView(head, 5), cs) != 0 || !IsCommandSpace(s_[i + 5])) return -1;
  qsizetype lastBrace = -1;
  qsizetype j = i + 6;
  // Keeps the last "}" before the first break or "--": "{$CMD a} b} -- }" ends after "b}", and the
  // comment is lexed on its own.
  for (; j < n; ++j) {
    const QChar c = s_[j];
    if (c == u'}')
      lastBrace = j;
    else if (IsLineBreak(c) || (c == u'-' && j + 1 < n && s_[j + 1] == u'-'))
      break;
  }
  if (lastBrace < 0) {
    noCommandBefore_ = j;  // no "}" up to j, so no command line that starts before j either
    return -1;
  }
  return lastBrace + 1;
}

bool SqlLexer::next(SqlToken *t) {
  const qsizetype n = s_.size();
  const qsizetype i = pos_;
  if (i >= n) return false;
  SqlToken tok;
  tok.start = i;
  qsizetype end = i + 1;
  using In = SqlLexState::In;

  if (state_.in != In::Code) {  // only at the start: every token ends closed or at the end of the text
    tok.continued = true;
    tok.quote = state_.quote;
    switch (state_.in) {
      case In::BlockComment:
        tok.kind = SqlTokenKind::BlockComment;
        tok.hint = state_.hint;
        end = lexBlockComment(i);
        break;
      case In::String:
      case In::QuotedName:
        tok.kind = state_.in == In::String ? SqlTokenKind::String : SqlTokenKind::QuotedName;
        end = lexQuoted(i);
        break;
      case In::DollarBody:
        tok.kind = SqlTokenKind::DollarBody;
        end = lexDollarBody(i);
        break;
      case In::Code:
        break;
    }
  } else {
    const QChar c = s_[i];
    const char16_t u = c.unicode();
    const QChar next = i + 1 < n ? s_[i + 1] : QChar();
    // A fresh state keeps the depth, hint, alternative flag and tag of another construct out.
    auto startQuoted = [&](SqlTokenKind kind, char16_t close, qsizetype bodyStart, bool escapes) {
      tok.kind = kind;
      tok.quote = close;
      state_ = SqlLexState();
      state_.in = kind == SqlTokenKind::String ? In::String : In::QuotedName;
      state_.quote = close;
      state_.escapes = escapes;
      end = lexQuoted(bodyStart);
    };
    auto lineEnd = [&](qsizetype j) {
      while (j < n && !IsLineBreak(s_[j])) ++j;
      return j;
    };

    // The order decides overlaps: the E'...', q'...' and Nq'...' prefixes come before words, so
    // with postgres E'a' is one String, while with standard E is a Word.
    if (IsBlank(c)) {
      tok.kind = SqlTokenKind::WhiteSpace;
      while (end < n && IsBlank(s_[end])) ++end;
    } else if (u == u'-' && next == u'-' &&
               (!d_.dashDashNeedsSpace || i + 2 >= n || s_[i + 2].unicode() <= 32)) {
      // With dashDashNeedsSpace, "--x" is no comment and lexes as a Symbol "-".
      tok.kind = SqlTokenKind::LineComment;
      end = lineEnd(i + 2);
    } else if (u == u'#' && d_.hashComments) {
      tok.kind = SqlTokenKind::LineComment;
      end = lineEnd(i + 1);
    } else if (u == u'/' && next == u'*' && (!unclosedCommentIsCode_ || lastCommentClose_ >= i + 2)) {
      tok.kind = SqlTokenKind::BlockComment;
      tok.hint = d_.hintComments && i + 2 < n && (s_[i + 2] == u'!' || s_[i + 2] == u'+');
      state_ = SqlLexState();
      state_.in = In::BlockComment;
      state_.depth = 1;
      state_.hint = tok.hint;
      end = lexBlockComment(i + 2);
    } else if (qsizetype cmdEnd; u == u'{' && d_.commands != SqlDialect::Commands::None && next == u'$' &&
                                 (cmdEnd = commandLineEnd(i)) > 0) {
      tok.kind = SqlTokenKind::CommandLine;
      end = cmdEnd;
    } else if (u == u'\'') {
      startQuoted(SqlTokenKind::String, u'\'', i + 1, d_.backslashEscapes);
    } else if (u == u'"') {
      if (d_.doubleQuoteStrings)
        startQuoted(SqlTokenKind::String, u'"', i + 1, d_.backslashEscapes);
      else
        startQuoted(SqlTokenKind::QuotedName, u'"', i + 1, false);
    } else if (u == u'`' && d_.backticks) {
      startQuoted(SqlTokenKind::QuotedName, u'`', i + 1, false);
    } else if (u == u'[' && d_.brackets) {
      startQuoted(SqlTokenKind::QuotedName, u']', i + 1, false);
    } else if ((u == u'E' || u == u'e') && d_.escapeStrings && next == u'\'') {
      startQuoted(SqlTokenKind::String, u'\'', i + 2, true);
    } else if (d_.alternativeQuotes && (u == u'q' || u == u'Q' || u == u'n' || u == u'N') &&
               [&] {
                 // For Nq'{x}' k is 1, the delimiter "{" is at 3, the closer is "}" and the body
                 // starts at 4; a blank delimiter leaves q or N to be lexed as a Word.
                 qsizetype k = i;
                 if (u == u'n' || u == u'N') ++k;
                 return k + 2 < n && (s_[k] == u'q' || s_[k] == u'Q') && s_[k + 1] == u'\'' && !IsBlank(s_[k + 2]);
               }()) {
      const qsizetype k = (u == u'n' || u == u'N') ? i + 1 : i;
      tok.kind = SqlTokenKind::String;
      tok.quote = AlternativeCloser(s_[k + 2].unicode());
      state_ = SqlLexState();
      state_.in = In::String;
      state_.quote = tok.quote;
      state_.alternative = true;
      end = lexQuoted(k + 3);
    } else if (u == u'$' && d_.dollarBodies && dollarTagLength(i) > 0) {
      const qsizetype len = dollarTagLength(i);
      tok.kind = SqlTokenKind::DollarBody;
      state_ = SqlLexState();
      state_.in = In::DollarBody;
      // Copied into the state, so the tag outlives the text.
      state_.tag = s_.mid(i, len).toString();
      end = lexDollarBody(i + len);
    } else if (IsWordStart(c)) {
      tok.kind = SqlTokenKind::Word;
      while (end < n && IsWordChar(s_[end])) ++end;
    } else if (IsDigit(c) || (u == u'.' && IsDigit(next))) {
      // For "1.5e-3x": first 1, then "." because a digit follows, then 5, then the exponent up to
      // the 3 because a digit follows the sign, and the last loop adds 3x. A number that begins
      // with "." takes no second fraction.
      tok.kind = SqlTokenKind::Number;
      while (end < n && IsDigit(s_[end])) ++end;
      if (u != u'.' && end + 1 < n && s_[end] == u'.' && IsDigit(s_[end + 1])) ++end;
      while (end < n && IsDigit(s_[end])) ++end;
      if (end < n && (s_[end] == u'e' || s_[end] == u'E')) {
        qsizetype k = end + 1;
        if (k < n && (s_[k] == u'+' || s_[k] == u'-')) ++k;
        if (k < n && IsDigit(s_[k])) end = k;
      }
      while (end < n && IsWordChar(s_[end]) && s_[end] != u'$') ++end;  // 0x1F, 1_000, 12abc
    } else {
      tok.kind = SqlTokenKind::Symbol;
    }
  }
  // An escape at the last character moves end past the text.
  if (end > n) end = n;
  if (end <= i) end = i + 1;  // every token takes at least one character
  tok.length = end - i;
  tok.open = end == n && state_.in != In::Code;
  pos_ = end;
  *t = tok;
  return true;
}

SqlLexState LexSql(QStringView text, const SqlDialect &dialect, const SqlLexState &start, std::vector<SqlToken> *out) {
  SqlLexer lx(text, dialect, start);
  SqlToken t;
  while (lx.next(&t))
    if (out) out->push_back(t);
  return lx.state();
}

QStringView SqlCommandLineBody(QStringView token) {
  // "{$CMD run x}" loses the head, one trailing "}" and the white space around the body, giving
  // "run x".
  if (token.size() < 6) return {};
  QStringView body = token.mid(5);
  if (body.endsWith(u'}')) body.chop(1);
  return body.trimmed();
}

}  // namespace qrv
