// Fuzz target of the INI parser. The input is the file's text (UTF-8). What the parser reads must survive
// writing: the text it gives parses to the same sections, keys and values, and values written into it
// read back trimmed, as one line.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "util/inifile.h"

using qrv::IniFile;

namespace {
[[noreturn]] void Fail(const char *what, const QString &where) {
  std::fprintf(stderr, "fuzz_inifile: %s [%s]\n", what, where.toUtf8().constData());
  std::abort();
}

// Sections with their "key=value" lines, in order.
QStringList Contents(const IniFile &ini) {
  QStringList out;
  for (const QString &s : ini.sections()) {
    out << QStringLiteral("[") + s + QStringLiteral("]");
    out << ini.sectionValues(s);
  }
  return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
  IniFile ini;
  ini.setText(text);
  const QStringList contents = Contents(ini);

  IniFile again;
  again.setText(ini.text());
  if (Contents(again) != contents) Fail("the written text reads differently", QString());

  for (const QString &section : ini.sections()) {
    for (const QString &key : ini.sectionKeys(section)) {
      if (key != key.trimmed()) Fail("a key that is not trimmed", key);
      if (!ini.valueExists(section, key)) continue;  // a line without "="
      const QString v = ini.readString(section, key);
      if (v != v.trimmed()) Fail("a value that is not trimmed", key);
      ini.readInteger(section, key, 7);
      ini.readBool(section, key, true);
      ini.readBinary(section, key);
      // A value written from the input reads back as one trimmed line, in the object and in its text.
      QString written = text.left(40);
      ini.writeString(section, key, written);
      written.replace(u'\r', u' ').replace(u'\n', u' ');
      written = written.trimmed();
      if (ini.readString(section, key) != written) Fail("a written value reads back changed", key);
      IniFile reread;
      reread.setText(ini.text());
      if (reread.readString(section, key) != written) Fail("a written value reads back changed from the text", key);
      return 0;  // one write per input keeps the run short
    }
  }
  return 0;
}
