// The types of IP Helper's legacy packet filter, which only the legacy form
// names. Windows takes them from its own headers; natively a small layer of
// the same names stands in, so the form compiles and runs over fakes.
#pragma once
// The platform's names, spelled as the platform does:
// NOLINTBEGIN(readability-identifier-naming, bugprone-reserved-identifier)

#include "filter/ipHelperTypes.h"

#ifdef _WIN32
#include <fltdefs.h>
#else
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

inline constexpr DWORD FILTER_PROTO_ICMP = 0x1;
inline constexpr DWORD FILTER_PROTO_UDP = 0x11;
// NOLINTEND(readability-identifier-naming, bugprone-reserved-identifier)
#endif
