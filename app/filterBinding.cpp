#include "filter/packetFilter.h"
#include "partBindings.h"
#include "traffic/trafficCounters.h"

void BindPacketFilter(ShellServices& services) {
  services.initPacketFilter = InitPacketFilter;
  services.shutdownPacketFilter = ShutdownPacketFilter;
  services.setupFilter = SetupFilter;
  services.switchInternet = SwitchInternet;
  services.isFilterBound = IsFilterBound;
  services.readTraffic = [] { return DayBytes{Traffic.paid.load(), Traffic.free.load()}; };
}
