// RouteApi: the routing functions of IP Helper, which the route monitor calls
// whichever form filters. Bound by name by InitPacketFilter before any other
// thread starts, and only read afterwards.
#pragma once

#include "filter/ipHelperTypes.h"
#include "filter/stdcall.h"

struct RouteApiTable {
  HMODULE module;
  DWORD(WINAPI* GetBestInterface)(IPAddr destination, PDWORD bestIndex);
  DWORD(WINAPI* NotifyRouteChange)(PHANDLE handle, LPOVERLAPPED overlapped);
  DWORD(WINAPI* GetIpAddrTable)(PMIB_IPADDRTABLE table, PULONG size, BOOL order);
  // Optional: cancels a pending asynchronous route-change wait. Without it the
  // route monitor falls back to polling.
  BOOL(WINAPI* CancelIPChangeNotify)(LPOVERLAPPED overlapped);
};

extern RouteApiTable RouteApi;

#if defined(_WIN32) && !defined(_WIN64)
// Exported undecorated, but stdcall all the same.
static_assert(stdcall::StackBytes(decltype(RouteApiTable::GetBestInterface){}) == 8);
static_assert(stdcall::StackBytes(decltype(RouteApiTable::NotifyRouteChange){}) == 8);
static_assert(stdcall::StackBytes(decltype(RouteApiTable::GetIpAddrTable){}) == 12);
static_assert(stdcall::StackBytes(decltype(RouteApiTable::CancelIPChangeNotify){}) == 4);
#endif
