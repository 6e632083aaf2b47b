// Texts are written readable, in UTF-8, and the compiler turns them into the
// code page 1251 bytes the program shows (platform/wideText.h): the bytes
// cannot drift from what a reader of the source sees, and a character the code
// page lacks stops the build instead of reaching a user as "?".
// Why: docs/decisions/code-page-table.md
#pragma once

#include <cstddef>
#include <utility>

namespace texts {

// The code page 1251 byte for a character, or -1 where the encoder has none:
// ASCII, the Russian alphabet with Ё and ё, and the punctuation a Russian text
// uses (« » – — … № and the no-break space).
constexpr int Cp1251Byte(char32_t c) {
  if (c < 0x80) return static_cast<int>(c);
  if (c >= 0x0410 && c <= 0x044F) return static_cast<int>(0xC0 + (c - 0x0410));
  switch (c) {
    case 0x0401: return 0xA8;  // Ё
    case 0x0451: return 0xB8;  // ё
    case 0x00A0: return 0xA0;
    case 0x00AB: return 0xAB;  // «
    case 0x00BB: return 0xBB;  // »
    case 0x2013: return 0x96;
    case 0x2014: return 0x97;
    case 0x2026: return 0x85;
    case 0x2116: return 0xB9;  // №
    default: return -1;
  }
}

// Encodes `size` units of UTF-8 into `out`, which has room for `size` bytes
// (never more are needed), and returns the bytes written, or -1 when the text
// is not well-formed UTF-8 (overlong forms, surrogates and cut sequences
// included) or holds a character without a byte.
constexpr int EncodeCp1251(const char8_t* text, size_t size, char* out) {
  int written = 0;
  for (size_t i = 0; i < size;) {
    const unsigned lead = text[i];
    int extra = 0;
    char32_t c = lead;
    if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
      c = lead & 0x07;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
      c = lead & 0x0F;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
      c = lead & 0x1F;
    } else if (lead >= 0x80) {
      return -1;
    }
    if (size - i <= static_cast<size_t>(extra)) return -1;
    for (int k = 1; k <= extra; ++k) {
      const unsigned unit = text[i + k];
      if ((unit & 0xC0) != 0x80) return -1;
      c = (c << 6) | (unit & 0x3F);
    }
    if ((extra == 2 && c < 0x800) || (extra == 3 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF)) {
      return -1;
    }
    const int byte = Cp1251Byte(c);
    if (byte < 0) return -1;
    out[written] = static_cast<char>(byte);
    ++written;
    i += static_cast<size_t>(extra) + 1;
  }
  return written;
}

// A u8"..." literal as a template argument, encoded as it is made.
template <size_t N>
struct Cp1251Literal {
  char bytes[N] = {};
  int size;  // -1: not a text EncodeCp1251 takes
  consteval Cp1251Literal(const char8_t (&text)[N]) : size(EncodeCp1251(text, N - 1, bytes)) {}
};

// The bytes as a plain array, which the compiler treats like a string
// literal's (it knows the length of a std::string made from it, for one;
// from a class member it would not); equal texts share one.
template <char... bytes>
inline constexpr char kCp1251Array[] = {bytes..., '\0'};

template <Cp1251Literal text, size_t... i>
consteval const auto& Cp1251Array(std::index_sequence<i...>) {
  static_assert(text.size >= 0, "a text must be UTF-8 made of characters that Cp1251Byte knows");
  return kCp1251Array<text.bytes[i]...>;
}

// The text's code page 1251 bytes, zero-terminated, as a char array: what the
// texts were before they were written readable, so every use stays as it was.
template <Cp1251Literal text>
inline constexpr const auto& kCp1251 = Cp1251Array<text>(std::make_index_sequence<(text.size < 0 ? 0 : text.size)>{});

}  // namespace texts
