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

bool TextIsUnicode(const void* buffer, int size) { return TextLooksUnicode(buffer, size); }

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
