// The exports of the simulated IP Helper. The .def file maps the platform's
// export names (decorated ones for the packet-filter functions) to these and
// forwards every other name Windows's IP Helper has to Wine's own, copied as
// iphlpwine.dll.
#include "platform/win32.h"
#include "sim/iphlp/routeNotify.h"
#include "sim/model/simState.h"
#include "sim/model/wfpState.h"

#include <fltdefs.h>
#include <iphlpapi.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace {

// Interface handles are the model's ids, so every process sees the same ones.
uint32_t IdOf(INTERFACE_HANDLE h) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h)); }

// Addresses are stored in network order; ordering compares them as numbers.
uint32_t HostOrder(uint32_t v) { return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24); }

uint32_t Read4(const BYTE* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

DWORD ToContents(DWORD count, const PF_FILTER_DESCRIPTOR* d, std::vector<sim::FilterContent>* out) {
  if (count > 0 && !d) return ERROR_INVALID_PARAMETER;
  if (count > sim::kMaxFilters) return ERROR_NOT_ENOUGH_MEMORY;
  for (DWORD i = 0; i < count; ++i) {
    const PF_FILTER_DESCRIPTOR& f = d[i];
    if (f.pfatType == PF_IPV6) return ERROR_IPV6_NOT_IMPLEMENTED;
    if (f.pfatType != PF_IPV4) return ERROR_INVALID_PARAMETER;
    if (!f.SrcAddr || !f.SrcMask || !f.DstAddr || !f.DstMask) return ERROR_INVALID_PARAMETER;
    sim::FilterContent c;
    c.srcAddr = Read4(f.SrcAddr);
    c.srcMask = Read4(f.SrcMask);
    c.dstAddr = Read4(f.DstAddr);
    c.dstMask = Read4(f.DstMask);
    c.protocol = f.dwProtocol;
    c.flags = f.dwFilterFlags;
    c.rule = f.dwRule;
    c.lateBound = f.fLateBound;
    c.srcPort = f.wSrcPort;
    c.dstPort = f.wDstPort;
    c.srcPortHigh = f.wSrcPortHighRange;
    c.dstPortHigh = f.wDstPortHighRange;
    out->push_back(c);
  }
  return NO_ERROR;
}

// On Windows 10/11 every legacy filter function answers the same failure.
DWORD LegacyRefusal() {
  sim::wfp::Modes modes;
  if (sim::wfp::GetModes(&modes) != NO_ERROR) return NO_ERROR;
  return modes.legacyAnswer;
}

// The endpoints with owners as the model lists them, for both families:
// each bound to any address, a TCP one listening. Only the tables with owner
// pids are modelled; the other classes the documentation names answer
// ERROR_NOT_SUPPORTED, and a class it does not name ERROR_INVALID_PARAMETER.
template <class Table, class Row, class Fill>
DWORD OwnerTable(PVOID out, PDWORD size, BOOL order, uint32_t protocol, Fill fill) {
  std::vector<sim::OwnerRow> owners;
  const DWORD r = sim::Owners(&owners);
  if (r != NO_ERROR) return r;
  std::vector<sim::OwnerRow> rows;
  for (const sim::OwnerRow& o : owners)
    if (o.protocol == protocol) rows.push_back(o);
  const DWORD needed = static_cast<DWORD>(offsetof(Table, table) + std::max<size_t>(rows.size(), 1) * sizeof(Row));
  if (!out || *size < needed) {
    *size = needed;
    return ERROR_INSUFFICIENT_BUFFER;
  }
  if (order)
    std::stable_sort(rows.begin(), rows.end(),
                     [](const sim::OwnerRow& a, const sim::OwnerRow& b) { return a.port < b.port; });
  Table* table = static_cast<Table*>(out);
  table->dwNumEntries = static_cast<DWORD>(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    Row& row = table->table[i];
    std::memset(&row, 0, sizeof row);
    // Network order in the low 16 bits.
    row.dwLocalPort = static_cast<DWORD>((rows[i].port >> 8) | ((rows[i].port & 0xFF) << 8));
    row.dwOwningPid = rows[i].pid;
    fill(row);
  }
  *size = needed;
  return NO_ERROR;
}

// An interface as GetAdaptersAddresses lists it.
struct AdapterInterface {
  uint32_t index;
  IFTYPE type;
  const char* name;
  std::vector<uint32_t> v4;
  std::vector<sim::Addr6> v6;
  uint32_t temporary6 = 0;  // bit k: v6[k] is a temporary address
};

// The model's interfaces with their addresses of the family asked for.
std::vector<AdapterInterface> AdapterInterfaces(const sim::Route& route, ULONG family) {
  std::vector<AdapterInterface> interfaces;
  sim::Addr6 loopback6{};
  loopback6[15] = 1;
  interfaces.push_back(
      {sim::kLoopbackIndex, IF_TYPE_SOFTWARE_LOOPBACK, "{LUMVEX-SIM-LOOPBACK}", {sim::kLoopbackAddr}, {loopback6}});
  if (route.present) {
    if (route.index == sim::kLoopbackIndex) interfaces.clear();
    interfaces.push_back(
        {route.index, IF_TYPE_ETHERNET_CSMACD, "{LUMVEX-SIM-ROUTE}", route.addrs, route.addrs6, route.temporary6});
  }
  if (route.index6)
    interfaces.push_back(
        {route.index6, IF_TYPE_ETHERNET_CSMACD, "{LUMVEX-SIM-ROUTE6}", {}, route.own6, route.ownTemporary6});
  for (AdapterInterface& i : interfaces) {
    if (family == AF_INET6) i.v4.clear();
    if (family == AF_INET) i.v6.clear();
  }
  return interfaces;
}

// Where the next unicast entry and its socket address go in the caller's
// buffer, and the link that the next entry is hung on.
struct UnicastWriter {
  IP_ADAPTER_UNICAST_ADDRESS* entry;
  sockaddr_in6* address;
  PIP_ADAPTER_UNICAST_ADDRESS* link = nullptr;

  void Add(const void* socketAddress, int length, UINT8 prefix) {
    std::memcpy(address, socketAddress, static_cast<size_t>(length));
    entry->Length = sizeof *entry;
    entry->Address.lpSockaddr = reinterpret_cast<LPSOCKADDR>(address);
    entry->Address.iSockaddrLength = length;
    entry->PrefixOrigin = IpPrefixOriginManual;
    entry->SuffixOrigin = IpSuffixOriginManual;
    entry->DadState = IpDadStatePreferred;
    entry->ValidLifetime = entry->PreferredLifetime = entry->LeaseLifetime = 0xFFFFFFFF;
    entry->OnLinkPrefixLength = prefix;
    *link = entry;
    link = &entry->Next;
    ++entry;
    ++address;
  }
};

// An interface's unicast entries, IPv4's first.
void AddUnicastAddresses(const AdapterInterface& i, UnicastWriter* w) {
  for (uint32_t v4 : i.v4) {
    sockaddr_in a4{};
    a4.sin_family = AF_INET;
    a4.sin_addr.s_addr = v4;
    w->Add(&a4, sizeof a4, i.type == IF_TYPE_SOFTWARE_LOOPBACK ? 8 : 24);
  }
  for (size_t k = 0; k < i.v6.size(); ++k) {
    const sim::Addr6& v6 = i.v6[k];
    sockaddr_in6 a6{};
    a6.sin6_family = AF_INET6;
    std::memcpy(&a6.sin6_addr, v6.data(), v6.size());
    // A link-local address names its interface.
    if (sim::LinkLocal(v6.data())) a6.sin6_scope_id = i.index;
    w->Add(&a6, sizeof a6, i.type == IF_TYPE_SOFTWARE_LOOPBACK ? 128 : 64);
    if (k < 32 && (i.temporary6 >> k & 1)) {
      // A privacy address: its prefix from a router, its suffix random.
      w->entry[-1].PrefixOrigin = IpPrefixOriginRouterAdvertisement;
      w->entry[-1].SuffixOrigin = IpSuffixOriginRandom;
    }
  }
}

}  // namespace

extern "C" {

DWORD WINAPI SimPfCreateInterface(DWORD /*dwName*/, PFFORWARD_ACTION inAction, PFFORWARD_ACTION outAction,
                                  BOOL /*bUseLog*/, BOOL /*bMustBeUnique*/, INTERFACE_HANDLE* ppInterface) {
  if (DWORD refused = LegacyRefusal()) return refused;
  if (!ppInterface) return ERROR_INVALID_PARAMETER;
  sim::wfp::Modes modes;
  sim::wfp::GetModes(&modes);
  if (modes.accessDenied) return ERROR_ACCESS_DENIED;  // not elevated
  uint32_t id = 0;
  DWORD r = sim::CreateInterface(static_cast<uint32_t>(inAction), static_cast<uint32_t>(outAction), &id);
  if (r == NO_ERROR) *ppInterface = reinterpret_cast<INTERFACE_HANDLE>(static_cast<uintptr_t>(id));
  return r;
}

DWORD WINAPI SimPfDeleteInterface(INTERFACE_HANDLE pInterface) {
  if (DWORD refused = LegacyRefusal()) return refused;
  return sim::DeleteInterface(IdOf(pInterface));
}

DWORD WINAPI SimPfBindInterfaceToIndex(INTERFACE_HANDLE pInterface, DWORD dwIndex, PFADDRESSTYPE pfatLinkType,
                                       PBYTE /*LinkIPAddress*/) {
  if (DWORD refused = LegacyRefusal()) return refused;
  if (pfatLinkType != PF_IPV4) return ERROR_INVALID_PARAMETER;
  return sim::BindInterfaceToIndex(IdOf(pInterface), dwIndex);
}

DWORD WINAPI SimPfBindInterfaceToIPAddress(INTERFACE_HANDLE pInterface, PFADDRESSTYPE pfatType, PBYTE IPAddress) {
  if (DWORD refused = LegacyRefusal()) return refused;
  if (pfatType != PF_IPV4 || !IPAddress) return ERROR_INVALID_PARAMETER;
  return sim::BindInterfaceToAddress(IdOf(pInterface), Read4(IPAddress));
}

DWORD WINAPI SimPfUnBindInterface(INTERFACE_HANDLE pInterface) {
  if (DWORD refused = LegacyRefusal()) return refused;
  return sim::UnbindInterface(IdOf(pInterface));
}

DWORD WINAPI SimPfAddFiltersToInterface(INTERFACE_HANDLE ih, DWORD cInFilters, PPF_FILTER_DESCRIPTOR pfiltIn,
                                        DWORD cOutFilters, PPF_FILTER_DESCRIPTOR pfiltOut, PFILTER_HANDLE pfHandle) {
  if (DWORD refused = LegacyRefusal()) return refused;
  std::vector<sim::FilterContent> in, out;
  DWORD r = ToContents(cInFilters, pfiltIn, &in);
  if (r == NO_ERROR) r = ToContents(cOutFilters, pfiltOut, &out);
  if (r != NO_ERROR) return r;
  sim::wfp::Modes modes;
  sim::wfp::GetModes(&modes);
  if (modes.addDelayMs) Sleep(modes.addDelayMs);
  if (modes.capacity && sim::FilterCount() + in.size() + out.size() > modes.capacity) return ERROR_NOT_ENOUGH_MEMORY;
  std::vector<uint32_t> handles(in.size() + out.size());
  r = sim::AddFilters(IdOf(ih), in, out, handles.data());
  if (r == NO_ERROR && pfHandle)
    for (size_t i = 0; i < handles.size(); ++i)
      pfHandle[i] = reinterpret_cast<FILTER_HANDLE>(static_cast<uintptr_t>(handles[i]));
  return r;
}

DWORD WINAPI SimPfRemoveFiltersFromInterface(INTERFACE_HANDLE ih, DWORD cInFilters, PPF_FILTER_DESCRIPTOR pfiltIn,
                                             DWORD cOutFilters, PPF_FILTER_DESCRIPTOR pfiltOut) {
  if (DWORD refused = LegacyRefusal()) return refused;
  std::vector<sim::FilterContent> in, out;
  DWORD r = ToContents(cInFilters, pfiltIn, &in);
  if (r == NO_ERROR) r = ToContents(cOutFilters, pfiltOut, &out);
  if (r != NO_ERROR) return r;
  return sim::RemoveFilters(IdOf(ih), in, out);
}

DWORD WINAPI SimGetBestInterface(IPAddr /*dwDestAddr*/, PDWORD pdwBestIfIndex) {
  if (!pdwBestIfIndex) return ERROR_INVALID_PARAMETER;
  uint32_t index = 0;
  DWORD r = sim::BestInterface(&index);
  if (r == NO_ERROR) *pdwBestIfIndex = index;
  return r;
}

// Either family's best interface: IPv4's as GetBestInterface answers it,
// IPv6's from the model's IPv6 route.
DWORD WINAPI SimGetBestInterfaceEx(struct sockaddr* pDestAddr, PDWORD pdwBestIfIndex) {
  if (!pDestAddr || !pdwBestIfIndex) return ERROR_INVALID_PARAMETER;
  uint32_t index = 0;
  DWORD r = ERROR_INVALID_PARAMETER;
  if (pDestAddr->sa_family == AF_INET) r = sim::BestInterface(&index);
  else if (pDestAddr->sa_family == AF_INET6) r = sim::BestInterfaceV6(&index);
  if (r == NO_ERROR) *pdwBestIfIndex = index;
  return r;
}

// The route toward an IPv4 destination: on-link within the interface's
// /24 network, otherwise the default route through the gateway, or on-link
// where the model's route has none.
DWORD WINAPI SimGetBestRoute(DWORD dwDestAddr, DWORD /*dwSourceAddr*/, PMIB_IPFORWARDROW pBestRoute) {
  if (!pBestRoute) return ERROR_INVALID_PARAMETER;
  sim::Route route;
  sim::Gateways gateways;
  if (DWORD r = sim::GetRoute(&route); r != NO_ERROR) return r;
  if (DWORD r = sim::GetGateways(&gateways); r != NO_ERROR) return r;
  if (!route.present) return ERROR_NETWORK_UNREACHABLE;
  const uint32_t own = route.addrs.front();
  const bool onLink = (dwDestAddr & sim::kRouteMask) == (own & sim::kRouteMask);
  uint32_t gateway = 0;
  const bool through = !onLink && sim::Gateway4(route, gateways, &gateway);
  MIB_IPFORWARDROW row{};
  row.dwForwardDest = onLink ? own & sim::kRouteMask : 0;
  row.dwForwardMask = onLink ? sim::kRouteMask : 0;
  row.dwForwardNextHop = through ? gateway : own;
  row.dwForwardIfIndex = route.index;
  row.dwForwardType = through ? MIB_IPROUTE_TYPE_INDIRECT : MIB_IPROUTE_TYPE_DIRECT;
  row.dwForwardProto = through ? MIB_IPPROTO_NETMGMT : MIB_IPPROTO_LOCAL;
  row.dwForwardMetric1 = 25;
  row.dwForwardMetric2 = row.dwForwardMetric3 = row.dwForwardMetric4 = row.dwForwardMetric5 = MIB_IPROUTE_METRIC_UNUSED;
  *pBestRoute = row;
  return NO_ERROR;
}

// Either family's route, the IPv6 one from the model's IPv6 route: the
// default route through the gateway (a link-local destination stays on its
// link), or on-link where there is none; an interface asked for must be the
// route's.
DWORD WINAPI SimGetBestRoute2(NET_LUID* InterfaceLuid, NET_IFINDEX InterfaceIndex,
                              const SOCKADDR_INET* /*SourceAddress*/, const SOCKADDR_INET* DestinationAddress,
                              ULONG /*AddressSortOptions*/, PMIB_IPFORWARD_ROW2 BestRoute,
                              SOCKADDR_INET* BestSourceAddress) {
  if (!DestinationAddress || !BestRoute || !BestSourceAddress) return ERROR_INVALID_PARAMETER;
  const ADDRESS_FAMILY family = DestinationAddress->si_family;
  if (family != AF_INET && family != AF_INET6) return ERROR_INVALID_PARAMETER;
  sim::Route route;
  sim::Gateways gateways;
  if (DWORD r = sim::GetRoute(&route); r != NO_ERROR) return r;
  if (DWORD r = sim::GetGateways(&gateways); r != NO_ERROR) return r;
  MIB_IPFORWARD_ROW2 row{};
  SOCKADDR_INET source{};
  uint32_t index = 0;
  if (family == AF_INET) {
    MIB_IPFORWARDROW v4{};
    if (DWORD r = SimGetBestRoute(DestinationAddress->Ipv4.sin_addr.s_addr, 0, &v4); r != NO_ERROR) return r;
    index = v4.dwForwardIfIndex;
    row.DestinationPrefix.Prefix.Ipv4.sin_family = AF_INET;
    row.DestinationPrefix.Prefix.Ipv4.sin_addr.s_addr = v4.dwForwardDest;
    row.DestinationPrefix.PrefixLength = v4.dwForwardMask ? 24 : 0;
    row.NextHop.Ipv4.sin_family = AF_INET;
    if (v4.dwForwardType == MIB_IPROUTE_TYPE_INDIRECT) row.NextHop.Ipv4.sin_addr.s_addr = v4.dwForwardNextHop;
    source.Ipv4.sin_family = AF_INET;
    source.Ipv4.sin_addr.s_addr = route.addrs.front();
  } else {
    index = route.Index6();
    const std::vector<sim::Addr6>& own = route.index6 ? route.own6 : route.addrs6;
    if (!index || own.empty()) return ERROR_NETWORK_UNREACHABLE;
    sim::Addr6 gateway{};
    const auto* destination = reinterpret_cast<const uint8_t*>(&DestinationAddress->Ipv6.sin6_addr);
    const bool through = !sim::LinkLocal(destination) && sim::Gateway6(route, gateways, &gateway);
    row.DestinationPrefix.Prefix.Ipv6.sin6_family = AF_INET6;
    row.NextHop.Ipv6.sin6_family = AF_INET6;
    if (through) {
      std::memcpy(&row.NextHop.Ipv6.sin6_addr, gateway.data(), 16);
      if (sim::LinkLocal(gateway.data())) row.NextHop.Ipv6.sin6_scope_id = index;
    }
    // A global address of the interface's, for a destination beyond the link.
    const sim::Addr6* from = &own.front();
    for (const sim::Addr6& a : own)
      if (!sim::LinkLocal(a.data()) && !sim::LinkLocal(destination)) {
        from = &a;
        break;
      }
    source.Ipv6.sin6_family = AF_INET6;
    std::memcpy(&source.Ipv6.sin6_addr, from->data(), 16);
    if (sim::LinkLocal(from->data())) source.Ipv6.sin6_scope_id = index;
  }
  if ((InterfaceIndex && InterfaceIndex != index) || (InterfaceLuid && InterfaceLuid->Info.NetLuidIndex != index))
    return ERROR_NOT_FOUND;
  row.InterfaceLuid.Info.NetLuidIndex = index;
  row.InterfaceLuid.Info.IfType = IF_TYPE_ETHERNET_CSMACD;
  row.InterfaceIndex = index;
  row.ValidLifetime = row.PreferredLifetime = 0xFFFFFFFF;
  row.Metric = 25;
  row.Protocol = static_cast<NL_ROUTE_PROTOCOL>(MIB_IPPROTO_NETMGMT);
  row.Immortal = TRUE;
  row.Origin = NlroManual;
  *BestRoute = row;
  *BestSourceAddress = source;
  return NO_ERROR;
}

DWORD WINAPI SimGetIpAddrTable(PMIB_IPADDRTABLE pIpAddrTable, PULONG pdwSize, BOOL bOrder) {
  if (!pdwSize) return ERROR_INVALID_PARAMETER;
  std::vector<sim::AddrRow> rows;
  DWORD r = sim::AddressRows(&rows);
  if (r != NO_ERROR) return r;
  ULONG needed =
      static_cast<ULONG>(offsetof(MIB_IPADDRTABLE, table) + std::max<size_t>(rows.size(), 1) * sizeof(MIB_IPADDRROW));
  if (!pIpAddrTable || *pdwSize < needed) {
    *pdwSize = needed;
    return ERROR_INSUFFICIENT_BUFFER;
  }
  if (bOrder)
    std::stable_sort(rows.begin(), rows.end(), [](const sim::AddrRow& a, const sim::AddrRow& b) {
      return HostOrder(a.addr) < HostOrder(b.addr);
    });
  pIpAddrTable->dwNumEntries = static_cast<DWORD>(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    MIB_IPADDRROW& row = pIpAddrTable->table[i];
    std::memset(&row, 0, sizeof row);
    row.dwAddr = rows[i].addr;
    row.dwIndex = rows[i].index;
    row.dwMask = rows[i].mask;
    row.dwBCastAddr = 1;
    row.dwReasmSize = 65535;
    row.wType = MIB_IPADDR_PRIMARY;
  }
  return NO_ERROR;
}

// The model's interfaces: loopback, the route's interface with its IPv4
// and IPv6 unicast addresses, and IPv6's own interface with its IPv6 ones (the platform lists no anycast, multicast or
// DNS server entries for them either, so the flags change nothing here).
ULONG WINAPI SimGetAdaptersAddresses(ULONG family, ULONG /*flags*/, PVOID reserved, PIP_ADAPTER_ADDRESSES adapters,
                                     PULONG size) {
  if (!size || reserved || (family != AF_UNSPEC && family != AF_INET && family != AF_INET6))
    return ERROR_INVALID_PARAMETER;
  sim::Route route;
  if (DWORD r = sim::GetRoute(&route); r != NO_ERROR) return r;
  const std::vector<AdapterInterface> interfaces = AdapterInterfaces(route, family);
  // Records, then the unicast entries, then their socket addresses, then the names.
  size_t entries = 0, names = 0;
  for (const AdapterInterface& i : interfaces) {
    entries += i.v4.size() + i.v6.size();
    names += std::strlen(i.name) + 1;
  }
  const size_t recordBytes = interfaces.size() * sizeof(IP_ADAPTER_ADDRESSES);
  const size_t entryBytes = entries * sizeof(IP_ADAPTER_UNICAST_ADDRESS);
  const size_t addressBytes = entries * sizeof(sockaddr_in6);
  static const WCHAR kEmpty[] = L"";
  const ULONG needed = static_cast<ULONG>(recordBytes + entryBytes + addressBytes + names);
  if (!adapters || *size < needed) {
    *size = needed;
    return ERROR_BUFFER_OVERFLOW;
  }
  auto* base = reinterpret_cast<BYTE*>(adapters);
  std::memset(base, 0, needed);
  UnicastWriter unicast{reinterpret_cast<IP_ADAPTER_UNICAST_ADDRESS*>(base + recordBytes),
                        reinterpret_cast<sockaddr_in6*>(base + recordBytes + entryBytes)};
  char* name = reinterpret_cast<char*>(base + recordBytes + entryBytes + addressBytes);
  for (size_t k = 0; k < interfaces.size(); ++k) {
    const AdapterInterface& i = interfaces[k];
    IP_ADAPTER_ADDRESSES& a = adapters[k];
    a.Length = sizeof a;
    a.IfIndex = i.index;
    a.Ipv6IfIndex = i.index;
    a.Next = k + 1 < interfaces.size() ? &adapters[k + 1] : nullptr;
    std::strcpy(name, i.name);
    a.AdapterName = name;
    name += std::strlen(i.name) + 1;
    a.DnsSuffix = a.Description = a.FriendlyName = const_cast<PWCHAR>(kEmpty);
    a.IfType = i.type;
    a.OperStatus = IfOperStatusUp;
    a.Mtu = i.type == IF_TYPE_SOFTWARE_LOOPBACK ? 0xFFFFFFFF : 1500;
    unicast.link = &a.FirstUnicastAddress;
    AddUnicastAddresses(i, &unicast);
  }
  return NO_ERROR;
}

// The system's IP statistics of one family. IPv6's received datagrams are
// what the feeder delivered to the route's interface; the model keeps no
// other figure, and says nothing of IPv4.
DWORD WINAPI SimGetIpStatisticsEx(PMIB_IPSTATS statistics, ULONG family) {
  if (!statistics) return ERROR_INVALID_PARAMETER;
  if (family != AF_INET && family != AF_INET6) return ERROR_INVALID_PARAMETER;
  *statistics = MIB_IPSTATS{};
  if (family == AF_INET6) {
    const uint64_t received = sim::Ipv6Received();
    statistics->dwInReceives = static_cast<DWORD>(received);  // wraps, as the platform's 32-bit counter
    statistics->dwInDelivers = static_cast<DWORD>(received);
  }
  return NO_ERROR;
}

DWORD WINAPI SimNotifyRouteChange(PHANDLE Handle, LPOVERLAPPED overlapped) {
  return sim::NotifyRouteChange(Handle, overlapped);
}

BOOL WINAPI SimCancelIPChangeNotify(LPOVERLAPPED notifyOverlapped) {
  return sim::CancelRouteChangeNotify(notifyOverlapped);
}

}  // extern "C"

extern "C" DWORD WINAPI SimGetExtendedTcpTable(PVOID pTcpTable, PDWORD pdwSize, BOOL bOrder, ULONG ulAf,
                                               TCP_TABLE_CLASS TableClass, ULONG Reserved) {
  if (!pdwSize || Reserved != 0 || (ulAf != AF_INET && ulAf != AF_INET6)) return ERROR_INVALID_PARAMETER;
  if (TableClass < TCP_TABLE_BASIC_LISTENER || TableClass > TCP_TABLE_OWNER_MODULE_ALL) return ERROR_INVALID_PARAMETER;
  const bool listeners = TableClass == TCP_TABLE_OWNER_PID_ALL || TableClass == TCP_TABLE_OWNER_PID_LISTENER;
  if (!listeners && TableClass != TCP_TABLE_OWNER_PID_CONNECTIONS) return ERROR_NOT_SUPPORTED;
  // The model's endpoints all listen: a table of connections has none.
  const uint32_t protocol = listeners ? 6 : 0;
  if (ulAf == AF_INET)
    return OwnerTable<MIB_TCPTABLE_OWNER_PID, MIB_TCPROW_OWNER_PID>(
        pTcpTable, pdwSize, bOrder, protocol, [](MIB_TCPROW_OWNER_PID& row) { row.dwState = MIB_TCP_STATE_LISTEN; });
  return OwnerTable<MIB_TCP6TABLE_OWNER_PID, MIB_TCP6ROW_OWNER_PID>(
      pTcpTable, pdwSize, bOrder, protocol, [](MIB_TCP6ROW_OWNER_PID& row) { row.dwState = MIB_TCP_STATE_LISTEN; });
}

extern "C" DWORD WINAPI SimGetExtendedUdpTable(PVOID pUdpTable, PDWORD pdwSize, BOOL bOrder, ULONG ulAf,
                                               UDP_TABLE_CLASS TableClass, ULONG Reserved) {
  if (!pdwSize || Reserved != 0 || (ulAf != AF_INET && ulAf != AF_INET6)) return ERROR_INVALID_PARAMETER;
  if (TableClass < UDP_TABLE_BASIC || TableClass > UDP_TABLE_OWNER_MODULE) return ERROR_INVALID_PARAMETER;
  if (TableClass != UDP_TABLE_OWNER_PID) return ERROR_NOT_SUPPORTED;
  if (ulAf == AF_INET)
    return OwnerTable<MIB_UDPTABLE_OWNER_PID, MIB_UDPROW_OWNER_PID>(pUdpTable, pdwSize, bOrder, 17,
                                                                    [](MIB_UDPROW_OWNER_PID&) {});
  return OwnerTable<MIB_UDP6TABLE_OWNER_PID, MIB_UDP6ROW_OWNER_PID>(pUdpTable, pdwSize, bOrder, 17,
                                                                    [](MIB_UDP6ROW_OWNER_PID&) {});
}
