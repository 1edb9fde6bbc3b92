// Fuzz target of the SQL lexer and the script splitter. The first input byte picks the dialect and the
// statement delimiter, the rest is the script (UTF-8).
//   Lexer: the tokens cover the text in order without gaps or overlaps, none empty; lexing line by line,
//   each line started from the end state of the one before, gives the same tokens within each line.
//   Splitter: every piece is non-empty and trimmed and stands, in order, in the text without comments;
//   reading the script piece by piece gives the pieces that cutting it at command lines gives.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/scripttext.h"
#include "util/sqllexer.h"

using namespace qrv;

namespace {

[[noreturn]] void Fail(const char *what, qsizetype at = -1) {
  std::fprintf(stderr, "fuzz_scripttext: %s (at %lld)\n", what, static_cast<long long>(at));
  std::abort();
}

SqlDialect DialectOf(int i) {
  switch (i & 7) {
    case 0: return SqlDialect::standard();
    case 1: return SqlDialect::generic();
    case 2: return SqlDialect::postgres();
    case 3: return SqlDialect::mysql(false);
    case 4: return SqlDialect::mysql(true);
    case 5: return SqlDialect::mssql();
    case 6: return SqlDialect::sqlite();
    default: return SqlDialect::oracle();
  }
}

QString DelimiterOf(int i) {
  switch (i & 7) {
    case 0: case 1: return QString();
    case 2: return QStringLiteral("\n");
    case 3: return QStringLiteral("\\N");
    case 4: return QStringLiteral(";");
    case 5: return QStringLiteral("GO");
    case 6: return CommandDelimiterMarker();
    default: return QStringLiteral("/");
  }
}

struct Piece {
  SqlTokenKind kind;
  qsizetype start, end;
  bool operator==(const Piece &) const = default;
};

// The tokens other than white space, cut at every line feed (the line feeds left out), with the
// offsets of the whole text.
std::vector<Piece> PiecesPerLine(const QString &text, const std::vector<SqlToken> &tokens, qsizetype base) {
  std::vector<Piece> out;
  for (const SqlToken &t : tokens) {
    if (t.kind == SqlTokenKind::WhiteSpace) continue;
    qsizetype a = t.start;
    for (qsizetype i = t.start; i <= t.end(); ++i) {
      if (i == t.end() || text.at(base + i) == u'\n') {
        if (i > a) out.push_back({t.kind, base + a, base + i});
        a = i + 1;
      }
    }
  }
  return out;
}

void CheckLexer(const QString &text, const SqlDialect &dialect) {
  std::vector<SqlToken> tokens;
  const SqlLexState end = LexSql(text, dialect, SqlLexState(), &tokens);
  qsizetype at = 0;
  for (const SqlToken &t : tokens) {
    if (t.start != at) Fail("a gap or an overlap between tokens", t.start);
    if (t.length <= 0) Fail("an empty token", t.start);
    at = t.end();
  }
  if (at != text.size()) Fail("the tokens do not reach the end of the text", at);

  // Line by line.
  std::vector<Piece> byLine;
  SqlLexState state;
  qsizetype lineStart = 0;
  for (;;) {
    qsizetype lf = text.indexOf(u'\n', lineStart);
    const qsizetype lineEnd = lf < 0 ? text.size() : lf;
    const QString line = text.mid(lineStart, lineEnd - lineStart);
    std::vector<SqlToken> lineTokens;
    state = LexSql(line, dialect, state, &lineTokens);
    qsizetype lat = 0;
    for (const SqlToken &t : lineTokens) {
      if (t.start != lat || t.length <= 0) Fail("line tokens with a gap, an overlap or no length", lineStart + t.start);
      lat = t.end();
    }
    if (lat != line.size()) Fail("the line tokens do not reach the end of the line", lineStart + lat);
    const std::vector<Piece> p = PiecesPerLine(text, lineTokens, lineStart);
    byLine.insert(byLine.end(), p.begin(), p.end());
    if (lf < 0) break;
    lineStart = lf + 1;
  }
  if (PiecesPerLine(text, tokens, 0) != byLine) Fail("lexing line by line gives other tokens");
  if (!(state == end)) Fail("lexing line by line ends in another state");
}

void CheckSplitter(const QString &text, const QString &delimiter, const SqlDialect &dialect) {
  const QStringList pieces = SplitCommandText(text, delimiter, dialect);
  const QString code = RemoveSqlComments(text, dialect);
  qsizetype from = 0;
  for (const QString &p : pieces) {
    if (p.isEmpty() || p != p.trimmed()) Fail("an empty or untrimmed piece");
    const qsizetype at = code.indexOf(p, from);
    if (at < 0) Fail("a piece that is not in the text without comments", from);
    from = at + p.size();
  }
  if (delimiter.isEmpty()) {
    CommandTextReader reader(text, dialect);
    QStringList read;
    QString piece;
    while (reader.next(&piece)) read << piece;
    if (read != pieces) Fail("reading piece by piece differs from cutting the script");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const SqlDialect dialect = DialectOf(data[0]);
  const QString delimiter = DelimiterOf(data[0] >> 3);
  const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
  CheckLexer(text, dialect);
  CheckSplitter(text, delimiter, dialect);
  return 0;
}
