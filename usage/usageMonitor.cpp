/*
 * Samples the session counters into the history and judges the budget by the billing month's paid
 * total. Look samples before it totals, so the newest bytes count at once; Figures and BudgetSpent
 * total only what the history already holds, so fresh results need a Take first.
 */
#include "usage/usageMonitor.h"

BudgetCheck UsageMonitor::Look(bool internetOpen, LocalSeconds now, std::uint64_t paidCounter,
                               std::uint64_t freeCounter) {
  history.Sample(now, paidCounter, freeCounter, budget.billingDay);
  const DayBytes month = MonthTotal(history, now, budget.billingDay);
  return CheckBudget(budget, marks, BillingMonth(now), month.paid, internetOpen);
}

MonthFigures UsageMonitor::Figures(LocalSeconds now) const {
  const DayBytes month = MonthTotal(history, now, budget.billingDay);
  MonthFigures figures{month.paid, month.free, budget.megabytes != 0, 0};
  // With megabytes at 0 there is no budget, and left stays 0.
  if (figures.budgetSet) figures.left = BudgetLeft(budget, month.paid);
  return figures;
}

DayKey UsageMonitor::BillingMonth(LocalSeconds now) const {
  return KeyOf(BillingMonthStart(DateOf(now), budget.billingDay));
}

bool UsageMonitor::BudgetSpent(LocalSeconds now) const {
  return OpeningNeedsConfirmation(budget, marks, BillingMonth(now), MonthTotal(history, now, budget.billingDay).paid);
}

void UsageMonitor::AcceptOverBudget(LocalSeconds now) { marks.acceptedMonth = BillingMonth(now); }
