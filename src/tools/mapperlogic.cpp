#include "tools/mapperlogic.h"

#include <QLocale>
#include <QSet>
#include <QStringDecoder>
#include <algorithm>

#include "dal/memtable.h"
#include "util/regex.h"

namespace qrv {

bool IsBlankText(QStringView AText) {
  for (QChar c : AText)
    if (c.unicode() > u' ') return false;
  return true;
}

QString MapperColumnName(const QString &AHeaderCell) {
  QString name = QLocale().toUpper(AHeaderCell);
  name.replace(u' ', u'_');
  return name;
}

namespace {

// Reads the cells of spreadsheet text one at a time.
class TCellReader {
 public:
  explicit TCellReader(const QString &AText) : p(AText.constData()), end(p + AText.size()) {}

  bool AtEnd() const { return p >= end; }

  // Reads one cell into ACell; true when a tab follows it (more cells on this line), false at the end of
  // the line (its line break is passed over) or of the text.
  bool ReadCell(QString *ACell) {
    if (p < end && *p == u'"' && ReadQuoted(ACell)) return FollowCell();
    const QChar *s = p;
    while (p < end && *p != u'\t' && *p != u'\r' && *p != u'\n') ++p;
    if (ACell) *ACell = QString(s, p - s);
    return FollowCell();
  }
  // Passes over the rest of the current line (cells beyond the last column).
  void SkipLine() {
    while (ReadCell(nullptr)) {
    }
  }
  // Passes over one line break (CR LF, CR or LF); false when there is none here.
  bool SkipLineBreak() {
    if (p < end && *p == u'\r') {
      ++p;
      if (p < end && *p == u'\n') ++p;
      return true;
    }
    if (p < end && *p == u'\n') {
      ++p;
      return true;
    }
    return false;
  }
  // True when the line from p holds only blank characters outside quotes; does not move.
  bool LineIsBlank() const {
    for (const QChar *q = p; q < end && *q != u'\r' && *q != u'\n'; ++q)
      if (q->unicode() > u' ') return false;
    return true;
  }

 private:
  // A cell in quotes: the text between them with "" read as one quote. False (nothing read) when the
  // quotes do not close before a tab, a line break or the end of the text: the cell is then plain text.
  bool ReadQuoted(QString *ACell) {
    const QChar *q = p + 1;
    QString cell;
    const QChar *run = q;
    for (;;) {
      if (q >= end) return false;
      if (*q != u'"') {
        ++q;
        continue;
      }
      if (q + 1 < end && q[1] == u'"') {
        if (ACell) cell.append(run, q + 1 - run);
        q += 2;
        run = q;
        continue;
      }
      const QChar *after = q + 1;
      if (after < end && *after != u'\t' && *after != u'\r' && *after != u'\n') return false;
      if (ACell) {
        cell.append(run, q - run);
        *ACell = cell;
      }
      p = after;
      return true;
    }
  }
  bool FollowCell() {
    if (p < end && *p == u'\t') {
      ++p;
      return true;
    }
    SkipLineBreak();
    return false;
  }

  const QChar *p;
  const QChar *end;
};

}  // namespace

TMapperTable ReadSpreadsheetText(const QString &AText) {
  TMapperTable t;
  if (IsBlankText(AText)) return t;
  TCellReader r(AText);

  // The header: one column per cell. Its names are checked before any row is made.
  dal::FieldDefs fields;
  QSet<QString> seen;
  QString cell;
  bool more = true;
  while (more) {
    more = r.ReadCell(&cell);
    const QString name = MapperColumnName(cell);
    const int number = int(t.Columns.size()) + 1;
    if (name.isEmpty()) {
      t.Error = t.Columns.isEmpty() && !more ? QStringLiteral("No column definition found")
                                             : QStringLiteral("Column %1 of the header has no name").arg(number);
    } else if (seen.contains(name.toCaseFolded())) {
      t.Error = QStringLiteral("Column name \"%1\" appears more than once in the header").arg(name);
    }
    if (!t.Error.isEmpty()) {
      t.Columns.clear();
      return t;
    }
    seen.insert(name.toCaseFolded());
    t.Columns.append(name);
    dal::FieldDef f;
    f.name = name;
    f.type = dal::FieldType::WideMemo;
    fields.push_back(f);
  }

  const int n = int(fields.size());
  t.Rows = std::make_shared<dal::RowSet>(fields);
  while (!r.AtEnd()) {
    if (r.LineIsBlank()) {
      r.SkipLine();
      continue;
    }
    int k = 0;
    more = true;
    for (; k < n && more; ++k) {
      more = r.ReadCell(&cell);
      t.Rows->appendText(k, cell);
    }
    for (; k < n; ++k) t.Rows->appendText(k, QStringView());
    if (more) r.SkipLine();
    t.Rows->endRow();
  }
  return t;
}

QString PlaceholderRegEx() { return QStringLiteral("(*UCP)\\{\\$(\\w+)\\}"); }

TMapperTemplate::TMapperTemplate(const QString &ATemplate) {
  static const Regex re(PlaceholderRegEx(), ReCaseless);
  qsizetype from = 0;
  for (const RegexMatch &m : re.matchAll(ATemplate)) {
    FPieces.push_back({ATemplate.mid(from, m.start - from), m.captured(1)});
    from = m.end();
  }
  FPieces.push_back({ATemplate.mid(from), QString()});
}

QStringList TMapperTemplate::PlaceholderNames() const {
  QStringList names;
  for (const TPiece &p : FPieces)
    if (!p.Name.isEmpty()) names.append(p.Name);
  return names;
}

bool TMapperTemplate::Expand(const dal::MemTable &ATable, QString *AOut, QString *AError) const {
  if (AError) AError->clear();
  AOut->clear();
  // Every placeholder is bound to its field once, before any row is written.
  struct TBound {
    QString Literal;
    int Field = -1;
  };
  std::vector<TBound> bound;
  bound.reserve(FPieces.size());
  for (const TPiece &p : FPieces) {
    TBound b{p.Literal, -1};
    if (!p.Name.isEmpty()) {
      // A column is named by its header text upper-cased with the locale: the name is looked up as
      // written and as it would be as a column name ("größe" is the column "GRÖSSE").
      b.Field = ATable.fieldIndex(p.Name);
      if (b.Field < 0) b.Field = ATable.fieldIndex(MapperColumnName(p.Name));
      if (b.Field < 0) {
        if (AError) *AError = QStringLiteral("Field '%1' not found").arg(p.Name);
        return false;
      }
    }
    bound.push_back(std::move(b));
  }
  if (!ATable.active()) return true;

  // The values are read where they are stored, as UTF-8, and written straight into the output: no text
  // per value. The output's size is counted first (a UTF-8 value never has fewer bytes than UTF-16
  // units), so that it is taken once.
  const dal::RowSet &rows = *ATable.rows();
  const qsizetype records = ATable.recordCount();
  struct TRecord {
    qsizetype Row;
    bool Stored;  // read from the rows; false: an edited or appended record, read through the table
  };
  std::vector<TRecord> order(static_cast<size_t>(records));
  qsizetype literalSize = 0;
  for (const TBound &b : bound) literalSize += b.Literal.size();
  qsizetype total = literalSize * records;
  for (qsizetype rec = 0; rec < records; ++rec) {
    const qsizetype row = ATable.rowOfRecNo(rec + 1);
    TRecord &r = order[size_t(rec)];
    r.Row = row;
    r.Stored = row >= 0 && row < rows.rowCount() && !ATable.rowOverlay(row);
    for (const TBound &b : bound) {
      if (b.Field < 0) continue;
      if (r.Stored && rows.storage(b.Field) == dal::StorageKind::Text)
        total += rows.utf8(row, b.Field).size();
      else
        total += ATable.rowText(row, b.Field).size();
    }
  }
  QString out;
  out.resize(total);
  QChar *w = out.data();
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  for (const TRecord &r : order) {
    for (const TBound &b : bound) {
      std::copy_n(b.Literal.constData(), b.Literal.size(), w);
      w += b.Literal.size();
      if (b.Field < 0) continue;
      if (r.Stored && rows.storage(b.Field) == dal::StorageKind::Text) {
        const QByteArrayView v = rows.utf8(r.Row, b.Field);
        qsizetype i = 0;
        // Plain ASCII is widened here; the decoder takes over from the first byte beyond it.
        while (i < v.size() && uchar(v[i]) < 0x80) *w++ = QLatin1Char(v[i++]);
        if (i < v.size()) w = utf8.appendToBuffer(w, v.sliced(i));
      } else {
        const QString t = ATable.rowText(r.Row, b.Field);
        std::copy_n(t.constData(), t.size(), w);
        w += t.size();
      }
    }
  }
  out.truncate(w - out.constData());
  *AOut = std::move(out);
  return true;
}

}  // namespace qrv
