/*
 * Checks the monthly budget for paid traffic: when a look at the counters warns or closes, when
 * opening needs a yes, what the dialog reads, stores and shows, and how the balloon texts come
 * out. Two pieces of state pass from call to call: the settings, where a warning or a close leaves
 * its month in warnedMonth, and the marks, which hold the month the user accepted. The order of
 * calls within such a test therefore matters, since a result depends on what earlier looks left
 * behind. The arithmetic, the parsing and the stored form are checked as tables of independent
 * cases.
 */
#include "usage/budget.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "texts/texts.h"

namespace {

constexpr std::uint64_t kMB = kMegabyte;
// A month is named by the key of its first day, its digits read as year, month and day, so
// 20260301 is 1 March 2026. No real day has the key 0, which leaves 0 free to mean "not warned
// yet".
constexpr DayKey kMarch = 20260301, kApril = 20260401;

// Sets the amount alone; warnedMonth keeps its default of 0, so the first look past 90 % is free
// to warn.
BudgetSettings WithBudget(std::uint32_t megabytes) {
  BudgetSettings s;
  s.megabytes = megabytes;
  return s;
}

// One billing month after another, as the checks see it.
TEST(Budget, WarnsOnceAMonthAndClosesWhileOpen) {
  // paid is the month's total in bytes up to that look, not what was added since the step before.
  struct Step {
    const char* name;
    DayKey month;
    std::uint64_t paid;
    bool open;
    BudgetCheck expected;
  };
  const BudgetCheck kNone{}, kWarn{true, false}, kClose{false, true};
  // The steps share one settings object and one set of marks, so moving a step can change what the
  // later ones must return. The limit is met at equality: 90 % of 1000 megabytes is 900 * kMB, and
  // one byte less gives nothing.
  const std::vector<Step> steps = {
      {"nothing used", kMarch, 0, true, kNone},
      {"just below 90 %", kMarch, 900 * kMB - 1, true, kNone},
      {"90 %", kMarch, 900 * kMB, true, kWarn},
      {"95 %: warned already", kMarch, 950 * kMB, true, kNone},
      {"used up while closed: nothing to close", kMarch, 1000 * kMB, false, kNone},
      {"used up while open", kMarch, 1000 * kMB, true, kClose},
      {"a new month starts from nothing", kApril, 10 * kMB, true, kNone},
      {"and warns again", kApril, 901 * kMB, false, kWarn},
      {"clock set back to March: March is used up and open", kMarch, 1200 * kMB, true, kClose},
  };
  BudgetSettings s = WithBudget(1000);
  BudgetMarks marks;
  for (const Step& step : steps) {
    EXPECT_EQ(CheckBudget(s, marks, step.month, step.paid, step.open), step.expected) << step.name;
    // A close has to mark the month just as a warning does; otherwise the next look, with the
    // connection now closed, would warn about a budget already reported as used up.
    if (step.expected.warn || step.expected.close) {
      EXPECT_EQ(s.warnedMonth, step.month) << step.name;
    }
  }
}

TEST(Budget, ReachingTheBudgetAtOnceClosesWithoutASecondWarning) {
  BudgetSettings s = WithBudget(100);
  BudgetMarks marks;
  // The total jumps from nothing to 100 %, so the limits for warning and closing are met in the
  // same look. The close wins and no warning goes with it.
  EXPECT_EQ(CheckBudget(s, marks, kMarch, 100 * kMB, true), (BudgetCheck{false, true}));
  EXPECT_EQ(CheckBudget(s, marks, kMarch, 100 * kMB, false), BudgetCheck{}) << "the close said it all";
  // Used up while closed and never warned (the budget was lowered): a warning.
  BudgetSettings lowered = WithBudget(50);
  // The marks are the ones used above, but the settings are new and their warnedMonth is 0, so
  // this look still warns.
  EXPECT_EQ(CheckBudget(lowered, marks, kMarch, 60 * kMB, false), (BudgetCheck{true, false}));
  // 60 of 50 megabytes would be 120 %; the figure stops at 100.
  EXPECT_EQ(BudgetPercentUsed(lowered, 60 * kMB), 100u);
}

TEST(Budget, OpeningOverBudgetAsksUntilTheUserSaysYesForThatMonth) {
  BudgetSettings s = WithBudget(100);
  BudgetMarks marks;
  EXPECT_FALSE(OpeningNeedsConfirmation(s, marks, kMarch, 100 * kMB - 1));
  EXPECT_TRUE(OpeningNeedsConfirmation(s, marks, kMarch, 100 * kMB));
  // The yes is kept as a month rather than as a flag, so it lapses by itself once another month is
  // asked about.
  marks.acceptedMonth = kMarch;  // the user said yes
  EXPECT_FALSE(OpeningNeedsConfirmation(s, marks, kMarch, 500 * kMB));
  // 500 * kMB is five times the budget and would close without the yes. The warning given instead
  // marks March, which is why 600 * kMB on the next line returns nothing.
  EXPECT_EQ(CheckBudget(s, marks, kMarch, 500 * kMB, true), (BudgetCheck{true, false}))
      << "open over budget as the user asked: not closed again, but told once";
  EXPECT_EQ(CheckBudget(s, marks, kMarch, 600 * kMB, true), BudgetCheck{});
  EXPECT_TRUE(OpeningNeedsConfirmation(s, marks, kApril, 100 * kMB)) << "the yes was for March only";
  EXPECT_EQ(CheckBudget(s, marks, kApril, 100 * kMB, true), (BudgetCheck{false, true}));
}

// A close the filter refused is said once; the looks try again, and the
// closing balloon comes only with a close that works.
TEST(Budget, ARefusedCloseIsToldOnceAMonthAndAWorkingOneAsUsual) {
  struct Step {
    const char* name;
    DayKey month;
    bool closed;
    CloseReport report;
  };
  // A refusal is told once for its month, and a close that works forgets it: April's first refusal
  // is told, then the close succeeds, and the next refusal is told again though the month is still
  // April.
  const std::vector<Step> steps = {
      {"refused", kMarch, false, CloseReport::kNotClosed},
      {"refused again: quiet", kMarch, false, CloseReport::kNone},
      {"and again", kMarch, false, CloseReport::kNone},
      {"refused in a new month: told", kApril, false, CloseReport::kNotClosed},
      {"closed at last", kApril, true, CloseReport::kClosed},
      {"refused after a close that worked: told", kApril, false, CloseReport::kNotClosed},
      {"closed", kApril, true, CloseReport::kClosed},
  };
  BudgetMarks marks;
  for (const Step& step : steps) EXPECT_EQ(ReportBudgetClose(marks, step.month, step.closed), step.report) << step.name;
}

// What the dialog's OK stores: its two fields; the month a look warned in
// while the dialog was open stays, unless the budget went up.
TEST(BudgetDialog, OkKeepsTheWarningUnlessTheBudgetWasRaised) {
  struct Case {
    const char* name;
    std::uint32_t before, chosen;
    DayKey warnedAfter;
  };
  // Only an amount above the old one clears the mark: 1001 after 1000 gives 0, while 500 and "no
  // budget" keep March. Going from 0 to 1000 counts as a raise too.
  const std::vector<Case> cases = {
      {"same budget", 1000, 1000, kMarch},
      {"lowered", 1000, 500, kMarch},
      {"removed", 1000, 0, kMarch},
      {"raised: warns again at its own 90 %", 1000, 1001, 0},
      {"set where there was none", 0, 1000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BudgetSettings s = WithBudget(c.before);
    s.warnedMonth = kMarch;  // warned while the dialog was open
    ApplyBudgetChoice(s, c.chosen, 15);
    EXPECT_EQ(s, (BudgetSettings{c.chosen, 15, c.warnedAfter}));
  }
  // The raised budget then warns at 90 % of itself, once.
  BudgetSettings s = WithBudget(1000);
  BudgetMarks marks;
  EXPECT_TRUE(CheckBudget(s, marks, kMarch, 950 * kMB, true).warn);
  // 950 of 1000 megabytes has just marked March. The raise must clear that mark, or the look at
  // 1800 * kMB, exactly 90 % of 2000, would stay quiet.
  ApplyBudgetChoice(s, 2000, 1);
  EXPECT_EQ(CheckBudget(s, marks, kMarch, 1700 * kMB, true), BudgetCheck{}) << "85 % of the new budget";
  EXPECT_TRUE(CheckBudget(s, marks, kMarch, 1800 * kMB, true).warn);
  EXPECT_EQ(CheckBudget(s, marks, kMarch, 1900 * kMB, true), BudgetCheck{});
}

TEST(Budget, NoBudgetNeverWarnsClosesOrAsks) {
  BudgetSettings s;
  BudgetMarks marks;
  // The largest possible count shows that an amount of 0 means no limit, not a limit reached at
  // once.
  EXPECT_EQ(CheckBudget(s, marks, kMarch, ~0ull, true), BudgetCheck{});
  EXPECT_FALSE(OpeningNeedsConfirmation(s, marks, kMarch, ~0ull));
  // With no month marked, a budget set later in the same month can still give its warning.
  EXPECT_EQ(s.warnedMonth, 0u);
  EXPECT_EQ(BudgetPercentUsed(s, 5), 0u);
}

TEST(Budget, ThresholdsAreExactAtTheByte) {
  struct Case {
    std::uint32_t megabytes;
    std::uint64_t paid;
    bool warn;
    unsigned percent;
    std::uint64_t left;
  };
  // The percentage is rounded down, so one byte short of the budget shows 99, not 100. The two
  // huge cases guard the arithmetic: 0xFFFFFFFF megabytes are nearly 2^52 bytes and can be
  // multiplied by 100 in 64 bits, but ~0ull cannot.
  const std::vector<Case> cases = {
      // 90 % of 1 kMb is 943718.4 bytes: the warning comes at the next whole byte.
      {1, 943718, false, 89, kMB - 943718},
      {1, 943719, true, 90, kMB - 943719},
      {1, kMB - 1, true, 99, 1},
      {1, kMB, false, 100, 0},  // used up: closes instead (open)
      {0xFFFFFFFFu, 0xFFFFFFFFull * kMB - 1, true, 99, 1},
      {10, ~0ull, false, 100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paid);
    BudgetSettings s = WithBudget(c.megabytes);
    BudgetMarks marks;
    EXPECT_EQ(CheckBudget(s, marks, kMarch, c.paid, true).warn, c.warn);
    EXPECT_EQ(BudgetPercentUsed(s, c.paid), c.percent);
    // What is left stops at 0; subtracting ~0ull from 10 megabytes in unsigned arithmetic would
    // wrap to a wrong amount.
    EXPECT_EQ(BudgetLeft(s, c.paid), c.left);
  }
}

TEST(Budget, StoredValuesDecodeWithABillingDayFrom1To28) {
  struct Case {
    StoredBudget stored;
    BudgetSettings settings;
  };
  // A stored day outside 1 to 28 is read as 1, not moved to the nearest valid day: 29 becomes 1,
  // not 28. Every month has a 28th, so a valid day exists in each of them.
  const std::vector<Case> cases = {
      {{0, 1, 0}, {0, 1, 0}},  {{2048, 28, kMarch}, {2048, 28, kMarch}}, {{5, 0, 0}, {5, 1, 0}},
      {{5, 29, 0}, {5, 1, 0}}, {{5, 0xFFFFFFFFu, 0}, {5, 1, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeBudget(c.stored), c.settings) << c.stored.billingDay;
    const StoredBudget back = EncodeBudget(c.settings);
    EXPECT_EQ(DecodeBudget(back), c.settings);
  }
}

TEST(BudgetDialog, BudgetFieldInMegabytesOrGigabytes) {
  struct Case {
    const char* text;
    BudgetUnit unit;
    BudgetInput result;
    std::uint32_t megabytes;
  };
  const auto kMb = BudgetUnit::kMegabytes, kGb = BudgetUnit::kGigabytes;
  const auto kNone = BudgetInput::kNone, kValue = BudgetInput::kValue, kBad = BudgetInput::kInvalid;
  // Gigabytes are multiplied by 1024 before rounding: "1,5" gives 1536. Up to three decimals are
  // taken, so "0,001" passes and "1,2345" does not. A text that rounds to 0, such as "0,4"
  // megabytes, is refused like a plain zero. The upper limit applies after the conversion: 4194304
  // gigabytes are 2^32 megabytes, one more than fits.
  const std::vector<Case> cases = {
      {"", kGb, kNone, 0},
      {"   ", kMb, kNone, 0},
      {"500", kMb, kValue, 500},
      {" 500 ", kMb, kValue, 500},
      {"10", kGb, kValue, 10240},
      {"1,5", kGb, kValue, 1536},
      {"1.5", kGb, kValue, 1536},
      {"0,001", kGb, kValue, 1},  // 1.024 kMb
      {"2,5", kMb, kValue, 3},    // to the nearest megabyte
      {"2,499", kMb, kValue, 2},
      {"4194303", kGb, kValue, 4194303u * 1024},
      {"4294967295", kMb, kValue, 4294967295u},
      {"4294967296", kMb, kBad, 0},  // more than 32 bits of megabytes
      {"4194304", kGb, kBad, 0},
      {"99999999999", kMb, kBad, 0},
      {"0", kGb, kBad, 0},  // empty is "no budget"; zero is a mistake
      {"0,4", kMb, kBad, 0},
      {"1,2345", kGb, kBad, 0},
      {"1,", kGb, kBad, 0},
      {",5", kGb, kBad, 0},
      {"1,5,0", kGb, kBad, 0},
      {"-5", kMb, kBad, 0},
      {"5 ГБ", kGb, kBad, 0},
      {"1e3", kMb, kBad, 0},
  };
  for (const Case& c : cases) {
    // No case yields 77, so a parser that writes its result before the whole text has passed is
    // caught.
    std::uint32_t megabytes = 77;
    EXPECT_EQ(ParseBudgetInput(c.text, c.unit, megabytes), c.result) << c.text;
    const std::uint32_t expected = c.result == kValue ? c.megabytes : 77u;  // untouched unless valid
    EXPECT_EQ(megabytes, expected) << c.text;
  }
}

TEST(BudgetDialog, BillingDayAndTheFieldsShown) {
  struct DayCase {
    const char* text;
    bool valid;
    unsigned day;
  };
  // Spaces around the number and one leading zero are accepted, but "015" is refused although its
  // value would be valid.
  const std::vector<DayCase> days = {
      {"1", true, 1},   {"28", true, 28}, {" 15 ", true, 15}, {"01", true, 1},   {"0", false, 0},
      {"29", false, 0}, {"31", false, 0}, {"", false, 0},     {"1,5", false, 0}, {"015", false, 0},
  };
  for (const DayCase& c : days) {
    unsigned day = 0;
    EXPECT_EQ(ParseBillingDayInput(c.text, day), c.valid) << c.text;
    // The day is compared only for accepted texts; what a refused one leaves in it is not fixed
    // here.
    if (c.valid) {
      EXPECT_EQ(day, c.day) << c.text;
    }
  }

  // The empty field reads back as kNone, not as a value, so 0 has no place in the round trip
  // below.
  EXPECT_EQ(ShowBudget(0), (BudgetField{"", BudgetUnit::kGigabytes}));
  EXPECT_EQ(ShowBudget(10240), (BudgetField{"10", BudgetUnit::kGigabytes}));
  // 1536 is one and a half gigabytes, but only whole gigabytes are shown as such; everything else
  // stays in megabytes.
  EXPECT_EQ(ShowBudget(1536), (BudgetField{"1536", BudgetUnit::kMegabytes}));
  // What the dialog shows reads back as the same budget.
  for (std::uint32_t mb : {1u, 1023u, 1024u, 1536u, 4294966272u, 4294967295u}) {
    // 4294966272 is 4194303 * 1024, the largest budget shown in gigabytes, and 4294967295 the
    // largest in megabytes. A loss here would change the budget when the user presses OK without
    // editing.
    const BudgetField field = ShowBudget(mb);
    std::uint32_t back = 0;
    ASSERT_EQ(ParseBudgetInput(field.text, field.unit, back), BudgetInput::kValue) << mb;
    EXPECT_EQ(back, mb);
  }
}

}  // namespace

namespace {

TEST(BudgetTexts, BalloonsSayHowMuchIsUsedAndLeft) {
  BudgetSettings s;
  s.megabytes = 10 * 1024;  // 10 kGb
  // "Израсходовано 90% месячного бюджета платного трафика. Осталось: 1,000Г."
  EXPECT_EQ(BudgetWarningText(s, 9ull * 1024 * kMegabyte),
            "\xC8\xE7\xF0\xE0\xF1\xF5\xEE\xE4\xEE\xE2\xE0\xED\xEE 90% \xEC\xE5\xF1\xFF\xF7\xED\xEE\xE3\xEE "
            "\xE1\xFE\xE4\xE6\xE5\xF2\xE0 \xEF\xEB\xE0\xF2\xED\xEE\xE3\xEE \xF2\xF0\xE0\xF4\xE8\xEA\xE0. "
            "\xCE\xF1\xF2\xE0\xEB\xEE\xF1\xFC: 1,000\xC3.");
  // Over the budget while closed: 100 %, and "нет" left, as the popup writes nothing.
  const std::string over = BudgetWarningText(s, 11ull * 1024 * kMegabyte);
  // The space before the number matters: 11 of 10 gigabytes must read as 100 %, not as 110 %.
  EXPECT_NE(over.find(" 100% "), std::string::npos) << over;
  // Six bytes are the colon, the space, three letters and the full stop.
  EXPECT_EQ(over.substr(over.size() - 6), ": \xED\xE5\xF2.");
  // "Месячный бюджет платного трафика (10,000Г) израсходован. ..."
  const std::string closed = BudgetClosedText(s);
  EXPECT_NE(closed.find("(10,000\xC3) "), std::string::npos) << closed;
  // The budget's text with the refused close's end: "... (10,000Г) израсходован, но отключить Интернет не удалось: ..."
  EXPECT_EQ(BudgetNotClosedText(s), std::string(texts::kClosedBefore) + "10,000\xC3" + texts::kNotClosedAfter);
}

}  // namespace
