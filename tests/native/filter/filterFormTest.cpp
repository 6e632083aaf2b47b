// Which form of the filter runs, what each form asks of its platform, and
// what the user is told when the filter cannot be made.
#include "filterFixture.h"

#include "filter/filterFailure.h"
#include "filter/legacy/legacyForm.h"
#include "filter/routeApi.h"
#include "filter/wfp/addressRanges.h"
#include "filter/wfp/wfpForm.h"
#include "platform/addressText.h"
#include "texts/texts.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string RangesOf(int count) {
  std::string text = "<RANGES>";
  for (int i = 0; i < count; ++i)
    text +=
        "<NET addr=\"10." + std::to_string(i / 256) + "." + std::to_string(i % 256) + ".0\" mask=\"255.255.255.0\"/>";
  return text + "</RANGES>";
}

// Takes the address as a host-order number, hence htonl. inet_ntoa writes into a buffer that its
// next call may reuse, so the result has to become a std::string here: Describe prints two
// addresses in one expression.
std::string HostDotted(std::uint32_t host) {
  in_addr a{htonl(host)};
  return inet_ntoa(a);
}

// A range of one port prints as a single number: 68 to 68 gives "68", 133 to 137 gives "133-137".
std::string Ports(UINT16 first, UINT16 last) {
  return std::to_string(first) + (first == last ? "" : "-" + std::to_string(last));
}

// One WFP filter in a line; "ip-" marks a packet layer, the rest are
// transport layers.
std::string Describe(const WfpRule& r) {
  const char* layers[] = {"in4", "out4", "in6", "out6"};
  bool v6 = r.layer == kInV6 || r.layer == kOutV6;
  // An address field's spans, OR'ed: "first-last", with how each was given where `kind`.
  auto spans = [&](const std::vector<WfpSpan>& of, bool kind) {
    std::string text;
    for (const WfpSpan& s : of) {
      if (!text.empty()) text += ", ";
      text += v6 ? Ipv6Text(s.first6) + "-" + Ipv6Text(s.last6) : HostDotted(s.first) + "-" + HostDotted(s.last);
      if (kind) text += s.asNet ? " net" : " range";
    }
    return text;
  };
  if (r.forward) {
    std::string text =
        std::string(v6 ? "fwd6" : "fwd4") + " weight=" + std::to_string(r.weight) + (r.permit ? " permit" : " block");
    if (r.hasSourceIndex) text += " from-interface=" + std::to_string(r.sourceIndex);
    if (r.hasDestinationIndex) text += " to-interface=" + std::to_string(r.destinationIndex);
    if (!r.remotes.empty()) text += " source=" + spans(r.remotes, false);
    if (!r.destinations.empty()) text += " destination=" + spans(r.destinations, false);
    return text;
  }
  std::string text = std::string(r.transport ? "" : "ip-") + layers[r.layer] + " weight=" + std::to_string(r.weight) +
                     (r.permit ? " permit" : " block");
  if (r.hasIndex) text += " interface=" + std::to_string(r.ifIndex);
  if (r.hasProtocol) text += " protocol=" + std::to_string(r.protocol);
  if (r.hasLocalPort) text += " local-port=" + Ports(r.localPortFirst, r.localPortLast);
  if (r.hasRemotePort) text += " remote-port=" + Ports(r.remotePortFirst, r.remotePortLast);
  if (!r.remotes.empty()) text += " remote=" + spans(r.remotes, true);
  return text;
}

// What the WFP form permits whatever the ranges: the link's own traffic.
const std::vector<std::string> kLinkPermits = {
    "in4 weight=8 permit protocol=17 local-port=68 remote-port=67",
    "out4 weight=8 permit protocol=17 local-port=68 remote-port=67",
    "in4 weight=8 permit protocol=2",
    "out4 weight=8 permit protocol=2",
    "in4 weight=8 permit protocol=1 local-port=3 remote-port=4",
    "in6 weight=8 permit remote=fe80::-febf:ffff:ffff:ffff:ffff:ffff:ffff:ffff net",
    "out6 weight=8 permit remote=fe80::-febf:ffff:ffff:ffff:ffff:ffff:ffff:ffff net",
    "in6 weight=8 permit protocol=58 local-port=133-137",
    "out6 weight=8 permit protocol=58 local-port=133-137",
    "in6 weight=8 permit protocol=58 local-port=130-132",
    "out6 weight=8 permit protocol=58 local-port=130-132",
    "in6 weight=8 permit protocol=58 local-port=143",
    "out6 weight=8 permit protocol=58 local-port=143",
    "in6 weight=8 permit protocol=17 local-port=546 remote-port=547 remote=ff02::1:2-ff02::1:2 net",
    "out6 weight=8 permit protocol=17 local-port=546 remote-port=547 remote=ff02::1:2-ff02::1:2 net",
    "in6 weight=8 permit protocol=58 local-port=1-4",
};

class FilterFormTest : public FilterFixture {
 protected:
  // The route monitor needs a route to bind; none is given, so it only waits.
  bool SetupWith(const char* peers = kEmptyRanges, const char* usr = kEmptyRanges) {
    dir.emplace(peers, usr);
    EXPECT_TRUE(InitPacketFilter());
    return SetupFilter(kWindow);
  }
  std::vector<FilterPair> Pairs() {
    std::lock_guard guard(fake.Lock());
    INTERFACE_HANDLE h = fake.LiveInterface();
    return h ? fake.interfaces[h].filters : std::vector<FilterPair>{};
  }
  std::vector<std::string> WfpRules() {
    std::lock_guard guard(fake.Lock());
    std::vector<std::string> rules;
    for (const auto& [h, e] : fake.engines)
      for (const WfpRule& r : e.rules) rules.push_back(Describe(r));
    return rules;
  }
  // Changes the route and waits until the monitor has posted `n` messages.
  void Route(DWORD index, int n) {
    fake.SetRoute(index, {{Ip("10.99.0.1"), index}});
    ASSERT_TRUE(fake.WaitFor([&] { return fake.posted >= n && fake.pendingWaits.size() == 1; }));
  }
};

TEST_F(FilterFormTest, InitTakesTheFirstFormTheSystemHas) {
  struct Case {
    std::string what;
    bool libraryMissing = false;
    std::vector<std::string> missing;
    bool socketsFail = false;
    bool wfp = false;
    const FilterForm* form = nullptr;  // null: no start
  };
  std::vector<Case> cases = {
      {"everything", false, {}, false, true, &kWfpForm},
      {"WFP lacks a function", false, {"FwpmFilterAdd0"}, false, true, &kLegacyForm},
      {"no IP Helper", true, {}, false, true, nullptr},
      {"sockets fail", false, {}, true, true, nullptr},
      {"WFP lacks a function, so does IP Helper",
       false,
       {"FwpmFilterAdd0", "_PfDeleteInterface@4"},
       false,
       true,
       nullptr},
      {"without the optional CancelIPChangeNotify", false, {"CancelIPChangeNotify"}, false, false, &kLegacyForm},
  };
  // The routing functions come from IP Helper only.
  for (const char* name : {"GetBestInterface", "NotifyRouteChange", "GetIpAddrTable"})
    cases.push_back({std::string("without ") + name, false, {name}, false, true, nullptr});
  for (const FakeExport& e : FakeIpHelperExports()) {
    std::string name = e.name;
    if (name.rfind("_Pf", 0) != 0) continue;
    cases.push_back({"without " + name, false, {name}, false, false, nullptr});
    cases.push_back({"without " + name + ", with WFP", false, {name}, false, true, &kWfpForm});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      std::lock_guard guard(fake.Lock());
      fake.libraryMissing = c.libraryMissing;
      fake.missingExports = c.missing;
      fake.socketsFail = c.socketsFail;
      fake.wfpAvailable = c.wfp;
    }
    EXPECT_EQ(InitPacketFilter(), c.form != nullptr);
    EXPECT_EQ(ActiveFilterForm, c.form);
    EXPECT_EQ(CountThreads(baseThreads + (c.form ? 1 : 0)), baseThreads + (c.form ? 1 : 0));
    if (c.form) {
      bool noCancel = std::find(c.missing.begin(), c.missing.end(), "CancelIPChangeNotify") != c.missing.end();
      EXPECT_EQ(RouteApi.CancelIPChangeNotify == nullptr, noCancel);
    }
    ShutdownPacketFilter();
    EXPECT_EQ(ActiveFilterForm, nullptr);
    EXPECT_EQ(RouteApi.module, nullptr);
    ExpectReleased();
    std::lock_guard guard(fake.Lock());
    EXPECT_EQ(fake.socketCleanups, fake.socketStarts) << "cleanup without a start";
    static_cast<FakeState&>(fake) = FakeState{};
  }
}

// The DHCP client's pair first: UDP from port 67 to 68 inbound, 68 to 67
// outbound, any address.
// The link's pairs: DHCP, IGMP, and ICMP fragmentation needed (type 3, code 4).
const std::vector<FilterPair> kLinkPairs = {
    {{0, 0, 0, 0, true, 17, 67, 67, 68, 68}, {0, 0, 0, 0, true, 17, 68, 68, 67, 67}},
    {{0, 0, 0, 0, true, 2}, {0, 0, 0, 0, true, 2}},
    {{0, 0, 0, 0, true, 1, 3, 3, 4, 4}, {0, 0, 0, 0, true, 1, 3, 3, 4, 4}}};

// The IPv4 entries of both files as written, duplicates, host bits and the
// CIDR form kept, each an inbound and an outbound descriptor with everything
// else zero; the IPv6 ones it cannot carry.
TEST_F(FilterFormTest, LegacyFormCarriesEachEntryAsWritten) {
  const char* peers =
      "<RANGES><NET addr=\"10.0.0.0\" mask=\"255.0.0.0\"/><NET addr=\"192.168.1.77\" mask=\"255.255.255.0\"/>"
      "<NET addr=\"2001:db8::\" mask=\"32\"/><NET addr=\"10.0.0.0/8\"/></RANGES>";
  const char* usr =
      "<RANGES><NET addr=\"172.16.5.4\" mask=\"255.255.255.255\" free/><NET addr=\"fe80::/10\"/></RANGES>";
  ASSERT_TRUE(SetupWith(peers, usr));
  EXPECT_EQ(ActiveFilterForm, &kLegacyForm);
  auto pair = [](const char* addr, const char* mask) {
    return FilterPair{{Ip(addr), Ip(mask), 0, 0, true}, {0, 0, Ip(addr), Ip(mask), true}};
  };
  std::vector<FilterPair> expected = kLinkPairs;
  for (const FilterPair& p : {pair("10.0.0.0", "255.0.0.0"), pair("192.168.1.77", "255.255.255.0"),
                              pair("10.0.0.0", "255.0.0.0"), pair("172.16.5.4", "255.255.255.255")})
    expected.push_back(p);
  EXPECT_EQ(Pairs(), expected);
  SwitchInternet(kWindow, true);
  expected.push_back({{0, 0, 0, 0, true}, {0, 0, 0, 0, true}});
  EXPECT_EQ(Pairs(), expected) << "pass-all: one pair that matches everything";
}

TEST_F(FilterFormTest, LegacyFormAddsTheRangesInBatchesInReadingOrder) {
  std::string peers = RangesOf(2300);
  ASSERT_TRUE(SetupWith(peers.c_str(), RangesOf(1).c_str()));
  std::vector<FilterPair> filters = Pairs();
  ASSERT_EQ(filters.size(), 2304u);
  EXPECT_EQ(std::vector<FilterPair>(filters.begin(), filters.begin() + 3), kLinkPairs);
  EXPECT_EQ(filters[3].in.srcAddr, Ip("10.0.0.0"));
  EXPECT_EQ(filters[2002].out.dstAddr, Ip("10.7.207.0"));
  EXPECT_EQ(filters[2303].in.srcAddr, Ip("10.0.0.0"));  // usr.xml's after peers.xml's
  std::lock_guard guard(fake.Lock());
  EXPECT_EQ(fake.adds, 4) << "the link's 3 pairs first (closed at once), then 1000, 1000 and 301";
}

// Wherever WFP is there it filters, even where the legacy filter would work
// too: the legacy one would leave IPv6 open.
TEST_F(FilterFormTest, WfpFormWhereverTheSystemHasIt) {
  for (Form offered : {Form::kWfp, Form::kLegacy}) {
    SCOPED_TRACE(FormName(offered));
    fake.Offer(offered);
    fake.wfpAvailable = true;
    std::string peers = RangesOf(2300);
    ASSERT_TRUE(SetupWith(peers.c_str()));
    EXPECT_EQ(ActiveFilterForm, &kWfpForm);
    EXPECT_EQ(WfpRules().size(), kLinkPermits.size() + 2) << "2300 adjacent nets are one range, each direction";
    {
      std::lock_guard guard(fake.Lock());
      EXPECT_EQ(fake.creates, 1) << "the WFP session, and no legacy interface";
      EXPECT_EQ(fake.changeCalls, 2) << "the link's permits first (closed at once), then all ranges in one transaction";
      EXPECT_TRUE(fake.filterErrors.empty());
    }
    EXPECT_TRUE(SwitchInternet(kWindow, true));
    ASSERT_TRUE(SetupFilter(kWindow));
    {
      std::lock_guard guard(fake.Lock());
      EXPECT_EQ(fake.creates, 2);
      EXPECT_EQ(fake.LiveFilters(), 1);
    }
    ShutdownPacketFilter();
    ExpectReleased();
    fake.Uninstall();
    fake.Install();
  }
}

// Where fwpuclnt.dll is there but no engine opens (the filtering service
// absent), the legacy filter is tried, once; where it cannot make one either,
// the user is told WFP's reason, since from Vista on the legacy one always
// refuses.
TEST_F(FilterFormTest, LegacyFormWhereNoWfpEngineOpens) {
  fake.wfpAvailable = true;
  fake.wfpOpenError = 1753;
  ASSERT_TRUE(SetupWith(RangesOf(3).c_str()));
  EXPECT_EQ(ActiveFilterForm, &kLegacyForm);
  EXPECT_EQ(Pairs().size(), 6u);
  {
    std::lock_guard guard(fake.Lock());
    EXPECT_EQ(fake.creates, 2) << "the WFP engine, then the legacy interface";
    EXPECT_TRUE(fake.filterErrors.empty());
  }
  ShutdownPacketFilter();
  ExpectReleased();
  fake.Uninstall();
  fake.Install();

  // Where the legacy form refuses too, WFP stays the form: the filter waits
  // for its engine's service.
  fake.Offer(Form::kWfp);
  fake.wfpOpenError = 1753;
  EXPECT_TRUE(SetupWith(RangesOf(3).c_str()));
  EXPECT_EQ(ActiveFilterForm, &kWfpForm);
  EXPECT_TRUE(FilterWaitsForService());
  std::lock_guard guard(fake.Lock());
  EXPECT_TRUE(fake.filterErrors.empty());
  // The watch, set before the ranges are read, may tell of the running service after.
  ASSERT_FALSE(fake.serviceNotices.empty());
  EXPECT_EQ(fake.serviceNotices.front(), ServiceNews::kWaiting);
}

// Overlapping, adjacent, contained and repeated entries of both files become
// the fewest ranges per family, joined once and permitted in both
// directions beside the link's own traffic; the drops come with the binding
// and pass-all sits above everything, IPv6 included.
TEST_F(FilterFormTest, WfpFormJoinsTheRangesOnceForBothDirections) {
  fake.Offer(Form::kWfp);
  const char* peers =
      "<RANGES><NET addr=\"10.0.0.0\" mask=\"255.0.0.0\"/><NET addr=\"10.1.0.0\" mask=\"255.255.0.0\"/>"
      "<NET addr=\"11.0.0.0\" mask=\"255.0.0.0\"/><NET addr=\"192.168.1.77\" mask=\"255.255.255.0\"/>"
      "<NET addr=\"2001:db8::/33\"/><NET addr=\"2001:db8:8000::\" mask=\"33\"/></RANGES>";
  const char* usr =
      "<RANGES><NET addr=\"192.168.2.0\" mask=\"255.255.255.0\"/><NET addr=\"172.16.5.4\" mask=\"255.255.255.255\"/>"
      "<NET addr=\"172.16.5.4\" mask=\"255.255.255.255\" free/><NET addr=\"2001:db8:1::7\"/>"
      "<NET addr=\"2001:db9::1\"/><NET addr=\"2001:db9::2/127\" free/><NET addr=\"2001:db8:1::/48\"/></RANGES>";
  ASSERT_TRUE(SetupWith(peers, usr));
  // One filter per family and layer, its remote-address conditions OR'ed.
  const std::string v4 = "10.0.0.0-11.255.255.255, 172.16.5.4-172.16.5.4, 192.168.1.0-192.168.2.255";
  const std::string v6 = "2001:db8::-2001:db8:ffff:ffff:ffff:ffff:ffff:ffff, 2001:db9::1-2001:db9::3";
  std::vector<std::string> ranges = kLinkPermits;
  for (const char* layer : {"in4", "out4"})
    ranges.push_back(std::string(layer) +
                     " weight=8 permit remote=10.0.0.0-11.255.255.255 net, 172.16.5.4-172.16.5.4 net, "
                     "192.168.1.0-192.168.2.255 range");
  for (const char* layer : {"in6", "out6"})
    ranges.push_back(std::string(layer) +
                     " weight=8 permit remote=2001:db8::-2001:db8:ffff:ffff:ffff:ffff:ffff:ffff net, "
                     "2001:db9::1-2001:db9::3 range");
  EXPECT_EQ(WfpRules(), ranges);

  Route(2, 1);
  // Family by family: the host's own traffic on the interface, then what it
  // forwards in or out by the interface, but for the ranges at the far end.
  std::vector<std::string> bound = ranges;
  for (int v : {4, 6}) {
    const std::string n = std::to_string(v);
    for (const char* layer : {"in", "out"}) bound.push_back(layer + n + " weight=1 block interface=2");
    for (const char* side : {"from", "to"}) bound.push_back("fwd" + n + " weight=1 block " + side + "-interface=2");
    bound.push_back("fwd" + n + " weight=8 permit from-interface=2 source=" + (v == 4 ? v4 : v6));
    bound.push_back("fwd" + n + " weight=8 permit to-interface=2 destination=" + (v == 4 ? v4 : v6));
  }
  EXPECT_EQ(WfpRules(), bound);
  {
    std::lock_guard guard(fake.Lock());
    EXPECT_FALSE(fake.PassesV6(true, 2)) << "IPv6 is closed too";
    EXPECT_FALSE(fake.PassesV6(false, 2));
    EXPECT_TRUE(fake.PassesV6(true, 3)) << "on the bound interface only";
  }

  SwitchInternet(kWindow, true);
  std::vector<std::string> open = bound;
  for (const char* layer : {"in4", "out4", "in6", "out6", "fwd4", "fwd6"})
    open.push_back(std::string(layer) + " weight=15 permit");
  EXPECT_EQ(WfpRules(), open);
  {
    std::lock_guard guard(fake.Lock());
    EXPECT_TRUE(fake.PassesV6(true, 2));
    EXPECT_TRUE(fake.PassesV6(false, 2));
  }
  SwitchInternet(kWindow, false);
  EXPECT_EQ(WfpRules(), bound);
}

// Five ranges two to a filter: three filters per layer, the last one short,
// and each filter passing the addresses of its own ranges only, so that the
// first and last address of every chunk pass and the gaps between chunks
// and ranges do not.
TEST_F(FilterFormTest, WfpFormPacksTheRangesIntoFiltersOfManyConditions) {
  fake.Offer(Form::kWfp);
  struct Packed {
    Packed() { wfp::RangesPerFilter = 2; }
    ~Packed() { wfp::RangesPerFilter = wfp::kRangesPerFilter; }
  } packed;
  std::string peers = "<RANGES>";
  for (int i = 0; i < 5; ++i) peers += "<NET addr=\"10.0." + std::to_string(2 * i) + ".0\" mask=\"255.255.255.0\"/>";
  ASSERT_TRUE(SetupWith((peers + "</RANGES>").c_str()));
  std::vector<std::string> rules = kLinkPermits;
  for (const char* layer : {"in4", "out4"}) {
    const std::string head = std::string(layer) + " weight=8 permit remote=";
    rules.push_back(head + "10.0.0.0-10.0.0.255 net, 10.0.2.0-10.0.2.255 net");
    rules.push_back(head + "10.0.4.0-10.0.4.255 net, 10.0.6.0-10.0.6.255 net");
    rules.push_back(head + "10.0.8.0-10.0.8.255 net");
  }
  EXPECT_EQ(WfpRules(), rules);
  Route(2, 1);
  EXPECT_EQ(WfpRules().size(), rules.size() + 4 + 4 + 2 * 3) << "the forwarded ranges packed alike, both ways";
  struct Case {
    const char* remote;
    bool passes;
  };
  const Case cases[] = {
      {"10.0.0.0", true},   {"10.0.2.255", true},   // a chunk's first and last address
      {"10.0.1.7", false},                          // between two ranges of a chunk
      {"10.0.3.0", false},  {"10.0.3.255", false},  // between two chunks
      {"10.0.4.0", true},   {"10.0.6.255", true},  {"10.0.8.0", true},
      {"10.0.8.255", true}, {"10.0.9.0", false},   {"9.255.255.255", false},
  };
  {
    std::lock_guard guard(fake.Lock());
    for (const Case& c : cases)
      for (bool inbound : {true, false})
        EXPECT_EQ(fake.Passes(inbound, Ip(c.remote), 2), c.passes) << c.remote << (inbound ? " in" : " out");
  }
  ShutdownPacketFilter();

  // The second packed permit refused: the transaction aborts, and nothing of
  // the first one or of the link's stands.
  {
    std::lock_guard guard(fake.Lock());
    fake.addError = 1450;  // ERROR_NO_SYSTEM_RESOURCES
    fake.addsBeforeError = static_cast<int>(kLinkPermits.size()) + 1;
  }
  EXPECT_FALSE(SetupWith((peers + "</RANGES>").c_str()));
  EXPECT_TRUE(WfpRules().empty());
  std::lock_guard guard(fake.Lock());
  EXPECT_EQ(fake.addsBeforeError, -1) << "refused at the second packed permit";
  fake.addError = 0;
  fake.addsBeforeError = 0;
}

// Whatever fails, there is no filter, no monitor, a message saying why,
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
      {"a limit while adding (legacy)", 0, 0, 8, false, texts::kReasonLimit},
      {"a limit while adding (WFP)", 120, 0, 1450, true, texts::kReasonLimit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake.createError = c.createError;
    fake.wfpCreateError = c.wfpCreateError;
    fake.wfpAvailable = c.wfp;
    fake.addError = c.addError;
    EXPECT_FALSE(SetupWith(RangesOf(3).c_str()));
    EXPECT_FALSE(IsFilterBound());
    EXPECT_FALSE(RouteMonitorThread.joinable());
    EXPECT_FALSE(SwitchInternet(kWindow, false));
    {
      std::lock_guard guard(fake.Lock());
      EXPECT_EQ(fake.LiveFilters(), 0);
      EXPECT_TRUE(fake.engines.empty()) << "the session of a filter not made is closed";
      ASSERT_EQ(fake.filterErrors.size(), 1u);
      EXPECT_NE(fake.filterErrors[0].find(c.reason), std::string::npos) << fake.filterErrors[0];
    }
    ShutdownPacketFilter();
    ExpectReleased();
    fake.Uninstall();
    fake.Install();
  }
}

TEST(FilterFailureText, NamesTheReason) {
  struct Case {
    DWORD code;
    const char* reason;
  };
  // Several codes share one wording, as 8 and 1816 do. A code without a wording of its own appears
  // as a number: 31 in decimal, 0x80320004 in hexadecimal.
  const Case cases[] = {
      {5, texts::kReasonAccessDenied},
      {1753, texts::kReasonServiceStopped},
      {1062, texts::kReasonServiceStopped},
      {8, texts::kReasonLimit},
      {1816, texts::kReasonLimit},
      {120, texts::kReasonNoForm},
      {31, " (\xEA\xEE\xE4 \xEE\xF8\xE8\xE1\xEA\xE8 31)."},
      {0x80320004u, " (\xEA\xEE\xE4 \xEE\xF8\xE8\xE1\xEA\xE8 0x80320004)."},
  };
  for (const Case& c : cases) {
    std::string text = FilterFailureText(c.code);
    // The text has three parts: a fixed opening, checked here as a prefix, the reason somewhere
    // after it, and a fixed ending, checked last.
    EXPECT_EQ(text.rfind(texts::kFilterNotMade, 0), 0u) << c.code;
    EXPECT_NE(text.find(c.reason), std::string::npos) << c.code;
    EXPECT_EQ(text.substr(text.size() - std::string(texts::kNotStarted).size()), texts::kNotStarted);
  }
}

TEST(JoinRanges, JoinsOverlappingAndAdjacentOnly) {
  auto net = [](const char* a, const char* m) { return RangeOfNet(Ip(a), Ip(m)); };
  // Ranges are inclusive at both ends and hold the first octet in the highest byte, so
  // neighbouring addresses are neighbouring numbers.
  EXPECT_EQ(net("192.168.1.77", "255.255.255.0"), (AddressRange{0xC0A80100, 0xC0A801FF})) << "host bits";
  struct Case {
    const char* what;
    std::vector<AddressRange> in, out;
  };
  // Ranges join when the next one starts no later than one past the end: 20 follows 19, 21 does
  // not. At the top, 0xFFFFFFFF + 1 is 0 in 32 bits, so a plain "last + 1" comparison would leave
  // the contained range standing apart. The output is sorted whatever the input order.
  const Case cases[] = {
      {"none", {}, {}},
      {"adjacent", {{10, 19}, {20, 29}}, {{10, 29}}},
      {"a gap of one address", {{10, 19}, {21, 29}}, {{10, 19}, {21, 29}}},
      {"contained, unsorted, twice", {{50, 60}, {10, 100}, {50, 60}}, {{10, 100}}},
      {"overlapping chain", {{30, 45}, {10, 20}, {15, 35}}, {{10, 45}}},
      {"at the top of the space",
       {{0xFFFFFF00, 0xFFFFFFFF}, {0xFFFFFFF0, 0xFFFFFFFF}, {5, 5}},
       {{5, 5}, {0xFFFFFF00, 0xFFFFFFFF}}},
      {"the whole space", {{0, 0x7FFFFFFF}, {0x80000000, 0xFFFFFFFF}}, {{0, 0xFFFFFFFF}}},
  };
  for (const Case& c : cases) EXPECT_EQ(JoinRanges(c.in), c.out) << c.what;
}

TEST(JoinRanges, Ipv6RangesAndThePrefixesAmongThem) {
  // Text that does not parse fails the test but still yields a value, since a lambda with a result
  // cannot use ASSERT_TRUE.
  auto a = [](const char* text) {
    Ipv6Address v{};
    EXPECT_TRUE(ParseIpv6(text, &v)) << text;
    return v;
  };
  auto r = [&](const char* first, const char* last) { return AddressRangeV6{a(first), a(last)}; };
  auto prefix = [&](const char* addr, unsigned length) { return RangeOfPrefix(a(addr), length); };
  EXPECT_EQ(prefix("2001:db8::ff", 120), r("2001:db8::", "2001:db8::ff")) << "host bits";
  EXPECT_EQ(prefix("2001:db8::1", 128), r("2001:db8::1", "2001:db8::1"));
  // A length that ends inside a byte: 10 is one whole byte and two bits, so the second byte runs
  // from 0x80 to 0xbf.
  EXPECT_EQ(prefix("fe80::1", 10), r("fe80::", "febf:ffff:ffff:ffff:ffff:ffff:ffff:ffff"));
  struct Case {
    const char* what;
    std::vector<AddressRangeV6> in, out;
  };
  // Adding one to ::ffff carries into the next group and gives ::1:0, so adjacency has to be
  // worked out over the whole address. The all-ones address has no successor and must not wrap to
  // ::.
  const Case cases[] = {
      {"adjacent across a byte", {r("::1:0", "::1:ffff"), r("::ff", "::ffff")}, {r("::ff", "::1:ffff")}},
      {"a gap of one address", {r("::1", "::5"), r("::7", "::9")}, {r("::1", "::5"), r("::7", "::9")}},
      {"contained, twice",
       {r("2001:db8::", "2001:db8::ffff"), r("2001:db8::5", "2001:db8::6"), r("2001:db8::5", "2001:db8::6")},
       {r("2001:db8::", "2001:db8::ffff")}},
      {"at the top of the space",
       {r("ffff::", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"),
        r("ffff:ffff::", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff")},
       {r("ffff::", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff")}},
  };
  for (const Case& c : cases) EXPECT_EQ(JoinRanges(c.in), c.out) << c.what;

  struct PrefixCase {
    AddressRangeV6 range;
    std::optional<unsigned> length;
  };
  // A range is a prefix only if it starts with all host bits clear and ends with all of them set.
  // ::6 to ::7 differ in the last bit alone, hence 127; ::7 to ::8 change four bits. The last two
  // rows each miss one end by a single address. Length 0, the whole space, is a real answer and
  // differs from nullopt.
  const PrefixCase prefixes[] = {
      {r("::", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"), 0u},
      {r("2001:db8::", "2001:db8:ffff:ffff:ffff:ffff:ffff:ffff"), 32u},
      {r("2001:db8::7", "2001:db8::7"), 128u},
      {r("2001:db8::6", "2001:db8::7"), 127u},
      {r("2001:db8::7", "2001:db8::8"), std::nullopt},  // two addresses, but no prefix
      {r("2001:db8::", "2001:db8::fffe"), std::nullopt},
      {r("2001:db8::1", "2001:db8::ffff"), std::nullopt},
  };
  for (const PrefixCase& p : prefixes)
    EXPECT_EQ(PrefixOf(p.range), p.length) << Ipv6Text(p.range.first) << "-" << Ipv6Text(p.range.last);
}

}  // namespace
