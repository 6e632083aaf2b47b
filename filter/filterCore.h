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

// Shared state of the filter. ActiveFilterForm (filter/formChoice.h) and
// FilterInterface are written by InitPacketFilter and the set-up before the
// route monitor starts and not changed while it runs; PassAllInstalled is
// touched on the user-interface thread only.
extern const FilterForm* ActiveFilterForm;  // the form FilterInterface is of; null before InitPacketFilter
extern FilterHandle FilterInterface;
extern bool PassAllInstalled;
extern std::atomic<bool> FilterBound;  // stored before WM_STATECHANGED is posted
extern std::thread RouteMonitorThread;
extern std::thread ListenerThread;

// Any external address serves: only its route is looked up. 192.0.2.1, a
// documentation address, in network byte order.
inline constexpr IPAddr ProbeAddress = std::bit_cast<IPAddr>(std::array<std::uint8_t, 4>{192, 0, 2, 1});

// The route monitor thread; SetupFilter starts it, a repeated set-up and the
// shutdown stop it. Stopping returns once the thread has ended.
void StartRouteMonitor(HWND mainWindow);
void StopRouteMonitor();

// Unbinds and destroys FilterInterface, if there is one; the route monitor
// has been stopped.
void DeleteFilter();
