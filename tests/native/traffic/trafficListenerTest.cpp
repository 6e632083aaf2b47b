#include <atomic>
#include <chrono>

#include "listenerFixture.h"

namespace {

const uint32_t kHost = Ip(10, 0, 0, 2);
const uint32_t kOtherHost = Ip(10, 0, 0, 3);

#ifdef _WIN32
constexpr size_t kLargest = 65507;  // the largest UDP payload over loopback
#else
constexpr size_t kLargest = 65535;
#endif

TEST_F(ListenerTest, CountsDatagramsByLengthSourceAndDestination) {
  FreeRanges.Append({Ip(100, 64, 0, 0), Ip(255, 192, 0, 0)});
  DatagramPair& pair = OpenPair();
  PublishListenerSocket(pair.receiver, AddressOf(kHost));
  struct Case {
    const char* name;
    size_t length;
    uint32_t source, destination;
    uint64_t paid, free;
  } cases[] = {
      {"19 bytes: shorter than a header", 19, Ip(1, 1, 1, 1), kHost, 0, 0},
      {"20 bytes to this host", 20, Ip(1, 1, 1, 1), kHost, 20, 0},
      {"from a free range", 1500, Ip(100, 64, 1, 1), kHost, 0, 1500},
      {"free range's last address", 1500, Ip(100, 127, 255, 255), kHost, 0, 1500},
      {"from elsewhere", 1500, Ip(100, 128, 0, 0), kHost, 1500, 0},
      {"largest datagram", kLargest, Ip(1, 1, 1, 1), kHost, kLargest, 0},
      {"to the network's broadcast", 1500, Ip(1, 1, 1, 1), Ip(10, 0, 0, 255), 0, 0},
      {"to the limited broadcast", 1500, Ip(100, 64, 1, 1), Ip(255, 255, 255, 255), 0, 0},
      {"multicast", 1500, Ip(1, 1, 1, 1), Ip(224, 0, 0, 1), 0, 0},
      {"sent by this host", 1500, kHost, Ip(1, 1, 1, 1), 0, 0},
      {"another host's", 1500, Ip(100, 64, 1, 1), kOtherHost, 0, 0},
      {"destination bytes reversed", 1500, Ip(1, 1, 1, 1), Ip(2, 0, 0, 10), 0, 0},
  };
  for (const Case& c : cases) {
    uint64_t paid = PaidDelta(), free = FreeDelta();
    ASSERT_TRUE(pair.Send(Packet(c.length, c.source, c.destination))) << c.name;
    ASSERT_TRUE(Settle(pair, kHost, paid + c.paid)) << c.name;
    EXPECT_EQ(PaidDelta() - paid, c.paid) << c.name;
    EXPECT_EQ(FreeDelta() - free, c.free) << c.name;
  }
}

std::atomic<int> g_wakes{0};
void CountWake() { ++g_wakes; }

// Only paid bytes wake a reader, once per arming, and only while armed.
TEST_F(ListenerTest, PaidBytesWakeAnArmedWatchOnce) {
  const uint32_t freeSource = Ip(100, 64, 1, 1);
  FreeRanges.Append({freeSource, 0xFFFFFFFFu});
  g_wakes = 0;
  DatagramPair& pair = OpenPair();
  PublishListenerSocket(pair.receiver, AddressOf(kHost));

  ASSERT_TRUE(Settle(pair, kHost, 0));  // not armed
  EXPECT_EQ(g_wakes, 0);

  ArmPaidWatch(CountWake);
  ASSERT_TRUE(pair.Send(Packet(700, freeSource, kHost)));
  ASSERT_TRUE(WaitUntil([&] { return FreeDelta() == 700; }));
  EXPECT_EQ(g_wakes, 0);  // free bytes leave it armed
  ASSERT_TRUE(pair.Send(Packet(600, kPaidSource, kHost)));
  ASSERT_TRUE(Settle(pair, kHost, 600));  // a second paid datagram follows it
  EXPECT_EQ(g_wakes, 1);
  EXPECT_FALSE(DisarmPaidWatch());  // the wake took it

  ArmPaidWatch(CountWake);
  EXPECT_TRUE(DisarmPaidWatch());
  ASSERT_TRUE(Settle(pair, kHost, 600));
  EXPECT_EQ(g_wakes, 1);
}

TEST_F(ListenerTest, WithNoFreeRangesEveryCountedByteIsPaid) {
  DatagramPair& pair = OpenPair();
  PublishListenerSocket(pair.receiver, AddressOf(kHost));
  for (uint32_t source : {Ip(100, 64, 1, 1), Ip(0, 0, 0, 0), Ip(10, 0, 0, 1)}) {
    ASSERT_TRUE(pair.Send(Packet(600, source, kHost)));
  }
  ASSERT_TRUE(Settle(pair, kHost, 1800));
  EXPECT_EQ(PaidDelta(), 1800u);
  EXPECT_EQ(FreeDelta(), 0u);
}

TEST_F(ListenerTest, RouteMoveCountsEachSocketAgainstItsOwnAddress) {
  const uint32_t oldAddress = kHost, newAddress = Ip(192, 168, 1, 20);
  DatagramPair& before = OpenPair();
  PublishListenerSocket(before.receiver, AddressOf(oldAddress));
  ASSERT_TRUE(before.Send(Packet(1000, Ip(1, 1, 1, 1), oldAddress)));
  ASSERT_TRUE(before.Send(Packet(1000, Ip(1, 1, 1, 1), newAddress)));
  ASSERT_TRUE(Settle(before, oldAddress, 1000));
  EXPECT_EQ(PaidDelta(), 1000u);

  EXPECT_EQ(WithdrawListenerSocket(), before.receiver);
  DatagramPair& after = OpenPair();
  PublishListenerSocket(after.receiver, AddressOf(newAddress));
  // Left on the withdrawn socket: never received any more.
  ASSERT_TRUE(before.Send(Packet(3000, Ip(1, 1, 1, 1), oldAddress)));
  ASSERT_TRUE(after.Send(Packet(500, Ip(1, 1, 1, 1), oldAddress)));
  ASSERT_TRUE(after.Send(Packet(700, Ip(1, 1, 1, 1), newAddress)));
  ASSERT_TRUE(Settle(after, newAddress, 1700));
  EXPECT_EQ(PaidDelta(), 1700u);
  EXPECT_EQ(FreeDelta(), 0u);
}

// The listener sleeps on the published socket with no time-out: a new pair
// published while it waits on a quiet one must wake it.
TEST_F(ListenerTest, PublishOverAQuietSocketTakesEffectAtOnce) {
  DatagramPair& quiet = OpenPair();
  PublishListenerSocket(quiet.receiver, AddressOf(kHost));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));  // let it reach its wait
  DatagramPair& busy = OpenPair();
  PublishListenerSocket(busy.receiver, AddressOf(kHost));
  ASSERT_TRUE(busy.Send(Packet(600, Ip(1, 1, 1, 1), kHost)));
  ASSERT_TRUE(Settle(busy, kHost, 600));
  EXPECT_EQ(PaidDelta(), 600u);
}

TEST_F(ListenerTest, WithdrawHandsBackWhatWasPublishedOrNone) {
  EXPECT_EQ(WithdrawListenerSocket(), kNoSocket);  // idle: returns at once
  DatagramPair& pair = OpenPair();
  PublishListenerSocket(pair.receiver, AddressOf(kHost));
  EXPECT_EQ(WithdrawListenerSocket(), pair.receiver);
  EXPECT_EQ(WithdrawListenerSocket(), kNoSocket);
  // With nothing published, traffic on the socket is not counted.
  ASSERT_TRUE(pair.Send(Packet(1500, Ip(1, 1, 1, 1), kHost)));
  PublishListenerSocket(OpenPair().receiver, AddressOf(kHost));
  ASSERT_TRUE(Settle(pairs.back(), kHost, 0));
  EXPECT_EQ(PaidDelta(), 0u);
}

TEST_F(ListenerTest, FailingReceiveCountsNothingAndTheListenerCarriesOn) {
#ifdef _WIN32
  Socket broken = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);  // unbound: recv fails
#else
  Socket broken = socket(AF_UNIX, SOCK_STREAM, 0);  // unconnected: recv fails
#endif
  ASSERT_NE(broken, kNoSocket);
  PublishListenerSocket(broken, AddressOf(kHost));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(WithdrawListenerSocket(), broken);
  CloseSocket(broken);
  DatagramPair& pair = OpenPair();
  PublishListenerSocket(pair.receiver, AddressOf(kHost));
  ASSERT_TRUE(pair.Send(Packet(100, Ip(1, 1, 1, 1), kHost)));
  ASSERT_TRUE(Settle(pair, kHost, 100));
  EXPECT_EQ(PaidDelta(), 100u);
}

// The shutdown ends the thread within about 200 ms; a second is the bound
// here so a loaded machine does not fail it, while a listener that blocks in
// a receive or ignores the stop request does.
TEST_F(ListenerTest, StopsPromptlyWhetherIdleOrWaitingForData) {
  for (bool published : {false, true}) {
    if (published) PublishListenerSocket(OpenPair().receiver, AddressOf(kHost));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // let it reach its wait
    auto start = std::chrono::steady_clock::now();
    Shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << "published " << published;
    ResetListenerStop();
    worker = std::thread(TrafficListener);
  }
}

}  // namespace
