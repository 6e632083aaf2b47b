#include "usage.h"

#include "budgetDialog.h"
#include "budgetSettings.h"
#include "budgetTexts.h"
#include "historyStore.h"
#include "shellServices.h"
#include "shellTexts.h"
#include "trayController.h"

namespace {

UsageMonitor g_usage;
bool g_saveFailureTold = false;  // once a run: the next saves try again quietly
std::uint64_t g_lookedPaid = 0;  // the paid counter at the last look

DayBytes Counters() { return Services().readTraffic ? Services().readTraffic() : DayBytes{}; }

void TakeCounters(LocalSeconds now) {
  const DayBytes counters = Counters();
  g_usage.Take(now, counters.paid, counters.free);
}

// At start the creation applies the Internet setting itself, after the filter
// exists: a close found then only changes the setting.
void Look(HWND mainWindow, bool switchNow) {
  AppState& state = ShellState();
  const DayBytes counters = Counters();
  g_lookedPaid = counters.paid;
  const UsageActions actions = g_usage.Look(state, LocalNow(), counters.paid, counters.free);
  if (actions.tray.switchInternet && switchNow) ApplyInternetSetting(mainWindow);
  if (actions.closedByBudget)
    TrayBalloon(texts::kClosedTitle, BudgetClosedText(g_usage.budget), NIIF_WARNING);
  else if (actions.warn)
    TrayBalloon(texts::kBudgetTitle,
                BudgetWarningText(g_usage.budget, g_usage.Figures(LocalNow()).paid), NIIF_WARNING);
}

// Only paid bytes move the budget: the looks stop when a second brings none,
// and the listener wakes them with the next paid bytes, so an idle program
// does not wake every second.
void LookOnTimer(HWND mainWindow) {
  const std::uint64_t before = g_lookedPaid;
  Look(mainWindow, true);
  const auto sleep = Services().sleepUntilPaidTraffic;
  if (g_lookedPaid == before && sleep && sleep(mainWindow, g_lookedPaid)) KillTimer(mainWindow, kUsageTimerId);
}

bool WriteUsage() {
  TakeCounters(LocalNow());
  return SaveTrafficHistory(g_usage.history) & SaveBudgetSettings(g_usage.budget);
}

// The settings save tells its own failure; the timer's save tells this one.
void SaveUsageOnTimer() {
  if (WriteUsage() || g_saveFailureTold) return;
  g_saveFailureTold = true;
  ShellMessageBox(texts::kUsageSaveError, MB_OK | MB_ICONERROR);
}

}  // namespace

UsageMonitor& Usage() { return g_usage; }

void StartUsage(HWND mainWindow) {
  g_usage = UsageMonitor{};
  g_saveFailureTold = false;
  g_usage.budget = LoadBudgetSettings();
  LoadTrafficHistory(g_usage.history, LocalNow(), g_usage.budget.billingDay);
  // A budget used up in an earlier run keeps a saved "open" from opening.
  Look(mainWindow, false);
  SetTimer(mainWindow, kUsageTimerId, kUsagePeriodMs, nullptr);
  SetTimer(mainWindow, kSaveTimerId, kSavePeriodMs, nullptr);
}

void SaveUsage() { WriteUsage(); }

void StopUsage(HWND mainWindow) {
  KillTimer(mainWindow, kUsageTimerId);
  KillTimer(mainWindow, kSaveTimerId);
}



LRESULT OnUsageTimer(HWND mainWindow, WPARAM timerId) {
  if (timerId == kUsageTimerId) LookOnTimer(mainWindow);
  else if (timerId == kSaveTimerId) SaveUsageOnTimer();
  return 0;
}

LRESULT OnPaidTraffic(HWND mainWindow) {
  SetTimer(mainWindow, kUsageTimerId, kUsagePeriodMs, nullptr);
  return 0;
}

void SampleUsage() { TakeCounters(LocalNow()); }

bool ConfirmTrayCommand(unsigned commandId) {
  const LocalSeconds now = LocalNow();
  TakeCounters(now);
  if (!g_usage.CommandNeedsConfirmation(ShellState(), commandId, now)) return true;
  if (ShellMessageBox(texts::kConfirmOverBudget, MB_YESNO | MB_ICONQUESTION) != IDYES) return false;
  g_usage.AcceptOverBudget(now);
  return true;
}

bool BudgetSpentNow() { return g_usage.BudgetSpent(LocalNow()); }

// A new budget is looked at at once, with or without traffic.
void ShowBudgetDialog(HWND mainWindow) {
  if (RunBudgetDialog(mainWindow, g_usage.budget)) Look(mainWindow, true);
}

MonthFigures CurrentMonthFigures() {
  const LocalSeconds now = LocalNow();
  TakeCounters(now);
  return g_usage.Figures(now);
}
