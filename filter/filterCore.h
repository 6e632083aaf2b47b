// The filter's internals, portable and form-neutral: the route monitor's
// start and stop, and the watch on the form's service. The state itself has
// one owner, TheFilter (filter/filterState.h). The shell sees only
// filter/packetFilter.h. The parts call one another one way only: the
// set-up watches the service and starts the route monitor, the service's
// follower starts it again, and all of them go through TheFilter, which
// calls none of them.
#pragma once

#include "filter/filterForm.h"
#include "filter/filterState.h"
#include "filter/formChoice.h"
#include "filter/ipHelperTypes.h"
#include "filter/packetFilter.h"

#include <thread>
#include <vector>

extern std::thread ListenerThread;
extern std::thread RouteMonitorThread;  // the route monitor's alone

// The route monitor thread; SetupFilter starts it, a repeated set-up and the
// shutdown stop it. Stopping returns once the thread has ended.
// `again`: the filter was set again after its service took it, and the
// user has heard already whether traffic can be counted.
void StartRouteMonitor(HWND mainWindow, bool again = false);
void StopRouteMonitor();
// Returns once the monitor started last has bound the filter for every family
// with a route at its first pass (or found none, or ended); at once while
// none runs. Any thread but the monitor's.
void WaitForRouteMonitorPass();

// The interface's unicast addresses as the route monitor reads them (IPv4
// in network order; empty where they cannot be read). RouteApi is bound.
void ReadInterfaceAddresses(DWORD index, std::vector<std::uint32_t>* v4, std::vector<sockaddr_in6>* v6);

// The form's watch on its service, for the set-up and the shutdown; the
// window gets WM_FILTERSERVICE. `running`: whether the set-up found the
// service running (the filter set) or away (the filter waiting).
void WatchFilterService(HWND mainWindow, bool running);
void UnwatchFilterService();
