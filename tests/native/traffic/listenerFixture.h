// A running listener thread per test, with the counters measured from the
// test's start and sockets it opened closed at its end.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <thread>

#include "datagramPair.h"
#include "traffic/freeRangeList.h"
#include "traffic/trafficListener.h"

class ListenerTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kPaidSource = 0x08080808;  // 8.8.8.8 in either byte order
  static constexpr size_t kSentinelLength = 77;
  static constexpr size_t kSentinelLengthV6 = 97;
  static inline const Ipv6Address kPaidSourceV6 = Ip6({0x2001, 0x4860, 0x4860, 0, 0, 0, 0, 0x8888});

  void SetUp() override {
    FreeRanges.Clear();
    paidBase = Traffic.paid.load();
    freeBase = Traffic.free.load();
    ResetListenerStop();
    worker = std::thread(TrafficListener);
  }

  void TearDown() override {
    Shutdown();
    for (DatagramPair& p : pairs) {
      p.CloseSender();
      p.CloseReceiver();
    }
    FreeRanges.Clear();
  }

  // The shutdown's order: withdraw, close, stop, wait.
  void Shutdown() {
    if (!worker.joinable()) return;
    ListenerSockets s = WithdrawListenerSockets();
    for (DatagramPair& p : pairs) {
      if (p.receiver != kNoSocket && (p.receiver == s.v4 || p.receiver == s.v6)) p.CloseReceiver();
    }
    RequestListenerStop();
    worker.join();
  }

  DatagramPair& OpenPair() {
    pairs.emplace_back();
    EXPECT_TRUE(pairs.back().Open());
    return pairs.back();
  }

  uint64_t PaidDelta() const { return Traffic.paid.load() - paidBase; }
  uint64_t FreeDelta() const { return Traffic.free.load() - freeBase; }

  // Sends a paid datagram of a known length to `destination` through `pair`
  // and waits until the paid counter, measured from the test's start, has
  // reached expectedPaid plus it: the listener has then handled everything
  // sent before it on that pair (and a miscount shows in the caller's checks).
  bool Settle(const DatagramPair& pair, uint32_t destination, uint64_t expectedPaid) {
    if (!pair.Send(Packet(kSentinelLength, kPaidSource, destination))) return false;
    bool counted = WaitUntil([&] { return PaidDelta() >= expectedPaid + kSentinelLength; });
    paidBase += kSentinelLength;
    return counted;
  }

  // The same through an IPv6 socket, with a paid IPv6 datagram.
  bool SettleV6(const DatagramPair& pair, const Ipv6Address& destination, uint64_t expectedPaid) {
    if (!pair.Send(PacketV6(kSentinelLengthV6, kPaidSourceV6, destination))) return false;
    bool counted = WaitUntil([&] { return PaidDelta() >= expectedPaid + kSentinelLengthV6; });
    paidBase += kSentinelLengthV6;
    return counted;
  }

  // Polls until done() holds; false after ten seconds (a listener that stalls).
  template <class Done>
  static bool WaitUntil(Done done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  std::thread worker;
  std::deque<DatagramPair> pairs;
  uint64_t paidBase = 0;
  uint64_t freeBase = 0;
};
