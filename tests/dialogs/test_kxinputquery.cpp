// The one-line input dialog driven offscreen: the forbidden character never stays in the box (typed or
// pasted), the value comes back for OK and for Cancel, and the box keeps the text of the previous call.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "dialogs/kxinputquery.h"
#include "testsupport.h"

using namespace qrv;

namespace {

using Act = std::function<void(TfrmKxInputQuery *, QLineEdit *)>;

// Runs AAct once the dialog is up; a dialog the act leaves open is a failure and is closed.
void WhenShown(Act AAct) {
  QTimer::singleShot(0, qApp, [AAct] {
    TfrmKxInputQuery *d = TfrmKxInputQuery::Instance();
    EXPECT_TRUE(QTest::qWaitForWindowActive(d));
    auto *ed = d->findChild<QLineEdit *>(QStringLiteral("edValue"));
    EXPECT_NE(ed, nullptr);
    if (ed) AAct(d, ed);
    if (d->isVisible()) {
      ADD_FAILURE() << "the dialog is still up after the act";
      d->reject();
    }
  });
}

TEST(InputQuery, TypingAndPastingNeverLeaveTheForbiddenCharacter) {
  const struct {
    const char *name;
    std::function<void(QLineEdit *)> input;
    QString text;
    int caret;
  } cases[] = {
      {"typed a > b", [](QLineEdit *e) { QTest::keyClicks(e, QStringLiteral("a>b")); }, QStringLiteral("ab"), 2},
      {"pasted in the middle",
       [](QLineEdit *e) {
         QTest::keyClicks(e, QStringLiteral("xy"));
         e->setCursorPosition(1);
         e->insert(QStringLiteral(">>a>b>"));
       },
       QStringLiteral("xaby"), 3},
      {"only the character", [](QLineEdit *e) { QTest::keyClicks(e, QStringLiteral(">>>")); }, QString(), 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    WhenShown([&](TfrmKxInputQuery *d, QLineEdit *ed) {
      ed->clear();
      EXPECT_EQ(QApplication::focusWidget(), ed);
      EXPECT_EQ(ed->toolTip(), QStringLiteral("Character \">\" is not allowed"));
      EXPECT_EQ(d->findChild<QLabel *>(QStringLiteral("lbPrompt"))->text(), QStringLiteral("Database Name:"));
      EXPECT_EQ(d->windowTitle(), QStringLiteral("Add Database"));
      c.input(ed);
      EXPECT_EQ(ed->text(), c.text);
      EXPECT_EQ(ed->cursorPosition(), c.caret);
      QTest::keyClick(ed, Qt::Key_Return);
    });
    QString value = QStringLiteral("untouched");
    EXPECT_TRUE(InputQueryDlg(QStringLiteral("Add Database"), QStringLiteral("Database Name:"), value, u'>'));
    EXPECT_EQ(value, c.text);
  }
}

TEST(InputQuery, CancelReturnsFalseAndStillGivesTheTextAndTheBoxKeepsIt) {
  WhenShown([](TfrmKxInputQuery *, QLineEdit *ed) {
    ed->clear();
    QTest::keyClicks(ed, QStringLiteral("sales"));
    QTest::keyClick(ed, Qt::Key_Escape);
  });
  QString value;
  EXPECT_FALSE(InputQueryDlg(QStringLiteral("Add Database"), QStringLiteral("Database Name:"), value, u'>'));
  EXPECT_EQ(value, QStringLiteral("sales"));

  // The next call shows the same text; without a forbidden character ">" stays and there is no hint.
  WhenShown([](TfrmKxInputQuery *d, QLineEdit *ed) {
    EXPECT_EQ(ed->text(), QStringLiteral("sales"));
    EXPECT_TRUE(ed->toolTip().isEmpty());
    QTest::keyClick(ed, Qt::Key_End);
    QTest::keyClicks(ed, QStringLiteral(">x"));
    QTest::mouseClick(d->findChild<QPushButton *>(QStringLiteral("btOK")), Qt::LeftButton);
  });
  QString second = QStringLiteral("ignored");
  EXPECT_TRUE(InputQueryDlg(QStringLiteral("Rename"), QStringLiteral("Name:"), second));
  EXPECT_EQ(second, QStringLiteral("sales>x"));

  WhenShown([](TfrmKxInputQuery *d, QLineEdit *) {
    QTest::mouseClick(d->findChild<QPushButton *>(QStringLiteral("btCancel")), Qt::LeftButton);
  });
  QString third;
  EXPECT_FALSE(InputQueryDlg(QStringLiteral("Rename"), QStringLiteral("Name:"), third));
  EXPECT_EQ(third, QStringLiteral("sales>x"));
}

}  // namespace
