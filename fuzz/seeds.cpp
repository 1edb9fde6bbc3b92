// Writes the seed inputs of the fuzz targets into a corpus folder, one sub-folder per target: data sets
// with the values the storage tests use, in every format; the regular expressions and texts of the regex
// tests; the delivered INI files; the delivered SQL scripts and catalog queries with command lines.
//   qrv_fuzz_seeds <corpus folder>
#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QString>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "dal/storage_formats.h"

using namespace qrv::dal;

namespace {

// The corpus folder, set by main before any seed is written; every Put builds its path from it.
QString g_root;

// The file name is the hex SHA-1 of the content, so equal seeds from different calls land in one
// file. A failed write is only reported on stderr, and main still returns 0.
void Put(const char *target, const QByteArray &data) {
  const QString dir = g_root + QLatin1Char('/') + QLatin1String(target);
  QDir().mkpath(dir);
  const QString name = QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex());
  QFile f(dir + QLatin1Char('/') + name);
  if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size()) std::fprintf(stderr, "cannot write %s\n", qPrintable(f.fileName()));
}

// A file that cannot be opened gives an empty array, which Put still writes as an empty seed.
QByteArray ReadSource(const QString &relative) {
  QFile f(QStringLiteral(QRV_SOURCE_DIR "/") + relative);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

FieldDef Field(const char *name, FieldType type) {
  FieldDef f;
  f.name = QString::fromUtf8(name);
  f.type = type;
  return f;
}

// Every storage kind with the values that break naive formats.
RowSetPtr TrickyRows() {
  // Seven fields, addressed by position below: 0 id, 1 flag, 2 f, 3 amount, 4 name, 5 data, 6 ctl.
  FieldDefs defs{Field("id", FieldType::Largeint), Field("flag", FieldType::Boolean), Field("f", FieldType::Float),
                 Field("amount", FieldType::FMTBcd), Field("\xEF\xBB\xBFname", FieldType::WideString),
                 Field("data", FieldType::Blob), Field("ctl\x01", FieldType::Memo)};
  // Field attributes that fuzz_storage's ExpectSame compares after each round trip.
  defs[0].readOnly = true;
  defs[0].autoInc = true;
  defs[0].nullable = false;
  defs[0].originCatalog = "db";
  defs[0].originSchema = "public";
  defs[0].originTable = "t \"x\"";
  defs[0].originColumn = "id";
  defs[3].precision = 24;
  defs[3].scale = 4;
  defs[4].size = 50;
  auto rs = std::make_shared<RowSet>(defs);
  // One entry per row: the loop runs six rows, so each value and each text is used once.
  const double values[] = {0.1, -0.0, std::nan(""), std::numeric_limits<double>::infinity(), 5e-324, 1e308};
  const char *texts[] = {"", "O'Brien \"q\" <tag> & ]]> \\ /", "line1\r\nline2\rend", "tab\tend \x01\x1f",
                         "\xc3\xa9t\xc3\xa9 \xf0\x9f\x8e\x89 \xef\xbf\xbf", "\xff\xfe not utf-8"};
  for (int r = 0; r < 6; ++r) {
    // Row 2 holds the smallest qint64, and the others hold 2^53 + r. For example, row 1 holds
    // 9007199254740993, which has no exact double.
    rs->appendInt(0, r == 2 ? std::numeric_limits<qint64>::min() : (qint64(1) << 53) + r);
    // The flag is NULL in row 3, and r % 3 elsewhere, which gives 0, 1, 2, 1, 2.
    if (r == 3) rs->appendNull(1);
    else rs->appendInt(1, r % 3);
    rs->appendDouble(2, values[r]);
    rs->appendUtf8(3, "-0.0001", 7);
    rs->appendUtf8(4, texts[r], qsizetype(std::strlen(texts[r])));
    // The blob is NULL in row 1. Elsewhere its length is r % 4, so rows 0 and 4 hold empty but
    // non-NULL blobs, and row 3 holds all three bytes.
    if (r == 1) rs->appendNull(5);
    else rs->appendBytes(5, "\x00\x01\xff", r % 4);
    rs->appendText(6, QStringLiteral("\uFEFFv\uFFFE"));
    rs->endRow();
  }
  return rs;
}

void StorageSeeds() {
  // The edge cases: one field and no rows, no fields but one row, and three rows of NULLs only.
  auto empty = std::make_shared<RowSet>(FieldDefs{Field("a", FieldType::Integer)});
  auto noFields = std::make_shared<RowSet>(FieldDefs{});
  noFields->endRow();
  auto nulls = std::make_shared<RowSet>(FieldDefs{Field("a", FieldType::Integer), Field("b", FieldType::String)});
  for (int r = 0; r < 3; ++r) {
    nulls->appendNull(0);
    nulls->appendNull(1);
    nulls->endRow();
  }
  // Each set is written once as binary and twice in each text format, compact and pretty, into the
  // folder of the fuzz target for that format.
  for (const RowSetPtr &rows : {TrickyRows(), empty, noFields, nulls}) {
    Put("fuzz_storage_binary", storage::WriteBinary(*rows));
    for (bool pretty : {false, true}) {
      Put("fuzz_storage_json", storage::WriteJson(*rows, pretty));
      Put("fuzz_storage_xml", storage::WriteXml(*rows, pretty));
    }
  }
}

// A regex input: the options and the cut in the first byte, then the text and the subject in UTF-16.
void RegexSeed(const QString &text, const QString &subject, unsigned options) {
  const QString all = text + subject;
  // The inverse of the target's split, rounded down to 0..31. For "abc" and "xABCx" (8 units), the
  // cut is 3*31/8 = 11, and the target then computes 8*11/31 = 2. So it reads "ab" as the pattern,
  // one unit earlier.
  const unsigned cut = all.isEmpty() ? 0 : unsigned(text.size() * 31 / all.size());
  QByteArray b(1, char((options & 7) | (cut << 3)));
  // Each UTF-16 unit goes out low byte first, the order in which fuzz_regex puts the units back
  // together.
  for (QChar c : all) {
    b += char(c.unicode() & 0xFF);
    b += char(c.unicode() >> 8);
  }
  Put("fuzz_regex", b);
}

void RegexSeeds() {
  struct Case {
    const char *pattern, *subject;
    unsigned options;
  } cases[] = {{"abc", "xABCx", 1},          {"^b$", "a\nb\nc", 2},          {"a.b", "a\nb", 4},
               {"straße", "STRASSE straße", 1}, {"😀+", "x😀😀y", 0},          {"(\\w)(\\d)?", "a1 b c3", 1},
               {"x*", "axxbx", 0},           {"(\\w+)@(\\w+)", "ann@x, bob@y", 0}, {"\\bword\\b", "a word.", 7},
               {"(unbalanced", "(unbalanced", 0}, {"a.b*c+d?e(f)g[h]i{j}k|l^m$n\\\\o/p#q-r\\r\\ns", "", 0}};
  for (const Case &c : cases) RegexSeed(QString::fromUtf8(c.pattern), QString::fromUtf8(c.subject), c.options);
  // Unpaired surrogates in both parts: a high one before "a", and a low one after a full pair.
  RegexSeed(QString(QChar(char16_t(0xD83D))) + QStringLiteral("a"), QStringLiteral("😀") + QChar(char16_t(0xDE00)), 1);
}

void IniSeeds() {
  for (const char *f : {"resources/Connections.ini", "resources/Drivers.ini", "resources/Keywords.ini",
                        "resources/Functions.ini"}) {
    const QByteArray data = ReadSource(QString::fromLatin1(f));
    // Each delivered INI file is capped at 4096 bytes.
    Put("fuzz_inifile", data.left(4096));
  }
  // Hand-written INI texts with CRLF line endings, lines without "=", an empty key, an unclosed
  // section header and a comment after a header.
  Put("fuzz_inifile", "; head\r\n[Options]\r\nTreeWidth = 250\r\nDarkTheme=0\r\nBoundsRect=0A000000FF7F0000\r\n"
                      "[RecentFiles]\r\n1=/a.sql\r\n/b c.sql\r\n[HiddenToolTips]\r\n-1=\r\nabc=\r\n");
  Put("fuzz_inifile", "\xEF\xBB\xBF[S]\nk=Gr\xC3\xBC\xC3\x9F\n[a] ; c\n[unclosed\nk=[v]\n=x\n");
}

void ScriptSeeds() {
  QList<QByteArray> scripts;
  for (const char *f : {"resources/demo.sql", "resources/qrv.sql", "resources/catalog/dbpg.sql",
                        "resources/catalog/dbmysql.sql", "resources/catalog/dbmssql.sql",
                        "resources/catalog/dbora.sql"})
    scripts << ReadSource(QString::fromLatin1(f)).left(6000);
  // Hand-written scripts with command lines, quoted and commented delimiters, dollar quoting,
  // nested and unclosed comments.
  scripts << "select 1; -- c ; x\n{$CMD CONNECT \"PostgreSQL > local > db\"}\nselect 'a;b' /* ; */ from t;\n"
             "{$cmd disconnect} select 2;\n{$CMD DELIMITER}\nselect $$;$$, E'\\';', `a;b`, [x;y], q'[;]';\n"
          << "CREATE FUNCTION f() RETURNS int AS $body$ begin return 1; end $body$ LANGUAGE plpgsql;\nGO\n"
             "select \"q\"\"x\" # mysql comment\n--no space\n/*! hint */ /*+ hint */ /* /* nested */ */\n"
          << "select 1 /* unclosed\nselect 2; {$CMD SHELLEXEC \"a}b\"} -- }\n";
  // The target takes the dialect from byte & 7 and the delimiter from (byte >> 3) & 7. Adding i
  // shifts both: for i = 5, pick 51 becomes 56, which gives dialect 0 and delimiter 7 instead of 3
  // and 6.
  for (int i = 0; i < scripts.size(); ++i)
    for (int pick : {0, 1 + 8 * 4, 2 + 8 * 2, 3 + 8 * 6, 5 + 8 * 5, 7 + 8 * 7})
      Put("fuzz_scripttext", char((pick + i) & 0xFF) + scripts[i]);
}

}  // namespace

int main(int argc, char **argv) {
  // Exactly one argument, the corpus folder; otherwise exit code 2.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  g_root = QString::fromLocal8Bit(argv[1]);
  StorageSeeds();
  RegexSeeds();
  IniSeeds();
  ScriptSeeds();
  return 0;
}
