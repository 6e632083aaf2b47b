// A prefix given the service without one export
// (LUMVEX_WINE_SIM=without:_PfBindInterfaceToIPAddress@12), as the program's
// all-or-nothing binding must see it.
#include "simTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// First in this process, so that nothing here holds the state open between
// the two client runs: a route set before the program starts is there.
TEST(SimState, RouteOutlivesTheProcessesThatSetIt) {
  ASSERT_EQ(simtest::RunSim("reset").exitCode, 0u);
  ASSERT_EQ(simtest::RunSim("route 5 10.5.5.5").exitCode, 0u);
  EXPECT_EQ(simtest::RunSim("state").out, "route=5\ninterfaces=0\nengines=0\nwfpfilters=0\n");
}

TEST(SimWithout, LacksOnlyTheNamedExportAndStillForwards) {
  HMODULE m = LoadLibraryA(simtest::SystemPath("iphlpapi.dll").c_str());
  ASSERT_NE(m, nullptr);
  for (const char* name : simtest::kExportNames) {
    bool missing = std::strcmp(name, "_PfBindInterfaceToIPAddress@12") == 0;
    EXPECT_EQ(GetProcAddress(m, name) == nullptr, missing) << name;
  }
  // Still the simulated service, and Wine's functions still reachable.
  simtest::IpHelper api = simtest::LoadIpHelper();
  ASSERT_NE(api.PfCreateInterface, nullptr);
  ASSERT_EQ(simtest::RunSim("reset").exitCode, 0u);
  INTERFACE_HANDLE h = nullptr;
  EXPECT_EQ(api.PfCreateInterface(0, PF_ACTION_DROP, PF_ACTION_DROP, FALSE, TRUE, &h), 0u);
  EXPECT_NE(GetProcAddress(m, "GetAdaptersInfo"), nullptr);
  WSADATA wsa;
  ASSERT_EQ(WSAStartup(0x0202, &wsa), 0);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  EXPECT_EQ(getaddrinfo("localhost", "80", &hints, &found), 0);
  if (found) freeaddrinfo(found);
  WSACleanup();
  FreeLibrary(api.module);
  FreeLibrary(m);
}

}  // namespace
