// What the popup's second group shows: the billing month's received bytes
// and, with a budget, the paid bytes left. The shell computes them.
#pragma once

#include <cstdint>

struct MonthFigures {
  std::uint64_t paid = 0;
  std::uint64_t free = 0;
  bool budgetSet = false;
  std::uint64_t left = 0;  // paid bytes left of the budget, when set
  bool operator==(const MonthFigures&) const = default;
};
