// The month's traffic and the budget as the shell meets them: each look at
// the session counters goes into the per-day history and may warn or close
// the Internet; opening it again may need the user's yes. Portable; the
// Windows side passes the clock and the counters and carries out the result.
// User-interface thread only.
#pragma once

#include <cstdint>

#include "budget.h"
#include "traffic/trafficHistory.h"
#include "trayState.h"

// What the popup's second group shows.
struct MonthFigures {
  std::uint64_t paid = 0;
  std::uint64_t free = 0;
  bool budgetSet = false;
  std::uint64_t left = 0;  // paid bytes left of the budget, when set
  bool operator==(const MonthFigures&) const = default;
};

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
