// SwitchInternet: the pass-all pair on top of the range filters.
#include "filter/filterCore.h"
#include "filter/filterPlatform.h"

bool SwitchInternet(HWND mainWindow, bool open) {
  // Without an interface there is nothing to open or close (and IP Helper
  // must never see a null interface).
  if (FilterInterface && open != PassAllInstalled) {
    DWORD zero = 0;
    PF_FILTER_DESCRIPTOR passAll{};
    passAll.SrcAddr = passAll.SrcMask = passAll.DstAddr = passAll.DstMask = reinterpret_cast<PBYTE>(&zero);
    DWORD r = open ? IpHelperApi.PfAddFiltersToInterface(FilterInterface, 1, &passAll, 1, &passAll, nullptr)
                   : IpHelperApi.PfRemoveFiltersFromInterface(FilterInterface, 1, &passAll, 1, &passAll);
    // The flag records what is on the interface, so the menu and the icon
    // never claim a state the filter is not in.
    if (r == NO_ERROR) PassAllInstalled = open;
  }
  CurrentFilterPlatform.postStateChanged(mainWindow);
  return FilterInterface ? PassAllInstalled : open;
}
