#include "popup/popupPlacement.h"

#include <algorithm>

namespace {

int32_t Inside(int32_t value, int32_t low, int32_t high) { return std::max(low, std::min(value, high)); }

}  // namespace

ScreenPoint PopupPosition(ScreenPoint remembered, ScreenRect monitor, ScreenRect workArea, int32_t width,
                          int32_t height) {
  ScreenPoint at = remembered;
  if (remembered.x == -1) {
    // A taskbar at the left or top takes that side of the monitor; the tray sits at its far end.
    const bool atLeft = workArea.left > monitor.left && workArea.right >= monitor.right;
    const bool atTop = workArea.top > monitor.top && workArea.bottom >= monitor.bottom;
    at.x = atLeft ? workArea.left + kPopupEdgeGap : workArea.right - width - kPopupEdgeGap;
    at.y = atTop ? workArea.top + kPopupEdgeGap : workArea.bottom - height - kPopupEdgeGap;
  }
  return {Inside(at.x, workArea.left, workArea.right - width), Inside(at.y, workArea.top, workArea.bottom - height)};
}
