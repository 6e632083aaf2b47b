// The filter's WFP form, for Vista and later, where the legacy one is refused.
// A filter is a dynamic WFP session with Lumvex's sublayer: whatever it added
// goes when the session closes or the program ends, even by a crash. Its pass
// ranges, joined, are permits at the IPv4 packet layers; binding to an
// interface index adds drop-all filters for that index at the IPv4 and IPv6
// packet layers, below every permit, and unbinding removes them; pass-all is
// a permit above both at all four layers. So while the Internet is closed
// IPv6 on the bound interface is dropped too, which the legacy form cannot do.
#pragma once

#include "filter/filterForm.h"

extern const FilterForm kWfpForm;
