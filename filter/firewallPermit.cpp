#include "filter/firewallPermit.h"

#include "filter/filterPlatform.h"
#include "filter/wfp/wfpApi.h"
#include "platform/uniqueHandle.h"

#include <chrono>
#include <cstdint>

namespace {

// The platform's documented keys.
constexpr GUID kLayerRecvAcceptV4 = {0xe1cd9fe7, 0xf4b5, 0x4273, {0x96, 0xc0, 0x59, 0x2e, 0x48, 0x7b, 0x86, 0x50}};
constexpr GUID kLayerRecvAcceptV6 = {0xa3b42c97, 0x9f04, 0x4672, {0xb8, 0x7e, 0xce, 0xe9, 0xc4, 0x83, 0x25, 0x7f}};
constexpr GUID kConditionAppId = {0xd78e1e87, 0x8644, 0x4ea5, {0x94, 0x37, 0xd8, 0x09, 0xec, 0xef, 0xc9, 0x71}};
constexpr UINT32 kFilterClearActionRight = 0x00000008;  // FWPM_FILTER_FLAG_CLEAR_ACTION_RIGHT
// Sublayers are evaluated from the highest weight down: ours comes first.
constexpr UINT16 kTopWeight = 0xFFFF;

// The sublayer of the permits, apart from the filter's own.
constexpr GUID kReceiveSubLayer = {0xfdb02a66, 0xb419, 0x4a8d, {0xb4, 0xe0, 0xfb, 0xa5, 0x51, 0xa3, 0xc4, 0x0b}};
constexpr DWORD kAlreadyExists = 0x80320009;  // FWP_E_ALREADY_EXISTS
// Not const, since displayData.name takes a plain wchar_t pointer.
wchar_t g_name[] = L"Lumvex receive-all";

// Its own table and library: the permit stands while the program runs,
// whichever form filters.
wfp::WfpFunctions g_api{};
// Declared before g_session, so at exit the session closes while the library is still loaded.
LoadedLibrary g_library;

struct CloseEngine {
  using Handle = HANDLE;
  static Handle None() { return nullptr; }
  static void Close(Handle h) { g_api.FwpmEngineClose0(h); }
};
UniqueHandle<CloseEngine> g_session;  // while the permits stand

// The platform's allocation, given back through it.
struct FreeWfpMemory {
  using Handle = FWP_BYTE_BLOB*;
  static Handle None() { return nullptr; }
  static void Close(Handle blob) {
    void* p = blob;
    g_api.FwpmFreeMemory0(&p);
  }
};
using AppId = UniqueHandle<FreeWfpMemory>;

void Release() {
  g_session.Reset();
  g_api = wfp::WfpFunctions{};
  g_library.Reset();
}

bool Load() {
  g_library.Reset(CurrentFilterPlatform().libraries.load("fwpuclnt.dll"));
  HMODULE m = g_library.Get();
  wfp::WfpFunctions& f = g_api;
  bool bound =
      m && wfp::BindEngine(m, f) && LUMVEX_BIND(m, f, FwpmGetAppIdFromFileName0) && LUMVEX_BIND(m, f, FwpmFreeMemory0);
  if (!bound) Release();
  return bound;
}

// The program's raw sockets alone, the receive-all ones: its other sockets
// stay under whatever the user's rules say of the program.
DWORD AddPermit(HANDLE engine, const GUID& layer, const GUID& subLayerKey, FWP_BYTE_BLOB* appId) {
  FWPM_FILTER_CONDITION0 ours[2]{};
  ours[0].fieldKey = kConditionAppId;
  ours[0].matchType = FWP_MATCH_EQUAL;
  ours[0].conditionValue.type = FWP_BYTE_BLOB_TYPE;
  ours[0].conditionValue.byteBlob = appId;
  ours[1].fieldKey = wfp::kConditionFlags;
  ours[1].matchType = FWP_MATCH_FLAGS_ALL_SET;
  ours[1].conditionValue.type = FWP_UINT32;
  ours[1].conditionValue.uint32 = wfp::kFlagIsRawEndpoint;
  FWPM_FILTER0 filter{};
  filter.displayData.name = g_name;
  filter.flags = kFilterClearActionRight;
  filter.layerKey = layer;
  filter.subLayerKey = subLayerKey;
  filter.weight.type = FWP_UINT8;
  filter.weight.uint8 = 15;
  filter.numFilterConditions = 2;
  filter.filterCondition = ours;
  filter.action.type = FWP_ACTION_PERMIT;
  UINT64 id = 0;
  return g_api.FwpmFilterAdd0(engine, &filter, nullptr, &id);
}

// The sublayer and both permits, all or none.
DWORD AddAll(HANDLE engine, FWP_BYTE_BLOB* appId, const GUID& subLayerKey) {
  if (DWORD r = g_api.FwpmTransactionBegin0(engine, 0); r != NO_ERROR) return r;
  FWPM_SUBLAYER0 subLayer{};
  subLayer.subLayerKey = subLayerKey;
  subLayer.displayData.name = g_name;
  subLayer.weight = kTopWeight;
  DWORD r = g_api.FwpmSubLayerAdd0(engine, &subLayer, nullptr);
  if (r == NO_ERROR) r = AddPermit(engine, kLayerRecvAcceptV4, subLayerKey, appId);
  if (r == NO_ERROR) r = AddPermit(engine, kLayerRecvAcceptV6, subLayerKey, appId);
  if (r == NO_ERROR) return g_api.FwpmTransactionCommit0(engine);
  g_api.FwpmTransactionAbort0(engine);
  return r;
}

DWORD Open(const wchar_t* programPath) {
  FWPM_SESSION0 session{};
  session.displayData.name = g_name;
  session.flags = wfp::kSessionFlagDynamic;
  HANDLE engine = nullptr;
  if (DWORD r = g_api.FwpmEngineOpen0(nullptr, wfp::kAuthnWinNt, nullptr, &session, &engine); r != NO_ERROR) return r;
  g_session.Reset(engine);
  FWP_BYTE_BLOB* blob = nullptr;
  if (DWORD r = g_api.FwpmGetAppIdFromFileName0(programPath, &blob); r != NO_ERROR) return r;
  AppId appId(blob);
  const DWORD r = AddAll(engine, appId.Get(), kReceiveSubLayer);
  if (r != kAlreadyExists) return r;
  // Another run's session holds the sublayer (lumvex.exe /check beside the
  // tray): its objects go with that session, so this one's permits stand in
  // a sublayer of their own, keyed by the moment of this start (two runs
  // started within the same tick of the clock are not to be met).
  GUID own = kReceiveSubLayer;
  auto ticks = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  for (unsigned char& b : own.Data4) {
    b = static_cast<unsigned char>(b ^ ticks);
    ticks >>= 8;
  }
  return AddAll(engine, appId.Get(), own);
}

}  // namespace

DWORD PermitReceiveAllThroughFirewall(const wchar_t* programPath) {
  if (g_session) return NO_ERROR;
  if (!Load()) return NO_ERROR;  // no filtering platform, no firewall of that kind
  const DWORD r = Open(programPath);
  if (r != NO_ERROR) Release();
  return r;
}

// Release empties the library as well, so a second call, or one with nothing opened, does nothing.
void ClosePermitSession() {
  if (g_library) Release();
}
