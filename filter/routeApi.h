// RouteApi: the routing functions of IP Helper, which the route monitor calls
// whichever form filters. Bound by name by InitPacketFilter before any other
// thread starts, and only read afterwards.
#pragma once

#include "filter/ipHelperTypes.h"
#include "filter/stdcall.h"

#include <array>
#include <bit>
#include <cstdint>

// Any external address serves: only its route is looked up. 192.0.2.1, a
// documentation address, in network byte order.
// NOLINTNEXTLINE(readability-identifier-naming): the design's name
inline constexpr IPAddr ProbeAddress = std::bit_cast<IPAddr>(std::array<std::uint8_t, 4>{192, 0, 2, 1});
// IPv6's route is looked up toward 2000::, the first address of the global
// unicast block 2000::/3. A documentation address (2001:db8::/32) will not
// do: hosts may keep no route for it, or a route of its own. 2000::/16 is
// assigned to no network, so no route names it but the default route (or
// one for all of 2000::/3): the lookup finds the interface of the Internet
// route itself, and not a tunnel's with a narrower route (Teredo's 2001::/32,
// 6to4's 2002::/16) or a network's with a route toward a service's addresses.
// NOLINTNEXTLINE(readability-identifier-naming): the design's name
inline constexpr std::array<std::uint8_t, 16> ProbeAddressV6{0x20};

// NOLINTBEGIN(readability-identifier-naming): the functions bear the platform's names
struct RouteFunctions {
  HMODULE module;
  DWORD(WINAPI* GetBestInterface)(IPAddr destination, PDWORD bestIndex);
  DWORD(WINAPI* NotifyRouteChange)(PHANDLE handle, LPOVERLAPPED overlapped);
  DWORD(WINAPI* GetIpAddrTable)(PMIB_IPADDRTABLE table, PULONG size, BOOL order);
  // Optional: cancels a pending asynchronous route-change wait. Without it the
  // route monitor falls back to polling.
  BOOL(WINAPI* CancelIPChangeNotify)(LPOVERLAPPED overlapped);
  // Optional (XP on): the interfaces' IPv6 addresses. Without it only IPv4 is
  // counted.
  ULONG(WINAPI* GetAdaptersAddresses)
  (ULONG family, ULONG flags, PVOID reserved, PIP_ADAPTER_ADDRESSES addresses, PULONG size);
  // Optional, both or neither (Vista on): a call whenever a unicast address
  // of either family comes, goes or changes, so the monitor follows an
  // address that changes on the same interface. Without them it sees address
  // changes only with the next routing change.
  DWORD(WINAPI* NotifyUnicastIpAddressChange)
  (ADDRESS_FAMILY family, PUNICAST_IPADDRESS_CHANGE_CALLBACK callback, PVOID context, BOOLEAN initialNotification,
   PHANDLE handle);
  DWORD(WINAPI* CancelMibChangeNotify2)(HANDLE handle);
  // Optional (XP SP1 on): the best interface toward an address of either
  // family, here IPv6's own. Without it IPv6 follows the IPv4 interface.
  DWORD(WINAPI* GetBestInterfaceEx)(sockaddr* destination, PDWORD bestIndex);
};
// NOLINTEND(readability-identifier-naming)

extern RouteFunctions RouteApi;

#if defined(_WIN32) && !defined(_WIN64)
// Exported undecorated, but stdcall all the same.
static_assert(stdcall::StackBytes(decltype(RouteFunctions::GetBestInterface){}) == 8);
static_assert(stdcall::StackBytes(decltype(RouteFunctions::NotifyRouteChange){}) == 8);
static_assert(stdcall::StackBytes(decltype(RouteFunctions::GetIpAddrTable){}) == 12);
static_assert(stdcall::StackBytes(decltype(RouteFunctions::CancelIPChangeNotify){}) == 4);
static_assert(stdcall::StackBytes(decltype(RouteFunctions::GetAdaptersAddresses){}) == 20);
static_assert(stdcall::StackBytes(decltype(RouteFunctions::NotifyUnicastIpAddressChange){}) == 20);
static_assert(stdcall::StackBytes(decltype(RouteFunctions::CancelMibChangeNotify2){}) == 4);
static_assert(stdcall::StackBytes(decltype(RouteFunctions::GetBestInterfaceEx){}) == 8);
#endif
