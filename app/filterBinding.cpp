#include "filter/packetFilter.h"
#include "partBindings.h"

void BindPacketFilter(ShellServices& services) {
  services.initPacketFilter = InitPacketFilter;
  services.shutdownPacketFilter = ShutdownPacketFilter;
  services.setupFilter = SetupFilter;
  services.switchInternet = SwitchInternet;
  services.isFilterBound = IsFilterBound;
}
