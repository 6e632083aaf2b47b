// The filter's decisions against the fake IP Helper: binding all or nothing,
// the set-up from range files, the Internet gate and the route monitor.
#include "filterFixture.h"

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

std::vector<FreeRange> FreeRecords() { return FreeRanges.Records(); }

bool SameRanges(const std::vector<FreeRange>& a, const std::vector<FreeRange>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].net != b[i].net || a[i].mask != b[i].mask) return false;
  return true;
}

FilterPair RangePair(const char* addr, const char* mask) {
  return {{Ip(addr), Ip(mask), 0, 0, true}, {0, 0, Ip(addr), Ip(mask), true}};
}
const FilterPair kPassAll = {{0, 0, 0, 0, true}, {0, 0, 0, 0, true}};

// An IPv4-looking datagram: only the addresses matter to the listener.
void SendDatagram(int wire, std::uint32_t src, std::uint32_t dst, size_t size) {
  std::vector<unsigned char> packet(size, 0);
  std::memcpy(&packet[12], &src, 4);
  std::memcpy(&packet[16], &dst, 4);
  ASSERT_EQ(send(wire, packet.data(), packet.size(), 0), static_cast<ssize_t>(size));
}

class PacketFilterTest : public FilterFixture {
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
    std::lock_guard guard(fake.lock());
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
    std::lock_guard guard(fake.lock());
    EXPECT_EQ(fake.openSockets.size(), 1u);
    return fake.openSockets.empty() ? FakeSocket{-1, {}} : fake.openSockets.begin()->second;
  }
  DWORD BoundIndex() {
    std::lock_guard guard(fake.lock());
    INTERFACE_HANDLE h = fake.LiveInterface();
    return h ? fake.interfaces[h].boundIndex : kNone;
  }
};

TEST_F(PacketFilterTest, InitBindsAllOrNothing) {
  struct Case {
    std::string what;
    bool libraryMissing = false;
    std::string missingExport;
    bool socketsFail = false;
  };
  std::vector<Case> cases = {{"no library", true, "", false}, {"sockets fail", false, "", true}};
  for (const char* name : kIpHelperExportNames) cases.push_back({std::string("without ") + name, false, name, false});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake.libraryMissing = c.libraryMissing;
    fake.missingExport = c.missingExport;
    fake.socketsFail = c.socketsFail;
    EXPECT_FALSE(InitPacketFilter());
    EXPECT_EQ(CountThreads(baseThreads), baseThreads);
    EXPECT_EQ(IpHelperApi.module, nullptr);
    std::lock_guard guard(fake.lock());
    EXPECT_EQ(fake.frees, fake.loads) << "library kept";
    EXPECT_EQ(fake.loads, c.libraryMissing ? 0 : 1);
    EXPECT_EQ(fake.socketStarts, 0);
    EXPECT_EQ(fake.socketCleanups, 0) << "cleanup without a start";
    fake.libraryMissing = fake.socketsFail = false;
    fake.missingExport.clear();
    fake.loads = fake.frees = 0;
  }

  // With everything present: bound, one listener thread, released in full.
  ASSERT_TRUE(InitPacketFilter());
  EXPECT_EQ(CountThreads(baseThreads + 1), baseThreads + 1);
  EXPECT_NE(IpHelperApi.CancelIPChangeNotify, nullptr);
  ShutdownPacketFilter();
  std::lock_guard guard(fake.lock());
  EXPECT_EQ(fake.socketStarts, 1);
  EXPECT_EQ(fake.socketCleanups, 1);
  EXPECT_EQ(fake.frees, 1);
  EXPECT_EQ(fake.unbinds + fake.deletes, 0) << "no interface was ever created";
}

TEST_F(PacketFilterTest, SetupInstallsRangePairsAndFreeRanges) {
  const char* peers =
      "<RANGES>\r\n"
      " <NET addr=\"10.0.0.0\" mask=\"255.0.0.0\"/>\r\n"
      " <net ADDR=\"192.168.1.77\" Mask=\"255.255.255.0\"/>\r\n"  // host bits, other letter case
      " <NET addr=\"0.0.0.0\" mask=\"255.255.255.0\"/>\r\n"       // no address
      " <NET addr=\"172.16.0.0\"/>\r\n"                           // no mask
      " <NET addr=\"\" mask=\"255.255.0.0\"/>\r\n"                // empty address
      " <NET addr=\"172.16.5.4\" mask=\"255.255.255.255\"/>\r\n"  // one host
      " <GROUP><NET addr=\"1.2.3.0\" mask=\"255.255.255.0\"/></GROUP>\r\n"  // not a child of the root
      " <NET addr=\"10.0.0.0\" mask=\"255.0.0.0\"/>\r\n"          // listed twice: added twice
      "</RANGES>\r\n";
  const char* usr =
      "<ranges>\n"
      " <NET addr=\"81.1.2.0\" mask=\"255.255.255.0\"/>\n"     // passes, but paid
      " <NET addr=\"81.3.0.0\" mask=\"255.255.0.0\" free/>\n"  // free without a value
      " <NET addr=\"81.4.0.0\" mask=\"255.255.0.0\" free=\"\"/>\n"
      " <NET addr=\"81.5.0.0\" mask=\"255.255.0.0\" free=\"0\"/>\n"
      " <NET addr=\"81.6.7.8\" mask=\"255.255.0.0\" FREE=\"yes\"/>\n"  // host bits: stored masked
      " <NET addr=\"81.7.0.0\" mask=\"0.0.0.0\" free/>\n"             // no mask
      " <NET addr=\"81.8.0.1\" mask=\"255.255.255.255\"/>\n"           // one host
      "</ranges>\n";
  FreeRanges.Clear();
  FreeRanges.Append({0, 0});  // left from before: the set-up must replace it
  Start(peers, usr);

  std::vector<FilterPair> expected = {
      RangePair("10.0.0.0", "255.0.0.0"),   RangePair("192.168.1.77", "255.255.255.0"),
      RangePair("172.16.5.4", "255.255.255.255"), RangePair("10.0.0.0", "255.0.0.0"),
      RangePair("81.1.2.0", "255.255.255.0"), RangePair("81.3.0.0", "255.255.0.0"),
      RangePair("81.4.0.0", "255.255.0.0"), RangePair("81.5.0.0", "255.255.0.0"),
      RangePair("81.6.7.8", "255.255.0.0"), RangePair("81.8.0.1", "255.255.255.255"),
  };
  {
    std::lock_guard guard(fake.lock());
    INTERFACE_HANDLE h = fake.LiveInterface();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(fake.interfaces[h].filters, expected);
  }
  std::vector<FreeRange> free = {
      {Ip("10.0.0.0"), Ip("255.0.0.0")},   {Ip("192.168.1.0"), Ip("255.255.255.0")},
      {Ip("172.16.5.4"), Ip("255.255.255.255")}, {Ip("10.0.0.0"), Ip("255.0.0.0")},
      {Ip("81.3.0.0"), Ip("255.255.0.0")}, {Ip("81.4.0.0"), Ip("255.255.0.0")},
      {Ip("81.5.0.0"), Ip("255.255.0.0")}, {Ip("81.6.0.0"), Ip("255.255.0.0")},
  };
  EXPECT_TRUE(SameRanges(FreeRecords(), free));
  EXPECT_TRUE(FreeRanges.IsFree(Ip("81.6.200.1")));
  EXPECT_FALSE(FreeRanges.IsFree(Ip("81.1.2.3")));
  EXPECT_FALSE(FreeRanges.IsFree(Ip("1.2.3.4")));
}

TEST_F(PacketFilterTest, FailedCreateStartsNothingAndShutdownDeletesNothing) {
  fake.createFails = true;
  dir.emplace(nullptr, nullptr);  // no range files: reading one would end the process
  FreeRanges.Clear();
  FreeRanges.Append({Ip("9.9.9.0"), Ip("255.255.255.0")});
  ASSERT_TRUE(InitPacketFilter());
  EXPECT_FALSE(SetupFilter(kWindow));
  EXPECT_EQ(CountThreads(baseThreads + 1), baseThreads + 1) << "only the listener";
  EXPECT_EQ(FreeRecords().size(), 1u);
  EXPECT_TRUE(SwitchInternet(kWindow, true));  // no interface: no call, but it reports
  ShutdownPacketFilter();
  std::lock_guard guard(fake.lock());
  EXPECT_EQ(fake.unbinds, 0);
  EXPECT_EQ(fake.deletes, 0);
  EXPECT_EQ(fake.adds, 0);
  EXPECT_EQ(fake.posted, 1);
  EXPECT_EQ(fake.filterErrors.size(), 1u) << "the user is told";
}

TEST_F(PacketFilterTest, RepeatedSetupStartsFromACleanInterface) {
  Start();
  SwitchInternet(kWindow, true);
  Route(3, {{Ip("10.1.1.1"), 3}});
  INTERFACE_HANDLE first;
  {
    std::lock_guard guard(fake.lock());
    first = fake.LiveInterface();
  }
  int n = RouteWaits();
  ASSERT_TRUE(SetupFilter(kWindow));
  ASSERT_TRUE(WaitForRouteWait(n + 1));
  Quiesce();
  EXPECT_EQ(CountThreads(baseThreads + 2), baseThreads + 2) << "listener and one route monitor";
  std::lock_guard guard(fake.lock());
  EXPECT_TRUE(fake.interfaces[first].deleted);
  EXPECT_EQ(fake.interfaces[first].boundIndex, kNone);
  INTERFACE_HANDLE second = fake.LiveInterface();
  ASSERT_NE(second, first);
  EXPECT_TRUE(fake.interfaces[second].filters.empty()) << "no pass-all on the new interface";
  EXPECT_EQ(fake.interfaces[second].boundIndex, 3u) << "the new monitor binds from scratch";
  EXPECT_FALSE(PassAllInstalled);
}

// The interface that was bound is deleted: the tray must not go on showing
// a binding, even when no new interface can be made.
TEST_F(PacketFilterTest, RepeatedSetupThatFailsLeavesNothingBound) {
  Start();
  Route(3, {{Ip("10.1.1.1"), 3}});
  ASSERT_TRUE(IsFilterBound());
  {
    std::lock_guard guard(fake.lock());
    fake.createFails = true;
  }
  EXPECT_FALSE(SetupFilter(kWindow));
  EXPECT_FALSE(IsFilterBound());
  std::lock_guard guard(fake.lock());
  EXPECT_EQ(fake.LiveInterface(), nullptr);
}

TEST_F(PacketFilterTest, GateAddsAndRemovesOnePassAllPair) {
  Start();
  struct Step {
    bool open;
    int adds, removes;
    bool installed;
  };
  const Step steps[] = {{false, 0, 0, false}, {true, 1, 0, true}, {true, 1, 0, true},
                        {false, 1, 1, false}, {false, 1, 1, false}, {true, 2, 1, true}};
  int n = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(n);
    SwitchInternet(kWindow, s.open);
    ++n;
    std::lock_guard guard(fake.lock());
    EXPECT_EQ(fake.adds, s.adds);
    EXPECT_EQ(fake.removes, s.removes);
    EXPECT_EQ(fake.posted, n) << "every call reports";
    auto& filters = fake.interfaces[fake.LiveInterface()].filters;
    EXPECT_EQ(filters.size(), s.installed ? 1u : 0u);
    if (!filters.empty()) {
      EXPECT_EQ(filters[0], kPassAll);
    }
  }
  // The pair belongs to the interface, not to the binding.
  Route(5, {{Ip("10.5.0.1"), 5}});
  Route(6, {{Ip("10.6.0.1"), 6}});
  SwitchInternet(kWindow, false);
  std::lock_guard guard(fake.lock());
  EXPECT_TRUE(fake.interfaces[fake.LiveInterface()].filters.empty());
  EXPECT_EQ(fake.removeMismatches, 0);
}

TEST_F(PacketFilterTest, MonitorFollowsTheBestInterface) {
  const std::uint32_t a3 = Ip("10.3.0.1"), a7 = Ip("10.7.0.1"), a7b = Ip("10.7.0.2"), a9 = Ip("10.9.0.1");
  const std::vector<AddressRow> rows7 = {{a3, 3}, {a7, 7}, {a7b, 7}};
  Start();
  auto posted = [&] {
    std::lock_guard guard(fake.lock());
    return fake.posted;
  };
  // No route at start: nothing bound, nothing posted.
  EXPECT_EQ(posted(), 0);
  EXPECT_FALSE(IsFilterBound());

  // A route comes up: the interface's first address, one message.
  Route(7, rows7);
  EXPECT_EQ(posted(), 1);
  EXPECT_TRUE(IsFilterBound());
  EXPECT_EQ(BoundIndex(), 7u);
  FakeSocket s = OnlySocket();
  EXPECT_EQ(s.address.sin_family, AF_INET);
  EXPECT_EQ(s.address.sin_port, 0);
  EXPECT_EQ(s.address.sin_addr.s_addr, a7);
  // The listener got it, with that address.
  std::uint64_t paid = Traffic.paid.load();
  SendDatagram(s.wire, Ip("8.8.8.8"), a7b, 60);  // another address of the host: not counted
  SendDatagram(s.wire, Ip("8.8.8.8"), a7, 40);
  ASSERT_TRUE(fake.WaitFor([&] { return Traffic.paid.load() >= paid + 40; }));
  EXPECT_EQ(Traffic.paid.load(), paid + 40);

  // A routing change that keeps the interface: nothing happens.
  int unbinds;
  {
    std::lock_guard guard(fake.lock());
    unbinds = fake.unbinds;
  }
  Quiesce();
  Quiesce();
  {
    std::lock_guard guard(fake.lock());
    EXPECT_EQ(fake.posted, 1);
    EXPECT_EQ(fake.unbinds, unbinds);
    EXPECT_EQ(fake.socketsOpened, 1);
  }

  // The route moves: unbind, old socket closed, new one, rebind, one message.
  Route(9, {{a9, 9}});
  EXPECT_EQ(posted(), 2);
  EXPECT_EQ(BoundIndex(), 9u);
  EXPECT_EQ(OnlySocket().address.sin_addr.s_addr, a9);
  // No row for the new interface: the previous address again.
  Route(11, {{a3, 3}});
  EXPECT_EQ(posted(), 3);
  EXPECT_EQ(OnlySocket().address.sin_addr.s_addr, a9);

  // The route goes away, then comes back.
  Route(kNone);
  EXPECT_EQ(posted(), 4);
  EXPECT_FALSE(IsFilterBound());
  EXPECT_EQ(BoundIndex(), kNone);
  {
    std::lock_guard guard(fake.lock());
    EXPECT_TRUE(fake.openSockets.empty());
    EXPECT_EQ(fake.unbinds, unbinds + 3);
  }
  Route(7, rows7);
  EXPECT_EQ(posted(), 5);
  EXPECT_TRUE(IsFilterBound());
  EXPECT_EQ(OnlySocket().address.sin_addr.s_addr, a7);
}

// A change that lands between reading the route and starting to wait must
// still wake the monitor.
TEST_F(PacketFilterTest, ChangeDuringTheRouteLookupIsNotLost) {
  Start();
  {
    std::lock_guard guard(fake.lock());
    fake.changeAfterLookup = true;
    fake.changeAfterLookupIndex = 8;
    fake.changeAfterLookupRows = {{Ip("10.8.0.1"), 8}};
  }
  fake.TouchRoutes();
  ASSERT_TRUE(fake.WaitFor([&] { return fake.posted == 1; })) << "the monitor slept through the change";
  EXPECT_TRUE(IsFilterBound());
}

TEST_F(PacketFilterTest, FailedBindIsReportedAndNotRetried) {
  fake.bindFails = true;
  Start();
  Route(4, {{Ip("10.4.0.1"), 4}});
  EXPECT_FALSE(IsFilterBound());
  Quiesce();
  std::lock_guard guard(fake.lock());
  EXPECT_EQ(fake.binds, 1);
  EXPECT_EQ(fake.posted, 1);
  EXPECT_EQ(fake.openSockets.size(), 1u) << "the listener keeps its socket";
}

// No receive-all socket (no rights, no such mode): the filter still binds,
// nothing is published, and the user is told once however often it recurs;
// once a socket can be made again, counting resumes silently.
TEST_F(PacketFilterTest, MissingReceiveAllSocketIsToldOnce) {
  fake.receiveAllFails = true;
  Start();
  Route(4, {{Ip("10.4.0.1"), 4}});
  EXPECT_TRUE(IsFilterBound());
  Route(5, {{Ip("10.5.0.1"), 5}});
  {
    std::lock_guard guard(fake.lock());
    EXPECT_EQ(fake.uncountedPosts, 1);
    EXPECT_EQ(fake.posted, 2);
    EXPECT_TRUE(fake.openSockets.empty());
    fake.receiveAllFails = false;
  }
  Route(6, {{Ip("10.6.0.1"), 6}});
  std::uint64_t paid = Traffic.paid.load();
  SendDatagram(OnlySocket().wire, Ip("8.8.8.8"), Ip("10.6.0.1"), 40);
  ASSERT_TRUE(fake.WaitFor([&] { return Traffic.paid.load() >= paid + 40; }));
  std::lock_guard guard(fake.lock());
  EXPECT_EQ(fake.uncountedPosts, 1);
}

TEST_F(PacketFilterTest, SocketWhoseCloseFailedIsClosedLater) {
  Start();
  Route(4, {{Ip("10.4.0.1"), 4}});
  {
    std::lock_guard guard(fake.lock());
    fake.closeFailures = 1;
  }
  // No route: the close fails, the user is told, the socket is held.
  Route(kNone);
  {
    std::lock_guard guard(fake.lock());
    EXPECT_EQ(fake.messageBoxes, 1);
    EXPECT_EQ(fake.openSockets.size(), 1u);
  }
  // A route again: the held socket is closed silently before the new one.
  Route(5, {{Ip("10.5.0.1"), 5}});
  std::lock_guard guard(fake.lock());
  EXPECT_EQ(fake.messageBoxes, 1);
  EXPECT_EQ(fake.socketsClosed, 1);
  EXPECT_EQ(fake.openSockets.size(), 1u);
  EXPECT_EQ(fake.openSockets.begin()->second.address.sin_addr.s_addr, Ip("10.5.0.1"));
}

// Stopping returns from the wait whatever form the platform offers, and the
// platform is left holding no pointer into freed memory.
TEST_F(PacketFilterTest, StopEndsTheWaitInEveryForm) {
  const RouteWaitMode modes[] = {RouteWaitMode::kCancellable, RouteWaitMode::kLateCompletion,
                                 RouteWaitMode::kNoCancel, RouteWaitMode::kNotSupported};
  for (RouteWaitMode mode : modes) {
    SCOPED_TRACE(static_cast<int>(mode));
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
      std::lock_guard guard(fake.lock());
      EXPECT_TRUE(fake.pendingWaits.empty());
      EXPECT_EQ(fake.cancels, async ? 1 : 0);
      EXPECT_EQ(fake.abandonedWaits.size(), mode == RouteWaitMode::kLateCompletion ? 1u : 0u);
      EXPECT_TRUE(fake.openSockets.empty());
    }
    // The platform finishing a cancelled wait late writes into memory that
    // must still be ours.
    fake.CompleteAbandonedWaits();
    fake.Uninstall();
    fake.Install();
  }
}

}  // namespace
