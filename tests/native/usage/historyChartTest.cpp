/*
 * Checks the arithmetic behind a chart of paid and free bytes per day: its vertical scale, the
 * heights of its bars and the slots the days take across it. A scale is chosen from the largest
 * amount and then yields the labels and the top in bytes; bars are measured against such a top.
 * Across the plot, slots, bars and the lookup from a pixel to its day must agree on the same
 * edges. Tables fix single results, and loops over many amounts and widths check the rules between
 * the functions.
 */
#include "usage/historyChart.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "texts/cp1251.h"

namespace {

constexpr std::uint64_t kK = 1024, kM = kK * kK, kG = kM * kK;

TEST(ChartScale, RoundStepsInTheUnitThePopupWrites) {
  struct Case {
    const char* what;
    std::uint64_t largest;
    int maxSteps;
    // A step is mantissa * 10^exponent in the unit, with units counted from bytes as 0 up to T as
    // 4: {2, 5, -1, 2} is two steps of 0,5M.
    ChartScale scale;  // unit, mantissa, exponent, steps
    std::vector<std::string> labels;
  };
  // With four steps at most, 700 bytes cannot use steps of 100, which would take seven, so steps
  // of 200 are chosen and four of them reach 800.
  const Case cases[] = {
      {"empty: 0 to 1K", 0, 4, {1, 5, -1, 2}, {"0", texts::kCp1251<u8"0,5К">, texts::kCp1251<u8"1К">}},
      {"one byte", 1, 4, {0, 1, 0, 1}, {"0", texts::kCp1251<u8"1Б">}},
      {"bytes take no fraction", 5, 4, {0, 2, 0, 3}, {"0", "2\xC1", "4\xC1", "6\xC1"}},
      {"700 bytes", 700, 4, {0, 2, 2, 4}, {"0", "200\xC1", "400\xC1", "600\xC1", "800\xC1"}},
      {"1000K stays in K", 1000 * kK, 4, {1, 5, 2, 2}, {"0", "500\xCA", "1000\xCA"}},
      {"1010K would top at 1500K: in M", 1010 * kK, 4, {2, 5, -1, 2}, {"0", "0,5\xCC", "1\xCC"}},
      {"250M", 250 * kM, 4, {2, 1, 2, 3}, {"0", "100\xCC", "200\xCC", "300\xCC"}},
      {"1.5G reached exactly", 3 * kG / 2, 4, {3, 5, -1, 3}, {"0", "0,5\xC3", "1\xC3", "1,5\xC3"}},
      {"one step", 3 * kM, 1, {2, 5, 0, 1}, {"0", "5\xCC"}},
      {"no steps asked: one", 3 * kM, 0, {2, 5, 0, 1}, {"0", "5\xCC"}},
      {"many steps", 7 * kM, 8, {2, 1, 0, 7}, {"0", "1\xCC", "2\xCC", "3\xCC", "4\xCC", "5\xCC", "6\xCC", "7\xCC"}},
      {"hundredths", 3 * kG / 2, 100, {3, 2, -2, 75}, {"0", "0,02\xC3", "0,04\xC3", "0,06\xC3"}},
      // Past the last unit the steps grow in it.
      {"1024T stays in T", 1024 * kG * kK, 4, {4, 5, 2, 3}, {"0", "500\xD2", "1000\xD2", "1500\xD2"}},
      {"the largest count",
       UINT64_MAX,
       4,
       {4, 5, 6, 4},
       {"0", "5000000\xD2", "10000000\xD2", "15000000\xD2", "20000000\xD2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ChartScale scale = ChooseChartScale(c.largest, c.maxSteps);
    EXPECT_EQ(scale, c.scale) << scale.unit << ' ' << scale.mantissa << ' ' << scale.exponent << ' ' << scale.steps;
    // An empty chart is held to a top of 1K, so there is still a scale to draw.
    EXPECT_GE(scale.TopBytes(), static_cast<double>(c.largest == 0 ? kK : c.largest));
    std::vector<std::string> labels;
    // The first ones, where a case lists fewer than all.
    for (int i = 0; i <= scale.steps && i < static_cast<int>(c.labels.size()); ++i)
      labels.push_back(ScaleLabel(scale, i));
    EXPECT_EQ(labels, c.labels);
  }
}

// Whatever the amount, the top reaches it, with no more steps than asked, and
// one step less would not: the step is the smallest round one.
TEST(ChartScale, TopReachesTheLargestWithTheFewestRoundSteps) {
  // Stopping below a quarter of the range keeps largest * 3 + 7 within 64 bits; a wrapped value
  // could start the loop over from small amounts.
  for (std::uint64_t largest = 1; largest < UINT64_MAX / 4; largest = largest * 3 + 7) {
    for (int maxSteps : {1, 3, 4, 6}) {
      const ChartScale s = ChooseChartScale(largest, maxSteps);
      ASSERT_LE(s.steps, maxSteps) << largest;
      // Decimal steps such as 0.2 have no exact double, so the top may fall short of the amount by
      // a tiny fraction.
      ASSERT_GE(s.TopBytes() * (1 + 1e-6), static_cast<double>(largest)) << largest;
      ASSERT_LT(s.StepBytes() * (s.steps - 1), static_cast<double>(largest)) << largest << " needs no last step";
      ASSERT_TRUE(s.mantissa == 1 || s.mantissa == 2 || s.mantissa == 5);
      if (s.unit == 0) {
        ASSERT_GE(s.exponent, 0) << "a fraction of a byte";
      }
    }
  }
}

TEST(ChartBars, PixelsRoundAndAnyByteShows) {
  struct Case {
    double bytes, top;
    int height, pixels;
  };
  // 49.5 of 100 over 50 pixels is 24.75 and rounds to 25. One byte of 1e9 would round to 0 and is
  // raised to 1. Amounts over the top, or any bytes against a top of 0, fill the height.
  const Case cases[] = {
      {0, 100, 50, 0},    {1, 1e9, 50, 1},    {50, 100, 50, 25}, {49.5, 100, 50, 25},
      {100, 100, 50, 50}, {150, 100, 50, 50}, {10, 100, 0, 0},   {10, 0, 50, 50},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BarPixels(c.bytes, c.top, c.height), c.pixels) << c.bytes << '/' << c.top << " of " << c.height;

  struct Stack {
    const char* what;
    DayBytes day;
    double top;
    int height;
    StackedBar bar;
  };
  // The whole bar is rounded first and the free part takes what paid leaves: {34, 34} is 6.8, so 7
  // pixels, of which paid gets 3 and free 4. Rounding each part alone would lose one.
  const Stack stacks[] = {
      {"half and half", {50, 50}, 100, 100, {50, 50}},
      {"paid only", {100, 0}, 100, 100, {100, 0}},
      {"a byte of free traffic", {0, 1}, 1e6, 100, {0, 1}},
      {"a byte of free traffic over paid still shows", {1000000, 1}, 1e6, 100, {99, 1}},
      {"one pixel holds only one part", {1, 1}, 1e9, 100, {1, 0}},
      {"even", {30, 30}, 100, 10, {3, 3}},
      {"the parts add up to the whole's pixels", {34, 34}, 100, 10, {3, 4}},
  };
  for (const Stack& s : stacks) EXPECT_EQ(StackBar(s.day, s.top, s.height), s.bar) << s.what;
}

TEST(ChartSlots, FillThePlotAndHitTheirDay) {
  // Edges lie at day * width / count, rounded down: day 2 of 30 on 100 pixels runs from 6 to 10.
  // The last edge is the full width, so no strip stays empty on the right.
  EXPECT_EQ(DaySlot(0, 30, 100), (Span{0, 3}));
  EXPECT_EQ(DaySlot(2, 30, 100), (Span{6, 4}));
  EXPECT_EQ(DaySlot(29, 30, 100), (Span{96, 4}));
  EXPECT_EQ(DaySlot(30, 30, 100), Span{});
  // A slot of 10 pixels leaves one free on each side of the bar, one of 3 only on the left.
  EXPECT_EQ(DayBar(0, 31, 310), (Span{1, 8}));
  EXPECT_EQ(DayBar(1, 31, 93), (Span{4, 2}));
  EXPECT_EQ(DayBar(1, 31, 62), (Span{2, 2}));  // no room for a gap
  for (int count : {28, 29, 30, 31}) {
    for (int width : {31, 50, 97, 310, 613}) {
      // Each slot must begin where the one before ended, which rules out both gaps and overlaps.
      int edge = 0;
      for (int i = 0; i < count; ++i) {
        const Span slot = DaySlot(i, count, width);
        ASSERT_EQ(slot.left, edge) << count << ' ' << width << ' ' << i;
        ASSERT_GE(slot.width, width / count);
        ASSERT_LE(slot.width, width / count + 1);
        const Span bar = DayBar(i, count, width);
        ASSERT_GE(bar.left, slot.left);
        ASSERT_LE(bar.left + bar.width, slot.left + slot.width);
        ASSERT_GT(bar.width, 0);
        for (int x = slot.left; x < slot.left + slot.width; ++x) ASSERT_EQ(DayAt(x, count, width), i) << x;
        edge += slot.width;
      }
      ASSERT_EQ(edge, width);
      EXPECT_EQ(DayAt(-1, count, width), -1);
      EXPECT_EQ(DayAt(width, count, width), -1);
    }
  }
}

TEST(ChartSlots, LabelsSkipDaysWhereTheyWouldOverlap) {
  struct Case {
    int slot, label, every;
  };
  // The distance is raised to a round one, not just to the next whole number: 15 over 4 needs 3.75
  // days and gives 5, and 15 over 2 needs 7.5 and gives 10. Slots without width give 31, a single
  // label in the longest month.
  const Case cases[] = {{20, 15, 1}, {15, 15, 1}, {10, 15, 2}, {4, 15, 5}, {2, 15, 10}, {1, 15, 15}, {0, 15, 31}};
  for (const Case& c : cases) EXPECT_EQ(DayLabelEvery(c.slot, c.label), c.every) << c.slot;
}

}  // namespace
