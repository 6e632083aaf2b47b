// The filter's legacy form: a filter interface of IP Helper's packet-filter
// service (Windows 2000 to Server 2003; later systems refuse to make one).
// Its default action drops both directions; each IPv4 pass range is a pair
// of descriptors, inbound from the range and outbound toward it, one more
// pair lets the DHCP client keep its lease, and pass-all is a pair that
// matches everything. It filters IPv4 alone: IPv6 is neither dropped nor
// passed by it, and its IPv6 ranges are left out.
#pragma once

#include "filter/filterForm.h"

extern const FilterForm kLegacyForm;
