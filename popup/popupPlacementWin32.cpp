/*
 * Chooses a monitor for the popup at its present size, then leaves the exact corner to the
 * portable PopupPosition.
 */
#include "popup/popupPlacementWin32.h"

#include "popup/popupPlacement.h"
#include "popup/screenGeometryWin32.h"

POINT PopupOpeningPosition(HWND popup, POINT remembered) {
  RECT window{};
  GetWindowRect(popup, &window);
  const LONG width = window.right - window.left;
  const LONG height = window.bottom - window.top;
  HMONITOR monitor = nullptr;
  if (remembered.x == -1) {
    POINT cursor{};
    GetCursorPos(&cursor);
    monitor = MonitorFromPoint(cursor, MONITOR_DEFAULTTONEAREST);
  } else {
    // The full rectangle decides, not the corner: at x 1900 and 200 wide beside a 1920-pixel
    // screen, 180 pixels lie on the right-hand neighbour, which wins.
    const RECT placed{remembered.x, remembered.y, remembered.x + width, remembered.y + height};
    monitor = MonitorFromRect(&placed, MONITOR_DEFAULTTONEAREST);
  }
  MONITORINFO info{};
  // GetMonitorInfo fails unless the size is set first.
  info.cbSize = sizeof info;
  if (!monitor || !GetMonitorInfoA(monitor, &info)) {
    // The primary screen, whole, rather than no check at all.
    info.rcMonitor = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    info.rcWork = info.rcMonitor;
  }
  const ScreenPoint at =
      PopupPosition(ToScreenPoint(remembered), ToScreenRect(info.rcMonitor), ToScreenRect(info.rcWork), width, height);
  return {at.x, at.y};
}
