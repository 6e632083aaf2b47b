// Which form makes the filter: the WFP form wherever the system has it
// (fwpuclnt.dll with its functions, from Vista on), since the legacy one
// filters IPv4 alone and would leave IPv6 open. The legacy form only where
// WFP is absent (Windows 2000, XP, Server 2003), or tried once where the WFP
// one cannot make a filter (no engine opens). The choice is ActiveFilterForm.
#pragma once

#include "filter/filterForm.h"

// The form the filter is of; null before InitPacketFilter. Written here
// alone, before any route monitor starts.
extern const FilterForm* ActiveFilterForm;

// InitPacketFilter's: false when the system has neither form.
bool ChooseFilterForm();
// The set-up's. When no form can make the filter, the result is the first
// form's: that is the one the system is meant to use (from Vista on the
// legacy create answers ERROR_CALL_NOT_SUPPORTED whatever the reason); and
// where that form failed only because its service is away, it stays the
// active one, so that the filter can wait for the service.
DWORD CreateFilter(FilterHandle* made);
// The shutdown's, once the filter is gone.
void ReleaseFilterForm();
