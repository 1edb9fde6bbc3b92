#include "dal/applyupdates.h"

#include <QHash>
#include <cmath>

#include "dal/dalutil.h"
#include "dal/storage_formats.h"

namespace qrv::dal {

namespace {

bool Is(const QString &driverId, const char *id) { return driverId.compare(QLatin1String(id), Qt::CaseInsensitive) == 0; }

bool IsBracketSystem(const QString &d) { return Is(d, "MSSQL") || Is(d, "MSAcc"); }

// Systems whose unquoted identifiers are stored in upper or lower case.
enum class Fold { None, Upper, Lower };
Fold FoldOf(const QString &d) {
  if (Is(d, "PG")) return Fold::Lower;
  if (Is(d, "FB") || Is(d, "IB") || Is(d, "IBLite") || Is(d, "Ora") || Is(d, "DB2")) return Fold::Upper;
  return Fold::None;
}

bool HasTransactions(const QString &d) { return Is(d, "SQLite") || Is(d, "PG") || Is(d, "MySQL"); }

bool IsDecimal(const QString &s) {
  qsizetype i = 0;
  if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) ++i;
  bool digits = false, dot = false;
  for (; i < s.size(); ++i) {
    const char16_t c = s[i].unicode();
    if (c >= u'0' && c <= u'9') digits = true;
    else if (c == u'.' && !dot) dot = true;
    else if ((c == u'e' || c == u'E') && digits && i + 1 < s.size()) {
      ++i;
      if (s[i] == u'-' || s[i] == u'+') ++i;
      if (i >= s.size()) return false;
      for (; i < s.size(); ++i)
        if (s[i] < u'0' || s[i] > u'9') return false;
      return true;
    } else return false;
  }
  return digits;
}

bool IsMemoType(FieldType t) {
  return t == FieldType::Memo || t == FieldType::WideMemo || t == FieldType::FmtMemo || t == FieldType::OraClob;
}

// ---- A small tokenizer for SELECT texts ----

struct Tok {
  enum Kind { Ident, QIdent, Str, Num, Punct, End } kind = End;
  QString text;  // identifier name (unquoted for QIdent), punctuation character, literal text
  bool is(const char *kw) const { return kind == Ident && text.compare(QLatin1String(kw), Qt::CaseInsensitive) == 0; }
  bool punct(char c) const { return kind == Punct && text.size() == 1 && text[0] == QLatin1Char(c); }
  bool name() const { return kind == Ident || kind == QIdent; }
};

QList<Tok> Tokenize(const QString &s) {
  QList<Tok> out;
  qsizetype i = 0;
  const qsizetype n = s.size();
  auto isIdStart = [](QChar c) { return c.isLetter() || c == u'_' || c == u'@' || c == u'#'; };
  auto isId = [](QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$' || c == u'@' || c == u'#'; };
  while (i < n) {
    const QChar c = s[i];
    if (c.isSpace()) {
      ++i;
    } else if (c == u'-' && i + 1 < n && s[i + 1] == u'-') {
      while (i < n && s[i] != u'\n') ++i;
    } else if (c == u'/' && i + 1 < n && s[i + 1] == u'*') {
      const qsizetype e = s.indexOf(QLatin1String("*/"), i + 2);
      i = e < 0 ? n : e + 2;
    } else if (c == u'\'' || c == u'"' || c == u'`' || c == u'[') {
      const QChar close = c == u'[' ? QChar(u']') : c;
      QString text;
      ++i;
      while (i < n) {
        if (s[i] == close) {
          if (i + 1 < n && s[i + 1] == close && close != u']') {
            text += close;
            i += 2;
            continue;
          }
          break;
        }
        text += s[i++];
      }
      ++i;
      out.push_back({c == u'\'' ? Tok::Str : Tok::QIdent, text});
    } else if (isIdStart(c)) {
      const qsizetype b = i;
      while (i < n && isId(s[i])) ++i;
      out.push_back({Tok::Ident, s.mid(b, i - b)});
    } else if (c.isDigit()) {
      const qsizetype b = i;
      while (i < n && (s[i].isLetterOrNumber() || s[i] == u'.')) ++i;
      out.push_back({Tok::Num, s.mid(b, i - b)});
    } else {
      out.push_back({Tok::Punct, QString(c)});
      ++i;
    }
  }
  out.push_back({Tok::End, {}});
  return out;
}

QString FoldName(const Tok &t, Fold f) {
  if (t.kind != Tok::Ident) return t.text;
  return f == Fold::Lower ? t.text.toLower() : f == Fold::Upper ? t.text.toUpper() : t.text;
}

}  // namespace

QString QuoteIdentifier(const QString &driverId, const QString &name) {
  if (IsBracketSystem(driverId)) {
    QString s = name;
    s.replace(u']', QStringLiteral("]]"));
    return u'[' + s + u']';
  }
  const QChar q = Is(driverId, "MySQL") ? QChar(u'`') : QChar(u'"');
  QString s = name;
  s.replace(q, QString(q) + q);
  return q + s + q;
}

QString QuoteTableName(const QString &driverId, const QString &schema, const QString &table) {
  return schema.isEmpty() ? QuoteIdentifier(driverId, table)
                          : QuoteIdentifier(driverId, schema) + u'.' + QuoteIdentifier(driverId, table);
}

namespace {
// The forms of a value shared by the SQL literal and the bound parameters: a Boolean field's truth
// (a bool as it is, a number when not zero), a binary value in hex digits, a double in its shortest
// exact text.
bool BoolValue(const QVariant &v) { return v.typeId() == QMetaType::Bool ? v.toBool() : v.toLongLong() != 0; }
QString HexText(const QVariant &v) { return QString::fromLatin1(v.toByteArray().toHex()); }
QString DoubleString(double d) { return QString::fromLatin1(storage::DoubleText(d)); }
}  // namespace

QString SqlLiteral(const QString &driverId, const FieldDef &f, const QVariant &v) {
  if (!v.isValid() || v.isNull()) return QStringLiteral("NULL");
  auto quoted = [&](const QString &s) { return SqlQuoted(s, Is(driverId, "MySQL")); };
  switch (StorageOf(f.type)) {
    case StorageKind::Int64:
      if (f.type == FieldType::Boolean) {
        const bool b = BoolValue(v);
        if (Is(driverId, "PG") || Is(driverId, "FB")) return b ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        return b ? QStringLiteral("1") : QStringLiteral("0");
      }
      return QString::number(v.toLongLong());
    case StorageKind::Double: {
      const double d = v.toDouble();
      const QString t = DoubleString(d);
      return std::isfinite(d) ? t : quoted(t);
    }
    case StorageKind::Bytes: {
      const QString hex = HexText(v);
      if (Is(driverId, "PG")) return QStringLiteral("decode('%1', 'hex')").arg(hex);
      if (IsBracketSystem(driverId)) return hex.isEmpty() ? QStringLiteral("0x") : QStringLiteral("0x") + hex;
      if (Is(driverId, "Ora")) return QStringLiteral("HEXTORAW('%1')").arg(hex);
      return QStringLiteral("X'%1'").arg(hex);
    }
    case StorageKind::Text: break;
  }
  const QString s = v.toString();
  if ((f.type == FieldType::BCD || f.type == FieldType::FMTBcd) && IsDecimal(s)) return s;
  return quoted(s);
}

bool ParseSingleTableSelect(const QString &driverId, const QString &sql, SingleTableSelect *out) {
  const QList<Tok> t = Tokenize(sql);
  const Fold fold = FoldOf(driverId);
  qsizetype i = 0;
  if (!t[i].is("SELECT")) return false;
  ++i;
  if (t[i].is("DISTINCT")) return false;
  if (t[i].is("ALL")) ++i;
  // Row limits before the list: TOP n / TOP (n), FIRST n, SKIP n.
  while (t[i].is("TOP") || t[i].is("FIRST") || t[i].is("SKIP")) {
    ++i;
    if (t[i].punct('(')) {
      int depth = 0;
      do {
        if (t[i].punct('(')) ++depth;
        else if (t[i].punct(')')) --depth;
        ++i;
      } while (depth > 0 && t[i].kind != Tok::End);
    } else {
      ++i;
    }
  }
  // The select list.
  QList<QList<Tok>> items(1);
  int depth = 0;
  for (;; ++i) {
    const Tok &k = t[i];
    if (k.kind == Tok::End) return false;
    if (depth == 0 && k.is("FROM")) break;
    if (k.punct('(')) ++depth;
    if (k.punct(')')) --depth;
    if (depth == 0 && k.punct(',')) items.push_back({});
    else items.back().push_back(k);
  }
  ++i;
  // One table name, perhaps qualified.
  QList<Tok> parts;
  if (!t[i].name()) return false;
  parts << t[i++];
  while (t[i].punct('.') && t[i + 1].name()) {
    parts << t[i + 1];
    i += 2;
  }
  static const char *const kClauses[] = {"WHERE", "ORDER", "LIMIT", "OFFSET", "FETCH", "FOR", "ROWS"};
  auto isClause = [&](const Tok &k) {
    for (const char *c : kClauses)
      if (k.is(c)) return true;
    return false;
  };
  static const char *const kStoppers[] = {"JOIN", "INNER", "LEFT", "RIGHT", "FULL", "CROSS", "NATURAL", "UNION",
                                          "INTERSECT", "EXCEPT", "MINUS", "GROUP", "HAVING", "OUTER", "APPLY"};
  // Alias.
  if (t[i].is("AS")) ++i;
  if (t[i].name() && !isClause(t[i])) {
    for (const char *s : kStoppers)
      if (t[i].is(s)) return false;
    ++i;
  }
  if (!(t[i].kind == Tok::End || t[i].punct(';') || isClause(t[i]))) return false;
  // The rest: no second table, union or grouping at the top level; one statement only.
  depth = 0;
  for (; t[i].kind != Tok::End; ++i) {
    if (t[i].punct('(')) ++depth;
    else if (t[i].punct(')')) --depth;
    else if (depth == 0 && t[i].punct(',')) return false;
    else if (depth == 0 && t[i].punct(';')) {
      if (t[i + 1].kind != Tok::End) return false;
    } else if (depth == 0) {
      for (const char *s : kStoppers)
        if (t[i].is(s)) return false;
    }
  }

  SingleTableSelect r;
  r.table = FoldName(parts.back(), fold);
  if (parts.size() >= 2) r.schema = FoldName(parts[parts.size() - 2], fold);
  for (const QList<Tok> &it : items) {
    SingleTableSelect::Item item;
    if (it.isEmpty()) return false;
    if (it.back().punct('*')) {
      r.star = true;
      r.items << item;
      continue;
    }
    // name(.name)* [[AS] alias]
    qsizetype j = 0;
    bool plain = it[0].name();
    QString column;
    if (plain) {
      column = FoldName(it[0], fold);
      j = 1;
      while (j + 1 < it.size() && it[j].punct('.') && it[j + 1].name()) {
        column = FoldName(it[j + 1], fold);
        j += 2;
      }
      if (j < it.size() && it[j].is("AS")) ++j;
      if (j < it.size() && it[j].name() && j + 1 == it.size()) {
        item.alias = FoldName(it[j], fold);
        ++j;
      }
      plain = j == it.size();
    }
    if (plain) {
      item.column = column;
      if (item.alias.isEmpty()) item.alias = column;
    } else if (it.size() >= 2 && it[it.size() - 1].name() && it[it.size() - 2].is("AS")) {
      item.alias = FoldName(it.back(), fold);
    }
    r.items << item;
  }
  *out = r;
  return true;
}

namespace {

bool SameName(const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// The field is a column of the table the changes are written to.
bool InTarget(const MemTable &t, const FieldDef &f) {
  if (f.originTable.isEmpty()) return !f.readOnly;
  return SameName(f.originTable, t.updateTable()) &&
         (f.originSchema.isEmpty() || t.updateSchema().isEmpty() || SameName(f.originSchema, t.updateSchema()));
}

bool Writable(const MemTable &t, const FieldDef &f) { return !f.readOnly && InTarget(t, f); }

QString ColumnName(const FieldDef &f) { return f.originColumn.isEmpty() ? f.name : f.originColumn; }

// Whether "column = value" finds the row again on this system.
bool Comparable(const QString &d, const FieldDef &f, const QVariant &original) {
  if (f.type == FieldType::Single || f.type == FieldType::Currency) return false;  // rounded on the way
  if (StorageOf(f.type) == StorageKind::Double && original.isValid() && !std::isfinite(original.toDouble()))
    return false;
  if (IsBinaryType(f.type) || IsMemoType(f.type) || f.type == FieldType::OraBlob)
    return Is(d, "SQLite") || Is(d, "PG") || Is(d, "MySQL");
  return true;
}

// A row's value before its pending changes: from AOrig when given (ApplyUpdates reads the change log
// once), else looked up.
QVariant Orig(const MemTable &t, const QVector<QVariant> *AOrig, qsizetype row, int c) {
  return AOrig ? AOrig->value(c) : t.originalValue(row, c);
}

// The " WHERE ..." that finds a row by its original values: every column of the target that can be
// compared, "col = value" (AColumn gives the quoted column of field c, AValue the value's text) or
// "col IS NULL". Empty with err when no column can find the row.
template <typename ColumnOf, typename ValueOf>
QString FindRowWhere(const MemTable &t, const QString &d, qsizetype row, QString *err,
                     const QVector<QVariant> *AOrig, ColumnOf AColumn, ValueOf AValue) {
  QStringList conds;
  for (int c = 0; c < t.fieldCount(); ++c) {
    const FieldDef &f = t.fields()[c];
    if (!InTarget(t, f)) continue;
    const QVariant v = Orig(t, AOrig, row, c);
    if (!Comparable(d, f, v)) continue;
    const QString col = AColumn(c);
    conds << (v.isValid() ? col + QStringLiteral(" = ") + AValue(f, v) : col + QStringLiteral(" IS NULL"));
  }
  if (conds.isEmpty()) {
    if (err) *err = QStringLiteral("The record has no column by which it can be found");
    return QString();
  }
  return QStringLiteral(" WHERE ") + conds.join(QStringLiteral(" AND "));
}

QString WhereClause(const MemTable &t, const QString &d, qsizetype row, QString *err,
                    const QVector<QVariant> *AOrig = nullptr) {
  return FindRowWhere(
      t, d, row, err, AOrig, [&](int c) { return QuoteIdentifier(d, ColumnName(t.fields()[c])); },
      [&](const FieldDef &f, const QVariant &v) { return SqlLiteral(d, f, v); });
}

QString Target(const MemTable &t, const QString &d) { return QuoteTableName(d, t.updateSchema(), t.updateTable()); }

}  // namespace

bool ResolveUpdateTable(MemTable &t, const QString &driverId, const QString &selectSql, QString *err) {
  if (!t.active()) {
    if (err) *err = QStringLiteral("The data set is not open");
    return false;
  }
  FieldDefs &fields = t.rows()->fields();
  auto markOthers = [&]() {
    for (FieldDef &f : fields)
      if (!f.originTable.isEmpty() && !InTarget(t, f)) f.readOnly = true;
  };
  if (!t.updateTable().isEmpty()) {
    markOthers();
    return true;
  }
  for (const FieldDef &f : fields) {
    if (f.originTable.isEmpty()) continue;
    t.setUpdateTable(f.originSchema, f.originTable);
    for (FieldDef &g : fields)
      if (g.originTable.isEmpty() || g.originColumn.isEmpty() || !InTarget(t, g)) g.readOnly = true;
    return true;
  }
  SingleTableSelect s;
  if (!ParseSingleTableSelect(driverId, selectSql, &s) || (!s.star && s.items.size() != fields.size())) {
    if (err) *err = QStringLiteral("The changes cannot be saved: the table the data come from is not known");
    return false;
  }
  t.setUpdateTable(s.schema, s.table);
  for (int c = 0; c < fields.size(); ++c) {
    FieldDef &f = fields[c];
    QString column;
    if (s.star) {
      // Expressions next to * are known by their alias; every other field is a column of the table.
      bool expression = false;
      for (const auto &it : s.items)
        if (it.column.isEmpty() && !it.alias.isEmpty() && SameName(it.alias, f.name)) expression = true;
      if (!expression) column = f.name;
      for (const auto &it : s.items)
        if (!it.column.isEmpty() && SameName(it.alias, f.name)) column = it.column;
    } else {
      column = s.items[c].column;
    }
    if (column.isEmpty()) {
      f.readOnly = true;
      continue;
    }
    f.originSchema = s.schema;
    f.originTable = s.table;
    f.originColumn = column;
  }
  return true;
}

bool ResolveUpdateTable(MemTable &t, Connection &conn, const QString &selectSql, QString *err) {
  if (t.active() && t.updateTable().isEmpty()) {
    DbError e;
    if (!conn.resolveOrigins(t.rows()->fields(), &e)) {
      if (err) *err = e.message;
      return false;
    }
  }
  return ResolveUpdateTable(t, conn.driverId(), selectSql, err);
}

QString BuildInsertSql(const MemTable &t, const QString &d, qsizetype row, QString *) {
  QStringList cols, vals;
  for (int c = 0; c < t.fieldCount(); ++c) {
    const FieldDef &f = t.fields()[c];
    if (!Writable(t, f)) continue;
    const QVariant v = t.rowValue(row, c);
    if (f.autoInc && !v.isValid()) continue;
    cols << QuoteIdentifier(d, ColumnName(f));
    vals << SqlLiteral(d, f, v);
  }
  if (cols.isEmpty())
    return QStringLiteral("INSERT INTO %1 %2").arg(Target(t, d), Is(d, "MySQL") ? QStringLiteral("() VALUES ()")
                                                                               : QStringLiteral("DEFAULT VALUES"));
  return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
      .arg(Target(t, d), cols.join(QStringLiteral(", ")), vals.join(QStringLiteral(", ")));
}

namespace {

QString UpdateSql(const MemTable &t, const QString &d, qsizetype row, QString *err, const QVector<QVariant> *AOrig) {
  QStringList sets;
  for (int c = 0; c < t.fieldCount(); ++c) {
    const FieldDef &f = t.fields()[c];
    if (!Writable(t, f)) continue;
    const QVariant now = t.rowValue(row, c), was = Orig(t, AOrig, row, c);
    if (now == was && now.isValid() == was.isValid()) continue;
    sets << QuoteIdentifier(d, ColumnName(f)) + QStringLiteral(" = ") + SqlLiteral(d, f, now);
  }
  if (sets.isEmpty()) return QString();  // nothing to write
  const QString where = WhereClause(t, d, row, err, AOrig);
  if (where.isEmpty()) return QString();
  return QStringLiteral("UPDATE %1 SET %2%3").arg(Target(t, d), sets.join(QStringLiteral(", ")), where);
}

QString DeleteSql(const MemTable &t, const QString &d, qsizetype row, QString *err, const QVector<QVariant> *AOrig) {
  const QString where = WhereClause(t, d, row, err, AOrig);
  if (where.isEmpty()) return QString();
  return QStringLiteral("DELETE FROM %1%2").arg(Target(t, d), where);
}

}  // namespace

QString BuildUpdateSql(const MemTable &t, const QString &d, qsizetype row, QString *err) {
  return UpdateSql(t, d, row, err, nullptr);
}

QString BuildDeleteSql(const MemTable &t, const QString &d, qsizetype row, QString *err) {
  return DeleteSql(t, d, row, err, nullptr);
}

bool IsTempTableName(const QString &table) { return table.contains(QLatin1String("_qrv_"), Qt::CaseInsensitive); }

QString ApplyResult::summary() const {
  if (failed == 0) return QString();
  QString s = QStringLiteral("%1 of %2 changes failed").arg(failed).arg(failed + applied);
  if (!errors.isEmpty()) s += QStringLiteral("\r\n") + errors.first();
  return s;
}

namespace {

// A value as the text of a bound parameter of PostgreSQL (a null string for NULL).
QString PgParamText(const FieldDef &f, const QVariant &v) {
  if (!v.isValid() || v.isNull()) return QString();
  switch (StorageOf(f.type)) {
    case StorageKind::Int64:
      if (f.type == FieldType::Boolean) {
        return BoolValue(v) ? QStringLiteral("true") : QStringLiteral("false");
      }
      return QString::number(v.toLongLong());
    case StorageKind::Double: return DoubleString(v.toDouble());
    case StorageKind::Bytes: return QStringLiteral("\\x") + HexText(v);
    case StorageKind::Text: break;
  }
  return v.toString();
}

// A value with its type for a driver that binds natively (Connection::executeTyped): NULL as an invalid
// QVariant, integers as qint64, doubles, binary values as QByteArray, the rest as text, which keeps a text
// that looks like a number as it stands.
QVariant TypedParam(const FieldDef &f, const QVariant &v) {
  if (!v.isValid() || v.isNull()) return QVariant();
  switch (StorageOf(f.type)) {
    case StorageKind::Int64:
      if (f.type == FieldType::Boolean) {
        return QVariant(qint64(BoolValue(v) ? 1 : 0));
      }
      return QVariant(v.toLongLong());
    case StorageKind::Double: {
      const double d = v.toDouble();
      if (std::isfinite(d)) return QVariant(d);
      return QVariant(DoubleString(d));
    }
    case StorageKind::Bytes: return QVariant(v.toByteArray());
    case StorageKind::Text: break;
  }
  return QVariant(v.toString());
}

// One statement with its values apart: the text is the same for every row of the same shape (the
// columns written and which original values are NULL), so the server plans it once. The values are
// texts (params) or, for a driver that binds them with their types, typed (values).
struct BoundStatement {
  QString sql;
  QStringList params;
  QVariantList values;
  bool typed = false;
};

// Adds a value; returns how many the statement has now.
qsizetype AddValue(BoundStatement &b, const FieldDef &f, const QVariant &v) {
  if (b.typed) {
    b.values << TypedParam(f, v);
    return b.values.size();
  }
  b.params << PgParamText(f, v);
  return b.params.size();
}

QString Placeholder(BoundStatement &b, const FieldDef &f, const QVariant &v) {
  return u'$' + QString::number(AddValue(b, f, v));
}

// The quoted names of a save, worked out once for all its statements.
struct SaveNames {
  QString target;
  QStringList columns;  // one per field
  std::vector<char> inTarget, writable;  // InTarget and Writable of each field
  // Names are quoted by the connection: an ODBC data source has its own quote character.
  SaveNames(const MemTable &t, const Connection &conn) {
    auto quote = [&conn](const QString &AName) { return conn.quoteIdentifier(AName); };
    target = t.updateSchema().isEmpty() ? quote(t.updateTable())
                                        : quote(t.updateSchema()) + u'.' + quote(t.updateTable());
    for (const FieldDef &f : t.fields()) {
      columns << quote(ColumnName(f));
      inTarget.push_back(InTarget(t, f));
      writable.push_back(Writable(t, f));
    }
  }
};

bool BoundWhere(const MemTable &t, const QString &d, const SaveNames &names, qsizetype row, BoundStatement &b,
                QString *err, const QVector<QVariant> *AOrig) {
  const QString where = FindRowWhere(
      t, d, row, err, AOrig, [&](int c) { return names.columns[c]; },
      [&](const FieldDef &f, const QVariant &v) { return Placeholder(b, f, v); });
  if (where.isEmpty()) return false;
  b.sql += where;
  return true;
}

// The bound form of BuildInsertSql / BuildUpdateSql / BuildDeleteSql. An empty text: nothing to write
// (err empty) or the row cannot be written (err set).
BoundStatement BoundSql(const MemTable &t, const QString &d, const SaveNames &names, bool typed,
                        const MemTable::PendingChange &ch, QString *err, const QVector<QVariant> *AOrig) {
  BoundStatement b;
  b.typed = typed;
  const QString &target = names.target;
  if (ch.kind == UpdateStatus::Inserted) {
    QStringList cols, vals;
    for (int c = 0; c < t.fieldCount(); ++c) {
      const FieldDef &f = t.fields()[c];
      if (!Writable(t, f)) continue;
      const QVariant v = t.rowValue(ch.row, c);
      if (f.autoInc && !v.isValid()) continue;
      cols << names.columns[c];
      vals << Placeholder(b, f, v);
    }
    b.sql = cols.isEmpty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(target)
                           : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                 .arg(target, cols.join(QStringLiteral(", ")), vals.join(QStringLiteral(", ")));
    return b;
  }
  if (ch.kind == UpdateStatus::Modified) {
    QStringList sets;
    for (int c = 0; c < t.fieldCount(); ++c) {
      const FieldDef &f = t.fields()[c];
      if (!Writable(t, f)) continue;
      const QVariant now = t.rowValue(ch.row, c), was = Orig(t, AOrig, ch.row, c);
      if (now == was && now.isValid() == was.isValid()) continue;
      sets << names.columns[c] + QStringLiteral(" = ") + Placeholder(b, f, now);
    }
    if (sets.isEmpty()) return {};
    b.sql = QStringLiteral("UPDATE %1 SET %2").arg(target, sets.join(QStringLiteral(", ")));
  } else {
    b.sql = QStringLiteral("DELETE FROM %1").arg(target);
  }
  if (!BoundWhere(t, d, names, ch.row, b, err, AOrig)) return {};
  return b;
}

// The texts of a save by statement shape, so that rows of a shape seen before only gather their values.
// The shape: the kind of change, then per field whether it is written and how it is compared.
class ShapeCache {
 public:
  BoundStatement statement(const MemTable &t, const QString &d, const SaveNames &names, bool typed,
                           const MemTable::PendingChange &ch, QString *err, const QVector<QVariant> *AOrig) {
    BoundStatement b;
    b.typed = typed;
    if (typed) b.values.reserve(2 * t.fieldCount());
    else b.params.reserve(2 * t.fieldCount());
    key_.resize(0);
    key_ += char(ch.kind);
    bool anySet = false, anyWhere = false;
    for (int c = 0; c < t.fieldCount(); ++c) {
      const FieldDef &f = t.fields()[c];
      char k = 0;
      if (!names.writable[size_t(c)] && ch.kind != UpdateStatus::Deleted) {
        // A value given to a field that is not written (found read-only or of another table only after
        // it was edited) would be lost without a word: the change fails instead and stays for the user.
        const QVariant now = t.rowValue(ch.row, c);
        const bool given = ch.kind == UpdateStatus::Inserted
                               ? now.isValid() && !f.autoInc
                               : [&] {
                                   const QVariant was = Orig(t, AOrig, ch.row, c);
                                   return !(now == was && now.isValid() == was.isValid());
                                 }();
        if (given) {
          if (err) *err = QStringLiteral("Field '%1' cannot be modified").arg(f.name);
          return {};
        }
      }
      if (ch.kind == UpdateStatus::Inserted) {
        if (names.writable[size_t(c)]) {
          const QVariant v = t.rowValue(ch.row, c);
          if (!(f.autoInc && !v.isValid())) {
            k = 1;
            AddValue(b, f, v);
          }
        }
      } else if (ch.kind == UpdateStatus::Modified && names.writable[size_t(c)]) {
        const QVariant now = t.rowValue(ch.row, c), was = Orig(t, AOrig, ch.row, c);
        if (!(now == was && now.isValid() == was.isValid())) {
          k = 1;
          anySet = true;
          AddValue(b, f, now);
        }
      }
      key_ += k;
    }
    if (ch.kind == UpdateStatus::Modified && !anySet) return {};  // nothing to write
    if (ch.kind != UpdateStatus::Inserted) {
      for (int c = 0; c < t.fieldCount(); ++c) {
        const FieldDef &f = t.fields()[c];
        char k = 0;
        if (names.inTarget[size_t(c)]) {
          const QVariant v = Orig(t, AOrig, ch.row, c);
          if (Comparable(d, f, v)) {
            anyWhere = true;
            k = v.isValid() ? 1 : 2;
            if (v.isValid()) AddValue(b, f, v);
          }
        }
        key_ += k;
      }
      if (!anyWhere) {
        if (err) *err = QStringLiteral("The record has no column by which it can be found");
        return {};
      }
    }
    const auto it = texts_.constFind(key_);
    if (it != texts_.cend()) {
      b.sql = it.value();
      return b;
    }
    BoundStatement full = BoundSql(t, d, names, typed, ch, err, AOrig);
    if (!full.sql.isEmpty()) texts_.insert(key_, full.sql);
    return full;
  }

 private:
  QByteArray key_;
  QHash<QByteArray, QString> texts_;
};

}  // namespace

ApplyResult ApplyUpdates(MemTable &t, Connection &conn) { return ApplyUpdates(t, conn, ApplyOptions()); }

ApplyResult ApplyUpdates(MemTable &t, Connection &conn, const ApplyOptions &options) {
  if (options.mergeLog) t.post();  // else the caller posted before handing the table over
  const QString d = conn.driverId();
  const bool tx = HasTransactions(d);
  // Values travel apart from the text: PostgreSQL takes them as texts (its parameters are typed by the
  // statement), every other driver binds them with their types (Connection::executeTyped).
  const bool typed = !Is(d, "PG");
  const bool bound = true;
  const SaveNames names(t, conn);
  ShapeCache shapes;
  auto run = [&](const QString &sql, DbError *e) -> qint64 {
    std::unique_ptr<Cursor> cur = conn.execute(sql, e);
    if (e->isError() || !cur) {
      if (!e->isError()) e->message = QStringLiteral("The statement could not be executed");
      return -2;
    }
    return cur->rowsAffected();
  };
  auto runBound = [&](const BoundStatement &b, DbError *e) -> qint64 {
    std::unique_ptr<Cursor> cur =
        b.typed ? conn.executeTyped(b.sql, b.values, e) : conn.executeParams(b.sql, b.params, e);
    if (e->isError() || !cur) {
      if (!e->isError()) e->message = QStringLiteral("The statement could not be executed");
      return -2;
    }
    return cur->rowsAffected();
  };
  const std::vector<MemTable::PendingChange> changes = t.pendingChanges();
  const std::unordered_map<qsizetype, QVector<QVariant>> originals = t.originalRows();

  ApplyResult res;
  std::vector<qsizetype> failed, applied;
  // One pass over the changes. In one transaction, unguarded, the first failing change ends the pass
  // (false): the caller rolls back and runs the guarded pass, in which a savepoint undoes each failing
  // change alone. Without a transaction every change stands on its own.
  auto pass = [&](bool inTx, bool guarded) -> bool {
    for (const MemTable::PendingChange &ch : changes) {
      QString err;
      BoundStatement stmt;
      const auto o = originals.find(ch.row);
      const QVector<QVariant> *orig = o == originals.end() ? nullptr : &o->second;
      if (bound) {
        stmt = shapes.statement(t, d, names, typed, ch, &err, orig);
      } else {
        switch (ch.kind) {
          case UpdateStatus::Inserted: stmt.sql = BuildInsertSql(t, d, ch.row, &err); break;
          case UpdateStatus::Modified: stmt.sql = UpdateSql(t, d, ch.row, &err, orig); break;
          default: stmt.sql = DeleteSql(t, d, ch.row, &err, orig); break;
        }
      }
      auto fail = [&](const QString &msg) {
        failed.push_back(ch.row);
        ++res.failed;
        res.errors << QStringLiteral("Record %1: %2").arg(t.recordNumberOfRow(ch.row)).arg(msg);
      };
      if (stmt.sql.isEmpty()) {
        if (err.isEmpty()) {
          ++res.applied;  // an edit that changed nothing in the end
          applied.push_back(ch.row);
        } else {
          fail(err);  // nothing was sent: the transaction is still sound
        }
        continue;
      }
      DbError e;
      if (inTx && guarded) {
        run(QStringLiteral("SAVEPOINT qrv_apply"), &e);
        if (e.isError()) {
          fail(e.message);
          continue;
        }
      }
      const qint64 n = bound ? runBound(stmt, &e) : run(stmt.sql, &e);
      QString problem;
      if (e.isError()) problem = e.message;
      else if (n == 0) problem = QStringLiteral("The record was not found: another user changed or deleted it");
      else if (n > 1)
        problem = inTx ? QStringLiteral("The statement would change %1 records instead of one; nothing was changed").arg(n)
                       : QStringLiteral("The statement changed %1 records instead of one").arg(n);
      if (inTx && !guarded && !problem.isEmpty()) return false;
      if (inTx && guarded) {
        DbError e2;
        run(problem.isEmpty() ? QStringLiteral("RELEASE SAVEPOINT qrv_apply")
                              : QStringLiteral("ROLLBACK TO SAVEPOINT qrv_apply"),
            &e2);
        if (problem.isEmpty() && e2.isError()) problem = e2.message;
      }
      if (problem.isEmpty()) {
        ++res.applied;
        applied.push_back(ch.row);
      } else {
        fail(problem);
      }
    }
    return true;
  };
  auto begin = [&]() {
    DbError e;
    run(Is(d, "MySQL") ? QStringLiteral("START TRANSACTION") : QStringLiteral("BEGIN"), &e);
    return !e.isError();
  };
  bool inTx = tx && !changes.empty() && begin();
  if (!inTx) {
    pass(false, false);
  } else if (!pass(true, false)) {
    DbError e;
    run(QStringLiteral("ROLLBACK"), &e);
    res = ApplyResult();
    failed.clear();
    applied.clear();
    inTx = begin();
    pass(inTx, true);
  }
  if (inTx) {
    DbError e;
    run(QStringLiteral("COMMIT"), &e);
    if (e.isError()) {
      // Nothing of the save reached the table.
      DbError e2;
      run(QStringLiteral("ROLLBACK"), &e2);
      for (qsizetype row : applied) {
        failed.push_back(row);
        res.errors << QStringLiteral("Record %1: %2").arg(t.recordNumberOfRow(row)).arg(e.message);
      }
      res.failed += res.applied;
      res.applied = 0;
    }
  }
  if (options.mergeLog) t.mergeChangeLog(failed, options.keepFailed);
  else res.failedRows = std::move(failed);
  return res;
}

}  // namespace qrv::dal
