/*
 * Keeps an INI file in memory as a prologue (the lines before the first header) and an ordered
 * list of sections, each with its own ordered lines, so writing it back keeps comments, blank
 * lines and order. setText parses text into these lists. Reads and writes use the first section
 * whose name matches, ignoring case, and the first key=value line in it. Each change sets
 * modified_, text() rebuilds the file from the lines, and updateFile writes it and clears the
 * flag.
 */
#include "util/inifile.h"

#include "util/textfile.h"

namespace qrv {

IniFile::IniFile(const QString &fileName) : fileName_(fileName) { reload(); }

void IniFile::reload() {
  setText(fileName_.isEmpty() ? QString() : ReadTextFile(fileName_));
  // This comes after setText, which marks the text modified, so a freshly read file counts as
  // unchanged.
  modified_ = false;
}

void IniFile::setText(const QString &text) {
  prologue_.clear();
  sections_.clear();
  // Lines before any header go to the prologue; cur then moves to each new section's lines.
  std::vector<Line> *cur = &prologue_;
  for (const QString &rawLine : SplitLines(text)) {
    const QString t = rawLine.trimmed();
    // A line that starts with "[" opens a section, named up to its last "]" (anything after it, such as
    // a comment, is ignored) or to its end; so no key starts with "[", and no written line can turn into
    // a section header.
    if (t.startsWith(u'[')) {
      const qsizetype close = t.lastIndexOf(u']');
      // "[ Net ] ; x" names the section "Net"; "[Net" with no "]" also gives "Net"; "[]" gives an
      // empty name.
      sections_.push_back(Section{(close > 0 ? t.mid(1, close - 1) : t.mid(1)).trimmed(), {}});
      cur = &sections_.back().lines;
      continue;
    }
    Line l;
    l.raw = rawLine;
    if (!t.isEmpty() && !t.startsWith(u';')) {
      // The split is at the first "=", so "a=b=c" has key "a" and value "b=c".
      const qsizetype eq = rawLine.indexOf(u'=');
      if (eq >= 0) {
        // Keys and values are trimmed alike: "Server = 127.0.0.1" names the host "127.0.0.1".
        l.key = rawLine.left(eq).trimmed();
        l.value = rawLine.mid(eq + 1).trimmed();
        l.hasEq = true;
      } else {
        // A non-comment line without "=" keeps hasEq false: lookups skip it, but sectionKeys lists
        // it.
        l.key = t;
      }
    }
    cur->push_back(std::move(l));
  }
  modified_ = true;
}

static void appendLines(QStringList &out, const auto &lines) {
  // Key lines are rebuilt from key and value, so spaces around "=" are not written back; other
  // lines are written as read.
  for (const auto &l : lines) out.append(l.hasEq ? l.key + u'=' + l.value : l.raw);
}

QString IniFile::text() const {
  QStringList out;
  appendLines(out, prologue_);
  for (const Section &s : sections_) {
    // Headers are rebuilt from the trimmed name, so anything after "]" is dropped.
    out.append(u'[' + s.name + u']');
    appendLines(out, s.lines);
  }
  // Every line ends in CRLF, the last one included; with no lines there is no text at all.
  return out.isEmpty() ? QString() : out.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

IniFile::Section *IniFile::findSection(const QString &name) {
  for (Section &s : sections_)
    if (s.name.compare(name, Qt::CaseInsensitive) == 0) return &s;
  return nullptr;
}

const IniFile::Section *IniFile::findSection(const QString &name) const {
  // The cast only serves the lookup; the non-const overload changes nothing.
  return const_cast<IniFile *>(this)->findSection(name);
}

const IniFile::Line *IniFile::findLine(const QString &section, const QString &key) const {
  const Section *s = findSection(section);
  if (!s) return nullptr;
  for (const Line &l : s->lines)
    if (l.hasEq && l.key.compare(key, Qt::CaseInsensitive) == 0) return &l;
  return nullptr;
}

bool IniFile::sectionExists(const QString &section) const { return findSection(section) != nullptr; }

bool IniFile::valueExists(const QString &section, const QString &key) const {
  return findLine(section, key) != nullptr;
}

QString IniFile::readString(const QString &section, const QString &key, const QString &def) const {
  const Line *l = findLine(section, key);
  return l ? l->value : def;
}

qint64 IniFile::readInt64(const QString &section, const QString &key, qint64 def) const {
  const Line *l = findLine(section, key);
  if (!l) return def;
  const QString v = l->value.trimmed();
  bool ok = false;
  qint64 r = 0;
  // "$1F" and "0x1F" both read as 31, other text reads as decimal, and text that does not parse
  // gives def.
  if (v.startsWith(u'$'))
    r = v.mid(1).toLongLong(&ok, 16);
  else if (v.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive))
    r = v.mid(2).toLongLong(&ok, 16);
  else
    r = v.toLongLong(&ok, 10);
  return ok ? r : def;
}

int IniFile::readInteger(const QString &section, const QString &key, int def) const {
  const qint64 v = readInt64(section, key, qint64(def));
  // A value outside the int range gives def and is not truncated: "3000000000" reads as def.
  return (v < INT_MIN || v > INT_MAX) ? def : int(v);
}

bool IniFile::readBool(const QString &section, const QString &key, bool def) const {
  const Line *l = findLine(section, key);
  if (!l) return def;
  bool ok = false;
  // Only decimal is read here, so "0x1" gives def rather than true.
  const qint64 v = l->value.trimmed().toLongLong(&ok);
  return ok ? v != 0 : def;
}

QByteArray IniFile::readBinary(const QString &section, const QString &key, const QByteArray &def) const {
  const Line *l = findLine(section, key);
  if (!l) return def;
  const QString v = l->value.trimmed();
  // An odd length such as "ABC" gives def; an empty value passes and reads as an empty array, not
  // as def.
  if (v.size() % 2 != 0) return def;
  for (QChar c : v)
    if (!isxdigit(c.unicode() < 128 ? c.toLatin1() : 'x')) return def;
  return QByteArray::fromHex(v.toLatin1());
}

void IniFile::writeString(const QString &section, const QString &key, const QString &value) {
  Section *s = findSection(section);
  if (!s) {
    // A missing section is added at the end, with its name as given.
    sections_.push_back(Section{section, {}});
    s = &sections_.back();
  }
  // A value is one line: line breaks would split the entry. It is stored trimmed, as it reads back
  // from the file.
  QString v = value;
  // "a\r\nb" is stored as "a  b".
  v.replace(u'\r', u' ').replace(u'\n', u' ');
  v = v.trimmed();
  for (Line &l : s->lines) {
    if (l.hasEq && l.key.compare(key, Qt::CaseInsensitive) == 0) {
      // Writing the same value again leaves modified_ unset.
      if (l.value != v) {
        l.value = v;
        modified_ = true;
      }
      return;
    }
  }
  // Insert after the last key line, before trailing blank lines.
  auto pos = s->lines.end();
  while (pos != s->lines.begin() && !std::prev(pos)->hasEq && std::prev(pos)->raw.trimmed().isEmpty()) --pos;
  // The backward scan stops at any line that is not blank, comments included, so a new key goes
  // after a trailing comment.
  Line l;
  l.key = key;
  l.value = v;
  l.hasEq = true;
  s->lines.insert(pos, std::move(l));
  modified_ = true;
}

void IniFile::writeInteger(const QString &section, const QString &key, qint64 value) {
  writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString &section, const QString &key, bool value) {
  writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::writeBinary(const QString &section, const QString &key, const QByteArray &value) {
  // The bytes 0x0A 0xFF are written as "0AFF".
  writeString(section, key, QString::fromLatin1(value.toHex().toUpper()));
}

QStringList IniFile::sections() const {
  QStringList out;
  for (const Section &s : sections_) out.append(s.name);
  return out;
}

QStringList IniFile::sectionKeys(const QString &section) const {
  QStringList out;
  if (const Section *s = findSection(section))
    for (const Line &l : s->lines)
      if (!l.key.isEmpty()) out.append(l.key);
  return out;
}

QStringList IniFile::sectionValues(const QString &section) const {
  QStringList out;
  if (const Section *s = findSection(section))
    for (const Line &l : s->lines)
      if (!l.key.isEmpty()) out.append(l.hasEq ? l.key + u'=' + l.value : l.raw.trimmed());
  return out;
}

void IniFile::eraseSection(const QString &section) {
  // Every section with that name is removed, not only the first.
  for (auto it = sections_.begin(); it != sections_.end();) {
    if (it->name.compare(section, Qt::CaseInsensitive) == 0) {
      it = sections_.erase(it);
      modified_ = true;
    } else {
      ++it;
    }
  }
}

void IniFile::deleteKey(const QString &section, const QString &key) {
  Section *s = findSection(section);
  if (!s) return;
  for (auto it = s->lines.begin(); it != s->lines.end(); ++it) {
    if (it->hasEq && it->key.compare(key, Qt::CaseInsensitive) == 0) {
      // Only the first match is removed, so a later duplicate becomes the one reads see; returning
      // at once keeps the loop from using the invalidated iterator.
      s->lines.erase(it);
      modified_ = true;
      return;
    }
  }
}

bool IniFile::updateFile(QString *error) {
  if (fileName_.isEmpty()) {
    if (error) *error = QStringLiteral("No file name");
    return false;
  }
  // On failure modified_ stays set, so the changes still count as unsaved.
  if (!WriteTextFileAtomic(fileName_, text(), error)) return false;
  modified_ = false;
  return true;
}

}  // namespace qrv
