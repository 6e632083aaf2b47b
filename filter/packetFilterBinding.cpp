// InitPacketFilter and ShutdownPacketFilter: the libraries, Windows Sockets
// and the listener thread they own.
#include "filter/filterCore.h"
#include "filter/filterPlatform.h"
#include "filter/firewallPermit.h"
#include "filter/formChoice.h"
#include "filter/routeApi.h"
#include "traffic/trafficListener.h"

RouteFunctions RouteApi{};
std::thread ListenerThread;

namespace {

bool g_socketsStarted = false;
LoadedLibrary g_ipHelper;  // RouteApi.module is its handle while bound

// The routing functions come from IP Helper whichever form filters.
bool BindRouteApi() {
  g_ipHelper.Reset(CurrentFilterPlatform().libraries.load("iphlpapi.dll"));
  RouteFunctions& t = RouteApi;
  t.module = g_ipHelper.Get();
  if (!t.module) return false;
  // Optional ones.
  LUMVEX_BIND(t.module, t, CancelIPChangeNotify);
  LUMVEX_BIND(t.module, t, GetAdaptersAddresses);
  LUMVEX_BIND(t.module, t, GetBestInterfaceEx);
  if (!LUMVEX_BIND(t.module, t, NotifyUnicastIpAddressChange) || !LUMVEX_BIND(t.module, t, CancelMibChangeNotify2)) {
    t.NotifyUnicastIpAddressChange = nullptr;
    t.CancelMibChangeNotify2 = nullptr;
  }
  return LUMVEX_BIND(t.module, t, GetBestInterface) && LUMVEX_BIND(t.module, t, NotifyRouteChange) &&
         LUMVEX_BIND(t.module, t, GetIpAddrTable);
}

}  // namespace

bool InitPacketFilter() {
  if (!BindRouteApi() || !ChooseFilterForm() || !(g_socketsStarted = CurrentFilterPlatform().sockets.start())) {
    ShutdownPacketFilter();
    return false;
  }
  ResetListenerStop();
  ListenerThread = std::thread(TrafficListener);
  return true;
}

void ShutdownPacketFilter() {
  // A read that runs sets nothing on a filter that is going.
  StopRangeLoad();
  // No word of the service comes in once the shutdown has begun.
  UnwatchFilterService();
  StopRouteMonitor();
  const ListenerSockets withdrawn = WithdrawListenerSockets();
  ListenerSocket(withdrawn.v4).Reset();
  ListenerSocket(withdrawn.v6).Reset();
  if (ListenerThread.joinable()) {
    RequestListenerStop();
    ListenerThread.join();
  }
  if (g_socketsStarted) {
    CurrentFilterPlatform().sockets.cleanup();
    g_socketsStarted = false;
  }
  ClosePermitSession();  // the listener's socket is closed: it is needed no more
  TheFilter.Reset();
  ReleaseFilterForm();
  g_ipHelper.Reset();
  // Every thread that read the table has ended.
  RouteApi = RouteFunctions{};
}

bool IsFilterBound() { return TheFilter.Bound(); }
