// The tray icon, its context menu and commands, and the minute ticks of the
// timed opening. User-interface thread only, called from MainWndProc.
#pragma once

#include <string>

#include "platform/win32.h"
#include "trayState.h"

// The shell's state (the settings load fills it at creation).
AppState& ShellState();
// SwitchInternet with the Internet setting; where the filter could not follow,
// the setting (and any timed opening) gives way to what the filter does.
void ApplyInternetSetting(HWND mainWindow);

// Icons 1, 2 and 3 from the program's own resources; kept until the window dies.
void LoadStateIcons(HINSTANCE instance);
HICON StateIcon(TrayIcon icon);
void DestroyStateIcons();

void TrayIconAdd(HWND mainWindow);
void TrayIconRemove();
// The taskbar was (re)started and has forgotten the icon: add it again as it is.
void TrayIconReAdd();

LRESULT OnTrayNotify(HWND mainWindow, WPARAM iconId, LPARAM mouseMessage);
LRESULT OnStateChanged();
LRESULT OnMinuteTimer(HWND mainWindow, WPARAM timerId);

// Loads "traymenu" the first time, sets texts and checks; returns the submenu.
HMENU TrayMenuRefresh();
void DestroyTrayMenu();

// Carries out a menu command (0 and unknown ids do nothing).
void RunTrayCommand(HWND mainWindow, unsigned commandId);

// A balloon from the tray icon (title and text in code page 1251, cut to
// what the record holds); icon NIIF_INFO or NIIF_WARNING.
void TrayBalloon(const char* title, const std::string& text, DWORD icon);

// Forgets the tray record, menu and popup slot (a test's fresh start).
void ResetTrayController();
