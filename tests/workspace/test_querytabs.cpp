// Query tabs and their files, driven through the real main window offscreen on a fresh settings
// directory: automatic files and their numbers, restore at start, the close questions, Save As, and
// files of other encodings and line breaks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>
#include <QTabWidget>
#include <QTemporaryDir>
#include <csignal>
#include <sys/stat.h>
#include <thread>
#include <memory>

#include "core/actioncontext.h"
#include "core/actions.h"
#include "core/apppaths.h"
#include "core/mainwindow.h"
#include "core/settings.h"
#include "dal/conn_manager.h"
#include "dal/driver_sqlite.h"
#include "dal/rowset.h"
#include "grid/gridedit.h"
#include "grid/gridframe.h"
#include "grid/localquery.h"
#include "library/kxmemo.h"
#include "library/kxmessagedlg.h"
#include "support/testsupport.h"
#include "util/inifile.h"
#include "workspace/queryfile.h"
#include "workspace/queryfileload.h"
#include "workspace/querytabs.h"
#include "workspace/resultpanel.h"
#include "workspace/singleinstance.h"
#include "workspace/sqlframe.h"
#include "workspace/sqltab.h"

using namespace qrv;

namespace {

QByteArray ReadBytes(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool WriteBytes(const QString &path, const QByteArray &bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A file of several MB of short lines ending in CR LF, in Windows-1252 (an e-acute in every line), and
// the text an editor shows of it.
struct BigFile {
  QByteArray bytes;
  QString text;
  int lines = 0;
};
BigFile BigCrLfFile() {
  BigFile r;
  QStringList text;
  while (r.bytes.size() < 3 * 1024 * 1024) {
    const QByteArray line = QByteArray("select ") + QByteArray::number(r.lines) + " as n, 'caf\xE9' from orders;";
    r.bytes += line + "\r\n";
    text.append(QString::fromLatin1(line));
    ++r.lines;
  }
  r.text = text.join(u'\n') + u'\n';
  return r;
}

TEST(QueryFileNames, OnlyQueryDigitsSqlIsAutomatic) {
  struct Case {
    const char *name;
    bool automatic;
    int number;
  };
  const Case cases[] = {
      {"Query3.sql", true, 3},       {"query12.SQL", true, 12},   {"Query0007.sql", true, 7},
      {"Query.sql", false, 0},       {"Query3a.sql", false, 0},   {"dbpg.sql", false, 0},
      {"../x.sql", false, 0},        {"Query3.sql.bak", false, 0}, {"Query-1.sql", false, 0},
      {"Query99999999999.sql", false, 0}, {"MyQuery3.sql", false, 0},
  };
  for (const Case &c : cases) {
    int n = -1;
    EXPECT_EQ(IsAutomaticQueryFileName(QString::fromUtf8(c.name), &n), c.automatic) << c.name;
    if (c.automatic) { EXPECT_EQ(n, c.number) << c.name; }
  }
}

TEST(QueryFileText, LineBreaksBecomeLfAndAreWrittenBackAsTheFileHadThem) {
  struct Case {
    QByteArray bytes;
    QString text;
    QString lineBreak;
    QByteArray written;
  };
  const Case cases[] = {
      {"a\r\nb\r\n", "a\nb\n", "\r\n", "a\r\nb\r\n"},
      {"a\rb\rc", "a\nb\nc", "\r", "a\rb\rc"},
      {"a\r\nb\rc\nd", "a\nb\nc\nd", "\r\n", "a\r\nb\r\nc\r\nd"},
      {"\r\n\r\n", "\n\n", "\r\n", "\r\n\r\n"},
      {"\r\r\n\n", "\n\n\n", "\r", "\r\r\r"},
      {"a\nb\r\n", "a\nb\n", "\n", "a\nb\n"},
      {"x", "x", "\n", "x"},
      {"", "", "\n", ""},
  };
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  const QString path = tmp.filePath("f.sql");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bytes.toStdString());
    ASSERT_TRUE(WriteBytes(path, c.bytes));
    TQueryFileText content;
    ASSERT_TRUE(ReadQueryFile(path, content));
    EXPECT_EQ(content.Text, c.text);
    EXPECT_EQ(content.LineBreak, c.lineBreak);
    ASSERT_TRUE(WriteQueryFile(path, content.Text, content.LineBreak));
    EXPECT_EQ(ReadBytes(path), c.written);
  }
}

class QueryTabsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(QDir().mkpath(home.settingsDir()));
    InitAppPaths();
    ASSERT_EQ(QDir(SettingsDir()).absolutePath(), QDir(home.settingsDir()).absolutePath());
    dir = SettingsDir();
    iniPath = dir + QStringLiteral("Settings.ini");
  }
  void TearDown() override {
    win.reset();
    ini.reset();
  }

  // A window as the program starts it: the tabs attach and reopen the last run's files.
  TQueryTabs &start() {
    win.reset();
    ini = std::make_unique<IniFile>(iniPath);
    win = std::make_unique<TfrmQRV>(ini.get());
    tabs = AttachQueryTabs(*win, &manager);
    tabs->AskSaveChanges = [this](const QString &name) {
      asked.append(name);
      return answers.isEmpty() ? int(mrCancel) : answers.takeFirst();
    };
    tabs->AskSaveFileName = [this](const QString &) { return saveAs.isEmpty() ? QString() : saveAs.takeFirst(); };
    return *tabs;
  }

  // The window's close query; true when it closed.
  bool closeWindow() {
    const bool closed = win->close();
    if (closed) {
      win.reset();
      ini.reset();
    }
    return closed;
  }

  QStringList captions() const {
    QStringList r;
    for (int i = 0; i < win->PageControl()->count(); ++i) r.append(win->PageControl()->tabText(i));
    return r;
  }

  static void type(TfraSQLFrame *f, const QString &text) { f->MemoCode()->setPlainText(text); }

  // Lets the window work until the tab's file has reached it (or a generous number of rounds passed).
  void waitLoaded(TfraSQLFrame *f) {
    for (int i = 0; i < 6000 && tabs->Frames().contains(f) && tabs->IsLoading(f); ++i) QTest::qWait(10);
  }

  qrvtest::TempConfigHome home;
  QString dir, iniPath;
  dal::ConnectionManager manager;
  std::unique_ptr<IniFile> ini;
  std::unique_ptr<TfrmQRV> win;
  TQueryTabs *tabs = nullptr;
  QList<int> answers;
  QStringList saveAs, asked;
};

TEST_F(QueryTabsTest, AutomaticFilesOfAnEarlierRunComeBackAndNewTabsNumberPastThem) {
  ASSERT_TRUE(WriteBytes(dir + "Query3.sql", "select 3"));
  ASSERT_TRUE(WriteBytes(dir + "Query7.sql", "select 7"));
  ASSERT_TRUE(WriteBytes(dir + "dbpg.sql", "-- catalog query"));  // not a tab, never deleted
  EXPECT_EQ(NextFreeQueryNumber(dir, 0), 8);
  EXPECT_EQ(NextFreeQueryNumber(dir, 11), 12);

  start();
  EXPECT_EQ(captions(), (QStringList{"Query3", "Query7"}));
  ASSERT_EQ(tabs->Frames().size(), 2);
  EXPECT_EQ(tabs->Frames()[1]->MemoCode()->toPlainText(), "select 7");
  EXPECT_FALSE(tabs->Document(tabs->Frames()[1]).Modified);

  TfraSQLFrame *f = tabs->NewQuery();
  EXPECT_EQ(captions().last(), "Query8");
  EXPECT_EQ(tabs->Document(f).FileName, dir + "Query8.sql");
  type(f, "select 8");
  ASSERT_TRUE(closeWindow());
  EXPECT_EQ(ReadBytes(dir + "Query8.sql"), "select 8");
  EXPECT_EQ(ReadBytes(dir + "dbpg.sql"), "-- catalog query");

  // The next start brings all three back, each once.
  start();
  EXPECT_EQ(captions(), (QStringList{"Query3", "Query7", "Query8"}));
  TfraSQLFrame *added = tabs->NewQuery();
  EXPECT_EQ(added, tabs->CurrentFrame());
  EXPECT_EQ(captions().last(), "Query9");
}

TEST_F(QueryTabsTest, AnEmptiedAutomaticTabDeletesItsFile) {
  ASSERT_TRUE(WriteBytes(dir + "Query2.sql", "old text"));
  start();
  ASSERT_EQ(tabs->Frames().size(), 1);
  type(tabs->Frames()[0], "  \n ");
  tabs->NewQuery();  // leaving the tab writes automatic files
  EXPECT_FALSE(QFile::exists(dir + "Query2.sql"));
  ASSERT_TRUE(closeWindow());
  start();
  EXPECT_TRUE(tabs->Frames().isEmpty()) << captions().join(",").toStdString();
}

TEST_F(QueryTabsTest, CloseQuestionsOfAnAutomaticTab) {
  struct Case {
    const char *what;
    QList<int> answers;
    QStringList saveAs;
    bool closed;
    bool autoFileKept;
    bool savedElsewhere;
  };
  const Case cases[] = {
      {"No deletes the automatic file", {mrNo}, {}, true, false, false},
      {"Cancel keeps the tab", {mrCancel}, {}, false, true, false},
      {"Yes then a cancelled save dialog keeps the tab", {mrYes}, {}, false, true, false},
      {"Yes saves elsewhere and drops the automatic file", {mrYes}, {"elsewhere"}, true, false, true},
  };
  QTemporaryDir other;
  ASSERT_TRUE(other.isValid());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(WriteBytes(dir + "Query1.sql", "select 1"));
    start();
    ASSERT_EQ(tabs->Frames().size(), 1);
    TfraSQLFrame *f = tabs->Frames()[0];
    answers = c.answers;
    saveAs.clear();
    const QString target = other.filePath("out.sql");
    QFile::remove(target);
    if (!c.saveAs.isEmpty()) saveAs = {target};
    asked.clear();
    // Unchanged but holding text: still asked, by the file name alone.
    EXPECT_EQ(tabs->CloseTab(f), c.closed);
    EXPECT_EQ(asked, QStringList{"Query1.sql"});
    EXPECT_EQ(tabs->Frames().size(), c.closed ? 0 : 1);
    EXPECT_EQ(QFile::exists(dir + "Query1.sql"), c.autoFileKept);
    EXPECT_EQ(QFile::exists(target), c.savedElsewhere);
    if (c.savedElsewhere) {
      EXPECT_EQ(ReadBytes(target), "select 1");
      EXPECT_EQ(win->RecentFiles().value(0), target);
    }
    win.reset();
    ini.reset();
    QFile::remove(dir + "Query1.sql");
  }
}

TEST_F(QueryTabsTest, AFailedSaveAsKeepsTheAutomaticFileAndTheChangedState) {
  start();
  TfraSQLFrame *f = tabs->NewQuery();
  type(f, "select 'keep me'");
  tabs->SaveAutomaticFiles();
  const QString autoFile = tabs->Document(f).FileName;
  ASSERT_TRUE(QFile::exists(autoFile));
  EXPECT_FALSE(tabs->SaveFile(f, dir + "no/such/folder/x.sql"));
  EXPECT_TRUE(QFile::exists(autoFile));
  EXPECT_EQ(tabs->Document(f).FileName, autoFile);
  EXPECT_TRUE(tabs->Document(f).Modified);
  EXPECT_FALSE(tabs->Document(f).UserDefined);
}

TEST_F(QueryTabsTest, CancelAtTheSecondOfThreeTabsLosesNothing) {
  QTemporaryDir other;
  ASSERT_TRUE(other.isValid());
  const QString user = other.filePath("mine.sql");
  ASSERT_TRUE(WriteBytes(user, "select 'on disk'"));
  start();
  TfraSQLFrame *a = tabs->NewQuery();
  type(a, "select 'a'");
  TfraSQLFrame *b = tabs->OpenFile(user);
  ASSERT_NE(b, nullptr);
  type(b, "select 'edited'");
  TfraSQLFrame *c = tabs->NewQuery();
  type(c, "select 'c'");

  answers = {mrCancel};
  EXPECT_FALSE(closeWindow());
  EXPECT_EQ(asked, QStringList{user});
  EXPECT_EQ(tabs->Frames(), (QList<TfraSQLFrame *>{a, b, c}));
  EXPECT_EQ(b->MemoCode()->toPlainText(), "select 'edited'");
  EXPECT_TRUE(tabs->Document(b).Modified);
  EXPECT_EQ(ReadBytes(user), "select 'on disk'");
  // Every tab is still listed for the next start.
  EXPECT_EQ(ini->sectionValues(QString::fromLatin1(kOpenedFilesSection)).size(), 3);

  // No closes without writing the user's file.
  answers = {mrNo};
  EXPECT_TRUE(closeWindow());
  EXPECT_EQ(ReadBytes(user), "select 'on disk'");
  start();
  EXPECT_EQ(captions(), (QStringList{"Query1", "mine.sql", "Query2"}));
}

TEST_F(QueryTabsTest, FilesOfOtherEncodingsLoadWithoutLossAndKeepTheirLineBreaks) {
  struct Case {
    const char *what;
    QByteArray bytes;
    QString text;
    QByteArray savedAs;  // after appending " x" to the text
  };
  const QByteArray utf16 = QByteArray("\xFF\xFE", 2) + QByteArray("s\0\xE9\0\r\0\n\0t\0", 10);
  const Case cases[] = {
      {"Windows-1252, CR LF", "caf\xE9\r\nna\xEFve", QString::fromUtf8("café\nnaïve"),
       "caf\xC3\xA9\r\nna\xC3\xAFve x"},
      {"UTF-16 LE with its mark", utf16, QString::fromUtf8("sé\nt"), "s\xC3\xA9\r\nt x"},
      {"UTF-8 with LF", "a\n\xE2\x82\xAC", QString::fromUtf8("a\n€"), "a\n\xE2\x82\xAC x"},
      {"UTF-8 with its mark, CR LF", "\xEF\xBB\xBFx\r\ny", "x\ny", "x\r\ny x"},
  };
  QTemporaryDir other;
  ASSERT_TRUE(other.isValid());
  start();
  int i = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const QString path = other.filePath(QStringLiteral("f%1.sql").arg(++i));
    ASSERT_TRUE(WriteBytes(path, c.bytes));
    TfraSQLFrame *f = tabs->OpenFile(path);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->MemoCode()->toPlainText(), c.text);
    EXPECT_TRUE(tabs->Document(f).UserDefined);
    EXPECT_FALSE(tabs->Document(f).Modified);
    EXPECT_EQ(tabs->OpenFile(path), f);  // already open: only activated
    type(f, c.text + " x");
    EXPECT_TRUE(tabs->SaveFile(f));
    EXPECT_EQ(ReadBytes(path), c.savedAs);
  }
}

TEST_F(QueryTabsTest, FilesDroppedOnAnEditorOrThePagesOpenInTabs) {
  QTemporaryDir other;
  ASSERT_TRUE(other.isValid());
  const QString one = other.filePath("one.sql"), two = other.filePath("two.sql");
  ASSERT_TRUE(WriteBytes(one, "select 1"));
  ASSERT_TRUE(WriteBytes(two, "select 2"));
  start();
  TfraSQLFrame *a = tabs->NewQuery();
  type(a, "typed");

  struct Case {
    const char *what;
    QWidget *target;
    QStringList files;
    QStringList captions;
    QString current;
  };
  const Case cases[] = {
      {"one file on the editor", a->MemoCode()->viewport(), {one}, {"Query1", "one.sql"}, "one.sql"},
      {"an open and a new file on the pages", win->PageControl(), {one, two}, {"Query1", "one.sql", "two.sql"}, "two.sql"},
      {"a single open file activates its tab", a->MemoCode()->viewport(), {one}, {"Query1", "one.sql", "two.sql"}, "one.sql"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    QMimeData data;
    QList<QUrl> urls;
    for (const QString &f : c.files) urls.append(QUrl::fromLocalFile(f));
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(c.target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(c.target, &drop);
    EXPECT_EQ(captions(), c.captions);
    EXPECT_EQ(win->PageControl()->tabText(win->PageControl()->currentIndex()), c.current);
    EXPECT_EQ(a->MemoCode()->toPlainText(), "typed");  // opened, not pasted
  }
}

// A file's way through the commands: open, edit, save, the window closed and started again.
TEST_F(QueryTabsTest, JourneyOpenEditSaveCloseAndRestart) {
  QTemporaryDir other;
  ASSERT_TRUE(other.isValid());
  const QString file = other.filePath("report.sql");
  ASSERT_TRUE(WriteBytes(file, "select 1\r\nfrom t"));
  start();
  TActionList *al = win->AL();
  TfraSQLFrame *scratch = tabs->NewQuery();
  type(scratch, "select 'scratch'");
  TfraSQLFrame *f = tabs->OpenFile(file);
  ASSERT_NE(f, nullptr);
  al->UpdateAll();
  EXPECT_FALSE(al->acSaveFile->isEnabled());
  type(f, "select 2\nfrom t");
  al->UpdateAll();
  ASSERT_TRUE(al->acSaveFile->isEnabled());
  al->acSaveFile->trigger();
  EXPECT_EQ(ReadBytes(file), "select 2\r\nfrom t");
  EXPECT_FALSE(tabs->Document(f).Modified);

  // Ctrl+Tab goes round the tabs.
  al->acNextTab->trigger();
  EXPECT_EQ(tabs->CurrentFrame(), scratch);
  al->acNextTab->trigger();
  EXPECT_EQ(tabs->CurrentFrame(), f);

  // Save As of the automatic tab: its file moves out of the settings folder.
  al->acNextTab->trigger();
  const QString autoFile = tabs->Document(scratch).FileName;
  tabs->SaveAutomaticFiles();
  ASSERT_TRUE(QFile::exists(autoFile));
  saveAs = {other.filePath("scratch.sql")};
  al->UpdateAll();
  al->acSaveFileAs->trigger();
  EXPECT_EQ(ReadBytes(other.filePath("scratch.sql")), "select 'scratch'");
  EXPECT_FALSE(QFile::exists(autoFile));
  EXPECT_EQ(captions(), (QStringList{"scratch.sql", "report.sql"}));

  ASSERT_TRUE(closeWindow());
  EXPECT_TRUE(asked.isEmpty());
  start();
  EXPECT_EQ(captions(), (QStringList{"scratch.sql", "report.sql"}));
  ASSERT_EQ(tabs->Frames().size(), 2);
  EXPECT_EQ(tabs->Frames()[1]->MemoCode()->toPlainText(), "select 2\nfrom t");
}

TEST_F(QueryTabsTest, ASecondStartHandsItsFileToTheRunningWindow) {
  QTemporaryDir other;
  ASSERT_TRUE(other.isValid());
  const QString file = other.filePath("handed.sql");
  ASSERT_TRUE(WriteBytes(file, "select 'handed'"));
  EXPECT_FALSE(HandFilesToRunningInstance(dir, {file}));  // nobody listens yet
  start();
  ASSERT_TRUE(HandFilesToRunningInstance(dir, {file}));
  for (int i = 0; i < 1000 && tabs->Frames().isEmpty(); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  ASSERT_EQ(tabs->Frames().size(), 1);
  EXPECT_EQ(tabs->Frames()[0]->MemoCode()->toPlainText(), "select 'handed'");
  EXPECT_EQ(captions(), QStringList{"handed.sql"});
  // Another settings directory has a program of its own.
  QTemporaryDir elsewhere;
  EXPECT_FALSE(HandFilesToRunningInstance(elsewhere.path(), {file}));
}

TEST_F(QueryTabsTest, TerminationKeepsAutomaticTabsAndUserEditsWithoutTouchingTheUserFile) {
  QTemporaryDir other;
  ASSERT_TRUE(other.isValid());
  const QString user = other.filePath("mine.sql");
  ASSERT_TRUE(WriteBytes(user, "select 'on disk'\r\n"));
  start();
  TfraSQLFrame *a = tabs->NewQuery();
  type(a, "select 'typed'");
  TfraSQLFrame *b = tabs->OpenFile(user);
  ASSERT_NE(b, nullptr);
  type(b, "select 'edited'\n");
  const QString autoFile = tabs->Document(a).FileName;
  QFile::remove(autoFile);  // only the shutdown may bring it back

  ASSERT_EQ(::raise(SIGTERM), 0);
  for (int i = 0; i < 1000 && !QFile::exists(autoFile); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(ReadBytes(autoFile), "select 'typed'");
  EXPECT_EQ(ReadBytes(user), "select 'on disk'\r\n");
  EXPECT_EQ(ReadBytes(dir + "Recovery1.sql"), "select 'edited'\r\n");
  EXPECT_EQ(IniFile(iniPath).sectionValues(QString::fromLatin1(kOpenedFilesSection)), (QStringList{"1=" + autoFile, "2=" + user}));

  // The window closes after it without a question, and the next start offers the recovered edit.
  EXPECT_TRUE(closeWindow());
  EXPECT_TRUE(asked.isEmpty()) << asked.join(",").toStdString();
  start();
  QStringList texts;
  for (TfraSQLFrame *f : tabs->Frames()) texts.append(f->MemoCode()->toPlainText());
  EXPECT_EQ(texts, (QStringList{"select 'typed'", "select 'on disk'\n", "select 'edited'\n"}));
  EXPECT_FALSE(QFile::exists(dir + "Recovery1.sql"));
  EXPECT_EQ(ReadBytes(user), "select 'on disk'\r\n");
}

// A big file comes in the background: the tab at once, read-only and saying it loads; opening the file
// again meanwhile activates that tab. Then its text is there exactly, with its line breaks kept for
// writing, as no change of the user's; typing works, and undoing the typing gives the file's text back
// (the load itself is nothing to undo). Only the lines on screen are coloured.
TEST_F(QueryTabsTest, ABigFileLoadsOnAWorkerAndKeepsItsTextAndLineBreaks) {
  const BigFile big = BigCrLfFile();
  ASSERT_GE(big.bytes.size(), kBackgroundLoadSize);
  QTemporaryDir other;
  ASSERT_TRUE(other.isValid());
  const QString path = other.filePath("big.sql");
  ASSERT_TRUE(WriteBytes(path, big.bytes));
  start();
  win->resize(900, 600);
  win->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
  QList<QPair<TfraSQLFrame *, bool>> loaded;
  QObject::connect(tabs, &TQueryTabs::fileLoaded, [&loaded](TfraSQLFrame *f, bool ok) { loaded.append({f, ok}); });

  TfraSQLFrame *f = tabs->OpenFile(path);
  ASSERT_NE(f, nullptr);
  TKxMemo *memo = f->MemoCode();
  EXPECT_TRUE(tabs->IsLoading(f));
  EXPECT_TRUE(memo->isReadOnly());
  EXPECT_TRUE(memo->toPlainText().isEmpty());
  EXPECT_TRUE(memo->placeholderText().contains("big.sql"));
  EXPECT_EQ(tabs->OpenFile(path), f);
  EXPECT_EQ(tabs->Frames().size(), 1);
  EXPECT_FALSE(tabs->SaveFile(f)) << "nothing to write before the text is there";

  waitLoaded(f);
  ASSERT_FALSE(tabs->IsLoading(f));
  ASSERT_EQ(loaded.size(), 1);
  EXPECT_EQ(loaded[0].first, f);
  EXPECT_TRUE(loaded[0].second);
  EXPECT_FALSE(memo->isReadOnly());
  EXPECT_TRUE(memo->placeholderText().isEmpty());
  EXPECT_EQ(memo->LineCount(), big.lines + 1);
  EXPECT_TRUE(memo->toPlainText() == big.text);
  EXPECT_EQ(tabs->Document(f).LineBreak, "\r\n");
  EXPECT_FALSE(tabs->Document(f).Modified);
  EXPECT_FALSE(tabs->Header(f)->CanSave());
  EXPECT_FALSE(memo->document()->isUndoAvailable());
  EXPECT_TRUE(memo->ChangedLines().isEmpty());

  memo->viewport()->repaint();
  EXPECT_GT(memo->ColouredLines(), 0);
  EXPECT_LT(memo->ColouredLines(), 1000) << "only the lines on screen are coloured";

  memo->setFocus();
  memo->SetCaretPosition({0, 0});
  QTest::keyClicks(memo, "x ");
  EXPECT_TRUE(memo->toPlainText().startsWith("x select 0 as n"));
  EXPECT_TRUE(tabs->Document(f).Modified);
  EXPECT_EQ(memo->ChangedLines(), QList<int>{0});
  while (memo->document()->isUndoAvailable()) memo->undo();
  EXPECT_TRUE(memo->toPlainText() == big.text);
  EXPECT_TRUE(memo->ChangedLines().isEmpty());

  // Written back: CR LF as the file had them, the text in UTF-8.
  const QString copy = other.filePath("copy.sql");
  ASSERT_TRUE(tabs->SaveFile(f, copy));
  QByteArray expected = big.bytes;
  expected.replace("\xE9", "\xC3\xA9");
  EXPECT_TRUE(ReadBytes(copy) == expected);
}

// A pipe gives its text only when its writer sends it: the window goes on meanwhile (events handled,
// typing into the loading tab changes nothing), and the text comes when it is sent.
TEST_F(QueryTabsTest, TheWindowGoesOnWhileAFileLoads) {
  QTemporaryDir other;
  ASSERT_TRUE(other.isValid());
  const QString pipe = other.filePath("pipe.sql");
  ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  start();
  TfraSQLFrame *f = tabs->OpenFile(pipe);
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(tabs->IsLoading(f));
  bool ticked = false;
  QTimer::singleShot(0, [&ticked] { ticked = true; });
  for (int i = 0; i < 100 && !ticked; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_TRUE(ticked);
  QTest::keyClicks(f->MemoCode(), "abc");
  EXPECT_TRUE(f->MemoCode()->toPlainText().isEmpty());
  EXPECT_FALSE(tabs->Document(f).Modified);
  EXPECT_TRUE(tabs->IsLoading(f)) << "no writer yet";

  std::thread writer([&pipe] {
    QFile w(pipe);
    if (w.open(QIODevice::WriteOnly)) w.write("select 1\r\nselect 2");
  });
  waitLoaded(f);
  writer.join();
  ASSERT_FALSE(tabs->IsLoading(f));
  EXPECT_EQ(f->MemoCode()->toPlainText(), "select 1\nselect 2");
  EXPECT_EQ(tabs->Document(f).LineBreak, "\r\n");
}

// Closing a tab whose file still loads asks nothing and leaves nothing: no tab, no file of its own, and
// the text that arrives later goes nowhere.
TEST_F(QueryTabsTest, ClosingATabWhileItsFileLoadsLeavesNothingBehind) {
  QTemporaryDir other;
  ASSERT_TRUE(other.isValid());
  const QString pipe = other.filePath("late.sql");
  ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  start();
  int loaded = 0;
  QObject::connect(tabs, &TQueryTabs::fileLoaded, [&loaded] { ++loaded; });
  TfraSQLFrame *f = tabs->OpenFile(pipe);
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(tabs->IsLoading(f));
  EXPECT_TRUE(tabs->CloseTab(f));
  EXPECT_TRUE(asked.isEmpty());
  EXPECT_TRUE(tabs->Frames().isEmpty());
  EXPECT_EQ(win->PageControl()->count(), 0);

  std::thread writer([&pipe] {
    QFile w(pipe);
    if (w.open(QIODevice::WriteOnly)) w.write("select 'late'");
  });
  // The window's end waits for the load, which stops once it has read the pipe.
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  ASSERT_TRUE(closeWindow());
  writer.join();
  QCoreApplication::processEvents();
  EXPECT_EQ(loaded, 0);
  EXPECT_TRUE(AutomaticQueryFiles(dir).isEmpty());
  EXPECT_TRUE(IniFile(iniPath).sectionKeys(QString::fromLatin1(kOpenedFilesSection)).isEmpty());
}

// The window closing while files load keeps them as they are (an automatic file still loading is no
// emptied tab) and lists them for the next start, which brings their text back.
TEST_F(QueryTabsTest, ClosingTheWindowWhileFilesLoadKeepsThemForTheNextStart) {
  const BigFile big = BigCrLfFile();
  QTemporaryDir other;
  ASSERT_TRUE(other.isValid());
  const QString automatic = dir + "Query4.sql", user = other.filePath("big.sql");
  ASSERT_TRUE(WriteBytes(automatic, big.bytes));
  ASSERT_TRUE(WriteBytes(user, big.bytes));
  start();
  ASSERT_EQ(tabs->Frames().size(), 1);
  EXPECT_TRUE(tabs->IsLoading(tabs->Frames()[0]));
  TfraSQLFrame *b = tabs->OpenFile(user);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(tabs->IsLoading(b));
  tabs->SaveAutomaticFiles();  // as leaving a tab does
  EXPECT_TRUE(ReadBytes(automatic) == big.bytes);

  ASSERT_TRUE(closeWindow());
  EXPECT_TRUE(asked.isEmpty()) << asked.join(",").toStdString();
  EXPECT_TRUE(ReadBytes(automatic) == big.bytes);
  EXPECT_TRUE(ReadBytes(user) == big.bytes);
  EXPECT_EQ(IniFile(iniPath).sectionValues(QString::fromLatin1(kOpenedFilesSection)),
            (QStringList{"1=" + automatic, "2=" + user}));

  start();
  EXPECT_EQ(captions(), (QStringList{"Query4", "big.sql"}));
  for (TfraSQLFrame *f : tabs->Frames()) {
    waitLoaded(f);
    EXPECT_FALSE(tabs->IsLoading(f));
    EXPECT_TRUE(f->MemoCode()->toPlainText() == big.text);
    EXPECT_FALSE(tabs->Document(f).Modified);
  }
}

// "Query This Dataset..." opens a local tab over a copy of the data: its data is gone with the tab, so
// it keeps no automatic file, is not listed for the next start and does not come back; the user's own
// SQL in it is asked about, never written silently.
// Closing the window with result edits of a tab: Save stores them on the tab's worker while the window
// stays, and then the window closes by itself (the tabs go, the edit is in the table).
TEST_F(QueryTabsTest, SavingResultEditsAtTheWindowCloseClosesTheWindowOnceStored) {
  QTemporaryDir data;
  ASSERT_TRUE(data.isValid());
  const QString conns = data.filePath("Connections.ini");
  ASSERT_TRUE(WriteBytes(conns, QStringLiteral("[local]\nDriverID=SQLite\nDatabase=%1\n")
                                    .arg(data.filePath("work.db"))
                                    .toUtf8()));
  manager.loadConnectionDefs(conns);
  start();
  TfraSQLFrame *f = tabs->NewQuery(QStringLiteral("SQLite > local > main"));
  ASSERT_NE(f, nullptr);
  auto run = [&](const QString &ASql) {
    type(f, ASql);
    QSignalSpy done(f, &TfraSQLFrame::runFinished);
    f->ExecuteSQL();
    for (int i = 0; i < 6000 && done.isEmpty(); ++i) QTest::qWait(10);
    EXPECT_EQ(done.count(), 1);
    return done.count() == 1 && f->ResultPanel()->Messages()->toPlainText().indexOf(QStringLiteral("rror")) < 0;
  };
  ASSERT_TRUE(run(QStringLiteral("create table t (id integer primary key, name text); insert into t values (1, 'one')")))
      << f->ResultPanel()->Messages()->toPlainText().toStdString();
  ASSERT_TRUE(run(QStringLiteral("select id, name from t")));
  ASSERT_EQ(f->ResultPanel()->Frames().size(), 1);
  TfraGridFrame *g = f->ResultPanel()->Frames().first();
  ASSERT_TRUE(g->Edit()->SetCellText(0, 1, QStringLiteral("uno")));
  ASSERT_TRUE(g->Edit()->PostRecord());
  f->ResultPanel()->SetAskHandler([](const QString &) { return int(mrYes); });
  QSignalSpy saved(g->Edit(), &TGridEdit::saveFinished);

  EXPECT_FALSE(win->close()) << "the window waits for the save";
  EXPECT_EQ(tabs->Frames().size(), 1);
  for (int i = 0; i < 600 && !tabs->Frames().isEmpty(); ++i) QTest::qWait(10);
  EXPECT_EQ(saved.count(), 1);
  EXPECT_TRUE(tabs->Frames().isEmpty()) << "the window closed once the edit was stored";

  dal::DbError err;
  dal::ConnectionPtr check = manager.openConnection(QStringLiteral("local"), QString(), &err);
  ASSERT_TRUE(check) << err.message.toStdString();
  auto cur = check->execute(QStringLiteral("select name from t where id = 1"), &err);
  ASSERT_TRUE(cur && !err) << err.message.toStdString();
  dal::RowSet rows(cur->fields());
  cur->fetch(rows, -1, &err);
  ASSERT_EQ(rows.rowCount(), 1);
  EXPECT_EQ(rows.text(0, 0), QStringLiteral("uno"));
}

TEST_F(QueryTabsTest, ALocalQueryTabKeepsNoFileAndIsNotRestored) {
  dal::ConnectionPtr conn = dal::CreateSqliteConnection();
  dal::ConnParams p;
  p.set(QStringLiteral("Database"), QStringLiteral(":memory:"));
  dal::DbError err;
  ASSERT_TRUE(conn->open(p, &err)) << err.message.toStdString();
  auto cur = conn->execute(QStringLiteral("SELECT 1 AS a, 'x' AS b"), &err);
  ASSERT_TRUE(cur && !err) << err.message.toStdString();
  auto rows = std::make_shared<dal::RowSet>(cur->fields());
  cur->fetch(*rows, -1, &err);
  TfraGridFrame grid;
  QString shown;
  ASSERT_TRUE(grid.ShowDataSet(rows, QStringLiteral("SELECT"), QString(), &shown)) << shown.toStdString();

  start();
  TfraSQLFrame *local = tabs->OpenLocalQuery(&grid);
  ASSERT_NE(local, nullptr);
  const QString caption = captions().last();
  EXPECT_TRUE(caption.startsWith("Local ")) << caption.toStdString();
  EXPECT_EQ(local->MemoCode()->toPlainText(), LocalQueryText());
  EXPECT_TRUE(tabs->Document(local).FileName.isEmpty());
  EXPECT_FALSE(tabs->Document(local).Modified);
  tabs->NewQuery();  // leaving the tab writes automatic files
  EXPECT_TRUE(AutomaticQueryFiles(dir).isEmpty());

  type(local, "SELECT b FROM MemTable");
  EXPECT_TRUE(tabs->Document(local).Modified);
  answers = {mrNo};
  ASSERT_TRUE(closeWindow());
  EXPECT_EQ(asked, QStringList{caption});
  EXPECT_TRUE(AutomaticQueryFiles(dir).isEmpty());
  EXPECT_TRUE(IniFile(iniPath).sectionKeys(QString::fromLatin1(kOpenedFilesSection)).isEmpty());
  start();
  EXPECT_TRUE(tabs->Frames().isEmpty()) << captions().join(",").toStdString();
}

}  // namespace
