// Used only while the packet filter library is not in the tree: the program
// runs with no filter (icon 3) so the shell can be tried on its own.
#include "platform/privateMessages.h"
#include "partBindings.h"

void BindPacketFilter(ShellServices& services) {
  services.initPacketFilter = [] { return true; };
  services.shutdownPacketFilter = [] {};
  services.setupFilter = [](HWND) { return false; };
  services.switchInternet = [](HWND window, bool) { PostMessageA(window, WM_STATECHANGED, 0, 0); };
  services.isFilterBound = [] { return false; };
}
