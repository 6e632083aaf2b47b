// The simulated packet-filter service's model, shared by every process of a
// Wine prefix: filter interfaces with their filters, and a routing table with
// a best interface per address family: IPv4's (none, or one with its IPv4
// and IPv6 addresses) and IPv6's, which is IPv4's or another one with IPv6
// addresses of its own.
//
// The model lives in a file-backed mapping (C:\lumvex-sim.dat) guarded by a
// named mutex, so the program, the tests and lumvex-sim.exe see one state and
// a route set before the program starts is there when it starts. Every call
// that may change an interface appends a line to C:\lumvex-sim.log, and so
// does every route change. As on the platform, the interfaces of a process
// that has ended are dropped (logged as "purge interface=ID owner=PID").
#pragma once
#include "platform/win32.h"
#include "platform/winHandles.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// An IPv6 address, bytes in network order.
using Addr6 = std::array<uint8_t, 16>;

// fe80::/10: the address names its interface and is never routed.
inline bool LinkLocal(const uint8_t* a) { return a[0] == 0xFE && (a[1] & 0xC0) == 0x80; }

inline constexpr char kStatePath[] = "C:\\lumvex-sim.dat";
inline constexpr char kLogPath[] = "C:\\lumvex-sim.log";

inline constexpr uint32_t kMaxInterfaces = 64;
// Holds 200,000 range pairs and the few filters around them.
inline constexpr uint32_t kMaxFilters = 400100;
inline constexpr uint32_t kMaxRouteAddrs = 16;
// The loopback row comes first in the address table, as on a real machine,
// so that a caller has to pick its row by index.
inline constexpr uint32_t kLoopbackIndex = 1;
inline constexpr uint32_t kLoopbackAddr = 0x0100007F;  // 127.0.0.1 as stored
inline constexpr uint32_t kLoopbackMask = 0x000000FF;  // 255.0.0.0
inline constexpr uint32_t kRouteMask = 0x00FFFFFF;     // 255.255.255.0

inline constexpr uint32_t kActionPass = 0;  // PF_ACTION_FORWARD
inline constexpr uint32_t kActionDrop = 1;  // PF_ACTION_DROP

enum Direction : uint32_t { kIn = 0, kOut = 1 };

// What makes two filters equal. Addresses and masks are kept as the four bytes
// the caller pointed to (network order).
struct FilterContent {
  uint32_t srcAddr = 0, srcMask = 0, dstAddr = 0, dstMask = 0;
  uint32_t protocol = 0, flags = 0, rule = 0, lateBound = 0;
  uint16_t srcPort = 0, dstPort = 0, srcPortHigh = 0, dstPortHigh = 0;
  bool operator==(const FilterContent&) const = default;
};

struct Route {
  bool present = false;  // IPv4's route
  uint32_t index = 0;
  std::vector<uint32_t> addrs;  // the interface's IPv4 addresses, first one first
  std::vector<Addr6> addrs6;    // and its IPv6 ones
  uint32_t temporary6 = 0;      // bit k: addrs6[k] is a temporary (privacy) address
  // IPv6's best interface where it is another one (0: none other), with its
  // IPv6 addresses; it has no IPv4 address. Without it IPv6 routes by IPv4's
  // interface where that one has an IPv6 address beyond link-local.
  uint32_t index6 = 0;
  std::vector<Addr6> own6;
  uint32_t ownTemporary6 = 0;  // bit k: own6[k] is a temporary address

  // The interface IPv6 comes in by: its own, or IPv4's (0: none).
  uint32_t Index6() const { return index6 ? index6 : present ? index : 0; }
  bool Routed() const { return present || index6 != 0; }
};

struct AddrRow {
  uint32_t addr, index, mask;
};

// All results are Windows error codes; 0 is success.
DWORD CreateInterface(uint32_t inAction, uint32_t outAction, uint32_t* id);
DWORD DeleteInterface(uint32_t id);
DWORD BindInterfaceToIndex(uint32_t id, uint32_t index);
DWORD BindInterfaceToAddress(uint32_t id, uint32_t addr);
DWORD UnbindInterface(uint32_t id);
// All or nothing; handles (may be null) receives in.size()+out.size() values.
DWORD AddFilters(uint32_t id, const std::vector<FilterContent>& in, const std::vector<FilterContent>& out,
                 uint32_t* handles);
// Removes one equal entry per descriptor; all or nothing (ERROR_NOT_FOUND).
DWORD RemoveFilters(uint32_t id, const std::vector<FilterContent>& in, const std::vector<FilterContent>& out);

DWORD BestInterface(uint32_t* index);    // ERROR_NETWORK_UNREACHABLE without a route
DWORD BestInterfaceV6(uint32_t* index);  // IPv6's; ERROR_NETWORK_UNREACHABLE without an IPv6 route
DWORD AddressRows(std::vector<AddrRow>* rows);
DWORD GetRoute(Route* route);
// Replaces the route. Every route-change wait completes, unless only IPv6
// changed (its addresses or its interface: the IPv4 routing table, which
// those waits are for, is then as it was); every address-change wait
// completes when IPv4's interface or an address changed.
DWORD SetRoute(const Route& route);
// A handle to an event that the next route change sets; close it when done.
// Null on failure.
HANDLE OpenRouteChangeEvent();
// The address changes' generation, and a handle to an event that the change
// after `generation` sets; null when that change has already happened (or
// on failure), with *current the generation now.
DWORD AddressGeneration(uint32_t* generation);
HANDLE OpenAddressChangeEvent(uint32_t generation, uint32_t* current);

// "Would this IPv4 packet pass?" on interface ifIndex, from the interfaces
// bound to it (addresses in network order): each drops by default what none
// of its filters of that direction matches. A filter of a protocol matches
// that protocol alone; for TCP and UDP its ports (host order) as well, a
// port of 0 any port, otherwise the range from it to its high end (one port
// when the high end is below it); for ICMP its source port as the type and
// its destination port as the code, 255 any. protocol -1: a protocol that
// no filter names. IPv6 the legacy form never sees.
DWORD Decide(bool inbound, uint32_t src, uint32_t dst, uint32_t ifIndex, bool* pass, int protocol = -1,
             uint16_t srcPort = 0, uint16_t dstPort = 0);

// The text that `lumvex-sim state` prints, lines ending in '\n'.
DWORD FormatState(std::string* text);
std::string ReadLog();
// Clears interfaces, filters, route and log; completes route-change waits.
DWORD Reset();

// The receive-all stand-in (sim/iphlp/rcvallHook.cpp): how it answers a raw IPv4
// receive-all socket, and the sockets it has switched on, which the feeder
// (`lumvex-sim traffic`) sends whole IPv4 datagrams to over loopback UDP.
enum class RcvallMode : uint32_t {
  kOn = 0,       // the stand-in serves the socket
  kOff,          // the program's calls go to Wine unchanged (socket fails)
  kFailSocket,   // socket fails with WSAEACCES, as without administrator rights
  kFailBind,     // bind fails with WSAEADDRNOTAVAIL
  kFailRcvall,   // SIO_RCVALL fails with WSAEOPNOTSUPP
  kSmallBuffer,  // served, but SO_RCVBUF fails with WSAENOBUFS: the socket keeps the default buffer
};
inline constexpr uint32_t kMaxReceivers = 16;

struct Receiver {
  int family;     // AF_INET or AF_INET6: the datagrams it is fed
  uint32_t addr;  // the address the program bound to (network order), AF_INET
  Addr6 addr6;    // AF_INET6
  uint16_t port;  // its loopback UDP port (host order)
  uint32_t pid;
};

DWORD SetRcvallMode(RcvallMode mode);
RcvallMode GetRcvallMode();  // kOn when the state cannot be read

// How an IPv6 receive-all socket is served, where the documentation leaves
// it open: whether a datagram comes with its IPv6 header (without it, the
// receive tells the source, and IPV6_PKTINFO the destination through
// WSARecvMsg, which a mode withholds), and which protocol a socket may be
// created with for SIO_RCVALL to take it (with another, socket and bind
// succeed and SIO_RCVALL fails with WSAEINVAL); kNone takes none, as an IPv6
// stack without receive-all would.
enum class Rcvall6Delivery : uint32_t { kHeader = 0, kNoHeader, kNoHeaderNoRecvMsg };
enum class Rcvall6Protocol : uint32_t { kIpv6 = 0, kIp, kBoth, kNone };
struct Rcvall6Modes {
  Rcvall6Delivery delivery = Rcvall6Delivery::kHeader;
  Rcvall6Protocol protocol = Rcvall6Protocol::kIpv6;
};
DWORD SetRcvall6Modes(const Rcvall6Modes& modes);
Rcvall6Modes GetRcvall6Modes();  // the defaults when the state cannot be read

// The route's default gateways, and how they answer the simulated echo
// functions (sim/iphlp/icmpSim.cpp). By default IPv4's is the first host of its
// interface's /24 network (the last where that is the interface's own
// address) and IPv6's is the router fe80::1 on IPv6's interface; either may
// be given, or taken away (the route is then on-link: no next hop).
enum class EchoMode : uint32_t {
  kAnswer = 0,  // the gateway answers; the reply reaches the receive-all sockets too
  kSilent,      // it never answers: the echo times out
  kHidden,      // it answers, but a firewall keeps the reply from the receive-all sockets
};
struct Gateways {
  enum Kind : uint32_t { kDefault = 0, kGiven, kNone };
  Kind kind4 = kDefault, kind6 = kDefault;
  uint32_t v4 = 0;  // network order, where given
  Addr6 v6{};
  EchoMode echo = EchoMode::kAnswer;
};
DWORD GetGateways(Gateways* gateways);
DWORD SetGateways(const Gateways& gateways);
// Each family's gateway for the route as it is; false where it has none
// (no route of the family, or taken away).
bool Gateway4(const Route& route, const Gateways& gateways, uint32_t* gateway);
bool Gateway6(const Route& route, const Gateways& gateways, Addr6* gateway);

// IPv6 datagrams that came in on the route's interface, for the simulated
// GetIpStatisticsEx: the feeder adds what it delivers.
void CountIpv6Received(uint64_t datagrams);
uint64_t Ipv6Received();
// Listed from SIO_RCVALL on until the socket is closed (or its process ends).
DWORD AddReceiver(uint32_t addr, uint16_t port);
DWORD AddReceiverV6(const Addr6& addr, uint16_t port);
DWORD RemoveReceiver(uint16_t port);
DWORD Receivers(std::vector<Receiver>* receivers);
// Whether a receive-all socket may be bound there: any, loopback or an
// address of the route.
bool IsLocalAddress(uint32_t addr);
bool IsLocalAddressV6(const Addr6& addr);  // any, loopback or an IPv6 address of either route's interface
// The endpoints with their owners that the simulated GetExtendedTcpTable and
// GetExtendedUdpTable list (both families, bound to any address; a TCP one
// listening): `lumvex-sim owner tcp|udp PORT PID`, pid 0 removing the port's.
inline constexpr uint32_t kMaxOwners = 32;
struct OwnerRow {
  uint32_t protocol;  // 6 or 17
  uint16_t port;      // host order
  uint32_t pid;
};
DWORD SetOwner(uint32_t protocol, uint16_t port, uint32_t pid);  // ERROR_NOT_ENOUGH_MEMORY past kMaxOwners
DWORD Owners(std::vector<OwnerRow>* rows);
// One line of the event log.
void Log(const std::string& line);

std::string Dotted(uint32_t addr);

// Shared by the models of the service.
// A view of the file at path, mapped whole under the given names, and the
// named mutex that guards it; null when either cannot be made.
using SharedMutex = ProcessLifetimeOwner<UniqueKernelHandle>;  // kept for the life of the process
using SharedView = ProcessLifetimeOwner<UniqueFileView>;
void* OpenSharedFile(const char* mutexName, const char* path, const char* mappingName, DWORD size, SharedMutex* mutex,
                     SharedView* view);
void AppendLog(const std::string& line);  // one line of the service's log
uint64_t ProcessStart(HANDLE process);
// Whether the process that had pid and started at start has ended.
bool ProcessGone(uint32_t pid, uint64_t start);
// Legacy filters on every interface; the capacity of a mode counts them.
uint32_t FilterCount();

}  // namespace sim
