#include "filter/wfp/wfpForm.h"

#include "filter/filterPlatform.h"
#include "filter/wfp/addressRanges.h"
#include "filter/wfp/wfpApi.h"
#include "filter/wfp/wfpService.h"

#include <memory>
#include <mutex>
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

const GUID* const kIpv4Layers[] = {&wfp::kLayerInboundIpPacketV4, &wfp::kLayerOutboundIpPacketV4};
const GUID* const kAllLayers[] = {&wfp::kLayerInboundIpPacketV4, &wfp::kLayerOutboundIpPacketV4,
                                  &wfp::kLayerInboundIpPacketV6, &wfp::kLayerOutboundIpPacketV6};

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

DWORD AddFilter(HANDLE engine, const GUID& layer, UINT8 weight, FWP_ACTION_TYPE action,
                FWPM_FILTER_CONDITION0* condition, std::vector<UINT64>& ids) {
  FWPM_FILTER0 filter{};
  filter.displayData.name = g_name;
  filter.layerKey = layer;
  filter.subLayerKey = wfp::kLumvexSubLayer;
  filter.weight.type = FWP_UINT8;
  filter.weight.uint8 = weight;
  filter.numFilterConditions = condition ? 1 : 0;
  filter.filterCondition = condition;
  filter.action.type = action;
  UINT64 id = 0;
  DWORD r = Functions.FwpmFilterAdd0(engine, &filter, nullptr, &id);
  if (r == NO_ERROR) ids.push_back(id);
  return r;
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

// Traffic with a range passes, the range the remote side of either direction.
DWORD AddRangePermits(HANDLE engine, const std::vector<AddressRange>& ranges, std::vector<UINT64>& ids) {
  for (const GUID* layer : kIpv4Layers) {
    for (const AddressRange& range : ranges) {
      RemoteIn remote(range);
      DWORD r = AddFilter(engine, *layer, kRangeWeight, FWP_ACTION_PERMIT, &remote.condition, ids);
      if (r != NO_ERROR) return r;
    }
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
    if (DWORD r = AddFilter(engine, *layer, kDropWeight, FWP_ACTION_BLOCK, &onInterface, ids); r != NO_ERROR)
      return r;
  return NO_ERROR;
}

DWORD AddPassAll(HANDLE engine, std::vector<UINT64>& ids) {
  for (const GUID* layer : kAllLayers)
    if (DWORD r = AddFilter(engine, *layer, kPassAllWeight, FWP_ACTION_PERMIT, nullptr, ids); r != NO_ERROR)
      return r;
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

void Release() {
  wfp::UnwatchService();
  Functions = wfp::Api{};
  g_library.Reset();
}

bool Load() {
  g_library.Reset(CurrentFilterPlatform.libraries.load("fwpuclnt.dll"));
  HMODULE m = g_library.Get();
  wfp::Api& f = Functions;
  bool bound = m && FindFunction(m, "FwpmEngineOpen0", f.FwpmEngineOpen0) &&
               FindFunction(m, "FwpmEngineClose0", f.FwpmEngineClose0) &&
               FindFunction(m, "FwpmTransactionBegin0", f.FwpmTransactionBegin0) &&
               FindFunction(m, "FwpmTransactionCommit0", f.FwpmTransactionCommit0) &&
               FindFunction(m, "FwpmTransactionAbort0", f.FwpmTransactionAbort0) &&
               FindFunction(m, "FwpmSubLayerAdd0", f.FwpmSubLayerAdd0) &&
               FindFunction(m, "FwpmFilterAdd0", f.FwpmFilterAdd0) &&
               FindFunction(m, "FwpmFilterDeleteById0", f.FwpmFilterDeleteById0);
  if (bound) {
    // Optional: without them a stopped engine shows only in failed calls.
    FindFunction(m, "FwpmBfeStateGet0", f.FwpmBfeStateGet0);
    FindFunction(m, "FwpmBfeStateSubscribeChanges0", f.FwpmBfeStateSubscribeChanges0);
    FindFunction(m, "FwpmBfeStateUnsubscribeChanges0", f.FwpmBfeStateUnsubscribeChanges0);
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
  return AddTogether(engine, kept, [&](auto& ids) { return AddRangePermits(engine, Joined(ranges.v4), ids); });
}

DWORD SetPassAll(FilterHandle filter, bool on) {
  WfpFilter& f = Of(filter);
  std::lock_guard hold(f.turn);
  HANDLE engine = f.engine.Get();
  if (on == !f.passAllIds.empty()) return NO_ERROR;
  if (!on) return DeleteTogether(engine, f.passAllIds);
  return AddTogether(engine, f.passAllIds, [&](auto& ids) { return AddPassAll(engine, ids); });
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
};
