// Settings load and save against the current user's registry, and the Run-key
// entry. User-interface thread only.
#pragma once

#include "trayState.h"

// Fills the two settings and the reserved value, and makes the program's own
// folder the current directory.
void LoadSettings(AppState& state);
// Writes the three values and creates or removes the autorun entry.
void SaveSettings(const AppState& state);
