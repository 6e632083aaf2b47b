// Draws the history window's chart: the amount scale at the side, the days'
// bars, paid under free, today's column, the hovered day, the budget's share
// of a day as a dashed line, the day numbers under the bars and the legend.
// Windows only; the numbers come from usage/historyChart.h.
#pragma once

#include "platform/win32.h"
#include "usage/historyChart.h"
#include "usage/historyMonth.h"

struct ChartInput {
  const HistoryMonth* month = nullptr;
  int hovered = -1;  // the day under the pointer, -1 for none
  unsigned dpi = 96;
  HFONT font = nullptr;
  HFONT bold = nullptr;  // today's day number
};

// Where the parts went, for the pointer's hit test.
struct ChartGeometry {
  RECT plot{};   // the bars stand on its bottom edge; the days' slots share its width
  RECT hover{};  // the plot with the day numbers under it: where a day is hovered
};

// Draws into `dc` within `area` (the chart and its legend); the background is
// already filled.
ChartGeometry PaintHistoryChart(HDC dc, const RECT& area, const ChartInput& input);
