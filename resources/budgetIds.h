// Ids of budget.rc (the monthly budget dialog), included by the script and the code.
// Macros, because the resource compiler reads this file too.
#pragma once

#define BUDGET_DIALOG_NAME "BUDGET_DIALOG"

#define IDC_BUDGET_AMOUNT 1001
#define IDC_BUDGET_MB 1002
#define IDC_BUDGET_GB 1003
#define IDC_BILLING_DAY 1004
