/*
 * Checks the path from recorded traffic to what the history window shows and exports. A history is
 * filled through samples of growing counters, MonthOfHistory cuts one billing month out of it, and
 * sums, budget shares, CSV lines and Russian texts are computed from that month. Later tests build
 * the month by hand, so they do not depend on the sampling. An index of -1 for today marks an
 * earlier month throughout.
 */
#include "usage/historyMonth.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "texts/cp1251.h"
#include "usage/historyTexts.h"

namespace {

constexpr std::uint64_t kMB = 1024 * 1024;

// Noon is far from both midnights, so a sample falls clearly within its day.
LocalSeconds Noon(CivilDate d) { return ToLocalSeconds(d, 12, 0, 0); }

// A history whose days got `bytes` each: the session counters grow by them,
// one sample a day, so every day has exactly its own.
TrafficHistory HistoryOf(const std::vector<std::pair<CivilDate, DayBytes>>& days, unsigned billingDay = 1) {
  TrafficHistory history;
  DayBytes counters;
  // The starting point: counters at zero a second before the first day's own sample. The next
  // sample is then a growth from zero, and the first day gets its full bytes. The list must not be
  // empty, since its first date is read here.
  history.Sample(Noon(days.front().first) - 1, 0, 0, billingDay);
  for (const auto& [date, bytes] : days) {
    // Samples take running totals, not daily amounts: days of 1 and 3 bytes are sent as 1 and 4.
    // The dates must therefore come in ascending order.
    counters.paid += bytes.paid;
    counters.free += bytes.free;
    history.Sample(Noon(date), counters.paid, counters.free, billingDay);
  }
  return history;
}

TEST(HistoryMonth, TheBillingMonthsDaysBackOverTheKeptMonths) {
  // Recorded with the default billing day 1 but read below with 15, so the days have to be
  // regrouped when the month is cut out. The dates sit on both sides of the 15th to catch a day
  // put into the wrong month.
  const TrafficHistory history = HistoryOf({{{2025, 3, 15}, {1, 2}},
                                            {{2026, 2, 14}, {3, 4}},
                                            {{2026, 2, 15}, {5, 6}},
                                            {{2026, 3, 14}, {7, 8}},
                                            {{2026, 3, 15}, {9, 10}},
                                            {{2026, 3, 20}, {11, 0}}});
  const LocalSeconds now = Noon({2026, 3, 20});
  struct Case {
    int back;
    CivilDate first;
    std::size_t days;
    int today;
    std::vector<std::pair<int, DayBytes>> nonEmpty;
  };
  // Day indexes count from 0 at the month's first day: 20 March is 5 after 15 March, and 14 March
  // is 27 after 15 February. The length follows the month it starts in, 28 days from 15 February.
  const Case cases[] = {
      {0, {2026, 3, 15}, 31, 5, {{0, {9, 10}}, {5, {11, 0}}}},
      {1, {2026, 2, 15}, 28, -1, {{0, {5, 6}}, {27, {7, 8}}}},
      {2, {2026, 1, 15}, 31, -1, {{30, {3, 4}}}},
      {12, {2025, 3, 15}, 31, -1, {{0, {1, 2}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.back);
    const HistoryMonth month = MonthOfHistory(history, now, 15, 0, c.back);
    EXPECT_EQ(month.first, c.first);
    // Stops here on a wrong length, before the days are compared by index.
    ASSERT_EQ(month.days.size(), c.days);
    EXPECT_EQ(month.today, c.today);
    std::vector<std::pair<int, DayBytes>> nonEmpty;
    for (int i = 0; i < static_cast<int>(month.days.size()); ++i)
      if (month.days[i] != DayBytes{}) nonEmpty.push_back({i, month.days[i]});
    EXPECT_EQ(nonEmpty, c.nonEmpty);
  }
  EXPECT_EQ(MonthSum(MonthOfHistory(history, now, 15, 0, 0)), (DayBytes{20, 10}));
  // Paid and free count together: 9 + 10 on 15 March beats 11 on the 20th.
  EXPECT_EQ(LargestDay(MonthOfHistory(history, now, 15, 0, 0)), 19u);
  // Billing from the 1st: the calendar month, today its 20th day.
  const HistoryMonth march = MonthOfHistory(history, now, 1, 0, 0);
  EXPECT_EQ(march.first, (CivilDate{2026, 3, 1}));
  EXPECT_EQ(march.days.size(), 31u);
  EXPECT_EQ(march.today, 19);
  EXPECT_EQ(DayOfMonth(march, 30), (CivilDate{2026, 3, 31}));
}

TEST(HistoryMonth, SumsStopAtTheLargestCount) {
  HistoryMonth month;
  // Both sums would wrap around to a small number, and so would the first day's own total; each
  // stays at the largest count instead.
  month.days = {{UINT64_MAX - 1, 5}, {7, UINT64_MAX}};
  EXPECT_EQ(MonthSum(month), (DayBytes{UINT64_MAX, UINT64_MAX}));
  EXPECT_EQ(LargestDay(month), UINT64_MAX);
}

TEST(HistoryMonth, TheBudgetsShareAndWhatIsLeftPerRemainingDay) {
  struct Case {
    const char* what;
    std::uint64_t budget;
    int today;
    std::uint64_t paid;
    MonthBudget expected;
  };
  // 31 days; the paid bytes all fall on the first day.
  const Case cases[] = {
      {"no budget", 0, 10, 5 * kMB, {}},
      {"this month, day 11", 31 * kMB, 10, 12 * kMB, {true, 31 * kMB, 12 * kMB, 19 * kMB, kMB, 21, 19 * kMB / 21}},
      {"the last day", 31 * kMB, 30, 12 * kMB, {true, 31 * kMB, 12 * kMB, 19 * kMB, kMB, 1, 19 * kMB}},
      {"used up", 31 * kMB, 10, 40 * kMB, {true, 31 * kMB, 40 * kMB, 0, kMB, 21, 0}},
      {"an earlier month", 31 * kMB, -1, 12 * kMB, {true, 31 * kMB, 12 * kMB, 19 * kMB, kMB, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HistoryMonth month;
    month.first = {2026, 1, 1};
    month.days.assign(31, DayBytes{});
    // The 3 MB of free traffic appear in none of the expected amounts: only paid bytes use up the
    // budget.
    month.days[0] = {c.paid, 3 * kMB};
    // Today still counts as a day left: index 10 of 31 leaves 21, index 30 leaves 1, and what is
    // left of the budget is divided by that. An earlier month has 0 days left and a daily amount
    // of 0, with no division.
    month.today = c.today;
    month.budget = c.budget;
    EXPECT_EQ(BudgetOfMonth(month), c.expected);
  }
}

TEST(HistoryCsv, UnicodeHeaderThenOneLinePerDayThatHasCome) {
  EXPECT_EQ(CsvHeaderLine(), reinterpret_cast<const char*>(u8"Дата;Платный, байт;Бесплатный, байт\r\n"));
  EXPECT_EQ(CsvDayLine({2026, 1, 5}, {0, 0}), "2026-01-05;0;0\r\n");
  EXPECT_EQ(CsvDayLine({2026, 12, 31}, {UINT64_MAX, 1048576}), "2026-12-31;18446744073709551615;1048576\r\n");

  HistoryMonth month;
  month.first = {2026, 1, 28};  // to Feb 27
  month.days = std::vector<DayBytes>(31);
  month.days[0] = {100, 200};
  month.days[2] = {0, 5};
  month.today = 2;
  // The file starts with the UTF-8 byte order mark, by which a spreadsheet program can tell the
  // encoding of the Cyrillic header.
  const std::string head = "\xEF\xBB\xBF" + CsvHeaderLine();
  // The 29th had no traffic but has come, so it gets a line of zeros; the line for today closes
  // the file.
  EXPECT_EQ(MonthCsv(month), head + "2026-01-28;100;200\r\n2026-01-29;0;0\r\n2026-01-30;0;5\r\n")
      << "this month: up to today, none of the days to come";
  month.today = -1;
  const std::string all = MonthCsv(month);
  ASSERT_EQ(all.compare(0, head.size(), head), 0);
  std::vector<std::string> lines;
  for (std::size_t at = head.size(); at < all.size();) {
    const std::size_t end = all.find("\r\n", at);
    // The search must stop the test when it fails: npos + 2 wraps to 1, and the loop would start
    // over from the front without end.
    ASSERT_NE(end, std::string::npos);
    lines.push_back(all.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_EQ(lines.size(), 31u) << "an earlier month: every day";
  EXPECT_EQ(lines.front(), "2026-01-28;100;200");
  // 28 January plus 4 days: the dates run on into the next month.
  EXPECT_EQ(lines[4], "2026-02-01;0;0");
  EXPECT_EQ(lines.back(), "2026-02-27;0;0");
}

TEST(HistoryTexts, HeadingTotalsBudgetAndDay) {
  auto monthFrom = [](CivilDate first) {
    HistoryMonth m;
    m.first = first;
    // The length is the distance to the same day a month later: 1 February to 1 March 2024 is 29
    // days.
    m.days.resize(static_cast<std::size_t>(DayNumber(AddMonths(first, 1)) - DayNumber(first)));
    return m;
  };
  // What both ends share is written once: the month and year here, the year alone for 15 January
  // to 14 February, nothing when the period crosses the new year.
  EXPECT_EQ(MonthHeading(monthFrom({2026, 1, 1})), texts::kCp1251<u8"1 – 31 января 2026">);
  EXPECT_EQ(MonthHeading(monthFrom({2024, 2, 1})), texts::kCp1251<u8"1 – 29 февраля 2024">);
  EXPECT_EQ(MonthHeading(monthFrom({2026, 1, 15})), texts::kCp1251<u8"15 января – 14 февраля 2026">);
  EXPECT_EQ(MonthHeading(monthFrom({2025, 12, 15})), texts::kCp1251<u8"15 декабря 2025 – 14 января 2026">);

  EXPECT_EQ(TotalsLine({3 * kMB / 2, 50 * kMB}), texts::kCp1251<u8"За месяц: платный 1,500М, бесплатный 50,000М">);
  EXPECT_EQ(TotalsLine({}), texts::kCp1251<u8"За месяц: платный нет, бесплатный нет">);

  // 1024 MB less 600 MB leaves 424 MB, over 10 days 42.4 MB a day. The even share of 33 MB is not
  // part of the line.
  const MonthBudget thisMonth{true, 1024 * kMB, 600 * kMB, 424 * kMB, 33 * kMB, 10, 424 * kMB / 10};
  EXPECT_EQ(BudgetLine(thisMonth),
            texts::kCp1251<u8"Бюджет 1,000Г: израсходовано 600,00М, осталось 424,00М — по 42,400М в день на 10 дн.">);
  MonthBudget earlier = thisMonth;
  // With no days left the line ends after the remainder, without the daily amount.
  earlier.daysLeft = 0;
  earlier.leftPerDay = 0;
  EXPECT_EQ(BudgetLine(earlier), texts::kCp1251<u8"Бюджет 1,000Г: израсходовано 600,00М, осталось 424,00М">);
  // Zero amounts are written as a word, while the number of days stays a figure.
  EXPECT_EQ(BudgetLine({true, 10 * kMB, 12 * kMB, 0, kMB, 3, 0}),
            texts::kCp1251<u8"Бюджет 10,000М: израсходовано 12,000М, осталось нет — по нет в день на 3 дн.">);
  EXPECT_EQ(BudgetLine({}), texts::kCp1251<u8"Бюджет не задан (Прочее, «Бюджет трафика...»).">);

  // The exact count comes with the short form: 1234567 / 1048576 is 1.1774, written with three
  // decimals. The digit groups are held together by no-break spaces, so a number cannot be split
  // at a line end.
  EXPECT_EQ(DayLine({2026, 2, 5}, {1234567, 0}),
            texts::kCp1251<u8"05.02.2026: платный 1\u00A0234\u00A0567 байт (1,177М), бесплатный 0 байт (нет)">);
  // The strings are cut after each \xA0 because a hex escape takes in any hex digits that follow
  // it; joined, the next group would become part of the escape.
  const struct {
    std::uint64_t value;
    const char* text;
  } groups[] = {{0, "0"},
                {999, "999"},
                {1000,
                 "1\xA0"
                 "000"},
                {123456,
                 "123\xA0"
                 "456"},
                {UINT64_MAX,
                 "18\xA0"
                 "446\xA0"
                 "744\xA0"
                 "073\xA0"
                 "709\xA0"
                 "551\xA0"
                 "615"}};
  for (const auto& g : groups) EXPECT_EQ(GroupedDigits(g.value), g.text) << g.value;
}

}  // namespace
