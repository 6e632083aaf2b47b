#include <atomic>

#include "filter/firewallPermit.h"
#include "filter/interfaceCounters.h"
#include "filter/ipv6Statistics.h"
#include "filter/packetFilter.h"
#include "partBindings.h"
#include "platform/mainWindowIds.h"
#include "platform/programPath.h"
#include "traffic/paidSources.h"
#include "traffic/trafficCounters.h"

namespace {

// The window the listener wakes when paid bytes arrive while the usage look sleeps.
std::atomic<HWND> g_paidTrafficWindow{nullptr};

void PostPaidTraffic() { PostMessageW(g_paidTrafficWindow.load(), WM_PAIDTRAFFIC, 0, 0); }

// The one reading of the listener's counters, for the usage looks and the popup.
DayBytes ReadTraffic() { return {Traffic.paid.load(), Traffic.free.load()}; }

bool SleepUntilPaidTraffic(HWND mainWindow, std::uint64_t lookedPaid) {
  g_paidTrafficWindow.store(mainWindow);
  ArmPaidWatch(PostPaidTraffic);
  // Bytes counted since the look: look again, unless the listener has already
  // taken the watch, and so posted the message.
  return ReadTraffic().paid == lookedPaid || !DisarmPaidWatch();
}

// For this program's own file.
DWORD PermitReceiveAll() {
  const std::optional<std::wstring> path = ProgramPath();
  return path ? PermitReceiveAllThroughFirewall(path->c_str()) : ERROR_BAD_PATHNAME;
}

}  // namespace

FilterServices PacketFilterServices() {
  return {
      .initPacketFilter = InitPacketFilter,
      .shutdownPacketFilter = ShutdownPacketFilter,
      .setupFilter = SetupFilter,
      .startFilter = StartFilter,
      .reloadRanges = ReloadRanges,
      .finishRangeLoad = FinishRangeLoad,
      .rangesLoading = RangesLoading,
      .rangesReadSoFar = RangesReadSoFar,
      .endForBadRangeFile = EndForBadRangeFile,
      .switchInternet = SwitchInternet,
      .isFilterBound = IsFilterBound,
      .followFilterService = FollowFilterService,
      .filterWaitsForService = FilterWaitsForService,
      .readTraffic = ReadTraffic,
      .sleepUntilPaidTraffic = SleepUntilPaidTraffic,
      .readCountedDatagrams = [] { return Traffic.datagrams.load(); },
      .readInterfaceUnicast = ReadInterfaceUnicast,
      .readIpv6 = ReadIpv6Reading,
      .permitReceiveAll = PermitReceiveAll,
      .prepareSystemCheck = PrepareSystemCheck,
      .probeSystem = ProbeSystem,
      .paidSources = {InstallNetworks, TakeNetworks, CopyNetworks, TakePaidPorts},
  };
}
