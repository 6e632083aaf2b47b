#include "meter/rateMeter.h"

void RateMeter::Sample(uint64_t reading) {
  if (previous == 0) {
    previous = reading;
    return;
  }
  // Only the low halves: a carry into the high half must not disturb the increment.
  slots[next] = static_cast<uint32_t>(reading) - static_cast<uint32_t>(previous);
  if (++next >= kSlotCount) next = 0;
  previous = reading;
}

double RateMeter::Average() const {
  // 64 bits: 30 increments of up to 2^32 - 2 each cannot overflow, so the mean
  // stays exact at any rate the counter can show.
  uint64_t sum = 0;
  uint64_t count = 0;
  for (uint32_t slot : slots) {
    if (slot == kEmpty) continue;
    sum += slot;
    ++count;
  }
  if (sum == 0) return 0;
  // A whole number of bytes per tick, as the popup shows it.
  return static_cast<double>(sum / count);  // NOLINT(bugprone-integer-division)
}
