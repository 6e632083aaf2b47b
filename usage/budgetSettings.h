// The budget's values beside the other settings under "Software\Lumvex\".
// User-interface thread only.
#pragma once

#include "usage/budget.h"

// Missing values, or values that are not a 4-byte REG_DWORD, read as their defaults.
BudgetSettings LoadBudgetSettings();
// False when the key cannot be created.
bool SaveBudgetSettings(const BudgetSettings& settings);
