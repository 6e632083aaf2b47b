// Natively there are no system statistics to read.
#include "filter/ipv6Statistics.h"

bool ReadIpv6Reading(Ipv6Reading*) { return false; }
bool ReadIpv6Received(std::uint64_t*) { return false; }
