// Helpers shared by the popup's Wine tests.
#pragma once
#include <string>

#include "platform/win32.h"

// Texts are read as UTF-16, what the window draws whatever the ANSI code
// page, and given back in code page 1251 bytes ("?" for what it lacks).
inline std::string Cp1251Text(const wchar_t* text) {
  char bytes[256] = {};
  WideCharToMultiByte(1251, 0, text, -1, bytes, sizeof bytes - 1, nullptr, nullptr);
  return bytes;
}

inline std::string ItemText(HWND dialog, int id) {
  wchar_t text[128] = {};
  GetDlgItemTextW(dialog, id, text, 128);
  return Cp1251Text(text);
}

inline std::string WindowText(HWND window) {
  wchar_t text[128] = {};
  GetWindowTextW(window, text, 128);
  return Cp1251Text(text);
}

inline BOOL CALLBACK CountWindow(HWND, LPARAM count) {
  ++*reinterpret_cast<int*>(count);
  return TRUE;
}

inline int ThreadWindowCount() {
  int count = 0;
  EnumThreadWindows(GetCurrentThreadId(), CountWindow, reinterpret_cast<LPARAM>(&count));
  return count;
}
