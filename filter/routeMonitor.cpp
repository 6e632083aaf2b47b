// RouteMonitor: keeps the filter and the listener's socket on the interface
// that carries the route toward ProbeAddress.
#include "filter/filterCore.h"
#include "filter/filterPlatform.h"
#include "filter/routeApi.h"
#include "platform/waitEvent.h"
#include "traffic/trafficListener.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr DWORD kNoIndex = 0xFFFFFFFF;
// Without a cancellable wait the monitor looks at the route this often.
constexpr DWORD kPollPeriodMs = 1000;
// A cancelled wait completes promptly; this is how long we give it.
constexpr DWORD kCancelGraceMs = 50;

UniqueWaitEvent g_routeMonitorStop;
// The user hears once per monitor (once per run of the program) that traffic
// cannot be counted, however often a new interface fails the same way.
std::atomic<bool> g_uncountedReported{false};
// The interface the filter and the listener's socket are on, for readers
// outside the monitor (the counts' check against the interface's counter).
std::atomic<DWORD> g_followedIndex{kNoIndex};

// One asynchronous route-change wait. The platform holds a pointer to
// `overlapped` (and signals `event`) until the wait completes or is cancelled.
struct PendingRouteWait {
  OVERLAPPED overlapped{};
  UniqueWaitEvent event{CreateWaitEvent()};
  bool armed = false;
};

// Waits whose end we could not see after a cancel. They are kept for the
// life of the process so the platform never writes into freed memory.
std::mutex g_abandonedLock;
std::vector<std::unique_ptr<PendingRouteWait>>& AbandonedWaits() {
  static auto* waits = new std::vector<std::unique_ptr<PendingRouteWait>>;
  return *waits;
}

class RouteChangeWait {
 public:
  explicit RouteChangeWait(HANDLE stop) : stop(stop) {}
  ~RouteChangeWait() { Release(); }
  RouteChangeWait(const RouteChangeWait&) = delete;
  RouteChangeWait& operator=(const RouteChangeWait&) = delete;

  // Starts listening for the next routing change before the route is read,
  // so a change between the reading and the wait is not lost.
  void Arm() {
    if (!asyncUsable || !RouteApi.CancelIPChangeNotify) return;
    if (!pending) {
      pending = std::make_unique<PendingRouteWait>();
      if (!pending->event) {
        pending.reset();
        asyncUsable = false;
        return;
      }
    }
    if (pending->armed) return;
    ResetWaitEvent(pending->event.Get());
    pending->overlapped = OVERLAPPED{};
    pending->overlapped.hEvent = pending->event.Get();
    HANDLE handle = nullptr;
    DWORD r = RouteApi.NotifyRouteChange(&handle, &pending->overlapped);
    if (r == ERROR_IO_PENDING || r == NO_ERROR) pending->armed = true;
    else asyncUsable = false;  // no asynchronous form: poll
  }

  // True when the routing table may have changed, false on a stop request.
  bool Wait() {
    if (pending && pending->armed) {
      int which = WaitForEither(pending->event.Get(), stop, kWaitForever);
      if (which == 0) {
        pending->armed = false;
        return true;
      }
      if (which == 1) return false;  // the pending wait is cancelled in Release
      Release();  // the wait itself failed: poll from now on
      asyncUsable = false;
    }
    return WaitForEither(stop, nullptr, kPollPeriodMs) != 0;
  }

 private:
  void Release() {
    if (!pending) return;
    if (pending->armed) {
      RouteApi.CancelIPChangeNotify(&pending->overlapped);
      if (WaitForEither(pending->event.Get(), nullptr, kCancelGraceMs) != 0) {
        std::lock_guard lock(g_abandonedLock);
        // Its event is kept open for good along with it: no owner closes it.
        pending->event.Release();
        AbandonedWaits().push_back(std::move(pending));
        return;
      }
    }
    pending.reset();
  }

  HANDLE stop;
  std::unique_ptr<PendingRouteWait> pending;
  bool asyncUsable = true;
};

// The first address-table row of the interface gives the address; when the
// table cannot be read or has no row for it, `address` keeps its value.
void FindInterfaceAddress(DWORD index, sockaddr_in& address) {
  DWORD placeholder = 0;
  std::vector<DWORD> buffer;
  auto* table = reinterpret_cast<PMIB_IPADDRTABLE>(&placeholder);
  std::size_t capacity = sizeof placeholder;
  ULONG size = 0;
  if (RouteApi.GetIpAddrTable(table, &size, FALSE) == ERROR_INSUFFICIENT_BUFFER) {
    buffer.resize(size / sizeof(DWORD) + 1);
    table = reinterpret_cast<PMIB_IPADDRTABLE>(buffer.data());
    capacity = buffer.size() * sizeof(DWORD);
  }
  if (RouteApi.GetIpAddrTable(table, &size, FALSE) != NO_ERROR) return;
  // Never read rows beyond what we allocated, whatever the count says.
  constexpr std::size_t rowsAt = offsetof(MIB_IPADDRTABLE, table);
  std::size_t fits = capacity < rowsAt ? 0 : (capacity - rowsAt) / sizeof(MIB_IPADDRROW);
  std::size_t rows = std::min<std::size_t>(table->dwNumEntries, fits);
  for (std::size_t i = 0; i < rows; ++i) {
    if (table->table[i].dwIndex == index) {
      address.sin_addr.s_addr = table->table[i].dwAddr;
      return;
    }
  }
}

void RouteMonitor(HWND mainWindow, HANDLE stop) {
  const FilterPlatform& platform = CurrentFilterPlatform;
  RouteChangeWait routeChange(stop);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  DWORD lastIndex = kNoIndex;
  ListenerSocket oldSocket;  // withdrawn, but its close failed

  while (!IsWaitEventSet(stop)) {
    routeChange.Arm();
    DWORD index = kNoIndex;
    if (RouteApi.GetBestInterface(ProbeAddress, &index) != NO_ERROR) index = kNoIndex;
    if (index == lastIndex) {
      if (!routeChange.Wait()) break;
      continue;
    }

    bool lost = FilterLostBy(ActiveFilterForm->unbind(FilterInterface));
    FilterBound.store(false);
    lastIndex = kNoIndex;
    g_followedIndex.store(kNoIndex);

    ListenerSocket withdrawn(WithdrawListenerSocket());
    if (withdrawn && withdrawn.TryClose() != 0) {
      platform.notices.showCloseSocketError();
      oldSocket = std::move(withdrawn);  // closes an earlier one first
    }

    if (index != kNoIndex) {
      FindInterfaceAddress(index, address);
      oldSocket.Reset();
      Socket fresh = platform.sockets.openReceiveAll(address);
      if (fresh != kNoSocket) PublishListenerSocket(fresh, address);
      else if (!g_uncountedReported.exchange(true)) platform.notices.postTrafficUncounted(mainWindow);
      DWORD bound = ActiveFilterForm->bind(FilterInterface, index);
      FilterBound.store(bound == NO_ERROR);
      lost = lost || FilterLostBy(bound);
      lastIndex = index;
      g_followedIndex.store(index);
    }
    // The window sets the filter again; this monitor is stopped for it.
    if (lost) platform.notices.postFilterService(mainWindow, ServiceNews::kFilterLost);
    platform.notices.postStateChanged(mainWindow);
  }
  g_followedIndex.store(kNoIndex);
  // oldSocket, never published again and owned by nobody else, gets one last try.
}

}  // namespace

void StartRouteMonitor(HWND mainWindow, bool again) {
  g_routeMonitorStop.Reset(CreateWaitEvent());
  if (!g_routeMonitorStop) return;  // a monitor that could not be stopped is never started
  HANDLE stop = g_routeMonitorStop.Get();
  if (!again) g_uncountedReported.store(false);
  RouteMonitorThread = std::thread([mainWindow, stop] { RouteMonitor(mainWindow, stop); });
}

DWORD CurrentInterfaceIndex() { return g_followedIndex.load(); }

void StopRouteMonitor() {
  if (!RouteMonitorThread.joinable()) return;
  SetWaitEvent(g_routeMonitorStop.Get());
  RouteMonitorThread.join();
  g_routeMonitorStop.Reset();
}
