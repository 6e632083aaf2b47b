// The tray icon, its context menu and the popup it keeps. It owns no state of
// the program's: the shell's controller gives it the menu's texts and the
// icon to show, and carries out the command a menu returns. User-interface
// thread only.
#pragma once

#include <string>

#include "platform/win32.h"
#include "trayState.h"

class StatPopup;

// Icons 1, 2 and 3 from the program's own resources; kept until the window dies.
void LoadStateIcons(HINSTANCE instance);
HICON StateIcon(TrayIcon icon);
void DestroyStateIcons();

// False when the taskbar did not take the icon (at logon it may not be
// ready yet): the caller tries again with TrayIconReAdd.
bool TrayIconAdd(HWND mainWindow);
void TrayIconRemove();
// Adds the icon again as it is: the taskbar was (re)started and has forgotten
// it, or did not take it before. False as TrayIconAdd.
bool TrayIconReAdd();
void TrayIconShow(TrayIcon icon);
// The icon's tip (code page 1251, cut to what the record holds); empty: none.
void TrayIconTip(const std::string& tip);

// A mouse message at the icon: a move keeps the popup, a left click shows it
// at once, a right click tracks the menu with `menu` on it, a double click
// chooses the history. Returns the command chosen, 0 for none.
unsigned OnTrayMouse(HWND mainWindow, UINT mouseMessage, const TrayMenuTexts& menu);

// Loads "traymenu" the first time, sets texts and checks; returns the submenu.
HMENU SetTrayMenu(const TrayMenuTexts& menu);
void DestroyTrayMenu();

// A balloon from the tray icon (title and text in code page 1251, cut to
// what the record holds); icon NIIF_INFO or NIIF_WARNING.
void TrayBalloon(const char* title, const std::string& text, DWORD icon);

// The open popup; null while there is none (it clears the slot when it closes).
StatPopup* TrayPopup();

// Forgets the tray record, menu and popup slot (a test's fresh start).
void ResetTrayController();
