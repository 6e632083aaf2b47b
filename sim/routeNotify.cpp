#include "sim/routeNotify.h"

#include "sim/simState.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace sim {
namespace {

constexpr ULONG_PTR kStatusPending = 0x00000103;
constexpr ULONG_PTR kStatusCancelled = 0xC0000120;

struct PendingWait {
  OVERLAPPED* overlapped;
  HANDLE changeEvent;  // the route generation's event
  PTP_WAIT wait;
  HMODULE module;      // keeps this DLL loaded until the callback has returned
};

// Whoever takes an entry out of the list (the callback or the cancel) owns it.
std::mutex g_lock;
std::vector<PendingWait*> g_pending;

PendingWait* TakePending(bool (*match)(const PendingWait*, const void*), const void* key) {
  std::lock_guard<std::mutex> hold(g_lock);
  auto it = std::find_if(g_pending.begin(), g_pending.end(),
                         [&](const PendingWait* p) { return match(p, key); });
  if (it == g_pending.end()) return nullptr;
  PendingWait* p = *it;
  g_pending.erase(it);
  return p;
}

bool SameEntry(const PendingWait* p, const void* key) { return p == key; }
bool SameOverlapped(const PendingWait* p, const void* key) { return p->overlapped == key; }

void CALLBACK RouteChanged(PTP_CALLBACK_INSTANCE instance, PVOID context, PTP_WAIT, TP_WAIT_RESULT) {
  PendingWait* p = TakePending(SameEntry, context);
  if (!p) return;  // a cancel took it and is waiting for this callback to end
  HANDLE done = p->overlapped->hEvent;
  p->overlapped->InternalHigh = 0;
  p->overlapped->Internal = 0;
  CloseHandle(p->changeEvent);
  CloseThreadpoolWait(p->wait);
  HMODULE module = p->module;
  delete p;
  // Both happen after this function has returned, so a caller woken by the
  // event may free the library at once.
  if (done) SetEventWhenCallbackReturns(instance, done);
  if (module) FreeLibraryWhenCallbackReturns(instance, module);
}

DWORD WaitBlocking() {
  HANDLE e = OpenRouteChangeEvent();
  if (!e) return ERROR_NOT_READY;
  WaitForSingleObject(e, INFINITE);
  CloseHandle(e);
  return NO_ERROR;
}

// A process-wide handle for callers that want one; never signalled or closed.
HANDLE NotifyHandle() {
  static HANDLE h = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  return h;
}

}  // namespace

DWORD NotifyRouteChange(HANDLE* handle, OVERLAPPED* overlapped) {
  if (!overlapped) return WaitBlocking();
  HANDLE e = OpenRouteChangeEvent();
  if (!e) return ERROR_NOT_READY;
  auto* p = new PendingWait{overlapped, e, nullptr, nullptr};
  p->wait = CreateThreadpoolWait(RouteChanged, p, nullptr);
  if (!p->wait) {
    CloseHandle(e);
    delete p;
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                     reinterpret_cast<LPCSTR>(&RouteChanged), &p->module);
  overlapped->Internal = kStatusPending;
  overlapped->InternalHigh = 0;
  if (handle) *handle = NotifyHandle();
  {
    // Listed before the wait is armed: the callback may run at once.
    std::lock_guard<std::mutex> hold(g_lock);
    g_pending.push_back(p);
  }
  SetThreadpoolWait(p->wait, e, nullptr);
  return ERROR_IO_PENDING;
}

BOOL CancelRouteChangeNotify(OVERLAPPED* overlapped) {
  PendingWait* p = overlapped ? TakePending(SameOverlapped, overlapped) : nullptr;
  if (!p) {
    SetLastError(ERROR_NOT_FOUND);
    return FALSE;
  }
  SetThreadpoolWait(p->wait, nullptr, nullptr);
  WaitForThreadpoolWaitCallbacks(p->wait, TRUE);
  CloseThreadpoolWait(p->wait);
  CloseHandle(p->changeEvent);
  overlapped->Internal = kStatusCancelled;
  if (overlapped->hEvent) SetEvent(overlapped->hEvent);
  // The caller's own reference keeps the library loaded past this call.
  if (p->module) FreeLibrary(p->module);
  delete p;
  return TRUE;
}

}  // namespace sim
