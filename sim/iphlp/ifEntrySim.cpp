// The interface counters of the simulated IP Helper: GetIfEntry2 and, as
// before Vista, GetIfEntry answer for the interface of the simulated route,
// and for every one the simulated network has delivered to, from the link
// model (sim/model/linkState.h): every frame that came in, framing included, in
// all and by unicast, broadcast and multicast. Any other
// interface is Wine's, and Wine's own IP Helper answers for it.
#include "platform/win32.h"
#include "sim/model/linkState.h"
#include "sim/model/simState.h"

#include <iphlpapi.h>

#include <cstring>

namespace {

constexpr wchar_t kAlias[] = L"Lumvex sim";
constexpr char kDescription[] = "Lumvex simulated Ethernet";
constexpr ULONG64 kLinkSpeed = 1000000000;  // bits per second

// The counters of a simulated interface; false for one of Wine's.
bool Simulated(uint32_t index, sim::link::Counters* counters) {
  *counters = sim::link::Counters{};
  if (sim::link::Read(index, counters)) return true;
  sim::Route route;
  return sim::GetRoute(&route) == NO_ERROR && ((route.present && route.index == index) || route.index6 == index);
}

template <class Fn>
Fn WineFunction(const char* name) {
  HMODULE wine = LoadLibraryA("iphlpwine.dll");  // kept: it serves every forwarded export
  return wine ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(wine, name))) : nullptr;
}

}  // namespace

extern "C" {

DWORD WINAPI SimGetIfEntry2(PMIB_IF_ROW2 row) {
  if (!row) return ERROR_INVALID_PARAMETER;
  sim::link::Counters c;
  // A row named by its LUID is one of Wine's: the simulated ones are named by index.
  if (row->InterfaceLuid.Value != 0 || !Simulated(row->InterfaceIndex, &c)) {
    static const auto wine = WineFunction<DWORD(WINAPI*)(PMIB_IF_ROW2)>("GetIfEntry2");
    return wine ? wine(row) : ERROR_FILE_NOT_FOUND;
  }
  const NET_IFINDEX index = row->InterfaceIndex;
  std::memset(row, 0, sizeof *row);
  row->InterfaceIndex = index;
  row->InterfaceLuid.Info.IfType = IF_TYPE_ETHERNET_CSMACD;
  row->InterfaceLuid.Info.NetLuidIndex = index;
  std::memcpy(row->Alias, kAlias, sizeof kAlias);
  for (size_t i = 0; kDescription[i]; ++i) row->Description[i] = static_cast<WCHAR>(kDescription[i]);
  row->Mtu = 1500;
  row->Type = IF_TYPE_ETHERNET_CSMACD;
  row->AccessType = NET_IF_ACCESS_BROADCAST;
  row->OperStatus = IfOperStatusUp;
  row->AdminStatus = NET_IF_ADMIN_STATUS_UP;
  row->MediaConnectState = MediaConnectStateConnected;
  row->ConnectionType = NET_IF_CONNECTION_DEDICATED;
  row->TransmitLinkSpeed = row->ReceiveLinkSpeed = kLinkSpeed;
  row->InOctets = c.octets;
  row->InUcastPkts = c.unicast;
  row->InNUcastPkts = c.broadcast + c.multicast;
  row->InUcastOctets = c.unicastOctets;
  row->InMulticastOctets = c.multicastOctets;
  row->InBroadcastOctets = c.broadcastOctets;
  return NO_ERROR;
}

DWORD WINAPI SimGetIfEntry(PMIB_IFROW row) {
  if (!row) return ERROR_INVALID_PARAMETER;
  sim::link::Counters c;
  if (!Simulated(row->dwIndex, &c)) {
    static const auto wine = WineFunction<DWORD(WINAPI*)(PMIB_IFROW)>("GetIfEntry");
    return wine ? wine(row) : ERROR_INVALID_DATA;
  }
  const DWORD index = row->dwIndex;
  std::memset(row, 0, sizeof *row);
  row->dwIndex = index;
  std::memcpy(row->wszName, kAlias, sizeof kAlias);
  row->dwType = IF_TYPE_ETHERNET_CSMACD;
  row->dwMtu = 1500;
  row->dwSpeed = static_cast<DWORD>(kLinkSpeed);
  row->dwOperStatus = IF_OPER_STATUS_OPERATIONAL;
  row->dwAdminStatus = 1;  // up
  // The counters of MIB_IFROW are 32-bit: they wrap, as on the platform.
  row->dwInOctets = static_cast<DWORD>(c.octets);
  row->dwInUcastPkts = static_cast<DWORD>(c.unicast);
  row->dwInNUcastPkts = static_cast<DWORD>(c.broadcast + c.multicast);
  row->dwDescrLen = sizeof kDescription - 1;
  std::memcpy(row->bDescr, kDescription, sizeof kDescription - 1);
  return NO_ERROR;
}

}  // extern "C"
