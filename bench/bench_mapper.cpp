// Script mapper (offscreen window) over a table of 20 columns: pasting 100,000 rows into the window's
// result frame, and generating a script from a 200-character template with 10 placeholders over them.
// Each figure is a ratio against a baseline measured in the same run:
//   - paste 100,000 rows against a bare loop of one prepared INSERT per row in one transaction into an
//     in-memory SQLite database, the cells bound straight from the pasted text (target <= 2);
//   - generate 100,000 copies against plain concatenation of the template 100,000 times (target <= 3);
//   - 200,000 rows against 100,000, for both (target <= 2.2: the work grows with the rows, no faster).
#include <sqlite3.h>
#include <time.h>

#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <functional>

#include "dal/memtable.h"
#include "grid/gridframe.h"
#include "library/kxmemo.h"
#include "tools/scriptmapper.h"

using namespace qrv;

namespace {

constexpr int kColumns = 20;

// CPU time of this thread, so that other work on a shared machine does not count.
double ThreadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double Best(int ARounds, const std::function<void()> &AWork) {
  double best = 1e100;
  for (int i = 0; i < ARounds; ++i) {
    const double t0 = ThreadSeconds();
    AWork();
    best = std::min(best, ThreadSeconds() - t0);
  }
  return best;
}

void Line(const char *AWhat, double ARatio, double ATarget) {
  std::printf("%-58s %7.2f   (target <= %.1f)%s\n", AWhat, ARatio, ATarget, ARatio <= ATarget ? "" : "   ABOVE TARGET");
}

// Spreadsheet text: a header "Column 1" .. "Column 20", then ARows lines of cells of 3 to 14 characters.
QString MakeSheet(int ARows) {
  QString s;
  s.reserve(qsizetype(ARows) * kColumns * 10);
  for (int c = 0; c < kColumns; ++c) s += (c ? QStringLiteral("\tColumn ") : QStringLiteral("Column ")) + QString::number(c + 1);
  s += QStringLiteral("\r\n");
  for (int r = 0; r < ARows; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      if (c) s += u'\t';
      s += QStringLiteral("v");
      s += QString::number((r * 31 + c * 7) % 100000);
      if ((r + c) % 3 == 0) s += QStringLiteral(" and more");
    }
    s += QStringLiteral("\r\n");
  }
  return s;
}

// The baseline of a paste: every data line's cells bound as they stand in the text to one prepared INSERT,
// all in one transaction, into a fresh in-memory database.
void InsertLoop(const QString &ASheet) {
  sqlite3 *db = nullptr;
  sqlite3_open(":memory:", &db);
  QString create = QStringLiteral("CREATE TABLE t (");
  QString insert = QStringLiteral("INSERT INTO t VALUES (");
  for (int c = 0; c < kColumns; ++c) {
    create += QStringLiteral("%1c%2 TEXT").arg(c ? ", " : "").arg(c);
    insert += c ? QStringLiteral(", ?") : QStringLiteral("?");
  }
  sqlite3_exec(db, (create + u')').toUtf8().constData(), nullptr, nullptr, nullptr);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt *st = nullptr;
  sqlite3_prepare_v2(db, (insert + u')').toUtf8().constData(), -1, &st, nullptr);
  const QChar *p = ASheet.constData(), *end = p + ASheet.size();
  while (p < end && *p != u'\n') ++p;  // the header
  ++p;
  while (p < end) {
    int c = 0;
    const QChar *cell = p;
    for (; p < end && *p != u'\r' && *p != u'\n'; ++p)
      if (*p == u'\t') {
        sqlite3_bind_text16(st, ++c, cell, int((p - cell) * 2), SQLITE_STATIC);
        cell = p + 1;
      }
    sqlite3_bind_text16(st, ++c, cell, int((p - cell) * 2), SQLITE_STATIC);
    sqlite3_step(st);
    sqlite3_reset(st);
    while (p < end && (*p == u'\r' || *p == u'\n')) ++p;
  }
  sqlite3_finalize(st);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

// A template of 200 characters with 10 placeholders.
QString MakeTemplate() {
  QString t = QStringLiteral("INSERT INTO target VALUES (");
  for (int c = 0; c < 10; ++c) t += QStringLiteral("%1'{$COLUMN_%2}'").arg(c ? ", " : "").arg(c * 2 + 1);
  t += QStringLiteral(");");
  while (t.size() < 199) t += u' ';
  t += u'\n';
  return t;
}

}  // namespace

int main(int argc, char **argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QString sheet = MakeSheet(100000), sheet2 = MakeSheet(200000);
  const QString templ = MakeTemplate();

  TfrmScriptMapper mapper;
  mapper.ShowError = [](const QString &AText) { std::printf("error: %s\n", qPrintable(AText)); };
  mapper.show();
  app.processEvents();
  mapper.Template()->setPlainText(templ);
  qsizetype outSize = 0;
  QObject::connect(&mapper, &TfrmScriptMapper::scriptReady, [&](const QString &AText) { outSize = AText.size(); });

  // Rounds alternate between the measures, so that a busy machine weighs on each alike.
  double insert = 1e100, paste = 1e100, paste2 = 1e100, concat = 1e100, generate = 1e100, generate2 = 1e100;
  qsizetype concatSize = 0, outSize1 = 0, outSize2 = 0;
  for (int round = 0; round < 3; ++round) {
    insert = std::min(insert, Best(1, [&] { InsertLoop(sheet); }));
    concat = std::min(concat, Best(1, [&] {
      QString out;
      for (int i = 0; i < 100000; ++i) out += templ;
      concatSize = out.size();
    }));
    paste2 = std::min(paste2, Best(1, [&] { mapper.PasteText(sheet2); }));
    generate2 = std::min(generate2, Best(1, [&] { mapper.Generate(); }));
    outSize2 = outSize;
    paste = std::min(paste, Best(1, [&] { mapper.PasteText(sheet); }));
    generate = std::min(generate, Best(1, [&] { mapper.Generate(); }));
    outSize1 = outSize;
  }
  std::printf("paste: 100,000 x %d cells (%lld characters); INSERT loop %.1f ms, paste %.1f ms, 200,000 rows %.1f ms\n",
              kColumns, static_cast<long long>(sheet.size()), insert * 1e3, paste * 1e3, paste2 * 1e3);
  std::printf("generate: template of %lld characters; concatenation %.1f ms (%lld characters), generate %.1f ms "
              "(%lld characters), 200,000 rows %.1f ms (%lld characters)\n",
              static_cast<long long>(templ.size()), concat * 1e3, static_cast<long long>(concatSize), generate * 1e3,
              static_cast<long long>(outSize1), generate2 * 1e3, static_cast<long long>(outSize2));
  std::printf("\n");
  Line("paste 100,000 rows / prepared INSERT loop", paste / insert, 2);
  Line("generate 100,000 rows / template concatenated 100,000 times", generate / concat, 3);
  Line("paste 200,000 rows / paste 100,000 rows", paste2 / paste, 2.2);
  Line("generate 200,000 rows / generate 100,000 rows", generate2 / generate, 2.2);
  return 0;
}
