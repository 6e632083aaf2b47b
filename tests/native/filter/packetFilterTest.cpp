// The filter's decisions against the fake system, each case for both forms:
// the set-up from range files, the Internet gate and the route monitor, seen
// as what passes and what the filter is bound to.
#include "filterFixture.h"

#include "platform/addressText.h"
#include "traffic/freeRangeList.h"
#include "traffic/trafficListener.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

const char* const kOutside = "192.0.2.99";  // in no range

std::vector<FreeRange> FreeRecords() { return FreeRanges.Records(); }

bool SameRanges(const std::vector<FreeRange>& a, const std::vector<FreeRange>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].net != b[i].net || a[i].mask != b[i].mask) return false;
  return true;
}

// An IPv4-looking datagram: only the addresses matter to the listener.
void SendDatagram(int wire, std::uint32_t src, std::uint32_t dst, size_t size) {
  std::vector<unsigned char> packet(size, 0);
  std::memcpy(&packet[12], &src, 4);
  std::memcpy(&packet[16], &dst, 4);
  ASSERT_EQ(send(wire, packet.data(), packet.size(), 0), static_cast<ssize_t>(size));
}

class PacketFilterTest : public FormTest {
 protected:
  // Init and set-up over the given files; leaves the route monitor waiting.
  void Start(const char* peers = kEmptyRanges, const char* usr = kEmptyRanges) {
    dir.emplace(peers, usr);
    ASSERT_TRUE(InitPacketFilter());
    ASSERT_TRUE(SetupFilter(kWindow));
    ASSERT_TRUE(WaitForRouteWait(1));
    Quiesce();
  }

  // The monitor has asked for its n-th route-change notification.
  bool WaitForRouteWait(int n) {
    return fake.WaitFor([&] { return fake.routeWaits >= n && fake.pendingWaits.size() == 1; });
  }
  int RouteWaits() {
    std::lock_guard guard(fake.Lock());
    return fake.routeWaits;
  }
  // The monitor asks for a new notification only after it has finished the
  // pass that the last one started: once it does, that pass is over.
  void Quiesce() {
    int n = RouteWaits();
    fake.TouchRoutes();
    ASSERT_TRUE(WaitForRouteWait(n + 1));
  }
  // Changes the route and returns once the monitor has acted on it.
  void Route(DWORD index, std::vector<AddressRow> rows = {}) {
    int n = RouteWaits();
    fake.SetRoute(index, std::move(rows));
    ASSERT_TRUE(WaitForRouteWait(n + 1));
    Quiesce();
  }
  FakeSocket OnlySocket() {
    std::lock_guard guard(fake.Lock());
    EXPECT_EQ(fake.openSockets.size(), 1u);
    return fake.openSockets.empty() ? FakeSocket{-1, 0, {}, {}} : fake.openSockets.begin()->second;
  }
  // The open socket of that family (wire -1: none); under the fake's lock.
  FakeSocket SocketOfLocked(int family) {
    for (const auto& [s, f] : fake.openSockets)
      if (f.family == family) return f;
    return FakeSocket{-1, 0, {}, {}};
  }
  FakeSocket SocketOf(int family) {
    std::lock_guard guard(fake.Lock());
    return SocketOfLocked(family);
  }
  DWORD BoundIndex() {
    std::lock_guard guard(fake.Lock());
    return fake.BoundIndex();
  }
  // Both directions with `remote` on the interface.
  bool Passes(const char* remote, DWORD ifIndex) {
    std::lock_guard guard(fake.Lock());
    bool in = fake.Passes(true, Ip(remote), ifIndex), out = fake.Passes(false, Ip(remote), ifIndex);
    EXPECT_EQ(in, out) << remote << ": the directions disagree";
    return in && out;
  }
  int ChangeCalls() {
    std::lock_guard guard(fake.Lock());
    return fake.changeCalls;
  }
  int Posted() {
    std::lock_guard guard(fake.Lock());
    return fake.posted;
  }
};

TEST_P(PacketFilterTest, SetupPassesTheRangesAndFillsTheFreeList) {
  const char* peers =
      "<RANGES>\r\n"
      " <NET addr=\"10.0.0.0\" mask=\"255.0.0.0\"/>\r\n"
      " <net ADDR=\"192.168.1.77\" Mask=\"255.255.255.0\"/>\r\n"            // host bits, other letter case
      " <NET addr=\"0.0.0.0\" mask=\"255.255.255.0\"/>\r\n"                 // no address
      " <NET addr=\"172.16.0.0\"/>\r\n"                                     // no mask
      " <NET addr=\"\" mask=\"255.255.0.0\"/>\r\n"                          // empty address
      " <NET addr=\"172.16.5.4\" mask=\"255.255.255.255\"/>\r\n"            // one host
      " <GROUP><NET addr=\"1.2.3.0\" mask=\"255.255.255.0\"/></GROUP>\r\n"  // not a child of the root
      " <NET addr=\"10.0.0.0\" mask=\"255.0.0.0\"/>\r\n"                    // listed twice
      "</RANGES>\r\n";
  const char* usr =
      "<ranges>\n"
      " <NET addr=\"81.1.2.0\" mask=\"255.255.255.0\"/>\n"     // passes, but paid
      " <NET addr=\"81.3.0.0\" mask=\"255.255.0.0\" free/>\n"  // free without a value
      " <NET addr=\"81.4.0.0\" mask=\"255.255.0.0\" free=\"\"/>\n"
      " <NET addr=\"81.5.0.0\" mask=\"255.255.0.0\" free=\"0\"/>\n"
      " <NET addr=\"81.6.7.8\" mask=\"255.255.0.0\" FREE=\"yes\"/>\n"  // host bits: stored masked
      " <NET addr=\"81.7.0.0\" mask=\"0.0.0.0\" free/>\n"              // no mask
      " <NET addr=\"81.8.0.1\" mask=\"255.255.255.255\"/>\n"           // one host
      "</ranges>\n";
  FreeRanges.Clear();
  FreeRanges.Append({0, 0});  // left from before: the set-up must replace it
  Start(peers, usr);
  Route(2, {{Ip("10.99.0.1"), 2}});

  struct Probe {
    const char* remote;
    bool passes;
  };
  const Probe probes[] = {
      {"10.200.3.4", true}, {"192.168.1.200", true}, {"192.168.2.1", false}, {"0.0.0.7", false},  {"172.16.9.9", false},
      {"172.16.5.4", true}, {"172.16.5.5", false},   {"1.2.3.4", false},     {"81.1.2.3", true},  {"81.3.9.9", true},
      {"81.4.0.1", true},   {"81.5.255.255", true},  {"81.6.200.1", true},   {"81.7.1.1", false}, {"81.8.0.1", true},
      {"81.8.0.2", false},  {kOutside, false},
  };
  for (const Probe& p : probes) EXPECT_EQ(Passes(p.remote, 2), p.passes) << p.remote;
  EXPECT_TRUE(Passes(kOutside, 3)) << "another interface is not filtered";

  std::vector<FreeRange> free = {
      {Ip("10.0.0.0"), Ip("255.0.0.0")},         {Ip("192.168.1.0"), Ip("255.255.255.0")},
      {Ip("172.16.5.4"), Ip("255.255.255.255")}, {Ip("10.0.0.0"), Ip("255.0.0.0")},
      {Ip("81.3.0.0"), Ip("255.255.0.0")},       {Ip("81.4.0.0"), Ip("255.255.0.0")},
      {Ip("81.5.0.0"), Ip("255.255.0.0")},       {Ip("81.6.0.0"), Ip("255.255.0.0")},
  };
  EXPECT_TRUE(SameRanges(FreeRecords(), free));
  EXPECT_TRUE(FreeRanges.IsFree(Ip("81.6.200.1")));
  EXPECT_FALSE(FreeRanges.IsFree(Ip("81.1.2.3")));
  EXPECT_FALSE(FreeRanges.IsFree(Ip("1.2.3.4")));
}

Ipv6Address V6(const char* text) {
  Ipv6Address a{};
  EXPECT_TRUE(ParseIpv6(text, &a)) << text;
  return a;
}

constexpr int kIcmp = 1, kIgmp = 2, kTcp = 6, kUdp = 17, kIcmpV6 = 58;

// A packet with `remote`, IPv4 or IPv6 by its text; for ICMPv6 the local
// port is the type.
FakePacket Packet(bool inbound, const char* remote, int protocol = kNoProtocol, UINT16 localPort = 0,
                  UINT16 remotePort = 0) {
  FakePacket p;
  p.inbound = inbound;
  p.v6 = std::strchr(remote, ':') != nullptr;
  if (p.v6) p.remote6 = V6(remote);
  else p.remote = Ip(remote);
  p.protocol = protocol;
  p.localPort = localPort;
  p.remotePort = remotePort;
  return p;
}

// IPv6 entries count as free in both forms, for the listener counts by
// them; the WFP form passes them, the legacy one filters IPv4 alone.
TEST_P(PacketFilterTest, Ipv6RangesPassInTheWfpFormAndCountInBoth) {
  const char* peers =
      "<RANGES><NET addr=\"2001:db8::/32\"/><NET addr=\"2001:db8:1::5\" mask=\"120\"/>"
      "<NET addr=\"10.0.0.0/8\"/></RANGES>";
  const char* usr = "<RANGES><NET addr=\"2001:db9::1\" free/><NET addr=\"2001:dba::/48\"/></RANGES>";
  Start(peers, usr);
  Route(2, {{Ip("10.99.0.1"), 2}});
  std::vector<FreeRangeV6> free = FreeRanges.RecordsV6();
  ASSERT_EQ(free.size(), 3u);
  EXPECT_EQ(free[0].net, V6("2001:db8::"));
  EXPECT_EQ(free[0].prefixLength, 32u);
  EXPECT_EQ(free[1].net, V6("2001:db8:1::")) << "stored masked";
  EXPECT_EQ(free[1].prefixLength, 120u);
  EXPECT_EQ(free[2].net, V6("2001:db9::1"));
  EXPECT_EQ(free[2].prefixLength, 128u);
  EXPECT_TRUE(FreeRanges.IsFreeV6(V6("2001:db8:ffff::1")));
  EXPECT_TRUE(FreeRanges.IsFreeV6(V6("2001:db9::1")));
  EXPECT_FALSE(FreeRanges.IsFreeV6(V6("2001:db9::2")));
  EXPECT_FALSE(FreeRanges.IsFreeV6(V6("2001:dba::1"))) << "passes, but paid";

  bool wfp = GetParam() == Form::kWfp;
  struct Probe {
    const char* remote;
    bool passes;  // in the WFP form; the legacy one passes all IPv6
  };
  const Probe probes[] = {{"2001:db8:5::1", true}, {"2001:db9::1", true},   {"2001:db9::2", false},
                          {"2001:dba::9", true},   {"2001:dba:1::", false}, {"3fff::1", false}};
  std::lock_guard guard(fake.Lock());
  for (const Probe& p : probes)
    for (bool inbound : {true, false})
      EXPECT_EQ(fake.Passes(Packet(inbound, p.remote), 2), p.passes || !wfp) << p.remote << " " << inbound;
  EXPECT_TRUE(fake.Passes(Packet(true, "10.1.2.3"), 2));
}

// An IPv4-mapped entry is its IPv4 range on every path: counted free, and
// passed by both forms as IPv4 (no packet carries the mapped form). A prefix
// shorter than /96 that holds the mapped block stays IPv6 and opens no IPv4.
TEST_P(PacketFilterTest, Ipv4MappedEntriesAreTheirIpv4Ranges) {
  const char* peers = "<RANGES><NET addr=\"::ffff:198.51.100.7\"/><NET addr=\"::ffff:0:0/95\"/></RANGES>";
  const char* usr = "<RANGES><NET addr=\"::ffff:203.0.113.0\" mask=\"120\"/></RANGES>";
  Start(peers, usr);
  Route(2, {{Ip("10.99.0.1"), 2}});
  EXPECT_TRUE(SameRanges(FreeRecords(), {{Ip("198.51.100.7"), Ip("255.255.255.255")}}));
  EXPECT_TRUE(FreeRanges.IsFree(Ip("198.51.100.7")));
  EXPECT_FALSE(FreeRanges.IsFree(Ip("203.0.113.5"))) << "passes, but paid";
  const std::vector<FreeRangeV6> free6 = FreeRanges.RecordsV6();
  EXPECT_EQ(free6.size(), 1u);
  if (!free6.empty()) {
    EXPECT_EQ(free6.back().prefixLength, 95u);
  }

  const struct {
    const char* remote;
    bool passes;
  } probes[] = {{"198.51.100.7", true}, {"198.51.100.8", false}, {"203.0.113.5", true}, {"203.0.114.1", false}};
  std::lock_guard guard(fake.Lock());
  for (const auto& p : probes)
    for (bool inbound : {true, false})
      EXPECT_EQ(fake.Passes(Packet(inbound, p.remote), 2), p.passes) << p.remote << " " << inbound;
}

// Closed, the link keeps its address, neighbours, groups and path MTU and
// nothing more: DHCP, IGMP and ICMP "fragmentation needed" in both forms;
// in the WFP form IPv6 with link-local peers, ICMPv6's router, neighbour
// and MLD messages, the DHCPv6 client's requests and the inbound ICMPv6
// errors, whatever else is dropped.
TEST_P(PacketFilterTest, ClosedPassesTheLinksOwnTrafficAndNothingMore) {
  Start();
  Route(2, {{Ip("10.99.0.1"), 2}});
  bool wfp = GetParam() == Form::kWfp;
  struct Probe {
    const char* what;
    FakePacket packet;
    bool passes;  // IPv6 the legacy form passes whatever it is
  };
  const Probe probes[] = {
      {"DHCP offer", Packet(true, "192.0.2.1", kUdp, 68, 67), true},
      {"DHCP discovery, broadcast", Packet(false, "255.255.255.255", kUdp, 68, 67), true},
      {"DHCP renewal to the server", Packet(false, "192.0.2.1", kUdp, 68, 67), true},
      {"a DHCP server's traffic", Packet(true, "192.0.2.1", kUdp, 67, 68), false},
      {"UDP to port 68 from another port", Packet(true, "192.0.2.1", kUdp, 68, 53), false},
      {"TCP between 68 and 67", Packet(true, "192.0.2.1", kTcp, 68, 67), false},
      {"DNS", Packet(false, "192.0.2.53", kUdp, 50000, 53), false},
      {"other IPv4", Packet(true, "192.0.2.1"), false},
      {"IGMP query", Packet(true, "192.0.2.1", kIgmp), true},
      {"IGMP report", Packet(false, "224.0.0.22", kIgmp), true},
      {"fragmentation needed (3/4) from outside", Packet(true, "198.51.100.1", kIcmp, 3, 4), true},
      {"port unreachable (3/3)", Packet(true, "198.51.100.1", kIcmp, 3, 3), false},
      {"time exceeded (11)", Packet(true, "198.51.100.1", kIcmp, 11, 0), false},
      {"ICMP echo request", Packet(true, "198.51.100.1", kIcmp, 8, 0), false},
      {"ICMP echo request, outbound", Packet(false, "198.51.100.1", kIcmp, 8, 0), false},
      {"UDP from outside", Packet(true, "198.51.100.1", kUdp, 50000, 443), false},
      {"link-local peer", Packet(true, "fe80::1", kUdp, 546, 547), true},
      {"link-local peer, outbound", Packet(false, "fe80::ab:cd", kTcp, 50000, 80), true},
      {"router solicitation (133)", Packet(false, "ff02::2", kIcmpV6, 133), true},
      {"router advertisement (134)", Packet(true, "fe80::1", kIcmpV6, 134), true},
      {"neighbour solicitation (135)", Packet(true, "2001:db8::9", kIcmpV6, 135), true},
      {"neighbour advertisement (136)", Packet(false, "2001:db8::9", kIcmpV6, 136), true},
      {"redirect (137)", Packet(true, "2001:db8::1", kIcmpV6, 137), true},
      {"echo request (128)", Packet(true, "2001:db8::9", kIcmpV6, 128), false},
      {"echo reply (129)", Packet(false, "2001:db8::9", kIcmpV6, 129), false},
      {"MLD query (130)", Packet(true, "2001:db8::1", kIcmpV6, 130), true},
      {"MLD report (131)", Packet(false, "ff02::1:ff00:2", kIcmpV6, 131), true},
      {"MLD done (132)", Packet(false, "ff02::2", kIcmpV6, 132), true},
      {"MLDv2 report (143)", Packet(false, "ff02::16", kIcmpV6, 143), true},
      {"ICMPv6 type 138", Packet(true, "2001:db8::9", kIcmpV6, 138), false},
      {"ICMPv6 type 144", Packet(true, "2001:db8::9", kIcmpV6, 144), false},
      {"destination unreachable (1) from outside", Packet(true, "3fff::9", kIcmpV6, 1, 4), true},
      {"packet too big (2) from outside", Packet(true, "3fff::9", kIcmpV6, 2), true},
      {"time exceeded (3)", Packet(true, "3fff::9", kIcmpV6, 3), true},
      {"parameter problem (4)", Packet(true, "3fff::9", kIcmpV6, 4, 1), true},
      {"ICMPv6 type 5", Packet(true, "3fff::9", kIcmpV6, 5), false},
      {"packet too big, outbound", Packet(false, "3fff::9", kIcmpV6, 2), false},
      {"DHCPv6 solicit to all servers", Packet(false, "ff02::1:2", kUdp, 546, 547), true},
      {"DHCPv6 to a site's servers", Packet(false, "ff05::1:3", kUdp, 546, 547), false},
      {"DHCPv6 to a global server", Packet(false, "2001:db8::53", kUdp, 546, 547), false},
      {"UDP 546 from a global peer", Packet(true, "2001:db8::53", kUdp, 546, 547), false},
      {"UDP type-like port 135", Packet(true, "2001:db8::9", kUdp, 135, 135), false},
      {"other IPv6", Packet(false, "2001:db8::9", kTcp, 50000, 443), false},
      {"just outside fe80::/10", Packet(true, "fec0::1"), false},
  };
  for (bool open : {false, true}) {
    SwitchInternet(kWindow, open);
    std::lock_guard guard(fake.Lock());
    for (const Probe& p : probes)
      EXPECT_EQ(fake.Passes(p.packet, 2), open || p.passes || (!wfp && p.packet.v6))
          << p.what << (open ? ", open" : "");
  }
}

// What the host forwards for machines behind it (a shared connection, the
// NAT of virtual machines) never reaches the layers of its own traffic:
// closed, it passes in or out by the interface only with a range at the far
// end, whatever the guest's own address, and open it all passes.
TEST_P(PacketFilterTest, ForwardedTrafficIsClosedToo) {
  Start("<RANGES><NET addr=\"10.0.0.0/8\"/><NET addr=\"2001:db8::/32\"/></RANGES>");
  Route(2, {{Ip("10.99.0.1"), 2}});
  bool wfp = GetParam() == Form::kWfp;
  auto forwarded = [](bool inbound, const char* remote, const char* guest) {
    FakePacket p = Packet(inbound, remote);
    p.forwarded = true;
    if (p.v6) p.guest6 = V6(guest);
    else p.guest = Ip(guest);
    return p;
  };
  struct Probe {
    const char* what;
    FakePacket packet;
    bool passes;  // IPv6 the legacy form passes whatever it is
  };
  const Probe probes[] = {
      {"to a guest from a range", forwarded(true, "10.1.2.3", "172.20.0.2"), true},
      {"from a guest to a range", forwarded(false, "10.1.2.3", "172.20.0.2"), true},
      {"to a guest from outside", forwarded(true, "192.0.2.99", "172.20.0.2"), false},
      {"from a guest to outside", forwarded(false, "192.0.2.99", "172.20.0.2"), false},
      {"from a guest with a free address to outside", forwarded(false, "192.0.2.99", "10.5.5.5"), false},
      {"to a guest with a free address from outside", forwarded(true, "192.0.2.99", "10.5.5.5"), false},
      {"IPv6 to a guest from a range", forwarded(true, "2001:db8::1", "fd00::2"), true},
      {"IPv6 from a guest to outside", forwarded(false, "3fff::9", "fd00::2"), false},
      {"IPv6 from a guest with a free address", forwarded(false, "3fff::9", "2001:db8::2"), false},
  };
  for (bool open : {false, true}) {
    SwitchInternet(kWindow, open);
    std::lock_guard guard(fake.Lock());
    for (const Probe& p : probes) {
      EXPECT_EQ(fake.Passes(p.packet, 2), open || p.passes || (!wfp && p.packet.v6))
          << p.what << (open ? ", open" : "");
      EXPECT_TRUE(fake.Passes(p.packet, 3)) << p.what << ": forwarded by another interface";
    }
  }
}

TEST_P(PacketFilterTest, FailedCreateStartsNothingAndShutdownDeletesNothing) {
  fake.createError = 87;
  fake.wfpCreateError = 87;
  dir.emplace(nullptr, nullptr);  // no range files: reading one would end the process
  FreeRanges.Clear();
  FreeRanges.Append({Ip("9.9.9.0"), Ip("255.255.255.0")});
  ASSERT_TRUE(InitPacketFilter());
  EXPECT_FALSE(SetupFilter(kWindow));
  EXPECT_EQ(CountThreads(baseThreads + 1), baseThreads + 1) << "only the listener";
  EXPECT_EQ(FreeRecords().size(), 1u);
  EXPECT_TRUE(SwitchInternet(kWindow, true));  // no filter: no call, but it reports
  ShutdownPacketFilter();                      // touches no filter: the fake counts a call on none as bad
  std::lock_guard guard(fake.Lock());
  EXPECT_EQ(fake.LiveFilters(), 0);
  EXPECT_EQ(fake.changeCalls, 0);
  EXPECT_EQ(fake.posted, 1);
  EXPECT_EQ(fake.filterErrors.size(), 1u) << "the user is told";
}

TEST_P(PacketFilterTest, RepeatedSetupStartsFromACleanFilter) {
  Start();
  SwitchInternet(kWindow, true);
  Route(3, {{Ip("10.1.1.1"), 3}});
  std::uintptr_t first;
  {
    std::lock_guard guard(fake.Lock());
    first = fake.LiveFilter();
  }
  int n = RouteWaits();
  ASSERT_TRUE(SetupFilter(kWindow));
  ASSERT_TRUE(WaitForRouteWait(n + 1));
  Quiesce();
  // The WFP form's engine is watched by a thread of its own.
  const int threads = baseThreads + (GetParam() == Form::kWfp ? 3 : 2);
  EXPECT_EQ(CountThreads(threads), threads) << "listener, one route monitor and the engine's watch";
  EXPECT_FALSE(Passes(kOutside, 3)) << "no pass-all on the new filter";
  EXPECT_FALSE(TheFilter.PassAll());
  std::lock_guard guard(fake.Lock());
  EXPECT_EQ(fake.LiveFilters(), 1) << "the first one is gone";
  EXPECT_NE(fake.LiveFilter(), first);
  EXPECT_EQ(fake.BoundIndex(), 3u) << "the new monitor binds from scratch";
}

// The filter that was bound is deleted: the tray must not go on showing a
// binding, even when no new filter can be made.
TEST_P(PacketFilterTest, RepeatedSetupThatFailsLeavesNothingBound) {
  Start();
  Route(3, {{Ip("10.1.1.1"), 3}});
  ASSERT_TRUE(IsFilterBound());
  {
    std::lock_guard guard(fake.Lock());
    fake.createError = fake.wfpCreateError = 87;
  }
  EXPECT_FALSE(SetupFilter(kWindow));
  EXPECT_FALSE(IsFilterBound());
  EXPECT_TRUE(Passes(kOutside, 3));
  std::lock_guard guard(fake.Lock());
  EXPECT_EQ(fake.LiveFilters(), 0);
}

TEST_P(PacketFilterTest, GateOpensAndClosesPassAll) {
  Start();
  Route(2, {{Ip("10.99.0.1"), 2}});
  struct Step {
    bool open;
    bool changes;  // calls the platform
  };
  const Step steps[] = {{false, false}, {true, true}, {true, false}, {false, true}, {false, false}, {true, true}};
  int n = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(n);
    int calls = ChangeCalls(), posted = Posted();
    EXPECT_EQ(SwitchInternet(kWindow, s.open), s.open);
    ++n;
    EXPECT_EQ(ChangeCalls() > calls, s.changes);
    EXPECT_EQ(Posted(), posted + 1) << "every call reports";
    EXPECT_EQ(Passes(kOutside, 2), s.open);
  }
  // Pass-all belongs to the filter, not to the binding.
  Route(5, {{Ip("10.5.0.1"), 5}});
  Route(6, {{Ip("10.6.0.1"), 6}});
  EXPECT_TRUE(Passes(kOutside, 6));
  EXPECT_FALSE(SwitchInternet(kWindow, false));
  EXPECT_FALSE(Passes(kOutside, 6));
}

TEST_P(PacketFilterTest, GateReportsWhatTheFilterHolds) {
  Start();
  Route(2, {{Ip("10.99.0.1"), 2}});
  auto fail = [&](DWORD add, DWORD remove) {
    std::lock_guard guard(fake.Lock());
    fake.addError = add;
    fake.removeError = remove;
  };
  fail(8, 0);
  EXPECT_FALSE(SwitchInternet(kWindow, true)) << "could not open: still closed";
  EXPECT_FALSE(Passes(kOutside, 2)) << "nothing of it is left";
  fail(0, 0);
  EXPECT_TRUE(SwitchInternet(kWindow, true)) << "a later request tries again";
  fail(0, 31);
  EXPECT_TRUE(SwitchInternet(kWindow, false)) << "could not close: still open";
  EXPECT_TRUE(Passes(kOutside, 2));
  fail(0, 0);
  EXPECT_FALSE(SwitchInternet(kWindow, false));
  EXPECT_FALSE(Passes(kOutside, 2));
}

TEST_P(PacketFilterTest, MonitorFollowsTheBestInterface) {
  const std::uint32_t a3 = Ip("10.3.0.1"), a7 = Ip("10.7.0.1"), a7b = Ip("10.7.0.2"), a9 = Ip("10.9.0.1");
  const std::vector<AddressRow> rows7 = {{a3, 3}, {a7, 7}, {a7b, 7}};
  Start();
  // No route at start: nothing bound, nothing posted.
  EXPECT_EQ(Posted(), 0);
  EXPECT_FALSE(IsFilterBound());
  EXPECT_EQ(BoundIndex(), kNone);

  // A route comes up: the interface's first address, one message.
  Route(7, rows7);
  EXPECT_EQ(Posted(), 1);
  EXPECT_TRUE(IsFilterBound());
  EXPECT_EQ(BoundIndex(), 7u);
  EXPECT_FALSE(Passes(kOutside, 7));
  FakeSocket s = OnlySocket();
  EXPECT_EQ(s.address.sin_family, AF_INET);
  EXPECT_EQ(s.address.sin_port, 0);
  EXPECT_EQ(s.address.sin_addr.s_addr, a7);
  // The listener got it, with every address of the interface, and only its.
  std::uint64_t paid = Traffic.paid.load();
  SendDatagram(s.wire, Ip("8.8.8.8"), a3, 80);   // another interface's: not counted
  SendDatagram(s.wire, Ip("8.8.8.8"), a7b, 60);  // the interface's second address
  SendDatagram(s.wire, Ip("8.8.8.8"), a7, 40);
  ASSERT_TRUE(fake.WaitFor([&] { return Traffic.paid.load() >= paid + 100; }));
  EXPECT_EQ(Traffic.paid.load(), paid + 100);

  // A routing change that keeps the interface: nothing happens.
  int attempts;
  {
    std::lock_guard guard(fake.Lock());
    attempts = fake.bindAttempts;
  }
  Quiesce();
  Quiesce();
  {
    std::lock_guard guard(fake.Lock());
    EXPECT_EQ(fake.posted, 1);
    EXPECT_EQ(fake.bindAttempts, attempts);
    EXPECT_EQ(fake.socketsOpened, 1);
  }

  // The route moves: unbound, old socket closed, new one, rebound, one message.
  Route(9, {{a9, 9}});
  EXPECT_EQ(Posted(), 2);
  EXPECT_EQ(BoundIndex(), 9u);
  EXPECT_TRUE(Passes(kOutside, 7)) << "the old interface is free";
  EXPECT_FALSE(Passes(kOutside, 9));
  EXPECT_EQ(OnlySocket().address.sin_addr.s_addr, a9);
  // No row for the new interface: the previous address again.
  Route(11, {{a3, 3}});
  EXPECT_EQ(Posted(), 3);
  EXPECT_EQ(OnlySocket().address.sin_addr.s_addr, a9);

  // The route goes away, then comes back.
  Route(kNone);
  EXPECT_EQ(Posted(), 4);
  EXPECT_FALSE(IsFilterBound());
  EXPECT_EQ(BoundIndex(), kNone);
  EXPECT_TRUE(Passes(kOutside, 11));
  {
    std::lock_guard guard(fake.Lock());
    EXPECT_TRUE(fake.openSockets.empty());
  }
  Route(7, rows7);
  EXPECT_EQ(Posted(), 5);
  EXPECT_TRUE(IsFilterBound());
  EXPECT_EQ(OnlySocket().address.sin_addr.s_addr, a7);
}

void SendDatagramV6(int wire, const Ipv6Address& src, const Ipv6Address& dst, size_t size) {
  std::vector<unsigned char> packet(size, 0);
  packet[0] = 0x60;
  packet[4] = static_cast<unsigned char>((size - 40) >> 8);
  packet[5] = static_cast<unsigned char>(size - 40);
  std::memcpy(&packet[8], src.data(), 16);
  std::memcpy(&packet[24], dst.data(), 16);
  ASSERT_EQ(send(wire, packet.data(), packet.size(), 0), static_cast<ssize_t>(size));
}

bool SameAddress(const sockaddr_in6& a, const Ipv6Address& b) { return std::memcmp(&a.sin6_addr, b.data(), 16) == 0; }

// An IPv6 socket beside the IPv4 one, bound to the link-local address, which
// lasts as long as the interface; the listener counts datagrams to any of the
// interface's IPv6 addresses. When the addresses change on the same
// interface, a socket whose own address stays is kept, its queue and all,
// and counts by the new addresses; one whose address went is replaced and
// the other kept. The filter stays bound and the tray hears nothing. Windows
// from Vista on tells of the change at once, XP (the legacy form's systems)
// with the next routing change.
TEST_P(PacketFilterTest, MonitorFollowsAddressChangesOnTheSameInterface) {
  const std::uint32_t a7 = Ip("10.7.0.1"), a7b = Ip("10.7.0.9"), a7c = Ip("10.7.0.5");
  const Ipv6Address g1 = Ip6("2001:db8:7::1"), g2 = Ip6("2001:db8:7::2"), ll = Ip6("fe80::7"),
                    t1 = Ip6("2001:db8:7:0:5d2c:11a:3b:41"), t2 = Ip6("2001:db8:7:0:a10:9c3:77e:2"),
                    other = Ip6("2001:db8:9::1"), remote = Ip6("2001:db8:ffff::5");
  Start();
  {
    int n = RouteWaits();
    fake.SetRouteV6(7, {{a7, 7}, {Ip("10.9.0.1"), 9}}, {{t1, 7, 0, true}, {g1, 7}, {ll, 7, 7}, {other, 9}});
    ASSERT_TRUE(WaitForRouteWait(n + 1));
    Quiesce();
  }
  EXPECT_EQ(Posted(), 1);
  FakeSocket v4 = SocketOf(AF_INET), v6 = SocketOf(AF_INET6);
  ASSERT_NE(v4.wire, -1);
  ASSERT_NE(v6.wire, -1);
  EXPECT_EQ(v4.address.sin_addr.s_addr, a7);
  EXPECT_TRUE(SameAddress(v6.address6, ll)) << "not the link-local address";
  EXPECT_EQ(v6.address6.sin6_port, 0);
  EXPECT_EQ(v6.address6.sin6_scope_id, 7u);
  std::uint64_t paid = Traffic.paid.load();
  SendDatagramV6(v6.wire, remote, other, 80);  // another interface's address: not counted
  SendDatagramV6(v6.wire, remote, ll, 60);
  SendDatagramV6(v6.wire, remote, g1, 50);
  SendDatagramV6(v6.wire, remote, t1, 145);
  ASSERT_TRUE(fake.WaitFor([&] { return Traffic.paid.load() >= paid + 255; }));
  EXPECT_EQ(Traffic.paid.load(), paid + 255);

  int attempts, opened;
  {
    std::lock_guard guard(fake.Lock());
    attempts = fake.bindAttempts;
    opened = fake.socketsOpened;
  }
  auto expectSameBinding = [&](size_t sockets) {
    std::lock_guard guard(fake.Lock());
    EXPECT_EQ(fake.posted, 1);
    EXPECT_EQ(fake.bindAttempts, attempts) << "the filter stays bound";
    EXPECT_EQ(fake.BoundIndex(), 7u);
    EXPECT_EQ(fake.openSockets.size(), sockets);
  };

  // The temporary address rotates and a stable one is replaced, while
  // datagrams wait in the socket: both sockets stay, and what was queued
  // still counts.
  paid = Traffic.paid.load();
  SendDatagramV6(v6.wire, remote, ll, 135);
  fake.SetAddresses({{a7, 7}, {a7c, 7}}, {{t2, 7, 0, true}, {g2, 7}, {ll, 7, 7}});
  // The pass that reads the new addresses may be the one the first touch
  // starts (the address wait and the route wait end together): the second
  // touch's pass begins only once it has published them.
  Quiesce();
  Quiesce();
  ASSERT_TRUE(fake.WaitFor([&] { return Traffic.paid.load() >= paid + 135; }));
  expectSameBinding(2);
  EXPECT_EQ(SocketOf(AF_INET).wire, v4.wire) << "the IPv4 socket is kept";
  EXPECT_EQ(SocketOf(AF_INET6).wire, v6.wire) << "the IPv6 socket is kept";
  paid = Traffic.paid.load();
  SendDatagramV6(v6.wire, remote, g1, 70);  // gone from the interface
  SendDatagramV6(v6.wire, remote, t1, 75);  // gone too
  SendDatagramV6(v6.wire, remote, g2, 240);
  SendDatagramV6(v6.wire, remote, t2, 142);
  SendDatagram(v4.wire, Ip("8.8.8.8"), a7c, 22);
  ASSERT_TRUE(fake.WaitFor([&] { return Traffic.paid.load() >= paid + 404; }));
  EXPECT_EQ(Traffic.paid.load(), paid + 404);
  {
    std::lock_guard guard(fake.Lock());
    EXPECT_EQ(fake.socketsOpened, opened) << "no socket was made";
  }

  // The IPv4 socket's own address goes: a new IPv4 socket only.
  fake.SetAddresses({{a7b, 7}}, {{ll, 7, 7}, {g2, 7}});
  ASSERT_TRUE(fake.WaitFor([&] { return SocketOfLocked(AF_INET).address.sin_addr.s_addr == a7b; }));
  Quiesce();
  expectSameBinding(2);
  EXPECT_EQ(SocketOf(AF_INET6).wire, v6.wire);
  paid = Traffic.paid.load();
  SendDatagram(SocketOf(AF_INET).wire, Ip("8.8.8.8"), a7, 30);
  SendDatagram(SocketOf(AF_INET).wire, Ip("8.8.8.8"), a7b, 20);
  ASSERT_TRUE(fake.WaitFor([&] { return Traffic.paid.load() >= paid + 20; }));
  EXPECT_EQ(Traffic.paid.load(), paid + 20);
  {
    std::lock_guard guard(fake.Lock());
    EXPECT_EQ(fake.socketsOpened, opened + 1);
  }

  // The interface loses its IPv6 addresses: IPv4 alone.
  fake.SetAddresses({{a7b, 7}}, {});
  if (GetParam() == Form::kLegacy) fake.TouchRoutes();
  ASSERT_TRUE(fake.WaitFor([&] { return SocketOfLocked(AF_INET6).wire == -1; }));
  expectSameBinding(1);
}

// The IPv6 socket cannot be made (IPv6 refused, an address not yet usable):
// IPv4 counts alone and nobody is told; the next change tries again.
TEST_P(PacketFilterTest, Ipv6SocketThatCannotBeMadeIsTriedAgainAtTheNextChange) {
  fake.receiveAllFailsV6 = true;
  Start();
  int n = RouteWaits();
  fake.SetRouteV6(4, {{Ip("10.4.0.1"), 4}}, {{Ip6("2001:db8:4::1"), 4}});
  ASSERT_TRUE(WaitForRouteWait(n + 1));
  Quiesce();
  {
    std::lock_guard guard(fake.Lock());
    EXPECT_EQ(fake.openSockets.size(), 1u);
    EXPECT_NE(SocketOfLocked(AF_INET).wire, -1);
    EXPECT_EQ(fake.uncountedPosts, 0);
    fake.receiveAllFailsV6 = false;
  }
  fake.TouchRoutes();
  ASSERT_TRUE(fake.WaitFor([&] { return SocketOfLocked(AF_INET6).wire != -1; }));
  std::lock_guard guard(fake.Lock());
  EXPECT_EQ(fake.posted, 1);
  EXPECT_EQ(fake.openSockets.size(), 2u);
}

// A receive buffer smaller than asked for: the sockets still count, and the
// user is told once however often it recurs.
TEST_P(PacketFilterTest, SmallerReceiveBufferIsToldOnce) {
  fake.bufferShort = true;
  Start();
  int n = RouteWaits();
  fake.SetRouteV6(4, {{Ip("10.4.0.1"), 4}}, {{Ip6("2001:db8:4::1"), 4}});
  ASSERT_TRUE(WaitForRouteWait(n + 1));
  Quiesce();
  Route(5, {{Ip("10.5.0.1"), 5}});
  std::uint64_t paid = Traffic.paid.load();
  SendDatagram(SocketOf(AF_INET).wire, Ip("8.8.8.8"), Ip("10.5.0.1"), 40);
  ASSERT_TRUE(fake.WaitFor([&] { return Traffic.paid.load() >= paid + 40; }));
  std::lock_guard guard(fake.Lock());
  EXPECT_EQ(fake.bufferPosts, 1);
  EXPECT_EQ(fake.uncountedPosts, 0);
}

// A change that lands between reading the route and starting to wait must
// still wake the monitor.
TEST_P(PacketFilterTest, ChangeDuringTheRouteLookupIsNotLost) {
  Start();
  {
    std::lock_guard guard(fake.Lock());
    fake.changeAfterLookup = true;
    fake.changeAfterLookupIndex = 8;
    fake.changeAfterLookupRows = {{Ip("10.8.0.1"), 8}};
  }
  fake.TouchRoutes();
  // IPv6's lookup, after IPv4's, may see the new route first: a pass each.
  ASSERT_TRUE(fake.WaitFor([&] { return fake.posted >= 1 && fake.BoundIndex() == 8; }))
      << "the monitor slept through the change";
  EXPECT_TRUE(fake.WaitFor([&] { return IsFilterBound(); }));
}

TEST_P(PacketFilterTest, FailedBindIsReportedAndNotRetried) {
  fake.bindFails = true;
  Start();
  Route(4, {{Ip("10.4.0.1"), 4}});
  EXPECT_FALSE(IsFilterBound());
  EXPECT_EQ(BoundIndex(), kNone) << "no part of the binding stays";
  Quiesce();
  std::lock_guard guard(fake.Lock());
  EXPECT_EQ(fake.bindAttempts, 1);
  EXPECT_EQ(fake.posted, 1);
  EXPECT_EQ(fake.openSockets.size(), 1u) << "the listener keeps its socket";
}

// No receive-all socket (no rights, no such mode): the filter still binds,
// nothing is published, and the user is told once however often it recurs;
// once a socket can be made again, counting resumes silently.
TEST_P(PacketFilterTest, MissingReceiveAllSocketIsToldOnce) {
  fake.receiveAllFails = true;
  Start();
  Route(4, {{Ip("10.4.0.1"), 4}});
  EXPECT_TRUE(IsFilterBound());
  Route(5, {{Ip("10.5.0.1"), 5}});
  {
    std::lock_guard guard(fake.Lock());
    EXPECT_EQ(fake.uncountedPosts, 1);
    EXPECT_EQ(fake.posted, 2);
    EXPECT_TRUE(fake.openSockets.empty());
    fake.receiveAllFails = false;
  }
  Route(6, {{Ip("10.6.0.1"), 6}});
  std::uint64_t paid = Traffic.paid.load();
  SendDatagram(OnlySocket().wire, Ip("8.8.8.8"), Ip("10.6.0.1"), 40);
  ASSERT_TRUE(fake.WaitFor([&] { return Traffic.paid.load() >= paid + 40; }));
  std::lock_guard guard(fake.Lock());
  EXPECT_EQ(fake.uncountedPosts, 1);
}

TEST_P(PacketFilterTest, SocketWhoseCloseFailedIsClosedLater) {
  Start();
  Route(4, {{Ip("10.4.0.1"), 4}});
  {
    std::lock_guard guard(fake.Lock());
    fake.closeFailures = 1;
  }
  // No route: the close fails, the user is told, the socket is held.
  Route(kNone);
  {
    std::lock_guard guard(fake.Lock());
    EXPECT_EQ(fake.messageBoxes, 1);
    EXPECT_EQ(fake.openSockets.size(), 1u);
  }
  // A route again: the held socket is closed silently before the new one.
  Route(5, {{Ip("10.5.0.1"), 5}});
  std::lock_guard guard(fake.Lock());
  EXPECT_EQ(fake.messageBoxes, 1);
  EXPECT_EQ(fake.socketsClosed, 1);
  EXPECT_EQ(fake.openSockets.size(), 1u);
  EXPECT_EQ(fake.openSockets.begin()->second.address.sin_addr.s_addr, Ip("10.5.0.1"));
}

// Stopping returns from the wait whatever form of it the platform offers,
// and the platform is left holding no pointer into freed memory.
TEST_P(PacketFilterTest, StopEndsTheWaitInEveryWaitMode) {
  const RouteWaitMode modes[] = {RouteWaitMode::kCancellable, RouteWaitMode::kLateCompletion, RouteWaitMode::kNoCancel,
                                 RouteWaitMode::kNotSupported};
  for (RouteWaitMode mode : modes) {
    SCOPED_TRACE(static_cast<int>(mode));
    fake.Offer(GetParam());
    fake.waitMode = mode;
    RangeDir dir(kEmptyRanges, kEmptyRanges);
    ASSERT_TRUE(InitPacketFilter());
    ASSERT_TRUE(SetupFilter(kWindow));
    fake.SetRoute(4, {{Ip("10.4.0.1"), 4}});
    ASSERT_TRUE(fake.WaitFor([&] { return fake.posted == 1; }));
    // A later change is still seen, by waiting or by polling.
    fake.SetRoute(5, {{Ip("10.5.0.1"), 5}});
    ASSERT_TRUE(fake.WaitFor([&] { return fake.posted == 2; }));
    bool async = mode == RouteWaitMode::kCancellable || mode == RouteWaitMode::kLateCompletion;
    if (async) {
      ASSERT_TRUE(fake.WaitFor([&] { return fake.pendingWaits.size() == 1; }));
    }
    ShutdownPacketFilter();
    EXPECT_EQ(CountThreads(baseThreads), baseThreads);
    {
      std::lock_guard guard(fake.Lock());
      EXPECT_TRUE(fake.pendingWaits.empty());
      EXPECT_EQ(fake.cancels, async ? 1 : 0);
      EXPECT_EQ(fake.abandonedWaits.size(), mode == RouteWaitMode::kLateCompletion ? 1u : 0u);
      EXPECT_TRUE(fake.openSockets.empty());
    }
    ExpectReleased();
    // The platform finishing a cancelled wait late writes into memory that
    // must still be ours.
    fake.CompleteAbandonedWaits();
    fake.Uninstall();
    fake.Install();
  }
}

// Each family on its own best interface: IPv4's filter and socket where its
// route goes, IPv6's where IPv6's goes, each counted by its own interface's
// addresses; IPv6 moving (seen by the poll alone, as IPv6's routes complete
// no route-change wait) leaves IPv4 as it was. The legacy form filters IPv4
// alone but counts IPv6 on IPv6's interface all the same.
TEST_P(PacketFilterTest, EachFamilyFollowsItsOwnInterface) {
  const bool wfp = GetParam() == Form::kWfp;
  const std::uint32_t a4 = Ip("10.4.0.1"), a5 = Ip("10.5.0.1");
  const Ipv6Address g4 = Ip6("2001:db8:4::1"), g5 = Ip6("2001:db8:5::1"), ll5 = Ip6("fe80::5"),
                    g7 = Ip6("2001:db8:7::1"), remote = Ip6("2001:db8:ffff::9");
  Start("<RANGES><NET addr=\"2001:db8:f::/48\"/></RANGES>");
  fake.SetBestV6(5, {{g4, 4}, {g5, 5}, {ll5, 5, 5}});
  Route(4, {{a4, 4}, {a5, 5}});
  ASSERT_TRUE(fake.WaitFor([&] { return SocketOfLocked(AF_INET6).wire != -1; }));
  EXPECT_TRUE(IsFilterBound());
  EXPECT_EQ(CurrentInterfaceIndex(), 4u) << "the IPv4 interface";
  EXPECT_EQ(BoundIndex(), 4u);
  FakeSocket v4 = SocketOf(AF_INET), v6 = SocketOf(AF_INET6);
  EXPECT_EQ(v4.address.sin_addr.s_addr, a4);
  EXPECT_TRUE(SameAddress(v6.address6, ll5)) << "IPv6's own interface";
  EXPECT_EQ(v6.address6.sin6_scope_id, 5u);
  {
    std::lock_guard guard(fake.Lock());
    EXPECT_FALSE(fake.Passes(true, Ip(kOutside), 4));
    EXPECT_TRUE(fake.Passes(true, Ip(kOutside), 5)) << "IPv4 is filtered on its own interface alone";
    EXPECT_EQ(fake.PassesV6(true, 5), !wfp) << "IPv6 is filtered on its own interface";
    EXPECT_EQ(fake.PassesV6(false, 5), !wfp);
    EXPECT_TRUE(fake.PassesV6(true, 4)) << "and not on IPv4's";
    EXPECT_TRUE(fake.Passes(Packet(true, "2001:db8:f::3"), 5)) << "a range passes there";
  }
  std::uint64_t paid = Traffic.paid.load();
  SendDatagramV6(v6.wire, remote, g4, 70);  // IPv4's interface's: not IPv6's
  SendDatagramV6(v6.wire, remote, g5, 50);
  SendDatagram(v4.wire, Ip("8.8.8.8"), a5, 30);  // IPv6's interface's: not IPv4's
  SendDatagram(v4.wire, Ip("8.8.8.8"), a4, 20);
  ASSERT_TRUE(fake.WaitFor([&] { return Traffic.paid.load() >= paid + 70; }));
  EXPECT_EQ(Traffic.paid.load(), paid + 70);

  int attempts;
  {
    std::lock_guard guard(fake.Lock());
    attempts = fake.bindAttempts;
  }
  fake.SetBestV6(7, {{g7, 7}});
  ASSERT_TRUE(fake.WaitFor([&] { return SameAddress(SocketOfLocked(AF_INET6).address6, g7); }))
      << "IPv6's move was not seen";
  ASSERT_TRUE(fake.WaitFor([&] { return IsFilterBound(); }));
  {
    std::lock_guard guard(fake.Lock());
    EXPECT_EQ(SocketOfLocked(AF_INET).wire, v4.wire) << "the IPv4 socket is kept";
    EXPECT_EQ(fake.bindAttempts, attempts) << "IPv4 stays bound";
    EXPECT_FALSE(fake.Passes(true, Ip(kOutside), 4));
    EXPECT_EQ(fake.PassesV6(true, 7), !wfp);
    EXPECT_TRUE(fake.PassesV6(true, 5)) << "IPv6's old interface is let go";
  }
  EXPECT_EQ(CurrentInterfaceIndex(), 4u);
  paid = Traffic.paid.load();
  SendDatagram(v4.wire, Ip("8.8.8.8"), a4, 25);
  SendDatagramV6(SocketOf(AF_INET6).wire, remote, g7, 45);
  ASSERT_TRUE(fake.WaitFor([&] { return Traffic.paid.load() >= paid + 70; }));
  EXPECT_EQ(Traffic.paid.load(), paid + 70);
}

// IPv6 has a route and IPv4 none: the WFP form filters IPv6 there, counts it
// and is bound, so the icon says so; the legacy form, which filters IPv4
// alone, is bound to nothing. Nobody is told of uncounted traffic; when the
// IPv6 socket cannot be made, the user is, as IPv4's would be.
TEST_P(PacketFilterTest, Ipv6OnlyRouteIsFilteredCountedAndBound) {
  const bool wfp = GetParam() == Form::kWfp;
  const Ipv6Address g6 = Ip6("2001:db8:6::1"), ll6 = Ip6("fe80::6");
  for (bool socketFails : {false, true}) {
    SCOPED_TRACE(socketFails ? "no IPv6 socket" : "IPv6 socket");
    fake.receiveAllFailsV6 = socketFails;
    Start();
    fake.SetBestV6(6, {{g6, 6}, {ll6, 6, 6}});
    ASSERT_TRUE(fake.WaitFor([&] { return fake.posted >= 1 && IsFilterBound() == wfp; }));
    EXPECT_EQ(CurrentInterfaceIndex(), kNoInterface) << "IPv4 has no interface";
    {
      std::lock_guard guard(fake.Lock());
      EXPECT_EQ(fake.PassesV6(true, 6), !wfp);
      EXPECT_EQ(SocketOfLocked(AF_INET).wire, -1);
      EXPECT_EQ(SocketOfLocked(AF_INET6).wire != -1, !socketFails);
      EXPECT_EQ(fake.uncountedPosts, socketFails ? 1 : 0);
    }
    if (!socketFails) {
      std::uint64_t paid = Traffic.paid.load();
      SendDatagramV6(SocketOf(AF_INET6).wire, Ip6("2001:db8:ffff::9"), g6, 90);
      ASSERT_TRUE(fake.WaitFor([&] { return Traffic.paid.load() >= paid + 90; }));
    }
    ShutdownPacketFilter();
    ExpectReleased();
    fake.Uninstall();
    fake.Install();
    fake.Offer(GetParam());
  }
}

INSTANTIATE_TEST_SUITE_P(BothForms, PacketFilterTest, kBothForms, FormParamName);

}  // namespace
