// The editor (offscreen) on a 100,000-line script with the SQL rules of a query tab: the time from a
// keystroke to the painted frame (the whole viewport repainted) at line 99,990 against line 10, and
// against a plain text editor with no colouring or marks; typing "/*" on the first line (which turns every
// later line into a comment) and painting, against the plain editor's keystroke; and loading a 10 MB text
// and jumping to its end, time and memory against the plain editor, each load in a process of its own.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "library/kxmemo.h"

using namespace qrv;

namespace {

const char *kWords[] = {
    "ADD", "ALL", "ALTER", "AND", "ANY", "AS", "ASC", "BEGIN", "BETWEEN", "BY", "CASE", "CHECK", "COLUMN",
    "COMMIT", "CONSTRAINT", "CREATE", "CROSS", "DATABASE", "DECLARE", "DEFAULT", "DELETE", "DESC", "DISTINCT",
    "DROP", "ELSE", "END", "EXEC", "EXISTS", "FOREIGN", "FROM", "FULL", "GROUP", "HAVING", "IF", "IN", "INDEX",
    "INNER", "INSERT", "INTO", "IS", "JOIN", "KEY", "LEFT", "LIKE", "LIMIT", "NOT", "NULL", "ON", "OR", "ORDER",
    "OUTER", "PRIMARY", "PROCEDURE", "REFERENCES", "RIGHT", "ROLLBACK", "SELECT", "SET", "TABLE", "THEN", "TOP",
    "TRUNCATE", "UNION", "UNIQUE", "UPDATE", "VALUES", "VIEW", "WHEN", "WHERE", "WITH"};
const char *kFunctions[] = {"ABS", "AVG", "CAST", "COALESCE", "CONVERT", "COUNT", "GETDATE", "ISNULL", "LEN",
                            "LOWER", "MAX", "MIN", "NOW", "REPLACE", "ROUND", "SUBSTRING", "SUM", "TRIM", "UPPER"};

void SetSqlRules(TKxMemo &m) {
  TKxHighlightOptions *o = m.HighlightOptions();
  o->SetWordDelims(QStringLiteral(" '/*(),=;:^\t"));
  o->SetStringConst(QStringLiteral("'"));
  o->SetSingleLineCommentRegEx(QStringLiteral("--"));
  o->SetMultiLineCommentStart(QStringLiteral("/*"));
  o->SetMultiLineCommentEnd(QStringLiteral("*/"));
  o->SetMLCommOnSingleLineRegEx(QStringLiteral("/\\*.*?\\*/"));
  o->SetMLStrConstOnSingleLineRegEx(QStringLiteral("'.*?'"));
  QStringList words, functions;
  for (const char *w : kWords) words.append(QString::fromLatin1(w));
  for (const char *f : kFunctions) functions.append(QString::fromLatin1(f));
  o->KeyWords()->SetItems(words);
  o->Functions()->SetItems(functions);
  m.AddSpecialHL(TSpecialHL{QStringLiteral("@@@\\[([^\\]]+)\\]\\.\\[([^\\]]+)\\]\\.\\[([^\\]]+)\\]\\.\\[([^\\]]+)\\]"
                                           "\\.\\[([^\\]]+)\\]"),
                            QColor(0xFFFF00FF), 0, QPen(QColor(0xFFFF00FF), 1, Qt::DashLine)});
  m.AddSpecialHL(TSpecialHL{QStringLiteral("{\\$CMD\\s+(.*)}"), QColor(0xFF008080)});
  m.SetAllowBlockSelection(true);
  m.SetUseSyntaxHighlight(true);
}

// A script of the given number of lines, a mix of statements, strings, comments and command lines. Line i
// is of kind i % 10, so lines 10 and 99,990 are alike (numbers of one width too), and of a kind that is not
// the widest: the plain editor measures every line again when its widest line gets narrower.
QString Script(int ALines, int AWidth = 0) {
  QString s;
  s.reserve(qsizetype(ALines) * (AWidth > 0 ? AWidth + 1 : 70));
  for (int i = 0; i < ALines; ++i) {
    const QString n = QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0'));
    QString line;
    switch (i % 10) {
      case 0: line = QStringLiteral("SELECT o.id, o.name, COUNT(*) AS n FROM dbo.Orders o -- %1").arg(n); break;
      case 1: line = QStringLiteral("  LEFT JOIN Lines l ON l.order_id = o.id AND l.note <> 'it''s %1'").arg(n); break;
      case 2: line = QStringLiteral("WHERE o.created >= '2024-01-01' /* window %1 */ AND o.qty > %1").arg(n); break;
      case 3: line = QStringLiteral("GROUP BY o.id, o.name HAVING SUM(l.amount) > ROUND(%1.5, 2);").arg(n); break;
      case 4: line = QStringLiteral("INSERT INTO log (id, text) VALUES (%1, UPPER('value ' || %1));").arg(n); break;
      case 5: line = QStringLiteral("SELECT * FROM @@@[PostgreSQL].[conn].[db].[public].[t%1] x;").arg(n.right(2)); break;
      case 6: line = QStringLiteral("UPDATE t SET a = COALESCE(b, 0) WHERE id IN (SELECT id FROM u); -- %1").arg(n); break;
      case 7: line = QStringLiteral("/* a comment that runs over two lines, %1").arg(n); break;
      case 8: line = QStringLiteral("   and ends here */ DELETE FROM t WHERE id = %1;").arg(n); break;
      default: line = (i % 100 == 9) ? QStringLiteral("{$CMD CONNECT \"PG > conn > db\"}") : QString(); break;
    }
    if (AWidth > 0) {
      while (line.size() < AWidth) line += QStringLiteral(" -- pad");
      line.truncate(AWidth);
    }
    s += line;
    s += u'\n';
  }
  s.chop(1);
  return s;
}

void Key(QWidget *w, int AKey, const QString &AText) {
  QKeyEvent press(QEvent::KeyPress, AKey, Qt::NoModifier, AText);
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, AKey, Qt::NoModifier, AText);
  QApplication::sendEvent(w, &release);
}

void Frame(QPlainTextEdit &e) { e.viewport()->repaint(); }

void PlaceCaret(QPlainTextEdit &e, int ALine, int ACol) {
  QTextCursor c(e.document()->findBlockByNumber(ALine));
  c.setPosition(c.position() + ACol);
  e.setTextCursor(c);
  e.centerCursor();
  Frame(e);
}

// Milliseconds per keystroke with its frame: a letter typed and taken back with Backspace, in turn.
double KeystrokeMs(QPlainTextEdit &e, int ALine, int AKeys) {
  PlaceCaret(e, ALine, 12);
  QElapsedTimer t;
  t.start();
  for (int i = 0; i < AKeys; ++i) {
    if (i % 2 == 0) Key(&e, Qt::Key_X, QStringLiteral("x"));
    else Key(&e, Qt::Key_Backspace, QString());
    Frame(e);
  }
  return t.nsecsElapsed() / 1e6 / AKeys;
}

// Milliseconds to type "/*" at the start of the first line and paint; the text is put back afterwards.
double OpenCommentMs(QPlainTextEdit &e) {
  PlaceCaret(e, 0, 0);
  QElapsedTimer t;
  t.start();
  Key(&e, Qt::Key_Slash, QStringLiteral("/"));
  Key(&e, Qt::Key_Asterisk, QStringLiteral("*"));
  Frame(e);
  const double ms = t.nsecsElapsed() / 1e6;
  Key(&e, Qt::Key_Backspace, QString());
  Key(&e, Qt::Key_Backspace, QString());
  Frame(e);
  return ms;
}

double Best(const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); }

long RssKb(const char *AField) {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  const QByteArray field(AField);
  for (const QByteArray &line : f.readAll().split('\n'))
    if (line.startsWith(field)) return line.mid(field.size() + 1).trimmed().split(' ').first().toLong();
  return 0;
}

// Child process: load the file into one kind of editor, jump to the end and paint. Prints the time in
// milliseconds and the growth of the resident memory in KiB.
int LoadChild(const QString &AKind, const QString &AFile) {
  QFile f(AFile);
  if (!f.open(QIODevice::ReadOnly)) return 2;
  const QString text = QString::fromUtf8(f.readAll());
  f.close();
  std::unique_ptr<QPlainTextEdit> e;
  if (AKind == QLatin1String("memo")) {
    auto *m = new TKxMemo;
    SetSqlRules(*m);
    e.reset(m);
  } else {
    e = std::make_unique<QPlainTextEdit>();
    e->setLineWrapMode(QPlainTextEdit::NoWrap);
  }
  e->resize(1000, 700);
  e->show();
  QApplication::processEvents();
  const long before = RssKb("VmRSS:");
  QElapsedTimer t;
  t.start();
  e->setPlainText(text);
  e->moveCursor(QTextCursor::End);
  e->ensureCursorVisible();
  Frame(*e);
  const double ms = t.nsecsElapsed() / 1e6;
  const long after = RssKb("VmRSS:");
  std::printf("%.3f %ld\n", ms, after - before);
  return 0;
}

struct Load {
  double ms = 0;
  double kb = 0;
};

Load RunLoad(const QString &AKind, const QString &AFile) {
  QProcess p;
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--load"), AKind, AFile});
  p.waitForFinished(-1);
  const QList<QByteArray> parts = p.readAllStandardOutput().trimmed().split(' ');
  Load l;
  if (parts.size() == 2) {
    l.ms = parts[0].toDouble();
    l.kb = parts[1].toDouble();
  }
  return l;
}

void Ratio(const char *AName, double AValue, double ATarget) {
  std::printf("%-58s %6.2f   (target <= %.1f)%s\n", AName, AValue, ATarget, AValue <= ATarget ? "" : "   MISSED");
}

}  // namespace

int main(int argc, char **argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() == 4 && args[1] == QLatin1String("--load")) return LoadChild(args[2], args[3]);
  const int lines = 100000;
  const QString script = Script(lines);
  TKxMemo memo;
  SetSqlRules(memo);
  QPlainTextEdit plain;
  plain.setLineWrapMode(QPlainTextEdit::NoWrap);
  for (QPlainTextEdit *e : {static_cast<QPlainTextEdit *>(&memo), &plain}) {
    e->resize(1000, 700);
    e->setPlainText(script);
    e->show();
    e->setFocus();
    QApplication::processEvents();
  }
  const int keys = 200, rounds = 7;
  const int top = 10, bottom = lines - 10;
  // Warm up fonts, layouts and the states of the whole text once.
  KeystrokeMs(memo, bottom, 20);
  KeystrokeMs(memo, top, 20);
  KeystrokeMs(plain, top, 20);
  std::vector<double> memoTop, memoBottom, plainTop, plainBottom, comment;
  for (int r = 0; r < rounds; ++r) {
    memoTop.push_back(KeystrokeMs(memo, top, keys));
    plainTop.push_back(KeystrokeMs(plain, top, keys));
    memoBottom.push_back(KeystrokeMs(memo, bottom, keys));
    plainBottom.push_back(KeystrokeMs(plain, bottom, keys));
    comment.push_back(OpenCommentMs(memo));
  }
  const double mt = Best(memoTop), mb = Best(memoBottom), pt = Best(plainTop), pb = Best(plainBottom);
  const double plainKey = std::max(pt, pb);
  std::printf("keystroke to painted frame (ms): editor line 10 %.3f, line 99,990 %.3f; plain line 10 %.3f, "
              "line 99,990 %.3f; typing \"/*\" on line 1 and painting %.3f\n",
              mt, mb, pt, pb, Best(comment));

  // Loading 10 MB, each editor in a process of its own, three times in turn.
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("big.sql"));
  {
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly)) return 1;
    f.write(Script(100000, 99).toUtf8());  // 100 bytes a line: 10 MB
  }
  std::vector<double> memoMs, plainMs, memoKb, plainKb;
  for (int r = 0; r < 3; ++r) {
    const Load a = RunLoad(QStringLiteral("plain"), file), b = RunLoad(QStringLiteral("memo"), file);
    plainMs.push_back(a.ms);
    plainKb.push_back(a.kb);
    memoMs.push_back(b.ms);
    memoKb.push_back(b.kb);
  }
  std::sort(memoKb.begin(), memoKb.end());
  std::sort(plainKb.begin(), plainKb.end());
  std::printf("load 10 MB and jump to the end: editor %.1f ms, %.0f KiB; plain %.1f ms, %.0f KiB\n", Best(memoMs),
              memoKb[1], Best(plainMs), plainKb[1]);

  Ratio("keystroke at line 99,990 / at line 10", mb / mt, 1.5);
  Ratio("keystroke, editor / plain editor, line 10", mt / pt, 2.0);
  Ratio("keystroke, editor / plain editor, line 99,990", mb / pb, 2.0);
  Ratio("typing \"/*\" on line 1 and painting / plain keystroke", Best(comment) / plainKey, 3.0);
  Ratio("load 10 MB and jump to the end, time / plain editor", Best(memoMs) / Best(plainMs), 2.0);
  Ratio("load 10 MB and jump to the end, memory / plain editor", memoKb[1] / plainKb[1], 1.5);
  return 0;
}
