#include "usage/usage.h"

#include "app/shellServices.h"
#include "usage/budgetDialog.h"
#include "usage/budgetSettings.h"
#include "usage/budgetTexts.h"
#include "usage/historyStore.h"
#include "usage/usageMonitor.h"

namespace {

UsageMonitor g_usage;
bool g_saveFailureTold = false;  // once a run: the next saves try again quietly
std::uint64_t g_lookedPaid = 0;  // the paid counter at the last look

DayBytes Counters() {
  const FilterServices& filter = Services().filter;
  return filter.readTraffic ? filter.readTraffic() : DayBytes{};
}

DayBytes TakeCounters(LocalSeconds now) {
  const DayBytes counters = Counters();
  g_usage.Take(now, counters.paid, counters.free);
  return counters;
}

UsageDecision Look(bool internetOpen) {
  const DayBytes counters = Counters();
  const LocalSeconds now = LocalNow();
  g_lookedPaid = counters.paid;
  const BudgetCheck check = g_usage.Look(internetOpen, now, counters.paid, counters.free);
  // The closing balloon says more than the warning would: the check gives one of them.
  if (check.close) return {true, texts::kClosedTitle, BudgetClosedText(g_usage.budget)};
  if (check.warn) return {false, texts::kBudgetTitle, BudgetWarningText(g_usage.budget, g_usage.Figures(now).paid)};
  return {};
}

// Only paid bytes move the budget: the looks stop when a second brings none,
// and the listener wakes them with the next paid bytes, so an idle program
// does not wake every second.
UsageDecision LookOnTimer(HWND mainWindow, bool internetOpen) {
  const std::uint64_t before = g_lookedPaid;
  UsageDecision decision = Look(internetOpen);
  const auto sleep = Services().filter.sleepUntilPaidTraffic;
  if (g_lookedPaid == before && sleep && sleep(mainWindow, g_lookedPaid)) KillTimer(mainWindow, kUsageTimerId);
  return decision;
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

UsageDecision StartUsage(HWND mainWindow, bool internetOpen) {
  g_usage = UsageMonitor{};
  g_saveFailureTold = false;
  g_usage.budget = LoadBudgetSettings();
  LoadTrafficHistory(g_usage.history, LocalNow(), g_usage.budget.billingDay);
  SetTimer(mainWindow, kUsageTimerId, kUsagePeriodMs, nullptr);
  SetTimer(mainWindow, kSaveTimerId, kSavePeriodMs, nullptr);
  return Look(internetOpen);
}

void StopUsage(HWND mainWindow) {
  KillTimer(mainWindow, kUsageTimerId);
  KillTimer(mainWindow, kSaveTimerId);
}

void SaveUsage() { WriteUsage(); }

UsageDecision OnUsageTimer(HWND mainWindow, WPARAM timerId, bool internetOpen) {
  if (timerId == kUsageTimerId) return LookOnTimer(mainWindow, internetOpen);
  if (timerId == kSaveTimerId) SaveUsageOnTimer();
  return {};
}

LRESULT OnPaidTraffic(HWND mainWindow) {
  SetTimer(mainWindow, kUsageTimerId, kUsagePeriodMs, nullptr);
  return 0;
}

void SampleUsage() { TakeCounters(LocalNow()); }

bool ConfirmOpeningOverBudget() {
  const LocalSeconds now = LocalNow();
  TakeCounters(now);
  if (!g_usage.BudgetSpent(now)) return true;
  if (ShellMessageBox(texts::kConfirmOverBudget, MB_YESNO | MB_ICONQUESTION) != IDYES) return false;
  g_usage.AcceptOverBudget(now);
  return true;
}

bool BudgetSpentNow() { return g_usage.BudgetSpent(LocalNow()); }

bool ShowBudgetDialog(HWND mainWindow) { return RunBudgetDialog(mainWindow, g_usage.budget); }

UsageDecision LookAtBudget(bool internetOpen) { return Look(internetOpen); }

PopupFigures CurrentFigures() {
  const LocalSeconds now = LocalNow();
  const DayBytes counters = TakeCounters(now);
  return {counters, g_usage.Figures(now)};
}

HistoryMonth CurrentHistoryMonth(int monthsBack) {
  const LocalSeconds now = LocalNow();
  TakeCounters(now);
  return MonthOfHistory(g_usage.history, now, g_usage.budget.billingDay, BudgetBytes(g_usage.budget), monthsBack);
}
