#include "fakeIpHelper.h"

#include "platform/waitEvent.h"

#include <algorithm>
#include <arpa/inet.h>
#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

constexpr DWORD kNoIndex = 0xFFFFFFFF;
HMODULE const kModule = reinterpret_cast<HMODULE>(0x5A5A);

std::uint32_t Read4(PBYTE p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

FilterContent Content(const PF_FILTER_DESCRIPTOR& d) {
  bool zero = d.dwFilterFlags == 0 && d.dwRule == 0 && d.pfatType == PF_IPV4 && d.dwProtocol == 0 &&
              d.fLateBound == 0 && d.wSrcPort == 0 && d.wDstPort == 0 && d.wSrcPortHighRange == 0 &&
              d.wDstPortHighRange == 0;
  return {Read4(d.SrcAddr), Read4(d.SrcMask), Read4(d.DstAddr), Read4(d.DstMask), zero};
}

}  // namespace

struct FakeCalls {
  static FakeIpHelper& F() { return FakeIpHelper::Get(); }

  // Every call reports to waiters.
  struct Scope {
    std::unique_lock<std::mutex> guard{F().stateLock};
    ~Scope() {
      guard.unlock();
      F().changed.notify_all();
    }
  };

  static FakeInterface* Find(INTERFACE_HANDLE h) {
    auto it = F().interfaces.find(h);
    if (it == F().interfaces.end() || it->second.deleted) {
      ++F().badCalls;
      return nullptr;
    }
    return &it->second;
  }

  static DWORD WINAPI Create(DWORD name, PFFORWARD_ACTION in, PFFORWARD_ACTION out, BOOL log, BOOL unique,
                             INTERFACE_HANDLE* created) {
    Scope s;
    ++F().creates;
    if (name != 0 || in != PF_ACTION_DROP || out != PF_ACTION_DROP || log != FALSE || unique != TRUE) ++F().badCalls;
    if (F().createFails) return F().createError;
    return NewInterface(created);
  }
  static DWORD NewInterface(INTERFACE_HANDLE* created) {
    INTERFACE_HANDLE h = reinterpret_cast<INTERFACE_HANDLE>(F().nextHandle++);
    F().interfaces[h] = FakeInterface{};
    *created = h;
    return NO_ERROR;
  }
  static DWORD WINAPI WfpCreate(DWORD, PFFORWARD_ACTION, PFFORWARD_ACTION, BOOL, BOOL, INTERFACE_HANDLE* created) {
    Scope s;
    ++F().creates;
    if (F().wfpCreateError) return F().wfpCreateError;
    return NewInterface(created);
  }
  static DWORD WINAPI Bind(INTERFACE_HANDLE h, DWORD index, PFADDRESSTYPE type, PBYTE link) {
    Scope s;
    ++F().binds;
    FakeInterface* i = Find(h);
    if (!i) return 6;
    if (type != PF_IPV4 || Read4(link) != 0) ++F().badCalls;
    if (F().bindFails) return 31;
    i->boundIndex = index;
    return NO_ERROR;
  }
  static DWORD WINAPI BindToAddress(INTERFACE_HANDLE, PFADDRESSTYPE, PBYTE) {
    Scope s;
    ++F().badCalls;  // nothing may call it
    return 1;
  }
  static DWORD WINAPI Unbind(INTERFACE_HANDLE h) {
    Scope s;
    ++F().unbinds;
    if (FakeInterface* i = Find(h)) i->boundIndex = kNoIndex;
    return NO_ERROR;
  }
  static DWORD WINAPI Best(IPAddr destination, PDWORD index) {
    Scope s;
    ++F().bestInterfaceCalls;
    if (destination != ProbeAddress) ++F().badCalls;
    DWORD best = F().bestIndex;
    if (F().changeAfterLookup) {
      F().changeAfterLookup = false;
      F().bestIndex = F().changeAfterLookupIndex;
      F().addressRows = F().changeAfterLookupRows;
      F().CompleteWaitsLocked();
    }
    if (best == kNoIndex) return 1231;  // no route
    *index = best;
    return NO_ERROR;
  }
  static DWORD WINAPI Add(INTERFACE_HANDLE h, DWORD inCount, PPF_FILTER_DESCRIPTOR in, DWORD outCount,
                          PPF_FILTER_DESCRIPTOR out, PFILTER_HANDLE handles) {
    Scope s;
    ++F().adds;
    if (inCount != outCount || inCount == 0 || handles != nullptr) ++F().badCalls;
    FakeInterface* i = Find(h);
    if (!i) return 6;
    if (F().addError) return F().addError;
    for (DWORD k = 0; k < inCount && k < outCount; ++k) i->filters.push_back({Content(in[k]), Content(out[k])});
    return NO_ERROR;
  }
  static DWORD WINAPI Remove(INTERFACE_HANDLE h, DWORD inCount, PPF_FILTER_DESCRIPTOR in, DWORD outCount,
                             PPF_FILTER_DESCRIPTOR out) {
    Scope s;
    ++F().removes;
    if (inCount != 1 || outCount != 1) ++F().badCalls;
    FakeInterface* i = Find(h);
    if (!i) return 6;
    if (F().removeError) return F().removeError;
    FilterPair pair{Content(*in), Content(*out)};
    for (auto it = i->filters.begin(); it != i->filters.end(); ++it) {
      if (*it == pair) {
        i->filters.erase(it);
        return NO_ERROR;
      }
    }
    ++F().removeMismatches;
    return 2;
  }
  static DWORD WINAPI Delete(INTERFACE_HANDLE h) {
    Scope s;
    ++F().deletes;
    if (FakeInterface* i = Find(h)) i->deleted = true;
    return NO_ERROR;
  }
  static DWORD WINAPI Notify(PHANDLE handle, LPOVERLAPPED overlapped) {
    Scope s;
    ++F().routeWaits;
    if (!handle || !overlapped || !overlapped->hEvent) {
      ++F().badCalls;  // the blocking form could never be stopped
      return 87;
    }
    if (F().waitMode == RouteWaitMode::kNotSupported) return ERROR_NOT_SUPPORTED;
    std::erase(F().completedWaits, overlapped);
    F().pendingWaits.push_back(overlapped);
    return ERROR_IO_PENDING;
  }
  static BOOL WINAPI Cancel(LPOVERLAPPED overlapped) {
    Scope s;
    ++F().cancels;
    auto& p = F().pendingWaits;
    for (auto it = p.begin(); it != p.end(); ++it) {
      if (*it != overlapped) continue;
      p.erase(it);
      if (F().waitMode == RouteWaitMode::kLateCompletion) {
        F().abandonedWaits.push_back(overlapped);
      } else {
        overlapped->Internal = 995;  // aborted
        SetWaitEvent(overlapped->hEvent);
      }
      return TRUE;
    }
    // A change may complete the wait just before the cancel: no error of the caller.
    if (std::find(F().completedWaits.begin(), F().completedWaits.end(), overlapped) == F().completedWaits.end())
      ++F().badCalls;
    return FALSE;
  }
  static DWORD WINAPI AddrTable(PMIB_IPADDRTABLE table, PULONG size, BOOL order) {
    Scope s;
    if (order != FALSE) ++F().badCalls;
    const auto& rows = F().addressRows;
    ULONG needed = static_cast<ULONG>(offsetof(MIB_IPADDRTABLE, table) + rows.size() * sizeof(MIB_IPADDRROW));
    if (*size < needed) {
      *size = needed;
      return ERROR_INSUFFICIENT_BUFFER;
    }
    table->dwNumEntries = static_cast<DWORD>(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      table->table[i] = MIB_IPADDRROW{};
      table->table[i].dwAddr = rows[i].addr;
      table->table[i].dwIndex = rows[i].index;
    }
    return NO_ERROR;
  }

  static HMODULE Load() {
    Scope s;
    if (F().libraryMissing) return nullptr;
    ++F().loads;
    return kModule;
  }
  static void* FindExport(HMODULE module, const char* name) {
    Scope s;
    if (module != kModule) ++F().badCalls;
    if (F().missingExport == name) return nullptr;
    static const std::map<std::string, void*> exports = {
        {"_PfCreateInterface@24", reinterpret_cast<void*>(&Create)},
        {"_PfBindInterfaceToIndex@16", reinterpret_cast<void*>(&Bind)},
        {"_PfBindInterfaceToIPAddress@12", reinterpret_cast<void*>(&BindToAddress)},
        {"_PfUnBindInterface@4", reinterpret_cast<void*>(&Unbind)},
        {"GetBestInterface", reinterpret_cast<void*>(&Best)},
        {"_PfAddFiltersToInterface@24", reinterpret_cast<void*>(&Add)},
        {"_PfRemoveFiltersFromInterface@20", reinterpret_cast<void*>(&Remove)},
        {"_PfDeleteInterface@4", reinterpret_cast<void*>(&Delete)},
        {"NotifyRouteChange", reinterpret_cast<void*>(&Notify)},
        {"GetIpAddrTable", reinterpret_cast<void*>(&AddrTable)},
        {"CancelIPChangeNotify", reinterpret_cast<void*>(&Cancel)},
    };
    if (F().waitMode == RouteWaitMode::kNoCancel && std::strcmp(name, "CancelIPChangeNotify") == 0) return nullptr;
    auto it = exports.find(name);
    return it == exports.end() ? nullptr : it->second;
  }
  static void FreeLibrary(HMODULE module) {
    Scope s;
    if (module != kModule) ++F().badCalls;
    ++F().frees;
  }
  static bool StartSockets() {
    Scope s;
    if (F().socketsFail) return false;
    ++F().socketStarts;
    return true;
  }
  static void CleanupSockets() {
    Scope s;
    ++F().socketCleanups;
  }
  static Socket OpenReceiveAll(const sockaddr_in& address) {
    Scope s;
    if (F().receiveAllFails) return kNoSocket;
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_DGRAM, 0, fds) != 0) return kNoSocket;
    ++F().socketsOpened;
    F().openSockets[fds[0]] = FakeSocket{fds[1], address};
    return fds[0];
  }
  static int CloseSocket(Socket socket) {
    Scope s;
    auto it = F().openSockets.find(socket);
    if (it == F().openSockets.end()) {
      ++F().badCalls;
      return -1;
    }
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
  static void PostStateChanged(HWND window) {
    Scope s;
    ++F().posted;
    F().postedTo.push_back(window);
  }
  static void ShowCloseSocketError() {
    Scope s;
    ++F().messageBoxes;
  }
  static void PostTrafficUncounted(HWND) {
    Scope s;
    ++F().uncountedPosts;
  }
  static bool UseWfpForm(IpHelperTable& table) {
    Scope s;
    if (!F().wfpAvailable) return false;
    ++F().wfpForms;
    table.PfCreateInterface = WfpCreate;
    table.PfBindInterfaceToIndex = Bind;
    table.PfBindInterfaceToIPAddress = BindToAddress;
    table.PfUnBindInterface = Unbind;
    table.PfAddFiltersToInterface = Add;
    table.PfRemoveFiltersFromInterface = Remove;
    table.PfDeleteInterface = Delete;
    table.filterBatch = 0;
    return true;
  }
  static void ReleaseWfpForm() {
    Scope s;
    ++F().wfpReleases;
  }
  static void ShowFilterError(const char* text) {
    Scope s;
    F().filterErrors.push_back(text);
  }
};

FakeIpHelper& FakeIpHelper::Get() {
  static FakeIpHelper fake;
  return fake;
}

void FakeIpHelper::Install() {
  saved = CurrentFilterPlatform;
  CurrentFilterPlatform = FilterPlatform{FakeCalls::Load,           FakeCalls::FindExport,
                                         FakeCalls::FreeLibrary,    FakeCalls::StartSockets,
                                         FakeCalls::CleanupSockets, FakeCalls::OpenReceiveAll,
                                         FakeCalls::CloseSocket,    FakeCalls::PostStateChanged,
                                         FakeCalls::ShowCloseSocketError, FakeCalls::PostTrafficUncounted,
                                         FakeCalls::UseWfpForm, FakeCalls::ReleaseWfpForm, FakeCalls::ShowFilterError};
}

void FakeIpHelper::Uninstall() {
  CurrentFilterPlatform = saved;
  std::lock_guard guard(stateLock);
  for (auto& [s, fake] : openSockets) {
    close(fake.wire);
    close(s);
  }
  // Reset for the next test: a fresh model.
  libraryMissing = socketsFail = createFails = bindFails = changeAfterLookup = receiveAllFails = wfpAvailable = false;
  uncountedPosts = 0;
  createError = 87;
  addError = removeError = wfpCreateError = 0;
  wfpForms = wfpReleases = 0;
  filterErrors.clear();
  missingExport.clear();
  waitMode = RouteWaitMode::kCancellable;
  closeFailures = 0;
  loads = frees = socketStarts = socketCleanups = 0;
  creates = binds = unbinds = deletes = adds = removes = 0;
  badCalls = removeMismatches = routeWaits = bestInterfaceCalls = cancels = posted = messageBoxes = 0;
  socketsOpened = socketsClosed = 0;
  postedTo.clear();
  interfaces.clear();
  openSockets.clear();
  pendingWaits.clear();
  abandonedWaits.clear();
  completedWaits.clear();
  bestIndex = kNoIndex;
  addressRows.clear();
}

void FakeIpHelper::CompleteWaitsLocked() {
  for (OVERLAPPED* o : pendingWaits) {
    o->Internal = 0;
    SetWaitEvent(o->hEvent);
    completedWaits.push_back(o);
  }
  pendingWaits.clear();
}

void FakeIpHelper::SetRoute(DWORD index, std::vector<AddressRow> rows) {
  {
    std::lock_guard guard(stateLock);
    bestIndex = index;
    addressRows = std::move(rows);
    CompleteWaitsLocked();
  }
  changed.notify_all();
}

void FakeIpHelper::TouchRoutes() {
  {
    std::lock_guard guard(stateLock);
    CompleteWaitsLocked();
  }
  changed.notify_all();
}

void FakeIpHelper::CompleteAbandonedWaits() {
  std::lock_guard guard(stateLock);
  for (OVERLAPPED* o : abandonedWaits) {
    o->Internal = 995;
    SetWaitEvent(o->hEvent);
  }
  abandonedWaits.clear();
}

bool FakeIpHelper::WaitFor(const std::function<bool()>& pred, std::chrono::seconds limit) {
  // Woken by every fake call; the short slices also catch conditions that
  // change elsewhere (the listener's counters).
  auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_lock guard(stateLock);
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    changed.wait_for(guard, std::chrono::milliseconds(10));
  }
  return true;
}

INTERFACE_HANDLE FakeIpHelper::LiveInterface() {
  for (auto& [h, i] : interfaces)
    if (!i.deleted) return h;
  return nullptr;
}

namespace {

int ListedThreads() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

}  // namespace

int CountThreads(int expected) {
  int n = ListedThreads();
  for (int i = 0; i < 3000 && n != expected; ++i) {
    usleep(1000);
    n = ListedThreads();
  }
  return n;
}

int BaselineThreads() {
  std::atomic<long> tid{0};
  std::thread([&] { tid = syscall(SYS_gettid); }).join();
  const std::string task = "/proc/self/task/" + std::to_string(tid.load());
  for (int i = 0; i < 3000 && access(task.c_str(), F_OK) == 0; ++i) usleep(1000);
  return ListedThreads();
}

RangeDir::RangeDir(const char* peers, const char* usr) {
  char pattern[] = "/tmp/lumvex-filter-XXXXXX";
  fullPath = mkdtemp(pattern);
  auto write = [&](const char* name, const char* text) {
    if (text) std::ofstream(fullPath + "/" + name, std::ios::binary) << text;
  };
  write("peers.xml", peers);
  write("usr.xml", usr);
  char cwd[4096];
  previous = getcwd(cwd, sizeof cwd) ? cwd : "/";
  if (chdir(fullPath.c_str()) != 0) std::perror("chdir");
}

RangeDir::~RangeDir() {
  if (chdir(previous.c_str()) != 0) std::perror("chdir");
  std::error_code ignored;
  std::filesystem::remove_all(fullPath, ignored);
}

std::uint32_t Ip(const char* dotted) { return inet_addr(dotted); }
