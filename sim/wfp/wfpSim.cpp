// The exports of the simulated fwpuclnt.dll. The .def file maps the names the
// program binds to these and forwards every other name to Wine's own
// fwpuclnt, copied as fwpuwine.dll. An engine handle is this process's own
// record of a model engine and its open transaction, whose work the model
// applies whole at commit. The engine's stops and starts are the prefix's
// BFE service's (sim/wfp/bfeService.cpp): a program sees them only through the
// service control manager and through its calls on a lost session failing.
#include "platform/win32.h"
#include "platform/winHandles.h"
#include "sim/model/simState.h"
#include "sim/model/wfpState.h"

#include <fwpmu.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace {

namespace model = sim::wfp;

constexpr GUID kLayers[model::kLayerCount] = {
    {0xc86fd1bf, 0x21cd, 0x497e, {0xa0, 0xbb, 0x17, 0x42, 0x5c, 0x88, 0x5c, 0x58}},   // INBOUND_IPPACKET_V4
    {0x1e5c9fae, 0x8a84, 0x4135, {0xa3, 0x31, 0x95, 0x0b, 0x54, 0x22, 0x9e, 0xcd}},   // OUTBOUND_IPPACKET_V4
    {0xf52032cb, 0x991c, 0x46e7, {0x97, 0x1d, 0x26, 0x01, 0x45, 0x9a, 0x91, 0xca}},   // INBOUND_IPPACKET_V6
    {0xa3b3ab6b, 0x3564, 0x488c, {0x91, 0x17, 0xf3, 0x4e, 0x82, 0x14, 0x27, 0x63}},   // OUTBOUND_IPPACKET_V6
    {0x5926dfc8, 0xe3cf, 0x4426, {0xa2, 0x83, 0xdc, 0x39, 0x3f, 0x5d, 0x0f, 0x9d}},   // INBOUND_TRANSPORT_V4
    {0x09e61aea, 0xd214, 0x46e2, {0x9b, 0x21, 0xb2, 0x6b, 0x0b, 0x2f, 0x28, 0xc8}},   // OUTBOUND_TRANSPORT_V4
    {0x634a869f, 0xfc23, 0x4b90, {0xb0, 0xc1, 0xbf, 0x62, 0x0a, 0x36, 0xae, 0x6f}},   // INBOUND_TRANSPORT_V6
    {0xe1735bde, 0x013f, 0x4655, {0xb3, 0x51, 0xa4, 0x9e, 0x15, 0x76, 0x2d, 0xf0}},   // OUTBOUND_TRANSPORT_V6
    {0xe1cd9fe7, 0xf4b5, 0x4273, {0x96, 0xc0, 0x59, 0x2e, 0x48, 0x7b, 0x86, 0x50}},   // ALE_AUTH_RECV_ACCEPT_V4
    {0xa3b42c97, 0x9f04, 0x4672, {0xb8, 0x7e, 0xce, 0xe9, 0xc4, 0x83, 0x25, 0x7f}},   // ALE_AUTH_RECV_ACCEPT_V6
    {0xa82acc24, 0x4ee1, 0x4ee1, {0xb4, 0x65, 0xfd, 0x1d, 0x25, 0xcb, 0x10, 0xa4}},   // IPFORWARD_V4
    {0x7b964818, 0x19c7, 0x493a, {0xb7, 0x1f, 0x83, 0x2c, 0x36, 0x84, 0xd2, 0x8c}}};  // IPFORWARD_V6
constexpr GUID kRemoteAddress = {0xb235ae9a, 0x1d64, 0x49b8, {0xa4, 0x4c, 0x5f, 0xf3, 0xd9, 0x09, 0x50, 0x45}};
constexpr GUID kLocalAddress = {0xd9ee00de, 0xc1ef, 0x4617, {0xbf, 0xe3, 0xff, 0xd8, 0xf5, 0xa0, 0x89, 0x57}};
constexpr GUID kInterfaceIndex = {0x667fd755, 0xd695, 0x434a, {0x8a, 0xf5, 0xd3, 0x83, 0x5a, 0x12, 0x59, 0xbc}};
// At the transport and the ALE layers, not at the packet layers (ICMP_TYPE
// and ICMP_CODE are the two ports).
constexpr GUID kProtocol = {0x3971ef2b, 0x623e, 0x4f9a, {0x8c, 0xb1, 0x6e, 0x79, 0xb8, 0x06, 0xb9, 0xa7}};
constexpr GUID kLocalPort = {0x0c1ba1af, 0x5765, 0x453f, {0xaf, 0x22, 0xa8, 0xf7, 0x91, 0xac, 0x77, 0x5b}};
constexpr GUID kRemotePort = {0xc35a604d, 0xd22b, 0x4e1a, {0x91, 0xb4, 0x68, 0xf6, 0x74, 0xee, 0x67, 0x4b}};
// Documented at these layers (a LUID), but not modelled here.
constexpr GUID kLocalInterface = {0x4cd62a49, 0x59c3, 0x4969, {0xb7, 0xf3, 0xbd, 0xa5, 0xd3, 0x28, 0x90, 0xa4}};
// Available at the ALE layers only.
constexpr GUID kAppId = {0xd78e1e87, 0x8644, 0x4ea5, {0x94, 0x37, 0xd8, 0x09, 0xec, 0xef, 0xc9, 0x71}};
// At the forwarding layers only: the packet's two ends and the interfaces it
// comes in and goes out by (there is no local or remote end, nor protocol,
// ports or INTERFACE_INDEX).
constexpr GUID kSourceAddress = {0xae96897e, 0x2e94, 0x4bc9, {0xb3, 0x13, 0xb2, 0x7e, 0xe8, 0x0e, 0x57, 0x4d}};
constexpr GUID kDestinationAddress = {0x2d79133b, 0xb390, 0x45c6, {0x86, 0x99, 0xac, 0xac, 0xea, 0xaf, 0xed, 0x33}};
constexpr GUID kSourceInterfaceIndex = {0x2311334d, 0xc92d, 0x45bf, {0x94, 0x96, 0xed, 0xf4, 0x47, 0x82, 0x0e, 0x2d}};
constexpr GUID kDestinationInterfaceIndex = {
    0x35cf6522, 0x4139, 0x45ee, {0xa0, 0xd5, 0x67, 0xb8, 0x09, 0x49, 0xd8, 0x79}};
// Documented at every layer here; modelled at the ALE layers, with
// FWP_MATCH_FLAGS_ALL_SET.
constexpr GUID kFlags = {0x632ce23b, 0x5167, 0x435c, {0x86, 0xd7, 0xe9, 0x03, 0x68, 0x4a, 0xa8, 0x0c}};
constexpr UINT32 kClearActionRight = 0x00000008;  // FWPM_FILTER_FLAG_CLEAR_ACTION_RIGHT
constexpr GUID kNoGuid = {};

struct Engine {
  uint32_t id = 0;
  bool inTransaction = false;
  uint32_t nextLocalId = 0;
  std::vector<model::SubLayer> subLayers;
  std::vector<model::Filter> filters;
  std::vector<model::Span> spans;  // the pending filters' address conditions
  std::vector<uint64_t> deletes;
  uint32_t calls = 0;  // on the engine since the last change went to the model
  // Read once per transaction: every model lookup crosses processes.
  bool modesRead = false;
  model::Modes modes;
  DWORD session = NO_ERROR;  // what the model answers for the session
  std::vector<std::pair<GUID, uint32_t>> knownSubLayers;
  void Discard() {
    inTransaction = false;
    modesRead = false;
    knownSubLayers.clear();
    subLayers.clear();
    filters.clear();
    spans.clear();
    deletes.clear();
    calls = 0;
  }
};

std::mutex g_lock;
std::set<Engine*> g_engines;
std::set<void*> g_handedOut;  // the application ids and sublayers the caller frees

Engine* Find(HANDLE h) {
  auto* e = static_cast<Engine*>(h);
  return g_engines.count(e) ? e : nullptr;
}

const model::Modes& Modes(Engine* e) {
  if (!e->modesRead) {
    e->modes = model::Modes{};
    model::GetModes(&e->modes);
    e->session = model::SessionAnswer(e->id);
    e->modesRead = true;
  }
  return e->modes;
}

// NO_ERROR while the service keeps the session.
DWORD Session(Engine* e) {
  Modes(e);
  return e->session;
}

bool FindSubLayer(Engine* e, const GUID& key, uint32_t* index) {
  for (const auto& [k, i] : e->knownSubLayers) {
    if (IsEqualGUID(k, key)) {
      *index = i;
      return true;
    }
  }
  if (!model::SubLayerExists(key, index)) return false;
  e->knownSubLayers.emplace_back(key, *index);
  return true;
}

// Outside a transaction every call is a transaction of its own.
DWORD ApplyAlone(Engine* e) {
  DWORD r = model::Apply(e->id, model::Change{&e->subLayers, &e->spans, &e->filters, &e->deletes, e->calls});
  e->Discard();
  return r;
}

model::Address FromBytes(const UINT8* bytes) {
  model::Address a;
  std::memcpy(a.data(), bytes, 16);
  return a;
}

// An address condition in the layer's family, as the platform takes it.
DWORD AddressCondition(const FWPM_FILTER_CONDITION0& c, bool v6, model::Address* first, model::Address* last) {
  const FWP_CONDITION_VALUE0& v = c.conditionValue;
  if (v.type == FWP_RANGE_TYPE) {
    if (c.matchType != FWP_MATCH_RANGE) return FWP_E_MATCH_TYPE_MISMATCH;
    if (!v.rangeValue) return FWP_E_NULL_POINTER;
    const FWP_RANGE0& range = *v.rangeValue;
    FWP_DATA_TYPE want = v6 ? FWP_BYTE_ARRAY16_TYPE : FWP_UINT32;
    if (range.valueLow.type != want || range.valueHigh.type != want) return FWP_E_TYPE_MISMATCH;
    if (v6) {
      if (!range.valueLow.byteArray16 || !range.valueHigh.byteArray16) return FWP_E_NULL_POINTER;
      *first = FromBytes(range.valueLow.byteArray16->byteArray16);
      *last = FromBytes(range.valueHigh.byteArray16->byteArray16);
    } else {
      *first = model::FromIpv4(range.valueLow.uint32);
      *last = model::FromIpv4(range.valueHigh.uint32);
    }
    return *first > *last ? FWP_E_INVALID_RANGE : NO_ERROR;
  }
  if (c.matchType != FWP_MATCH_EQUAL) return FWP_E_MATCH_TYPE_MISMATCH;
  if (v6) {
    switch (v.type) {
      case FWP_BYTE_ARRAY16_TYPE:
        if (!v.byteArray16) return FWP_E_NULL_POINTER;
        *first = *last = FromBytes(v.byteArray16->byteArray16);
        return NO_ERROR;
      case FWP_V6_ADDR_MASK: {
        if (!v.v6AddrMask) return FWP_E_NULL_POINTER;
        unsigned length = v.v6AddrMask->prefixLength;
        if (length > 128) return FWP_E_INVALID_NET_MASK;
        *first = *last = FromBytes(v.v6AddrMask->addr);
        for (unsigned bit = length; bit < 128; ++bit) {
          auto mask = static_cast<uint8_t>(0x80u >> (bit % 8));
          (*first)[bit / 8] &= static_cast<uint8_t>(~mask);
          (*last)[bit / 8] |= mask;
        }
        return NO_ERROR;
      }
      default: return FWP_E_TYPE_MISMATCH;
    }
  }
  switch (v.type) {
    case FWP_UINT32: *first = *last = model::FromIpv4(v.uint32); return NO_ERROR;
    case FWP_V4_ADDR_MASK: {
      if (!v.v4AddrMask) return FWP_E_NULL_POINTER;
      uint32_t mask = v.v4AddrMask->mask;
      if ((~mask & (~mask + 1)) != 0) return FWP_E_INVALID_NET_MASK;  // not contiguous
      *first = model::FromIpv4(v.v4AddrMask->addr & mask);
      *last = model::FromIpv4((v.v4AddrMask->addr & mask) | ~mask);
      return NO_ERROR;
    }
    default: return FWP_E_TYPE_MISMATCH;
  }
}

// A port, or an ICMP type or code: FWP_UINT16, one value or a range of them.
DWORD PortCondition(const FWPM_FILTER_CONDITION0& c, uint16_t* first, uint16_t* last) {
  const FWP_CONDITION_VALUE0& v = c.conditionValue;
  if (v.type == FWP_RANGE_TYPE) {
    if (c.matchType != FWP_MATCH_RANGE) return FWP_E_MATCH_TYPE_MISMATCH;
    if (!v.rangeValue) return FWP_E_NULL_POINTER;
    if (v.rangeValue->valueLow.type != FWP_UINT16 || v.rangeValue->valueHigh.type != FWP_UINT16)
      return FWP_E_TYPE_MISMATCH;
    *first = v.rangeValue->valueLow.uint16;
    *last = v.rangeValue->valueHigh.uint16;
    return *first > *last ? FWP_E_INVALID_RANGE : NO_ERROR;
  }
  if (v.type != FWP_UINT16) return FWP_E_TYPE_MISMATCH;
  if (c.matchType != FWP_MATCH_EQUAL) return ERROR_CALL_NOT_IMPLEMENTED;  // other comparisons: not modelled
  *first = *last = v.uint16;
  return NO_ERROR;
}

// The filter's layer and sub-layer.
DWORD PlaceFilter(Engine* e, const FWPM_FILTER0& in, model::Filter* out) {
  const GUID* layer =
      std::find_if(std::begin(kLayers), std::end(kLayers), [&](const GUID& g) { return IsEqualGUID(g, in.layerKey); });
  if (layer == std::end(kLayers)) return FWP_E_LAYER_NOT_FOUND;
  out->layer = static_cast<uint8_t>(layer - kLayers);
  out->hard = (in.flags & kClearActionRight) != 0;
  out->subLayer = model::kUniversalSubLayer;
  if (!IsEqualGUID(in.subLayerKey, kNoGuid)) {
    auto pending = std::find_if(e->subLayers.begin(), e->subLayers.end(),
                                [&](const model::SubLayer& l) { return IsEqualGUID(l.key, in.subLayerKey); });
    uint32_t index = 0;
    if (pending != e->subLayers.end())
      out->subLayer = 0x80000000u | static_cast<uint32_t>(pending - e->subLayers.begin());
    else if (FindSubLayer(e, in.subLayerKey, &index)) out->subLayer = index;
    else return FWP_E_SUBLAYER_NOT_FOUND;
  }
  return NO_ERROR;
}

// The filter's weight and action.
DWORD WeighFilter(const FWPM_FILTER0& in, model::Filter* out) {
  switch (in.weight.type) {
    case FWP_EMPTY: out->weight = 0; break;
    case FWP_UINT8:
      if (in.weight.uint8 > 15) return FWP_E_INVALID_WEIGHT;
      out->weight = in.weight.uint8;
      break;
    case FWP_UINT64:
      if (!in.weight.uint64) return FWP_E_NULL_POINTER;
      out->weight = static_cast<uint8_t>(*in.weight.uint64 >> 60);
      break;
    default: return FWP_E_INVALID_WEIGHT;
  }
  if (in.action.type == FWP_ACTION_BLOCK) out->action = 1;
  else if (in.action.type == FWP_ACTION_PERMIT) out->action = 2;
  else return FWP_E_INVALID_ACTION_TYPE;
  return NO_ERROR;
}

// What a filter's conditions build: its fields, and each address field's
// conditions, OR'ed, kept apart until the filter is whole.
struct Conditions {
  model::Filter* out;
  bool v6, ale;
  bool ports;  // the protocol and the ports are known at the transport and the ALE layers
  std::vector<model::Span> remotes, locals;

  DWORD Address(const FWPM_FILTER_CONDITION0& c, bool remote) {
    model::Span span;
    DWORD r = AddressCondition(c, v6, &span.first, &span.last);
    if (r == NO_ERROR) (remote ? remotes : locals).push_back(span);
    (remote ? out->hasRemote : out->hasLocal) = 1;
    return r;
  }
};

DWORD FlagsCondition(const FWPM_FILTER_CONDITION0& c, Conditions* k) {
  model::Filter* out = k->out;
  if (!k->ale) return ERROR_CALL_NOT_IMPLEMENTED;  // documented there too, but not modelled
  if (c.conditionValue.type != FWP_UINT32) return FWP_E_TYPE_MISMATCH;
  if (c.matchType != FWP_MATCH_FLAGS_ALL_SET || out->hasFlags) return ERROR_CALL_NOT_IMPLEMENTED;
  out->hasFlags = 1;
  out->flagsAllSet = c.conditionValue.uint32;
  return NO_ERROR;
}

// A condition of a forwarding layer.
DWORD ForwardCondition(const FWPM_FILTER_CONDITION0& c, Conditions* k) {
  model::Filter* out = k->out;
  bool sourceIndex = IsEqualGUID(c.fieldKey, kSourceInterfaceIndex);
  if (sourceIndex || IsEqualGUID(c.fieldKey, kDestinationInterfaceIndex)) {
    if (c.conditionValue.type != FWP_UINT32) return FWP_E_TYPE_MISMATCH;
    if (c.matchType != FWP_MATCH_EQUAL) return ERROR_CALL_NOT_IMPLEMENTED;
    uint8_t& has = sourceIndex ? out->hasSourceIndex : out->hasDestinationIndex;
    if (has) return ERROR_CALL_NOT_IMPLEMENTED;
    has = 1;
    (sourceIndex ? out->sourceIndex : out->destinationIndex) = c.conditionValue.uint32;
    return NO_ERROR;
  }
  if (IsEqualGUID(c.fieldKey, kSourceAddress) || IsEqualGUID(c.fieldKey, kDestinationAddress))
    return k->Address(c, IsEqualGUID(c.fieldKey, kSourceAddress));
  if (IsEqualGUID(c.fieldKey, kFlags)) return FlagsCondition(c, k);
  // The local interface is documented there, but not modelled; nothing
  // else of the other layers is there.
  return IsEqualGUID(c.fieldKey, kLocalInterface) ? ERROR_CALL_NOT_IMPLEMENTED : FWP_E_CONDITION_NOT_FOUND;
}

// A condition of a packet, transport or ALE layer.
DWORD EndpointCondition(const FWPM_FILTER_CONDITION0& c, Conditions* k) {
  model::Filter* out = k->out;
  if (IsEqualGUID(c.fieldKey, kFlags)) return FlagsCondition(c, k);
  if (IsEqualGUID(c.fieldKey, kInterfaceIndex)) {
    if (c.conditionValue.type != FWP_UINT32) return FWP_E_TYPE_MISMATCH;
    if (c.matchType != FWP_MATCH_EQUAL) return ERROR_CALL_NOT_IMPLEMENTED;
    if (out->hasIndex) return ERROR_CALL_NOT_IMPLEMENTED;  // a field twice: not modelled
    out->hasIndex = 1;
    out->ifIndex = c.conditionValue.uint32;
    return NO_ERROR;
  }
  if (IsEqualGUID(c.fieldKey, kRemoteAddress) || IsEqualGUID(c.fieldKey, kLocalAddress))
    return k->Address(c, IsEqualGUID(c.fieldKey, kRemoteAddress));
  if (k->ports && IsEqualGUID(c.fieldKey, kProtocol)) {
    if (c.conditionValue.type != FWP_UINT8) return FWP_E_TYPE_MISMATCH;
    if (c.matchType != FWP_MATCH_EQUAL) return ERROR_CALL_NOT_IMPLEMENTED;
    if (out->hasProtocol) return ERROR_CALL_NOT_IMPLEMENTED;
    out->hasProtocol = 1;
    out->protocol = c.conditionValue.uint8;
    return NO_ERROR;
  }
  if (k->ports && (IsEqualGUID(c.fieldKey, kLocalPort) || IsEqualGUID(c.fieldKey, kRemotePort))) {
    bool local = IsEqualGUID(c.fieldKey, kLocalPort);
    uint8_t& has = local ? out->hasLocalPort : out->hasRemotePort;
    if (has) return ERROR_CALL_NOT_IMPLEMENTED;
    DWORD r = local ? PortCondition(c, &out->localPortFirst, &out->localPortLast)
                    : PortCondition(c, &out->remotePortFirst, &out->remotePortLast);
    has = 1;
    return r;
  }
  if (IsEqualGUID(c.fieldKey, kLocalInterface)) return ERROR_CALL_NOT_IMPLEMENTED;
  if (IsEqualGUID(c.fieldKey, kAppId) && k->ale) {
    if (c.conditionValue.type != FWP_BYTE_BLOB_TYPE) return FWP_E_TYPE_MISMATCH;
    if (c.matchType != FWP_MATCH_EQUAL || out->hasAppId) return ERROR_CALL_NOT_IMPLEMENTED;
    const FWP_BYTE_BLOB* id = c.conditionValue.byteBlob;
    if (!id || (id->size && !id->data)) return FWP_E_NULL_POINTER;
    out->hasAppId = 1;
    out->appId = model::AppIdKey(id->data, id->size);
    return NO_ERROR;
  }
  // Unknown, or not available at this layer: the protocol and the ports
  // are not there at the packet layers, the forwarding layers' fields
  // nowhere else.
  return FWP_E_CONDITION_NOT_FOUND;
}

DWORD ToModel(Engine* e, const FWPM_FILTER0& in, model::Filter* out) {
  if (!in.displayData.name) return FWP_E_NULL_DISPLAY_NAME;
  *out = model::Filter{};
  DWORD r = PlaceFilter(e, in, out);
  if (r == NO_ERROR) r = WeighFilter(in, out);
  if (r != NO_ERROR) return r;
  if (in.numFilterConditions && !in.filterCondition) return FWP_E_NULL_POINTER;
  bool ale = model::IsAle(out->layer);
  Conditions k{out, model::IsV6(out->layer), ale, model::IsTransport(out->layer) || ale, {}, {}};
  bool forward = model::IsForward(out->layer);
  for (UINT32 n = 0; n < in.numFilterConditions; ++n) {
    const FWPM_FILTER_CONDITION0& c = in.filterCondition[n];
    r = forward ? ForwardCondition(c, &k) : EndpointCondition(c, &k);
    if (r != NO_ERROR) return r;
  }
  out->dynamic = 1;
  out->id = (static_cast<uint64_t>(e->id) << 32) | ++e->nextLocalId;
  out->remoteAt = static_cast<uint32_t>(e->spans.size());
  out->remoteCount = static_cast<uint32_t>(k.remotes.size());
  e->spans.insert(e->spans.end(), k.remotes.begin(), k.remotes.end());
  out->localAt = static_cast<uint32_t>(e->spans.size());
  out->localCount = static_cast<uint32_t>(k.locals.size());
  e->spans.insert(e->spans.end(), k.locals.begin(), k.locals.end());
  return NO_ERROR;
}

}  // namespace

extern "C" {

// As on Windows XP, where there is no such library: the load fails.
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  model::Modes modes;
  return model::GetModes(&modes) != NO_ERROR || !modes.noWfp;
}

DWORD WINAPI SimFwpmEngineOpen0(const wchar_t* serverName, UINT32 authnService, SEC_WINNT_AUTH_IDENTITY_W*,
                                const FWPM_SESSION0* session, HANDLE* engineHandle) {
  if (!engineHandle) return ERROR_INVALID_PARAMETER;
  if (serverName) return ERROR_CALL_NOT_IMPLEMENTED;  // the model is local only
  if (authnService != 10 /* RPC_C_AUTHN_WINNT */ && authnService != 0xFFFFFFFF /* RPC_C_AUTHN_DEFAULT */)
    return ERROR_INVALID_PARAMETER;
  bool dynamic = session && (session->flags & 0x00000001);  // FWPM_SESSION_FLAG_DYNAMIC
  uint32_t id = 0;
  if (DWORD r = model::OpenEngine(dynamic, &id); r != NO_ERROR) return r;
  auto* e = new Engine;
  e->id = id;
  std::lock_guard hold(g_lock);
  g_engines.insert(e);
  *engineHandle = e;
  return NO_ERROR;
}

DWORD WINAPI SimFwpmEngineClose0(HANDLE engineHandle) {
  Engine* e = nullptr;
  {
    std::lock_guard hold(g_lock);
    e = Find(engineHandle);
    if (!e) return ERROR_INVALID_HANDLE;
    g_engines.erase(e);
  }
  DWORD r = model::CloseEngine(e->id);  // an open transaction is dropped with it
  delete e;
  return r;
}

DWORD WINAPI SimFwpmTransactionBegin0(HANDLE engineHandle, UINT32 flags) {
  std::lock_guard hold(g_lock);
  Engine* e = Find(engineHandle);
  if (!e) return ERROR_INVALID_HANDLE;
  ++e->calls;
  if (flags & ~1u) return FWP_E_INVALID_FLAGS;
  if (e->inTransaction) return FWP_E_TXN_IN_PROGRESS;
  e->modesRead = false;  // what the transaction sees is read now
  if (DWORD r = Session(e); r != NO_ERROR) {
    e->Discard();
    return r;
  }
  e->inTransaction = true;
  return NO_ERROR;
}

DWORD WINAPI SimFwpmTransactionCommit0(HANDLE engineHandle) {
  std::lock_guard hold(g_lock);
  Engine* e = Find(engineHandle);
  if (!e) return ERROR_INVALID_HANDLE;
  ++e->calls;
  if (!e->inTransaction) return FWP_E_NO_TXN_IN_PROGRESS;
  return ApplyAlone(e);
}

DWORD WINAPI SimFwpmTransactionAbort0(HANDLE engineHandle) {
  std::lock_guard hold(g_lock);
  Engine* e = Find(engineHandle);
  if (!e) return ERROR_INVALID_HANDLE;
  ++e->calls;
  if (!e->inTransaction) return FWP_E_NO_TXN_IN_PROGRESS;
  sim::AppendLog("wfp abort engine=" + std::to_string(e->id) + " added=" + std::to_string(e->filters.size()));
  model::CountCalls(e->calls);
  e->Discard();
  return model::SessionAnswer(e->id);  // a lost session's work is gone either way
}

DWORD WINAPI SimFwpmSubLayerAdd0(HANDLE engineHandle, const FWPM_SUBLAYER0* subLayer, PSECURITY_DESCRIPTOR) {
  std::lock_guard hold(g_lock);
  Engine* e = Find(engineHandle);
  if (!e) return ERROR_INVALID_HANDLE;
  ++e->calls;
  if (!subLayer) return FWP_E_NULL_POINTER;
  if (!subLayer->displayData.name) return FWP_E_NULL_DISPLAY_NAME;
  if (DWORD r = Session(e); r != NO_ERROR) return r;
  if (Modes(e).accessDenied) return ERROR_ACCESS_DENIED;
  uint32_t index = 0;
  bool pending = std::any_of(e->subLayers.begin(), e->subLayers.end(),
                             [&](const model::SubLayer& l) { return IsEqualGUID(l.key, subLayer->subLayerKey); });
  if (pending || model::SubLayerExists(subLayer->subLayerKey, &index)) return FWP_E_ALREADY_EXISTS;
  e->subLayers.push_back(model::SubLayer{e->id, 1, subLayer->weight, subLayer->subLayerKey});
  return e->inTransaction ? NO_ERROR : ApplyAlone(e);
}

DWORD WINAPI SimFwpmFilterAdd0(HANDLE engineHandle, const FWPM_FILTER0* filter, PSECURITY_DESCRIPTOR, UINT64* id) {
  std::lock_guard hold(g_lock);
  Engine* e = Find(engineHandle);
  if (!e) return ERROR_INVALID_HANDLE;
  ++e->calls;
  if (!filter) return FWP_E_NULL_POINTER;
  if (DWORD r = Session(e); r != NO_ERROR) return r;
  if (Modes(e).accessDenied) return ERROR_ACCESS_DENIED;
  model::Filter f;
  if (DWORD r = ToModel(e, *filter, &f); r != NO_ERROR) return r;
  e->filters.push_back(f);
  if (id) *id = f.id;
  return e->inTransaction ? NO_ERROR : ApplyAlone(e);
}

DWORD WINAPI SimFwpmFilterDeleteById0(HANDLE engineHandle, UINT64 id) {
  std::lock_guard hold(g_lock);
  Engine* e = Find(engineHandle);
  if (!e) return ERROR_INVALID_HANDLE;
  ++e->calls;
  if (DWORD r = Session(e); r != NO_ERROR) return r;
  auto pending = std::find_if(e->filters.begin(), e->filters.end(), [&](const model::Filter& f) { return f.id == id; });
  if (pending != e->filters.end()) {
    e->filters.erase(pending);
    return NO_ERROR;
  }
  e->deletes.push_back(id);
  return e->inTransaction ? NO_ERROR : ApplyAlone(e);
}

// The engine's copy of one of its sublayers, freed with FwpmFreeMemory0.
DWORD WINAPI SimFwpmSubLayerGetByKey0(HANDLE engineHandle, const GUID* key, FWPM_SUBLAYER0** subLayer) {
  std::lock_guard hold(g_lock);
  Engine* e = Find(engineHandle);
  if (!e) return ERROR_INVALID_HANDLE;
  ++e->calls;
  if (!key || !subLayer) return FWP_E_NULL_POINTER;
  e->modesRead = false;  // the session as it is now
  if (DWORD r = Session(e); r != NO_ERROR) return r;
  uint32_t index = 0;
  if (!model::SubLayerExists(*key, &index)) return FWP_E_SUBLAYER_NOT_FOUND;
  auto* copy = static_cast<FWPM_SUBLAYER0*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(FWPM_SUBLAYER0)));
  if (!copy) return ERROR_NOT_ENOUGH_MEMORY;
  copy->subLayerKey = *key;
  g_handedOut.insert(copy);
  *subLayer = copy;
  return NO_ERROR;
}

DWORD WINAPI SimFwpmGetAppIdFromFileName0(const wchar_t* fileName, FWP_BYTE_BLOB** appId) {
  if (!fileName || !appId) return ERROR_INVALID_PARAMETER;
  if (GetFileAttributesW(fileName) == INVALID_FILE_ATTRIBUTES) return GetLastError();
  const std::vector<uint8_t> id = model::AppIdOf(fileName);
  if (id.empty()) return ERROR_INVALID_PARAMETER;
  // One block, the blob before its bytes, as the caller frees it in one call.
  auto* blob = static_cast<FWP_BYTE_BLOB*>(HeapAlloc(GetProcessHeap(), 0, sizeof(FWP_BYTE_BLOB) + id.size()));
  if (!blob) return ERROR_NOT_ENOUGH_MEMORY;
  blob->size = static_cast<UINT32>(id.size());
  blob->data = reinterpret_cast<UINT8*>(blob + 1);
  std::copy(id.begin(), id.end(), blob->data);
  std::lock_guard hold(g_lock);
  g_handedOut.insert(blob);
  *appId = blob;
  return NO_ERROR;
}

void WINAPI SimFwpmFreeMemory0(void** p) {
  if (!p || !*p) return;
  {
    std::lock_guard hold(g_lock);
    if (g_handedOut.erase(*p)) HeapFree(GetProcessHeap(), 0, *p);
  }
  *p = nullptr;
}

}  // extern "C"
