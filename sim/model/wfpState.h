// The simulated Windows Filtering Platform, beside the simulated IP Helper:
// engines with their sessions, sublayers and filters (layer, conditions,
// weight and action) at the four IP packet layers, the four transport layers
// and the two forwarding layers, and receive permits for an application at
// the ALE receive/accept layers, with transactions, shared
// by every process of a Wine prefix like the legacy model (its own mapping,
// C:\lumvex-sim-wfp.dat, and its own mutex; it logs to the same log). As on
// the platform, the dynamic objects of an engine go when it closes or when
// its process ends (logged as "wfp purge engine=ID owner=PID").
//
// It also holds the service's modes: the legacy functions answering as on
// Windows 10/11, no fwpuclnt.dll at all (Windows XP), access denied (not
// elevated), the filtering service stopped, a capacity below the built-in
// one, and slow additions of legacy filters. The filtering service (the Base Filtering Engine) stops and
// runs again while programs run, as the prefix's BFE service does: a stop
// takes every engine with all its objects, as the platform's does.
#pragma once
#include "platform/win32.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace sim::wfp {

inline constexpr char kStatePath[] = "C:\\lumvex-sim-wfp.dat";
inline constexpr uint32_t kMaxEngines = 64;
inline constexpr uint32_t kMaxSubLayers = 32;
// Holds 200,000 ranges, each permitted both ways at the transport and the
// forwarding layers, and the few filters around them.
inline constexpr uint32_t kMaxFilters = 800200;

// Every packet passes the packet layer and then the transport layer of its
// family and direction; the transport layers also know the protocol and ports.
enum Layer : uint8_t {
  // The IP packet layers.
  kInV4,
  kOutV4,
  kInV6,
  kOutV6,
  // The transport layers, in the same order.
  kInV4Transport,
  kOutV4Transport,
  kInV6Transport,
  kOutV6Transport,
  // The ALE receive/accept layers, where a program's inbound connections and
  // datagrams are authorised (the firewall's place).
  kRecvAcceptV4,
  kRecvAcceptV6,
  // The forwarding layers: what the host forwards for other machines, and
  // nothing else, passes them, and no other layer.
  kForwardV4,
  kForwardV6,
  kLayerCount
};
inline constexpr uint8_t kTransport = kInV4Transport - kInV4;  // a packet layer's transport layer is this far on
inline constexpr bool IsAle(uint8_t layer) { return layer == kRecvAcceptV4 || layer == kRecvAcceptV6; }
inline constexpr bool IsTransport(uint8_t layer) { return layer >= kInV4Transport && layer <= kOutV6Transport; }
inline constexpr bool IsForward(uint8_t layer) { return layer == kForwardV4 || layer == kForwardV6; }
inline constexpr bool IsV6(uint8_t layer) {
  if (IsAle(layer)) return layer == kRecvAcceptV6;
  if (IsForward(layer)) return layer == kForwardV6;
  return layer % kTransport >= kInV6;
}

// An address of either family as 16 bytes in network order, an IPv4 one in
// the last four (as ::a.b.c.d), so that both compare as numbers with memcmp.
using Address = std::array<uint8_t, 16>;
Address FromIpv4(uint32_t hostOrder);

// The addresses of one address condition, both ends included.
struct Span {
  Address first, last;
};
// As many as the filters: 200,000 ranges, each permitted both ways at the
// transport and the forwarding layers, however they are packed.
inline constexpr uint32_t kMaxSpans = kMaxFilters;

// One filter as the model keeps it. As the platform has it, conditions on
// the same field are OR'ed and those on different fields ANDed: an address
// field holds any number of spans, a packet matching one of them matching
// the field; any other field is given once (twice is not modelled).
struct Filter {
  uint64_t id;
  uint32_t engineId;
  uint8_t layer, action, weight, dynamic;
  uint32_t subLayer;  // index into the sublayer table; kUniversalSubLayer for none
  uint8_t hasIndex, hasRemote, hasLocal, hasProtocol;
  uint8_t protocol, hasLocalPort, hasRemotePort, pad;
  uint16_t localPortFirst, localPortLast, remotePortFirst, remotePortLast;  // for ICMP: the type, the code
  uint32_t ifIndex;
  // At the forwarding layers the remote fields hold the source address, the
  // local ones the destination, and these the interfaces. The spans of each
  // are [at, at + count) of the model's spans (of the change's while pending).
  uint32_t remoteAt, remoteCount, localAt, localCount;
  uint8_t hasAppId, hard;  // an application's filter; one that clears the action right
  uint8_t hasSourceIndex, hasDestinationIndex;
  uint32_t sourceIndex, destinationIndex;
  uint8_t hasFlags, pad2[3];
  uint32_t flagsAllSet;  // FWPM_CONDITION_FLAGS that must all be set
  uint64_t appId;        // AppIdKey of the application id
};
inline constexpr uint32_t kUniversalSubLayer = 0xFFFFFFFF;

struct SubLayer {
  uint32_t engineId;  // 0: free slot
  uint8_t dynamic;
  uint16_t weight;
  GUID key;
};

struct Modes {
  DWORD legacyAnswer = 0;  // what every legacy filter function answers; 0: they work
  bool noWfp = false;      // fwpuclnt.dll does not load, as on Windows XP
  bool accessDenied = false;
  bool serviceStopped = false;  // read only: the BFE service's stop and start set it
  uint32_t capacity = 0;        // filters, either form; 0: the built-in one
  // Every call that adds legacy filters takes this long first (a busy
  // machine's service); it adds exactly as without.
  uint32_t addDelayMs = 0;
};

DWORD GetModes(Modes* modes);
DWORD SetModes(const Modes& modes);  // serviceStopped as it is
// The filtering engine stops (logged as "wfp service stop engines=N
// filters=M") or runs again ("wfp service start"). Only the BFE service
// (sim/wfp/bfeService.cpp) calls it, as the service control manager stops and
// starts it: a program hears of the change only through that manager.
DWORD SetEngineRunning(bool running);

// Each stop and each start moves the service to its next generation: odd
// generations are stopped ones.
inline bool StoppedIn(uint32_t generation) { return generation % 2 != 0; }
// NO_ERROR while the engine's session lives; otherwise what a call on it
// answers: RPC_S_SERVER_UNAVAILABLE while the service is stopped, and once it
// runs again RPC_X_SS_CONTEXT_MISMATCH, the new service knowing no such session.
DWORD SessionAnswer(uint32_t engineId);

// Engines. id is the model's; a session may be null.
DWORD OpenEngine(bool dynamic, uint32_t* id);  // EPT_S_NOT_REGISTERED while the service is stopped
DWORD CloseEngine(uint32_t id);
// A transaction's work, applied whole or not at all.
struct Change {
  std::vector<SubLayer>* subLayers;
  std::vector<Span>* spans;      // those of the filters
  std::vector<Filter>* filters;  // their subLayer field holds an index into subLayers + 0x80000000 when pending
  std::vector<uint64_t>* deletes;
  uint32_t calls;  // the engine's calls since its last change, for EngineCalls
};
DWORD Apply(uint32_t engineId, const Change& change);
bool SubLayerExists(const GUID& key, uint32_t* index);

// A packet as the layers see it. Ports in host order; for ICMP and ICMPv6
// the local port is the type and the remote one the code, as WFP has them.
// One that the host forwards for another machine has no local end: it goes
// from its source (remote) to its destination (local), in by one interface
// and out by another.
inline constexpr int kNoProtocol = -1;  // none that a filter names
struct Packet {
  bool inbound = true;
  bool v6 = false;
  Address remote{}, local{};
  int protocol = kNoProtocol;
  uint16_t localPort = 0, remotePort = 0;
  uint32_t ifIndex = 0;
  bool forwarded = false;
  uint32_t sourceIndex = 0, destinationIndex = 0;
};

// Whether the packet passes: at its packet layer and then at its transport
// layer (a forwarded one at its forwarding layer alone), the filters of
// every sublayer, the highest matching weight deciding in each, and a block
// in any sublayer winning.
DWORD Decide(const Packet& packet, bool* pass);

uint32_t FilterCount();
// Every engine's calls on the filtering engine since the last Reset (counted
// as each change is applied or aborted): what a set-up costs in round trips.
uint64_t EngineCalls();
DWORD CountCalls(uint32_t calls);

// The application id that FwpmGetAppIdFromFileName0 gives for a file: in
// the model the bytes of its full path in lower case, zero-terminated UTF-16.
std::vector<uint8_t> AppIdOf(const wchar_t* fileName);
uint64_t AppIdKey(const uint8_t* data, size_t size);
inline uint64_t AppIdKey(const std::vector<uint8_t>& id) { return AppIdKey(id.data(), id.size()); }
// Whether a hard permit for the application's socket stands at the IPv4
// receive/accept layer: one that a block in another sublayer (the
// firewall's) cannot override. A permit for raw endpoints alone
// (FWP_CONDITION_FLAG_IS_RAW_ENDPOINT) lets no other socket through.
bool ReceivePermitted(uint64_t appId, bool rawEndpoint);

// Lines for `lumvex-sim state` ("service=stopped" first while it is).
DWORD FormatState(std::string* text);
DWORD Reset();

}  // namespace sim::wfp
