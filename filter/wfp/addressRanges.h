// Address ranges as first and last address, and the joining of overlapping
// and adjacent ones, so that the WFP form needs the fewest filters for the
// same addresses.
#pragma once

#include "platform/ipv6Address.h"

#include <cstdint>
#include <optional>
#include <vector>

// Host byte order, both ends included.
struct AddressRange {
  std::uint32_t first;
  std::uint32_t last;
  bool operator==(const AddressRange&) const = default;
};

// The addresses that (addr AND mask) names; addr and mask in network byte
// order, as the range files give them.
AddressRange RangeOfNet(std::uint32_t addr, std::uint32_t mask);

// Sorted, with overlapping and adjacent ranges joined: the same addresses in
// the fewest ranges.
std::vector<AddressRange> JoinRanges(std::vector<AddressRange> ranges);

// IPv6: network byte order, both ends included.
struct AddressRangeV6 {
  Ipv6Address first;
  Ipv6Address last;
  bool operator==(const AddressRangeV6&) const = default;
};

// The addresses of the first `prefixLength` bits of addr (0 to 128).
AddressRangeV6 RangeOfPrefix(const Ipv6Address& addr, unsigned prefixLength);

std::vector<AddressRangeV6> JoinRanges(std::vector<AddressRangeV6> ranges);

// The prefix length when the range is exactly one prefix; none otherwise.
std::optional<unsigned> PrefixOf(const AddressRangeV6& range);
