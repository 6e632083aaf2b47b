/*
 * Turns IPv4 and IPv6 text into bytes in network order, IPv6 bytes back into text, and relates
 * IPv6 prefixes to the IPv4-mapped block. Each parser writes its result only on success, so
 * refused text leaves the caller's variable as it was. ParseIpv6 hands a dotted tail to
 * ParseDotted, and both mapped-block tests rest on InPrefix.
 */
#include "platform/addressText.h"

#include <cstring>

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool ParseDotted(const char* text, std::uint32_t* address) {
  unsigned char bytes[4];
  const char* p = text;
  for (int i = 0; i < 4; ++i) {
    if (*p < '0' || *p > '9') return false;
    if (*p == '0' && p[1] >= '0' && p[1] <= '9') return false;  // "012": octal to some readers
    unsigned value = 0;
    int digits = 0;
    // A fourth digit is read only to be refused below; the cap keeps value at 9999 or less, so a
    // long run of digits cannot overflow it.
    while (*p >= '0' && *p <= '9' && digits < 4) {
      value = value * 10 + static_cast<unsigned>(*p++ - '0');
      ++digits;
    }
    if (value > 255 || digits > 3) return false;
    bytes[i] = static_cast<unsigned char>(value);
    if (i < 3 && *p++ != '.') return false;
  }
  if (*p) return false;
  std::memcpy(address, bytes, 4);
  return true;
}

bool ParseIpv6(const char* text, Ipv6Address* address) {
  std::uint16_t groups[8] = {};
  int count = 0;
  int gap = -1;  // where "::" stands: the number of groups before it
  const char* p = text;
  if (*p == ':') {
    if (p[1] != ':') return false;  // one colon may not begin the text
    gap = 0;
    p += 2;
  }
  while (*p) {
    const char* start = p;
    unsigned value = 0;
    int digits = 0;
    for (int v; digits < 5 && (v = HexValue(*p)) >= 0; ++p, ++digits) value = value * 16 + static_cast<unsigned>(v);
    if (digits == 0) return false;
    if (*p == '.') {
      // The last 32 bits as an IPv4 address: the rest of the text.
      std::uint32_t v4;
      if (count > 6 || !ParseDotted(start, &v4)) return false;
      unsigned char b[4];
      std::memcpy(b, &v4, 4);
      groups[count++] = static_cast<std::uint16_t>(b[0] << 8 | b[1]);
      groups[count++] = static_cast<std::uint16_t>(b[2] << 8 | b[3]);
      break;
    }
    // A ninth group is refused before it could be written past the array.
    if (digits > 4 || count == 8) return false;
    groups[count++] = static_cast<std::uint16_t>(value);
    if (*p == '\0') break;
    if (*p++ != ':') return false;
    if (*p == ':') {
      if (gap >= 0) return false;  // "::" once only
      gap = count;
      ++p;
    } else if (*p == '\0') {
      return false;  // one colon may not end the text
    }
  }
  // "::" stands for one zero group at least.
  if (gap < 0 ? count != 8 : count > 7) return false;
  Ipv6Address bytes{};
  // Groups after the gap move to the end, and the bytes between stay zero. For fe80::1, count is 2
  // and gap 1, so tail is 1 and the last group lands at 8 - 1 + 0 = 7.
  int tail = gap < 0 ? 0 : count - gap;
  for (int i = 0; i < count; ++i) {
    int at = (gap >= 0 && i >= gap) ? 8 - tail + (i - gap) : i;
    bytes[2 * at] = static_cast<std::uint8_t>(groups[i] >> 8);
    bytes[2 * at + 1] = static_cast<std::uint8_t>(groups[i]);
  }
  *address = bytes;
  return true;
}

std::string Ipv6Text(const Ipv6Address& address) {
  unsigned groups[8];
  for (int i = 0; i < 8; ++i) groups[i] = unsigned{address[2 * i]} << 8 | address[2 * i + 1];
  int bestStart = -1, bestLength = 1;  // a run of one zero group stays as "0"
  for (int i = 0; i < 8;) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && groups[j] == 0) ++j;
    // Strictly longer, so the first of equal runs wins.
    if (j - i > bestLength) {
      bestStart = i;
      bestLength = j - i;
    }
    i = j;
  }
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (int i = 0; i < 8; ++i) {
    if (i == bestStart) {
      text += "::";
      i += bestLength - 1;
      continue;
    }
    if (!text.empty() && text.back() != ':') text += ':';
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      unsigned digit = (groups[i] >> shift) & 0xF;
      // The last digit is written even when zero, so a zero group gives "0".
      if (digit || started || shift == 0) {
        text += kDigits[digit];
        started = true;
      }
    }
  }
  return text;
}

namespace {

// ::ffff:0:0, the first 96 bits of every IPv4-mapped address.
constexpr Ipv6Address kMappedBlock = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0, 0, 0, 0};

}  // namespace

bool MappedIpv4(const Ipv6Address& address, std::uint32_t* v4) {
  if (!InPrefix(address, kMappedBlock, 96)) return false;
  std::memcpy(v4, &address[12], 4);
  return true;
}

bool HoldsMappedBlock(const Ipv6Address& address, unsigned prefixLength) {
  // The prefix holds the block when it agrees with the block's leading bits: ::/80 does, ::/88
  // already differs at the first 0xff byte.
  return prefixLength < 96 && InPrefix(address, kMappedBlock, prefixLength);
}

bool ParsePrefixLength(const char* text, unsigned max, unsigned* length) {
  if (!text || *text < '0' || *text > '9') return false;
  if (text[0] == '0' && text[1] != '\0') return false;
  unsigned value = 0;
  int digits = 0;
  for (const char* p = text; *p; ++p, ++digits) {
    // At most three digits, so value stays below 1000 and cannot wrap before the comparison with
    // max.
    if (*p < '0' || *p > '9' || digits == 3) return false;
    value = value * 10 + static_cast<unsigned>(*p - '0');
  }
  if (value > max) return false;
  *length = value;
  return true;
}
