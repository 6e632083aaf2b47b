// SwitchInternet: pass-all on top of the pass ranges.
#include "filter/filterCore.h"
#include "filter/filterPlatform.h"

bool SwitchInternet(HWND mainWindow, bool open) {
  // Without a filter there is nothing to open or close (and a form must
  // never see a null filter). The flag records what is on the filter, so the
  // menu and the icon never claim a state the filter is not in.
  if (FilterInterface && open != PassAllInstalled &&
      ActiveFilterForm->setPassAll(FilterInterface, open) == NO_ERROR)
    PassAllInstalled = open;
  CurrentFilterPlatform.notices.postStateChanged(mainWindow);
  return FilterInterface ? PassAllInstalled : open;
}
