// The program's reading of the interface's counter and its permit past the
// firewall, against the simulated service's link in this test's own prefix:
// the filter and its listener run in this process, whose receive-all socket
// the feed of `lumvex-sim traffic` reaches, and the firewall stand-in keeps
// the datagrams from it while no permit of this program stands. No range is
// listed, so the fed datagrams come through only while the Internet is open.
#include "filter/filterPlatform.h"
#include "filter/firewallPermit.h"
#include "filter/interfaceCounters.h"
#include "filter/packetFilter.h"
#include "filter/routeApi.h"
#include "filterWineSupport.h"
#include "sim/model/linkState.h"
#include "sim/model/simState.h"
#include "sim/model/wfpState.h"
#include "tests/wine/sim/simTestSupport.h"
#include "traffic/trafficCounters.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using simtest::RunSim;

const char* const kRanges = "<RANGES></RANGES>\r\n";

// The receive/accept filters of the WFP model, as `lumvex-sim state` lists them.
int HardReceivePermits() {
  std::string text;
  sim::wfp::FormatState(&text);
  std::istringstream lines(text);
  int n = 0;
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("wfpfilter ", 0) == 0 && line.find(" action=permit") != std::string::npos &&
        (line.find(" layer=accept4 ") != std::string::npos || line.find(" layer=accept6 ") != std::string::npos) &&
        line.find(" app=") != std::string::npos && line.size() > 5 && line.compare(line.size() - 5, 5, " hard") == 0)
      ++n;
  return n;
}

std::uint64_t Counted() { return Traffic.paid.load() + Traffic.free.load(); }

// Waits (bounded) until the listener has counted `bytes` more than `from`.
bool CountedReaches(std::uint64_t from, std::uint64_t bytes) {
  for (int i = 0; i < 100 && Counted() < from + bytes; ++i) Sleep(50);
  return Counted() == from + bytes;
}

class LinkWine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(RunSim("reset").exitCode, 0u);
    ASSERT_EQ(RunSim("mode win10").exitCode, 0u);
    ASSERT_EQ(RunSim("route 2 10.0.2.15").exitCode, 0u);
    ASSERT_TRUE(InitPacketFilter());
    ASSERT_TRUE(SetupFilter(window.hwnd()));
    ASSERT_TRUE(window.WaitForCount(1));
    ASSERT_EQ(CurrentInterfaceIndex(), 2u);
  }
  void TearDown() override {
    ShutdownPacketFilter();
    RunSim("firewall allow");
    RunSim("link dropped hidden");
    RunSim("deny off");
  }
  // A counted feed of n datagrams of 1000 bytes; its report.
  std::string Feed(int n) { return RunSim("traffic --from 203.0.113.5 --size 1000 --count " + std::to_string(n)).out; }

  RangeFolder files{kRanges, kRanges};
  StateWindow window;
};

TEST_F(LinkWine, TheInterfacesUnicastCounterHoldsWhatCameIn) {
  InterfaceUnicast reading;
  ASSERT_TRUE(ReadInterfaceUnicast(&reading));
  EXPECT_EQ(reading.index, 2u);
  EXPECT_EQ(reading.packets, 0u);
  EXPECT_FALSE(reading.wraps32) << "GetIfEntry2's 64-bit counter";
  ASSERT_TRUE(SwitchInternet(window.hwnd(), true));
  ASSERT_TRUE(window.WaitForCount(2));
  const std::uint64_t before = Counted();
  EXPECT_EQ(Feed(10), "sent=10 bytes=10000 receivers=1\n");
  ASSERT_TRUE(CountedReaches(before, 10000));
  ASSERT_TRUE(ReadInterfaceUnicast(&reading));
  EXPECT_EQ(reading.packets, 10u);
  // Noise and multicast count at the interface, never as unicast.
  EXPECT_EQ(RunSim("traffic --from 203.0.113.5 --size 40 --count 4 --noise 3").out,
            "sent=4 bytes=160 receivers=1 noise=12\n");
  EXPECT_EQ(RunSim("traffic --from 10.1.2.3 --to 239.1.2.3 --size 1300 --count 5").out,
            "sent=5 bytes=6500 receivers=1\n");
  ASSERT_TRUE(CountedReaches(before, 10160)) << "the multicast and the noise are not this host's";
  ASSERT_TRUE(ReadInterfaceUnicast(&reading));
  EXPECT_EQ(reading.packets, 14u);
  MIB_IF_ROW2 row{};
  row.InterfaceIndex = 2;
  const auto getIfEntry2 = reinterpret_cast<DWORD(WINAPI*)(PMIB_IF_ROW2)>(
      reinterpret_cast<void*>(GetProcAddress(RouteApi.module, "GetIfEntry2")));
  ASSERT_NE(getIfEntry2, nullptr);
  ASSERT_EQ(getIfEntry2(&row), static_cast<DWORD>(NO_ERROR));
  // Frames with their header and check sequence, the small ones padded to 64
  // bytes: 4 ARP requests, 4 broadcasts of 229 and 4 multicasts of 340 bytes.
  EXPECT_EQ(row.InUcastOctets, 10u * (1000 + 18) + 4u * 64);
  EXPECT_EQ(row.InNUcastPkts, 17u);
  EXPECT_EQ(row.InBroadcastOctets, 4u * 64 + 4u * (229 + 18));
  EXPECT_EQ(row.InMulticastOctets, 4u * (340 + 18) + 5u * (1300 + 18));
  EXPECT_EQ(row.InOctets, row.InUcastOctets + row.InBroadcastOctets + row.InMulticastOctets);

  // Before Vista: GetIfEntry's 32-bit counter, the same bytes.
  FilterPlatform noEntry2 = CurrentFilterPlatform();
  noEntry2.libraries.find = [](HMODULE module, const char* name) -> void* {
    if (std::string(name) == "GetIfEntry2") return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(module, name));
  };
  bool read = false;
  {
    const ScopedSeam<FilterPlatform> withoutEntry2(noEntry2);
    read = ReadInterfaceUnicast(&reading);
  }
  ASSERT_TRUE(read);
  EXPECT_EQ(reading.index, 2u);
  EXPECT_EQ(reading.packets, 14u);
  EXPECT_TRUE(reading.wraps32);

  // Another interface is read from the start; without a route there is none.
  ASSERT_EQ(RunSim("route 3 10.0.3.20").exitCode, 0u);
  ASSERT_TRUE(window.WaitForCount(3));
  ASSERT_TRUE(ReadInterfaceUnicast(&reading));
  EXPECT_EQ(reading.index, 3u);
  EXPECT_EQ(reading.packets, 0u);
  ASSERT_EQ(RunSim("route none").exitCode, 0u);
  ASSERT_TRUE(window.WaitForCount(4));
  EXPECT_FALSE(ReadInterfaceUnicast(&reading));
}

TEST_F(LinkWine, TheFirewallHidesTheDatagramsUntilTheProgramsPermitStands) {
  const std::wstring self = [] {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::wstring(path);
  }();
  ASSERT_TRUE(SwitchInternet(window.hwnd(), true));
  ASSERT_EQ(RunSim("firewall block").exitCode, 0u);
  std::uint64_t before = Counted();
  EXPECT_EQ(Feed(5), "sent=0 bytes=0 receivers=1 hidden=5\n") << "no permit yet";
  sim::link::Counters link;
  ASSERT_TRUE(sim::link::Read(2, &link));
  EXPECT_EQ(link.unicast, 5u) << "the interface received them all the same";

  ASSERT_EQ(PermitReceiveAllThroughFirewall(self.c_str()), 0u);
  EXPECT_EQ(HardReceivePermits(), 2) << "IPv4 and IPv6";
  EXPECT_EQ(Feed(5), "sent=5 bytes=5000 receivers=1\n") << "the permit stands";
  EXPECT_TRUE(CountedReaches(before, 5000));

  ASSERT_EQ(RunSim("firewall block-all").exitCode, 0u);
  EXPECT_EQ(Feed(5), "sent=0 bytes=0 receivers=1 hidden=5\n") << "nothing gets through block-all";
  ASSERT_EQ(RunSim("firewall block").exitCode, 0u);

  ClosePermitSession();
  EXPECT_EQ(HardReceivePermits(), 0) << "the session took its permits along";
  EXPECT_EQ(Feed(5), "sent=0 bytes=0 receivers=1 hidden=5\n");
  ASSERT_EQ(RunSim("firewall allow").exitCode, 0u);
  before = Counted();
  EXPECT_EQ(Feed(5), "sent=5 bytes=5000 receivers=1\n");
  EXPECT_TRUE(CountedReaches(before, 5000));

  // Without administrator rights the service refuses, and nothing is left.
  ASSERT_EQ(RunSim("deny on").exitCode, 0u);
  EXPECT_EQ(PermitReceiveAllThroughFirewall(self.c_str()), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(HardReceivePermits(), 0);
  std::string state;
  sim::wfp::FormatState(&state);
  EXPECT_NE(state.find("engines=1\n"), std::string::npos) << "only the filter's session\n" << state;
}

// What the closed filter drops arrives at the interface, which counts it as
// unicast, and, as a fresh link has it, not at the receive-all socket. Where
// the platform hands the dropped datagrams on all the same (`link dropped
// reach`), they reach the socket and count as paid: the line carried them.
TEST_F(LinkWine, WhatTheFilterDropsArrivesAtTheInterfaceAlone) {
  EXPECT_NE(RunSim("link").out.find("dropped=hidden\n"), std::string::npos) << "the fresh link's mode";
  std::uint64_t before = Counted();
  EXPECT_EQ(Feed(5), "sent=0 bytes=0 receivers=1 dropped=5\n") << "closed: paid datagrams are dropped";
  InterfaceUnicast reading;
  ASSERT_TRUE(ReadInterfaceUnicast(&reading));
  EXPECT_EQ(reading.packets, 5u);

  ASSERT_EQ(RunSim("link dropped reach").exitCode, 0u);
  EXPECT_NE(RunSim("link").out.find("dropped=reach\n"), std::string::npos);
  EXPECT_EQ(Feed(5), "sent=5 bytes=5000 receivers=1\n") << "closed, and handed on all the same";
  EXPECT_TRUE(CountedReaches(before, 5000));
  ASSERT_TRUE(ReadInterfaceUnicast(&reading));
  EXPECT_EQ(reading.packets, 10u);
  ASSERT_EQ(RunSim("link dropped hidden").exitCode, 0u);

  before = Counted();
  ASSERT_TRUE(SwitchInternet(window.hwnd(), true));
  EXPECT_EQ(Feed(5), "sent=5 bytes=5000 receivers=1\n") << "open";
  EXPECT_TRUE(CountedReaches(before, 5000));
  ASSERT_TRUE(ReadInterfaceUnicast(&reading));
  EXPECT_EQ(reading.packets, 15u);
}

}  // namespace
