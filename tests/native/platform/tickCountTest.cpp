// The 64-bit count that stands in for GetTickCount64 on Windows XP: it goes
// on across the 32-bit counter's wrap, so a timed wait that spans the wrap
// still ends when it should.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/tickCount.h"

namespace {

constexpr uint64_t kRound = uint64_t{1} << 32;

TEST(ExtendTickCount, FollowsTheCounterAcrossItsWrap) {
  struct Case {
    uint64_t last;
    uint32_t now;
    uint64_t expected;
  };
  const Case cases[] = {
      {0, 0, 0},  // the first reading
      {0, 1234, 1234},
      {1234, 1234, 1234},                         // the same tick
      {0xFFFFFFF0u, 0xFFFFFFFFu, 0xFFFFFFFFu},    // the last tick of the first round
      {0xFFFFFFF0u, 0x10, kRound + 0x10},         // wrapped
      {kRound + 0x10, 0x20, kRound + 0x20},       // and on in the second round
      {3 * kRound + 0xFFFFFFFFu, 0, 4 * kRound},  // a later wrap
      {5 * kRound + 0x80000000u, 0x7FFFFFFFu, 6 * kRound + 0x7FFFFFFFu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.last << " " << c.now);
    EXPECT_EQ(ExtendTickCount(c.last, c.now), c.expected);
  }
}

// The runtime's timed wait: the end is the start plus the time-out, and the
// wait goes on for the end less the count after each wake-up.
TEST(ExtendTickCount, AWaitAcrossTheWrapEndsOnTime) {
  const uint64_t start = ExtendTickCount(0, 0xFFFFFF00u);
  const uint64_t end = start + 0x200;
  const uint64_t woken = ExtendTickCount(start, 0x80);  // 0x180 ms later, past the wrap
  ASSERT_LT(woken, end);
  EXPECT_EQ(end - woken, 0x80u) << "the rest of the wait, not 49 days";
  EXPECT_GE(ExtendTickCount(woken, 0x100), end) << "the wait is over";
}

}  // namespace
