#include <atomic>
#include <chrono>

#include "listenerFixture.h"
#include "traffic/ipv6Datagram.h"

namespace {

const uint32_t kHost = Ip(10, 0, 0, 2);
const uint32_t kOtherHost = Ip(10, 0, 0, 3);

#ifdef _WIN32
constexpr size_t kLargest = 65507;  // the largest UDP payload over loopback
constexpr size_t kLargestV6 = kLargest;
#else
constexpr size_t kLargest = 65535;
constexpr size_t kLargestV6 = 65535 + 40;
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
    uint64_t paid = PaidDelta(), free = FreeDelta(), datagrams = Traffic.datagrams.load();
    ASSERT_TRUE(pair.Send(Packet(c.length, c.source, c.destination))) << c.name;
    ASSERT_TRUE(Settle(pair, kHost, paid + c.paid)) << c.name;
    EXPECT_EQ(PaidDelta() - paid, c.paid) << c.name;
    EXPECT_EQ(FreeDelta() - free, c.free) << c.name;
    // Each datagram counted is one, whatever its length (the settling one too).
    EXPECT_EQ(Traffic.datagrams.load() - datagrams, (c.paid + c.free > 0 ? 1u : 0u) + 1u) << c.name;
  }
}

// IPv6 beside IPv4: a datagram counts when it is sent to one of the
// interface's own addresses (the link-local one too), free when its source
// lies in an IPv6 free range; its whole length counts, header and all.
TEST_F(ListenerTest, CountsIpv6DatagramsToAnyOwnAddressBySourceRange) {
  const Ipv6Address global = Ip6({0x2001, 0xdb8, 0x1, 0x2, 0, 0, 0, 0x15});
  const Ipv6Address temporary = Ip6({0x2001, 0xdb8, 0x1, 0x2, 0x7c3a, 0x11, 0x9e, 0x42});
  const Ipv6Address linkLocal = Ip6({0xfe80, 0, 0, 0, 0x21c, 0x42ff, 0xfe00, 0x15});
  const Ipv6Address freeHost = Ip6({0x2001, 0xdb8, 0xf1, 0x9, 0, 0, 0, 1});
  const Ipv6Address paidHost = Ip6({0x2001, 0xdb8, 0xef, 0, 0, 0, 0, 1});  // just before the free range
  FreeRanges.AppendV6({Ip6({0x2001, 0xdb8, 0xf0, 0, 0, 0, 0, 0}), 44});    // 2001:db8:f0:: to 2001:db8:ff:ffff::
  DatagramPair& v4 = OpenPair();
  DatagramPair& v6 = OpenPair();
  ListenerBinding binding;
  binding.v4 = v4.receiver;
  binding.v4Address = AddressOf(kHost);
  binding.v6 = v6.receiver;
  binding.v6Addresses = {global, temporary, linkLocal};
  PublishListenerSockets(binding);
  struct Case {
    const char* name;
    size_t length;
    Ipv6Address source, destination;
    uint64_t paid, free;
  } cases[] = {
      // Without its header and without a from-address (none on this pair)
      // a datagram cannot be read.
      {"39 bytes: shorter than a header", 39, paidHost, global, 0, 0},
      {"40 bytes: a header alone", 40, paidHost, global, 40, 0},
      {"41 bytes to this host", 41, paidHost, global, 41, 0},
      {"from a free range", 1500, freeHost, global, 0, 1500},
      {"to the temporary address", 1500, freeHost, temporary, 0, 1500},
      {"to the link-local address", 1280, paidHost, linkLocal, 1280, 0},
      {"from just past the free range", 1500, Ip6({0x2001, 0xdb8, 0x100, 0, 0, 0, 0, 1}), global, 1500, 0},
      {"largest datagram", kLargestV6, paidHost, global, kLargestV6, 0},
      {"to another host", 1500, freeHost, Ip6({0x2001, 0xdb8, 0x1, 0x2, 0, 0, 0, 0x16}), 0, 0},
      {"multicast to all nodes", 1500, freeHost, Ip6({0xff02, 0, 0, 0, 0, 0, 0, 1}), 0, 0},
      {"sent by this host", 1500, global, paidHost, 0, 0},
  };
  for (const Case& c : cases) {
    uint64_t paid = PaidDelta(), free = FreeDelta();
    ASSERT_TRUE(v6.Send(PacketV6(c.length, c.source, c.destination))) << c.name;
    ASSERT_TRUE(SettleV6(v6, global, paid + c.paid)) << c.name;
    EXPECT_EQ(PaidDelta() - paid, c.paid) << c.name;
    EXPECT_EQ(FreeDelta() - free, c.free) << c.name;
  }
  // The IPv4 socket beside it counts as ever; an IPv4 header on the IPv6
  // socket (no from-address here: unread), or an IPv6 one on the IPv4
  // socket, is read by its socket's family.
  uint64_t paid = PaidDelta();
  ASSERT_TRUE(v4.Send(Packet(600, Ip(1, 1, 1, 1), kHost)));
  ASSERT_TRUE(v6.Send(Packet(600, Ip(1, 1, 1, 1), kHost)));
  ASSERT_TRUE(v4.Send(PacketV6(600, paidHost, global)));
  ASSERT_TRUE(Settle(v4, kHost, paid + 600));
  ASSERT_TRUE(SettleV6(v6, global, paid + 600));
  EXPECT_EQ(PaidDelta() - paid, 600u);
}

// What an IPv6 receive-all socket hands over, with its header or without:
// a datagram that begins with an IPv6 header spanning exactly what was
// received is read from it; anything else is a payload whose addresses the
// receive told, counted with the 40-byte header it came with.
TEST(ReadIpv6Datagram, ReadsTheHeaderOrTheReceivesAddresses) {
  const Ipv6Address source = Ip6({0x2001, 0xdb8, 0xa, 0, 0, 0, 0, 1});
  const Ipv6Address destination = Ip6({0x2001, 0xdb8, 0xb, 0, 0, 0, 0, 2});
  const Ipv6Address from = Ip6({0x2001, 0xdb8, 0xc, 0, 0, 0, 0, 3});
  const Ipv6Address pktinfo = Ip6({0x2001, 0xdb8, 0xd, 0, 0, 0, 0, 4});
  auto withPayloadLength = [](std::vector<unsigned char> p, unsigned length) {
    p[4] = static_cast<unsigned char>(length >> 8);
    p[5] = static_cast<unsigned char>(length);
    return p;
  };
  ReceivedAddresses none;
  ReceivedAddresses fromOnly;
  fromOnly.haveSource = true;
  fromOnly.source = from;
  ReceivedAddresses both = fromOnly;
  both.haveDestination = true;
  both.destination = pktinfo;
  struct Case {
    const char* name;
    std::vector<unsigned char> data;
    ReceivedAddresses addresses;
    bool read;
    uint64_t length;
    Ipv6Address source;
    bool haveDestination;
    Ipv6Address destination;
  } cases[] = {
      {"a valid header", PacketV6(1280, source, destination), both, true, 1280, source, true, destination},
      {"a valid header, nothing told", PacketV6(1280, source, destination), none, true, 1280, source, true,
       destination},
      {"payload length one short", withPayloadLength(PacketV6(1280, source, destination), 1239), both, true, 1320, from,
       true, pktinfo},
      {"payload length one long", withPayloadLength(PacketV6(1280, source, destination), 1241), both, true, 1320, from,
       true, pktinfo},
      {"payload length zero (a jumbogram's)", withPayloadLength(PacketV6(1280, source, destination), 0), both, true,
       1320, from, true, pktinfo},
      {"a header alone", PacketV6(40, source, destination), both, true, 40, source, true, destination},
      {"an IPv4 version byte", Packet(1280, Ip(1, 1, 1, 1), Ip(2, 2, 2, 2)), both, true, 1320, from, true, pktinfo},
      {"a short datagram", std::vector<unsigned char>(8, 0x60), both, true, 48, from, true, pktinfo},
      {"an empty datagram", {}, both, true, 40, from, true, pktinfo},
      {"header-less with IPV6_PKTINFO", std::vector<unsigned char>(500, 0x11), both, true, 540, from, true, pktinfo},
      {"header-less without IPV6_PKTINFO", std::vector<unsigned char>(500, 0x11), fromOnly, true, 540, from, false, {}},
      {"header-less, no from-address", std::vector<unsigned char>(500, 0x11), none, false, 0, {}, false, {}},
  };
  for (const Case& c : cases) {
    Ipv6Datagram d;
    ASSERT_EQ(ReadIpv6Datagram(c.data.data(), c.data.size(), c.addresses, &d), c.read) << c.name;
    if (!c.read) continue;
    EXPECT_EQ(d.length, c.length) << c.name;
    EXPECT_EQ(d.source, c.source) << c.name;
    EXPECT_EQ(d.haveDestination, c.haveDestination) << c.name;
    if (c.haveDestination) {
      EXPECT_EQ(d.destination, c.destination) << c.name;
    }
  }
}

// A socket that gives no IPv6 header (UDP over the loopback stands in for
// it): the source is the from-address, the destination IPV6_PKTINFO's, and
// the count the payload plus the header.
TEST_F(ListenerTest, CountsIpv6PayloadsByTheReceivesAddresses) {
  const Ipv6Address loopback = Ip6({0, 0, 0, 0, 0, 0, 0, 1});
  pairs.emplace_back();
  DatagramPair& v6 = pairs.back();
  if (!v6.OpenLoopbackV6()) GTEST_SKIP() << "no IPv6 loopback";
  ListenerBinding binding;
  binding.v6 = v6.receiver;
  binding.v6Addresses = {loopback};
  PublishListenerSockets(binding);
  ASSERT_TRUE(v6.Send(std::vector<unsigned char>(500, 0x45)));
  ASSERT_TRUE(WaitUntil([&] { return PaidDelta() >= 540; }));
  EXPECT_EQ(PaidDelta(), 540u);
  FreeRanges.AppendV6({loopback, 128});
  ASSERT_TRUE(v6.Send(std::vector<unsigned char>(100, 0x60)));
  ASSERT_TRUE(WaitUntil([&] { return FreeDelta() >= 140; }));
  EXPECT_EQ(FreeDelta(), 140u);
  EXPECT_EQ(PaidDelta(), 540u);
}

// One wait serves both sockets: a datagram on either ends it.
TEST_F(ListenerTest, OneWaitEndsOnEitherSocket) {
  const Ipv6Address own = Ip6({0x2001, 0xdb8, 0, 0, 0, 0, 0, 2});
  DatagramPair& v4 = OpenPair();
  DatagramPair& v6 = OpenPair();
  ListenerBinding binding;
  binding.v4 = v4.receiver;
  binding.v4Address = AddressOf(kHost);
  binding.v6 = v6.receiver;
  binding.v6Addresses = {own};
  PublishListenerSockets(binding);
  for (int round = 0; round < 3; ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let it reach its wait
    uint64_t paid = PaidDelta();
    ASSERT_TRUE(v6.Send(PacketV6(300, kPaidSourceV6, own)));
    ASSERT_TRUE(WaitUntil([&] { return PaidDelta() == paid + 300; })) << "IPv6 while asleep, round " << round;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(v4.Send(Packet(200, Ip(1, 1, 1, 1), kHost)));
    ASSERT_TRUE(WaitUntil([&] { return PaidDelta() == paid + 500; })) << "IPv4 while asleep, round " << round;
  }
}

std::atomic<uint64_t> g_freeWhenPaid{0};
void RecordFree() { g_freeWhenPaid = Traffic.free.load(); }

// The sockets are read in turn: a queue on one does not hold up the other.
// The paid IPv6 datagram's wake runs on the listener's thread right after it
// is counted, so it sees how many of the queued free IPv4 ones came first.
TEST_F(ListenerTest, ReadsTheSocketsInTurn) {
  const Ipv6Address own = Ip6({0x2001, 0xdb8, 0, 0, 0, 0, 0, 2});
  const uint32_t freeSource = Ip(100, 64, 1, 1);
  FreeRanges.Append({freeSource, 0xFFFFFFFFu});
  DatagramPair& v4 = OpenPair();
  DatagramPair& v6 = OpenPair();
  const int queued = 8;  // below the local datagram queue's limit
  for (int i = 0; i < queued; ++i) ASSERT_TRUE(v4.Send(Packet(1000, freeSource, kHost)));
  ASSERT_TRUE(v6.Send(PacketV6(300, kPaidSourceV6, own)));
  ArmPaidWatch(RecordFree);
  ListenerBinding binding;
  binding.v4 = v4.receiver;
  binding.v4Address = AddressOf(kHost);
  binding.v6 = v6.receiver;
  binding.v6Addresses = {own};
  PublishListenerSockets(binding);
  ASSERT_TRUE(WaitUntil([&] { return FreeDelta() == queued * 1000u && PaidDelta() == 300u; }));
  EXPECT_LE(g_freeWhenPaid.load() - freeBase, 1000u);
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

  EXPECT_EQ(WithdrawListenerSockets().v4, before.receiver);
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
  EXPECT_EQ(WithdrawListenerSockets().v4, kNoSocket);  // idle: returns at once
  DatagramPair& pair = OpenPair();
  PublishListenerSocket(pair.receiver, AddressOf(kHost));
  EXPECT_EQ(WithdrawListenerSockets().v4, pair.receiver);
  EXPECT_EQ(WithdrawListenerSockets().v4, kNoSocket);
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
  EXPECT_EQ(WithdrawListenerSockets().v4, broken);
  CloseSocket(broken);
  DatagramPair& pair = OpenPair();
  PublishListenerSocket(pair.receiver, AddressOf(kHost));
  ASSERT_TRUE(pair.Send(Packet(100, Ip(1, 1, 1, 1), kHost)));
  ASSERT_TRUE(Settle(pair, kHost, 100));
  EXPECT_EQ(PaidDelta(), 100u);
}

// A socket whose receive fails is left alone until the next binding; the
// other family's socket counts on, and a new binding tries both again.
TEST_F(ListenerTest, FailingSocketOfOneFamilyLeavesTheOtherCounting) {
  const Ipv6Address own = Ip6({0x2001, 0xdb8, 0, 0, 0, 0, 0, 2});
#ifdef _WIN32
  Socket broken = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);  // unbound: recv fails
#else
  Socket broken = socket(AF_UNIX, SOCK_STREAM, 0);  // unconnected: recv fails, poll reports a hang-up
#endif
  ASSERT_NE(broken, kNoSocket);
  DatagramPair& v4 = OpenPair();
  ListenerBinding binding;
  binding.v4 = v4.receiver;
  binding.v4Address = AddressOf(kHost);
  binding.v6 = broken;
  binding.v6Addresses = {own};
  PublishListenerSockets(binding);
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(v4.Send(Packet(100, Ip(1, 1, 1, 1), kHost)));
  ASSERT_TRUE(Settle(v4, kHost, 2000));
  EXPECT_EQ(PaidDelta(), 2000u);

  ListenerSockets withdrawn = WithdrawListenerSockets();
  EXPECT_EQ(withdrawn.v4, v4.receiver);
  EXPECT_EQ(withdrawn.v6, broken);
  CloseSocket(broken);
  DatagramPair& v6 = OpenPair();
  binding.v6 = v6.receiver;
  PublishListenerSockets(binding);
  ASSERT_TRUE(SettleV6(v6, own, 2000));
  ASSERT_TRUE(Settle(v4, kHost, 2000));
  EXPECT_EQ(PaidDelta(), 2000u);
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
