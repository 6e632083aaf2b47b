// The filter's WFP form, for Vista and later: the preferred one wherever
// the system has it. A filter is a dynamic WFP session with Lumvex's
// sublayer: whatever it added goes when the session closes or the program
// ends, even by a crash. It filters at the IPv4 and IPv6 transport layers,
// which every packet of the host passes and where protocols and ports are
// known. Its pass ranges, joined per family and packed many to a filter,
// and the link's own traffic (DHCP, IPv6 link-local peers, neighbour
// discovery) are permits; binding to
// an interface index adds drop-all filters for that index, below every
// permit, and unbinding removes them; pass-all is a permit above both. So
// while the Internet is closed the rest of IPv6 on the bound interface is
// dropped too, which the legacy form cannot do.
#pragma once

#include "filter/filterForm.h"

#include <cstddef>

extern const FilterForm kWfpForm;

namespace wfp {
// The ranges one permit carries as remote-address conditions, which the
// engine ORs (docs/decisions/packed-filters.md): the filters for a range
// file are ceil(ranges / kRangesPerFilter) per layer.
inline constexpr std::size_t kRangesPerFilter = 1000;
// kRangesPerFilter but while a benchmark measures the form as it was (1).
extern std::size_t RangesPerFilter;
}  // namespace wfp
