// The shell's side of the month's traffic and the budget: loads and saves the
// history and the budget, looks at the counters every second while paid
// bytes come in, shows the balloons, asks before the Internet is opened over
// budget and runs the budget dialog. User-interface thread only.
#pragma once

#include "platform/win32.h"
#include "usageMonitor.h"

constexpr unsigned kUsageTimerId = 12;  // a look at the counters and the budget
constexpr unsigned kUsagePeriodMs = 1000;
constexpr unsigned kSaveTimerId = 13;   // the history saved, so a kill loses at most this much
constexpr unsigned kSavePeriodMs = 5 * 60 * 1000;

UsageMonitor& Usage();

// In WM_CREATE, after the settings load and before the Internet setting is
// applied: reads the budget and the history, closes a saved opening when the
// budget is used up, and starts both timers.
void StartUsage(HWND mainWindow);
void StopUsage(HWND mainWindow);
// Writes the history and the budget's values at every settings save, which
// tells a registry failure itself. The 5-minute save tells its own failure,
// once a run; the bytes wait for the next save.
void SaveUsage();
LRESULT OnUsageTimer(HWND mainWindow, WPARAM timerId);
// WM_PAIDTRAFFIC: paid bytes arrived while the looks slept.
LRESULT OnPaidTraffic(HWND mainWindow);
// On the minute tick: the counters go into the history, so that a day's
// bytes stay with their day while the looks sleep.
void SampleUsage();

// Before a tray command: false when it would open the Internet over budget
// and the user said no.
bool ConfirmTrayCommand(unsigned commandId);
// The budget is used up this month (item 100 says so while the Internet is closed).
bool BudgetSpentNow();
void ShowBudgetDialog(HWND mainWindow);

// For the popup: the month's figures with the counters as they are now.
MonthFigures CurrentMonthFigures();
