// What the popup shows: the session's received bytes and the billing month's
// with, under a budget, the paid bytes left. The usage subsystem computes them
// from one reading of the counters, so both groups agree.
#pragma once

#include <cstdint>
#include <optional>

#include "traffic/dayBytes.h"

struct MonthFigures {
  std::uint64_t paid = 0;
  std::uint64_t free = 0;
  bool budgetSet = false;
  std::uint64_t left = 0;  // paid bytes left of the budget, when set
  bool operator==(const MonthFigures&) const = default;
};

struct PopupFigures {
  DayBytes session;  // the listener's counters
  MonthFigures month;
  // Of what the interface received in about the last five minutes, per cent
  // counted; nothing while unknown.
  std::optional<unsigned> countedShare;
};

// Where the popup takes its figures from at every refresh.
using PopupFiguresSource = PopupFigures (*)();
