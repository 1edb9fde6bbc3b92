// Query tabs and their files, driven through the real main window offscreen on a fresh settings
// directory: automatic files and their numbers, restore at start, the close questions, Save As, and
// files of other encodings and line breaks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QUrl>
#include <QTabWidget>
#include <QTemporaryDir>
#include <csignal>
#include <memory>

#include "core/actioncontext.h"
#include "core/actions.h"
#include "core/apppaths.h"
#include "core/mainwindow.h"
#include "core/settings.h"
#include "dal/conn_manager.h"
#include "library/kxmemo.h"
#include "library/kxmessagedlg.h"
#include "support/testsupport.h"
#include "util/inifile.h"
#include "workspace/queryfile.h"
#include "workspace/querytabs.h"
#include "workspace/singleinstance.h"
#include "workspace/sqlframe.h"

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
    if (c.automatic) EXPECT_EQ(n, c.number) << c.name;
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

}  // namespace
