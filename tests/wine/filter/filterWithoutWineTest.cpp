// IP Helper without "_PfBindInterfaceToIPAddress@12" (the simulated WFP is
// installed beside it): the filter comes from the WFP form, the routing
// functions from IP Helper. Without WFP as well the start fails whole, which
// the end-to-end service test shows.
#include "filter/packetFilter.h"

#include "filter/filterCore.h"
#include "filter/routeApi.h"
#include "filter/wfp/wfpForm.h"
#include "filterWineSupport.h"
#include "sim/model/simState.h"
#include "sim/model/wfpState.h"

#include <gtest/gtest.h>

#include <string>

TEST(FilterWithoutExport, TheWfpFormStandsInAndIsReleased) {
  ASSERT_EQ(sim::Reset(), 0u);
  ASSERT_EQ(sim::wfp::Reset(), 0u);
  bool loadedBefore = GetModuleHandleA("fwpuclnt.dll") != nullptr;
  ASSERT_TRUE(InitPacketFilter());
  EXPECT_EQ(ActiveFilterForm, &kWfpForm);
  EXPECT_NE(RouteApi.module, nullptr);
  EXPECT_NE(RouteApi.GetIpAddrTable, nullptr);
  EXPECT_NE(GetModuleHandleA("fwpuclnt.dll"), nullptr);
  {
    RangeFolder folder("<RANGES><NET addr=\"10.0.0.0\" mask=\"255.0.0.0\"/></RANGES>", "<RANGES></RANGES>");
    StateWindow window;
    ASSERT_TRUE(SetupFilter(window.hwnd()));
    std::string state;
    sim::wfp::FormatState(&state);
    EXPECT_NE(state.find("engines=1\n"), std::string::npos) << state;
    EXPECT_NE(state.find("wfpfilters=18\n"), std::string::npos)
        << state << "the range each way and sixteen for the link";
  }
  ShutdownPacketFilter();
  EXPECT_EQ(RouteApi.module, nullptr);
  EXPECT_EQ(ActiveFilterForm, nullptr);
  EXPECT_EQ(GetModuleHandleA("fwpuclnt.dll") != nullptr, loadedBefore) << "the library was kept";
  EXPECT_FALSE(IsFilterBound());
  ShutdownPacketFilter();  // harmless a second time
}
