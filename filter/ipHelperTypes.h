// The platform types that the filter passes to IP Helper's routing functions.
// Windows takes them from its own headers; the native build has a small layer
// of its own with the same names, so the portable logic compiles unchanged and
// tests can fill the tables with fakes. The legacy form's own types are in
// filter/legacy/legacyTypes.h.
#pragma once

#include "platform/winTypes.h"

#ifdef _WIN32
// Through ras.h, iphlpapi.h brings the NAP types, one of them named like the
// program's own IPv6 address (platform/ipv6Address.h); it is renamed here.
#define Ipv6Address NapIpv6Address
#include <iphlpapi.h>
#undef Ipv6Address
#else
#include <cstdint>

using IPAddr = DWORD;

inline constexpr DWORD NO_ERROR = 0;
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_IO_PENDING = 997;

struct MIB_IPADDRROW {
  DWORD dwAddr;
  DWORD dwIndex;
  DWORD dwMask;
  DWORD dwBCastAddr;
  DWORD dwReasmSize;
  WORD unused1;
  WORD wType;
};
struct MIB_IPADDRTABLE {
  DWORD dwNumEntries;
  MIB_IPADDRROW table[1];
};
using PMIB_IPADDRTABLE = MIB_IPADDRTABLE*;

struct OVERLAPPED {
  std::uintptr_t Internal;
  std::uintptr_t InternalHigh;
  DWORD Offset;
  DWORD OffsetHigh;
  HANDLE hEvent;
};
using LPOVERLAPPED = OVERLAPPED*;
#endif
