// RouteMonitor: keeps the filter and the listener's sockets of each address
// family on the interface that carries that family's route toward the
// Internet (ProbeAddress, ProbeAddressV6).
#include "filter/filterCore.h"
#include "filter/filterPlatform.h"
#include "filter/routeApi.h"
#include "platform/waitEvent.h"
#include "traffic/trafficListener.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

std::thread RouteMonitorThread;

namespace {

constexpr DWORD kNoIndex = 0xFFFFFFFF;
// Without a cancellable wait the monitor looks at the route this often.
constexpr DWORD kPollPeriodMs = 1000;
// A cancelled wait completes promptly; this is how long we give it.
constexpr DWORD kCancelGraceMs = 50;

UniqueWaitEvent g_routeMonitorStop;
std::atomic<bool> g_followedGlobalV6{false};

// Whether the monitor started last has bound what has a route at its first
// pass (or has ended); true while none runs.
std::mutex g_passLock;
std::condition_variable g_passDone;
bool g_firstPassDone = true;

void FirstPassDone() {
  std::lock_guard guard(g_passLock);
  g_firstPassDone = true;
  g_passDone.notify_all();
}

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

  // kChange when the routing table or an address may have changed, kStop on
  // a stop request, kPoll when `pollMs` passed without either (the route
  // wait stays armed). `addressChanged` (may be null) is the address wait's
  // event.
  enum class Woken { kStop, kChange, kPoll };
  Woken Wait(HANDLE addressChanged, DWORD pollMs) {
    if (pending && pending->armed) {
      HANDLE events[3] = {pending->event.Get(), stop, addressChanged};
      int which = WaitForAny(events, addressChanged ? 3 : 2, pollMs);
      if (which == 0) {
        pending->armed = false;
        return Woken::kChange;
      }
      if (which == 1) return Woken::kStop;    // the pending wait is cancelled in Release
      if (which == 2) return Woken::kChange;  // the route wait stays armed
      if (which == kWaitTimedOut) return Woken::kPoll;
      Release();  // the wait itself failed: poll from now on
      asyncUsable = false;
    }
    HANDLE events[2] = {stop, addressChanged};
    return WaitForAny(events, addressChanged ? 2 : 1, std::min(pollMs, kPollPeriodMs)) == 0 ? Woken::kStop
                                                                                            : Woken::kChange;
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

// The interface's IPv4 addresses, every row of the address table for it in
// the table's order; when the table cannot be read or has no row for it,
// `found` keeps its value.
void FindInterfaceAddressesV4(DWORD index, std::vector<std::uint32_t>& found) {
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
  constexpr std::size_t kRowsAt = offsetof(MIB_IPADDRTABLE, table);
  std::size_t fits = capacity < kRowsAt ? 0 : (capacity - kRowsAt) / sizeof(MIB_IPADDRROW);
  std::size_t rows = std::min<std::size_t>(table->dwNumEntries, fits);
  std::vector<std::uint32_t> own;
  for (std::size_t i = 0; i < rows; ++i)
    if (table->table[i].dwIndex == index && table->table[i].dwAddr != 0) own.push_back(table->table[i].dwAddr);
  if (!own.empty()) found = std::move(own);
}

// Tells of unicast address changes of either family where the system can
// (Vista on). Unlike a route-change wait its end is seen: the cancel returns
// once no callback runs any more, so the event can go with it.
class AddressChangeWait {
 public:
  AddressChangeWait() {
    if (!RouteApi.NotifyUnicastIpAddressChange) return;
    event.Reset(CreateWaitEvent());
    if (!event) return;
    HANDLE handle = nullptr;
    if (RouteApi.NotifyUnicastIpAddressChange(AF_UNSPEC, Changed, event.Get(), FALSE, &handle) == NO_ERROR)
      registration = handle;
    else event.Reset();
  }
  ~AddressChangeWait() {
    if (registration) RouteApi.CancelMibChangeNotify2(registration);
  }
  AddressChangeWait(const AddressChangeWait&) = delete;
  AddressChangeWait& operator=(const AddressChangeWait&) = delete;

  // Before the addresses are read, so that a change while they are read is
  // not lost.
  void Arm() {
    if (event) ResetWaitEvent(event.Get());
  }
  HANDLE Event() const { return event.Get(); }

 private:
  // On a thread of the system's.
  static void WINAPI Changed(PVOID context, PMIB_UNICASTIPADDRESS_ROW, MIB_NOTIFICATION_TYPE) {
    SetWaitEvent(static_cast<HANDLE>(context));
  }

  UniqueWaitEvent event;
  HANDLE registration = nullptr;
};

// One unicast IPv6 address of the interface.
struct AddressV6 {
  sockaddr_in6 address;
  bool temporary;  // a privacy address, replaced every day or so
};

// What the receive-all sockets are bound to and the listener counts by.
struct InterfaceAddresses {
  std::vector<std::uint32_t> v4;  // network order; keeps its last value when a lookup finds nothing
  std::vector<AddressV6> v6;      // the interface's unicast addresses, the system's order

  std::vector<Ipv6Address> V6Set() const {
    std::vector<Ipv6Address> set;
    for (const AddressV6& a : v6) {
      Ipv6Address address;
      std::memcpy(address.data(), &a.address.sin6_addr, address.size());
      set.push_back(address);
    }
    std::sort(set.begin(), set.end());
    return set;
  }
  bool HasV4(std::uint32_t address) const { return std::find(v4.begin(), v4.end(), address) != v4.end(); }
  bool HasV6(const sockaddr_in6& address) const {
    for (const AddressV6& a : v6)
      if (std::memcmp(&a.address.sin6_addr, &address.sin6_addr, sizeof address.sin6_addr) == 0) return true;
    return false;
  }
};

bool LinkLocal(const sockaddr_in6& a) {
  const auto* b = reinterpret_cast<const unsigned char*>(&a.sin6_addr);
  return b[0] == 0xFE && (b[1] & 0xC0) == 0x80;
}

// The interface's unicast IPv6 addresses from GetAdaptersAddresses; false
// when it cannot be read (the caller keeps what it had), true with none when
// the interface has no IPv6 address or the system no IPv6.
bool FindInterfaceAddressesV6(DWORD index, std::vector<AddressV6>& found) {
  if (!RouteApi.GetAdaptersAddresses) return false;
  constexpr ULONG kFlags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  // 15 KB, as the documentation suggests, in 8-byte units for the records'
  // alignment; the table may grow between the calls.
  std::vector<std::uint64_t> buffer(15 * 1024 / sizeof(std::uint64_t));
  for (int attempt = 0; attempt < 3; ++attempt) {
    ULONG size = static_cast<ULONG>(buffer.size() * sizeof(std::uint64_t));
    auto* adapters = reinterpret_cast<PIP_ADAPTER_ADDRESSES>(buffer.data());
    // AF_UNSPEC: with IPv6 only, XP leaves the IPv4 index out.
    ULONG r = RouteApi.GetAdaptersAddresses(AF_UNSPEC, kFlags, nullptr, adapters, &size);
    if (r == ERROR_BUFFER_OVERFLOW) {
      buffer.resize(size / sizeof(std::uint64_t) + 1);
      continue;
    }
    if (r != NO_ERROR) return r == ERROR_NO_DATA ? (found.clear(), true) : false;
    found.clear();
    for (auto* a = adapters; a; a = a->Next) {
      if (a->IfIndex != index) continue;
      for (auto* u = a->FirstUnicastAddress; u; u = u->Next) {
        const sockaddr* address = u->Address.lpSockaddr;
        if (!address || address->sa_family != AF_INET6 ||
            u->Address.iSockaddrLength < static_cast<int>(sizeof(sockaddr_in6)))
          continue;
        AddressV6 v6{};
        std::memcpy(&v6.address, address, sizeof v6.address);
        v6.address.sin6_port = 0;
        v6.temporary = u->SuffixOrigin == IpSuffixOriginRandom;
        found.push_back(v6);
      }
      break;
    }
    return true;
  }
  return false;
}

// The addresses the IPv6 socket may be bound to, the best first: the
// link-local one, which lasts as long as the interface, then the stable
// ones, then the temporary ones, which the system replaces every day or so.
// Receive-all gives the interface's packets whichever of them it is bound
// to, so a socket bound to one that stays outlives every other change.
std::vector<const sockaddr_in6*> BindCandidatesV6(const InterfaceAddresses& addresses) {
  std::vector<const sockaddr_in6*> order;
  for (int rank = 0; rank < 3; ++rank)
    for (const AddressV6& a : addresses.v6) {
      const int its = LinkLocal(a.address) ? 0 : a.temporary ? 2 : 1;
      if (its == rank) order.push_back(&a.address);
    }
  return order;
}

// The route monitor's receive-all sockets: published to the listener, or
// withdrawn and held because their close failed.
class MonitorSockets {
 public:
  MonitorSockets(HWND mainWindow, const FilterPlatform& platform) : mainWindow(mainWindow), platform(platform) {}

  // Withdraws the published sockets and, for each family whose socket must
  // change, closes the old one and opens one bound to one of `addresses`;
  // the other is published again as it was, its queue and all. A family
  // without a route (`openV4`, `openV6` false) has no socket.
  void Replace(const InterfaceAddresses& addresses, bool newV4, bool newV6, bool openV4, bool openV6) {
    const ListenerSockets withdrawn = WithdrawListenerSockets();
    ListenerSocket v4(withdrawn.v4), v6(withdrawn.v6);
    newV4 = newV4 && openV4;
    newV6 = newV6 && openV6;
    if (newV4 || !openV4) CloseWithdrawn(v4, oldV4);
    if (newV6 || !openV6) CloseWithdrawn(v6, oldV6);
    if (!openV4) current.v4Bound = sockaddr_in{};
    if (!openV6) current.v6Bound = sockaddr_in6{};
    if (!openV4 && !openV6) {
      current = {};
      g_followedGlobalV6.store(false);
      return;
    }
    // Closed again silently before a new socket is made.
    oldV4.Reset();
    oldV6.Reset();
    if (newV4) {
      current.v4Bound = sockaddr_in{};
      current.v4Bound.sin_family = AF_INET;
      current.v4Bound.sin_addr.s_addr = addresses.v4.empty() ? 0 : addresses.v4.front();
      v4 = Open(reinterpret_cast<const sockaddr*>(&current.v4Bound), sizeof current.v4Bound);
    }
    if (newV6) {
      current.v6Bound = sockaddr_in6{};
      for (const sockaddr_in6* own : BindCandidatesV6(addresses)) {
        v6 = Open(reinterpret_cast<const sockaddr*>(own), sizeof *own);
        if (!v6) continue;
        current.v6Bound = *own;
        break;
      }
    }
    // The family whose traffic the Internet route carries could not be
    // counted: IPv4 where it has a route, else IPv6.
    const bool uncounted = openV4 ? newV4 && !v4 : newV6 && !v6;
    if (uncounted && !uncountedReported.exchange(true)) platform.notices.postTrafficUncounted(mainWindow);
    ListenerBinding binding = Binding(addresses, addresses.V6Set());
    binding.v4 = v4.Release();
    binding.v6 = v6.Release();
    current.v4Open = binding.v4 != kNoSocket;
    current.v6Open = binding.v6 != kNoSocket;
    if (binding.v4 != kNoSocket || binding.v6 != kNoSocket) PublishListenerSockets(binding);
  }

  // Whether the family's socket must change on the same interface: the
  // address it is bound to is gone, or, without a socket, the addresses
  // changed or (once the system has told of a change since the last try, so
  // that a socket that cannot be made is not tried in a loop) there are some.
  bool V4Differs(const InterfaceAddresses& addresses, bool retryMissing) const {
    if (current.v4Open) return !addresses.HasV4(current.v4Bound.sin_addr.s_addr);
    return addresses.v4 != current.v4 || retryMissing;
  }
  bool V6Differs(const InterfaceAddresses& addresses, bool retryMissing) const {
    if (current.v6Open) return !addresses.HasV6(current.v6Bound);
    const std::vector<Ipv6Address> set = addresses.V6Set();
    return !set.empty() && (set != current.v6 || retryMissing);
  }

  // The same sockets with the interface's present addresses: a temporary
  // address that comes or goes costs neither socket its queue.
  void Follow(const InterfaceAddresses& addresses) {
    std::vector<Ipv6Address> set = addresses.V6Set();
    if (addresses.v4 == current.v4 && set == current.v6) return;
    const ListenerBinding binding = Binding(addresses, std::move(set));
    if (current.v4Open || current.v6Open) PublishListenerAddresses(binding);
  }

 private:
  ListenerSocket Open(const sockaddr* address, int length) {
    ReceiveAllSocket r = platform.sockets.openReceiveAll(address, length);
    if (r.s != kNoSocket && r.bufferShort && !bufferReported.exchange(true))
      platform.notices.postReceiveBufferSmall(mainWindow);
    return ListenerSocket(r.s);
  }

  // A close that fails is shown (the box holds this thread until dismissed)
  // and its socket held, never published again.
  void CloseWithdrawn(ListenerSocket& s, ListenerSocket& old) {
    if (s && s.TryClose() != 0) {
      platform.notices.showCloseSocketError();
      old = std::move(s);  // closes an earlier one first
    }
  }

  // The destinations that count, each IPv4 one but the bound one among the
  // others, and `v6Set` (addresses.V6Set()); records them as the current ones.
  ListenerBinding Binding(const InterfaceAddresses& addresses, std::vector<Ipv6Address> v6Set) {
    ListenerBinding binding;
    binding.v4Address = current.v4Bound;
    for (std::uint32_t a : addresses.v4)
      if (a != current.v4Bound.sin_addr.s_addr) binding.v4Others.push_back(a);
    binding.v6Addresses = std::move(v6Set);
    g_followedGlobalV6.store(std::any_of(binding.v6Addresses.begin(), binding.v6Addresses.end(),
                                         [](const Ipv6Address& a) { return InPrefix(a, ProbeAddressV6, 3); }));
    current.v4 = addresses.v4;
    current.v6 = binding.v6Addresses;
    return binding;
  }

  struct Published {
    sockaddr_in v4Bound{};
    sockaddr_in6 v6Bound{};
    std::vector<std::uint32_t> v4;
    std::vector<Ipv6Address> v6;
    bool v4Open = false, v6Open = false;
  };

  HWND mainWindow;
  const FilterPlatform& platform;
  Published current;
  ListenerSocket oldV4, oldV6;  // withdrawn, but their close failed

 public:
  // The user hears once per monitor (once per run of the program) that
  // traffic cannot be counted, or counted in full, however often a new
  // interface fails the same way.
  static inline std::atomic<bool> uncountedReported{false};
  static inline std::atomic<bool> bufferReported{false};
};

DWORD BestInterfaceV4() {
  DWORD index = kNoIndex;
  return RouteApi.GetBestInterface(ProbeAddress, &index) == NO_ERROR ? index : kNoIndex;
}

// IPv6's own route where the system looks it up (GetBestInterfaceEx); else,
// and while IPv6 has no route, the IPv4 interface, as if its route were to
// come there: IPv6 that flows there anyway stays filtered.
DWORD BestInterfaceV6(DWORD v4) {
  if (!RouteApi.GetBestInterfaceEx) return v4;
  sockaddr_in6 probe{};
  probe.sin6_family = AF_INET6;
  std::memcpy(&probe.sin6_addr, ProbeAddressV6.data(), ProbeAddressV6.size());
  DWORD index = kNoIndex;
  if (RouteApi.GetBestInterfaceEx(reinterpret_cast<sockaddr*>(&probe), &index) != NO_ERROR) index = kNoIndex;
  return index != kNoIndex ? index : v4;
}

// Each family follows its own best interface: the filter is bound for it
// there, and its receive-all socket counts there.
void RouteMonitor(HWND mainWindow, HANDLE stop) {
  const FilterPlatform& platform = CurrentFilterPlatform();
  RouteChangeWait routeChange(stop);
  AddressChangeWait addressChange;
  MonitorSockets sockets(mainWindow, platform);
  InterfaceAddresses addresses;
  DWORD last4 = kNoIndex, last6 = kNoIndex;
  // The route-change wait tells of IPv4's routes alone; IPv6's own route is
  // looked at this often besides (an address change tells of most moves).
  const DWORD pollMs = RouteApi.GetBestInterfaceEx ? kPollPeriodMs : kWaitForever;
  const auto moved = [&] {
    const DWORD v4 = BestInterfaceV4();
    return v4 != last4 || BestInterfaceV6(v4) != last6;
  };

  bool woken = false;  // a wait has ended since the sockets were last made
  while (!IsWaitEventSet(stop)) {
    routeChange.Arm();
    addressChange.Arm();
    const DWORD index4 = BestInterfaceV4();
    const DWORD index6 = BestInterfaceV6(index4);
    // A family without a route has no addresses to count by.
    if (index4 != kNoIndex) FindInterfaceAddressesV4(index4, addresses.v4);
    else addresses.v4.clear();
    // Another interface's IPv6 addresses are never this one's.
    if (index6 == kNoIndex || (!FindInterfaceAddressesV6(index6, addresses.v6) && index6 != last6))
      addresses.v6.clear();
    const bool moved4 = index4 != last4, moved6 = index6 != last6;
    // A family on the same interface with other addresses gets a new socket
    // for them. The filter is bound by index and stays, since unbinding it
    // would let everything through for the moment of the change.
    const bool newV4 = moved4 || (index4 != kNoIndex && sockets.V4Differs(addresses, woken));
    const bool newV6 = moved6 || (index6 != kNoIndex && sockets.V6Differs(addresses, woken));
    if (!moved4 && !moved6) {
      if (newV4 || newV6) sockets.Replace(addresses, newV4, newV6, index4 != kNoIndex, index6 != kNoIndex);
      else sockets.Follow(addresses);
      FirstPassDone();  // no route: nothing to bind
      RouteChangeWait::Woken w;
      while ((w = routeChange.Wait(addressChange.Event(), pollMs)) == RouteChangeWait::Woken::kPoll && !moved()) {
      }
      if (w == RouteChangeWait::Woken::kStop) break;
      woken = true;
      continue;
    }

    // Only a family that moved is unbound: the other stays filtered.
    bool lost = false;
    if (moved4) lost = FilterLostBy(TheFilter.Unbind(IpFamily::kV4)) || lost;
    if (moved6) lost = FilterLostBy(TheFilter.Unbind(IpFamily::kV6)) || lost;
    // The new interface followed at once: until it is bound too, the filter
    // does not count as bound.
    if (moved4) TheFilter.Follow(IpFamily::kV4, index4);
    if (moved6) TheFilter.Follow(IpFamily::kV6, index6);
    sockets.Replace(addresses, newV4, newV6, index4 != kNoIndex, index6 != kNoIndex);
    woken = false;
    if (moved4 && index4 != kNoIndex) lost = FilterLostBy(TheFilter.Bind(IpFamily::kV4, index4)) || lost;
    if (moved6 && index6 != kNoIndex) lost = FilterLostBy(TheFilter.Bind(IpFamily::kV6, index6)) || lost;
    last4 = index4;
    last6 = index6;
    // The window sets the filter again; this monitor is stopped for it.
    if (lost) platform.notices.postFilterService(mainWindow, ServiceNews::kFilterLost);
    platform.notices.postStateChanged(mainWindow);
    FirstPassDone();
  }
  FirstPassDone();
  for (IpFamily family : {IpFamily::kV4, IpFamily::kV6}) TheFilter.Follow(family, kNoIndex);
  g_followedGlobalV6.store(false);
  // Held sockets, never published again and owned by nobody else, get one last try.
}

}  // namespace

void ReadInterfaceAddresses(DWORD index, std::vector<std::uint32_t>* v4, std::vector<sockaddr_in6>* v6) {
  v4->clear();
  v6->clear();
  FindInterfaceAddressesV4(index, *v4);
  std::vector<AddressV6> found;
  if (FindInterfaceAddressesV6(index, found))
    for (const AddressV6& a : found) v6->push_back(a.address);
}

void StartRouteMonitor(HWND mainWindow, bool again) {
  g_routeMonitorStop.Reset(CreateWaitEvent());
  if (!g_routeMonitorStop) return;  // a monitor that could not be stopped is never started
  HANDLE stop = g_routeMonitorStop.Get();
  // A monitor started again for a filter set anew does not repeat what the
  // user has heard this run.
  if (!again) {
    MonitorSockets::uncountedReported.store(false);
    MonitorSockets::bufferReported.store(false);
  }
  {
    std::lock_guard guard(g_passLock);
    g_firstPassDone = false;
  }
  RouteMonitorThread = std::thread([mainWindow, stop] { RouteMonitor(mainWindow, stop); });
}

void WaitForRouteMonitorPass() {
  std::unique_lock guard(g_passLock);
  g_passDone.wait(guard, [] { return g_firstPassDone; });
}

DWORD CurrentInterfaceIndex() { return TheFilter.Followed(IpFamily::kV4); }
DWORD CurrentInterfaceIndexV6() { return TheFilter.Followed(IpFamily::kV6); }
bool FollowedHasGlobalV6() { return g_followedGlobalV6.load(); }

void StopRouteMonitor() {
  if (!RouteMonitorThread.joinable()) return;
  SetWaitEvent(g_routeMonitorStop.Get());
  RouteMonitorThread.join();
  g_routeMonitorStop.Reset();
}
