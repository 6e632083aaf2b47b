// The fake IP Helper: the legacy packet filter's functions over a model of
// filter interfaces, and the routing functions over the fake's route.
#include "fakeSystem.h"

#include "filter/routeApi.h"
#include "platform/waitEvent.h"

#include <algorithm>
#include <cstring>

namespace {

// Answers the packet filter and routing calls from the state of the one FakeSystem.
// FakeIpHelperExports hands the functions out by export name, and each opens a CallScope before it
// touches the interfaces, routes or waits. Arguments the fake does not expect add to badCalls,
// often without failing the call, so a test can find misuse afterwards. Create, Bind and Add build
// up interfaces with filter pairs, and LegacyPasses judges a packet by those bound to its index.
// The error settings make calls fail before they change the model.
FakeSystem& F() { return FakeSystem::Get(); }
using Scope = FakeSystem::CallScope;

// Copies the bytes because the pointer need not be aligned for a 32-bit read; they keep the order
// they have in memory.
std::uint32_t Read4(PBYTE p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Takes the values out of the caller's buffers, so a stored filter stays valid after the call and
// can be compared by content. A descriptor with an unexpected protocol or port is counted but
// still converted.
FilterContent Content(const PF_FILTER_DESCRIPTOR& d) {
  // Folds the fields that should all be at their neutral values into one flag, which is stored
  // with the content.
  bool zero = d.dwFilterFlags == 0 && d.dwRule == 0 && d.pfatType == PF_IPV4 && d.fLateBound == 0;
  // Any protocol, one with ports (for ICMP the type and the code), or IGMP:
  // what the form has reason to send.
  bool ports = d.dwProtocol == 1 || d.dwProtocol == 6 || d.dwProtocol == 17;
  // These two carry no ports, so a protocol 2 descriptor with a destination port of 53 is counted
  // as a bad call.
  bool protocolAlone = d.dwProtocol == 0 || d.dwProtocol == 2;
  if (!ports && (!protocolAlone || d.wSrcPort || d.wDstPort || d.wSrcPortHighRange || d.wDstPortHighRange))
    ++F().badCalls;
  // The values are matched to FilterContent by position: each port is followed by its high end,
  // source before destination. Reordering the fields there would mix them up without a compile
  // error.
  return {Read4(d.SrcAddr), Read4(d.SrcMask), Read4(d.DstAddr),    Read4(d.DstMask), zero,
          d.dwProtocol,     d.wSrcPort,       d.wSrcPortHighRange, d.wDstPort,       d.wDstPortHighRange};
}

// Deleted interfaces stay in the map, so a handle used after Delete is counted just like one that
// was never given out. Callers must handle the null.
FakeInterface* Find(INTERFACE_HANDLE h) {
  auto it = F().interfaces.find(h);
  if (it == F().interfaces.end() || it->second.deleted) {
    ++F().badCalls;
    return nullptr;
  }
  return &it->second;
}

DWORD WINAPI Create(DWORD name, PFFORWARD_ACTION in, PFFORWARD_ACTION out, BOOL log, BOOL unique,
                    INTERFACE_HANDLE* created) {
  Scope s;
  ++F().creates;
  // The one accepted form is an unnamed, unlogged, unique interface that drops by default both
  // ways. LegacyPasses relies on that default.
  if (name != 0 || in != PF_ACTION_DROP || out != PF_ACTION_DROP || log != FALSE || unique != TRUE) ++F().badCalls;
  // The attempt is already counted, but no handle is used up and the caller's output stays as it
  // was.
  if (F().createError) return F().createError;
  // Address watches draw on the same counter, so no interface shares its handle with a watch.
  INTERFACE_HANDLE h = reinterpret_cast<INTERFACE_HANDLE>(F().nextHandle++);
  F().interfaces[h] = FakeInterface{};
  *created = h;
  return NO_ERROR;
}

DWORD WINAPI Bind(INTERFACE_HANDLE h, DWORD index, PFADDRESSTYPE type, PBYTE link) {
  Scope s;
  ++F().bindAttempts;
  FakeInterface* i = Find(h);
  if (!i) return 6;
  if (type != PF_IPV4 || Read4(link) != 0) ++F().badCalls;
  // Comes after the handle and argument checks, so misuse is counted even when the bind is set to
  // fail; the previous binding stays.
  if (F().bindFails) return 31;
  i->boundIndex = index;
  return NO_ERROR;
}

DWORD WINAPI BindToAddress(INTERFACE_HANDLE, PFADDRESSTYPE, PBYTE) {
  Scope s;
  ++F().badCalls;  // nothing may call it
  return 1;
}

// Only the binding goes; the filters remain and apply again after a later Bind. The result is
// success even for an unknown handle, which Find has counted.
DWORD WINAPI Unbind(INTERFACE_HANDLE h) {
  Scope s;
  if (FakeInterface* i = Find(h)) i->boundIndex = kNone;
  return NO_ERROR;
}

DWORD WINAPI Add(INTERFACE_HANDLE h, DWORD inCount, PPF_FILTER_DESCRIPTOR in, DWORD outCount, PPF_FILTER_DESCRIPTOR out,
                 PFILTER_HANDLE handles) {
  // The wait comes before the scope is opened, so an add that is being held does not yet show in
  // adds or changeCalls.
  F().WaitWhileAddsHeld();
  Scope s;
  ++F().adds;
  ++F().changeCalls;
  // Filters come in pairs, one for each direction, and no filter handles are asked for, as Remove
  // names filters by content.
  if (inCount != outCount || inCount == 0 || handles != nullptr) ++F().badCalls;
  FakeInterface* i = Find(h);
  if (!i) return 6;
  if (F().addError) return F().addError;
  // Entry k of both arrays becomes one pair. With three in and two out, two pairs are stored and
  // one bad call was counted above. Equal pairs are not merged.
  for (DWORD k = 0; k < inCount && k < outCount; ++k) i->filters.push_back({Content(in[k]), Content(out[k])});
  return NO_ERROR;
}

// A removal that matches no pair is the caller's mistake.
// As the service: each descriptor names one pair by its content; a request
// naming a pair that is not there removes nothing.
DWORD WINAPI Remove(INTERFACE_HANDLE h, DWORD inCount, PPF_FILTER_DESCRIPTOR in, DWORD outCount,
                    PPF_FILTER_DESCRIPTOR out) {
  Scope s;
  ++F().changeCalls;
  if (inCount != outCount || inCount == 0) ++F().badCalls;
  FakeInterface* i = Find(h);
  if (!i) return 6;
  if (F().removeError) return F().removeError;
  // Works on a copy that replaces the filters only once every descriptor has found its pair; the
  // early return below thus leaves the interface as it was.
  std::vector<FilterPair> kept = i->filters;
  for (DWORD k = 0; k < inCount && k < outCount; ++k) {
    auto it = std::find(kept.begin(), kept.end(), FilterPair{Content(in[k]), Content(out[k])});
    if (it == kept.end()) {
      ++F().badCalls;
      return 2;
    }
    // Takes out one occurrence only, so a pair that was added twice has to be named twice.
    kept.erase(it);
  }
  i->filters = std::move(kept);
  return NO_ERROR;
}

// Marks the interface instead of erasing it, so that Find can still count a second delete or a
// late use.
DWORD WINAPI Delete(INTERFACE_HANDLE h) {
  Scope s;
  if (FakeInterface* i = Find(h)) i->deleted = true;
  return NO_ERROR;
}

DWORD WINAPI Best(IPAddr destination, PDWORD index) {
  Scope s;
  ++F().bestInterfaceCalls;
  if (destination != ProbeAddress) ++F().badCalls;
  // Read before the change below, so the caller gets an answer that is already out of date when it
  // returns. This plays a route change falling between the lookup and what follows it.
  DWORD best = F().bestIndex;
  if (F().changeAfterLookup) {
    // Cleared first, so the change happens once and the next lookup sees the new route.
    F().changeAfterLookup = false;
    F().bestIndex = F().changeAfterLookupIndex;
    F().addressRows = F().changeAfterLookupRows;
    // Run after the new index and rows are in place, so whoever a completed wait wakes finds the
    // changed state.
    F().CompleteWaitsLocked();
  }
  if (best == kNone) return 1231;  // no route
  *index = best;
  return NO_ERROR;
}

DWORD WINAPI BestEx(sockaddr* destination, PDWORD index) {
  Scope s;
  ++F().bestInterfaceExCalls;
  // Only a cast; nothing is read through it until the condition below has ruled out null and the
  // wrong family.
  const auto* v6 = reinterpret_cast<const sockaddr_in6*>(destination);
  // Only IPv6's route is asked for this way, toward the global probe.
  if (!destination || !index || destination->sa_family != AF_INET6 ||
      std::memcmp(&v6->sin6_addr, ProbeAddressV6.data(), ProbeAddressV6.size()) != 0) {
    ++F().badCalls;
    return ERROR_INVALID_PARAMETER;
  }
  // With kAsV4 the IPv6 route follows the IPv4 one, also when that is kNone and there is no route.
  const DWORD best = F().bestIndexV6 == kAsV4 ? F().bestIndex : F().bestIndexV6;
  if (best == kNone) return 1231;  // no route
  *index = best;
  return NO_ERROR;
}

DWORD WINAPI Notify(PHANDLE handle, LPOVERLAPPED overlapped) {
  Scope s;
  ++F().routeWaits;
  if (!handle || !overlapped || !overlapped->hEvent) {
    ++F().badCalls;  // the blocking form could never be stopped
    return 87;
  }
  if (F().waitMode == RouteWaitMode::kNotSupported) return ERROR_NOT_SUPPORTED;
  // The caller may use the same OVERLAPPED again. Left in the list, its earlier completion would
  // excuse a wrong Cancel later.
  std::erase(F().completedWaits, overlapped);
  F().pendingWaits.push_back(overlapped);
  return ERROR_IO_PENDING;
}

// Succeeds only for a wait that is still pending. One that has already completed gives FALSE
// without blame; one that is unknown is counted.
BOOL WINAPI Cancel(LPOVERLAPPED overlapped) {
  Scope s;
  ++F().cancels;
  auto& p = F().pendingWaits;
  auto it = std::find(p.begin(), p.end(), overlapped);
  if (it == p.end()) {
    // A change may complete the wait just before the cancel: no error of the caller.
    if (std::find(F().completedWaits.begin(), F().completedWaits.end(), overlapped) == F().completedWaits.end())
      ++F().badCalls;
    return FALSE;
  }
  p.erase(it);
  // In this mode the cancel reports success while neither status nor event is set, so the caller
  // cannot take the wait as finished when the call returns.
  if (F().waitMode == RouteWaitMode::kLateCompletion) {
    F().abandonedWaits.push_back(overlapped);
  } else {
    // The status is written before the event is set, so a thread woken by the event already finds
    // it.
    overlapped->Internal = 995;  // aborted
    SetWaitEvent(overlapped->hEvent);
  }
  return TRUE;
}

DWORD WINAPI AddrTable(PMIB_IPADDRTABLE table, PULONG size, BOOL order) {
  Scope s;
  if (order != FALSE) ++F().badCalls;
  const auto& rows = F().addressRows;
  // Counted from the offset of the array, so an empty table needs just the header. With a 4-byte
  // count and 24-byte rows, three rows need 4 + 3 * 24 = 76 bytes.
  ULONG needed = static_cast<ULONG>(offsetof(MIB_IPADDRTABLE, table) + rows.size() * sizeof(MIB_IPADDRROW));
  // The table is not touched on this path, so a first call with size 0 may pass null to learn the
  // size.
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

// Every interface of the address tables, each with its IPv4 and IPv6
// unicast addresses, laid out in the caller's buffer as the system does.
ULONG WINAPI AdaptersAddresses(ULONG family, ULONG flags, PVOID reserved, PIP_ADAPTER_ADDRESSES adapters, PULONG size) {
  Scope s;
  const ULONG skipped = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  // The three skip flags must all be there; further flags are accepted.
  if (family != AF_UNSPEC || (flags & skipped) != skipped || reserved) ++F().badCalls;
  std::vector<DWORD> indexes;
  for (const AddressRow& r : F().addressRows) indexes.push_back(r.index);
  for (const AddressRowV6& r : F().addressRowsV6) indexes.push_back(r.index);
  std::sort(indexes.begin(), indexes.end());
  // unique drops only neighbouring equals, hence the sort. IPv4 rows on 7 and 3 with an IPv6 row
  // on 7 give the adapters 3 and 7.
  indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
  if (indexes.empty()) return ERROR_NO_DATA;
  const size_t addressCount = F().addressRows.size() + F().addressRowsV6.size();
  // Room for a sockaddr_in6 is counted for each address, IPv4 too, so all socket address slots
  // have one size.
  const size_t needed = indexes.size() * sizeof(IP_ADAPTER_ADDRESSES) +
                        addressCount * (sizeof(IP_ADAPTER_UNICAST_ADDRESS) + sizeof(sockaddr_in6));
  if (*size < needed) {
    *size = static_cast<ULONG>(needed);
    return ERROR_BUFFER_OVERFLOW;
  }
  auto* adapter = adapters;
  // The buffer holds three arrays in a row: adapters, then unicast entries, then socket addresses.
  // Their lengths must agree with the size computed above.
  auto* unicast = reinterpret_cast<IP_ADAPTER_UNICAST_ADDRESS*>(adapters + indexes.size());
  auto* socketAddress = reinterpret_cast<sockaddr_in6*>(unicast + addressCount);
  for (size_t i = 0; i < indexes.size(); ++i, ++adapter) {
    *adapter = IP_ADAPTER_ADDRESSES{};
    adapter->Length = sizeof *adapter;
    adapter->IfIndex = indexes[i];
    adapter->Next = i + 1 < indexes.size() ? adapter + 1 : nullptr;
    // Points at the place the next entry is to be hooked in: first the adapter's head, then the
    // Next of the entry added last.
    IP_ADAPTER_UNICAST_ADDRESS** link = &adapter->FirstUnicastAddress;
    // Fills the current slots and moves on. unicast and socketAddress run on across adapters, so
    // each adapter's list takes up where the previous one ended.
    auto add = [&](const void* address, int length) {
      *socketAddress = sockaddr_in6{};
      std::memcpy(socketAddress, address, static_cast<size_t>(length));
      *unicast = IP_ADAPTER_UNICAST_ADDRESS{};
      unicast->Address.lpSockaddr = reinterpret_cast<sockaddr*>(socketAddress);
      unicast->Address.iSockaddrLength = length;
      *link = unicast;
      link = &unicast->Next;
      ++unicast;
      ++socketAddress;
    };
    for (const AddressRow& r : F().addressRows) {
      if (r.index != indexes[i]) continue;
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = r.addr;
      add(&a, sizeof a);
    }
    for (const AddressRowV6& r : F().addressRowsV6) {
      if (r.index != indexes[i]) continue;
      sockaddr_in6 a{};
      a.sin6_family = AF_INET6;
      std::memcpy(&a.sin6_addr, r.addr.data(), r.addr.size());
      a.sin6_scope_id = r.scope;
      add(&a, sizeof a);
      // add has already moved unicast on, so the entry just written is the one before it.
      unicast[-1].SuffixOrigin = r.temporary ? IpSuffixOriginRandom : IpSuffixOriginManual;
    }
  }
  return NO_ERROR;
}

DWORD WINAPI NotifyAddressChange(ADDRESS_FAMILY family, PUNICAST_IPADDRESS_CHANGE_CALLBACK callback, PVOID context,
                                 BOOLEAN initial, PHANDLE handle) {
  Scope s;
  if (family != AF_UNSPEC || !callback || initial != 0 || !handle) {
    ++F().badCalls;
    return ERROR_INVALID_PARAMETER;
  }
  *handle = reinterpret_cast<HANDLE>(F().nextHandle++);
  // Only records the callback and its context under the new handle; nothing is called from here.
  F().addressWatches[*handle] = {callback, context};
  return NO_ERROR;
}

template <class Fn>
void* Address(Fn f) {
  return reinterpret_cast<void*>(f);
}

}  // namespace

// In the decorated names the number after @ is the size of the stdcall arguments in bytes: Create
// has six of 4 bytes, so 24. A changed parameter list needs its name changed too.
std::vector<FakeExport> FakeIpHelperExports() {
  return {
      {"_PfCreateInterface@24", Address(&Create)},
      {"_PfBindInterfaceToIndex@16", Address(&Bind)},
      {"_PfBindInterfaceToIPAddress@12", Address(&BindToAddress)},
      {"_PfUnBindInterface@4", Address(&Unbind)},
      {"GetBestInterface", Address(&Best)},
      {"GetBestInterfaceEx", Address(&BestEx)},
      {"_PfAddFiltersToInterface@24", Address(&Add)},
      {"_PfRemoveFiltersFromInterface@20", Address(&Remove)},
      {"_PfDeleteInterface@4", Address(&Delete)},
      {"NotifyRouteChange", Address(&Notify)},
      {"GetIpAddrTable", Address(&AddrTable)},
      {"CancelIPChangeNotify", Address(&Cancel)},
      {"GetAdaptersAddresses", Address(&AdaptersAddresses)},
      {"NotifyUnicastIpAddressChange", Address(&NotifyAddressChange)},
      {"CancelMibChangeNotify2", Address(&FakeSystem::CancelAddressWatch)},
  };
}

namespace {

// A port of 0 is any; otherwise the range from it to its high end (one
// port when the high end is below it).
bool PortMatches(WORD port, WORD low, WORD high) { return low == 0 || (port >= low && port <= std::max(low, high)); }

}  // namespace

// A packet passes when each live interface bound to ifIndex has a filter for it. With none bound
// there, it passes.
bool FakeSystem::LegacyPasses(const FakePacket& packet, DWORD ifIndex) {
  const std::uint32_t local = Ip("10.99.0.1");  // the host's own side
  // The mask is applied to both sides, so host bits in a filter's address do not matter, and a
  // zero mask matches any address.
  auto matches = [](std::uint32_t a, std::uint32_t addr, std::uint32_t mask) { return (a & mask) == (addr & mask); };
  bool inbound = packet.inbound;
  // A forwarded packet is on the interface as any other, the guest its near end.
  const std::uint32_t near = packet.forwarded ? packet.guest : local;
  std::uint32_t src = inbound ? packet.remote : near, dst = inbound ? near : packet.remote;
  // Swapped with the direction for TCP and UDP. The ICMP test reads the packet's own fields
  // instead, whichever way it travels.
  WORD srcPort = inbound ? packet.remotePort : packet.localPort,
       dstPort = inbound ? packet.localPort : packet.remotePort;
  for (const auto& [h, i] : interfaces) {
    if (i.deleted || i.boundIndex != ifIndex) continue;
    bool passed = std::any_of(i.filters.begin(), i.filters.end(), [&](const FilterPair& p) {
      const FilterContent& c = inbound ? p.in : p.out;
      if (c.protocol != 0 && static_cast<int>(c.protocol) != packet.protocol) return false;
      // ICMP: the type in the source port, the code in the destination one, 255 any.
      if (c.protocol == 1 && !((c.srcPort == 255 || c.srcPort == packet.localPort) &&
                               (c.dstPort == 255 || c.dstPort == packet.remotePort)))
        return false;
      // A filter port of 80 with a high end of 0 takes just 80, as max(80, 0) is 80; 1000 with
      // 2000 takes both ends and all between.
      if ((c.protocol == 6 || c.protocol == 17) &&
          !(PortMatches(srcPort, c.srcPort, c.srcPortHigh) && PortMatches(dstPort, c.dstPort, c.dstPortHigh)))
        return false;
      return matches(src, c.srcAddr, c.srcMask) && matches(dst, c.dstAddr, c.dstMask);
    });
    if (!passed) return false;  // the interface drops by default
  }
  return true;
}

// Gives the first interface in map order that is not deleted, bound or not, and null when there is
// none.
INTERFACE_HANDLE FakeSystem::LiveInterface() {
  for (auto& [h, i] : interfaces)
    if (!i.deleted) return h;
  return nullptr;
}
