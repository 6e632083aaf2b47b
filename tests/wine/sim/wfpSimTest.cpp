// The simulated Windows Filtering Platform as installed in this test's prefix:
// bound by name from the system folder like the program binds it, strict
// where the platform is, transactions whole or not at all, dynamic objects
// gone with their engine, a filtering service that stops and runs again,
// and lumvex-sim's decisions from the model.
#include "filter/wfp/wfpApi.h"
#include "platform/winHandles.h"
#include "simTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

using simtest::RunSim;

namespace {

// The platform's display data holds a non-const wchar_t pointer, so the name is a writable array,
// not a literal. Filters and sublayers here share it, and a filter without a name is refused.
wchar_t g_name[] = L"test";

// Resolves the filtering functions from the prefix's fwpuclnt.dll by its full system path. The
// module handle is initialized before the constructor body runs, so Bind can use it there.
struct Wfp {
  HMODULE module = LoadLibraryA(simtest::SystemPath("fwpuclnt.dll").c_str());
  wfp::WfpFunctions f{};
  Wfp() {
    Bind(f.FwpmEngineOpen0, "FwpmEngineOpen0");
    Bind(f.FwpmEngineClose0, "FwpmEngineClose0");
    Bind(f.FwpmTransactionBegin0, "FwpmTransactionBegin0");
    Bind(f.FwpmTransactionCommit0, "FwpmTransactionCommit0");
    Bind(f.FwpmTransactionAbort0, "FwpmTransactionAbort0");
    Bind(f.FwpmSubLayerAdd0, "FwpmSubLayerAdd0");
    Bind(f.FwpmFilterAdd0, "FwpmFilterAdd0");
    Bind(f.FwpmFilterDeleteById0, "FwpmFilterDeleteById0");
    Bind(f.FwpmSubLayerGetByKey0, "FwpmSubLayerGetByKey0");
    Bind(f.FwpmFreeMemory0, "FwpmFreeMemory0");
  }
  // The step through void* lets the generic FARPROC become the typed pointer without a
  // function-cast warning. An export that is not found leaves a null slot and no error, so SetUp
  // asserts one slot before using the table, and the service test asserts the probe's slot.
  template <class Fn>
  void Bind(Fn& slot, const char* name) {
    slot = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  }
};

// Runs `state` afresh and returns the text after "key=". The search includes the preceding
// newline, so "filters" would not match inside "wfpfilters=", but a key on the very first line is
// not found either. For "engines" the offset is 7 + 2, which skips the newline, the name and the
// equals sign. An absent key gives an empty string, which fails a comparison with a count.
std::string Value(const std::string& key) {
  std::string state = RunSim("state").out;
  size_t at = state.find("\n" + key + "=");
  if (at == std::string::npos) return "";
  at += key.size() + 2;
  return state.substr(at, state.find('\n', at) - at);
}

// Gives each test a reset simulator, a dynamic session and a sublayer to put filters in. The tests
// change state through the bound functions and read it back through separate lumvex-sim runs, so
// they check what another process sees, not what this one remembers.
class WfpSim : public ::testing::Test {
 protected:
  // The order matters: the reset comes before the session opens, so leftovers of an earlier test
  // are gone, and the sublayer comes before any filter, because a filter naming an unknown
  // sublayer is refused. The dynamic flag ties the sublayer and the filters to this engine handle.
  void SetUp() override {
    ASSERT_EQ(RunSim("reset").exitCode, 0u);
    ASSERT_NE(w.f.FwpmFilterAdd0, nullptr);
    FWPM_SESSION0 session{};
    session.flags = wfp::kSessionFlagDynamic;
    ASSERT_EQ(w.f.FwpmEngineOpen0(nullptr, wfp::kAuthnWinNt, nullptr, &session, &engine), 0u);
    FWPM_SUBLAYER0 sub{};
    sub.subLayerKey = wfp::kLumvexSubLayer;
    sub.displayData.name = g_name;
    ASSERT_EQ(w.f.FwpmSubLayerAdd0(engine, &sub, nullptr), 0u);
  }
  // The engine is null when SetUp stopped early or a test closed it. A test that closes the handle
  // must therefore clear or replace it, or it would be closed a second time here.
  void TearDown() override {
    if (engine) w.f.FwpmEngineClose0(engine);
  }
  // Builds a filter without conditions, which matches every packet at its layer until Add attaches
  // some. The weight is an FWP_UINT8 whose accepted values end at 15. The tests mostly give blocks
  // 1 and permits 8, so that a matching permit wins.
  FWPM_FILTER0 Filter(const GUID& layer, FWP_ACTION_TYPE action, UINT8 weight) {
    FWPM_FILTER0 f{};
    f.displayData.name = g_name;
    f.layerKey = layer;
    f.subLayerKey = wfp::kLumvexSubLayer;
    f.weight.type = FWP_UINT8;
    f.weight.uint8 = weight;
    f.action.type = action;
    return f;
  }
  // Takes the filter by value, so one template can be added many times with different conditions.
  // With a null condition pointer the count is forced to 0. The default count is 1, so an array
  // passed without its length would add just its first element. The answer is a DWORD, which is
  // why the expected HRESULT codes are cast.
  DWORD Add(FWPM_FILTER0 f, FWPM_FILTER_CONDITION0* c = nullptr, UINT64* id = nullptr, UINT32 count = 1) {
    UINT64 ignored = 0;
    f.numFilterConditions = c ? count : 0;
    f.filterCondition = c;
    return w.f.FwpmFilterAdd0(engine, &f, nullptr, id ? id : &ignored);
  }

  Wfp w;
  HANDLE engine = nullptr;
};

// Stores the value through the union's 32-bit member. On a little-endian machine a small number
// such as 17 also reads back correctly as uint8 or uint16. Pointer kinds (masks, ranges, blobs)
// are passed 0 here, and the caller must then set the pointer to data that outlives the Add call.
FWPM_FILTER_CONDITION0 Condition(const GUID& field, FWP_MATCH_TYPE match, FWP_DATA_TYPE type, UINT32 value) {
  FWPM_FILTER_CONDITION0 c{};
  c.fieldKey = field;
  c.matchType = match;
  c.conditionValue.type = type;
  c.conditionValue.uint32 = value;
  return c;
}

// Each refused case differs from an acceptable filter or condition in the point its label names,
// and the table pins the exact error. The counts at the end matter as much: refusals must leave
// nothing behind, and the unchanged base filter must go in, which shows that it was not the cause
// of the refusals built on it.
TEST_F(WfpSim, RefusesWhatThePlatformRefuses) {
  const GUID unknown = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  // Set bits, then clear bits, then set bits again: 0xFF00FF00 is no prefix, whereas 0xFFFF0000
  // would be one.
  FWP_V4_ADDR_AND_MASK gappy{0x0A000000, 0xFF00FF00};
  FWP_RANGE0 backwards{};
  backwards.valueLow.type = backwards.valueHigh.type = FWP_UINT32;
  backwards.valueLow.uint32 = 20;
  backwards.valueHigh.uint32 = 10;
  auto mask = Condition(wfp::kConditionIpRemoteAddress, FWP_MATCH_EQUAL, FWP_V4_ADDR_MASK, 0);
  mask.conditionValue.v4AddrMask = &gappy;
  auto range = Condition(wfp::kConditionIpRemoteAddress, FWP_MATCH_RANGE, FWP_RANGE_TYPE, 0);
  range.conditionValue.rangeValue = &backwards;
  // The copy still points at the backwards range, so two things are wrong with it. The expected
  // answer is the match type error, which pins that check as coming before the one on the range's
  // order.
  auto rangeAsEqual = range;
  rangeAsEqual.matchType = FWP_MATCH_EQUAL;
  auto indexAsByte = Condition(wfp::kConditionInterfaceIndex, FWP_MATCH_EQUAL, FWP_UINT8, 2);
  auto unknownField = Condition(unknown, FWP_MATCH_EQUAL, FWP_UINT32, 2);
  auto v4AddressAtV6 = Condition(wfp::kConditionIpRemoteAddress, FWP_MATCH_EQUAL, FWP_UINT32, 1);
  // The protocol and the ports (ICMP's type and code) exist at the transport
  // layers only.
  auto udp = Condition(wfp::kConditionIpProtocol, FWP_MATCH_EQUAL, FWP_UINT8, 17);
  auto port = Condition(wfp::kConditionIpLocalPort, FWP_MATCH_EQUAL, FWP_UINT16, 68);
  auto portAsWord = Condition(wfp::kConditionIpRemotePort, FWP_MATCH_EQUAL, FWP_UINT32, 67);
  // The same 16-bit range form serves ports and ICMP types, since the ICMP type travels in the
  // local port field. Here 137 to 133 is the neighbour discovery range turned round.
  FWP_RANGE0 portsBackwards{};
  portsBackwards.valueLow.type = portsBackwards.valueHigh.type = FWP_UINT16;
  portsBackwards.valueLow.uint16 = 137;
  portsBackwards.valueHigh.uint16 = 133;
  auto portRange = Condition(wfp::kConditionIcmpType, FWP_MATCH_RANGE, FWP_RANGE_TYPE, 0);
  portRange.conditionValue.rangeValue = &portsBackwards;
  // An IPv6 mask is a prefix length, not a bit pattern, so the way to get it wrong is to exceed
  // 128 bits; 129 is the first such value.
  FWP_V6_ADDR_AND_MASK tooLong{{0x20, 0x01, 0x0d, 0xb8}, 129};
  auto v6Mask = Condition(wfp::kConditionIpRemoteAddress, FWP_MATCH_EQUAL, FWP_V6_ADDR_MASK, 0);
  v6Mask.conditionValue.v6AddrMask = &tooLong;
  // The two addresses differ in the sixth byte: 2001:db8:9:: as the low end and 2001:db8:1:: as
  // the high one, so the order must be judged over the whole array and not on its first bytes.
  FWP_BYTE_ARRAY16 low{{0x20, 0x01, 0x0d, 0xb8, 0, 9}}, high{{0x20, 0x01, 0x0d, 0xb8, 0, 1}};
  FWP_RANGE0 v6Backwards{};
  v6Backwards.valueLow.type = v6Backwards.valueHigh.type = FWP_BYTE_ARRAY16_TYPE;
  v6Backwards.valueLow.byteArray16 = &low;
  v6Backwards.valueHigh.byteArray16 = &high;
  auto v6Range = Condition(wfp::kConditionIpRemoteAddress, FWP_MATCH_RANGE, FWP_RANGE_TYPE, 0);
  v6Range.conditionValue.rangeValue = &v6Backwards;
  // Also backwards, yet at an IPv4 layer the type mismatch is expected, so the address family is
  // checked before the order of the ends.
  auto v6RangeAtV4 = v6Range;
  FWPM_FILTER0 transport4 = Filter(wfp::kLayerInboundTransportV4, FWP_ACTION_PERMIT, 8);
  FWPM_FILTER0 transport6 = Filter(wfp::kLayerOutboundTransportV6, FWP_ACTION_PERMIT, 8);
  FWPM_FILTER0 ok = Filter(wfp::kLayerInboundIpPacketV4, FWP_ACTION_BLOCK, 1);
  // Copies of the good filter, each spoiled below in a single member, so that an error can come
  // from nothing else.
  FWPM_FILTER0 badLayer = ok, badSubLayer = ok, badWeight = ok, badAction = ok, noName = ok;
  badLayer.layerKey = unknown;
  badSubLayer.subLayerKey = unknown;
  badWeight.weight.uint8 = 16;
  badAction.action.type = FWP_ACTION_CALLOUT_TERMINATING;
  noName.displayData.name = nullptr;
  struct Case {
    const char* what;
    FWPM_FILTER0 filter;
    FWPM_FILTER_CONDITION0* condition;
    HRESULT expected;
  };
  const Case cases[] = {
      {"unknown layer", badLayer, nullptr, FWP_E_LAYER_NOT_FOUND},
      {"unknown sublayer", badSubLayer, nullptr, FWP_E_SUBLAYER_NOT_FOUND},
      {"weight above 15", badWeight, nullptr, FWP_E_INVALID_WEIGHT},
      {"a callout action", badAction, nullptr, FWP_E_INVALID_ACTION_TYPE},
      {"no display name", noName, nullptr, FWP_E_NULL_DISPLAY_NAME},
      {"unknown condition", ok, &unknownField, FWP_E_CONDITION_NOT_FOUND},
      {"interface index as a byte", ok, &indexAsByte, FWP_E_TYPE_MISMATCH},
      {"a mask with a gap", ok, &mask, FWP_E_INVALID_NET_MASK},
      {"a range high below low", ok, &range, FWP_E_INVALID_RANGE},
      {"a range under EQUAL", ok, &rangeAsEqual, FWP_E_MATCH_TYPE_MISMATCH},
      {"an IPv4 address at an IPv6 layer", Filter(wfp::kLayerInboundIpPacketV6, FWP_ACTION_BLOCK, 1), &v4AddressAtV6,
       FWP_E_TYPE_MISMATCH},
      {"the protocol at a packet layer", ok, &udp, FWP_E_CONDITION_NOT_FOUND},
      {"a port at a packet layer", Filter(wfp::kLayerOutboundIpPacketV6, FWP_ACTION_PERMIT, 8), &port,
       FWP_E_CONDITION_NOT_FOUND},
      {"a port as a 32-bit value", transport4, &portAsWord, FWP_E_TYPE_MISMATCH},
      {"ICMP types high below low", transport6, &portRange, FWP_E_INVALID_RANGE},
      {"an IPv6 prefix of 129", transport6, &v6Mask, FWP_E_INVALID_NET_MASK},
      {"an IPv6 range high below low", transport6, &v6Range, FWP_E_INVALID_RANGE},
      {"an IPv6 range at an IPv4 layer", transport4, &v6RangeAtV4, FWP_E_TYPE_MISMATCH},
  };
  // EXPECT, not ASSERT, so a wrong answer in one case does not hide the others; the label tells
  // which case it was.
  for (const Case& c : cases) EXPECT_EQ(Add(c.filter, c.condition), static_cast<DWORD>(c.expected)) << c.what;
  EXPECT_EQ(Value("wfpfilters"), "0");
  EXPECT_EQ(Add(ok), 0u);
  EXPECT_EQ(Value("wfpfilters"), "1");
}

// A block on interface 2 below a permit for 10.0.0.0/8: what lumvex-sim answers.
TEST_F(WfpSim, TransactionsAreWholeAndDecisionsFollowWeight) {
  auto onTwo = Condition(wfp::kConditionInterfaceIndex, FWP_MATCH_EQUAL, FWP_UINT32, 2);
  FWP_V4_ADDR_AND_MASK ten{0x0A000000, 0xFF000000};
  auto fromTen = Condition(wfp::kConditionIpRemoteAddress, FWP_MATCH_EQUAL, FWP_V4_ADDR_MASK, 0);
  fromTen.conditionValue.v4AddrMask = &ten;

  // The refused second begin must not disturb the transaction already open, as the add after it
  // still succeeds. The abort then discards that add, and the begin further down succeeds only if
  // the abort really ended the transaction.
  ASSERT_EQ(w.f.FwpmTransactionBegin0(engine, 0), 0u);
  EXPECT_EQ(w.f.FwpmTransactionBegin0(engine, 0), static_cast<DWORD>(FWP_E_TXN_IN_PROGRESS));
  EXPECT_EQ(Add(Filter(wfp::kLayerInboundIpPacketV4, FWP_ACTION_BLOCK, 1), &onTwo), 0u);
  EXPECT_EQ(Value("wfpfilters"), "0") << "nothing shows before the commit";
  EXPECT_EQ(w.f.FwpmTransactionAbort0(engine), 0u);
  EXPECT_EQ(Value("wfpfilters"), "0") << "an aborted transaction leaves nothing";

  ASSERT_EQ(w.f.FwpmTransactionBegin0(engine, 0), 0u);
  // Keeps the id of the block, so that the end of the test can delete this filter and leave the
  // permit in place.
  UINT64 block = 0;
  EXPECT_EQ(Add(Filter(wfp::kLayerInboundIpPacketV4, FWP_ACTION_BLOCK, 1), &onTwo, &block), 0u);
  EXPECT_EQ(Add(Filter(wfp::kLayerInboundIpPacketV4, FWP_ACTION_PERMIT, 8), &fromTen), 0u);
  EXPECT_EQ(Add(Filter(wfp::kLayerInboundIpPacketV6, FWP_ACTION_BLOCK, 1), &onTwo), 0u);
  ASSERT_EQ(w.f.FwpmTransactionCommit0(engine), 0u);
  EXPECT_EQ(Value("wfpfilters"), "3");

  struct Case {
    const char* args;
    const char* expected;
  };
  const Case cases[] = {
      {"decide in 10.9.9.9 192.168.1.5 2", "pass\n"},    {"decide in 11.0.0.1 192.168.1.5 2", "drop\n"},
      {"decide in 11.0.0.1 192.168.1.5 3", "pass\n"},    {"decide out 192.168.1.5 11.0.0.1 2", "pass\n"},
      {"decide in 2001:db8::1 2001:db8::2 2", "drop\n"}, {"decide out 2001:db8::2 2001:db8::1 2", "pass\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(RunSim(c.args).out, c.expected) << c.args;

  // Outside a transaction a deletion takes effect at once: the packet that dropped above now
  // passes. Deleting the same id again must report that it is gone.
  EXPECT_EQ(w.f.FwpmFilterDeleteById0(engine, block), 0u);
  EXPECT_EQ(RunSim("decide in 11.0.0.1 192.168.1.5 2").out, "pass\n");
  EXPECT_EQ(w.f.FwpmFilterDeleteById0(engine, block), static_cast<DWORD>(FWP_E_FILTER_NOT_FOUND));
}

// At the transport layers the protocol and ports decide too, IPv6
// addresses as prefixes and as ranges, ICMPv6's type as the local port.
TEST_F(WfpSim, TransportLayersDecideByProtocolPortsAndIpv6Addresses) {
  auto onTwo = Condition(wfp::kConditionInterfaceIndex, FWP_MATCH_EQUAL, FWP_UINT32, 2);
  // Three different fields, so all must match: UDP, local port 68 and remote port 67, a DHCP
  // client's traffic. As the fields say local and remote, not source and destination, the same
  // conditions serve both directions.
  FWPM_FILTER_CONDITION0 dhcp[] = {Condition(wfp::kConditionIpProtocol, FWP_MATCH_EQUAL, FWP_UINT8, 17),
                                   Condition(wfp::kConditionIpLocalPort, FWP_MATCH_EQUAL, FWP_UINT16, 68),
                                   Condition(wfp::kConditionIpRemotePort, FWP_MATCH_EQUAL, FWP_UINT16, 67)};
  // Sets each value again through the union member that matches its declared type, so the test
  // does not lean on how the 32-bit store in Condition overlaps the narrower members.
  dhcp[0].conditionValue.uint8 = 17;
  dhcp[1].conditionValue.uint16 = 68;
  dhcp[2].conditionValue.uint16 = 67;
  // Both ends belong to the range: 133 to 137 are the ICMPv6 neighbour discovery types, from
  // router solicitation to redirect.
  FWP_RANGE0 types{};
  types.valueLow.type = types.valueHigh.type = FWP_UINT16;
  types.valueLow.uint16 = 133;
  types.valueHigh.uint16 = 137;
  FWPM_FILTER_CONDITION0 neighbour[] = {Condition(wfp::kConditionIpProtocol, FWP_MATCH_EQUAL, FWP_UINT8, 58),
                                        Condition(wfp::kConditionIcmpType, FWP_MATCH_RANGE, FWP_RANGE_TYPE, 0)};
  neighbour[0].conditionValue.uint8 = 58;
  neighbour[1].conditionValue.rangeValue = &types;
  FWP_V6_ADDR_AND_MASK doc{{0x20, 0x01, 0x0d, 0xb8, 0xff}, 32};  // host bits are left out
  auto fromDoc = Condition(wfp::kConditionIpRemoteAddress, FWP_MATCH_EQUAL, FWP_V6_ADDR_MASK, 0);
  fromDoc.conditionValue.v6AddrMask = &doc;
  // 2001:db9::1 to 2001:db9::9 lies outside 2001:db8::/32, so a packet from here can pass by this
  // range alone and not by the prefix permit.
  FWP_BYTE_ARRAY16 low{{0x20, 0x01, 0x0d, 0xb9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      high{{0x20, 0x01, 0x0d, 0xb9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9}};
  FWP_RANGE0 few{};
  few.valueLow.type = few.valueHigh.type = FWP_BYTE_ARRAY16_TYPE;
  few.valueLow.byteArray16 = &low;
  few.valueHigh.byteArray16 = &high;
  auto fromFew = Condition(wfp::kConditionIpRemoteAddress, FWP_MATCH_RANGE, FWP_RANGE_TYPE, 0);
  fromFew.conditionValue.rangeValue = &few;

  // One transaction for all twelve filters, so that the blocks on interface 2 do not take effect
  // before the permits that make exceptions to them.
  ASSERT_EQ(w.f.FwpmTransactionBegin0(engine, 0), 0u);
  for (const GUID* layer : {&wfp::kLayerInboundTransportV4, &wfp::kLayerOutboundTransportV4}) {
    EXPECT_EQ(Add(Filter(*layer, FWP_ACTION_BLOCK, 1), &onTwo), 0u);
    EXPECT_EQ(Add(Filter(*layer, FWP_ACTION_PERMIT, 8), dhcp, nullptr, 3), 0u);
  }
  for (const GUID* layer : {&wfp::kLayerInboundTransportV6, &wfp::kLayerOutboundTransportV6}) {
    EXPECT_EQ(Add(Filter(*layer, FWP_ACTION_BLOCK, 1), &onTwo), 0u);
    EXPECT_EQ(Add(Filter(*layer, FWP_ACTION_PERMIT, 8), neighbour, nullptr, 2), 0u);
    EXPECT_EQ(Add(Filter(*layer, FWP_ACTION_PERMIT, 8), &fromDoc), 0u);
    EXPECT_EQ(Add(Filter(*layer, FWP_ACTION_PERMIT, 8), &fromFew), 0u);
  }
  ASSERT_EQ(w.f.FwpmTransactionCommit0(engine), 0u);
  // The dump shows how the simulator understood the conditions: the /32 prefix appears as a range
  // from 2001:db8:: with the stray 0xff host byte cleared, and the ICMP type appears as
  // local-port.
  std::string state = RunSim("state").out;
  EXPECT_NE(state.find("layer=transport-in4 sublayer="), std::string::npos) << state;
  EXPECT_NE(state.find(" weight=8 action=permit protocol=17 local-port=68 remote-port=67\n"), std::string::npos);
  EXPECT_NE(state.find(" action=permit protocol=58 local-port=133-137\n"), std::string::npos);
  EXPECT_NE(state.find(" remote=2001:db8::-2001:db8:ffff:ffff:ffff:ffff:ffff:ffff\n"), std::string::npos);
  EXPECT_NE(state.find(" remote=2001:db9::1-2001:db9::9\n"), std::string::npos);

  struct Case {
    const char* args;
    const char* expected;
  };
  // The two numbers after the protocol are source and destination port. Inbound, 67 68 means
  // remote 67 and local 68, which the DHCP permit wants; 68 67 inbound is the reverse and drops.
  // Without a protocol that permit cannot match, so the block on interface 2 decides. For icmp6
  // the first number is the type: 135 passes, 138 is past the range, and UDP port 135 has the
  // right number under the wrong protocol. 2001:db9::a and 2001:db9:: sit just outside the range's
  // ends.
  const Case cases[] = {
      {"decide in 192.0.2.1 10.5.0.2 2 udp 67 68", "pass\n"},
      {"decide out 10.5.0.2 255.255.255.255 2 udp 68 67", "pass\n"},
      {"decide in 192.0.2.1 10.5.0.2 2 udp 68 67", "drop\n"},
      {"decide in 192.0.2.1 10.5.0.2 2 tcp 67 68", "drop\n"},
      {"decide in 192.0.2.1 10.5.0.2 2", "drop\n"},
      {"decide in 192.0.2.1 10.5.0.2 3", "pass\n"},
      {"decide in 3fff::9 2001:db8:5::2 2 icmp6 135 0", "pass\n"},
      {"decide out 2001:db8:5::2 ff02::2 2 icmp6 133", "pass\n"},
      {"decide in 3fff::9 2001:db8:5::2 2 icmp6 138", "drop\n"},
      {"decide in 3fff::9 2001:db8:5::2 2 udp 135 135", "drop\n"},
      {"decide in 2001:db8:ab::7 2001:db8:5::2 2", "pass\n"},
      {"decide out 2001:db8:5::2 2001:db8::1 2 tcp 1 2", "pass\n"},
      {"decide in 2001:db9::9 2001:db8:5::2 2", "pass\n"},
      {"decide in 2001:db9::a 2001:db8:5::2 2", "drop\n"},
      {"decide in 2001:db9:: 2001:db8:5::2 2", "drop\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(RunSim(c.args).out, c.expected) << c.args;
}

// The ALE receive/accept layers after the packet and transport ones: the
// application id only there, the protocol and ports there as at the
// transport layers, the IPv6 one taking IPv6 addresses; and none of them
// decides what `decide` asks, the packet and transport layers' work.
TEST_F(WfpSim, TheReceiveAcceptLayersTakeTheApplicationAndKeepTheirFamily) {
  const GUID accept4 = {0xe1cd9fe7, 0xf4b5, 0x4273, {0x96, 0xc0, 0x59, 0x2e, 0x48, 0x7b, 0x86, 0x50}};
  const GUID accept6 = {0xa3b42c97, 0x9f04, 0x4672, {0xb8, 0x7e, 0xce, 0xe9, 0xc4, 0x83, 0x25, 0x7f}};
  const GUID appIdField = {0xd78e1e87, 0x8644, 0x4ea5, {0x94, 0x37, 0xd8, 0x09, 0xec, 0xef, 0xc9, 0x71}};
  // A blob carries its length in bytes. These four are the UTF-16 letter a and its terminator, and
  // the size counts the terminator too.
  UINT8 bytes[] = {'a', 0, 0, 0};
  FWP_BYTE_BLOB blob{sizeof bytes, bytes};
  auto app = Condition(appIdField, FWP_MATCH_EQUAL, FWP_BYTE_BLOB_TYPE, 0);
  app.conditionValue.byteBlob = &blob;
  auto udp = Condition(wfp::kConditionIpProtocol, FWP_MATCH_EQUAL, FWP_UINT8, 0);
  udp.conditionValue.uint8 = 17;
  auto port = Condition(wfp::kConditionIpLocalPort, FWP_MATCH_EQUAL, FWP_UINT16, 0);
  port.conditionValue.uint16 = 68;
  auto v4Address = Condition(wfp::kConditionIpRemoteAddress, FWP_MATCH_EQUAL, FWP_UINT32, 0x0A000001);
  FWP_V6_ADDR_AND_MASK doc{{0x20, 0x01, 0x0d, 0xb8}, 32};
  auto v6Net = Condition(wfp::kConditionIpRemoteAddress, FWP_MATCH_EQUAL, FWP_V6_ADDR_MASK, 0);
  v6Net.conditionValue.v6AddrMask = &doc;
  struct Case {
    const char* what;
    const GUID* layer;
    FWPM_FILTER_CONDITION0* condition;
    HRESULT expected;
  };
  // The first four are refused and the last four go in, hence the count of 4 below. The last two
  // IPv6 filters and the IPv4 protocol filter are chosen to match the packets asked about at the
  // end.
  const Case cases[] = {
      {"the application at a packet layer", &wfp::kLayerInboundIpPacketV6, &app, FWP_E_CONDITION_NOT_FOUND},
      {"the application at a transport layer", &wfp::kLayerInboundTransportV4, &app, FWP_E_CONDITION_NOT_FOUND},
      {"an IPv4 address at the IPv6 receive/accept layer", &accept6, &v4Address, FWP_E_TYPE_MISMATCH},
      {"an IPv6 net at the IPv4 receive/accept layer", &accept4, &v6Net, FWP_E_TYPE_MISMATCH},
      {"the application at the IPv4 receive/accept layer", &accept4, &app, 0},
      {"the protocol at the IPv4 receive/accept layer", &accept4, &udp, 0},
      {"a port at the IPv6 receive/accept layer", &accept6, &port, 0},
      {"an IPv6 net at the IPv6 receive/accept layer", &accept6, &v6Net, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Add(Filter(*c.layer, FWP_ACTION_BLOCK, 15), c.condition), static_cast<DWORD>(c.expected)) << c.what;
  std::string state = RunSim("state").out;
  EXPECT_EQ(Value("wfpfilters"), "4") << state;
  EXPECT_NE(state.find(" layer=accept4 sublayer="), std::string::npos) << state;
  EXPECT_NE(state.find(" action=block app="), std::string::npos) << state;
  EXPECT_NE(state.find(" layer=accept6 sublayer="), std::string::npos) << state;
  EXPECT_NE(state.find(" action=block local-port=68\n"), std::string::npos) << state;
  EXPECT_NE(state.find(" remote=2001:db8::-2001:db8:ffff:ffff:ffff:ffff:ffff:ffff\n"), std::string::npos) << state;
  // Both packets match blocks of weight 15 at the receive/accept layers: UDP for IPv4, and port 68
  // as well as the 2001:db8::/32 net for IPv6. They pass all the same, since `decide` does not
  // consult those layers.
  EXPECT_EQ(RunSim("decide in 2001:db8::1 2001:db8::2 2 udp 1 68").out, "pass\n");
  EXPECT_EQ(RunSim("decide in 10.0.0.1 10.5.0.2 2 udp 1 68").out, "pass\n");
}

// The forwarding layers take their own conditions alone, and decide only
// what the host forwards: `decide fwd` asks there, the other packets never.
TEST_F(WfpSim, TheForwardingLayersTakeTheirOwnConditionsAndDecideForwardedPackets) {
  // A forwarded packet has two interfaces and no local end, so these layers name source and
  // destination where the others say interface, local and remote.
  auto fromTwo = Condition(wfp::kConditionSourceInterfaceIndex, FWP_MATCH_EQUAL, FWP_UINT32, 2);
  auto toTwo = Condition(wfp::kConditionDestinationInterfaceIndex, FWP_MATCH_EQUAL, FWP_UINT32, 2);
  FWP_V4_ADDR_AND_MASK ten{0x0A000000, 0xFF000000};
  auto fromTen = Condition(wfp::kConditionIpSourceAddress, FWP_MATCH_EQUAL, FWP_V4_ADDR_MASK, 0);
  fromTen.conditionValue.v4AddrMask = &ten;
  auto remote = Condition(wfp::kConditionIpRemoteAddress, FWP_MATCH_EQUAL, FWP_V4_ADDR_MASK, 0);
  remote.conditionValue.v4AddrMask = &ten;
  auto source = fromTen;
  auto onTwo = Condition(wfp::kConditionInterfaceIndex, FWP_MATCH_EQUAL, FWP_UINT32, 2);
  auto udp = Condition(wfp::kConditionIpProtocol, FWP_MATCH_EQUAL, FWP_UINT8, 17);
  // The answer expected for this one differs in kind from its neighbours:
  // ERROR_CALL_NOT_IMPLEMENTED marks a limit of the simulator, whereas the other codes are
  // refusals the platform would give. A test that meets it has left the modelled ground.
  auto raw = Condition(wfp::kConditionFlags, FWP_MATCH_FLAGS_ALL_SET, FWP_UINT32, wfp::kFlagIsRawEndpoint);
  const FWPM_FILTER0 forward4 = Filter(wfp::kLayerIpForwardV4, FWP_ACTION_BLOCK, 1);
  const struct {
    const char* what;
    FWPM_FILTER0 filter;
    FWPM_FILTER_CONDITION0* condition;
    HRESULT expected;
  } refused[] = {
      {"the remote address at a forwarding layer", forward4, &remote, FWP_E_CONDITION_NOT_FOUND},
      {"the interface index at a forwarding layer", forward4, &onTwo, FWP_E_CONDITION_NOT_FOUND},
      {"the protocol at a forwarding layer", forward4, &udp, FWP_E_CONDITION_NOT_FOUND},
      {"the source address at a transport layer", Filter(wfp::kLayerInboundTransportV4, FWP_ACTION_BLOCK, 1), &source,
       FWP_E_CONDITION_NOT_FOUND},
      {"the source interface at a packet layer", Filter(wfp::kLayerInboundIpPacketV4, FWP_ACTION_BLOCK, 1), &fromTwo,
       FWP_E_CONDITION_NOT_FOUND},
      {"the flags at a forwarding layer (documented, not modelled)", forward4, &raw,
       static_cast<HRESULT>(ERROR_CALL_NOT_IMPLEMENTED)},
  };
  for (const auto& c : refused) EXPECT_EQ(Add(c.filter, c.condition), static_cast<DWORD>(c.expected)) << c.what;
  EXPECT_EQ(Value("wfpfilters"), "0");

  // Two filters, not one with both conditions: different fields are ANDed, so a single filter
  // would block only packets that both enter and leave by interface 2.
  ASSERT_EQ(Add(forward4, &fromTwo), 0u);
  ASSERT_EQ(Add(forward4, &toTwo), 0u);
  FWPM_FILTER_CONDITION0 fromTwoAndTen[] = {fromTwo, fromTen};
  ASSERT_EQ(Add(Filter(wfp::kLayerIpForwardV4, FWP_ACTION_PERMIT, 8), fromTwoAndTen, nullptr, 2), 0u);
  EXPECT_EQ(RunSim("decide fwd in 10.1.2.3 172.20.0.2 2").out, "pass\n");
  EXPECT_EQ(RunSim("decide fwd in 192.0.2.9 172.20.0.2 2 tcp 443 5000").out, "drop\n");
  EXPECT_EQ(RunSim("decide fwd out 10.5.5.5 192.0.2.9 2").out, "drop\n") << "a free guest address opens nothing";
  EXPECT_EQ(RunSim("decide fwd in 192.0.2.9 172.20.0.2 3").out, "pass\n") << "another interface";
  EXPECT_EQ(RunSim("decide in 192.0.2.9 10.99.0.1 2").out, "pass\n") << "the host's own traffic is not forwarded";
  // Exit code 2 and not a verdict: the command itself refuses to answer for this interface, so the
  // exit code is checked here in place of the output.
  EXPECT_EQ(RunSim("decide fwd in 192.0.2.9 172.20.0.2 4000").exitCode, 2u) << "the guests' own side";
}

// Conditions on one field are OR'ed and the fields ANDed, as a packed permit
// has them: one filter of two IPv4 ranges (a net and a range) for UDP alone
// and a second of one more, at the transport and the forwarding layers, and
// one of two IPv6 ranges. A chunk's first and last address pass, the gaps
// within and between chunks do not; deleting the first chunk leaves the
// second deciding as before; a bad condition among many refuses the filter.
TEST_F(WfpSim, ConditionsOnOneFieldAreOredAndTheFieldsAnded) {
  FWP_V4_ADDR_AND_MASK first{0x0A000000, 0xFFFFFF00};  // 10.0.0.0/24
  FWP_RANGE0 second{}, third{}, backwards{};
  for (auto [range, low, high] :
       {std::tuple{&second, 0x0A000200u, 0x0A0002FFu}, std::tuple{&third, 0x0A000400u, 0x0A0004FFu},
        std::tuple{&backwards, 0x0A000900u, 0x0A000800u}}) {
    range->valueLow.type = range->valueHigh.type = FWP_UINT32;
    range->valueLow.uint32 = low;
    range->valueHigh.uint32 = high;
  }
  // The field is a parameter because the same net is used as the remote address at the transport
  // layer and as the source address at the forwarding layer. The condition only points at the net,
  // which must live until the filter is added.
  auto net = [&](const GUID& field) {
    auto c = Condition(field, FWP_MATCH_EQUAL, FWP_V4_ADDR_MASK, 0);
    c.conditionValue.v4AddrMask = &first;
    return c;
  };
  auto range = [&](const GUID& field, FWP_RANGE0* r) {
    auto c = Condition(field, FWP_MATCH_RANGE, FWP_RANGE_TYPE, 0);
    c.conditionValue.rangeValue = r;
    return c;
  };
  const GUID& remote = wfp::kConditionIpRemoteAddress;
  auto onTwo = Condition(wfp::kConditionInterfaceIndex, FWP_MATCH_EQUAL, FWP_UINT32, 2);
  auto udp = Condition(wfp::kConditionIpProtocol, FWP_MATCH_EQUAL, FWP_UINT8, 17);
  udp.conditionValue.uint8 = 17;
  // The protocol stands between the two address conditions on purpose: conditions must be grouped
  // by their field, not by whether they are neighbours in the array.
  FWPM_FILTER_CONDITION0 chunk1[] = {net(remote), udp, range(remote, &second)};
  FWPM_FILTER_CONDITION0 chunk2[] = {range(remote, &third)};
  FWPM_FILTER_CONDITION0 refused[] = {net(remote), range(remote, &backwards)};
  auto fromTwo = Condition(wfp::kConditionSourceInterfaceIndex, FWP_MATCH_EQUAL, FWP_UINT32, 2);
  const GUID& source = wfp::kConditionIpSourceAddress;
  FWPM_FILTER_CONDITION0 forwarded[] = {net(source), fromTwo, range(source, &second)};
  FWP_BYTE_ARRAY16 lows[2] = {{{0x20, 0x01, 0x0d, 0xb8}}, {{0x20, 0x01, 0x0d, 0xb8, 0, 2}}};
  // 2001:db8::/64 and 2001:db8:2::-2001:db8:2:ff:ffff:ffff:ffff:ffff.
  FWP_BYTE_ARRAY16 highs[2] = {{{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0}}, {{0x20, 0x01, 0x0d, 0xb8, 0, 2, 0, 0xff}}};
  FWP_RANGE0 v6[2]{};
  FWPM_FILTER_CONDITION0 chunk6[2];
  // Fills the lower 64 bits of each high end with ones, which turns 2001:db8:: into the last
  // address of 2001:db8::/64 and 2001:db8:2:ff:: into the last of its own /64. The ranges keep
  // pointers into these arrays, so the arrays must outlive the add below.
  for (int i = 0; i < 2; ++i) {
    std::fill(std::begin(highs[i].byteArray16) + 8, std::end(highs[i].byteArray16), 0xff);
    v6[i].valueLow.type = v6[i].valueHigh.type = FWP_BYTE_ARRAY16_TYPE;
    v6[i].valueLow.byteArray16 = &lows[i];
    v6[i].valueHigh.byteArray16 = &highs[i];
    chunk6[i] = range(remote, &v6[i]);
  }
  const FWPM_FILTER0 in4 = Filter(wfp::kLayerInboundTransportV4, FWP_ACTION_PERMIT, 8);
  EXPECT_EQ(Add(in4, refused, nullptr, 2), static_cast<DWORD>(FWP_E_INVALID_RANGE)) << "the second of two";
  // Repeating a field is accepted here for addresses. A repeated protocol, even with the same
  // value, gets the simulator's answer for what it does not model.
  FWPM_FILTER_CONDITION0 twoProtocols[] = {udp, udp};
  EXPECT_EQ(Add(in4, twoProtocols, nullptr, 2), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED))
      << "another field twice: not modelled";
  EXPECT_EQ(Value("wfpfilters"), "0");

  ASSERT_EQ(w.f.FwpmTransactionBegin0(engine, 0), 0u);
  for (const GUID* layer : {&wfp::kLayerInboundTransportV4, &wfp::kLayerInboundTransportV6})
    EXPECT_EQ(Add(Filter(*layer, FWP_ACTION_BLOCK, 1), &onTwo), 0u);
  // Only the first chunk's id is kept: deleting it later must not disturb the filters added after
  // it.
  UINT64 firstChunk = 0;
  EXPECT_EQ(Add(in4, chunk1, &firstChunk, 3), 0u);
  EXPECT_EQ(Add(in4, chunk2), 0u);
  EXPECT_EQ(Add(Filter(wfp::kLayerInboundTransportV6, FWP_ACTION_PERMIT, 8), chunk6, nullptr, 2), 0u);
  EXPECT_EQ(Add(Filter(wfp::kLayerIpForwardV4, FWP_ACTION_BLOCK, 1), &fromTwo), 0u);
  EXPECT_EQ(Add(Filter(wfp::kLayerIpForwardV4, FWP_ACTION_PERMIT, 8), forwarded, nullptr, 3), 0u);
  ASSERT_EQ(w.f.FwpmTransactionCommit0(engine), 0u);
  // The net and the range come out as one comma-separated list under a single field, although the
  // protocol stood between them in the array.
  EXPECT_NE(RunSim("state").out.find(" protocol=17 remote=10.0.0.0-10.0.0.255,10.0.2.0-10.0.2.255\n"),
            std::string::npos);

  struct Case {
    const char* args;
    const char* expected;
  };
  const Case cases[] = {
      {"decide in 10.0.0.0 10.5.0.2 2 udp 1 2", "pass\n"},    // the first chunk's first address
      {"decide in 10.0.2.255 10.5.0.2 2 udp 1 2", "pass\n"},  // and its last
      {"decide in 10.0.1.7 10.5.0.2 2 udp 1 2", "drop\n"},    // between its two ranges
      {"decide in 10.0.0.9 10.5.0.2 2 tcp 1 2", "drop\n"},    // the right address, not UDP
      {"decide in 10.0.3.0 10.5.0.2 2", "drop\n"},            // between the chunks
      {"decide in 10.0.4.0 10.5.0.2 2", "pass\n"},            // the second chunk, any protocol
      {"decide in 10.0.4.255 10.5.0.2 2 tcp 1 2", "pass\n"},
      {"decide in 10.0.5.0 10.5.0.2 2", "drop\n"},
      {"decide in 2001:db8::1 2001:db8:5::2 2", "pass\n"},
      {"decide in 2001:db8::ffff:ffff:ffff:ffff 2001:db8:5::2 2", "pass\n"},
      {"decide in 2001:db8:1::1 2001:db8:5::2 2", "drop\n"},  // between the two IPv6 ranges
      {"decide in 2001:db8:2:ff:ffff:ffff:ffff:ffff 2001:db8:5::2 2", "pass\n"},
      {"decide in 2001:db8:2:100:: 2001:db8:5::2 2", "drop\n"},
      {"decide fwd in 10.0.2.9 172.20.0.2 2", "pass\n"},
      {"decide fwd in 10.0.1.9 172.20.0.2 2", "drop\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(RunSim(c.args).out, c.expected) << c.args;

  // The first chunk's packets now fall through to the block. The checks after it cover both ends
  // of the second chunk, the second IPv6 range and the forwarding permit, each of which refers to
  // addresses added after the deleted ones.
  ASSERT_EQ(w.f.FwpmFilterDeleteById0(engine, firstChunk), 0u);
  EXPECT_EQ(RunSim("decide in 10.0.0.0 10.5.0.2 2 udp 1 2").out, "drop\n");
  EXPECT_EQ(RunSim("decide in 10.0.4.0 10.5.0.2 2").out, "pass\n") << "the second chunk's spans moved down";
  EXPECT_EQ(RunSim("decide in 10.0.4.255 10.5.0.2 2").out, "pass\n");
  EXPECT_EQ(RunSim("decide in 2001:db8:2::1 2001:db8:5::2 2").out, "pass\n");
  EXPECT_EQ(RunSim("decide fwd in 10.0.0.1 172.20.0.2 2").out, "pass\n");
}

// The packet layer and the transport layer both decide: a block at either drops.
TEST_F(WfpSim, EveryPacketPassesBothLayers) {
  // Weights compare only within a layer: the transport permit's 15 does not outweigh the packet
  // layer's block of 1. The second half swaps the roles, with the block at the outbound IPv6
  // transport layer. Outbound IPv4 has no filter at either layer and passes.
  ASSERT_EQ(Add(Filter(wfp::kLayerInboundIpPacketV4, FWP_ACTION_BLOCK, 1)), 0u);
  ASSERT_EQ(Add(Filter(wfp::kLayerInboundTransportV4, FWP_ACTION_PERMIT, 15)), 0u);
  EXPECT_EQ(RunSim("decide in 192.0.2.1 10.5.0.2 2 udp 1 2").out, "drop\n");
  ASSERT_EQ(Add(Filter(wfp::kLayerOutboundTransportV6, FWP_ACTION_BLOCK, 1)), 0u);
  ASSERT_EQ(Add(Filter(wfp::kLayerOutboundIpPacketV6, FWP_ACTION_PERMIT, 15)), 0u);
  EXPECT_EQ(RunSim("decide out 2001:db8::1 2001:db8::2 2").out, "drop\n");
  EXPECT_EQ(RunSim("decide out 10.5.0.2 192.0.2.1 2").out, "pass\n");
}

// As on Windows XP, fwpuclnt.dll does not load at all (a copy, so that this
// process loads it afresh).
TEST_F(WfpSim, XpModeHasNoFilteringPlatform) {
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  // The fixture already holds the real library loaded, and loading it again would only raise its
  // reference count without running its entry point. A different file name makes the loader treat
  // it as a new module, and the process id keeps concurrent runs apart.
  std::string copy = std::string(temp) + "fwpxp-" + std::to_string(GetCurrentProcessId()) + ".dll";
  ASSERT_TRUE(CopyFileA(simtest::SystemPath("fwpuclnt.dll").c_str(), copy.c_str(), FALSE));
  ASSERT_EQ(RunSim("mode xp").exitCode, 0u);
  HMODULE none = LoadLibraryA(copy.c_str());
  EXPECT_EQ(none, nullptr);
  // The same copy must now load, which shows that the mode, and not a damaged or misplaced copy,
  // made the first attempt fail.
  ASSERT_EQ(RunSim("mode legacy").exitCode, 0u);
  HMODULE loaded = LoadLibraryA(copy.c_str());
  EXPECT_NE(loaded, nullptr) << "both forms";
  // Every handle is released before the file is deleted, because Windows does not delete a library
  // that is still mapped.
  if (none) FreeLibrary(none);
  if (loaded) FreeLibrary(loaded);
  DeleteFileA(copy.c_str());
}

// Tries three failures in turn and switches each off before the next, so that an unexpected answer
// has one cause. The capacity is judged at the commit: all three adds succeed inside the
// transaction, and with room for 2 the commit then fails as a whole.
TEST_F(WfpSim, ModesAndCapacity) {
  ASSERT_EQ(RunSim("capacity 2").exitCode, 0u);
  ASSERT_EQ(w.f.FwpmTransactionBegin0(engine, 0), 0u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Add(Filter(wfp::kLayerOutboundIpPacketV4, FWP_ACTION_PERMIT, 8)), 0u);
  EXPECT_EQ(w.f.FwpmTransactionCommit0(engine), static_cast<DWORD>(ERROR_NO_SYSTEM_RESOURCES));
  EXPECT_EQ(Value("wfpfilters"), "0") << "a commit past the capacity adds nothing";
  ASSERT_EQ(RunSim("capacity off").exitCode, 0u);

  // The engine was opened before access was denied, so this shows that the denial reaches calls on
  // an existing session and not just new ones.
  ASSERT_EQ(RunSim("deny on").exitCode, 0u);
  EXPECT_EQ(Add(Filter(wfp::kLayerOutboundIpPacketV4, FWP_ACTION_PERMIT, 8)), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  ASSERT_EQ(RunSim("deny off").exitCode, 0u);

  ASSERT_EQ(RunSim("service stopped").exitCode, 0u);
  HANDLE second = nullptr;
  EXPECT_EQ(w.f.FwpmEngineOpen0(nullptr, wfp::kAuthnWinNt, nullptr, nullptr, &second),
            static_cast<DWORD>(EPT_S_NOT_REGISTERED));
  ASSERT_EQ(RunSim("service running").exitCode, 0u);
}

// No filter or sublayer is deleted by hand; closing the session alone must remove them. The handle
// is cleared so that TearDown does not close it again. Filter lines in the dump carry "sublayer="
// too, so its absence covers filters and sublayers alike.
TEST_F(WfpSim, ClosingADynamicEngineRemovesItsObjects) {
  EXPECT_EQ(Add(Filter(wfp::kLayerOutboundIpPacketV6, FWP_ACTION_BLOCK, 1)), 0u);
  EXPECT_EQ(Value("engines"), "1");
  EXPECT_EQ(w.f.FwpmEngineClose0(engine), 0u);
  engine = nullptr;
  EXPECT_EQ(Value("engines") + " " + Value("wfpfilters"), "0 0");
  EXPECT_EQ(RunSim("state").out.find("sublayer="), std::string::npos);
}

// The engine's service as the service control manager shows it, with the
// last state a notification brought.
struct Bfe {
  // Declared before the service handle because members are initialized in that order and the
  // second needs the first. If the manager does not open, the service handle stays null and the
  // test's first assertion reports it.
  UniqueServiceHandle manager{OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT)};
  UniqueServiceHandle service{manager ? OpenServiceW(manager.Get(), L"BFE", SERVICE_QUERY_STATUS) : nullptr};
  // The service control manager's client side uses this structure until the callback has run, so
  // it is a member that lives as long as the object and not a local of Arm.
  SERVICE_NOTIFYW notify{};
  DWORD told = 0;
  // Returns 0 when the query fails, which is no valid service state (they start at 1), so it
  // cannot be taken for a real one.
  DWORD State() {
    SERVICE_STATUS status{};
    return QueryServiceStatus(service.Get(), &status) ? status.dwCurrentState : 0;
  }
  // Runs as an APC on the thread that armed the notification, during its alertable wait. That is
  // the thread that reads the result, so the field needs no lock.
  static void CALLBACK Told(void* parameter) {
    auto* n = static_cast<SERVICE_NOTIFYW*>(parameter);
    static_cast<Bfe*>(n->pContext)->told = n->ServiceStatus.dwCurrentState;
  }
  // A notification fires once, so each awaited change needs its own call, made before the change
  // is triggered. The last state is cleared first, or Heard would return at once with the old one.
  // Call it again only after the previous notification arrived, since a pending one still uses the
  // structure being overwritten.
  DWORD Arm(DWORD mask) {
    told = 0;
    notify = SERVICE_NOTIFYW{};
    notify.dwVersion = SERVICE_NOTIFY_STATUS_CHANGE;
    notify.pfnNotifyCallback = Told;
    notify.pContext = this;  // the callback is given the structure
    return NotifyServiceStatusChangeW(service.Get(), mask, &notify);
  }
  // An alertable wait until the armed notification came (bounded).
  bool Heard() {
    // A plain Sleep would not let the callback run; the TRUE makes the wait alertable. Two hundred
    // rounds of 100 ms bound it to about 20 seconds, and the loop ends as soon as a state is
    // recorded.
    for (int i = 0; i < 200 && told == 0; ++i) SleepEx(100, TRUE);
    return told != 0;
  }
};

// The engine is the prefix's service BFE: `lumvex-sim service` stops and
// starts it through the service control manager, which notifies as on the
// platform; a stop takes every session with everything on it, calls on a
// lost session answer as the platform's RPC does, and a start lets sessions
// open again. (That the library exports nothing the platform's lacks, the
// engine-state functions of drivers among them, is dist_real_exports' check.)
TEST_F(WfpSim, TheServiceStopsAndRunsAgain) {
  Bfe bfe;
  ASSERT_TRUE(bfe.service) << GetLastError();
  ASSERT_EQ(bfe.State(), static_cast<DWORD>(SERVICE_RUNNING));
  ASSERT_NE(w.f.FwpmSubLayerGetByKey0, nullptr);
  FWPM_SUBLAYER0 sub{};
  sub.subLayerKey = wfp::kLumvexSubLayer;
  sub.displayData.name = g_name;
  FWPM_SUBLAYER0* read = nullptr;  // the one the set-up added
  ASSERT_EQ(w.f.FwpmSubLayerGetByKey0(engine, &wfp::kLumvexSubLayer, &read), 0u);
  ASSERT_NE(read, nullptr);
  EXPECT_TRUE(IsEqualGUID(read->subLayerKey, wfp::kLumvexSubLayer));
  // The library allocated the sublayer it returned, so its own function must free it; it takes the
  // address of the pointer in order to null it as well.
  w.f.FwpmFreeMemory0(reinterpret_cast<void**>(&read));
  EXPECT_EQ(read, nullptr);
  ASSERT_EQ(Add(Filter(wfp::kLayerInboundIpPacketV4, FWP_ACTION_BLOCK, 1)), 0u);
  EXPECT_EQ(RunSim("decide in 11.0.0.1 192.168.1.5 2").out, "drop\n");

  // Either stop state satisfies the mask and only one is reported, so the check below accepts
  // both. The later query must still find the service fully stopped, as the command that stopped
  // it has already returned.
  ASSERT_EQ(bfe.Arm(SERVICE_NOTIFY_STOPPED | SERVICE_NOTIFY_STOP_PENDING), 0u);
  ASSERT_EQ(RunSim("service stopped").exitCode, 0u);
  ASSERT_TRUE(bfe.Heard()) << "notified as an APC";
  EXPECT_TRUE(bfe.told == SERVICE_STOP_PENDING || bfe.told == SERVICE_STOPPED) << bfe.told;
  EXPECT_EQ(bfe.State(), static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_EQ(Value("service") + " " + Value("engines") + " " + Value("wfpfilters"), "stopped 0 0");
  EXPECT_EQ(RunSim("decide in 11.0.0.1 192.168.1.5 2").out, "pass\n") << "nothing filters";
  struct Call {
    const char* what;
    DWORD answer;
  };
  // The calls run while the array is initialized, in this order, on the session the stop took
  // away. The id 1 in the deletion need not exist: the missing server answers before any id is
  // looked up.
  const Call whileStopped[] = {
      {"a transaction", w.f.FwpmTransactionBegin0(engine, 0)},
      {"a filter", Add(Filter(wfp::kLayerInboundIpPacketV4, FWP_ACTION_BLOCK, 1))},
      {"a deletion", w.f.FwpmFilterDeleteById0(engine, 1)},
      {"the probe", w.f.FwpmSubLayerGetByKey0(engine, &wfp::kLumvexSubLayer, &read)},
  };
  for (const Call& c : whileStopped) EXPECT_EQ(c.answer, static_cast<DWORD>(RPC_S_SERVER_UNAVAILABLE)) << c.what;
  HANDLE second = nullptr;
  FWPM_SESSION0 session{};
  session.flags = wfp::kSessionFlagDynamic;
  // Opening a session fails differently from using a lost one: a new connection finds no
  // registered endpoint, while an existing one finds its server unavailable.
  EXPECT_EQ(w.f.FwpmEngineOpen0(nullptr, wfp::kAuthnWinNt, nullptr, &session, &second),
            static_cast<DWORD>(EPT_S_NOT_REGISTERED));

  ASSERT_EQ(bfe.Arm(SERVICE_NOTIFY_RUNNING), 0u);
  ASSERT_EQ(RunSim("service running").exitCode, 0u);
  ASSERT_TRUE(bfe.Heard());
  EXPECT_EQ(bfe.told, static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_EQ(w.f.FwpmSubLayerGetByKey0(engine, &wfp::kLumvexSubLayer, &read), static_cast<DWORD>(ERROR_INVALID_HANDLE))
      << "the new service knows no old session (RPC_X_SS_CONTEXT_MISMATCH)";
  EXPECT_EQ(w.f.FwpmEngineClose0(engine), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(w.f.FwpmEngineClose0(engine), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << "closed all the same";
  // Cleared before the next assertion, so that if the new session does not open, TearDown does not
  // close the stale handle once more.
  engine = nullptr;
  ASSERT_EQ(w.f.FwpmEngineOpen0(nullptr, wfp::kAuthnWinNt, nullptr, &session, &second), 0u);
  EXPECT_EQ(w.f.FwpmSubLayerAdd0(second, &sub, nullptr), 0u) << "the old session's sublayer went with it";
  // Hands the new session to the fixture, so that TearDown closes it and its sublayer goes with
  // it.
  engine = second;
}

}  // namespace
