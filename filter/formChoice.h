// Which form makes the filter: the first of the legacy and the WFP form whose
// functions the system has; where that one cannot make a filter (from Vista
// on the legacy one answers ERROR_CALL_NOT_SUPPORTED, under Wine 120), the
// next one that loads, once. The choice is ActiveFilterForm.
#pragma once

#include "filter/filterForm.h"

// InitPacketFilter's: false when the system has neither form.
bool ChooseFilterForm();
// The set-up's; the result is the last form's.
DWORD CreateFilter(FilterHandle* made);
// The shutdown's, once the filter is gone.
void ReleaseFilterForm();
