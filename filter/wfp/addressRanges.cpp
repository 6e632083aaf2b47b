#include "filter/wfp/addressRanges.h"

#include <algorithm>

namespace {

std::uint32_t HostOrder(std::uint32_t v) {
  const auto* b = reinterpret_cast<const unsigned char*>(&v);
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}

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
      joined.back().last = std::max(joined.back().last, r.last);
    } else {
      joined.push_back(r);
    }
  }
  return joined;
}
