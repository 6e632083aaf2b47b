// The WFP form's filtering engine (the Base Filtering Engine service) as a
// service that can stop while the program runs: when it stops, every object
// of the form's dynamic sessions is gone, and calls on those sessions fail.
// The form's FilterForm entries watchService, unwatchService, serviceRuns and
// lostWithService.
#pragma once

#include "platform/winTypes.h"

namespace wfp {

// Subscribes to the engine's state (FwpmBfeStateSubscribeChanges0), once;
// ERROR_CALL_NOT_IMPLEMENTED where fwpuclnt.dll lacks the functions.
DWORD WatchService(void (*changed)(bool running));
void UnwatchService();  // harmless when not watching
bool ServiceRuns();
bool LostWithService(DWORD code);

}  // namespace wfp
