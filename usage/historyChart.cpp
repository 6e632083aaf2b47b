#include "usage/historyChart.h"

#include <cmath>

namespace {

constexpr int kUnitCount = 5;  // as far as the popup's units go
// Cyrillic Б К М Г Т, as the popup writes them; beyond, steps grow in Т.
constexpr char kUnits[kUnitCount] = {'\xC1', '\xCA', '\xCC', '\xC3', '\xD2'};
constexpr std::uint32_t kMantissas[] = {1, 2, 5};
constexpr int kSmallestExponent = -3;

double UnitBytes(int unit) { return std::ldexp(1.0, 10 * unit); }

// Steps of the scale in `unit` whose step reaches `largest` with the fewest
// gridlines up to maxSteps; false when even 5 * 10^18 units are too few.
bool StepIn(int unit, double largest, int maxSteps, ChartScale& scale) {
  for (int exponent = unit == 0 ? 0 : kSmallestExponent; exponent <= 18; ++exponent) {
    for (std::uint32_t mantissa : kMantissas) {
      const double step = mantissa * std::pow(10.0, exponent) * UnitBytes(unit);
      // Within a millionth the top counts as reached: a step that is not a
      // whole byte must not need one more line for a rounding error.
      const double steps = std::ceil(largest / step - 1e-6);
      if (steps <= maxSteps) {
        scale = {unit, mantissa, exponent, steps < 1 ? 1 : static_cast<int>(steps)};
        return true;
      }
    }
  }
  return false;
}

}  // namespace

double ChartScale::StepBytes() const { return mantissa * std::pow(10.0, exponent) * UnitBytes(unit); }

ChartScale ChooseChartScale(std::uint64_t largest, int maxSteps) {
  if (maxSteps < 1) maxSteps = 1;
  const double bytes = largest == 0 ? 1024.0 : static_cast<double>(largest);
  int unit = 0;
  while (unit + 1 < kUnitCount && bytes >= UnitBytes(unit + 1)) ++unit;
  ChartScale scale;
  StepIn(unit, bytes, maxSteps, scale);
  if (unit + 1 < kUnitCount && scale.TopBytes() >= 1024 * UnitBytes(unit)) StepIn(unit + 1, bytes, maxSteps, scale);
  return scale;
}

std::string ScaleLabel(const ChartScale& scale, int index) {
  if (index <= 0) return "0";
  // index * mantissa, with the decimal point `-exponent` places from the right.
  std::string digits = std::to_string(static_cast<unsigned long long>(index) * scale.mantissa);
  if (scale.exponent >= 0) {
    digits.append(static_cast<std::size_t>(scale.exponent), '0');
  } else {
    const std::size_t decimals = static_cast<std::size_t>(-scale.exponent);
    if (digits.size() <= decimals) digits.insert(0, decimals + 1 - digits.size(), '0');
    digits.insert(digits.size() - decimals, 1, ',');
    while (digits.back() == '0') digits.pop_back();
    if (digits.back() == ',') digits.pop_back();
  }
  return digits + kUnits[scale.unit];
}

int BarPixels(double bytes, double top, int height) {
  if (!(bytes > 0) || height <= 0) return 0;
  if (!(top > 0) || bytes >= top) return height;
  const int pixels = static_cast<int>(std::lround(bytes / top * height));
  return pixels < 1 ? 1 : pixels;
}

StackedBar StackBar(DayBytes day, double top, int height) {
  const double paid = static_cast<double>(day.paid);
  const int whole = BarPixels(paid + static_cast<double>(day.free), top, height);
  int paidPixels = BarPixels(paid, top, height);
  // A free part too small for a pixel of its own still shows when there is room.
  if (day.free > 0 && paidPixels == whole && paidPixels > 1) --paidPixels;
  if (paidPixels > whole) paidPixels = whole;
  return {paidPixels, whole - paidPixels};
}

Span DaySlot(int index, int count, int width) {
  if (count <= 0 || width <= 0 || index < 0 || index >= count) return {};
  const long long left = static_cast<long long>(index) * width / count;
  const long long right = static_cast<long long>(index + 1) * width / count;
  return {static_cast<int>(left), static_cast<int>(right - left)};
}

Span DayBar(int index, int count, int width) {
  const Span slot = DaySlot(index, count, width);
  if (slot.width < 3) return slot;
  int gap = slot.width / 4;
  if (gap < 1) gap = 1;
  const int bar = slot.width - gap;
  return {slot.left + gap / 2 + gap % 2, bar};
}

int DayAt(int x, int count, int width) {
  if (count <= 0 || width <= 0 || x < 0 || x >= width) return -1;
  int index = static_cast<int>(static_cast<long long>(x) * count / width);
  // Slot edges are rounded down: step to the slot that really holds x.
  while (index > 0 && DaySlot(index, count, width).left > x) --index;
  while (index + 1 < count && DaySlot(index + 1, count, width).left <= x) ++index;
  return index;
}

int DayLabelEvery(int slotWidth, int labelWidth) {
  for (int every : {1, 2, 5, 10, 15})
    if (slotWidth * every >= labelWidth) return every;
  return 31;
}
