// Packet filter control for the shell: binding IP Helper, the filter
// interface from the range files, the Internet gate and the route monitor.
// All of it runs on the user-interface thread; the route monitor reports back
// only by posting WM_STATECHANGED to the main window. Portable: natively the
// platform types come from the filter's own small layer.
#pragma once

#include "filter/ipHelperTypes.h"
#include "filter/rangeFiles.h"
#include "platform/mainWindowIds.h"  // the messages the filter posts to the main window

#include <string>

// Binds IP Helper's routing functions and the first form of the filter that
// the system has, the legacy one or else the WFP one (libraries from the
// system folder only), starts Windows Sockets 2.2 and the listener thread.
// All or nothing: on false everything acquired has been released again and
// no thread runs.
bool InitPacketFilter();

// Stops the route monitor and the listener, closes the listener's socket,
// cleans up Windows Sockets, closes the session of the permit past the
// firewall, deletes the filter and frees the libraries.
void ShutdownPacketFilter();

// Creates the drop-everything filter (with the bound form, or where that one
// cannot make it the WFP one), lets the ranges of "peers.xml" and "usr.xml"
// from the current directory through and starts the route monitor (which
// posts WM_STATECHANGED to mainWindow on every binding change). False when
// the filter cannot be created or its ranges cannot be added: then there is
// no filter, nothing is bound, and the user has been told why in a message
// box. Where the form's service is away the filter waits for it (true, and
// WM_FILTERSERVICE with kWaiting). A range file that cannot be read ends the
// process with exit code 255 after a report on stdout.
bool SetupFilter(HWND mainWindow);

// SetupFilter with the range files read and their ranges set on the range
// loader's thread: it returns once the filter drops everything but the
// link's own traffic (bound by the route monitor as ever), and
// WM_RANGESLOADED says when the read has ended. Until then the listener
// counts nothing: what its sockets receive waits in their queues and is
// counted once the free ranges are whole, and those go in before the
// filter's. Meanwhile the caller must leave the filter as it is (no
// SwitchInternet, no FollowFilterService) and call FinishRangeLoad at the
// message. False as SetupFilter; a range file that cannot be read is
// reported by FinishRangeLoad.
bool StartFilter(HWND mainWindow);

// Reads the range files again on the range loader's thread; at
// WM_RANGESLOADED, FinishRangeLoad. Good files replace the filter's ranges
// (never unfiltered meanwhile: WFP's in one transaction, the legacy filter's
// new pairs before the old go) and then the free ranges, each in one step;
// a bad file, or ranges the filter refuses, leave both as they were. Asked
// for while a read runs, it reads once more after that one.
void ReloadRanges(HWND mainWindow);

// What an ended read leaves the shell to do.
struct RangesLoaded {
  enum Outcome {
    kNone,           // no read had ended (a stray message)
    kDone,           // read and set (or kept for a filter that waits)
    kBadFile,        // a file cannot be read: nothing changed
    kFilterRefused,  // the filter refused the ranges: at the start no filter now, the user told why
  };
  Outcome outcome = kDone;
  bool first = false;   // StartFilter's read
  std::string message;  // kBadFile: the reader's report; kFilterRefused on a reload: the reason in words
  RangeFileFault fault;
};

// WM_RANGESLOADED: the loader's thread joined, the result taken (the filter
// set again from the new ranges where its service took it meanwhile), and a
// read asked for meanwhile begun. A bad file at the start is left to the
// caller, who ends with EndForBadRangeFile once everything is released.
RangesLoaded FinishRangeLoad(HWND mainWindow);
// Whether a read runs or waits for FinishRangeLoad; the start's read alone;
// how many entries the running read has read so far. User-interface thread.
bool RangesLoading();
bool RangesFirstLoading();
unsigned RangesReadSoFar();
// Joins a running read (the next step it takes is its last), for the
// shutdown and a new set-up.
void StopRangeLoad();
// The reader's report on standard output and the end with exit code 255, as
// at a bad range file ever since.
void EndForBadRangeFile(const RangesLoaded& loaded);

// Turns the filter's pass-all on (open) or off (close); always posts
// WM_STATECHANGED to mainWindow. Returns whether the Internet is open now:
// with a filter, whether pass-all is on (a failed change leaves it as it
// was); without one, `open`, since nothing is filtered anyway.
bool SwitchInternet(HWND mainWindow, bool open);

// Whether the filter is bound to the current best interface.
bool IsFilterBound();

// Whether the filter's service has it away (stopped, or not running at the
// set-up): nothing is filtered, and the filter is set again, with the
// Internet setting of that moment, once the service runs.
bool FilterWaitsForService();

enum class ServiceNews : unsigned {
  kStopped = 0,     // the service stops, or is about to: what it holds goes
  kRunning = 1,     // it runs again; the minute tick says so too, as a return may go unheard
  kFilterLost = 2,  // a call on the filter failed for the service, which may run again already
  kWaiting = 3,     // the set-up found the service away: the filter waits for it
};

// What FollowFilterService leaves the shell to do.
enum class ServiceTurn {
  kNone,
  kStopped,  // the service took the filter: nothing is filtered (tell the user, once)
  kBack,     // the filter stands again: the Internet setting applies
  kWaiting,  // the filter was never set: it waits for the service (tell the user, once)
};

// WM_FILTERSERVICE, and the minute tick. A stop, or a call that failed for
// it, takes a filter that stood: the route monitor stops and nothing counts
// as bound; kStopped. At the tick (`running`) a standing filter is probed
// with one call, which fails where the service took it unheard. A set-up
// that found the service away says so (kWaiting) and the filter waits as
// after a stop. Once the service runs (at kRunning, or at once after a
// failed call where it runs), a filter it took is set again from what the
// set-up kept: the ranges, pass-all when `internetOpen`, then a new route
// monitor binds it; kBack. A service that runs but refuses the filter ends
// it as a failed set-up does, with the message box. Posts WM_STATECHANGED
// whenever the filter changed.
ServiceTurn FollowFilterService(HWND mainWindow, ServiceNews news, bool internetOpen);

// The interface the route monitor keeps IPv4's filter and listener on,
// whichever form filters; kNoInterface while IPv4 has none. Any thread.
constexpr DWORD kNoInterface = 0xFFFFFFFF;
DWORD CurrentInterfaceIndex();
// IPv6's: its own best interface, which may be another one; while IPv6 has
// no route of its own, IPv4's. Any thread.
DWORD CurrentInterfaceIndexV6();
// Whether IPv6's interface has a global unicast IPv6 address (2000::/3), as
// the route monitor last read them. Any thread.
bool FollowedHasGlobalV6();
