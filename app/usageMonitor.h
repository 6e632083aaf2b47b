// The month's traffic and the budget as the shell meets them: each look at
// the session counters goes into the per-day history and may warn or close
// the Internet; opening it again may need the user's yes. Portable; the
// Windows side passes the clock and the counters and carries out the result.
// User-interface thread only.
#pragma once

#include <cstdint>

#include "budget.h"
#include "popup/monthFigures.h"
#include "traffic/trafficHistory.h"
#include "trayState.h"

struct UsageActions {
  bool warn = false;            // the 90 % balloon
  bool closedByBudget = false;  // the Internet was closed: say why
  TrayActions tray;             // what closing needs (SwitchInternet)
};

class UsageMonitor {
 public:
  TrafficHistory history;
  BudgetSettings budget;
  BudgetMarks marks;

  // Takes the counters into the history, then looks at the budget; a close
  // is applied to `state` as the command "Интернет" would from open.
  UsageActions Look(AppState& state, LocalSeconds now, std::uint64_t paidCounter, std::uint64_t freeCounter);
  // Only takes the counters into the history (for the popup, which decides nothing).
  void Take(LocalSeconds now, std::uint64_t paidCounter, std::uint64_t freeCounter) {
    history.Sample(now, paidCounter, freeCounter);
  }

  MonthFigures Figures(LocalSeconds now) const;
  DayKey BillingMonth(LocalSeconds now) const;
  // The budget is used up and the user has not said to go on this month.
  bool BudgetSpent(LocalSeconds now) const;

  // Whether carrying out `commandId` opens the Internet while the budget is
  // used up, so the user must be asked first.
  bool CommandNeedsConfirmation(const AppState& state, unsigned commandId, LocalSeconds now) const;
  // The user said yes: the Internet stays open over budget this month.
  void AcceptOverBudget(LocalSeconds now);
};
