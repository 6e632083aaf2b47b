// Received bytes, paid and free: a day's in the history, the session
// counters' as the listener left them. Portable.
#pragma once

#include <cstdint>

struct DayBytes {
  std::uint64_t paid = 0;
  std::uint64_t free = 0;
  bool operator==(const DayBytes&) const = default;
};
