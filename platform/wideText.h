// The program's texts are code page 1251 bytes; the window functions get them
// as UTF-16, converted with that code page by name, never the ANSI one, so
// they read the same on every system.
#pragma once

#include <string>
#include <string_view>

#include "platform/win32.h"

inline constexpr UINT kTextCodePage = 1251;

inline std::wstring WideFromCp1251(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int needed = MultiByteToWideChar(kTextCodePage, 0, text.data(), size, nullptr, 0);
  if (needed <= 0) return {};
  std::wstring wide(static_cast<size_t>(needed), L'\0');
  MultiByteToWideChar(kTextCodePage, 0, text.data(), size, wide.data(), needed);
  return wide;
}
