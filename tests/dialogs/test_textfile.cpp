// The INI text editor driven offscreen: what is written for a first line with a section header (also on
// a second save), the question on closing with changes and its three answers, a file that cannot be
// replaced staying intact with the window open, refused saves, and the colouring rules not piling up.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <unistd.h>

#include "core/theme.h"
#include "dialogs/textfile.h"
#include "library/kxmemo.h"
#include "library/kxmessagedlg.h"
#include "testsupport.h"

using namespace qrv;

namespace {

QByteArray ReadAll(const QString &APath) {
  QFile f(APath);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void WriteAll(const QString &APath, const QByteArray &AData) {
  QFile f(APath);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(AData);
}

// Answers the next message dialog with the button of that object name and records its message.
void AnswerNextDialog(const char *AButton, QString *ASeen = nullptr, int *ACount = nullptr) {
  QTimer::singleShot(0, qApp, [AButton, ASeen, ACount] {
    TfMessageDlg *d = TfMessageDlg::Instance();
    if (!d->isVisible()) {
      // A message that came while the shared dialog was busy has a window of its own.
      for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *m = qobject_cast<TfMessageDlg *>(w); m && m->isVisible()) d = m;
    }
    if (ASeen) *ASeen = d->Message();
    if (ACount) ++*ACount;
    auto *b = d->findChild<QAbstractButton *>(QString::fromLatin1(AButton));
    ASSERT_NE(b, nullptr) << AButton;
    b->click();
  });
}

class TextFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    path = dir.path() + QStringLiteral("/Drivers.ini");
    memo = dlg.findChild<TKxMemo *>(QStringLiteral("memFile"));
    save = dlg.findChild<QPushButton *>(QStringLiteral("btSave"));
    cancel = dlg.findChild<QPushButton *>(QStringLiteral("btCancel"));
    ASSERT_TRUE(memo && save && cancel);
  }
  // Opens the window on the file and runs AAct once it is up; returns Execute's result.
  bool Run(std::function<void()> AAct) {
    QTimer::singleShot(0, qApp, [this, AAct] {
      AAct();
      if (dlg.isVisible() && !keepOpenExpected) {
        ADD_FAILURE() << "the window is still open";
        keepOpenExpected = true;
      }
      if (dlg.isVisible()) QTimer::singleShot(0, qApp, [this] { forceClose(); });
    });
    return dlg.Execute(path);
  }
  void forceClose() {
    dlg.SetCanSave(false);
    dlg.reject();
  }
  void TypeAtEnd(const QString &AText) {
    memo->moveCursor(QTextCursor::End);
    const QStringList parts = AText.split(QLatin1Char('\n'));
    for (int i = 0; i < parts.size(); ++i) {
      if (i > 0) QTest::keyClick(memo, Qt::Key_Return);
      QTest::keyClicks(memo, parts.at(i));
    }
  }
  QTemporaryDir dir;
  QString path;
  TfrmTextFile dlg;
  TKxMemo *memo = nullptr;
  QPushButton *save = nullptr, *cancel = nullptr;
  bool keepOpenExpected = false;
};

}  // namespace

TEST(TextFileContents, FirstLineWithBracketGetsOneEmptyLine) {
  const struct {
    const char *name;
    QStringList lines;
    QByteArray bytes;
  } cases[] = {
      {"section header first", {"[ODBC]", "Driver=x"}, "\n[ODBC]\nDriver=x\n"},
      {"bracket inside the first line", {"a=[b]"}, "\na=[b]\n"},
      {"comment first", {"; drivers", "[ODBC]"}, "; drivers\n[ODBC]\n"},
      {"already an empty first line", {"", "[ODBC]"}, "\n[ODBC]\n"},
      {"empty text", {}, ""},
      {"non-ASCII, no byte-order mark", {"Name=Ärger ✓"}, "Name=\xC3\x84rger \xE2\x9C\x93\n"},
  };
  for (const auto &c : cases) {
    const QByteArray once = TextFileContents(c.lines);
    EXPECT_EQ(once, c.bytes) << c.name;
    // Loading what was written and saving again adds nothing.
    EXPECT_EQ(TextFileContents(TextFileLines(QString::fromUtf8(once))), once) << c.name;
  }
}

TEST_F(TextFileTest, SaveWritesHeaderFileWithOneEmptyLineAlsoOnSecondSave) {
  WriteAll(path, "[ODBC]\r\nDriver=a\r\n");
  EXPECT_TRUE(Run([this] {
    EXPECT_FALSE(save->isEnabled());
    TypeAtEnd(QStringLiteral("\nX=1"));
    EXPECT_TRUE(save->isEnabled());
    save->click();
  }));
  EXPECT_EQ(ReadAll(path), QByteArray("\n[ODBC]\nDriver=a\nX=1\n"));
  EXPECT_TRUE(Run([this] {
    TypeAtEnd(QStringLiteral("2"));
    save->click();
  }));
  EXPECT_EQ(ReadAll(path), QByteArray("\n[ODBC]\nDriver=a\nX=12\n"));
}

TEST_F(TextFileTest, ClosingAsksOnlyWithChangesAndFollowsTheAnswer) {
  WriteAll(path, "; c\n");
  int asked = 0;
  EXPECT_FALSE(Run([this] { cancel->click(); }));  // no change: no question
  EXPECT_EQ(asked, 0);

  // No: closes without writing.
  EXPECT_FALSE(Run([&] {
    TypeAtEnd(QStringLiteral("\nA=1"));
    AnswerNextDialog("btNo", nullptr, &asked);
    cancel->click();
  }));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(ReadAll(path), QByteArray("; c\n"));

  // Cancel: stays open with the changes; then Yes saves and closes with OK.
  QString question;
  EXPECT_TRUE(Run([&] {
    TypeAtEnd(QStringLiteral("\nB=2"));
    AnswerNextDialog("btCancel", &question, &asked);
    cancel->click();
    QTest::qWait(0);
    QApplication::processEvents();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(memo->toPlainText().endsWith(QStringLiteral("B=2")));
    AnswerNextDialog("btYes", nullptr, &asked);
    dlg.reject();  // Esc and the close box take the same way
  }));
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(question, QStringLiteral("Do you want to save changes to \"%1\"?").arg(path));
  EXPECT_EQ(ReadAll(path), QByteArray("; c\nB=2\n"));
}

TEST_F(TextFileTest, MissingFileOpensEmptyAndIsCreated) {
  ASSERT_FALSE(QFile::exists(path));
  EXPECT_TRUE(Run([this] {
    EXPECT_TRUE(memo->toPlainText().isEmpty());
    TypeAtEnd(QStringLiteral("[S]"));
    save->click();
  }));
  EXPECT_EQ(ReadAll(path), QByteArray("\n[S]\n"));
}

TEST_F(TextFileTest, RefusedSaveKeepsWindowAndChanges) {
  WriteAll(path, "A=1\n");
  int asks = 0;
  dlg.SetSaveGuard([&asks] {
    ++asks;
    return false;
  });
  keepOpenExpected = true;
  EXPECT_FALSE(Run([this] {
    TypeAtEnd(QStringLiteral("\nB=2"));
    save->click();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(save->isEnabled());
  }));
  EXPECT_EQ(asks, 1);
  EXPECT_EQ(ReadAll(path), QByteArray("A=1\n"));
}

TEST_F(TextFileTest, FileThatCannotBeReplacedStaysIntactAndWindowStaysOpen) {
  WriteAll(path, "[Old]\nA=1\n");
  // A folder where no new file can be made: read-only for a normal user, immutable for root.
  const bool root = geteuid() == 0;
  if (root) {
    if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), dir.path()}) != 0)
      GTEST_SKIP() << "cannot make the folder immutable";
  } else {
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  }
  QString reason;
  keepOpenExpected = true;
  const bool ok = Run([&] {
    TypeAtEnd(QStringLiteral("\nB=2"));
    AnswerNextDialog("btOK", &reason);
    save->click();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(memo->toPlainText().endsWith(QStringLiteral("B=2")));
  });
  if (root)
    QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), dir.path()});
  else
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(reason.startsWith(QStringLiteral("Could not save"))) << reason.toStdString();
  EXPECT_EQ(ReadAll(path), QByteArray("[Old]\nA=1\n"));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(TextFileTest, StyleReplacesItsRulesAndFollowsTheTheme) {
  QFont f(QStringLiteral("Monospace"));
  f.setPointSize(17);
  for (const bool dark : {true, false, true, false}) dlg.ApplyStyle(dark, f);
  ASSERT_EQ(memo->SpecialHL().size(), 2);
  EXPECT_EQ(memo->SpecialHL().at(0).RegEx, QStringLiteral("\\[.*?\\]"));
  EXPECT_EQ(memo->SpecialHL().at(0).TextColor, QColor::fromRgba(0xFFE33758));
  EXPECT_EQ(memo->SpecialHL().at(1).TextColor, QColor::fromRgba(0xFF4169E1));  // light key-word colour
  EXPECT_EQ(memo->CurrLineColor(), QColor::fromRgba(0xFFD3D3D3));
  EXPECT_EQ(memo->font().pointSize(), 17);
  dlg.ApplyStyle(true, f);
  EXPECT_EQ(memo->SpecialHL().at(1).TextColor, QColor::fromRgba(0xFF1E90FF));
}

TEST_F(TextFileTest, ShowingTakesTheCurrentTheme) {
  const bool wasDark = AppThemeIsDark();
  for (const bool dark : {false, true}) {
    ApplyAppTheme(dark);
    EXPECT_FALSE(Run([&] {
      EXPECT_EQ(memo->CurrLineColor(), QColor::fromRgba(dark ? 0xFF808080 : 0xFFD3D3D3)) << dark;
      EXPECT_EQ(memo->SpecialHL().size(), 2);
      cancel->click();
    }));
  }
  ApplyAppTheme(wasDark);
}
