#pragma once
// TSqlChangeTracker: records in an SQL editor's change record (TKxMemo::ChangedLines) the lines each edit
// changed. Every edit reports the range of text it replaced; the tracker turns it into the lines it
// touched, and keeps one hash per line so that an edit that keeps the line count (toggling comments over
// a selection, formatting, replacing all) records exactly the lines whose text changed, however far apart.
// An edit that adds lines records the lines from the edit's first line to its last and moves the records
// below it down; one that removes lines drops the records of the removed lines, moves the later ones up
// and records the edit's line. Undo and redo give back the editor's own record; saving clears it, and so
// does setting the whole text (setPlainText: a file loaded, which is no change of the user's) or a whole
// new document (TKxMemo::SetDocument), whose line hashes a worker may have worked out beforehand.
// No painting: Changed() tells the gutter and the tab.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringView>
#include <vector>

namespace qrv {

class TKxMemo;

class TSqlChangeTracker : public QObject {
  Q_OBJECT
 public:
  explicit TSqlChangeTracker(TKxMemo *AMemo);

  // While set (a tab is being created and filled), edits change the text but record nothing.
  void SetSuspended(bool AValue) { FSuspended = AValue; }
  bool Suspended() const { return FSuspended; }
  // The text was saved: no line counts as changed any more.
  void Saved();
  // The hashes of AText's lines as the tracker keeps them, lines cut where a document cuts them; any thread.
  static std::vector<size_t> LineHashes(QStringView AText);
  // The hashes of the document the editor is about to take (SetDocument), so that it need not read every
  // line on the window thread; ignored when their count does not fit that document.
  void SetNextLineHashes(std::vector<size_t> AHashes) { FNextHashes = std::move(AHashes); }

 signals:
  // After every change of the text was recorded: repaint the gutter, search again, mark the tab modified.
  void Changed();

 private:
  struct Edit {
    int Line = 0;     // first line of the edit
    int OldLast = 0;  // its last line before the edit
    int NewLast = 0;  // and after it
    bool SameCount = false;         // the edit kept the line count
    std::vector<int> Differing;     // then: the lines whose text it changed
  };
  void contentsChange(int AFrom, int ARemoved, int AAdded);
  void changeTracking();
  size_t lineHash(int ALine) const;
  void resync();
  void documentReplaced();

  QPointer<TKxMemo> FMemo;
  bool FSuspended = false;
  bool FLoaded = false;         // the whole text was set since the last change-tracking event
  std::vector<size_t> FHashes;  // one per line of the text as last seen
  std::vector<size_t> FNextHashes;
  QList<Edit> FPending;         // edits since the last change-tracking event
};

}  // namespace qrv
