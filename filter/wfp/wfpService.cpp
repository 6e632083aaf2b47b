#include "filter/wfp/wfpService.h"

#include "filter/filterPlatform.h"
#include "platform/waitEvent.h"

#include <atomic>
#include <thread>

namespace {

constexpr wchar_t kBfe[] = L"BFE";
constexpr DWORD kAllStates = NotifyBitOf(kServiceStopped) | NotifyBitOf(kServiceStopPending) |
                             NotifyBitOf(kServiceRunning) | NotifyBitOf(kServiceStartPending);
// The manager's answers that ask for a new handle (ERROR_SERVICE_MARKED_FOR_DELETE,
// ERROR_SERVICE_NOTIFY_CLIENT_LAGGING); any other failure is tried again later too.
constexpr DWORD kMarkedForDelete = 1072;
constexpr DWORD kClientLagging = 1294;
// A service that cannot be opened or watched is tried again this often;
// meanwhile the minute tick's probe of the session sees a loss.
constexpr DWORD kRetryMs = 60 * 1000;

const ServiceCalls& Calls() { return CurrentFilterPlatform().services; }

struct CloseService {
  using Handle = ServiceHandle;
  static Handle None() { return nullptr; }
  static void Close(Handle h) { Calls().close(h); }
};
using UniqueService = UniqueHandle<CloseService>;

std::thread g_watcher;
UniqueWaitEvent g_stop;
std::atomic<void (*)(bool)> g_changed{nullptr};
DWORD g_firstKnown = 0;  // the caller's state, for the thread's first look

// The notification's answer, written by the APC on the watcher's thread.
struct Told {
  bool arrived = false;
  DWORD status = 0;
  DWORD state = 0;
};
Told g_told;
std::atomic<bool> g_armed{false};

void OnTold(DWORD status, DWORD state) { g_told = Told{true, status, state}; }

bool Stopping(DWORD state) { return state == kServiceStopPending || state == kServiceStopped; }

// A stop pending takes the filters as surely as the stop: neither may be
// shown as filtering. A start pending is not a service yet.
void Tell(DWORD state) {
  void (*changed)(bool) = g_changed.load();
  if (!changed) return;
  if (Stopping(state)) changed(false);
  else if (state == kServiceRunning) changed(true);
}

// Whether the watch is to end.
bool Pause(DWORD ms) { return Calls().waitAlertable(g_stop.Get(), ms); }

void Watch() {
  UniqueService service;
  DWORD known = g_firstKnown;  // the state last told
  for (;;) {
    DWORD state = 0;
    if (!service) {
      DWORD error = 0;
      service.Reset(Calls().open(kBfe, &error));
      if (!service || Calls().queryState(service.Get(), &state) != NO_ERROR) {
        service.Reset();
        if (Pause(kRetryMs)) return;
        continue;
      }
      // What changed while nothing was armed: since the caller looked, at
      // the first open (the set-up's failure may be older than a return,
      // and a first open that failed is tried again only a minute later).
      if (Stopping(state) != Stopping(known)) Tell(state);
      known = state;
    }
    // The manager queues the notification at once for a state the service
    // is in already: every state but the present one.
    g_told = Told{};
    const DWORD r = Calls().notifyChange(service.Get(), kAllStates & ~NotifyBitOf(known), OnTold);
    g_armed.store(r == NO_ERROR);
    if (r != NO_ERROR) {
      service.Reset();
      if (Pause(r == kMarkedForDelete || r == kClientLagging ? 0 : kRetryMs)) return;
      continue;
    }
    while (!g_told.arrived)
      if (Pause(kWaitForever)) {
        g_armed.store(false);
        return;  // closing the handle cancels the notification
      }
    g_armed.store(false);
    if (g_told.status != NO_ERROR) {
      service.Reset();
      continue;
    }
    known = g_told.state;
    Tell(known);
  }
}

}  // namespace

namespace wfp {

DWORD WatchService(void (*changed)(bool running), bool running) {
  g_changed.store(changed);
  if (g_watcher.joinable()) return NO_ERROR;
  g_firstKnown = running ? kServiceRunning : kServiceStopped;
  if (!Calls().canNotify()) return 120;  // ERROR_CALL_NOT_IMPLEMENTED
  g_stop.Reset(CreateWaitEvent());
  if (!g_stop) return 8;  // ERROR_NOT_ENOUGH_MEMORY
  g_watcher = std::thread(Watch);
  return NO_ERROR;
}

void UnwatchService() {
  if (g_watcher.joinable()) {
    SetWaitEvent(g_stop.Get());
    g_watcher.join();
  }
  g_stop.Reset();
  g_changed.store(nullptr);
}

bool ServiceWatchArmed() { return g_armed.load(); }

bool ServiceRuns() {
  DWORD error = 0;
  UniqueService service(Calls().open(kBfe, &error));
  DWORD state = 0;
  return !service || Calls().queryState(service.Get(), &state) != NO_ERROR || state == kServiceRunning;
}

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
