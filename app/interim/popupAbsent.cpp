// Used only while the popup library is not in the tree: no popup is shown.
#include "partBindings.h"

void BindStatPopup(ShellServices& services) {
  services.createPopup = [](StatPopup**) -> StatPopup* { return nullptr; };
  services.keepPopupAlive = [](StatPopup*) {};
  services.showPopupNow = [](StatPopup*) {};
}
