// IpHelperApi: the legacy form's functions of IP Helper, bound by name at run
// time. The legacy form's own: nothing outside filter/legacy/ includes it.
#pragma once

#include "filter/legacy/legacyTypes.h"
#include "filter/stdcall.h"

// One field a declaration, however long.
// clang-format off
// NOLINTBEGIN(readability-identifier-naming): the functions bear the platform's names
struct IpHelperTable {
  DWORD(WINAPI* PfCreateInterface)(DWORD name, PFFORWARD_ACTION inAction, PFFORWARD_ACTION outAction,
                                   BOOL useLog, BOOL mustBeUnique, INTERFACE_HANDLE* created);
  DWORD(WINAPI* PfBindInterfaceToIndex)(INTERFACE_HANDLE, DWORD index, PFADDRESSTYPE linkType, PBYTE linkAddress);
  // Never called, but a library without it is not the filter the form knows.
  DWORD(WINAPI* PfBindInterfaceToIPAddress)(INTERFACE_HANDLE, PFADDRESSTYPE type, PBYTE address);
  DWORD(WINAPI* PfUnBindInterface)(INTERFACE_HANDLE);
  DWORD(WINAPI* PfAddFiltersToInterface)(INTERFACE_HANDLE, DWORD inCount, PPF_FILTER_DESCRIPTOR in,
                                         DWORD outCount, PPF_FILTER_DESCRIPTOR out, PFILTER_HANDLE handles);
  DWORD(WINAPI* PfRemoveFiltersFromInterface)(INTERFACE_HANDLE, DWORD inCount, PPF_FILTER_DESCRIPTOR in,
                                              DWORD outCount, PPF_FILTER_DESCRIPTOR out);
  DWORD(WINAPI* PfDeleteInterface)(INTERFACE_HANDLE);
};
// NOLINTEND(readability-identifier-naming)
// clang-format on

// The exports in lookup order, matching the table's fields.
inline constexpr const char* kIpHelperExportNames[7] = {
    "_PfCreateInterface@24", "_PfBindInterfaceToIndex@16",  "_PfBindInterfaceToIPAddress@12",
    "_PfUnBindInterface@4",  "_PfAddFiltersToInterface@24", "_PfRemoveFiltersFromInterface@20",
    "_PfDeleteInterface@4"};

#if defined(_WIN32) && !defined(_WIN64)
#define LUMVEX_CHECK_EXPORT(field, i)                                                                                  \
  static_assert(stdcall::StackBytes(decltype(IpHelperTable::field){}) == stdcall::Decoration(kIpHelperExportNames[i]), \
                #field)
LUMVEX_CHECK_EXPORT(PfCreateInterface, 0);
LUMVEX_CHECK_EXPORT(PfBindInterfaceToIndex, 1);
LUMVEX_CHECK_EXPORT(PfBindInterfaceToIPAddress, 2);
LUMVEX_CHECK_EXPORT(PfUnBindInterface, 3);
LUMVEX_CHECK_EXPORT(PfAddFiltersToInterface, 4);
LUMVEX_CHECK_EXPORT(PfRemoveFiltersFromInterface, 5);
LUMVEX_CHECK_EXPORT(PfDeleteInterface, 6);
#undef LUMVEX_CHECK_EXPORT
#endif
