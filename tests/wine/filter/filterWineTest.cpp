// The packet filter against the simulated IP Helper installed in this test's
// Wine prefix: binding, the set-up's filters, the gate and the route monitor.
#include "filter/packetFilter.h"

#include "filter/ipHelperApi.h"
#include "filterWineSupport.h"
#include "sim/simState.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char* const kPeers =
    "<RANGES>\r\n"
    " <NET addr=\"10.0.0.0\" mask=\"255.0.0.0\"/>\r\n"
    " <NET addr=\"192.168.1.77\" mask=\"255.255.255.0\"/>\r\n"
    " <NET addr=\"0.0.0.0\" mask=\"255.0.0.0\"/>\r\n"
    "</RANGES>\r\n";
const char* const kUsr =
    "<RANGES>\r\n"
    " <NET addr=\"81.1.2.0\" mask=\"255.255.255.0\" free/>\r\n"
    "</RANGES>\r\n";

std::string State() {
  std::string text;
  sim::FormatState(&text);
  return text;
}

std::vector<std::string> LogLines(const char* prefix) {
  std::vector<std::string> lines;
  std::string log = sim::ReadLog();
  size_t pos = 0;
  while (pos < log.size()) {
    size_t end = log.find('\n', pos);
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    pos = end + 1;
  }
  return lines;
}

std::uint32_t Addr(const char* dotted) {
  std::uint32_t a = 0;
  sim::ParseDotted(dotted, &a);
  return a;
}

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
  void SetUp() override { ASSERT_EQ(sim::Reset(), 0u); }
  void TearDown() override {
    std::vector<DWORD> threads = FilterThreadIds();
    ShutdownPacketFilter();
    EXPECT_EQ(State().find("interface="), std::string::npos) << "the interface outlived the shutdown";
    // The simulated service's thread pool may stay; ours must not.
    for (DWORD id : threads) EXPECT_TRUE(ThreadEnded(id)) << "thread " << id << " left running";
  }
};

TEST_F(FilterWine, BindsIpHelperFromTheSystemFolder) {
  ASSERT_TRUE(InitPacketFilter());
  EXPECT_TRUE(SamePath(ModulePath(IpHelperApi.module), SystemFile("iphlpapi.dll")));
  EXPECT_NE(IpHelperApi.CancelIPChangeNotify, nullptr);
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
  ASSERT_TRUE(CopyFileA((bin + "\\iphlpsim-without-PfBindInterfaceToIPAddress.dll").c_str(), planted.c_str(), FALSE));

  SetEnvironmentVariableA("LUMVEX_FILTER_CHILD", "1");
  std::string line = "\"" + exe + "\" --gtest_filter=FilterWineChild.*";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  BOOL started = CreateProcessA(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                folder.path().c_str(), &si, &pi);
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

TEST(FilterWineChild, BindsDespiteThePlantedLibrary) {
  if (!std::getenv("LUMVEX_FILTER_CHILD")) GTEST_SKIP() << "run by IgnoresALibraryBesideTheProgram";
  ASSERT_TRUE(InitPacketFilter());
  EXPECT_TRUE(SamePath(ModulePath(IpHelperApi.module), SystemFile("iphlpapi.dll")));
  ShutdownPacketFilter();
}

TEST_F(FilterWine, SetupInstallsExactlyTheRangePairs) {
  RangeFolder folder(kPeers, kUsr);
  StateWindow window;
  ASSERT_TRUE(InitPacketFilter());
  ASSERT_TRUE(SetupFilter(window.hwnd()));
  std::string state = State();
  const char* expected =
      " bound=none in=drop out=drop\n"
      "filter in 10.0.0.0/255.0.0.0 0.0.0.0/0.0.0.0\n"
      "filter in 192.168.1.77/255.255.255.0 0.0.0.0/0.0.0.0\n"
      "filter in 81.1.2.0/255.255.255.0 0.0.0.0/0.0.0.0\n"
      "filter out 0.0.0.0/0.0.0.0 10.0.0.0/255.0.0.0\n"
      "filter out 0.0.0.0/0.0.0.0 192.168.1.77/255.255.255.0\n"
      "filter out 0.0.0.0/0.0.0.0 81.1.2.0/255.255.255.0\n"
      "passall=0\n";
  EXPECT_NE(state.find("interfaces=1\n"), std::string::npos) << state;
  EXPECT_NE(state.find(expected), std::string::npos) << state;
  EXPECT_EQ(LogLines("add ").size(), 1u) << "the pairs go in one batch, each direction in reading order";
}

TEST_F(FilterWine, GateAddsAndRemovesOneEqualPassAllPair) {
  RangeFolder folder(kPeers, kUsr);
  StateWindow window;
  ASSERT_TRUE(InitPacketFilter());
  ASSERT_TRUE(SetupFilter(window.hwnd()));
  SwitchInternet(window.hwnd(), true);
  EXPECT_NE(State().find("passall=1"), std::string::npos);
  SwitchInternet(window.hwnd(), true);
  SwitchInternet(window.hwnd(), false);
  EXPECT_NE(State().find("passall=0"), std::string::npos);
  SwitchInternet(window.hwnd(), false);
  ASSERT_TRUE(window.WaitForCount(4)) << "every call reports";

  std::vector<std::string> adds = LogLines("add "), removes = LogLines("remove ");
  ASSERT_EQ(adds.size(), 2u);  // the three ranges in one batch, the pass-all
  ASSERT_EQ(removes.size(), 1u);
  const std::string passAll = " in 0.0.0.0/0.0.0.0 0.0.0.0/0.0.0.0 out 0.0.0.0/0.0.0.0 0.0.0.0/0.0.0.0 result=0";
  EXPECT_NE(adds.back().find(passAll), std::string::npos) << adds.back();
  EXPECT_NE(removes[0].find(passAll), std::string::npos) << removes[0];
}

TEST_F(FilterWine, BindingFollowsTheRoute) {
  RangeFolder folder(kPeers, kUsr);
  StateWindow window;
  ASSERT_TRUE(InitPacketFilter());
  ASSERT_TRUE(SetupFilter(window.hwnd()));

  SetRoute(5, {"10.5.0.2"});
  ASSERT_TRUE(window.WaitForCount(1));
  EXPECT_TRUE(IsFilterBound());
  EXPECT_NE(State().find(" bound=5 "), std::string::npos) << State();

  // Same best interface, other addresses: nothing; then the route moves.
  SetRoute(5, {"10.5.0.3"});
  SetRoute(7, {"10.7.0.2", "10.7.0.3"});
  ASSERT_TRUE(window.WaitForCount(2));
  EXPECT_TRUE(IsFilterBound());
  EXPECT_NE(State().find(" bound=7 "), std::string::npos) << State();

  NoRoute();
  ASSERT_TRUE(window.WaitForCount(3));
  EXPECT_FALSE(IsFilterBound());
  EXPECT_NE(State().find(" bound=none "), std::string::npos) << State();

  std::vector<std::string> binds = LogLines("bind ");
  ASSERT_EQ(binds.size(), 2u);
  EXPECT_NE(binds[0].find(" index=5 result=0"), std::string::npos) << binds[0];
  EXPECT_NE(binds[1].find(" index=7 result=0"), std::string::npos) << binds[1];
  EXPECT_EQ(LogLines("unbind ").size(), 3u);
  EXPECT_EQ(window.count(), 3);
}

}  // namespace
