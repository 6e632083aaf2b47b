// IpHelperApi: the legacy form's functions of IP Helper, bound by name at run
// time. The legacy form's own: nothing outside filter/legacy/ includes it.
#pragma once

#include "filter/legacy/legacyTypes.h"
#include "filter/stdcall.h"

// One field a declaration, however long.
// clang-format off
// NOLINTBEGIN(readability-identifier-naming): the functions bear the platform's names
struct IpHelperFunctions {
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

// IP Helper exports them under their stdcall decorations: the legacy form
// binds each with LUMVEX_BIND_STDCALL, which holds the decoration's bytes to
// the field's arguments.
