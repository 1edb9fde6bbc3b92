/*
 * Converts between the window's frame and the stored settings: StoreInto saves, PlacementFrom
 * restores, and ShownTreeWidth gives a reshown panel its width.
 */
#include "core/windowstate.h"

namespace qrv {

float ShownTreeWidth(float remembered) { return remembered < kTreeHiddenBelow ? kDefaultTreeWidth : remembered; }

void TWindowState::StoreInto(AppSettings &s) const {
  s.boundsRect = EncodeBoundsRect(maximized || fullScreen ? normalGeometry : geometry);
  s.isMaximized = maximized || zenMode;
  float tw = treePanelWidth;
  // For example, in zen mode with the panel at 0 and treeWidth 250, 250 is stored.
  if (zenMode && tw < kTreeHiddenBelow && treeWidth >= kTreeHiddenBelow) tw = treeWidth;
  s.treeWidth = int(tw);
}

TWindowPlacement PlacementFrom(const AppSettings &s) {
  TWindowPlacement p;
  if (s.isMaximized) {
    p.maximized = true;
    return p;
  }
  const QRect r = DecodeBoundsRect(s.boundsRect);
  if (r.width() > 0 && r.height() > 0) p.bounds = r;
  return p;
}

}  // namespace qrv
