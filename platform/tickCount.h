// A 64-bit count of milliseconds since the system started, for systems whose
// kernel has only the 32-bit GetTickCount (Windows XP).
#pragma once

#include <cstdint>

// The 64-bit count that follows `last` when the 32-bit counter reads `now`.
// The counter goes down only when it wraps (every 2^32 ms, 49.7 days), so a
// reading below the low half of `last` begins the next round. Right as long
// as the readings are less than 49.7 days apart; the runtime reads the count
// at the start and the end of each timed wait, and a wait is shorter.
constexpr uint64_t ExtendTickCount(uint64_t last, uint32_t now) {
  const uint64_t sameRound = (last & ~uint64_t{0xFFFFFFFF}) | now;
  return now < static_cast<uint32_t>(last) ? sameRound + (uint64_t{1} << 32) : sameRound;
}
