// The DPI a window is drawn at, and windows made aware of each monitor's DPI.
// The functions for that came with Windows 10 and are bound at run time,
// with a path for their absence: XP would not load a program that imports
// one. Without them a window has the system's DPI, which the manifest asks
// the program to draw at. User-interface thread only.
#pragma once

#include "platform/win32.h"

inline constexpr unsigned kDefaultDpi = 96;

unsigned SystemDpi();
// The DPI of the window's monitor where windows can have their own; else the system's.
unsigned WindowDpi(HWND window);
inline int ScaleForDpi(int pixelsAt96, unsigned dpi) {
  return MulDiv(pixelsAt96, static_cast<int>(dpi), static_cast<int>(kDefaultDpi));
}

// While it lives, the windows this thread makes follow their monitor's DPI
// (per-monitor awareness, version 2 where there is one), so one moved to a
// monitor of another DPI is told (WM_DPICHANGED) and draws itself anew
// instead of being stretched. Nothing where the system cannot.
class PerMonitorDpiScope {
 public:
  PerMonitorDpiScope();
  ~PerMonitorDpiScope();
  PerMonitorDpiScope(const PerMonitorDpiScope&) = delete;
  PerMonitorDpiScope& operator=(const PerMonitorDpiScope&) = delete;

 private:
  DPI_AWARENESS_CONTEXT previous = nullptr;
};

// In WM_NCCREATE: the first per-monitor version leaves a window's frame and
// caption at the DPI it was made at unless asked; the second scales them itself.
void ScaleFrameWithDpi(HWND window);

// The system's message font, for `dpi`.
LOGFONTW MessageFontForDpi(unsigned dpi);
