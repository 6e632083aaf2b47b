// Native stand-ins that take the ANSI code page to be 1251.
#include "platform/textCodec.h"

#include <cstdint>

namespace {

uint16_t UnitAt(const unsigned char* bytes, int i) {
  return static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
}

// The inverse of the shared table; a linear search is plenty for range files.
char ToCp1251(uint16_t u) {
  if (u < 0x80) return static_cast<char>(u);
  if (u >= 0x0410 && u <= 0x044F) return static_cast<char>(0xC0 + (u - 0x0410));
  for (int b = 0x80; b < 0xC0; ++b)
    if (Cp1251ToUnicode(static_cast<unsigned char>(b)) == u) return static_cast<char>(b);
  return '?';
}

}  // namespace

// A byte-order mark decides; otherwise text whose code units mostly carry a
// zero high byte (Latin text) is taken as UTF-16. Odd sizes never are.
bool TextIsUnicode(const void* buffer, int size) {
  if (!buffer || size < 2 || size % 2 != 0) return false;
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  const uint16_t first = UnitAt(bytes, 0);
  if (first == 0xFEFF) return true;
  if (first == 0xFFFE) return false;
  const int units = size / 2;
  int latin = 0;
  for (int i = 0; i < units; ++i) {
    const uint16_t u = UnitAt(bytes, i);
    if (u == 0) return false;  // UTF-16 text holds no NUL characters
    if (u < 0x100) ++latin;
  }
  return latin * 2 > units;
}

int WideToAnsi(const void* units, int count, char* out, int capacity) {
  if (count < 0) return 0;
  const auto* bytes = static_cast<const unsigned char*>(units);
  int written = 0;
  for (int i = 0; i < count; ++i) {
    const uint16_t u = UnitAt(bytes, i);
    if (capacity != 0) {
      if (written >= capacity) return 0;
      out[written] = ToCp1251(u);
    }
    ++written;
  }
  return written;
}
