/*
 * Turns one month of daily traffic into a picture and reports where it put the days.
 * PaintHistoryChart hands the month to a Painter, whose Paint measures the font, cuts `area` into
 * plot, day numbers and legend, picks the scale and then draws from back to front. The helpers
 * share the scale and line height that Paint stores first, so they work only after it has set
 * them. The returned rectangles let the caller turn a pointer position back into a day.
 */
#include "historyPaint.h"

#include <algorithm>
#include <string>

#include "platform/wideText.h"
#include "platform/winHandles.h"
#include "texts/texts.h"
#include "windowDpi.h"

namespace {

constexpr COLORREF kPaidColour = RGB(222, 94, 42);   // orange-red
constexpr COLORREF kFreeColour = RGB(58, 134, 206);  // blue
constexpr COLORREF kShareColour = RGB(48, 48, 48);
constexpr COLORREF kGridColour = RGB(226, 226, 226);
constexpr COLORREF kZeroColour = RGB(150, 150, 150);
constexpr COLORREF kTodayColour = RGB(255, 240, 186);
constexpr COLORREF kHoverColour = RGB(228, 228, 228);
constexpr COLORREF kHoveredTodayColour = RGB(248, 222, 140);

// Lengths at 96 DPI.
constexpr int kLabelGap = 6;    // between the scale's labels and the plot
constexpr int kLineWidth = 1;   // gridlines and the zero line
constexpr int kShareWidth = 2;  // the budget's dashed line
constexpr int kDash = 6, kDashGap = 4;
constexpr int kSwatch = 10;     // the legend's colour squares
constexpr int kLegendGap = 16;  // between the legend's entries

// Solid fills through the DC's own brush: nothing to create or free.
void Fill(HDC dc, int left, int top, int right, int bottom, COLORREF colour) {
  // A day without bytes gives a bar of height 0 and an inset can turn a tiny swatch inside out;
  // both end here, so callers need no checks of their own.
  if (right <= left || bottom <= top) return;
  SetDCBrushColor(dc, colour);
  const RECT r{left, top, right, bottom};
  FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

// Measures in whatever font is selected into `dc` at the time, so the right font has to be
// selected before the call.
SIZE TextSize(HDC dc, const std::wstring& text) {
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  return size;
}

// `box` is a copy, and the text is centred vertically in it. DT_NOPREFIX keeps an ampersand as a
// character instead of an underline.
void Text(HDC dc, const std::wstring& text, RECT box, UINT align) {
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box, align | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
}

// Where day `index` of the month stands in the plot.
Span Slot(const RECT& plot, const HistoryMonth& month, int index) {
  // DaySlot counts from the plot's left edge at 0; the shift makes it a client position.
  Span slot = DaySlot(index, static_cast<int>(month.days.size()), plot.right - plot.left);
  slot.left += plot.left;
  return slot;
}

// Lives for one paint: it keeps references to the input and its month, so both must outlast it,
// and `input.month` must not be null.
class Painter {
 public:
  Painter(HDC dc, const ChartInput& input) : dc(dc), in(input), month(*input.month) {}

  ChartGeometry Paint(const RECT& area) {
    SelectedObject font(dc, in.font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    lineHeight = metrics.tmHeight;

    // Space is taken from the bottom up: first the legend, then the day numbers. With a line
    // height of 16 at 96 DPI the legend takes 22 pixels and the day numbers 20.
    const int legendHeight = lineHeight + Px(6);
    RECT chart = area;
    chart.bottom -= legendHeight;
    ChartGeometry geometry;
    RECT& plot = geometry.plot;
    plot = chart;
    plot.top += lineHeight / 2 + Px(2);  // room for the top label's upper half
    plot.bottom -= lineHeight + Px(4);   // the day numbers
    plot.right -= Px(4);
    // Too small to draw: `hover` is still empty here, so the pointer finds no day in a chart that
    // was not painted.
    if (plot.bottom - plot.top < Px(20) || plot.right - plot.left < Px(40)) return geometry;

    const MonthBudget budget = BudgetOfMonth(month);
    std::uint64_t largest = LargestDay(month);
    // The share counts towards the largest value, so the dashed line has a place on the scale even
    // in a month whose days all stay below it.
    if (budget.set) largest = std::max(largest, budget.dailyShare);
    const int plotHeight = plot.bottom - plot.top;
    // About two text lines and a gap for each step, between 1 and 8 steps. A plot 240 pixels high
    // with a line height of 16 at 96 DPI gives 240 / 40 = 6.
    scale = ChooseChartScale(largest, std::clamp(plotHeight / (lineHeight * 2 + Px(8)), 1, 8));

    // The labels are known only once the scale is chosen, and the widest one decides where the
    // plot begins. The height is already final, so moving the left edge does not upset the scale.
    int labelWidth = 0;
    for (int i = 0; i <= scale.steps; ++i)
      labelWidth = std::max<int>(labelWidth, TextSize(dc, WideFromCp1251(ScaleLabel(scale, i))).cx);
    plot.left += labelWidth + Px(kLabelGap);
    geometry.hover = plot;
    geometry.hover.bottom = chart.bottom;

    // Drawing order is layering: the column tints lie under the gridlines, the bars cover both,
    // and the dashed line crosses the bars.
    Columns(plot);
    Grid(plot, labelWidth);
    Bars(plot);
    if (budget.set) Share(plot, budget.dailyShare);
    DayNumbers(plot, chart.bottom);
    RECT legend = area;
    legend.top = chart.bottom;
    legend.left = plot.left;
    Legend(legend, budget.set);
    return geometry;
  }

 private:
  int Px(int at96) const { return ScaleForDpi(at96, in.dpi); }
  int Thin() const { return std::max(1, Px(kLineWidth)); }
  // Screen coordinates grow downwards, so the height in pixels is taken off the bottom edge.
  int Y(const RECT& plot, double bytes) const {
    return plot.bottom - BarPixels(bytes, scale.TopBytes(), plot.bottom - plot.top);
  }

  // Today's column and the hovered one, behind everything else.
  void Columns(const RECT& plot) {
    // An index of -1 means no such day and is skipped. When both name the same day it is filled
    // twice with the same mixed colour.
    for (int index : {month.today, in.hovered}) {
      if (index < 0 || index >= static_cast<int>(month.days.size())) continue;
      const Span slot = Slot(plot, month, index);
      const bool today = index == month.today, hovered = index == in.hovered;
      const COLORREF colour = today && hovered ? kHoveredTodayColour : today ? kTodayColour : kHoverColour;
      Fill(dc, slot.left, plot.top, slot.left + slot.width, plot.bottom, colour);
    }
  }

  void Grid(const RECT& plot, int labelWidth) {
    const int height = plot.bottom - plot.top;
    for (int i = 0; i <= scale.steps; ++i) {
      // Each line is computed from the full height rather than by adding a rounded step, so the
      // last one meets the top exactly: 100 pixels in 3 steps give 33, 66 and 100.
      const int y = plot.bottom - static_cast<int>(static_cast<long long>(height) * i / scale.steps);
      // The bottom line is left to Bars, which draws it after the bars so that they cannot cover
      // it.
      if (i > 0) Fill(dc, plot.left, y, plot.right, y + Thin(), kGridColour);
      RECT box{plot.left - Px(kLabelGap) - labelWidth, y - lineHeight, plot.left - Px(kLabelGap), y + lineHeight};
      Text(dc, WideFromCp1251(ScaleLabel(scale, i)), box, DT_RIGHT);
    }
  }

  void Bars(const RECT& plot) {
    const int count = static_cast<int>(month.days.size());
    const int height = plot.bottom - plot.top;
    for (int i = 0; i < count; ++i) {
      Span bar = DayBar(i, count, plot.right - plot.left);
      bar.left += plot.left;
      const StackedBar stack = StackBar(month.days[static_cast<std::size_t>(i)], scale.TopBytes(), height);
      const int paidTop = plot.bottom - stack.paid;
      // Paid bytes stand on the zero line and free bytes start where they end: with 30 and 50
      // pixels, paid fills the lowest 30 and free the 50 above.
      Fill(dc, bar.left, paidTop, bar.left + bar.width, plot.bottom, kPaidColour);
      Fill(dc, bar.left, paidTop - stack.free, bar.left + bar.width, paidTop, kFreeColour);
    }
    Fill(dc, plot.left, plot.bottom, plot.right, plot.bottom + Thin(), kZeroColour);
  }

  void Dashes(int left, int right, int y) {
    const int width = std::max(1, Px(kShareWidth));
    // At 96 DPI a dash of 6 and a gap of 4 repeat every 10 pixels, and the last dash is cut at
    // `right`: a width of 25 gives 0-6, 10-16 and 20-25.
    for (int x = left; x < right; x += Px(kDash) + Px(kDashGap))
      Fill(dc, x, y - width / 2, std::min(right, x + Px(kDash)), y - width / 2 + width, kShareColour);
  }

  void Share(const RECT& plot, std::uint64_t share) {
    Dashes(plot.left, plot.right, Y(plot, static_cast<double>(share)));
  }

  void DayNumbers(const RECT& plot, int bottom) {
    const int count = static_cast<int>(month.days.size());
    const Span first = Slot(plot, month, 0);
    const int every = DayLabelEvery(first.width, TextSize(dc, L"00").cx + Px(4));
    for (int i = 0; i < count; ++i) {
      const bool today = i == month.today;
      // Today's number always shows; the ones it would crowd give way.
      if (!today && (i % every != 0 || (month.today >= 0 && std::abs(i - month.today) < every))) continue;
      const Span slot = Slot(plot, month, i);
      const int centre = slot.left + slot.width / 2;
      RECT box{centre - Px(20), plot.bottom + Thin(), centre + Px(20), bottom};
      SelectedObject font(dc, today ? in.bold : in.font);
      Text(dc, std::to_wstring(DayOfMonth(month, i).day), box, DT_CENTER);
    }
  }

  // Entries left to right: a swatch (or the dashed line) and its text.
  void Legend(const RECT& legend, bool withShare) {
    int x = legend.left;
    const int middle = (legend.top + legend.bottom) / 2;
    const int swatch = Px(kSwatch);
    enum class Mark { kSwatch, kFramed, kDashes };
    auto entry = [&](const char* text, COLORREF colour, Mark kind) {
      const std::wstring wide = WideFromCp1251(text);
      // Just long enough for two whole dashes: 6 + 4 + 6 = 16 pixels at 96 DPI.
      const int mark = kind == Mark::kDashes ? Px(kDash) * 2 + Px(kDashGap) : swatch;
      const int top = middle - swatch / 2;
      if (kind == Mark::kDashes) {
        Dashes(x, x + mark, middle);
      } else if (kind == Mark::kFramed) {  // a pale colour needs an edge on white
        Fill(dc, x, top, x + swatch, top + swatch, kZeroColour);
        Fill(dc, x + Thin(), top + Thin(), x + swatch - Thin(), top + swatch - Thin(), colour);
      } else {
        Fill(dc, x, top, x + swatch, top + swatch, colour);
      }
      x += mark + Px(4);
      RECT box{x, legend.top, legend.right, legend.bottom};
      Text(dc, wide, box, DT_LEFT);
      // `x` is captured by reference, so each call leaves it where the next entry starts.
      x += TextSize(dc, wide).cx + Px(kLegendGap);
    };
    entry(texts::kLegendPaid, kPaidColour, Mark::kSwatch);
    entry(texts::kLegendFree, kFreeColour, Mark::kSwatch);
    // The share and today are explained only when the chart above shows them.
    if (withShare) entry(texts::kLegendShare, kShareColour, Mark::kDashes);
    if (month.today >= 0) entry(texts::kLegendToday, kTodayColour, Mark::kFramed);
  }

  HDC dc;
  const ChartInput& in;
  const HistoryMonth& month;
  ChartScale scale;
  int lineHeight = 0;
};

}  // namespace

ChartGeometry PaintHistoryChart(HDC dc, const RECT& area, const ChartInput& input) {
  // The painting counts on at least one day. Without one, both returned rectangles are empty and
  // no pointer position hits them.
  if (!input.month || input.month->days.empty()) return {};
  return Painter(dc, input).Paint(area);
}
