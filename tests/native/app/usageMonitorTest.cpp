/*
 * Feeds a UsageMonitor cumulative traffic counters at a simulated clock and checks when it warns,
 * when it closes the internet and when it asks first. Each look passes through the fixture, which
 * moves the clock, hands over the shared application state and returns the actions. Tray commands
 * change that same state, so the order of commands and looks matters in every test.
 */
#include "app/usageMonitor.h"

#include <gtest/gtest.h>

namespace {

constexpr std::uint64_t kMB = kMegabyte;
const LocalSeconds kMorning = ToLocalSeconds({2026, 3, 10}, 9, 0, 0);

class UsageMonitorTest : public ::testing::Test {
 protected:
  // With 100 MB as the budget, megabytes read as percent: the warning is due at 90 and the closing
  // at 100.
  void SetUp() override { usage.budget.megabytes = 100; }
  // The session counters as the listener leaves them, one look a minute.
  UsageActions Look(std::uint64_t paid, std::uint64_t free = 0) {
    // The clock moves before the look, so the first look of a test happens at 9:01, one minute
    // after kMorning.
    now += 60;
    return usage.Look(state, now, paid, free);
  }
  UsageMonitor usage;
  AppState state;
  LocalSeconds now = kMorning;
};

TEST_F(UsageMonitorTest, PaidTrafficWarnsOnceThenClosesATimedOpening) {
  ApplyTrayCommand(state, kCmdOpen30);
  EXPECT_FALSE(Look(89 * kMB).warn);
  EXPECT_TRUE(Look(90 * kMB).warn);
  EXPECT_FALSE(Look(99 * kMB).warn);
  const UsageActions close = Look(100 * kMB);
  EXPECT_TRUE(close.closedByBudget);
  EXPECT_FALSE(close.warn);
  EXPECT_TRUE(close.tray.switchInternet);
  EXPECT_FALSE(state.internetEnabled);
  EXPECT_FALSE(state.timed);
  EXPECT_EQ(state.minutesLeft, 0u);
  // Traffic still grows after the closing, yet the budget must act only once: neither a second
  // warning nor a second switch.
  const UsageActions later = Look(120 * kMB);
  EXPECT_FALSE(later.closedByBudget || later.warn || later.tray.switchInternet);
  EXPECT_TRUE(usage.BudgetSpent(now));
  EXPECT_EQ(usage.Figures(now), (MonthFigures{120 * kMB, 0, true, 0}));
}

TEST_F(UsageMonitorTest, FreeTrafficNeverCounts) {
  ApplyTrayCommand(state, kCmdInternet);
  // Free traffic climbs to ten times the budget while the paid counter stays at 10 MB, so 90 MB
  // must remain.
  for (std::uint64_t free = 0; free <= 1000 * kMB; free += 250 * kMB) {
    const UsageActions a = Look(10 * kMB, free);
    EXPECT_FALSE(a.warn || a.closedByBudget) << free;
  }
  EXPECT_TRUE(state.internetEnabled);
  EXPECT_FALSE(usage.BudgetSpent(now));
  EXPECT_EQ(usage.Figures(now), (MonthFigures{10 * kMB, 1000 * kMB, true, 90 * kMB}));
}

TEST_F(UsageMonitorTest, OpeningOverBudgetNeedsAYesThenStaysOpen) {
  Look(150 * kMB);  // used up while closed (paid ranges pass even then)
  struct Case {
    const char* name;
    AppState from;
    unsigned command;
    bool asks;
  };
  AppState open;
  open.internetEnabled = true;
  const Case cases[] = {
      {"Интернет while closed", {}, kCmdInternet, true},
      {"5 мин while closed", {}, kCmdOpen5, true},
      {"Интернет while open closes: no question", open, kCmdInternet, false},
      {"minutes while open: already open", open, kCmdOpen1, false},
      {"Автозапуск", {}, kCmdAutoRun, false},
      {"Выход", {}, kCmdExit, false},
  };
  for (const Case& c : cases) EXPECT_EQ(usage.CommandNeedsConfirmation(c.from, c.command, now), c.asks) << c.name;

  usage.AcceptOverBudget(now);
  EXPECT_FALSE(usage.CommandNeedsConfirmation({}, kCmdInternet, now));
  ApplyTrayCommand(state, kCmdInternet);
  EXPECT_FALSE(Look(200 * kMB).closedByBudget) << "the user said to go on";
  EXPECT_TRUE(state.internetEnabled);
}

TEST_F(UsageMonitorTest, ANewBillingMonthStartsAfresh) {
  usage.budget.billingDay = 11;
  now = ToLocalSeconds({2026, 3, 10}, 23, 58, 30);
  ApplyTrayCommand(state, kCmdInternet);
  Look(95 * kMB);  // warned for the month begun 11 February
  EXPECT_EQ(usage.budget.warnedMonth, 20260211u);
  // The minute over midnight is shared out; the new month holds its half.
  const UsageActions a = Look(95 * kMB + 2 * kMB);
  EXPECT_FALSE(a.warn || a.closedByBudget);
  EXPECT_EQ(usage.Figures(now), (MonthFigures{kMB, 0, true, 99 * kMB}));
  // The counter goes from 97 to 186 MB, and these 89 MB on top of 1 make 90: the new month warns
  // anew.
  EXPECT_TRUE(Look(96 * kMB + 90 * kMB).warn);
  EXPECT_EQ(usage.budget.warnedMonth, 20260311u);

  usage.budget.megabytes = 0;
  EXPECT_EQ(usage.Figures(now), (MonthFigures{90 * kMB, 0, false, 0}));
}

}  // namespace
