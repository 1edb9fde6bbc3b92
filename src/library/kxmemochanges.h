#pragma once
// The record of changed lines of an editor: 0-based line numbers, kept in the order they were recorded,
// without duplicates. The editor's undo steps carry a copy of the record as it stood when each step
// began, so that undoing a step gives the record back as it was before it, and redoing it gives back the
// record as it was after it. No document, no widget: the editor reports its undo steps.
#include <QList>
#include <vector>

namespace qrv {

class TKxChangeRecord {
 public:
  const QList<int> &Lines() const { return FLines; }
  bool Contains(int ALine) const { return FLines.contains(ALine); }
  bool IsEmpty() const { return FLines.isEmpty(); }

  // With AReCalcTail every recorded line after ALine moves down by ACount; then each of the lines ALine to
  // ALine + ACount (ACount + 1 lines) that is not recorded yet is appended. A negative count counts as 0.
  void Add(int ALine, int ACount, bool AReCalcTail);
  // Each of the lines ALine to ALine + ACount is dropped; then every recorded line after ALine moves up by
  // ACount. A negative count counts as 0.
  void Delete(int ALine, int ACount);
  void Clear() { FLines.clear(); }
  void Assign(const QList<int> &ALines) { FLines = ALines; }

  // Undo history, reported by the editor with its counts of undo and redo steps.
  // A new undo step began; AUndoSteps counts it. The record as it stands now goes with it.
  void StepAdded(int AUndoSteps);
  // The undo and redo counts after a change of the text; ABefore is the record as it stood before the
  // change was recorded. An undo gives back the record kept with the undone step (and keeps ABefore for a
  // redo); a redo gives back the record kept when that step was undone. Anything else (a text set anew,
  // an emptied history) keeps the record and drops the copies of steps that are gone. True when the
  // record was replaced.
  bool StepsChanged(int AUndoSteps, int ARedoSteps, const QList<int> &ABefore);
  int KnownSteps() const { return int(FSteps.size()); }

 private:
  struct Step {
    QList<int> Before;
    QList<int> After;
    bool HasAfter = false;
  };
  QList<int> FLines;
  std::vector<Step> FSteps;  // FSteps[i] goes with undo step i (0 the oldest)
  int FUndo = 0;
  int FRedo = 0;
};

}  // namespace qrv
