// Hand-over and shutdown under traffic. Run under ThreadSanitizer as well:
// it reports a receive on a socket that another thread has closed without
// synchronising with it, which is what a premature withdraw would cause.
#include <atomic>
#include <chrono>

#include "listenerFixture.h"

namespace {

constexpr size_t kFloodLength = 1000;

// Floods a pair's sender without blocking until told to stop.
class Flood {
 public:
  Flood(const DatagramPair& pair, uint32_t destination)
      : Flood(pair, Packet(kFloodLength, Ip(1, 2, 3, 4), destination)) {}
  Flood(const DatagramPair& pair, std::vector<unsigned char> datagram)
      : sender(pair.sender), packet(std::move(datagram)) {
    worker = std::thread([this] { Run(); });
  }
  ~Flood() { Stop(); }
  void Stop() {
    stop = true;
    if (worker.joinable()) worker.join();
  }
  uint64_t Sent() const { return sentCount.load(); }
  bool WaitForSent(uint64_t count) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (sentCount.load() < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  }

 private:
  void Run() {
    while (!stop) {
      if (send(sender, packet.data(), packet.size(), MSG_DONTWAIT | MSG_NOSIGNAL) ==
          static_cast<ssize_t>(packet.size())) {
        sentCount.fetch_add(1);
      } else {
        std::this_thread::yield();
      }
    }
  }
  Socket sender;
  std::vector<unsigned char> packet;
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> sentCount{0};
  std::thread worker;
};

// Drains what is left on a withdrawn socket; its datagrams' bytes.
uint64_t Drain(Socket s) {
  std::vector<unsigned char> buffer(65536);
  uint64_t bytes = 0;
  ssize_t n;
  while ((n = recv(s, buffer.data(), buffer.size(), MSG_DONTWAIT)) > 0) bytes += static_cast<uint64_t>(n);
  return bytes;
}

class ListenerConcurrency : public ListenerTest {};

// Each round publishes a new socket (the system hands out the closed one's
// number again), floods it, withdraws it mid-flood and closes it at once.
// Every other round stops the flood first and checks that each datagram was
// either counted once, before the withdraw returned, or still waiting on the
// withdrawn socket.
TEST_F(ListenerConcurrency, PublishAndWithdrawUnderAFlood) {
  const uint32_t kBarrierSource = Ip(192, 0, 2, 7);
  FreeRanges.Append({kBarrierSource, 0xFFFFFFFFu});
  std::atomic<bool> reading{true};
  std::atomic<bool> whole{true};
  std::thread reader([&] {
    uint64_t last = 0;
    while (reading) {
      uint64_t paid = PaidDelta();
      if (paid < last || paid % kFloodLength != 0) whole = false;
      last = paid;
    }
  });
  uint64_t sentBytes = 0;
  for (int round = 0; round < 60; ++round) {
    DatagramPair pair;
    ASSERT_TRUE(pair.Open());
    uint32_t address = Ip(10, 1, 0, static_cast<unsigned>(round));
    PublishListenerSocket(pair.receiver, AddressOf(address));
    // One free datagram on the new socket is a barrier: once it is counted,
    // the listener has taken the new socket.
    ASSERT_TRUE(pair.Send(Packet(kFloodLength, kBarrierSource, address)));
    const uint64_t barriers = static_cast<uint64_t>(round + 1) * kFloodLength;
    ASSERT_TRUE(WaitUntil([&] { return FreeDelta() >= barriers; })) << "round " << round;
    uint64_t before = PaidDelta();
    Flood flood(pair, address);
    ASSERT_TRUE(flood.WaitForSent(20));
    Socket s = WithdrawListenerSockets().v4;
    const uint64_t atWithdraw = PaidDelta() - before;
    ASSERT_EQ(s, pair.receiver);
    if (round % 2 == 0) {
      CloseSocket(s);
      flood.Stop();
      sentBytes += flood.Sent() * kFloodLength;
    } else {
      flood.Stop();
      uint64_t sent = flood.Sent() * kFloodLength;
      uint64_t left = Drain(s);
      CloseSocket(s);
      sentBytes += sent;
      // Whatever the listener took from the socket was counted by the time
      // the withdraw returned.
      EXPECT_EQ(atWithdraw, sent - left) << "round " << round;
      EXPECT_EQ(PaidDelta() - before, sent - left) << "round " << round;
    }
    pair.CloseSender();
  }
  reading = false;
  reader.join();
  EXPECT_TRUE(whole.load()) << "a counter read was torn or went back";
  EXPECT_GT(PaidDelta(), 0u);
  EXPECT_LE(PaidDelta(), sentBytes);
  EXPECT_EQ(FreeDelta(), 60u * kFloodLength);  // the barriers, each once
}

// Both families' sockets published, flooded, withdrawn mid-flood and closed at
// once, round after round; every other round each datagram is either
// counted once or still waiting on its withdrawn socket, and the IPv6
// socket's datagrams are counted while the IPv4 one is flooded.
TEST_F(ListenerConcurrency, BothFamiliesPublishedAndWithdrawnUnderFloods) {
  const Ipv6Address barrierSource = Ip6({0x2001, 0xdb8, 0xba, 0, 0, 0, 0, 7});
  FreeRanges.AppendV6({barrierSource, 128});
  uint64_t barriers = 0;
  for (int round = 0; round < 40; ++round) {
    DatagramPair v4, v6;
    ASSERT_TRUE(v4.Open());
    ASSERT_TRUE(v6.Open());
    const uint32_t address = Ip(10, 2, 0, static_cast<unsigned>(round));
    const Ipv6Address own = Ip6({0x2001, 0xdb8, 0, static_cast<unsigned>(round), 0, 0, 0, 2});
    ListenerBinding binding;
    binding.v4 = v4.receiver;
    binding.v4Address = AddressOf(address);
    binding.v6 = v6.receiver;
    binding.v6Addresses = {own};
    PublishListenerSockets(binding);
    // A free datagram on the new IPv6 socket is a barrier: once it is
    // counted, the listener has taken the new sockets.
    ASSERT_TRUE(v6.Send(PacketV6(kFloodLength, barrierSource, own)));
    barriers += kFloodLength;
    ASSERT_TRUE(WaitUntil([&] { return FreeDelta() >= barriers; })) << "round " << round;
    uint64_t before = PaidDelta();
    Flood flood4(v4, address);
    ASSERT_TRUE(flood4.WaitForSent(20));
    ASSERT_TRUE(v6.Send(PacketV6(kFloodLength, barrierSource, own)));
    barriers += kFloodLength;
    ASSERT_TRUE(WaitUntil([&] { return FreeDelta() >= barriers; })) << "IPv6 during the IPv4 flood, round " << round;
    Flood flood6(v6, PacketV6(kFloodLength, kPaidSourceV6, own));
    ASSERT_TRUE(flood6.WaitForSent(20));
    ListenerSockets s = WithdrawListenerSockets();
    const uint64_t atWithdraw = PaidDelta() - before;
    ASSERT_EQ(s.v4, v4.receiver);
    ASSERT_EQ(s.v6, v6.receiver);
    if (round % 2 == 0) {
      CloseSocket(s.v4);
      CloseSocket(s.v6);
      flood4.Stop();
      flood6.Stop();
    } else {
      flood4.Stop();
      flood6.Stop();
      uint64_t sent = (flood4.Sent() + flood6.Sent()) * kFloodLength;
      uint64_t left = Drain(s.v4) + Drain(s.v6);
      CloseSocket(s.v4);
      CloseSocket(s.v6);
      EXPECT_EQ(atWithdraw, sent - left) << "round " << round;
      EXPECT_EQ(PaidDelta() - before, sent - left) << "round " << round;
    }
    v4.CloseSender();
    v6.CloseSender();
  }
  EXPECT_EQ(FreeDelta(), barriers);
}

// The interface's addresses published again and again while the socket is
// flooded: the socket keeps its queue, and each datagram to the address that
// stays is counted once.
TEST_F(ListenerConcurrency, AddressesChangeUnderAFlood) {
  const uint32_t host = Ip(10, 3, 0, 2), other = Ip(10, 3, 0, 3);
  DatagramPair& pair = OpenPair();
  PublishListenerSocket(pair.receiver, AddressOf(host));
  uint64_t sent = 0;
  {
    Flood flood(pair, host);
    for (int round = 0; round < 2000; ++round) {
      ListenerBinding addresses;
      addresses.v4Address = AddressOf(host);
      if (round % 2) addresses.v4Others = {other};
      PublishListenerAddresses(addresses);
    }
    flood.Stop();
    sent = flood.Sent() * kFloodLength;
  }
  ASSERT_TRUE(Settle(pair, host, sent));
  EXPECT_EQ(PaidDelta(), sent);
}

// A stop request ends the thread even while a socket is published and busy;
// the socket can be withdrawn afterwards without waiting.
TEST_F(ListenerConcurrency, StopsWhileReceivingAFlood) {
  DatagramPair& pair = OpenPair();
  PublishListenerSocket(pair.receiver, AddressOf(Ip(10, 0, 0, 2)));
  Flood flood(pair, Ip(10, 0, 0, 2));
  ASSERT_TRUE(flood.WaitForSent(100));
  auto start = std::chrono::steady_clock::now();
  RequestListenerStop();
  worker.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(WithdrawListenerSockets().v4, pair.receiver);
  flood.Stop();
}

std::atomic<uint64_t> g_wakes{0};
void CountWake() { ++g_wakes; }

// A reader arms the watch and reads the paid counter again while paid bytes
// pour in; whenever the counter then grows, the wake comes: none is missed.
TEST_F(ListenerConcurrency, ArmingWhilePaidBytesFlowMissesNone) {
  const uint32_t host = Ip(10, 0, 0, 2);
  DatagramPair& pair = OpenPair();
  PublishListenerSocket(pair.receiver, AddressOf(host));
  Flood flood(pair, host);
  for (int round = 0; round < 300; ++round) {
    const uint64_t wakes = g_wakes.load();
    ArmPaidWatch(CountWake);
    const uint64_t paid = Traffic.paid.load();
    ASSERT_TRUE(WaitUntil([&] { return Traffic.paid.load() > paid; })) << round;
    ASSERT_TRUE(WaitUntil([&] { return g_wakes.load() > wakes; })) << round;
  }
  flood.Stop();
}

// The set-up refills the list while packets are counted: each packet is
// counted exactly once, as free or paid, and none is lost.
TEST_F(ListenerConcurrency, RangesChangeWhileCounting) {
  const uint32_t host = Ip(10, 0, 0, 2), source = Ip(100, 64, 9, 9);
  DatagramPair& pair = OpenPair();
  PublishListenerSocket(pair.receiver, AddressOf(host));
  std::atomic<bool> done{false};
  std::thread setup([&] {
    for (int fill = 0; fill < 20; ++fill) {
      FreeRanges.Clear();
      for (unsigned i = 0; i < 2000; ++i) FreeRanges.Append({Ip(20 + i % 200, i / 200, 0, 0), Ip(255, 255, 0, 0)});
      FreeRanges.Append({Ip(100, 64, 0, 0), Ip(255, 192, 0, 0)});
    }
    done = true;
  });
  const std::vector<unsigned char> packet = Packet(kFloodLength, source, host);
  uint64_t sent = 0;
  while (!done || sent < 200) {
    ASSERT_TRUE(pair.Send(packet));  // blocking: nothing is dropped
    ++sent;
  }
  setup.join();
  // The list is complete now, so one more datagram from the range is free
  // whatever the timing of those before it.
  ASSERT_TRUE(pair.Send(packet));
  ++sent;
  // The last datagram, once counted, shows that all before it were handled.
  ASSERT_TRUE(pair.Send(Packet(kSentinelLength, kPaidSource, host)));
  const uint64_t total = sent * kFloodLength + kSentinelLength;
  ASSERT_TRUE(WaitUntil([&] { return PaidDelta() + FreeDelta() >= total; }));
  EXPECT_EQ(PaidDelta() + FreeDelta(), total);
  EXPECT_GT(FreeDelta(), 0u);
  EXPECT_TRUE(FreeRanges.IsFree(source));
}

}  // namespace
