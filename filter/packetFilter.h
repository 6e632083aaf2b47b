// Packet filter control for the shell: binding IP Helper, the filter
// interface from the range files, the Internet gate and the route monitor.
// All of it runs on the user-interface thread; the route monitor reports back
// only by posting WM_STATECHANGED to the main window. Portable: natively the
// platform types come from the filter's own small layer.
#pragma once

#include "filter/ipHelperTypes.h"

constexpr unsigned kWmUser = 0x0400;
// Posted to the main window whenever the binding or the Internet state changed.
constexpr unsigned WM_STATECHANGED = kWmUser + 28;
// Posted to the main window once when no receive-all socket can be made, so
// that traffic cannot be counted; the window tells the user.
constexpr unsigned WM_TRAFFICUNCOUNTED = kWmUser + 29;
// Posted to the main window once when the system gives a receive-all socket
// less receive buffer than asked for; the window tells the user.
constexpr unsigned WM_RECEIVEBUFFERSMALL = kWmUser + 32;

// Binds IP Helper's routing functions and the first form of the filter that
// the system has, the legacy one or else the WFP one (libraries from the
// system folder only), starts Windows Sockets 2.2 and the listener thread.
// All or nothing: on false everything acquired has been released again and
// no thread runs.
bool InitPacketFilter();

// Stops the route monitor and the listener, closes the listener's socket,
// cleans up Windows Sockets, deletes the filter and frees the libraries.
void ShutdownPacketFilter();

// Creates the drop-everything filter (with the bound form, or where that one
// cannot make it the WFP one), lets the ranges of "peers.xml" and "usr.xml"
// from the current directory through and starts the route monitor (which
// posts WM_STATECHANGED to mainWindow on every binding change). False when
// the filter cannot be created or its ranges cannot be added: then there is
// no filter, nothing is bound, and the user has been told why in a message
// box. A range file that cannot be read ends the process with exit code 255
// after a report on stdout.
bool SetupFilter(HWND mainWindow);

// Turns the filter's pass-all on (open) or off (close); always posts
// WM_STATECHANGED to mainWindow. Returns whether the Internet is open now:
// with a filter, whether pass-all is on (a failed change leaves it as it
// was); without one, `open`, since nothing is filtered anyway.
bool SwitchInternet(HWND mainWindow, bool open);

// Whether the filter is bound to the current best interface.
bool IsFilterBound();
