/*
 * Gathers one reading from the route monitor's interface state, the listener's datagram counter
 * and the system's own statistics, the last through a function looked up anew on each call.
 */
#include "filter/ipv6Statistics.h"

#include "filter/filterPlatform.h"
#include "filter/packetFilter.h"
#include "filter/routeApi.h"
#include "filter/stdcall.h"
#include "traffic/trafficCounters.h"

namespace {

using GetIpStatisticsExFn = DWORD(WINAPI*)(PMIB_IPSTATS statistics, ULONG family);
static_assert(stdcall::StackBytes(GetIpStatisticsExFn{}) == 8);

}  // namespace

bool ReadIpv6Reading(Ipv6Reading* reading) {
  if (CurrentInterfaceIndexV6() == kNoInterface) return false;
  *reading = Ipv6Reading{};
  reading->globalAddress = FollowedHasGlobalV6();
  reading->counted = Traffic.v6Datagrams.load(std::memory_order_relaxed);
  std::uint64_t arrived = 0;
  // A failed system count does not fail the reading: arrived keeps the default set above, and the
  // other two values still hold.
  if (ReadIpv6Received(&arrived)) reading->arrived = arrived;
  return true;
}

bool ReadIpv6Received(std::uint64_t* received) {
  // Looked up at every reading, a minute apart, as the interface's counters are.
  GetIpStatisticsExFn statistics = nullptr;
  MIB_IPSTATS stats{};
  // The test order matters: the function is called only once found, and *received is written only
  // on success.
  if (!RouteApi.module || !FindFunction(RouteApi.module, "GetIpStatisticsEx", statistics) ||
      statistics(&stats, AF_INET6) != NO_ERROR)
    return false;
  *received = stats.dwInReceives;
  return true;
}
