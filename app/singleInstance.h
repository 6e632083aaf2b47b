// One running copy per Windows session. The main window (class and title)
// appears only after the packet filter, the icons and the class are set up,
// so two starts at the same moment would both miss it; a named mutex taken
// first closes that gap. The mutex is held from the start until the filter
// is shut down, so a copy that has withdrawn its window but still removes
// its filter still holds it: a start then waits for that copy to end.
#pragma once

#include "platform/winHandles.h"

struct InstanceClaim {
  UniqueOwnedMutex mutex;  // owned for the whole run; none if it could not be had
  bool anotherRuns = false;
};

// How long a start waits for a copy without a window to show one or to end.
constexpr DWORD kInstanceWaitMs = 10000;

// Takes the session's instance mutex, waiting while the copy that holds it
// has no window that anotherCopyRuns finds: such a copy is starting or
// ending. Another copy runs once its window is found or the wait is over.
InstanceClaim ClaimSingleInstance(bool (*anotherCopyRuns)(), DWORD waitMs = kInstanceWaitMs);
