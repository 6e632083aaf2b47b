// The dialog that sets the monthly budget and the billing day ("Прочее" →
// "Бюджет трафика..."). User-interface thread only.
#pragma once

#include "platform/win32.h"
#include "usage/budget.h"

// Shows the dialog with `settings` filled in; on OK stores the new budget and
// billing day in `settings` and returns true. One dialog at a time: while one
// is open, another call brings it to the front and returns false.
bool RunBudgetDialog(HWND owner, BudgetSettings& settings);
