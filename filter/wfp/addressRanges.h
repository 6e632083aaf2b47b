// Address ranges as first and last address, and the joining of overlapping
// and adjacent ones, so that the WFP form needs the fewest filters for the
// same addresses.
#pragma once

#include <cstdint>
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
