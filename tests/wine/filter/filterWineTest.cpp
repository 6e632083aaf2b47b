// The packet filter against the simulated service installed in this test's
// Wine prefix, each case for both forms: the legacy filter where there is no
// WFP (as on Windows XP), the WFP form where the legacy one answers as on
// Windows 10/11. What passes is asked of the service's models, as
// `lumvex-sim decide` does.
#include "filter/packetFilter.h"

#include "filter/filterCore.h"
#include "filter/filterPlatform.h"
#include "filter/legacy/legacyForm.h"
#include "filter/routeApi.h"
#include "filterWineSupport.h"
#include "platform/addressText.h"
#include "platform/messageBox.h"
#include "platform/wideText.h"
#include "sim/model/simState.h"
#include "sim/model/wfpState.h"
#include "texts/texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

enum class Form { kLegacy, kWfp };

const char* const kPeers =
    "<RANGES>\r\n"
    " <NET addr=\"10.0.0.0\" mask=\"255.0.0.0\"/>\r\n"
    " <NET addr=\"192.168.1.77\" mask=\"255.255.255.0\"/>\r\n"
    " <NET addr=\"0.0.0.0\" mask=\"255.0.0.0\"/>\r\n"
    "</RANGES>\r\n";
const char* const kUsr =
    "<RANGES>\r\n"
    " <NET addr=\"81.1.2.0\" mask=\"255.255.255.0\" free/>\r\n"
    " <NET addr=\"2001:db8::/32\" free/>\r\n"
    "</RANGES>\r\n";
const char* const kOutside = "192.0.2.99";
const char* const kLocal = "10.5.0.2";

std::string State() {
  std::string legacy, wfp;
  sim::FormatState(&legacy);
  sim::wfp::FormatState(&wfp);
  return legacy + wfp;
}

std::vector<std::string> LogLines(const char* prefix) {
  std::vector<std::string> lines;
  std::istringstream log(sim::ReadLog());
  for (std::string line; std::getline(log, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  }
  return lines;
}

// The WFP model's filters in order, without their ids, engine and sublayer.
std::vector<std::string> WfpFilters() {
  std::vector<std::string> filters;
  std::string text;
  sim::wfp::FormatState(&text);
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("wfpfilter ", 0) != 0) continue;
    std::istringstream words(line.substr(10));
    std::string kept;
    for (std::string w; words >> w;)
      if (w.rfind("id=", 0) != 0 && w.rfind("engine=", 0) != 0 && w.rfind("sublayer=", 0) != 0)
        kept += (kept.empty() ? "" : " ") + w;
    filters.push_back(kept);
  }
  return filters;
}

std::uint32_t Addr(const char* dotted) {
  std::uint32_t a = 0;
  ParseDotted(dotted, &a);
  return a;
}

std::uint32_t HostOrder(std::uint32_t v) { return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24); }

constexpr int kNoProtocol = sim::wfp::kNoProtocol, kUdp = 17, kIcmpV6 = 58;

// One packet with `remote` (IPv4 or IPv6) and the host's side on interface
// `index`; both models must let it pass. Ports as in the packet's header;
// for ICMPv6 `srcPort` is the type.
bool PassesOne(bool inbound, const char* remote, std::uint32_t index, int protocol = kNoProtocol,
               std::uint16_t srcPort = 0, std::uint16_t dstPort = 0) {
  bool legacy = true, wfp = false;
  sim::wfp::Packet p;
  p.inbound = inbound;
  p.v6 = std::strchr(remote, ':') != nullptr;
  p.protocol = protocol;
  bool icmp = protocol == kIcmpV6;
  p.localPort = icmp || !inbound ? srcPort : dstPort;
  p.remotePort = icmp || !inbound ? dstPort : srcPort;
  p.ifIndex = index;
  if (p.v6) {
    EXPECT_TRUE(ParseIpv6(remote, &p.remote)) << remote;
    EXPECT_TRUE(ParseIpv6("2001:db8:5::2", &p.local));
  } else {
    std::uint32_t src = Addr(inbound ? remote : kLocal), dst = Addr(inbound ? kLocal : remote);
    EXPECT_EQ(sim::Decide(inbound, src, dst, index, &legacy, protocol, srcPort, dstPort), 0u);
    p.remote = sim::wfp::FromIpv4(HostOrder(Addr(remote)));
    p.local = sim::wfp::FromIpv4(HostOrder(Addr(kLocal)));
  }
  EXPECT_EQ(sim::wfp::Decide(p, &wfp), 0u);
  return legacy && wfp;
}

// Both directions with `remote` on interface `index`.
bool Passes(const char* remote, std::uint32_t index) {
  return PassesOne(true, remote, index) && PassesOne(false, remote, index);
}

// An IPv6 address in no range.
bool PassesV6(std::uint32_t index) { return Passes("3fff::1", index); }

void SetRoute(std::uint32_t index, std::vector<const char*> addrs) {
  sim::Route r;
  r.present = true;
  r.index = index;
  for (const char* a : addrs) r.addrs.push_back(Addr(a));
  ASSERT_EQ(sim::SetRoute(r), 0u);
}

void NoRoute() { ASSERT_EQ(sim::SetRoute(sim::Route{}), 0u); }

class FilterWine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sim::Reset(), 0u);
    ASSERT_EQ(sim::wfp::Reset(), 0u);
  }
  void TearDown() override {
    std::vector<DWORD> threads = FilterThreadIds();
    ShutdownPacketFilter();
    std::string state = State();
    EXPECT_NE(state.find("interfaces=0\n"), std::string::npos) << "the filter outlived the shutdown\n" << state;
    EXPECT_NE(state.find("engines=0\n"), std::string::npos) << state;
    // The simulated service's thread pool may stay; ours must not.
    for (DWORD id : threads) EXPECT_TRUE(ThreadEnded(id)) << "thread " << id << " left running";
  }
};

class FilterWineForm : public FilterWine, public ::testing::WithParamInterface<Form> {
 protected:
  void SetUp() override {
    FilterWine::SetUp();
    sim::wfp::Modes modes;
    modes.legacyAnswer = GetParam() == Form::kWfp ? ERROR_NOT_SUPPORTED : 0;
    modes.noWfp = GetParam() == Form::kLegacy;
    ASSERT_EQ(sim::wfp::SetModes(modes), 0u);
  }
  bool Wfp() const { return GetParam() == Form::kWfp; }
  // Init and set-up over kPeers and kUsr.
  void Start(HWND window) {
    ASSERT_TRUE(InitPacketFilter());
    ASSERT_TRUE(SetupFilter(window));
    std::string state = State();
    EXPECT_NE(state.find(Wfp() ? "interfaces=0\n" : "interfaces=1\n"), std::string::npos) << state;
    EXPECT_NE(state.find(Wfp() ? "engines=1\n" : "engines=0\n"), std::string::npos) << state;
  }
};

// The filter's own boxes take the program's one path: a test's call sees
// them, with the program's caption and a text of the table.
struct Box {
  HWND owner;
  std::wstring text;
  std::wstring caption;
  UINT type;
};
std::vector<Box> g_boxes;
int RecordBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type) {
  g_boxes.push_back({owner, text, caption, type});
  return IDOK;
}

TEST(FilterNotices, ShowTheirBoxesThroughTheProgramsCall) {
  g_boxes.clear();
  {
    const ScopedSeam<MessageBoxCalls> recorded(MessageBoxCalls{.show = RecordBox});
    const NoticeCalls& notices = FilterPlatform::System().notices;
    notices.showCloseSocketError();
    notices.showFilterError(texts::kFilterNotMade);
  }
  ASSERT_EQ(g_boxes.size(), 2u);
  EXPECT_EQ(g_boxes[0].text, WideFromCp1251(texts::kCloseSocketError));
  EXPECT_EQ(g_boxes[1].text, WideFromCp1251(texts::kFilterNotMade));
  for (const Box& box : g_boxes) {
    EXPECT_EQ(box.owner, nullptr);
    EXPECT_EQ(box.caption, L"Lumvex");
    EXPECT_EQ(box.type, static_cast<UINT>(MB_OK | MB_ICONERROR));
  }
}

TEST_F(FilterWine, BindsIpHelperFromTheSystemFolder) {
  ASSERT_TRUE(InitPacketFilter());
  EXPECT_TRUE(SamePath(ModulePath(RouteApi.module), SystemFile("iphlpapi.dll")));
  EXPECT_NE(RouteApi.CancelIPChangeNotify, nullptr);
  EXPECT_FALSE(IsFilterBound());
}

// A library of the same name beside the program must not be the one bound:
// the planted copy lacks an export, so binding it would fail.
TEST_F(FilterWine, IgnoresALibraryBesideTheProgram) {
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string bin(self);
  bin.erase(bin.find_last_of('\\'));
  RangeFolder folder(nullptr, nullptr);
  std::string exe = folder.path() + "\\filter_wine_child.exe";
  std::string planted = folder.path() + "\\iphlpapi.dll";
  ASSERT_TRUE(CopyFileA(self, exe.c_str(), FALSE));
  // As on Windows XP: the legacy form or none.
  sim::wfp::Modes xp;
  xp.noWfp = true;
  ASSERT_EQ(sim::wfp::SetModes(xp), 0u);
  ASSERT_TRUE(CopyFileA((bin + "\\iphlpsim-without-PfBindInterfaceToIPAddress.dll").c_str(), planted.c_str(), FALSE));

  SetEnvironmentVariableA("LUMVEX_FILTER_CHILD", "1");
  std::string line = "\"" + exe + "\" --gtest_filter=FilterWineChild.*";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  BOOL started =
      CreateProcessA(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.path().c_str(), &si, &pi);
  SetEnvironmentVariableA("LUMVEX_FILTER_CHILD", nullptr);
  ASSERT_TRUE(started);
  WaitForSingleObject(pi.hProcess, 60000);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  EXPECT_EQ(code, 0u) << "the child bound the planted library";
  DeleteFileA(exe.c_str());
  DeleteFileA(planted.c_str());
}

// The routing functions and the legacy form both: with the planted copy the
// legacy form would not load, and with no WFP there would be no form.
TEST(FilterWineChild, BindsDespiteThePlantedLibrary) {
  if (!std::getenv("LUMVEX_FILTER_CHILD")) GTEST_SKIP() << "run by IgnoresALibraryBesideTheProgram";
  ASSERT_TRUE(InitPacketFilter());
  EXPECT_TRUE(SamePath(ModulePath(RouteApi.module), SystemFile("iphlpapi.dll")));
  EXPECT_EQ(ActiveFilterForm, &kLegacyForm);
  ShutdownPacketFilter();
}

TEST_P(FilterWineForm, SetupPassesExactlyTheRanges) {
  RangeFolder folder(kPeers, kUsr);
  StateWindow window;
  Start(window.hwnd());
  if (Wfp()) {
    // The link's own traffic; then the ranges joined and sorted, each
    // direction in one filter; at the transport layers.
    std::vector<std::string> expected = {
        "layer=transport-in4 weight=8 action=permit protocol=17 local-port=68 remote-port=67",
        "layer=transport-out4 weight=8 action=permit protocol=17 local-port=68 remote-port=67",
        "layer=transport-in4 weight=8 action=permit protocol=2",
        "layer=transport-out4 weight=8 action=permit protocol=2",
        "layer=transport-in4 weight=8 action=permit protocol=1 local-port=3 remote-port=4",
        "layer=transport-in6 weight=8 action=permit remote=fe80::-febf:ffff:ffff:ffff:ffff:ffff:ffff:ffff",
        "layer=transport-out6 weight=8 action=permit remote=fe80::-febf:ffff:ffff:ffff:ffff:ffff:ffff:ffff",
        "layer=transport-in6 weight=8 action=permit protocol=58 local-port=133-137",
        "layer=transport-out6 weight=8 action=permit protocol=58 local-port=133-137",
        "layer=transport-in6 weight=8 action=permit protocol=58 local-port=130-132",
        "layer=transport-out6 weight=8 action=permit protocol=58 local-port=130-132",
        "layer=transport-in6 weight=8 action=permit protocol=58 local-port=143",
        "layer=transport-out6 weight=8 action=permit protocol=58 local-port=143",
        "layer=transport-in6 weight=8 action=permit protocol=17 local-port=546 remote-port=547 "
        "remote=ff02::1:2-ff02::1:2",
        "layer=transport-out6 weight=8 action=permit protocol=17 local-port=546 remote-port=547 "
        "remote=ff02::1:2-ff02::1:2",
        "layer=transport-in6 weight=8 action=permit protocol=58 local-port=1-4"};
    for (const char* layer : {"in4", "out4"})  // one filter, its remote-address conditions OR'ed
      expected.push_back(std::string("layer=transport-") + layer +
                         " weight=8 action=permit remote=10.0.0.0-10.255.255.255,81.1.2.0-81.1.2.255,"
                         "192.168.1.0-192.168.1.255");
    for (const char* layer : {"in6", "out6"})
      expected.push_back(std::string("layer=transport-") + layer +
                         " weight=8 action=permit remote=2001:db8::-2001:db8:ffff:ffff:ffff:ffff:ffff:ffff");
    EXPECT_EQ(WfpFilters(), expected);
  } else {
    // The link's pairs first, which close everything at once, then each
    // IPv4 entry as written, each direction in reading order, in one batch.
    const char* expected =
        " bound=none in=drop out=drop\n"
        "filter in 0.0.0.0/0.0.0.0 0.0.0.0/0.0.0.0 protocol=17 67-67 68-68\n"
        "filter in 0.0.0.0/0.0.0.0 0.0.0.0/0.0.0.0 protocol=2 0-0 0-0\n"
        "filter in 0.0.0.0/0.0.0.0 0.0.0.0/0.0.0.0 protocol=1 3-3 4-4\n"
        "filter out 0.0.0.0/0.0.0.0 0.0.0.0/0.0.0.0 protocol=17 68-68 67-67\n"
        "filter out 0.0.0.0/0.0.0.0 0.0.0.0/0.0.0.0 protocol=2 0-0 0-0\n"
        "filter out 0.0.0.0/0.0.0.0 0.0.0.0/0.0.0.0 protocol=1 3-3 4-4\n"
        "filter in 10.0.0.0/255.0.0.0 0.0.0.0/0.0.0.0\n"
        "filter in 192.168.1.77/255.255.255.0 0.0.0.0/0.0.0.0\n"
        "filter in 81.1.2.0/255.255.255.0 0.0.0.0/0.0.0.0\n"
        "filter out 0.0.0.0/0.0.0.0 10.0.0.0/255.0.0.0\n"
        "filter out 0.0.0.0/0.0.0.0 192.168.1.77/255.255.255.0\n"
        "filter out 0.0.0.0/0.0.0.0 81.1.2.0/255.255.255.0\n"
        "passall=0\n";
    EXPECT_NE(State().find(expected), std::string::npos) << State();
    EXPECT_EQ(LogLines("add ").size(), 2u);
  }

  SetRoute(5, {kLocal});
  ASSERT_TRUE(window.WaitForCount(1));
  struct Probe {
    const char* remote;
    bool passes;
  };
  const Probe probes[] = {{"10.1.2.3", true},  {"192.168.1.200", true}, {"81.1.2.3", true},
                          {"81.1.3.1", false}, {"0.0.0.5", false},      {kOutside, false}};
  for (const Probe& p : probes) EXPECT_EQ(Passes(p.remote, 5), p.passes) << p.remote;
  EXPECT_EQ(PassesV6(5), !Wfp()) << "only the WFP form closes IPv6";
  EXPECT_TRUE(Passes("2001:db8:7::1", 5));
}

// Closed, the link keeps its lease and neighbours: DHCP in both forms,
// link-local peers and ICMPv6's router and neighbour messages in the WFP
// form (the legacy one leaves IPv6 alone); nothing else.
TEST_P(FilterWineForm, ClosedPassesTheLinksOwnTraffic) {
  RangeFolder folder(kPeers, kUsr);
  StateWindow window;
  Start(window.hwnd());
  SetRoute(5, {kLocal});
  ASSERT_TRUE(window.WaitForCount(1));
  EXPECT_TRUE(PassesOne(true, "192.0.2.1", 5, kUdp, 67, 68)) << "DHCP offer";
  EXPECT_TRUE(PassesOne(false, "255.255.255.255", 5, kUdp, 68, 67)) << "DHCP discovery";
  EXPECT_FALSE(PassesOne(true, "192.0.2.1", 5, kUdp, 68, 67)) << "a DHCP server's";
  EXPECT_FALSE(PassesOne(false, "192.0.2.1", 5, kUdp, 50000, 53)) << "DNS";
  EXPECT_TRUE(PassesOne(true, "fe80::1", 5, kUdp, 547, 546)) << "a link-local peer";
  EXPECT_TRUE(PassesOne(true, "3fff::9", 5, kIcmpV6, 135)) << "neighbour solicitation";
  EXPECT_TRUE(PassesOne(false, "ff02::2", 5, kIcmpV6, 133)) << "router solicitation";
  EXPECT_EQ(PassesOne(true, "3fff::9", 5, kIcmpV6, 128), !Wfp()) << "echo request";
  EXPECT_EQ(PassesOne(true, "3fff::9", 5, kUdp, 53, 50000), !Wfp()) << "other IPv6";
}

TEST_P(FilterWineForm, GateOpensAndClosesPassAll) {
  RangeFolder folder(kPeers, kUsr);
  StateWindow window;
  Start(window.hwnd());
  SetRoute(5, {kLocal});
  ASSERT_TRUE(window.WaitForCount(1));
  std::string closed = State();

  EXPECT_TRUE(SwitchInternet(window.hwnd(), true));
  EXPECT_TRUE(Passes(kOutside, 5));
  EXPECT_TRUE(PassesV6(5));
  std::string open = State();
  EXPECT_TRUE(SwitchInternet(window.hwnd(), true));
  EXPECT_EQ(State(), open) << "a repeated request changes nothing";

  EXPECT_FALSE(SwitchInternet(window.hwnd(), false));
  EXPECT_FALSE(Passes(kOutside, 5));
  EXPECT_EQ(State(), closed) << "closing takes away exactly what opening added";
  EXPECT_FALSE(SwitchInternet(window.hwnd(), false));
  EXPECT_EQ(State(), closed);
  ASSERT_TRUE(window.WaitForCount(5)) << "every call reports";
}

TEST_P(FilterWineForm, BindingFollowsTheRoute) {
  RangeFolder folder(kPeers, kUsr);
  StateWindow window;
  Start(window.hwnd());
  EXPECT_TRUE(Passes(kOutside, 5)) << "nothing is filtered before the first route";

  SetRoute(5, {kLocal});
  ASSERT_TRUE(window.WaitForCount(1));
  EXPECT_TRUE(IsFilterBound());
  EXPECT_FALSE(Passes(kOutside, 5));

  // Same best interface, other addresses: nothing; then the route moves.
  SetRoute(5, {"10.5.0.3"});
  SetRoute(7, {"10.7.0.2", "10.7.0.3"});
  ASSERT_TRUE(window.WaitForCount(2));
  EXPECT_TRUE(IsFilterBound());
  EXPECT_FALSE(Passes(kOutside, 7));
  EXPECT_TRUE(Passes(kOutside, 5)) << "the old interface is free";

  NoRoute();
  ASSERT_TRUE(window.WaitForCount(3));
  EXPECT_FALSE(IsFilterBound());
  EXPECT_TRUE(Passes(kOutside, 7));
  EXPECT_EQ(window.count(), 3);
}

// `lumvex-sim service running|stopped`: the prefix's BFE service started or
// stopped through the service control manager; the exit code.
DWORD EngineService(const char* state) {
  std::wstring line = L"lumvex-sim.exe service ";
  for (const char* c = state; *c; ++c) line += static_cast<wchar_t>(*c);
  STARTUPINFOW start{};
  start.cb = sizeof start;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &start,
                      &process))
    return GetLastError();
  UniqueKernelHandle thread(process.hThread), handle(process.hProcess);
  DWORD code = 1;
  if (WaitForSingleObject(handle.Get(), 60000) != WAIT_OBJECT_0 || !GetExitCodeProcess(handle.Get(), &code)) return 1;
  return code;
}

// The simulated filtering engine stops and runs again, as `lumvex-sim
// service` makes it: the stop takes every filter; the window, told by the
// engine's watch through the service control manager, has the filter
// unbound and says so once; the return
// sets it all again (ranges, drop-all where the route is, pass-all), in one
// new session, the lost one closed.
TEST_F(FilterWine, AnEngineRestartSetsTheWholeFilterAgain) {
  sim::wfp::Modes modes;
  modes.legacyAnswer = ERROR_NOT_SUPPORTED;
  ASSERT_EQ(sim::wfp::SetModes(modes), 0u);
  ASSERT_EQ(EngineService("running"), 0u) << "the engine's service BFE, installed at its first use";
  RangeFolder folder(kPeers, kUsr);
  StateWindow window;
  ASSERT_TRUE(InitPacketFilter());
  ASSERT_TRUE(SetupFilter(window.hwnd()));
  SetRoute(5, {kLocal});
  ASSERT_TRUE(window.WaitForCount(1));
  window.SetInternetOpen(true);
  ASSERT_TRUE(SwitchInternet(window.hwnd(), true));
  std::vector<std::string> standing = WfpFilters();
  std::sort(standing.begin(), standing.end());
  ASSERT_EQ(standing.size(), 38u) << "sixteen for the link, the three IPv4 ranges in one filter and the IPv6 range "
                                     "in another each way, four drops, four pass-all; at the forwarding layers four "
                                     "drops, the ranges packed alike each way, two pass-all";

  ASSERT_EQ(EngineService("stopped"), 0u);
  ASSERT_TRUE(window.PumpUntil([&] { return window.turns().size() >= 2; }));
  EXPECT_EQ(window.turns(), (std::vector<ServiceTurn>{ServiceTurn::kStopped, ServiceTurn::kNone}))
      << "the stop pending and the stop: told once";
  EXPECT_FALSE(IsFilterBound());
  EXPECT_TRUE(Passes(kOutside, 5));
  EXPECT_TRUE(SwitchInternet(window.hwnd(), true)) << "the setting stands while the engine is away";

  ASSERT_EQ(EngineService("running"), 0u);
  ASSERT_TRUE(window.PumpUntil([&] { return window.turns().size() >= 3 && IsFilterBound(); }));
  EXPECT_EQ(window.turns().back(), ServiceTurn::kBack);
  std::vector<std::string> again = WfpFilters();
  std::sort(again.begin(), again.end());
  EXPECT_EQ(again, standing);
  EXPECT_TRUE(Passes(kOutside, 5));
  EXPECT_NE(State().find("engines=1\n"), std::string::npos) << State();
  std::vector<std::string> stops = LogLines("wfp service stop ");
  EXPECT_EQ(stops, (std::vector<std::string>{"wfp service stop engines=1 filters=38"}));

  window.SetInternetOpen(false);
  EXPECT_FALSE(SwitchInternet(window.hwnd(), false));
  EXPECT_FALSE(Passes(kOutside, 5)) << "the gate works on the new session";
}

INSTANTIATE_TEST_SUITE_P(BothForms, FilterWineForm, ::testing::Values(Form::kLegacy, Form::kWfp),
                         [](const ::testing::TestParamInfo<Form>& info) {
                           return std::string(info.param == Form::kLegacy ? "legacy" : "wfp");
                         });

}  // namespace
