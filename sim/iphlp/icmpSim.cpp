// The simulated ICMP echo functions of IP Helper: IcmpCreateFile,
// Icmp6CreateFile, IcmpCloseHandle, IcmpSendEcho2 and Icmp6SendEcho2, as
// strict as their documentation. Only the route's default gateway answers
// (sim::Gateways, `lumvex-sim gateway`); any other destination lets the
// request time out. An answered request's reply comes in on the route's
// interface like a datagram of the feed: the interface counts it, the packet
// filter may drop it (the request then times out: the system never got the
// reply), and the receive-all sockets of its family get it as a whole
// datagram unless the firewall stand-in hides it from their process or the
// gateway's mode says a firewall keeps it from them. Only synchronous calls
// are served (no event, no APC routine), the only ones the program makes.
#include "platform/win32.h"
#include "sim/model/linkState.h"
#include "sim/model/simState.h"
#include "sim/model/wfpState.h"

#include <iphlpapi.h>
// After iphlpapi.h, whose types it takes.
#include <icmpapi.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace {

constexpr DWORD kIpSuccess = 0;          // IP_SUCCESS
constexpr DWORD kIpReqTimedOut = 11010;  // IP_REQ_TIMED_OUT
constexpr DWORD kIoStatusBlockSize = 8;  // IO_STATUS_BLOCK on 32-bit Windows
constexpr DWORD kIcmpErrorSize = 8;      // the room an ICMP error message takes
constexpr DWORD kEchoReply6Size = 36;    // ICMPV6_ECHO_REPLY
constexpr DWORD kEchoReply6Status = 28;  // its Status
constexpr DWORD kLongestWait = 60000;    // a silent gateway is waited for this long at most
constexpr uint32_t kHeaderSize = 20, kHeaderSize6 = 40, kIcmpHeader = 8;

// The handles this process opened, with their family.
struct Open {
  HANDLE handle;
  int family;
};
std::mutex g_lock;
std::vector<Open> g_open;

HANDLE OpenIcmp(int family) {
  // An event stands for the driver's handle: a real kernel handle, closed by IcmpCloseHandle.
  HANDLE h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!h) return INVALID_HANDLE_VALUE;
  std::lock_guard hold(g_lock);
  g_open.push_back({h, family});
  return h;
}

int FamilyOf(HANDLE h) {
  std::lock_guard hold(g_lock);
  for (const Open& o : g_open)
    if (o.handle == h) return o.family;
  return 0;
}

uint16_t Swap16(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }
uint32_t HostOrder(uint32_t v) { return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24); }

uint16_t Checksum(const unsigned char* d, size_t n, uint32_t sum = 0) {
  for (size_t i = 0; i + 1 < n; i += 2) sum += static_cast<uint32_t>(d[i] << 8 | d[i + 1]);
  if (n & 1) sum += static_cast<uint32_t>(d[n - 1] << 8);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

// The echo reply as the network brings it: its IP header, then the ICMP
// message (type 0, or ICMPv6's 129) with the request's data.
std::vector<unsigned char> ReplyDatagram(bool v6, const unsigned char* from, const unsigned char* to, const void* data,
                                         WORD size) {
  const uint32_t header = v6 ? kHeaderSize6 : kHeaderSize;
  std::vector<unsigned char> d(header + kIcmpHeader + size, 0);
  unsigned char* icmp = d.data() + header;
  icmp[0] = v6 ? 129 : 0;
  icmp[5] = 1;  // identifier 0, sequence 1
  if (size) std::memcpy(icmp + kIcmpHeader, data, size);
  const uint32_t payload = kIcmpHeader + size;
  if (v6) {
    d[0] = 0x60;
    d[4] = static_cast<unsigned char>(payload >> 8);
    d[5] = static_cast<unsigned char>(payload);
    d[6] = 58;  // ICMPv6
    d[7] = 64;
    std::memcpy(&d[8], from, 16);
    std::memcpy(&d[24], to, 16);
    // ICMPv6's checksum covers a pseudo-header of the addresses, the length and the protocol.
    uint32_t sum = payload + 58;
    for (size_t i = 8; i < 40; i += 2) sum += static_cast<uint32_t>(d[i] << 8 | d[i + 1]);
    const uint16_t check = Swap16(Checksum(icmp, payload, sum));
    std::memcpy(icmp + 2, &check, 2);
  } else {
    d[0] = 0x45;
    const uint16_t total = Swap16(static_cast<uint16_t>(d.size()));
    std::memcpy(&d[2], &total, 2);
    d[8] = 64;
    d[9] = 1;  // ICMP
    std::memcpy(&d[12], from, 4);
    std::memcpy(&d[16], to, 4);
    const uint16_t check = Swap16(Checksum(d.data(), kHeaderSize));
    std::memcpy(&d[10], &check, 2);
    const uint16_t icmpCheck = Swap16(Checksum(icmp, payload));
    std::memcpy(icmp + 2, &icmpCheck, 2);
  }
  return d;
}

// Whether the packet filter, of either form, lets the reply in.
bool FilterPasses(bool v6, const unsigned char* from, const unsigned char* to, uint32_t index) {
  bool legacy = true, wfpPass = true;
  sim::wfp::Packet p;
  p.inbound = true;
  p.v6 = v6;
  p.protocol = v6 ? 58 : 1;
  p.ifIndex = index;
  uint32_t from4 = 0, to4 = 0;
  if (v6) {
    std::memcpy(p.remote.data(), from, 16);
    std::memcpy(p.local.data(), to, 16);
  } else {
    std::memcpy(&from4, from, 4);
    std::memcpy(&to4, to, 4);
    p.remote = sim::wfp::FromIpv4(HostOrder(from4));
    p.local = sim::wfp::FromIpv4(HostOrder(to4));
  }
  if (sim::wfp::Decide(p, &wfpPass) != NO_ERROR) wfpPass = true;
  if (!v6 && sim::Decide(true, from4, to4, index, &legacy, 1, 0, 0) != NO_ERROR) legacy = true;
  return legacy && wfpPass;
}

// The reply on the link: counted by the interface, then handed to the
// receive-all sockets it reaches. False when the filter dropped it.
bool Deliver(bool v6, const std::vector<unsigned char>& d, bool hidden) {
  sim::Route route;
  if (sim::GetRoute(&route) != NO_ERROR) return false;
  // The link's counters are IPv4's interface's, or IPv6's without an IPv4 route.
  const uint32_t linkIndex = route.present ? route.index : route.Index6();
  sim::link::Counters arrived;
  sim::link::CountFrame(&arrived, sim::link::Cast::kUnicast, d.size());
  sim::link::Deliver(linkIndex, arrived);
  if (v6) sim::CountIpv6Received(1);
  const bool passes =
      FilterPasses(v6, d.data() + (v6 ? 8 : 12), d.data() + (v6 ? 24 : 16), v6 ? route.Index6() : route.index);
  if (hidden || (!passes && sim::link::GetDropped() == sim::link::Dropped::kHidden)) return passes;
  std::vector<sim::Receiver> receivers;
  if (sim::Receivers(&receivers) != NO_ERROR) return passes;
  SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return passes;
  for (const sim::Receiver& r : receivers) {
    if (r.family != (v6 ? AF_INET6 : AF_INET) || sim::link::HiddenFrom(r.pid)) continue;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = Swap16(r.port);
    to.sin_addr.s_addr = sim::kLoopbackAddr;
    sendto(s, reinterpret_cast<const char*>(d.data()), static_cast<int>(d.size()), 0,
           reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }
  closesocket(s);
  return passes;
}

DWORD Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

// Waits out the request's time, as the platform does for a request nobody answers.
DWORD TimedOut(DWORD timeout) {
  Sleep(timeout < kLongestWait ? timeout : kLongestWait);
  return Fail(kIpReqTimedOut);
}

// What both calls check of their parameters, in the documentation's terms.
DWORD Checked(HANDLE icmp, int family, HANDLE event, PVOID apcRoutine, LPVOID requestData, WORD requestSize,
              LPVOID replyBuffer, DWORD replySize, DWORD replyHeader) {
  if (!icmp || icmp == INVALID_HANDLE_VALUE || FamilyOf(icmp) != family) return ERROR_INVALID_HANDLE;
  if (!replyBuffer || (requestSize && !requestData)) return ERROR_INVALID_PARAMETER;
  if (event || apcRoutine) return ERROR_NOT_SUPPORTED;  // the stand-in answers synchronous calls only
  // One reply with the request's data, an ICMP error's 8 bytes and the
  // IO_STATUS_BLOCK the asynchronous completion writes.
  if (replySize < replyHeader + requestSize + kIcmpErrorSize + kIoStatusBlockSize) return ERROR_INSUFFICIENT_BUFFER;
  return NO_ERROR;
}

}  // namespace

extern "C" {

HANDLE WINAPI SimIcmpCreateFile() { return OpenIcmp(AF_INET); }
HANDLE WINAPI SimIcmp6CreateFile() { return OpenIcmp(AF_INET6); }

BOOL WINAPI SimIcmpCloseHandle(HANDLE IcmpHandle) {
  {
    std::lock_guard hold(g_lock);
    for (auto it = g_open.begin(); it != g_open.end(); ++it)
      if (it->handle == IcmpHandle) {
        g_open.erase(it);
        return CloseHandle(IcmpHandle);
      }
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

DWORD WINAPI SimIcmpSendEcho2(HANDLE IcmpHandle, HANDLE Event, PVOID ApcRoutine, PVOID /*ApcContext*/,
                              IPAddr DestinationAddress, LPVOID RequestData, WORD RequestSize,
                              PIP_OPTION_INFORMATION /*RequestOptions*/, LPVOID ReplyBuffer, DWORD ReplySize,
                              DWORD Timeout) {
  if (DWORD r = Checked(IcmpHandle, AF_INET, Event, ApcRoutine, RequestData, RequestSize, ReplyBuffer, ReplySize,
                        sizeof(ICMP_ECHO_REPLY));
      r != NO_ERROR)
    return Fail(r);
  sim::Route route;
  sim::Gateways gateways;
  uint32_t gateway = 0;
  if (sim::GetRoute(&route) != NO_ERROR || sim::GetGateways(&gateways) != NO_ERROR ||
      !sim::Gateway4(route, gateways, &gateway) || DestinationAddress != gateway ||
      gateways.echo == sim::EchoMode::kSilent)
    return TimedOut(Timeout);
  const ULONGLONG start = GetTickCount64();
  const uint32_t own = route.addrs.front();
  const std::vector<unsigned char> d =
      ReplyDatagram(false, reinterpret_cast<const unsigned char*>(&gateway),
                    reinterpret_cast<const unsigned char*>(&own), RequestData, RequestSize);
  if (!Deliver(false, d, gateways.echo == sim::EchoMode::kHidden)) return TimedOut(Timeout);
  auto* reply = static_cast<ICMP_ECHO_REPLY*>(ReplyBuffer);
  std::memset(reply, 0, sizeof *reply);
  reply->Address = gateway;
  reply->Status = kIpSuccess;
  reply->RoundTripTime = static_cast<ULONG>(GetTickCount64() - start);
  reply->DataSize = RequestSize;
  reply->Data = reply + 1;
  reply->Options.Ttl = 64;
  if (RequestSize) std::memcpy(reply + 1, RequestData, RequestSize);
  return 1;
}

DWORD WINAPI SimIcmp6SendEcho2(HANDLE IcmpHandle, HANDLE Event, PVOID ApcRoutine, PVOID /*ApcContext*/,
                               sockaddr_in6* SourceAddress, sockaddr_in6* DestinationAddress, LPVOID RequestData,
                               WORD RequestSize, PIP_OPTION_INFORMATION /*RequestOptions*/, LPVOID ReplyBuffer,
                               DWORD ReplySize, DWORD Timeout) {
  if (DWORD r = Checked(IcmpHandle, AF_INET6, Event, ApcRoutine, RequestData, RequestSize, ReplyBuffer, ReplySize,
                        kEchoReply6Size);
      r != NO_ERROR)
    return Fail(r);
  if (!SourceAddress || !DestinationAddress || SourceAddress->sin6_family != AF_INET6 ||
      DestinationAddress->sin6_family != AF_INET6)
    return Fail(ERROR_INVALID_PARAMETER);
  sim::Route route;
  sim::Gateways gateways;
  sim::Addr6 gateway{};
  if (sim::GetRoute(&route) != NO_ERROR || sim::GetGateways(&gateways) != NO_ERROR ||
      !sim::Gateway6(route, gateways, &gateway) ||
      std::memcmp(&DestinationAddress->sin6_addr, gateway.data(), 16) != 0 || gateways.echo == sim::EchoMode::kSilent)
    return TimedOut(Timeout);
  // A link-local gateway is reached only through the interface it is named on.
  const uint32_t index = route.Index6();
  if (sim::LinkLocal(gateway.data()) && DestinationAddress->sin6_scope_id != index) return TimedOut(Timeout);
  const std::vector<sim::Addr6>& own = route.index6 ? route.own6 : route.addrs6;
  // The reply comes to the address the request left from: link-local toward a link-local gateway.
  const sim::Addr6* to = &own.front();
  for (const sim::Addr6& a : own)
    if (sim::LinkLocal(a.data()) == sim::LinkLocal(gateway.data())) {
      to = &a;
      break;
    }
  const ULONGLONG start = GetTickCount64();
  const std::vector<unsigned char> d = ReplyDatagram(true, gateway.data(), to->data(), RequestData, RequestSize);
  if (!Deliver(true, d, gateways.echo == sim::EchoMode::kHidden)) return TimedOut(Timeout);
  // ICMPV6_ECHO_REPLY: IPV6_ADDRESS_EX (packed: port, flow information, the
  // address's eight words, the scope), then the status and the round trip.
  auto* reply = static_cast<unsigned char*>(ReplyBuffer);
  std::memset(reply, 0, kEchoReply6Size);
  std::memcpy(reply + 6, gateway.data(), 16);
  const ULONG scope = sim::LinkLocal(gateway.data()) ? index : 0;
  std::memcpy(reply + 22, &scope, 4);
  const ULONG status = kIpSuccess;
  std::memcpy(reply + kEchoReply6Status, &status, 4);
  const unsigned roundTrip = static_cast<unsigned>(GetTickCount64() - start);
  std::memcpy(reply + kEchoReply6Status + 4, &roundTrip, 4);
  if (RequestSize) std::memcpy(reply + kEchoReply6Size, RequestData, RequestSize);
  return 1;
}

}  // extern "C"
