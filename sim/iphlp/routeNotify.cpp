#include "sim/iphlp/routeNotify.h"

#include "platform/winHandles.h"
#include "sim/model/simState.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace sim {
namespace {

constexpr ULONG_PTR kStatusPending = 0x00000103;
constexpr ULONG_PTR kStatusCancelled = 0xC0000120;

struct PendingWait {
  OVERLAPPED* overlapped;
  UniqueKernelHandle changeEvent;  // the route generation's event
  UniqueThreadpoolWait wait;
  UniqueModule module;  // keeps this DLL loaded until the callback has returned
};

// Whoever takes an entry out of g_pending (the callback or a cancel) owns it.
// A callback that is still writing an OVERLAPPED lists it in g_completing, so
// that a cancel losing the race returns only once the callback is done with it.
std::mutex g_lock;
std::condition_variable g_completed;
std::vector<PendingWait*> g_pending;
std::vector<OVERLAPPED*> g_completing;

void CALLBACK RouteChanged(PTP_CALLBACK_INSTANCE instance, PVOID context, PTP_WAIT, TP_WAIT_RESULT) {
  auto* p = static_cast<PendingWait*>(context);
  OVERLAPPED* ov = p->overlapped;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    auto it = std::find(g_pending.begin(), g_pending.end(), p);
    if (it == g_pending.end()) return;  // a cancel took it and waits for this callback
    g_pending.erase(it);
    g_completing.push_back(ov);
  }
  ov->InternalHigh = 0;
  ov->Internal = 0;
  if (ov->hEvent) SetEvent(ov->hEvent);
  p->changeEvent.Reset();
  p->wait.Reset();
  HMODULE module = p->module.Release();
  delete p;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    g_completing.erase(std::find(g_completing.begin(), g_completing.end(), ov));
  }
  g_completed.notify_all();
  // A caller woken by the event may free the library at once: our reference
  // goes only after this function has returned.
  if (module) FreeLibraryWhenCallbackReturns(instance, module);
}

DWORD WaitBlocking() {
  UniqueKernelHandle e(OpenRouteChangeEvent());
  if (!e) return ERROR_NOT_READY;
  WaitForSingleObject(e.Get(), INFINITE);
  return NO_ERROR;
}

// A process-wide handle for callers that want one; never signalled, closed
// only when the process ends.
HANDLE NotifyHandle() {
  static const ProcessLifetimeOwner<UniqueKernelHandle> h(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  return h.Get();
}

}  // namespace

DWORD NotifyRouteChange(HANDLE* handle, OVERLAPPED* overlapped) {
  if (!overlapped) return WaitBlocking();
  UniqueKernelHandle e(OpenRouteChangeEvent());
  if (!e) return ERROR_NOT_READY;
  auto owned = std::make_unique<PendingWait>(PendingWait{overlapped, std::move(e), {}, {}});
  PendingWait* p = owned.get();
  p->wait.Reset(CreateThreadpoolWait(RouteChanged, p, nullptr));
  if (!p->wait) return ERROR_NOT_ENOUGH_MEMORY;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&RouteChanged), p->module.Out());
  overlapped->Internal = kStatusPending;
  overlapped->InternalHigh = 0;
  if (handle) *handle = NotifyHandle();
  {
    // Listed before the wait is armed: the callback may run at once.
    std::lock_guard<std::mutex> hold(g_lock);
    g_pending.push_back(owned.release());  // whoever takes it out deletes it
  }
  SetThreadpoolWait(p->wait.Get(), p->changeEvent.Get(), nullptr);
  return ERROR_IO_PENDING;
}

BOOL CancelRouteChangeNotify(OVERLAPPED* overlapped) {
  PendingWait* p = nullptr;
  {
    std::unique_lock<std::mutex> hold(g_lock);
    auto it = std::find_if(g_pending.begin(), g_pending.end(),
                           [&](const PendingWait* w) { return w->overlapped == overlapped; });
    if (it == g_pending.end()) {
      g_completed.wait(
          hold, [&] { return std::find(g_completing.begin(), g_completing.end(), overlapped) == g_completing.end(); });
      SetLastError(ERROR_NOT_FOUND);
      return FALSE;
    }
    p = *it;
    g_pending.erase(it);
  }
  SetThreadpoolWait(p->wait.Get(), nullptr, nullptr);
  WaitForThreadpoolWaitCallbacks(p->wait.Get(), TRUE);
  p->wait.Reset();
  p->changeEvent.Reset();
  overlapped->Internal = kStatusCancelled;
  if (overlapped->hEvent) SetEvent(overlapped->hEvent);
  // The caller's own reference keeps the library loaded past this call.
  delete p;
  return TRUE;
}

}  // namespace sim
