// The script mapper: reading spreadsheet text into a table, expanding a template over its rows, the
// window's Paste and Generate on a real result frame, and the whole way from the main window's command to
// a new query tab.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <memory>

#include "core/actions.h"
#include "core/apppaths.h"
#include "core/datamodule.h"
#include "core/mainwindow.h"
#include "dal/memtable.h"
#include "grid/gridframe.h"
#include "library/kxgrid.h"
#include "library/kxgridcolumn.h"
#include "library/kxhighlightcolourer.h"
#include "library/kxmemo.h"
#include "support/testsupport.h"
#include "tools/mapperlogic.h"
#include "tools/scriptmapper.h"
#include "tools/scriptmapperwiring.h"
#include "util/sqllexer.h"
#include "workspace/querytabs.h"
#include "workspace/sqlframe.h"

using namespace qrv;

namespace {

// The table as rows of texts, in the stored order.
QList<QStringList> RowsOf(const TMapperTable &t) {
  QList<QStringList> out;
  // A missing Rows table, as after a refused or blank text, reads as no rows at all.
  if (!t.Rows) return out;
  for (qsizetype r = 0; r < t.Rows->rowCount(); ++r) {
    QStringList row;
    for (int c = 0; c < t.Rows->fieldCount(); ++c) row << t.Rows->text(r, c);
    out << row;
  }
  return out;
}

// A memory table over the pasted text, for the template tests.
std::unique_ptr<dal::MemTable> TableOf(const QString &AText) {
  const TMapperTable t = ReadSpreadsheetText(AText);
  // Returns null when the text gives no table, so a caller can tell a refused text apart from an
  // empty one.
  return t.Rows ? std::make_unique<dal::MemTable>(t.Rows) : nullptr;
}

// The marker texts "<no table>" and "<failed>" show which step went wrong in an EXPECT_EQ message,
// instead of an empty output that could look like a real result.
QString Expanded(const QString &ATemplate, const QString &AData, QString *AError = nullptr) {
  auto table = TableOf(AData);
  if (!table) return QStringLiteral("<no table>");
  QString out;
  if (!TMapperTemplate(ATemplate).Expand(*table, &out, AError)) return QStringLiteral("<failed>");
  return out;
}

}  // namespace

// ---- reading the pasted text ----------------------------------------------------------------------------

struct ReadCase {
  const char *name;
  QString text;
  QStringList columns;
  QList<QStringList> rows;
};

TEST(ScriptMapperRead, TablesFromSpreadsheetText) {
  // Several rules are covered here. Header names are upper-cased with spaces turned into
  // underscores, and any mix of CR LF, CR and LF ends a line. Lines that hold only blanks or tabs
  // are skipped, short lines are padded with empty cells and extra cells are dropped. Quoted cells
  // may hold tabs, line breaks and doubled quotes, and a quote that does not close a cell is kept
  // as written.
  const ReadCase cases[] = {
      {"header names upper-cased, spaces to underscores", "First Name\tage\r\nAnn\t31\r\n",
       {"FIRST_NAME", "AGE"}, {{"Ann", "31"}}},
      {"mixed CR LF, CR and LF with blank lines", "A\tB\r\n1\t2\r3\t4\n\r\n   \n\t\n5\t6",
       {"A", "B"}, {{"1", "2"}, {"3", "4"}, {"5", "6"}}},
      {"short lines padded, extra cells dropped", "A\tB\tC\nx\ny\tz\tw\tEXTRA\n",
       {"A", "B", "C"}, {{"x", "", ""}, {"y", "z", "w"}}},
      {"header only: columns and no rows", "Id\tName", {"ID", "NAME"}, {}},
      {"letters of other scripts", "größe\tÅr\nx\ty", {"GRÖSSE", "ÅR"}, {{"x", "y"}}},
      {"quoted cell with a tab, a line break and a quote", "A\tB\n\"one\ttwo\nthree \"\"q\"\"\"\tlast\nn\tm\n",
       {"A", "B"}, {{"one\ttwo\nthree \"q\"", "last"}, {"n", "m"}}},
      {"quoted header cell", "\"Full\nName\"\tX\na\tb", {"FULL\nNAME", "X"}, {{"a", "b"}}},
      {"quotes that do not close a cell stay as written", "A\tB\n\"abc\" d\t\"e\nf\"\"\tg",
       {"A", "B"}, {{"\"abc\" d", "\"e"}, {"f\"\"", "g"}}},
      {"a quoted cell at the end of the text", "A\n\"x\ny\"", {"A"}, {{"x\ny"}}},
      {"empty cells inside a line", "A\tB\tC\n\t\tz\n", {"A", "B", "C"}, {{"", "", "z"}}},
  };
  for (const ReadCase &c : cases) {
    SCOPED_TRACE(c.name);
    const TMapperTable t = ReadSpreadsheetText(c.text);
    // A successful read leaves Error empty, and the message is printed if it is not.
    EXPECT_TRUE(t.Error.isEmpty()) << t.Error.toStdString();
    ASSERT_NE(t.Rows, nullptr);
    EXPECT_EQ(t.Columns, c.columns);
    EXPECT_EQ(RowsOf(t), c.rows);
    // Every column is stored as WideMemo whatever its content, so "31" stays text.
    for (const dal::FieldDef &f : t.Rows->fields()) EXPECT_EQ(f.type, dal::FieldType::WideMemo);
  }
}

TEST(ScriptMapperRead, HeadersThatGiveNoTableAreRefused) {
  struct Case {
    QString text;
    QString error;
  };
  // A name clash is found after normalising, so "First Name" and "FIRST_NAME" collide. A trailing
  // tab in the header gives a third column with no name. Column numbers in the messages count from
  // 1. A blank first line counts as a header with no column definition.
  const Case cases[] = {
      {"Name\tname\n1\t2", "Column name \"NAME\" appears more than once in the header"},
      {"A\t\tC\n1\t2\t3", "Column 2 of the header has no name"},
      {"A\tB\t\n1\t2", "Column 3 of the header has no name"},
      {"\nA\tB\n1\t2", "No column definition found"},
      {"First Name\tFIRST_NAME\n1\t2", "Column name \"FIRST_NAME\" appears more than once in the header"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    const TMapperTable t = ReadSpreadsheetText(c.text);
    EXPECT_EQ(t.Error, c.error);
    // A refused header leaves neither rows nor column names.
    EXPECT_EQ(t.Rows, nullptr);
    EXPECT_TRUE(t.Columns.isEmpty());
  }
  // Blank text is no table and no error: nothing happens.
  for (const QString &blank : {QString(), QStringLiteral(" \t\r\n")}) {
    const TMapperTable t = ReadSpreadsheetText(blank);
    EXPECT_TRUE(t.Error.isEmpty());
    EXPECT_EQ(t.Rows, nullptr);
  }
}

// ---- expanding the template -------------------------------------------------------------------------------

TEST(ScriptMapperTemplate, ExpandsOncePerRow) {
  struct Case {
    const char *name;
    QString templ;
    QString data;
    QString out;
  };
  // Placeholders are matched against the column names ignoring case, and the template is copied
  // once per row with nothing added between the copies. Inserted values are not expanded again,
  // and "$1", "\\1" or "${0}" in a value are not read as group references.
  const Case cases[] = {
      {"placeholders match column names ignoring case", "{$first_name}={$FIRST_NAME}/{$Age};\n",
       "First Name\tage\nAnn\t31\nBob\t42", "Ann=Ann/31;\nBob=Bob/42;\n"},
      {"no line break at the end runs the copies together", "v{$A}", "A\n1\n2\n3", "v1v2v3"},
      {"no placeholder: the template once per row", "SELECT 1;\n", "A\nx\ny", "SELECT 1;\nSELECT 1;\n"},
      {"a value holding a placeholder is inserted as it is", "{$A}|{$B}\n", "A\tB\n{$B}\tb\n{$b}x\t$0\n",
       "{$B}|b\n{$b}x|$0\n"},
      {"group references in values stay as written", "[{$A}]", "A\n\\1\n$1\n${0}\n$$", "[\\1][$1][${0}][$$]"},
      {"names of other scripts", "{$größe}-{$ÅR}\n", "größe\tÅr\n7\t8", "7-8\n"},
      {"text like a placeholder that is none stays", "{$ A} {$} {A} $A\n", "A\n1", "{$ A} {$} {A} $A\n"},
      {"header only: no copies", "x{$A}\n", "A", ""},
      {"missing cells read as empty texts", "<{$A}|{$B}>", "A\tB\nonly", "<only|>"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    QString err;
    EXPECT_EQ(Expanded(c.templ, c.data, &err), c.out);
    EXPECT_TRUE(err.isEmpty()) << err.toStdString();
  }
}

TEST(ScriptMapperTemplate, PlaceholderOfNoColumnStopsWithTheFieldError) {
  auto table = TableOf(QStringLiteral("A\n1\n2"));
  ASSERT_NE(table, nullptr);
  QString out = QStringLiteral("old"), err;
  // For an unknown placeholder, Expand returns false and empties the output ("old" becomes "").
  // The error names the field as it is written in the template.
  EXPECT_FALSE(TMapperTemplate(QStringLiteral("{$A} {$Missing}\n")).Expand(*table, &out, &err));
  EXPECT_EQ(err, QStringLiteral("Field 'Missing' not found"));
  EXPECT_TRUE(out.isEmpty());
  // PlaceholderNames lists the names in template order and with their case as written.
  EXPECT_EQ(TMapperTemplate(QStringLiteral("{$a} {$B_2} x")).PlaceholderNames(),
            QStringList({QStringLiteral("a"), QStringLiteral("B_2")}));
}

TEST(ScriptMapperTemplate, FollowsTheSortOrderAndPostedEdits) {
  auto table = TableOf(QStringLiteral("Name\tN\nc\t3\na\t1\nb\t2"));
  ASSERT_NE(table, nullptr);
  // "NAME:D" sorts by NAME in descending order, and Expand walks the rows in that order: c, b, a.
  ASSERT_TRUE(table->setIndexFieldNames(QStringLiteral("NAME:D")));
  QString out;
  ASSERT_TRUE(TMapperTemplate(QStringLiteral("{$name}{$n} ")).Expand(*table, &out));
  EXPECT_EQ(out, QStringLiteral("c3 b2 a1 "));
  // An edited value is taken as posted.
  table->setRecNo(2);
  ASSERT_TRUE(table->edit());
  ASSERT_TRUE(table->setText(1, QStringLiteral("20")));
  ASSERT_TRUE(table->post());
  ASSERT_TRUE(TMapperTemplate(QStringLiteral("{$name}{$n} ")).Expand(*table, &out));
  EXPECT_EQ(out, QStringLiteral("c3 b20 a1 "));
}

// ---- the window ---------------------------------------------------------------------------------------------

class ScriptMapperWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    mapper = std::make_unique<TfrmScriptMapper>(nullptr, nullptr, home.settingsDir());
    // Errors are collected in the list instead of going through the window's own ShowError.
    mapper->ShowError = [this](const QString &AText) { errors << AText; };
    // Every generated script arrives through scriptReady and is collected by this spy.
    spy = std::make_unique<QSignalSpy>(mapper.get(), &TfrmScriptMapper::scriptReady);
    mapper->show();
  }
  QStringList headers() const {
    QStringList h;
    TKxGrid *g = mapper->GridFrame()->Grid();
    for (int i = 0; i < g->ColumnCount(); ++i) h << g->Columns(i)->Header();
    return h;
  }
  void setTemplate(const QString &AText) { mapper->Template()->setPlainText(AText); }
  QString generated() { return spy->isEmpty() ? QStringLiteral("<none>") : spy->takeLast().at(0).toString(); }

  qrvtest::TempConfigHome home;
  std::unique_ptr<TfrmScriptMapper> mapper;
  std::unique_ptr<QSignalSpy> spy;
  QStringList errors;
};

TEST_F(ScriptMapperWindow, PasteShowsTheTableAndARefusedHeaderKeepsIt) {
  mapper->PasteText(QStringLiteral("First Name\tage\r\nAnn\t31\r\nBob\t42\r\n"));
  EXPECT_EQ(headers(), QStringList({"FIRST_NAME", "AGE"}));
  EXPECT_EQ(mapper->GridFrame()->Grid()->RowCount(), 2);
  EXPECT_TRUE(errors.isEmpty());

  // A repeated column name and a nameless one: a message, and the table shown before stays.
  for (const QString &bad : {QStringLiteral("X\tx\n1\t2"), QStringLiteral("\tY\n1\t2")}) {
    mapper->PasteText(bad);
    EXPECT_EQ(headers(), QStringList({"FIRST_NAME", "AGE"}));
    EXPECT_EQ(mapper->GridFrame()->Query().recordCount(), 2);
  }
  EXPECT_EQ(errors.size(), 2);
  setTemplate(QStringLiteral("{$first_name}:{$AGE}\n"));
  // Generate works on the table that was kept, not on a refused paste.
  mapper->Generate();
  EXPECT_EQ(generated(), QStringLiteral("Ann:31\nBob:42\n"));

  // Blank clipboard text changes nothing and says nothing.
  mapper->PasteText(QStringLiteral("  \r\n"));
  EXPECT_EQ(mapper->GridFrame()->Query().recordCount(), 2);
  EXPECT_EQ(errors.size(), 2);

  // A new table replaces the old one completely.
  mapper->PasteText(QStringLiteral("Z\nz1"));
  EXPECT_EQ(headers(), QStringList({"Z"}));
  EXPECT_EQ(mapper->GridFrame()->Query().recordCount(), 1);
}

TEST_F(ScriptMapperWindow, GenerateFollowsTheSortedGrid) {
  mapper->PasteText(QStringLiteral("Name\tAge\nann\t31\ncid\t7\nbob\t42\n"));
  TfraGridFrame *frame = mapper->GridFrame();
  TKxColumn *age = nullptr;
  // Finds the grid column headed NAME by comparing headers.
  for (int i = 0; i < frame->Grid()->ColumnCount(); ++i)
    if (frame->Grid()->Columns(i)->Header() == QStringLiteral("NAME")) age = frame->Grid()->Columns(i);
  ASSERT_NE(age, nullptr);
  // The first sort on a column is ascending and the second turns it to descending. Generate then
  // follows the grid's order: cid, bob, ann.
  ASSERT_TRUE(frame->SortByColumn(age, false));  // ascending
  ASSERT_TRUE(frame->SortByColumn(age, false));  // and now descending
  setTemplate(QStringLiteral("{$NAME} "));
  mapper->Generate();
  EXPECT_EQ(generated(), QStringLiteral("cid bob ann "));
}

TEST_F(ScriptMapperWindow, GenerateWithoutRowsOrData) {
  // Before any paste there is no table: a message and no script.
  setTemplate(QStringLiteral("SELECT 1;\n"));
  // With no table yet, Generate reports one error and sends no script.
  mapper->Generate();
  EXPECT_TRUE(spy->isEmpty());
  ASSERT_EQ(errors.size(), 1);

  // A blank template does nothing at all.
  mapper->PasteText(QStringLiteral("A\tB\n1\t2"));
  // A template of only blanks is skipped without any message, so the error count stays at 1.
  setTemplate(QStringLiteral(" \n\t"));
  mapper->Generate();
  EXPECT_TRUE(spy->isEmpty());
  EXPECT_EQ(errors.size(), 1);

  // A header without rows generates an empty script.
  mapper->PasteText(QStringLiteral("A\tB"));
  EXPECT_EQ(mapper->GridFrame()->Grid()->RowCount(), 0);
  setTemplate(QStringLiteral("{$A}\n"));
  mapper->Generate();
  EXPECT_EQ(generated(), QString());

  // A placeholder of no column: the field error, no script.
  mapper->PasteText(QStringLiteral("A\n1"));
  setTemplate(QStringLiteral("{$A}{$Nope}\n"));
  mapper->Generate();
  EXPECT_TRUE(spy->isEmpty());
  // The field error is the second message collected, after the one for the missing table.
  EXPECT_EQ(errors.value(1), QStringLiteral("Field 'Nope' not found"));
}

TEST_F(ScriptMapperWindow, TemplateEditorMarksPlaceholdersAndPassesTab) {
  TKxMemo *memo = mapper->Template();
  int rules = 0;
  // Counts the highlight rules whose RegEx is the placeholder pattern. Each must outline its match
  // with a dashed line drawn in the text's own colour.
  for (const TSpecialHL &r : memo->SpecialHL())
    if (r.RegEx == PlaceholderRegEx()) {
      ++rules;
      EXPECT_TRUE(r.HasRect());
      EXPECT_EQ(r.RectBrush.style(), Qt::DashLine);
      EXPECT_EQ(r.TextColor, r.RectBrush.color());
    }
  EXPECT_EQ(rules, 1);
  // Shown again: still one rule.
  mapper->hide();
  mapper->show();
  rules = 0;
  for (const TSpecialHL &r : memo->SpecialHL()) rules += r.RegEx == PlaceholderRegEx();
  EXPECT_EQ(rules, 1);

  // The rule outlines whole placeholders, names of any script included, and nothing that only looks
  // like one.
  TKxLineColourer colourer;
  colourer.Prepare(*memo->HighlightOptions(), memo->SpecialHL(), true);
  const QString line = QStringLiteral("x {$größe_1} {$ A} {$} {$B}");
  QList<QPair<int, int>> outlined;
  for (const TKxOutline &o : colourer.Colour(line, SqlLexState()).Outlines) outlined.append({o.Start, o.Length});
  // In "x {$größe_1} {$ A} {$} {$B}", "{$größe_1}" starts at 2 and is 10 characters long, and
  // "{$B}" starts at 23 and is 4 long. "{$ A}" and "{$}" are not outlined.
  EXPECT_EQ(outlined, (QList<QPair<int, int>>{{2, 10}, {23, 4}}));

  // Tab moves the focus on instead of going into the text.
  mapper->activateWindow();
  memo->setFocus();
  memo->setPlainText(QStringLiteral("ab"));
  QTest::keyClick(memo, Qt::Key_Tab);
  EXPECT_EQ(memo->toPlainText(), QStringLiteral("ab"));
  EXPECT_FALSE(memo->hasFocus());
}

// ---- the journey ------------------------------------------------------------------------------------------

TEST(ScriptMapperJourney, FromTheMenuCommandToANewQueryTab) {
  // Builds a program folder from copies of the database and ini files next to the test binary. The
  // application reads it through SetProgramFolderForTesting until it is reset at the end.
  qrvtest::TempConfigHome home;
  QTemporaryDir prog;
  ASSERT_TRUE(prog.isValid());
  for (const char *f : {"qrv.db", "Keywords.ini", "Functions.ini", "Drivers.ini", "Connections.ini"})
    ASSERT_TRUE(QFile::copy(qrvtest::BinDir() + "/" + f, prog.filePath(f))) << f;
  SetProgramFolderForTesting(prog.path());
  {
    auto dm = std::make_unique<TDM>();
    ASSERT_TRUE(dm->DataModuleCreate());
    auto window = std::make_unique<TfrmQRV>(dm->FSettingsINI.get());
    TQueryTabs *tabs = AttachQueryTabs(*window, &dm->FDManager);
    AttachScriptMapper(*window, *tabs);
    window->show();
    // The count before the command lets the check below require exactly one new tab.
    const int tabsBefore = tabs->Frames().size();

    QAction *cmd = window->AL()->acScriptMapper;
    // UpdateAll refreshes the actions' enabled state before the command is checked and triggered.
    window->AL()->UpdateAll();
    ASSERT_TRUE(cmd->isEnabled());
    cmd->trigger();
    auto *mapper = window->findChild<TfrmScriptMapper *>(QStringLiteral("frmScriptMapper"));
    ASSERT_NE(mapper, nullptr);
    EXPECT_TRUE(mapper->isVisible());
    EXPECT_FALSE(mapper->isModal());
    EXPECT_EQ(mapper->windowTitle(), QStringLiteral("Script Mapper"));

    // The Paste button reads this clipboard text. Values such as "O'Neil" are inserted into the
    // template exactly as they stand.
    QApplication::clipboard()->setText(QStringLiteral("Id\tFirst Name\r\n1\tAnn\r\n2\tO'Neil\r\n"));
    auto *paste = mapper->findChild<QPushButton *>(QStringLiteral("btPaste"));
    ASSERT_NE(paste, nullptr);
    QTest::mouseClick(paste, Qt::LeftButton);
    auto *memo = mapper->findChild<TKxMemo *>(QStringLiteral("memTemplate"));
    ASSERT_NE(memo, nullptr);
    memo->setPlainText(QStringLiteral("INSERT INTO t VALUES ({$ID}, '{$first_name}');\n"));
    auto *generate = mapper->findChild<QPushButton *>(QStringLiteral("btGenerate"));
    ASSERT_NE(generate, nullptr);
    QTest::mouseClick(generate, Qt::LeftButton);

    // Generate opens exactly one new query tab and makes it current. The tab holds the expanded
    // script and uses the window's default database.
    ASSERT_EQ(tabs->Frames().size(), tabsBefore + 1);
    TfraSQLFrame *f = tabs->CurrentFrame();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->MemoCode()->toPlainText(),
              QStringLiteral("INSERT INTO t VALUES (1, 'Ann');\nINSERT INTO t VALUES (2, 'O'Neil');\n"));
    EXPECT_EQ(f->Database(), window->DefaultDB());
    EXPECT_TRUE(mapper->isVisible());  // the mapper stays open

    // Closed and opened again: the same window, its data and template kept.
    auto *close = mapper->findChild<QPushButton *>(QStringLiteral("Button2"));
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(mapper->isVisible());
    cmd->trigger();
    EXPECT_EQ(window->findChildren<TfrmScriptMapper *>().size(), 1);
    EXPECT_TRUE(mapper->isVisible());
    EXPECT_EQ(mapper->GridFrame()->Query().recordCount(), 2);
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("INSERT INTO t VALUES ({$ID}, '{$first_name}');\n"));
    // The window was built on the data module's settings, so it is destroyed before the data
    // module.
    window.reset();
  }
  SetProgramFolderForTesting(QString());
}
