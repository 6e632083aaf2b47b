#include "usage/usage.h"

#include <chrono>
#include <string>
#include <vector>

#include "platform/messageBox.h"
#include "texts/texts.h"
#include "usage/budgetDialog.h"
#include "usage/budgetSettings.h"
#include "usage/historyStore.h"
#include "usage/paidBreakdownStore.h"
#include "usage/portOwners.h"
#include "usage/usageMonitor.h"

namespace {

UsageServices g_services;
UsageMonitor g_usage;
PaidBreakdown g_breakdown;
PortOwners g_owners;
bool g_saveFailureTold = false;    // once a run: the next saves try again quietly
DayKey g_unreadableDay = 0;        // a day whose value cannot be read, to be told; 0 for none
bool g_unreadableDayTold = false;  // once a run
DayKey g_notKeptDay = 0;           // a day whose new bytes no value can take, to be told; 0 for none
bool g_notKeptDayTold = false;     // once a run
std::uint64_t g_lookedPaid = 0;    // the paid counter at the last look
DayBytes g_booked;                 // the counters at the last booking

DayBytes Counters() { return g_services.readTraffic ? g_services.readTraffic() : DayBytes{}; }

// Where the paid bytes came from, into the month that holds `now`: the
// networks as the listener summed them, the ports' bytes by their programs.
void TakePaidSources(LocalSeconds now) {
  const PaidSourcesFeed& feed = g_services.paidSources;
  const DayKey month = g_usage.BillingMonth(now);
  g_breakdown.SampleNetworks(month, feed);
  if (!feed.takePorts) return;
  std::vector<PortBytes> ports;
  feed.takePorts(ports);
  if (ports.empty()) return;
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
  static const OwnerSystem system = SystemOwners();
  for (const PortOwners::Named& n : g_owners.Name(ports, static_cast<std::uint64_t>(ms.count()), system))
    g_breakdown.AddProgram(month, n.program, n.bytes);
}

void TakeCounters(LocalSeconds now) {
  g_booked = Counters();
  g_usage.Take(now, g_booked.paid, g_booked.free);
  TakePaidSources(now);
}

UsageDecision Look(bool internetOpen) {
  const DayBytes counters = Counters();
  const LocalSeconds now = LocalNow();
  g_lookedPaid = counters.paid;
  g_booked = counters;
  const BudgetCheck check = g_usage.Look(internetOpen, now, counters.paid, counters.free);
  TakePaidSources(now);
  // The closing balloon says more than the warning would: the check gives one
  // of them, and the close's balloon waits until it is known whether it closed.
  if (check.close) return {true, nullptr, {}};
  if (check.warn) return {false, texts::kBudgetTitle, BudgetWarningText(g_usage.budget, g_usage.Figures(now).paid)};
  return {};
}

// Only paid bytes move the budget: the looks stop when a second brings none,
// and the listener wakes them with the next paid bytes, so an idle program
// does not wake every second.
UsageDecision LookOnTimer(HWND mainWindow, bool internetOpen) {
  const std::uint64_t before = g_lookedPaid;
  UsageDecision decision = Look(internetOpen);
  const auto sleep = g_services.sleepUntilPaidTraffic;
  if (g_lookedPaid == before && sleep && sleep(mainWindow, g_lookedPaid)) KillTimer(mainWindow, kUsageTimerId);
  return decision;
}

// dd.mm.yyyy, as a user reads a date.
std::string ShownDate(DayKey key) {
  const std::string name = DayName(DateOfKey(key));  // yyyy-mm-dd
  return name.substr(8, 2) + "." + name.substr(5, 2) + "." + name.substr(0, 4);
}

void NoteUnreadableDay(DayKey day) {
  if (g_unreadableDay == 0) g_unreadableDay = day;
}

void NoteNotKeptDay(DayKey day) {
  if (g_notKeptDay == 0) g_notKeptDay = day;
}

// A day's value that cannot be read stays as it is and its bytes go beside
// it: the user hears of it once a run. Where none of the day's values can
// take them, the user hears instead that they will be lost at the end, so
// that the warning never promises what the store cannot keep. Only from the
// timers: a box inside a save would come in the middle of the close or the
// session's end.
void TellUnreadableDay() {
  if (g_notKeptDay != 0 && !g_notKeptDayTold) {
    g_notKeptDayTold = true;
    if (g_unreadableDay == g_notKeptDay) g_unreadableDayTold = true;
    const std::string text = texts::kDayUnreadableBefore + ShownDate(g_notKeptDay) + texts::kDayNotKeptAfter;
    ShowMessageBox(text.c_str(), MB_OK | MB_ICONERROR);
  }
  if (g_unreadableDay == 0 || g_unreadableDayTold) return;
  g_unreadableDayTold = true;
  const std::string text = texts::kDayUnreadableBefore + ShownDate(g_unreadableDay) + texts::kDayUnreadableAfter;
  ShowMessageBox(text.c_str(), MB_OK | MB_ICONWARNING);
}

bool WriteUsage() {
  TakeCounters(LocalNow());
  const bool written =
      SaveTrafficHistory(g_usage.history) & SavePaidBreakdown(g_breakdown) & SaveBudgetSettings(g_usage.budget);
  for (DayKey day : g_usage.history.TakeWrittenBeside()) NoteUnreadableDay(day);
  for (DayKey day : g_usage.history.TakeNotKept()) NoteNotKeptDay(day);
  return written;
}

// The settings save tells its own failure; the timer's save tells this one.
void SaveUsageOnTimer() {
  if (WriteUsage() || g_saveFailureTold) return;
  g_saveFailureTold = true;
  ShowMessageBox(texts::kUsageSaveError, MB_OK | MB_ICONERROR);
}

}  // namespace

UsageDecision StartUsage(HWND mainWindow, bool internetOpen, const UsageServices& services) {
  g_services = services;
  g_usage = UsageMonitor{};
  g_saveFailureTold = false;
  g_unreadableDay = 0;
  g_unreadableDayTold = false;
  g_notKeptDay = 0;
  g_notKeptDayTold = false;
  g_booked = {};
  g_usage.budget = LoadBudgetSettings();
  const LocalSeconds now = LocalNow();
  LoadTrafficHistory(g_usage.history, now, g_usage.budget.billingDay);
  g_breakdown = PaidBreakdown{};
  g_owners = PortOwners{};
  LoadPaidBreakdown(g_breakdown, g_usage.history, now, g_usage.budget.billingDay);
  // Today's bytes will go beside today's value, or nowhere: the first tick says so.
  const CivilDate today = DateOf(now);
  if (g_usage.history.IsUnreadable(today))
    (g_usage.history.HasRoom(today) ? NoteUnreadableDay : NoteNotKeptDay)(KeyOf(today));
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
  if (timerId != kUsageTimerId && timerId != kSaveTimerId) return {};
  // Before the look, so that what the look decides is carried out at once.
  TellUnreadableDay();
  if (timerId == kUsageTimerId) return LookOnTimer(mainWindow, internetOpen);
  SaveUsageOnTimer();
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
  if (ShowMessageBox(texts::kConfirmOverBudget, MB_YESNO | MB_ICONQUESTION) != IDYES) return false;
  g_usage.AcceptOverBudget(now);
  return true;
}

bool BudgetSpentNow() { return g_usage.BudgetSpent(LocalNow()); }

bool ShowBudgetDialog(HWND mainWindow) { return RunBudgetDialog(mainWindow, g_usage.budget); }

UsageDecision LookAtBudget(bool internetOpen) { return Look(internetOpen); }

UsageDecision AfterBudgetClose(bool closed) {
  switch (g_usage.CloseCarriedOut(LocalNow(), closed)) {
    case CloseReport::kClosed: return {false, texts::kClosedTitle, BudgetClosedText(g_usage.budget)};
    case CloseReport::kNotClosed: return {false, texts::kNotClosedTitle, BudgetNotClosedText(g_usage.budget)};
    case CloseReport::kNone: break;
  }
  return {};
}

UsageFigures CurrentFigures() { return {g_booked, g_usage.Figures(LocalNow())}; }

HistoryMonth CurrentHistoryMonth(int monthsBack) {
  return MonthOfHistory(g_usage.history, LocalNow(), g_usage.budget.billingDay, BudgetBytes(g_usage.budget),
                        monthsBack);
}

MonthBreakdown CurrentBreakdown(CivilDate monthFirst) { return g_breakdown.Month(KeyOf(monthFirst)); }
