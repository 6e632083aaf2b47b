// The per-day history against the registry of the test's prefix.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/winHandles.h"
#include "usage/historyStore.h"

namespace {

// Drives the history store through the real registry key: each test seeds raw values or samples
// counters, saves, then checks the stored bytes or loads them into a second TrafficHistory that
// plays the next run. Sample takes running counter readings, so a day receives the difference from
// the previous reading. The kill test starts this same executable as a child process, which shares
// the key with its parent and is switched on by an environment variable.
constexpr char kChildVariable[] = "LUMVEX_HISTORY_CHILD";
const CivilDate kDay{2026, 3, 1};
const LocalSeconds kNow = ToLocalSeconds(kDay, 9, 0, 0);

// The result is ignored because the key may well be absent, as before the first test.
void DeleteTrafficKey() { RegDeleteKeyA(HKEY_CURRENT_USER, kTrafficKey); }

// An ASSERT here returns from this helper only; the calling test carries on and fails at its own
// checks.
void PutValue(const char* name, DWORD type, const std::vector<unsigned char>& data) {
  UniqueRegKey key;
  ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, kTrafficKey, key.Out()), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key.Get(), name, 0, type, data.data(), static_cast<DWORD>(data.size())), ERROR_SUCCESS);
}

// `found` tells a missing value from an empty one, since `data` is empty in both cases.
struct Stored {
  bool found = false;
  DWORD type = 0;
  std::vector<unsigned char> data;
};

Stored GetValue(const char* name) {
  Stored out;
  UniqueRegKey key;
  if (RegOpenKeyA(HKEY_CURRENT_USER, kTrafficKey, key.Out()) != ERROR_SUCCESS) return out;
  DWORD size = 0;
  // The first query passes no buffer and only learns the type and size; the second fills the
  // resized vector.
  if (RegQueryValueExA(key.Get(), name, nullptr, &out.type, nullptr, &size) != ERROR_SUCCESS) return out;
  out.data.resize(size);
  out.found = RegQueryValueExA(key.Get(), name, nullptr, &out.type, out.data.data(), &size) == ERROR_SUCCESS;
  return out;
}

// Clearing the key in SetUp as well covers values left by a run that died before its TearDown.
class HistoryStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { DeleteTrafficKey(); }
  void TearDown() override { DeleteTrafficKey(); }
};

TEST_F(HistoryStoreTest, DaysAreWholeBinaryValuesThatTheNextRunReads) {
  TrafficHistory first;
  LoadTrafficHistory(first, kNow, 1);
  HKEY probe;
  EXPECT_NE(RegOpenKeyA(HKEY_CURRENT_USER, kTrafficKey, &probe), ERROR_SUCCESS) << "loading creates nothing";

  first.Sample(kNow - 30, 0, 0, 1);
  // The paid count needs more than 32 bits, so a store that cut it to a DWORD would fail here.
  first.Sample(kNow, 0x0102030405ull, 7, 1);
  first.Sample(ToLocalSeconds({2026, 3, 2}, 0, 0, 30), 0x0102030405ull + 600, 7, 1);  // the next day
  ASSERT_TRUE(SaveTrafficHistory(first));

  const Stored day = GetValue("2026-03-01");
  ASSERT_TRUE(day.found);
  EXPECT_EQ(day.type, static_cast<DWORD>(REG_BINARY));
  EXPECT_EQ(day.data, EncodeDayValue({0x0102030405ull, 7}));
  EXPECT_EQ(GetValue("2026-03-02").data, EncodeDayValue({600, 0}));

  TrafficHistory next;
  LoadTrafficHistory(next, kNow, 1);
  EXPECT_EQ(next.Day(kDay), (DayBytes{0x0102030405ull, 7}));
  // A fresh history has no earlier reading, so 5 and 1 count in full: the free bytes become 7 + 1
  // = 8.
  next.Sample(kNow, 5, 1, 1);
  ASSERT_TRUE(SaveTrafficHistory(next));
  EXPECT_EQ(GetValue("2026-03-01").data, EncodeDayValue({0x0102030405ull + 5, 8}));
}

TEST_F(HistoryStoreTest, UnreadableValuesStayAsTheyAreAndTheBytesGoBesideThem) {
  const std::vector<unsigned char> dword{5, 0, 0, 0};
  // The type is right but the length is not, so this covers a different reason for refusal than
  // the REG_DWORD above.
  const std::vector<unsigned char> long20(20, 0xAB);
  PutValue("2026-03-01", REG_DWORD, dword);
  PutValue("2026-03-02", REG_BINARY, long20);
  PutValue("Comment", REG_SZ, {'h', 'i', 0});
  TrafficHistory h;
  LoadTrafficHistory(h, kNow, 1);
  EXPECT_TRUE(h.IsUnreadable(kDay));
  EXPECT_TRUE(h.IsUnreadable({2026, 3, 2}));
  h.Sample(kNow, 100, 0, 1);
  h.Sample(ToLocalSeconds({2026, 3, 2}, 10, 0, 0), 300, 0, 1);
  EXPECT_TRUE(SaveTrafficHistory(h));
  // Bytes written to a ".1" value count as saved, though the day's own value was left alone.
  EXPECT_FALSE(h.HasUnsaved());
  const Stored first = GetValue("2026-03-01"), second = GetValue("2026-03-02");
  EXPECT_EQ(first.type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(first.data, dword);
  EXPECT_EQ(second.type, static_cast<DWORD>(REG_BINARY));
  EXPECT_EQ(second.data, long20);
  EXPECT_TRUE(GetValue("Comment").found);
  const Stored beside = GetValue("2026-03-02.1");
  EXPECT_EQ(beside.type, static_cast<DWORD>(REG_BINARY));
  // The reading rose from 100 to 300 across midnight, so the second day gets 200.
  EXPECT_EQ(beside.data, EncodeDayValue({200, 0}));
  EXPECT_EQ(GetValue("2026-03-01.1").data, EncodeDayValue({100, 0}));
  EXPECT_EQ(h.TakeWrittenBeside(), (std::vector<DayKey>{20260301, 20260302}));

  // The next run counts the values beside them and adds to them.
  TrafficHistory next;
  LoadTrafficHistory(next, kNow, 1);
  EXPECT_EQ(MonthTotal(next, kNow, 1).paid, 300u);
  // A zero reading sets the starting point; the next one adds 5 to the 100 already beside the day.
  next.Sample(kNow, 0, 0, 1);
  next.Sample(kNow + 60, 5, 0, 1);
  ASSERT_TRUE(SaveTrafficHistory(next));
  EXPECT_EQ(GetValue("2026-03-01.1").data, EncodeDayValue({105, 0}));
  EXPECT_EQ(GetValue("2026-03-01").data, dword);
  // Adding to a side value that already existed is not reported again.
  EXPECT_TRUE(next.TakeWrittenBeside().empty());
}

TEST_F(HistoryStoreTest, DaysOlderThanTwelveMonthsAreRemovedAtLoad) {
  // Days in the twelve months between: the store shows the old day's age.
  for (int back = 1; back <= kKeptMonthsBefore; ++back)
    PutValue(DayName(AddMonths({2026, 3, 10}, -back)).c_str(), REG_BINARY, EncodeDayValue({0, 1}));
  // These two dates sit on either side of the limit for 1 March 2026: the first must go, the
  // second is exactly twelve months old and stays.
  PutValue("2025-02-28", REG_BINARY, EncodeDayValue({1, 0}));
  PutValue("2025-03-01", REG_BINARY, EncodeDayValue({2, 0}));
  TrafficHistory h;
  LoadTrafficHistory(h, kNow, 1);
  EXPECT_FALSE(GetValue("2025-02-28").found);
  EXPECT_TRUE(GetValue("2025-03-01").found);
  EXPECT_EQ(h.Day({2025, 3, 1}).paid, 2u);
}

// The child: saves once, counts more, and is killed before another save.
TEST(HistoryStoreChild, SavesThenIsKilled) {
  if (!std::getenv(kChildVariable)) GTEST_SKIP() << "run by KillLosesOnlyWhatCameAfterTheLastSave";
  TrafficHistory h;
  // This test stays outside the fixture, whose SetUp would delete the value the parent stored for
  // it.
  LoadTrafficHistory(h, kNow, 1);
  h.Sample(kNow, 1000, 10, 1);
  if (!SaveTrafficHistory(h)) TerminateProcess(GetCurrentProcess(), 1);
  h.Sample(kNow + 299, 9000, 10, 1);  // the next interval, cut short
  // TerminateProcess runs no destructors or exit handlers, so nothing can save the 8000 bytes on
  // the way out.
  TerminateProcess(GetCurrentProcess(), 77);
}

TEST_F(HistoryStoreTest, KillLosesOnlyWhatCameAfterTheLastSave) {
  PutValue("2026-03-01", REG_BINARY, EncodeDayValue({5, 5}));
  char self[MAX_PATH] = {};
  ASSERT_GT(GetModuleFileNameA(nullptr, self, MAX_PATH), 0u);
  // The quotes keep a path with spaces whole, and the filter stops the child from running the
  // parent test again.
  std::string command = std::string("\"") + self + "\" --gtest_filter=HistoryStoreChild.SavesThenIsKilled";
  ASSERT_TRUE(SetEnvironmentVariableA(kChildVariable, "1"));
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  const BOOL started =
      CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info);
  // Cleared before the assertion, so a failed start does not leave it set for later tests.
  SetEnvironmentVariableA(kChildVariable, nullptr);
  ASSERT_TRUE(started);
  UniqueKernelHandle process(info.hProcess), thread(info.hThread);
  ASSERT_EQ(WaitForSingleObject(process.Get(), 120000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(process.Get(), &code);
  // Code 77 proves the save succeeded first; a failed save ends the child with 1.
  ASSERT_EQ(code, 77u) << "the child did not reach its kill";

  TrafficHistory next;
  LoadTrafficHistory(next, kNow, 1);
  // 5 + 1000 paid and 5 + 10 free; had the last sample been stored, paid would be 9005.
  EXPECT_EQ(next.Day(kDay), (DayBytes{1005, 15}));
}

}  // namespace
