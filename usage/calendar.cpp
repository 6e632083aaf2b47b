/*
 * Converts dates to and from day numbers, keys and day names, and finds where a billing month
 * starts. Day numbers count from 1970-01-01 as day 0 and link local seconds to calendar dates. The
 * functions keep no state, and those that take a date expect a valid one, which ParseDayName
 * checks for text.
 */
#include "usage/calendar.h"

#include <charconv>

namespace {

// Floor division, so times before 1970 land on the day they belong to.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  // Division in C++ rounds toward zero: one second before 1970 would give day 0, and the
  // correction makes it -1.
  std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned DaysInMonth(int year, unsigned month) {
  static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // With 0 days, IsValidDate refuses every day of such a month.
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool IsValidDate(CivilDate date) { return date.day >= 1 && date.day <= DaysInMonth(date.year, date.month); }

// Counted in years that start on 1 March, so the leap day is the last day of
// its year and every month before it has a fixed length.
std::int64_t DayNumber(CivilDate date) {
  // January and February belong to the year that began the March before.
  const std::int64_t y = static_cast<std::int64_t>(date.year) - (date.month <= 2 ? 1 : 0);
  // The calendar repeats every 400 years, which is 146097 days.
  const std::int64_t era = FloorDiv(y, 400);
  const std::int64_t yearOfEra = y - era * 400;                                        // 0..399
  const std::int64_t shiftedMonth = date.month > 2 ? date.month - 3 : date.month + 9;  // March is 0
  // Five months from March have 153 days; the rounding places each month's start, April at 31 and
  // May at 61.
  const std::int64_t dayOfYear = (153 * shiftedMonth + 2) / 5 + date.day - 1;          // 0..365
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // For 1970-01-01, era 4 gives 584388 and dayOfEra is 135080, together 719468, so the result is
  // 0.
  return era * 146097 + dayOfEra - 719468;  // 719468: days from 0000-03-01 to 1970-01-01
}

CivilDate DateOfDayNumber(std::int64_t dayNumber) {
  const std::int64_t z = dayNumber + 719468;
  const std::int64_t era = FloorDiv(z, 146097);
  const std::int64_t dayOfEra = z - era * 146097;
  // Takes out the leap days before dividing by 365. Day 1460, the first leap day, becomes 1459 and
  // stays in year 3.
  const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Inverts the month formula in DayNumber: day 30 gives month 0, March, and day 31 gives month 1,
  // April.
  const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
  CivilDate date;
  date.day = static_cast<unsigned>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
  date.month = static_cast<unsigned>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
  date.year = static_cast<int>(yearOfEra + era * 400 + (date.month <= 2 ? 1 : 0));
  return date;
}

LocalSeconds ToLocalSeconds(CivilDate date, unsigned hour, unsigned minute, unsigned second) {
  return DayNumber(date) * kSecondsPerDay + hour * 3600 + minute * 60 + second;
}

std::int64_t DayNumberOf(LocalSeconds t) { return FloorDiv(t, kSecondsPerDay); }

CivilDate DateOf(LocalSeconds t) { return DateOfDayNumber(DayNumberOf(t)); }

unsigned ValidBillingDay(std::uint32_t stored) {
  return stored >= kMinBillingDay && stored <= kMaxBillingDay ? stored : kMinBillingDay;
}

CivilDate BillingMonthStart(CivilDate date, unsigned billingDay) {
  billingDay = ValidBillingDay(billingDay);
  CivilDate start{date.year, date.month, billingDay};
  // With billing day 15, 10 January belongs to the month that began on 15 December of the year
  // before.
  return date.day >= billingDay ? start : AddMonths(start, -1);
}

// The day is carried over unchanged, so it must exist in the target month; billing days do, as
// they end at 28.
CivilDate AddMonths(CivilDate date, int months) {
  // Months are counted from January of year 0, so January 2024 minus one is 24287, which splits
  // into 2023 and month 12.
  const std::int64_t index = static_cast<std::int64_t>(date.year) * 12 + (date.month - 1) + months;
  date.year = static_cast<int>(FloorDiv(index, 12));
  date.month = static_cast<unsigned>(index - static_cast<std::int64_t>(date.year) * 12 + 1);
  return date;
}

// 5 March 2024 becomes 20240305, so keys sort in date order.
DayKey KeyOf(CivilDate date) { return static_cast<DayKey>(date.year) * 10000 + date.month * 100 + date.day; }

CivilDate DateOfKey(DayKey key) { return CivilDate{static_cast<int>(key / 10000), key / 100 % 100, key % 100}; }

// Writes exactly four year digits, so the year must lie in 0..9999.
std::string DayName(CivilDate date) {
  char text[16];
  auto put = [&](char* at, unsigned value, int width) {
    for (int i = width - 1; i >= 0; --i, value /= 10) at[i] = static_cast<char>('0' + value % 10);
  };
  put(text, static_cast<unsigned>(date.year), 4);
  text[4] = '-';
  put(text + 5, date.month, 2);
  text[7] = '-';
  put(text + 8, date.day, 2);
  return std::string(text, 10);
}

std::optional<CivilDate> ParseDayName(std::string_view name) {
  if (name.size() != 10 || name[4] != '-' || name[7] != '-') return std::nullopt;
  auto field = [&](std::size_t at, std::size_t width, unsigned& out) {
    // Needed because from_chars stops at the first other character and would accept "2x" as 2.
    for (std::size_t i = at; i < at + width; ++i)
      if (name[i] < '0' || name[i] > '9') return false;
    return std::from_chars(name.data() + at, name.data() + at + width, out).ec == std::errc{};
  };
  unsigned year = 0;
  CivilDate date;
  if (!field(0, 4, year) || !field(5, 2, date.month) || !field(8, 2, date.day)) return std::nullopt;
  date.year = static_cast<int>(year);
  // Refuses well-formed names of days that do not exist, such as 2023-02-29.
  if (!IsValidDate(date)) return std::nullopt;
  return date;
}
