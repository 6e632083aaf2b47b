// The month's traffic and the budget as the shell meets them: each look at
// the session counters goes into the per-day history and may warn or decide
// that the Internet closes; opening it again may need the user's yes.
// Portable; the Windows side passes the clock and the counters, and the
// program's owner carries out what a look decided. User-interface thread only.
#pragma once

#include <cstdint>

#include "usage/budget.h"
#include "usage/monthFigures.h"
#include "usage/trafficHistory.h"

class UsageMonitor {
 public:
  TrafficHistory history;
  BudgetSettings budget;
  BudgetMarks marks;

  // Takes the counters into the history, then looks at the budget: warn, or
  // close the Internet (open now, as `internetOpen` says) because it is used up.
  BudgetCheck Look(bool internetOpen, LocalSeconds now, std::uint64_t paidCounter, std::uint64_t freeCounter);
  // Only takes the counters into the history (for the popup, which decides nothing).
  void Take(LocalSeconds now, std::uint64_t paidCounter, std::uint64_t freeCounter) {
    history.Sample(now, paidCounter, freeCounter, budget.billingDay);
  }

  MonthFigures Figures(LocalSeconds now) const;
  DayKey BillingMonth(LocalSeconds now) const;
  // The budget is used up and the user has not said to go on this month:
  // opening the Internet needs the user's yes.
  bool BudgetSpent(LocalSeconds now) const;
  // The user said yes: the Internet stays open over budget this month.
  void AcceptOverBudget(LocalSeconds now);
  // The close a look asked for was carried out; `closed`: the filter closed.
  CloseReport CloseCarriedOut(LocalSeconds now, bool closed) {
    return ReportBudgetClose(marks, BillingMonth(now), closed);
  }
};
