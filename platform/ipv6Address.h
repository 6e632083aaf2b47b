// An IPv6 address and prefix, shared by the range files, the filter and the
// traffic count. Bytes in network order, as the platform's in6_addr holds them.
#pragma once

#include <array>
#include <cstdint>

using Ipv6Address = std::array<std::uint8_t, 16>;

// The first `prefixLength` bits (0 to 128) of `address` equal those of `net`.
constexpr bool InPrefix(const Ipv6Address& address, const Ipv6Address& net, unsigned prefixLength) {
  unsigned byte = 0;
  for (; prefixLength >= 8; prefixLength -= 8, ++byte) {
    if (address[byte] != net[byte]) return false;
  }
  if (prefixLength == 0) return true;
  const std::uint8_t mask = static_cast<std::uint8_t>(0xFF00u >> prefixLength);
  return ((address[byte] ^ net[byte]) & mask) == 0;
}
