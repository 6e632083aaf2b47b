#include "sim/model/simState.h"

#include "sim/model/sharedFile.h"

#include <fltdefs.h>

#include "platform/addressText.h"
#include "platform/winHandles.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <utility>

namespace sim {
namespace {

constexpr uint32_t kMagic = 0x3153564C;  // "LVS1"
constexpr char kMutexName[] = "LumvexSim.Mutex";
constexpr char kMappingName[] = "LumvexSim.State";
// One event per route generation: waiters of generation g hold "...Route.g",
// the change to g+1 sets it. Created and set under the mutex, so no wake-up
// is lost, and it disappears with its last waiter.
constexpr char kRouteEventPrefix[] = "LumvexSim.Route.";
// The same for address changes: "...Address.g" is set by the change to g+1.
constexpr char kAddressEventPrefix[] = "LumvexSim.Address.";

struct InterfaceRecord {
  uint32_t id;  // 0: free slot
  uint32_t inAction, outAction;
  uint32_t bound, boundIndex;
  uint32_t ownerPid;
  uint64_t ownerStart;  // with the pid, names the owner even if the pid is reused
};

struct FilterRecord {
  uint32_t interfaceId;
  uint32_t direction;
  uint32_t handle;
  FilterContent content;
};

struct ReceiverRecord {
  uint32_t pid;  // 0: free slot
  uint64_t start;
  uint32_t addr, port;
  uint32_t family;  // 0 (as in a file of an earlier layout) is AF_INET
  uint8_t addr6[16];
};

struct SharedState {
  uint32_t magic, layoutSize;
  uint32_t routeGeneration;
  uint32_t routePresent, routeIndex, routeAddrCount;
  uint32_t routeAddrs[kMaxRouteAddrs];
  uint32_t routeAddr6Count;
  uint8_t routeAddrs6[kMaxRouteAddrs][16];
  uint32_t addressGeneration;
  uint32_t routeTemporary6;  // bit k: routeAddrs6[k] is a temporary address
  uint32_t rcvall6Delivery, rcvall6Protocol;
  uint64_t ipv6Received;
  // IPv6's own best interface (0: none other) and its addresses.
  uint32_t route6Index, route6AddrCount, route6Temporary;
  uint8_t route6Addrs[kMaxRouteAddrs][16];
  // The default gateways (Gateways::Kind each) and how they answer an echo.
  uint32_t gateway4Kind, gateway4, gateway6Kind, echoMode;
  uint8_t gateway6[16];
  uint32_t nextInterfaceId, nextFilterHandle;
  InterfaceRecord interfaces[kMaxInterfaces];
  uint32_t filterCount;
  FilterRecord filters[kMaxFilters];  // in the order they were added
  uint32_t rcvallMode;
  ReceiverRecord receivers[kMaxReceivers];
};

void Initialise(SharedState* s) {
  // The filter table beyond filterCount is never read: only the head is cleared.
  std::memset(static_cast<void*>(s), 0, offsetof(SharedState, filters));
  s->magic = kMagic;
  s->layoutSize = sizeof *s;
  s->nextInterfaceId = 1;
  s->nextFilterHandle = 1;
}

void PurgeOrphans(SharedState* s);

SharedFile<SharedState> g_file{kMutexName, kStatePath, kMappingName, kMagic, Initialise, PurgeOrphans};

class Locked : public SharedLock<SharedState> {
 public:
  Locked() : SharedLock(g_file) {}
};

std::string Num(uint32_t v) { return std::to_string(v); }

const char* ActionName(uint32_t a) { return a == kActionPass ? "pass" : "drop"; }

std::string FilterText(const FilterContent& c) {
  std::string t = Dotted(c.srcAddr) + "/" + Dotted(c.srcMask) + " " + Dotted(c.dstAddr) + "/" + Dotted(c.dstMask);
  if (c.protocol || c.srcPort || c.dstPort || c.srcPortHigh || c.dstPortHigh)
    t += " protocol=" + Num(c.protocol) + " " + Num(c.srcPort) + "-" + Num(c.srcPortHigh) + " " + Num(c.dstPort) + "-" +
         Num(c.dstPortHigh);
  return t;
}

bool PortMatches(uint16_t port, uint16_t low, uint16_t high) {
  return low == 0 || (port >= low && port <= std::max(low, high));
}

bool ProtocolMatches(const FilterContent& c, int protocol, uint16_t srcPort, uint16_t dstPort) {
  if (c.protocol == 0) return true;
  if (static_cast<int>(c.protocol) != protocol) return false;
  if (protocol == 6 || protocol == 17)
    return PortMatches(srcPort, c.srcPort, c.srcPortHigh) && PortMatches(dstPort, c.dstPort, c.dstPortHigh);
  if (protocol == 1)  // ICMP: the type and the code in the two ports
    return (c.srcPort == 0xFF || c.srcPort == srcPort) && (c.dstPort == 0xFF || c.dstPort == dstPort);
  return true;
}

std::string FiltersText(const std::vector<FilterContent>& in, const std::vector<FilterContent>& out) {
  std::string t;
  for (const auto& c : in) t += " in " + FilterText(c);
  for (const auto& c : out) t += " out " + FilterText(c);
  return t;
}

std::string Result(DWORD r) { return " result=" + Num(r); }

InterfaceRecord* FindInterface(SharedState* s, uint32_t id) {
  if (id == 0) return nullptr;
  for (auto& i : s->interfaces)
    if (i.id == id) return &i;
  return nullptr;
}

bool IsPassAll(const FilterContent& c) {
  return c.srcAddr == 0 && c.srcMask == 0 && c.dstAddr == 0 && c.dstMask == 0 && c.protocol == 0;
}

void RemoveFilterAt(SharedState* s, uint32_t pos) {
  std::memmove(&s->filters[pos], &s->filters[pos + 1], (s->filterCount - pos - 1) * sizeof(FilterRecord));
  --s->filterCount;
}

// The platform drops a process's filter interfaces when it ends; so does the
// model, so that a killed program leaves no interface bound behind.
void PurgeOrphans(SharedState* s) {
  for (auto& i : s->interfaces) {
    if (i.id == 0 || !ProcessGone(i.ownerPid, i.ownerStart)) continue;
    for (uint32_t pos = s->filterCount; pos-- > 0;)
      if (s->filters[pos].interfaceId == i.id) RemoveFilterAt(s, pos);
    AppendLog("purge interface=" + Num(i.id) + " owner=" + Num(i.ownerPid));
    i = InterfaceRecord{};
  }
  for (auto& r : s->receivers) {
    if (r.pid == 0 || !ProcessGone(r.pid, r.start)) continue;
    AppendLog("purge receiver port=" + Num(r.port) + " owner=" + Num(r.pid));
    r = ReceiverRecord{};
  }
}

std::string RouteEventName(uint32_t generation) { return kRouteEventPrefix + Num(generation); }
std::string AddressEventName(uint32_t generation) { return kAddressEventPrefix + Num(generation); }

// Called with the mutex held: the next address generation, its waiters woken.
void CompleteAddressWaits(SharedState* s) {
  UniqueKernelHandle e(OpenEventA(EVENT_MODIFY_STATE, FALSE, AddressEventName(s->addressGeneration).c_str()));
  ++s->addressGeneration;
  if (e) SetEvent(e.Get());
}

Addr6 RouteAddr6(const SharedState* s, uint32_t k) {
  Addr6 a;
  std::memcpy(a.data(), s->routeAddrs6[k], a.size());
  return a;
}

// Called with the mutex held: moves to the next generation and wakes the
// waiters of the current one.
void CompleteRouteWaits(SharedState* s) {
  UniqueKernelHandle e(OpenEventA(EVENT_MODIFY_STATE, FALSE, RouteEventName(s->routeGeneration).c_str()));
  ++s->routeGeneration;
  if (e) SetEvent(e.Get());
}

Addr6 Route6Addr(const SharedState* s, uint32_t k) {
  Addr6 a;
  std::memcpy(a.data(), s->route6Addrs[k], a.size());
  return a;
}

// As `lumvex-sim route` takes it.
std::string RouteText(const SharedState* s) {
  std::string t = s->routePresent ? Num(s->routeIndex) : "none";
  for (uint32_t i = 0; s->routePresent && i < s->routeAddrCount; ++i) t += " " + Dotted(s->routeAddrs[i]);
  for (uint32_t i = 0; s->routePresent && i < s->routeAddr6Count; ++i)
    t += " " + Ipv6Text(RouteAddr6(s, i)) + ((s->routeTemporary6 >> i & 1) ? "/temporary" : "");
  if (s->route6Index) {
    t += " ipv6 " + Num(s->route6Index);
    for (uint32_t i = 0; i < s->route6AddrCount; ++i)
      t += " " + Ipv6Text(Route6Addr(s, i)) + ((s->route6Temporary >> i & 1) ? "/temporary" : "");
  }
  return t;
}

}  // namespace

void AppendLog(const std::string& line) {
  UniqueFileHandle f(CreateFileA(kLogPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f) return;
  std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(f.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

uint64_t ProcessStart(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return (static_cast<uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

bool ProcessGone(uint32_t pid, uint64_t start) {
  UniqueKernelHandle p(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!p) return GetLastError() == ERROR_INVALID_PARAMETER;  // no such process
  return WaitForSingleObject(p.Get(), 0) == WAIT_OBJECT_0 || ProcessStart(p.Get()) != start;
}

void* OpenSharedFile(const char* mutexName, const char* path, const char* mappingName, DWORD size,
                     SharedMutex* mutexOut, SharedView* viewOut) {
  SharedMutex mutex(CreateMutexA(nullptr, FALSE, mutexName));
  if (!mutex) return nullptr;
  UniqueFileHandle file(CreateFileA(path, GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return nullptr;
  // Creating the mapping with the full size grows a new file with zeros.
  // The view keeps the section, and the section the file.
  UniqueKernelHandle mapping(CreateFileMappingA(file.Get(), nullptr, PAGE_READWRITE, 0, size, mappingName));
  if (!mapping) return nullptr;
  SharedView view(MapViewOfFile(mapping.Get(), FILE_MAP_ALL_ACCESS, 0, 0, size));
  if (!view) return nullptr;
  *mutexOut = std::move(mutex);
  void* memory = view.Get();
  *viewOut = std::move(view);
  return memory;
}

uint32_t FilterCount() {
  Locked s;
  return s ? s->filterCount : 0;
}

std::string Dotted(uint32_t addr) {
  unsigned char b[4];
  std::memcpy(b, &addr, 4);
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return text;
}

DWORD CreateInterface(uint32_t inAction, uint32_t outAction, uint32_t* id) {
  Locked s;
  if (!s) return ERROR_NOT_READY;
  DWORD r = ERROR_NOT_ENOUGH_MEMORY;
  uint32_t newId = 0;
  if ((inAction != kActionPass && inAction != kActionDrop) || (outAction != kActionPass && outAction != kActionDrop)) {
    r = ERROR_INVALID_PARAMETER;
  } else {
    for (auto& i : s->interfaces) {
      if (i.id != 0) continue;
      newId = s->nextInterfaceId++;
      if (s->nextInterfaceId == 0) s->nextInterfaceId = 1;
      i = InterfaceRecord{newId, inAction, outAction, 0, 0, GetCurrentProcessId(), ProcessStart(GetCurrentProcess())};
      r = NO_ERROR;
      break;
    }
  }
  if (r == NO_ERROR) *id = newId;
  AppendLog("create interface=" + Num(newId) + " in=" + ActionName(inAction) + " out=" + ActionName(outAction) +
            Result(r));
  return r;
}

DWORD DeleteInterface(uint32_t id) {
  Locked s;
  if (!s) return ERROR_NOT_READY;
  DWORD r = PFERROR_NO_PF_INTERFACE;
  if (InterfaceRecord* i = FindInterface(s.get(), id)) {
    for (uint32_t pos = s->filterCount; pos-- > 0;)
      if (s->filters[pos].interfaceId == id) RemoveFilterAt(s.get(), pos);
    *i = InterfaceRecord{};
    r = NO_ERROR;
  }
  AppendLog("delete interface=" + Num(id) + Result(r));
  return r;
}

DWORD BindInterfaceToIndex(uint32_t id, uint32_t index) {
  Locked s;
  if (!s) return ERROR_NOT_READY;
  DWORD r = PFERROR_NO_PF_INTERFACE;
  if (InterfaceRecord* i = FindInterface(s.get(), id)) {
    // A bound interface must be unbound first; a caller that forgets shows here.
    if (i->bound) {
      r = ERROR_INVALID_PARAMETER;
    } else {
      i->bound = 1;
      i->boundIndex = index;
      r = NO_ERROR;
    }
  }
  AppendLog("bind interface=" + Num(id) + " index=" + Num(index) + Result(r));
  return r;
}

DWORD BindInterfaceToAddress(uint32_t id, uint32_t addr) {
  Locked s;
  if (!s) return ERROR_NOT_READY;
  DWORD r = PFERROR_NO_PF_INTERFACE;
  if (InterfaceRecord* i = FindInterface(s.get(), id)) {
    bool found = false;
    uint32_t index = 0;
    if (addr == kLoopbackAddr) {
      found = true;
      index = kLoopbackIndex;
    }
    for (uint32_t k = 0; s->routePresent && k < s->routeAddrCount && !found; ++k) {
      if (s->routeAddrs[k] == addr) {
        found = true;
        index = s->routeIndex;
      }
    }
    if (i->bound || !found) {
      r = ERROR_INVALID_PARAMETER;
    } else {
      i->bound = 1;
      i->boundIndex = index;
      r = NO_ERROR;
    }
  }
  AppendLog("bindaddress interface=" + Num(id) + " address=" + Dotted(addr) + Result(r));
  return r;
}

DWORD UnbindInterface(uint32_t id) {
  Locked s;
  if (!s) return ERROR_NOT_READY;
  DWORD r = PFERROR_NO_PF_INTERFACE;
  if (InterfaceRecord* i = FindInterface(s.get(), id)) {
    i->bound = 0;
    i->boundIndex = 0;
    r = NO_ERROR;
  }
  AppendLog("unbind interface=" + Num(id) + Result(r));
  return r;
}

DWORD AddFilters(uint32_t id, const std::vector<FilterContent>& in, const std::vector<FilterContent>& out,
                 uint32_t* handles) {
  Locked s;
  if (!s) return ERROR_NOT_READY;
  DWORD r = NO_ERROR;
  if (!FindInterface(s.get(), id)) r = PFERROR_NO_PF_INTERFACE;
  else if (in.empty() && out.empty()) r = PFERROR_NO_FILTERS_GIVEN;
  else if (in.size() + out.size() > kMaxFilters - s->filterCount) r = ERROR_NOT_ENOUGH_MEMORY;
  if (r == NO_ERROR) {
    uint32_t n = 0;
    auto append = [&](const FilterContent& c, uint32_t dir) {
      uint32_t handle = s->nextFilterHandle++;
      if (s->nextFilterHandle == 0) s->nextFilterHandle = 1;
      s->filters[s->filterCount++] = FilterRecord{id, dir, handle, c};
      if (handles) handles[n] = handle;
      ++n;
    };
    for (const auto& c : in) append(c, kIn);
    for (const auto& c : out) append(c, kOut);
  }
  AppendLog("add interface=" + Num(id) + FiltersText(in, out) + Result(r));
  return r;
}

DWORD RemoveFilters(uint32_t id, const std::vector<FilterContent>& in, const std::vector<FilterContent>& out) {
  Locked s;
  if (!s) return ERROR_NOT_READY;
  DWORD r = NO_ERROR;
  if (!FindInterface(s.get(), id)) {
    r = PFERROR_NO_PF_INTERFACE;
  } else if (in.empty() && out.empty()) {
    r = PFERROR_NO_FILTERS_GIVEN;
  } else {
    // Pick one distinct equal entry per descriptor first, so that a request
    // naming a filter that is not there removes nothing.
    std::vector<uint32_t> picked;
    auto pick = [&](const FilterContent& c, uint32_t dir) {
      for (uint32_t pos = 0; pos < s->filterCount; ++pos) {
        const FilterRecord& f = s->filters[pos];
        if (f.interfaceId == id && f.direction == dir && f.content == c &&
            std::find(picked.begin(), picked.end(), pos) == picked.end()) {
          picked.push_back(pos);
          return true;
        }
      }
      return false;
    };
    bool all = true;
    for (const auto& c : in) all = all && pick(c, kIn);
    for (const auto& c : out) all = all && pick(c, kOut);
    if (!all) {
      r = ERROR_NOT_FOUND;
    } else {
      std::sort(picked.rbegin(), picked.rend());
      for (uint32_t pos : picked) RemoveFilterAt(s.get(), pos);
    }
  }
  AppendLog("remove interface=" + Num(id) + FiltersText(in, out) + Result(r));
  return r;
}

DWORD BestInterface(uint32_t* index) {
  Locked s;
  if (!s) return ERROR_NOT_READY;
  if (!s->routePresent) return ERROR_NETWORK_UNREACHABLE;
  *index = s->routeIndex;
  return NO_ERROR;
}

DWORD BestInterfaceV6(uint32_t* index) {
  Locked s;
  if (!s) return ERROR_NOT_READY;
  if (s->route6Index) {
    *index = s->route6Index;
    return NO_ERROR;
  }
  // A link-local address alone brings no route beyond the link.
  for (uint32_t k = 0; s->routePresent && k < s->routeAddr6Count; ++k)
    if (!LinkLocal(s->routeAddrs6[k])) {
      *index = s->routeIndex;
      return NO_ERROR;
    }
  return ERROR_NETWORK_UNREACHABLE;
}

DWORD AddressRows(std::vector<AddrRow>* rows) {
  Locked s;
  if (!s) return ERROR_NOT_READY;
  rows->clear();
  if (!s->routePresent || s->routeIndex != kLoopbackIndex)
    rows->push_back(AddrRow{kLoopbackAddr, kLoopbackIndex, kLoopbackMask});
  if (s->routePresent)
    for (uint32_t k = 0; k < s->routeAddrCount; ++k)
      rows->push_back(AddrRow{s->routeAddrs[k], s->routeIndex, kRouteMask});
  return NO_ERROR;
}

DWORD GetRoute(Route* route) {
  Locked s;
  if (!s) return ERROR_NOT_READY;
  route->present = s->routePresent != 0;
  route->index = s->routeIndex;
  route->addrs.assign(s->routeAddrs, s->routeAddrs + s->routeAddrCount);
  route->addrs6.clear();
  for (uint32_t k = 0; k < s->routeAddr6Count; ++k) route->addrs6.push_back(RouteAddr6(s.get(), k));
  route->temporary6 = s->routeTemporary6;
  route->index6 = s->route6Index;
  route->own6.clear();
  for (uint32_t k = 0; k < s->route6AddrCount; ++k) route->own6.push_back(Route6Addr(s.get(), k));
  route->ownTemporary6 = s->route6Temporary;
  return NO_ERROR;
}

DWORD SetRoute(const Route& route) {
  if (route.present &&
      (route.addrs.empty() || route.addrs.size() > kMaxRouteAddrs || route.addrs6.size() > kMaxRouteAddrs))
    return ERROR_INVALID_PARAMETER;
  // IPv6's own interface is another one than IPv4's, with an address.
  if (route.index6 && (route.own6.empty() || route.own6.size() > kMaxRouteAddrs ||
                       (route.present && route.index6 == route.index) || route.index6 == kLoopbackIndex))
    return ERROR_INVALID_PARAMETER;
  Locked s;
  if (!s) return ERROR_NOT_READY;
  struct RouteFields {
    uint32_t present, index, count, count6, temporary6;
    uint32_t addrs[kMaxRouteAddrs];
    uint8_t addrs6[kMaxRouteAddrs][16];
  } before{s->routePresent, s->routeIndex, s->routeAddrCount, s->routeAddr6Count, s->routeTemporary6, {}, {}};
  std::memcpy(before.addrs, s->routeAddrs, sizeof before.addrs);
  std::memcpy(before.addrs6, s->routeAddrs6, sizeof before.addrs6);
  s->routePresent = route.present ? 1 : 0;
  s->routeIndex = route.present ? route.index : 0;
  s->routeAddrCount = route.present ? static_cast<uint32_t>(route.addrs.size()) : 0;
  std::memset(s->routeAddrs, 0, sizeof s->routeAddrs);
  std::copy(route.addrs.begin(), route.addrs.begin() + s->routeAddrCount, s->routeAddrs);
  s->routeAddr6Count = route.present ? static_cast<uint32_t>(route.addrs6.size()) : 0;
  std::memset(s->routeAddrs6, 0, sizeof s->routeAddrs6);
  for (uint32_t k = 0; k < s->routeAddr6Count; ++k) std::memcpy(s->routeAddrs6[k], route.addrs6[k].data(), 16);
  s->routeTemporary6 = s->routeAddr6Count ? route.temporary6 & ((2u << (s->routeAddr6Count - 1)) - 1) : 0;
  const uint32_t before6Index = s->route6Index, before6Count = s->route6AddrCount,
                 before6Temporary = s->route6Temporary;
  uint8_t before6[kMaxRouteAddrs][16];
  std::memcpy(before6, s->route6Addrs, sizeof before6);
  s->route6Index = route.index6;
  s->route6AddrCount = route.index6 ? static_cast<uint32_t>(route.own6.size()) : 0;
  std::memset(s->route6Addrs, 0, sizeof s->route6Addrs);
  for (uint32_t k = 0; k < s->route6AddrCount; ++k) std::memcpy(s->route6Addrs[k], route.own6[k].data(), 16);
  s->route6Temporary = s->route6AddrCount ? route.ownTemporary6 & ((2u << (s->route6AddrCount - 1)) - 1) : 0;
  AppendLog("route " + RouteText(s.get()));
  const bool same6 = before6Index == s->route6Index && before6Count == s->route6AddrCount &&
                     before6Temporary == s->route6Temporary &&
                     std::memcmp(before6, s->route6Addrs, sizeof before6) == 0;
  const bool sameV4 = before.present == s->routePresent && before.index == s->routeIndex &&
                      before.count == s->routeAddrCount &&
                      std::memcmp(before.addrs, s->routeAddrs, sizeof before.addrs) == 0;
  const bool sameV6 = before.count6 == s->routeAddr6Count && before.temporary6 == s->routeTemporary6 &&
                      std::memcmp(before.addrs6, s->routeAddrs6, sizeof before.addrs6) == 0 && same6;
  // As on the platform, an IPv4 address brings routes of its own; an IPv6
  // one, or IPv6's route, changes no IPv4 route. IPv6's interface moving
  // with the same addresses changes no address: only a look at the route
  // sees it.
  if (!sameV4 || sameV6) CompleteRouteWaits(s.get());
  const bool sameAddresses6 = before.count6 == s->routeAddr6Count && before.temporary6 == s->routeTemporary6 &&
                              std::memcmp(before.addrs6, s->routeAddrs6, sizeof before.addrs6) == 0 &&
                              before6Count == s->route6AddrCount && before6Temporary == s->route6Temporary &&
                              std::memcmp(before6, s->route6Addrs, sizeof before6) == 0;
  if (!sameV4 || !sameAddresses6) CompleteAddressWaits(s.get());
  return NO_ERROR;
}

HANDLE OpenRouteChangeEvent() {
  Locked s;
  if (!s) return nullptr;
  return CreateEventA(nullptr, TRUE, FALSE, RouteEventName(s->routeGeneration).c_str());
}

DWORD AddressGeneration(uint32_t* generation) {
  Locked s;
  if (!s) return ERROR_NOT_READY;
  *generation = s->addressGeneration;
  return NO_ERROR;
}

HANDLE OpenAddressChangeEvent(uint32_t generation, uint32_t* current) {
  Locked s;
  if (!s) return nullptr;
  *current = s->addressGeneration;
  if (generation != s->addressGeneration) return nullptr;
  return CreateEventA(nullptr, TRUE, FALSE, AddressEventName(generation).c_str());
}

DWORD FormatState(std::string* text) {
  Locked s;
  if (!s) return ERROR_NOT_READY;
  std::string t = "route=" + (s->routePresent ? Num(s->routeIndex) : std::string("none")) + "\n";
  if (s->route6Index) t += "route6=" + Num(s->route6Index) + "\n";
  uint32_t count = 0;
  for (const auto& i : s->interfaces) count += i.id != 0;
  t += "interfaces=" + Num(count) + "\n";
  // Interfaces in the order they were created.
  std::vector<const InterfaceRecord*> order;
  for (const auto& i : s->interfaces)
    if (i.id != 0) order.push_back(&i);
  std::sort(order.begin(), order.end(), [](auto a, auto b) { return a->id < b->id; });
  for (const InterfaceRecord* i : order) {
    t += "interface=" + Num(i->id) + " bound=" + (i->bound ? Num(i->boundIndex) : "none") +
         " in=" + ActionName(i->inAction) + " out=" + ActionName(i->outAction) + "\n";
    bool passIn = false, passOut = false;
    for (uint32_t pos = 0; pos < s->filterCount; ++pos) {
      const FilterRecord& f = s->filters[pos];
      if (f.interfaceId != i->id) continue;
      t += std::string("filter ") + (f.direction == kIn ? "in " : "out ") + FilterText(f.content) + "\n";
      if (IsPassAll(f.content)) (f.direction == kIn ? passIn : passOut) = true;
    }
    t += std::string("passall=") + (passIn && passOut ? "1" : "0") + "\n";
  }
  *text = std::move(t);
  return NO_ERROR;
}

DWORD Decide(bool inbound, uint32_t src, uint32_t dst, uint32_t ifIndex, bool* pass, int protocol, uint16_t srcPort,
             uint16_t dstPort) {
  Locked s;
  if (!s) return ERROR_NOT_READY;
  *pass = true;
  uint32_t direction = inbound ? kIn : kOut;
  for (const auto& i : s->interfaces) {
    if (i.id == 0 || !i.bound || i.boundIndex != ifIndex) continue;
    if ((inbound ? i.inAction : i.outAction) == kActionPass) continue;
    bool matched = false;
    for (uint32_t pos = 0; pos < s->filterCount && !matched; ++pos) {
      const FilterRecord& f = s->filters[pos];
      const FilterContent& c = f.content;
      matched = f.interfaceId == i.id && f.direction == direction && (src & c.srcMask) == (c.srcAddr & c.srcMask) &&
                (dst & c.dstMask) == (c.dstAddr & c.dstMask) && ProtocolMatches(c, protocol, srcPort, dstPort);
    }
    if (!matched) *pass = false;
  }
  return NO_ERROR;
}

std::string ReadLog() {
  Locked s;  // a line is never read half written
  std::string text;
  UniqueFileHandle f(CreateFileA(kLogPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f) return text;
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(f.Get(), buf, sizeof buf, &got, nullptr) && got > 0) text.append(buf, got);
  return text;
}

DWORD SetRcvallMode(RcvallMode mode) {
  Locked s;
  if (!s) return ERROR_NOT_READY;
  s->rcvallMode = static_cast<uint32_t>(mode);
  return NO_ERROR;
}

RcvallMode GetRcvallMode() {
  Locked s;
  if (!s || s->rcvallMode > static_cast<uint32_t>(RcvallMode::kSmallBuffer)) return RcvallMode::kOn;
  return static_cast<RcvallMode>(s->rcvallMode);
}

DWORD SetRcvall6Modes(const Rcvall6Modes& modes) {
  Locked s;
  if (!s) return ERROR_NOT_READY;
  s->rcvall6Delivery = static_cast<uint32_t>(modes.delivery);
  s->rcvall6Protocol = static_cast<uint32_t>(modes.protocol);
  return NO_ERROR;
}

Rcvall6Modes GetRcvall6Modes() {
  Rcvall6Modes modes;
  Locked s;
  if (!s) return modes;
  if (s->rcvall6Delivery <= static_cast<uint32_t>(Rcvall6Delivery::kNoHeaderNoRecvMsg))
    modes.delivery = static_cast<Rcvall6Delivery>(s->rcvall6Delivery);
  if (s->rcvall6Protocol <= static_cast<uint32_t>(Rcvall6Protocol::kNone))
    modes.protocol = static_cast<Rcvall6Protocol>(s->rcvall6Protocol);
  return modes;
}

DWORD GetGateways(Gateways* gateways) {
  Locked s;
  if (!s) return ERROR_NOT_READY;
  gateways->kind4 =
      s->gateway4Kind <= Gateways::kNone ? static_cast<Gateways::Kind>(s->gateway4Kind) : Gateways::kDefault;
  gateways->kind6 =
      s->gateway6Kind <= Gateways::kNone ? static_cast<Gateways::Kind>(s->gateway6Kind) : Gateways::kDefault;
  gateways->v4 = s->gateway4;
  std::memcpy(gateways->v6.data(), s->gateway6, 16);
  gateways->echo =
      s->echoMode <= static_cast<uint32_t>(EchoMode::kHidden) ? static_cast<EchoMode>(s->echoMode) : EchoMode::kAnswer;
  return NO_ERROR;
}

DWORD SetGateways(const Gateways& gateways) {
  Locked s;
  if (!s) return ERROR_NOT_READY;
  s->gateway4Kind = gateways.kind4;
  s->gateway4 = gateways.v4;
  s->gateway6Kind = gateways.kind6;
  std::memcpy(s->gateway6, gateways.v6.data(), 16);
  s->echoMode = static_cast<uint32_t>(gateways.echo);
  return NO_ERROR;
}

bool Gateway4(const Route& route, const Gateways& gateways, uint32_t* gateway) {
  if (!route.present || route.addrs.empty() || gateways.kind4 == Gateways::kNone) return false;
  if (gateways.kind4 == Gateways::kGiven) {
    *gateway = gateways.v4;
    return true;
  }
  // The network's first host, or its last where that is the interface itself.
  const uint32_t network = route.addrs.front() & kRouteMask;
  *gateway = network | (1u << 24);
  if (*gateway == route.addrs.front()) *gateway = network | (254u << 24);
  return true;
}

bool Gateway6(const Route& route, const Gateways& gateways, Addr6* gateway) {
  const std::vector<Addr6>& own = route.index6 ? route.own6 : route.addrs6;
  if (!route.Index6() || own.empty() || gateways.kind6 == Gateways::kNone) return false;
  if (gateways.kind6 == Gateways::kGiven) {
    *gateway = gateways.v6;
    return true;
  }
  *gateway = Addr6{0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return true;
}

void CountIpv6Received(uint64_t datagrams) {
  Locked s;
  if (s) s->ipv6Received += datagrams;
}

uint64_t Ipv6Received() {
  Locked s;
  return s ? s->ipv6Received : 0;
}

namespace {

DWORD AddReceiverRecord(const ReceiverRecord& record) {
  Locked s;
  if (!s) return ERROR_NOT_READY;
  for (auto& r : s->receivers) {
    if (r.pid != 0) continue;
    r = record;
    r.pid = GetCurrentProcessId();
    r.start = ProcessStart(GetCurrentProcess());
    return NO_ERROR;
  }
  return ERROR_NOT_ENOUGH_MEMORY;
}

}  // namespace

DWORD AddReceiver(uint32_t addr, uint16_t port) {
  ReceiverRecord r{};
  r.addr = addr;
  r.port = port;
  r.family = AF_INET;
  return AddReceiverRecord(r);
}

DWORD AddReceiverV6(const Addr6& addr, uint16_t port) {
  ReceiverRecord r{};
  std::memcpy(r.addr6, addr.data(), addr.size());
  r.port = port;
  r.family = AF_INET6;
  return AddReceiverRecord(r);
}

DWORD RemoveReceiver(uint16_t port) {
  Locked s;
  if (!s) return ERROR_NOT_READY;
  for (auto& r : s->receivers) {
    if (r.pid == GetCurrentProcessId() && r.port == port) {
      r = ReceiverRecord{};
      return NO_ERROR;
    }
  }
  return ERROR_NOT_FOUND;
}

DWORD Receivers(std::vector<Receiver>* receivers) {
  Locked s;
  if (!s) return ERROR_NOT_READY;
  receivers->clear();
  for (const auto& r : s->receivers) {
    if (r.pid == 0) continue;
    Receiver out{r.family == AF_INET6 ? AF_INET6 : AF_INET, r.addr, {}, static_cast<uint16_t>(r.port), r.pid};
    std::memcpy(out.addr6.data(), r.addr6, out.addr6.size());
    receivers->push_back(out);
  }
  return NO_ERROR;
}

bool IsLocalAddress(uint32_t addr) {
  if (addr == 0 || addr == kLoopbackAddr) return true;
  Locked s;
  if (!s || !s->routePresent) return false;
  for (uint32_t k = 0; k < s->routeAddrCount; ++k)
    if (s->routeAddrs[k] == addr) return true;
  return false;
}

bool IsLocalAddressV6(const Addr6& addr) {
  static constexpr Addr6 kAny{}, kLoopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  if (addr == kAny || addr == kLoopback) return true;
  Locked s;
  if (!s) return false;
  for (uint32_t k = 0; s->routePresent && k < s->routeAddr6Count; ++k)
    if (RouteAddr6(s.get(), k) == addr) return true;
  for (uint32_t k = 0; k < s->route6AddrCount; ++k)
    if (Route6Addr(s.get(), k) == addr) return true;
  return false;
}

void Log(const std::string& line) {
  Locked s;
  AppendLog(line);
}

DWORD Reset() {
  Locked s;
  if (!s) return ERROR_NOT_READY;
  uint32_t generation = s->routeGeneration, addressGeneration = s->addressGeneration;
  Initialise(s.get());
  s->routeGeneration = generation;
  s->addressGeneration = addressGeneration;
  UniqueFileHandle(CreateFileA(kLogPath, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr));  // emptied at once
  CompleteRouteWaits(s.get());
  CompleteAddressWaits(s.get());
  return NO_ERROR;
}

}  // namespace sim
