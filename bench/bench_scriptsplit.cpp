// Cutting scripts at two sizes: the command-text splitter (comments, command lines, ";" outside strings)
// and the script engine's dialect splitter, time per statement and how the time grows with the script.
// Then a hostile script (unclosed comment openers, command-line openers without their "}", quotes and
// dollar signs on every line) at 25 MB and 50 MB: the splitter's time against one plain indexOf scan
// over the same text, and how it grows with the size.
//
//   bench_scriptsplit [smallStatements] [largeStatements] [hostileMegabytes]
#include <QString>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "core/scripttext.h"
#include "dal/scriptengine.h"

using Clock = std::chrono::steady_clock;

namespace {

QString MakeScript(int statements) {
  QString s;
  s.reserve(qsizetype(statements) * 120);
  for (int i = 0; i < statements; ++i) {
    s += QStringLiteral("-- statement %1\r\nINSERT INTO t (id, name) VALUES (%1, 'it''s; -- %1'); /* c */\r\n").arg(i);
    if (i % 100 == 99) s += QStringLiteral("{$CMD CONNECT \"SQLite > local > main\"}\r\n");
  }
  return s;
}

template <typename F>
double Seconds(F &&f) {
  const auto t0 = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

struct Timing {
  double commandText;
  double engine;
};

Timing Measure(int statements) {
  const QString script = MakeScript(statements);
  qsizetype pieces = 0, engineStatements = 0;
  Timing t;
  t.commandText = Seconds([&] { pieces = qrv::SplitCommandText(script, QStringLiteral(";")).size(); });
  t.engine = Seconds([&] {
    engineStatements = qrv::dal::SplitScript(script, qrv::dal::ScriptDialect::PostgreSQL).size();
  });
  std::printf("%9d statements: SplitCommandText %8.1f ms (%lld pieces), SplitScript %8.1f ms (%lld statements)\n",
              statements, t.commandText * 1e3, static_cast<long long>(pieces), t.engine * 1e3,
              static_cast<long long>(engineStatements));
  return t;
}

// Lines that make a splitter search ahead: a "/*" that no "*/" follows, "{$CMD" without a "}" before the
// line comment, quotes and dollar tags that open and close again much later, nested-looking comments.
QString MakeHostileScript(qsizetype megabytes) {
  static const QString lines[] = {
      QStringLiteral("SELECT 1 /* note\n"),
      QStringLiteral("SELECT 2; {$CMD CONNECT x -- }\n"),
      QStringLiteral("SELECT '{$CMD', \"a;b\", $1 FROM t; -- it's\n"),
      QStringLiteral("{$cmd {$CMD {$CMD \t\n"),
      QStringLiteral("SELECT $a$ $b $a$, 'x'';' FROM [t];\n"),
  };
  const qsizetype chars = megabytes * 1024 * 1024;
  QString s;
  s.reserve(chars + 64);
  for (qsizetype i = 0; s.size() < chars; ++i) s += lines[i % 5];
  return s;
}

struct Hostile {
  double split;
  double engine;
  double scan;
};

Hostile MeasureHostile(qsizetype megabytes) {
  const QString script = MakeHostileScript(megabytes);
  Hostile h{};
  qsizetype pieces = 0, statements = 0, found = 0;
  // Best of three: the machine is shared.
  h.scan = h.split = h.engine = 1e9;
  for (int round = 0; round < 3; ++round) {
    h.scan = std::min(h.scan, Seconds([&] { found = script.indexOf(QStringLiteral("no such text here")); }));
    h.split = std::min(h.split, Seconds([&] { pieces = qrv::SplitCommandText(script, QStringLiteral(";")).size(); }));
    h.engine = std::min(h.engine, Seconds([&] {
                          statements = qrv::dal::SplitScript(script, qrv::dal::ScriptDialect::SQLite).size();
                        }));
  }
  std::printf("hostile %3lld MB: SplitCommandText %8.1f ms (%lld pieces), SplitScript (SQLite) %8.1f ms (%lld), "
              "indexOf scan %6.1f ms (%lld)\n",
              static_cast<long long>(megabytes), h.split * 1e3, static_cast<long long>(pieces), h.engine * 1e3,
              static_cast<long long>(statements), h.scan * 1e3, static_cast<long long>(found));
  return h;
}

}  // namespace

int main(int argc, char **argv) {
  const int small = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int large = argc > 2 ? std::atoi(argv[2]) : 100000;
  Measure(small / 10);  // warm-up
  const Timing a = Measure(small);
  const Timing b = Measure(large);
  const double size = double(large) / small;
  std::printf("size ratio %.0f: SplitCommandText time ratio %.1f, SplitScript time ratio %.1f (linear = %.0f)\n",
              size, b.commandText / a.commandText, b.engine / a.engine, size);
  const qsizetype hostileMb = argc > 3 ? std::atoll(argv[3]) : 50;
  const qsizetype smallMb = std::max<qsizetype>(1, hostileMb / 2);
  const double size2 = double(hostileMb) / double(smallMb);
  const Hostile h1 = MeasureHostile(smallMb);
  const Hostile h2 = MeasureHostile(hostileMb);
  std::printf("hostile %lld MB: SplitCommandText / indexOf scan time ratio %.0f (target <= 30)\n",
              static_cast<long long>(hostileMb), h2.split / h2.scan);
  std::printf("hostile %lld MB: SplitScript / indexOf scan time ratio %.0f (target <= 30)\n",
              static_cast<long long>(hostileMb), h2.engine / h2.scan);
  // Growth from half the size to the full size; both are far beyond the caches.
  std::printf("hostile %lld MB against %lld MB: SplitCommandText time ratio %.2f (linear = %.0f, target <= %.0f)\n",
              static_cast<long long>(hostileMb), static_cast<long long>(smallMb), h2.split / h1.split, size2, 1.5 * size2);
  std::printf("hostile %lld MB against %lld MB: SplitScript time ratio %.2f (linear = %.0f, target <= %.0f)\n",
              static_cast<long long>(hostileMb), static_cast<long long>(smallMb), h2.engine / h1.engine, size2,
              1.5 * size2);
  return 0;
}
