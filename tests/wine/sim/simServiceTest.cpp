// The simulated IP Helper as installed in this test's prefix
// (LUMVEX_WINE_SIM=full): bound by the program's names from the system folder,
// driven through its exports and observed through lumvex-sim.exe.
#include "sim/model/simState.h"
#include "simTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using simtest::IpHelper;
using simtest::RunSim;

namespace {

// Typed like OVERLAPPED::Internal, where a cancelled wait leaves this NTSTATUS, so the cancel
// tests can compare the two without a cast.
constexpr ULONG_PTR kStatusCancelled = 0xC0000120;

uint32_t Addr(const char* dotted) { return inet_addr(dotted); }

// Handles are the model's small ids, counted from 1 after a reset, and no test here creates
// anywhere near 999 interfaces, so this value names none.
INTERFACE_HANDLE Unknown() { return reinterpret_cast<INTERFACE_HANDLE>(static_cast<uintptr_t>(999)); }

// A descriptor as the program fills it: zeroed, four pointers to 4-byte values.
struct Filter {
  // In the constructor's argument order: source, source mask, destination, destination mask. The
  // descriptor points into this array, so the Filter must stay alive for as long as a call reads
  // d.
  uint32_t v[4];
  PF_FILTER_DESCRIPTOR d{};
  // What is not set here stays zero: no protocol, ports 0 and the IPv4 address type. A test that
  // needs more sets the field on d afterwards.
  Filter(uint32_t src, uint32_t srcMask, uint32_t dst, uint32_t dstMask) : v{src, srcMask, dst, dstMask} {
    d.SrcAddr = reinterpret_cast<PBYTE>(&v[0]);
    d.SrcMask = reinterpret_cast<PBYTE>(&v[1]);
    d.DstAddr = reinterpret_cast<PBYTE>(&v[2]);
    d.DstMask = reinterpret_cast<PBYTE>(&v[3]);
  }
  // A copied d would still point at the values of the Filter it was copied from, and would dangle
  // once that one is gone.
  Filter(const Filter&) = delete;
};

// The legacy model's part of the state; the WFP model's lines follow it.
std::string State() {
  std::string state = RunSim("state").out;
  // Without an "engines=" line find gives npos, and substr then returns the whole output, so the
  // comparison in the test fails with the full text on show.
  return state.substr(0, state.find("engines="));
}

// This program started with --sim-child-create creates and binds an interface
// and ends without deleting it, as a killed program would.
const bool g_child = [] {
  // The initializer runs before main, so in the child the process ends here and GoogleTest never
  // starts. In a normal run the option is absent and the constant is merely false.
  if (!std::strstr(GetCommandLineA(), "--sim-child-create")) return false;
  IpHelper api = simtest::LoadIpHelper();
  INTERFACE_HANDLE h = nullptr;
  BYTE zero[4] = {};
  // Exit code 1 tells the parent test that loading, creating or binding failed. Without that, a
  // child that created nothing would look just like one whose interface was cleaned up.
  if (!api.PfCreateInterface || api.PfCreateInterface(0, PF_ACTION_DROP, PF_ACTION_DROP, FALSE, TRUE, &h) != 0 ||
      api.PfBindInterfaceToIndex(h, 3, PF_IPV4, zero) != 0)
    ExitProcess(1);
  // Leaves with the interface still bound to index 3 and no PfDeleteInterface call, which is the
  // state InterfacesOfAProcessThatEndedAreGone needs.
  ExitProcess(0);
}();

// The model's state is shared with the lumvex-sim processes and outlasts a test, so it is reset
// before each test instead of being cleaned up after it. Tests may therefore end with interfaces
// still in place, and can rely on their first interface having id 1.
class SimService : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(RunSim("reset").exitCode, 0u);
    // Loaded after the reset, and asserted, because the tests call through these pointers without
    // checking them again.
    api = simtest::LoadIpHelper();
    ASSERT_NE(api.module, nullptr);
    ASSERT_NE(api.PfCreateInterface, nullptr);
  }
  void TearDown() override {
    // GoogleTest runs TearDown even when an assertion in SetUp failed, so the module may still be
    // null here.
    if (api.module) FreeLibrary(api.module);
  }
  // A failure is recorded but does not end the test. The caller then gets a null handle, and its
  // later calls fail in turn.
  INTERFACE_HANDLE Create(PFFORWARD_ACTION in, PFFORWARD_ACTION out) {
    INTERFACE_HANDLE h = nullptr;
    EXPECT_EQ(api.PfCreateInterface(0, in, out, FALSE, TRUE, &h), 0u);
    return h;
  }
  // Passes one input and one output descriptor in a single call, so the pair is taken or refused
  // together. The null last argument asks for no filter handles, which is why Remove has to name
  // filters by their content.
  DWORD Add(INTERFACE_HANDLE h, Filter& in, Filter& out) {
    return api.PfAddFiltersToInterface(h, 1, &in.d, 1, &out.d, nullptr);
  }
  DWORD Remove(INTERFACE_HANDLE h, Filter& in, Filter& out) {
    return api.PfRemoveFiltersFromInterface(h, 1, &in.d, 1, &out.d);
  }
  // Walks the usual size protocol and checks its edges: room for nothing, one byte too little,
  // then the exact size. The rows are copied out because the buffer ends with this function.
  std::vector<MIB_IPADDRROW> AddrTable() {
    // Gives the first call a valid pointer, so that the refusal comes from the size of 0 and not
    // from a null table.
    BYTE placeholder[4];
    ULONG size = 0;
    EXPECT_EQ(api.GetIpAddrTable(reinterpret_cast<PMIB_IPADDRTABLE>(placeholder), &size, FALSE),
              static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    std::vector<BYTE> buf(size);
    auto* t = reinterpret_cast<PMIB_IPADDRTABLE>(buf.data());
    // A separate variable, because the refused call may write the needed size back, and the last
    // call must still run with the size first reported.
    ULONG exact = size - 1;
    EXPECT_EQ(api.GetIpAddrTable(t, &exact, FALSE), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(api.GetIpAddrTable(t, &size, FALSE), 0u);
    return std::vector<MIB_IPADDRROW>(t->table, t->table + t->dwNumEntries);
  }
  IpHelper api;
};

TEST_F(SimService, ExportsResolveByTheProgramsNamesFromTheSystemFolder) {
  char path[MAX_PATH];
  GetModuleFileNameA(api.module, path, MAX_PATH);
  // Compared without case, since Windows paths ignore it and the loader may report the name in
  // another case than SystemPath builds.
  EXPECT_STRCASEEQ(path, simtest::SystemPath("iphlpapi.dll").c_str());
  // The program loads it from the system folder only.
  HMODULE bySearch = LoadLibraryExA("iphlpapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  // An equal handle means that the search found the module already loaded. LoadLibraryEx still
  // took a reference, which the next line gives back, while the fixture keeps its own.
  EXPECT_EQ(bySearch, api.module);
  if (bySearch) FreeLibrary(bySearch);
  for (const char* name : simtest::kExportNames) EXPECT_NE(GetProcAddress(api.module, name), nullptr) << name;
  EXPECT_NE(api.CancelIPChangeNotify, nullptr);
  // Wine's own answers 120 here.
  INTERFACE_HANDLE h = nullptr;
  // Success tells the simulated library from Wine's: 120 is ERROR_CALL_NOT_IMPLEMENTED.
  EXPECT_EQ(api.PfCreateInterface(0, PF_ACTION_DROP, PF_ACTION_DROP, FALSE, TRUE, &h), 0u);
  EXPECT_NE(h, nullptr);
}

TEST_F(SimService, InterfacesAndFiltersFollowTheModel) {
  const uint32_t net = Addr("10.1.0.0"), mask = Addr("255.255.0.0");
  INTERFACE_HANDLE a = Create(PF_ACTION_DROP, PF_ACTION_DROP);
  // Second after the reset, so it is interface 2 in the texts below. It gets no filters and no
  // binding, which shows that calls on the first one leave it alone.
  INTERFACE_HANDLE b = Create(PF_ACTION_FORWARD, PF_ACTION_DROP);
  Filter rangeIn(net, mask, 0, 0), rangeOut(0, 0, net, mask);
  ASSERT_EQ(Add(a, rangeIn, rangeOut), 0u);
  ASSERT_EQ(Add(a, rangeIn, rangeOut), 0u);  // duplicates are kept
  {
    // Gone at the closing brace, before the state is read. The lines expected below can hold only
    // if the model kept the addresses themselves and not the descriptor's pointers.
    Filter all(0, 0, 0, 0);
    ASSERT_EQ(Add(a, all, all), 0u);
  }
  BYTE zero[4] = {};
  ASSERT_EQ(api.PfBindInterfaceToIndex(a, 3, PF_IPV4, zero), 0u);
  // Filters appear as in/out pairs in the order they were added, duplicates included. The
  // any-to-any pair is what turns passall to 1, and PF_ACTION_FORWARD prints as pass.
  EXPECT_EQ(State(),
            "route=none\n"
            "interfaces=2\n"
            "interface=1 bound=3 in=drop out=drop\n"
            "filter in 10.1.0.0/255.255.0.0 0.0.0.0/0.0.0.0\n"
            "filter out 0.0.0.0/0.0.0.0 10.1.0.0/255.255.0.0\n"
            "filter in 10.1.0.0/255.255.0.0 0.0.0.0/0.0.0.0\n"
            "filter out 0.0.0.0/0.0.0.0 10.1.0.0/255.255.0.0\n"
            "filter in 0.0.0.0/0.0.0.0 0.0.0.0/0.0.0.0\n"
            "filter out 0.0.0.0/0.0.0.0 0.0.0.0/0.0.0.0\n"
            "passall=1\n"
            "interface=2 bound=none in=pass out=drop\n"
            "passall=0\n");

  // Removal goes by content, one equal entry per descriptor, all or nothing.
  Filter otherIn(net, mask, 0, 0), otherOut(0, 0, net, mask);
  // The addresses equal those of the stored pairs, so the protocol alone makes this removal miss.
  // Both range pairs have to survive it.
  otherIn.d.dwProtocol = FILTER_PROTO_TCP;
  EXPECT_EQ(Remove(a, otherIn, otherOut), static_cast<DWORD>(ERROR_NOT_FOUND));
  // Two equal pairs are stored and one removal takes out one of them, so the state below still
  // lists a single range pair.
  EXPECT_EQ(Remove(a, rangeIn, rangeOut), 0u);
  {
    Filter all(0, 0, 0, 0);  // built afresh, equal in content only
    EXPECT_EQ(Remove(a, all, all), 0u);
    // The any-to-any pair was added once and has just been removed, so the same content now
    // matches nothing.
    EXPECT_EQ(Remove(a, all, all), static_cast<DWORD>(ERROR_NOT_FOUND));
  }
  EXPECT_EQ(api.PfUnBindInterface(a), 0u);
  EXPECT_EQ(api.PfUnBindInterface(a), 0u);  // harmless when not bound
  // Three pairs were added and two removed. The remaining range pair outlives the unbinding, and
  // passall is back at 0 because the any-to-any pair is gone.
  EXPECT_EQ(State(),
            "route=none\n"
            "interfaces=2\n"
            "interface=1 bound=none in=drop out=drop\n"
            "filter in 10.1.0.0/255.255.0.0 0.0.0.0/0.0.0.0\n"
            "filter out 0.0.0.0/0.0.0.0 10.1.0.0/255.255.0.0\n"
            "passall=0\n"
            "interface=2 bound=none in=pass out=drop\n"
            "passall=0\n");

  EXPECT_EQ(api.PfDeleteInterface(a), 0u);
  EXPECT_EQ(api.PfDeleteInterface(b), 0u);
  EXPECT_EQ(State(), "route=none\ninterfaces=0\n");

  // The log outlives the interfaces: one line per call.
  const std::string range = "10.1.0.0/255.255.0.0 0.0.0.0/0.0.0.0 out 0.0.0.0/0.0.0.0 10.1.0.0/255.255.0.0";
  const std::string all = "0.0.0.0/0.0.0.0 0.0.0.0/0.0.0.0 out 0.0.0.0/0.0.0.0 0.0.0.0/0.0.0.0";
  // Refused calls are logged too: 1168 is ERROR_NOT_FOUND. A descriptor with a protocol also
  // prints its number and both port ranges, here protocol=6 0-0 0-0, while one without a protocol
  // prints the addresses alone.
  EXPECT_EQ(RunSim("log").out,
            "create interface=1 in=drop out=drop result=0\n"
            "create interface=2 in=pass out=drop result=0\n"
            "add interface=1 in " +
                range +
                " result=0\n"
                "add interface=1 in " +
                range +
                " result=0\n"
                "add interface=1 in " +
                all +
                " result=0\n"
                "bind interface=1 index=3 result=0\n"
                "remove interface=1 in 10.1.0.0/255.255.0.0 0.0.0.0/0.0.0.0 protocol=6 0-0 0-0 out "
                "0.0.0.0/0.0.0.0 10.1.0.0/255.255.0.0 result=1168\n"
                "remove interface=1 in " +
                range +
                " result=0\n"
                "remove interface=1 in " +
                all +
                " result=0\n"
                "remove interface=1 in " +
                all +
                " result=1168\n"
                "unbind interface=1 result=0\n"
                "unbind interface=1 result=0\n"
                "delete interface=1 result=0\n"
                "delete interface=2 result=0\n");
}

// A descriptor of a protocol matches that protocol only, and for UDP and
// TCP its ports too (0: any; a range from the port to its high end), as
// the legacy service decides it; the state shows what sets it apart.
TEST_F(SimService, ProtocolAndPortsDecide) {
  // Drop is the default both ways, so a "pass" below can come only from a matching filter, apart
  // from the IPv6 case, which the legacy model does not judge.
  INTERFACE_HANDLE a = Create(PF_ACTION_DROP, PF_ACTION_DROP);
  Filter dhcpIn(0, 0, 0, 0), dhcpOut(0, 0, 0, 0);
  dhcpIn.d.dwProtocol = dhcpOut.d.dwProtocol = FILTER_PROTO_UDP;
  // Low and high end are equal, which means port 67 alone. The next line reaches the same effect
  // for 68 by leaving the high end at 0.
  dhcpIn.d.wSrcPort = dhcpIn.d.wSrcPortHighRange = 67;
  dhcpIn.d.wDstPort = 68;  // no high end: one port
  dhcpOut.d.wSrcPort = 68;
  dhcpOut.d.wDstPort = 60;
  // Together with the line above this is the range 60 to 70, both ends included: the cases below
  // pass 70 and drop 71.
  dhcpOut.d.wDstPortHighRange = 70;
  ASSERT_EQ(Add(a, dhcpIn, dhcpOut), 0u);
  Filter anyPortIn(Addr("10.0.0.0"), Addr("255.0.0.0"), 0, 0), anyPortOut(0, 0, 0, 0);
  anyPortIn.d.dwProtocol = FILTER_PROTO_TCP;  // ports 0: any
  anyPortOut.d.dwProtocol = FILTER_PROTO_ICMP;
  // For ICMP the source port field carries the message type and the destination port field the
  // code.
  anyPortOut.d.wSrcPort = 8;  // echo request, any code
  anyPortOut.d.wDstPort = 0xFF;
  ASSERT_EQ(Add(a, anyPortIn, anyPortOut), 0u);
  BYTE zero[4] = {};
  // The cases below name interface index 3, so the filters apply to them only once the interface
  // is bound there.
  ASSERT_EQ(api.PfBindInterfaceToIndex(a, 3, PF_IPV4, zero), 0u);
  // The state prints the port fields as they were given: 67-67 where the high end was set, 68-0
  // where it was left out. Protocol 17 is UDP.
  EXPECT_NE(State().find("filter in 0.0.0.0/0.0.0.0 0.0.0.0/0.0.0.0 protocol=17 67-67 68-0\n"), std::string::npos)
      << State();
  EXPECT_NE(State().find("passall=0\n"), std::string::npos) << "a UDP pair for any address is no pass-all";
  struct Case {
    const char* args;
    const char* expected;
  };
  const Case cases[] = {
      {"decide in 192.0.2.1 10.5.0.2 3 udp 67 68", "pass\n"},
      {"decide in 192.0.2.1 10.5.0.2 3 udp 68 67", "drop\n"},
      {"decide in 192.0.2.1 10.5.0.2 3 udp 67 69", "drop\n"},
      {"decide in 192.0.2.1 10.5.0.2 3 tcp 67 68", "drop\n"},
      {"decide in 192.0.2.1 10.5.0.2 3", "drop\n"},
      {"decide out 10.5.0.2 255.255.255.255 3 udp 68 67", "pass\n"},
      {"decide out 10.5.0.2 192.0.2.1 3 udp 68 70", "pass\n"},
      {"decide out 10.5.0.2 192.0.2.1 3 udp 68 71", "drop\n"},
      {"decide in 10.9.9.9 10.5.0.2 3 tcp 443 50000", "pass\n"},
      {"decide in 10.9.9.9 10.5.0.2 3 udp 443 50000", "drop\n"},
      {"decide out 10.5.0.2 192.0.2.1 3 icmp 8 0", "pass\n"},
      {"decide out 10.5.0.2 192.0.2.1 3 icmp 0 0", "drop\n"},
      {"decide in 2001:db8::1 2001:db8::2 3 icmp6 128", "pass\n"},  // IPv6 it never sees
  };
  for (const Case& c : cases) EXPECT_EQ(RunSim(c.args).out, c.expected) << c.args;
  EXPECT_EQ(api.PfDeleteInterface(a), 0u);
}

TEST_F(SimService, InterfacesOfAProcessThatEndedAreGone) {
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  // The path is quoted because it may contain spaces. Running this same executable takes the child
  // through g_child.
  std::string line = std::string("\"") + self + "\" --sim-child-create";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessA(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  // The owner must have ended before the state is looked at, since a live process keeps its
  // interfaces.
  WaitForSingleObject(pi.hProcess, INFINITE);
  // Starts as a failure, so that an exit code that could not be read does not pass for success.
  DWORD rc = 1;
  GetExitCodeProcess(pi.hProcess, &rc);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  ASSERT_EQ(rc, 0u);
  // Gets id 2 although the child's interface 1 is gone: ids are not handed out again until a
  // reset.
  INTERFACE_HANDLE mine = Create(PF_ACTION_DROP, PF_ACTION_DROP);  // a live owner keeps its own
  EXPECT_EQ(State(), "route=none\ninterfaces=1\ninterface=2 bound=none in=drop out=drop\npassall=0\n");
  // The search text ends at "owner=" because the process id after it differs from run to run. It
  // also fixes the order, with the purge directly after the child's bind.
  EXPECT_NE(RunSim("log").out.find("bind interface=1 index=3 result=0\npurge interface=1 owner="), std::string::npos);
  EXPECT_EQ(api.PfDeleteInterface(mine), 0u);
}

TEST_F(SimService, RejectsBadCallsWithoutChangingTheModel) {
  INTERFACE_HANDLE a = Create(PF_ACTION_DROP, PF_ACTION_DROP);
  // A handle that was once valid, so the cases cover a deleted interface as well as one that never
  // existed.
  INTERFACE_HANDLE gone = Create(PF_ACTION_DROP, PF_ACTION_DROP);
  ASSERT_EQ(api.PfDeleteInterface(gone), 0u);
  BYTE zero[4] = {};
  // Bound to 5, so the later attempt to bind to 6 is refused for being bound already and not for
  // an unknown handle.
  ASSERT_EQ(api.PfBindInterfaceToIndex(a, 5, PF_IPV4, zero), 0u);
  // Taken after all the setup and compared once more when the bad calls are done, so even a partly
  // applied call would show.
  const std::string before = State();
  Filter f(Addr("10.0.0.0"), Addr("255.0.0.0"), 0, 0);
  // Used as the output filter next to a valid input filter. The whole call has to fail, and the
  // final comparison shows that the valid half was not kept either.
  Filter ipv6(0, 0, 0, 0);
  ipv6.d.pfatType = PF_IPV6;
  INTERFACE_HANDLE out = nullptr;
  struct Case {
    const char* what;
    // A closure, so that calls with different parameters fit in one table. They run in the loop
    // below and capture this test's locals by reference, so they must not outlive it.
    std::function<DWORD()> call;
    DWORD expected;
  };
  const Case cases[] = {
      {"bind unknown", [&] { return api.PfBindInterfaceToIndex(Unknown(), 5, PF_IPV4, zero); },
       PFERROR_NO_PF_INTERFACE},
      {"bind deleted", [&] { return api.PfBindInterfaceToIndex(gone, 5, PF_IPV4, zero); }, PFERROR_NO_PF_INTERFACE},
      {"bind while bound", [&] { return api.PfBindInterfaceToIndex(a, 6, PF_IPV4, zero); }, ERROR_INVALID_PARAMETER},
      {"unbind unknown", [&] { return api.PfUnBindInterface(Unknown()); }, PFERROR_NO_PF_INTERFACE},
      {"delete deleted", [&] { return api.PfDeleteInterface(gone); }, PFERROR_NO_PF_INTERFACE},
      {"add to unknown", [&] { return Add(Unknown(), f, f); }, PFERROR_NO_PF_INTERFACE},
      {"add null descriptor", [&] { return api.PfAddFiltersToInterface(a, 1, nullptr, 0, nullptr, nullptr); },
       ERROR_INVALID_PARAMETER},
      {"add no filters", [&] { return api.PfAddFiltersToInterface(a, 0, nullptr, 0, nullptr, nullptr); },
       PFERROR_NO_FILTERS_GIVEN},
      {"add IPv6", [&] { return Add(a, f, ipv6); }, ERROR_IPV6_NOT_IMPLEMENTED},
      {"remove absent", [&] { return Remove(a, f, f); }, ERROR_NOT_FOUND},
      {"create without out pointer",
       [&] { return api.PfCreateInterface(0, PF_ACTION_DROP, PF_ACTION_DROP, FALSE, TRUE, nullptr); },
       ERROR_INVALID_PARAMETER},
      {"create bad action",
       [&] { return api.PfCreateInterface(0, static_cast<PFFORWARD_ACTION>(7), PF_ACTION_DROP, FALSE, TRUE, &out); },
       ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) EXPECT_EQ(c.call(), c.expected) << c.what;
  EXPECT_EQ(State(), before);
}

TEST_F(SimService, RoutingTableAnswersFromTheRouteSetByTheClient) {
  DWORD index = 0;
  // No route is set after the reset, so there is no best interface yet.
  EXPECT_NE(api.GetBestInterface(Addr("8.8.8.8"), &index), 0u);
  std::vector<MIB_IPADDRROW> rows = AddrTable();
  ASSERT_EQ(rows.size(), 1u);  // loopback only
  EXPECT_EQ(rows[0].dwIndex, 1u);

  ASSERT_EQ(RunSim("route 7 192.168.5.20 192.168.5.21").exitCode, 0u);
  ASSERT_EQ(api.GetBestInterface(Addr("8.8.8.8"), &index), 0u);
  EXPECT_EQ(index, 7u);
  rows = AddrTable();
  // Must stop the test on another count: the loop below indexes the three expected rows by the
  // table's own size.
  ASSERT_EQ(rows.size(), 3u);
  struct Row {
    const char* addr;
    DWORD index;
  };
  // Loopback comes first with index 1, then the route's addresses in the order of the command
  // line, both on interface 7.
  const Row expected[] = {{"127.0.0.1", 1}, {"192.168.5.20", 7}, {"192.168.5.21", 7}};
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].dwAddr, Addr(expected[i].addr)) << i;
    EXPECT_EQ(rows[i].dwIndex, expected[i].index) << i;
  }
  EXPECT_EQ(State(), "route=7\ninterfaces=0\n");

  ASSERT_EQ(RunSim("route none").exitCode, 0u);
  EXPECT_NE(api.GetBestInterface(Addr("8.8.8.8"), &index), 0u);
  EXPECT_EQ(AddrTable().size(), 1u);
  // The log holds the two route changes and nothing of the queries in between, which change
  // nothing.
  EXPECT_EQ(RunSim("log").out, "route 7 192.168.5.20 192.168.5.21\nroute none\n");
}

// IPv6's best interface, per the route: IPv4's where that one has an IPv6
// address beyond link-local, or its own after "ipv6"; none with a link-local
// address alone. IPv6's own route changing completes no IPv4 route-change
// wait, as on the platform; GetAdaptersAddresses lists IPv6's interface.
TEST_F(SimService, EachFamilyHasItsOwnBestInterface) {
  using BestEx = DWORD(WINAPI*)(sockaddr*, PDWORD);
  // Cast through void* because GCC and Clang may warn about a direct cast between function pointer
  // types that differ this much.
  BestEx bestEx = reinterpret_cast<BestEx>(reinterpret_cast<void*>(GetProcAddress(api.module, "GetBestInterfaceEx")));
  ASSERT_NE(bestEx, nullptr);
  // Asks for 2000::, an address beyond the link, which a link-local address alone gives no route
  // to.
  auto best6 = [&](DWORD* index) {
    sockaddr_in6 probe{};
    probe.sin6_family = AF_INET6;
    probe.sin6_addr.s6_addr[0] = 0x20;
    return bestEx(reinterpret_cast<sockaddr*>(&probe), index);
  };
  auto best4 = [&](DWORD* index) {
    sockaddr_in probe{};
    probe.sin_family = AF_INET;
    probe.sin_addr.s_addr = Addr("8.8.8.8");
    return bestEx(reinterpret_cast<sockaddr*>(&probe), index);
  };
  struct Case {
    const char* route;
    DWORD v4, v6;  // 0: no route
  };
  const Case cases[] = {
      {"route 2 10.0.0.2", 2, 0},
      {"route 2 10.0.0.2 fe80::2", 2, 0},  // link-local alone: no route beyond the link
      {"route 2 10.0.0.2 2001:db8:2::2", 2, 2},
      {"route 2 10.0.0.2 fe80::2 ipv6 5 2001:db8:5::5", 2, 5},
      {"route none ipv6 5 2001:db8:5::5 fe80::5", 0, 5},
      {"route none", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.route);
    ASSERT_EQ(RunSim(c.route).exitCode, 0u);
    DWORD index = 0;
    EXPECT_EQ(best4(&index), c.v4 ? 0u : static_cast<DWORD>(ERROR_NETWORK_UNREACHABLE));
    if (c.v4) {
      EXPECT_EQ(index, c.v4);
    }
    EXPECT_EQ(best6(&index), c.v6 ? 0u : static_cast<DWORD>(ERROR_NETWORK_UNREACHABLE));
    if (c.v6) {
      EXPECT_EQ(index, c.v6);
    }
  }
  EXPECT_NE(bestEx(nullptr, nullptr), 0u);
  // In turn: no address after the index, the same index as IPv4's, an IPv4 address in the IPv6
  // part, an IPv6 address with no interface to carry it, and index 0.
  for (const char* bad : {"route none ipv6 5", "route 2 10.0.0.2 ipv6 2 2001:db8::2", "route none ipv6 5 10.0.0.5",
                          "route none 2001:db8::1", "route 2 10.0.0.2 ipv6 0 2001:db8::2"})
    EXPECT_EQ(RunSim(bad).exitCode, 2u) << bad;

  ASSERT_EQ(RunSim("route 2 10.0.0.2 fe80::2 ipv6 5 2001:db8:5::5").exitCode, 0u);
  OVERLAPPED ov{};
  ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE h = nullptr;
  ASSERT_EQ(api.NotifyRouteChange(&h, &ov), static_cast<DWORD>(ERROR_IO_PENDING));
  // Moves IPv6's interface from 5 to 7 and leaves the IPv4 part as it was, so the IPv4 wait has
  // nothing to complete for.
  ASSERT_EQ(RunSim("route 2 10.0.0.2 fe80::2 ipv6 7 2001:db8:5::5").exitCode, 0u);
  EXPECT_EQ(WaitForSingleObject(ov.hEvent, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "IPv6's route is not IPv4's";
  DWORD index = 0;
  ASSERT_EQ(best6(&index), 0u);
  EXPECT_EQ(index, 7u);
  // The wait is still pending here. It has to be ended before the event is closed and ov goes out
  // of scope, or a later change would write into both.
  EXPECT_TRUE(api.CancelIPChangeNotify(&ov));
  CloseHandle(ov.hEvent);
  // The "route6=" line shows up here because IPv6 has an interface of its own. The states of tests
  // with a shared or absent route have no such line.
  EXPECT_EQ(State(), "route=2\nroute6=7\ninterfaces=0\n");
}

DWORD WINAPI BlockingWait(void* param) {
  auto* api = static_cast<IpHelper*>(param);
  // Two null arguments make the call synchronous: it returns when the routes change. Its result
  // becomes the thread's exit code, which the test reads.
  return api->NotifyRouteChange(nullptr, nullptr);
}

TEST_F(SimService, BlockingRouteWaitEndsOnAChangeFromAnotherProcess) {
  HANDLE t = CreateThread(nullptr, 0, BlockingWait, &api, 0, nullptr);
  ASSERT_NE(t, nullptr);
  // Still running after 300 ms, so the call really waits and does not return at once.
  EXPECT_EQ(WaitForSingleObject(t, 300), static_cast<DWORD>(WAIT_TIMEOUT));
  // Nothing tells when the thread has entered its wait, so a change that
  // came too early is followed by more; the asynchronous test shows that the
  // first change counts.
  DWORD w = WAIT_TIMEOUT;
  // Up to six rounds of 5 seconds, 30 in all, ending as soon as the thread does. A failed wait
  // also leaves the loop, and the assertion after it reports that.
  for (int i = 0; i < 6 && w == WAIT_TIMEOUT; ++i) {
    ASSERT_EQ(RunSim("route 4 10.0.0.1").exitCode, 0u);
    w = WaitForSingleObject(t, 5000);
  }
  ASSERT_EQ(w, static_cast<DWORD>(WAIT_OBJECT_0));
  // Starts at 1, so a failed GetExitCodeThread cannot look like the expected 0.
  DWORD result = 1;
  GetExitCodeThread(t, &result);
  EXPECT_EQ(result, 0u);
  CloseHandle(t);
}

TEST_F(SimService, AsynchronousRouteWaitCompletesThroughItsEvent) {
  OVERLAPPED ov{};
  // A manual-reset event: it stays set after a successful wait, so it can be tested repeatedly and
  // has to be reset by hand before the next use.
  ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE h = nullptr;
  ASSERT_EQ(api.NotifyRouteChange(&h, &ov), static_cast<DWORD>(ERROR_IO_PENDING));
  EXPECT_NE(h, nullptr);
  // Tests OVERLAPPED::Internal, which must hold STATUS_PENDING for as long as the wait is open.
  EXPECT_FALSE(HasOverlappedIoCompleted(&ov));
  EXPECT_EQ(WaitForSingleObject(ov.hEvent, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  ASSERT_EQ(RunSim("route 4 10.0.0.1").exitCode, 0u);
  ASSERT_EQ(WaitForSingleObject(ov.hEvent, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(ov.Internal, 0u);
  DWORD bytes = 1;
  // Does not wait itself (the last argument is FALSE), so it succeeds only because the status in
  // ov is already final.
  EXPECT_TRUE(GetOverlappedResult(h, &ov, &bytes, FALSE));
  EXPECT_FALSE(api.CancelIPChangeNotify(&ov));  // nothing pending any more

  // The same OVERLAPPED again, as a monitor loop uses it; reset also counts.
  ResetEvent(ov.hEvent);
  ASSERT_EQ(api.NotifyRouteChange(&h, &ov), static_cast<DWORD>(ERROR_IO_PENDING));
  ASSERT_EQ(RunSim("reset").exitCode, 0u);
  ASSERT_EQ(WaitForSingleObject(ov.hEvent, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(ov.Internal, 0u);
  CloseHandle(ov.hEvent);
}

TEST_F(SimService, CancelEndsAnAsynchronousWaitAndLeavesItsOverlappedAlone) {
  OVERLAPPED ov{};
  ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE h = nullptr;
  ASSERT_EQ(api.NotifyRouteChange(&h, &ov), static_cast<DWORD>(ERROR_IO_PENDING));
  ASSERT_TRUE(api.CancelIPChangeNotify(&ov));
  // A zero timeout: the event has to be set by the time the cancel returns, not some time after.
  EXPECT_EQ(WaitForSingleObject(ov.hEvent, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(ov.Internal, kStatusCancelled);
  EXPECT_FALSE(api.CancelIPChangeNotify(&ov));

  // A later change completes a newer wait but no longer touches the first.
  ResetEvent(ov.hEvent);
  // A marker that any late write to the cancelled OVERLAPPED would replace. With the event reset
  // too, both traces of a completion can be noticed.
  ov.Internal = 0x5A5A5A5A;
  OVERLAPPED later{};
  later.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_EQ(api.NotifyRouteChange(&h, &later), static_cast<DWORD>(ERROR_IO_PENDING));
  ASSERT_EQ(RunSim("route 2 10.0.0.2").exitCode, 0u);
  // Once the newer wait has completed, the change is known to have been delivered, so the checks
  // on the first OVERLAPPED do not come too early.
  ASSERT_EQ(WaitForSingleObject(later.hEvent, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(ov.Internal, 0x5A5A5A5Au);
  EXPECT_EQ(WaitForSingleObject(ov.hEvent, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  CloseHandle(later.hEvent);
  CloseHandle(ov.hEvent);
}

// Context for an address-change callback. The notification may arrive on another thread, hence the
// atomic counter and the event. It must outlive the registration, since the callback gets a plain
// pointer to it.
struct AddressWatch {
  std::atomic<int> calls{0};
  // Auto-reset, so each successful wait uses up the signal and the next wait needs a new
  // notification.
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  static void WINAPI Changed(PVOID context, PMIB_UNICASTIPADDRESS_ROW, MIB_NOTIFICATION_TYPE) {
    auto* w = static_cast<AddressWatch*>(context);
    // Counted before the event is set, so whoever wakes on the event already sees this call in the
    // count.
    ++w->calls;
    SetEvent(w->event);
  }
};

// The interfaces' addresses as GetAdaptersAddresses lists them, and the
// address-change notification: an IPv6 address alone changes no IPv4 route,
// so it completes no route-change wait, but every watch hears of it.
TEST_F(SimService, AddressesAndTheirChangesOfBothFamilies) {
  using GetAdaptersFn = ULONG(WINAPI*)(ULONG, ULONG, PVOID, PIP_ADAPTER_ADDRESSES, PULONG);
  using NotifyFn = DWORD(WINAPI*)(ADDRESS_FAMILY, PUNICAST_IPADDRESS_CHANGE_CALLBACK, PVOID, BOOLEAN, HANDLE*);
  using CancelFn = DWORD(WINAPI*)(HANDLE);
  auto getAdapters =
      reinterpret_cast<GetAdaptersFn>(reinterpret_cast<void*>(GetProcAddress(api.module, "GetAdaptersAddresses")));
  auto notify =
      reinterpret_cast<NotifyFn>(reinterpret_cast<void*>(GetProcAddress(api.module, "NotifyUnicastIpAddressChange")));
  auto cancel =
      reinterpret_cast<CancelFn>(reinterpret_cast<void*>(GetProcAddress(api.module, "CancelMibChangeNotify2")));
  ASSERT_TRUE(getAdapters && notify && cancel);
  ASSERT_EQ(RunSim("route 7 10.0.7.2 2001:db8:7::2 fe80::7").exitCode, 0u);

  // "index family address" per unicast address, adapters in order.
  auto listed = [&](ULONG family) {
    ULONG size = 0;
    EXPECT_EQ(getAdapters(family, GAA_FLAG_SKIP_ANYCAST, nullptr, nullptr, &size),
              static_cast<ULONG>(ERROR_BUFFER_OVERFLOW));
    // Elements of 8 bytes keep the structures aligned, which a byte vector does not promise by its
    // type. The extra element makes up for the division: 20 bytes give 20 / 8 + 1 = 3 elements, or
    // 24 bytes.
    std::vector<ULONGLONG> buffer(size / sizeof(ULONGLONG) + 1);
    auto* adapters = reinterpret_cast<PIP_ADAPTER_ADDRESSES>(buffer.data());
    EXPECT_EQ(getAdapters(family, GAA_FLAG_SKIP_ANYCAST, nullptr, adapters, &size), static_cast<ULONG>(NO_ERROR));
    std::string text;
    for (auto* a = adapters; a; a = a->Next)
      for (auto* u = a->FirstUnicastAddress; u; u = u->Next) {
        // If a conversion fails and leaves the buffer alone, the "?" ends up in the text and the
        // comparison shows which address it was.
        char name[64] = "?";
        DWORD length = sizeof name;
        WSAAddressToStringA(u->Address.lpSockaddr, static_cast<DWORD>(u->Address.iSockaddrLength), nullptr, name,
                            &length);
        text += std::to_string(a->IfIndex) + " " + name + "\n";
      }
    return text;
  };
  WSADATA data;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  // Loopback stands first under index 1, then the route's addresses in command order. A link-local
  // address carries its scope id, here the interface index, as %7.
  EXPECT_EQ(listed(AF_UNSPEC), "1 127.0.0.1\n1 ::1\n7 10.0.7.2\n7 2001:db8:7::2\n7 fe80::7%7\n");
  EXPECT_EQ(listed(AF_INET6), "1 ::1\n7 2001:db8:7::2\n7 fe80::7%7\n");
  WSACleanup();

  AddressWatch heard;
  HANDLE watch = nullptr;
  // FALSE asks for no initial notification, so the count starts from real changes and can be
  // compared with 2 further down.
  ASSERT_EQ(notify(AF_UNSPEC, AddressWatch::Changed, &heard, FALSE, &watch), static_cast<DWORD>(NO_ERROR));
  OVERLAPPED ov{};
  ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE h = nullptr;
  ASSERT_EQ(api.NotifyRouteChange(&h, &ov), static_cast<DWORD>(ERROR_IO_PENDING));

  ASSERT_EQ(RunSim("route 7 10.0.7.2 2001:db8:7::3 fe80::7").exitCode, 0u);
  ASSERT_EQ(WaitForSingleObject(heard.event, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
  // Looked at after the address watch has fired, so the change has demonstrably been announced and
  // the route wait still did not react.
  EXPECT_EQ(WaitForSingleObject(ov.hEvent, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "no IPv4 route changed";
  ASSERT_EQ(RunSim("route 7 10.0.7.3 2001:db8:7::3 fe80::7").exitCode, 0u);
  ASSERT_EQ(WaitForSingleObject(heard.event, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
  ASSERT_EQ(WaitForSingleObject(ov.hEvent, 30000), static_cast<DWORD>(WAIT_OBJECT_0))
      << "an IPv4 address brings routes";
  // Has to come before heard leaves scope. The count is read after it, so that the next route
  // change can be shown to add nothing.
  EXPECT_EQ(cancel(watch), static_cast<DWORD>(NO_ERROR));
  const int calls = heard.calls.load();
  EXPECT_EQ(calls, 2);
  ASSERT_EQ(RunSim("route 7 10.0.7.4").exitCode, 0u);
  EXPECT_EQ(heard.calls.load(), calls) << "cancelled: heard no more";
  CloseHandle(ov.hEvent);
  CloseHandle(heard.event);
}

// Route changes from another thread race every cancel: each wait ends once,
// as completed (cancel FALSE) or as cancelled (cancel TRUE), its event is set
// when the cancel returns, and the OVERLAPPED can be reused at once.
TEST_F(SimService, CancelRacingRouteChangesEndsEachWaitExactlyOnce) {
  std::atomic<bool> stop{false};
  // Calls the model directly instead of starting lumvex-sim for every change, which makes the
  // changes come fast enough to collide with the cancels.
  std::thread changer([&] {
    sim::Route up;
    up.present = true;
    up.index = 4;
    up.addrs = {inet_addr("10.0.0.4")};
    // Alternates between a route and none, so every call differs from the one before it and is a
    // real change.
    for (bool on = true; !stop.load(); on = !on) sim::SetRoute(on ? up : sim::Route{});
  });
  OVERLAPPED ov{};
  ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  int completed = 0, cancelled = 0;
  for (int i = 0; i < 400; ++i) {
    // The event is manual-reset and still set from the round before. Without this the check after
    // the cancel would pass without any new completion.
    ResetEvent(ov.hEvent);
    HANDLE h = nullptr;
    ASSERT_EQ(api.NotifyRouteChange(&h, &ov), static_cast<DWORD>(ERROR_IO_PENDING));
    // Every fourth round leaves a millisecond for a change to arrive first, while the others
    // cancel almost at once, so both outcomes get a chance.
    if (i % 4 == 0) Sleep(1);
    BOOL wasPending = api.CancelIPChangeNotify(&ov);
    // Zero timeout again, whichever side won: a wait completed by a change must have its event set
    // before the cancel returns FALSE.
    ASSERT_EQ(WaitForSingleObject(ov.hEvent, 0), static_cast<DWORD>(WAIT_OBJECT_0)) << i;
    ASSERT_EQ(ov.Internal, wasPending ? kStatusCancelled : 0u) << i;
    (wasPending ? cancelled : completed)++;
  }
  // The thread uses stop by reference, so it is joined before the locals go away.
  stop = true;
  changer.join();
  CloseHandle(ov.hEvent);
  // Recorded and not checked, because the split between the two outcomes depends on timing.
  RecordProperty("completed", completed);
  RecordProperty("cancelled", cancelled);
}

TEST_F(SimService, OtherUsersOfIpHelperKeepWorking) {
  // Through the forwards to Wine's own IP Helper.
  using GetAdaptersInfoFn = ULONG(WINAPI*)(PIP_ADAPTER_INFO, PULONG);
  auto getAdaptersInfo =
      reinterpret_cast<GetAdaptersInfoFn>(reinterpret_cast<void*>(GetProcAddress(api.module, "GetAdaptersInfo")));
  ASSERT_NE(getAdaptersInfo, nullptr);
  ULONG size = 0;
  ULONG r = getAdaptersInfo(nullptr, &size);
  // Asking with no buffer gives ERROR_BUFFER_OVERFLOW where there are adapters and ERROR_NO_DATA
  // where there are none. Both are real answers from Wine.
  EXPECT_TRUE(r == ERROR_BUFFER_OVERFLOW || r == ERROR_NO_DATA) << r;
  using GetIfTable2Fn = DWORD(WINAPI*)(PMIB_IF_TABLE2*);
  using FreeMibTableFn = void(WINAPI*)(PVOID);
  auto getIfTable2 =
      reinterpret_cast<GetIfTable2Fn>(reinterpret_cast<void*>(GetProcAddress(api.module, "GetIfTable2")));
  auto freeMibTable =
      reinterpret_cast<FreeMibTableFn>(reinterpret_cast<void*>(GetProcAddress(api.module, "FreeMibTable")));
  ASSERT_NE(getIfTable2, nullptr);
  ASSERT_NE(freeMibTable, nullptr);
  PMIB_IF_TABLE2 table = nullptr;
  ASSERT_EQ(getIfTable2(&table), 0u);
  EXPECT_GT(table->NumEntries, 0u);
  // GetIfTable2 allocates the table itself, and FreeMibTable is the function that releases it.
  freeMibTable(table);

  // Windows Sockets, which loads IP Helper on its own.
  WSADATA wsa;
  ASSERT_EQ(WSAStartup(0x0202, &wsa), 0);
  char name[256] = {};
  EXPECT_EQ(gethostname(name, sizeof name), 0);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  EXPECT_EQ(getaddrinfo("localhost", "80", &hints, &found), 0);
  if (found) freeaddrinfo(found);
  EXPECT_EQ(getaddrinfo(name, nullptr, &hints, &found), 0);
  if (found) freeaddrinfo(found);
  // After Winsock has done its work the name still leads to the module the fixture loaded.
  EXPECT_EQ(GetModuleHandleA("iphlpapi.dll"), api.module);
  WSACleanup();
}

// The route's gateways and the echo functions, held to their documentation:
// the parameters and the reply buffer's size checked, a handle of the other
// family refused, the gateway alone answering, and as its mode says.
TEST_F(SimService, GatewaysAndEchoFunctionsAnswerAsDocumented) {
  using BestRouteFn = DWORD(WINAPI*)(DWORD, DWORD, PMIB_IPFORWARDROW);
  using BestRoute2Fn = DWORD(WINAPI*)(NET_LUID*, NET_IFINDEX, const SOCKADDR_INET*, const SOCKADDR_INET*, ULONG,
                                      PMIB_IPFORWARD_ROW2, SOCKADDR_INET*);
  using CreateFn = HANDLE(WINAPI*)();
  using CloseFn = BOOL(WINAPI*)(HANDLE);
  using Echo4Fn =
      DWORD(WINAPI*)(HANDLE, HANDLE, PVOID, PVOID, IPAddr, LPVOID, WORD, PIP_OPTION_INFORMATION, LPVOID, DWORD, DWORD);
  using Echo6Fn = DWORD(WINAPI*)(HANDLE, HANDLE, PVOID, PVOID, sockaddr_in6*, sockaddr_in6*, LPVOID, WORD,
                                 PIP_OPTION_INFORMATION, LPVOID, DWORD, DWORD);
  // Returns void*, so each pointer below needs just one more cast to its own type.
  auto find = [&](const char* name) { return reinterpret_cast<void*>(GetProcAddress(api.module, name)); };
  auto bestRoute = reinterpret_cast<BestRouteFn>(find("GetBestRoute"));
  auto bestRoute2 = reinterpret_cast<BestRoute2Fn>(find("GetBestRoute2"));
  auto create4 = reinterpret_cast<CreateFn>(find("IcmpCreateFile"));
  auto create6 = reinterpret_cast<CreateFn>(find("Icmp6CreateFile"));
  auto close = reinterpret_cast<CloseFn>(find("IcmpCloseHandle"));
  auto echo4 = reinterpret_cast<Echo4Fn>(find("IcmpSendEcho2"));
  auto echo6 = reinterpret_cast<Echo6Fn>(find("Icmp6SendEcho2"));
  ASSERT_TRUE(bestRoute && bestRoute2 && create4 && create6 && close && echo4 && echo6);

  ASSERT_EQ(RunSim("route 7 192.168.5.20 fe80::20 2001:db8::20").exitCode, 0u);
  MIB_IPFORWARDROW row{};
  EXPECT_EQ(bestRoute(Addr("8.8.8.8"), 0, nullptr), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  ASSERT_EQ(bestRoute(Addr("8.8.8.8"), 0, &row), 0u);
  EXPECT_EQ(row.dwForwardNextHop, Addr("192.168.5.1"));
  EXPECT_EQ(row.dwForwardType, static_cast<DWORD>(MIB_IPROUTE_TYPE_INDIRECT));
  EXPECT_EQ(row.dwForwardIfIndex, 7u);
  ASSERT_EQ(bestRoute(Addr("192.168.5.30"), 0, &row), 0u);
  EXPECT_EQ(row.dwForwardType, static_cast<DWORD>(MIB_IPROUTE_TYPE_DIRECT)) << "on the link";

  SOCKADDR_INET to{}, from{};
  to.Ipv6.sin6_family = AF_INET6;
  to.Ipv6.sin6_addr.s6_addr[0] = 0x20;
  MIB_IPFORWARD_ROW2 row2{};
  EXPECT_EQ(bestRoute2(nullptr, 0, nullptr, &to, 0, nullptr, &from), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  ASSERT_EQ(bestRoute2(nullptr, 0, nullptr, &to, 0, &row2, &from), 0u);
  // fe80::1, the IPv6 gateway when none has been named. Being link-local, it means something only
  // together with the scope id checked below.
  const unsigned char router[16] = {0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  EXPECT_EQ(std::memcmp(&row2.NextHop.Ipv6.sin6_addr, router, 16), 0);
  EXPECT_EQ(row2.NextHop.Ipv6.sin6_scope_id, 7u);
  EXPECT_EQ(row2.InterfaceIndex, 7u);
  EXPECT_EQ(bestRoute2(nullptr, 9, nullptr, &to, 0, &row2, &from), static_cast<DWORD>(ERROR_NOT_FOUND))
      << "another interface has no route";

  HANDLE h4 = create4(), h6 = create6();
  ASSERT_NE(h4, INVALID_HANDLE_VALUE);
  ASSERT_NE(h6, INVALID_HANDLE_VALUE);
  char data[] = "ping";
  const WORD size = 4;
  // One reply, the data, an ICMP error's 8 bytes, the IO_STATUS_BLOCK.
  const DWORD least4 = sizeof(ICMP_ECHO_REPLY) + size + 8 + 8, least6 = 36 + size + 8 + 8;
  // Aligned because the IPv4 reply is read through ICMP_ECHO_REPLY, which contains a pointer.
  alignas(8) unsigned char reply[256];
  const IPAddr gateway = Addr("192.168.5.1");
  // Each row but the first spoils one argument of a call that is otherwise answered, so the error
  // can be put down to that argument. In the asynchronous row h4 merely serves as a non-null
  // event.
  struct Call {
    const char* name;
    HANDLE handle;
    HANDLE event;
    IPAddr to;
    LPVOID data;
    LPVOID buffer;
    DWORD bufferSize;
    DWORD error;  // 0: answered
  } const calls[] = {
      {"answered at the least size", h4, nullptr, gateway, data, reply, least4, 0},
      {"a byte short", h4, nullptr, gateway, data, reply, least4 - 1, ERROR_INSUFFICIENT_BUFFER},
      {"no reply buffer", h4, nullptr, gateway, data, nullptr, least4, ERROR_INVALID_PARAMETER},
      {"no request data", h4, nullptr, gateway, nullptr, reply, least4, ERROR_INVALID_PARAMETER},
      {"the IPv6 handle", h6, nullptr, gateway, data, reply, least4, ERROR_INVALID_HANDLE},
      {"an asynchronous call", h4, h4, gateway, data, reply, least4, ERROR_NOT_SUPPORTED},
      {"not the gateway", h4, nullptr, Addr("192.168.5.9"), data, reply, least4, 11010},  // IP_REQ_TIMED_OUT
  };
  for (const Call& c : calls) {
    SCOPED_TRACE(c.name);
    // Clears the code left by the previous row, which could otherwise satisfy this one.
    SetLastError(0);
    const DWORD replies =
        echo4(c.handle, c.event, nullptr, nullptr, c.to, c.data, size, nullptr, c.buffer, c.bufferSize, 10);
    EXPECT_EQ(replies, c.error ? 0u : 1u);
    if (c.error) {
      EXPECT_EQ(GetLastError(), c.error);
    }
  }
  ASSERT_EQ(echo4(h4, nullptr, nullptr, nullptr, gateway, data, size, nullptr, reply, sizeof reply, 10), 1u);
  const auto* answer = reinterpret_cast<const ICMP_ECHO_REPLY*>(reply);
  EXPECT_EQ(answer->Address, gateway);
  EXPECT_EQ(answer->Status, 0u);
  EXPECT_EQ(answer->DataSize, size);
  // Data points at the echoed bytes, which must be the request's own.
  EXPECT_EQ(std::memcmp(answer->Data, data, size), 0);

  sockaddr_in6 any{}, router6{};
  any.sin6_family = router6.sin6_family = AF_INET6;
  std::memcpy(&router6.sin6_addr, router, 16);
  router6.sin6_scope_id = 7;
  EXPECT_EQ(echo6(h6, nullptr, nullptr, nullptr, &any, &router6, data, size, nullptr, reply, least6, 10), 1u);
  ULONG status = 1;
  // The status follows the reply's packed 26-byte address, padded to 28, so it is read at that
  // offset.
  std::memcpy(&status, reply + 28, 4);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(echo6(h6, nullptr, nullptr, nullptr, &any, &router6, data, size, nullptr, reply, least6 - 1, 10), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(echo6(h6, nullptr, nullptr, nullptr, nullptr, &router6, data, size, nullptr, reply, least6, 10), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(echo6(h4, nullptr, nullptr, nullptr, &any, &router6, data, size, nullptr, reply, least6, 10), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  router6.sin6_scope_id = 0;
  EXPECT_EQ(echo6(h6, nullptr, nullptr, nullptr, &any, &router6, data, size, nullptr, reply, least6, 10), 0u)
      << "a link-local gateway is reached through its interface only";
  // Put back so that the next IPv6 failure comes from the silent gateway and not from the missing
  // scope.
  router6.sin6_scope_id = 7;

  // A silent gateway, and one taken away: the route is then on the link.
  ASSERT_EQ(RunSim("gateway echo silent").exitCode, 0u);
  EXPECT_EQ(echo4(h4, nullptr, nullptr, nullptr, gateway, data, size, nullptr, reply, sizeof reply, 10), 0u);
  EXPECT_EQ(GetLastError(), 11010u);
  EXPECT_EQ(echo6(h6, nullptr, nullptr, nullptr, &any, &router6, data, size, nullptr, reply, sizeof reply, 10), 0u);
  ASSERT_EQ(RunSim("gateway echo answer ipv4 none ipv6 fe80::fe").exitCode, 0u);
  EXPECT_EQ(RunSim("gateway").out, "ipv4=none\nipv6=fe80::fe\necho=answer\n");
  ASSERT_EQ(bestRoute(Addr("8.8.8.8"), 0, &row), 0u);
  EXPECT_EQ(row.dwForwardType, static_cast<DWORD>(MIB_IPROUTE_TYPE_DIRECT));
  // The echo mode is "answer" again, so the missing IPv4 gateway is the sole reason for getting no
  // reply.
  EXPECT_EQ(echo4(h4, nullptr, nullptr, nullptr, gateway, data, size, nullptr, reply, sizeof reply, 10), 0u);

  EXPECT_TRUE(close(h4));
  EXPECT_TRUE(close(h6));
  EXPECT_FALSE(close(h4)) << "closed already";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(SimClient, ResetClearsModelRouteAndLog) {
  ASSERT_EQ(RunSim("route 9 10.9.9.9").exitCode, 0u);
  IpHelper api = simtest::LoadIpHelper();
  ASSERT_NE(api.PfCreateInterface, nullptr);
  INTERFACE_HANDLE h = nullptr;
  ASSERT_EQ(api.PfCreateInterface(0, PF_ACTION_DROP, PF_ACTION_DROP, FALSE, TRUE, &h), 0u);
  // Run while this process still holds h: a reset drops interfaces even when their owner is alive.
  ASSERT_EQ(RunSim("reset").exitCode, 0u);
  EXPECT_EQ(State(), "route=none\ninterfaces=0\n");
  // Empty, so the reset leaves no line of its own in the log.
  EXPECT_EQ(RunSim("log").out, "");
  // Ids start again, so a test's expectations do not depend on earlier runs.
  ASSERT_EQ(api.PfCreateInterface(0, PF_ACTION_DROP, PF_ACTION_DROP, FALSE, TRUE, &h), 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(h), 1u);
  FreeLibrary(api.module);
  RunSim("reset");
}

TEST(SimClient, WrongCommandLinesGiveTheUsageAndExitCode2) {
  // Some of these would pass a looser parser: inet_addr accepts the three-part 10.0.0, 70000 does
  // not fit a 16-bit port, and 256 does not fit ICMPv6's one-byte type. Others mix families, such
  // as icmp6 between IPv4 addresses.
  const char* bad[] = {"",
                       "route",
                       "route 3",
                       "route x 10.0.0.1",
                       "route -1 10.0.0.1",
                       "route 4294967295 10.0.0.1",
                       "route 3 10.0.0",
                       "route 3 10.0.0.256",
                       "route 3 10.0.0.1.2",
                       "route 3 10.0.0.1 bad",
                       "route none 10.0.0.1",
                       "decide in 10.0.0.1 10.0.0.2 3 udp 1",
                       "decide in 10.0.0.1 10.0.0.2 3 udp 1 70000",
                       "decide in 10.0.0.1 10.0.0.2 3 icmp6 135",
                       "decide in ::1 ::2 3 icmp 8",
                       "decide in ::1 ::2 3 icmp6 256",
                       "decide in ::1 ::2 3 sctp 1 2",
                       "decide in 10.0.0.1 ::2 3",
                       "mode xp 1",
                       "state now",
                       "frobnicate"};
  const std::string before = State();
  for (const char* args : bad) {
    simtest::SimRun run = RunSim(args);
    EXPECT_EQ(run.exitCode, 2u) << args;
    EXPECT_NE(run.out.find("usage: lumvex-sim"), std::string::npos) << args;
  }
  // A wrong command line must be refused before anything is applied, so the state is the same as
  // before the first one.
  EXPECT_EQ(State(), before);
}

}  // namespace

namespace {

using ExtendedTable = DWORD(WINAPI*)(PVOID, PDWORD, BOOL, ULONG, int, ULONG);

// A table asked for as the program asks: its size first, then too small by a
// byte, then at its size.
template <class Table>
std::vector<BYTE> ReadTable(ExtendedTable read, ULONG family, int tableClass) {
  DWORD size = 0;
  EXPECT_EQ(read(nullptr, &size, TRUE, family, tableClass, 0), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_GE(size, sizeof(Table));
  std::vector<BYTE> buffer(size);
  // A copy, because the refused call overwrites it with the needed size, as checked two lines on.
  DWORD small = size - 1;
  EXPECT_EQ(read(buffer.data(), &small, TRUE, family, tableClass, 0), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(small, size);
  EXPECT_EQ(read(buffer.data(), &size, TRUE, family, tableClass, 0), 0u);
  // Raw bytes, which the caller casts to the table type. Such a pointer is good only while the
  // returned vector lives and is not reassigned.
  return buffer;
}

TEST_F(SimService, EndpointTablesListTheOwnersTheClientSet) {
  auto tcp =
      reinterpret_cast<ExtendedTable>(reinterpret_cast<void*>(GetProcAddress(api.module, "GetExtendedTcpTable")));
  auto udp =
      reinterpret_cast<ExtendedTable>(reinterpret_cast<void*>(GetProcAddress(api.module, "GetExtendedUdpTable")));
  ASSERT_NE(tcp, nullptr);
  ASSERT_NE(udp, nullptr);
  ASSERT_EQ(RunSim("owner udp 5353 1234").exitCode, 0u);
  ASSERT_EQ(RunSim("owner udp 53 77").exitCode, 0u);
  ASSERT_EQ(RunSim("owner tcp 443 4321").exitCode, 0u);
  // Pid 0 removes an owner, so UDP port 53 must be missing from the tables and 5353 remains as the
  // single entry.
  ASSERT_EQ(RunSim("owner udp 53 0").exitCode, 0u);  // taken out again
  EXPECT_NE(RunSim("owner sctp 1 1").exitCode, 0u);
  EXPECT_NE(RunSim("owner udp 70000 1").exitCode, 0u);

  std::vector<BYTE> b = ReadTable<MIB_UDPTABLE_OWNER_PID>(udp, AF_INET, UDP_TABLE_OWNER_PID);
  auto* u4 = reinterpret_cast<MIB_UDPTABLE_OWNER_PID*>(b.data());
  ASSERT_EQ(u4->dwNumEntries, 1u);
  // The table keeps the port in network byte order in the low 16 bits, hence the narrowing before
  // ntohs.
  EXPECT_EQ(ntohs(static_cast<u_short>(u4->table[0].dwLocalPort)), 5353);
  EXPECT_EQ(u4->table[0].dwOwningPid, 1234u);
  // Replaces the buffer u4 points into, so u4 must not be used from here on. The same owner turns
  // up in the IPv6 table, so one owner command fills both families.
  b = ReadTable<MIB_UDP6TABLE_OWNER_PID>(udp, AF_INET6, UDP_TABLE_OWNER_PID);
  EXPECT_EQ(reinterpret_cast<MIB_UDP6TABLE_OWNER_PID*>(b.data())->table[0].dwOwningPid, 1234u);
  b = ReadTable<MIB_TCPTABLE_OWNER_PID>(tcp, AF_INET, TCP_TABLE_OWNER_PID_ALL);
  auto* t4 = reinterpret_cast<MIB_TCPTABLE_OWNER_PID*>(b.data());
  ASSERT_EQ(t4->dwNumEntries, 1u);
  EXPECT_EQ(ntohs(static_cast<u_short>(t4->table[0].dwLocalPort)), 443);
  EXPECT_EQ(t4->table[0].dwOwningPid, 4321u);
  EXPECT_EQ(t4->table[0].dwState, static_cast<DWORD>(MIB_TCP_STATE_LISTEN));
  b = ReadTable<MIB_TCP6TABLE_OWNER_PID>(tcp, AF_INET6, TCP_TABLE_OWNER_PID_ALL);
  EXPECT_EQ(reinterpret_cast<MIB_TCP6TABLE_OWNER_PID*>(b.data())->dwNumEntries, 1u);
  b = ReadTable<MIB_TCPTABLE_OWNER_PID>(tcp, AF_INET, TCP_TABLE_OWNER_PID_CONNECTIONS);
  // The modelled TCP owners are listeners, so the class that lists connections alone comes back
  // empty.
  EXPECT_EQ(reinterpret_cast<MIB_TCPTABLE_OWNER_PID*>(b.data())->dwNumEntries, 0u);

  // What the documentation rejects is rejected; the classes without owner
  // pids are not modelled.
  std::vector<BYTE> room(4096);
  DWORD size = static_cast<DWORD>(room.size());
  struct Case {
    const char* what;
    ExtendedTable read;
    PDWORD size;
    ULONG family;
    int tableClass;
    ULONG reserved;
    DWORD result;
  } cases[] = {
      {"no size", udp, nullptr, AF_INET, UDP_TABLE_OWNER_PID, 0, ERROR_INVALID_PARAMETER},
      {"another family", udp, &size, AF_UNSPEC, UDP_TABLE_OWNER_PID, 0, ERROR_INVALID_PARAMETER},
      {"reserved set", tcp, &size, AF_INET, TCP_TABLE_OWNER_PID_ALL, 1, ERROR_INVALID_PARAMETER},
      {"no such class", tcp, &size, AF_INET, 99, 0, ERROR_INVALID_PARAMETER},
      {"no such UDP class", udp, &size, AF_INET, 7, 0, ERROR_INVALID_PARAMETER},
      {"basic TCP", tcp, &size, AF_INET, TCP_TABLE_BASIC_ALL, 0, ERROR_NOT_SUPPORTED},
      {"UDP with modules", udp, &size, AF_INET, UDP_TABLE_OWNER_MODULE, 0, ERROR_NOT_SUPPORTED},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.read(room.data(), c.size, FALSE, c.family, c.tableClass, c.reserved), c.result) << c.what;
}

}  // namespace
