// Smoothed rate of an ever-growing byte counter sampled every 500 ms.
#pragma once

#include <cstdint>

class RateMeter {
 public:
  static constexpr int kSlotCount = 30;  // 15 s of readings

  // Stores the increment since the previous reading (modulo 2^32). The first
  // non-zero reading only becomes the reference.
  void Sample(uint64_t reading);

  // Mean stored increment per reading, truncated to a whole number; 0 when
  // nothing is stored.
  double Average() const;

 private:
  static constexpr uint32_t kEmpty = 0xFFFFFFFFu;

  uint64_t previous = 0;
  // Increments are taken modulo 2^32 and so are never negative; they are kept
  // unsigned, with all bits set marking an empty slot.
  uint32_t slots[kSlotCount] = {kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty,
                                kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty,
                                kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty};
  int16_t next = 0;
};
