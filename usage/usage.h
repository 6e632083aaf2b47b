// The usage subsystem in the running program: loads and saves the history and
// the budget, looks at the counters every second while paid bytes come in,
// asks before the Internet is opened over budget and runs the budget dialog.
// It changes no state of the program's: what a look decided goes back to the
// caller, the program's owner, which carries it out. User-interface thread only.
#pragma once

#include <string>

#include "platform/mainWindowIds.h"  // kUsageTimerId, kSaveTimerId
#include "platform/win32.h"
#include "usage/historyMonth.h"
#include "usage/monthFigures.h"
#include "usage/paidBreakdown.h"
#include "usage/usageServices.h"

// What a look at the budget decided.
struct UsageDecision {
  bool closeInternet = false;          // used up while open: closed as the command "Интернет" would
  const char* balloonTitle = nullptr;  // a warning balloon, code page 1251; none without a title
  std::string balloonText;
};
// After a decision's close was carried out, with whether the filter closed:
// the balloon that says what is true (the closing one, or once a billing
// month that the Internet could not be closed), or none.
UsageDecision AfterBudgetClose(bool closed);

// In WM_CREATE, after the settings load and before the Internet setting is
// applied: keeps the calls it is given, reads the budget and the history,
// starts both timers and looks once (a budget used up in an earlier run keeps
// a saved "open" from opening).
UsageDecision StartUsage(HWND mainWindow, bool internetOpen, const UsageServices& services);
void StopUsage(HWND mainWindow);
// Writes the history and the budget's values at every settings save, which
// tells a registry failure itself. The 5-minute save tells its own failure,
// once a run; the bytes wait for the next save.
void SaveUsage();
// kUsageTimerId and kSaveTimerId; any other id decides nothing. Either tells,
// once a run, that a value of today (found at the start) or of a day a save
// wrote could not be read and that the day's bytes go beside it.
UsageDecision OnUsageTimer(HWND mainWindow, WPARAM timerId, bool internetOpen);
// WM_PAIDTRAFFIC: paid bytes arrived while the looks slept.
LRESULT OnPaidTraffic(HWND mainWindow);
// Books the counters into the history: the shell's ticks call it (the
// minute, so that a day's bytes stay with their day while the looks sleep,
// and every half second while the popup is open), then tell the views. The
// looks and the saves book as well; the reads below never do.
void SampleUsage();

// Before a command opens the Internet: while the budget is used up it asks,
// and false means the user said no.
bool ConfirmOpeningOverBudget();
// The budget is used up this month (item 100 says so while the Internet is closed).
bool BudgetSpentNow();
// "Бюджет трафика...": true when the user set a new budget, which the caller
// then has looked at at once. The dialog's loop dispatches to the main window
// while it is open, so the state to look with is the one after it.
bool ShowBudgetDialog(HWND mainWindow);
// A look at the budget now, with or without traffic.
UsageDecision LookAtBudget(bool internetOpen);

// For the popup: the session's counters as last booked and the month with them.
UsageFigures CurrentFigures();
// For the history window: the billing month `monthsBack` months before this
// one, as booked, and the budget.
HistoryMonth CurrentHistoryMonth(int monthsBack);
// For the history window's second view: the paid bytes by network and by
// program of the billing month that starts on `monthFirst`, as they are now.
MonthBreakdown CurrentBreakdown(CivilDate monthFirst);
