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
  // How many descriptors of each direction the set-up hands over in one
  // addition; 0: all in one (the WFP form joins them and adds them in one
  // transaction).
  DWORD filterBatch;
};

// The legacy service took 200,000 pairs in well under a second given this many
// at a time, and minutes given one at a time.
inline constexpr DWORD kLegacyFilterBatch = 1000;

extern IpHelperTable IpHelperApi;

// The required exports in lookup order, matching the table's fields.
inline constexpr const char* kIpHelperExportNames[10] = {
    "_PfCreateInterface@24",      "_PfBindInterfaceToIndex@16",        "_PfBindInterfaceToIPAddress@12",
    "_PfUnBindInterface@4",       "GetBestInterface",                  "_PfAddFiltersToInterface@24",
    "_PfRemoveFiltersFromInterface@20", "_PfDeleteInterface@4",        "NotifyRouteChange",
    "GetIpAddrTable"};
inline constexpr const char* kCancelRouteWaitExport = "CancelIPChangeNotify";

#if defined(_WIN32) && !defined(_WIN64)
namespace iphlp {

// The bytes a stdcall function pops; deduction also refuses a pointer that
// is not WINAPI.
template <class R, class... A>
constexpr unsigned StackBytes(R(WINAPI*)(A...)) {
  return ((static_cast<unsigned>(sizeof(A) + 3) / 4 * 4) + ... + 0u);
}

// The number after '@' in a decorated export name.
constexpr unsigned Decoration(const char* name) {
  while (*name && *name != '@') ++name;
  unsigned bytes = 0;
  if (*name) ++name;
  while (*name >= '0' && *name <= '9') bytes = bytes * 10 + static_cast<unsigned>(*name++ - '0');
  return bytes;
}

// A pointer whose arguments disagree with its export's decoration would
// unbalance the stack at every call.
#define LUMVEX_CHECK_EXPORT(field, i) \
  static_assert(StackBytes(decltype(IpHelperTable::field){}) == Decoration(kIpHelperExportNames[i]), #field)
LUMVEX_CHECK_EXPORT(PfCreateInterface, 0);
LUMVEX_CHECK_EXPORT(PfBindInterfaceToIndex, 1);
LUMVEX_CHECK_EXPORT(PfBindInterfaceToIPAddress, 2);
LUMVEX_CHECK_EXPORT(PfUnBindInterface, 3);
LUMVEX_CHECK_EXPORT(PfAddFiltersToInterface, 5);
LUMVEX_CHECK_EXPORT(PfRemoveFiltersFromInterface, 6);
LUMVEX_CHECK_EXPORT(PfDeleteInterface, 7);
#undef LUMVEX_CHECK_EXPORT
// Exported undecorated, but stdcall all the same.
static_assert(StackBytes(decltype(IpHelperTable::GetBestInterface){}) == 8);
static_assert(StackBytes(decltype(IpHelperTable::NotifyRouteChange){}) == 8);
static_assert(StackBytes(decltype(IpHelperTable::GetIpAddrTable){}) == 12);
static_assert(StackBytes(decltype(IpHelperTable::CancelIPChangeNotify){}) == 4);

}  // namespace iphlp
#endif
