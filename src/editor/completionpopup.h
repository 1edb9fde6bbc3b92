#pragma once
// TCompletionPopup: the completion list floating over an SQL editor. A child of the editor that never
// takes the focus (the user keeps typing in the editor), placed under the caret or, near the bottom edge,
// above it; resizable by its grip, its size shared by every editor and kept by the settings.
//
// It listens to the editor's keys: after a trigger word and a space it offers the tab's tables with the
// statement's aliases first, after "name." the columns of that table or alias; typing narrows the list,
// Up and Down choose, Enter or Tab insert the chosen name in place of the word typed before the caret,
// Esc or a mouse press in the editor hide it. Nothing is offered inside a string or a comment.
#include <QFrame>
#include <QKeySequence>
#include <QPointer>
#include <memory>

class QAction;
class QCheckBox;
class QLabel;
class QListView;

namespace qrv {

class TKxMemo;
class TCompletionModel;
class TCompletionListModel;

class TCompletionPopup : public QFrame {
  Q_OBJECT
 public:
  // The model stays the caller's and must outlive the pop-up.
  TCompletionPopup(TKxMemo *AMemo, TCompletionModel *AModel);
  ~TCompletionPopup() override;

  // The size of every list (FCompletionListWidth, FCompletionListHeight); 360 x 200 until set.
  static QSize ListSize();
  static void SetListSize(const QSize &ASize);

  // The keys that open the table list (Ctrl+Space unless rebound: input methods often take it).
  void SetShowShortcut(const QKeySequence &AKeys);
  QAction *ShowTablesAction() const { return FShowTables; }

  // Opens the table list with the aliases of the statement at the caret; true when it is shown.
  bool ShowTables();
  // Opens the column list of a table or alias; true when it is shown.
  bool ShowColumns(const QString &AOwner);
  void HideList();
  // Inserts the chosen name in place of the word before the caret and hides the list; false when no row
  // is chosen.
  bool InsertItemFromCompletionList();
  // The caret's text position when the list was shown.
  int CompletionStart() const { return FStart; }
  // The chosen row, -1 for none.
  int ChosenRow() const;
  void ChooseRow(int ARow);

 signals:
  // The user resized the list.
  void ListSizeChanged(const QSize &ASize);
  // A key or mouse event the position line should follow.
  void CaretMoved();

 protected:
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override;
  void resizeEvent(QResizeEvent *e) override;

 private:
  bool showLoaded();
  void fill();
  void placeAtCaret();
  void keyReleased(QKeyEvent *e);
  bool keyPressed(QKeyEvent *e);
  QString linePrefix() const;
  bool caretInCode() const;

  QPointer<TKxMemo> FMemo;
  TCompletionModel *FModel;
  std::unique_ptr<TCompletionListModel> FListModel;
  QListView *grCompletion;
  QLabel *lbCompletionItems;
  QCheckBox *cbComplFromStart;
  QCheckBox *cbComplSkipAddInfo;
  QWidget *splSizeGrip;
  QAction *FShowTables;
  int FStart = -1;
  bool FPlacing = false;
};

}  // namespace qrv
