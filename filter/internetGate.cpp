// SwitchInternet: the pass-all pair on top of the range filters.
#include "filter/filterCore.h"
#include "filter/filterPlatform.h"

void SwitchInternet(HWND mainWindow, bool open) {
  if (open != PassAllInstalled) {
    DWORD zero = 0;
    PF_FILTER_DESCRIPTOR passAll{};
    passAll.SrcAddr = passAll.SrcMask = passAll.DstAddr = passAll.DstMask = reinterpret_cast<PBYTE>(&zero);
    // The flag records what was asked, whatever the platform answers.
    PassAllInstalled = open;
    if (open)
      IpHelperApi.PfAddFiltersToInterface(FilterInterface, 1, &passAll, 1, &passAll, nullptr);
    else
      IpHelperApi.PfRemoveFiltersFromInterface(FilterInterface, 1, &passAll, 1, &passAll);
  }
  CurrentFilterPlatform.postStateChanged(mainWindow);
}
