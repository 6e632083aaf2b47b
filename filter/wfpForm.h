// The filter's WFP form: the legacy filter interface's semantics over the
// Windows Filtering Platform, behind the same seven IpHelperApi functions, so
// that the set-up, the gate and the route monitor drive either form alike.
//
// An interface is a dynamic WFP session with Lumvex's sublayer. Its range and
// pass-all descriptors become permits at the IPv4 packet layers (the pass-all
// pair also permits IPv6); binding to an interface index adds the drop-all
// filters for that index at the IPv4 and IPv6 packet layers, below every
// permit, and unbinding removes them. So while the Internet is closed IPv6 on
// the bound interface is dropped too, which the legacy form cannot do.
#pragma once

#include "filter/ipHelperApi.h"

// Loads fwpuclnt.dll from the system folder and fills the seven filter-
// interface functions of the table with the WFP form. False, and the table
// untouched, when the library or one of its functions is missing.
bool UseWfpForm(IpHelperTable& table);
// Frees the library; every interface of the form must have been deleted.
void ReleaseWfpForm();
