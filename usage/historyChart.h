// The history chart's amount scale, in the popup's units, and its geometry in
// pixels: the bars' heights, the days' slots and which day a point is over.
// Portable.
#pragma once

#include <cstdint>
#include <string>

#include "traffic/dayBytes.h"

// Gridlines every `step`, a round number of one unit: mantissa times a power
// of ten, in bytes times 1024^unit (0 bytes, 1 К, 2 М, 3 Г, 4 Т, ...).
struct ChartScale {
  int unit = 1;
  std::uint32_t mantissa = 1;  // 1, 2 or 5
  int exponent = 0;            // the step is mantissa * 10^exponent units
  int steps = 1;               // gridlines above 0; the top one is the scale's top
  double StepBytes() const;
  double TopBytes() const { return StepBytes() * steps; }
  bool operator==(const ChartScale&) const = default;
};

// The smallest round step whose `maxSteps` (at least 1) or fewer steps reach
// `largest`, in the unit the popup would write it in; a top that would reach
// 1024 of that unit goes on in the next one, so labels never read "1500К".
// An empty chart (largest 0) reads 0 to 1К. Whole bytes only: the byte unit
// takes no fractional step.
ChartScale ChooseChartScale(std::uint64_t largest, int maxSteps);

// The label of gridline `index` (0 .. steps), code page 1251: "0", "0,5М", "1М", "250К".
std::string ScaleLabel(const ChartScale& scale, int index);

// How many of `height` pixels `bytes` take on a scale topping at `top`:
// rounded, at least 1 for any byte, at most `height`.
int BarPixels(double bytes, double top, int height);

// A day's bar, paid at the bottom and free above it; the two add up to the
// pixels of the day's whole amount, so stacking never rounds a pixel away.
struct StackedBar {
  int paid = 0;
  int free = 0;
  bool operator==(const StackedBar&) const = default;
};
StackedBar StackBar(DayBytes day, double top, int height);

// A run of pixels from `left`, `width` wide.
struct Span {
  int left = 0;
  int width = 0;
  bool operator==(const Span&) const = default;
};
// Day `index` of `count` in a plot `width` pixels wide: the slots fill the
// plot edge to edge, the wider ones being whole pixels apart at most by one.
Span DaySlot(int index, int count, int width);
// The bar inside its slot: a gap of about a quarter of the slot, at least
// one pixel where the slot has three or more, centred.
Span DayBar(int index, int count, int width);
// The day whose slot holds `x` (0 the plot's left edge); -1 outside.
int DayAt(int x, int count, int width);
// Every how many days a label of `labelWidth` pixels fits in slots of
// `slotWidth` (1, 2, 5, 10 or 15; 31 when not even that).
int DayLabelEvery(int slotWidth, int labelWidth);
