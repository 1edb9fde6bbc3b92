/*
 * Implements ConnParams as a small ordered list searched linearly with case-insensitive keys. Also
 * holds the default literal quoting and placeholder filling used by drivers that do not bind
 * values natively. executeParams and executeTyped both rewrite each $n into quoteLiteral's text
 * and pass the result to execute.
 */
#include "dal/connection.h"

#include <cmath>

#include "dal/dalutil.h"

namespace qrv::dal {

QString ConnParams::value(const QString &key, const QString &def) const {
  for (const auto &p : items_)
    if (p.first.compare(key, Qt::CaseInsensitive) == 0) return p.second;
  return def;
}

bool ConnParams::contains(const QString &key) const {
  for (const auto &p : items_)
    if (p.first.compare(key, Qt::CaseInsensitive) == 0) return true;
  return false;
}

void ConnParams::set(const QString &key, const QString &value) {
  for (auto &p : items_)
    if (p.first.compare(key, Qt::CaseInsensitive) == 0) {
      // The first matching key keeps its position and its original spelling; only the value
      // changes. Otherwise the pair is appended, so keys never repeat.
      p.second = value;
      return;
    }
  items_.append({key, value});
}

void ConnParams::remove(const QString &key) {
  items_.removeIf([&](const auto &p) { return p.first.compare(key, Qt::CaseInsensitive) == 0; });
}

QString Connection::quoteLiteral(const QVariant &value) const {
  if (value.isNull() || !value.isValid()) return QStringLiteral("NULL");
  switch (value.typeId()) {
    case QMetaType::Bool: return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort: return value.toString();
    case QMetaType::Double:
    case QMetaType::Float: {
      const double d = value.toDouble();
      if (!std::isfinite(d)) return QStringLiteral("NULL");
      // Seventeen significant digits let a double read back unchanged; NaN and infinities become
      // NULL.
      return QString::number(d, 'g', 17);
    }
    case QMetaType::QByteArray:
      // Bytes become a hex literal in upper case, e.g. bytes 0A FF give X'0AFF'.
      return QStringLiteral("X'%1'").arg(QString::fromLatin1(value.toByteArray().toHex().toUpper()));
    default:
      return SqlQuoted(value.toString());
  }
}

namespace {

// The text with each $n outside quotes replaced by literal(n - 1) for 1 <= n <= count.
template <class Literal>
QString FillPlaceholders(const QString &sql, qsizetype count, Literal literal) {
  // A quote closes at the next identical character, so a doubled quote closes and reopens the
  // literal, and escaped quotes stay inside. Example: "a = '$1' and b = $1" with one value keeps
  // the quoted $1 and replaces the second.
  QString text;
  text.reserve(sql.size() + 16 * count);
  QChar quote;  // the quote character of the literal or name being copied, else null
  for (qsizetype i = 0; i < sql.size(); ++i) {
    const QChar ch = sql[i];
    if (!quote.isNull()) {
      if (ch == quote) quote = QChar();
    } else if (ch == u'\'' || ch == u'"' || ch == u'`') {
      quote = ch;
    } else if (ch == u'$' && i + 1 < sql.size() && sql[i + 1].isDigit()) {
      qsizetype end = i + 1;
      while (end < sql.size() && sql[end].isDigit()) ++end;
      const int n = sql.mid(i + 1, end - i - 1).toInt();
      // Numbers outside 1..count, e.g. $0 or $5 with four values, are copied unchanged.
      if (n >= 1 && n <= count) {
        text += literal(n - 1);
        i = end - 1;
        continue;
      }
    }
    text += ch;
  }
  return text;
}

}  // namespace

std::unique_ptr<Cursor> Connection::executeParams(const QString &sql, const QStringList &params, DbError *err) {
  return execute(FillPlaceholders(sql, params.size(), [&](qsizetype i) { return quoteLiteral(params[i]); }), err);
}

std::unique_ptr<Cursor> Connection::executeTyped(const QString &sql, const QVariantList &params, DbError *err) {
  return execute(FillPlaceholders(sql, params.size(), [&](qsizetype i) { return quoteLiteral(params[i]); }), err);
}

QString Connection::quoteIdentifier(const QString &name) const {
  QString s = name;
  s.replace(u'"', QLatin1String("\"\""));
  return u'"' + s + u'"';
}

}  // namespace qrv::dal
