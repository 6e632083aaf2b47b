#include <atomic>

#include "filter/packetFilter.h"
#include "partBindings.h"
#include "shellMessages.h"
#include "traffic/trafficCounters.h"

namespace {

// The window the listener wakes when paid bytes arrive while the usage look sleeps.
std::atomic<HWND> g_paidTrafficWindow{nullptr};

void PostPaidTraffic() { PostMessageW(g_paidTrafficWindow.load(), WM_PAIDTRAFFIC, 0, 0); }

bool SleepUntilPaidTraffic(HWND mainWindow, std::uint64_t lookedPaid) {
  g_paidTrafficWindow.store(mainWindow);
  ArmPaidWatch();
  // Bytes counted since the look: look again, unless the listener has already
  // taken the watch, and so posted the message.
  return Traffic.paid.load() == lookedPaid || !DisarmPaidWatch();
}

}  // namespace

void BindPacketFilter(ShellServices& services) {
  services.initPacketFilter = InitPacketFilter;
  services.shutdownPacketFilter = ShutdownPacketFilter;
  services.setupFilter = SetupFilter;
  services.switchInternet = SwitchInternet;
  services.isFilterBound = IsFilterBound;
  services.readTraffic = [] { return DayBytes{Traffic.paid.load(), Traffic.free.load()}; };
  services.sleepUntilPaidTraffic = SleepUntilPaidTraffic;
  SetPaidWake(PostPaidTraffic);  // before InitPacketFilter starts the listener
}
