#include "usage/trafficHistory.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

LocalSeconds At(CivilDate d, unsigned h, unsigned m, unsigned s = 0) { return ToLocalSeconds(d, h, m, s); }

// The registry key as a map, with reads and writes that can be made to fail.
class FakeStore : public DayStore {
 public:
  std::map<std::string, Value, std::less<>> values;
  // Names listed here fail whether or not the map holds a value for them, which lets a test tell a
  // failed read from a missing value.
  std::set<std::string, std::less<>> failingReads, failingWrites;
  // The two logs differ: a write is recorded after it succeeds, while a removal is recorded even
  // when the name was not there.
  std::vector<std::string> writes, removals;

  std::vector<std::string> ListNames() override {
    std::vector<std::string> names;
    for (const auto& [name, value] : values) names.push_back(name);
    return names;
  }
  // The failure check comes before the lookup, so a failing name never looks missing. The output
  // is set only when a value is found.
  ReadResult Read(std::string_view name, Value& out) override {
    if (failingReads.count(name)) return ReadResult::kFailed;
    auto it = values.find(name);
    if (it == values.end()) return ReadResult::kMissing;
    out = it->second;
    return ReadResult::kFound;
  }
  bool Write(std::string_view name, const Value& value) override {
    if (failingWrites.count(name)) return false;
    writes.emplace_back(name);
    values[std::string(name)] = value;
    return true;
  }
  bool Remove(std::string_view name) override {
    removals.emplace_back(name);
    return values.erase(std::string(name)) != 0;
  }

  // Goes straight into the map, past Write, so planted days neither show up in the write log nor
  // obey failingWrites.
  void PutDay(const std::string& name, DayBytes bytes) { values[name] = {kDayValueType, EncodeDayValue(bytes)}; }
  // Reads the map directly and so ignores failingReads. A missing or undecodable value fails the
  // calling test with its name, and the bytes are still returned so that the test can go on.
  DayBytes GetDay(const std::string& name) const {
    DayBytes bytes;
    auto it = values.find(name);
    EXPECT_TRUE(it != values.end() && DecodeDayValue(it->second.type, it->second.data, bytes)) << name;
    return bytes;
  }
};

TEST(DayValueCodec, SixteenBytesPaidThenFreeLittleEndian) {
  // Eight different bytes in the paid count expose a wrong byte order: its lowest byte, 8, comes
  // first. The free count starts at offset 8 with 0xFF.
  const std::vector<unsigned char> data = EncodeDayValue({0x0102030405060708ull, 0xFFull});
  EXPECT_EQ(data, (std::vector<unsigned char>{8, 7, 6, 5, 4, 3, 2, 1, 0xFF, 0, 0, 0, 0, 0, 0, 0}));

  struct Case {
    const char* name;
    std::uint32_t type;
    std::size_t size;
    bool readable;
  };
  const std::vector<Case> cases = {
      {"binary, 16 bytes", kDayValueType, 16, true},
      {"binary, 15 bytes", kDayValueType, 15, false},
      {"binary, 17 bytes", kDayValueType, 17, false},
      {"binary, empty", kDayValueType, 0, false},
      {"a DWORD", 4, 4, false},
      {"a QWORD", 11, 8, false},
      {"a string of 16 bytes", 1, 16, false},
  };
  for (const Case& c : cases) {
    // With all bytes alike, the expected number is the same in either byte order, so these cases
    // depend on type and size alone. Size is not enough: 16 bytes of type 1 are refused too.
    std::vector<unsigned char> raw(c.size, 0x11);
    DayBytes out{7, 7};
    EXPECT_EQ(DecodeDayValue(c.type, raw, out), c.readable) << c.name;
    if (c.readable) {
      EXPECT_EQ(out, (DayBytes{0x1111111111111111ull, 0x1111111111111111ull}));
    }
  }
  DayBytes max{~0ull, ~0ull}, back;
  ASSERT_TRUE(DecodeDayValue(kDayValueType, EncodeDayValue(max), back));
  EXPECT_EQ(back, max);
}

TEST(ShareOverDays, MidnightSplitsByTimeAndKeepsEveryByte) {
  const CivilDate feb28{2026, 2, 28};
  const std::int64_t d0 = DayNumber(feb28), d1 = d0 + 1;  // 1 March
  const LocalSeconds midnight = At({2026, 3, 1}, 0, 0);
  struct Case {
    const char* name;
    LocalSeconds from, to;
    std::uint64_t bytes;
    std::vector<DayShare> shares;
  };
  // A split share is bytes times the seconds before midnight over the whole interval, rounded
  // down, and the later day gets the rest. For 1 second of 60, 1000 / 60 gives 16, leaving 984. An
  // interval that ends exactly at midnight still lists the new day, with 0 bytes, while one that
  // starts there lists a single day. With the largest count, multiplying by 450 seconds first
  // would overflow 64 bits.
  const std::vector<Case> cases = {
      {"within one day", At(feb28, 10, 0), At(feb28, 10, 1), 1000, {{d0, 1000}}},
      {"half before, half after", midnight - 30, midnight + 30, 1000, {{d0, 500}, {d1, 500}}},
      {"rounding remainder to the later day", midnight - 1, midnight + 59, 1000, {{d0, 16}, {d1, 984}}},
      {"ending at midnight: all before it", midnight - 60, midnight, 600, {{d0, 600}, {d1, 0}}},
      {"starting at midnight", midnight, midnight + 60, 600, {{d1, 600}}},
      {"the largest counts do not overflow",
       midnight - 450,
       midnight + 450,
       ~0ull,
       {{d0, ~0ull / 2}, {d1, ~0ull - ~0ull / 2}}},
      {"clock moved back over midnight: the day it now is", midnight + 60, midnight - 60, 1000, {{d0, 1000}}},
      {"a gap longer than 15 minutes: the day it ended on", midnight - 3600, midnight + 60, 1000, {{d1, 1000}}},
      {"no time passed", midnight, midnight, 5, {{d1, 5}}},
  };
  for (const Case& c : cases) EXPECT_EQ(ShareOverDays(c.from, c.to, c.bytes), c.shares) << c.name;
}

TEST(TrafficHistory, SamplesFallOnTheirDaysAndMonths) {
  TrafficHistory h;
  const CivilDate feb28{2026, 2, 28}, mar1{2026, 3, 1};
  // The billing month from the 28th holds both days: midnight is shared by time.
  h.Sample(At(feb28, 23, 59, 0), 100, 10, 28);  // the first sample: all of it is today's
  h.Sample(At(feb28, 23, 59, 30), 300, 10, 28);
  // Adds 1000 paid and 1000 free bytes, 30 seconds on either side of midnight, so each day gets
  // 500 of both. 28 February then holds 100 + 200 + 500 = 800 paid bytes, and 1 March holds 500,
  // then 100 more from the noon sample.
  h.Sample(At(mar1, 0, 0, 30), 1300, 1010, 28);  // a minute over midnight
  h.Sample(At(mar1, 12, 0, 0), 1400, 1010, 28);
  EXPECT_EQ(h.Day(feb28), (DayBytes{800, 510}));
  EXPECT_EQ(h.Day(mar1), (DayBytes{600, 500}));
  EXPECT_EQ(MonthTotal(h, At(mar1, 12, 0), 28), (DayBytes{1400, 1010}));
  EXPECT_EQ(MonthTotal(h, At(mar1, 12, 0), 1), (DayBytes{600, 500}));
  EXPECT_EQ(MonthTotal(h, At(feb28, 12, 0), 1), (DayBytes{800, 510}));
  // 28 March starts the next billing month, so neither of the counted days belongs to it.
  EXPECT_EQ(MonthTotal(h, At({2026, 3, 28}, 0, 0), 28), DayBytes{});
}

// Bytes counted over the start of a billing month may all have come after it:
// the new month takes them, so it never shows less than the session counted
// in it (the month before may show a little less).
TEST(TrafficHistory, AnIntervalOverTheMonthsStartCountsInTheNewMonth) {
  struct Case {
    const char* name;
    unsigned billingDay;
    LocalSeconds before, after;  // the samples around the start
    DayBytes previousMonth, newMonth;
  };
  const CivilDate feb28{2026, 2, 28}, mar1{2026, 3, 1}, feb10{2026, 2, 10}, feb11{2026, 2, 11};
  const std::vector<Case> cases = {
      // 15 minutes is the longest interval still shared out.
      {"the 1st", 1, At(feb28, 23, 59, 30), At(mar1, 0, 0, 30), {100, 10}, {1000, 1000}},
      {"the 11th, 15 minutes", 11, At(feb10, 23, 50), At(feb11, 0, 5), {100, 10}, {1000, 1000}},
      {"a gap over 15 minutes: the day it ended on", 1, At(feb28, 23, 0), At(mar1, 0, 30), {100, 10}, {1000, 1000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrafficHistory h;
    // A first sample of zeros sets the starting point without adding bytes. The next one puts 100
    // and 10 in the old month, and the last one's 1000 and 1000 must land whole in the new month.
    h.Sample(c.before - 60, 0, 0, c.billingDay);
    h.Sample(c.before, 100, 10, c.billingDay);
    h.Sample(c.after, 1100, 1010, c.billingDay);
    EXPECT_EQ(MonthTotal(h, c.before, c.billingDay), c.previousMonth);
    EXPECT_EQ(MonthTotal(h, c.after, c.billingDay), c.newMonth);
  }
  // Within the month the days still share the minute over midnight.
  TrafficHistory h;
  // Billing day 11 keeps both days in one billing month, so the rule for a month's start does not
  // apply and the 1000 bytes are halved.
  h.Sample(At(mar1, 23, 59, 30), 0, 0, 11);
  h.Sample(At({2026, 3, 2}, 0, 0, 30), 1000, 0, 11);
  EXPECT_EQ(h.Day(mar1).paid, 500u);
  EXPECT_EQ(h.Day({2026, 3, 2}).paid, 500u);
}

TEST(TrafficHistory, ClockMovedBackCountsOnTheDayItNowShows) {
  TrafficHistory h;
  const CivilDate mar1{2026, 3, 1}, mar2{2026, 3, 2};
  h.Sample(At(mar2, 10, 0), 1000, 0, 1);
  // The counters still rise although the clock fell, so the difference of 500 is kept and goes to
  // 1 March. The next minute adds 100, which makes 600.
  h.Sample(At(mar1, 23, 0), 1500, 0, 1);  // set back by eleven hours
  h.Sample(At(mar1, 23, 1), 1600, 0, 1);  // counting goes on from there
  EXPECT_EQ(h.Day(mar2).paid, 1000u) << "what was counted on the later day stays there";
  EXPECT_EQ(h.Day(mar1).paid, 600u);
  // Set back into the previous billing month: that month's total is shown.
  h.Sample(At({2026, 2, 27}, 9, 0), 1700, 0, 1);
  EXPECT_EQ(MonthTotal(h, At({2026, 2, 27}, 9, 0), 1).paid, 100u);
  // March holds 1000 from the 2nd and 600 from the 1st. The 100 bytes counted after the second
  // step back belong to February.
  EXPECT_EQ(MonthTotal(h, At(mar2, 9, 0), 1).paid, 1600u);
}

TEST(TrafficHistory, SaveAddsToTheStoredDayAndWritesIt) {
  FakeStore store;
  store.PutDay("2026-03-01", {100, 7});
  TrafficHistory h;
  const LocalSeconds now = At({2026, 3, 1}, 9, 0);
  h.Load(store, now, 1);
  EXPECT_EQ(h.Day({2026, 3, 1}), (DayBytes{100, 7}));
  h.Sample(now, 50, 3, 1);
  EXPECT_EQ(h.Day({2026, 3, 1}), (DayBytes{150, 10}));
  ASSERT_TRUE(h.Save(store));
  EXPECT_EQ(store.GetDay("2026-03-01"), (DayBytes{150, 10}));
  EXPECT_FALSE(h.HasUnsaved());

  store.writes.clear();
  // The same counters as before mean a difference of zero, so the day does not become unsaved.
  h.Sample(now + 60, 50, 3, 1);
  ASSERT_TRUE(h.Save(store));
  EXPECT_TRUE(store.writes.empty()) << "nothing new, nothing written";

  // Changed by someone else since: the save adds to what is there now.
  store.PutDay("2026-03-01", {1000, 0});
  // Only 10 bytes are new since the last save. The result is 1000 + 10 and not 160, so Save must
  // read the stored value afresh, and the total in memory must follow it.
  h.Sample(now + 120, 60, 3, 1);
  ASSERT_TRUE(h.Save(store));
  EXPECT_EQ(store.GetDay("2026-03-01"), (DayBytes{1010, 0}));
  EXPECT_EQ(h.Day({2026, 3, 1}), (DayBytes{1010, 0}));
}

TEST(DayValueNames, TheDaysOwnValueAndNinetyNineBesideIt) {
  const CivilDate mar1{2026, 3, 1};
  EXPECT_EQ(FormatDayValueName({mar1, 0}), "2026-03-01");
  EXPECT_EQ(FormatDayValueName({mar1, 9}), "2026-03-01.9");
  EXPECT_EQ(FormatDayValueName({mar1, 99}), "2026-03-01.99");
  struct Case {
    const char* name;
    std::optional<DayValueName> parsed;
  };
  const std::vector<Case> cases = {
      {"2026-03-01", DayValueName{mar1, 0}},
      {"2026-03-01.1", DayValueName{mar1, 1}},
      {"2026-03-01.9", DayValueName{mar1, 9}},
      {"2026-03-01.0", std::nullopt},
      {"2026-03-01.10", DayValueName{mar1, 10}},
      {"2026-03-01.99", DayValueName{mar1, 99}},
      {"2026-03-01.100", std::nullopt},
      {"2026-03-01.01", std::nullopt},
      {"2026-03-01.1x", std::nullopt},
      {"2026-03-01.99999999999", std::nullopt},
      {"2026-03-01x1", std::nullopt},
      {"2026-03-01.", std::nullopt},
      {"2026-02-30.1", std::nullopt},
      {"2026-03-01 1", std::nullopt},
      {"Notes", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseDayValueName(c.name), c.parsed) << c.name;
}

TEST(TrafficHistory, UnreadableValueIsNeverOverwrittenAndTheBytesGoBesideIt) {
  struct Case {
    const char* name;
    DayStore::Value value;  // type 0 with no data: the read itself fails
  };
  const std::vector<Case> cases = {
      {"a DWORD", {4, {1, 0, 0, 0}}},
      {"15 bytes", {kDayValueType, std::vector<unsigned char>(15, 9)}},
      {"the read fails", {0, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeStore store;
    // The value is planted even when its read is made to fail, so that the checks below can show
    // it was left as it was.
    store.values["2026-03-01"] = c.value;
    if (c.value.type == 0) store.failingReads.insert("2026-03-01");
    TrafficHistory h;
    const LocalSeconds now = At({2026, 3, 1}, 9, 0);
    h.Load(store, now, 1);
    EXPECT_TRUE(h.IsUnreadable({2026, 3, 1}));
    h.Sample(now, 40, 2, 1);
    EXPECT_TRUE(h.Save(store));
    EXPECT_EQ(store.writes, (std::vector<std::string>{"2026-03-01.1"}));
    EXPECT_FALSE(h.HasUnsaved());
    EXPECT_EQ(store.values["2026-03-01"].data, c.value.data);
    EXPECT_EQ(store.values["2026-03-01"].type, c.value.type);
    EXPECT_EQ(store.GetDay("2026-03-01.1"), (DayBytes{40, 2}));
    // The key is the date as year, month and day digits. Taking the list empties it, so a day is
    // reported once.
    EXPECT_EQ(h.TakeWrittenBeside(), (std::vector<DayKey>{20260301}));
    EXPECT_TRUE(h.TakeWrittenBeside().empty()) << "taken";

    // The next save adds to the value beside it, which is no news.
    h.Sample(now + 60, 45, 2, 1);
    EXPECT_TRUE(h.Save(store));
    EXPECT_EQ(store.GetDay("2026-03-01.1"), (DayBytes{45, 2}));
    EXPECT_TRUE(h.TakeWrittenBeside().empty());
    EXPECT_EQ(h.Day({2026, 3, 1}), (DayBytes{45, 2}));
  }
}

TEST(TrafficHistory, ADaysValuesAllCountAndTheFirstThatCanBeReadTakesTheBytes) {
  FakeStore store;
  store.values["2026-03-01"] = {4, {1, 0, 0, 0}};
  store.PutDay("2026-03-01.1", {1000, 100});  // an earlier run's bytes beside it
  store.values["2026-03-02"] = {4, {1, 0, 0, 0}};
  store.values["2026-03-02.1"] = {4, {2, 0, 0, 0}};
  store.PutDay("2026-03-02.3", {7, 0});  // .2 is not there: it comes first
  TrafficHistory h;
  const LocalSeconds now = At({2026, 3, 2}, 9, 0);
  h.Load(store, now, 1);
  EXPECT_EQ(h.Day({2026, 3, 1}), (DayBytes{1000, 100})) << "the unreadable value adds nothing";
  EXPECT_EQ(MonthTotal(h, now, 1), (DayBytes{1007, 100}));
  h.Sample(now, 0, 0, 1);
  h.Sample(now + 60, 30, 3, 1);
  ASSERT_TRUE(h.Save(store));
  // The day's own value and ".1" cannot be read, and a missing value counts as usable, so the
  // bytes go to ".2" although ".3" is readable.
  EXPECT_EQ(store.writes, (std::vector<std::string>{"2026-03-02.2"}));
  EXPECT_EQ(store.GetDay("2026-03-02.2"), (DayBytes{30, 3}));
  EXPECT_EQ(store.GetDay("2026-03-02.3"), (DayBytes{7, 0}));
  // The month sums the readable values of both days: 1000 + 7 + 30 paid and 100 + 0 + 3 free.
  EXPECT_EQ(MonthTotal(h, now, 1), (DayBytes{1037, 103}));

  // The next run reads them all back.
  TrafficHistory next;
  next.Load(store, now, 1);
  EXPECT_EQ(MonthTotal(next, now, 1), (DayBytes{1037, 103}));
  EXPECT_EQ(next.Day({2026, 3, 1}), (DayBytes{1000, 100}));
}

// Today's value a DWORD and the nine beside it strings: the day's bytes still
// find a value of their own, and the next run reads them.
TEST(TrafficHistory, PastTheNinthValueBesideADayTheBytesStillFindAPlace) {
  FakeStore store;
  const CivilDate mar1{2026, 3, 1};
  store.values["2026-03-01"] = {4, {5, 0, 0, 0}};
  for (unsigned part = 1; part <= 9; ++part) store.values[FormatDayValueName({mar1, part})] = {1, {'x', 0}};
  TrafficHistory h;
  const LocalSeconds now = At(mar1, 9, 0);
  h.Load(store, now, 1);
  EXPECT_TRUE(h.HasRoom(mar1));
  h.Sample(now, 4000, 0, 1);
  ASSERT_TRUE(h.Save(store));
  EXPECT_EQ(store.writes, (std::vector<std::string>{"2026-03-01.10"}));
  EXPECT_EQ(h.TakeWrittenBeside(), (std::vector<DayKey>{20260301}));
  EXPECT_TRUE(h.TakeNotKept().empty());
  EXPECT_FALSE(h.HasUnsaved());
  TrafficHistory next;
  next.Load(store, now + 60, 1);
  EXPECT_EQ(next.Day(mar1), (DayBytes{4000, 0}));
  EXPECT_EQ(store.values.size(), 11u) << "the spoilt values stay";
}

TEST(TrafficHistory, WhenNoneOfADaysValuesCanBeReadTheBytesWait) {
  FakeStore store;
  for (unsigned part = 0; part <= kLastBesideValue; ++part)
    store.values[FormatDayValueName({{2026, 3, 1}, part})] = {4, {1, 0, 0, 0}};
  TrafficHistory h;
  const LocalSeconds now = At({2026, 3, 1}, 9, 0);
  h.Load(store, now, 1);
  EXPECT_FALSE(h.HasRoom({2026, 3, 1}));
  EXPECT_TRUE(h.HasRoom({2026, 3, 2}));
  h.Sample(now, 40, 2, 1);
  EXPECT_TRUE(h.Save(store)) << "keeping values is no failure";
  EXPECT_TRUE(store.writes.empty());
  EXPECT_TRUE(h.HasUnsaved());
  EXPECT_EQ(h.TakeNotKept(), (std::vector<DayKey>{20260301}));
  EXPECT_TRUE(h.TakeWrittenBeside().empty());
  EXPECT_EQ(h.Day({2026, 3, 1}), (DayBytes{40, 2})) << "this run's bytes still count";

  // One removed by hand: the next save writes the bytes that waited, once.
  store.values.erase("2026-03-01.4");
  h.Sample(now + 60, 45, 2, 1);
  EXPECT_TRUE(h.Save(store));
  EXPECT_EQ(store.writes, (std::vector<std::string>{"2026-03-01.4"}));
  EXPECT_EQ(store.GetDay("2026-03-01.4"), (DayBytes{45, 2}));
  EXPECT_FALSE(h.HasUnsaved());
  EXPECT_TRUE(h.TakeNotKept().empty());
}

TEST(TrafficHistory, FailedWriteKeepsTheBytesForTheNextSaveWithoutCountingTwice) {
  FakeStore store;
  store.PutDay("2026-03-01", {5, 5});
  TrafficHistory h;
  const LocalSeconds now = At({2026, 3, 1}, 9, 0);
  h.Load(store, now, 1);
  h.Sample(now, 10, 0, 1);
  store.failingWrites.insert("2026-03-01");
  EXPECT_FALSE(h.Save(store));
  EXPECT_EQ(store.GetDay("2026-03-01"), (DayBytes{5, 5}));
  store.failingWrites.clear();
  // The 10 bytes of the failed save are still pending and 10 more arrive, so the next save writes
  // 5 + 20 = 25.
  h.Sample(now + 60, 20, 0, 1);
  EXPECT_TRUE(h.Save(store));
  EXPECT_EQ(store.GetDay("2026-03-01"), (DayBytes{25, 5}));
}

// A day goes only when its age shows in the store itself: twelve billing
// months between it and today's hold days.
TEST(TrafficHistory, LoadRemovesOnlyReadableDaysOlderThanTwelveMonths) {
  FakeStore store;
  // One day in each billing month (from the 15th) from March 2025 to February 2026.
  for (int back = 1; back <= kKeptMonthsBefore; ++back) store.PutDay(DayName(AddMonths({2026, 2, 20}, -back)), {0, 1});
  store.PutDay("2025-02-14", {1, 0});  // before the kept months
  store.PutDay("2025-02-15", {2, 0});  // the first kept day: 12 billing months before 2026-02-15
  store.PutDay("2026-03-01", {4, 0});
  store.values["2024-01-01"] = {4, {1, 2, 3, 4}};  // old, but unreadable: left
  store.values["Notes"] = {1, {'x', 0}};           // not a day: left
  store.PutDay("2027-01-01", {8, 0});              // after today (a clock set back): kept
  TrafficHistory h;
  h.Load(store, At({2026, 3, 1}, 9, 0), 15);
  EXPECT_EQ(store.removals, (std::vector<std::string>{"2025-02-14"}));
  EXPECT_EQ(store.values.size(), 5u + kKeptMonthsBefore);
  EXPECT_EQ(h.Total({2000, 1, 1}, {2100, 1, 1}).paid, 14u);
  EXPECT_EQ(MonthTotal(h, At({2026, 3, 1}, 9, 0), 15).paid, 4u);

  // A billing month without days in between: nothing shows the old day's age yet.
  FakeStore gap;
  for (int back = 1; back <= kKeptMonthsBefore; ++back)
    if (back != 5) gap.PutDay(DayName(AddMonths({2026, 2, 20}, -back)), {0, 1});
  gap.PutDay("2025-01-20", {1, 0});
  TrafficHistory g;
  g.Load(gap, At({2026, 3, 1}, 9, 0), 15);
  EXPECT_TRUE(gap.removals.empty());
  // Once that month holds a day (the next one, as the runs go on), it goes.
  gap.PutDay("2026-03-01", {4, 0});
  TrafficHistory later;
  later.Load(gap, At({2026, 4, 1}, 9, 0), 15);
  EXPECT_EQ(gap.removals, (std::vector<std::string>{"2025-01-20"}));
}

// A clock set years ahead or back for a run or two removes no day: the days
// before it look old only to the clock, and the store shows no twelve months
// after them. Each run's bytes stay on the day its clock showed, once.
TEST(TrafficHistory, AClockYearsOffRemovesNoDayAndKeepsEachRunsBytes) {
  struct Step {
    const char* name;
    CivilDate clock;
    std::uint64_t paid;  // fed in the run
  };
  struct Case {
    const char* name;
    int monthsBefore;  // of days before January 2026, one a month
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"five days of January",
       0,
       {{"ahead by two years", {2028, 2, 4}, 100},
        {"back by three years", {2023, 2, 4}, 200},
        {"right again", {2026, 2, 5}, 300},
        {"and the next day", {2026, 2, 6}, 400}}},
      {"the eleven months before them: a whole kept year",
       kKeptMonthsBefore - 1,
       {{"ahead by two years", {2028, 2, 4}, 100},
        {"ahead again the next day", {2028, 2, 5}, 10},
        {"right again", {2026, 2, 5}, 300},
        {"and the next day", {2026, 2, 6}, 400}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeStore store;
    for (unsigned day = 10; day < 15; ++day) store.PutDay(DayName({2026, 1, day}), {1000, 1});
    for (int back = 1; back <= c.monthsBefore; ++back) store.PutDay(DayName(AddMonths({2026, 1, 10}, -back)), {7, 0});
    std::map<std::string, DayBytes> expected;
    for (const auto& [name, value] : store.values) expected[name] = store.GetDay(name);
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.name);
      TrafficHistory run;
      const LocalSeconds now = At(step.clock, 12, 0);
      run.Load(store, now, 1);
      EXPECT_TRUE(store.removals.empty());
      EXPECT_EQ(run.Total({2026, 1, 1}, {2026, 2, 1}).paid, 5000u) << "January's paid total";
      const DayBytes before = MonthTotal(run, now, 1);
      run.Sample(now, step.paid, 0, 1);
      ASSERT_TRUE(run.Save(store));
      EXPECT_EQ(MonthTotal(run, now, 1).paid, before.paid + step.paid) << "counted once, in the clock's month";
      expected[DayName(step.clock)].paid += step.paid;
    }
    std::map<std::string, DayBytes> stored;
    for (const auto& [name, value] : store.values) stored[name] = store.GetDay(name);
    EXPECT_EQ(stored, expected);
  }
}

// The process ends without a save: what was saved before is all the next run
// finds, and it goes on from there.
TEST(TrafficHistory, AKillLosesOnlyWhatCameAfterTheLastSave) {
  FakeStore store;
  const LocalSeconds start = At({2026, 3, 1}, 9, 0);
  {
    TrafficHistory run;
    run.Load(store, start, 1);
    run.Sample(start, 1000, 100, 1);
    run.Save(store);
    // These 700 bytes exist in memory alone and go when the scope ends, while the store outlives
    // it as the registry would outlive the process.
    run.Sample(start + 300, 1700, 100, 1);  // never saved
  }
  TrafficHistory next;
  next.Load(store, start + 600, 1);
  EXPECT_EQ(next.Day({2026, 3, 1}), (DayBytes{1000, 100}));
  next.Sample(start + 660, 30, 0, 1);  // a new session's counters start at 0
  next.Save(store);
  EXPECT_EQ(store.GetDay("2026-03-01"), (DayBytes{1030, 100}));
}

}  // namespace
