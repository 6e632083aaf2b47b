// One running copy per Windows session. The main window (class and title)
// appears only after the packet filter, the icons and the class are set up,
// so two starts at the same moment would both miss it; a named mutex taken
// first closes that gap.
#pragma once

#include "platform/winHandles.h"

struct InstanceClaim {
  UniqueKernelHandle mutex;  // held for the whole run; none if it could not be made
  bool anotherRuns = false;
};

// Creates the session's instance mutex, or finds that another copy holds it.
InstanceClaim ClaimSingleInstance();
