// IpHelperApi: the IP Helper functions the filter calls, bound by name at run
// time. Filled before any other thread starts and only read afterwards.
#pragma once

#include "filter/ipHelperTypes.h"

struct IpHelperTable {
  HMODULE module;
  DWORD(WINAPI* PfCreateInterface)(DWORD name, PFFORWARD_ACTION inAction, PFFORWARD_ACTION outAction,
                                   BOOL useLog, BOOL mustBeUnique, INTERFACE_HANDLE* created);
  DWORD(WINAPI* PfBindInterfaceToIndex)(INTERFACE_HANDLE, DWORD index, PFADDRESSTYPE linkType, PBYTE linkAddress);
  DWORD(WINAPI* PfBindInterfaceToIPAddress)(INTERFACE_HANDLE, PFADDRESSTYPE type, PBYTE address);
  DWORD(WINAPI* PfUnBindInterface)(INTERFACE_HANDLE);
  DWORD(WINAPI* GetBestInterface)(IPAddr destination, PDWORD bestIndex);
  DWORD(WINAPI* PfAddFiltersToInterface)(INTERFACE_HANDLE, DWORD inCount, PPF_FILTER_DESCRIPTOR in,
                                         DWORD outCount, PPF_FILTER_DESCRIPTOR out, PFILTER_HANDLE handles);
  DWORD(WINAPI* PfRemoveFiltersFromInterface)(INTERFACE_HANDLE, DWORD inCount, PPF_FILTER_DESCRIPTOR in,
                                              DWORD outCount, PPF_FILTER_DESCRIPTOR out);
  DWORD(WINAPI* PfDeleteInterface)(INTERFACE_HANDLE);
  DWORD(WINAPI* NotifyRouteChange)(PHANDLE handle, LPOVERLAPPED overlapped);
  DWORD(WINAPI* GetIpAddrTable)(PMIB_IPADDRTABLE table, PULONG size, BOOL order);
  // Optional, not one of the required ten: cancels a pending asynchronous
  // route-change wait. Without it the route monitor falls back to polling.
  BOOL(WINAPI* CancelIPChangeNotify)(LPOVERLAPPED overlapped);
};

extern IpHelperTable IpHelperApi;

// The required exports in lookup order, matching the table's fields.
inline constexpr const char* kIpHelperExportNames[10] = {
    "_PfCreateInterface@24",      "_PfBindInterfaceToIndex@16",        "_PfBindInterfaceToIPAddress@12",
    "_PfUnBindInterface@4",       "GetBestInterface",                  "_PfAddFiltersToInterface@24",
    "_PfRemoveFiltersFromInterface@20", "_PfDeleteInterface@4",        "NotifyRouteChange",
    "GetIpAddrTable"};
inline constexpr const char* kCancelRouteWaitExport = "CancelIPChangeNotify";
