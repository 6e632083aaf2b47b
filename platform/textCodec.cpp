// The portable part: the code page 1251 table and the UTF-16 test that both builds share.
#include "platform/textCodec.h"

#include <cstdint>

namespace {

// Code page 1251 bytes 0x80..0xBF; 0x98 is unassigned and kept as U+0098.
constexpr uint16_t kHighHalf[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
};

}  // namespace

bool TextLooksUnicode(const void* buffer, int size) {
  if (!buffer || size < 2 || size % 2 != 0) return false;
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  auto unit = [&](int i) { return static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)); };
  if (unit(0) == 0xFFFE) return false;
  constexpr int kWindow = 512;  // the platform looks no further for these
  const int seen = size < kWindow ? size : kWindow;
  const int units = seen / 2;
  const int last = size / 2 - 1;  // a final U+0000 may end a string
  bool zeroByte = false;
  for (int i = 0; i < units; ++i) {
    const uint16_t u = unit(i);
    if (u == 0x0000 && i == last) break;
    switch (u) {
      case 0x0000:
      case 0x0900:
      case 0x0A00:
      case 0x0D00:
      case 0x2000: return false;  // byte-swapped controls: text in the other order, or no text
      default: break;
    }
    if ((u & 0xFF) == 0 || ((u >> 8) == 0 && 2 * i + 1 != size - 1)) zeroByte = true;
  }
  return unit(0) == 0xFEFF || zeroByte;
}

char16_t Cp1251ToUnicode(unsigned char byte) {
  if (byte < 0x80) return byte;
  if (byte >= 0xC0) return static_cast<char16_t>(0x0410 + (byte - 0xC0));
  return kHighHalf[byte - 0x80];
}

std::string Utf8FromCp1251(std::string_view text) {
  std::string utf8;
  for (const char byte : text) {
    const char16_t c = Cp1251ToUnicode(static_cast<unsigned char>(byte));
    if (c < 0x80) {
      utf8 += static_cast<char>(c);
    } else if (c < 0x800) {
      utf8 += static_cast<char>(0xC0 | (c >> 6));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      utf8 += static_cast<char>(0xE0 | (c >> 12));
      utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return utf8;
}
