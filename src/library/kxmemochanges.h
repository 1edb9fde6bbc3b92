#pragma once
// The record of changed lines of an editor: 0-based line numbers, kept in the order they were recorded,
// without duplicates. The editor's undo steps carry a copy of the record as it stood when each step
// began, so that undoing a step gives the record back as it was before it, and redoing it gives back the
// record as it was after it. No document, no widget: the editor reports its undo steps.
#include <QList>
#include <map>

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

  // Undo history, reported by the editor with the document's count of undo commands (an undo step may
  // hold several commands; typing merges into one) and whether a redo is possible.
  // A new undo step began; the record as it stands now goes with it.
  void StepAdded();
  // After every change of the text; ABefore is the record as it stood before the change was recorded. An
  // undo gives back the record kept with the undone step (and keeps ABefore for a redo); a redo gives back
  // the record kept when that step was undone. Anything else (a new step, a text set anew, an emptied
  // history) keeps the record. True when the record was replaced.
  bool StepsChanged(int AUndoCount, bool ARedoAvailable, const QList<int> &ABefore);
  int KnownSteps() const { return int(FSteps.size()); }

 private:
  struct Step {
    QList<int> Before;
    QList<int> After;
    bool HasAfter = false;
  };
  QList<int> FLines;
  std::map<int, Step> FSteps;  // by the undo count at which the step began
  int FUndo = 0;
  bool FRedoAvailable = false;
  bool FStepAdded = false;
};

}  // namespace qrv
