/*
 * Tests IniFile and ReadTextFileCrLf. Lookups of sections and keys ignore case, while order and
 * comments are kept. The tests cover reading values with defaults, trimming, hex binaries and
 * lines without "=". They also cover recognising file encodings on load, writing UTF-8 without a
 * BOM and reporting write failures. Most tests work on text given through setText. Others write
 * through updateFile and read the file again to show the result is the same.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "util/inifile.h"
#include "util/textfile.h"

using qrv::IniFile;

namespace {
// Writes raw bytes to a file in the directory and returns its path. A failed open records a
// non-fatal failure, but the path is still returned.
QString writeBytes(const QTemporaryDir &d, const char *name, const QByteArray &bytes) {
  const QString p = d.filePath(QString::fromLatin1(name));
  QFile f(p);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
  return p;
}
}  // namespace

TEST(IniFile, SectionsAndKeysIgnoreCaseAndKeepOrder) {
  IniFile ini;
  ini.setText(QStringLiteral("; head\r\n[Options]\r\nTreeWidth=250\r\nDarkTheme=0\r\n[Second]\r\nb=2\r\na=1\r\n"));
  EXPECT_EQ(ini.readInteger(QStringLiteral("OPTIONS"), QStringLiteral("treewidth"), 300), 250);
  EXPECT_FALSE(ini.readBool(QStringLiteral("options"), QStringLiteral("DARKTHEME"), true));
  EXPECT_EQ(ini.sectionKeys(QStringLiteral("second")), (QStringList{"b", "a"}));
  ini.writeString(QStringLiteral("SECOND"), QStringLiteral("B"), QStringLiteral("22"));
  ini.writeString(QStringLiteral("second"), QStringLiteral("c"), QStringLiteral("3"));
  EXPECT_EQ(ini.sectionValues(QStringLiteral("Second")), (QStringList{"b=22", "a=1", "c=3"}));
  EXPECT_EQ(ini.sections(), (QStringList{"Options", "Second"}));
  EXPECT_TRUE(ini.text().startsWith(QStringLiteral("; head\r\n[Options]")));
}

struct ValueCase {
  const char *text;
  int intDefault;
  int intExpected;
  // Among these cases only "0" reads false.
  bool boolExpected;  // with default true
};

class IniValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(IniValues, ParseOrDefault) {
  const ValueCase &c = GetParam();
  IniFile ini;
  ini.setText(QStringLiteral("[S]\nk=") + QString::fromUtf8(c.text) + u'\n');
  EXPECT_EQ(ini.readInteger(QStringLiteral("S"), QStringLiteral("k"), c.intDefault), c.intExpected);
  EXPECT_EQ(ini.readBool(QStringLiteral("S"), QStringLiteral("k"), true), c.boolExpected);
}

// " 12 " is trimmed to 12. "abc", the empty value, "1.5" and 99999999999 (beyond int range) all
// give the default 7.
INSTANTIATE_TEST_SUITE_P(Values, IniValues,
                         ::testing::Values(ValueCase{"0", 7, 0, false}, ValueCase{"1", 7, 1, true},
                                           ValueCase{"-5", 7, -5, true}, ValueCase{" 12 ", 7, 12, true},
                                           ValueCase{"abc", 7, 7, true}, ValueCase{"", 7, 7, true},
                                           ValueCase{"99999999999", 7, 7, true}, ValueCase{"1.5", 7, 7, true}));

// Values are trimmed like keys: a definition written by hand with spaces around "=" names the same
// host, database or driver as one written without them.
struct TrimCase {
  const char *line;
  const char *value;
};

class IniTrimmedValues : public ::testing::TestWithParam<TrimCase> {};

TEST_P(IniTrimmedValues, ReadBackWithoutSurroundingWhiteSpace) {
  const TrimCase &c = GetParam();
  IniFile ini;
  ini.setText(QStringLiteral("[conn]\r\n") + QString::fromUtf8(c.line) + QStringLiteral("\r\n"));
  EXPECT_EQ(ini.readString(QStringLiteral("conn"), QStringLiteral("Server"), QStringLiteral("none")),
            QString::fromUtf8(c.value))
      << c.line;
  // The section listing holds the trimmed key and value with no spaces around "=", for every case.
  EXPECT_EQ(ini.sectionValues(QStringLiteral("conn")), QStringList{QStringLiteral("Server=") + QString::fromUtf8(c.value)});
}

INSTANTIATE_TEST_SUITE_P(Lines, IniTrimmedValues,
                         ::testing::Values(TrimCase{"Server = 127.0.0.1", "127.0.0.1"},
                                           TrimCase{"Server=127.0.0.1   ", "127.0.0.1"},
                                           TrimCase{"  Server\t=\tdb host\t", "db host"},
                                           TrimCase{"Server =  ", ""},
                                           TrimCase{"Server = a = b ", "a = b"}));

// A value written with spaces reads back trimmed, both from the object that wrote it and from a
// fresh read of the saved file.
TEST(IniFile, WrittenValueReadsTheSameBeforeAndAfterTheFile) {
  QTemporaryDir d;
  IniFile ini(d.filePath(QStringLiteral("Connections.ini")));
  ini.writeString(QStringLiteral("pg"), QStringLiteral("Server"), QStringLiteral("  127.0.0.1 "));
  ini.writeInteger(QStringLiteral("pg"), QStringLiteral("Port"), 5432);
  ASSERT_TRUE(ini.updateFile());
  const IniFile again(d.filePath(QStringLiteral("Connections.ini")));
  for (const IniFile *f : {static_cast<const IniFile *>(&ini), &again}) {
    EXPECT_EQ(f->readString(QStringLiteral("pg"), QStringLiteral("Server")), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(f->readInteger(QStringLiteral("pg"), QStringLiteral("Port")), 5432);
  }
}

// writeBinary stores bytes as uppercase hex. "0G" is not valid hex, so readBinary returns the
// given default "d".
TEST(IniFile, BinaryAsUpperCaseHex) {
  IniFile ini;
  const QByteArray b = QByteArray::fromHex("0a000000ff7f0000");
  ini.writeBinary(QStringLiteral("Options"), QStringLiteral("BoundsRect"), b);
  EXPECT_EQ(ini.readString(QStringLiteral("Options"), QStringLiteral("BoundsRect")), QStringLiteral("0A000000FF7F0000"));
  EXPECT_EQ(ini.readBinary(QStringLiteral("Options"), QStringLiteral("BoundsRect")), b);
  ini.writeString(QStringLiteral("Options"), QStringLiteral("Bad"), QStringLiteral("0G"));
  EXPECT_EQ(ini.readBinary(QStringLiteral("Options"), QStringLiteral("Bad"), "d"), QByteArray("d"));
}

// A line without "=" is listed whole, and the blank line is not listed. eraseSection finds the
// section whatever the case of its name, and leaves the other section in place.
TEST(IniFile, LinesWithoutEqualsAreKeptWhole) {
  IniFile ini;
  ini.setText(QStringLiteral("[OpenedFiles]\n1=/a.sql\n/b c.sql\n\n[X]\n"));
  EXPECT_EQ(ini.sectionValues(QStringLiteral("OpenedFiles")), (QStringList{"1=/a.sql", "/b c.sql"}));
  ini.eraseSection(QStringLiteral("openedfiles"));
  EXPECT_FALSE(ini.sectionExists(QStringLiteral("OpenedFiles")));
  EXPECT_TRUE(ini.sectionExists(QStringLiteral("x")));
}

// Writes four files: UTF-8 with BOM, UTF-16LE with BOM, UTF-8 without BOM, and Windows-1252 bytes
// that are not valid UTF-8. Each must read back as the same text.
TEST(IniFile, EncodingsAreRecognised) {
  QTemporaryDir d;
  const QString u8bom = writeBytes(d, "a.ini", QByteArray("\xEF\xBB\xBF[S]\nk=Gr\xC3\xBC\xC3\x9F\n"));
  QByteArray u16("\xFF\xFE");
  // "[S]\nk=Grüß\n" is 11 UTF-16 code units (3+1+2+4+1), so 22 bytes follow the BOM.
  u16 += QByteArray(reinterpret_cast<const char *>(u"[S]\nk=Grüß\n"), 11 * 2);
  const QString u16le = writeBytes(d, "b.ini", u16);
  const QString plain8 = writeBytes(d, "c.ini", QByteArray("[S]\nk=Gr\xC3\xBC\xC3\x9F\n"));
  const QString cp1252 = writeBytes(d, "d.ini", QByteArray("[S]\nk=Gr\xFC\xDF \x80\n"));
  for (const QString &p : {u8bom, u16le, plain8})
    EXPECT_EQ(IniFile(p).readString(QStringLiteral("S"), QStringLiteral("k")), QStringLiteral("Grüß")) << p.toStdString();
  EXPECT_EQ(IniFile(cp1252).readString(QStringLiteral("S"), QStringLiteral("k")), QStringLiteral("Grüß €"));
}

// A missing file reads as empty and returns defaults. The saved file is UTF-8 with no BOM and
// reads back through lowercase names.
TEST(IniFile, MissingFileReadsEmptyAndWritesUtf8WithoutBom) {
  QTemporaryDir d;
  const QString p = d.filePath(QStringLiteral("Settings.ini"));
  IniFile ini(p);
  EXPECT_TRUE(ini.sections().isEmpty());
  EXPECT_EQ(ini.readInteger(QStringLiteral("Options"), QStringLiteral("TreeWidth"), 300), 300);
  ini.writeString(QStringLiteral("Options"), QStringLiteral("Name"), QStringLiteral("Grüß"));
  ASSERT_TRUE(ini.updateFile());
  QFile f(p);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
  EXPECT_TRUE(bytes.contains("Name=Gr\xC3\xBC\xC3\x9F"));
  EXPECT_EQ(IniFile(p).readString(QStringLiteral("options"), QStringLiteral("name")), QStringLiteral("Grüß"));
}

// Saving into a directory that does not exist returns false and fills the error text.
TEST(IniFile, WriteToUnwritablePlaceFailsCleanly) {
  IniFile ini(QStringLiteral("/nonexistent-dir/x/Settings.ini"));
  ini.writeBool(QStringLiteral("Options"), QStringLiteral("DarkTheme"), true);
  QString err;
  EXPECT_FALSE(ini.updateFile(&err));
  EXPECT_FALSE(err.isEmpty());
}

// LF, CRLF and a lone CR each become CRLF, and no line end is added after the last line. ok turns
// false for a missing file.
TEST(TextFile, LinesJoinedWithCrLf) {
  QTemporaryDir d;
  const QString p = writeBytes(d, "s.sql", QByteArray("select 1;\nselect 2;\r\nselect 3;\rend"));
  bool ok = false;
  EXPECT_EQ(qrv::ReadTextFileCrLf(p, &ok), QStringLiteral("select 1;\r\nselect 2;\r\nselect 3;\r\nend"));
  EXPECT_TRUE(ok);
  qrv::ReadTextFileCrLf(d.filePath(QStringLiteral("missing.sql")), &ok);
  EXPECT_FALSE(ok);
}

// A line that starts with "[" is a section header, named up to its last "]" or to its end, so no key
// starts with "[" and no written value can turn its line into a section header.
TEST(IniFile, SectionHeaderLines) {
  struct Case {
    const char *text;
    QStringList sections;
  };
  const Case cases[] = {
      {"[a]\nk=v\n", {"a"}},
      {"  [ spaced ]  \n", {"spaced"}},
      {"[a] ; the first\n[b]\n", {"a", "b"}},
      {"[a]b]\n", {"a]b"}},
      {"[unclosed\nk=v\n", {"unclosed"}},
      {"[k=v]\n", {"k=v"}},
      {"k=[v]\n", {}},
  };
  // Each case is parsed again from text() to show that the written text keeps the same sections.
  for (const Case &c : cases) {
    IniFile ini;
    ini.setText(QString::fromUtf8(c.text));
    EXPECT_EQ(ini.sections(), c.sections) << c.text;
    IniFile again;
    again.setText(ini.text());
    EXPECT_EQ(again.sections(), c.sections) << c.text;
  }
  IniFile ini;
  ini.setText(QStringLiteral("[S]\nkey=1\n"));
  // The line starts with "key=", so the value "[x]" stays a value after the round trip and adds no
  // section.
  ini.writeString(QStringLiteral("S"), QStringLiteral("key"), QStringLiteral("[x]"));
  IniFile again;
  again.setText(ini.text());
  EXPECT_EQ(again.sections(), QStringList{"S"});
  EXPECT_EQ(again.readString(QStringLiteral("S"), QStringLiteral("key")), QStringLiteral("[x]"));
}
