#include <gtest/gtest.h>

#include <ostream>

#include "util/regex.h"

using qrv::Regex;

struct MatchCase {
  const char *pattern;
  unsigned options;
  const char *subject;
  bool matches;
};

class RegexMatchTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(RegexMatchTest, Matches) {
  const MatchCase &c = GetParam();
  Regex re(QString::fromUtf8(c.pattern), c.options);
  ASSERT_TRUE(re.isValid()) << re.errorText().toStdString();
  EXPECT_EQ(re.matches(QString::fromUtf8(c.subject)), c.matches) << c.pattern << " ~ " << c.subject;
}

INSTANTIATE_TEST_SUITE_P(
    Options, RegexMatchTest,
    ::testing::Values(MatchCase{"abc", qrv::ReNone, "xABCx", false}, MatchCase{"abc", qrv::ReCaseless, "xABCx", true},
                      MatchCase{"^b$", qrv::ReNone, "a\nb\nc", false}, MatchCase{"^b$", qrv::ReMultiline, "a\nb\nc", true},
                      MatchCase{"a.b", qrv::ReNone, "a\nb", false}, MatchCase{"a.b", qrv::ReDotAll, "a\nb", true},
                      MatchCase{"straße", qrv::ReCaseless, "STRASSE straße", true},
                      MatchCase{"ü", qrv::ReCaseless, "Ü", true},
                      MatchCase{"😀+", qrv::ReNone, "x😀😀y", true}));

TEST(Regex, InvalidPatternIsAnErrorValueNotACrash) {
  Regex re(QStringLiteral("(unbalanced"));
  EXPECT_FALSE(re.isValid());
  EXPECT_FALSE(re.errorText().isEmpty());
  EXPECT_FALSE(re.matches(QStringLiteral("(unbalanced")));
  EXPECT_EQ(re.countMatches(QStringLiteral("x")), 0);
  EXPECT_EQ(re.replace(QStringLiteral("keep"), QStringLiteral("y")), QStringLiteral("keep"));
}

TEST(Regex, NotEmptyRefusesEmptyMatches) {
  Regex re(QStringLiteral("x*"));
  EXPECT_TRUE(re.matches(QStringLiteral("abc")));
  EXPECT_FALSE(re.matches(QStringLiteral("abc"), /*notEmpty=*/true));
  EXPECT_EQ(re.countMatches(QStringLiteral("axxbx"), true), 2);
}

TEST(Regex, AllMatchesWithPositionsAndGroups) {
  Regex re(QStringLiteral("(\\w)(\\d)?"), qrv::ReCaseless);
  const auto all = re.matchAll(QStringLiteral("a1 b c3"));
  ASSERT_EQ(all.size(), 3);
  EXPECT_EQ(all[0].start, 0);
  EXPECT_EQ(all[0].length, 2);
  EXPECT_EQ(all[1].captured(1), QStringLiteral("b"));
  EXPECT_TRUE(all[1].captured(2).isNull());
  EXPECT_EQ(all[1].capturedStart(2), -1);
  EXPECT_EQ(all[2].start, 5);
  EXPECT_EQ(all[2].captured(2), QStringLiteral("3"));
}

TEST(Regex, EmptyMatchesStepOverSurrogatePairs) {
  Regex re(QStringLiteral(""));
  // One empty match before each code point and one at the end.
  EXPECT_EQ(re.matchAll(QStringLiteral("a😀b")).size(), 4);
}

TEST(Regex, ReplaceLiteralAndWithGroups) {
  Regex re(QStringLiteral("(\\w+)@(\\w+)"));
  const QString s = QStringLiteral("ann@x, bob@y");
  EXPECT_EQ(re.replace(s, QStringLiteral("$2:$1")), QStringLiteral("$2:$1, $2:$1"));
  EXPECT_EQ(re.replace(s, QStringLiteral("$2:$1 $$ ${1}"), true), QStringLiteral("x:ann $ ann, y:bob $ bob"));
  EXPECT_EQ(re.replace(s, QStringLiteral("Z"), false, false, 1), QStringLiteral("Z, bob@y"));
}

TEST(Regex, EscapeMakesEveryMetacharacterLiteral) {
  const QString nasty = QStringLiteral("a.b*c+d?e(f)g[h]i{j}k|l^m$n\\o/p#q-r\r\ns");
  Regex re(Regex::escape(nasty));
  ASSERT_TRUE(re.isValid());
  qrv::RegexMatch m;
  ASSERT_TRUE(re.match(QStringLiteral("xx") + nasty, &m));
  EXPECT_EQ(m.start, 2);
  EXPECT_EQ(m.length, nasty.size());
  EXPECT_FALSE(Regex(Regex::escape(QStringLiteral("a.b"))).matches(QStringLiteral("axb")));
}

// Text cut in the middle of a character holds an unpaired surrogate. Its escape is still a valid pattern
// and finds the text where it stands, with or without ignoring case.
TEST(Regex, EscapeOfUnpairedSurrogatesIsValidAndFindsTheText) {
  const QChar hi(char16_t(0xD83D)), lo(char16_t(0xDE00));
  const QList<QString> texts = {
      QString(hi),
      QString(lo),
      QStringLiteral("a") + hi + QStringLiteral("b"),
      QStringLiteral("a") + lo,
      QString(lo) + hi,                                    // a pair in the wrong order
      QStringLiteral("😀") + hi,                            // a pair, then a lone high surrogate
      QString(hi) + hi + lo,                               // a lone high surrogate, then a pair
      QStringLiteral("x.") + lo + QStringLiteral("(\r\n"),
  };
  for (qsizetype i = 0; i < texts.size(); ++i) {
    const QString &t = texts[i];
    SCOPED_TRACE(i);
    for (unsigned opt : {unsigned(qrv::ReNone), unsigned(qrv::ReCaseless | qrv::ReMultiline | qrv::ReDotAll)}) {
      Regex re(Regex::escape(t), opt);
      ASSERT_TRUE(re.isValid()) << re.errorText().toStdString();
      qrv::RegexMatch m;
      const QString subject = QStringLiteral("pre ") + t + QStringLiteral(" post");
      ASSERT_TRUE(re.match(subject, &m));
      EXPECT_EQ(m.start, 4);
      EXPECT_EQ(m.length, t.size());
      EXPECT_EQ(m.captured(), t) << "the captured text is the subject's, not its replacement";
      EXPECT_EQ(re.countMatches(subject), 1);
      EXPECT_FALSE(re.matches(QStringLiteral("pre post")));
    }
  }
}

TEST(Regex, PatternWithAnUnpairedSurrogateCompilesAndMatchesIt) {
  const QChar lo(char16_t(0xDC01));
  Regex re(QStringLiteral("a") + lo + QStringLiteral("+b"));
  ASSERT_TRUE(re.isValid()) << re.errorText().toStdString();
  EXPECT_TRUE(re.matches(QStringLiteral("xa") + lo + lo + QStringLiteral("b")));
  EXPECT_FALSE(re.matches(QStringLiteral("xab")));
}

// Counting and listing the matches agree, also for empty matches next to pairs and lone surrogates.
TEST(Regex, CountAgreesWithTheListOfMatches) {
  const QChar hi(char16_t(0xD83D)), lo(char16_t(0xDE00));
  const QList<QString> subjects = {QStringLiteral("a😀b"), QString(hi) + QStringLiteral("😀") + lo,
                                   QStringLiteral("😀😀"), QString()};
  for (const QString &pattern : {QString(), QStringLiteral("x*"), QStringLiteral("\\b"), QStringLiteral(".")}) {
    Regex re(pattern);
    ASSERT_TRUE(re.isValid());
    for (const QString &s : subjects) EXPECT_EQ(re.countMatches(s), re.matchAll(s).size()) << pattern.toStdString();
  }
  EXPECT_EQ(Regex(QString()).countMatches(QString(QChar(char16_t(0xD83D))) + QStringLiteral("😀")), 3);
  EXPECT_EQ(Regex(QStringLiteral(".")).countMatches(QString(QChar(char16_t(0xDE00))) + QStringLiteral("😀")), 2);
}

// The quick listing and the quick Replace All give what matchAll and replace give, case by case: group
// references of every form, empty matches, unpaired surrogates and pairs, ignored case, nothing found.
struct ReplaceAllCase {
  const char *name;
  QString pattern;
  unsigned options;
  QString subject;
  QString replacement;
  bool expand;
  bool notEmpty;
  QString expected;  // the result both give
};

void PrintTo(const ReplaceAllCase &c, std::ostream *os) { *os << c.name; }

class RegexReplaceAllTest : public ::testing::TestWithParam<ReplaceAllCase> {};

TEST_P(RegexReplaceAllTest, AgreesWithReplaceAndMatchAll) {
  const ReplaceAllCase &c = GetParam();
  Regex re(c.pattern, c.options);
  ASSERT_TRUE(re.isValid()) << re.errorText().toStdString();
  const QString quick = re.replaceAll(c.subject, c.replacement, c.expand, c.notEmpty);
  EXPECT_EQ(quick, re.replace(c.subject, c.replacement, c.expand, c.notEmpty));
  EXPECT_EQ(quick, c.expected);

  QList<qrv::RegexSpan> fromAll;
  for (const qrv::RegexMatch &m : re.matchAll(c.subject, c.notEmpty)) fromAll.append({m.start, m.length});
  EXPECT_EQ(re.matchSpans(c.subject, c.notEmpty), fromAll);
  EXPECT_EQ(re.matchSpans(c.subject, c.notEmpty).size(), re.countMatches(c.subject, c.notEmpty));
  if (fromAll.size() > 1) {
    EXPECT_EQ(re.matchSpans(c.subject, c.notEmpty, 1), fromAll.mid(0, 1));
  }
  // The same places as matches without texts.
  const QList<qrv::RegexMatch> places = re.matchPlaces(c.subject, c.notEmpty);
  QList<qrv::RegexSpan> fromPlaces;
  for (const qrv::RegexMatch &m : places) {
    fromPlaces.append({m.start, m.length});
    EXPECT_TRUE(m.captured().isNull());
    EXPECT_EQ(m.capturedStart(), -1);
    EXPECT_EQ(m.groupCount(), 0);
  }
  EXPECT_EQ(fromPlaces, fromAll);
  if (fromAll.size() > 1) {
    ASSERT_EQ(re.matchPlaces(c.subject, c.notEmpty, 1).size(), 1);
    EXPECT_EQ(re.matchPlaces(c.subject, c.notEmpty, 1)[0].start, fromAll[0].start);
  }
}

// A match is small (two numbers and a pointer), and its copies share the captured texts.
TEST(Regex, MatchesShareTheirTexts) {
  static_assert(sizeof(qrv::RegexMatch) <= 3 * sizeof(qsizetype));
  const Regex re(QStringLiteral("(a)(x)?(b)"));
  qrv::RegexMatch m;
  ASSERT_TRUE(re.match(QStringLiteral("--ab"), &m));
  const qrv::RegexMatch copy = m;
  EXPECT_EQ(copy.captures.data(), m.captures.data());
  EXPECT_EQ(copy.groupCount(), 4);
  EXPECT_EQ(copy.captured(0), QStringLiteral("ab"));
  EXPECT_EQ(copy.captured(3), QStringLiteral("b"));
  EXPECT_TRUE(copy.captured(2).isNull());
  EXPECT_EQ(copy.capturedStart(2), -1);
  EXPECT_EQ(copy.capturedStart(3), 3);
  EXPECT_TRUE(copy.captured(4).isNull());
  EXPECT_EQ(copy.capturedStart(-1), -1);
  // A second match into the same record gets texts of its own; the copy keeps the first ones.
  ASSERT_TRUE(re.match(QStringLiteral("axb"), &m));
  EXPECT_EQ(m.captured(2), QStringLiteral("x"));
  EXPECT_TRUE(copy.captured(2).isNull());
}

const QChar kHi(char16_t(0xD83D)), kLo(char16_t(0xDE00));
const QString kFffd(QChar(char16_t(0xFFFD)));

INSTANTIATE_TEST_SUITE_P(
    Cases, RegexReplaceAllTest,
    ::testing::Values(
        ReplaceAllCase{"Literal", "(\\w+)@(\\w+)", qrv::ReNone, "ann@x, bob@y", "$2:$1", false, false, "$2:$1, $2:$1"},
        ReplaceAllCase{"Groups", "(\\w+)@(\\w+)", qrv::ReNone, "ann@x, bob@y", "$2:$1 $$ ${1}", true, false,
                       "x:ann $ ann, y:bob $ bob"},
        ReplaceAllCase{"WholeMatchAndUnsetGroup", "(a)|(b)", qrv::ReNone, "ab", "[$0|$1|$2]", true, false,
                       "[a|a|][b||b]"},
        // "$12" with two groups is group 1 then "2"; "${12}" names no group and gives nothing.
        ReplaceAllCase{"LongestNumberThatNamesAGroup", "(a)(b)", qrv::ReNone, "ab", "$12.${12}.${2}", true, false,
                       "a2..b"},
        ReplaceAllCase{"ReferencesThatStayText", "a", qrv::ReNone, "a", "$ ${x} ${1 $", true, false, "$ ${x} ${1 $"},
        ReplaceAllCase{"NegativeBraceReferenceGivesNothing", "a", qrv::ReNone, "a", "<${-1}>", true, false, "<>"},
        ReplaceAllCase{"EmptyMatchesEverywhere", "x*", qrv::ReNone, "axxb", "-", false, false, "-a--b-"},
        ReplaceAllCase{"EmptyMatchesSkipped", "x*", qrv::ReNone, "axxbx", "[$0]", true, true, "a[xx]b[x]"},
        ReplaceAllCase{"EmptyMatchStepsOverAPair", "", qrv::ReNone, QStringLiteral("a😀b"), "|", false, false,
                       QStringLiteral("|a|😀|b|")},
        ReplaceAllCase{"UnpairedSurrogateKeptInGroups", "(.)b", qrv::ReNone, QString(kHi) + "b" + kLo + "b",
                       "<$1>", true, false, QString("<") + kHi + "><" + kLo + ">"},
        ReplaceAllCase{"UnpairedSurrogateKeptAroundMatches", "b", qrv::ReNone,
                       QString(kLo) + "b" + kHi + QStringLiteral("😀") + kHi, "c", false, false,
                       QString(kLo) + "c" + kHi + QStringLiteral("😀") + kHi},
        ReplaceAllCase{"ReplacementCharacterMatchesALoneSurrogate", kFffd, qrv::ReNone,
                       QString("a") + kLo + kFffd + QStringLiteral("😀"), "?", false, false,
                       QStringLiteral("a??😀")},
        ReplaceAllCase{"IgnoredCase", "über", qrv::ReCaseless, "ÜBER Über uber", "[$0]", true, false,
                       "[ÜBER] [Über] uber"},
        ReplaceAllCase{"LineStartsAndDotOverLines", "^a.", qrv::ReMultiline | qrv::ReDotAll, "a\nb\na\n",
                       "${0}!", true, false, "a\n!b\na\n!"},
        ReplaceAllCase{"NoMatch", "zz", qrv::ReNone, "abc", "$0", true, false, "abc"},
        ReplaceAllCase{"EmptySubject", "a*", qrv::ReNone, "", "x", false, false, "x"}));

TEST(Regex, ReplaceAllHandsBackTheSubjectWhenNothingMatched) {
  const QString s = QString::fromLatin1("abc");  // on the heap, as an editor's text is
  EXPECT_TRUE(Regex(QStringLiteral("z")).replaceAll(s, QStringLiteral("y")).isSharedWith(s));
  EXPECT_TRUE(Regex(QStringLiteral("x*")).replaceAll(s, QStringLiteral("y"), false, true).isSharedWith(s));
  EXPECT_TRUE(Regex(QStringLiteral("(bad")).replaceAll(s, QStringLiteral("y")).isSharedWith(s));
  EXPECT_TRUE(Regex(QStringLiteral("(bad")).matchSpans(s).isEmpty());
  // A match replaced by itself is still a replacement.
  EXPECT_FALSE(Regex(QStringLiteral("b")).replaceAll(s, QStringLiteral("b")).isSharedWith(s));
}

// Long texts: the surrogate scan goes by blocks; a lone surrogate at any place of a block, or in the
// tail after the last whole block, still reads as U+FFFD.
TEST(Regex, LoneSurrogateFoundAtEveryPlaceOfALongText) {
  Regex re(QStringLiteral("\\x{fffd}"));
  for (qsizetype at : {qsizetype(0), qsizetype(255), qsizetype(256), qsizetype(700), qsizetype(1023),
                       qsizetype(1030)}) {
    QString s(1031, QLatin1Char('a'));
    s[at] = kLo;
    const QList<qrv::RegexSpan> spans = re.matchSpans(s);
    ASSERT_EQ(spans.size(), 1) << at;
    EXPECT_EQ(spans[0].start, at);
    EXPECT_EQ(re.replaceAll(s, QStringLiteral("?")).indexOf(u'?'), at);
  }
}

// A pattern of plain characters is searched in the subject as it is, lone surrogates and all: it finds
// exactly the places a search of the text itself finds, next to lone surrogates too.
TEST(Regex, PlainTextFoundBesideLoneSurrogates) {
  const QString hi(kHi), lo(kLo), pair = QString(kHi) + kLo;
  struct Case {
    const char *name;
    QString needle;
    QString subject;
  };
  const Case cases[] = {
      {"between lone halves", "ab", lo + "ab" + hi + "ab" + hi},
      {"after a lone high half", "a", hi + "a" + hi + hi + "a"},
      {"pairs in needle and subject", pair + "x", "x" + pair + "x" + lo + pair + "x" + hi},
      {"escaped metacharacters", "a.b(c)", lo + "a.b(c)axb(c)" + hi + "a.b(c)"},
      {"case ignored", "Ab", "ab" + lo + "AB" + hi + "aB"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Regex re(Regex::escape(c.needle), qrv::ReCaseless);
    ASSERT_TRUE(re.isValid());
    QList<qrv::RegexSpan> expected;
    for (qsizetype at = c.subject.indexOf(c.needle, 0, Qt::CaseInsensitive); at >= 0;
         at = c.subject.indexOf(c.needle, at + c.needle.size(), Qt::CaseInsensitive))
      expected.append({at, c.needle.size()});
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(re.matchSpans(c.subject), expected);
    EXPECT_EQ(re.countMatches(c.subject), expected.size());
    const QList<qrv::RegexMatch> all = re.matchAll(c.subject);
    ASSERT_EQ(all.size(), expected.size());
    for (qsizetype i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].captured(), c.subject.mid(expected[i].start, expected[i].length));
  }
  // A needle that is itself a lone surrogate still finds it: it reads as U+FFFD on both sides.
  const Regex lone(Regex::escape(lo));
  EXPECT_EQ(lone.matchSpans("a" + lo + "b" + hi), (QList<qrv::RegexSpan>{{1, 1}, {3, 1}}));
  // The empty pattern keeps its place between code points, never inside a pair.
  EXPECT_EQ(Regex(QString()).countMatches("a" + lo + pair), 4);
}
