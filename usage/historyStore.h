// The per-day traffic history in the registry: the key "Traffic" under the
// settings key, one REG_BINARY value per day named after it ("2026-01-31"),
// and beside one that cannot be read "2026-01-31.1" and on (trafficHistory.h).
// User-interface thread only.
#pragma once

#include <functional>

#include "usage/trafficHistory.h"

inline constexpr char kTrafficKey[] = "Software\\Lumvex\\Traffic";

// Runs `use` over the traffic key's values (a value longer than `longestValue`
// bytes reads as failed). False, and `use` not run, when the key cannot be
// opened, or made when `create`. Opening makes nothing.
bool WithTrafficStore(bool create, unsigned long longestValue, const std::function<void(DayStore&)>& use);

// The local wall clock now, as the history counts it.
LocalSeconds LocalNow();

// Reads the stored days (removing those older than the kept months); a key
// that is not there is an empty history.
void LoadTrafficHistory(TrafficHistory& history, LocalSeconds now, unsigned billingDay);
// Writes the days with unsaved bytes, creating the key when needed. False
// when the key cannot be created or a write failed.
bool SaveTrafficHistory(TrafficHistory& history);
