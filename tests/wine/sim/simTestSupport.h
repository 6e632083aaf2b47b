// Shared by the tests of the simulated IP Helper: the installed DLL bound by
// the names the program looks up, and the control client run as a process.
#pragma once
#include "platform/win32.h"

#include <fltdefs.h>
#include <iphlpapi.h>

#include <string>

namespace simtest {

// One field a declaration, however long.
// clang-format off
struct IpHelper {
  HMODULE module = nullptr;
  DWORD(WINAPI* PfCreateInterface)(DWORD, PFFORWARD_ACTION, PFFORWARD_ACTION, BOOL, BOOL,
                                   INTERFACE_HANDLE*) = nullptr;
  DWORD(WINAPI* PfBindInterfaceToIndex)(INTERFACE_HANDLE, DWORD, PFADDRESSTYPE, PBYTE) = nullptr;
  DWORD(WINAPI* PfBindInterfaceToIPAddress)(INTERFACE_HANDLE, PFADDRESSTYPE, PBYTE) = nullptr;
  DWORD(WINAPI* PfUnBindInterface)(INTERFACE_HANDLE) = nullptr;
  DWORD(WINAPI* GetBestInterface)(IPAddr, PDWORD) = nullptr;
  DWORD(WINAPI* PfAddFiltersToInterface)(INTERFACE_HANDLE, DWORD, PPF_FILTER_DESCRIPTOR, DWORD,
                                         PPF_FILTER_DESCRIPTOR, PFILTER_HANDLE) = nullptr;
  DWORD(WINAPI* PfRemoveFiltersFromInterface)(INTERFACE_HANDLE, DWORD, PPF_FILTER_DESCRIPTOR,
                                              DWORD, PPF_FILTER_DESCRIPTOR) = nullptr;
  DWORD(WINAPI* PfDeleteInterface)(INTERFACE_HANDLE) = nullptr;
  DWORD(WINAPI* NotifyRouteChange)(PHANDLE, LPOVERLAPPED) = nullptr;
  DWORD(WINAPI* GetIpAddrTable)(PMIB_IPADDRTABLE, PULONG, BOOL) = nullptr;
  BOOL(WINAPI* CancelIPChangeNotify)(LPOVERLAPPED) = nullptr;
};
// clang-format on

// The ten names, in the program's lookup order.
inline constexpr const char* kExportNames[] = {"_PfCreateInterface@24",
                                               "_PfBindInterfaceToIndex@16",
                                               "_PfBindInterfaceToIPAddress@12",
                                               "_PfUnBindInterface@4",
                                               "GetBestInterface",
                                               "_PfAddFiltersToInterface@24",
                                               "_PfRemoveFiltersFromInterface@20",
                                               "_PfDeleteInterface@4",
                                               "NotifyRouteChange",
                                               "GetIpAddrTable"};

std::string SystemPath(const char* file);

// Loads iphlpapi.dll from the system folder and binds every name it has.
IpHelper LoadIpHelper();

struct SimRun {
  DWORD exitCode = 0xFFFFFFFF;
  std::string out;
};
// Runs the installed lumvex-sim.exe with the given argument text.
SimRun RunSim(const std::string& args);

}  // namespace simtest
