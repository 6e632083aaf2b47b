#include "meter/rateMeter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>

namespace {

RateMeter Fed(std::initializer_list<uint64_t> readings) {
  RateMeter meter;
  for (uint64_t r : readings) meter.Sample(r);
  return meter;
}

TEST(RateMeter, AveragesStoredIncrements) {
  struct Case {
    const char* what;
    std::initializer_list<uint64_t> readings;
    double average;
  };
  const Case cases[] = {
      {"empty", {}, 0},
      {"first non-zero reading only sets the reference", {5000}, 0},
      {"second reading stores the first increment", {5000, 7000}, 2000},
      {"zero readings leave the meter untouched", {0, 0, 0, 100, 400}, 300},
      {"zero increments count in the mean", {100, 3100, 3100, 3100}, 1000},
      {"mean is truncated", {10, 11, 13}, 1},
      {"low 32 bits wrap between readings", {(uint64_t{1} << 32) - 256, (uint64_t{1} << 32) + 256}, 512},
      {"all-ones increment reads as an empty slot", {1, uint64_t{1} << 32, (uint64_t{1} << 32) + 6}, 6},
      {"only zero increments", {7, 7, 7}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Fed(c.readings).Average(), c.average) << c.what;
  }
}

TEST(RateMeter, ThirtyFirstIncrementOverwritesTheOldest) {
  RateMeter meter;
  // Starts at 1 because a reading of 0 would be ignored and the next one would become the
  // reference instead.
  uint64_t counter = 1;
  meter.Sample(counter);
  counter += 3000;  // the first increment, overwritten below
  meter.Sample(counter);
  // Fills the other 29 slots: the sum is 3000 + 870 = 3870, so the mean is exactly 129.
  for (int i = 0; i < 29; ++i) meter.Sample(counter += 30);
  EXPECT_EQ(meter.Average(), (3000 + 29 * 30) / 30);
  meter.Sample(counter += 30);  // slot 0 again
  EXPECT_EQ(meter.Average(), 30);
}

// A 32-bit sum would overflow past 2^31 in 15 s and slots above 2^31 would
// read as negative; the mean must stay exact up to the largest increment.
TEST(RateMeter, StaysExactAtHighRates) {
  // The last step is one below all ones, which reads as an empty slot, so it is the largest
  // increment that counts.
  const uint64_t steps[] = {100'000'000, 3'000'000'000, 0xFFFFFFFEu};
  for (uint64_t step : steps) {
    RateMeter meter;
    uint64_t counter = 1;
    meter.Sample(counter);
    for (int i = 0; i < 30; ++i) meter.Sample(counter += step);
    EXPECT_EQ(meter.Average(), static_cast<double>(step)) << step;
  }
}

}  // namespace
