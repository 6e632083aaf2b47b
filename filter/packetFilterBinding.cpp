// InitPacketFilter and ShutdownPacketFilter, and the state they own.
#include "filter/filterCore.h"
#include "filter/filterPlatform.h"
#include "traffic/trafficListener.h"

IpHelperTable IpHelperApi{};
INTERFACE_HANDLE FilterInterface = nullptr;
bool PassAllInstalled = false;
std::atomic<bool> FilterBound{false};
std::thread RouteMonitorThread;
std::thread ListenerThread;
bool WfpFormInUse = false;

namespace {

bool g_socketsStarted = false;
IpHelperModule g_ipHelperModule;  // IpHelperApi.module is its handle while bound

template <class Fn>
bool BindExport(Fn& slot, const char* name) {
  void* found = CurrentFilterPlatform.findExport(IpHelperApi.module, name);
  if (!found) return false;
  slot = reinterpret_cast<Fn>(found);
  return true;
}

// The routing functions always come from IP Helper; the seven filter-interface
// functions from it too, or, where it lacks any of them, from the WFP form.
bool BindIpHelper() {
  g_ipHelperModule.Reset(CurrentFilterPlatform.loadIpHelper());
  IpHelperApi.module = g_ipHelperModule.Get();
  if (!IpHelperApi.module) return false;
  const char* const* name = kIpHelperExportNames;
  IpHelperTable& t = IpHelperApi;
  bool legacy = BindExport(t.PfCreateInterface, name[0]) && BindExport(t.PfBindInterfaceToIndex, name[1]) &&
                BindExport(t.PfBindInterfaceToIPAddress, name[2]) && BindExport(t.PfUnBindInterface, name[3]);
  bool routing = BindExport(t.GetBestInterface, name[4]);
  legacy = legacy && BindExport(t.PfAddFiltersToInterface, name[5]) &&
           BindExport(t.PfRemoveFiltersFromInterface, name[6]) && BindExport(t.PfDeleteInterface, name[7]);
  routing = routing && BindExport(t.NotifyRouteChange, name[8]) && BindExport(t.GetIpAddrTable, name[9]);
  if (!routing) return false;
  t.filterBatch = kLegacyFilterBatch;
  if (!legacy) {
    if (!CurrentFilterPlatform.useWfpForm(t)) return false;
    WfpFormInUse = true;
  }
  BindExport(t.CancelIPChangeNotify, kCancelRouteWaitExport);  // optional
  return true;
}

}  // namespace

bool InitPacketFilter() {
  if (!BindIpHelper() || !(g_socketsStarted = CurrentFilterPlatform.startSockets())) {
    ShutdownPacketFilter();
    return false;
  }
  ResetListenerStop();
  ListenerThread = std::thread(TrafficListener);
  return true;
}

void ShutdownPacketFilter() {
  const FilterPlatform& platform = CurrentFilterPlatform;
  StopRouteMonitor();
  ListenerSocket(WithdrawListenerSocket()).Reset();
  if (ListenerThread.joinable()) {
    RequestListenerStop();
    ListenerThread.join();
  }
  if (g_socketsStarted) {
    platform.cleanupSockets();
    g_socketsStarted = false;
  }
  if (FilterInterface) {
    IpHelperApi.PfUnBindInterface(FilterInterface);
    IpHelperApi.PfDeleteInterface(FilterInterface);
    FilterInterface = nullptr;
  }
  if (WfpFormInUse) {
    platform.releaseWfpForm();
    WfpFormInUse = false;
  }
  g_ipHelperModule.Reset();
  // Every thread that read the table has ended.
  IpHelperApi = IpHelperTable{};
  FilterBound.store(false);
  PassAllInstalled = false;
}

bool IsFilterBound() { return FilterBound.load(); }
