/*
 * Finds references to other connections' tables in a statement, copies each table into a temporary
 * table on the target connection and rewrites the statement to use those names.
 * FindCrossReferences lexes the text with the dialect so that only references standing in code
 * count, and TransferTablesForQuery takes them in text order, giving each distinct reference one
 * name from GetTempTablename. Each temporary table is listed in FGarbageTables as soon as its copy
 * creates it, and DropGarbageTables empties that list on the target before the next transfer,
 * keeping only names whose drop failed.
 */
#include "workspace/transfer.h"

#include <QHash>
#include <QRandomGenerator>
#include <atomic>
#include <unistd.h>

#include "dal/bulkcopy.h"
#include "dal/dalutil.h"
#include "dal/drivertable.h"
#include "dal/scriptengine.h"
#include "util/regex.h"

namespace qrv {

namespace {

// A reference starting exactly at the offset the match is asked from.
const Regex &ReferenceAt() {
  // \G anchors the match at the offset it is asked from; the five bracketed parts each take any
  // text without a closing bracket and are captured in order: RDBMS, connection, database, schema,
  // table.
  static const Regex re(
      QStringLiteral("\\G@@@\\[([^\\]]+)\\]\\.\\[([^\\]]+)\\]\\.\\[([^\\]]+)\\]\\.\\[([^\\]]+)\\]\\.\\[([^\\]]+)\\]"),
      ReCaseless | ReDotAll);
  return re;
}

// Exactly width characters: longer values keep their last digits, shorter ones get leading zeros;
// 37 with width 4 gives "0011".
QString Base36(quint64 v, int width) {
  QString s = QString::number(v, 36);
  if (s.size() > width) s = s.right(width);
  return s.rightJustified(width, u'0');
}

// Shared by every transfer in the process; atomic because tabs' workers call it from their own
// threads.
std::atomic<quint64> GTempCounter{0};

QString TransferError(const QString &AMessage) {
  return NormalizeErrorText(AMessage) + AddErrorCode(ErrCodeCrossDbTransfer);
}

}  // namespace

QList<TCrossReference> FindCrossReferences(const QString &ASQL, const SqlDialect &ADialect) {
  QList<TCrossReference> out;
  if (!ASQL.contains(QLatin1String("@@@"))) return out;
  qsizetype from = 0;
  while (from < ASQL.size()) {
    // The lexer sees only the text from from onwards, so token offsets are shifted back by from
    // below.
    SqlLexer lx(QStringView(ASQL).mid(from), ADialect);
    SqlToken t;
    qsizetype next = -1;
    while (lx.next(&t)) {
      const qsizetype at = from + t.start;
      if (t.kind != SqlTokenKind::Symbol || ASQL.at(at) != u'@') continue;
      RegexMatch m;
      // The match must begin at the '@' token itself.
      if (!ReferenceAt().match(ASQL, &m, at) || m.start != at) continue;
      TCrossReference r;
      r.start = m.start;
      r.length = m.length;
      r.text = m.captured(0);
      r.rdbms = m.captured(1);
      r.connection = m.captured(2);
      r.database = m.captured(3);
      r.schema = m.captured(4);
      r.table = m.captured(5);
      out.append(r);
      next = m.end();
      // Stops the pass at the first reference; the outer loop lexes again from its end and ends on
      // a pass that finds none.
      break;
    }
    if (next < 0) break;
    // Lexing starts afresh after the reference: what it held is no code that opens anything.
    from = next;
  }
  return out;
}

QString GetTempTablename(const QString &ABaseDriverID) {
  // fetch_add returns the old value, so the first name uses counter 1.
  const quint64 n = GTempCounter.fetch_add(1) + 1;
  const QString name = QStringLiteral("t_qrv_") + Base36(quint64(getpid()), 5) + Base36(n, 4) +
                       Base36(QRandomGenerator::global()->bounded(quint64(60466176)), 5);  // 36^5
  return ABaseDriverID.compare(QLatin1String("MSSQL"), Qt::CaseInsensitive) == 0 ? QStringLiteral("##") + name : name;
}

QString TTableTransfer::TransferTablesForQuery(dal::Connection &ATarget, QString &ASQL) {
  const QList<TCrossReference> refs = FindCrossReferences(ASQL, dal::SqlDialectOfDriver(ATarget.driverId()));
  if (refs.isEmpty()) return QString();
  DropGarbageTables(ATarget);

  auto aborted = [this] { return Aborted && Aborted(); };
  QHash<QString, QString> map;  // reference text, lower case -> temporary name
  QString text = ASQL;
  for (const TCrossReference &r : refs) {
    const QString key = r.text.toLower();
    const bool known = map.contains(key);
    const QString name = known ? map.value(key) : GetTempTablename(ATarget.driverId());
    // The name must fit inside the reference: padding it with blanks to the same length keeps
    // every later reference's start offset valid.
    if (r.text.size() < name.size())
      return TransferError(QStringLiteral("\"%1\" cannot be shorter than %2 symbols").arg(r.text).arg(name.size()));
    text.replace(r.start, r.length, name + QString(r.length - name.size(), u' '));
    // A repeat of a reference, compared case-insensitively, is only renamed, never copied again.
    if (known) continue;
    map.insert(key, name);

    QString connError;
    dal::ConnectionPtr src =
        FManager ? FManager->createConnection(RDBMSNameToDriverID(r.rdbms), r.connection, r.database, &connError)
                 : nullptr;
    if (!src) {
      if (connError.isEmpty())
        connError = dal::CreateConnectionErrorText(r.connection, QStringLiteral("No connection definitions"));
      return connError;
    }
    if (SourceChanged) SourceChanged(src.get());
    const QString schema = r.schema.compare(QLatin1String("NO_SCHEMA"), Qt::CaseInsensitive) == 0 ? QString() : r.schema;
    dal::BulkCopyOptions opt;
    opt.aborted = aborted;
    opt.keyColumns = dal::BulkSourcePrimaryKey(*src, schema, r.table);
    // Listing the name when the table is created means a table left by a failed or stopped copy is
    // still dropped later.
    opt.created = [this, name] { FGarbageTables.append(name); };
    dal::DbError err;
    const bool ok = dal::BulkCopy(*src, dal::BulkSourceSql(*src, schema, r.table), ATarget, name, opt, &err);
    if (SourceChanged) SourceChanged(nullptr);
    src.reset();
    // A stop returns an empty text like success, but ASQL keeps its old text because it is written
    // only after every copy.
    if (aborted()) return QString();
    if (!ok) return TransferError(err.message);
  }
  ASQL = text;
  return QString();
}

void TTableTransfer::DropGarbageTables(dal::Connection &ATarget) {
  if (FGarbageTables.isEmpty()) return;
  QStringList failed;
  for (const QString &name : std::as_const(FGarbageTables)) {
    dal::DbError err;
    if (dal::ExecAll(ATarget, QStringLiteral("DROP TABLE ") + name, &err)) continue;
    // A table that no longer exists counts as dropped, recognised by error kind or by code.
    if (err.kind == dal::DbErrorKind::ObjectNotFound || err.code == dal::ErrObjectNotFound) continue;
    failed << name;
  }
  FGarbageTables = failed;
}

}  // namespace qrv
