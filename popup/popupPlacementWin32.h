// The popup's opening place on the system's monitors.
#pragma once
#include "platform/win32.h"

// Where the popup window (already sized) opens: see PopupPosition. A
// remembered place is kept on the monitor that holds most of it, else the
// nearest; the default goes to the monitor under the cursor, else the nearest.
POINT PopupOpeningPosition(HWND popup, POINT remembered);
