/*
 * Checks the comparison of bytes counted by the listener with bytes the interface received, over a
 * window of five minutes. Each case is a list of minutes: Line adds them to running totals,
 * CountCheck gets one reading a minute, and its answer must match what the minute expects. A
 * warning comes once per episode, when at least 1 MB was received and less than 80 % of it
 * counted. Share gives the current percentage on request.
 */
#include "traffic/countCheck.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t kKb = 1024;

enum class Event {
  kNone,
  kNoInterface,     // no route, or the counter could not be read
  kOtherInterface,  // the route moved: the counter is another interface's
  kCounterBack,     // the 64-bit counter started again from a small value
};

// One minute of the line: what the listener counted and the interface
// received in it, and what the tick said.
struct Minute {
  // Both are amounts for this minute alone; Line turns them into totals.
  std::uint64_t counted;
  std::uint64_t received;
  Event event = Event::kNone;
  // Empty means the tick must say nothing, so a warning at the wrong minute fails the case too.
  std::optional<unsigned> told = std::nullopt;
};

// The counters behind the readings, running totals as the system keeps them.
class Line {
 public:
  explicit Line(bool wraps32 = false, std::uint64_t octets = 0) : wraps32(wraps32), octets(octets) {}
  CountReading Reading() const {
    // The total itself is kept in 64 bits and only the reading is cut, so a 32-bit counter wraps
    // as a real one does.
    CountReading r{counted, InterfaceOctets{index, wraps32 ? (octets & 0xFFFFFFFFu) : octets, wraps32}};
    if (!readable) r.received.reset();
    return r;
  }
  void Apply(const Minute& m) {
    // Set anew each minute, so an outage lasts one minute unless the next one repeats it.
    readable = m.event != Event::kNoInterface;
    if (m.event == Event::kOtherInterface) ++index;
    // Comes before the addition below, so the minute's own bytes count from the new start.
    if (m.event == Event::kCounterBack) octets = 0;
    counted += m.counted;
    octets += m.received;
  }

  std::uint64_t counted = 0;

 private:
  bool wraps32;
  std::uint64_t octets;
  std::uint32_t index = 7;
  bool readable = true;
};

std::vector<Minute> Repeat(unsigned n, Minute m) { return std::vector<Minute>(n, m); }
std::vector<Minute> Join(std::initializer_list<std::vector<Minute>> parts) {
  std::vector<Minute> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}
// Works on a copy, so the shared constants keep expecting silence.
Minute Told(Minute m, unsigned percent) {
  m.told = percent;
  return m;
}

const Minute kHealthy{300 * kKb, 306 * kKb};  // 98 %: framing only
const Minute kHidden{0, 300 * kKb};           // the firewall hides everything
const Minute kHalf{150 * kKb, 300 * kKb};

struct Case {
  std::string name;
  std::vector<Minute> minutes;  // after a first reading at minute 0
  bool wraps32 = false;
  // Lets a 32-bit case begin just below the wrap: 700 KB before the end, minutes of 306 KB cross
  // it in the third minute.
  std::uint64_t startOctets = 0;
};

class CountCheckCases : public ::testing::TestWithParam<Case> {};

// Five minutes need six readings, so the first warning can come at minute 5. With 200 KB a minute
// only 1000 KB arrive and nothing is said; a last minute of 224 KB makes exactly 1024 KB. After
// five healthy minutes one hidden minute gives 1200 of 1524 KB, cut to 78 %. A changed interface
// or a counter that went back serves as the new first reading, while an unreadable minute gives
// none, so the warning comes a minute later.
TEST_P(CountCheckCases, TellsOncePerEpisode) {
  const Case& c = GetParam();
  CountCheck check;
  Line line(c.wraps32, c.startOctets);
  // The first reading has nothing before it to compare with.
  EXPECT_EQ(check.Minute(line.Reading()), std::nullopt) << "minute 0";
  for (size_t i = 0; i < c.minutes.size(); ++i) {
    line.Apply(c.minutes[i]);
    EXPECT_EQ(check.Minute(line.Reading()), c.minutes[i].told) << "minute " << i + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Windows, CountCheckCases,
    ::testing::Values(
        Case{"a healthy line says nothing", Repeat(12, kHealthy)},
        Case{"hidden packets: told when the window is full, once",
             Join({Repeat(4, kHidden), {Told(kHidden, 0)}, Repeat(6, kHidden)})},
        Case{"half counted: told with the share", Join({Repeat(4, kHalf), {Told(kHalf, 50)}})},
        Case{"below 1 MB in five minutes says nothing", Repeat(10, Minute{0, 200 * kKb})},
        Case{"1 MB reached at the fifth minute", Join({Repeat(4, Minute{0, 200 * kKb}), {Told({0, 224 * kKb}, 0)}})},
        Case{"80 % is enough", Repeat(8, Minute{240 * kKb, 300 * kKb})},
        Case{"just below 80 % is not",
             Join({Repeat(4, Minute{239 * kKb, 300 * kKb}), {Told({239 * kKb, 300 * kKb}, 79)}})},
        Case{"an idle minute in the window keeps it whole",
             Join({Repeat(3, kHidden), {Minute{0, 0}}, {Told(kHidden, 0)}})},
        Case{"a healthy window starts a new episode", Join({Repeat(4, kHidden),
                                                            {Told(kHidden, 0)},
                                                            Repeat(5, kHealthy),
                                                            {Told(kHidden, 78)},
                                                            Repeat(5, kHidden)})},
        Case{"a few healthy minutes do not",
             Join({Repeat(4, kHidden), {Told(kHidden, 0)}, Repeat(2, kHealthy), Repeat(8, kHidden)})},
        Case{"a quiet window (below 1 MB) does not either",
             Join({Repeat(4, kHidden), {Told(kHidden, 0)}, Repeat(5, Minute{10 * kKb, 10 * kKb}), Repeat(5, kHidden)})},
        Case{"another interface starts the window again", Join({Repeat(4, kHidden),
                                                                {Minute{0, 300 * kKb, Event::kOtherInterface}},
                                                                Repeat(4, kHidden),
                                                                {Told(kHidden, 0)}})},
        Case{"an unreadable counter starts it again",
             Join({Repeat(4, kHidden), {Minute{0, 0, Event::kNoInterface}}, Repeat(5, kHidden), {Told(kHidden, 0)}})},
        Case{"a counter that went back starts it again",
             Join({Repeat(3, kHidden), {Minute{0, 0, Event::kCounterBack}}, Repeat(4, kHidden), {Told(kHidden, 0)}})},
        Case{"a 32-bit counter wraps in the window", Repeat(8, kHealthy), true, 0xFFFFFFFFull - 700 * kKb},
        Case{"hidden packets across the wrap", Join({Repeat(4, kHidden), {Told(kHidden, 0)}}), true,
             0xFFFFFFFFull - 500 * kKb}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores in parameter names, and they must
      // be unique, so case names must still differ once their other characters are replaced.
      std::string name = info.param.name;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

// Follows one line through its totals. After 90 of 100 and then 0 of 100 the share is 90 / 200 =
// 45 %.
TEST(CountCheckShare, FromTheOldestReadingOfTheWindowUpToNow) {
  CountCheck check;
  Line line;
  EXPECT_EQ(check.Share(line.Reading()), std::nullopt) << "no reading to compare with";
  check.Minute(line.Reading());
  EXPECT_EQ(check.Share(line.Reading()), std::nullopt) << "nothing received yet";
  line.Apply({90, 100});
  EXPECT_EQ(check.Share(line.Reading()), 90u) << "the minute so far";
  check.Minute(line.Reading());
  line.Apply({0, 100});
  EXPECT_EQ(check.Share(line.Reading()), 45u) << "the window and the minute so far";
  // The first round also takes in the pending 0 of 100, so its reading stands at 190 of 300. After
  // six rounds it is the oldest in the window, and the five after it add 500 of 500.
  for (int i = 0; i < 6; ++i) {
    line.Apply({100, 100});
    check.Minute(line.Reading());
  }
  EXPECT_EQ(check.Share(line.Reading()), 100u) << "the oldest minutes left the window";
  line.Apply({120, 100});
  // (810 - 190) / (900 - 300) = 620 / 600, cut to 103; the share is not capped at 100.
  EXPECT_EQ(check.Share(line.Reading()), 103u) << "more than received is shown as it is";
  line.Apply({0, 0, Event::kOtherInterface});
  EXPECT_EQ(check.Share(line.Reading()), std::nullopt) << "another interface";
  line.Apply({0, 0, Event::kNoInterface});
  EXPECT_EQ(check.Share(line.Reading()), std::nullopt) << "no interface";
}

}  // namespace
