// The route and address table: the best interface of each family, its
// addresses, the gateways, and the waits that a change completes.
#include "sim/model/simState.h"
#include "sim/model/stateRecords.h"

#include "platform/addressText.h"
#include "platform/winHandles.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace sim {
namespace {

// One event per route generation: waiters of generation g hold "...Route.g",
// the change to g+1 sets it. Created and set under the mutex, so no wake-up
// is lost, and it disappears with its last waiter.
constexpr char kRouteEventPrefix[] = "LumvexSim.Route.";
// The same for address changes: "...Address.g" is set by the change to g+1.
constexpr char kAddressEventPrefix[] = "LumvexSim.Address.";

std::string RouteEventName(uint32_t generation) { return kRouteEventPrefix + Num(generation); }
std::string AddressEventName(uint32_t generation) { return kAddressEventPrefix + Num(generation); }

// Reads an IPv6 address of the interface shared with IPv4; Route6Addr, just below, reads one of
// IPv6's own interface. The names are easily swapped.
Addr6 RouteAddr6(const SharedState* s, uint32_t k) {
  Addr6 a;
  std::memcpy(a.data(), s->routeAddrs6[k], a.size());
  return a;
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
  // Bit i of the mask belongs to address i: a mask of 2 marks the second address as temporary.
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

// Called with the mutex held: the next address generation, its waiters woken.
void CompleteAddressWaits(SharedState* s) {
  // The event is opened before the counter moves, because its name carries the generation that is
  // ending. When nobody waits there is no such event, and only the number advances.
  UniqueKernelHandle e(OpenEventA(EVENT_MODIFY_STATE, FALSE, AddressEventName(s->addressGeneration).c_str()));
  ++s->addressGeneration;
  if (e) SetEvent(e.Get());
}

// Called with the mutex held: moves to the next generation and wakes the
// waiters of the current one.
void CompleteRouteWaits(SharedState* s) {
  // Waiters create these events as manual-reset, so one SetEvent releases all of them, including
  // one that has the handle but has not begun to wait.
  UniqueKernelHandle e(OpenEventA(EVENT_MODIFY_STATE, FALSE, RouteEventName(s->routeGeneration).c_str()));
  ++s->routeGeneration;
  if (e) SetEvent(e.Get());
}

DWORD BestInterface(uint32_t* index) {
  Locked s;
  if (!s) return ERROR_NOT_READY;
  if (!s->routePresent) return ERROR_NETWORK_UNREACHABLE;
  *index = s->routeIndex;
  return NO_ERROR;
}

// IPv6's own interface comes first. Without one, the shared interface serves, provided it has at
// least one address that is not link-local.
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

// Lists IPv4 rows only.
DWORD AddressRows(std::vector<AddrRow>* rows) {
  Locked s;
  if (!s) return ERROR_NOT_READY;
  rows->clear();
  // The loopback row is left out when the route itself lies on the loopback interface, whose
  // addresses are then listed from the route.
  if (!s->routePresent || s->routeIndex != kLoopbackIndex)
    rows->push_back(AddrRow{kLoopbackAddr, kLoopbackIndex, kLoopbackMask});
  if (s->routePresent)
    for (uint32_t k = 0; k < s->routeAddrCount; ++k)
      rows->push_back(AddrRow{s->routeAddrs[k], s->routeIndex, kRouteMask});
  return NO_ERROR;
}

// Copies the whole route out under one lock, so its parts belong together. Without a route the
// counts are 0, as SetRoute stores them, and the lists come out empty.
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

// Checks the request before taking the lock, so a refused one changes and logs nothing. Then it
// saves the old values, stores the new ones and compares the two to decide which waiters to wake,
// all under one lock, so that no reader sees a half-written route.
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
  // A copy of the old values, taken before the first store below; the comparisons at the end
  // depend on it.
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
  // Unused slots are zeroed because the comparison below covers the whole array; a leftover
  // address beyond the count would otherwise look like a change.
  std::memset(s->routeAddrs, 0, sizeof s->routeAddrs);
  std::copy(route.addrs.begin(), route.addrs.begin() + s->routeAddrCount, s->routeAddrs);
  s->routeAddr6Count = route.present ? static_cast<uint32_t>(route.addrs6.size()) : 0;
  std::memset(s->routeAddrs6, 0, sizeof s->routeAddrs6);
  for (uint32_t k = 0; k < s->routeAddr6Count; ++k) std::memcpy(s->routeAddrs6[k], route.addrs6[k].data(), 16);
  // Keeps the bits of existing addresses only: with 2 addresses the mask is (2 << 1) - 1 = 3.
  // Shifting 2 by count - 1, not 1 by count, stays defined even for 32 addresses. A count of 0 is
  // handled apart, as count - 1 would wrap.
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
  // Includes the interface index, unlike the address comparison further down.
  const bool same6 = before6Index == s->route6Index && before6Count == s->route6AddrCount &&
                     before6Temporary == s->route6Temporary &&
                     std::memcmp(before6, s->route6Addrs, sizeof before6) == 0;
  const bool sameV4 = before.present == s->routePresent && before.index == s->routeIndex &&
                      before.count == s->routeAddrCount &&
                      std::memcmp(before.addrs, s->routeAddrs, sizeof before.addrs) == 0;
  // Covers both sets of IPv6 addresses and IPv6's own interface. The route waits are held back
  // only when IPv6 alone changed; setting an identical route again still completes them.
  const bool sameV6 = before.count6 == s->routeAddr6Count && before.temporary6 == s->routeTemporary6 &&
                      std::memcmp(before.addrs6, s->routeAddrs6, sizeof before.addrs6) == 0 && same6;
  // As on the platform, an IPv4 address brings routes of its own; an IPv6
  // one, or IPv6's route, changes no IPv4 route. IPv6's interface moving
  // with the same addresses changes no address: only a look at the route
  // sees it.
  if (!sameV4 || sameV6) CompleteRouteWaits(s.get());
  // The same comparison without IPv6's interface index. If that index moves from 7 to 8 with equal
  // addresses, sameV6 is false and this is true, so neither kind of wait completes. A new IPv4
  // index does count as an address change, since sameV4 includes it.
  const bool sameAddresses6 = before.count6 == s->routeAddr6Count && before.temporary6 == s->routeTemporary6 &&
                              std::memcmp(before.addrs6, s->routeAddrs6, sizeof before.addrs6) == 0 &&
                              before6Count == s->route6AddrCount && before6Temporary == s->route6Temporary &&
                              std::memcmp(before6, s->route6Addrs, sizeof before6) == 0;
  if (!sameV4 || !sameAddresses6) CompleteAddressWaits(s.get());
  return NO_ERROR;
}

// The caller owns the handle and must close it. Open the event before reading the route: a change
// in between then sets the event already held, whereas one opened afterwards would wait for the
// next change.
HANDLE OpenRouteChangeEvent() {
  Locked s;
  if (!s) return nullptr;
  return CreateEventA(nullptr, TRUE, FALSE, RouteEventName(s->routeGeneration).c_str());
}

// The number to take before reading the addresses; handed to OpenAddressChangeEvent later, it
// shows whether they changed meanwhile.
DWORD AddressGeneration(uint32_t* generation) {
  Locked s;
  if (!s) return ERROR_NOT_READY;
  *generation = s->addressGeneration;
  return NO_ERROR;
}

// A null result with *current differing from `generation` means that the addresses have already
// changed and there is nothing to wait for. If the state cannot be opened, the result is null too
// and *current is not written. The comparison and the creation share one lock, so no change can
// slip between them.
HANDLE OpenAddressChangeEvent(uint32_t generation, uint32_t* current) {
  Locked s;
  if (!s) return nullptr;
  *current = s->addressGeneration;
  if (generation != s->addressGeneration) return nullptr;
  return CreateEventA(nullptr, TRUE, FALSE, AddressEventName(generation).c_str());
}

// Stored numbers are checked before the casts: an unknown gateway kind reads as kDefault, an
// unknown echo mode as kAnswer.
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

// Completes no route or address waits, so waiters do not learn of a new gateway from here.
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

// Judges by the addresses of IPv6's own interface if it has one, otherwise by those on the shared
// interface. The default gateway is fe80::1 whatever the addresses are.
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

bool IsLocalAddress(uint32_t addr) {
  // Answered before the lock, so these two are local even without a route or a readable state.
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
  // The shared interface's addresses count only while the IPv4 route is present. The loop after
  // this needs no such test, because SetRoute stores a count of 0 when IPv6 has no interface of
  // its own.
  for (uint32_t k = 0; s->routePresent && k < s->routeAddr6Count; ++k)
    if (RouteAddr6(s.get(), k) == addr) return true;
  for (uint32_t k = 0; k < s->route6AddrCount; ++k)
    if (Route6Addr(s.get(), k) == addr) return true;
  return false;
}

}  // namespace sim
