// The route monitor's two waits: how long a stop takes, and how long a route
// change takes to reach the window, with the cancellable asynchronous wait
// and with the polling fallback for platforms without it.
#include "filter/filterCore.h"
#include "filter/filterPlatform.h"
#include "filter/routeApi.h"
#include "platform/waitEvent.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

std::atomic<DWORD> best{0xFFFFFFFF};
std::atomic<int> armed{0}, lookups{0}, posted{0};
std::mutex pendingLock;
std::vector<OVERLAPPED*> pending;

DWORD WINAPI Best(IPAddr, PDWORD index) {
  ++lookups;
  DWORD b = best.load();
  if (b == 0xFFFFFFFF) return 1231;
  *index = b;
  return NO_ERROR;
}
DWORD WINAPI Notify(PHANDLE, LPOVERLAPPED o) {
  std::lock_guard g(pendingLock);
  pending.push_back(o);
  ++armed;
  return ERROR_IO_PENDING;
}
BOOL WINAPI Cancel(LPOVERLAPPED o) {
  std::lock_guard g(pendingLock);
  std::erase(pending, o);
  SetWaitEvent(o->hEvent);
  return TRUE;
}
DWORD WINAPI AddrTable(PMIB_IPADDRTABLE t, PULONG size, BOOL) {
  if (*size < sizeof(DWORD)) {
    *size = sizeof(DWORD);
    return ERROR_INSUFFICIENT_BUFFER;
  }
  t->dwNumEntries = 0;
  return NO_ERROR;
}
void ChangeRoute(DWORD index) {
  best = index;
  std::lock_guard g(pendingLock);
  for (OVERLAPPED* o : pending) SetWaitEvent(o->hEvent);
  pending.clear();
}

// A filter whose binding costs nothing: only the monitor's own work is measured.
FilterForm FreeForm() {
  FilterForm form{};
  form.bind = [](FilterHandle, IpFamily, DWORD) { return NO_ERROR; };
  form.unbind = [](FilterHandle, IpFamily) { return NO_ERROR; };
  return form;
}
const FilterForm kFreeForm = FreeForm();

void Install(bool cancellable) {
  RouteApi = RouteFunctions{};
  RouteApi.GetBestInterface = Best;
  RouteApi.NotifyRouteChange = Notify;
  RouteApi.GetIpAddrTable = AddrTable;
  RouteApi.CancelIPChangeNotify = cancellable ? Cancel : nullptr;
  FilterPlatform p = FilterPlatform::System();
  p.sockets.openReceiveAll = [](const sockaddr*, int) { return ReceiveAllSocket{}; };
  p.notices.postStateChanged = [](HWND) { ++posted; };
  Seam<FilterPlatform>::Bind(p);
  ActiveFilterForm = &kFreeForm;
}

template <class Pred>
void Await(Pred pred) {
  while (!pred()) std::this_thread::yield();
}

// Time from the stop request until the monitor has ended.
void BM_StopRouteMonitor(benchmark::State& state) {
  bool cancellable = state.range(0) != 0;
  Install(cancellable);
  for (auto _ : state) {
    best = 0xFFFFFFFF;
    int before = cancellable ? armed.load() : lookups.load();
    StartRouteMonitor(nullptr);
    // Asleep in its wait: the notification is armed (or the route was read).
    Await([&] { return (cancellable ? armed.load() : lookups.load()) > before; });
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto t0 = std::chrono::steady_clock::now();
    StopRouteMonitor();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  state.SetLabel(cancellable ? "asynchronous wait, cancelled" : "polling fallback");
}
BENCHMARK(BM_StopRouteMonitor)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(50);

// Time from a routing change until the state message is posted.
void BM_RouteChangeToMessage(benchmark::State& state) {
  bool cancellable = state.range(0) != 0;
  Install(cancellable);
  best = 0xFFFFFFFF;
  StartRouteMonitor(nullptr);
  Await([&] { return cancellable ? armed.load() > 0 : lookups.load() > 0; });
  DWORD next = 1;
  for (auto _ : state) {
    int before = posted.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto t0 = std::chrono::steady_clock::now();
    ChangeRoute(next++);
    Await([&] { return posted.load() > before; });
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  StopRouteMonitor();
  state.SetLabel(cancellable ? "asynchronous wait" : "polling fallback");
}
BENCHMARK(BM_RouteChangeToMessage)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(BM_RouteChangeToMessage)->Arg(0)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
