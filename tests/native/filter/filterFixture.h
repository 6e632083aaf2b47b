// The fixtures of the filter's plain and stress tests: the fake system in
// place of the real one, and after each test the check that everything the
// filter took (threads, sockets, route-change waits, libraries, filters) was
// given back. FormTest runs each case over both forms of the filter.
#pragma once

#include "fakeSystem.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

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
  // After ShutdownPacketFilter.
  void ExpectReleased() {
    EXPECT_EQ(CountThreads(baseThreads), baseThreads) << "a thread was left running";
    std::lock_guard guard(fake.Lock());
    EXPECT_TRUE(fake.openSockets.empty()) << "a socket was left open";
    EXPECT_EQ(fake.socketsOpened, fake.socketsClosed);
    EXPECT_TRUE(fake.pendingWaits.empty()) << "the platform still holds a route-change wait";
    EXPECT_TRUE(fake.addressWatches.empty()) << "an address-change notification was not cancelled";
    EXPECT_EQ(fake.LiveFilters(), 0) << "a filter outlived the shutdown";
    EXPECT_TRUE(fake.engines.empty()) << "a WFP session was left open";
    EXPECT_TRUE(fake.serviceHandles.empty()) << "a handle of the service control manager was left open";
    EXPECT_TRUE(fake.arms.empty()) << "the filtering engine's service is still watched";
    EXPECT_TRUE(fake.handedOut.empty()) << "memory of the engine's was not freed";
    EXPECT_EQ(fake.loads, fake.frees) << "a library was kept";
    EXPECT_EQ(fake.badCalls, 0);
    for (HWND w : fake.postedTo) EXPECT_EQ(w, kWindow);
  }

  FakeSystem& fake = FakeSystem::Get();
  std::optional<RangeDir> dir;
  int baseThreads = 0;
};

class FormTest : public FilterFixture, public ::testing::WithParamInterface<Form> {
 protected:
  void SetUp() override {
    FilterFixture::SetUp();
    fake.Offer(GetParam());
  }
};

// For INSTANTIATE_TEST_SUITE_P(BothForms, Suite, kBothForms, FormParamName).
inline const auto kBothForms = ::testing::Values(Form::kLegacy, Form::kWfp);
inline std::string FormParamName(const ::testing::TestParamInfo<Form>& info) { return FormName(info.param); }
