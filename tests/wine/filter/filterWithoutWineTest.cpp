// IP Helper without "_PfBindInterfaceToIPAddress@12": binding fails whole.
#include "filter/packetFilter.h"

#include "filter/ipHelperApi.h"
#include "filterWineSupport.h"

#include <gtest/gtest.h>

TEST(FilterWithoutExport, InitFailsAndReleasesEverything) {
  bool loadedBefore = GetModuleHandleA("iphlpapi.dll") != nullptr;
  int threads = CountOwnThreads();
  EXPECT_FALSE(InitPacketFilter());
  EXPECT_EQ(IpHelperApi.module, nullptr);
  EXPECT_EQ(GetModuleHandleA("iphlpapi.dll") != nullptr, loadedBefore) << "the library was kept";
  EXPECT_EQ(CountOwnThreads(), threads) << "a thread was started";
  EXPECT_FALSE(IsFilterBound());
  ShutdownPacketFilter();  // harmless a second time
}
