// The filter's internals over the IpHelperApi table, portable: its shared
// state and the route monitor's start and stop. The shell sees only
// filter/packetFilter.h.
#pragma once

#include "filter/ipHelperApi.h"
#include "filter/packetFilter.h"

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <thread>

// Shared state of the filter. FilterInterface is written by the set-up before
// the route monitor starts and not changed while it runs; PassAllInstalled is
// touched on the user-interface thread only.
extern INTERFACE_HANDLE FilterInterface;
extern bool PassAllInstalled;
extern std::atomic<bool> FilterBound;  // stored before WM_STATECHANGED is posted
extern std::thread RouteMonitorThread;
extern std::thread ListenerThread;
// The filter-interface functions of the table are the WFP form's; set before
// the route monitor starts, like the table itself.
extern bool WfpFormInUse;

// Any external address serves: only its route is looked up. 192.0.2.1, a
// documentation address, in network byte order.
inline constexpr IPAddr ProbeAddress = std::bit_cast<IPAddr>(std::array<std::uint8_t, 4>{192, 0, 2, 1});

// The route monitor thread; SetupFilter starts it, a repeated set-up and the
// shutdown stop it. Stopping returns once the thread has ended.
void StartRouteMonitor(HWND mainWindow);
void StopRouteMonitor();
