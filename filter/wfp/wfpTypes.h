// The Windows Filtering Platform types that the WFP form fills. Windows takes
// them from its own headers; natively a small layer of the same names, with
// the fields the form uses, stands in, so the form compiles unchanged and
// tests can fill its function table with fakes.
#pragma once
// The platform's names, spelled as the platform does:
// NOLINTBEGIN(readability-identifier-naming, bugprone-reserved-identifier)

#include "filter/ipHelperTypes.h"

#ifdef _WIN32
#include <fwpmu.h>
#else
#include <cstdint>

using UINT8 = std::uint8_t;
using UINT16 = std::uint16_t;
using UINT32 = std::uint32_t;
using UINT64 = std::uint64_t;

struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
};

enum FWP_DATA_TYPE {
  FWP_EMPTY = 0,
  FWP_UINT8 = 1,
  FWP_UINT16 = 2,
  FWP_UINT32 = 3,
  FWP_UINT64 = 4,
  FWP_BYTE_ARRAY16_TYPE = 11,
  FWP_BYTE_BLOB_TYPE = 12,
  FWP_V4_ADDR_MASK = 0x100,
  FWP_V6_ADDR_MASK = 0x101,
  FWP_RANGE_TYPE = 0x102,
};
enum FWP_MATCH_TYPE { FWP_MATCH_EQUAL = 0, FWP_MATCH_RANGE = 5, FWP_MATCH_FLAGS_ALL_SET = 6 };

using FWP_ACTION_TYPE = UINT32;
inline constexpr FWP_ACTION_TYPE FWP_ACTION_BLOCK = 0x1001;   // with FWP_ACTION_FLAG_TERMINATING
inline constexpr FWP_ACTION_TYPE FWP_ACTION_PERMIT = 0x1002;  // likewise

struct FWP_BYTE_BLOB {
  UINT32 size;
  UINT8* data;
};
struct FWP_V4_ADDR_AND_MASK {
  UINT32 addr;
  UINT32 mask;
};
struct FWP_V6_ADDR_AND_MASK {
  UINT8 addr[16];
  UINT8 prefixLength;
};
struct FWP_BYTE_ARRAY16 {
  UINT8 byteArray16[16];
};
struct FWP_VALUE0 {
  FWP_DATA_TYPE type;
  union {
    UINT8 uint8;
    UINT16 uint16;
    UINT32 uint32;
    UINT64* uint64;
    FWP_BYTE_ARRAY16* byteArray16;
  };
};
struct FWP_RANGE0 {
  FWP_VALUE0 valueLow;
  FWP_VALUE0 valueHigh;
};
struct FWP_CONDITION_VALUE0 {
  FWP_DATA_TYPE type;
  union {
    UINT8 uint8;
    UINT16 uint16;
    UINT32 uint32;
    UINT64* uint64;
    FWP_BYTE_ARRAY16* byteArray16;
    FWP_BYTE_BLOB* byteBlob;
    FWP_V4_ADDR_AND_MASK* v4AddrMask;
    FWP_V6_ADDR_AND_MASK* v6AddrMask;
    FWP_RANGE0* rangeValue;
  };
};
struct FWPM_FILTER_CONDITION0 {
  GUID fieldKey;
  FWP_MATCH_TYPE matchType;
  FWP_CONDITION_VALUE0 conditionValue;
};
struct FWPM_DISPLAY_DATA0 {
  wchar_t* name;
  wchar_t* description;
};
struct FWPM_ACTION0 {
  FWP_ACTION_TYPE type;
  GUID filterType;
};
struct FWPM_FILTER0 {
  GUID filterKey;
  FWPM_DISPLAY_DATA0 displayData;
  UINT32 flags;
  GUID layerKey;
  GUID subLayerKey;
  FWP_VALUE0 weight;
  UINT32 numFilterConditions;
  FWPM_FILTER_CONDITION0* filterCondition;
  FWPM_ACTION0 action;
  UINT64 filterId;
};
struct FWPM_SESSION0 {
  GUID sessionKey;
  FWPM_DISPLAY_DATA0 displayData;
  UINT32 flags;
  UINT32 txnWaitTimeoutInMSec;
};
struct FWPM_SUBLAYER0 {
  GUID subLayerKey;
  FWPM_DISPLAY_DATA0 displayData;
  UINT16 flags;
  UINT16 weight;
};
struct SEC_WINNT_AUTH_IDENTITY_W;
using PSECURITY_DESCRIPTOR = void*;
// NOLINTEND(readability-identifier-naming, bugprone-reserved-identifier)
#endif
