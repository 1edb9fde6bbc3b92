#pragma once
// The find-and-replace panel of a query tab (pnMemoCodeFind): the find box with its history, next and
// previous, the details with the replace box, Replace Next and Replace All and the four options, and a
// status row with a resize handle. It floats over the editor and can be dragged by its background and
// widened or narrowed by the handle.
//
// A view only: it tells what the user asked for through signals (the find text or an option changed,
// go to next or previous, replace next or all, close) and shows what it is told (the status text).
// TEditorCommands does the finding and replacing.
#include <QFrame>
#include <QPoint>

#include "editor/findtext.h"

class QComboBox;
class QLabel;
class QToolButton;
class QWidget;

namespace qrv {

class TFindPanel : public QFrame {
  Q_OBJECT
 public:
  explicit TFindPanel(QWidget *AParent = nullptr);

  QString FindText() const;
  void SetFindText(const QString &AText);
  QString ReplaceText() const;
  void SetReplaceText(const QString &AText);
  TFindOptions Options() const;
  void SetOptions(const TFindOptions &AOptions);

  // The status label (laFRStatusBar).
  QString StatusText() const;
  void SetStatusText(const QString &AText);

  // Shows or hides the details area (sbFRDetails); the panel's height follows.
  bool DetailsShown() const;
  void SetDetailsShown(bool AShown);

  // Selects the find box's text and focuses it.
  void FocusFindBox();

  // If the combo's list does not hold the text (compared ignoring case), inserts it at the top and
  // selects it.
  static void AddNewItemToComboEdit(QComboBox *ACombo, const QString &AText);
  void AddFindHistory(const QString &AText);
  void AddReplaceHistory(const QString &AText);

 signals:
  void findTextChanged();
  void optionsChanged();
  void nextRequested();
  void prevRequested();
  void replaceNextRequested();
  void replaceAllRequested();
  void closeRequested();

 protected:
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override;
  void mousePressEvent(QMouseEvent *e) override;
  void mouseMoveEvent(QMouseEvent *e) override;

 private:
  void fitHeight();

  QComboBox *ceFind;
  QComboBox *ceReplace;
  QToolButton *sbFindNext;
  QToolButton *sbFindPrev;
  QToolButton *sbFRDetails;
  QWidget *loFRDetails;
  QToolButton *sbFRReplace;
  QToolButton *sbFRReplaceAll;
  QToolButton *sbFRSCaseSens;
  QToolButton *sbFRSWholeWord;
  QToolButton *sbFRSRegEx;
  QToolButton *sbFRSWrapAround;
  QWidget *loFRStatusBar;
  QLabel *laFRStatusBar;
  QWidget *splFRResize;

  QPoint FSearchPanelCoord;  // where a drag of the panel began
  int FFRXCoord = 0;         // where a drag of the resize handle began
};

}  // namespace qrv
