#include "library/kxmemochanges.h"

#include <algorithm>
#include <vector>

namespace qrv {

void TKxChangeRecord::Add(int ALine, int ACount, bool AReCalcTail) {
  ACount = std::max(ACount, 0);
  if (AReCalcTail && ACount > 0) {
    for (int &l : FLines)
      if (l > ALine) l += ACount;
  }
  // One pass over the record marks which lines of the range it holds already, so a paste of many lines
  // costs the record's size plus the range, not their product.
  std::vector<bool> present(size_t(ACount) + 1, false);
  for (int l : FLines)
    if (l >= ALine && l <= ALine + ACount) present[size_t(l - ALine)] = true;
  for (int i = 0; i <= ACount; ++i)
    if (!present[size_t(i)]) FLines.append(ALine + i);
}

void TKxChangeRecord::Delete(int ALine, int ACount) {
  ACount = std::max(ACount, 0);
  FLines.removeIf([&](int l) { return l >= ALine && l <= ALine + ACount; });
  if (ACount > 0) {
    for (int &l : FLines)
      if (l > ALine) l -= ACount;
  }
}

void TKxChangeRecord::StepAdded() {
  // The step begins where the last change left the undo count; steps from there on were undone and are
  // gone with it.
  FSteps.erase(FSteps.lower_bound(FUndo), FSteps.end());
  FSteps[FUndo] = Step{FLines, {}, false};
  FStepAdded = true;
}

bool TKxChangeRecord::StepsChanged(int AUndoCount, bool ARedoAvailable, const QList<int> &ABefore) {
  const int oldUndo = FUndo;
  const bool oldRedo = FRedoAvailable;
  FUndo = AUndoCount;
  FRedoAvailable = ARedoAvailable;
  if (FStepAdded) {
    FStepAdded = false;
    return false;
  }
  if (AUndoCount < oldUndo && ARedoAvailable) {
    // Undo: the step that began at the count the undo went back to.
    const auto it = FSteps.find(AUndoCount);
    if (it == FSteps.end()) return false;
    it->second.After = ABefore;
    it->second.HasAfter = true;
    FLines = it->second.Before;
    return true;
  }
  if (AUndoCount > oldUndo) {
    const auto it = FSteps.find(oldUndo);
    if (it == FSteps.end() || !it->second.HasAfter) return false;
    FLines = it->second.After;
    return true;
  }
  // The undone steps are gone: the history was emptied, or typing cut the redo steps off.
  if (AUndoCount < oldUndo || (oldRedo && !ARedoAvailable))
    FSteps.erase(FSteps.lower_bound(AUndoCount), FSteps.end());
  return false;
}

}  // namespace qrv
