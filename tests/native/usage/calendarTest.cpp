/*
 * Checks the date arithmetic that days and billing months rest on: dates to day numbers counted
 * from 1 January 1970 and back, local seconds to dates, month steps, and the written forms of a
 * day. Most tests are tables of literal answers at the edges: leap years, year ends, midnight,
 * times before 1970. One test walks 800 years day by day and holds both conversions against a date
 * it advances itself.
 */
#include "usage/calendar.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Turns a date into text for the failure messages.
std::string Show(CivilDate d) { return DayName(d); }

TEST(Calendar, MonthLengthsAndLeapYears) {
  struct Case {
    int year;
    unsigned month;
    unsigned days;
  };
  // 1900 and 2100 are divisible by 100 but not by 400, so their February has 28 days; 2000 has 29.
  // Months 0 and 13 give 0 days, a length no date can fit.
  const std::vector<Case> cases = {
      {2026, 1, 31}, {2026, 2, 28}, {2024, 2, 29},  {1900, 2, 28},  {2000, 2, 29}, {2100, 2, 28}, {2026, 4, 30},
      {2026, 6, 30}, {2026, 9, 30}, {2026, 11, 30}, {2026, 12, 31}, {2026, 0, 0},  {2026, 13, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(DaysInMonth(c.year, c.month), c.days) << c.year << "-" << c.month;
}

TEST(Calendar, DayNumbersOfKnownDates) {
  struct Case {
    CivilDate date;
    std::int64_t number;
  };
  // Dates before 1970 have negative numbers. 1601-01-01 is the day Windows file times count from.
  const std::vector<Case> cases = {
      {{1970, 1, 1}, 0},      {{1969, 12, 31}, -1},    {{2000, 3, 1}, 11017},  {{2026, 12, 21}, 20808},
      {{1900, 3, 1}, -25508}, {{1601, 1, 1}, -134774}, {{2100, 2, 28}, 47540},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DayNumber(c.date), c.number) << Show(c.date);
    EXPECT_EQ(DateOfDayNumber(c.number), c.date) << c.number;
  }
}

// Every day from 1600 to 2400 follows the one before it: the month lengths,
// the leap days and the year ends all come out of the arithmetic.
TEST(Calendar, ConsecutiveDayNumbersAreConsecutiveDates) {
  CivilDate expected{1600, 1, 1};
  // The number is taken from DayNumber once and then only counted up, so an error in any later
  // month or leap day makes the two drift apart. The range is two full 400-year cycles, 292194
  // days.
  for (std::int64_t n = DayNumber(expected); expected.year < 2400; ++n) {
    // Stops at the first wrong day; after one slip each following day would fail too.
    ASSERT_EQ(DateOfDayNumber(n), expected) << n;
    ASSERT_EQ(DayNumber(expected), n) << Show(expected);
    // The day is raised before the comparison: 31 January becomes 32, which is over 31, and turns
    // into 1 February.
    if (++expected.day > DaysInMonth(expected.year, expected.month)) {
      expected.day = 1;
      if (++expected.month > 12) {
        expected.month = 1;
        ++expected.year;
      }
    }
  }
}

TEST(Calendar, MidnightBelongsToTheNewDay) {
  struct Case {
    LocalSeconds t;
    CivilDate date;
  };
  const LocalSeconds newYear = ToLocalSeconds({2027, 1, 1}, 0, 0, 0);
  const LocalSeconds leapDay = ToLocalSeconds({2028, 2, 29}, 0, 0, 0);
  // Times before 1970 need division that rounds down: -1 / 86400 in C++ is 0, which would be 1
  // January 1970, while the second before midnight belongs to 31 December 1969.
  const std::vector<Case> cases = {
      {newYear - 1, {2026, 12, 31}},
      {newYear, {2027, 1, 1}},
      {newYear + kSecondsPerDay - 1, {2027, 1, 1}},
      {leapDay - 1, {2028, 2, 28}},
      {leapDay + kSecondsPerDay, {2028, 3, 1}},
      {-1, {1969, 12, 31}},  // before 1970 the day still starts at midnight
      {-kSecondsPerDay, {1969, 12, 31}},
      {-kSecondsPerDay - 1, {1969, 12, 30}},
  };
  for (const Case& c : cases) EXPECT_EQ(DateOf(c.t), c.date) << c.t;
  EXPECT_EQ(ToLocalSeconds({2026, 12, 31}, 23, 59, 59), newYear - 1);
}

TEST(Calendar, BillingMonthStartsOnTheBillingDay) {
  struct Case {
    CivilDate date;
    std::uint32_t billingDay;
    CivilDate start;
  };
  // A day of the month below the billing day belongs to the period begun a month earlier: 10
  // January with day 28 goes back to 28 December. Days up to 28 exist in each month, so the start
  // never needs moving within a short one.
  const std::vector<Case> cases = {
      {{2026, 3, 15}, 1, {2026, 3, 1}},
      {{2026, 3, 1}, 1, {2026, 3, 1}},
      {{2026, 3, 15}, 15, {2026, 3, 15}},   // the billing day itself starts the month
      {{2026, 3, 14}, 15, {2026, 2, 15}},   // the day before belongs to the last one
      {{2026, 1, 10}, 28, {2025, 12, 28}},  // across the year end
      {{2026, 2, 28}, 28, {2026, 2, 28}},   // short February still has day 28
      {{2026, 3, 27}, 28, {2026, 2, 28}},
      {{2024, 2, 29}, 28, {2024, 2, 28}},  // the leap day belongs to the month begun the day before
      {{2024, 3, 1}, 28, {2024, 2, 28}},
      {{2026, 12, 31}, 5, {2026, 12, 5}},
      {{2026, 3, 15}, 0, {2026, 3, 1}},  // stored nonsense reads as day 1
      {{2026, 3, 15}, 31, {2026, 3, 1}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BillingMonthStart(c.date, c.billingDay), c.start) << Show(c.date) << " day " << c.billingDay;
  EXPECT_EQ(ValidBillingDay(28), 28u);
  // A day out of range falls back to 1; it is not cut to 28.
  EXPECT_EQ(ValidBillingDay(29), 1u);
}

TEST(Calendar, AddMonthsKeepsTheDayAcrossYearEnds) {
  struct Case {
    CivilDate date;
    int months;
    CivilDate result;
  };
  // Counted in whole months from year 0: May 2026 is 2026 * 12 + 4 = 24316, less 13 is 24303,
  // which is 2025 * 12 + 3, April 2025. The days used fit any month, so they carry over unchanged.
  const std::vector<Case> cases = {
      {{2026, 1, 15}, -1, {2025, 12, 15}}, {{2026, 12, 28}, 1, {2027, 1, 28}}, {{2026, 5, 1}, -12, {2025, 5, 1}},
      {{2026, 5, 1}, -13, {2025, 4, 1}},   {{2026, 2, 28}, 0, {2026, 2, 28}},  {{2026, 11, 3}, 14, {2028, 1, 3}},
      {{1, 1, 1}, -1, {0, 12, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(AddMonths(c.date, c.months), c.result) << Show(c.date) << " " << c.months;
}

TEST(Calendar, DayNamesAndKeys) {
  EXPECT_EQ(DayName({2026, 1, 5}), "2026-01-05");
  // Years below 1000 are padded to four digits, which keeps names the same length and in date
  // order as text.
  EXPECT_EQ(DayName({987, 12, 31}), "0987-12-31");
  EXPECT_EQ(KeyOf({2026, 1, 5}), 20260105u);
  EXPECT_EQ(DateOfKey(20261231), (CivilDate{2026, 12, 31}));

  struct Case {
    const char* name;
    bool valid;
  };
  // The form is strict: ten characters, digits and dashes in their places, no sign or space where
  // a digit belongs. Then the date must exist, so 29 February passes for 2024 and fails for 2026.
  const std::vector<Case> cases = {
      {"2026-01-05", true},   {"2024-02-29", true},  {"2026-02-29", false}, {"2026-13-01", false},
      {"2026-00-10", false},  {"2026-04-31", false}, {"2026-1-05", false},  {"20260105", false},
      {"2026-01-05x", false}, {"2026-01-0", false},  {"+026-01-05", false}, {"2026/01/05", false},
      {"2026-01- 5", false},  {"", false},           {"InetEnable", false},
  };
  for (const Case& c : cases) {
    const std::optional<CivilDate> date = ParseDayName(c.name);
    EXPECT_EQ(date.has_value(), c.valid) << c.name;
    // An empty optional must not be read, so the way back is checked only for names that parsed.
    if (date) {
      EXPECT_EQ(DayName(*date), c.name);
    }
  }
}

}  // namespace
