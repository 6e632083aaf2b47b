// Latching push buttons in a window's caption bar, left of the system's own
// caption buttons. A completed click flips a button's state and sends
// WM_CAPTIONBUTTON to the window: wParam the new
// state, lParam the release point in screen coordinates. The window is
// subclassed once, on its first button; the data is freed on WM_NCDESTROY.
#pragma once
#include "platform/win32.h"

// Sent to the window on a completed click; wParam the new state, lParam the point.
constexpr unsigned WM_CAPTIONBUTTON = WM_USER + 190;

constexpr int kMaxCaptionButtons = 8;
constexpr wchar_t kCaptionButtonsProp[] = L"CustomCaptionSubclassPtr";

// Appends a button (button 0 is the rightmost). The bitmap may be null and is
// not owned. Returns FALSE and changes nothing when the window already has
// kMaxCaptionButtons buttons or the per-window block cannot be allocated.
BOOL InstallCaptionButton(HWND window, int id, int extraWidth, HBITMAP bitmap);

// Rectangle of button `index` in screen coordinates (not grown for hit
// testing); an empty rectangle when the window has no such button.
RECT CaptionButtonScreenRect(HWND window, int index);
