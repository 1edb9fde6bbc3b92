#pragma once
// What the main window keeps of its frame between runs: its bounds, whether it was maximised, and the
// width of the tree panel. Pure values and rules: no widgets; the window reads its frame into a
// TWindowState when it saves the settings and places itself by a TWindowPlacement when it starts.
#include <QRect>

#include "core/settings.h"

namespace qrv {

// The tree panel is hidden below this width; zen mode and the splitter handle remember only a wider one.
constexpr float kTreeHiddenBelow = 10;
// The width the tree panel takes when it is shown again without a usable remembered width.
constexpr float kDefaultTreeWidth = 300;

// The width a hidden tree panel gets back when shown: the remembered width, or 300 when it is below 10.
float ShownTreeWidth(float remembered);

struct TWindowState {
  QRect geometry;            // the window's bounds now
  QRect normalGeometry;      // its bounds when neither maximised nor full screen
  bool maximized = false;
  bool fullScreen = false;
  bool zenMode = false;
  float treePanelWidth = kDefaultTreeWidth;  // below 1: hidden
  float treeWidth = 0;                       // FTreeWidth: the width zen mode or the handle hid

  // Writes BoundsRect, IsMaximized and TreeWidth. A maximised or full-screen window stores its normal
  // bounds; zen mode is left for a maximised window, so a window closed in zen mode starts maximised; the
  // width of a tree that zen mode hid is the width it had before.
  void StoreInto(AppSettings &s) const;
};

// How a starting window places itself: maximised, or at bounds; a null bounds keeps the default place.
struct TWindowPlacement {
  bool maximized = false;
  QRect bounds;
};
TWindowPlacement PlacementFrom(const AppSettings &s);

}  // namespace qrv
