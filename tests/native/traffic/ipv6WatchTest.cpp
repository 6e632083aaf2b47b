#include "traffic/ipv6Watch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// One minute: the IPv6 datagrams that arrived and were counted in it, whether
// the interface had a global address and the statistics could be read at its
// end, whether the tick told the user, and whether the Internet was open all
// through it.
struct Minute {
  std::uint32_t arrived;
  std::uint64_t counted = 0;
  bool global = true;
  bool readable = true;
  bool told = false;
  bool open = true;
};

struct Case {
  const char* name;
  std::vector<Minute> minutes;  // the first is the reading the watch starts from
  std::uint32_t start = 0;      // the statistics' value before it
};

TEST(Ipv6Watch, TellsOnceWhenIpv6ArrivesForFiveMinutesAndNoneIsCounted) {
  const Minute quiet{30}, busy{5000}, counted{5000, 4000};
  const Minute told{5000, 0, true, true, true};
  const Minute closed{5000, 0, true, true, false, false};  // the filter dropped what arrived
  const Case cases[] = {
      {"five minutes of IPv6, none counted", {quiet, busy, busy, busy, busy, told, busy, busy}},
      {"four minutes are not enough", {quiet, busy, busy, busy, busy}},
      {"counted all along", {counted, counted, counted, counted, counted, counted, counted}},
      {"one minute counted starts the five again", {quiet, busy, busy, busy, counted, busy, busy, busy, busy, told}},
      {"an idle link: adverts and neighbour discovery only", {quiet, {19}, {20}, {19}, {20}, {20}, {20}}},
      {"just enough in the window", {quiet, {20}, {20}, {20}, {20}, {20, 0, true, true, true}}},
      {"no global address: nothing to count",
       {quiet,
        {5000, 0, false},
        {5000, 0, false},
        {5000, 0, false},
        {5000, 0, false},
        {5000, 0, false},
        {5000, 0, false}}},
      {"the global address comes back: five minutes from then",
       {quiet, busy, busy, {5000, 0, false}, busy, busy, busy, busy, busy, told}},
      {"statistics unreadable for a minute",
       {quiet, busy, busy, {5000, 0, true, false}, busy, busy, busy, busy, busy, told}},
      {"the 32-bit statistics wrap", {quiet, busy, busy, busy, busy, told}, 0xFFFFF000u},
      {"closed all along: the filter's drops are no shortfall",
       {quiet, closed, closed, closed, closed, closed, closed}},
      {"closed for a minute: five open minutes from then", {quiet, busy, busy, closed, busy, busy, busy, busy, told}},
  };
  for (const Case& c : cases) {
    Ipv6Watch watch;
    std::uint32_t arrived = c.start;
    std::uint64_t counted = 0;
    std::string got, want;
    for (const Minute& m : c.minutes) {
      arrived += m.arrived;
      counted += m.counted;
      Ipv6Reading r;
      r.globalAddress = m.global;
      if (m.readable) r.arrived = arrived;
      r.counted = counted;
      r.open = m.open;
      got += watch.Minute(r) ? 'T' : '.';
      want += m.told ? 'T' : '.';
    }
    EXPECT_EQ(got, want) << c.name;
  }
}

}  // namespace
