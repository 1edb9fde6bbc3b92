// The SQL formatter and the find panel over large texts, each against a baseline measured in the same run:
//   - formatting 10 MB of SQL against one pass of the SQL lexer over the same text (target <= 10);
//   - formatting 10 MB against formatting 1 MB (target <= 12: the time grows with the text, not faster),
//     beside the lexer's own growth from 1 MB to 10 MB on the same machine;
//   - finding all matches over 10 MB with 200,000 matches against a bare PCRE2 JIT loop (target <= 1.5);
//   - Replace All over the same text against PCRE2's own global substitute (target <= 2).
// Every figure is the best of a few rounds in CPU time of the benchmark's thread; the formatter's rounds
// alternate with the lexer's.
//
//   bench_format [megabytes]
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <QString>
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "editor/findtext.h"
#include "editor/sqlformatter.h"
#include "util/sqllexer.h"

namespace {

// CPU time of this thread, so that other work on a shared machine does not count.
double ThreadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

template <typename F>
double Best(int rounds, F &&f) {
  double best = 1e100;
  for (int i = 0; i < rounds; ++i) {
    const double t0 = ThreadSeconds();
    f();
    best = std::min(best, ThreadSeconds() - t0);
  }
  return best;
}

// A script of everyday statements: clauses, joins, sub-queries, lists, strings, comments, blocks.
QString MakeSql(qsizetype chars) {
  static const QString pieces[] = {
      QStringLiteral("select o.id, o.customer_id, c.name, sum(l.qty * l.price) as total from orders o "
                     "inner join customers c on c.id = o.customer_id left outer join lines l on l.order_id = o.id "
                     "where o.created > '2024-01-01' and c.country in ('DE', 'FR', 'it''s') group by o.id, "
                     "o.customer_id, c.name having count(*) > 2 order by total desc;\n"),
      QStringLiteral("INSERT INTO audit (id, who, what, at) VALUES (1, 'admin', 'login -- ok', CURRENT_TIMESTAMP);\n"),
      QStringLiteral("-- a comment, with commas, AND words\nUPDATE t SET a = a + 1, b = DECIMAL(10, 2) WHERE id IN "
                     "(SELECT id FROM u WHERE z = 1 OR z = 2);\n"),
      QStringLiteral("BEGIN\n  /* block, comment\n     over lines */\n  DELETE FROM tmp WHERE x = 1\nEND\n"),
      QStringLiteral("SELECT * FROM @@@[PG].[main].[db].[public].[Values] UNION ALL SELECT * FROM [Order Details];\n"),
  };
  QString s;
  s.reserve(chars + 512);
  for (qsizetype i = 0; s.size() < chars; ++i) s += pieces[i % 5];
  return s;
}

// 10 MB of text with one "needle" every 50 characters or so: 200,000 matches.
QString MakeHaystack(qsizetype chars, qsizetype matches) {
  const qsizetype gap = chars / matches - 6;
  QString filler;
  for (qsizetype i = 0; filler.size() < gap; ++i) filler += QChar(char16_t(u'a' + (i * 7) % 26));
  filler.truncate(gap - 2);
  filler += QStringLiteral("\r\n");
  QString s;
  s.reserve(chars + 64);
  for (qsizetype i = 0; i < matches; ++i) {
    s += filler;
    s += QStringLiteral("needle");
  }
  return s;
}

// An editor 120 characters wide.
qrv::TSqlFormatWidth EditorWidth() {
  qrv::TSqlFormatWidth w;
  w.VisibleWidth = 120;
  w.TextWidth = [](QStringView line) { return qreal(line.size()); };
  return w;
}

void Line(const char *what, double ratio, double target) {
  std::printf("%-58s %7.2f   (target <= %.1f)%s\n", what, ratio, target, ratio <= target ? "" : "   ABOVE TARGET");
}

}  // namespace

int main(int argc, char **argv) {
  const qsizetype mb = argc > 1 ? std::atoll(argv[1]) : 10;
  const qsizetype big = mb * 1024 * 1024, small = big / 10;
  const QString text = MakeSql(big), smallText = MakeSql(small);
  const qrv::SqlDialect dialect = qrv::SqlDialect::generic();
  const qrv::TSqlFormatWidth width = EditorWidth();

  // Rounds alternate between the four, one run of each per round, so that a busy machine weighs on each
  // alike and each figure is the best of as many runs.
  qsizetype tokens = 0, outSize = 0;
  double lex = 1e100, lexSmall = 1e100, format = 1e100, formatSmall = 1e100;
  for (int round = 0; round < 7; ++round) {
    lex = std::min(lex, Best(1, [&] {
      qrv::SqlLexer lx(text, dialect);
      qrv::SqlToken t;
      tokens = 0;
      while (lx.next(&t)) ++tokens;
    }));
    lexSmall = std::min(lexSmall, Best(1, [&] {
      qrv::SqlLexer lx(smallText, dialect);
      qrv::SqlToken t;
      while (lx.next(&t)) {
      }
    }));
    format = std::min(format, Best(1, [&] { outSize = qrv::FormatSQL(text, 0, width, dialect).size(); }));
    formatSmall = std::min(formatSmall, Best(1, [&] { qrv::FormatSQL(smallText, 0, width, dialect); }));
  }
  std::printf("format: %lld characters, %lld tokens; lexer %.1f ms, formatter %.1f ms (%lld characters out), "
              "formatter on a tenth %.1f ms\n",
              static_cast<long long>(text.size()), static_cast<long long>(tokens), lex * 1e3, format * 1e3,
              static_cast<long long>(outSize), formatSmall * 1e3);

  const qsizetype matchCount = 200000;
  const QString hay = MakeHaystack(big, matchCount);
  const QString needle = QStringLiteral("needle");
  qrv::TFindOptions options;  // case ignored, as the panel starts

  // The bare loop: the pattern compiled and JIT-compiled with the same options, every match recorded.
  int err = 0;
  PCRE2_SIZE errOffset = 0;
  pcre2_code_16 *code = pcre2_compile_16(reinterpret_cast<PCRE2_SPTR16>(needle.utf16()), needle.size(),
                                         PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_CASELESS | PCRE2_MULTILINE |
                                             PCRE2_DOTALL,
                                         &err, &errOffset, nullptr);
  pcre2_jit_compile_16(code, PCRE2_JIT_COMPLETE);
  pcre2_match_data_16 *md = pcre2_match_data_create_from_pattern_16(code, nullptr);
  std::vector<std::pair<qsizetype, qsizetype>> bare;
  const double bareFind = Best(5, [&] {
    bare.clear();
    PCRE2_SIZE pos = 0;
    const auto *subject = reinterpret_cast<PCRE2_SPTR16>(hay.utf16());
    const PCRE2_SIZE len = PCRE2_SIZE(hay.size());
    while (pos <= len && pcre2_jit_match_16(code, subject, len, pos, PCRE2_NOTEMPTY, md, nullptr) >= 0) {
      const PCRE2_SIZE *ov = pcre2_get_ovector_pointer_16(md);
      bare.emplace_back(qsizetype(ov[0]), qsizetype(ov[1] - ov[0]));
      pos = ov[1];
    }
  });
  qsizetype found = 0;
  const double findAll = Best(5, [&] { found = qrv::DoFindRegEx(needle, hay, options).size(); });
  std::printf("find all: %lld matches (bare loop %lld); bare PCRE2 JIT %.1f ms, DoFindRegEx %.1f ms\n",
              static_cast<long long>(found), static_cast<long long>(bare.size()), bareFind * 1e3, findAll * 1e3);

  const QString with = QStringLiteral("pin");
  std::vector<char16_t> outBuf(size_t(hay.size()) + 16);
  PCRE2_SIZE outLen = 0;
  const double bareReplace = Best(5, [&] {
    outLen = outBuf.size();
    pcre2_substitute_16(code, reinterpret_cast<PCRE2_SPTR16>(hay.utf16()), hay.size(), 0,
                        PCRE2_SUBSTITUTE_GLOBAL | PCRE2_NOTEMPTY, md, nullptr,
                        reinterpret_cast<PCRE2_SPTR16>(with.utf16()), with.size(),
                        reinterpret_cast<PCRE2_UCHAR16 *>(outBuf.data()), &outLen);
  });
  qsizetype replacedSize = 0;
  const double replaceAll = Best(5, [&] { replacedSize = qrv::ReplaceAllText(hay, needle, with, options).Text.size(); });
  std::printf("replace all: PCRE2 substitute %.1f ms (%lld characters), ReplaceAllText %.1f ms (%lld characters)\n",
              bareReplace * 1e3, static_cast<long long>(outLen), replaceAll * 1e3, static_cast<long long>(replacedSize));
  pcre2_match_data_free_16(md);
  pcre2_code_free_16(code);

  std::printf("\n");
  Line("format 10 MB / one lexer pass", format / lex, 10);
  Line("format 10 MB / format 1 MB", format / formatSmall, 12);
  std::printf("%-58s %7.2f   (no target: how this machine's memory treats a tenfold text)\n",
              "lexer 10 MB / lexer 1 MB", lex / lexSmall);
  Line("find all, 200,000 matches / bare PCRE2 JIT loop", findAll / bareFind, 1.5);
  Line("replace all / PCRE2 substitute", replaceAll / bareReplace, 2);
  return 0;
}
