/*
 * Checks that paid bytes, split by network and by program, are kept per billing month and survive
 * being saved and loaded again. Network counts live on the listener's side, here g_live, and reach
 * a PaidBreakdown through the feed's functions; program counts are added to it directly. A run
 * loads from the store, samples with the key of the current month and saves, and the next run goes
 * on from the same store. Other tests give it broken values, a failing write, months past their
 * time and names that are too long.
 */
#include "usage/paidBreakdown.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Holds the stored values in memory. The map is sorted by name, so the lists of names the tests
// expect have a fixed order.
class MapStore : public DayStore {
 public:
  std::map<std::string, Value, std::less<>> values;
  std::set<std::string, std::less<>> failingWrites;
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& [name, value] : values) names.push_back(name);
    return names;
  }
  std::vector<std::string> ListNames() override { return Names(); }
  ReadResult Read(std::string_view name, Value& out) override {
    auto it = values.find(name);
    if (it == values.end()) return ReadResult::kMissing;
    out = it->second;
    return ReadResult::kFound;
  }
  bool Write(std::string_view name, const Value& value) override {
    // A refused write leaves the earlier value as it was, so a test can tell a failed save from a
    // partial one.
    if (failingWrites.count(name)) return false;
    values[std::string(name)] = value;
    return true;
  }
  bool Remove(std::string_view name) override { return values.erase(std::string(name)) != 0; }
};

// The last byte is fixed at 1, since the tests tell networks apart by the first three.
std::uint64_t V4(unsigned a, unsigned b, unsigned c) {
  const unsigned char s[4] = {static_cast<unsigned char>(a), static_cast<unsigned char>(b),
                              static_cast<unsigned char>(c), 1};
  return NetworkKeyV4(s);
}

// The listener's side as a test holds it.
NetworkSummary g_live(kNetworkCounters);
// The functions capture nothing and work on g_live, so every feed made here shares one state. A
// test that starts a new run has to reset g_live itself.
PaidSourcesFeed FakeFeed() {
  PaidSourcesFeed feed;
  feed.installNetworks = [](NetworkSummary saved) {
    // The live counts are merged into the saved ones rather than replaced by them, so bytes
    // counted before the saved month arrived are not lost.
    saved.Merge(g_live);
    g_live = std::move(saved);
  };
  feed.takeNetworks = [] {
    NetworkSummary taken = std::move(g_live);
    // A moved-from summary has no promised content, so an empty one takes its place before
    // counting goes on.
    g_live = NetworkSummary(kNetworkCounters);
    return taken;
  };
  feed.copyNetworks = [] { return g_live; };
  return feed;
}

// A billing month goes by the date it starts on: kJan covers 15 January to 14 February.
const CivilDate kJan{2026, 1, 15}, kFeb{2026, 2, 15};

TEST(BreakdownValues, RoundTripAndNamesThatNoDayReaderTakes) {
  NetworkSummary networks(kNetworkCounters);
  networks.Add(V4(192, 0, 2), 1500);
  networks.Add(V4(198, 51, 100), 40);
  NetworkSummary readNetworks(kNetworkCounters);
  // 3 is the registry's binary type, the one these values are stored under.
  ASSERT_TRUE(DecodeNetworks(3, EncodeNetworks(networks), readNetworks));
  EXPECT_EQ(readNetworks.Sorted(), networks.Sorted());
  EXPECT_EQ(readNetworks.Total(), 1540u);

  ProgramSummary programs(kProgramCounters);
  programs.Add("firefox.exe", 900);
  programs.Add("", 10);  // no owner found
  programs.Add("\xD0\xBF.exe", 5);
  ProgramSummary readPrograms(kProgramCounters);
  ASSERT_TRUE(DecodePrograms(3, EncodePrograms(programs), readPrograms));
  EXPECT_EQ(readPrograms.Sorted(), programs.Sorted());

  const std::string name = FormatBreakdownValueName(BreakdownKind::kNetworks, kJan);
  EXPECT_EQ(name, "Networks 2026-01-15");
  EXPECT_EQ(FormatBreakdownValueName(BreakdownKind::kPrograms, kJan), "Programs 2026-01-15");
  EXPECT_FALSE(ParseDayValueName(name));  // a version without them leaves them alone
  EXPECT_FALSE(ParseBreakdownValueName("2026-01-15"));
  // 31 January is a real date, yet no billing month can start on it, so the name is refused like
  // that of 30 February.
  EXPECT_FALSE(ParseBreakdownValueName("Networks 2026-01-31"));  // no billing day
  EXPECT_FALSE(ParseBreakdownValueName("Networks 2026-02-30"));
  EXPECT_FALSE(ParseBreakdownValueName("Networks "));
}

// Whatever a value holds, reading it ends in a summary or in an empty one.
TEST(BreakdownValues, AnythingElseReadsAsNothing) {
  NetworkSummary networks(kNetworkCounters);
  networks.Add(V4(192, 0, 2), 1500);
  networks.Add(V4(10, 1, 2), 7);
  const std::vector<unsigned char> good = EncodeNetworks(networks);
  // Spoils one byte in a copy of the good value, so that each such case differs from a readable
  // one in a single place.
  auto with = [&](std::size_t at, unsigned char byte) {
    std::vector<unsigned char> v = good;
    v[at] = byte;
    return v;
  };
  // The positions changed below follow the layout EncodeNetworks writes for exactly two entries.
  // If the layout or the sample changes, they must move with it, or a case may be refused for a
  // reason other than the one it names.
  struct Case {
    const char* what;
    std::uint32_t type;
    std::vector<unsigned char> data;
  } cases[] = {
      {"REG_DWORD", 4, good},
      {"empty", 3, {}},
      {"the magic alone", 3, {'L', 'N', 'W', '1'}},
      {"another magic", 3, with(3, '2')},
      {"cut short", 3, std::vector<unsigned char>(good.begin(), good.end() - 1)},
      {"a byte too many", 3,
       [&] {
         auto v = good;
         v.push_back(0);
         return v;
       }()},
      {"a count of entries past the counters", 3, with(14, 0x10)},
      {"a total that does not add up", 3, with(4, 0)},
      {"a key that is no network", 3, with(23, 0x05)},
      {"an error above its count", 3, with(39, 0x80)},
  };
  for (const Case& c : cases) {
    NetworkSummary out(kNetworkCounters);
    // The summary is filled beforehand, so a decoder that returns early and leaves old counts in
    // place is caught.
    out.Add(1, 1);
    EXPECT_FALSE(DecodeNetworks(c.type, c.data, out)) << c.what;
    EXPECT_TRUE(out.Empty()) << c.what;
    EXPECT_EQ(out.Total(), 0u) << c.what;
  }
  ProgramSummary programs(kProgramCounters);
  programs.Add("a.exe", 3);
  std::vector<unsigned char> longName = EncodePrograms(programs);
  // Both bytes of the length are set, which makes it 65535.
  longName[16] = 0xFF;  // a name longer than any kept
  longName[17] = 0xFF;
  ProgramSummary out(kProgramCounters);
  EXPECT_FALSE(DecodePrograms(3, longName, out));
  EXPECT_FALSE(DecodePrograms(3, good, out));  // a networks value is no programs value
}

// Saved with the month, read back after a restart and added to: the
// listener's live month goes on from the saved one.
TEST(PaidBreakdown, SurvivesARestartAndTheMonthTurns) {
  MapStore store;
  store.values["2026-01-20"] = {kDayValueType, EncodeDayValue({1540, 0})};
  {
    // The block stands for one run of the program: its breakdown is gone at the end and only the
    // store lives on.
    g_live = NetworkSummary(kNetworkCounters);
    PaidBreakdown b;
    TrafficHistory history;
    b.Load(store, history, ToLocalSeconds({2026, 1, 20}, 12, 0, 0), 15);
    g_live.Add(V4(192, 0, 2), 1500);
    b.SampleNetworks(KeyOf(kJan), FakeFeed());
    b.AddProgram(KeyOf(kJan), "firefox.exe", 1500);
    g_live.Add(V4(198, 51, 100), 40);
    b.SampleNetworks(KeyOf(kJan), FakeFeed());
    ASSERT_TRUE(b.Save(store));
    EXPECT_FALSE(b.HasUnsaved());
  }
  EXPECT_EQ(store.Names(), (std::vector<std::string>{"2026-01-20", "Networks 2026-01-15", "Programs 2026-01-15"}));
  // A restarted listener has forgotten its counts; the 1500 and 40 bytes now exist only in the
  // store.
  g_live = NetworkSummary(kNetworkCounters);
  g_live.Add(V4(192, 0, 2), 100);  // came before the saved month was installed
  PaidBreakdown b;
  TrafficHistory history;
  // 1 February is before the 15th, so the current billing month is still the one from 15 January.
  b.Load(store, history, ToLocalSeconds({2026, 2, 1}, 12, 0, 0), 15);
  // After this look the saved 1500 and the early 100 stand as one count of 1600; with the other
  // network's 40 the month holds 1640.
  b.SampleNetworks(KeyOf(kJan), FakeFeed());
  EXPECT_EQ(b.Month(KeyOf(kJan)).networks.Sorted().front().count, 1600u);
  EXPECT_EQ(b.Month(KeyOf(kJan)).networks.Total(), 1640u);
  EXPECT_EQ(b.Month(KeyOf(kJan)).programs.Total(), 1500u);
  // The month turns: January is finished, February starts empty.
  g_live.Add(V4(203, 0, 113), 9);
  // The 9 bytes were counted before any look saw the new month, so they close January at 1649.
  // February begins with an emptied listener and takes only the 11 that follow.
  b.SampleNetworks(KeyOf(kFeb), FakeFeed());
  EXPECT_EQ(b.Month(KeyOf(kJan)).networks.Total(), 1649u);
  EXPECT_TRUE(b.Month(KeyOf(kFeb)).networks.Empty());
  g_live.Add(V4(203, 0, 113), 11);
  b.SampleNetworks(KeyOf(kFeb), FakeFeed());
  EXPECT_EQ(b.Month(KeyOf(kFeb)).networks.Total(), 11u);
  ASSERT_TRUE(b.Save(store));
  EXPECT_TRUE(store.values.count("Networks 2026-02-15"));
}

TEST(PaidBreakdown, ACorruptValueIsAnEmptyMonthAndAFailedWriteWaits) {
  MapStore store;
  // The first value ends one byte after its magic, and the second has the type of a string.
  store.values["Networks 2026-01-15"] = {3, {'L', 'N', 'W', '1', 0xFF}};
  store.values["Programs 2026-01-15"] = {1, {'x'}};
  g_live = NetworkSummary(kNetworkCounters);
  PaidBreakdown b;
  TrafficHistory history;
  b.Load(store, history, ToLocalSeconds({2026, 1, 20}, 12, 0, 0), 15);
  EXPECT_TRUE(b.Month(KeyOf(kJan)).networks.Empty());
  b.AddProgram(KeyOf(kJan), "a.exe", 5);
  store.failingWrites.insert("Programs 2026-01-15");
  EXPECT_FALSE(b.Save(store));
  EXPECT_TRUE(b.HasUnsaved());
  store.failingWrites.clear();
  // Nothing was added in between: the second save has to write what the first could not.
  EXPECT_TRUE(b.Save(store));
  ProgramSummary read(kProgramCounters);
  ASSERT_TRUE(DecodePrograms(3, store.values["Programs 2026-01-15"].data, read));
  // Still 5, so the failed attempt neither lost the bytes nor counted them twice.
  EXPECT_EQ(read.Total(), 5u);
}

// Kept for the months the history keeps: an old month goes once its days
// have gone; one whose days are still there stays.
TEST(PaidBreakdown, OldMonthsGoWithTheirDays) {
  MapStore store;
  NetworkSummary one(kNetworkCounters);
  one.Add(V4(192, 0, 2), 1);
  for (const char* name : {"Networks 2024-11-15", "Networks 2024-12-15", "Networks 2025-01-15", "Networks 2026-01-15"})
    store.values[name] = {3, EncodeNetworks(one)};
  store.values["2024-12-20"] = {kDayValueType, EncodeDayValue({1, 0})};
  TrafficHistory history;
  const LocalSeconds now = ToLocalSeconds({2026, 1, 20}, 12, 0, 0);
  // The history is loaded first, so that it knows the day of 20 December 2024 when the breakdown
  // decides what to remove.
  history.Load(store, now, 15);
  PaidBreakdown b;
  b.Load(store, history, now, 15);
  // 20 December 2024 belongs to the month from 15 December, which therefore stays although it is
  // thirteen months back. November has no day left and goes. January 2025 has none either, but
  // lies only twelve months back.
  EXPECT_EQ(store.Names(), (std::vector<std::string>{"2024-12-20", "Networks 2024-12-15", "Networks 2025-01-15",
                                                     "Networks 2026-01-15"}));
}

TEST(PaidBreakdown, LongProgramNamesAreCutBetweenCharacters) {
  PaidBreakdown b;
  // The single byte in front shifts the two-byte characters, so a whole cut has an odd length and
  // an even one would split a character.
  std::string name = "a";
  while (name.size() < kLongestProgramName + 10) name += "\xD0\xBF";  // п
  b.AddProgram(KeyOf(kJan), name, 1);
  const std::string kept = b.Month(KeyOf(kJan)).programs.Sorted().front().key;
  EXPECT_LE(kept.size(), kLongestProgramName);
  EXPECT_EQ(kept.size() % 2, 1u);  // "a" and whole two-byte characters
}

}  // namespace
