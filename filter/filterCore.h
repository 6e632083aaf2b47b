// The filter's internals, portable and form-neutral: its shared state, the
// route monitor's start and stop, and the deletion of the filter. The shell
// sees only filter/packetFilter.h.
#pragma once

#include "filter/filterForm.h"
#include "filter/ipHelperTypes.h"
#include "filter/packetFilter.h"

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <thread>
#include <vector>

// Shared state of the filter. ActiveFilterForm (filter/formChoice.h) and
// FilterInterface are written by InitPacketFilter, the set-up and its
// restoring before the route monitor starts and not changed while it runs;
// PassAllInstalled, FilterLost and KeptPassRanges are touched on the
// user-interface thread only.
extern const FilterForm* ActiveFilterForm;  // the form FilterInterface is of; null before InitPacketFilter
extern FilterHandle FilterInterface;
extern bool PassAllInstalled;
// The form's service took the filter (FilterInterface, if any, is what is
// left of it) and it is to be set again once the service runs.
extern bool FilterLost;
// What the set-up gave the filter, kept where the form's service can take
// the filter away, so that it can be set again.
extern PassRanges KeptPassRanges;
extern std::atomic<bool> FilterBound;  // stored before WM_STATECHANGED is posted
extern std::thread RouteMonitorThread;
extern std::thread ListenerThread;

// Any external address serves: only its route is looked up. 192.0.2.1, a
// documentation address, in network byte order.
inline constexpr IPAddr ProbeAddress = std::bit_cast<IPAddr>(std::array<std::uint8_t, 4>{192, 0, 2, 1});

// The route monitor thread; SetupFilter starts it, a repeated set-up and the
// shutdown stop it. Stopping returns once the thread has ended.
// `again`: the filter was set again after its service took it, and the
// user has heard already whether traffic can be counted.
void StartRouteMonitor(HWND mainWindow, bool again = false);
void StopRouteMonitor();

// The interface's unicast addresses as the route monitor reads them (IPv4
// in network order; empty where they cannot be read). RouteApi is bound.
void ReadInterfaceAddresses(DWORD index, std::vector<std::uint32_t>* v4, std::vector<sockaddr_in6>* v6);

// Unbinds and destroys FilterInterface, if there is one; the route monitor
// has been stopped.
void DeleteFilter();

// The filter set again from KeptPassRanges (FilterLost holds, no route
// monitor runs): kStillLost when the service took this try too, kGivenUp
// when it refused the filter otherwise (no filter then, and the user has
// been told why, as after a failed set-up).
enum class RestoreResult { kRestored, kStillLost, kGivenUp };
RestoreResult RestoreFilter(HWND mainWindow, bool internetOpen);

// The form's watch on its service, for the set-up and the shutdown; the
// window gets WM_FILTERSERVICE. `running`: whether the set-up found the
// service running (the filter set) or away (the filter waiting).
void WatchFilterService(HWND mainWindow, bool running);
void UnwatchFilterService();
// Whether a form's result says that its service took the filter.
bool FilterLostBy(DWORD code);
