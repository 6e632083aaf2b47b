// The receive-all stand-in. Wine has no raw socket for protocol 0 and no
// SIO_RCVALL, so when this simulated IP Helper is loaded into a process it
// redirects the few Winsock imports of the process's own program that make
// such a socket: socket (and WSASocketA/W) with AF_INET, SOCK_RAW, IPPROTO_IP
// or with AF_INET6, SOCK_RAW, IPPROTO_IPV6 get a loopback UDP socket
// instead; bind to an address of the simulated route (of that family) binds
// it to 127.0.0.1 on a free port; SIO_RCVALL lists it as a receiver, to
// which `lumvex-sim traffic` sends whole datagrams of its family as UDP
// payloads; closesocket takes it off the list. SO_RCVBUF reaches the UDP
// socket, which otherwise keeps the platform's default buffer, unless the
// mode refuses it. Everything else (the waits, recv, non-blocking mode, event
// selection) works on the UDP socket as it is, and every other socket is
// left alone.
#include "platform/win32.h"
#include "sim/simState.h"
#include "sim/wfpState.h"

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
};
Winsock g_real{};

// The stand-in sockets of this process.
struct StandIn {
  SOCKET s;
  int family;        // of the raw socket the program asked for
  uint32_t addr;     // as bound by the program; 0 until then (AF_INET)
  sim::Addr6 addr6;  // (AF_INET6)
  bool bound;
  uint16_t port;  // set while listed as a receiver
};

bool Unspecified(const StandIn& r) { return r.family == AF_INET6 ? r.addr6 == sim::Addr6{} : r.addr == 0; }

std::string AddressText(const StandIn& r) { return r.family == AF_INET6 ? sim::Text6(r.addr6) : sim::Dotted(r.addr); }
SRWLOCK g_lock = SRWLOCK_INIT;
std::vector<StandIn> g_standIns;

std::string Num(unsigned long v) { return std::to_string(v); }

// ntohs without importing it: this library links no Winsock of its own.
uint16_t HostPort(uint16_t networkOrder) { return static_cast<uint16_t>((networkOrder >> 8) | (networkOrder << 8)); }

// Whether socket creation goes to the stand-in (a protocol description
// names a provider of its own: left to Winsock).
bool Redirected(int af, int type, int protocol, const void* info) {
  const bool receiveAll =
      type == SOCK_RAW && ((af == AF_INET && protocol == IPPROTO_IP) || (af == AF_INET6 && protocol == IPPROTO_IPV6));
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

// The UDP socket, or INVALID_SOCKET with the error set.
SOCKET OpenStandIn(int family) {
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
  g_standIns.push_back(StandIn{s, family, 0, {}, false, 0});
  ReleaseSRWLockExclusive(&g_lock);
  sim::Log(std::string(family == AF_INET6 ? "rcvall socket6" : "rcvall socket") + " result=0");
  return s;
}

SOCKET WSAAPI HookSocket(int af, int type, int protocol) {
  return Redirected(af, type, protocol, nullptr) ? OpenStandIn(af) : g_real.socket(af, type, protocol);
}

SOCKET WSAAPI HookWsaSocketA(int af, int type, int protocol, LPWSAPROTOCOL_INFOA info, GROUP g, DWORD flags) {
  return Redirected(af, type, protocol, info) ? OpenStandIn(af) : g_real.wsaSocketA(af, type, protocol, info, g, flags);
}

SOCKET WSAAPI HookWsaSocketW(int af, int type, int protocol, LPWSAPROTOCOL_INFOW info, GROUP g, DWORD flags) {
  return Redirected(af, type, protocol, info) ? OpenStandIn(af) : g_real.wsaSocketW(af, type, protocol, info, g, flags);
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

// SO_RCVBUF on a stand-in: the UDP socket takes it, unless the mode refuses.
int WSAAPI HookSetSockOpt(SOCKET s, int level, int name, const char* value, int length) {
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

int WSAAPI HookIoctlSocket(SOCKET s, long command, u_long* argument) {
  if (static_cast<DWORD>(command) != kSioRcvall || !WithStandIn(s, [](StandIn&) {}))
    return g_real.ioctlSocket(s, command, argument);
  if (!argument) return Fail(WSAEFAULT);
  int error = SwitchReceiveAll(s, *argument);
  return error == 0 ? 0 : Fail(error);
}

int WSAAPI HookWsaIoctl(SOCKET s, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD returned,
                        LPWSAOVERLAPPED overlapped, LPWSAOVERLAPPED_COMPLETION_ROUTINE completion) {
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
  if (!g_real.socket || !g_real.wsaSocketA || !g_real.wsaSocketW || !g_real.bind || !g_real.ioctlSocket ||
      !g_real.wsaIoctl || !g_real.closeSocket || !g_real.getSockName || !g_real.setSockOpt || !g_real.setLastError)
    return;
  RedirectImports(GetModuleHandleA(nullptr),
                  {{reinterpret_cast<void*>(g_real.socket), reinterpret_cast<void*>(HookSocket)},
                   {reinterpret_cast<void*>(g_real.wsaSocketA), reinterpret_cast<void*>(HookWsaSocketA)},
                   {reinterpret_cast<void*>(g_real.wsaSocketW), reinterpret_cast<void*>(HookWsaSocketW)},
                   {reinterpret_cast<void*>(g_real.bind), reinterpret_cast<void*>(HookBind)},
                   {reinterpret_cast<void*>(g_real.ioctlSocket), reinterpret_cast<void*>(HookIoctlSocket)},
                   {reinterpret_cast<void*>(g_real.wsaIoctl), reinterpret_cast<void*>(HookWsaIoctl)},
                   {reinterpret_cast<void*>(g_real.closeSocket), reinterpret_cast<void*>(HookCloseSocket)},
                   {reinterpret_cast<void*>(g_real.setSockOpt), reinterpret_cast<void*>(HookSetSockOpt)}});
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
