// The fake's libraries, sockets and window, and the views of its models.
#include "fakeSystem.h"

#include "platform/waitEvent.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

// Stands in for the libraries, sockets, window and service manager beneath the filter. The filter
// reaches the free functions through the table that Install sets, while tests change and read the
// same FakeState through FakeSystem's methods. Nearly every fake call holds a CallScope, which
// locks the state and wakes WaitFor after unlocking. That lock is not recursive, so callbacks and
// waits run outside it. Service notifications and address watches are therefore copied out first
// and called afterwards. Uninstall removes the table before it clears the state.
FakeSystem& F() { return FakeSystem::Get(); }
using Scope = FakeSystem::CallScope;

// These handles are only compared, never dereferenced. They differ so that FindExport can choose
// the table of the right library.
HMODULE const kIpHelper = reinterpret_cast<HMODULE>(0x5A5A);
HMODULE const kWfp = reinterpret_cast<HMODULE>(0x5B5B);

HMODULE Load(const char* name) {
  Scope s;
  bool ipHelper = std::strcmp(name, "iphlpapi.dll") == 0, wfp = std::strcmp(name, "fwpuclnt.dll") == 0;
  if (!ipHelper && !wfp) ++F().badCalls;
  bool there = (ipHelper && !F().libraryMissing) || (wfp && F().wfpAvailable);
  if (!there) return nullptr;
  // Only successful loads are counted, so the number can be set against frees.
  ++F().loads;
  F().wfpLoads += wfp;
  return ipHelper ? kIpHelper : kWfp;
}

void* FindExport(HMODULE module, const char* name) {
  Scope s;
  if (module != kIpHelper && module != kWfp) ++F().badCalls;
  // Checked before a table is chosen, so a name listed here is missing from both libraries.
  const auto& missing = F().missingExports;
  if (std::find(missing.begin(), missing.end(), name) != missing.end()) return nullptr;
  if (F().waitMode == RouteWaitMode::kNoCancel && std::strcmp(name, "CancelIPChangeNotify") == 0) return nullptr;
  if (!F().addressNotifications &&
      (std::strcmp(name, "NotifyUnicastIpAddressChange") == 0 || std::strcmp(name, "CancelMibChangeNotify2") == 0))
    return nullptr;
  for (const FakeExport& e : module == kWfp ? FakeWfpExports() : FakeIpHelperExports())
    if (std::strcmp(e.name, name) == 0) return e.function;
  return nullptr;
}

void Unload(HMODULE module) {
  Scope s;
  if (module != kIpHelper && module != kWfp) ++F().badCalls;
  ++F().frees;
}

bool StartSockets() {
  Scope s;
  if (F().socketsFail) return false;
  ++F().socketStarts;
  return true;
}

void CleanupSockets() {
  Scope s;
  ++F().socketCleanups;
}

ReceiveAllSocket OpenReceiveAll(const sockaddr* address, int length) {
  Scope s;
  FakeSocket fake{-1, address->sa_family, {}, {}};
  // The length must be exactly that of the family's structure; anything else counts as a bad call
  // and gives no socket.
  if (fake.family == AF_INET && length == sizeof fake.address) {
    std::memcpy(&fake.address, address, sizeof fake.address);
  } else if (fake.family == AF_INET6 && length == sizeof fake.address6) {
    std::memcpy(&fake.address6, address, sizeof fake.address6);
  } else {
    ++F().badCalls;
    return {};
  }
  // Comes after the argument check, so a configured failure does not hide a malformed address.
  if (F().receiveAllFails || (fake.family == AF_INET6 && F().receiveAllFailsV6)) return {};
  int fds[2];
  // Datagram sockets keep message boundaries: one write on the wire end arrives as one packet at
  // the listener.
  if (socketpair(AF_UNIX, SOCK_DGRAM, 0, fds) != 0) return {};
  ++F().socketsOpened;
  fake.wire = fds[1];
  // The listener gets fds[0], which is also the map key; the fake keeps fds[1] and closes it
  // together with the first.
  F().openSockets[fds[0]] = fake;
  return {fds[0], F().bufferShort};
}

int CloseListenerSocket(Socket socket) {
  Scope s;
  auto it = F().openSockets.find(socket);
  if (it == F().openSockets.end()) {
    ++F().badCalls;
    return -1;
  }
  // A failed close leaves the socket open and listed, so it can be tried again. With closeFailures
  // at 1, the first call returns -1 and the second closes.
  if (F().closeFailures > 0) {
    --F().closeFailures;
    return -1;
  }
  close(it->second.wire);
  close(socket);
  F().openSockets.erase(it);
  ++F().socketsClosed;
  return 0;
}

void PostStateChanged(HWND window) {
  Scope s;
  ++F().posted;
  F().postedTo.push_back(window);
}

void PostRangesLoaded(HWND window) {
  Scope s;
  ++F().rangesLoadedPosts;
  F().postedTo.push_back(window);
}

void PostFilterService(HWND window, ServiceNews news) {
  Scope s;
  F().serviceNotices.push_back(news);
  F().postedTo.push_back(window);
}

void ShowCloseSocketError() {
  Scope s;
  ++F().messageBoxes;
}

void PostTrafficUncounted(HWND) {
  Scope s;
  ++F().uncountedPosts;
}

void PostReceiveBufferSmall(HWND) {
  Scope s;
  ++F().bufferPosts;
}

void ShowFilterError(const char* text) {
  Scope s;
  F().filterErrors.push_back(text);
}

// The service control manager, for BFE alone.
ServiceHandle OpenService(const wchar_t* name, DWORD* error) {
  // The wait stands before the Scope because WaitFor takes the same lock. Its result is not looked
  // at: after 60 seconds the open goes on even if still held.
  F().WaitFor([] { return !F().watchOpensHeld || std::this_thread::get_id() == F().testThread; },
              std::chrono::seconds(60));
  Scope s;
  ++F().serviceOpens;
  if (std::wcscmp(name, L"BFE") != 0) ++F().badCalls;
  if (F().serviceOpenError) {
    *error = F().serviceOpenError;
    return nullptr;
  }
  auto h = reinterpret_cast<ServiceHandle>(F().nextHandle++);
  F().serviceHandles[h] = 1;
  return h;
}

// Cancels what is armed on the handle.
void CloseService(ServiceHandle h) {
  Scope s;
  if (!F().serviceHandles.erase(h)) ++F().badCalls;
  // Only armed notifications go; one that has already fired stays in apcs and is still delivered.
  std::erase_if(F().arms, [&](const FakeServiceArm& a) { return a.service == h; });
}

DWORD QueryServiceState(ServiceHandle h, DWORD* state) {
  Scope s;
  if (!F().serviceHandles.count(h)) {
    ++F().badCalls;
    return 6;  // ERROR_INVALID_HANDLE
  }
  *state = F().serviceState;
  return NO_ERROR;
}

bool CanNotify() {
  Scope s;
  return !F().notifyMissing;
}

// As the manager does: a state the service is in already fires at once.
DWORD NotifyChange(ServiceHandle h, DWORD mask, void (*told)(DWORD status, DWORD state)) {
  Scope s;
  ++F().notifyCalls;
  // A handle can carry one arm at a time, so a second call before the first has fired or been
  // cancelled is refused as malformed.
  if (F().notifyMissing || !F().serviceHandles.count(h) || mask == 0 ||
      std::any_of(F().arms.begin(), F().arms.end(), [&](const FakeServiceArm& a) { return a.service == h; })) {
    ++F().badCalls;
    return 87;  // ERROR_INVALID_PARAMETER
  }
  // Each call uses up one answer, and a 0 goes on to arm normally. With {5, 0} the first call
  // returns 5 and the second arms.
  if (!F().notifyAnswers.empty()) {
    DWORD r = F().notifyAnswers.front();
    F().notifyAnswers.erase(F().notifyAnswers.begin());
    if (r != NO_ERROR) return r;
  }
  // Queued rather than called here, because the callback belongs in the arming thread's alertable
  // wait and this thread holds the lock.
  if (mask & NotifyBitOf(F().serviceState)) {
    F().apcs.push_back(FakeState::Apc{std::this_thread::get_id(), told, 0, F().serviceState});
    SetWaitEvent(F().apcEvent);
  } else {
    F().arms.push_back(FakeServiceArm{h, mask, told, std::this_thread::get_id()});
  }
  return NO_ERROR;
}

// The calling thread's APCs run here, outside the fake's lock.
bool WaitAlertable(HANDLE stop, DWORD timeoutMs) {
  for (;;) {
    std::vector<FakeState::Apc> mine;
    {
      Scope s;
      // Takes only the entries armed by this thread; the others stay queued for their own threads.
      std::erase_if(F().apcs, [&](const FakeState::Apc& a) {
        if (a.thread != std::this_thread::get_id()) return false;
        mine.push_back(a);
        return true;
      });
      // Reset under the lock and only when the queue is empty, so an entry for another thread
      // keeps the event set and that thread still wakes.
      if (F().apcs.empty()) ResetWaitEvent(F().apcEvent);
    }
    if (!mine.empty()) {
      // The Scope has ended by now, so a callback can arm again through NotifyChange, which takes
      // the lock.
      for (const FakeState::Apc& a : mine) a.told(a.status, a.state);
      return false;
    }
    // 0 means the stop event and 1 the APC event, which leads back to the top to collect the
    // entry. Any other result ends the wait with false. Queued APCs are run before stop is looked
    // at, and each pass starts the full timeout anew.
    const int w = WaitForEither(stop, F().apcEvent, timeoutMs);
    if (w == 0) return true;
    if (w != 1) return false;
  }
}

}  // namespace

const char* FormName(Form form) { return form == Form::kLegacy ? "legacy" : "wfp"; }

FakeSystem& FakeSystem::Get() {
  static FakeSystem fake;
  return fake;
}

void FakeSystem::Install() {
  // This thread is exempt from watchOpensHeld and addsHeld, so Install must run on the thread that
  // sets and clears them.
  testThread = std::this_thread::get_id();
  installed.emplace(FilterPlatform{
      .libraries = {.load = Load, .find = FindExport, .unload = Unload},
      .sockets = {.start = StartSockets,
                  .cleanup = CleanupSockets,
                  .openReceiveAll = OpenReceiveAll,
                  .close = CloseListenerSocket},
      .notices = {.postStateChanged = PostStateChanged,
                  .postFilterService = PostFilterService,
                  .postTrafficUncounted = PostTrafficUncounted,
                  .postReceiveBufferSmall = PostReceiveBufferSmall,
                  .postRangesLoaded = PostRangesLoaded,
                  .showCloseSocketError = ShowCloseSocketError,
                  .showFilterError = ShowFilterError},
      .services = {.open = OpenService,
                   .close = CloseService,
                   .queryState = QueryServiceState,
                   .canNotify = CanNotify,
                   .notifyChange = NotifyChange,
                   .waitAlertable = WaitAlertable},
  });
  // Created once and kept: it lies outside FakeState, so Uninstall resets the event but does not
  // replace it.
  if (!apcEvent) apcEvent = CreateWaitEvent();
}

void FakeSystem::WaitWhileAddsHeld() {
  // The test's thread is the one that clears the hold, so it must not wait for itself.
  if (std::this_thread::get_id() == testThread) return;
  {
    Scope s;
    if (!addsHeld) return;
    // Lets a test wait until an addition has really stopped here before it goes on.
    ++addsWaiting;
  }
  WaitFor([this] { return !addsHeld; }, std::chrono::seconds(60));
  Scope s;
  --addsWaiting;
}

void FakeSystem::Uninstall() {
  installed.reset();
  std::lock_guard guard(stateLock);
  for (auto& [s, fake] : openSockets) {
    close(fake.wire);
    close(s);
  }
  // Assigns only the FakeState part, so the mutexes, the condition variable, apcEvent and
  // testThread stay as they are. Pending route waits are dropped without being completed.
  static_cast<FakeState&>(*this) = FakeState{};
  ResetWaitEvent(apcEvent);
}

void FakeSystem::Offer(Form form) {
  std::lock_guard guard(stateLock);
  wfpAvailable = form == Form::kWfp;
  createError = form == Form::kWfp ? 120 : 0;
  addressNotifications = form == Form::kWfp;
}

// The caller must hold stateLock.
void FakeSystem::CompleteWaitsLocked() {
  for (OVERLAPPED* o : pendingWaits) {
    // The status is written before the event is set, so a thread that wakes finds the result in
    // place.
    o->Internal = 0;
    SetWaitEvent(o->hEvent);
    completedWaits.push_back(o);
  }
  pendingWaits.clear();
}

void FakeSystem::SetRoute(DWORD index, std::vector<AddressRow> rows) {
  {
    std::lock_guard guard(stateLock);
    bestIndex = index;
    addressRows = std::move(rows);
    // The new route and rows are stored first, under the same lock, so a woken monitor cannot look
    // up the old ones.
    CompleteWaitsLocked();
  }
  changed.notify_all();
}

void FakeSystem::SetRouteV6(DWORD index, std::vector<AddressRow> rows, std::vector<AddressRowV6> v6) {
  {
    std::lock_guard guard(stateLock);
    // Stored before SetRoute completes the waits, so whoever wakes sees the IPv6 rows too. The
    // lock is released in between because SetRoute takes it itself.
    addressRowsV6 = std::move(v6);
  }
  SetRoute(index, std::move(rows));
}

void FakeSystem::SetBestV6(DWORD index, std::vector<AddressRowV6> v6) {
  {
    std::lock_guard guard(stateLock);
    bestIndexV6 = index;
    addressRowsV6 = std::move(v6);
  }
  changed.notify_all();
}

void FakeSystem::SetAddresses(std::vector<AddressRow> rows, std::vector<AddressRowV6> v6) {
  {
    std::lock_guard guard(stateLock);
    // Must be worked out before the rows are moved in. The size test also keeps std::equal from
    // reading past a shorter table. The same rows in another order count as a change.
    bool v4Changed = rows.size() != addressRows.size() || !std::equal(rows.begin(), rows.end(), addressRows.begin(),
                                                                      [](const AddressRow& a, const AddressRow& b) {
                                                                        return a.addr == b.addr && a.index == b.index;
                                                                      });
    addressRows = std::move(rows);
    addressRowsV6 = std::move(v6);
    if (v4Changed) CompleteWaitsLocked();
  }
  changed.notify_all();
  CallAddressWatches();
}

DWORD WINAPI FakeSystem::CancelAddressWatch(HANDLE handle) {
  FakeSystem& f = Get();
  // Taken before stateLock, in the same order as CallAddressWatches. It waits for running
  // callbacks to finish, so the context can be released after the return. A callback must not
  // cancel a watch itself, since it would wait for its own caller.
  std::lock_guard calling(f.watchLock);
  Scope s;
  if (f.addressWatches.erase(handle) == 0) {
    ++f.badCalls;
    return ERROR_INVALID_PARAMETER;
  }
  return NO_ERROR;
}

// As the system does, on a thread that holds nothing of the caller's.
void FakeSystem::CallAddressWatches() {
  std::lock_guard calling(watchLock);
  std::vector<AddressWatch> watches;
  {
    std::lock_guard guard(stateLock);
    // Copied so that the callbacks run without stateLock and can call the fake. watchLock stays
    // held, so no copied watch is cancelled before its call.
    for (const auto& [h, w] : addressWatches) watches.push_back(w);
  }
  for (const AddressWatch& w : watches) w.callback(w.context, nullptr, MibParameterNotification);
  changed.notify_all();
}

void FakeSystem::TouchRoutes() {
  {
    std::lock_guard guard(stateLock);
    CompleteWaitsLocked();
  }
  changed.notify_all();
}

void FakeSystem::StopService() {
  {
    std::lock_guard guard(stateLock);
    serviceStopped = true;
    // The entry stays in the map, emptied and marked lost, so the old handle remains known
    // although its rules and sublayer are gone.
    for (auto& [h, e] : engines) {
      e = FakeEngine{};
      e.lost = true;
    }
  }
  changed.notify_all();
  ServiceGoes({kServiceStopPending, kServiceStopped});
}

void FakeSystem::StartService() {
  {
    std::lock_guard guard(stateLock);
    serviceStopped = false;
  }
  changed.notify_all();
  ServiceGoes({kServiceStartPending, kServiceRunning});
}

void FakeSystem::SetServiceState(DWORD state) {
  {
    std::lock_guard guard(stateLock);
    serviceState = state;
    // A notification fires once: it moves from arms to apcs, and the watch must call NotifyChange
    // again to hear of the next state.
    std::erase_if(arms, [&](const FakeServiceArm& a) {
      if (!(a.mask & NotifyBitOf(state))) return false;
      apcs.push_back(Apc{a.thread, a.told, 0, state});
      return true;
    });
    if (!apcs.empty()) SetWaitEvent(apcEvent);
  }
  changed.notify_all();
}

bool FakeSystem::WatchArmed() {
  // Requires both an empty queue and an arm whose mask leaves out the present state, so nothing is
  // left to deliver. Returns false if that does not come about within WaitFor's default limit.
  return WaitFor([&] {
    return apcs.empty() && std::any_of(arms.begin(), arms.end(),
                                       [&](const FakeServiceArm& a) { return !(a.mask & NotifyBitOf(serviceState)); });
  });
}

// Each state in turn, as the manager reports them; a watch that was armed
// has heard them all and armed again when this returns.
void FakeSystem::ServiceGoes(const std::vector<DWORD>& states) {
  bool watched = false;
  {
    std::lock_guard guard(stateLock);
    // Read before the first state is set, since firing empties arms. Without a watch there is
    // nothing to wait for.
    watched = !arms.empty() || !apcs.empty();
  }
  for (DWORD state : states) SetServiceState(state);
  if (watched) WatchArmed();
}

void FakeSystem::CompleteAbandonedWaits() {
  std::lock_guard guard(stateLock);
  for (OVERLAPPED* o : abandonedWaits) {
    // A nonzero status, unlike the 0 of a wait that a route change completed.
    o->Internal = 995;
    SetWaitEvent(o->hEvent);
  }
  abandonedWaits.clear();
}

bool FakeSystem::WaitFor(const std::function<bool()>& pred, std::chrono::seconds limit) {
  // Woken by every fake call; the short slices also catch conditions that
  // change elsewhere (the listener's counters).
  auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_lock guard(stateLock);
  // The condition is tested before the deadline, so one that already holds succeeds even with a
  // limit of zero. As pred runs under the lock, it must not take it or call a function that does.
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    changed.wait_for(guard, std::chrono::milliseconds(10));
  }
  return true;
}

std::uintptr_t FakeSystem::LiveFilter() {
  // The legacy filter goes first; an open engine counts only once it has its sublayer.
  if (INTERFACE_HANDLE h = LiveInterface()) return reinterpret_cast<std::uintptr_t>(h);
  for (const auto& [h, e] : engines)
    if (e.subLayer) return reinterpret_cast<std::uintptr_t>(h);
  return 0;
}

int FakeSystem::LiveFilters() {
  int n = 0;
  // Deleted interfaces stay in the map and must be skipped. An engine with a sublayer counts as
  // one filter, however many rules it holds.
  for (const auto& [h, i] : interfaces) n += !i.deleted;
  for (const auto& [h, e] : engines) n += e.subLayer;
  return n;
}

DWORD FakeSystem::BoundIndex() {
  // A legacy interface decides alone, even when unbound. Otherwise the index comes from the first
  // blocking WFP rule that names one.
  if (INTERFACE_HANDLE h = LiveInterface()) return interfaces[h].boundIndex;
  for (const auto& [h, e] : engines)
    for (const WfpRule& r : e.rules)
      if (!r.permit && r.hasIndex) return r.ifIndex;
  return kNone;
}

// Each packet passes the packet layer and the transport layer of WFP. The
// legacy filter never sees IPv6.
bool FakeSystem::Passes(const FakePacket& packet, DWORD ifIndex) {
  // All the checks must agree: a packet permitted at the packet layer can still be stopped at the
  // transport layer.
  return (packet.v6 || LegacyPasses(packet, ifIndex)) && WfpPasses(packet, false, ifIndex) &&
         WfpPasses(packet, true, ifIndex);
}

bool FakeSystem::Passes(bool inbound, std::uint32_t remote, DWORD ifIndex) {
  FakePacket p;
  p.inbound = inbound;
  p.remote = remote;
  return Passes(p, ifIndex);
}

bool FakeSystem::PassesV6(bool inbound, DWORD ifIndex) {
  FakePacket p;
  p.inbound = inbound;
  p.v6 = true;
  p.remote6 = {0x3f, 0xff, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};  // 3fff::1, documentation, in no range
  return Passes(p, ifIndex);
}

namespace {

int ListedThreads() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    // Skips the "." and ".." entries, leaving one per thread. If the directory cannot be opened
    // the count is 0.
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

}  // namespace

int CountThreads(int expected) {
  int n = ListedThreads();
  // At most 3000 sleeps of a millisecond, about three seconds. The count may still differ from the
  // expected one, so the caller has to compare it.
  for (int i = 0; i < 3000 && n != expected; ++i) {
    usleep(1000);
    n = ListedThreads();
  }
  return n;
}

int BaselineThreads() {
  std::atomic<long> tid{0};
  // The thread records its kernel id, which names its directory under /proc. After the join, the
  // loop below waits for that directory to vanish.
  std::thread([&] { tid = syscall(SYS_gettid); }).join();
  const std::string task = "/proc/self/task/" + std::to_string(tid.load());
  for (int i = 0; i < 3000 && access(task.c_str(), F_OK) == 0; ++i) usleep(1000);
  return ListedThreads();
}

RangeDir::RangeDir(const char* peers, const char* usr) {
  // Must be a writable array, as mkdtemp replaces the X's in place.
  char pattern[] = "/tmp/lumvex-filter-XXXXXX";
  fullPath = mkdtemp(pattern);
  auto write = [&](const char* name, const char* text) {
    // A null text makes no file, while an empty one makes an empty file; tests can tell the two
    // cases apart.
    if (text) std::ofstream(fullPath + "/" + name, std::ios::binary) << text;
  };
  write("peers.xml", peers);
  write("usr.xml", usr);
  char cwd[4096];
  previous = getcwd(cwd, sizeof cwd) ? cwd : "/";
  // The current directory belongs to the whole process, so nested objects must end in reverse
  // order for each to restore the right one.
  if (chdir(fullPath.c_str()) != 0) std::perror("chdir");
}

RangeDir::~RangeDir() {
  // Goes back first, so the process is not left in a directory that is about to be removed.
  if (chdir(previous.c_str()) != 0) std::perror("chdir");
  std::error_code ignored;
  // The error_code form reports failures without throwing, which a destructor must not do.
  std::filesystem::remove_all(fullPath, ignored);
}

// Text that inet_addr cannot read gives 0xFFFFFFFF, the same value as 255.255.255.255.
std::uint32_t Ip(const char* dotted) { return inet_addr(dotted); }

Ipv6Address Ip6(const char* text) {
  Ipv6Address a{};
  // Bad text is only reported on stderr; the caller still gets an address back.
  if (inet_pton(AF_INET6, text, a.data()) != 1) std::fprintf(stderr, "not an IPv6 address: %s\n", text);
  return a;
}
