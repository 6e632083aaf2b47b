// One billing month of the per-day history as the history window and its file
// show it: the days' bytes, today's place among them, the budget's share of a
// day and what is left per remaining day, and the month as CSV lines.
// Portable; user-interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "traffic/dayBytes.h"
#include "usage/calendar.h"
#include "usage/trafficHistory.h"

struct HistoryMonth {
  CivilDate first;             // the billing month's first day
  std::vector<DayBytes> days;  // one per day of the billing month, from `first`
  int today = -1;              // index of today; -1 in a month before this one
  std::uint64_t budget = 0;    // bytes a month; 0: no budget
  bool operator==(const HistoryMonth&) const = default;
};

// The billing month `monthsBack` months before the one that holds `now`
// (0 this one, up to kKeptMonthsBefore), with the budget of `budgetBytes`.
HistoryMonth MonthOfHistory(const TrafficHistory& history, LocalSeconds now, unsigned billingDay,
                            std::uint64_t budgetBytes, int monthsBack);

CivilDate DayOfMonth(const HistoryMonth& month, int index);
// The days that have come: up to today in this month, all in an earlier one.
int DaysCome(const HistoryMonth& month);
DayBytes MonthSum(const HistoryMonth& month);
// The largest day, paid and free together.
std::uint64_t LargestDay(const HistoryMonth& month);

struct MonthBudget {
  bool set = false;
  std::uint64_t budget = 0;
  std::uint64_t used = 0;        // the month's paid bytes
  std::uint64_t left = 0;        // 0 once used up
  std::uint64_t dailyShare = 0;  // the budget over the month's days, rounded down
  unsigned daysLeft = 0;         // today and the days after it; 0 in an earlier month
  std::uint64_t leftPerDay = 0;  // left over daysLeft, rounded down
  bool operator==(const MonthBudget&) const = default;
};
MonthBudget BudgetOfMonth(const HistoryMonth& month);

// The month as a file: UTF-8 with a byte-order mark (spreadsheets read the
// header's Cyrillic right only with it), a header line, then one line per day
// that has come, "2026-01-31;PAID;FREE" in whole bytes, lines ending in CR LF.
// Fields are split by semicolons, the list separator of a Russian Windows,
// which spreadsheets there split a CSV file by.
inline constexpr char kCsvSeparator = ';';
std::string CsvHeaderLine();
std::string CsvDayLine(CivilDate date, DayBytes bytes);
std::string MonthCsv(const HistoryMonth& month);
