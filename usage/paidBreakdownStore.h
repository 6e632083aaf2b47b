// The paid bytes' breakdown (usage/paidBreakdown.h) in the registry, beside
// the days in the key "Traffic" (usage/historyStore.h). User-interface thread only.
#pragma once

#include "usage/paidBreakdown.h"

// After the history's load: reads the months' summaries and removes those
// of months the history no longer keeps.
void LoadPaidBreakdown(PaidBreakdown& breakdown, const TrafficHistory& history, LocalSeconds now, unsigned billingDay);
// Writes the changed summaries; false when the key cannot be created or a write failed.
bool SavePaidBreakdown(PaidBreakdown& breakdown);
