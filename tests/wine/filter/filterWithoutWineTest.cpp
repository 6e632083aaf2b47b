// IP Helper without "_PfBindInterfaceToIPAddress@12" (the simulated WFP is
// installed beside it): the filter functions come from the WFP form, the
// routing ones from IP Helper. Without WFP as well the start fails whole,
// which the end-to-end service test shows.
#include "filter/packetFilter.h"

#include "filter/filterCore.h"
#include "filter/ipHelperApi.h"
#include "filterWineSupport.h"

#include <gtest/gtest.h>

TEST(FilterWithoutExport, TheWfpFormStandsInAndIsReleased) {
  bool loadedBefore = GetModuleHandleA("fwpuclnt.dll") != nullptr;
  ASSERT_TRUE(InitPacketFilter());
  EXPECT_TRUE(WfpFormInUse);
  EXPECT_NE(IpHelperApi.module, nullptr);
  EXPECT_NE(IpHelperApi.GetIpAddrTable, nullptr);
  EXPECT_NE(GetModuleHandleA("fwpuclnt.dll"), nullptr);
  ShutdownPacketFilter();
  EXPECT_EQ(IpHelperApi.module, nullptr);
  EXPECT_EQ(GetModuleHandleA("fwpuclnt.dll") != nullptr, loadedBefore) << "the library was kept";
  EXPECT_FALSE(IsFilterBound());
  ShutdownPacketFilter();  // harmless a second time
}
