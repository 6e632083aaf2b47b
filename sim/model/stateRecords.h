// The shared file's layout and the model's own helpers, for the model's
// sources only (simState.cpp keeps the file; legacyFilters.cpp,
// routeTable.cpp, receivers.cpp and stateText.cpp the subjects on it).
#pragma once
#include "sim/model/sharedFile.h"
#include "sim/model/simState.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct InterfaceRecord {
  uint32_t id;  // 0: free slot
  uint32_t inAction, outAction;
  uint32_t bound, boundIndex;
  uint32_t ownerPid;
  uint64_t ownerStart;  // with the pid, names the owner even if the pid is reused
};

struct FilterRecord {
  uint32_t interfaceId;
  uint32_t direction;
  uint32_t handle;
  FilterContent content;
};

struct ReceiverRecord {
  uint32_t pid;  // 0: free slot
  uint64_t start;
  uint32_t addr, port;
  uint32_t family;  // 0 (as in a file of an earlier layout) is AF_INET
  uint8_t addr6[16];
};

struct SharedState {
  uint32_t magic, layoutSize;
  uint32_t routeGeneration;
  uint32_t routePresent, routeIndex, routeAddrCount;
  uint32_t routeAddrs[kMaxRouteAddrs];
  uint32_t routeAddr6Count;
  uint8_t routeAddrs6[kMaxRouteAddrs][16];
  uint32_t addressGeneration;
  uint32_t routeTemporary6;  // bit k: routeAddrs6[k] is a temporary address
  uint32_t rcvall6Delivery, rcvall6Protocol;
  uint64_t ipv6Received;
  // IPv6's own best interface (0: none other) and its addresses.
  uint32_t route6Index, route6AddrCount, route6Temporary;
  uint8_t route6Addrs[kMaxRouteAddrs][16];
  // The default gateways (Gateways::Kind each) and how they answer an echo.
  uint32_t gateway4Kind, gateway4, gateway6Kind, echoMode;
  uint8_t gateway6[16];
  uint32_t nextInterfaceId, nextFilterHandle;
  InterfaceRecord interfaces[kMaxInterfaces];
  uint32_t filterCount;
  FilterRecord filters[kMaxFilters];  // in the order they were added
  uint32_t rcvallMode;
  ReceiverRecord receivers[kMaxReceivers];
  uint32_t ownerCount;
  OwnerRow owners[kMaxOwners];
};

class Locked : public SharedLock<SharedState> {
 public:
  Locked();
};

// Text of the log and the state (stateText.cpp).
std::string Num(uint32_t v);
const char* ActionName(uint32_t a);
std::string FilterText(const FilterContent& c);
std::string FiltersText(const std::vector<FilterContent>& in, const std::vector<FilterContent>& out);
std::string Result(DWORD r);

// The legacy filter interfaces (legacyFilters.cpp).
void RemoveFilterAt(SharedState* s, uint32_t pos);

// The route and address table (routeTable.cpp); called with the mutex held.
void CompleteAddressWaits(SharedState* s);
void CompleteRouteWaits(SharedState* s);

}  // namespace sim
