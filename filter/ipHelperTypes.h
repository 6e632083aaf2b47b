// The platform types that the filter passes to IP Helper's routing functions.
// Windows takes them from its own headers; the native build has a small layer
// of its own with the same names, so the portable logic compiles unchanged and
// tests can fill the tables with fakes. The legacy form's own types are in
// filter/legacy/legacyTypes.h.
#pragma once
// The platform's names, spelled as the platform does:
// NOLINTBEGIN(readability-identifier-naming, bugprone-reserved-identifier)

#include "platform/winTypes.h"

#ifdef _WIN32
// Through ras.h, iphlpapi.h brings the NAP types, one of them named like the
// program's own IPv6 address (platform/ipv6Address.h); it is renamed here.
#define Ipv6Address NapIpv6Address
#include <iphlpapi.h>
#undef Ipv6Address
#else
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>

using IPAddr = DWORD;
using ADDRESS_FAMILY = std::uint16_t;
using BOOLEAN = std::uint8_t;
using PVOID = void*;

inline constexpr DWORD NO_ERROR = 0;
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_BUFFER_OVERFLOW = 111;
inline constexpr DWORD ERROR_NO_DATA = 232;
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

// GetAdaptersAddresses' records, with the fields the route monitor reads.
struct SOCKET_ADDRESS {
  sockaddr* lpSockaddr;
  int iSockaddrLength;
};
enum IP_PREFIX_ORIGIN {
  IpPrefixOriginOther,
  IpPrefixOriginManual,
  IpPrefixOriginWellKnown,
  IpPrefixOriginDhcp,
  IpPrefixOriginRouterAdvertisement
};
enum IP_SUFFIX_ORIGIN {
  IpSuffixOriginOther,
  IpSuffixOriginManual,
  IpSuffixOriginWellKnown,
  IpSuffixOriginDhcp,
  IpSuffixOriginLinkLayerAddress,
  IpSuffixOriginRandom
};
struct IP_ADAPTER_UNICAST_ADDRESS {
  ULONG Length;
  DWORD Flags;
  IP_ADAPTER_UNICAST_ADDRESS* Next;
  SOCKET_ADDRESS Address;
  IP_PREFIX_ORIGIN PrefixOrigin;
  IP_SUFFIX_ORIGIN SuffixOrigin;
};
struct IP_ADAPTER_ADDRESSES {
  ULONG Length;
  DWORD IfIndex;
  IP_ADAPTER_ADDRESSES* Next;
  char* AdapterName;
  IP_ADAPTER_UNICAST_ADDRESS* FirstUnicastAddress;
};
using PIP_ADAPTER_ADDRESSES = IP_ADAPTER_ADDRESSES*;
inline constexpr ULONG GAA_FLAG_SKIP_ANYCAST = 0x2;
inline constexpr ULONG GAA_FLAG_SKIP_MULTICAST = 0x4;
inline constexpr ULONG GAA_FLAG_SKIP_DNS_SERVER = 0x8;

// NotifyUnicastIpAddressChange's callback; the row is only passed on.
struct MIB_UNICASTIPADDRESS_ROW;
using PMIB_UNICASTIPADDRESS_ROW = MIB_UNICASTIPADDRESS_ROW*;
enum MIB_NOTIFICATION_TYPE { MibParameterNotification, MibAddInstance, MibDeleteInstance, MibInitialNotification };
using PUNICAST_IPADDRESS_CHANGE_CALLBACK = void (*)(PVOID context, PMIB_UNICASTIPADDRESS_ROW row,
                                                    MIB_NOTIFICATION_TYPE type);
// NOLINTEND(readability-identifier-naming, bugprone-reserved-identifier)
#endif
