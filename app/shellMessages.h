// The main window's private messages and timer ids (the window procedure in
// mainWindow.cpp and the shell's controller handle them). Plain constants, so
// portable code can name them too.
#pragma once

#include "filter/packetFilter.h"  // WM_STATECHANGED, which the filter posts

constexpr unsigned WM_TRAYNOTIFY = kWmUser + 27;  // tray icon callback; wParam icon id, lParam mouse message
// Posted by the listener thread when paid bytes arrive while the usage look sleeps.
constexpr unsigned WM_PAIDTRAFFIC = kWmUser + 30;

constexpr unsigned kTrayIconId = 139;
constexpr unsigned kMinuteTimerId = 10;
constexpr unsigned kMinuteTimerPeriodMs = 60000;
// Runs while the tray icon is not added (the taskbar refused it), until it is.
constexpr unsigned kTrayRetryTimerId = 14;
constexpr unsigned kTrayRetryPeriodMs = 3000;
// Runs while the range files are read: the tip follows the count.
constexpr unsigned kLoadTipTimerId = 15;
constexpr unsigned kLoadTipPeriodMs = 500;
