#include "filter/wfp/wfpForm.h"

#include "filter/filterPlatform.h"
#include "filter/wfp/addressRanges.h"
#include "filter/wfp/wfpApi.h"
#include "filter/wfp/wfpService.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

wfp::WfpFunctions wfp::Functions{};
std::size_t wfp::RangesPerFilter = wfp::kRangesPerFilter;

namespace {

using wfp::Functions;

LoadedLibrary g_library;

// Within the sublayer the matching filter of highest weight decides.
constexpr UINT8 kDropWeight = 1;
constexpr UINT8 kRangeWeight = 8;
constexpr UINT8 kPassAllWeight = 15;
wchar_t g_name[] = L"Lumvex";

// The transport layers: every packet the host sends or receives passes
// them, and unlike the packet layers they know the protocol and ports that
// the link's own traffic is told by. Why: docs/decisions/transport-layers.md
const GUID* const kIpv4Layers[] = {&wfp::kLayerInboundTransportV4, &wfp::kLayerOutboundTransportV4};
const GUID* const kIpv6Layers[] = {&wfp::kLayerInboundTransportV6, &wfp::kLayerOutboundTransportV6};
const GUID* const kAllLayers[] = {&wfp::kLayerInboundTransportV4, &wfp::kLayerOutboundTransportV4,
                                  &wfp::kLayerInboundTransportV6, &wfp::kLayerOutboundTransportV6};
// What the host forwards for others is seen at the forwarding layers alone.
const GUID* const kForwardLayers[] = {&wfp::kLayerIpForwardV4, &wfp::kLayerIpForwardV6};

struct WfpFilter {
  wfp::UniqueEngine engine;
  // A session has one transaction at a time, and the route monitor binds
  // while the user-interface thread opens and closes: they take turns.
  std::mutex turn;
  // While a family is bound: its drops, and its forwarded ranges, by IpFamily.
  std::vector<UINT64> dropIds[2];
  DWORD boundIndex[2] = {0, 0};    // the interface each bound family's drops name
  std::vector<UINT64> passAllIds;  // while pass-all is on
  std::vector<UINT64> rangeIds;    // the link's permits and the ranges'; they stay until replaced
  // The ranges joined, kept for the forwarding layers' permits, which name
  // the interface and so come and go with the binding.
  std::vector<AddressRange> ranges;
  std::vector<AddressRangeV6> ranges6;
};

WfpFilter& Of(FilterHandle filter) { return *static_cast<WfpFilter*>(filter); }

// Aborts unless committed: a failed change leaves nothing behind.
class Transaction {
 public:
  explicit Transaction(HANDLE handle) : engine(handle), result(Functions.FwpmTransactionBegin0(handle, 0)) {}
  ~Transaction() {
    if (result == NO_ERROR && !ended) Functions.FwpmTransactionAbort0(engine);
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  DWORD Began() const { return result; }
  DWORD Commit() {
    ended = true;  // a failed commit ends the transaction as well
    return Functions.FwpmTransactionCommit0(engine);
  }

 private:
  HANDLE engine;
  DWORD result;
  bool ended = false;
};

// The engine ORs `conditions` on one field and ANDs the fields.
DWORD AddFilter(HANDLE engine, const GUID& layer, UINT8 weight, FWP_ACTION_TYPE action,
                FWPM_FILTER_CONDITION0* conditions, UINT32 count, std::vector<UINT64>& ids) {
  FWPM_FILTER0 filter{};
  filter.displayData.name = g_name;
  filter.layerKey = layer;
  filter.subLayerKey = wfp::kLumvexSubLayer;
  filter.weight.type = FWP_UINT8;
  filter.weight.uint8 = weight;
  filter.numFilterConditions = count;
  filter.filterCondition = count ? conditions : nullptr;
  filter.action.type = action;
  UINT64 id = 0;
  DWORD r = Functions.FwpmFilterAdd0(engine, &filter, nullptr, &id);
  if (r == NO_ERROR) ids.push_back(id);
  return r;
}

DWORD AddFilter(HANDLE engine, const GUID& layer, UINT8 weight, FWP_ACTION_TYPE action,
                FWPM_FILTER_CONDITION0* condition, std::vector<UINT64>& ids) {
  return AddFilter(engine, layer, weight, action, condition, condition ? 1 : 0, ids);
}

// The remote address (or another address field) within the range: as a net
// where the range is one.
class RemoteIn {
 public:
  explicit RemoteIn(const AddressRange& r, const GUID& field = wfp::kConditionIpRemoteAddress)
      : net{r.first, ~(r.last - r.first)} {
    condition.fieldKey = field;
    std::uint32_t size = r.last - r.first;  // one less than the count
    if ((size & (size + 1)) == 0 && (r.first & size) == 0) {
      condition.matchType = FWP_MATCH_EQUAL;
      condition.conditionValue.type = FWP_V4_ADDR_MASK;
      condition.conditionValue.v4AddrMask = &net;
      return;
    }
    range.valueLow.type = range.valueHigh.type = FWP_UINT32;
    range.valueLow.uint32 = r.first;
    range.valueHigh.uint32 = r.last;
    condition.matchType = FWP_MATCH_RANGE;
    condition.conditionValue.type = FWP_RANGE_TYPE;
    condition.conditionValue.rangeValue = &range;
  }
  RemoteIn(const RemoteIn&) = delete;
  RemoteIn& operator=(const RemoteIn&) = delete;
  FWPM_FILTER_CONDITION0 condition{};

 private:
  FWP_V4_ADDR_AND_MASK net;
  FWP_RANGE0 range{};
};

// The same for IPv6: a prefix, or the two ends as 16 bytes each.
class RemoteInV6 {
 public:
  explicit RemoteInV6(const AddressRangeV6& r, const GUID& field = wfp::kConditionIpRemoteAddress) {
    condition.fieldKey = field;
    if (std::optional<unsigned> length = PrefixOf(r)) {
      std::copy(r.first.begin(), r.first.end(), net.addr);
      net.prefixLength = static_cast<UINT8>(*length);
      condition.matchType = FWP_MATCH_EQUAL;
      condition.conditionValue.type = FWP_V6_ADDR_MASK;
      condition.conditionValue.v6AddrMask = &net;
      return;
    }
    std::copy(r.first.begin(), r.first.end(), low.byteArray16);
    std::copy(r.last.begin(), r.last.end(), high.byteArray16);
    range.valueLow.type = range.valueHigh.type = FWP_BYTE_ARRAY16_TYPE;
    range.valueLow.byteArray16 = &low;
    range.valueHigh.byteArray16 = &high;
    condition.matchType = FWP_MATCH_RANGE;
    condition.conditionValue.type = FWP_RANGE_TYPE;
    condition.conditionValue.rangeValue = &range;
  }
  RemoteInV6(const RemoteInV6&) = delete;
  RemoteInV6& operator=(const RemoteInV6&) = delete;
  FWPM_FILTER_CONDITION0 condition{};

 private:
  FWP_V6_ADDR_AND_MASK net{};
  FWP_BYTE_ARRAY16 low{}, high{};
  FWP_RANGE0 range{};
};

// Permits for `ranges` at one layer, RangesPerFilter to a filter: conditions
// on one field are OR'ed, so each filter matches an address of any of its
// ranges (`field` names which address), and the `fixed` conditions, each on
// a field of its own, are ANDed with them.
template <class Remote, class Range>
DWORD AddPackedPermits(HANDLE engine, const GUID& layer, const GUID& field, const std::vector<Range>& ranges,
                       const FWPM_FILTER_CONDITION0* fixed, UINT32 fixedCount, std::vector<UINT64>& ids) {
  const std::size_t per = std::max<std::size_t>(1, wfp::RangesPerFilter);
  std::vector<FWPM_FILTER_CONDITION0> conditions;
  for (std::size_t at = 0; at < ranges.size(); at += per) {
    const std::size_t end = std::min(ranges.size(), at + per);
    std::deque<Remote> remotes;  // the conditions point into them; a deque never moves them
    conditions.assign(fixed, fixed + fixedCount);
    for (std::size_t i = at; i < end; ++i) conditions.push_back(remotes.emplace_back(ranges[i], field).condition);
    DWORD r = AddFilter(engine, layer, kRangeWeight, FWP_ACTION_PERMIT, conditions.data(),
                        static_cast<UINT32>(conditions.size()), ids);
    if (r != NO_ERROR) return r;
  }
  return NO_ERROR;
}

// Traffic with a range passes, the range the remote side of either direction.
template <class Remote, class Range>
DWORD AddRangePermits(HANDLE engine, const GUID* const (&layers)[2], const std::vector<Range>& ranges,
                      std::vector<UINT64>& ids) {
  for (const GUID* layer : layers)
    if (DWORD r = AddPackedPermits<Remote>(engine, *layer, wfp::kConditionIpRemoteAddress, ranges, nullptr, 0, ids);
        r != NO_ERROR)
      return r;
  return NO_ERROR;
}

FWPM_FILTER_CONDITION0 Equal(const GUID& field, FWP_DATA_TYPE type, UINT32 value) {
  FWPM_FILTER_CONDITION0 c{};
  c.fieldKey = field;
  c.matchType = FWP_MATCH_EQUAL;
  c.conditionValue.type = type;
  if (type == FWP_UINT8) c.conditionValue.uint8 = static_cast<UINT8>(value);
  else if (type == FWP_UINT16) c.conditionValue.uint16 = static_cast<UINT16>(value);
  else c.conditionValue.uint32 = value;
  return c;
}

// A port, ICMP type or code from first to last: one value, or a range of them.
class PortIn {
 public:
  PortIn(const GUID& field, UINT16 first, UINT16 last) {
    if (first == last) {
      condition = Equal(field, FWP_UINT16, first);
      return;
    }
    range.valueLow.type = range.valueHigh.type = FWP_UINT16;
    range.valueLow.uint16 = first;
    range.valueHigh.uint16 = last;
    condition.fieldKey = field;
    condition.matchType = FWP_MATCH_RANGE;
    condition.conditionValue.type = FWP_RANGE_TYPE;
    condition.conditionValue.rangeValue = &range;
  }
  PortIn(const PortIn&) = delete;
  PortIn& operator=(const PortIn&) = delete;
  FWPM_FILTER_CONDITION0 condition{};

 private:
  FWP_RANGE0 range{};
};

// One of the link's permits at the transport layers: the protocol, and where
// given the local and remote port (for ICMP the type and the code) and a
// remote IPv6 prefix. Both directions unless inboundOnly.
struct LinkPermit {
  bool v6;
  bool inboundOnly;
  UINT8 protocol;             // 0: any protocol
  int localFirst, localLast;  // -1: any
  int remoteFirst, remoteLast;
  Ipv6Address remote6;  // with remote6Length > 0
  UINT8 remote6Length;
};

constexpr int kAny = -1;
constexpr Ipv6Address kLinkLocal = {0xfe, 0x80};
constexpr Ipv6Address kAllDhcpServers = {0xff, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 2};  // ff02::1:2

// What the link needs while closed, and nothing more (README, "Closed").
// IPv4: the DHCP client's UDP between its port 68 and the server's 67 (any
// address: discoveries and rebinding are broadcasts); IGMP, which never
// leaves the link, so that the provider's multicast keeps its membership;
// ICMP "fragmentation needed" (type 3 code 4) from anywhere, without which
// path-MTU discovery goes dark. IPv6: link-local peers whatever they send;
// the router and neighbour messages (133 to 137) and MLD (130 to 132, 143),
// which switches snoop to keep the solicited-node groups, whatever the
// addresses; the DHCPv6 client's requests to ff02::1:2 (its replies come
// from link-local servers and relays); and the errors 1 to 4 (unreachable,
// packet too big, time exceeded, parameter problem) from anywhere inbound,
// which RFC 4890 says must not be dropped.
constexpr LinkPermit kLinkPermits[] = {
    {false, false, wfp::kProtocolUdp, 68, 68, 67, 67, {}, 0},
    {false, false, wfp::kProtocolIgmp, kAny, kAny, kAny, kAny, {}, 0},
    {false, true, wfp::kProtocolIcmp, 3, 3, 4, 4, {}, 0},
    {true, false, 0, kAny, kAny, kAny, kAny, kLinkLocal, 10},
    {true, false, wfp::kProtocolIcmpV6, 133, 137, kAny, kAny, {}, 0},
    {true, false, wfp::kProtocolIcmpV6, 130, 132, kAny, kAny, {}, 0},
    {true, false, wfp::kProtocolIcmpV6, 143, 143, kAny, kAny, {}, 0},
    {true, false, wfp::kProtocolUdp, 546, 546, 547, 547, kAllDhcpServers, 128},
    {true, true, wfp::kProtocolIcmpV6, 1, 4, kAny, kAny, {}, 0},
};

DWORD AddLinkPermit(HANDLE engine, const LinkPermit& p, std::vector<UINT64>& ids) {
  FWPM_FILTER_CONDITION0 conditions[4];
  UINT32 count = 0;
  if (p.protocol) conditions[count++] = Equal(wfp::kConditionIpProtocol, FWP_UINT8, p.protocol);
  std::optional<PortIn> local, remote;
  if (p.localFirst != kAny) {
    local.emplace(wfp::kConditionIpLocalPort, static_cast<UINT16>(p.localFirst), static_cast<UINT16>(p.localLast));
    conditions[count++] = local->condition;
  }
  if (p.remoteFirst != kAny) {
    remote.emplace(wfp::kConditionIpRemotePort, static_cast<UINT16>(p.remoteFirst), static_cast<UINT16>(p.remoteLast));
    conditions[count++] = remote->condition;
  }
  FWP_V6_ADDR_AND_MASK prefix{};
  if (p.remote6Length) {
    std::copy(p.remote6.begin(), p.remote6.end(), prefix.addr);
    prefix.prefixLength = p.remote6Length;
    FWPM_FILTER_CONDITION0& c = conditions[count++];
    c = FWPM_FILTER_CONDITION0{};
    c.fieldKey = wfp::kConditionIpRemoteAddress;
    c.matchType = FWP_MATCH_EQUAL;
    c.conditionValue.type = FWP_V6_ADDR_MASK;
    c.conditionValue.v6AddrMask = &prefix;
  }
  const GUID* const(&layers)[2] = p.v6 ? kIpv6Layers : kIpv4Layers;
  for (const GUID* layer : layers) {
    if (p.inboundOnly && layer != layers[0]) continue;  // the inbound layer comes first
    if (DWORD r = AddFilter(engine, *layer, kRangeWeight, FWP_ACTION_PERMIT, conditions, count, ids); r != NO_ERROR)
      return r;
  }
  return NO_ERROR;
}

DWORD AddLinkPermits(HANDLE engine, std::vector<UINT64>& ids) {
  for (const LinkPermit& p : kLinkPermits)
    if (DWORD r = AddLinkPermit(engine, p, ids); r != NO_ERROR) return r;
  return NO_ERROR;
}

// Forwarded through the interface with a range: from it when the packet came
// in by the interface, to it when the packet leaves by it. Naming the
// interface keeps the far side apart from the near one, whose address a
// translation may have made the host's own, itself perhaps in a range.
template <class Remote, class Range>
DWORD AddForwardPermits(HANDLE engine, const GUID& layer, DWORD interfaceIndex, const std::vector<Range>& ranges,
                        std::vector<UINT64>& ids) {
  for (bool arriving : {true, false}) {
    FWPM_FILTER_CONDITION0 through =
        Equal(arriving ? wfp::kConditionSourceInterfaceIndex : wfp::kConditionDestinationInterfaceIndex, FWP_UINT32,
              interfaceIndex);
    const GUID& end = arriving ? wfp::kConditionIpSourceAddress : wfp::kConditionIpDestinationAddress;
    if (DWORD r = AddPackedPermits<Remote>(engine, layer, end, ranges, &through, 1, ids); r != NO_ERROR) return r;
  }
  return NO_ERROR;
}

// Everything of the family on the interface drops, the host's own traffic at
// the transport layers and what it forwards in or out by the interface at the
// forwarding layer, but for the forwarded ranges.
DWORD AddDrops(HANDLE engine, IpFamily family, DWORD interfaceIndex, const WfpFilter& f, std::vector<UINT64>& ids) {
  const bool v4 = family == IpFamily::kV4;
  FWPM_FILTER_CONDITION0 onInterface = Equal(wfp::kConditionInterfaceIndex, FWP_UINT32, interfaceIndex);
  for (const GUID* layer : v4 ? kIpv4Layers : kIpv6Layers)
    if (DWORD r = AddFilter(engine, *layer, kDropWeight, FWP_ACTION_BLOCK, &onInterface, ids); r != NO_ERROR) return r;
  const GUID& forward = v4 ? wfp::kLayerIpForwardV4 : wfp::kLayerIpForwardV6;
  for (const GUID* field : {&wfp::kConditionSourceInterfaceIndex, &wfp::kConditionDestinationInterfaceIndex}) {
    FWPM_FILTER_CONDITION0 through = Equal(*field, FWP_UINT32, interfaceIndex);
    if (DWORD r = AddFilter(engine, forward, kDropWeight, FWP_ACTION_BLOCK, &through, ids); r != NO_ERROR) return r;
  }
  if (v4) return AddForwardPermits<RemoteIn>(engine, forward, interfaceIndex, f.ranges, ids);
  return AddForwardPermits<RemoteInV6>(engine, forward, interfaceIndex, f.ranges6, ids);
}

DWORD AddPassAll(HANDLE engine, std::vector<UINT64>& ids) {
  for (const GUID* layer : kAllLayers)
    if (DWORD r = AddFilter(engine, *layer, kPassAllWeight, FWP_ACTION_PERMIT, nullptr, ids); r != NO_ERROR) return r;
  for (const GUID* layer : kForwardLayers)
    if (DWORD r = AddFilter(engine, *layer, kPassAllWeight, FWP_ACTION_PERMIT, nullptr, ids); r != NO_ERROR) return r;
  return NO_ERROR;
}

// The filters that `add` adds, in one transaction; `added` gets their ids
// once they are committed.
template <class Add>
DWORD AddTogether(HANDLE engine, std::vector<UINT64>& added, Add add) {
  Transaction txn(engine);
  if (txn.Began() != NO_ERROR) return txn.Began();
  std::vector<UINT64> ids;
  if (DWORD r = add(ids); r != NO_ERROR) return r;
  if (DWORD r = txn.Commit(); r != NO_ERROR) return r;
  added = std::move(ids);
  return NO_ERROR;
}

// Emptied once they are gone.
DWORD DeleteTogether(HANDLE engine, std::vector<UINT64>& ids) {
  Transaction txn(engine);
  if (txn.Began() != NO_ERROR) return txn.Began();
  for (UINT64 id : ids)
    if (DWORD r = Functions.FwpmFilterDeleteById0(engine, id); r != NO_ERROR) return r;
  if (DWORD r = txn.Commit(); r != NO_ERROR) return r;
  ids.clear();
  return NO_ERROR;
}

std::vector<AddressRange> Joined(const std::vector<PassRangeV4>& nets) {
  std::vector<AddressRange> ranges;
  ranges.reserve(nets.size());
  for (const PassRangeV4& n : nets) ranges.push_back(RangeOfNet(n.addr, n.mask));
  return JoinRanges(std::move(ranges));
}

std::vector<AddressRangeV6> Joined(const std::vector<PassRangeV6>& nets) {
  std::vector<AddressRangeV6> ranges;
  ranges.reserve(nets.size());
  for (const PassRangeV6& n : nets) ranges.push_back(RangeOfPrefix(n.addr, n.prefixLength));
  return JoinRanges(std::move(ranges));
}

void Release() {
  wfp::UnwatchService();
  Functions = wfp::WfpFunctions{};
  g_library.Reset();
}

bool Load() {
  g_library.Reset(CurrentFilterPlatform().libraries.load("fwpuclnt.dll"));
  HMODULE m = g_library.Get();
  wfp::WfpFunctions& f = Functions;
  bool bound = m && wfp::BindEngine(m, f) && LUMVEX_BIND(m, f, FwpmFilterDeleteById0);
  // Optional, both or neither: without them the session is not probed, and
  // a lost one shows only in the next change that fails.
  if (bound && !(LUMVEX_BIND(m, f, FwpmSubLayerGetByKey0) && LUMVEX_BIND(m, f, FwpmFreeMemory0))) {
    f.FwpmSubLayerGetByKey0 = nullptr;
    f.FwpmFreeMemory0 = nullptr;
  }
  if (!bound) Release();
  return bound;
}

DWORD Create(FilterHandle* made) {
  auto filter = std::make_unique<WfpFilter>();
  FWPM_SESSION0 session{};
  session.displayData.name = g_name;
  session.flags = wfp::kSessionFlagDynamic;  // docs/decisions/dynamic-sessions.md
  DWORD r = Functions.FwpmEngineOpen0(nullptr, wfp::kAuthnWinNt, nullptr, &session, filter->engine.Out());
  if (r != NO_ERROR) return r;
  FWPM_SUBLAYER0 subLayer{};
  subLayer.subLayerKey = wfp::kLumvexSubLayer;
  subLayer.displayData.name = g_name;
  subLayer.weight = 0x8000;
  r = Functions.FwpmSubLayerAdd0(filter->engine.Get(), &subLayer, nullptr);
  if (r != NO_ERROR) return r;
  *made = filter.release();
  return NO_ERROR;
}

DWORD Bind(FilterHandle filter, IpFamily family, DWORD interfaceIndex) {
  WfpFilter& f = Of(filter);
  std::lock_guard hold(f.turn);
  std::vector<UINT64>& drops = f.dropIds[static_cast<unsigned>(family)];
  if (!drops.empty()) return ERROR_INVALID_PARAMETER;  // one interface at a time
  HANDLE engine = f.engine.Get();
  f.boundIndex[static_cast<unsigned>(family)] = interfaceIndex;
  return AddTogether(engine, drops, [&](auto& ids) { return AddDrops(engine, family, interfaceIndex, f, ids); });
}

DWORD Unbind(FilterHandle filter, IpFamily family) {
  WfpFilter& f = Of(filter);
  std::lock_guard hold(f.turn);
  std::vector<UINT64>& drops = f.dropIds[static_cast<unsigned>(family)];
  return drops.empty() ? NO_ERROR : DeleteTogether(f.engine.Get(), drops);
}

// The link's permits and the ranges'.
DWORD AddPassRanges(HANDLE engine, const std::vector<AddressRange>& joined, const std::vector<AddressRangeV6>& joined6,
                    std::vector<UINT64>& ids) {
  DWORD added = AddLinkPermits(engine, ids);
  if (added == NO_ERROR) added = AddRangePermits<RemoteIn>(engine, kIpv4Layers, joined, ids);
  if (added == NO_ERROR) added = AddRangePermits<RemoteInV6>(engine, kIpv6Layers, joined6, ids);
  return added;
}

DWORD SetPassRanges(FilterHandle filter, const PassRanges& ranges) {
  WfpFilter& f = Of(filter);
  std::lock_guard hold(f.turn);
  HANDLE engine = f.engine.Get();
  std::vector<AddressRange> joined = Joined(ranges.v4);
  std::vector<AddressRangeV6> joined6 = Joined(ranges.v6);
  DWORD r = AddTogether(engine, f.rangeIds, [&](auto& ids) { return AddPassRanges(engine, joined, joined6, ids); });
  if (r != NO_ERROR) return r;
  f.ranges = std::move(joined);
  f.ranges6 = std::move(joined6);
  return NO_ERROR;
}

// One transaction: the old permits out, the new in, and each bound family's
// drops made again for the forwarded ranges; an abort leaves all as it was.
DWORD ReplacePassRanges(FilterHandle filter, const PassRanges&, const PassRanges& ranges) {
  WfpFilter& f = Of(filter);
  std::lock_guard hold(f.turn);
  HANDLE engine = f.engine.Get();
  Transaction txn(engine);
  if (txn.Began() != NO_ERROR) return txn.Began();
  for (UINT64 id : f.rangeIds)
    if (DWORD r = Functions.FwpmFilterDeleteById0(engine, id); r != NO_ERROR) return r;
  std::vector<AddressRange> joined = Joined(ranges.v4);
  std::vector<AddressRangeV6> joined6 = Joined(ranges.v6);
  std::vector<UINT64> rangeIds;
  if (DWORD r = AddPassRanges(engine, joined, joined6, rangeIds); r != NO_ERROR) return r;
  // The drops read the forwarded ranges from the filter: the new ones, until
  // the commit decides.
  std::swap(f.ranges, joined);
  std::swap(f.ranges6, joined6);
  std::vector<UINT64> dropIds[2];
  DWORD r = NO_ERROR;
  for (IpFamily family : {IpFamily::kV4, IpFamily::kV6}) {
    const unsigned i = static_cast<unsigned>(family);
    if (f.dropIds[i].empty()) continue;
    for (UINT64 id : f.dropIds[i])
      if (r == NO_ERROR) r = Functions.FwpmFilterDeleteById0(engine, id);
    if (r == NO_ERROR) r = AddDrops(engine, family, f.boundIndex[i], f, dropIds[i]);
  }
  if (r == NO_ERROR) r = txn.Commit();
  if (r != NO_ERROR) {
    std::swap(f.ranges, joined);
    std::swap(f.ranges6, joined6);
    return r;
  }
  f.rangeIds = std::move(rangeIds);
  for (unsigned i = 0; i < 2; ++i)
    if (!f.dropIds[i].empty()) f.dropIds[i] = std::move(dropIds[i]);
  return NO_ERROR;
}

DWORD SetPassAll(FilterHandle filter, bool on) {
  WfpFilter& f = Of(filter);
  std::lock_guard hold(f.turn);
  HANDLE engine = f.engine.Get();
  if (on == !f.passAllIds.empty()) return NO_ERROR;
  if (!on) return DeleteTogether(engine, f.passAllIds);
  return AddTogether(engine, f.passAllIds, [&](auto& ids) { return AddPassAll(engine, ids); });
}

// The session's own sublayer, read back: the cheapest call there is on the
// session, and it fails as every other does once the engine lost it.
DWORD Probe(FilterHandle filter) {
  if (!Functions.FwpmSubLayerGetByKey0) return NO_ERROR;
  WfpFilter& f = Of(filter);
  std::lock_guard hold(f.turn);
  FWPM_SUBLAYER0* subLayer = nullptr;
  const DWORD r = Functions.FwpmSubLayerGetByKey0(f.engine.Get(), &wfp::kLumvexSubLayer, &subLayer);
  if (subLayer) Functions.FwpmFreeMemory0(reinterpret_cast<void**>(&subLayer));
  return r;
}

// Closing the dynamic session removes all it added.
void Destroy(FilterHandle filter) { delete &Of(filter); }

}  // namespace

const FilterForm kWfpForm = {
    .load = Load,
    .release = Release,
    .create = Create,
    .bind = Bind,
    .unbind = Unbind,
    .setPassRanges = SetPassRanges,
    .replacePassRanges = ReplacePassRanges,
    .setPassAll = SetPassAll,
    .destroy = Destroy,
    .filtersV6 = true,
    .watchService = wfp::WatchService,
    .unwatchService = wfp::UnwatchService,
    .serviceRuns = wfp::ServiceRuns,
    .lostWithService = wfp::LostWithService,
    .probe = Probe,
};
