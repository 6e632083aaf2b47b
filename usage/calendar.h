// Civil dates of the local clock, day numbers and billing months: what the
// per-day traffic history and the monthly budget count by. Portable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct CivilDate {
  int year = 1970;
  unsigned month = 1;  // 1..12
  unsigned day = 1;    // 1..DaysInMonth
  auto operator<=>(const CivilDate&) const = default;
};

bool IsLeapYear(int year);
unsigned DaysInMonth(int year, unsigned month);
bool IsValidDate(CivilDate date);

// Days since 1970-01-01 (negative before it), and back.
std::int64_t DayNumber(CivilDate date);
CivilDate DateOfDayNumber(std::int64_t dayNumber);

// A reading of the local wall clock as one number: seconds since 1970-01-01
// 00:00 of local time, as if that time had no zone. A clock moved back, or the
// hour that repeats when summer time ends, makes it go down.
using LocalSeconds = std::int64_t;
constexpr std::int64_t kSecondsPerDay = 86400;
LocalSeconds ToLocalSeconds(CivilDate date, unsigned hour, unsigned minute, unsigned second);
std::int64_t DayNumberOf(LocalSeconds t);
CivilDate DateOf(LocalSeconds t);

// The billing month starts on `billingDay` (1..28, so every month has it).
constexpr unsigned kMinBillingDay = 1;
constexpr unsigned kMaxBillingDay = 28;
unsigned ValidBillingDay(std::uint32_t stored);  // out of range reads as 1
// The first day of the billing month that holds `date`.
CivilDate BillingMonthStart(CivilDate date, unsigned billingDay);
// The same day `months` calendar months later (earlier when negative); the
// day must exist in every month (1..28).
CivilDate AddMonths(CivilDate date, int months);

// A day as one number, yyyymmdd (20260131); 0 is no day.
using DayKey = std::uint32_t;
DayKey KeyOf(CivilDate date);
CivilDate DateOfKey(DayKey key);

// The registry value name of a day: "2026-01-31". The parser takes exactly
// that form of a valid date and nothing else.
std::string DayName(CivilDate date);
std::optional<CivilDate> ParseDayName(std::string_view name);
