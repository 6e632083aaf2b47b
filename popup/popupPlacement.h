// Where a new popup opens. Portable; popupPlacementWin32.h asks the system for
// the monitor and its work area.
#pragma once
#include <cstdint>

#include "popup/screenGeometry.h"

// Gap between the default popup and the work area's edges.
constexpr int32_t kPopupEdgeGap = 5;

// The corner of the last popup, if one is remembered (x = -1 means none), or
// else the default: the corner of the work area next to the taskbar, which
// shows as the edge where the work area stops short of the monitor (bottom
// right when there is none). Either way the popup lies whole inside the work
// area, so a remembered place on a monitor that is gone, or moved off every
// screen, cannot lose it; one larger than the area keeps its top-left edge in.
ScreenPoint PopupPosition(ScreenPoint remembered, ScreenRect monitor, ScreenRect workArea, int32_t width,
                          int32_t height);
