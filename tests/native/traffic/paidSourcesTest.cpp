/*
 * Sends handmade datagrams through a socket pair to a running listener, then checks how their paid
 * bytes are split by source network and by protocol and port. The helpers flatten both tallies
 * into maps that can be compared whole. The tallies outlive a test, so the fixture empties them
 * first; within a test, the settling datagram adds its own bytes to them. The last tests call the
 * port readers and the network formatter directly, with no traffic.
 */
#include "traffic/paidSources.h"

#include <algorithm>
#include <map>

#include "listenerFixture.h"

namespace {

const uint32_t kHost = Ip(10, 0, 0, 2);
const Ipv6Address kHostV6 = Ip6({0x2001, 0xdb8, 0, 0, 0, 0, 0, 2});

// An IPv4 datagram of `length` bytes with a 20-byte header, `protocol` and
// the destination port `port` (network order in the header).
std::vector<unsigned char> Transport(size_t length, uint32_t source, unsigned protocol, unsigned port) {
  // Needs a length of at least 24, because bytes 22 and 23 are written without a check.
  std::vector<unsigned char> p = Packet(length, source, kHost);
  p[0] = 0x45;
  // Packet's filler here would read as a non-zero fragment offset, and the port would then count
  // as 0.
  p[6] = p[7] = 0;  // not a fragment
  p[9] = static_cast<unsigned char>(protocol);
  p[22] = static_cast<unsigned char>(port >> 8);
  p[23] = static_cast<unsigned char>(port);
  return p;
}

std::map<std::string, std::uint64_t> Networks(const NetworkSummary& s) {
  std::map<std::string, std::uint64_t> out;
  // Assigns where Ports adds up: two keys with the same text would leave only the later count.
  for (const auto& e : s.Sorted()) out[NetworkText(e.key)] = e.count;
  return out;
}

// Reading empties the tally, so a test has to compare everything it needs from one call.
std::map<std::uint32_t, std::uint64_t> Ports() {
  std::vector<PortBytes> taken;
  TakePaidPorts(taken);
  std::map<std::uint32_t, std::uint64_t> out;
  for (const PortBytes& p : taken) out[p.port] += p.bytes;
  return out;
}

class PaidSourcesTest : public ListenerTest {
 protected:
  // The base SetUp starts the listener, but no socket is published yet, so nothing is counted
  // between this emptying and the test's first datagram.
  void SetUp() override {
    ListenerTest::SetUp();
    TakeNetworks();
    Ports();
  }
};

// Paid datagrams are summed by their /24 or /48 and their local port; free
// ones are in neither.
TEST_F(PaidSourcesTest, PaidDatagramsBySourceNetworkAndLocalPort) {
  FreeRanges.Append({Ip(100, 64, 0, 0), Ip(255, 192, 0, 0)});
  DatagramPair& pair = OpenPair();
  PublishListenerSocket(pair.receiver, AddressOf(kHost));
  ASSERT_TRUE(pair.Send(Transport(1000, Ip(192, 0, 2, 7), kProtocolUdp, 53)));
  ASSERT_TRUE(pair.Send(Transport(500, Ip(192, 0, 2, 200), kProtocolTcp, 443)));
  ASSERT_TRUE(pair.Send(Transport(300, Ip(198, 51, 100, 1), kProtocolTcp, 443)));
  ASSERT_TRUE(pair.Send(Transport(700, Ip(100, 64, 1, 1), kProtocolUdp, 53)));  // free
  ASSERT_TRUE(pair.Send(Transport(90, Ip(198, 51, 100, 1), 1, 0)));             // ICMP: no port
  // 1000 + 500 + 300 + 90 = 1890; the free 700 is left out.
  ASSERT_TRUE(Settle(pair, kHost, 1890));
  // The settling datagram (all 0x45: a later fragment) comes from 8.8.8.0/24.
  EXPECT_EQ(Networks(CopyNetworks()), (std::map<std::string, std::uint64_t>{
                                          {"192.0.2.0/24", 1500},
                                          {"198.51.100.0/24", 390},
                                          {"8.8.8.0/24", kSentinelLength},
                                      }));
  // Port 443 gathers 500 + 300 from two networks. Key 0 holds what has no readable port: the ICMP
  // 90 and the settling 77.
  EXPECT_EQ(Ports(), (std::map<std::uint32_t, std::uint64_t>{
                         {PortKey(kProtocolUdp, 53), 1000},
                         {PortKey(kProtocolTcp, 443), 800},
                         {0, 90 + kSentinelLength},
                     }));
  EXPECT_TRUE(Ports().empty());  // taken once
}

TEST_F(PaidSourcesTest, Ipv6ByItsSlashFortyEight) {
  DatagramPair& pair = OpenPair();
  ListenerBinding binding;
  binding.v6 = pair.receiver;
  binding.v6Addresses = {kHostV6};
  PublishListenerSockets(binding);
  std::vector<unsigned char> d = PacketV6(200, Ip6({0x2001, 0xdb8, 5, 0x77, 0, 0, 0, 1}), kHostV6);
  // Byte 6 is the next header; the destination port lies 2 bytes past the 40-byte header, and
  // 0x1F90 is 8080.
  d[6] = kProtocolTcp;
  d[42] = 0x1F;
  d[43] = 0x90;  // 8080
  ASSERT_TRUE(pair.Send(d));
  ASSERT_TRUE(SettleV6(pair, kHostV6, 200));
  // Looks up one entry instead of comparing the whole map, since the settling datagram adds a
  // network of its own.
  const auto networks = Networks(CopyNetworks());
  EXPECT_EQ(networks.at("2001:db8:5::/48"), 200u);
  EXPECT_EQ(Ports().at(PortKey(kProtocolTcp, 8080)), 200u);
}

// The saved month installed after the listener began keeps what came before.
TEST_F(PaidSourcesTest, InstallMergesWhatCameBefore) {
  DatagramPair& pair = OpenPair();
  PublishListenerSocket(pair.receiver, AddressOf(kHost));
  ASSERT_TRUE(pair.Send(Transport(1000, Ip(192, 0, 2, 7), kProtocolUdp, 53)));
  ASSERT_TRUE(Settle(pair, kHost, 1000));
  NetworkSummary saved(kNetworkCounters);
  const unsigned char source[4] = {192, 0, 2, 1};
  saved.Add(NetworkKeyV4(source), 5000);
  InstallNetworks(saved);
  const auto networks = Networks(CopyNetworks());
  EXPECT_EQ(networks.at("192.0.2.0/24"), 6000u);
  EXPECT_EQ(Networks(TakeNetworks()), networks);
  EXPECT_TRUE(CopyNetworks().Empty());
}

TEST(PaidPorts, ReadFromTheTransportHeader) {
  std::vector<unsigned char> v4 = Transport(40, Ip(1, 2, 3, 4), kProtocolUdp, 5353);
  EXPECT_EQ(PortOfV4(v4.data(), v4.size()), PortKey(kProtocolUdp, 5353));
  // The port's last byte is at index 23, so 23 bytes are one too few.
  EXPECT_EQ(PortOfV4(v4.data(), 23), 0u);  // the port cut off
  std::vector<unsigned char> options = v4;
  options[0] = 0x46;  // a 24-byte header: the port is 4 bytes on
  options[26] = 0x01;
  options[27] = 0xBB;
  EXPECT_EQ(PortOfV4(options.data(), options.size()), PortKey(kProtocolUdp, 443));
  std::vector<unsigned char> fragment = v4;
  // A fragment offset of 1 marks a later fragment, which carries no transport header to read.
  fragment[7] = 1;
  EXPECT_EQ(PortOfV4(fragment.data(), fragment.size()), 0u);
  std::vector<unsigned char> badHeader = v4;
  // A header length of 4 words is 16 bytes, below IPv4's minimum of 20.
  badHeader[0] = 0x44;
  EXPECT_EQ(PortOfV4(badHeader.data(), badHeader.size()), 0u);
  std::vector<unsigned char> v6 = PacketV6(60, Ip6({1, 0, 0, 0, 0, 0, 0, 1}), kHostV6);
  v6[6] = kProtocolUdp;
  v6[42] = 0;
  v6[43] = 53;
  EXPECT_EQ(PortOfV6(v6.data(), v6.size()), PortKey(kProtocolUdp, 53));
  v6[6] = 0;  // a hop-by-hop header first: not followed
  EXPECT_EQ(PortOfV6(v6.data(), v6.size()), 0u);
}

TEST(NetworkText, BothFamilies) {
  const unsigned char v4[4] = {203, 0, 113, 9};
  EXPECT_EQ(NetworkText(NetworkKeyV4(v4)), "203.0.113.0/24");
  EXPECT_EQ(NetworkText(NetworkKeyV6(Ip6({0x2a00, 0x1450, 0x4001, 9, 0, 0, 0, 1}))), "2a00:1450:4001::/48");
  EXPECT_EQ(NetworkText(NetworkKeyV6(Ip6({0x2a00, 0, 0, 9, 0, 0, 0, 1}))), "2a00::/48");
  // The zero group between 2a00 and 7 is written out; only the zeros after the prefix are
  // shortened.
  EXPECT_EQ(NetworkText(NetworkKeyV6(Ip6({0x2a00, 0, 7, 9, 0, 0, 0, 1}))), "2a00:0:7::/48");
  EXPECT_EQ(NetworkText(0), "");
  EXPECT_EQ(NetworkText(kNetworkV4 | 1ull << 30), "");
}

}  // namespace
