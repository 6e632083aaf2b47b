// Ids of popup.rc (the statistics popup), included by the script and the code.
#pragma once

#define POPUP_DIALOG_NAME "STAT_POPUP"
#define IDB_PIN 5

#define IDC_PAID_LABEL 1
#define IDC_FREE_LABEL 2
#define IDC_PAID_AMOUNT 10
#define IDC_FREE_AMOUNT 11
#define IDC_PAID_RATE 20
#define IDC_FREE_RATE 21
// The share of the interface's received bytes that was counted.
#define IDC_COUNTED_LABEL 7
#define IDC_COUNTED 15

// The billing month's group.
#define IDC_MONTH_GROUP 3
#define IDC_MONTH_PAID_LABEL 4
#define IDC_MONTH_FREE_LABEL 5
#define IDC_MONTH_LEFT_LABEL 6
#define IDC_MONTH_PAID 12
#define IDC_MONTH_FREE 13
#define IDC_MONTH_LEFT 14
