/*
 * Turns nets and prefixes into first and last addresses, and merges ranges in one pass after
 * sorting them by first address. IPv6 addresses stay byte arrays, most significant byte first, so
 * finding a successor needs a carry between bytes. PrefixOf goes back from a range to a prefix
 * length.
 */
#include "filter/wfp/addressRanges.h"

#include <algorithm>

namespace {

// Reads the bytes in memory order, so the result does not depend on the host's own byte order.
std::uint32_t HostOrder(std::uint32_t v) {
  const auto* b = reinterpret_cast<const unsigned char*>(&v);
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}

bool IsAllOnes(const Ipv6Address& a) {
  for (std::uint8_t b : a)
    if (b != 0xFF) return false;
  return true;
}

// The carry moves left only while a byte wraps to 0: a final 00 ff becomes 01 00. All ones would
// wrap to zero, so JoinRanges tests IsAllOnes first.
Ipv6Address Next(Ipv6Address a) {
  for (int i = 15; i >= 0 && ++a[i] == 0; --i) {
  }
  return a;
}

bool Bit(const Ipv6Address& a, unsigned bit) { return (a[bit / 8] >> (7 - bit % 8)) & 1; }

}  // namespace

AddressRange RangeOfNet(std::uint32_t addr, std::uint32_t mask) {
  std::uint32_t a = HostOrder(addr), m = HostOrder(mask);
  return {a & m, (a & m) | ~m};
}

std::vector<AddressRange> JoinRanges(std::vector<AddressRange> ranges) {
  std::sort(ranges.begin(), ranges.end(),
            [](const AddressRange& x, const AddressRange& y) { return x.first < y.first; });
  std::vector<AddressRange> joined;
  for (const AddressRange& r : ranges) {
    // Adjacent when the next one starts right after; the last address has no successor.
    if (!joined.empty() && (joined.back().last == 0xFFFFFFFFu || r.first <= joined.back().last + 1)) {
      // The maximum matters when r lies inside the previous range: 1-10 followed by 2-5 must stay
      // 1-10.
      joined.back().last = std::max(joined.back().last, r.last);
    } else {
      joined.push_back(r);
    }
  }
  return joined;
}

AddressRangeV6 RangeOfPrefix(const Ipv6Address& addr, unsigned prefixLength) {
  AddressRangeV6 r{addr, addr};
  // Length 128 skips the loop and leaves a single address.
  for (unsigned bit = prefixLength; bit < 128; ++bit) {
    auto mask = static_cast<std::uint8_t>(0x80u >> (bit % 8));
    r.first[bit / 8] &= static_cast<std::uint8_t>(~mask);
    r.last[bit / 8] |= mask;
  }
  return r;
}

std::vector<AddressRangeV6> JoinRanges(std::vector<AddressRangeV6> ranges) {
  std::sort(ranges.begin(), ranges.end(),
            [](const AddressRangeV6& x, const AddressRangeV6& y) { return x.first < y.first; });
  std::vector<AddressRangeV6> joined;
  for (const AddressRangeV6& r : ranges) {
    if (!joined.empty() && (IsAllOnes(joined.back().last) || r.first <= Next(joined.back().last))) {
      joined.back().last = std::max(joined.back().last, r.last);
    } else {
      joined.push_back(r);
    }
  }
  return joined;
}

std::optional<unsigned> PrefixOf(const AddressRangeV6& range) {
  unsigned length = 0;
  while (length < 128 && Bit(range.first, length) == Bit(range.last, length)) ++length;
  // ::4 to ::7 yields 126, but ::5 to ::7 fails on the last bit of first.
  for (unsigned bit = length; bit < 128; ++bit)
    if (Bit(range.first, bit) || !Bit(range.last, bit)) return std::nullopt;
  return length;
}
