/*
 * Cuts a built DDL query into statements, runs each on the connection and joins the chosen column
 * of each statement's first result with rows into one CR LF script. GenerateDdl builds the query
 * first, asking MySQL's sql_mode only when a name holds a backslash. RunDdlQuery stops at the
 * first error.
 */
#include "tools/ddlrunner.h"

#include "core/scripttext.h"
#include "dal/dalutil.h"
#include "dal/drivertable.h"
#include "util/regex.h"

namespace qrv {

namespace {

// Any mix of CR LF, lone CR and LF becomes CR LF; the first pass keeps CR LF from being doubled by
// the last, e.g. "a\r\nb\rc" gives "a\r\nb\r\nc".
QString crLfLines(QString text) {
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  text.replace(u'\r', u'\n');
  text.replace(QLatin1String("\n"), QLatin1String("\r\n"));
  return text;
}

QString errorText(const dal::DbError &err) {
  return NormalizeErrorText(err.message.isEmpty() ? QStringLiteral("The statement failed") : err.message);
}

// The values of one column of a result, joined; false when the column is not there.
bool joinColumn(const dal::RowSet &rows, int field, const QString &delimiter, QString *out) {
  // A field of -1 from DdlFieldByName (no name matched) or an index past the last column gives
  // false, so the statement adds nothing.
  if (field < 0 || field >= rows.fieldCount()) return false;
  QString text;
  for (qsizetype r = 0; r < rows.rowCount(); ++r) {
    if (r > 0) text += delimiter;
    // A NULL value adds no text but keeps its delimiter, so the following rows stay on their own
    // lines.
    if (!rows.isNull(r, field)) text += rows.text(r, field);
  }
  *out = crLfLines(text);
  return true;
}

}  // namespace

int DdlFieldByName(const QStringList &fieldNames) {
  static const Regex re(QStringLiteral("create |sql original"), ReCaseless);
  for (int i = 0; i < fieldNames.size(); ++i)
    if (re.matches(fieldNames[i])) return i;
  return -1;
}

QString RunDdlQuery(dal::Connection &conn, const DdlQuery &query, QString *script) {
  script->clear();
  const QStringList statements = SplitCommandText(query.sql, CommandDelimiterMarker(), query.dialect);
  for (const QString &statement : statements) {
    dal::DbError err;
    std::unique_ptr<dal::Cursor> cursor = conn.execute(statement, &err);
    if (!cursor || err) return errorText(err);
    // The first result with rows is the statement's; the results after it are walked for their errors.
    bool taken = false;
    QString piece;
    bool hasPiece = false;
    do {
      if (!taken && cursor->hasRows()) {
        taken = true;
        dal::RowSetPtr rows = dal::FetchAll(*cursor, &err);
        if (!rows) return errorText(err);
        if (rows->rowCount() > 0) {
          int field = query.fieldIndex;
          if (field < 0) {
            QStringList names;
            for (const dal::FieldDef &f : rows->fields()) names.append(f.name);
            field = DdlFieldByName(names);
          }
          hasPiece = joinColumn(*rows, field, query.rowDelimiter, &piece);
        }
      }
    } while (cursor->nextResult(&err));
    if (err) return errorText(err);
    if (hasPiece) {
      // Pieces of successive statements are separated by CR LF; a statement without a piece adds
      // no empty line.
      if (!script->isEmpty()) *script += QLatin1String("\r\n");
      *script += piece;
    }
  }
  return QString();
}

QString GenerateDdl(dal::Connection &conn, const ScriptItem &item, QString *script) {
  script->clear();
  DdlOptions options;
  // Other drivers, and MySQL names without a backslash, keep the DdlOptions default that
  // backslashes escape.
  if (conn.driverId().compare(QLatin1String("MySQL"), Qt::CaseInsensitive) == 0 &&
      (item.name.contains(u'\\') || item.database.contains(u'\\'))) {
    dal::DbError err;
    const QVariant mode = dal::QueryValue(conn, QStringLiteral("SELECT @@SESSION.sql_mode"), &err);
    if (err) return errorText(err);
    options.mysqlBackslashEscapes = !mode.toString().contains(QLatin1String("NO_BACKSLASH_ESCAPES"), Qt::CaseInsensitive);
  }
  const DdlQuery query = BuildDdlQuery(item, options);
  if (query.isEmpty()) return NoDdlScriptText(item);
  return RunDdlQuery(conn, query, script);
}

}  // namespace qrv
