// The system check's echo to each family's default gateway, through IP
// Helper's ICMP functions (iphlpapi.dll has them from Windows XP on). The
// gateway is the next hop of the route toward the Internet: GetBestRoute for
// IPv4, GetBestRoute2 for IPv6 (Vista on; without it IPv6's gateway cannot
// be learnt). Everything is bound at run time from RouteApi.module, the IP
// Helper the filter's platform bound.
#include "partBindings.h"

#include <icmpapi.h>

#include <cstring>

#include "filter/filterPlatform.h"
#include "filter/routeApi.h"
#include "filter/stdcall.h"
#include "platform/addressText.h"

namespace {

using IcmpCreateFileFn = HANDLE(WINAPI*)();
using IcmpCloseHandleFn = BOOL(WINAPI*)(HANDLE);
// The APC routine is never given: both calls are made synchronously.
using IcmpSendEcho2Fn = DWORD(WINAPI*)(HANDLE icmp, HANDLE event, PVOID apcRoutine, PVOID apcContext,
                                       IPAddr destination, LPVOID requestData, WORD requestSize,
                                       PIP_OPTION_INFORMATION options, LPVOID replyBuffer, DWORD replySize,
                                       DWORD timeout);
using Icmp6SendEcho2Fn = DWORD(WINAPI*)(HANDLE icmp, HANDLE event, PVOID apcRoutine, PVOID apcContext,
                                        sockaddr_in6* source, sockaddr_in6* destination, LPVOID requestData,
                                        WORD requestSize, PIP_OPTION_INFORMATION options, LPVOID replyBuffer,
                                        DWORD replySize, DWORD timeout);
using GetBestRouteFn = DWORD(WINAPI*)(DWORD destination, DWORD source, PMIB_IPFORWARDROW route);
using GetBestRoute2Fn = DWORD(WINAPI*)(NET_LUID* luid, NET_IFINDEX index, const SOCKADDR_INET* source,
                                       const SOCKADDR_INET* destination, ULONG sortOptions, PMIB_IPFORWARD_ROW2 route,
                                       SOCKADDR_INET* bestSource);

static_assert(stdcall::StackBytes(IcmpCreateFileFn{}) == 0);
static_assert(stdcall::StackBytes(IcmpCloseHandleFn{}) == 4);
static_assert(stdcall::StackBytes(IcmpSendEcho2Fn{}) == 44);
static_assert(stdcall::StackBytes(Icmp6SendEcho2Fn{}) == 48);
static_assert(stdcall::StackBytes(GetBestRouteFn{}) == 12);
static_assert(stdcall::StackBytes(GetBestRoute2Fn{}) == 28);

// ICMPV6_ECHO_REPLY, which MinGW-w64's headers lack: the replying address
// (IPV6_ADDRESS_EX, packed to 26 bytes), then the status and the round trip,
// each aligned.
struct EchoReply6 {
  unsigned char address[28];
  ULONG status;
  unsigned roundTrip;
};
static_assert(sizeof(EchoReply6) == 36);

constexpr DWORD kEchoTimeout = 2000;  // milliseconds; a gateway answers within a few
constexpr DWORD kRouteIndirect = 4;   // MIB_IPROUTE_TYPE_INDIRECT: through a gateway
char g_echoData[] = "Lumvex system check";
constexpr WORD kEchoDataSize = sizeof g_echoData - 1;
// One reply with its data, room for an ICMP error and the IO_STATUS_BLOCK
// the documentation asks of IcmpSendEcho2 and Icmp6SendEcho2, and some more.
constexpr DWORD kReplySize = 256;
static_assert(kReplySize >= sizeof(ICMP_ECHO_REPLY) + kEchoDataSize + 8 + 2 * sizeof(void*));
static_assert(kReplySize >= sizeof(EchoReply6) + kEchoDataSize + 8 + 2 * sizeof(void*));

std::string Dotted(std::uint32_t networkOrder) {
  const auto* b = reinterpret_cast<const unsigned char*>(&networkOrder);
  return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." + std::to_string(b[3]);
}

bool AllZero(const unsigned char* bytes, size_t n) {
  for (size_t k = 0; k < n; ++k)
    if (bytes[k]) return false;
  return true;
}

struct IcmpHandle {
  IcmpCloseHandleFn close = nullptr;
  HANDLE h = INVALID_HANDLE_VALUE;
  IcmpHandle(IcmpCreateFileFn create, IcmpCloseHandleFn closer) : close(closer), h(create()) {}
  ~IcmpHandle() {
    if (h != INVALID_HANDLE_VALUE) close(h);
  }
  IcmpHandle(const IcmpHandle&) = delete;
  IcmpHandle& operator=(const IcmpHandle&) = delete;
};

// The call's result: 0 when it answered, else the status or the error.
DWORD EchoResult(DWORD replies, DWORD status) {
  if (replies == 0) return GetLastError() ? GetLastError() : ERROR_GEN_FAILURE;
  return status;  // IP_SUCCESS is 0
}

// NOLINTBEGIN(readability-identifier-naming): the functions bear the platform's names
struct Echo4Functions {
  GetBestRouteFn GetBestRoute = nullptr;
  IcmpCreateFileFn IcmpCreateFile = nullptr;
  IcmpCloseHandleFn IcmpCloseHandle = nullptr;
  IcmpSendEcho2Fn IcmpSendEcho2 = nullptr;
};
struct Echo6Functions {
  GetBestRoute2Fn GetBestRoute2 = nullptr;
  IcmpCreateFileFn Icmp6CreateFile = nullptr;
  IcmpCloseHandleFn IcmpCloseHandle = nullptr;
  Icmp6SendEcho2Fn Icmp6SendEcho2 = nullptr;
};
// NOLINTEND(readability-identifier-naming)

void Echo4(HMODULE m, DWORD index, GatewayEcho* found, EchoAnswers* e) {
  Echo4Functions f;
  e->canAsk = m && LUMVEX_BIND(m, f, GetBestRoute) && LUMVEX_BIND(m, f, IcmpCreateFile) &&
              LUMVEX_BIND(m, f, IcmpCloseHandle) && LUMVEX_BIND(m, f, IcmpSendEcho2);
  if (!e->canAsk) return;
  MIB_IPFORWARDROW route{};
  e->route = f.GetBestRoute(ProbeAddress, 0, &route);
  if (e->route != NO_ERROR) return;
  // A route of another interface's, or one without a next hop, has no gateway here.
  if (route.dwForwardType != kRouteIndirect || route.dwForwardNextHop == 0 || route.dwForwardIfIndex != index) return;
  e->gateway = Dotted(route.dwForwardNextHop);
  found->have4 = true;
  found->gateway4 = route.dwForwardNextHop;
  IcmpHandle icmp(f.IcmpCreateFile, f.IcmpCloseHandle);
  if (icmp.h == INVALID_HANDLE_VALUE) {
    e->echo = GetLastError() ? GetLastError() : ERROR_GEN_FAILURE;
    return;
  }
  alignas(8) unsigned char reply[kReplySize] = {};
  e->timeoutMilliseconds = kEchoTimeout;
  SetLastError(0);
  const DWORD replies = f.IcmpSendEcho2(icmp.h, nullptr, nullptr, nullptr, route.dwForwardNextHop, g_echoData,
                                        kEchoDataSize, nullptr, reply, sizeof reply, kEchoTimeout);
  ICMP_ECHO_REPLY answer;
  std::memcpy(&answer, reply, sizeof answer);
  e->echo = EchoResult(replies, answer.Status);
  if (e->echo == 0) e->roundTrip = answer.RoundTripTime;
}

void Echo6(HMODULE m, DWORD index, GatewayEcho* found, EchoAnswers* e) {
  Echo6Functions f;
  e->canAsk = m && LUMVEX_BIND(m, f, GetBestRoute2) && LUMVEX_BIND(m, f, Icmp6CreateFile) &&
              LUMVEX_BIND(m, f, IcmpCloseHandle) && LUMVEX_BIND(m, f, Icmp6SendEcho2);
  if (!e->canAsk) return;
  SOCKADDR_INET destination{};
  destination.Ipv6.sin6_family = AF_INET6;
  std::memcpy(&destination.Ipv6.sin6_addr, ProbeAddressV6.data(), ProbeAddressV6.size());
  MIB_IPFORWARD_ROW2 route{};
  SOCKADDR_INET source{};
  e->route = f.GetBestRoute2(nullptr, 0, nullptr, &destination, 0, &route, &source);
  if (e->route != NO_ERROR) return;
  const auto* hop = reinterpret_cast<const unsigned char*>(&route.NextHop.Ipv6.sin6_addr);
  if (route.NextHop.si_family != AF_INET6 || AllZero(hop, 16) || route.InterfaceIndex != index) return;
  Ipv6Address text;
  std::memcpy(text.data(), hop, text.size());
  e->gateway = Ipv6Text(text);
  found->have6 = true;
  found->gateway6 = route.NextHop.Ipv6;
  // A link-local next hop names the interface it is reached by.
  if (found->gateway6.sin6_scope_id == 0) found->gateway6.sin6_scope_id = index;
  IcmpHandle icmp(f.Icmp6CreateFile, f.IcmpCloseHandle);
  if (icmp.h == INVALID_HANDLE_VALUE) {
    e->echo = GetLastError() ? GetLastError() : ERROR_GEN_FAILURE;
    return;
  }
  sockaddr_in6 from{};
  from.sin6_family = AF_INET6;  // any: the system picks the source
  sockaddr_in6 to = found->gateway6;
  alignas(8) unsigned char reply[kReplySize] = {};
  e->timeoutMilliseconds = kEchoTimeout;
  SetLastError(0);
  const DWORD replies = f.Icmp6SendEcho2(icmp.h, nullptr, nullptr, nullptr, &from, &to, g_echoData, kEchoDataSize,
                                         nullptr, reply, sizeof reply, kEchoTimeout);
  EchoReply6 answer;
  std::memcpy(&answer, reply, sizeof answer);
  e->echo = EchoResult(replies, answer.status);
  if (e->echo == 0) e->roundTrip = answer.roundTrip;
}

}  // namespace

GatewayEcho EchoGateways(SystemCheckAnswers* a, DWORD index, bool v4, bool v6) {
  GatewayEcho found;
  if (v4) Echo4(RouteApi.module, index, &found, &a->echo4);
  if (v6) Echo6(RouteApi.module, index, &found, &a->echo6);
  return found;
}
