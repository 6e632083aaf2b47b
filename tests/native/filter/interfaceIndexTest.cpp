// The interface the route monitor follows, as readers outside the filter see
// it, over both forms: it follows the route, also where the filter could not
// be bound, and is none once the monitor has stopped.
#include "filterFixture.h"

#include <gtest/gtest.h>

namespace {

class InterfaceIndexTest : public FormTest {
 protected:
  bool Follows(DWORD index) {
    return fake.WaitFor([&] { return CurrentInterfaceIndex() == index && fake.pendingWaits.size() == 1; });
  }
};

TEST_P(InterfaceIndexTest, FollowsTheRouteUntilTheMonitorStops) {
  RangeDir files(kEmptyRanges, kEmptyRanges);
  EXPECT_EQ(CurrentInterfaceIndex(), kNoInterface) << "before the set-up";
  ASSERT_TRUE(InitPacketFilter());
  ASSERT_TRUE(SetupFilter(kWindow));
  EXPECT_TRUE(Follows(kNoInterface)) << "no route yet";
  fake.SetRoute(4, {{Ip("10.4.0.1"), 4}});
  EXPECT_TRUE(Follows(4));
  {
    std::lock_guard guard(fake.Lock());
    fake.bindFails = true;
  }
  fake.SetRoute(5, {{Ip("10.5.0.1"), 5}});
  EXPECT_TRUE(Follows(5)) << "the listener is on it even where the filter is not";
  fake.SetRoute(kNone);
  EXPECT_TRUE(Follows(kNoInterface));
  fake.SetRoute(6, {{Ip("10.6.0.1"), 6}});
  EXPECT_TRUE(Follows(6));
  ShutdownPacketFilter();
  EXPECT_EQ(CurrentInterfaceIndex(), kNoInterface) << "after the shutdown";
}

INSTANTIATE_TEST_SUITE_P(BothForms, InterfaceIndexTest, kBothForms, FormParamName);

}  // namespace
