// What the IPv6 watch reads (traffic/ipv6Watch.h): the system's count of IPv6
// datagrams received, from GetIpStatisticsEx (bound by name at run time from
// the library the routing functions come from; Windows XP on), whether the
// followed interface has a global IPv6 address, and the listener's count of
// IPv6 datagrams. Between InitPacketFilter and ShutdownPacketFilter;
// user-interface thread.
#pragma once

#include "traffic/ipv6Watch.h"

#include <cstdint>

// False when no interface is followed.
bool ReadIpv6Reading(Ipv6Reading* reading);
// The system's count of IPv6 datagrams received alone; false where it
// cannot be read.
bool ReadIpv6Received(std::uint64_t* received);
