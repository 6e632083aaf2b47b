// The WFP form's filtering engine, the Base Filtering Engine service (BFE),
// as a service that can stop while the program runs: when it stops, every
// object of the form's dynamic sessions is gone, and calls on those sessions
// fail. From user mode the engine is seen through the service control
// manager, and through the form's own session: the form's FilterForm
// entries watchService, unwatchService, serviceRuns, lostWithService (and
// probe, in wfpForm.cpp).
#pragma once

#include "platform/winTypes.h"

namespace wfp {

// A thread of its own that waits alertably for the service control
// manager's notifications of BFE's state (NotifyServiceStatusChangeW), arms
// the next after each, and calls `changed` on every stop (a stop pending
// too) and every return; once, later calls only change `changed`. `running`
// is the state the caller saw last: where the thread's first look finds
// another, that is told too. ERROR_CALL_NOT_IMPLEMENTED where the system
// lacks the notifications.
DWORD WatchService(void (*changed)(bool running), bool running);
void UnwatchService();  // ends the thread; harmless when not watching
bool ServiceRuns();     // true where the manager cannot tell
// Whether the watch's notification is registered and waiting now (for the
// system check, which must not register a second one). Any thread.
bool ServiceWatchArmed();
bool LostWithService(DWORD code);

}  // namespace wfp
