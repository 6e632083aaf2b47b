#include "filter/wfp/wfpService.h"

#include "filter/ipHelperTypes.h"
#include "filter/wfp/wfpApi.h"

#include <atomic>

namespace {

using wfp::Functions;

// The subscription, ended through the bound FwpmBfeStateUnsubscribeChanges0,
// which waits for a callback that runs.
struct Unsubscribe {
  using Handle = HANDLE;
  static Handle None() { return nullptr; }
  static void Close(Handle h) { Functions.FwpmBfeStateUnsubscribeChanges0(h); }
};
UniqueHandle<Unsubscribe> g_subscription;
std::atomic<void (*)(bool)> g_changed{nullptr};

// The documentation asks for the caller's device object, which only a driver
// has, and names the parameter neither optional nor read-only: a word of
// ours stands in.
void* g_device = nullptr;

// On a thread of the platform's pool. A stop pending takes the filters as
// surely as the stop: neither may be shown as filtering. A start pending is
// not a service yet.
void WINAPI OnServiceState(void*, UINT32 state) {
  void (*changed)(bool) = g_changed.load();
  if (!changed) return;
  if (state == wfp::kServiceStopPending || state == wfp::kServiceStopped) changed(false);
  else if (state == wfp::kServiceRunning) changed(true);
}

}  // namespace

namespace wfp {

DWORD WatchService(void (*changed)(bool running)) {
  g_changed.store(changed);
  if (g_subscription) return NO_ERROR;
  if (!Functions.FwpmBfeStateSubscribeChanges0 || !Functions.FwpmBfeStateUnsubscribeChanges0)
    return 120;  // ERROR_CALL_NOT_IMPLEMENTED
  return Functions.FwpmBfeStateSubscribeChanges0(&g_device, OnServiceState, nullptr, g_subscription.Out());
}

void UnwatchService() {
  g_subscription.Reset();
  g_changed.store(nullptr);
}

bool ServiceRuns() { return !Functions.FwpmBfeStateGet0 || Functions.FwpmBfeStateGet0() == kServiceRunning; }

bool LostWithService(DWORD code) {
  switch (code) {
    case 1722:  // RPC_S_SERVER_UNAVAILABLE: the engine's session has no server
    case 1726:  // RPC_S_CALL_FAILED
    case 1727:  // RPC_S_CALL_FAILED_DNE
    case 1753:  // EPT_S_NOT_REGISTERED: no engine to open a session with
    case 1062:  // ERROR_SERVICE_NOT_ACTIVE
    case 6:     // RPC_X_SS_CONTEXT_MISMATCH: an engine started again knows no session of the one before
    case 0x800706BAu:
    case 0x800706BEu:
    case 0x800706BFu:
    case 0x800706D9u:
    case 0x80070426u:  // the same as HRESULTs
    case 0x80320010u:  // FWP_E_SESSION_ABORTED: the session, and with it its objects, ended
      return true;
    default:
      // RPC_E_*: the engine could not be reached; what it kept is unknown.
      return code >= 0x80010001u && code <= 0x80010122u;
  }
}

}  // namespace wfp
