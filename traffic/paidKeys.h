// What the paid bytes' breakdown counts by, shared by the listener and the
// usage side: a source network as one number (an IPv4 /24 or an IPv6 /48,
// the family in the top byte) and a local port with its protocol. Portable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/ipv6Address.h"
#include "traffic/heavyHitters.h"

// 256 counters: about 10 KB; each network's count overestimates by at most
// the month's paid total / 256, and any network above that share is kept.
inline constexpr std::size_t kNetworkCounters = 256;
using NetworkSummary = HeavyHitters<std::uint64_t>;

// A local port with its protocol: (6 or 17) << 16 | port; 0 when the
// datagram tells none (another protocol, a later fragment, no header).
inline constexpr std::uint32_t kProtocolTcp = 6, kProtocolUdp = 17;
constexpr std::uint32_t PortKey(std::uint32_t protocol, std::uint32_t port) { return protocol << 16 | port; }

struct PortBytes {
  std::uint32_t port;  // PortKey
  std::uint64_t bytes;
  bool operator==(const PortBytes&) const = default;
};

inline constexpr std::uint64_t kNetworkV4 = 4ull << 56;
inline constexpr std::uint64_t kNetworkV6 = 6ull << 56;

// `source` in network order, as the header holds it.
inline std::uint64_t NetworkKeyV4(const unsigned char* source) {
  return kNetworkV4 | std::uint64_t{source[0]} << 16 | std::uint64_t{source[1]} << 8 | source[2];
}

inline std::uint64_t NetworkKeyV6(const Ipv6Address& source) {
  std::uint64_t key = kNetworkV6;
  for (int i = 0; i < 6; ++i) key |= std::uint64_t{source[static_cast<unsigned>(i)]} << (8 * (5 - i));
  return key;
}

// "192.0.2.0/24", "2001:db8:5::/48"; empty for a number that is no network.
inline std::string NetworkText(std::uint64_t key) {
  char text[48];
  const std::uint64_t family = key & (0xFFull << 56);
  if (family == kNetworkV4 && (key & 0x00FFFFFFFF000000ull) == 0) {
    std::snprintf(text, sizeof text, "%u.%u.%u.0/24", static_cast<unsigned>(key >> 16 & 0xFF),
                  static_cast<unsigned>(key >> 8 & 0xFF), static_cast<unsigned>(key & 0xFF));
    return text;
  }
  if (family == kNetworkV6 && (key & 0x00FF000000000000ull) == 0) {
    unsigned groups[3];
    for (int i = 0; i < 3; ++i) groups[i] = static_cast<unsigned>(key >> (16 * (2 - i)) & 0xFFFF);
    // The trailing zero groups of the prefix fold into the "::" that follows.
    if (groups[2] != 0) std::snprintf(text, sizeof text, "%x:%x:%x::/48", groups[0], groups[1], groups[2]);
    else if (groups[1] != 0) std::snprintf(text, sizeof text, "%x:%x::/48", groups[0], groups[1]);
    else if (groups[0] != 0) std::snprintf(text, sizeof text, "%x::/48", groups[0]);
    else std::snprintf(text, sizeof text, "::/48");
    return text;
  }
  return {};
}
