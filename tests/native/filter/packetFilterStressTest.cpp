// The route monitor, the listener, the gate and the shutdown under
// ThreadSanitizer, for both forms: socket hand-over while datagrams arrive,
// stops in the middle of a change, a storm of route flaps, and the gate used
// while the route moves. Afterwards no socket is open and no thread left.
#include "filterFixture.h"

#include "traffic/trafficListener.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

namespace {

const char* const kRanges = "<RANGES><NET addr=\"10.0.0.0\" mask=\"255.0.0.0\"/></RANGES>";

class FilterStressTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    dir.emplace(kRanges, kRanges);
  }
  // Returns once the monitor is bound to `index` with its socket on `addr`,
  // and sleeps again. Its wait is armed before it binds, so the binding is
  // over only once it has also stored what the bind answered.
  bool Settled(DWORD index, std::uint32_t addr) {
    return fake.WaitFor([&] {
      if (fake.BoundIndex() != index || fake.pendingWaits.size() != 1 || !IsFilterBound()) return false;
      if (fake.openSockets.size() != 1) return false;
      return fake.openSockets.begin()->second.address.sin_addr.s_addr == addr;
    });
  }
};

// Datagrams are sent to whichever socket is published while the route moves
// back and forth; every hand-over must leave the listener on the new socket.
TEST_P(FilterStressTest, RouteChangesWhileTheListenerReceives) {
  const std::uint32_t a5 = Ip("10.5.0.1"), a6 = Ip("10.6.0.1");
  ASSERT_TRUE(InitPacketFilter());
  ASSERT_TRUE(SetupFilter(kWindow));
  std::atomic<bool> done{false};
  std::thread sender([&] {
    std::vector<unsigned char> packet(100, 0);
    const std::uint32_t src = Ip("10.1.1.1");  // a free source
    std::memcpy(&packet[12], &src, 4);
    while (!done.load()) {
      std::lock_guard guard(fake.Lock());
      for (auto& [s, fs] : fake.openSockets) {
        std::memcpy(&packet[16], &fs.address.sin_addr.s_addr, 4);
        send(fs.wire, packet.data(), packet.size(), MSG_DONTWAIT);
      }
    }
  });
  std::uint64_t before = Traffic.free.load();
  for (int i = 0; i < 100; ++i) {
    bool five = i % 2 == 0;
    fake.SetRoute(five ? 5 : 6, {{a5, 5}, {a6, 6}});
    ASSERT_TRUE(Settled(five ? 5 : 6, five ? a5 : a6));
  }
  // The listener still counts on the last socket.
  std::uint64_t now = Traffic.free.load();
  ASSERT_TRUE(fake.WaitFor([&] { return Traffic.free.load() > now; }));
  done = true;
  sender.join();
  EXPECT_GT(Traffic.free.load(), before);
  EXPECT_EQ(Traffic.free.load() % 100, before % 100) << "only whole datagrams counted";
}

TEST_P(FilterStressTest, StopDuringARouteChange) {
  for (int i = 0; i < 30; ++i) {
    fake.Offer(GetParam());
    ASSERT_TRUE(InitPacketFilter());
    ASSERT_TRUE(SetupFilter(kWindow));
    fake.SetRoute(i % 3 == 0 ? kNone : 3 + i % 2, {{Ip("10.3.0.1"), 3}, {Ip("10.4.0.1"), 4}});
    if (i % 2) std::this_thread::yield();
    ShutdownPacketFilter();
    ExpectReleased();
  }
}

TEST_P(FilterStressTest, ThousandRouteFlaps) {
  const std::uint32_t a7 = Ip("10.7.0.1");
  ASSERT_TRUE(InitPacketFilter());
  ASSERT_TRUE(SetupFilter(kWindow));
  for (int i = 0; i < 1000; ++i) fake.SetRoute(i % 2 == 0 ? 7 : kNone, {{a7, 7}});
  fake.SetRoute(7, {{a7, 7}});
  ASSERT_TRUE(Settled(7, a7)) << "the last change was lost";
  EXPECT_TRUE(IsFilterBound());
  std::lock_guard guard(fake.Lock());
  EXPECT_GE(fake.posted, 1);
}

// The monitor binds on its thread while the user opens and closes on the
// user-interface thread: every request is carried out, and every binding
// made, however the two meet (a WFP session has one transaction at a time).
TEST_P(FilterStressTest, GateWhileTheRouteMoves) {
  ASSERT_TRUE(InitPacketFilter());
  ASSERT_TRUE(SetupFilter(kWindow));
  std::atomic<bool> done{false};
  std::thread flapper([&] {
    for (int i = 0; !done.load(); ++i) fake.SetRoute(i % 2 == 0 ? 7 : 8, {{Ip("10.7.0.1"), 7}, {Ip("10.8.0.1"), 8}});
  });
  for (int i = 0; i < 300; ++i) EXPECT_EQ(SwitchInternet(kWindow, i % 2 == 0), i % 2 == 0) << i;
  done = true;
  flapper.join();
  fake.SetRoute(7, {{Ip("10.7.0.1"), 7}});
  ASSERT_TRUE(Settled(7, Ip("10.7.0.1")));
  EXPECT_TRUE(IsFilterBound());
  std::lock_guard guard(fake.Lock());
  EXPECT_FALSE(fake.Passes(true, Ip("192.0.2.99"), 7)) << "closed at the end";
}

INSTANTIATE_TEST_SUITE_P(BothForms, FilterStressTest, kBothForms, FormParamName);

}  // namespace
