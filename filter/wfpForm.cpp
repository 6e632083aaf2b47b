/*
 * Translates legacy packet-filter calls into WFP filters. UseWfpForm binds the library's functions
 * and points the table at the Wfp functions below, which share one handle: a WfpInterface that
 * owns the engine session and remembers the ids of the filters it added. Descriptors pass through
 * ToKey, which checks and joins them, then through AddPermit and AddFilter inside a Transaction.
 * The remembered ids and the bound flag change only after a commit succeeds, so they match what
 * the engine holds. An interface is created before any other call on it and deleted before
 * ReleaseWfpForm.
 */
#include "filter/wfpForm.h"

#include "filter/addressRanges.h"
#include "filter/systemLibrary.h"
#include "filter/wfpApi.h"
#include "platform/winHandles.h"

#include <cstring>
#include <vector>

// Empty until UseWfpForm fills it. Every Fwpm call below goes through this table, so none may be
// made before that or after ReleaseWfpForm.
wfp::Api wfp::Functions{};

namespace {

using wfp::Functions;

// Keeps the DLL loaded for as long as Functions points into it.
UniqueModule g_library;

// Within the sublayer the matching filter of highest weight decides.
constexpr UINT8 kDropWeight = 1;
// Above kDropWeight, so a packet on the bound interface that matches both the drop-all (1) and a
// range permit (8) passes, and one that matches only the drop-all is blocked.
constexpr UINT8 kRangeWeight = 8;
// 15 is the highest value an FWP_UINT8 weight may have.
constexpr UINT8 kPassAllWeight = 15;
// Not const, because the display data takes a plain wchar_t pointer.
wchar_t g_name[] = L"Lumvex";

enum Direction { kInbound, kOutbound };

// One remote range in one direction, both ends included. The defaulted comparison is what lets a
// removal find its addition.
struct Side {
  Direction direction;
  AddressRange range;
  bool operator==(const Side&) const = default;
};

// The filters that one addition made, removed together by an equal removal.
struct FilterGroup {
  std::vector<Side> key;
  std::vector<UINT64> ids;
};

// What an INTERFACE_HANDLE points to. Deleting it closes the session through the engine member, so
// the ids need no clean-up of their own.
struct WfpInterface {
  wfp::UniqueEngine engine;
  bool bound = false;
  // Filled exactly while bound is true: one id for each of the four layers.
  std::vector<UINT64> dropIds;
  std::vector<FilterGroup> groups;
};

WfpInterface* AsInterface(INTERFACE_HANDLE h) { return static_cast<WfpInterface*>(h); }

// Aborts unless committed: a failed bulk addition leaves nothing behind.
class Transaction {
 public:
  explicit Transaction(HANDLE handle) : engine(handle), result(Functions.FwpmTransactionBegin0(handle, 0)) {}
  ~Transaction() {
    // Only a transaction that began and was not committed is aborted; this is what makes the early
    // returns in the callers undo the filters already added or deleted.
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

// Without a condition the filter matches everything at its layer. The id is what DeleteFilters
// later needs to remove it.
DWORD AddFilter(HANDLE engine, const GUID& layer, UINT8 weight, FWP_ACTION_TYPE action,
                FWPM_FILTER_CONDITION0* condition, UINT64* id) {
  FWPM_FILTER0 filter{};
  filter.displayData.name = g_name;
  filter.layerKey = layer;
  filter.subLayerKey = wfp::kLumvexSubLayer;
  filter.weight.type = FWP_UINT8;
  filter.weight.uint8 = weight;
  filter.numFilterConditions = condition ? 1 : 0;
  filter.filterCondition = condition;
  filter.action.type = action;
  return Functions.FwpmFilterAdd0(engine, &filter, nullptr, id);
}

bool IsNet(const AddressRange& r) {
  std::uint32_t size = r.last - r.first;  // one less than the count
  return (size & (size + 1)) == 0 && (r.first & size) == 0;
}

// A permit for traffic with the range (the remote side of either direction);
// the whole address space is the pass-all, which covers IPv6 too.
DWORD AddPermit(HANDLE engine, const Side& side, std::vector<UINT64>& ids) {
  bool in = side.direction == kInbound;
  const GUID& v4 = in ? wfp::kLayerInboundIpPacketV4 : wfp::kLayerOutboundIpPacketV4;
  UINT64 id = 0;
  if (side.range.first == 0 && side.range.last == 0xFFFFFFFFu) {
    const GUID& v6 = in ? wfp::kLayerInboundIpPacketV6 : wfp::kLayerOutboundIpPacketV6;
    for (const GUID* layer : {&v4, &v6}) {
      if (DWORD r = AddFilter(engine, *layer, kPassAllWeight, FWP_ACTION_PERMIT, nullptr, &id); r != NO_ERROR)
        return r;
      ids.push_back(id);
    }
    return NO_ERROR;
  }
  FWPM_FILTER_CONDITION0 condition{};
  condition.fieldKey = wfp::kConditionIpRemoteAddress;
  FWP_V4_ADDR_AND_MASK net{side.range.first, ~(side.range.last - side.range.first)};
  FWP_RANGE0 range{};
  if (IsNet(side.range)) {
    condition.matchType = FWP_MATCH_EQUAL;
    condition.conditionValue.type = FWP_V4_ADDR_MASK;
    condition.conditionValue.v4AddrMask = &net;
  } else {
    range.valueLow.type = range.valueHigh.type = FWP_UINT32;
    range.valueLow.uint32 = side.range.first;
    range.valueHigh.uint32 = side.range.last;
    condition.matchType = FWP_MATCH_RANGE;
    condition.conditionValue.type = FWP_RANGE_TYPE;
    condition.conditionValue.rangeValue = &range;
  }
  if (DWORD r = AddFilter(engine, v4, kRangeWeight, FWP_ACTION_PERMIT, &condition, &id); r != NO_ERROR) return r;
  ids.push_back(id);
  return NO_ERROR;
}

// Copied bytewise, since a BYTE pointer promises no alignment for a 32-bit read.
std::uint32_t Read4(const BYTE* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// A legacy descriptor as the form understands it: one side names the
// remote range, the other matches anything, no protocol or port.
bool ToRange(const PF_FILTER_DESCRIPTOR& d, Direction direction, AddressRange* range) {
  if (d.pfatType != PF_IPV4 || d.dwProtocol != 0 || d.dwFilterFlags != 0 || d.fLateBound != 0 || d.wSrcPort ||
      d.wDstPort || d.wSrcPortHighRange || d.wDstPortHighRange)
    return false;
  // Read4 follows these pointers, so a null one is refused first.
  if (!d.SrcAddr || !d.SrcMask || !d.DstAddr || !d.DstMask) return false;
  bool in = direction == kInbound;
  // The remote side is the source of an inbound packet and the destination of an outbound one. The
  // other side must have a zero mask, that is, match any address; a descriptor that names a local
  // address is refused.
  const BYTE* otherMask = in ? d.DstMask : d.SrcMask;
  if (Read4(otherMask) != 0) return false;
  *range = RangeOfNet(Read4(in ? d.SrcAddr : d.DstAddr), Read4(in ? d.SrcMask : d.DstMask));
  return true;
}

// The sides of an addition or removal, each direction's ranges joined.
bool ToKey(DWORD inCount, const PF_FILTER_DESCRIPTOR* in, DWORD outCount, const PF_FILTER_DESCRIPTOR* out,
           std::vector<Side>* key) {
  // A null array is accepted if its count is zero, but a call with no descriptors at all is
  // refused.
  if ((inCount && !in) || (outCount && !out) || inCount + outCount == 0) return false;
  for (Direction direction : {kInbound, kOutbound}) {
    DWORD count = direction == kInbound ? inCount : outCount;
    const PF_FILTER_DESCRIPTOR* d = direction == kInbound ? in : out;
    std::vector<AddressRange> ranges(count);
    // One bad descriptor refuses the whole call. The key may by then hold the inbound sides, so
    // callers must discard it on false.
    for (DWORD i = 0; i < count; ++i)
      if (!ToRange(d[i], direction, &ranges[i])) return false;
    // Inbound sides always come before outbound ones, so that equal calls give equal keys; the
    // comparison in WfpRemoveFiltersFromInterface depends on order.
    for (const AddressRange& r : JoinRanges(std::move(ranges))) key->push_back(Side{direction, r});
  }
  return true;
}

// All or nothing: if one deletion fails, the transaction aborts and the filters stay, so the
// caller must keep its ids.
DWORD DeleteFilters(HANDLE engine, const std::vector<UINT64>& ids) {
  Transaction txn(engine);
  if (txn.Began() != NO_ERROR) return txn.Began();
  for (UINT64 id : ids)
    if (DWORD r = Functions.FwpmFilterDeleteById0(engine, id); r != NO_ERROR) return r;
  return txn.Commit();
}

DWORD WINAPI WfpCreateInterface(DWORD, PFFORWARD_ACTION inAction, PFFORWARD_ACTION outAction, BOOL, BOOL,
                                INTERFACE_HANDLE* created) {
  // The only interface the system makes drops what no filter passes.
  if (!created || inAction != PF_ACTION_DROP || outAction != PF_ACTION_DROP) return ERROR_INVALID_PARAMETER;
  FWPM_SESSION0 session{};
  session.displayData.name = g_name;
  session.flags = wfp::kSessionFlagDynamic;
  // Owns the session from here, so a failure to add the sublayer closes it again; the caller's
  // handle is written only on full success.
  wfp::UniqueEngine engine;
  if (DWORD r = Functions.FwpmEngineOpen0(nullptr, wfp::kAuthnWinNt, nullptr, &session, engine.Out()); r != NO_ERROR)
    return r;
  FWPM_SUBLAYER0 subLayer{};
  subLayer.subLayerKey = wfp::kLumvexSubLayer;
  subLayer.displayData.name = g_name;
  subLayer.weight = 0x8000;
  if (DWORD r = Functions.FwpmSubLayerAdd0(engine.Get(), &subLayer, nullptr); r != NO_ERROR) return r;
  auto* made = new WfpInterface;
  made->engine = std::move(engine);
  *created = made;
  return NO_ERROR;
}

DWORD WINAPI WfpDeleteInterface(INTERFACE_HANDLE h) {
  if (!h) return ERROR_INVALID_HANDLE;
  delete AsInterface(h);  // closing the dynamic session removes all it added
  return NO_ERROR;
}

// Drop-all for the interface, IPv4 and IPv6, in and out, below every permit.
DWORD WINAPI WfpBindInterfaceToIndex(INTERFACE_HANDLE h, DWORD index, PFADDRESSTYPE linkType, PBYTE) {
  WfpInterface* i = AsInterface(h);
  if (!i) return ERROR_INVALID_HANDLE;
  // A second binding is refused until the interface is unbound, since dropIds has room for one
  // binding's filters only. The link type must be PF_IPV4 although the IPv6 layers are blocked
  // too.
  if (i->bound || linkType != PF_IPV4) return ERROR_INVALID_PARAMETER;
  HANDLE engine = i->engine.Get();
  Transaction txn(engine);
  if (txn.Began() != NO_ERROR) return txn.Began();
  FWPM_FILTER_CONDITION0 onInterface{};
  onInterface.fieldKey = wfp::kConditionInterfaceIndex;
  onInterface.matchType = FWP_MATCH_EQUAL;
  onInterface.conditionValue.type = FWP_UINT32;
  onInterface.conditionValue.uint32 = index;
  std::vector<UINT64> ids;
  for (const GUID* layer : {&wfp::kLayerInboundIpPacketV4, &wfp::kLayerOutboundIpPacketV4,
                            &wfp::kLayerInboundIpPacketV6, &wfp::kLayerOutboundIpPacketV6}) {
    UINT64 id = 0;
    if (DWORD r = AddFilter(engine, *layer, kDropWeight, FWP_ACTION_BLOCK, &onInterface, &id); r != NO_ERROR)
      return r;
    ids.push_back(id);
  }
  if (DWORD r = txn.Commit(); r != NO_ERROR) return r;
  // Only now, after the commit, do the ids name filters that exist.
  i->dropIds = std::move(ids);
  i->bound = true;
  return NO_ERROR;
}

DWORD WINAPI WfpBindInterfaceToIPAddress(INTERFACE_HANDLE, PFADDRESSTYPE, PBYTE) { return ERROR_NOT_SUPPORTED; }

DWORD WINAPI WfpUnBindInterface(INTERFACE_HANDLE h) {
  WfpInterface* i = AsInterface(h);
  if (!i) return ERROR_INVALID_HANDLE;
  // Unbinding an unbound interface succeeds without touching the engine. If the deletion below
  // fails, the interface stays bound and the call can be repeated; the permits are not affected
  // either way.
  if (!i->bound) return NO_ERROR;
  if (DWORD r = DeleteFilters(i->engine.Get(), i->dropIds); r != NO_ERROR) return r;
  i->dropIds.clear();
  i->bound = false;
  return NO_ERROR;
}

DWORD WINAPI WfpAddFiltersToInterface(INTERFACE_HANDLE h, DWORD inCount, PPF_FILTER_DESCRIPTOR in, DWORD outCount,
                                      PPF_FILTER_DESCRIPTOR out, PFILTER_HANDLE handles) {
  WfpInterface* i = AsInterface(h);
  if (!i) return ERROR_INVALID_HANDLE;
  FilterGroup group;
  // Filter handles are not supported: a caller that asks for them is refused, and removal goes by
  // equal descriptors instead.
  if (handles || !ToKey(inCount, in, outCount, out, &group.key)) return ERROR_INVALID_PARAMETER;
  HANDLE engine = i->engine.Get();
  Transaction txn(engine);
  if (txn.Began() != NO_ERROR) return txn.Began();
  for (const Side& side : group.key)
    if (DWORD r = AddPermit(engine, side, group.ids); r != NO_ERROR) return r;
  if (DWORD r = txn.Commit(); r != NO_ERROR) return r;
  i->groups.push_back(std::move(group));
  return NO_ERROR;
}

DWORD WINAPI WfpRemoveFiltersFromInterface(INTERFACE_HANDLE h, DWORD inCount, PPF_FILTER_DESCRIPTOR in,
                                           DWORD outCount, PPF_FILTER_DESCRIPTOR out) {
  WfpInterface* i = AsInterface(h);
  if (!i) return ERROR_INVALID_HANDLE;
  std::vector<Side> key;
  if (!ToKey(inCount, in, outCount, out, &key)) return ERROR_INVALID_PARAMETER;
  // Only a whole addition can be removed: a key that covers part of one, or spans two, gives
  // ERROR_NOT_FOUND. If the same addition was made twice, each removal takes one group, the oldest
  // first.
  for (auto g = i->groups.begin(); g != i->groups.end(); ++g) {
    if (g->key != key) continue;
    if (DWORD r = DeleteFilters(i->engine.Get(), g->ids); r != NO_ERROR) return r;
    // Erasing invalidates the iterator, so the loop must end here.
    i->groups.erase(g);
    return NO_ERROR;
  }
  return ERROR_NOT_FOUND;
}

template <class Fn>
bool Bind(Fn& slot, const char* name) {
  slot = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(g_library.Get(), name)));
  return slot != nullptr;
}

}  // namespace

bool UseWfpForm(IpHelperTable& table) {
  // Must come first, as Bind looks names up in g_library.
  g_library.Reset(LoadSystemLibrary("fwpuclnt.dll"));
  if (!g_library) return false;
  wfp::Api& f = Functions;
  if (!(Bind(f.FwpmEngineOpen0, "FwpmEngineOpen0") && Bind(f.FwpmEngineClose0, "FwpmEngineClose0") &&
        Bind(f.FwpmTransactionBegin0, "FwpmTransactionBegin0") &&
        Bind(f.FwpmTransactionCommit0, "FwpmTransactionCommit0") &&
        Bind(f.FwpmTransactionAbort0, "FwpmTransactionAbort0") && Bind(f.FwpmSubLayerAdd0, "FwpmSubLayerAdd0") &&
        Bind(f.FwpmFilterAdd0, "FwpmFilterAdd0") && Bind(f.FwpmFilterDeleteById0, "FwpmFilterDeleteById0"))) {
    // Clears the slots already bound as well, so none is left pointing into the freed library.
    ReleaseWfpForm();
    return false;
  }
  // The table is written only once every function is bound.
  table.PfCreateInterface = WfpCreateInterface;
  table.PfBindInterfaceToIndex = WfpBindInterfaceToIndex;
  table.PfBindInterfaceToIPAddress = WfpBindInterfaceToIPAddress;
  table.PfUnBindInterface = WfpUnBindInterface;
  table.PfAddFiltersToInterface = WfpAddFiltersToInterface;
  table.PfRemoveFiltersFromInterface = WfpRemoveFiltersFromInterface;
  table.PfDeleteInterface = WfpDeleteInterface;
  table.filterBatch = 0;  // all ranges in one call: joined, one transaction
  return true;
}

void ReleaseWfpForm() {
  // The pointers go before the library they point into. The table passed to UseWfpForm keeps its
  // entries, which must not be called until UseWfpForm succeeds again.
  Functions = wfp::Api{};
  g_library.Reset();
}
