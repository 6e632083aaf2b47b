/*
 * Copies one billing month out of the traffic history into a HistoryMonth and derives sums, the
 * largest day, budget figures and CSV text from that copy. MonthOfHistory is the one function here
 * that reads the history. The others take its result, so figures made from one copy agree even if
 * the history counts on meanwhile.
 */
#include "usage/historyMonth.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "platform/textCodec.h"
#include "texts/texts.h"

namespace {

// A value read from the registry may be anything: sums stop at the largest.
std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

}  // namespace

HistoryMonth MonthOfHistory(const TrafficHistory& history, LocalSeconds now, unsigned billingDay,
                            std::uint64_t budgetBytes, int monthsBack) {
  const CivilDate today = DateOf(now);
  HistoryMonth month;
  month.first = AddMonths(BillingMonthStart(today, billingDay), -monthsBack);
  month.budget = budgetBytes;
  // Half open: `end` is the first day of the next billing month. With billing day 15 and today
  // 2026-02-05 the month runs from 2026-01-15 up to 2026-02-15: 31 entries, today at index 21.
  const std::int64_t first = DayNumber(month.first), end = DayNumber(AddMonths(month.first, 1));
  for (std::int64_t day = first; day < end; ++day) month.days.push_back(history.Day(DateOfDayNumber(day)));
  const std::int64_t todayNumber = DayNumber(today);
  if (todayNumber >= first && todayNumber < end) month.today = static_cast<int>(todayNumber - first);
  return month;
}

CivilDate DayOfMonth(const HistoryMonth& month, int index) { return DateOfDayNumber(DayNumber(month.first) + index); }

// An index becomes a count, so today is included: index 21 gives 22 days.
int DaysCome(const HistoryMonth& month) {
  return month.today >= 0 ? month.today + 1 : static_cast<int>(month.days.size());
}

DayBytes MonthSum(const HistoryMonth& month) {
  DayBytes sum;
  for (const DayBytes& day : month.days) {
    sum.paid = SaturatingAdd(sum.paid, day.paid);
    sum.free = SaturatingAdd(sum.free, day.free);
  }
  return sum;
}

std::uint64_t LargestDay(const HistoryMonth& month) {
  std::uint64_t largest = 0;
  for (const DayBytes& day : month.days) largest = std::max(largest, SaturatingAdd(day.paid, day.free));
  return largest;
}

MonthBudget BudgetOfMonth(const HistoryMonth& month) {
  MonthBudget b;
  if (month.budget == 0 || month.days.empty()) return b;
  b.set = true;
  b.budget = month.budget;
  b.used = MonthSum(month).paid;
  // The numbers are unsigned: without the test an overspent budget would wrap round to a huge
  // rest.
  b.left = b.used >= b.budget ? 0 : b.budget - b.used;
  b.dailyShare = b.budget / month.days.size();
  if (month.today >= 0) {
    // Today counts as a day left: 31 days with today at index 21 leave 10. The index is below the
    // number of days, so the divisor is at least 1.
    b.daysLeft = static_cast<unsigned>(month.days.size() - static_cast<std::size_t>(month.today));
    b.leftPerDay = b.left / b.daysLeft;
  }
  return b;
}

std::string CsvHeaderLine() {
  std::string line = Utf8FromCp1251(texts::kCsvDate);
  (line += kCsvSeparator) += Utf8FromCp1251(texts::kCsvPaid);
  (line += kCsvSeparator) += Utf8FromCp1251(texts::kCsvFree);
  return line += "\r\n";
}

std::string CsvDayLine(CivilDate date, DayBytes bytes) {
  std::string line = DayName(date);
  (line += kCsvSeparator) += std::to_string(bytes.paid);
  (line += kCsvSeparator) += std::to_string(bytes.free);
  return line += "\r\n";
}

std::string MonthCsv(const HistoryMonth& month) {
  std::string csv = "\xEF\xBB\xBF" + CsvHeaderLine();
  // Days still to come are in `days` as well, but get no line.
  const int days = DaysCome(month);
  for (int i = 0; i < days; ++i) csv += CsvDayLine(DayOfMonth(month, i), month.days[static_cast<std::size_t>(i)]);
  return csv;
}
