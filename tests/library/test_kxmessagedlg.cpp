// The message dialog driven as a user would, offscreen: buttons per set, the focused button and Enter,
// Esc and the close box per set, the check box read afterwards, Ctrl+C, caption and icon per kind, links
// and Help opening only web and mail addresses, outside texts shown as text, the main window's look, and
// a message that comes while a question is up.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>

#include "library/htmllabel.h"
#include "library/htmltagutils.h"
#include "library/kxlinkopener.h"
#include "library/kxmessagedlg.h"
#include "testsupport.h"

using namespace qrv;
using BS = TKxMsgDlgButtonSet;

namespace {

using Act = std::function<void(TfMessageDlg *)>;

// Runs AAct on the modal dialog once it is up. A dialog the act leaves open is a failure and is closed,
// so that a broken dialog cannot hang the test.
void WhenShown(Act AAct) {
  // The act is queued rather than run at once, so it fires only after the event loop resumes,
  // which happens inside the modal loop that ShowMessageDlg starts. Each test therefore calls
  // WhenShown before ShowMessageDlg, and the act may capture locals by reference because
  // ShowMessageDlg does not return until the dialog closes.
  QTimer::singleShot(0, qApp, [AAct] {
    auto *d = qobject_cast<TfMessageDlg *>(QApplication::activeModalWidget());
    // When no modal widget is active yet, it falls back to the shared dialog instance.
    if (!d) d = TfMessageDlg::Instance();
    EXPECT_TRUE(QTest::qWaitForWindowActive(d));
    AAct(d);
    if (d->isVisible()) {
      ADD_FAILURE() << "the dialog is still up after the act";
      // Ending the dialog with -1 makes the blocked ShowMessageDlg return, so the test goes on to
      // report the failure instead of waiting forever.
      d->done(-1);
    }
  });
}

// Buttons are found by object name, and a missing one is reported with that name.
QPushButton *Button(TfMessageDlg *d, const char *AName) {
  auto *b = d->findChild<QPushButton *>(QLatin1String(AName));
  EXPECT_NE(b, nullptr) << AName;
  return b;
}

THtmlLabel *Message(TfMessageDlg *d) { return d->findChild<THtmlLabel *>(QStringLiteral("lbMessage")); }

void Click(QWidget *w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }

// Every opened address is recorded in click order, and the recorder reports success, so nothing
// really opens. TearDown passes nullptr so that later tests get no recorder.
class MessageDlg : public ::testing::Test {
 protected:
  QStringList opened;
  void SetUp() override {
    SetKxUrlOpener([this](const QUrl &u) {
      opened << u.toString();
      return true;
    });
  }
  void TearDown() override { SetKxUrlOpener(nullptr); }
};

TEST_F(MessageDlg, ButtonsPerSetInTheirOrder) {
  // The Help button appears only when a help address is passed, and its tool tip shows that
  // address.
  const struct {
    BS set;
    bool help;
    QStringList shown;  // left to right
  } cases[] = {
      {BS::btsOk, false, {"btOK"}},
      {BS::btsYesNo, false, {"btYes", "btNo"}},
      {BS::btsOkCancel, true, {"btOK", "btCancel", "btHelp"}},
      {BS::btsYesNoCancel, true, {"btYes", "btNo", "btCancel", "btHelp"}},
      {BS::btsOk, true, {"btOK", "btHelp"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.shown.join(u' ').toStdString());
    WhenShown([&](TfMessageDlg *d) {
      QList<QPushButton *> visible;
      for (auto *b : d->findChildren<QPushButton *>())
        if (b->isVisible()) visible << b;
      // Sorting by x makes the compared list read left to right on screen.
      std::sort(visible.begin(), visible.end(), [](QPushButton *a, QPushButton *b) { return a->x() < b->x(); });
      QStringList names;
      for (auto *b : visible) names << b->objectName();
      EXPECT_EQ(names, c.shown);
      EXPECT_EQ(d->Buttons(), c.set);
      if (c.help) {
        EXPECT_EQ(Button(d, "btHelp")->toolTip(), QStringLiteral("https://example.org/help"));
      }
      d->done(mrOk);
    });
    ShowMessageDlg(QStringLiteral("Message"), TKxMsgDlgType::Information, c.set, mrNone,
                   c.help ? QStringLiteral("https://example.org/help") : QString());
  }
}

TEST_F(MessageDlg, EscAndTheCloseBoxCancelOnlyWhereCancelIsOffered) {
  // For btsOk, Esc and the close box still give mrCancel even though no Cancel button is shown.
  // btsYesNo is the only set here that refuses them.
  const struct {
    BS set;
    bool cancels;
  } cases[] = {{BS::btsOk, true}, {BS::btsYesNo, false}, {BS::btsOkCancel, true}, {BS::btsYesNoCancel, true}};
  for (const auto &c : cases) {
    // Each set is tried both ways, for eight dialogs in all.
    for (const bool closeBox : {false, true}) {
      SCOPED_TRACE(std::to_string(int(c.set)) + (closeBox ? " close box" : " Esc"));
      WhenShown([&](TfMessageDlg *d) {
        if (closeBox)
          EXPECT_EQ(d->close(), c.cancels);
        else
          QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        EXPECT_EQ(d->isVisible(), !c.cancels);
        // A dialog that refused to cancel is ended with No, so a result of mrNo proves that Esc or
        // the close box did nothing.
        if (d->isVisible()) Click(Button(d, "btNo"));
      });
      const int r = ShowMessageDlg(QStringLiteral("Sure?"), TKxMsgDlgType::Confirmation, c.set, mrNone);
      EXPECT_EQ(r, c.cancels ? mrCancel : mrNo);
    }
  }
}

TEST_F(MessageDlg, TheRequestedButtonHasTheFocusAndEnterPressesIt) {
  // When the requested button is not in the set, the first shown button gets the focus: mrCancel
  // with btsYesNo focuses Yes. mrNone with btsOk focuses OK.
  const struct {
    BS set;
    int focus;
    const char *focused;
    int result;
  } cases[] = {
      {BS::btsOk, mrOk, "btOK", mrOk},
      {BS::btsOk, mrNone, "btOK", mrOk},
      {BS::btsYesNo, mrYes, "btYes", mrYes},
      {BS::btsYesNo, mrNo, "btNo", mrNo},
      {BS::btsYesNo, mrCancel, "btYes", mrYes},  // not shown: the first shown button
      {BS::btsOkCancel, mrCancel, "btCancel", mrCancel},
      {BS::btsOkCancel, mrOk, "btOK", mrOk},
      {BS::btsYesNoCancel, mrNo, "btNo", mrNo},
      {BS::btsYesNoCancel, mrCancel, "btCancel", mrCancel},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.focused) + " for " + std::to_string(c.focus));
    WhenShown([&](TfMessageDlg *d) {
      EXPECT_EQ(QApplication::focusWidget(), Button(d, c.focused));
      // Return presses the focused button, so the result equals that button's own result.
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    EXPECT_EQ(ShowMessageDlg(QStringLiteral("Go on?"), TKxMsgDlgType::Confirmation, c.set, c.focus), c.result);
  }
}

TEST_F(MessageDlg, TheCheckBoxStateIsReturnedAndStartsUncheckedEachTime) {
  const QString text = QStringLiteral("Don't show for this tab again");
  const struct {
    bool withText;
    bool check;
    const char *press;
    int result;
  } cases[] = {
      {true, true, "btOK", mrOk},
      {true, false, "btOK", mrOk},
      {true, true, "btCancel", mrCancel},
      {false, false, "btOK", mrOk},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.press) + (c.check ? " checked" : ""));
    WhenShown([&](TfMessageDlg *d) {
      auto *row = d->findChild<QWidget *>(QStringLiteral("loCustomCheckbox"));
      auto *box = d->findChild<QCheckBox *>(QStringLiteral("cbCustom"));
      ASSERT_TRUE(row && box);
      EXPECT_EQ(row->isVisible(), c.withText);
      EXPECT_FALSE(box->isChecked());
      if (c.withText) {
        EXPECT_EQ(box->text(), text);
        if (c.check) Click(box);
      }
      Click(Button(d, c.press));
    });
    // The flag starts as the opposite of the expected value, so a pass proves the dialog wrote it.
    // Example: without a check box text, checked starts true and must come back false.
    bool checked = !c.check;
    // The table name is escaped, so "<t>" is shown as text and not read as a tag.
    const int r = ShowMessageDlg(QStringLiteral("Are you sure you want to delete ALL records from %1 table?")
                                     .arg(HtmlEscape(QStringLiteral("<t>"))),
                                 TKxMsgDlgType::Warning, BS::btsOkCancel, mrCancel, QString(),
                                 c.withText ? text : QString(), &checked);
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(checked, c.check);
    if (c.withText) {
      // The shared instance still reports the box's state after the dialog has closed.
      EXPECT_EQ(TfMessageDlg::Instance()->CustomChecked(), c.check);
    }
  }
}

TEST_F(MessageDlg, CaptionAndIconFollowTheKind) {
  const struct {
    TKxMsgDlgType type;
    const char *caption;
    int image;
  } cases[] = {{TKxMsgDlgType::Warning, "Warning", 2},
               {TKxMsgDlgType::Error, "Error", 3},
               {TKxMsgDlgType::Information, "Information", 0},
               {TKxMsgDlgType::Confirmation, "Confirmation", 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.caption);
    WhenShown([&](TfMessageDlg *d) {
      EXPECT_EQ(d->windowTitle(), QLatin1String(c.caption));
      EXPECT_EQ(d->ImageIndex(), c.image);
      EXPECT_EQ(d, TfMessageDlg::Instance());
      EXPECT_GE(d->width(), 450);
      EXPECT_GE(d->height(), 187);
      Click(Button(d, "btOK"));
    });
    // With only a message and a kind, the dialog offers an OK button, and pressing it gives mrOk.
    EXPECT_EQ(ShowMessageDlg(QStringLiteral("x"), c.type), mrOk);
  }
}

TEST_F(MessageDlg, CtrlCCopiesCaptionAndMessageAsGiven) {
  const QString message = QStringLiteral("100% <b>done</b>, %s and %d stay &amp; so does this");
  WhenShown([&](TfMessageDlg *d) {
    QApplication::clipboard()->clear();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
    // The copy is "[Information]", a CRLF, then the message exactly as passed: percent signs, tags
    // and entities are left untouched.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("[Information]\r\n") + message);
    EXPECT_TRUE(d->isVisible());
    // Ctrl+C leaves the dialog open. Esc then ends it with mrCancel.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  });
  EXPECT_EQ(ShowMessageDlg(message, TKxMsgDlgType::Information), mrCancel);
}

TEST_F(MessageDlg, LinksAndHelpOpenOnlyWebAndMailAddresses) {
  const QString message = QStringLiteral(
      "Read <a href=\"https://example.org/doc\">doc</a>, <a href=\"file:///etc/passwd\">file</a>, "
      "<a href=\"javascript:alert(1)\">js</a> or <a href=\"mailto:help@example.org\">mail</a>.");
  WhenShown([&](TfMessageDlg *d) {
    THtmlLabel *l = Message(d);
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(l->Links().size(), 4);
    // Each link is clicked at its first character. Of the four, only the https and mailto
    // addresses reach the opener.
    for (const TLink &link : l->Links())
      QTest::mouseClick(l, Qt::LeftButton, {}, l->CharacterRect(link.StartPos).center());
    EXPECT_EQ(opened, (QStringList{"https://example.org/doc", "mailto:help@example.org"}));
    opened.clear();
    Click(Button(d, "btHelp"));
    EXPECT_TRUE(d->isVisible());  // Help opens its page and leaves the question open
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
    // The Help button and F1 each open the help page once, and neither one closes the question.
    EXPECT_EQ(opened, (QStringList{"https://example.org/help", "https://example.org/help"}));
    Click(Button(d, "btYes"));
  });
  EXPECT_EQ(ShowMessageDlg(message, TKxMsgDlgType::Confirmation, BS::btsYesNo, mrNo,
                           QStringLiteral("https://example.org/help")),
            mrYes);

  opened.clear();
  WhenShown([&](TfMessageDlg *d) {
    Click(Button(d, "btHelp"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
    Click(Button(d, "btOK"));
  });
  // The help address is a file URL, so neither Help nor F1 opens anything.
  ShowMessageDlg(QStringLiteral("x"), TKxMsgDlgType::Error, BS::btsOk, mrOk, QStringLiteral("file:///etc/passwd"));
  EXPECT_TRUE(opened.isEmpty());
}

TEST_F(MessageDlg, AServerErrorWithALinkInsideShowsAsText) {
  const QString error = QStringLiteral("ERROR: near <a href=\"https://evil.example/\">here</a>: syntax error");
  WhenShown([&](TfMessageDlg *d) {
    THtmlLabel *l = Message(d);
    ASSERT_NE(l, nullptr);
    EXPECT_TRUE(l->Links().isEmpty());
    EXPECT_EQ(l->DisplayText(), QStringLiteral("Query failed: ") + error);
    // Adding 2 to the index of ">here<" lands on its "e", a character inside the text that would
    // be the link.
    const int here = int(l->DisplayText().indexOf(QStringLiteral(">here<"))) + 2;
    QTest::mouseClick(l, Qt::LeftButton, {}, l->CharacterRect(here).center());
    EXPECT_TRUE(opened.isEmpty());
    Click(Button(d, "btOK"));
  });
  // The markup in the template is rendered, but the error is inserted as text. Its anchor becomes
  // no link, and its tags appear verbatim after "Query failed: ".
  ShowMessageDlg(FormatMarkup(QStringLiteral("<b>Query failed:</b> %s"), {error}), TKxMsgDlgType::Error);
}

TEST_F(MessageDlg, TakesTheMainWindowsLookAtEachShowing) {
  QMainWindow main;
  QPalette dark = main.palette();
  dark.setColor(QPalette::Window, QColor(0x2B, 0x33, 0x3E));
  dark.setColor(QPalette::WindowText, QColor(0xE6, 0xEA, 0xF0));
  main.setPalette(dark);
  main.resize(900, 700);
  main.show();
  main.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
  // The dialog is shown once with a dark window colour and once with a light one. It must match
  // the main window's palette at each showing, not only at the first.
  for (const QColor &window : {QColor(0x2B, 0x33, 0x3E), QColor(0xF3, 0xF4, 0xF6)}) {
    QPalette p = main.palette();
    p.setColor(QPalette::Window, window);
    main.setPalette(p);
    WhenShown([&](TfMessageDlg *d) {
      EXPECT_EQ(d->parentWidget(), &main);
      EXPECT_EQ(d->palette().color(QPalette::Window), window);
      EXPECT_EQ(Message(d)->palette().color(QPalette::Window), window);
      // The dialog is parented to the main window and centred on it, within 16 pixels of Manhattan
      // distance.
      EXPECT_LE((d->frameGeometry().center() - main.frameGeometry().center()).manhattanLength(), 16);
      Click(Button(d, "btOK"));
    });
    EXPECT_EQ(ShowMessageDlg(QStringLiteral("x"), TKxMsgDlgType::Information), mrOk);
  }
}

TEST_F(MessageDlg, AMessageDuringAQuestionGetsADialogOfItsOwn) {
  TfMessageDlg *outer = nullptr;
  int inner = -1;
  WhenShown([&](TfMessageDlg *d) {
    outer = d;
    // This act is queued from inside the outer act, so it runs in the inner dialog's modal loop
    // while the outer question is still up.
    WhenShown([&](TfMessageDlg *d2) {
      EXPECT_NE(d2, outer);
      EXPECT_EQ(Message(d2)->DisplayText(), QStringLiteral("Connection lost"));
      Click(Button(d2, "btOK"));
    });
    // The inner call blocks here until its own dialog is closed, and only then is its result
    // stored.
    inner = ShowMessageDlg(QStringLiteral("Connection lost"), TKxMsgDlgType::Error);
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(Message(d)->DisplayText(), QStringLiteral("Save changes?"));
    Click(Button(d, "btYes"));
  });
  EXPECT_EQ(ShowMessageDlg(QStringLiteral("Save changes?"), TKxMsgDlgType::Confirmation, BS::btsYesNo, mrYes), mrYes);
  EXPECT_EQ(inner, mrOk);
  // After the nested message, the question's dialog is still the shared instance. The inner
  // message used a separate dialog.
  EXPECT_EQ(outer, TfMessageDlg::Instance());
}

}  // namespace
