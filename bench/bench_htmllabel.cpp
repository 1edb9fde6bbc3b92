// The link label's mark-up at two sizes: reading it (ParseHtmlTags) for a flat text of mixed tags and for
// deeply nested tags. Each figure is the time for
// 10,000 tags against the time for 1,000 tags in the same run (best of alternating rounds; ten
// different small texts are read in turn, see Variants); linear work gives about 10.
//
//   bench_htmllabel [smallTags] [largeTags]
#include <QApplication>
#include <QString>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "library/htmltagutils.h"

using Clock = std::chrono::steady_clock;

namespace {

// Mixed tags side by side: every unit has 8 tags and a few entities. AVariant changes the numbers, so
// that texts of one size differ.
QString FlatMarkup(int ATags, int AVariant = 0) {
  QString s;
  for (int i = AVariant * ATags; i < AVariant * ATags + ATags / 8; ++i)
    s += QStringLiteral("<b>bold %1</b> <i>it &amp; al</i> <font color=\"#FF%2\">red</font> "
                        "<a href=\"https://example.org/%1\">link &lt;%1&gt;</a>\n")
             .arg(i)
             .arg(i % 10000, 4, 10, QLatin1Char('0'));
  return s;
}

// Tags inside tags, half of them open at the deepest point; AVariant changes the text between them.
QString NestedMarkup(int ATags, int AVariant = 0) {
  QString s;
  const QChar c = QChar(u'a' + AVariant % 26);
  for (int i = 0; i < ATags / 2; ++i) s += ((i % 2 == 0) ? QStringLiteral("<b>") : QStringLiteral("<i>")) + c;
  for (int i = ATags / 2 - 1; i >= 0; --i) s += (i % 2 == 0) ? QStringLiteral("</b>") : QStringLiteral("</i>");
  return s;
}

// AMake(ATags, variant) for as many variants as ALarge is larger than ASmall: together they take as
// much memory as one large text, so that both sizes are timed with the same caches at hand and the
// ratio shows how the work grows, not how much of it fits in the processor's cache.
template <typename F>
QStringList Variants(F &&AMake, int ASmall, int ALarge) {
  QStringList l;
  for (int v = 0; v < std::max(1, ALarge / ASmall); ++v) l << AMake(ASmall, v);
  return l;
}

// The time of one call of f, the best of ARounds rounds; each round makes ARepeat calls.
template <typename F>
double RoundSeconds(int ARepeat, F &&f) {
  const auto t0 = Clock::now();
  for (int i = 0; i < ARepeat; ++i) f();
  return std::chrono::duration<double>(Clock::now() - t0).count() / ARepeat;
}

// Best times of the small texts (each read in turn) and of the large one, measured in alternating
// rounds, so that other work on the machine weighs on both alike.
template <typename F>
std::pair<double, double> AlternatingBest(const QStringList &ASmall, const QString &ALarge, int ARounds, F &&f) {
  double small = 1e30, large = 1e30;
  for (int r = 0; r < ARounds; ++r) {
    qsizetype next = 0;
    small = std::min(small, RoundSeconds(int(ASmall.size()), [&] { f(ASmall.at(next++)); }));
    large = std::min(large, RoundSeconds(1, [&] { f(ALarge); }));
  }
  return {small, large};
}

qsizetype g_sink = 0;

std::pair<double, double> ParseTimes(const QStringList &ASmall, const QString &ALarge) {
  return AlternatingBest(ASmall, ALarge, 21, [](const QString &t) { g_sink += qrv::ParseHtmlTags(t).Ranges.size(); });
}

void Report(const char *AWhat, std::pair<double, double> ATimes, int ASmallTags, int ALargeTags) {
  const auto [ASmall, ALarge] = ATimes;
  const double target = double(ALargeTags) / ASmallTags;
  std::printf("%-34s %6d tags %9.3f ms, %6d tags %9.3f ms: ratio %5.1f (target <= %.0f)\n", AWhat, ASmallTags,
              ASmall * 1e3, ALargeTags, ALarge * 1e3, ALarge / ASmall, target);
}

}  // namespace

int main(int argc, char **argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int small = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int large = argc > 2 ? std::atoi(argv[2]) : 10000;
  auto flat = [](int n, int v) { return FlatMarkup(n, v); };
  auto nested = [](int n, int v) { return NestedMarkup(n, v); };
  const QStringList flatSmall = Variants(flat, small, large), nestedSmall = Variants(nested, small, large);
  const QString flatLarge = FlatMarkup(large), nestedLarge = NestedMarkup(large);
  Report("parse, tags side by side", ParseTimes(flatSmall, flatLarge), small, large);
  Report("parse, tags nested", ParseTimes(nestedSmall, nestedLarge), small, large);
  if (g_sink == 0) std::printf("(nothing was read)\n");
  return 0;
}
