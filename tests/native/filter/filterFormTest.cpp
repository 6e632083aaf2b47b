// Which form of the filter the set-up uses, the batched addition of the
// ranges, and what the user is told when the filter cannot be made.
#include "filterFixture.h"

#include "filter/addressRanges.h"
#include "filter/filterFailure.h"
#include "filter/filterTexts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

std::string RangesOf(int count) {
  std::string text = "<RANGES>";
  for (int i = 0; i < count; ++i)
    text += "<NET addr=\"10." + std::to_string(i / 256) + "." + std::to_string(i % 256) +
            ".0\" mask=\"255.255.255.0\"/>";
  return text + "</RANGES>";
}

class FilterFormTest : public FilterFixture {
 protected:
  void TearDown() override {
    ShutdownPacketFilter();
    {
      std::lock_guard guard(fake.lock());
      EXPECT_EQ(fake.wfpReleases, fake.wfpForms) << "the WFP form is released at shutdown";
    }
    FilterFixture::TearDown();
  }
  // The route monitor needs a route to bind; none is given, so it only waits.
  bool Setup(const char* peers = kEmptyRanges, const char* usr = kEmptyRanges) {
    dir.emplace(peers, usr);
    EXPECT_TRUE(InitPacketFilter());
    return SetupFilter(kWindow);
  }
  std::vector<FilterPair> Filters() {
    std::lock_guard guard(fake.lock());
    INTERFACE_HANDLE h = fake.LiveInterface();
    return h ? fake.interfaces[h].filters : std::vector<FilterPair>{};
  }
};

TEST_F(FilterFormTest, LegacyFormAddsTheRangesInBatchesInReadingOrder) {
  fake.wfpAvailable = true;
  std::string peers = RangesOf(2300);
  ASSERT_TRUE(Setup(peers.c_str(), RangesOf(1).c_str()));
  std::vector<FilterPair> filters = Filters();
  ASSERT_EQ(filters.size(), 2301u);
  EXPECT_EQ(filters[0].in.srcAddr, Ip("10.0.0.0"));
  EXPECT_EQ(filters[1999].out.dstAddr, Ip("10.7.207.0"));
  EXPECT_EQ(filters[2300].in.srcAddr, Ip("10.0.0.0"));  // usr.xml's after peers.xml's
  std::lock_guard guard(fake.lock());
  EXPECT_EQ(fake.adds, 3) << "1000, 1000 and 301 pairs";
  EXPECT_EQ(fake.wfpForms, 0) << "the legacy form works: no WFP";
}

// From Vista on the legacy create answers ERROR_CALL_NOT_SUPPORTED (Wine: 120).
TEST_F(FilterFormTest, WfpFormWhereTheLegacyOneCannotCreate) {
  fake.createFails = true;
  fake.createError = 120;
  fake.wfpAvailable = true;
  std::string peers = RangesOf(2300);
  ASSERT_TRUE(Setup(peers.c_str()));
  EXPECT_EQ(Filters().size(), 2300u);
  EXPECT_TRUE(SwitchInternet(kWindow, true));
  std::lock_guard guard(fake.lock());
  EXPECT_EQ(fake.wfpForms, 1);
  EXPECT_EQ(fake.creates, 2);
  EXPECT_EQ(fake.adds, 2) << "all ranges in one addition, then the pass-all";
  EXPECT_TRUE(fake.filterErrors.empty());
}

TEST_F(FilterFormTest, WfpFormWhereTheLegacyExportsAreMissing) {
  struct Case {
    const char* missing;
    bool wfp;
    bool bound;
  };
  const Case cases[] = {
      {"_PfCreateInterface@24", true, true},
      {"_PfDeleteInterface@4", true, true},
      {"_PfDeleteInterface@4", false, false},
      {"GetIpAddrTable", true, false},  // routing comes from IP Helper only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.missing);
    fake.missingExport = c.missing;
    fake.wfpAvailable = c.wfp;
    EXPECT_EQ(InitPacketFilter(), c.bound);
    ShutdownPacketFilter();
    std::lock_guard guard(fake.lock());
    EXPECT_EQ(fake.loads, fake.frees);
  }
}

// Whatever fails, there is no interface, no monitor, a message saying why,
// and a gate that touches nothing.
TEST_F(FilterFormTest, FailureLeavesNoFilterAndTellsWhy) {
  struct Case {
    const char* what;
    DWORD createError, wfpCreateError, addError;
    bool wfp;
    const char* reason;
  };
  const Case cases[] = {
      {"not elevated (legacy)", 5, 0, 0, false, texts::kReasonAccessDenied},
      {"not elevated (WFP)", 120, 5, 0, true, texts::kReasonAccessDenied},
      {"no form at all", 50, 0, 0, false, texts::kReasonNoForm},
      {"filtering service stopped", 120, 1753, 0, true, texts::kReasonServiceStopped},
      {"a limit while adding", 0, 0, 8, false, texts::kReasonLimit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake.createFails = c.createError != 0;
    fake.createError = c.createError;
    fake.wfpCreateError = c.wfpCreateError;
    fake.wfpAvailable = c.wfp;
    fake.addError = c.addError;
    EXPECT_FALSE(Setup(RangesOf(3).c_str()));
    EXPECT_FALSE(IsFilterBound());
    EXPECT_FALSE(RouteMonitorThread.joinable());
    EXPECT_FALSE(SwitchInternet(kWindow, false));
    {
      std::lock_guard guard(fake.lock());
      EXPECT_EQ(fake.LiveInterface(), nullptr);
      ASSERT_EQ(fake.filterErrors.size(), 1u);
      EXPECT_NE(fake.filterErrors[0].find(c.reason), std::string::npos) << fake.filterErrors[0];
      EXPECT_EQ(fake.removes, 0);
    }
    ShutdownPacketFilter();
    ExpectReleased();
    fake.Uninstall();
    fake.Install();
  }
}

TEST_F(FilterFormTest, GateReportsWhatTheInterfaceHolds) {
  ASSERT_TRUE(Setup());
  fake.addError = 8;
  EXPECT_FALSE(SwitchInternet(kWindow, true)) << "could not open: still closed";
  EXPECT_TRUE(Filters().empty());
  fake.addError = 0;
  EXPECT_TRUE(SwitchInternet(kWindow, true)) << "a later request tries again";
  fake.removeError = 31;
  EXPECT_TRUE(SwitchInternet(kWindow, false)) << "could not close: still open";
  EXPECT_EQ(Filters().size(), 1u);
  fake.removeError = 0;
  EXPECT_FALSE(SwitchInternet(kWindow, false));
  EXPECT_TRUE(Filters().empty());
}

TEST(FilterFailureText, NamesTheReason) {
  struct Case {
    DWORD code;
    const char* reason;
  };
  const Case cases[] = {
      {5, texts::kReasonAccessDenied},      {1753, texts::kReasonServiceStopped},
      {1062, texts::kReasonServiceStopped}, {8, texts::kReasonLimit},
      {1816, texts::kReasonLimit},          {120, texts::kReasonNoForm},
      {31, " (\xEA\xEE\xE4 \xEE\xF8\xE8\xE1\xEA\xE8 31)."},
      {0x80320004u, " (\xEA\xEE\xE4 \xEE\xF8\xE8\xE1\xEA\xE8 0x80320004)."},
  };
  for (const Case& c : cases) {
    std::string text = FilterFailureText(c.code);
    EXPECT_EQ(text.rfind(texts::kFilterNotMade, 0), 0u) << c.code;
    EXPECT_NE(text.find(c.reason), std::string::npos) << c.code;
    EXPECT_EQ(text.substr(text.size() - std::string(texts::kNotStarted).size()), texts::kNotStarted);
  }
}

TEST(JoinRanges, JoinsOverlappingAndAdjacentOnly) {
  auto net = [](const char* a, const char* m) { return RangeOfNet(Ip(a), Ip(m)); };
  EXPECT_EQ(net("192.168.1.77", "255.255.255.0"), (AddressRange{0xC0A80100, 0xC0A801FF})) << "host bits";
  struct Case {
    const char* what;
    std::vector<AddressRange> in, out;
  };
  const Case cases[] = {
      {"none", {}, {}},
      {"adjacent", {{10, 19}, {20, 29}}, {{10, 29}}},
      {"a gap of one address", {{10, 19}, {21, 29}}, {{10, 19}, {21, 29}}},
      {"contained, unsorted, twice", {{50, 60}, {10, 100}, {50, 60}}, {{10, 100}}},
      {"overlapping chain", {{30, 45}, {10, 20}, {15, 35}}, {{10, 45}}},
      {"at the top of the space", {{0xFFFFFF00, 0xFFFFFFFF}, {0xFFFFFFF0, 0xFFFFFFFF}, {5, 5}},
       {{5, 5}, {0xFFFFFF00, 0xFFFFFFFF}}},
      {"the whole space", {{0, 0x7FFFFFFF}, {0x80000000, 0xFFFFFFFF}}, {{0, 0xFFFFFFFF}}},
  };
  for (const Case& c : cases) EXPECT_EQ(JoinRanges(c.in), c.out) << c.what;
}

}  // namespace
