#include "usage/usageMonitor.h"

#include <gtest/gtest.h>

namespace {

constexpr std::uint64_t kMB = kMegabyte;
const LocalSeconds kMorning = ToLocalSeconds({2026, 3, 10}, 9, 0, 0);

class UsageMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override { usage.budget.megabytes = 100; }
  // The session counters as the listener leaves them, one look a minute; a
  // close is carried out as the shell does.
  BudgetCheck Look(std::uint64_t paid, std::uint64_t free = 0) {
    now += 60;
    const BudgetCheck check = usage.Look(internetOpen, now, paid, free);
    if (check.close) internetOpen = false;
    return check;
  }
  UsageMonitor usage;
  bool internetOpen = true;
  LocalSeconds now = kMorning;
};

TEST_F(UsageMonitorTest, PaidTrafficWarnsOnceThenClosesTheInternet) {
  EXPECT_FALSE(Look(89 * kMB).warn);
  EXPECT_TRUE(Look(90 * kMB).warn);
  EXPECT_FALSE(Look(99 * kMB).warn);
  const BudgetCheck close = Look(100 * kMB);
  EXPECT_TRUE(close.close);
  EXPECT_FALSE(close.warn);
  EXPECT_FALSE(internetOpen);
  const BudgetCheck later = Look(120 * kMB);
  EXPECT_FALSE(later.close || later.warn) << "closed already";
  EXPECT_TRUE(usage.BudgetSpent(now));
  EXPECT_EQ(usage.Figures(now), (MonthFigures{120 * kMB, 0, true, 0}));
}

TEST_F(UsageMonitorTest, FreeTrafficNeverCounts) {
  for (std::uint64_t free = 0; free <= 1000 * kMB; free += 250 * kMB) {
    const BudgetCheck a = Look(10 * kMB, free);
    EXPECT_FALSE(a.warn || a.close) << free;
  }
  EXPECT_TRUE(internetOpen);
  EXPECT_FALSE(usage.BudgetSpent(now));
  EXPECT_EQ(usage.Figures(now), (MonthFigures{10 * kMB, 1000 * kMB, true, 90 * kMB}));
}

TEST_F(UsageMonitorTest, OpeningOverBudgetNeedsAYesThenStaysOpen) {
  internetOpen = false;
  Look(150 * kMB);  // used up while closed (paid ranges pass even then)
  EXPECT_TRUE(usage.BudgetSpent(now)) << "opening needs a yes";
  usage.AcceptOverBudget(now);
  EXPECT_FALSE(usage.BudgetSpent(now));
  internetOpen = true;
  EXPECT_FALSE(Look(200 * kMB).close) << "the user said to go on";
  EXPECT_TRUE(internetOpen);
  // The yes holds for its billing month only.
  now = ToLocalSeconds({2026, 4, 1}, 0, 0, 30);
  usage.Take(now, 200 * kMB, 0);
  EXPECT_FALSE(usage.BudgetSpent(now)) << "a new month, nothing used";
  EXPECT_TRUE(Look(200 * kMB + 100 * kMB).close);
}

TEST_F(UsageMonitorTest, ANewBillingMonthStartsAfresh) {
  usage.budget.billingDay = 11;
  now = ToLocalSeconds({2026, 3, 10}, 23, 58, 30);
  Look(95 * kMB);  // warned for the month begun 11 February
  EXPECT_EQ(usage.budget.warnedMonth, 20260211u);
  // The minute over the month's start: all of it may have come in the new
  // month, which the month never shows less than.
  const BudgetCheck a = Look(95 * kMB + 2 * kMB);
  EXPECT_FALSE(a.warn || a.close);
  EXPECT_EQ(usage.Figures(now), (MonthFigures{2 * kMB, 0, true, 98 * kMB}));
  EXPECT_TRUE(Look(95 * kMB + 90 * kMB).warn);
  EXPECT_EQ(usage.budget.warnedMonth, 20260311u);

  usage.budget.megabytes = 0;
  EXPECT_EQ(usage.Figures(now), (MonthFigures{90 * kMB, 0, false, 0}));
}

}  // namespace
