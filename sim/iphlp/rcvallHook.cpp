// The receive-all stand-in. Wine has no raw socket for protocol 0 and no
// SIO_RCVALL, so when this simulated IP Helper is loaded into a process it
// redirects the few Winsock imports of the process's own program that make
// such a socket: socket (and WSASocketA/W) with AF_INET, SOCK_RAW, IPPROTO_IP
// or with AF_INET6, SOCK_RAW, IPPROTO_IPV6 or IPPROTO_IP get a loopback UDP
// socket instead; bind to an address of the simulated route (of that family)
// binds it to 127.0.0.1 on a free port; SIO_RCVALL lists it as a receiver, to
// which `lumvex-sim traffic` sends whole datagrams of its family as UDP
// payloads; closesocket takes it off the list. SO_RCVBUF reaches the UDP
// socket, which otherwise keeps the platform's default buffer, unless the
// mode refuses it. An IPv6 socket is served as the IPv6 modes say: SIO_RCVALL
// takes it only when created with the protocol they accept, and each
// datagram comes with its IPv6 header or without (then recvfrom gives the
// source as the from-address, and WSARecvMsg, which WSAIoctl hands out
// unless the mode withholds it, the destination as IPV6_PKTINFO once asked
// for). Everything else (the waits, non-blocking mode, event selection) works
// on the UDP socket as it is, and every other socket is left alone.
#include "platform/addressText.h"
#include "platform/win32.h"
#include "sim/model/simState.h"

#include <mswsock.h>
#include "sim/model/wfpState.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr DWORD kSioRcvall = 0x98000001;
constexpr DWORD kRcvallOff = 0;
constexpr DWORD kRcvallOn = 1;
constexpr DWORD kRcvallIpLevel = 3;  // Vista on

using SocketFn = SOCKET(WSAAPI*)(int, int, int);
using WsaSocketAFn = SOCKET(WSAAPI*)(int, int, int, LPWSAPROTOCOL_INFOA, GROUP, DWORD);
using WsaSocketWFn = SOCKET(WSAAPI*)(int, int, int, LPWSAPROTOCOL_INFOW, GROUP, DWORD);
using BindFn = int(WSAAPI*)(SOCKET, const sockaddr*, int);
using IoctlSocketFn = int(WSAAPI*)(SOCKET, long, u_long*);
using WsaIoctlFn = int(WSAAPI*)(SOCKET, DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD, LPWSAOVERLAPPED,
                                LPWSAOVERLAPPED_COMPLETION_ROUTINE);
using CloseSocketFn = int(WSAAPI*)(SOCKET);
using RecvFn = int(WSAAPI*)(SOCKET, char*, int, int);
using RecvFromFn = int(WSAAPI*)(SOCKET, char*, int, int, sockaddr*, int*);

struct Winsock {
  SocketFn socket;
  WsaSocketAFn wsaSocketA;
  WsaSocketWFn wsaSocketW;
  BindFn bind;
  IoctlSocketFn ioctlSocket;
  WsaIoctlFn wsaIoctl;
  CloseSocketFn closeSocket;
  decltype(&::getsockname) getSockName;
  decltype(&::setsockopt) setSockOpt;
  decltype(&::WSASetLastError) setLastError;
  RecvFn recv;
  RecvFromFn recvFrom;
};
Winsock g_real{};

// The stand-in sockets of this process.
struct StandIn {
  SOCKET s;
  int family;        // of the raw socket the program asked for
  int protocol;      // and its protocol
  uint32_t addr;     // as bound by the program; 0 until then (AF_INET)
  sim::Addr6 addr6;  // (AF_INET6)
  bool bound;
  uint16_t port;    // set while listed as a receiver
  bool packetInfo;  // IPV6_PKTINFO asked for
};

bool Unspecified(const StandIn& r) { return r.family == AF_INET6 ? r.addr6 == sim::Addr6{} : r.addr == 0; }

std::string AddressText(const StandIn& r) { return r.family == AF_INET6 ? Ipv6Text(r.addr6) : sim::Dotted(r.addr); }
SRWLOCK g_lock = SRWLOCK_INIT;
std::vector<StandIn> g_standIns;

std::string Num(unsigned long v) { return std::to_string(v); }

// ntohs without importing it: this library links no Winsock of its own.
uint16_t HostPort(uint16_t networkOrder) { return static_cast<uint16_t>((networkOrder >> 8) | (networkOrder << 8)); }

// Whether socket creation goes to the stand-in (a protocol description
// names a provider of its own: left to Winsock).
bool Redirected(int af, int type, int protocol, const void* info) {
  const bool receiveAll =
      type == SOCK_RAW && ((af == AF_INET && protocol == IPPROTO_IP) ||
                           (af == AF_INET6 && (protocol == IPPROTO_IPV6 || protocol == IPPROTO_IP)));
  return !info && receiveAll && sim::GetRcvallMode() != sim::RcvallMode::kOff;
}

// On Windows 10/11 receive-all has an IP-level mode; XP knows only on and off.
bool IpLevelKnown() {
  sim::wfp::Modes modes;
  return sim::wfp::GetModes(&modes) == NO_ERROR && modes.legacyAnswer != 0;
}

// Runs fn on the stand-in record of s; false when s is no stand-in.
template <class Fn>
bool WithStandIn(SOCKET s, Fn fn) {
  AcquireSRWLockExclusive(&g_lock);
  bool found = false;
  for (StandIn& r : g_standIns) {
    if (r.s == s) {
      fn(r);
      found = true;
      break;
    }
  }
  ReleaseSRWLockExclusive(&g_lock);
  return found;
}

int Fail(int error) {
  g_real.setLastError(error);
  return SOCKET_ERROR;
}

// Whether SIO_RCVALL takes an IPv6 socket of this protocol.
bool ProtocolTaken(int protocol) {
  switch (sim::GetRcvall6Modes().protocol) {
    case sim::Rcvall6Protocol::kIpv6: return protocol == IPPROTO_IPV6;
    case sim::Rcvall6Protocol::kIp: return protocol == IPPROTO_IP;
    case sim::Rcvall6Protocol::kBoth: return true;
    case sim::Rcvall6Protocol::kNone: return false;
  }
  return false;
}

// The UDP socket, or INVALID_SOCKET with the error set.
SOCKET OpenStandIn(int family, int protocol) {
  sim::RcvallMode mode = sim::GetRcvallMode();
  if (mode == sim::RcvallMode::kFailSocket) {
    sim::Log("rcvall socket result=" + Num(WSAEACCES));
    g_real.setLastError(WSAEACCES);
    return INVALID_SOCKET;
  }
  // The platform's default buffer: the program raises it if it wants more.
  SOCKET s = g_real.socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return s;
  AcquireSRWLockExclusive(&g_lock);
  g_standIns.push_back(StandIn{s, family, protocol, 0, {}, false, 0, false});
  ReleaseSRWLockExclusive(&g_lock);
  sim::Log(family == AF_INET6 ? "rcvall socket6 protocol=" + Num(static_cast<unsigned long>(protocol)) + " result=0"
                              : std::string("rcvall socket result=0"));
  return s;
}

SOCKET WSAAPI HookSocket(int af, int type, int protocol) {
  return Redirected(af, type, protocol, nullptr) ? OpenStandIn(af, protocol) : g_real.socket(af, type, protocol);
}

SOCKET WSAAPI HookWsaSocketA(int af, int type, int protocol, LPWSAPROTOCOL_INFOA info, GROUP g, DWORD flags) {
  return Redirected(af, type, protocol, info) ? OpenStandIn(af, protocol)
                                              : g_real.wsaSocketA(af, type, protocol, info, g, flags);
}

SOCKET WSAAPI HookWsaSocketW(int af, int type, int protocol, LPWSAPROTOCOL_INFOW info, GROUP g, DWORD flags) {
  return Redirected(af, type, protocol, info) ? OpenStandIn(af, protocol)
                                              : g_real.wsaSocketW(af, type, protocol, info, g, flags);
}

// The address the program binds a stand-in to, read as its family's
// sockaddr: 0 or the Winsock error.
int ReadBindAddress(StandIn& wanted, const sockaddr* name, int length) {
  if (wanted.family == AF_INET6) {
    sockaddr_in6 a{};
    if (!name || length < static_cast<int>(sizeof a)) return WSAEFAULT;
    std::memcpy(&a, name, sizeof a);
    if (a.sin6_family != AF_INET6) return WSAEAFNOSUPPORT;
    std::memcpy(wanted.addr6.data(), &a.sin6_addr, wanted.addr6.size());
    return sim::IsLocalAddressV6(wanted.addr6) ? 0 : WSAEADDRNOTAVAIL;
  }
  sockaddr_in a{};
  if (!name || length < static_cast<int>(sizeof a)) return WSAEFAULT;
  std::memcpy(&a, name, sizeof a);
  if (a.sin_family != AF_INET) return WSAEAFNOSUPPORT;
  wanted.addr = a.sin_addr.s_addr;
  return sim::IsLocalAddress(wanted.addr) ? 0 : WSAEADDRNOTAVAIL;
}

int WSAAPI HookBind(SOCKET s, const sockaddr* name, int length) {
  StandIn wanted{};
  if (!WithStandIn(s, [&](StandIn& r) { wanted = r; })) return g_real.bind(s, name, length);
  int error = ReadBindAddress(wanted, name, length);
  if (error == WSAEFAULT || error == WSAEAFNOSUPPORT) return Fail(error);
  if (sim::GetRcvallMode() == sim::RcvallMode::kFailBind) error = WSAEADDRNOTAVAIL;
  if (error == 0) {
    sockaddr_in loopback{};
    loopback.sin_family = AF_INET;
    loopback.sin_addr.s_addr = sim::kLoopbackAddr;
    if (g_real.bind(s, reinterpret_cast<const sockaddr*>(&loopback), sizeof loopback) != 0) error = WSAEINVAL;
  }
  if (error == 0)
    WithStandIn(s, [&](StandIn& r) {
      r.addr = wanted.addr;
      r.addr6 = wanted.addr6;
      r.bound = true;
    });
  sim::Log("rcvall bind address=" + AddressText(wanted) + " result=" + Num(error));
  return error == 0 ? 0 : Fail(error);
}

// IPV6_PKTINFO on a stand-in: an IPv6 one takes it, as Winsock's own IPv6
// sockets do; an IPv4 one refuses an IPv6 option.
int SetPacketInfo(SOCKET s, const char* value, int length) {
  StandIn record{};
  WithStandIn(s, [&](StandIn& r) { record = r; });
  DWORD on = 0;
  int error = 0;
  if (!value || length < static_cast<int>(sizeof on)) error = WSAEFAULT;
  else if (record.family != AF_INET6) error = WSAEINVAL;
  if (error == 0) {
    std::memcpy(&on, value, sizeof on);
    WithStandIn(s, [&](StandIn& r) { r.packetInfo = on != 0; });
  }
  sim::Log("rcvall pktinfo address=" + AddressText(record) + " on=" + Num(on) + " result=" + Num(error));
  return error == 0 ? 0 : Fail(error);
}

// SO_RCVBUF on a stand-in: the UDP socket takes it, unless the mode refuses.
int WSAAPI HookSetSockOpt(SOCKET s, int level, int name, const char* value, int length) {
  if (level == IPPROTO_IPV6 && name == IPV6_PKTINFO && WithStandIn(s, [](StandIn&) {}))
    return SetPacketInfo(s, value, length);
  if (level != SOL_SOCKET || name != SO_RCVBUF || !WithStandIn(s, [](StandIn&) {}))
    return g_real.setSockOpt(s, level, name, value, length);
  int size = 0;
  if (value && length >= static_cast<int>(sizeof size)) std::memcpy(&size, value, sizeof size);
  int error = 0;
  if (sim::GetRcvallMode() == sim::RcvallMode::kSmallBuffer) error = WSAENOBUFS;
  else if (g_real.setSockOpt(s, level, name, value, length) != 0) error = static_cast<int>(GetLastError());
  sim::Log("rcvall buffer size=" + Num(static_cast<unsigned long>(size)) + " result=" + Num(error));
  return error == 0 ? 0 : Fail(error);
}

// SIO_RCVALL on a stand-in: 0 or a Winsock error.
int SwitchReceiveAll(SOCKET s, DWORD value) {
  StandIn record{};
  WithStandIn(s, [&](StandIn& r) { record = r; });
  int error = 0;
  const bool on = value == kRcvallOn || value == kRcvallIpLevel;
  if (sim::GetRcvallMode() == sim::RcvallMode::kFailRcvall) error = WSAEOPNOTSUPP;
  else if (!record.bound || Unspecified(record)) error = WSAEINVAL;  // as on the platform
  else if (record.family == AF_INET6 && on && !ProtocolTaken(record.protocol)) error = WSAEINVAL;
  else if (!on && value != kRcvallOff) error = WSAEINVAL;
  else if (value == kRcvallIpLevel && !IpLevelKnown()) error = WSAEINVAL;  // as XP answers
  if (error == 0 && on && record.port == 0) {
    sockaddr_in local{};
    int size = sizeof local;
    if (g_real.getSockName(s, reinterpret_cast<sockaddr*>(&local), &size) != 0 ||
        (record.family == AF_INET6 ? sim::AddReceiverV6(record.addr6, HostPort(local.sin_port))
                                   : sim::AddReceiver(record.addr, HostPort(local.sin_port))) != NO_ERROR)
      error = WSAENOBUFS;
    else WithStandIn(s, [&](StandIn& r) { r.port = HostPort(local.sin_port); });
    record.port = HostPort(local.sin_port);
  } else if (error == 0 && value == kRcvallOff && record.port != 0) {
    sim::RemoveReceiver(record.port);
    WithStandIn(s, [](StandIn& r) { r.port = 0; });
  }
  const char* mode = value == kRcvallIpLevel ? "iplevel"
                     : value == kRcvallOn    ? "on"
                     : value == kRcvallOff   ? "off"
                                             : "other";
  sim::Log("rcvall " + std::string(mode) + " address=" + AddressText(record) + " port=" + Num(record.port) +
           " result=" + Num(error));
  return error;
}

// An IPv6 datagram as the stand-in hands it over.
struct Delivered6 {
  int n;           // bytes copied, or SOCKET_ERROR with the error set
  bool truncated;  // the buffer held less than the datagram
  sim::Addr6 source, destination;
};

constexpr int kHeader6 = 40;

// One datagram of an IPv6 stand-in into `buffers`, with or without its
// header as the mode says. Without it, a datagram with no IPv6 header of
// its own is one the platform would have dropped: it is skipped.
Delivered6 Receive6(SOCKET s, WSABUF* buffers, DWORD count, int flags) {
  static thread_local std::vector<char> datagram(65535 + kHeader6);
  const bool stripped = sim::GetRcvall6Modes().delivery != sim::Rcvall6Delivery::kHeader;
  for (;;) {
    Delivered6 d{};
    int n = g_real.recv(s, datagram.data(), static_cast<int>(datagram.size()), flags);
    if (n == SOCKET_ERROR) return {SOCKET_ERROR, false, {}, {}};
    const bool header = n >= kHeader6 && (static_cast<uint8_t>(datagram[0]) >> 4) == 6;
    if (stripped && !header) continue;
    if (header) {
      std::memcpy(d.source.data(), &datagram[8], 16);
      std::memcpy(d.destination.data(), &datagram[24], 16);
    }
    const char* from = datagram.data() + (stripped ? kHeader6 : 0);
    size_t left = static_cast<size_t>(n) - (stripped ? kHeader6 : 0);
    d.n = 0;
    for (DWORD k = 0; k < count && left > 0; ++k) {
      const size_t part = std::min<size_t>(left, buffers[k].len);
      std::memcpy(buffers[k].buf, from, part);
      from += part;
      left -= part;
      d.n += static_cast<int>(part);
    }
    d.truncated = left > 0;
    return d;
  }
}

// The from-address a raw IPv6 socket gives: the datagram's source.
int WriteFrom(const Delivered6& d, sockaddr* from, int* fromLength) {
  if (!from) return 0;
  if (!fromLength || *fromLength < static_cast<int>(sizeof(sockaddr_in6))) return WSAEFAULT;
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  std::memcpy(&a.sin6_addr, d.source.data(), 16);
  sim::Route route;
  if (sim::LinkLocal(d.source.data()) && sim::GetRoute(&route) == NO_ERROR) a.sin6_scope_id = route.Index6();
  std::memcpy(from, &a, sizeof a);
  *fromLength = sizeof a;
  return 0;
}

bool IsStandIn6(SOCKET s, StandIn* record) {
  bool v6 = false;
  WithStandIn(s, [&](StandIn& r) {
    *record = r;
    v6 = r.family == AF_INET6;
  });
  return v6;
}

int WSAAPI HookRecvFrom(SOCKET s, char* buffer, int length, int flags, sockaddr* from, int* fromLength) {
  StandIn record{};
  if (!IsStandIn6(s, &record)) return g_real.recvFrom(s, buffer, length, flags, from, fromLength);
  if (from && (!fromLength || *fromLength < static_cast<int>(sizeof(sockaddr_in6)))) return Fail(WSAEFAULT);
  WSABUF data{static_cast<ULONG>(length < 0 ? 0 : length), buffer};
  const Delivered6 d = Receive6(s, &data, 1, flags);
  if (d.n == SOCKET_ERROR) return SOCKET_ERROR;
  WriteFrom(d, from, fromLength);
  return d.truncated ? Fail(WSAEMSGSIZE) : d.n;
}

int WSAAPI HookRecv(SOCKET s, char* buffer, int length, int flags) {
  StandIn record{};
  if (!IsStandIn6(s, &record)) return g_real.recv(s, buffer, length, flags);
  return HookRecvFrom(s, buffer, length, flags, nullptr, nullptr);
}

// WSARecvMsg as the stand-in's extension: the datagram, its source as the
// name and, once asked for, IPV6_PKTINFO with its destination.
int WSAAPI HookWsaRecvMsg(SOCKET s, LPWSAMSG message, LPDWORD received, LPWSAOVERLAPPED overlapped,
                          LPWSAOVERLAPPED_COMPLETION_ROUTINE completion) {
  StandIn record{};
  if (!IsStandIn6(s, &record)) return Fail(WSAENOTSOCK);
  if (overlapped || completion) return Fail(WSAEOPNOTSUPP);  // not modelled
  if (!message || (message->dwBufferCount && !message->lpBuffers)) return Fail(WSAEFAULT);
  if (message->name && message->namelen < static_cast<int>(sizeof(sockaddr_in6))) return Fail(WSAEFAULT);
  const Delivered6 d = Receive6(s, message->lpBuffers, message->dwBufferCount, static_cast<int>(message->dwFlags));
  if (d.n == SOCKET_ERROR) return SOCKET_ERROR;
  int nameLength = message->namelen;
  WriteFrom(d, message->name, &nameLength);
  if (message->name) message->namelen = nameLength;
  message->dwFlags = d.truncated ? MSG_TRUNC : 0;
  const ULONG room = message->Control.buf ? message->Control.len : 0;
  message->Control.len = 0;
  if (record.packetInfo) {
    const ULONG space = static_cast<ULONG>(WSA_CMSG_SPACE(sizeof(IN6_PKTINFO)));
    if (room < space) {
      message->dwFlags |= MSG_CTRUNC;
    } else {
      std::memset(message->Control.buf, 0, space);
      WSACMSGHDR header{};
      header.cmsg_len = WSA_CMSG_LEN(sizeof(IN6_PKTINFO));
      header.cmsg_level = IPPROTO_IPV6;
      header.cmsg_type = IPV6_PKTINFO;
      std::memcpy(message->Control.buf, &header, sizeof header);
      IN6_PKTINFO info{};
      std::memcpy(&info.ipi6_addr, d.destination.data(), 16);
      sim::Route route;
      if (sim::GetRoute(&route) == NO_ERROR) info.ipi6_ifindex = route.Index6();
      std::memcpy(WSA_CMSG_DATA(reinterpret_cast<LPWSACMSGHDR>(message->Control.buf)), &info, sizeof info);
      message->Control.len = space;
    }
  }
  if (received) *received = static_cast<DWORD>(d.n);
  if (d.truncated) return Fail(WSAEMSGSIZE);
  return 0;
}

// SIO_GET_EXTENSION_FUNCTION_POINTER for WSARecvMsg on a stand-in: the
// stand-in's own, unless the mode withholds it (then as a provider without
// the extension answers).
int ExtensionFunction(LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD returned) {
  const GUID wanted = WSAID_WSARECVMSG;
  if (!in || inSize < sizeof(GUID) || std::memcmp(in, &wanted, sizeof wanted) != 0) return WSAEINVAL;
  if (sim::GetRcvall6Modes().delivery == sim::Rcvall6Delivery::kNoHeaderNoRecvMsg) return WSAEINVAL;
  auto function = &HookWsaRecvMsg;
  if (!out || outSize < sizeof function) return WSAEFAULT;
  std::memcpy(out, &function, sizeof function);
  if (returned) *returned = sizeof function;
  return 0;
}

int WSAAPI HookIoctlSocket(SOCKET s, long command, u_long* argument) {
  if (static_cast<DWORD>(command) != kSioRcvall || !WithStandIn(s, [](StandIn&) {}))
    return g_real.ioctlSocket(s, command, argument);
  if (!argument) return Fail(WSAEFAULT);
  int error = SwitchReceiveAll(s, *argument);
  return error == 0 ? 0 : Fail(error);
}

int WSAAPI HookWsaIoctl(SOCKET s, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD returned,
                        LPWSAOVERLAPPED overlapped, LPWSAOVERLAPPED_COMPLETION_ROUTINE completion) {
  StandIn record{};
  if (code == SIO_GET_EXTENSION_FUNCTION_POINTER && IsStandIn6(s, &record)) {
    int error = ExtensionFunction(in, inSize, out, outSize, returned);
    sim::Log("rcvall recvmsg address=" + AddressText(record) + " result=" + Num(error));
    return error == 0 ? 0 : Fail(error);
  }
  if (code != kSioRcvall || !WithStandIn(s, [](StandIn&) {}))
    return g_real.wsaIoctl(s, code, in, inSize, out, outSize, returned, overlapped, completion);
  if (!in || inSize < sizeof(DWORD)) return Fail(WSAEFAULT);
  DWORD value;
  std::memcpy(&value, in, sizeof value);
  if (returned) *returned = 0;
  int error = SwitchReceiveAll(s, value);
  return error == 0 ? 0 : Fail(error);
}

int WSAAPI HookCloseSocket(SOCKET s) {
  StandIn record{};
  bool standIn = false;
  AcquireSRWLockExclusive(&g_lock);
  for (size_t i = 0; i < g_standIns.size(); ++i) {
    if (g_standIns[i].s == s) {
      record = g_standIns[i];
      standIn = true;
      g_standIns.erase(g_standIns.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  ReleaseSRWLockExclusive(&g_lock);
  if (standIn) {
    if (record.port != 0) sim::RemoveReceiver(record.port);
    sim::Log("rcvall close address=" + AddressText(record) + " port=" + Num(record.port));
  }
  return g_real.closeSocket(s);
}

template <class Fn>
void Find(HMODULE winsock, const char* name, Fn& slot) {
  slot = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(winsock, name)));
}

struct Redirect {
  void* from;
  void* to;
};

// The entries rewritten, with what they held, so that they can be put back
// when the program frees this library (it has closed its socket by then).
struct Patched {
  ULONG_PTR* slot;
  ULONG_PTR original;
};
std::vector<Patched> g_patched;

void Write(ULONG_PTR* slot, ULONG_PTR value) {
  DWORD old = 0;
  if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old)) return;
  *slot = value;
  VirtualProtect(slot, sizeof *slot, old, &old);
}

// Rewrites the import address table of `module`: each entry that holds one
// of the real functions gets its hook. Imports by name and by ordinal look
// the same there.
void RedirectImports(HMODULE module, const std::vector<Redirect>& redirects) {
  auto* base = reinterpret_cast<BYTE*>(module);
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return;
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (dir.VirtualAddress == 0) return;
  for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name != 0; ++d) {
    for (auto* t = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk); t->u1.Function != 0; ++t) {
      for (const Redirect& r : redirects) {
        if (reinterpret_cast<void*>(t->u1.Function) != r.from) continue;
        auto* slot = reinterpret_cast<ULONG_PTR*>(&t->u1.Function);
        g_patched.push_back(Patched{slot, *slot});
        Write(slot, reinterpret_cast<ULONG_PTR>(r.to));
        break;
      }
    }
  }
}

// Only a program that imports Winsock itself has it loaded by now; one that
// does not has no socket call to redirect.
void InstallStandIn() {
  HMODULE winsock = GetModuleHandleA("ws2_32.dll");
  if (!winsock) return;
  Find(winsock, "socket", g_real.socket);
  Find(winsock, "WSASocketA", g_real.wsaSocketA);
  Find(winsock, "WSASocketW", g_real.wsaSocketW);
  Find(winsock, "bind", g_real.bind);
  Find(winsock, "ioctlsocket", g_real.ioctlSocket);
  Find(winsock, "WSAIoctl", g_real.wsaIoctl);
  Find(winsock, "closesocket", g_real.closeSocket);
  Find(winsock, "getsockname", g_real.getSockName);
  Find(winsock, "setsockopt", g_real.setSockOpt);
  Find(winsock, "WSASetLastError", g_real.setLastError);
  Find(winsock, "recv", g_real.recv);
  Find(winsock, "recvfrom", g_real.recvFrom);
  if (!g_real.socket || !g_real.wsaSocketA || !g_real.wsaSocketW || !g_real.bind || !g_real.ioctlSocket ||
      !g_real.wsaIoctl || !g_real.closeSocket || !g_real.getSockName || !g_real.setSockOpt || !g_real.setLastError ||
      !g_real.recv || !g_real.recvFrom)
    return;
  RedirectImports(GetModuleHandleA(nullptr),
                  {{reinterpret_cast<void*>(g_real.socket), reinterpret_cast<void*>(HookSocket)},
                   {reinterpret_cast<void*>(g_real.wsaSocketA), reinterpret_cast<void*>(HookWsaSocketA)},
                   {reinterpret_cast<void*>(g_real.wsaSocketW), reinterpret_cast<void*>(HookWsaSocketW)},
                   {reinterpret_cast<void*>(g_real.bind), reinterpret_cast<void*>(HookBind)},
                   {reinterpret_cast<void*>(g_real.ioctlSocket), reinterpret_cast<void*>(HookIoctlSocket)},
                   {reinterpret_cast<void*>(g_real.wsaIoctl), reinterpret_cast<void*>(HookWsaIoctl)},
                   {reinterpret_cast<void*>(g_real.closeSocket), reinterpret_cast<void*>(HookCloseSocket)},
                   {reinterpret_cast<void*>(g_real.setSockOpt), reinterpret_cast<void*>(HookSetSockOpt)},
                   {reinterpret_cast<void*>(g_real.recv), reinterpret_cast<void*>(HookRecv)},
                   {reinterpret_cast<void*>(g_real.recvFrom), reinterpret_cast<void*>(HookRecvFrom)}});
}

void RemoveStandIn() {
  for (const Patched& p : g_patched) Write(p.slot, p.original);
  g_patched.clear();
}

}  // namespace

// At process exit (reserved non-null) nothing calls the program's imports
// any more; after a FreeLibrary they must reach Winsock again.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) InstallStandIn();
  if (reason == DLL_PROCESS_DETACH && !reserved) RemoveStandIn();
  return TRUE;
}
