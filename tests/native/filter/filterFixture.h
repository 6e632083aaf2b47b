// The fixture of the filter's plain and stress tests: the fake IP Helper in
// place of the system's, and after each test the check that everything the
// filter took (threads, sockets, route-change waits) was given back.
#pragma once

#include "fakeIpHelper.h"

#include <gtest/gtest.h>

#include <optional>

inline constexpr DWORD kNone = 0xFFFFFFFF;
inline HWND const kWindow = reinterpret_cast<HWND>(0x77);
inline const char* const kEmptyRanges = "<RANGES></RANGES>";

class FilterFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    baseThreads = BaselineThreads();
    fake.Install();
  }
  void TearDown() override {
    ShutdownPacketFilter();
    ExpectReleased();
    // The platform finishing a cancelled wait late writes into memory that
    // must still be ours.
    fake.CompleteAbandonedWaits();
    fake.Uninstall();
  }
  void ExpectReleased() {
    EXPECT_EQ(CountThreads(baseThreads), baseThreads) << "a thread was left running";
    std::lock_guard guard(fake.lock());
    EXPECT_TRUE(fake.openSockets.empty()) << "a socket was left open";
    EXPECT_EQ(fake.socketsOpened, fake.socketsClosed);
    EXPECT_TRUE(fake.pendingWaits.empty()) << "the platform still holds a route-change wait";
    EXPECT_EQ(fake.badCalls, 0);
    EXPECT_EQ(fake.removeMismatches, 0);
    for (HWND w : fake.postedTo) EXPECT_EQ(w, kWindow);
  }

  FakeIpHelper& fake = FakeIpHelper::Get();
  std::optional<RangeDir> dir;
  int baseThreads = 0;
};
