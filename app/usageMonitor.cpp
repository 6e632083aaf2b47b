/*
 * Feeds counter readings into the history, totals the billing month and compares its paid bytes
 * with the budget. Look samples first, so the total it judges already holds the newest reading.
 * Figures and BudgetSpent take no sample: they answer from what earlier Look or Take calls left in
 * the history.
 */
#include "usageMonitor.h"

UsageActions UsageMonitor::Look(AppState& state, LocalSeconds now, std::uint64_t paidCounter,
                                std::uint64_t freeCounter) {
  history.Sample(now, paidCounter, freeCounter);
  const DayBytes month = MonthTotal(history, now, budget.billingDay);
  const BudgetCheck check = CheckBudget(budget, marks, BillingMonth(now), month.paid, state.internetEnabled);
  UsageActions actions;
  actions.warn = check.warn;
  if (check.close) {
    actions.closedByBudget = true;
    actions.tray = ApplyTrayCommand(state, kCmdInternet);  // open, timed or not, becomes closed
  }
  return actions;
}

MonthFigures UsageMonitor::Figures(LocalSeconds now) const {
  const DayBytes month = MonthTotal(history, now, budget.billingDay);
  MonthFigures figures{month.paid, month.free, budget.megabytes != 0, 0};
  if (figures.budgetSet) figures.left = BudgetLeft(budget, month.paid);
  return figures;
}

DayKey UsageMonitor::BillingMonth(LocalSeconds now) const {
  return KeyOf(BillingMonthStart(DateOf(now), budget.billingDay));
}

bool UsageMonitor::BudgetSpent(LocalSeconds now) const {
  return OpeningNeedsConfirmation(budget, marks, BillingMonth(now), MonthTotal(history, now, budget.billingDay).paid);
}

bool UsageMonitor::CommandNeedsConfirmation(const AppState& state, unsigned commandId, LocalSeconds now) const {
  // The command is tried on a copy, so asking changes nothing in the real state. Only a step from
  // closed to open can need the user's yes.
  AppState after = state;
  ApplyTrayCommand(after, commandId);
  return !state.internetEnabled && after.internetEnabled && BudgetSpent(now);
}

void UsageMonitor::AcceptOverBudget(LocalSeconds now) { marks.acceptedMonth = BillingMonth(now); }
