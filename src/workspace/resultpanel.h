#pragma once
// TResultPanel (loBottom): the lower part of a query tab. Its page control tcRS has two pages: "Datasets"
// (tiRS) with the label "No datasets returned" and the result frames of the last run stacked from top to
// bottom with thin splitters between them, and "Messages" (tiMessages) with the run's text output.
//
// Result frames and their splitters are kept in a list in the order they were created; they carry the
// names "fraRS%d" and "splGrids%d" only for people and tests, never to be found by. An index handed out
// in a run is never handed out again in that run, also after frames were closed: the next frame's index
// is one more than the highest given so far.
//
// Stacking: every frame but the one that fills is top-aligned at its own height with its splitter below
// it; the filling frame takes what is left. Dragging a splitter changes the height of the frame above it.
//
// Not the run: what goes into the panel is decided by the SQL frame (sqlframe.h).
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

#include "grid/gridframe.h"

class QLabel;
class QTabWidget;

namespace qrv {

class TKxMemo;
class TRSPage;
class TRSSplitter;

class TResultPanel : public QWidget {
  Q_OBJECT
 public:
  explicit TResultPanel(const TGridFrameOptions &AOptions = TGridFrameOptions(), QWidget *AParent = nullptr);
  ~TResultPanel() override;

  // --- the frames of the run ---
  // A new result frame "fraRS%d" on the "Datasets" page, filling the page, its grid's tag AIndex; counted
  // in ResultSetsCount. AIndex must be above every index given in this run (NextIndex()).
  TfraGridFrame *CreateNewGrid(int AIndex);
  // Top-aligns the frame with that index and puts the splitter "splGrids%d" directly below it.
  void CreateNewSplitter(int AIndex);
  // The index the next frame of this run takes: one above the highest given since DestroyRSComponents.
  int NextIndex() const { return FLastIndex + 1; }
  // Closes (CloseGridFrame) and frees every frame and splitter; counts start again.
  void DestroyRSComponents();
  // "No datasets returned" shows exactly when there are no frames; otherwise every frame gets the height
  // (page control height - header height) / count, the filling one taking what remains.
  void AdjustRSGridHeights();
  // The page headers become 80 by 26 (they start practically invisible).
  void SetTCRSTabsSize();
  void SelectDatasets();
  void SelectMessages();
  bool MessagesSelected() const;

  int ResultSetsCount() const { return FResultSetsCount; }
  // The live frames in stacking order.
  QList<TfraGridFrame *> Frames() const;
  TfraGridFrame *FrameByIndex(int AIndex) const;
  // The splitter below the frame with that index (null: none).
  QWidget *SplitterOf(int AIndex) const;
  bool IsFillFrame(const TfraGridFrame *AFrame) const;
  // True when any frame holds edits not yet saved.
  bool HasPendingEdits() const;

  // Closes one frame as its close button does. The only frame is not closed: hideRequested is emitted.
  // A frame with pending edits asks Save / Discard / Cancel first; false when it stayed.
  bool CloseFrame(TfraGridFrame *AFrame);
  // Asks Save / Discard / Cancel when a frame holds pending edits (nothing asked otherwise). True when
  // the frames may go: no edits, saved, or the user chose Discard.
  bool ConfirmDropEdits();
  // What saves the pending edits of a frame (true: saved). Without it Save keeps the frame.
  void SetSaveHandler(std::function<bool(TfraGridFrame *)> AHandler) { FSaveHandler = std::move(AHandler); }
  // What asks the question (mrYes = Save, mrNo = Discard, mrCancel); the message dialog by default.
  void SetAskHandler(std::function<int(const QString &)> AHandler) { FAskHandler = std::move(AHandler); }

  // --- the messages page ---
  TKxMemo *Messages() const { return mMessages; }
  void AddMessage(const QString &AText);  // appended as it stands (line breaks are kept)
  void ClearMessages();

  QTabWidget *PageControl() const { return tcRS; }
  QLabel *NoRSLabel() const { return lbNoRSReturned; }
  int HeaderHeight() const;

 signals:
  // Closing the only frame: the owner hides the panel.
  void hideRequested();

 private:
  friend class TRSPage;
  friend class TRSSplitter;
  struct Entry {
    QPointer<TfraGridFrame> frame;
    TRSSplitter *splitter = nullptr;
    int index = 0;
    int height = 0;
    bool fill = true;
  };
  int EntryOf(const TfraGridFrame *AFrame) const;
  int EntryOfIndex(int AIndex) const;
  void RemoveEntry(int AEntry);
  int AskSave(const QString &AText);

  TGridFrameOptions FOptions;
  QTabWidget *tcRS = nullptr;
  TRSPage *tiRS = nullptr;
  QWidget *tiMessages = nullptr;
  QLabel *lbNoRSReturned = nullptr;
  TKxMemo *mMessages = nullptr;
  QList<Entry> FEntries;
  int FResultSetsCount = 0;
  int FLastIndex = 0;
  std::function<bool(TfraGridFrame *)> FSaveHandler;
  std::function<int(const QString &)> FAskHandler;
};

// The "Datasets" page: places the frames and splitters of its panel by the stacking rule.
class TRSPage : public QWidget {
  Q_OBJECT
 public:
  explicit TRSPage(TResultPanel *APanel);
  void Relayout();

 protected:
  void resizeEvent(QResizeEvent *AEvent) override;

 private:
  TResultPanel *FPanel;
};

// A 4-pixel splitter below a top-aligned frame; dragging it changes that frame's height.
class TRSSplitter : public QWidget {
  Q_OBJECT
 public:
  TRSSplitter(TResultPanel *APanel, int AIndex, QWidget *AParent);
  int Index() const { return FIndex; }

 protected:
  void paintEvent(QPaintEvent *AEvent) override;
  void mousePressEvent(QMouseEvent *AEvent) override;
  void mouseMoveEvent(QMouseEvent *AEvent) override;

 private:
  TResultPanel *FPanel;
  int FIndex;
  int FStartY = 0;
  int FStartHeight = 0;
};

}  // namespace qrv
