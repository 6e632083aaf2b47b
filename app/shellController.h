// The program's state and the one place that acts on it. The tray menu, the
// minute tick and the usage looks each return what they decided; this
// controller changes the state and carries the decision out (the filter's
// switch, timers, balloons, the close). The main window's procedure calls it;
// it calls none of its callers. User-interface thread only.
#pragma once

#include "filter/packetFilter.h"
#include "platform/win32.h"
#include "trayState.h"

// The program's state (the settings load fills it at creation).
AppState& ShellState();

// WM_CREATE: the tray icon (tried again every few seconds while the taskbar
// does not take it), the settings, the usage, the filter's set-up, the
// Internet setting, the permit past the firewall, the counts' check and the
// minute timer, in that order.
void StartShell(HWND mainWindow);
// WM_DESTROY: the icon goes and the timers stop.
void StopShell(HWND mainWindow);
// The settings and the month's traffic, at every close and end of session.
void SaveShell();

LRESULT OnShellTimer(HWND mainWindow, WPARAM timerId);
LRESULT OnShellTrayNotify(HWND mainWindow, LPARAM mouseMessage);
// WM_STATECHANGED: the icon shows what the filter does.
LRESULT OnShellStateChanged();
// "TaskbarCreated": the taskbar (re)started and has forgotten the icon.
LRESULT OnShellTaskbarCreated(HWND mainWindow);
// WM_FILTERSERVICE: news of the filter's service (wParam a ServiceNews).
LRESULT OnShellFilterService(HWND mainWindow, WPARAM news);

// WM_RANGESLOADED: a read of the range files ended. At the start a bad file
// ends the program (the window goes; RunLumvex reports it once the filter is
// removed); on a reload it is reported and what runs stays. What waited for
// the filter follows once no read runs.
LRESULT OnShellRangesLoaded(HWND mainWindow);
// The bad range file the start found, for the end; null when none.
const RangesLoaded* BadRangeFileAtStart();

// Carries out a menu command (0 and unknown ids do nothing).
void RunTrayCommand(HWND mainWindow, unsigned commandId);
// The menu set for the state as it is now; returns the submenu.
HMENU TrayMenuRefresh();
