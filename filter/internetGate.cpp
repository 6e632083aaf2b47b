// SwitchInternet: pass-all on top of the pass ranges.
#include "filter/filterCore.h"
#include "filter/filterPlatform.h"

bool SwitchInternet(HWND mainWindow, bool open) {
  // Without a filter there is nothing to open or close (and a form must
  // never see a null filter); nor while its service has taken it, which
  // takes the setting when it sets the filter again. The state records what
  // is on the filter, so the menu and the icon never claim a state the
  // filter is not in.
  bool standing = TheFilter.Standing();
  if (standing && open != TheFilter.PassAll()) {
    if (DWORD r = TheFilter.SetPassAll(open); FilterLostBy(r)) {
      CurrentFilterPlatform().notices.postFilterService(mainWindow, ServiceNews::kFilterLost);
      standing = false;
    }
  }
  CurrentFilterPlatform().notices.postStateChanged(mainWindow);
  return standing ? TheFilter.PassAll() : open;
}
