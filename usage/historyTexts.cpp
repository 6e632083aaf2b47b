/*
 * Builds the text lines that describe a billing month: its heading, totals, budget and single
 * days. The wording comes from the shared text table, rounded amounts go through FormatAmount, and
 * exact byte counts through GroupedDigits.
 */
#include "usage/historyTexts.h"

#include "meter/amountFormat.h"
#include "texts/texts.h"

namespace {

constexpr char kNoBreakSpace = '\xA0';

std::string Amount(std::uint64_t bytes) { return FormatAmount(static_cast<double>(bytes)); }

std::string TwoDigits(unsigned value) {
  return {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
}

}  // namespace

std::string MonthHeading(const HistoryMonth& month) {
  const CivilDate first = month.first;
  const CivilDate last = DayOfMonth(month, static_cast<int>(month.days.size()) - 1);
  std::string text = std::to_string(first.day);
  // The first day's month and year are written only where they differ from the last day's: 15
  // December 2025 to 14 January 2026 shows both years, 1 to 31 January 2026 names month and year
  // once.
  if (first.month != last.month || first.year != last.year) (text += ' ') += texts::kMonthsOf[first.month - 1];
  if (first.year != last.year) (text += ' ') += std::to_string(first.year);
  text += texts::kMonthDash;
  text += std::to_string(last.day);
  (text += ' ') += texts::kMonthsOf[last.month - 1];
  return (text += ' ') += std::to_string(last.year);
}

std::string TotalsLine(DayBytes total) {
  return texts::kTotalsBefore + Amount(total.paid) + texts::kTotalsMiddle + Amount(total.free);
}

std::string BudgetLine(const MonthBudget& b) {
  if (!b.set) return texts::kNoBudget;
  std::string text = texts::kBudgetLineBefore + Amount(b.budget) + texts::kBudgetLineUsed + Amount(b.used) +
                     texts::kBudgetLineLeft + Amount(b.left);
  // An earlier month has no days left to spread the rest over, so the line ends here.
  if (b.daysLeft == 0) return text;
  return text + texts::kBudgetLinePerDay + Amount(b.leftPerDay) + texts::kBudgetLineDays + std::to_string(b.daysLeft) +
         texts::kBudgetLineDaysAfter;
}

std::string DayLine(CivilDate date, DayBytes bytes) {
  std::string text = TwoDigits(date.day) + '.' + TwoDigits(date.month) + '.' + std::to_string(date.year);
  text += texts::kDayPaid + GroupedDigits(bytes.paid) + texts::kDayBytes + " (" + Amount(bytes.paid) + ")";
  text += texts::kDayFree + GroupedDigits(bytes.free) + texts::kDayBytes + " (" + Amount(bytes.free) + ")";
  return text;
}

std::string GroupedDigits(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A space goes in where the digits still to come make whole groups of three: 1234567 gets one
    // at i = 1 (6 left) and i = 4 (3 left). The test i > 0 keeps 123 from starting with one.
    if (i > 0 && (digits.size() - i) % 3 == 0) text += kNoBreakSpace;
    text += digits[i];
  }
  return text;
}
