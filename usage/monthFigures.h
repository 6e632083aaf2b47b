// The billing month's received bytes with, under a budget, the paid bytes
// left, and the session's counters as last taken into the history: both come
// from one reading of the counters, so they agree.
#pragma once

#include <cstdint>

#include "traffic/dayBytes.h"

struct MonthFigures {
  std::uint64_t paid = 0;
  std::uint64_t free = 0;
  bool budgetSet = false;
  std::uint64_t left = 0;  // paid bytes left of the budget, when set
  bool operator==(const MonthFigures&) const = default;
};

struct UsageFigures {
  DayBytes session;  // the listener's counters at the last booking
  MonthFigures month;
};
