// The filter's legacy form: a filter interface of IP Helper's packet-filter
// service (Windows 2000 to Server 2003; later systems refuse to make one).
// Its default action drops both directions; each pass range is a pair of
// descriptors, inbound from the range and outbound toward it, and pass-all
// is one more pair that matches everything.
#pragma once

#include "filter/filterForm.h"

extern const FilterForm kLegacyForm;
