#include "library/kxmemochanges.h"

#include <algorithm>

namespace qrv {

void TKxChangeRecord::Add(int ALine, int ACount, bool AReCalcTail) {
  ACount = std::max(ACount, 0);
  if (AReCalcTail && ACount > 0) {
    for (int &l : FLines)
      if (l > ALine) l += ACount;
  }
  for (int l = ALine; l <= ALine + ACount; ++l)
    if (!FLines.contains(l)) FLines.append(l);
}

void TKxChangeRecord::Delete(int ALine, int ACount) {
  ACount = std::max(ACount, 0);
  FLines.removeIf([&](int l) { return l >= ALine && l <= ALine + ACount; });
  if (ACount > 0) {
    for (int &l : FLines)
      if (l > ALine) l -= ACount;
  }
}

void TKxChangeRecord::StepAdded(int AUndoSteps) {
  if (AUndoSteps <= 0) return;
  // The steps from here on were undone and are gone with the new one.
  FSteps.resize(size_t(AUndoSteps - 1));
  FSteps.push_back(Step{FLines, {}, false});
  FUndo = AUndoSteps;
  FRedo = 0;
}

bool TKxChangeRecord::StepsChanged(int AUndoSteps, int ARedoSteps, const QList<int> &ABefore) {
  const int oldUndo = FUndo, oldRedo = FRedo;
  FUndo = AUndoSteps;
  FRedo = ARedoSteps;
  if (AUndoSteps == oldUndo && ARedoSteps == oldRedo) return false;
  const int undone = oldUndo - AUndoSteps;
  if (undone > 0 && ARedoSteps - oldRedo == undone && size_t(oldUndo) <= FSteps.size()) {
    // Undo: the newest undone step keeps the record as it was, the oldest gives back its copy.
    Step &newest = FSteps[size_t(oldUndo - 1)];
    newest.After = ABefore;
    newest.HasAfter = true;
    FLines = FSteps[size_t(AUndoSteps)].Before;
    return true;
  }
  const int redone = AUndoSteps - oldUndo;
  if (redone > 0 && oldRedo - ARedoSteps == redone && size_t(AUndoSteps) <= FSteps.size()) {
    const Step &newest = FSteps[size_t(AUndoSteps - 1)];
    if (!newest.HasAfter) return false;
    FLines = newest.After;
    return true;
  }
  // A history that no longer matches the copies (the text was set anew, steps were merged away).
  if (size_t(AUndoSteps) < FSteps.size() && ARedoSteps == 0) FSteps.resize(size_t(AUndoSteps));
  return false;
}

}  // namespace qrv
