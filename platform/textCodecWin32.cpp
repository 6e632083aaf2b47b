/*
 * Passes both codec calls to Windows, so the result follows the system's current ANSI code page.
 */
#include "platform/textCodec.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/win32.h"

bool TextIsUnicode(const void* buffer, int size) { return IsTextUnicode(buffer, size, nullptr) != FALSE; }

int WideToAnsi(const void* units, int count, char* out, int capacity) {
  const WCHAR* source = static_cast<const WCHAR*>(units);
  std::vector<WCHAR> aligned;
  // Reading WCHARs from an odd address is undefined, so such input is copied to aligned storage
  // first.
  if (reinterpret_cast<uintptr_t>(units) % alignof(WCHAR) != 0) {
    aligned.resize(static_cast<size_t>(count));
    std::memcpy(aligned.data(), units, static_cast<size_t>(count) * sizeof(WCHAR));
    source = aligned.data();
  }
  return WideCharToMultiByte(CP_ACP, 0, source, count, out, capacity, nullptr, nullptr);
}
