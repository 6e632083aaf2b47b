#include "traffic/countCheck.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

enum class Event {
  kNone,
  kNoInterface,       // no route, or the counter could not be read
  kOtherInterface,    // the route moved: the counter is another interface's
  kOtherV6Interface,  // IPv6's route moved to another interface, IPv4's stayed
  kCounterBack,       // the 64-bit counter started again from a small value
};

// One minute of the line: the datagrams the listener counted and the unicast
// packets the interface received in it, whether the Internet was open all
// the minute, and what the tick said.
struct Minute {
  std::uint64_t counted;
  std::uint64_t received;
  bool open = true;
  Event event = Event::kNone;
  // Empty means the tick must say nothing, so a warning at the wrong minute fails the case too.
  std::optional<unsigned> told = std::nullopt;
};

// The counters behind the readings, running totals as the system keeps them.
class Line {
 public:
  explicit Line(bool wraps32 = false, std::uint64_t packets = 0) : wraps32(wraps32), packets(packets) {}
  CountReading Reading() const {
    CountReading r{counted, open,
                   InterfaceUnicast{index, wraps32 ? (packets & 0xFFFFFFFFu) : packets, wraps32, index6}};
    if (!readable) r.received.reset();
    return r;
  }
  void Apply(const Minute& m) {
    readable = m.event != Event::kNoInterface;
    if (m.event == Event::kOtherInterface) ++index;
    if (m.event == Event::kOtherV6Interface) ++index6;
    if (m.event == Event::kCounterBack) packets = 0;
    counted += m.counted;
    packets += m.received;
    open = m.open;
  }

  std::uint64_t counted = 0;

 private:
  bool wraps32;
  std::uint64_t packets;
  std::uint32_t index = 7;
  std::uint32_t index6 = 0;  // IPv6 on IPv4's interface
  bool readable = true;
  bool open = true;
};

std::vector<Minute> Repeat(unsigned n, Minute m) { return std::vector<Minute>(n, m); }
std::vector<Minute> Join(std::initializer_list<std::vector<Minute>> parts) {
  std::vector<Minute> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}
Minute Told(Minute m, unsigned percent) {
  m.told = percent;
  return m;
}
Minute Closed(Minute m) {
  m.open = false;
  return m;
}

const Minute kHealthy{300, 303};  // 99 %: a unicast ARP answer or so
const Minute kHidden{0, 300};     // the firewall hides everything
const Minute kHalf{150, 300};

// Minutes of real lines, as the listener and the interface's unicast counter
// see them; what the interface counts besides (broadcast, multicast, ARP
// requests, framing) is in neither figure.
// A plain download, 10 MB in 1,500-byte datagrams, and two ARP answers.
const Minute kDownload{7000, 7002};
// An upload-heavy minute: inbound only acknowledgements, 40 bytes each in a
// 64-byte frame, so that by bytes 62 % would be counted.
const Minute kAcknowledgements{20000, 20001};
// IPTV from the provider: 4 Mbit/s of multicast, which is no unicast, beside
// a little browsing.
const Minute kIptv{400, 401};
// A flat provider LAN while closed: the neighbours' unicast (file sharing,
// scans) reaches the interface, the filter drops it, and only a little from
// the free ranges reaches the socket; its broadcasts are no unicast.
const Minute kClosedLan = Closed({20, 400});
const Minute kClosedIdleLan = Closed({0, 250});
// The firewall hides a download from the receive-all socket.
const Minute kDownloadHidden{0, 7002};

struct Case {
  std::string name;
  std::vector<Minute> minutes;  // after a first reading at minute 0
  bool wraps32 = false;
  std::uint64_t startPackets = 0;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class CountCheckCases : public ::testing::TestWithParam<Case> {};

TEST_P(CountCheckCases, TellsOncePerEpisode) {
  const Case& c = GetParam();
  CountCheck check;
  Line line(c.wraps32, c.startPackets);
  EXPECT_EQ(check.Minute(line.Reading()), std::nullopt) << "minute 0";
  for (size_t i = 0; i < c.minutes.size(); ++i) {
    line.Apply(c.minutes[i]);
    EXPECT_EQ(check.Minute(line.Reading()), c.minutes[i].told) << "minute " << i + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CountCheckCases,
    ::testing::Values(
        Case{"a plain download", Repeat(12, kDownload)}, Case{"an upload heavy hour", Repeat(60, kAcknowledgements)},
        Case{"IPTV multicast", Repeat(12, kIptv)}, Case{"a noisy flat LAN while closed", Repeat(12, kClosedLan)},
        Case{"an idle flat LAN while closed", Repeat(12, kClosedIdleLan)},
        Case{"the firewall hides a download",
             Join({Repeat(3, kDownload), {kDownloadHidden}, {Told(kDownloadHidden, 59)}, Repeat(5, kDownloadHidden)})},
        Case{"the firewall hides a download on XP across the wrap",
             Join({Repeat(4, kDownloadHidden), {Told(kDownloadHidden, 0)}, Repeat(3, kDownloadHidden)}), true,
             0xFFFFFFFFull - 15000},
        Case{"a plain download on XP across the wrap", Repeat(8, kDownload), true, 0xFFFFFFFFull - 15000}),
    [](const auto& info) {
      std::string name = info.param.name;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

INSTANTIATE_TEST_SUITE_P(
    Windows, CountCheckCases,
    ::testing::Values(
        Case{"a healthy line says nothing", Repeat(12, kHealthy)},
        Case{"hidden packets: told when the window is full, once",
             Join({Repeat(4, kHidden), {Told(kHidden, 0)}, Repeat(6, kHidden)})},
        Case{"half counted: told with the share", Join({Repeat(4, kHalf), {Told(kHalf, 50)}})},
        Case{"below 1000 packets in five minutes says nothing", Repeat(10, Minute{0, 150})},
        Case{"1000 packets reached at the fifth minute", Join({Repeat(4, Minute{0, 200}), {Told({0, 200}, 0)}})},
        Case{"80 % is enough", Repeat(8, Minute{240, 300})},
        Case{"just below 80 % is not", Join({Repeat(4, Minute{239, 300}), {Told({239, 300}, 79)}})},
        Case{"an idle minute in the window keeps it whole",
             Join({Repeat(3, kHidden), {Minute{0, 0}}, {Told(kHidden, 0)}})},
        Case{"a healthy window starts a new episode", Join({Repeat(4, kHidden),
                                                            {Told(kHidden, 0)},
                                                            Repeat(5, kHealthy),
                                                            {Told(kHidden, 79)},
                                                            Repeat(5, kHidden)})},
        Case{"a few healthy minutes do not",
             Join({Repeat(4, kHidden), {Told(kHidden, 0)}, Repeat(2, kHealthy), Repeat(8, kHidden)})},
        Case{"a quiet window (below the floor) does not either",
             Join({Repeat(4, kHidden), {Told(kHidden, 0)}, Repeat(5, Minute{10, 10}), Repeat(5, kHidden)})},
        Case{"closed: the filter's drops say nothing", Repeat(12, Closed(kHidden))},
        Case{"told once the whole window was open",
             Join({Repeat(5, Closed(kHidden)), Repeat(4, kHidden), {Told(kHidden, 0)}})},
        Case{"one closed minute holds it off for a window",
             Join({Repeat(2, kHidden), {Closed(kHidden)}, Repeat(4, kHidden), {Told(kHidden, 0)}, Repeat(3, kHidden)})},
        Case{"a short closed window does not end the episode",
             Join({Repeat(4, kHidden), {Told(kHidden, 0)}, Repeat(5, Closed(kHidden)), Repeat(6, kHidden)})},
        Case{"a healthy closed window does", Join({Repeat(4, kHidden),
                                                   {Told(kHidden, 0)},
                                                   Repeat(5, Closed(kHealthy)),
                                                   Repeat(4, kHidden),
                                                   {Told(kHidden, 0)}})},
        Case{"another interface starts the window again", Join({Repeat(4, kHidden),
                                                                {Minute{0, 300, true, Event::kOtherInterface}},
                                                                Repeat(4, kHidden),
                                                                {Told(kHidden, 0)}})},
        Case{"IPv6 on another interface starts it again too", Join({Repeat(4, kHidden),
                                                                    {Minute{0, 300, true, Event::kOtherV6Interface}},
                                                                    Repeat(4, kHidden),
                                                                    {Told(kHidden, 0)}})},
        Case{"an unreadable counter starts it again", Join({Repeat(4, kHidden),
                                                            {Minute{0, 0, true, Event::kNoInterface}},
                                                            Repeat(5, kHidden),
                                                            {Told(kHidden, 0)}})},
        Case{"a counter that went back starts it again", Join({Repeat(3, kHidden),
                                                               {Minute{0, 0, true, Event::kCounterBack}},
                                                               Repeat(4, kHidden),
                                                               {Told(kHidden, 0)}})},
        Case{"a 32-bit counter wraps in the window", Repeat(8, kHealthy), true, 0xFFFFFFFFull - 700},
        Case{"hidden packets across the wrap", Join({Repeat(4, kHidden), {Told(kHidden, 0)}}), true,
             0xFFFFFFFFull - 500}),
    [](const auto& info) {
      std::string name = info.param.name;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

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
  for (int i = 0; i < 6; ++i) {
    line.Apply({100, 100});
    check.Minute(line.Reading());
  }
  EXPECT_EQ(check.Share(line.Reading()), 100u) << "the oldest minutes left the window";
  line.Apply({120, 100});
  EXPECT_EQ(check.Share(line.Reading()), 103u) << "more than received is shown as it is";
  check.Minute(line.Reading());
  line.Apply(Closed({0, 500}));
  EXPECT_EQ(check.Share(line.Reading()), 52u) << "while closed as well";
  line.Apply({0, 0, true, Event::kOtherInterface});
  EXPECT_EQ(check.Share(line.Reading()), std::nullopt) << "another interface";
  line.Apply({0, 0, true, Event::kNoInterface});
  EXPECT_EQ(check.Share(line.Reading()), std::nullopt) << "no interface";
}

}  // namespace
