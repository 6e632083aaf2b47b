// What the popup shows at a refresh: the session's received bytes and the
// billing month's with, under a budget, the paid bytes left, and the share
// of the interface's bytes that was counted. The shell fills it from one
// reading of the counters, so both groups agree.
#pragma once

#include <cstdint>
#include <optional>

#include "traffic/dayBytes.h"

struct PopupMonth {
  std::uint64_t paid = 0;
  std::uint64_t free = 0;
  bool budgetSet = false;
  std::uint64_t left = 0;  // paid bytes left of the budget, when set
  bool operator==(const PopupMonth&) const = default;
};

struct PopupFigures {
  DayBytes session;  // the listener's counters
  PopupMonth month;
  // Of what the interface received in about the last five minutes, per cent
  // counted; nothing while unknown.
  std::optional<unsigned> countedShare;
};

// Where the popup takes its figures from at every refresh.
using PopupFiguresSource = PopupFigures (*)();
