// Private window messages and timer ids shared between the shell, the packet
// filter and the popup. Plain constants, so portable code can name them too.
#pragma once

constexpr unsigned kWmUser = 0x0400;
constexpr unsigned WM_TRAYNOTIFY = kWmUser + 27;     // tray icon callback; wParam icon id, lParam mouse message
constexpr unsigned WM_STATECHANGED = kWmUser + 28;   // filter binding or Internet state changed
constexpr unsigned WM_TRAFFICUNCOUNTED = kWmUser + 29; // no receive-all socket: traffic cannot be counted
constexpr unsigned WM_CAPTIONBUTTON = kWmUser + 190; // caption button clicked; wParam new state, lParam screen point

constexpr unsigned kTrayIconId = 139;
constexpr unsigned kMinuteTimerId = 10;
constexpr unsigned kMinuteTimerPeriodMs = 60000;
