// The simulated Windows Filtering Platform, beside the simulated IP Helper:
// engines with their sessions, sublayers and filters (layer, conditions,
// weight and action) at the four IP packet layers, and receive permits for
// an application at the ALE receive/accept layers, with transactions, shared
// by every process of a Wine prefix like the legacy model (its own mapping,
// C:\lumvex-sim-wfp.dat, and its own mutex; it logs to the same log). As on
// the platform, the dynamic objects of an engine go when it closes or when
// its process ends (logged as "wfp purge engine=ID owner=PID").
//
// It also holds the service's modes: the legacy functions answering as on
// Windows 10/11, access denied (not elevated), the filtering service
// stopped, and a capacity below the built-in one. The filtering service (the
// Base Filtering Engine) stops and runs again while programs run: a stop
// takes every engine with all its objects, as the platform's does, and every
// change wakes the processes that subscribed to the service's state.
#pragma once
#include "platform/win32.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sim::wfp {

inline constexpr char kStatePath[] = "C:\\lumvex-sim-wfp.dat";
inline constexpr uint32_t kMaxEngines = 64;
inline constexpr uint32_t kMaxSubLayers = 32;
// Holds 200,000 range pairs and the few filters around them.
inline constexpr uint32_t kMaxFilters = 400100;

enum Layer : uint8_t { kInV4, kOutV4, kInV6, kOutV6, kRecvAcceptV4, kRecvAcceptV6, kLayerCount };

// One filter as the model keeps it; addresses in host order, as WFP takes them.
struct Filter {
  uint64_t id;
  uint32_t engineId;
  uint8_t layer, action, weight, dynamic;
  uint32_t subLayer;  // index into the sublayer table; kUniversalSubLayer for none
  uint8_t hasIndex, hasRemote, hasLocal, pad;
  uint32_t ifIndex;
  uint32_t remoteFirst, remoteLast, localFirst, localLast;
  uint8_t hasAppId, hard;  // an application's filter; one that clears the action right
  uint64_t appId;          // AppIdKey of the application id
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
  bool accessDenied = false;
  bool serviceStopped = false;
  uint32_t capacity = 0;   // filters, either form; 0: the built-in one
};

DWORD GetModes(Modes* modes);
// A change of serviceStopped stops the service (logged as "wfp service stop
// engines=N filters=M") or starts it again ("wfp service start").
DWORD SetModes(const Modes& modes);

// Each stop and each start moves the service to its next generation: odd
// generations are stopped ones.
DWORD ServiceGeneration(uint32_t* generation);
inline bool StoppedIn(uint32_t generation) { return generation % 2 != 0; }
// An event that the change after the current generation sets, and that
// generation; close the event when done. Null on failure.
HANDLE OpenServiceChangeEvent(uint32_t* generation);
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
  std::vector<Filter>* filters;  // their subLayer field holds an index into subLayers + 0x80000000 when pending
  std::vector<uint64_t>* deletes;
};
DWORD Apply(uint32_t engineId, const Change& change);
bool SubLayerExists(const GUID& key, uint32_t* index);

// "pass" or "drop" for a packet on interface ifIndex: the filters of every
// sublayer at the packet's layer, the highest matching weight deciding in
// each, and a block in any sublayer winning. v6 packets carry no addresses
// here (the model has no IPv6 address conditions).
DWORD Decide(bool inbound, bool v6, uint32_t remote, uint32_t local, uint32_t ifIndex, bool* pass);

uint32_t FilterCount();

// The application id that FwpmGetAppIdFromFileName0 gives for a file: in
// the model the bytes of its full path in lower case, zero-terminated UTF-16.
std::vector<uint8_t> AppIdOf(const wchar_t* fileName);
uint64_t AppIdKey(const uint8_t* data, size_t size);
inline uint64_t AppIdKey(const std::vector<uint8_t>& id) { return AppIdKey(id.data(), id.size()); }
// Whether a hard permit for the application stands at the IPv4 receive/accept
// layer: one that a block in another sublayer (the firewall's) cannot override.
bool ReceivePermitted(uint64_t appId);

// Lines for `lumvex-sim state` ("service=stopped" first while it is).
DWORD FormatState(std::string* text);
DWORD Reset();

}  // namespace sim::wfp
