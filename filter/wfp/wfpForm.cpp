#include "filter/wfp/wfpForm.h"

#include "filter/filterPlatform.h"
#include "filter/wfp/addressRanges.h"
#include "filter/wfp/wfpApi.h"
#include "filter/wfp/wfpService.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

wfp::Api wfp::Functions{};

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
// the link's own traffic is told by.
const GUID* const kIpv4Layers[] = {&wfp::kLayerInboundTransportV4, &wfp::kLayerOutboundTransportV4};
const GUID* const kIpv6Layers[] = {&wfp::kLayerInboundTransportV6, &wfp::kLayerOutboundTransportV6};
const GUID* const kAllLayers[] = {&wfp::kLayerInboundTransportV4, &wfp::kLayerOutboundTransportV4,
                                  &wfp::kLayerInboundTransportV6, &wfp::kLayerOutboundTransportV6};

struct WfpFilter {
  wfp::UniqueEngine engine;
  // A session has one transaction at a time, and the route monitor binds
  // while the user-interface thread opens and closes: they take turns.
  std::mutex turn;
  std::vector<UINT64> dropIds;     // while bound
  std::vector<UINT64> passAllIds;  // while pass-all is on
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

// All of `conditions` must hold (each names a field of its own).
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

// The remote address within the range: as a net where the range is one.
class RemoteIn {
 public:
  explicit RemoteIn(const AddressRange& r) : net{r.first, ~(r.last - r.first)} {
    condition.fieldKey = wfp::kConditionIpRemoteAddress;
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
  explicit RemoteInV6(const AddressRangeV6& r) {
    condition.fieldKey = wfp::kConditionIpRemoteAddress;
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

// Traffic with a range passes, the range the remote side of either direction.
template <class Remote, class Range>
DWORD AddRangePermits(HANDLE engine, const GUID* const (&layers)[2], const std::vector<Range>& ranges,
                      std::vector<UINT64>& ids) {
  for (const GUID* layer : layers) {
    for (const Range& range : ranges) {
      Remote remote(range);
      DWORD r = AddFilter(engine, *layer, kRangeWeight, FWP_ACTION_PERMIT, &remote.condition, ids);
      if (r != NO_ERROR) return r;
    }
  }
  return NO_ERROR;
}

FWPM_FILTER_CONDITION0 Equal(const GUID& field, FWP_DATA_TYPE type, UINT32 value) {
  FWPM_FILTER_CONDITION0 c{};
  c.fieldKey = field;
  c.matchType = FWP_MATCH_EQUAL;
  c.conditionValue.type = type;
  if (type == FWP_UINT8) c.conditionValue.uint8 = static_cast<UINT8>(value);
  else c.conditionValue.uint16 = static_cast<UINT16>(value);
  return c;
}

// What the link needs while closed, and nothing more: the DHCP client's
// UDP between its port 68 and the server's 67 (any address: discoveries and
// rebinding are broadcasts), IPv6 with link-local peers, and ICMPv6's router
// and neighbour messages (types 133 to 137), whatever their addresses.
DWORD AddLinkPermits(HANDLE engine, std::vector<UINT64>& ids) {
  FWPM_FILTER_CONDITION0 dhcp[] = {Equal(wfp::kConditionIpProtocol, FWP_UINT8, wfp::kProtocolUdp),
                                   Equal(wfp::kConditionIpLocalPort, FWP_UINT16, 68),
                                   Equal(wfp::kConditionIpRemotePort, FWP_UINT16, 67)};
  for (const GUID* layer : kIpv4Layers)
    if (DWORD r = AddFilter(engine, *layer, kRangeWeight, FWP_ACTION_PERMIT, dhcp, 3, ids); r != NO_ERROR) return r;

  FWP_V6_ADDR_AND_MASK linkLocal{{0xfe, 0x80}, 10};
  FWPM_FILTER_CONDITION0 fromLink{};
  fromLink.fieldKey = wfp::kConditionIpRemoteAddress;
  fromLink.matchType = FWP_MATCH_EQUAL;
  fromLink.conditionValue.type = FWP_V6_ADDR_MASK;
  fromLink.conditionValue.v6AddrMask = &linkLocal;
  FWP_RANGE0 types{};
  types.valueLow.type = types.valueHigh.type = FWP_UINT16;
  types.valueLow.uint16 = 133;   // router solicitation
  types.valueHigh.uint16 = 137;  // redirect
  FWPM_FILTER_CONDITION0 neighbour[] = {Equal(wfp::kConditionIpProtocol, FWP_UINT8, wfp::kProtocolIcmpV6), {}};
  neighbour[1].fieldKey = wfp::kConditionIcmpType;
  neighbour[1].matchType = FWP_MATCH_RANGE;
  neighbour[1].conditionValue.type = FWP_RANGE_TYPE;
  neighbour[1].conditionValue.rangeValue = &types;
  for (const GUID* layer : kIpv6Layers) {
    if (DWORD r = AddFilter(engine, *layer, kRangeWeight, FWP_ACTION_PERMIT, &fromLink, ids); r != NO_ERROR) return r;
    if (DWORD r = AddFilter(engine, *layer, kRangeWeight, FWP_ACTION_PERMIT, neighbour, 2, ids); r != NO_ERROR)
      return r;
  }
  return NO_ERROR;
}

DWORD AddDrops(HANDLE engine, DWORD interfaceIndex, std::vector<UINT64>& ids) {
  FWPM_FILTER_CONDITION0 onInterface{};
  onInterface.fieldKey = wfp::kConditionInterfaceIndex;
  onInterface.matchType = FWP_MATCH_EQUAL;
  onInterface.conditionValue.type = FWP_UINT32;
  onInterface.conditionValue.uint32 = interfaceIndex;
  for (const GUID* layer : kAllLayers)
    if (DWORD r = AddFilter(engine, *layer, kDropWeight, FWP_ACTION_BLOCK, &onInterface, ids); r != NO_ERROR) return r;
  return NO_ERROR;
}

DWORD AddPassAll(HANDLE engine, std::vector<UINT64>& ids) {
  for (const GUID* layer : kAllLayers)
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
  Functions = wfp::Api{};
  g_library.Reset();
}

bool Load() {
  g_library.Reset(CurrentFilterPlatform.libraries.load("fwpuclnt.dll"));
  HMODULE m = g_library.Get();
  wfp::Api& f = Functions;
  bool bound = m && wfp::BindEngine(m, f) && FindFunction(m, "FwpmFilterDeleteById0", f.FwpmFilterDeleteById0);
  // Optional, both or neither: without them the session is not probed, and
  // a lost one shows only in the next change that fails.
  if (bound && !(FindFunction(m, "FwpmSubLayerGetByKey0", f.FwpmSubLayerGetByKey0) &&
                 FindFunction(m, "FwpmFreeMemory0", f.FwpmFreeMemory0))) {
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
  session.flags = wfp::kSessionFlagDynamic;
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

DWORD Bind(FilterHandle filter, DWORD interfaceIndex) {
  WfpFilter& f = Of(filter);
  std::lock_guard hold(f.turn);
  if (!f.dropIds.empty()) return ERROR_INVALID_PARAMETER;  // one interface at a time
  HANDLE engine = f.engine.Get();
  return AddTogether(engine, f.dropIds, [&](auto& ids) { return AddDrops(engine, interfaceIndex, ids); });
}

DWORD Unbind(FilterHandle filter) {
  WfpFilter& f = Of(filter);
  std::lock_guard hold(f.turn);
  return f.dropIds.empty() ? NO_ERROR : DeleteTogether(f.engine.Get(), f.dropIds);
}

DWORD SetPassRanges(FilterHandle filter, const PassRanges& ranges) {
  WfpFilter& f = Of(filter);
  std::lock_guard hold(f.turn);
  HANDLE engine = f.engine.Get();
  std::vector<UINT64> kept;  // they stay until the session closes
  return AddTogether(engine, kept, [&](auto& ids) {
    DWORD r = AddLinkPermits(engine, ids);
    if (r == NO_ERROR) r = AddRangePermits<RemoteIn>(engine, kIpv4Layers, Joined(ranges.v4), ids);
    if (r == NO_ERROR) r = AddRangePermits<RemoteInV6>(engine, kIpv6Layers, Joined(ranges.v6), ids);
    return r;
  });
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
    .setPassAll = SetPassAll,
    .destroy = Destroy,
    .watchService = wfp::WatchService,
    .unwatchService = wfp::UnwatchService,
    .serviceRuns = wfp::ServiceRuns,
    .lostWithService = wfp::LostWithService,
    .probe = Probe,
};
