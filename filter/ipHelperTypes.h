// The platform types that the filter code passes to IP Helper. Windows takes
// them from its own headers; the native build has a small layer of its own with
// the same names, so the portable logic compiles unchanged and tests can fill
// the IpHelperApi table with fakes.
#pragma once

#include "platform/winTypes.h"

#ifdef _WIN32
#include <iphlpapi.h>
#include <fltdefs.h>
#else
#include <cstdint>

using IPAddr = DWORD;

inline constexpr DWORD NO_ERROR = 0;
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_IO_PENDING = 997;

using INTERFACE_HANDLE = void*;
using FILTER_HANDLE = void*;
using PFILTER_HANDLE = FILTER_HANDLE*;

enum PFFORWARD_ACTION { PF_ACTION_FORWARD = 0, PF_ACTION_DROP = 1 };
enum PFADDRESSTYPE { PF_IPV4 = 0, PF_IPV6 = 1 };

struct PF_FILTER_DESCRIPTOR {
  DWORD dwFilterFlags;
  DWORD dwRule;
  PFADDRESSTYPE pfatType;
  PBYTE SrcAddr;
  PBYTE SrcMask;
  PBYTE DstAddr;
  PBYTE DstMask;
  DWORD dwProtocol;
  DWORD fLateBound;
  WORD wSrcPort;
  WORD wDstPort;
  WORD wSrcPortHighRange;
  WORD wDstPortHighRange;
};
using PPF_FILTER_DESCRIPTOR = PF_FILTER_DESCRIPTOR*;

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
